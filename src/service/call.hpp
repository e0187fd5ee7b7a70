#pragma once
// The service call every view uses: it carries the stored bearer token, keeps a renewed one, and
// turns every status other than 200 into a ServerError.
#include <boost/json/value.hpp>
#include <optional>
#include <string_view>

#include "service/transport.hpp"

namespace tavrino::service {

// Returns the decoded answer of a 200. Throws ServerDown (no answer) or ServerError (any other
// status, 201 and 204 included), and whatever storing a renewed token throws.
boost::json::value call(std::string_view method, std::string_view path,
                        const std::optional<boost::json::value>& body = std::nullopt, double timeout = 90);

// The same call for an answer read as it arrives: the text of a 200 answer goes to `reader`.
void call_into(std::string_view method, std::string_view path, const std::optional<boost::json::value>& body,
               double timeout, AnswerReader& reader);

}  // namespace tavrino::service
