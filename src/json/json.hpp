#pragma once
// The one JSON writer of the program and the small helpers every layer shares.
// Compact form for answers and service bodies, pretty form for record files.
#include <boost/json/parse_options.hpp>
#include <boost/json/value.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "json/write.hpp"

namespace tavrino::json {

namespace bj = boost::json;

// One line, ", " between members and elements, ": " after names, non-ASCII as UTF-8.
std::string compact(const bj::value& value);
void compact_into(std::string& out, const bj::value& value);
// An object written as if `name` were set to `value` on a copy of it: replaced in its place when the
// object has the member, appended last otherwise. Lets a view add a member without copying the object.
void compact_with_member(std::string& out, const bj::object& object, std::string_view name, const bj::value& value);

// Writes one compact object piece by piece, for a writer that puts an object together from more than
// one source (a view that adds members on the way out). Every compact object is written through it.
class CompactObject {
public:
    // Writes "{".
    explicit CompactObject(std::string& out);
    // Continues an object whose "{" and members were written earlier (and maybe elsewhere).
    static CompactObject resume(std::string& out, bool has_members);
    // Writes the separator when one is due and the member's name with ": "; its value follows in `out`.
    void name(std::string_view name);
    // Writes "}".
    void close();

private:
    CompactObject(std::string& out, bool has_members) : out_(out), first_(!has_members) {}
    std::string& out_;
    bool first_;
};

// The same for a compact array: "[", ", " before every element but the first, "]".
class CompactArray {
public:
    explicit CompactArray(std::string& out);
    void element();
    void close();

private:
    std::string& out_;
    bool first_ = true;
};

// One member or element per line, one space of indentation per level, "{}"/"[]" when empty,
// no line break after the last bracket.
std::string pretty(const bj::value& value, std::string_view newline = "\n");

// "Empty": absent (nullptr), null, false, 0, "", [] or {}.
bool is_empty(const bj::value* value);
inline bool is_empty(const bj::value& value) {
    return is_empty(&value);
}

// Any value as text: a text as itself, a number in its written form, null as "",
// true/false/arrays/objects as the writer writes them. Infinity and NaN, which JSON cannot write, come out
// as "inf", "-inf" and "nan": a text, never an error.
std::string to_text(const bj::value& value);

// "As text": the value as text when present and not empty, else "".
std::string as_text(const bj::value* value);

// True when every number in the value can be written as JSON (none is infinite or NaN).
bool all_finite(const bj::value& value);

// Equality by value: numbers compare as numbers (1 equals 1.0), objects whatever their member order.
bool same_value(const bj::value& left, const bj::value& right);

// A member of an object, or nullptr when absent.
const bj::value* member(const bj::object& object, std::string_view name);
const bj::value* member(const bj::value& value, std::string_view name);

// The parser's options for service answers: standard JSON with a nesting limit deep enough for any of them.
bj::parse_options service_parse_options();

// Parses UTF-8 JSON text with a nesting limit fit for service answers. Throws JSONError.
bj::value parse(std::string_view text);

// The same parse for a text that arrives in pieces (a service answer as it is decompressed), so the
// whole text need not be held. Gives exactly what `parse` gives for the pieces put together.
class PieceParser {
public:
    PieceParser();
    ~PieceParser();
    PieceParser(const PieceParser&) = delete;
    PieceParser& operator=(const PieceParser&) = delete;
    // False once the text so far cannot be JSON; further pieces are then ignored.
    bool write(std::string_view piece);
    // The value, or nothing when the whole text is not one JSON value.
    std::optional<bj::value> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tavrino::json
