#include "service/call.hpp"

#include <mutex>

#include "errors/errors.hpp"
#include "json/json.hpp"
#include "records/file_store.hpp"
#include "service/transport.hpp"
#include "settings/settings.hpp"

namespace tavrino::service {

namespace bj = boost::json;

namespace {

// The newest renewed token while the state file does not hold it yet. Another program may hold
// state.json longer than a write waits; a service that retires old tokens would then sign the user out
// if the next call read the older token back from the file. The token waits here, is sent with every
// call, and is stored at the next chance; once stored, the file is the one source again. Tied to the
// state file it was received for. The lock is never held while the service is called; it is taken
// before the file-store lock, never after it.
struct UnstoredToken {
    std::mutex lock;
    std::string state_path;
    std::string token;
};

UnstoredToken& unstored_token() {
    static UnstoredToken kept;
    return kept;
}

// Stores the kept token and lets it go; throws, keeping it, when the state file cannot be written. Called
// with the lock held.
void store_kept(UnstoredToken& kept) {
    records::set_state({records::StateChange{"token", kept.token}});
    kept.token.clear();
}

// The token to send: the one waiting to be stored (after another try at storing it), else the stored one.
std::string token_to_send() {
    UnstoredToken& kept = unstored_token();
    std::lock_guard guard(kept.lock);
    if (kept.token.empty() || kept.state_path != STATE_PATH)
        return json::as_text(json::member(records::state(), "token"));
    std::string token = kept.token;
    try {
        store_kept(kept);
    } catch (...) {
        // Still held: the call goes on with the newest token, and the next one tries again.
    }
    return token;
}

// Keeps a renewed token, newest last. A failure to store it still reaches the caller, as any failed
// write does, but the token stays for the following calls.
void keep_renewed(const std::string& token) {
    UnstoredToken& kept = unstored_token();
    std::lock_guard guard(kept.lock);
    kept.state_path = STATE_PATH;
    kept.token = token;
    store_kept(kept);
}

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
    std::string token = token_to_send();
    ServiceAnswer answer =
        reader ? _http_into(method, path, body, token, timeout, *reader) : _http(method, path, body, token, timeout);
    // Kept before the status is looked at: the service may renew the token on any successful status.
    if (answer.new_tok && !answer.new_tok->empty()) keep_renewed(*answer.new_tok);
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
