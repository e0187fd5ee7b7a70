#pragma once
// The wire form of one HTTP/1.x exchange: taking a request's header block apart, and the fixed head
// of every answer. No sockets here; the server feeds it bytes and writes what it returns.
//
// The parser is deliberately small and strict about the request line and header syntax, and
// deliberately silent about header values: a Content-Length such as "+5" or "abc" is passed on as
// written, because the handler is the one that judges it.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrino::server::wire {

// The `Server` header's value: the product's name and one space, with no runtime or version after it.
inline constexpr std::string_view SERVER_HEADER = "Tavrino ";

// The longest header block (request line, fields and the empty line) that is read.
inline constexpr std::size_t HEADER_LIMIT = 64 * 1024;

struct RequestHead {
    std::string method;
    std::string target;
    std::string version;
    std::vector<std::pair<std::string, std::string>> fields;

    // The first field of that name, compared without regard to case.
    std::optional<std::string> field(std::string_view name) const;
    // How many fields have that name, compared without regard to case.
    std::size_t count(std::string_view name) const;
};

// The length of the header block up to and including its empty line, or nothing while the block is
// incomplete. A line may end in CRLF or a bare LF. `searched` bytes are known not to hold the end yet.
std::optional<std::size_t> header_block_end(std::string_view bytes, std::size_t searched = 0);

// Takes apart the request line and the header fields; nothing when they are not HTTP/1.x.
std::optional<RequestHead> parse_request_head(std::string_view block);

// The standard reason phrase of a status code, or "" for a code that has none.
std::string reason_phrase(int code);

// IMF-fixdate, always GMT: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string http_date(std::chrono::system_clock::time_point moment);

// Status line and headers of an answer, through the empty line that ends them.
std::string answer_head(int code, std::string_view content_type, std::size_t content_length);

// The server's own small HTML page for the requests that it answers itself.
std::string error_page(int code, std::string_view message);

inline constexpr std::string_view HTML_TYPE = "text/html; charset=utf-8";

}  // namespace tavrino::server::wire
