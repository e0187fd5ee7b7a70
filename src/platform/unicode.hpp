#pragma once
// The Unicode character data that comes from the platform: utf8proc on POSIX, the NLS API and a table on
// Windows. White space is not here: it is one fixed table for every platform (text.cpp).

namespace tavrino::platform {

// Value 0-9 of a decimal digit of any script (category Nd), or -1.
int decimal_digit_value(char32_t character);

// The character's simple (one-to-one) lower-case mapping; itself when it has none.
char32_t lower_case(char32_t character);

}  // namespace tavrino::platform
