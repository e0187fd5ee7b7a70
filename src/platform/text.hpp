#pragma once
// UTF-8 text helpers on the Unicode character classes the system relies on.
// Lengths and cuts count characters, never bytes, and never split a character.
#include <string>
#include <string_view>
#include <vector>

namespace tavrino::text {

// Decodes UTF-8; an invalid byte becomes U+FFFD.
std::u32string decode(std::string_view utf8);
std::string encode(std::u32string_view characters);
void append_utf8(std::string& out, char32_t character);
bool valid_utf8(std::string_view bytes);

// Value 0-9 of a decimal digit of any script (category Nd), or -1.
int digit_value(char32_t character);
// White space as Unicode defines it (the White_Space property).
bool is_space(char32_t character);

std::size_t length(std::string_view utf8);
// The first `count` characters.
std::string cut(std::string_view utf8, std::size_t count);
// White space removed at both ends.
std::string trim(std::string_view utf8);
// Equality of ASCII texts such as header names, without regard to letter case.
bool equal_ignoring_ascii_case(std::string_view left, std::string_view right);

// Unicode lower-casing, character by character.
std::string lower(std::string_view utf8);

}  // namespace tavrino::text
