#include "server/http_server.hpp"

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <csignal>
#include <deque>
#include <list>
#include <optional>

#include "platform/platform.hpp"
#include "server/connection.hpp"
#include "server/io_thread.hpp"
#include "server/peer_check.hpp"
#include "server/request_thread.hpp"

namespace tavrino::server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Accepting fails when the process runs out of descriptors; it is tried again after this, not at once.
constexpr auto ACCEPT_RETRY = std::chrono::milliseconds(100);

// The listening socket and every connection it accepted, within the limits: it accepts while there is
// room or a connection to make room from, and gives arrived requests their threads. Runs on the I/O
// thread only; connections share it, since they may outlive the server.
class Admission final : public ConnectionOwner, public std::enable_shared_from_this<Admission> {
public:
    Admission(std::shared_ptr<IoThread> io, const ServerOptions& options)
        : io_(std::move(io)),
          options_(options),
          acceptor_(std::in_place, io_->context),
          retry_(std::in_place, io_->context) {}

    // Opens, sets the options and binds by hand: the acceptor's all-in-one constructor picks its own
    // options. The bound port, or nothing.
    std::optional<int> listen(const tcp::endpoint& endpoint) {
        error_code error;
        acceptor_->open(endpoint.protocol(), error);
        if (error) return std::nullopt;
        if (!platform::prepare_listening_socket(static_cast<std::uintptr_t>(acceptor_->native_handle())))
            return std::nullopt;
        acceptor_->bind(endpoint, error);
        if (error) return std::nullopt;
        acceptor_->listen(asio::socket_base::max_listen_connections, error);
        if (error) return std::nullopt;
        // Accepts that find the queue empty say so at once, so that a burst can be taken in one go.
        acceptor_->non_blocking(true, error);
        if (error) return std::nullopt;
        bound_port_ = acceptor_->local_endpoint(error).port();
        if (error) return std::nullopt;
        return bound_port_;
    }

    void start_accepting() {
        accepting_ = true;
        accept_when_room();
    }

    // The port stays bound; new connections wait in the accept queue.
    void stop_accepting() {
        accepting_ = false;
        error_code ignored;
        if (acceptor_) acceptor_->cancel(ignored);
        if (retry_) retry_->cancel();
    }

    // Releases the port. Connections already accepted are served on.
    void close() {
        stop_accepting();
        acceptor_.reset();
        retry_.reset();
        parked_.reset();
    }

    void head_ended(Connection& connection) override { unread_heads_.erase(connection.place); }

    void request_arrived(std::shared_ptr<Connection> connection) override {
        waiting_.push_back(std::move(connection));
        start_waiting_requests();
    }

    void closed(Connection&) override {
        --open_;
        if (parked_ && open_ < options_.max_connections) {
            tcp::socket socket = std::move(*parked_);
            parked_.reset();
            admit(std::move(socket), parked_peer_);
        }
        accept_when_room();
    }

private:
    // Past the limit with nothing to close for room, new connections wait in the accept queue.
    bool may_accept() const {
        if (!accepting_ || !acceptor_ || parked_) return false;
        return open_ < options_.max_connections || !unread_heads_.empty();
    }

    void accept_when_room() {
        if (accept_pending_ || !may_accept()) return;
        accept_pending_ = true;
        // The client's address comes with the accept: asking the socket would cost a system call each.
        acceptor_->async_accept(accepted_peer_, [self = shared_from_this()](error_code error, tcp::socket socket) {
            self->accepted(error, std::move(socket));
        });
    }

    void accepted(error_code error, tcp::socket socket) {
        accept_pending_ = false;
        if (error == asio::error::operation_aborted || !accepting_) return;
        if (error) {
            if (!retry_) return;
            retry_->expires_after(ACCEPT_RETRY);
            retry_->async_wait([self = shared_from_this()](error_code error) {
                if (!error) self->accept_when_room();
            });
            return;
        }
        take(std::move(socket));
        // The rest of the accept queue is taken at once, without waiting: under Wine an accept that
        // completes through the completion port costs several calls more than one that finds its
        // connection already there, and a burst of held connections would otherwise keep the page's
        // request waiting behind them for seconds.
        while (may_accept()) {
            tcp::socket next = acceptor_->accept(accepted_peer_, error);
            // Would block: the queue is empty. Any other failure is met again by the waiting accept.
            if (error) break;
            take(std::move(next));
        }
        accept_when_room();
    }

    void take(tcp::socket socket) {
        // Another user's connection is closed here, unread, and takes no room from the user's own.
        if (!peer_admitted(socket, accepted_peer_)) return;
        if (open_ >= options_.max_connections) {
            // The oldest connection that has not sent its head in all this time is the one least likely
            // to be the page's.
            if (!unread_heads_.empty()) {
                unread_heads_.front()->close_now();
            } else {
                // The others moved past their heads while this one was being accepted: it waits, unread,
                // for one of them to end.
                parked_.emplace(std::move(socket));
                parked_peer_ = accepted_peer_;
                return;
            }
        }
        admit(std::move(socket), accepted_peer_);
    }

    void admit(tcp::socket socket, const tcp::endpoint& peer) {
        auto connection =
            std::make_shared<Connection>(*io_, std::move(socket), peer, bound_port_, options_, shared_from_this());
        ++open_;
        connection->place = unread_heads_.insert(unread_heads_.end(), connection.get());
        connection->start();
    }

    void start_waiting_requests() {
        while (running_ < options_.max_requests && !waiting_.empty()) {
            std::shared_ptr<Connection> connection = std::move(waiting_.front());
            waiting_.pop_front();
            ++running_;
            bool started = start_request_thread(io_, connection, [self = shared_from_this()] {
                --self->running_;
                self->start_waiting_requests();
            });
            if (started) continue;
            // No thread could be had: the connection closes unanswered.
            --running_;
            connection->close_now();
        }
    }

    std::shared_ptr<IoThread> io_;
    ServerOptions options_;
    std::optional<tcp::acceptor> acceptor_;
    std::optional<asio::steady_timer> retry_;
    int bound_port_ = 0;
    // An accepted connection that found no room; read once one ends.
    std::optional<tcp::socket> parked_;
    tcp::endpoint parked_peer_;
    // Filled in by the accept that is under way.
    tcp::endpoint accepted_peer_;
    bool accepting_ = false;
    bool accept_pending_ = false;
    // Connections accepted and not yet closed, in every stage.
    std::size_t open_ = 0;
    // Connections whose head is still arriving, oldest first.
    std::list<Connection*> unread_heads_;
    // Arrived requests waiting for a thread, first come first served.
    std::deque<std::shared_ptr<Connection>> waiting_;
    std::size_t running_ = 0;
};

// Descriptors kept for the rest of the process: the listening socket, the log, the state file, curl's own.
constexpr std::size_t KEPT = 64;
// What a running request may hold besides its socket: a record file, its temporary copy, a service
// connection.
constexpr std::size_t PER_REQUEST = 3;

std::size_t descriptor_budget(std::size_t descriptor_limit) {
    return descriptor_limit > KEPT ? descriptor_limit - KEPT : 0;
}

}  // namespace

std::size_t requests_for(std::size_t descriptor_limit) {
    return std::clamp<std::size_t>(descriptor_budget(descriptor_limit) / 8, 8, 1000);
}

std::size_t connections_for(std::size_t descriptor_limit) {
    std::size_t budget = descriptor_budget(descriptor_limit);
    std::size_t for_requests = PER_REQUEST * requests_for(descriptor_limit);
    if (budget <= for_requests) return 8;
    return std::clamp<std::size_t>(budget - for_requests, 8, 20000);
}

struct HttpServer::Listener {
    std::shared_ptr<IoThread> io = IoThread::get();
    std::shared_ptr<Admission> admission;
    int port = 0;
    // The serve loop's own context: it only waits for an interrupt or stop().
    asio::io_context context{1};
    asio::signal_set interrupts{context};
};

HttpServer::HttpServer(std::unique_ptr<Listener> listener) : listener_(std::move(listener)) {}

HttpServer::~HttpServer() {
    Listener& listener = *listener_;
    listener.io->run_here([&] { listener.admission->close(); });
}

int HttpServer::port() const {
    return listener_->port;
}

void HttpServer::serve_forever() {
    Listener& listener = *listener_;
    listener.interrupts.async_wait([&listener](error_code error, int) {
        if (!error) listener.context.stop();
    });
    // A stop() that came first leaves nothing to start.
    if (!listener.context.stopped())
        asio::post(listener.io->context, [admission = listener.admission] { admission->start_accepting(); });
    listener.context.run();
    asio::post(listener.io->context, [admission = listener.admission] { admission->stop_accepting(); });
}

void HttpServer::stop() {
    // io_context::stop is safe from any thread and also ends a run that has not started yet.
    listener_->context.stop();
}

std::unique_ptr<HttpServer> bind_server(const std::string& host, int port, const ServerOptions& options) {
    error_code error;
    tcp::endpoint endpoint(asio::ip::make_address(host, error), static_cast<unsigned short>(port));
    if (error) return nullptr;
    auto listener = std::make_unique<HttpServer::Listener>();
    std::optional<int> bound;
    // The listening socket, like every socket, is made and destroyed on the I/O thread.
    listener->io->run_here([&] {
        auto admission = std::make_shared<Admission>(listener->io, options);
        bound = admission->listen(endpoint);
        if (bound)
            listener->admission = std::move(admission);
        else
            admission->close();
    });
    if (!bound) return nullptr;
    listener->port = *bound;
    // Caught from here on, so that an interrupt right after the banner still ends the serve loop
    // quietly: one that comes before serve_forever waits in the set.
    listener->interrupts.add(SIGINT);
    listener->interrupts.add(SIGTERM);
    return std::make_unique<HttpServer>(std::move(listener));
}

}  // namespace tavrino::server
