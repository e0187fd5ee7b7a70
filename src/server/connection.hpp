#pragma once
// The HTTP reading and writing of one connection, all of it asynchronous on the I/O thread: the head
// and the body with their time-outs, the server's own answers to requests it cannot pass on, the
// writing of an answer that a request thread hands over, and the graceful close. Only the server's own
// source files include this.
//
// A connection starts with its socket and one small piece to read into; what has arrived of its head
// is all it keeps besides. How much body to read is asked of the function its maker gave it. Once its
// request has fully arrived it tells its owner, which queues it for a request thread
// (request_queue.hpp); until then it costs no thread.
//
// Every member function runs on the I/O thread, except the accessors of the arrived request and
// peer(), which the request thread reads once the I/O thread no longer touches them.
#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/connection_memory.hpp"
#include "server/http_wire.hpp"
#include "server/io_thread.hpp"
#include "server/request.hpp"
#include "server/server_options.hpp"

namespace tavrino::server {

class Connection;

// Where connections wait for their heads; its nodes are kept in connection memory, as the connections are.
using UnreadHeads = std::list<Connection*, ConnectionAllocator<Connection*>>;

// What a connection tells the one that admitted it, on the I/O thread.
class ConnectionOwner {
public:
    virtual ~ConnectionOwner() = default;
    // The head has arrived or the connection ended before it: it can no longer be evicted.
    virtual void head_ended(Connection& connection) = 0;
    // The request has fully arrived and needs a thread for its handler.
    virtual void request_arrived(std::shared_ptr<Connection> connection) = 0;
    // The socket is closed and destroyed; the connection no longer counts.
    virtual void closed(Connection& connection) = 0;
};

// The request as the handler sees it, once head and body have arrived.
class ArrivedRequest final : public Request {
public:
    ArrivedRequest(const wire::RequestHead& head, const std::string& body, int bound_port)
        : head_(head), body_(body), bound_port_(bound_port) {}
    std::string_view method() const override { return head_.method; }
    std::string_view target() const override { return head_.target; }
    std::optional<std::string> header(std::string_view name) const override { return head_.field(name); }
    const std::string& body() const override { return body_; }
    int bound_port() const override { return bound_port_; }

private:
    const wire::RequestHead& head_;
    const std::string& body_;
    int bound_port_;
};

class Connection final : public std::enable_shared_from_this<Connection> {
public:
    using WriteDone = std::function<void(boost::system::error_code, std::size_t)>;

    using BodyLength = std::function<std::size_t(Request&)>;

    Connection(IoThread& io, boost::asio::ip::tcp::socket socket, const boost::asio::ip::tcp::endpoint& peer,
               int bound_port, const ServerOptions& options, BodyLength body_length,
               std::shared_ptr<ConnectionOwner> owner);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Starts reading the head, within the head time.
    void start();

    // Closes the connection at once, without an answer: to make room for a newer one while its head is
    // still arriving, or when its request cannot have a thread.
    void close_now();

    // Writes the bytes (both views stay valid until `done`), within the write time. A write cut short by
    // that time fails with beast's time-out error, and the connection is closed.
    void write(std::string_view head, std::string_view body, WriteDone done);

    // Ends our side of the stream, then drops what the client still sends until it closes too (for a
    // moment at most), so that unread request bytes do not make the close a reset that could cost the
    // client its answer. Then the socket is destroyed.
    void close_gracefully();

    // The request once it has arrived; read by the request thread.
    ArrivedRequest request() const { return ArrivedRequest(head_, body_, bound_port_); }

    // "('127.0.0.1', 50123)": the client, as the failure line names it.
    std::string peer() const;

    // Where the owner keeps the connection while its head is arriving.
    UnreadHeads::iterator place;

private:
    enum class Stage { Head, Body, Arrived, Closing, Closed };

    // Every change of stage goes through here, so that the owner learns when the head stage ends.
    void enter(Stage next);
    void read_more();
    void bytes_read(boost::system::error_code error, std::size_t count);
    void head_bytes(std::string_view bytes, boost::system::error_code error);
    void head_complete(std::size_t end);
    void body_bytes(std::string_view bytes, boost::system::error_code error);
    void arrived();
    void drain_bytes(boost::system::error_code error);
    void answer_itself(int code, const std::string& message, bool with_body);

    void set_deadline(std::chrono::steady_clock::duration time);
    void clear_deadline();
    void time_out();
    void finish();

    std::shared_ptr<ConnectionOwner> owner_;
    BodyLength body_length_of_;
    // Made, used and destroyed on the I/O thread only; empty once the connection is closed.
    std::optional<boost::asio::ip::tcp::socket> socket_;
    std::optional<boost::asio::steady_timer> deadline_;
    // What one read takes at most. A page's request head fits in one or two; a larger piece would cost
    // every held connection that much more.
    static constexpr std::size_t READ_PIECE = 2048;
    // Where reads land; part of the connection, so that its memory is one slot (connection_memory.hpp).
    std::array<char, READ_PIECE> piece_;
    // Tells a deadline that was moved or cleared from the one that is due.
    unsigned deadline_generation_ = 0;
    bool timed_out_ = false;
    Stage stage_ = Stage::Head;
    boost::asio::ip::tcp::endpoint peer_;
    int bound_port_;
    std::chrono::milliseconds head_time_;
    std::chrono::milliseconds body_time_;
    // The head so far; then the bytes that came with it.
    std::string received_;
    wire::RequestHead head_;
    std::size_t body_length_ = 0;
    std::string body_;
    // The server's own answer, kept here while it is written.
    std::string own_answer_;
};

}  // namespace tavrino::server
