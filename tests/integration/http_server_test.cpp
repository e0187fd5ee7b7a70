// The local server's framing over loopback, in process: requests that arrive in pieces or with bare
// line feeds, and the limit on connections open at once.
#include "server/http_server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "client_version.hpp"
#include "loopback_connection.hpp"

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

using Client = tavrino::testing::Connection;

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

std::string ping_request(int port) {
    return "GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

TEST(ConnectionCap, ANewConnectionAtTheCapClosesTheOldestOneStillSendingItsHead) {
    tavrino::server::ServerOptions options;
    // Long enough that nothing here ends by its time-out.
    options.head_time = 60s;
    options.max_connections = 2;
    int port = start_server(options);
    Client oldest(port);
    oldest.send("GET /api/ping HTTP/1.1\r\nHo");
    Client youngest(port);
    Client ping(port);
    ping.send(ping_request(port));
    auto answer = ping.receive_until_closed(10s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(body_of(*answer), PING_BODY);
    EXPECT_EQ(oldest.receive_until_closed(10s), "");
    EXPECT_FALSE(youngest.closed_by_server());
}

TEST(ConnectionCap, ConnectionsPastTheirHeadAreNeverClosedForRoomNewOnesWait) {
    tavrino::server::ServerOptions options;
    options.max_connections = 2;
    int port = start_server(options);
    // Both are answered, and the server then waits a moment for each client to close its side.
    auto first = std::make_unique<Client>(port);
    Client second(port);
    for (const Client* client : {first.get(), &second}) {
        client->send(ping_request(port));
        auto answer = client->receive_until_closed(10s);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(body_of(*answer), PING_BODY);
    }
    Client waiting(port);
    waiting.send(ping_request(port));
    EXPECT_EQ(waiting.receive_until_closed(300ms), std::nullopt);
    // The first client closes: its slot goes to the waiting one.
    first.reset();
    auto answer = waiting.receive_until_closed(10s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(body_of(*answer), PING_BODY);
}

TEST(ConnectionCap, LimitsFollowTheDescriptorsTheProcessMayHold) {
    struct Case {
        std::size_t descriptors, requests, connections;
    } cases[] = {
        {0, 8, 8}, {512, 56, 280}, {1024, 120, 600}, {20000, 1000, 16936}, {SIZE_MAX, 1000, 20000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.descriptors);
        EXPECT_EQ(tavrino::server::requests_for(c.descriptors), c.requests);
        EXPECT_EQ(tavrino::server::connections_for(c.descriptors), c.connections);
        // Every connection and every running request's descriptors fit under the limit.
        if (c.descriptors >= 1024) {
            EXPECT_LE(c.connections + 3 * c.requests + 64, c.descriptors);
        }
    }
}

}  // namespace
