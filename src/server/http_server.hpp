#pragma once
// The local HTTP server: one listening socket, a blocking accept loop on the calling thread, and one
// detached thread per connection that reads one request, has the Handler answer it and closes the
// connection. GET and POST reach the Handler; the server answers other methods (501) and requests it
// cannot parse (400) with its own small HTML page.
//
// Not guaranteed: requests that fail inside the handler or whose answer cannot be written get no
// answer at all; one line on standard error reports them. A request whose header or body does not
// arrive in time gets no answer either, and its handler never runs.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace tavrino::server {

struct ServerOptions {
    // A request's header must arrive within head_time of the connection, its body within body_time
    // of the header. The header is short, so a client that cannot send it soon is not coming.
    std::chrono::milliseconds head_time = std::chrono::seconds(10);
    std::chrono::milliseconds body_time = std::chrono::seconds(30);
    // Connections served at once. Further ones wait in the system's accept queue until one ends.
    std::size_t max_connections = 256;
};

// How many connections may be served at once when the process may hold `descriptor_limit` open
// descriptors (or handles): each one needs its socket and, while it works, a record file or a service
// connection; some are kept for the rest of the process. Between 8 and 1,000.
std::size_t connections_for(std::size_t descriptor_limit);

class HttpServer {
public:
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // The port the server is bound to.
    int port() const;

    // Accepts connections until SIGINT or SIGTERM arrives (or arrived since the bind), then returns.
    // Connections being served keep their threads; nothing is closed.
    void serve_forever();

    // Makes serve_forever return soon, from any thread (the desktop's end command, end of session).
    // Connections being served keep their threads, as after an interrupt.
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

}  // namespace tavrino::server
