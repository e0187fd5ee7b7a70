#pragma once
// Reading Korean money text ("1억 2,345만", "50,000,000원", "5천만") and bounded form numbers, with the
// user's messages for missing, unreadable and out-of-range input. Pure functions: no files, no shared state.
#include <boost/json/value.hpp>
#include <optional>
#include <string_view>

namespace tavrino::records {

// An amount in won, or no value when the text is empty or is not money. A plain number is taken as it is
// (zero and negative included); otherwise each digit run is multiplied by the unit after it. Never throws.
std::optional<double> parse_won(std::string_view text);

// Whether a field is read as money (Korean units, "원") before it is read as a plain number.
enum class ReadAs { Number, Money };
// Whether an empty field is an error or no value.
enum class Required { Yes, No };

// One form field as a number. Throws InputError with the field's message when the value is missing (and
// required), unreadable or outside [lo, hi]. No value only when the field is empty and not required.
// A JSON number is read through its written text, so 85.5 and "85.5" give the same result; one too large
// for a double (1e999) arrives as infinite and is out of range. True, false, arrays and objects are read as
// the writer writes them (and so are unreadable).
std::optional<double> _num(const boost::json::value& value, std::string_view name,
                           std::optional<double> lo = std::nullopt, std::optional<double> hi = std::nullopt,
                           ReadAs read_as = ReadAs::Number, Required required = Required::Yes);

}  // namespace tavrino::records
