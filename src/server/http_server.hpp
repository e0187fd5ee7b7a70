#pragma once
// The local HTTP server: one listening socket, one I/O thread shared by every connection for all of its
// socket work, and a pool of request threads that run the handler for requests that have fully
// arrived. GET and POST reach the Handler; the server answers other methods (501) and requests it
// cannot parse (400) with its own small HTML page.
//
// Which thread runs what:
// - the I/O thread (io_thread.hpp) accepts (accept_loop.hpp), reads each head and body with their
//   time-outs (connection.hpp), queues arrived requests and hands them to request threads
//   (request_queue.hpp), writes the server's own answers, closes connections, and makes and destroys
//   every socket;
// - a request thread (request_thread.hpp) runs the handler, which may wait minutes on the service, and
//   writes its answer by handing each write to the I/O thread and waiting for it; then it waits for the
//   next request, and ends after a while without one (thread_pool.hpp);
// - the thread that calls serve_forever only waits for an interrupt or stop().
// A connection whose request has not fully arrived costs its socket and the bytes received so far,
// nothing more; a request waiting for a thread costs no thread either.
//
// Not guaranteed: requests that fail inside the handler or whose answer cannot be written get no
// answer at all; one line on standard error reports them. A request whose header or body does not
// arrive in time gets no answer either, and its handler never runs; nor does a connection closed to
// make room for a newer one.
#include <cstddef>
#include <memory>
#include <string>

#include "server/request.hpp"
#include "server/server_options.hpp"

namespace tavrino::server {

// The limits when the process may hold `descriptor_limit` open descriptors (or handles). A connection
// holds one descriptor, its socket; a running request may also hold a record file, its temporary copy
// and a service connection; a few dozen are kept for the rest of the process. Requests take an eighth
// of what remains, between 8 and 1,000 (each is a thread: about 1 MB resident on Windows), and
// connections take the rest, between 8 and 20,000 (a held connection costs a few hundred bytes and its
// socket). SIZE_MAX (no such limit, as on Windows) gives the ceilings.
std::size_t requests_for(std::size_t descriptor_limit);
std::size_t connections_for(std::size_t descriptor_limit);

class HttpServer {
public:
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // The port the server is bound to.
    int port() const;

    // Accepts connections until SIGINT or SIGTERM arrives (or arrived since the bind), then stops accepting
    // and returns. Connections already accepted are still read and answered; nothing is closed.
    void serve_forever();

    // Makes serve_forever return soon, from any thread (the desktop's end command, end of session).
    // Connections already accepted are served on, as after an interrupt.
    void stop();

    // Only bind_server can make a listener.
    struct Listener;
    explicit HttpServer(std::unique_ptr<Listener> listener);

private:
    std::unique_ptr<Listener> listener_;
};

// Binds and listens on host:port, and from then on catches SIGINT and SIGTERM. Nothing when the port cannot be had for
// any reason (another program listens there, access is denied, the address is not local): the caller tries the next
// port.
std::unique_ptr<HttpServer> bind_server(const std::string& host, int port, const ServerOptions& options = {});
// The same with another handler than the program's (tests).
std::unique_ptr<HttpServer> bind_server(const std::string& host, int port, const ServerOptions& options,
                                        RequestHandling handling);

}  // namespace tavrino::server
