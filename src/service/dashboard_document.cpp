/*
 * Writes and sizes a stored row with its marked member set. A row's text is kept without its
 * closing brace, so both functions add one. written_row_size counts the same bytes write_row
 * appends, the ", " and `"marked": ` spacing included, so the two must change together.
 */
#include "service/dashboard_document.hpp"

#include <boost/json.hpp>

#include "json/json.hpp"

namespace tavrino::service {

void write_row(std::string& out, const WrittenRows& rows, const WrittenRow& row, bool marked) {
    std::string_view text = rows.blocks[row.block];
    if (row.marked_end > row.marked_begin) {
        out.append(text.substr(row.begin, row.marked_begin - row.begin));
        json::compact_into(out, bj::value(marked));
        out.append(text.substr(row.marked_end, row.end - row.marked_end));
        json::CompactObject::resume(out, true).close();
        return;
    }
    out.append(text.substr(row.begin, row.end - row.begin));
    auto object = json::CompactObject::resume(out, row.has_members);
    object.name("marked");
    json::compact_into(out, bj::value(marked));
    object.close();
}

std::size_t written_row_size(const WrittenRow& row, bool marked) {
    constexpr std::size_t CLOSING_BRACE = 1;
    std::size_t value = marked ? std::string_view("true").size() : std::string_view("false").size();
    std::size_t text = row.end - row.begin;
    // With `{"marked": false` stored (16 bytes, a value of 5) and marked true: 16 - 5 + 4 + 1 =
    // 16, the length of `{"marked": true}`.
    if (row.marked_end > row.marked_begin) return text - (row.marked_end - row.marked_begin) + value + CLOSING_BRACE;
    std::size_t separator = row.has_members ? std::string_view(", ").size() : 0;
    return text + separator + std::string_view(R"("marked": )").size() + value + CLOSING_BRACE;
}

}  // namespace tavrino::service
