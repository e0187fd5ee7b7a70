#include "service/dashboard_document.hpp"

#include <algorithm>
#include <boost/json.hpp>

#include "json/json.hpp"

namespace tavrino::service {

namespace {

bool all_objects(const bj::array& list) {
    return std::all_of(list.begin(), list.end(), [](const bj::value& element) { return element.is_object(); });
}

std::optional<std::pair<std::string, std::string>> mark_key_of(const bj::object& row) {
    const bj::value* number = json::member(row, "bid_no");
    const bj::value* order = json::member(row, "bid_ord");
    if (!number || !number->is_string() || !order || !order->is_string()) return std::nullopt;
    return std::pair{std::string(number->get_string()), std::string(order->get_string())};
}

std::string open_time_of(const bj::object& row) {
    const bj::value* open = json::member(row, "open_dt");
    if (open && open->is_string()) return std::string(open->get_string());
    return json::as_text(open);
}

WrittenRow write_once(std::string& text, const bj::object& row) {
    WrittenRow written;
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
    written.mark_key = mark_key_of(row);
    written.open_time = open_time_of(row);
    return written;
}

WrittenRows write_rows(bj::array& list) {
    WrittenRows written;
    written.rows.reserve(list.size());
    for (bj::value& element : list) {
        written.rows.push_back(write_once(written.text, element.get_object()));
        element = nullptr;
    }
    written.text.shrink_to_fit();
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
    std::string_view text = rows.text;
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
