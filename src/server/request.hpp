#pragma once
// What the HTTP server hands the request handler for one GET or POST, and the answer it gets back.
// The handler never sees the socket; the server writes the answer in the system's fixed form.
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrino::server {

inline constexpr std::string_view JSON_TYPE = "application/json; charset=utf-8";

// A body handed to the server in pieces while it is sent, for an answer too large to hold whole. Its
// size is known before the first byte, since the head carries it; `write` hands over exactly that many
// bytes, the same ones every time it is called.
struct PiecewiseBody {
    std::size_t size = 0;
    std::function<void(const std::function<void(std::string_view)>& piece)> write;
};

struct Reply {
    int code = 200;
    std::string content_type{JSON_TYPE};
    std::string body;
    // When set, the body is sent from here instead of `body`.
    std::optional<PiecewiseBody> pieces = std::nullopt;
};

class Request {
public:
    virtual ~Request() = default;
    virtual std::string_view method() const = 0;
    // The request target as sent ("/api/notice?no=1").
    virtual std::string_view target() const = 0;
    // The first header of that name, compared without regard to case.
    virtual std::optional<std::string> header(std::string_view name) const = 0;
    // The body bytes that arrived: as many as Handler::body_length asked for, fewer when the peer ended
    // its side early. A request whose body stopped coming never reaches the handler.
    virtual const std::string& body() const = 0;
    // The port the server is bound to.
    virtual int bound_port() const = 0;
};

// What the server asks of whoever answers its requests; the server is given both when it is made, so
// that its layers below need not know the handler.
struct RequestHandling {
    // How many body bytes to read before the request counts as arrived. Asked on the I/O thread once
    // the head has arrived: it must be quick and never block.
    std::function<std::size_t(Request&)> body_length;
    // The answer, on the request's thread; it may block on the service for minutes.
    std::function<Reply(Request&)> respond;
};

}  // namespace tavrino::server
