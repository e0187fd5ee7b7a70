/*
 * Decides, on the I/O thread, whether an accepted connection comes from this user's own processes,
 * and limits how often refusals are logged. peer_admitted first checks the environment switch.
 * Otherwise it converts both socket ends to platform::TcpEnd and asks platform::connection_owner
 * who owns the connection. Any answer but SameUser is refused and passed to one RefusalLog shared
 * by the whole process.
 */
#include "server/peer_check.hpp"

#include <cstdio>

#include "settings/settings.hpp"

namespace tavrino::server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr auto LINE_INTERVAL = std::chrono::seconds(1);

// Chooses the byte form by address family; any address that is not IPv4 is handled as IPv6.
std::optional<platform::TcpEnd> end_of(const tcp::endpoint& endpoint) {
    asio::ip::address address = endpoint.address();
    if (address.is_v4()) {
        auto bytes = address.to_v4().to_bytes();
        return platform::tcp_end(bytes, endpoint.port());
    }
    auto bytes = address.to_v6().to_bytes();
    return platform::tcp_end(bytes, endpoint.port());
}

// The owner is looked up from both ends of the connection. If the local end cannot be read, or
// either end cannot be converted, the owner is Unknown and the connection is refused.
platform::PeerOwner owner_of(const tcp::socket& socket, const tcp::endpoint& peer) {
    boost::system::error_code error;
    tcp::endpoint local = socket.local_endpoint(error);
    if (error) return platform::PeerOwner::Unknown;
    std::optional<platform::TcpEnd> here = end_of(local);
    std::optional<platform::TcpEnd> there = end_of(peer);
    if (!here || !there) return platform::PeerOwner::Unknown;
    return platform::connection_owner(*here, *there);
}

}  // namespace

bool other_users_allowed() {
    // Only the exact text "1" turns the switch on; the function-local static fixes the answer at
    // the first call.
    static const bool allowed = environment("TAVRINO_ALLOW_OTHER_USERS") == "1";
    return allowed;
}

std::string other_users_notice() {
    if (!other_users_allowed()) return "";
    return "주의: TAVRINO_ALLOW_OTHER_USERS=1 이라 이 컴퓨터의 다른 사용자도 이 화면에 들어올 수 있어요.\n";
}

std::optional<std::string> RefusalLog::refused(platform::PeerOwner owner, Clock::time_point now) {
    // The second is measured from the last written line, not from the last refusal. Refusals at 0
    // s, 0.3 s, 0.7 s and 1.2 s write lines at 0 s and at 1.2 s, and the second line counts 2
    // more.
    if (last_line_ && now - *last_line_ < LINE_INTERVAL) {
        ++unreported_;
        return std::nullopt;
    }
    std::string line = owner == platform::PeerOwner::OtherUser
                           ? "이 컴퓨터의 다른 사용자에게서 온 연결을 거절했어요."
                           : "어느 사용자에게서 왔는지 알 수 없는 연결을 거절했어요.";
    if (unreported_ > 0) line += " (그 사이 거절한 연결 " + std::to_string(unreported_) + "개 더)";
    last_line_ = now;
    unreported_ = 0;
    return line + "\n";
}

bool peer_admitted(const tcp::socket& socket, const tcp::endpoint& peer) {
    if (other_users_allowed()) return true;
    platform::PeerOwner owner = owner_of(socket, peer);
    if (owner == platform::PeerOwner::SameUser) return true;
    // Only the I/O thread gets here.
    static RefusalLog log;
    if (std::optional<std::string> line = log.refused(owner, RefusalLog::Clock::now())) {
        std::fputs(line->c_str(), stderr);
        std::fflush(stderr);
    }
    return false;
}

}  // namespace tavrino::server
