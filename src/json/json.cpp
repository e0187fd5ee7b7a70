/*
 * Writes Boost.JSON values in compact and pretty form and holds the shared helpers for emptiness,
 * text conversion, equality by value, member lookup and parsing. Compact output goes through
 * CompactObject and CompactArray, which track whether a separator is due. Pretty output lays out
 * objects and arrays through write_pretty_items. Both end in write_scalar, which writes strings
 * and numbers with write.hpp's pieces. Non-finite doubles throw in written JSON but become words
 * in to_text. Whole and piecewise parsing use the same parse options, with one nesting limit.
 */
#include "json/json.hpp"

#include "errors/errors.hpp"

// The Boost.JSON implementation is compiled here, once for the whole program.
#include <algorithm>
#include <boost/json/src.hpp>
#include <cmath>

namespace tavrino::json {

namespace {

// Infinity and NaN have no JSON form. Written values refuse them; "as text" gives the words the number
// reader reads back, so an infinite field value fails its range check like any other number out of range.
enum class NonFinite { Refuse, AsWord };

// Every non-finite value that is not NaN is an infinity, so only its sign picks "-inf" or "inf".
std::string non_finite_word(double number) {
    if (std::isnan(number)) return "nan";
    return number < 0 ? "-inf" : "inf";
}

void write_scalar(std::string& out, const bj::value& value, NonFinite non_finite) {
    switch (value.kind()) {
        case bj::kind::null:
            out += "null";
            break;
        case bj::kind::bool_:
            out += value.get_bool() ? "true" : "false";
            break;
        case bj::kind::int64:
            write_integer(out, value.get_int64());
            break;
        case bj::kind::uint64:
            write_integer(out, value.get_uint64());
            break;
        case bj::kind::double_:
            // Under Refuse the double goes on to write_number, which throws JSONError for infinity
            // and NaN.
            if (non_finite == NonFinite::AsWord && !std::isfinite(value.get_double()))
                out += non_finite_word(value.get_double());
            else
                write_number(out, value.get_double());
            break;
        case bj::kind::string:
            write_string(out, value.get_string());
            break;
        // Objects and arrays never reach here: write_compact and write_pretty handle them before
        // calling write_scalar.
        default:
            break;
    }
}

// Recurses through nested values: the writer object emits "{", separators, names and the closing
// bracket, and the recursive call writes each value right after its name or separator.
void write_compact(std::string& out, const bj::value& value, NonFinite non_finite) {
    if (value.is_object()) {
        CompactObject object(out);
        for (const auto& entry : value.get_object()) {
            object.name(entry.key());
            write_compact(out, entry.value(), non_finite);
        }
        object.close();
        return;
    }
    if (value.is_array()) {
        CompactArray array(out);
        for (const auto& element : value.get_array()) {
            array.element();
            write_compact(out, element, non_finite);
        }
        array.close();
        return;
    }
    write_scalar(out, value, non_finite);
}

void indent(std::string& out, int level) {
    out.append(static_cast<std::size_t>(level), ' ');
}

// Objects and arrays share one layout: an item per line, one level deeper, "{}" or "[]" when empty.
template <typename Items, typename WriteItem>
void write_pretty_items(std::string& out, const Items& items, std::string_view brackets, int depth,
                        std::string_view newline, WriteItem write_item) {
    if (items.empty()) {
        out += brackets;
        return;
    }
    // `brackets` holds both characters: the front one opens and the back one closes. For [1, 2] at
    // depth 0 this gives "[\n 1,\n 2\n]".
    out += brackets.front();
    bool first = true;
    for (const auto& item : items) {
        // The comma goes before the newline, so it ends the previous item's line, and the last
        // item gets none.
        out += first ? "" : ",";
        first = false;
        out += newline;
        indent(out, depth + 1);
        write_item(item);
    }
    out += newline;
    indent(out, depth);
    out += brackets.back();
}

void write_pretty(std::string& out, const bj::value& value, int depth, std::string_view newline) {
    if (value.is_object()) {
        write_pretty_items(out, value.get_object(), "{}", depth, newline, [&](const bj::key_value_pair& entry) {
            write_string(out, entry.key());
            out += ": ";
            write_pretty(out, entry.value(), depth + 1, newline);
        });
        return;
    }
    if (value.is_array()) {
        write_pretty_items(out, value.get_array(), "[]", depth, newline,
                           [&](const bj::value& element) { write_pretty(out, element, depth + 1, newline); });
        return;
    }
    // Pretty output never turns infinity or NaN into words: such a value throws JSONError here.
    write_scalar(out, value, NonFinite::Refuse);
}

}  // namespace

// first_ starts true so the first name() writes no separator.
CompactObject::CompactObject(std::string& out) : out_(out), first_(true) {
    out_.push_back('{');
}

// With has_members true, the next name() writes ", " first; with false, it continues an object
// that is still empty.
CompactObject CompactObject::resume(std::string& out, bool has_members) {
    return CompactObject(out, has_members);
}

void CompactObject::name(std::string_view name) {
    if (!first_) out_ += ", ";
    first_ = false;
    write_string(out_, name);
    out_ += ": ";
}

void CompactObject::close() {
    out_.push_back('}');
}

CompactArray::CompactArray(std::string& out) : out_(out) {
    out_.push_back('[');
}

void CompactArray::element() {
    if (!first_) out_ += ", ";
    first_ = false;
}

void CompactArray::close() {
    out_.push_back(']');
}

void compact_into(std::string& out, const bj::value& value) {
    write_compact(out, value, NonFinite::Refuse);
}

// For {"a": 1, "b": 2}, name "a" and value 5 give {"a": 5, "b": 2}; name "c" gives {"a": 1, "b":
// 2, "c": 5}. The object itself is never changed.
void compact_with_member(std::string& out, const bj::object& object, std::string_view name, const bj::value& value) {
    CompactObject writer(out);
    bool replaced = false;
    for (const auto& entry : object) {
        writer.name(entry.key());
        bool is_named = entry.key() == name;
        // Each value goes through compact_into, so a non-finite number here throws JSONError just
        // as in compact().
        compact_into(out, is_named ? value : entry.value());
        replaced = replaced || is_named;
    }
    if (!replaced) {
        writer.name(name);
        compact_into(out, value);
    }
    writer.close();
}

std::string compact(const bj::value& value) {
    std::string out;
    compact_into(out, value);
    return out;
}

std::string pretty(const bj::value& value, std::string_view newline) {
    std::string out;
    write_pretty(out, value, 0, newline);
    return out;
}

bool is_empty(const bj::value* value) {
    if (value == nullptr) return true;
    switch (value->kind()) {
        case bj::kind::null:
            return true;
        case bj::kind::bool_:
            return !value->get_bool();
        case bj::kind::int64:
            return value->get_int64() == 0;
        case bj::kind::uint64:
            return value->get_uint64() == 0;
        case bj::kind::double_:
            // Negative zero also compares equal to 0 and counts as empty; NaN compares unequal and
            // does not.
            return value->get_double() == 0;
        case bj::kind::string:
            return value->get_string().empty();
        case bj::kind::array:
            return value->get_array().empty();
        case bj::kind::object:
            return value->get_object().empty();
    }
    return false;
}

// Only a top-level string loses its quotes: [1.5, "x"] comes out as [1.5, "x"] with the inner
// quotes kept. An infinite double, alone or nested, comes out as inf through AsWord.
std::string to_text(const bj::value& value) {
    if (value.is_string()) return std::string(value.get_string());
    if (value.is_null()) return {};
    std::string out;
    write_compact(out, value, NonFinite::AsWord);
    return out;
}

// Integers are always finite, so only doubles can fail. The check recurses into objects and
// arrays, and stops at the first non-finite number.
bool all_finite(const bj::value& value) {
    if (value.is_double()) return std::isfinite(value.get_double());
    if (const auto* object = value.if_object())
        return std::all_of(object->begin(), object->end(), [](const auto& entry) { return all_finite(entry.value()); });
    if (const auto* array = value.if_array()) return std::all_of(array->begin(), array->end(), all_finite);
    return true;
}

// Because is_empty counts false and 0 as empty, the value 0 gives "" here rather than "0", while
// to_text would give "0".
std::string as_text(const bj::value* value) {
    return is_empty(value) ? std::string() : to_text(*value);
}

bool same_value(const bj::value& left, const bj::value& right) {
    if (left.is_number() && right.is_number()) {
        // When either side is a double, both are converted to double, so 1 and 1.0 compare equal.
        if (left.is_double() || right.is_double()) return left.to_number<double>() == right.to_number<double>();
        return left == right;  // int64 and uint64 compare by value
    }
    // Past the numbers, kinds must match, so 1 and "1" differ.
    if (left.kind() != right.kind()) return false;
    if (left.is_array()) {
        const auto& a = left.get_array();
        const auto& b = right.get_array();
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same_value);
    }
    if (left.is_object()) {
        const auto& a = left.get_object();
        const auto& b = right.get_object();
        // Equal sizes, plus every key of `a` being found in `b` with an equal value, mean that
        // both have the same members in any order.
        if (a.size() != b.size()) return false;
        for (const auto& entry : a) {
            const bj::value* other = b.if_contains(entry.key());
            if (!other || !same_value(entry.value(), *other)) return false;
        }
        return true;
    }
    // Strings, booleans and null compare directly.
    return left == right;
}

const bj::value* member(const bj::object& object, std::string_view name) {
    return object.if_contains(name);
}

const bj::value* member(const bj::value& value, std::string_view name) {
    const auto* object = value.if_object();
    return object ? object->if_contains(name) : nullptr;
}

bj::parse_options service_parse_options() {
    bj::parse_options options;
    // Far above Boost.JSON's default nesting limit of 32, so deeply nested answers still parse.
    options.max_depth = 4096;
    return options;
}

bj::value parse(std::string_view text) {
    boost::system::error_code error;
    // The error-code overload is used so that a failure becomes a JSONError carrying the parser's
    // message.
    bj::value value = bj::parse(text, error, {}, service_parse_options());
    if (error) throw JSONError(error.message());
    return value;
}

// Kept behind a pointer so the stream parser's type stays out of json.hpp.
struct PieceParser::State {
    bj::stream_parser parser{{}, service_parse_options()};
    bool failed = false;
};

PieceParser::PieceParser() : state_(std::make_unique<State>()) {}
PieceParser::~PieceParser() = default;

bool PieceParser::write(std::string_view piece) {
    if (state_->failed) return false;
    boost::system::error_code error;
    state_->parser.write(piece.data(), piece.size(), error);
    // The failure sticks: every later write and finish reports failure without touching the
    // parser.
    if (error) state_->failed = true;
    return !state_->failed;
}

std::optional<bj::value> PieceParser::finish() {
    if (state_->failed) return std::nullopt;
    boost::system::error_code error;
    // finish fails on a text that stopped partway through a value, which then gives nothing, like
    // a failed write.
    state_->parser.finish(error);
    if (error) return std::nullopt;
    return state_->parser.release();
}

}  // namespace tavrino::json
