#pragma once
// Building answers: the JSON answer and the error envelope. Every answer's bytes come from the one writer.
#include <boost/json/value.hpp>
#include <string>
#include <string_view>

#include "server/request.hpp"

namespace tavrino::server {

// 200 (or `code`) with the value's compact JSON text.
Reply _send(int code, const boost::json::value& body);
// The error envelope: an object whose first member `error` holds the message.
Reply _err(int code, std::string_view message);

}  // namespace tavrino::server
