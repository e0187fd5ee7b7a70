// The local server over loopback, in process: requests that arrive in pieces or with bare line feeds,
// the limit on connections open at once, and the request threads (the cap, the order, the reuse, the
// failure line).
#include "server/http_server.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "client_version.hpp"
#include "loopback_connection.hpp"
#include "server/io_thread.hpp"

namespace {

using namespace std::chrono_literals;

// The exact body /api/ping answers with; the tests compare it byte for byte, so the client version
// and the spacing after each colon must match what the server writes.
const std::string PING_BODY =
    R"({"app": "vantel-client", "version": ")" + std::string(tavrino::CLIENT_VERSION) + R"(", "mode": "client"})";

// The thread owns the server and is detached, so the server is never stopped and keeps serving
// until the test process ends.
void serve_in_background(std::unique_ptr<tavrino::server::HttpServer> server) {
    std::thread([server = std::move(server)]() mutable { server->serve_forever(); }).detach();
}

// Port 0 lets the system pick a free port; the port is read before the server is moved into its
// thread, since the pointer is empty afterwards.
int start_server(const tavrino::server::ServerOptions& options) {
    auto server = tavrino::server::bind_server("127.0.0.1", 0, options);
    int port = server->port();
    serve_in_background(std::move(server));
    return port;
}

// Holds whoever waits on it until the test opens it.
class Gate {
public:
    // The flag is set under the lock before notifying, so a thread that calls wait only after the
    // gate opened passes straight through.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    // The predicate guards against spurious wake-ups and against waiting on a gate that is already
    // open.
    void wait() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

using Client = tavrino::testing::Connection;

// Everything after the first blank CRLF line; an answer without one gives an empty body.
std::string body_of(const std::string& answer) {
    auto split = answer.find("\r\n\r\n");
    return split == std::string::npos ? "" : answer.substr(split + 4);
}

// Up to the first CRLF; with none, npos makes substr return the whole answer.
std::string status_line_of(const std::string& answer) {
    return answer.substr(0, answer.find("\r\n"));
}

// Every Framing test shares one server, started by the first call to port(); the function-local
// static makes that start happen once even if tests ran concurrently.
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
    // The server answers HTTP/1.0 even to an HTTP/1.1 request, and a POST to an unknown path is
    // 404.
    const char* expected[] = {"HTTP/1.0 200 OK", "HTTP/1.0 404 Not Found"};
    // A fixed seed makes the piece sizes the same on every run, so a failure can be repeated.
    std::mt19937 random(11);
    for (int round = 0; round < 3; ++round) {
        for (std::size_t index = 0; index < std::size(requests); ++index) {
            SCOPED_TRACE(requests[index]);
            Client client(port());
            std::string_view rest = requests[index];
            while (!rest.empty()) {
                // A piece is 1 to 3 bytes, cut short to what is left of the request.
                std::size_t piece = std::min<std::size_t>(rest.size(), 1 + random() % 3);
                client.send(rest.substr(0, piece));
                rest.remove_prefix(piece);
                // Paces the pieces so that the server mostly reads them one at a time.
                std::this_thread::sleep_for(1ms);
            }
            // No value means the server did not close the connection within 10 seconds.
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
    // Each case uses its own connection, so a 400 in one case cannot affect the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        Client client(port());
        client.send(c.request);
        auto answer = client.receive_until_closed(10s);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(status_line_of(*answer), c.status_line);
    }
}

// The client is named by its own local port, which is the peer port the server sees; the line ends
// with a line feed and must match the server's stderr text exactly.
std::string failure_line(const Client& client, const std::string& what) {
    return "Exception occurred during processing of request from ('127.0.0.1', " + std::to_string(client.local_port()) +
           "): " + what + "\n";
}

std::string ping_request(int port) {
    return "GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

// With a cap of 2, the third connection makes room by closing the oldest connection still inside
// its head; the youngest has sent nothing yet and stays open.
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
    // An empty string means the server closed the connection without sending any byte.
    EXPECT_EQ(oldest.receive_until_closed(10s), "");
    EXPECT_FALSE(youngest.closed_by_server());
}

// Both slots are held by answered clients until they close their side.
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
    // No value within 300 ms shows the third request is held back rather than answered or refused.
    EXPECT_EQ(waiting.receive_until_closed(300ms), std::nullopt);
    // The first client closes: its slot goes to the waiting one.
    first.reset();
    auto answer = waiting.receive_until_closed(10s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(body_of(*answer), PING_BODY);
}

TEST(ConnectionCap, ConnectionsTakenWhileOthersAreClosedForRoomKeepTheirOwnClientsAddress) {
    tavrino::server::ServerOptions options;
    options.head_time = 60s;
    options.max_connections = 2;
    auto server = tavrino::server::bind_server("127.0.0.1", 0, options);
    int port = server->port();
    // The I/O thread is held until all four wait in the accept queue, so that they are taken as one
    // burst in which the first two are closed for room.
    Gate gate;
    // Posted before the server starts serving, so the I/O thread blocks here first and the four
    // connections queue up unaccepted.
    boost::asio::post(tavrino::server::IoThread::get()->context, [&gate] { gate.wait(); });
    serve_in_background(std::move(server));
    Client silent_1(port);
    Client silent_2(port);
    Client failing_1(port);
    Client failing_2(port);
    // A length that is not a whole number ends the request with the failure line, which names the client.
    std::string request =
        "POST /api/mark HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nContent-Length: x\r\n\r\n";
    failing_1.send(request);
    failing_2.send(request);
    ::testing::internal::CaptureStderr();
    gate.open();
    EXPECT_EQ(failing_1.receive_until_closed(10s), "");
    EXPECT_EQ(failing_2.receive_until_closed(10s), "");
    std::string log = ::testing::internal::GetCapturedStderr();
    // The exact message the server logs for a non-numeric Content-Length.
    const std::string what = "invalid literal for int() with base 10: 'x'";
    EXPECT_THAT(log, ::testing::HasSubstr(failure_line(failing_1, what)));
    EXPECT_THAT(log, ::testing::HasSubstr(failure_line(failing_2, what)));
    EXPECT_EQ(silent_1.receive_until_closed(10s), "");
    EXPECT_EQ(silent_2.receive_until_closed(10s), "");
}

// Worked case: 1024 descriptors give 120 requests and 600 connections, and 600 + 3 × 120 + 64 is
// exactly 1024; at 20000, 16936 + 3000 + 64 is again exactly the limit.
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

// A handler of the test's own, over the real server: it notes each request's arrival (the server asks
// for its body length then, on the I/O thread) and which thread answers it.
class RecordingHandler {
public:
    // The first callback runs when the head arrives and returns the body length to read (always 0
    // here, so no body is read); the second answers the request on a request thread.
    tavrino::server::RequestHandling handling(
        std::function<tavrino::server::Reply(tavrino::server::Request&)> respond) {
        return {[this](tavrino::server::Request& request) {
                    std::lock_guard lock(mutex_);
                    arrived_.emplace_back(request.target());
                    changed_.notify_all();
                    return std::size_t(0);
                },
                [this, respond](tavrino::server::Request& request) {
                    {
                        std::lock_guard lock(mutex_);
                        answered_.emplace_back(request.target());
                        threads_.push_back(std::this_thread::get_id());
                    }
                    // Called outside the lock, so a handler that blocks on a gate does not stop
                    // later arrivals from being recorded.
                    return respond(request);
                }};
    }
    // False when fewer than `count` requests arrived within 10 seconds.
    bool wait_for_arrivals(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return arrived_.size() >= count; });
    }
    // Returned as copies taken under the lock, since the server threads may still be appending.
    std::vector<std::string> answered() {
        std::lock_guard lock(mutex_);
        return answered_;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> arrived_;
    std::vector<std::string> answered_;
    std::vector<std::thread::id> threads_;
};

int start_server(const tavrino::server::ServerOptions& options, tavrino::server::RequestHandling handling) {
    auto server = tavrino::server::bind_server("127.0.0.1", 0, options, std::move(handling));
    int port = server->port();
    serve_in_background(std::move(server));
    return port;
}

// With one request at a time and /0 held at the gate, /1 to /4 must queue behind it.
TEST(RequestThreads, RequestsBeyondTheCapWaitInTheOrderTheyArrivedAndRunOnTheThreadKeptForThem) {
    tavrino::server::ServerOptions options;
    options.max_requests = 1;
    RecordingHandler recorder;
    Gate gate;
    int port = start_server(options, recorder.handling([&gate](tavrino::server::Request& request) {
        if (request.target() == "/0") gate.wait();
        return tavrino::server::Reply{200, "text/plain", std::string(request.target())};
    }));
    std::vector<std::unique_ptr<Client>> clients;
    for (int index = 0; index < 5; ++index) {
        clients.push_back(std::make_unique<Client>(port));
        clients.back()->send("GET /" + std::to_string(index) + " HTTP/1.1\r\n\r\n");
        // Waiting for each arrival before opening the next connection fixes the order the server
        // sees them in.
        ASSERT_TRUE(recorder.wait_for_arrivals(index + 1));
    }
    gate.open();
    for (int index = 0; index < 5; ++index) {
        auto answer = clients[index]->receive_until_closed(10s);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(body_of(*answer), "/" + std::to_string(index));
    }
    EXPECT_THAT(recorder.answered(), ::testing::ElementsAre("/0", "/1", "/2", "/3", "/4"));
    std::vector<std::thread::id> threads = recorder.threads();
    // Every request, queued or not, ran on one and the same thread.
    EXPECT_THAT(threads, ::testing::Each(threads.front()));
}

TEST(RequestThreads, APiecewiseAnswerArrivesWholeWhateverItsPieces) {
    // Pieces of 1 to 3,000 bytes, some empty, over several of the server's batched writes.
    std::mt19937 random(7);
    std::vector<std::string> pieces;
    std::string whole;
    while (whole.size() < 3'000'000) {
        // A length of random() % 3000 may be 0, so some pieces are empty.
        std::string piece(random() % 3000, 'a');
        for (char& byte : piece) byte = static_cast<char>('a' + random() % 26);
        whole += piece;
        pieces.push_back(std::move(piece));
    }
    RecordingHandler recorder;
    int port = start_server({}, recorder.handling([&](tavrino::server::Request&) {
        tavrino::server::Reply reply;
        // The declared size becomes the Content-Length and must equal the sum of the pieces.
        reply.pieces = tavrino::server::PiecewiseBody{whole.size(), [&](const auto& piece) {
                                                          for (const auto& each : pieces) piece(each);
                                                      }};
        return reply;
    }));
    Client client(port);
    client.send("GET / HTTP/1.1\r\n\r\n");
    auto answer = client.receive_until_closed(30s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_THAT(*answer, ::testing::HasSubstr("Content-Length: " + std::to_string(whole.size()) + "\r\n"));
    // Compared with EXPECT_TRUE so a mismatch does not print three million bytes.
    EXPECT_TRUE(body_of(*answer) == whole);
}

TEST(RequestThreads, AFailureWhileTheAnswerIsMadeOrWrittenInPiecesIsReported) {
    struct Case {
        const char* name;
        std::function<tavrino::server::Reply()> respond;
    } cases[] = {
        {"the handler", []() -> tavrino::server::Reply { throw std::runtime_error("the rows went away"); }},
        {"the second piece",
         [] {
             tavrino::server::Reply reply;
             // Six bytes are promised but only three are given before the throw, so the failure
             // happens after part of the answer was written.
             reply.pieces = tavrino::server::PiecewiseBody{6, [](const std::function<void(std::string_view)>& piece) {
                                                               piece("abc");
                                                               throw std::runtime_error("the rows went away");
                                                           }};
             return reply;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHandler recorder;
        int port = start_server({}, recorder.handling([&c](tavrino::server::Request&) { return c.respond(); }));
        Client client(port);
        ::testing::internal::CaptureStderr();
        client.send("GET / HTTP/1.1\r\n\r\n");
        auto answer = client.receive_until_closed(10s);
        std::string log = ::testing::internal::GetCapturedStderr();
        // The connection must still be closed, whatever part of the answer reached the client.
        ASSERT_TRUE(answer.has_value());
        // The log must hold exactly one failure line and nothing else.
        EXPECT_EQ(log, failure_line(client, "the rows went away"));
    }
}

}  // namespace
