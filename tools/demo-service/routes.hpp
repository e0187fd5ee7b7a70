#pragma once
// Turns one request into one answer. Knows nothing of sockets; the connection does the wire.

#include <boost/json/value.hpp>
#include <string>
#include <utility>
#include <vector>

#include "service.hpp"

namespace demo {

struct Request {
    std::string method;
    std::string target;  // path and query as sent
    std::string body;
};

struct Answer {
    unsigned status = 200;
    boost::json::value body;
    std::string allow;  // for 405 answers
};

// The path of a target and its decoded query pairs. Throws InputError on a bad escape or
// a value that is not UTF-8.
struct Target {
    std::string path;
    std::vector<std::pair<std::string, std::string>> query;
};
Target parse_target(std::string_view target);
std::string percent_decode(std::string_view text);

// Answers /v1/... and /_demo/... paths; errors come back as answers with {"error": ...}.
Answer route(Service& service, const Request& request);

Answer error_answer(unsigned status, const std::string& message);

}  // namespace demo
