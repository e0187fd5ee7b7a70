#pragma once
// Reading Korean money text ("1억 2,345만", "50,000,000원", "5천만") and bounded form numbers, with the
// user's messages for missing, unreadable and out-of-range input. Pure functions: no files, no shared state.
#include <boost/json/value.hpp>
#include <optional>
#include <string_view>

namespace tavrino::records {

// The one number syntax of the program: optional white space, an optional sign, digits of any script with an
// optional "." and fraction, an optional exponent, optional white space; or inf, infinity, nan in any case.
// "," is never a decimal point. No value when the text is anything else. Never depends on the locale.
std::optional<double> read_number(std::string_view text);

// A whole number as a base-10 integer literal: optional white space, an optional sign, digits of any script
// (a single "_" may stand between two digits), optional white space. Magnitudes beyond 10^15 read as 10^15,
// which every caller refuses or clamps anyway. No value when the text is anything else.
std::optional<long long> read_whole_number(std::string_view text);

// An amount in won, or no value when the text is empty or is not money. A plain number is taken as it is
// (zero and negative included); otherwise each digit run is multiplied by the unit after it. Never throws.
std::optional<double> parse_won(std::string_view text);

// One form field as a number. Throws InputError with the field's message when the value is missing (and
// required), unreadable or outside [lo, hi]. No value only when the field is empty and not required.
// A JSON number is read through its written text, so 85.5 and "85.5" give the same result; true, false,
// arrays and objects are read as the writer writes them (and so are unreadable).
std::optional<double> _num(const boost::json::value& v, std::string_view name, std::optional<double> lo = std::nullopt,
                           std::optional<double> hi = std::nullopt, bool money = false, bool required = true);

}  // namespace tavrino::records
