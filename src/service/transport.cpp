#include "service/transport.hpp"

#include <memory>

#include "errors/errors.hpp"
#include "json/json.hpp"
#include "platform/gzip.hpp"
#include "platform/http_client.hpp"
#include "settings/settings.hpp"

namespace tavrino::service {

namespace bj = boost::json;

namespace {

// The body as the service meant it: decompressed only when Content-Encoding is exactly "gzip".
std::optional<std::string> decoded_body(const platform::HttpResponse& response) {
    if (response.header("Content-Encoding") != "gzip") return response.body;
    return platform::gzip_decompress(response.body);
}

std::optional<bj::value> parse_answer(const std::optional<std::string>& body) {
    if (!body) return std::nullopt;
    if (body->empty()) return bj::object();
    try {
        return json::parse(*body);
    } catch (const JSONError&) {
        return std::nullopt;
    }
}

std::string answer_fault_text(int status) {
    return "서버 응답 오류 (" + std::to_string(status) + ")";
}

platform::HttpRequest build_request(std::string_view method, std::string_view path,
                                    const std::optional<bj::value>& body, std::string_view token, double timeout) {
    platform::HttpRequest request;
    request.method = method;
    std::string_view base = SERVER_URL;
    while (base.ends_with('/')) base.remove_suffix(1);
    request.url = std::string(base) + std::string(path);
    request.headers = {
        {"Accept", "application/json"},
        {"Accept-Encoding", "gzip"},
        {"User-Agent", "Tavrino/" + std::string(CLIENT_VERSION)},
    };
    if (body) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = json::compact(*body);
    }
    if (!token.empty()) request.headers.emplace_back("Authorization", "Bearer " + std::string(token));
    request.timeout_seconds = timeout;
    return request;
}

bool is_success(int status) {
    return status >= 200 && status <= 299;
}

}  // namespace

ServiceAnswer _http(std::string_view method, std::string_view path, const std::optional<bj::value>& body,
                    std::string_view token, double timeout) {
    platform::HttpResponse response;
    try {
        response = platform::http_exchange(build_request(method, path, body, token, timeout));
    } catch (const platform::HttpFailure& failure) {
        throw ServerDown("서버에 연결하지 못했어요. 인터넷 연결을 확인하세요. (" + failure.kind + ")");
    }

    std::optional<bj::value> answer = parse_answer(decoded_body(response));
    if (!is_success(response.status)) {
        // Redirects are not followed, so a 3xx lands here too, as an error answer.
        if (!answer) answer = bj::object{{"error", answer_fault_text(response.status)}};
        return {response.status, std::move(*answer), std::nullopt};
    }
    // A successful status whose body is not JSON (or not gzip as labelled) is a fault of the service,
    // not of the user's input or connection: reported with the same text as a garbled error answer.
    if (!answer) throw ServerError(response.status, answer_fault_text(response.status));
    return {response.status, std::move(*answer), response.header("X-Vantel-Token")};
}

}  // namespace tavrino::service
