#pragma once
// Decoding a request body: the bytes a POST carried, as one JSON value.
#include <boost/json/value.hpp>
#include <optional>
#include <string_view>

namespace tavrino::server {

// A request body's JSON value: UTF-8 (a byte-order mark allowed), or UTF-16/UTF-32 when its first
// bytes show that encoding. Nothing when it cannot be decoded or parsed.
std::optional<boost::json::value> parse_request_body(std::string_view bytes);

}  // namespace tavrino::server
