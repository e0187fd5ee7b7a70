#pragma once
// One HTTP(S) exchange. Sends exactly the headers given (plus what HTTP itself needs: Host,
// Content-Length), follows no redirect, decodes nothing, verifies certificates and host names.
// On POSIX, SSL_CERT_FILE, when set, names the CA bundle; Windows verifies against its certificate store.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrino::platform {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;
    std::string url;
    Headers headers;
    std::optional<std::string> body;
    // Bounds connecting and each wait for data.
    double timeout_seconds = 90;
};

// The first header of that name, compared without regard to case.
std::optional<std::string> find_header(const Headers& headers, std::string_view name);

struct HttpResponse {
    int status = 0;
    Headers headers;
    std::string body;
    std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
};

// Takes an answer as it arrives: its status and headers once, before any of its body, then the body in
// pieces as the network delivers them (none for an empty body). What a sink throws ends the exchange and
// reaches the caller of http_exchange.
class HttpAnswerSink {
public:
    virtual ~HttpAnswerSink() = default;
    virtual void head(int status, const Headers& headers) = 0;
    virtual void piece(std::string_view bytes) = 0;
};

// Why no answer was obtained. Every backend sorts its own errors into these, so that the user sees the
// same name on every platform.
enum class FailureKind {
    URLError,                     // the URL does not open (malformed, or a scheme other than http/https)
    NameResolutionError,          // the host name does not resolve
    ConnectionRefused,            // nothing listens on the port
    NetworkUnreachable,           // no route to the host
    ConnectionError,              // the connection could not be set up for another reason
    TimeoutError,                 // connecting, or a wait for data, took longer than the time-out
    SSLError,                     // the secure channel failed to set up, the certificate or host name included
    ConnectionReset,              // the peer reset the connection
    RemoteDisconnected,           // the connection closed before any answer
    IncompleteRead,               // the connection closed in the middle of the answer
    ProtocolError,                // what came back is not an HTTP answer
    OSError,                      // any other input/output failure
    ProxyAuthenticationRequired,  // the proxy on the way wants a sign-in the program cannot give
};

// The kind's name as the user reads it: "TimeoutError".
std::string_view failure_name(FailureKind kind);

// No answer was obtained.
struct HttpFailure : std::runtime_error {
    HttpFailure(FailureKind failure_kind, const std::string& detail, std::string proxy_name = {})
        : std::runtime_error(detail), kind(failure_kind), proxy(std::move(proxy_name)) {}
    FailureKind kind;
    // The proxy that refused, as the user's settings name it ("proxy.office:8080"), for the user's message.
    std::string proxy;
};

// Once, before any other thread starts.
void http_global_init();

// The answer as it arrives. Throws HttpFailure when no whole answer came, also after the head and
// pieces of a body that was then cut off.
void http_exchange(const HttpRequest& request, HttpAnswerSink& sink);
// The same exchange with the answer's body collected whole.
HttpResponse http_exchange(const HttpRequest& request);

}  // namespace tavrino::platform
