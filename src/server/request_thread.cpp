#include "server/request_thread.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <cstdio>
#include <exception>
#include <string>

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

// Pieces are gathered into writes of about this size: each write is a round trip to the I/O thread, and
// under Wine every send is also one to the Wine server.
constexpr std::size_t WRITE_BATCH = 512 * 1024;

// The same answer for a body handed over in pieces: the head with the first piece at once, so that the
// client's first byte waits for nothing more, then the rest in batches as it comes. After a failed
// write the rest is not sent; a body of another size than announced is an error.
error_code write_in_pieces(IoThread& io, Connection& connection, int code, const std::string& content_type,
                           const PiecewiseBody& body) {
    std::string batch = wire::answer_head(code, content_type, body.size);
    bool first = true;
    error_code error;
    std::size_t sent = 0;
    body.write([&](std::string_view piece) {
        if (error) return;
        sent += piece.size();
        if (sent > body.size) error = asio::error::message_size;
        if (error) return;
        batch.append(piece);
        if (!first && batch.size() < WRITE_BATCH) return;
        first = false;
        error = write_all(io, connection, batch, {});
        batch.clear();
    });
    if (!error && sent != body.size) error = asio::error::message_size;
    if (!error && !batch.empty()) error = write_all(io, connection, batch, {});
    return error;
}

// The one place where a handler's answer goes onto the wire.
error_code write_answer(IoThread& io, Connection& connection, const Reply& reply) {
    if (reply.pieces) return write_in_pieces(io, connection, reply.code, reply.content_type, *reply.pieces);
    std::string head = wire::answer_head(reply.code, reply.content_type, reply.body.size());
    return write_all(io, connection, head, reply.body);
}

// Everything that can fail is inside the one try, the writing included: a piecewise answer is written
// while its pieces are made, and making one may throw.
void serve(IoThread& io, Connection& connection, const std::function<Reply(Request&)>& respond) {
    try {
        ArrivedRequest request = connection.request();
        Reply reply = respond(request);
        if (error_code error = write_answer(io, connection, reply)) report_failure(connection, error.message());
    } catch (const std::exception& error) {
        report_failure(connection, error.what());
    } catch (...) {
        report_failure(connection, "unknown error");
    }
}

}  // namespace

bool start_request(ThreadPool& threads, const std::shared_ptr<IoThread>& io, std::shared_ptr<Connection> connection,
                   const std::function<Reply(Request&)>& respond, std::function<void()> ended) {
    // The thread keeps no share of the connection, so that it is destroyed on the I/O thread.
    return threads.run([io, connection, respond] { serve(*io, *connection, respond); },
                       [io, connection, ended = std::move(ended)]() mutable {
                           asio::post(io->context, [connection = std::move(connection), ended = std::move(ended)] {
                               connection->close_gracefully();
                               ended();
                           });
                       });
}

}  // namespace tavrino::server
