#include "server/handler.hpp"

#include "json/errors.hpp"
#include "json/json.hpp"
#include "platform/text.hpp"
#include "server/answers.hpp"
#include "server/query.hpp"
#include "server/routes.hpp"
#include "settings/settings.hpp"

#include <boost/json.hpp>

namespace tavrino::server {

namespace bj = boost::json;

namespace {

constexpr std::size_t BODY_LIMIT = 1'000'000;

enum class DeclaredLength { Valid, Negative };

// Content-Length read as a base-10 whole number, white space around it and a sign allowed.
// Anything else cannot be answered at all.
std::pair<DeclaredLength, std::size_t> declared_length(const std::optional<std::string>& header) {
    std::u32string text = text::decode(text::trim(header.value_or("")));
    if (text.empty()) return {DeclaredLength::Valid, 0};
    std::size_t position = 0;
    bool negative = false;
    if (text[0] == U'+' || text[0] == U'-') {
        negative = text[0] == U'-';
        position = 1;
    }
    if (position == text.size()) throw RequestAborted("invalid literal for int() with base 10: '" + *header + "'");
    std::size_t value = 0;
    bool previous_was_digit = false;
    for (; position < text.size(); ++position) {
        char32_t character = text[position];
        // "1_000" is a whole number too, as long as each "_" stands between digits.
        if (character == U'_' && previous_was_digit && position + 1 < text.size()) {
            previous_was_digit = false;
            continue;
        }
        int digit = text::digit_value(character);
        if (digit < 0) throw RequestAborted("invalid literal for int() with base 10: '" + *header + "'");
        previous_was_digit = true;
        // Anything past the limit is refused anyway; saturate instead of overflowing.
        value = value > BODY_LIMIT * 10 ? value : value * 10 + static_cast<std::size_t>(digit);
    }
    if (!previous_was_digit) throw RequestAborted("invalid literal for int() with base 10: '" + *header + "'");
    if (negative && value != 0) return {DeclaredLength::Negative, value};
    return {DeclaredLength::Valid, value};
}

}  // namespace

std::string server_header() { return std::string(Handler::server_version) + " " + std::string(Handler::sys_version); }

Reply Handler::handle() {
    if (request_.method() == "POST") return do_POST();
    return do_GET();
}

bool Handler::_host_ok() const {
    std::string port = std::to_string(request_.bound_port());
    std::string host = text::lower(request_.header("Host").value_or(""));
    std::string allowed[] = {"127.0.0.1:" + port, "localhost:" + port};
    if (host != allowed[0] && host != allowed[1]) return false;
    std::string origin = request_.header("Origin").value_or("");
    if (origin.empty()) return true;
    origin = text::lower(origin);
    return origin == "http://" + allowed[0] || origin == "http://" + allowed[1];
}

Reply Handler::do_GET() {
    if (!_host_ok()) return _err(403, "forbidden");
    touch_last_seen();
    std::string target(request_.target());
    std::string path = request_path(target);
    QueryMap query = query_map(target);
    return _run([&] { return route_get(path, query); });
}

Reply Handler::do_POST() {
    if (!_host_ok()) return _err(403, "forbidden");
    touch_last_seen();
    std::string path = request_path(request_.target());
    auto [kind, length] = declared_length(request_.header("Content-Length"));
    // A negative length would have the reader wait for the end of the stream; refuse it unread.
    if (kind == DeclaredLength::Negative) return _err(400, "요청 형식이 이상해요.");
    if (length > BODY_LIMIT) return _err(400, "요청이 너무 커요.");
    bj::value body = bj::object();
    if (length > 0) {
        std::string bytes = request_.read_body(length);
        if (bytes.empty()) bytes = "{}";
        auto parsed = parse_request_body(bytes);
        if (!parsed) return _err(400, "요청 형식이 이상해요.");
        body = std::move(*parsed);
    }
    return _run([&] { return route_post(path, body); });
}

Reply Handler::_run(const std::function<Reply()>& work) {
    try {
        return work();
    } catch (const ServerDown& error) {
        return _err(503, error.what());
    } catch (const ServerError& error) {
        return _err(error.code >= 400 && error.code < 600 ? error.code : 502, error.what());
    } catch (const InputError& error) {
        return _err(400, error.what());
    } catch (const std::exception& error) {
        return _err(500, error_kind(error) + ": " + error.what());
    } catch (...) {
        return _err(500, "Error: ");
    }
}

}  // namespace tavrino::server
