#include "records/marks.hpp"

#include <chrono>
#include <functional>
#include <stdexcept>

#include "errors/errors.hpp"
#include "json/json.hpp"
#include "platform/local_time.hpp"
#include "records/file_store.hpp"
#include "settings/settings.hpp"

namespace tavrino::records {

namespace bj = boost::json;

std::size_t MarkSet::Hash::operator()(const KeyView& key) const {
    std::size_t number = std::hash<std::string_view>{}(key.number);
    std::size_t order = std::hash<std::string_view>{}(key.order);
    return number ^ (order + 0x9e3779b97f4a7c15ULL + (number << 6) + (number >> 2));
}

void MarkSet::insert(std::string_view number, std::string_view order) {
    if (!contains(number, order)) keys_.insert(Key{std::string(number), std::string(order)});
}

bool MarkSet::contains(std::string_view number, std::string_view order) const {
    return keys_.find(KeyView{number, order}) != keys_.end();
}

namespace {

// A marks file of another JSON type is the user's (or another program's) doing; refuse to read or
// overwrite it rather than lose it.
bj::object& marks_object(bj::value& file) {
    if (!file.is_object()) throw std::invalid_argument("marks.json does not hold a JSON object");
    return file.get_object();
}

// A notice number or order as text. A number too large for any text form (1e999 reads as infinite)
// names no notice.
std::string key_part(const bj::value& body, std::string_view name) {
    const bj::value* value = json::member(body, name);
    if (value && !json::all_finite(*value)) throw InputError("공고가 없어요.");
    return json::as_text(value);
}

}  // namespace

MarkSet marks() {
    bj::value file = jload(MARKS_PATH, bj::object());
    MarkSet set;
    for (const auto& entry : marks_object(file)) {
        if (json::is_empty(entry.value())) continue;
        std::string_view name = entry.key();
        std::size_t bar = name.find('|');
        // A name without a bar is a key of one element, which no (number, order) pair equals.
        if (bar == std::string_view::npos) continue;
        set.insert(name.substr(0, bar), name.substr(bar + 1));
    }
    return set;
}

bj::object set_mark(const bj::value& body) {
    if (!body.is_object()) throw std::invalid_argument("the mark request is not a JSON object");
    std::string number = key_part(body, "bid_no");
    std::string order = key_part(body, "bid_ord");
    if (number.empty()) throw InputError("공고가 없어요.");
    bool done = !json::is_empty(json::member(body, "done"));
    std::string name = number + "|" + order;

    change_file(MARKS_PATH, bj::object(), [&](bj::value& file) {
        bj::object& marks = marks_object(file);
        if (done)
            marks[name] = platform::format_local(std::chrono::system_clock::now(), "%Y-%m-%dT%H:%M:%S");
        else
            marks.stable_erase(name);
    });
    return bj::object{{"ok", true}, {"done", done}};
}

}  // namespace tavrino::records
