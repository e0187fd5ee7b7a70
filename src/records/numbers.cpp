/*
 * Reads user text as numbers without the locale. read_number decodes it to code points, trims
 * white space, takes the sign itself, and copies digits of any script, a point and an exponent
 * into an ASCII string for from_chars. Values that from_chars finds out of range become infinity
 * or zero by their decimal magnitude. read_whole_number adds up its digits itself and saturates at
 * a ceiling.
 */
#include "records/numbers.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

#include "platform/text.hpp"

namespace tavrino::records {

namespace {

// ASCII-only lower-casing is enough here: the words inf, infinity and nan are ASCII.
bool equals_ignoring_case(std::u32string_view text, std::string_view word) {
    // Texts of different lengths never match, which also keeps word[i] within word below.
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t character = text[i];
        // Only A to Z are folded, so a non-ASCII character can never equal an ASCII letter of
        // word.
        if (character >= U'A' && character <= U'Z') character += U'a' - U'A';
        if (character != static_cast<char32_t>(word[i])) return false;
    }
    return true;
}

std::u32string_view trim_spaces(std::u32string_view text) {
    while (!text.empty() && text::is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && text::is_space(text.back())) text.remove_suffix(1);
    return text;
}

// Appends a run of digits (any script) as ASCII; returns how many characters it took.
std::size_t take_digits(std::u32string_view text, std::size_t position, std::string& ascii) {
    std::size_t start = position;
    for (; position < text.size(); ++position) {
        // A negative value ends the run; each digit is written as the ASCII digit of the same
        // value.
        int value = text::digit_value(text[position]);
        if (value < 0) break;
        ascii.push_back(static_cast<char>('0' + value));
    }
    return position - start;
}

// A decimal text that from_chars reports as out of range is either too large (infinity) or too small (zero);
// the sign of its decimal exponent tells which.
double out_of_range_value(std::string_view ascii) {
    std::size_t exponent_at = ascii.find_first_of("eE");
    std::string_view mantissa = ascii.substr(0, exponent_at);
    long long exponent = 0;
    if (exponent_at != std::string_view::npos) {
        std::string_view digits = ascii.substr(exponent_at + 1);
        bool negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
        // Exponents beyond this are all the same to a double; saturate instead of overflowing.
        for (char digit : digits) exponent = std::min<long long>(exponent * 10 + (digit - '0'), 1'000'000'000);
        if (negative) exponent = -exponent;
    }
    std::size_t point = mantissa.find('.');
    // Digits before the point, or every mantissa digit when there is no point.
    long long integer_digits = static_cast<long long>(point == std::string_view::npos ? mantissa.size() : point);
    // Leading zeros, counted past the point: "0.001" gives 3.
    long long first_significant = 0;
    for (char character : mantissa) {
        if (character == '.') continue;
        if (character != '0') break;
        ++first_significant;
    }
    // Decimal magnitude: "1e400" gives 1 - 0 + 400 > 0, so infinity; "0.001e-400" gives 1 - 3 -
    // 400 < 0, so zero.
    return integer_digits - first_significant + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

std::optional<double> read_ascii(const std::string& ascii) {
    double value = 0;
    auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value, std::chars_format::general);
    // Characters that from_chars leaves unparsed mean the text is not a number.
    if (end != ascii.data() + ascii.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range) return out_of_range_value(ascii);
    if (error != std::errc()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<double> read_number(std::string_view text) {
    std::u32string characters = text::decode(text);
    std::u32string_view rest = trim_spaces(characters);
    double sign = 1;
    // The sign is taken here so that it also applies to inf and infinity, and so that from_chars
    // never sees a "+".
    if (!rest.empty() && (rest.front() == U'+' || rest.front() == U'-')) {
        sign = rest.front() == U'-' ? -1 : 1;
        rest.remove_prefix(1);
    }
    if (equals_ignoring_case(rest, "inf") || equals_ignoring_case(rest, "infinity"))
        return sign * std::numeric_limits<double>::infinity();
    if (equals_ignoring_case(rest, "nan")) return std::numeric_limits<double>::quiet_NaN();

    // from_chars only ever sees this ASCII copy, so neither the locale nor the digits' script matters.
    std::string ascii;
    std::size_t position = 0;
    std::size_t mantissa_digits = take_digits(rest, position, ascii);
    position += mantissa_digits;
    if (position < rest.size() && rest[position] == U'.') {
        ascii.push_back('.');
        std::size_t fraction = take_digits(rest, position + 1, ascii);
        mantissa_digits += fraction;
        position += 1 + fraction;
    }
    // A point alone, or an exponent with no digits before it, as in "." or "e5", is refused.
    if (mantissa_digits == 0) return std::nullopt;
    if (position < rest.size() && (rest[position] == U'e' || rest[position] == U'E')) {
        ascii.push_back('e');
        ++position;
        if (position < rest.size() && (rest[position] == U'+' || rest[position] == U'-'))
            ascii.push_back(static_cast<char>(rest[position++]));
        std::size_t exponent_digits = take_digits(rest, position, ascii);
        // An "e" with no digits after it, as in "1e" or "1e+", is refused.
        if (exponent_digits == 0) return std::nullopt;
        position += exponent_digits;
    }
    // Anything left over, such as "1,5" or a second point, makes the text unreadable.
    if (position != rest.size()) return std::nullopt;
    auto value = read_ascii(ascii);
    if (!value) return std::nullopt;
    return sign * *value;
}

std::optional<long long> read_whole_number(std::string_view text) {
    constexpr long long ceiling = 1'000'000'000'000'000;
    std::u32string characters = text::decode(text);
    std::u32string_view rest = trim_spaces(characters);
    bool negative = false;
    if (!rest.empty() && (rest.front() == U'+' || rest.front() == U'-')) {
        negative = rest.front() == U'-';
        rest.remove_prefix(1);
    }
    // Empty text or a sign alone reads as nothing; white space between digits is a non-digit and
    // also reads as nothing.
    if (rest.empty()) return std::nullopt;
    long long value = 0;
    for (char32_t character : rest) {
        int digit = text::digit_value(character);
        if (digit < 0) return std::nullopt;
        // value never exceeds 10^15, so value * 10 + digit stays near 10^16 and cannot overflow;
        // "12345678901234567" reads as 10^15.
        value = std::min(ceiling, value * 10 + digit);
    }
    return negative ? -value : value;
}

}  // namespace tavrino::records
