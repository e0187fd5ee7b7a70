#include "server/handler.hpp"

#include <boost/json.hpp>

#include "errors/errors.hpp"
#include "json/json.hpp"
#include "platform/text.hpp"
#include "records/numbers.hpp"
#include "server/answers.hpp"
#include "server/query.hpp"
#include "server/request_body.hpp"
#include "server/routes.hpp"
#include "settings/settings.hpp"

namespace tavrino::server {

namespace bj = boost::json;

namespace {

constexpr std::size_t BODY_LIMIT = 1'000'000;

enum class ContentLength { Valid, Negative, Unreadable };

// Content-Length read as a base-10 whole number, white space around it and a sign allowed; absent or
// empty is 0.
std::pair<ContentLength, std::size_t> read_content_length(const std::string& value) {
    if (text::trim(value).empty()) return {ContentLength::Valid, 0};
    auto length = records::read_whole_number(value);
    if (!length) return {ContentLength::Unreadable, 0};
    if (*length < 0) return {ContentLength::Negative, 0};
    return {ContentLength::Valid, static_cast<std::size_t>(*length)};
}

}  // namespace

std::size_t Handler::body_length() const {
    if (request_.method() != "POST" || !_host_ok()) return 0;
    auto [kind, length] = read_content_length(request_.header("Content-Length").value_or(""));
    if (kind != ContentLength::Valid || length > BODY_LIMIT) return 0;
    return length;
}

Reply Handler::handle() {
    if (request_.method() == "POST") return do_POST();
    return do_GET();
}

bool Handler::_host_ok() const {
    // A browser names the page that made the request. Only our own page, or the user typing the address,
    // may reach the API; a foreign page's request without Origin would otherwise pass.
    if (auto site = request_.header("Sec-Fetch-Site"); site && *site != "same-origin" && *site != "none") return false;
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
    std::string declared = request_.header("Content-Length").value_or("");
    auto [kind, length] = read_content_length(declared);
    // A length that is not a whole number cannot be answered at all.
    if (kind == ContentLength::Unreadable)
        throw RequestAborted("invalid literal for int() with base 10: '" + declared + "'");
    // A negative length would have the reader wait for the end of the stream; refuse it unread.
    if (kind == ContentLength::Negative) return _err(400, "요청 형식이 이상해요.");
    if (length > BODY_LIMIT) return _err(400, "요청이 너무 커요.");
    bj::value body = bj::object();
    if (length > 0) {
        std::string bytes = request_.body();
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
