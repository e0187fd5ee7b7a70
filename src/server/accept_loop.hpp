#pragma once
// The listening socket and every connection it accepted, within the connection limit: it accepts while
// there is room, or a connection whose head is still arriving to close for room, and passes each
// request that has arrived on to the request queue. Runs on the I/O thread only; connections share it
// as their owner, since they may outlive the server. Only the server's own source files include this.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstddef>
#include <list>
#include <memory>
#include <optional>

#include "server/connection.hpp"
#include "server/io_thread.hpp"
#include "server/request_queue.hpp"
#include "server/server_options.hpp"

namespace tavrino::server {

class AcceptLoop final : public ConnectionOwner, public std::enable_shared_from_this<AcceptLoop> {
public:
    AcceptLoop(std::shared_ptr<IoThread> io, const ServerOptions& options, Connection::BodyLength body_length,
               std::shared_ptr<RequestQueue> requests);

    // Opens, sets the options and binds: the whole setup of the listening socket. The bound port, or
    // nothing.
    std::optional<int> listen(const boost::asio::ip::tcp::endpoint& endpoint);

    void start_accepting();
    // The port stays bound; new connections wait in the accept queue.
    void stop_accepting();
    // Releases the port. Connections already accepted are served on.
    void close();

    void head_ended(Connection& connection) override;
    void request_arrived(std::shared_ptr<Connection> connection) override;
    void closed(Connection& connection) override;

private:
    using tcp = boost::asio::ip::tcp;

    bool may_accept() const;
    void accept_when_room();
    void accepted(boost::system::error_code error, tcp::socket socket);
    void take(tcp::socket socket, const tcp::endpoint& peer);
    void admit(tcp::socket socket, const tcp::endpoint& peer);

    std::shared_ptr<IoThread> io_;
    ServerOptions options_;
    Connection::BodyLength body_length_;
    std::shared_ptr<RequestQueue> requests_;
    std::optional<tcp::acceptor> acceptor_;
    std::optional<boost::asio::steady_timer> retry_;
    int bound_port_ = 0;
    // An accepted connection that found no room; read once one ends.
    std::optional<tcp::socket> parked_;
    tcp::endpoint parked_peer_;
    // Filled in by the one asynchronous accept under way, and read by nothing else: taking the rest of
    // a burst, or closing a connection for room, may start the next accept before this one is taken.
    tcp::endpoint pending_peer_;
    bool accepting_ = false;
    bool accept_pending_ = false;
    // Connections accepted and not yet closed, in every stage.
    std::size_t open_ = 0;
    // Connections whose head is still arriving, oldest first.
    UnreadHeads unread_heads_;
};

}  // namespace tavrino::server
