// The local server's framing over loopback, in process: requests that arrive in pieces or with bare
// line feeds, and the cap on connections served at once.
#include "server/http_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "client_version.hpp"

namespace {

using namespace std::chrono_literals;

const std::string PING_BODY =
    R"({"app": "vantel-client", "version": ")" + std::string(tavrino::CLIENT_VERSION) + R"(", "mode": "client"})";

int start_server(const tavrino::server::ServerOptions& options) {
    auto server = tavrino::server::bind_server("127.0.0.1", 0, options);
    int port = server->port();
    std::thread([server = std::move(server)]() mutable { server->serve_forever(); }).detach();
    return port;
}

class Client {
public:
    explicit Client(int port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        EXPECT_EQ(::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        int enable = 1;
        ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &enable, sizeof enable);
    }
    ~Client() { ::close(socket_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void send(std::string_view bytes) const {
        while (!bytes.empty()) {
            auto sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            ASSERT_GT(sent, 0);
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
    }

    // Everything until the server closes the connection, or nothing when it is still open after the time.
    std::optional<std::string> receive_until_closed(std::chrono::milliseconds within) const {
        std::string received;
        auto deadline = std::chrono::steady_clock::now() + within;
        for (;;) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd waiting{socket_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char buffer[4096];
            auto count = ::recv(socket_, buffer, sizeof buffer, 0);
            if (count <= 0) return received;
            received.append(buffer, static_cast<std::size_t>(count));
        }
    }

    // True when the server has closed the connection by now (nothing is waiting to be read but its end).
    bool closed_by_server() const {
        pollfd waiting{socket_, POLLIN, 0};
        if (::poll(&waiting, 1, 0) != 1) return false;
        char byte;
        return ::recv(socket_, &byte, 1, MSG_PEEK) == 0;
    }

private:
    int socket_;
};

std::string body_of(const std::string& answer) {
    auto split = answer.find("\r\n\r\n");
    return split == std::string::npos ? "" : answer.substr(split + 4);
}

std::string status_line_of(const std::string& answer) {
    return answer.substr(0, answer.find("\r\n"));
}

class Framing : public ::testing::Test {
protected:
    static int port() {
        static int bound = start_server({});
        return bound;
    }
    static std::string host() { return "Host: 127.0.0.1:" + std::to_string(port()); }
};

TEST_F(Framing, RequestsArrivingInPiecesOfOneToThreeBytesAreReadWhole) {
    const std::string requests[] = {
        "GET /api/ping HTTP/1.1\r\n" + host() + "\r\nUser-Agent: pieces\r\n\r\n",
        // The body's first bytes come in the same pieces as the end of the header.
        "POST /api/nothing HTTP/1.1\r\n" + host() + "\r\nContent-Length: 13\r\n\r\n{\"a\": [1, 2]}",
    };
    const char* expected[] = {"HTTP/1.0 200 OK", "HTTP/1.0 404 Not Found"};
    std::mt19937 random(11);
    for (int round = 0; round < 3; ++round) {
        for (std::size_t index = 0; index < std::size(requests); ++index) {
            SCOPED_TRACE(requests[index]);
            Client client(port());
            std::string_view rest = requests[index];
            while (!rest.empty()) {
                std::size_t piece = std::min<std::size_t>(rest.size(), 1 + random() % 3);
                client.send(rest.substr(0, piece));
                rest.remove_prefix(piece);
                // Paces the pieces so that the server mostly reads them one at a time.
                std::this_thread::sleep_for(1ms);
            }
            auto answer = client.receive_until_closed(10s);
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(status_line_of(*answer), expected[index]);
            if (index == 0) {
                EXPECT_EQ(body_of(*answer), PING_BODY);
            }
        }
    }
}

TEST_F(Framing, BareLineFeedsEndLinesAndTheHeader) {
    struct Case {
        std::string request;
        const char* status_line;
    } cases[] = {
        {"GET /api/ping HTTP/1.1\n" + host() + "\n\n", "HTTP/1.0 200 OK"},
        {"GET /api/ping HTTP/1.1\r\n" + host() + "\n\r\n", "HTTP/1.0 200 OK"},
        {"GET /api/ping HTTP/1.1\n" + host() + "\r\n\n", "HTTP/1.0 200 OK"},
        {"POST /api/nothing HTTP/1.1\n" + host() + "\nContent-Length: 2\n\n{}", "HTTP/1.0 404 Not Found"},
        // A carriage return alone ends nothing.
        {"GET /api/ping HTTP/1.1\r" + host() + "\r\r\n\n", "HTTP/1.0 400 Bad Request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        Client client(port());
        client.send(c.request);
        auto answer = client.receive_until_closed(10s);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(status_line_of(*answer), c.status_line);
    }
}

TEST(ConnectionCap, ConnectionsOverTheCapWaitUntilOneEnds) {
    tavrino::server::ServerOptions options;
    options.head_time = 300ms;
    options.max_connections = 2;
    int port = start_server(options);
    Client first_silent(port);
    Client second_silent(port);
    Client waiting(port);
    waiting.send("GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
    auto answer = waiting.receive_until_closed(10s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(body_of(*answer), PING_BODY);
    // It was served only once the silent ones had used up their time.
    EXPECT_TRUE(first_silent.closed_by_server());
    EXPECT_TRUE(second_silent.closed_by_server());
}

TEST(ConnectionCap, FollowsTheDescriptorsTheProcessMayHold) {
    EXPECT_EQ(tavrino::server::connections_for(0), 8u);
    EXPECT_EQ(tavrino::server::connections_for(1024), 240u);
    EXPECT_EQ(tavrino::server::connections_for(SIZE_MAX), 1000u);
}

}  // namespace
