#pragma once
// A stand-in for the remote service inside a test: an HTTP/1.1 server on 127.0.0.1 and a port of its
// own, served on threads of its own. Each test programs what it answers per method and path, and reads
// back every request it received, exactly as received. One request per connection; every answer
// closes its connection.
// It can serve HTTPS with a certificate signed by a CA made at start; ca_file() names that CA, for
// SSL_CERT_FILE. It is not a general server: no keep-alive, no pipelining, bodies read whole.
#include <boost/json/value.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrino::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

enum class Behaviour {
    Answer,
    // Read the request, then keep the connection open without a byte until the service stops.
    Hold,
    // Read the request, then close the connection without an answer.
    Close,
    // Read the request, then reset the connection.
    Reset,
};

struct FakeAnswer {
    int status = 200;
    // Sent in this order, after the status line; Content-Length and "Connection: close" follow.
    Headers headers;
    std::string body;
    // Waited before answering (or closing); cut short when the service stops.
    std::chrono::milliseconds delay{0};
    // Waited after sending the head and the first half of the body, before the rest.
    std::chrono::milliseconds pause_mid_body{0};
    // The answer sent in pieces of this many bytes (0: at once), with `piece_pause` after each, as a slow
    // network delivers it.
    std::size_t piece_size = 0;
    std::chrono::milliseconds piece_pause{0};
    // The connection closed after this many bytes of the body, Content-Length still announcing all of it.
    std::optional<std::size_t> cut_after;
    Behaviour behaviour = Behaviour::Answer;

    // The compact JSON text of `value` with Content-Type application/json, then `headers`.
    static FakeAnswer json(int status, const boost::json::value& value, Headers headers = {});
    static FakeAnswer with(Behaviour behaviour);
};

// gzip-compresses bytes (one gzip member), for answers marked Content-Encoding: gzip.
std::string gzip(std::string_view bytes);

struct ReceivedRequest {
    std::string method;
    std::string target;
    // The request line and header lines exactly as they came, through the blank line.
    std::string head;
    // Names as sent, in the order received.
    Headers headers;
    std::string body;
    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

enum class Scheme { Http, Https };

struct TlsOptions {
    // The server certificate's subjectAltName, in OpenSSL's configuration syntax.
    std::string subject_alt_names = "IP:127.0.0.1,DNS:localhost";
};

class FakeService {
public:
    explicit FakeService(Scheme scheme = Scheme::Http, TlsOptions tls = {});
    // Stops accepting, ends held and delayed answers, and waits for every connection thread.
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    // Programs the answer for a method and route, replacing an earlier one. A route with "?" matches
    // the request target exactly; any other route matches the target's path, whatever its query.
    // Unprogrammed requests get 404 {"error": "not found"}.
    void answer(const std::string& method, const std::string& route, FakeAnswer answer);

    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>", without a trailing slash.
    std::string base_url() const;
    unsigned short port() const;
    // The PEM file of the CA that signed the server certificate (HTTPS only, else empty).
    std::string ca_file() const;

    std::vector<ReceivedRequest> requests() const;
    // Waits until at least `count` requests were received, or `limit` passed; returns all received.
    std::vector<ReceivedRequest> wait_for_requests(std::size_t count,
                                                   std::chrono::seconds limit = std::chrono::seconds(30)) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tavrino::testing
