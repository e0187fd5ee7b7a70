#include "connection.hpp"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <thread>

#include "json/json.hpp"
#include "platform/gzip.hpp"
#include "routes.hpp"

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace demo {

namespace {

constexpr auto READ_TIME_LIMIT = std::chrono::seconds(30);
constexpr auto WRITE_TIME_LIMIT = std::chrono::seconds(60);
constexpr std::size_t BODY_LIMIT = 1024 * 1024;
constexpr std::size_t GZIP_THRESHOLD = 1024;

const char* SERVICE_DOWN = "서비스 점검 중이에요. 잠시 후 다시 시도해 주세요.";

// Runs the connection's context until the pending operation has completed. Between slices it
// looks at the stop flag, so a stopping service does not wait out a slow client's time limit.
void run_until_done(net::io_context& context, beast::tcp_stream& stream, const Service& service, const bool& done) {
    while (!done) {
        context.restart();
        context.run_for(std::chrono::milliseconds(200));
        if (!done && service.stopping) stream.cancel();
    }
}

// Sleeps in short slices so that Ctrl+C is not held up by a long configured delay.
void wait_delay(const Service& service, double seconds) {
    using Clock = std::chrono::steady_clock;
    auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (!service.stopping && Clock::now() < until) {
        Clock::duration left = until - Clock::now();
        std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(50)));
    }
}

// "Silent" failure: the request was read, no answer ever comes. The connection is held until
// the client gives up or the service stops; anything more the client sends is discarded.
void hold_silently(tcp::socket& socket, const Service& service) {
    boost::system::error_code error;
    socket.non_blocking(true, error);
    char discard[512];
    while (!service.stopping && !error) {
        socket.read_some(net::buffer(discard), error);
        if (error == net::error::would_block) {
            error.clear();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

bool contains_ignoring_case(std::string_view text, std::string_view word) {
    auto lower = [](char character) {
        return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
    };
    for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
        std::size_t matched = 0;
        while (matched < word.size() && lower(text[at + matched]) == lower(word[matched])) ++matched;
        if (matched == word.size()) return true;
    }
    return false;
}

bool has_bearer_token(const http::request<http::string_body>& request) {
    auto found = request.find(http::field::authorization);
    if (found == request.end()) return false;
    std::string_view value = found->value();
    return value.size() > 7 && contains_ignoring_case(value.substr(0, 7), "bearer ");
}

struct Outgoing {
    Answer answer;
    std::optional<std::string> token;
};

http::response<http::string_body> build_response(const Outgoing& outgoing, unsigned version, bool gzip_accepted) {
    std::string body = tavrino::json::compact(outgoing.answer.body);
    http::response<http::string_body> response{static_cast<http::status>(outgoing.answer.status), version};
    response.set(http::field::server, "tavrino-demo-service");
    response.set(http::field::content_type, "application/json; charset=utf-8");
    if (gzip_accepted && body.size() > GZIP_THRESHOLD) {
        body = tavrino::platform::gzip_compress(body);
        response.set(http::field::content_encoding, "gzip");
    }
    if (outgoing.token) response.set("X-Vantel-Token", *outgoing.token);
    if (!outgoing.answer.allow.empty()) response.set(http::field::allow, outgoing.answer.allow);
    response.body() = std::move(body);
    response.keep_alive(false);
    response.prepare_payload();
    return response;
}

// Decides the answer: control calls pass straight through; /v1 calls (and unknown paths)
// first wait the delay, then meet the configured failure. nullopt means stay silent.
std::optional<Outgoing> decide(Service& service, const http::request<http::string_body>& message) {
    Request request{std::string(message.method_string()), std::string(message.target()), message.body()};
    std::string_view target = request.target;
    if (target.rfind("/_demo/", 0) == 0) return Outgoing{route(service, request), std::nullopt};

    Config config = service.config();
    wait_delay(service, config.delay);
    bool versioned = target.rfind("/v1/", 0) == 0;
    if (versioned && config.fail == FailMode::Silent) return std::nullopt;
    if (versioned && config.fail == FailMode::Error) return Outgoing{error_answer(503, SERVICE_DOWN), std::nullopt};

    Outgoing outgoing{route(service, request), std::nullopt};
    bool success = outgoing.answer.status >= 200 && outgoing.answer.status < 300;
    bool ping = target == "/v1/ping" || target.rfind("/v1/ping?", 0) == 0;
    if (versioned && success && !ping) outgoing.token = service.token_for_answer(has_bearer_token(message));
    return outgoing;
}

}  // namespace

void serve_connection(Service& service, std::shared_ptr<net::io_context> context, tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    // The buffer must outlive the read: it can hold bytes past the end of the request.
    beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    parser.body_limit(BODY_LIMIT);

    bool done = false;
    beast::error_code read_error;
    stream.expires_after(READ_TIME_LIMIT);
    http::async_read_header(stream, buffer, parser, [&](beast::error_code error, std::size_t) {
        read_error = error;
        done = true;
    });
    run_until_done(*context, stream, service, done);

    // curl and others wait for "100 Continue" before sending a larger body; say it at once.
    if (!read_error && !parser.is_done()) {
        auto expect = parser.get().find(http::field::expect);
        if (expect != parser.get().end() && contains_ignoring_case(expect->value(), "100-continue")) {
            http::response<http::empty_body> go_on{http::status::continue_, parser.get().version()};
            done = false;
            http::async_write(stream, go_on, [&](beast::error_code error, std::size_t) {
                read_error = error;
                done = true;
            });
            run_until_done(*context, stream, service, done);
        }
        if (!read_error) {
            done = false;
            http::async_read(stream, buffer, parser, [&](beast::error_code error, std::size_t) {
                read_error = error;
                done = true;
            });
            run_until_done(*context, stream, service, done);
        }
    }

    std::optional<Outgoing> outgoing;
    unsigned version = 11;
    bool gzip_accepted = false;
    if (read_error == http::error::body_limit) {
        outgoing = Outgoing{error_answer(413, "요청 내용이 너무 커요."), std::nullopt};
    } else if (read_error) {
        // A client that closed, timed out or sent something that is not HTTP gets no answer.
        return;
    } else {
        const auto& message = parser.get();
        version = message.version();
        auto accepted = message.find(http::field::accept_encoding);
        gzip_accepted = accepted != message.end() && contains_ignoring_case(accepted->value(), "gzip");
        outgoing = decide(service, message);
        if (!outgoing) {
            hold_silently(stream.socket(), service);
            return;
        }
    }

    auto response = build_response(*outgoing, version, gzip_accepted);
    done = false;
    beast::error_code write_error;
    stream.expires_after(WRITE_TIME_LIMIT);
    http::async_write(stream, response, [&](beast::error_code error, std::size_t) {
        write_error = error;
        done = true;
    });
    run_until_done(*context, stream, service, done);

    // Say we are done sending; the client reads to the end and closes its side.
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

}  // namespace demo
