#include "service/transport.hpp"

#include <memory>

#include "client_version.hpp"
#include "errors/errors.hpp"
#include "json/json.hpp"
#include "platform/gzip.hpp"
#include "platform/http_client.hpp"
#include "settings/settings.hpp"

namespace tavrino::service {

namespace bj = boost::json;

namespace {

// Why a body gave no JSON value; the names end up in the user's message as the kind of failure.
constexpr std::string_view NOT_JSON = "NotJSONAnswer";
constexpr std::string_view BAD_GZIP = "GzipDecodeError";

// Holds the answer as a document: for every answer but the largest.
class DocumentReader final : public AnswerReader {
public:
    bool write(std::string_view piece) override { return parser_.write(piece); }
    bool finish() override {
        value_ = parser_.finish();
        return value_.has_value();
    }
    std::optional<bj::value>& value() { return value_; }

private:
    json::PieceParser parser_;
    std::optional<bj::value> value_;
};

// Hands the body to `reader` as the service meant it: decompressed only when Content-Encoding is exactly
// "gzip", and then piece by piece, so the decompressed text never exists whole. An empty text is an empty
// object. Returns why the body gave no JSON value, or nothing when it gave one.
std::optional<std::string_view> read_body(const platform::HttpResponse& response, AnswerReader& reader) {
    std::size_t text_bytes = 0;
    auto feed = [&](std::string_view piece) {
        text_bytes += piece.size();
        return reader.write(piece);
    };
    if (response.header("Content-Encoding") == "gzip") {
        auto outcome = platform::gzip_decompress_pieces(response.body, feed);
        if (outcome == platform::GzipOutcome::Damaged) return BAD_GZIP;
        if (outcome == platform::GzipOutcome::Stopped) return NOT_JSON;
    } else if (!feed(response.body)) {
        return NOT_JSON;
    }
    if (text_bytes == 0 && !reader.write("{}")) return NOT_JSON;
    if (!reader.finish()) return NOT_JSON;
    return std::nullopt;
}

std::string down_message(std::string_view kind) {
    return "서버에 연결하지 못했어요. 인터넷 연결을 확인하세요. (" + std::string(kind) + ")";
}

// An office proxy that wants a sign-in other than the user's Windows one: only its administrator can let
// the program through.
std::string proxy_message(const std::string& proxy) {
    return "회사 프록시 서버(" + proxy +
           ")가 로그인을 요구해서 서버에 연결하지 못했어요. 회사 네트워크 관리자에게 이 프록시에서 타브리노가 "
           "Windows 로그인으로 인터넷에 나갈 수 있게 해 달라고 요청하세요.";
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

namespace {

platform::HttpResponse exchange(std::string_view method, std::string_view path, const std::optional<bj::value>& body,
                                std::string_view token, double timeout) {
    try {
        return platform::http_exchange(build_request(method, path, body, token, timeout));
    } catch (const platform::HttpFailure& failure) {
        if (failure.kind == platform::FailureKind::ProxyAuthenticationRequired)
            throw ServerDown(proxy_message(failure.proxy));
        throw ServerDown(down_message(platform::failure_name(failure.kind)));
    }
}

ServiceAnswer decoded_answer(const platform::HttpResponse& response) {
    DocumentReader reader;
    auto fault = read_body(response, reader);
    if (!is_success(response.status)) {
        // Redirects are not followed, so a 3xx lands here too, as an error answer.
        if (fault) return {response.status, bj::object{{"error", answer_fault_text(response.status)}}, std::nullopt};
        return {response.status, std::move(*reader.value()), std::nullopt};
    }
    // A successful status whose body is not JSON (or not gzip as labelled) most often comes from a proxy
    // or a captive portal answering in the service's place: the service was not really reached, so the
    // dashboard falls back to its saved screen and the user is told to check the connection.
    if (fault) throw ServerDown(down_message(*fault));
    return {response.status, std::move(*reader.value()), response.header("X-Vantel-Token")};
}

}  // namespace

ServiceAnswer _http(std::string_view method, std::string_view path, const std::optional<bj::value>& body,
                    std::string_view token, double timeout) {
    return decoded_answer(exchange(method, path, body, token, timeout));
}

ServiceAnswer _http_into(std::string_view method, std::string_view path, const std::optional<bj::value>& body,
                         std::string_view token, double timeout, AnswerReader& reader) {
    platform::HttpResponse response = exchange(method, path, body, token, timeout);
    if (response.status != 200) return decoded_answer(response);
    if (auto fault = read_body(response, reader)) throw ServerDown(down_message(*fault));
    return {response.status, bj::object(), response.header("X-Vantel-Token")};
}

}  // namespace tavrino::service
