/*
 * Converts JSON values to doubles. Integers and doubles are cast directly, texts are stripped of
 * separators and unit marks and then parsed whole with from_chars, and any other type gives
 * nullopt.
 */
#include "values.hpp"

#include <charconv>
#include <cmath>
#include <string>

namespace demo {

std::optional<double> number_of(const boost::json::value& value) {
    if (value.is_int64()) return static_cast<double>(value.get_int64());
    if (value.is_uint64()) return static_cast<double>(value.get_uint64());
    if (value.is_double()) return value.get_double();
    if (value.is_string()) return number_of_text(value.get_string());
    return std::nullopt;
}

std::optional<double> number_of_text(std::string_view text) {
    std::string cleaned;
    for (std::size_t at = 0; at < text.size(); ++at) {
        char character = text[at];
        // Marks are dropped wherever they appear, not only at the ends, so "1,230,000,000" becomes
        // "1230000000" and "±3%" becomes "3". A "-" is kept, so "-3" reads as -3.
        if (character == ',' || character == ' ' || character == '+' || character == '%') continue;
        if (text.substr(at, 2) == "±") {  // the sign is two bytes in UTF-8
            ++at;
            continue;
        }
        if (text.substr(at, 3) == "원") {
            at += 2;
            continue;
        }
        cleaned += character;
    }
    if (cleaned.empty()) return std::nullopt;
    double number = 0;
    auto [end, error] = std::from_chars(cleaned.data(), cleaned.data() + cleaned.size(), number);
    // The whole cleaned text must parse to a finite number, so "12abc" and "1e999" both give
    // nullopt.
    if (error != std::errc() || end != cleaned.data() + cleaned.size() || !std::isfinite(number)) return std::nullopt;
    return number;
}

}  // namespace demo
