#pragma once
// Reading numbers that a client may send as JSON numbers or as texts ("1,230,000,000", "±3%").

#include <boost/json/value.hpp>
#include <optional>
#include <string_view>

#include "json/json.hpp"

namespace demo {

// The number in a JSON number or a text; nullopt for anything else or an unreadable text.
// Commas, spaces, a leading "±" or "+" and a trailing "%" or "원" are ignored in texts.
std::optional<double> number_of(const boost::json::value& value);
std::optional<double> number_of_text(std::string_view text);

// The object's member, or nullptr when it is missing: the program's own helper.
using tavrino::json::member;

}  // namespace demo
