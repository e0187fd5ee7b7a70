/*
 * Escapes JSON strings and writes integers and doubles into a caller's string. write_escaped first
 * scans eight bytes at a time with a bit test, then walks the rest byte by byte against a table,
 * copying plain runs whole and escaping each marked byte. Doubles go through std::to_chars, fixed
 * or scientific depending on their magnitude, and always show a decimal point or an exponent.
 */
#include "json/write.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "errors/errors.hpp"

namespace tavrino::json {

namespace {

// Bytes from 0x80 up stay unmarked, so UTF-8 sequences pass through unescaped.
constexpr std::array<bool, 256> NEEDS_ESCAPE = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = true;
    table['"'] = table['\\'] = true;
    return table;
}();

void write_escape(std::string& out, unsigned char c) {
    static constexpr char hex[] = "0123456789abcdef";
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\f':
            out += "\\f";
            return;
        default:
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
    }
}

// True when any of the eight bytes is a quote, a backslash or a control character.
bool word_needs_escape(std::uint64_t word) {
    constexpr std::uint64_t ONES = 0x0101010101010101ull;
    constexpr std::uint64_t HIGH = 0x8080808080808080ull;
    auto has_zero = [](std::uint64_t value) { return (value - ONES) & ~value & HIGH; };
    // Nonzero exactly when some byte is below 0x20: subtracting 0x20 from such a byte sets its
    // high bit. ~word drops bytes that had the high bit set already. XOR with a repeated quote or
    // backslash turns a matching byte into zero for has_zero.
    std::uint64_t below_space = (word - ONES * 0x20) & ~word & HIGH;
    return (below_space | has_zero(word ^ (ONES * '"')) | has_zero(word ^ (ONES * '\\'))) != 0;
}

template <typename Integer>
void write_integer_of(std::string& out, Integer number) {
    // Large enough for a 20-digit uint64 or a sign and 19 digits.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out.append(buffer, result.ptr);
}

}  // namespace

// Runs of plain bytes are copied whole, and looked at eight at a time: nearly every text written is
// plain (a dashboard answer is megabytes of them).
void write_escaped(std::string& out, std::string_view text) {
    std::size_t plain_from = 0;
    std::size_t at = 0;
    // This loop only skips ahead. When it stops, `at` is at the first word with a byte to escape,
    // or at the tail under eight bytes. plain_from is still 0, so the byte loop below starts
    // there, and everything before it is copied in one append.
    for (std::uint64_t word; at + 8 <= text.size(); at += 8) {
        std::memcpy(&word, text.data() + at, 8);
        if (word_needs_escape(word)) break;
    }
    for (; at < text.size(); ++at) {
        auto c = static_cast<unsigned char>(text[at]);
        if (!NEEDS_ESCAPE[c]) continue;
        out.append(text.data() + plain_from, at - plain_from);
        write_escape(out, c);
        plain_from = at + 1;
    }
    // Copies the plain run after the last escaped byte, or the whole text when nothing needed
    // escaping.
    out.append(text.data() + plain_from, text.size() - plain_from);
}

void write_string(std::string& out, std::string_view text) {
    out.push_back('"');
    write_escaped(out, text);
    out.push_back('"');
}

void write_integer(std::string& out, std::int64_t number) {
    write_integer_of(out, number);
}

void write_integer(std::string& out, std::uint64_t number) {
    write_integer_of(out, number);
}

void write_number(std::string& out, double number) {
    if (!std::isfinite(number))
        throw JSONError("Out of range float values are not JSON compliant: " + std::to_string(number));
    // Zero is handled first so that it gets the classic "0.0", and so that negative zero keeps its
    // sign as "-0.0".
    if (number == 0) {
        out += std::signbit(number) ? "-0.0" : "0.0";
        return;
    }
    char buffer[64];
    double magnitude = std::fabs(number);
    // With no precision given, to_chars writes the shortest round-trip digits. For example, 85.5
    // gives "85.5", 50000000 gives "50000000" and then ".0", 1e16 gives "1e+16", and 0.000015
    // gives "1.5e-05".
    bool fixed = magnitude >= 1e-4 && magnitude < 1e16;
    auto result = std::to_chars(buffer, buffer + sizeof buffer, number,
                                fixed ? std::chars_format::fixed : std::chars_format::scientific);
    out.append(buffer, result.ptr);
    // Scientific output always carries an exponent, so only fixed output can need ".0".
    if (fixed && std::find(buffer, result.ptr, '.') == result.ptr) out += ".0";
}

std::string number_text(double number) {
    std::string text;
    write_number(text, number);
    return text;
}

}  // namespace tavrino::json
