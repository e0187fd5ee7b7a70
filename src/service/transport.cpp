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

// Why a body gave no JSON value; the names end up in the user's message as the kind of failure.
constexpr std::string_view NOT_JSON = "NotJSONAnswer";
constexpr std::string_view BAD_GZIP = "GzipDecodeError";

struct DecodedBody {
    std::optional<bj::value> value;
    std::string_view fault;  // NOT_JSON or BAD_GZIP when there is no value
};

// Decodes the body as the service meant it: decompressed only when Content-Encoding is exactly "gzip",
// and then piece by piece straight into the parser, so the decompressed text never exists whole.
// An empty text is an empty object.
DecodedBody decode_body(const platform::HttpResponse& response) {
    json::PieceParser parser;
    std::size_t text_bytes = 0;
    auto feed = [&](std::string_view piece) {
        text_bytes += piece.size();
        return parser.write(piece);
    };
    if (response.header("Content-Encoding") == "gzip") {
        auto outcome = platform::gzip_decompress_pieces(response.body, feed);
        if (outcome == platform::GzipOutcome::Damaged) return {std::nullopt, BAD_GZIP};
        if (outcome == platform::GzipOutcome::Stopped) return {std::nullopt, NOT_JSON};
    } else if (!feed(response.body)) {
        return {std::nullopt, NOT_JSON};
    }
    if (text_bytes == 0) return {bj::object(), {}};
    auto value = parser.finish();
    if (!value) return {std::nullopt, NOT_JSON};
    return {std::move(value), {}};
}

std::string down_message(std::string_view kind) {
    return "서버에 연결하지 못했어요. 인터넷 연결을 확인하세요. (" + std::string(kind) + ")";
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
        throw ServerDown(down_message(platform::failure_name(failure.kind)));
    }

    DecodedBody decoded = decode_body(response);
    if (!is_success(response.status)) {
        // Redirects are not followed, so a 3xx lands here too, as an error answer.
        if (!decoded.value) decoded.value = bj::object{{"error", answer_fault_text(response.status)}};
        return {response.status, std::move(*decoded.value), std::nullopt};
    }
    // A successful status whose body is not JSON (or not gzip as labelled) most often comes from a proxy
    // or a captive portal answering in the service's place: the service was not really reached, so the
    // dashboard falls back to its saved screen and the user is told to check the connection.
    if (!decoded.value) throw ServerDown(down_message(decoded.fault));
    return {response.status, std::move(*decoded.value), response.header("X-Vantel-Token")};
}

}  // namespace tavrino::service
