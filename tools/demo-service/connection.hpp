#pragma once
// One HTTP/1.1 exchange on one connection: read the request, wait the configured delay,
// answer (or stay silent), close. Runs on the connection's own thread and io_context.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>

#include "service.hpp"

namespace demo {

void serve_connection(Service& service, std::shared_ptr<boost::asio::io_context> context,
                      boost::asio::ip::tcp::socket socket);

}  // namespace demo
