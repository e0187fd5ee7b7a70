#include "server/accept_loop.hpp"

#include <chrono>
#include <cstdint>

#include "platform/platform.hpp"
#include "server/peer_check.hpp"

namespace tavrino::server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Accepting fails when the process runs out of descriptors; it is tried again after this, not at once.
constexpr auto ACCEPT_RETRY = std::chrono::milliseconds(100);

}  // namespace

AcceptLoop::AcceptLoop(std::shared_ptr<IoThread> io, const ServerOptions& options, Connection::BodyLength body_length,
                       std::shared_ptr<RequestQueue> requests)
    : io_(std::move(io)),
      options_(options),
      body_length_(std::move(body_length)),
      requests_(std::move(requests)),
      acceptor_(std::in_place, io_->context),
      retry_(std::in_place, io_->context) {}

// By hand: the acceptor's all-in-one constructor picks its own options.
std::optional<int> AcceptLoop::listen(const tcp::endpoint& endpoint) {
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

void AcceptLoop::start_accepting() {
    accepting_ = true;
    accept_when_room();
}

void AcceptLoop::stop_accepting() {
    accepting_ = false;
    error_code ignored;
    if (acceptor_) acceptor_->cancel(ignored);
    if (retry_) retry_->cancel();
}

void AcceptLoop::close() {
    stop_accepting();
    acceptor_.reset();
    retry_.reset();
    parked_.reset();
}

void AcceptLoop::head_ended(Connection& connection) {
    unread_heads_.erase(connection.place);
}

void AcceptLoop::request_arrived(std::shared_ptr<Connection> connection) {
    requests_->push(std::move(connection));
}

void AcceptLoop::closed(Connection&) {
    --open_;
    if (parked_ && open_ < options_.max_connections) {
        tcp::socket socket = std::move(*parked_);
        parked_.reset();
        admit(std::move(socket), parked_peer_);
    }
    accept_when_room();
}

// Past the limit with nothing to close for room, new connections wait in the accept queue.
bool AcceptLoop::may_accept() const {
    if (!accepting_ || !acceptor_ || parked_) return false;
    return open_ < options_.max_connections || !unread_heads_.empty();
}

void AcceptLoop::accept_when_room() {
    if (accept_pending_ || !may_accept()) return;
    accept_pending_ = true;
    // The client's address comes with the accept: asking the socket would cost a system call each.
    acceptor_->async_accept(pending_peer_, [self = shared_from_this()](error_code error, tcp::socket socket) {
        self->accepted(error, std::move(socket));
    });
}

void AcceptLoop::accepted(error_code error, tcp::socket socket) {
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
    // A copy: closing a connection for room may start the next accept, which fills pending_peer_ anew.
    take(std::move(socket), tcp::endpoint(pending_peer_));
    // The rest of the accept queue is taken at once, without waiting: under Wine an accept that
    // completes through the completion port costs several calls more than one that finds its
    // connection already there, and a burst of held connections would otherwise keep the page's
    // request waiting behind them for seconds.
    while (may_accept()) {
        tcp::endpoint peer;
        tcp::socket next = acceptor_->accept(peer, error);
        // Would block: the queue is empty. Any other failure is met again by the waiting accept.
        if (error) break;
        take(std::move(next), peer);
    }
    accept_when_room();
}

// Every accepted socket comes through here first, on the I/O thread, before anything of it is read or
// any other connection is closed to make room for it.
void AcceptLoop::take(tcp::socket socket, const tcp::endpoint& peer) {
    // Another user's connection is closed here, unread, and takes no room from the user's own.
    if (!peer_admitted(socket, peer)) return;
    platform::keep_socket_from_children(static_cast<std::uintptr_t>(socket.native_handle()));
    if (open_ >= options_.max_connections) {
        // The oldest connection that has not sent its head in all this time is the one least likely
        // to be the page's.
        if (!unread_heads_.empty()) {
            unread_heads_.front()->close_now();
        } else {
            // The others moved past their heads while this one was being accepted: it waits, unread,
            // for one of them to end.
            parked_.emplace(std::move(socket));
            parked_peer_ = peer;
            return;
        }
    }
    admit(std::move(socket), peer);
}

void AcceptLoop::admit(tcp::socket socket, const tcp::endpoint& peer) {
    auto connection = std::allocate_shared<Connection>(ConnectionAllocator<Connection>(), *io_, std::move(socket), peer,
                                                       bound_port_, options_, body_length_, shared_from_this());
    ++open_;
    connection->place = unread_heads_.insert(unread_heads_.end(), connection.get());
    connection->start();
}

}  // namespace tavrino::server
