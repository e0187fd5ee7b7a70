#pragma once
// The pieces every JSON text of the program is written from: texts escaped, integers, doubles. The
// compact and pretty writers (json.hpp) and the dashboard reader, which writes rows as the service's
// answer is parsed, all write through these, so an answer's bytes never depend on which path wrote them.
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrino::json {

// A text with its quotes: only the quote, the backslash and control characters are escaped (short forms
// where JSON has them, else \u00XX); everything else, UTF-8 included, is copied as it is.
void write_string(std::string& out, std::string_view text);
// The same without the quotes, for a text that arrives in pieces.
void write_escaped(std::string& out, std::string_view text);

void write_integer(std::string& out, std::int64_t number);
void write_integer(std::string& out, std::uint64_t number);

// A double as its shortest round-trip text in the classic form: 50000000.0, 85.5, 1e+16, 1.5e-05.
// Throws JSONError for infinity and NaN, which JSON cannot write.
void write_number(std::string& out, double number);
std::string number_text(double number);

}  // namespace tavrino::json
