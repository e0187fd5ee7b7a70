#include "server/request_thread.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <cstdio>
#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include "server/handler.hpp"
#include "server/http_wire.hpp"

namespace tavrino::server {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

void report_failure(const Connection& connection, const std::string& what) {
    std::string line = "Exception occurred during processing of request from " + connection.peer() + ": " + what + "\n";
    // One call, so that lines of concurrent requests do not interleave.
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

error_code write_all(IoThread& io, Connection& connection, std::string_view head, std::string_view body) {
    return io.await([&](auto done) { connection.write(head, body, std::move(done)); }).error;
}

// The same answer for a body handed over in pieces: the head first, then each piece as it comes.
// After a failed write the rest is not sent; a body of another size than announced is an error.
error_code write_in_pieces(IoThread& io, Connection& connection, int code, const std::string& content_type,
                           const PiecewiseBody& body) {
    error_code error = write_all(io, connection, wire::answer_head(code, content_type, body.size), {});
    std::size_t sent = 0;
    body.write([&](std::string_view piece) {
        if (error) return;
        sent += piece.size();
        if (sent > body.size) error = asio::error::message_size;
        if (!error) error = write_all(io, connection, piece, {});
    });
    if (!error && sent != body.size) error = asio::error::message_size;
    return error;
}

// The one place where a handler's answer goes onto the wire.
error_code write_answer(IoThread& io, Connection& connection, const Reply& reply) {
    if (reply.pieces) return write_in_pieces(io, connection, reply.code, reply.content_type, *reply.pieces);
    std::string head = wire::answer_head(reply.code, reply.content_type, reply.body.size());
    return write_all(io, connection, head, reply.body);
}

void serve(IoThread& io, Connection& connection) {
    Reply reply;
    try {
        ArrivedRequest request = connection.request();
        Handler handler(request);
        reply = handler.handle();
    } catch (const std::exception& error) {
        return report_failure(connection, error.what());
    } catch (...) {
        return report_failure(connection, "unknown error");
    }
    if (error_code error = write_answer(io, connection, reply)) report_failure(connection, error.message());
}

}  // namespace

bool start_request_thread(const std::shared_ptr<IoThread>& io, std::shared_ptr<Connection> connection,
                          std::function<void()> ended) {
    try {
        std::thread([io, connection, ended = std::move(ended)]() mutable {
            // Anything escaping a detached thread would end the whole process.
            try {
                serve(*io, *connection);
            } catch (...) {
            }
            // The thread keeps no share of the connection, so that it is destroyed on the I/O thread.
            asio::post(io->context, [connection = std::move(connection), ended = std::move(ended)] {
                connection->close_gracefully();
                ended();
            });
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace tavrino::server
