// tavrino-demo-service: a stand-in for the remote service, with sample data made from a seed.
// The main thread accepts; every connection gets a detached thread and an io_context of its own.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

#include "connection.hpp"
#include "options.hpp"
#include "service.hpp"

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Opens, binds and listens by hand so that the options set are exactly the ones wanted.
// SO_REUSEADDR lets a restart take the port back from connections still in TIME_WAIT; on
// Linux it never lets two listeners share a port.
bool open_listener(tcp::acceptor& acceptor, int port, boost::system::error_code& error) {
    tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
    acceptor.open(endpoint.protocol(), error);
    if (error) return false;
#if !defined(_WIN32)
    acceptor.set_option(net::socket_base::reuse_address(true), error);
    if (error) return false;
#endif
    acceptor.bind(endpoint, error);
    if (error) return false;
    acceptor.listen(net::socket_base::max_listen_connections, error);
    return !error;
}

void start_connection_thread(const std::shared_ptr<demo::Service>& service, std::shared_ptr<net::io_context> context,
                             tcp::socket socket) {
    ++service->open_connections;
    std::thread([service, context, socket = std::move(socket)]() mutable {
        // An exception leaving a detached thread would end the process: stop every one here.
        try {
            demo::serve_connection(*service, context, std::move(socket));
        } catch (const std::exception& error) {
            std::cerr << "connection failed: " << error.what() << '\n';
        } catch (...) {
            std::cerr << "connection failed\n";
        }
        --service->open_connections;
    }).detach();
}

// Accepts onto a fresh io_context each time, the one the connection's thread will run.
void accept_next(tcp::acceptor& acceptor, const std::shared_ptr<demo::Service>& service) {
    auto context = std::make_shared<net::io_context>(1);
    acceptor.async_accept(*context, [&acceptor, service, context](boost::system::error_code error, tcp::socket socket) {
        if (service->stopping || error == net::error::operation_aborted) return;
        if (!error)
            start_connection_thread(service, context, std::move(socket));
        else
            // Out of descriptors, for instance: give the open connections a moment to finish.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        accept_next(acceptor, service);
    });
}

}  // namespace

int main(int argc, char** argv) {
    demo::ParsedOptions options = demo::parse_options(std::vector<std::string>(argv + 1, argv + argc));
    if (options.help) {
        std::cout << demo::USAGE;
        return 0;
    }
    if (!options.error.empty()) {
        std::cerr << "tavrino-demo-service: " << options.error << "\n\n" << demo::USAGE;
        return 2;
    }

    try {
        auto service = std::make_shared<demo::Service>(options.config);
        net::io_context context(1);
        tcp::acceptor acceptor(context);
        boost::system::error_code error;
        if (!open_listener(acceptor, options.config.port, error)) {
            std::cerr << "tavrino-demo-service: cannot listen on 127.0.0.1:" << options.config.port << ": "
                      << error.message() << '\n';
            return 1;
        }

        net::signal_set signals(context, SIGINT, SIGTERM);
        signals.async_wait([&](boost::system::error_code wait_error, int) {
            if (wait_error) return;
            service->stopping = true;
            boost::system::error_code ignored;
            acceptor.close(ignored);
        });

        accept_next(acceptor, service);
        std::cout << "listening on " << acceptor.local_endpoint().port() << std::endl;
        context.run();

        // Connections notice the stop flag within a fraction of a second; wait for them briefly.
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (service->open_connections > 0 && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "tavrino-demo-service: " << error.what() << '\n';
        return 1;
    }
}
