/*
 * Turns JSON values into replies with the JSON content type; _err wraps its message in an error
 * object and sends it through _send.
 */
#include "server/answers.hpp"

#include <boost/json.hpp>

#include "json/json.hpp"

namespace tavrino::server {

namespace bj = boost::json;

Reply _send(int code, const bj::value& body) {
    return Reply{code, std::string(JSON_TYPE), json::compact(body)};
}

Reply _err(int code, std::string_view message) {
    bj::object envelope;
    envelope["error"] = message;
    return _send(code, envelope);
}

}  // namespace tavrino::server
