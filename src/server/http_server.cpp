#include "server/http_server.hpp"

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <optional>

#include "server/accept_loop.hpp"
#include "server/handler.hpp"
#include "server/io_thread.hpp"
#include "server/request_queue.hpp"

namespace tavrino::server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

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

namespace {

// The program's own handler; the layers below are given it, and know nothing of routes.
RequestHandling program_handling() {
    return {[](Request& request) { return Handler(request).body_length(); },
            [](Request& request) { return Handler(request).handle(); }};
}

}  // namespace

struct HttpServer::Listener {
    std::shared_ptr<IoThread> io = IoThread::get();
    std::shared_ptr<AcceptLoop> accepting;
    int port = 0;
    // The serve loop's own context: it only waits for an interrupt or stop().
    asio::io_context context{1};
    asio::signal_set interrupts{context};
};

HttpServer::HttpServer(std::unique_ptr<Listener> listener) : listener_(std::move(listener)) {}

HttpServer::~HttpServer() {
    Listener& listener = *listener_;
    listener.io->run_here([&] { listener.accepting->close(); });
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
        asio::post(listener.io->context, [accepting = listener.accepting] { accepting->start_accepting(); });
    listener.context.run();
    asio::post(listener.io->context, [accepting = listener.accepting] { accepting->stop_accepting(); });
}

void HttpServer::stop() {
    // io_context::stop is safe from any thread and also ends a run that has not started yet.
    listener_->context.stop();
}

std::unique_ptr<HttpServer> bind_server(const std::string& host, int port, const ServerOptions& options) {
    return bind_server(host, port, options, program_handling());
}

std::unique_ptr<HttpServer> bind_server(const std::string& host, int port, const ServerOptions& options,
                                        RequestHandling handling) {
    error_code error;
    tcp::endpoint endpoint(asio::ip::make_address(host, error), static_cast<unsigned short>(port));
    if (error) return nullptr;
    auto listener = std::make_unique<HttpServer::Listener>();
    std::optional<int> bound;
    // The listening socket, like every socket, is made and destroyed on the I/O thread.
    listener->io->run_here([&] {
        auto requests = std::make_shared<RequestQueue>(listener->io, options, std::move(handling.respond));
        auto accepting =
            std::make_shared<AcceptLoop>(listener->io, options, std::move(handling.body_length), std::move(requests));
        bound = accepting->listen(endpoint);
        if (bound)
            listener->accepting = std::move(accepting);
        else
            accepting->close();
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
