#include "service/call.hpp"

#include "errors/errors.hpp"
#include "json/json.hpp"
#include "records/file_store.hpp"
#include "service/transport.hpp"

namespace tavrino::service {

namespace bj = boost::json;

namespace {

// The answer's `error` member as text; an answer that is not an object (the service's errors always
// are) has none, so it gets the generic text.
std::string error_message(const ServiceAnswer& answer) {
    std::string message = json::as_text(json::member(answer.j, "error"));
    if (!message.empty()) return message;
    return "서버 오류 (" + std::to_string(answer.status) + ")";
}

// The token and the status, the same for both kinds of call; `reader` takes a 200 answer's text when given.
ServiceAnswer checked_call(std::string_view method, std::string_view path, const std::optional<bj::value>& body,
                           double timeout, AnswerReader* reader) {
    bj::object state = records::state();
    std::string token = json::as_text(json::member(state, "token"));
    ServiceAnswer answer =
        reader ? _http_into(method, path, body, token, timeout, *reader) : _http(method, path, body, token, timeout);
    // Kept before the status is looked at: the service may renew the token on any successful status.
    if (answer.new_tok && !answer.new_tok->empty())
        records::set_state({records::StateChange{"token", *answer.new_tok}});
    if (answer.status != 200) throw ServerError(answer.status, error_message(answer));
    return answer;
}

}  // namespace

bj::value call(std::string_view method, std::string_view path, const std::optional<bj::value>& body, double timeout) {
    return std::move(checked_call(method, path, body, timeout, nullptr).j);
}

void call_into(std::string_view method, std::string_view path, const std::optional<bj::value>& body, double timeout,
               AnswerReader& reader) {
    checked_call(method, path, body, timeout, &reader);
}

}  // namespace tavrino::service
