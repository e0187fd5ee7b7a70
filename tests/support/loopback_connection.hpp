#pragma once
// A raw TCP connection to a server on 127.0.0.1, for tests that send exact bytes (perhaps in pieces)
// and read exactly what comes back. Failures to connect or send throw std::runtime_error.
#include <netinet/in.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tavrino::testing {

sockaddr_in loopback_address(int port);

class Connection {
public:
    // Connects at once, with Nagle's delay off so that small pieces leave as they are sent.
    explicit Connection(int port);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void send(std::string_view bytes) const;
    // Ends our sending side; the server sees the end of the stream.
    void finish_sending() const;
    // Everything until the server closes the connection, or what came when the time is up.
    std::string receive_all(std::chrono::milliseconds within = std::chrono::seconds(10)) const;
    // Everything until the server closed the connection, or nothing when it is still open after the time.
    std::optional<std::string> receive_until_closed(std::chrono::milliseconds within) const;
    // True when the server has closed the connection by now (nothing is waiting to be read but its end).
    bool closed_by_server() const;
    // The port on our side, by which the server's log names this client.
    int local_port() const;

private:
    int socket_ = -1;
};

// Sends the bytes on a new connection and returns everything received until the server closed it.
std::string exchange(int port, std::string_view request);

}  // namespace tavrino::testing
