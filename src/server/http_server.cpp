#include "server/http_server.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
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

// A client that does not take its answer does not hold the thread longer than this.
constexpr auto WRITE_TIME = std::chrono::seconds(30);
// After the answer, what the client still sends is read and dropped for at most this long.
constexpr auto DRAIN_TIME = std::chrono::seconds(2);
constexpr std::size_t READ_CHUNK = 16 * 1024;
// While every connection slot is taken, the accept loop looks again this often.
constexpr auto SLOT_CHECK = std::chrono::milliseconds(20);

// The one io_context on which every connection's reads, writes and time-outs run, and the thread that
// runs it. A connection's own thread starts each operation here and waits for it, so a connection costs
// one thread and one socket, and the time-outs of all of them share one timer. Each socket belongs to
// this context from before its accept to its destruction, which happens on this thread.
//
// It is never destroyed: connection threads are detached and may outlive the server that made them.
// Its thread holds it, and that thread runs until the process ends.
class IoThread {
public:
    static std::shared_ptr<IoThread> get() {
        static std::shared_ptr<IoThread> shared = start();
        return shared;
    }

    asio::io_context context{1};

private:
    static std::shared_ptr<IoThread> start() {
        auto io = std::make_shared<IoThread>();
        std::thread([io] {
            for (;;) {
                try {
                    io->context.run();
                } catch (...) {
                    // The operation whose work threw leaves its connection thread waiting on a broken
                    // promise, which ends that connection; the others go on.
                }
            }
        }).detach();
        return io;
    }

    asio::executor_work_guard<asio::io_context::executor_type> keep_running_{context.get_executor()};
};

struct Outcome {
    error_code error;
    std::size_t bytes = 0;
};

// One request on one connection, served on the connection's own thread. Every use of the stream runs on
// the I/O thread while this thread waits for it, so the thread still reads one request from start to
// end in order and each read can time out.
class Connection final : public Request {
public:
    Connection(std::shared_ptr<IoThread> io, tcp::socket socket, int bound_port, const ServerOptions& options)
        : io_(std::move(io)), bound_port_(bound_port), options_(options) {
        on_io_thread([&] {
            stream_.emplace(std::move(socket));
            error_code error;
            tcp::endpoint peer = stream_->socket().remote_endpoint(error);
            peer_ = "('" + (error ? std::string("?") : peer.address().to_string()) + "', " +
                    std::to_string(error ? 0 : peer.port()) + ")";
        });
    }

    ~Connection() override {
        try {
            on_io_thread([&] { stream_.reset(); });
        } catch (...) {
        }
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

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
        set_deadline(options_.body_time);
        std::size_t filled = body.size();
        body.resize(length);
        while (filled < length) {
            Outcome outcome = read_some(body.data() + filled, length - filled);
            filled += outcome.bytes;
            // Only a peer that ends its side early gives a short body. A time-out or a broken
            // connection ends the request here: acting on a cut body could store half of a change.
            if (outcome.error == asio::error::eof) break;
            if (outcome.error == beast::error::timeout) throw BodyNotReceived("the body did not arrive in time");
            if (outcome.error) throw BodyNotReceived(outcome.error.message());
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
        // Which Host or Origin counts would be a guess, and the guard must not judge one while another
        // names someone else.
        if (head_.count("Host") > 1 || head_.count("Origin") > 1)
            return answer_itself(400, "More than one Host or Origin header.", true);
        if (head_.method != "GET" && head_.method != "POST")
            // A HEAD answer carries the headers of the page it would have sent, but not the page.
            return answer_itself(501, "Unsupported method ('" + head_.method + "').", head_.method != "HEAD");
        Reply reply;
        try {
            Handler handler(*this);
            reply = handler.handle();
        } catch (const BodyNotReceived&) {
            return;
        } catch (const std::exception& error) {
            return report_failure(error.what());
        } catch (...) {
            return report_failure("unknown error");
        }
        if (error_code error = write_answer(reply)) report_failure(error.message());
    }

    HeadOutcome read_head() {
        set_deadline(options_.head_time);
        std::string received;
        std::array<char, READ_CHUNK> chunk;
        for (;;) {
            std::size_t searched = received.size();
            Outcome outcome = read_some(chunk.data(), chunk.size());
            received.append(chunk.data(), outcome.bytes);
            if (auto end = wire::header_block_end(received, searched)) {
                if (*end > wire::HEADER_LIMIT) return HeadOutcome::Unparsable;
                auto head = wire::parse_request_head(std::string_view(received).substr(0, *end));
                if (!head) return HeadOutcome::Unparsable;
                head_ = std::move(*head);
                unread_ = received.substr(*end);
                return HeadOutcome::Complete;
            }
            if (received.size() > wire::HEADER_LIMIT) return HeadOutcome::Unparsable;
            if (outcome.error) {
                // A client that sent part of a request and then ended its side still learns why it
                // got nothing; one that sent nothing, or went silent, is simply dropped.
                bool ended = outcome.error == asio::error::eof;
                return ended && !received.empty() ? HeadOutcome::Unparsable : HeadOutcome::Gone;
            }
        }
    }

    void answer_itself(int code, const std::string& message, bool with_body) {
        std::string page = wire::error_page(code, message);
        std::string_view body = page;
        std::string head = wire::answer_head(code, wire::HTML_TYPE, body.size());
        if (!with_body) body = {};
        write_all(head, body);
    }

    // The one place where a handler's answer goes onto the wire.
    error_code write_answer(const Reply& reply) {
        if (reply.pieces) return write_in_pieces(reply.code, reply.content_type, *reply.pieces);
        std::string head = wire::answer_head(reply.code, reply.content_type, reply.body.size());
        return write_all(head, reply.body);
    }

    // The same answer for a body handed over in pieces: the head first, then each piece as it comes.
    // After a failed write the rest is not sent; a body of another size than announced is an error.
    error_code write_in_pieces(int code, const std::string& content_type, const PiecewiseBody& body) {
        error_code error = write_all(wire::answer_head(code, content_type, body.size), {});
        std::size_t sent = 0;
        body.write([&](std::string_view piece) {
            if (error) return;
            sent += piece.size();
            if (sent > body.size) error = asio::error::message_size;
            if (!error) error = write_all(piece, {});
        });
        if (!error && sent != body.size) error = asio::error::message_size;
        return error;
    }

    error_code write_all(std::string_view head, std::string_view body) {
        std::array<asio::const_buffer, 2> buffers{asio::buffer(head), asio::buffer(body)};
        return await([&](auto done) {
                   stream_->expires_after(WRITE_TIME);
                   asio::async_write(*stream_, buffers, std::move(done));
               })
            .error;
    }

    Outcome read_some(char* data, std::size_t size) {
        return await([&](auto done) { stream_->async_read_some(asio::buffer(data, size), std::move(done)); });
    }

    // Reads from here on must end by then; a read that would go past it fails with a time-out.
    void set_deadline(std::chrono::steady_clock::duration time) {
        on_io_thread([&] { stream_->expires_after(time); });
    }

    // Starts one operation on the I/O thread and waits for its completion. `start` gets the completion
    // handler to pass to the operation; everything it refers to lives on this thread's stack until then.
    template <typename Start>
    Outcome await(Start start) {
        auto promise = std::make_shared<std::promise<Outcome>>();
        std::future<Outcome> outcome = promise->get_future();
        asio::post(io_->context, [&start, promise] {
            start([promise](error_code error, std::size_t bytes) { promise->set_value(Outcome{error, bytes}); });
        });
        return outcome.get();
    }

    template <typename Work>
    void on_io_thread(Work work) {
        await([&](auto done) {
            work();
            done(error_code(), 0);
        });
    }

    // Sends our end of the stream, then drops what the client still sends until it closes too, so
    // that unread request bytes do not make the close a reset that could cost the client its answer.
    void close_gracefully() {
        on_io_thread([&] {
            error_code ignored;
            stream_->socket().shutdown(tcp::socket::shutdown_send, ignored);
        });
        set_deadline(DRAIN_TIME);
        std::array<char, READ_CHUNK> sink;
        while (!read_some(sink.data(), sink.size()).error) {
        }
        on_io_thread([&] {
            error_code ignored;
            stream_->socket().close(ignored);
        });
    }

    void report_failure(const std::string& what) {
        std::string line = "Exception occurred during processing of request from " + peer_ + ": " + what + "\n";
        // One call, so that lines of concurrent connections do not interleave.
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }

    std::shared_ptr<IoThread> io_;
    // Made, used and destroyed on the I/O thread only.
    std::optional<beast::tcp_stream> stream_;
    int bound_port_;
    ServerOptions options_;
    std::string peer_;
    wire::RequestHead head_;
    // Bytes that arrived with the header but belong to the body.
    std::string unread_;
};

// Connections being served, shared with their threads, which may outlive the server.
using ActiveCount = std::shared_ptr<std::atomic<std::size_t>>;

void serve_on_own_thread(std::shared_ptr<IoThread> io, tcp::socket socket, int bound_port, const ServerOptions& options,
                         ActiveCount active) {
    active->fetch_add(1);
    try {
        std::thread([io, socket = std::move(socket), bound_port, options, active]() mutable {
            // Anything escaping a detached thread would end the whole process.
            try {
                Connection connection(std::move(io), std::move(socket), bound_port, options);
                connection.serve();
            } catch (...) {
            }
            active->fetch_sub(1);
        }).detach();
    } catch (const std::system_error&) {
        // No thread could be started; the socket closes with the lambda, unanswered.
        active->fetch_sub(1);
    }
}

}  // namespace

std::size_t connections_for(std::size_t descriptor_limit) {
    constexpr std::size_t KEPT = 64;
    constexpr std::size_t PER_CONNECTION = 4;
    if (descriptor_limit <= KEPT) return 8;
    return std::clamp<std::size_t>((descriptor_limit - KEPT) / PER_CONNECTION, 8, 1000);
}

struct HttpServer::Listener {
    asio::io_context context{1};
    tcp::acceptor acceptor{context};
    asio::signal_set interrupts{context};
    asio::steady_timer retry{context};
    int port = 0;
    ServerOptions options;
    std::shared_ptr<IoThread> io = IoThread::get();
    ActiveCount active = std::make_shared<std::atomic<std::size_t>>(0);

    // The next connection's socket belongs to the I/O thread's context from the start.
    std::optional<tcp::socket> pending_socket;

    void accept_next() {
        // Over the cap, new connections wait in the accept queue rather than cost a thread and a socket.
        if (active->load() >= options.max_connections) return retry_after(SLOT_CHECK);
        pending_socket.emplace(io->context);
        acceptor.async_accept(*pending_socket, [this](error_code error) {
            if (error == asio::error::operation_aborted) return;
            // Accepting fails when the process runs out of descriptors; wait a moment instead of spinning.
            if (error) return retry_after(std::chrono::milliseconds(100));
            serve_on_own_thread(io, std::move(*pending_socket), port, options, active);
            accept_next();
        });
    }

    void retry_after(std::chrono::milliseconds delay) {
        retry.expires_after(delay);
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

void HttpServer::stop() {
    // io_context::stop is safe from any thread and also ends a run that has not started yet.
    listener_->context.stop();
}

std::unique_ptr<HttpServer> bind_server(const std::string& host, int port, const ServerOptions& options) {
    auto listener = std::make_unique<HttpServer::Listener>();
    listener->options = options;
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
