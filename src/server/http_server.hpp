#pragma once
// The local HTTP server: one listening socket, a blocking accept loop on the calling thread, and one
// detached thread per connection that reads one request, has the Handler answer it and closes the
// connection. GET and POST reach the Handler; the server answers other methods (501) and requests it
// cannot parse (400) with its own small HTML page.
//
// Not guaranteed: requests that fail inside the handler or whose answer cannot be written get no
// answer at all; one line on standard error reports them.
#include <memory>
#include <string>

namespace tavrino::server {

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

    // Only bind_server can make a listener.
    struct Listener;
    explicit HttpServer(std::unique_ptr<Listener> listener);

private:
    std::unique_ptr<Listener> listener_;
};

// Binds and listens on host:port, and from then on catches SIGINT and SIGTERM. Nothing when the port cannot be had for
// any reason (another program listens there, access is denied, the address is not local): the caller tries the next
// port.
std::unique_ptr<HttpServer> bind_server(const std::string& host, int port);

}  // namespace tavrino::server
