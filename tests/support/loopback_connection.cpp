#include "loopback_connection.hpp"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tavrino::testing {

namespace {

// Reads errno only when it builds the message, so any call between the failure and fail must leave
// errno unchanged; the constructor restores it after close for this reason.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Reads into `received` until the peer closes (true) or the time is up (false).
bool read_until_closed(int socket, std::string& received, std::chrono::milliseconds within) {
    auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        // Rounds the time left upward, so 0.4 ms left still polls for 1 ms instead of 0, which
        // would return at once without waiting.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() < 0) return false;
        pollfd waiting{socket, POLLIN, 0};
        int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        // A signal that interrupts poll restarts the loop with whatever time is still left. Any
        // other error, or a timeout (0), ends the read as not closed.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buffer[65536];
        ssize_t count = ::recv(socket, buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR) continue;
        // A reset ends the connection as surely as a close does.
        if (count <= 0) return true;
        received.append(buffer, static_cast<std::size_t>(count));
    }
}

}  // namespace

sockaddr_in loopback_address(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

Connection::Connection(int port) {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) fail("socket");
    sockaddr_in address = loopback_address(port);
    if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // close may overwrite errno, so the connect failure's code is saved and put back for
        // fail's message.
        int error = errno;
        ::close(socket_);
        errno = error;
        fail("connect to " + std::to_string(port));
    }
    int enable = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &enable, sizeof enable);
}

Connection::~Connection() {
    ::close(socket_);
}

void Connection::send(std::string_view bytes) const {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error, thrown by fail, instead
        // of a SIGPIPE that would end the test process. A short send only moves the view forward,
        // and the loop sends the rest.
        ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0) fail("send");
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void Connection::finish_sending() const {
    ::shutdown(socket_, SHUT_WR);
}

std::string Connection::receive_all(std::chrono::milliseconds within) const {
    std::string received;
    // Whether the peer closed is dropped here: on a timeout the caller still gets whatever arrived
    // so far.
    read_until_closed(socket_, received, within);
    return received;
}

std::optional<std::string> Connection::receive_until_closed(std::chrono::milliseconds within) const {
    std::string received;
    if (!read_until_closed(socket_, received, within)) return std::nullopt;
    return received;
}

bool Connection::closed_by_server() const {
    pollfd waiting{socket_, POLLIN, 0};
    // With a zero timeout, nothing readable means the connection is still open. When the socket is
    // readable, a peek that returns 0 (end of stream) or an error (a reset) means closed. A peeked
    // data byte means open, and the byte stays unread for later receives.
    if (::poll(&waiting, 1, 0) != 1) return false;
    char byte;
    return ::recv(socket_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

int Connection::local_port() const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0) fail("getsockname");
    return ntohs(address.sin_port);
}

std::string exchange(int port, std::string_view request) {
    Connection connection(port);
    connection.send(request);
    return connection.receive_all();
}

}  // namespace tavrino::testing
