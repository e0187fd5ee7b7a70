#pragma once
// Only this user's own processes reach the server. Every local account can connect to 127.0.0.1, and the
// Host and Origin guard stops foreign web pages, not local programs: without this check any program of any
// user of the computer could read this user's screen data and act with their token. A connection whose
// other end is another user's, or cannot be told, is closed as soon as it is accepted, before a byte of
// it is read. Only the server's own source files include this.
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "platform/peer_owner.hpp"
#include "server/other_users.hpp"

namespace tavrino::server {

// True when the connection may be read. Otherwise reports the refusal (at most one line a second) and the
// caller closes the socket unread. Once per connection, on the I/O thread, before its first read.
bool peer_admitted(const boost::asio::ip::tcp::socket& socket, const boost::asio::ip::tcp::endpoint& peer);

// Refusals on standard error, at most one line a second, so that a program knocking in a loop cannot fill
// the log: the line says how many were refused in between without a line of their own.
class RefusalLog {
public:
    using Clock = std::chrono::steady_clock;
    // The line to write for this refusal (ended by a line break), or nothing within a second of the last.
    std::optional<std::string> refused(platform::PeerOwner owner, Clock::time_point now);

private:
    std::optional<Clock::time_point> last_line_;
    std::size_t unreported_ = 0;
};

}  // namespace tavrino::server
