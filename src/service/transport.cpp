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

// Takes the service's answer as it arrives. A 200 answer's body goes to the reader piece by piece when
// there is one; every other body is collected, since error answers are small and read whole.
class AnswerSink final : public platform::HttpAnswerSink {
public:
    explicit AnswerSink(AnswerReader* reader) : reader_(reader) {}

    void head(int status, const platform::Headers& headers) override {
        response_.status = status;
        response_.headers = headers;
        if (reader_ && status == 200) feed_.emplace(*reader_, response_.header("Content-Encoding") == "gzip");
    }
    void piece(std::string_view bytes) override {
        if (feed_)
            feed_->write(bytes);
        else
            response_.body.append(bytes);
    }

    const platform::HttpResponse& response() const { return response_; }
    // The fed body's fault, once the exchange is over; only when it was fed.
    std::optional<std::string_view> finish_feed() { return feed_->finish(); }
    bool fed() const { return feed_.has_value(); }

private:
    AnswerReader* reader_;
    platform::HttpResponse response_;
    std::optional<AnswerFeed> feed_;
};

void exchange(std::string_view method, std::string_view path, const std::optional<bj::value>& body,
              std::string_view token, double timeout, AnswerSink& sink) {
    try {
        platform::http_exchange(build_request(method, path, body, token, timeout), sink);
    } catch (const platform::HttpFailure& failure) {
        if (failure.kind == platform::FailureKind::ProxyAuthenticationRequired)
            throw ServerDown(proxy_message(failure.proxy));
        throw ServerDown(down_message(platform::failure_name(failure.kind)));
    }
}

// Why a whole body gave no JSON value, or nothing when it gave one.
std::optional<std::string_view> read_body(const platform::HttpResponse& response, AnswerReader& reader) {
    AnswerFeed feed(reader, response.header("Content-Encoding") == "gzip");
    feed.write(response.body);
    return feed.finish();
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

AnswerFeed::AnswerFeed(AnswerReader& reader, bool gzip) : reader_(reader) {
    if (gzip) inflater_.emplace();
}

AnswerFeed::~AnswerFeed() = default;

void AnswerFeed::write(std::string_view bytes) {
    if (fault_) return;
    auto take = [this](std::string_view text) {
        text_bytes_ += text.size();
        return reader_.write(text);
    };
    if (!inflater_) {
        if (!bytes.empty() && !take(bytes)) fault_ = NOT_JSON;
        return;
    }
    auto outcome = inflater_->write(bytes, take);
    if (outcome == platform::GzipOutcome::Damaged) fault_ = BAD_GZIP;
    if (outcome == platform::GzipOutcome::Stopped) fault_ = NOT_JSON;
}

std::optional<std::string_view> AnswerFeed::finish() {
    if (fault_) return fault_;
    if (inflater_ && inflater_->finish() == platform::GzipOutcome::Damaged) return BAD_GZIP;
    if (text_bytes_ == 0 && !reader_.write("{}")) return NOT_JSON;
    if (!reader_.finish()) return NOT_JSON;
    return std::nullopt;
}

ServiceAnswer _http(std::string_view method, std::string_view path, const std::optional<bj::value>& body,
                    std::string_view token, double timeout) {
    AnswerSink sink(nullptr);
    exchange(method, path, body, token, timeout, sink);
    return decoded_answer(sink.response());
}

ServiceAnswer _http_into(std::string_view method, std::string_view path, const std::optional<bj::value>& body,
                         std::string_view token, double timeout, AnswerReader& reader) {
    AnswerSink sink(&reader);
    exchange(method, path, body, token, timeout, sink);
    const platform::HttpResponse& response = sink.response();
    if (!sink.fed()) return decoded_answer(response);
    if (auto fault = sink.finish_feed()) throw ServerDown(down_message(*fault));
    return {response.status, bj::object(), response.header("X-Vantel-Token")};
}

}  // namespace tavrino::service
