#include "server/http_server.hpp"

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <thread>

#include "platform/platform.hpp"
#include "server/handler.hpp"
#include "server/http_wire.hpp"

namespace tavrino::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// A silent or slow client gets this long for its whole header, and again for its whole body.
constexpr auto HEADER_TIME = std::chrono::seconds(30);
constexpr auto BODY_TIME = std::chrono::seconds(30);
// A client that does not take its answer does not hold the thread longer than this.
constexpr auto WRITE_TIME = std::chrono::seconds(30);
// After the answer, what the client still sends is read and dropped for at most this long.
constexpr auto DRAIN_TIME = std::chrono::seconds(2);
constexpr std::size_t READ_CHUNK = 16 * 1024;

// One request on one connection, served on the connection's own thread. The connection runs its
// operations on an io_context of its own so that reads can time out while the thread still reads
// one request from start to end in order.
class Connection final : public Request {
public:
    Connection(std::shared_ptr<asio::io_context> context, tcp::socket socket, int bound_port)
        : context_(std::move(context)), stream_(std::move(socket)), bound_port_(bound_port) {
        error_code error;
        tcp::endpoint peer = stream_.socket().remote_endpoint(error);
        peer_ = "('" + (error ? std::string("?") : peer.address().to_string()) + "', " +
                std::to_string(error ? 0 : peer.port()) + ")";
    }

    void serve() {
        answer();
        close_gracefully();
    }

    std::string_view method() const override { return head_.method; }
    std::string_view target() const override { return head_.target; }
    std::optional<std::string> header(std::string_view name) const override { return head_.field(name); }
    int bound_port() const override { return bound_port_; }

    std::string read_body(std::size_t length) override {
        std::size_t buffered = std::min(length, unread_.size());
        std::string body = unread_.substr(0, buffered);
        unread_.erase(0, buffered);
        if (body.size() == length) return body;
        stream_.expires_after(BODY_TIME);
        std::size_t filled = body.size();
        body.resize(length);
        while (filled < length) {
            error_code error;
            filled += read_some(body.data() + filled, length - filled, error);
            // The peer ended its side early, or the time ran out: the handler gets what came.
            if (error) break;
        }
        body.resize(filled);
        return body;
    }

private:
    enum class HeadOutcome { Complete, Gone, Unparsable };

    void answer() {
        HeadOutcome outcome = read_head();
        if (outcome == HeadOutcome::Gone) return;
        if (outcome == HeadOutcome::Unparsable) return answer_itself(400, "Bad request syntax.", true);
        if (head_.method != "GET" && head_.method != "POST")
            // A HEAD answer carries the headers of the page it would have sent, but not the page.
            return answer_itself(501, "Unsupported method ('" + head_.method + "').", head_.method != "HEAD");
        Reply reply;
        try {
            Handler handler(*this);
            reply = handler.handle();
        } catch (const std::exception& error) {
            return report_failure(error.what());
        } catch (...) {
            return report_failure("unknown error");
        }
        if (error_code error = write_answer(reply)) report_failure(error.message());
    }

    HeadOutcome read_head() {
        stream_.expires_after(HEADER_TIME);
        std::string received;
        std::array<char, READ_CHUNK> chunk;
        for (;;) {
            error_code error;
            std::size_t searched = received.size();
            received.append(chunk.data(), read_some(chunk.data(), chunk.size(), error));
            if (auto end = wire::header_block_end(received, searched)) {
                if (*end > wire::HEADER_LIMIT) return HeadOutcome::Unparsable;
                auto head = wire::parse_request_head(std::string_view(received).substr(0, *end));
                if (!head) return HeadOutcome::Unparsable;
                head_ = std::move(*head);
                unread_ = received.substr(*end);
                return HeadOutcome::Complete;
            }
            if (received.size() > wire::HEADER_LIMIT) return HeadOutcome::Unparsable;
            if (error) {
                // A client that sent part of a request and then ended its side still learns why it
                // got nothing; one that sent nothing, or went silent, is simply dropped.
                bool ended = error == asio::error::eof;
                return ended && !received.empty() ? HeadOutcome::Unparsable : HeadOutcome::Gone;
            }
        }
    }

    void answer_itself(int code, const std::string& message, bool with_body) {
        std::string page = wire::error_page(code, message);
        std::string_view body = page;
        std::string head = wire::answer_head(code, wire::HTML_TYPE, body.size());
        if (!with_body) body = {};
        error_code error;
        write_all(head, body, error);
    }

    error_code write_answer(const Reply& reply) {
        if (reply.pieces) return write_in_pieces(reply.code, reply.content_type, *reply.pieces);
        std::string head = wire::answer_head(reply.code, reply.content_type, reply.body.size());
        error_code error;
        write_all(head, reply.body, error);
        return error;
    }

    // The same answer for a body handed over in pieces: the head first, then each piece as it comes.
    // After a failed write the rest is not sent; a body of another size than announced is an error.
    error_code write_in_pieces(int code, const std::string& content_type, const PiecewiseBody& body) {
        error_code error;
        write_all(wire::answer_head(code, content_type, body.size), {}, error);
        std::size_t sent = 0;
        body.write([&](std::string_view piece) {
            if (error) return;
            sent += piece.size();
            if (sent > body.size) error = asio::error::message_size;
            if (!error) write_all(piece, {}, error);
        });
        if (!error && sent != body.size) error = asio::error::message_size;
        return error;
    }

    void write_all(std::string_view head, std::string_view body, error_code& error) {
        std::array<asio::const_buffer, 2> buffers{asio::buffer(head), asio::buffer(body)};
        stream_.expires_after(WRITE_TIME);
        asio::async_write(stream_, buffers, [&](error_code result, std::size_t) { error = result; });
        run_to_completion();
    }

    std::size_t read_some(char* data, std::size_t size, error_code& error) {
        std::size_t count = 0;
        stream_.async_read_some(asio::buffer(data, size), [&](error_code result, std::size_t read) {
            error = result;
            count = read;
        });
        run_to_completion();
        return count;
    }

    // Runs the one pending operation (and its timer) to its end on this thread.
    void run_to_completion() {
        context_->restart();
        context_->run();
    }

    // Sends our end of the stream, then drops what the client still sends until it closes too, so
    // that unread request bytes do not make the close a reset that could cost the client its answer.
    void close_gracefully() {
        error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(DRAIN_TIME);
        std::array<char, READ_CHUNK> sink;
        for (error_code error; !error;) read_some(sink.data(), sink.size(), error);
        stream_.socket().close(ignored);
    }

    void report_failure(const std::string& what) {
        std::string line = "Exception occurred during processing of request from " + peer_ + ": " + what + "\n";
        // One call, so that lines of concurrent connections do not interleave.
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }

    std::shared_ptr<asio::io_context> context_;
    beast::tcp_stream stream_;
    int bound_port_;
    std::string peer_;
    wire::RequestHead head_;
    // Bytes that arrived with the header but belong to the body.
    std::string unread_;
};

void serve_on_own_thread(std::shared_ptr<asio::io_context> context, tcp::socket socket, int bound_port) {
    try {
        std::thread([context = std::move(context), socket = std::move(socket), bound_port]() mutable {
            // Anything escaping a detached thread would end the whole process.
            try {
                Connection connection(std::move(context), std::move(socket), bound_port);
                connection.serve();
            } catch (...) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread could be started; the socket closes with the lambda, unanswered.
    }
}

}  // namespace

struct HttpServer::Listener {
    asio::io_context context{1};
    tcp::acceptor acceptor{context};
    asio::signal_set interrupts{context};
    asio::steady_timer retry{context};
    int port = 0;

    // The connection's socket lives on the io_context that its own thread will run.
    std::shared_ptr<asio::io_context> pending_context;
    std::optional<tcp::socket> pending_socket;

    void accept_next() {
        pending_context = std::make_shared<asio::io_context>(1);
        pending_socket.emplace(*pending_context);
        acceptor.async_accept(*pending_socket, [this](error_code error) {
            if (error == asio::error::operation_aborted) return;
            if (error) return retry_later();
            serve_on_own_thread(std::move(pending_context), std::move(*pending_socket), port);
            accept_next();
        });
    }

    // Accepting fails when the process runs out of descriptors; wait a moment instead of spinning.
    void retry_later() {
        retry.expires_after(std::chrono::milliseconds(100));
        retry.async_wait([this](error_code error) {
            if (!error) accept_next();
        });
    }
};

HttpServer::HttpServer(std::unique_ptr<Listener> listener) : listener_(std::move(listener)) {}

HttpServer::~HttpServer() = default;

int HttpServer::port() const {
    return listener_->port;
}

void HttpServer::serve_forever() {
    Listener& listener = *listener_;
    listener.interrupts.async_wait([&listener](error_code error, int) {
        if (!error) listener.context.stop();
    });
    listener.accept_next();
    listener.context.run();
}

std::unique_ptr<HttpServer> bind_server(const std::string& host, int port) {
    auto listener = std::make_unique<HttpServer::Listener>();
    error_code error;
    tcp::endpoint endpoint(asio::ip::make_address(host, error), static_cast<unsigned short>(port));
    if (error) return nullptr;
    // Open, set options and bind by hand: the acceptor's all-in-one constructor picks its own options.
    listener->acceptor.open(endpoint.protocol(), error);
    if (error) return nullptr;
    if (!platform::prepare_listening_socket(static_cast<std::uintptr_t>(listener->acceptor.native_handle())))
        return nullptr;
    listener->acceptor.bind(endpoint, error);
    if (error) return nullptr;
    listener->acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) return nullptr;
    listener->port = listener->acceptor.local_endpoint(error).port();
    if (error) return nullptr;
    // Caught from here on, so that an interrupt right after the banner still ends the serve loop
    // quietly: one that comes before serve_forever waits in the set.
    listener->interrupts.add(SIGINT);
    listener->interrupts.add(SIGTERM);
    return std::make_unique<HttpServer>(std::move(listener));
}

}  // namespace tavrino::server
