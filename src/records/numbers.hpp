#pragma once
// The program's two number syntaxes: a number as the form fields, money and rates are read, and a whole
// number as the recommendation parameter and a declared body length are read. Pure functions that never
// depend on the locale.
#include <optional>
#include <string_view>

namespace tavrino::records {

// Optional white space, an optional sign, digits of any script with an optional "." and fraction, an optional
// exponent, optional white space; or inf, infinity, nan in any case. "," is never a decimal point. A value too
// large for a double reads as infinite, one too small as zero. No value when the text is anything else.
std::optional<double> read_number(std::string_view text);

// A base-10 whole number: optional white space, an optional sign, digits of any script, optional white space,
// and nothing else (no "_" between digits, no point, no exponent). Magnitudes beyond 10^15 read as 10^15,
// which every caller refuses or clamps anyway. No value when the text is anything else.
std::optional<long long> read_whole_number(std::string_view text);

}  // namespace tavrino::records
