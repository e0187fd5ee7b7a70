#include "service/dashboard_document.hpp"

#include <algorithm>
#include <boost/json.hpp>

#include "json/json.hpp"

namespace tavrino::service {

namespace {

bool all_objects(const bj::array& list) {
    return std::all_of(list.begin(), list.end(), [](const bj::value& element) { return element.is_object(); });
}

// Appends a key's text to `keys`, returning where it starts.
std::size_t keep_key(std::string& keys, std::string_view text) {
    std::size_t at = keys.size();
    keys.append(text);
    return at;
}

void keep_keys(WrittenRows& rows, WrittenRow& written, const bj::object& row) {
    const bj::value* number = json::member(row, "bid_no");
    const bj::value* order = json::member(row, "bid_ord");
    if (number && number->is_string() && order && order->is_string()) {
        written.has_mark_key = true;
        written.number_at = keep_key(rows.keys, number->get_string());
        written.number_size = number->get_string().size();
        written.order_at = keep_key(rows.keys, order->get_string());
        written.order_size = order->get_string().size();
    }
    const bj::value* open = json::member(row, "open_dt");
    std::string spelled = open && open->is_string() ? std::string() : json::as_text(open);
    std::string_view open_time = open && open->is_string() ? std::string_view(open->get_string()) : spelled;
    written.open_at = keep_key(rows.keys, open_time);
    written.open_size = open_time.size();
}

// Rows are written into blocks of this size; a row that does not fit in what is left starts the next one.
constexpr std::size_t BLOCK_SIZE = 256 * 1024;
constexpr std::size_t ROOM_FOR_A_ROW = BLOCK_SIZE / 8;

std::string& block_for_next_row(std::vector<std::string>& blocks) {
    if (blocks.empty() || blocks.back().size() > BLOCK_SIZE - ROOM_FOR_A_ROW) {
        blocks.emplace_back().reserve(BLOCK_SIZE);
    }
    return blocks.back();
}

WrittenRow write_once(WrittenRows& rows, const bj::object& row) {
    std::string& text = block_for_next_row(rows.blocks);
    WrittenRow written;
    written.block = rows.blocks.size() - 1;
    written.begin = text.size();
    written.has_members = !row.empty();
    // Left open: the closing "}" comes when the row is answered, after `marked` if it must be added.
    auto object = json::CompactObject(text);
    for (const auto& entry : row) {
        object.name(entry.key());
        bool is_marked = entry.key() == "marked";
        if (is_marked) written.marked_begin = text.size();
        json::compact_into(text, entry.value());
        if (is_marked) written.marked_end = text.size();
    }
    written.end = text.size();
    keep_keys(rows, written, row);
    return written;
}

WrittenRows write_rows(bj::array& list) {
    WrittenRows written;
    written.rows.reserve(list.size());
    written.keys.reserve(list.size() * 40);
    for (bj::value& element : list) {
        written.rows.push_back(write_once(written, element.get_object()));
        element = nullptr;
    }
    if (!written.blocks.empty()) written.blocks.back().shrink_to_fit();
    written.keys.shrink_to_fit();
    return written;
}

}  // namespace

std::shared_ptr<const DashboardDocument> document_of(bj::object answer) {
    auto document = std::make_shared<DashboardDocument>();
    auto take_rows = [&](std::string_view name, std::optional<WrittenRows>& rows) {
        bj::value* list = answer.if_contains(name);
        if (!list || !list->is_array() || !all_objects(list->get_array())) return;
        rows = write_rows(list->get_array());
        // The member keeps its place in the order; its rows are answered from `rows`.
        *list = nullptr;
    };
    take_rows("upcoming", document->upcoming);
    take_rows("results", document->results);
    document->members = std::move(answer);
    return document;
}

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

}  // namespace tavrino::service
