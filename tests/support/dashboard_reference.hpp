#pragma once
// The dashboard answer taken in the slow way, for comparison only: parsed into one document, then taken
// apart into written rows one parsed row at a time. The reader that writes rows as they are parsed must
// keep exactly what this keeps.
#include <algorithm>
#include <boost/json.hpp>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "errors/errors.hpp"
#include "json/json.hpp"
#include "records/screen_cache.hpp"
#include "service/dashboard_reader.hpp"
#include "service/views.hpp"

namespace tavrino::testing {

namespace reference {

namespace bj = boost::json;

inline std::size_t keep_key(std::string& keys, std::string_view text) {
    std::size_t at = keys.size();
    keys.append(text);
    return at;
}

inline void keep_keys(WrittenRows& rows, WrittenRow& written, const bj::object& row) {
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

inline WrittenRow write_once(WrittenRows& rows, const bj::object& row) {
    if (rows.blocks.empty()) rows.blocks.emplace_back();
    std::string& text = rows.blocks.back();
    WrittenRow written;
    written.block = rows.blocks.size() - 1;
    written.begin = text.size();
    written.has_members = !row.empty();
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

inline void take_rows(bj::object& answer, std::string_view name, std::optional<WrittenRows>& rows) {
    bj::value* list = answer.if_contains(name);
    if (!list || !list->is_array()) return;
    auto& elements = list->get_array();
    if (!std::all_of(elements.begin(), elements.end(), [](const bj::value& row) { return row.is_object(); })) return;
    rows.emplace();
    for (const auto& row : elements) rows->rows.push_back(write_once(*rows, row.get_object()));
    *list = nullptr;
}

}  // namespace reference

// Throws what the parse throws (JSONError), then what taking the answer apart throws.
inline std::shared_ptr<const DashboardDocument> reference_document(std::string_view text) {
    boost::json::value answer = json::parse(text);
    auto document = std::make_shared<DashboardDocument>();
    document->members = std::move(answer.as_object());
    reference::take_rows(document->members, "upcoming", document->upcoming);
    reference::take_rows(document->members, "results", document->results);
    return document;
}

namespace reference {

inline std::string spelled_rows(const char* name, const std::optional<WrittenRows>& rows) {
    if (!rows) return std::string(name) + ": as a member\n";
    std::string out = std::string(name) + ": " + std::to_string(rows->rows.size()) + " written\n";
    for (const auto& row : rows->rows) {
        out += std::string_view(rows->blocks[row.block]).substr(row.begin, row.end - row.begin);
        out += row.has_members ? " | members" : " | none";
        if (row.marked_end > row.marked_begin)
            out += " | marked at " + std::to_string(row.marked_begin - row.begin) + "-" +
                   std::to_string(row.marked_end - row.begin);
        if (row.has_mark_key) out += " | key " + std::string(rows->number(row)) + "/" + std::string(rows->order(row));
        out += " | opens " + std::string(rows->open_time(row)) + "\n";
    }
    return out;
}

// What the cache keeps, spelled out: the members in order (a list kept as written rows stands as null),
// then each written row with its keys and the place of its own `marked`.
inline std::string spelled(const DashboardDocument& document) {
    std::string out;
    try {
        out = json::compact(document.members) + "\n";
    } catch (const JSONError& error) {
        out = std::string("members not writable: ") + error.what() + "\n";
    }
    return out + spelled_rows("upcoming", document.upcoming) + spelled_rows("results", document.results);
}

// The parser turns a zero with an exponent past the double range ("0e400") into NaN when it builds a
// document and into infinity when it hands the number to a handler; both refuse the answer alike, so the
// value named in that one message does not count as a difference.
inline std::string failure(const std::exception& error) {
    std::string message = error.what();
    constexpr std::string_view NOT_FINITE = "Out of range float values are not JSON compliant: ";
    if (message.starts_with(NOT_FINITE)) message = std::string(NOT_FINITE) + "(not finite)";
    return std::string(typeid(error).name()) + ": " + message;
}

// Everything observable of one way of reading: what it throws, or what the cache keeps and the answer
// the page gets from it with the marks on disk (or what that throws).
inline std::string outcome(const std::function<std::shared_ptr<const DashboardDocument>()>& read) {
    std::shared_ptr<const DashboardDocument> document;
    try {
        document = read();
    } catch (const std::exception& error) {
        return "refused: " + failure(error);
    }
    std::string out = spelled(*document);
    try {
        out += service::dashboard_json(service::merge_local_records(document, std::nullopt));
    } catch (const std::exception& error) {
        out += "answer refused: " + failure(error);
    }
    return out;
}

}  // namespace reference

inline std::string reference_outcome(std::string_view text) {
    try {
        json::parse(text);
    } catch (const JSONError&) {
        return "not JSON";
    }
    return reference::outcome([&] { return reference_document(text); });
}

// The text handed over in pieces of the given sizes, the last size repeating until the text ends.
inline std::string reader_outcome(std::string_view text, const std::vector<std::size_t>& sizes) {
    service::DashboardReader reader;
    for (std::size_t at = 0, piece = 0; at < text.size(); piece = std::min(piece + 1, sizes.size() - 1)) {
        std::size_t size = std::max<std::size_t>(sizes[piece], 1);
        if (!reader.write(text.substr(at, size))) return "not JSON";
        at += size;
    }
    if (!reader.finish()) return "not JSON";
    return reference::outcome([&] { return reader.document(); });
}

}  // namespace tavrino::testing
