#pragma once
// Taking a request target apart: the request path and the query map.
#include <map>
#include <string>
#include <string_view>

namespace tavrino::server {

using QueryMap = std::map<std::string, std::string, std::less<>>;

// The path component: no query, no fragment, no ";" parameters of the last segment, not decoded.
std::string request_path(std::string_view target);

// Pieces split at "&" and at their first "="; pieces without "=" or with an empty value are dropped;
// "+" is a space, escapes are decoded as UTF-8 (invalid bytes become U+FFFD); the first value counts.
QueryMap query_map(std::string_view target);

// A value of the map, or `fallback` when it is absent.
std::string query_value(const QueryMap& query, std::string_view name, std::string_view fallback = "");

}  // namespace tavrino::server
