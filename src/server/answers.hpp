#pragma once
// Building answers: the JSON answer and the error envelope. Every answer's bytes come from the one writer.
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "server/request.hpp"

namespace tavrino::server {

// 200 (or `code`) with the value's compact JSON text.
Reply _send(int code, const boost::json::value& body);
// The error envelope: an object whose first member `error` holds the message.
Reply _err(int code, std::string_view message);

// A request body's JSON value: UTF-8 (a byte-order mark allowed), or UTF-16/UTF-32 when its first
// bytes show that encoding. Nothing when it cannot be decoded or parsed.
std::optional<boost::json::value> parse_request_body(std::string_view bytes);

}  // namespace tavrino::server
