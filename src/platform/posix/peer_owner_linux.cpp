// The owner of a loopback socket from the kernel's socket table, through NETLINK_SOCK_DIAG: one request
// names the socket by its four-tuple and the kernel looks it up in its hash, so the cost does not grow
// with the number of sockets on the machine (reading /proc/net/tcp would).
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/peer_owner.hpp"
#include "platform/posix/file_descriptor.hpp"

namespace tavrino::platform {

namespace {

// The kernel answers while the request is being sent; the wait is only for a kernel that would not.
constexpr int ANSWER_WAIT_MS = 100;

struct FoundSocket {
    SocketRow row;
    int state = 0;
    unsigned uid = 0;
    unsigned inode = 0;
};

void put_end(const TcpEnd& end, __be32 (&address)[4], __be16& port) {
    std::memcpy(&address[0], end.address.data(), 4);
    port = htons(end.port);
}

std::optional<TcpEnd> end_of(int family, const __be32 (&address)[4], __be16 port) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(address);
    return tcp_end(std::span(bytes, family == AF_INET ? 4 : 16), ntohs(port));
}

// Asks for the one socket whose own end is `local` and whose other end is `remote` (a listener: remote
// all zeros). Nothing when the kernel knows no such socket or cannot be asked.
std::optional<FoundSocket> find_socket(const TcpEnd& local, const TcpEnd& remote) {
    FileDescriptor diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (diag.get() < 0) return std::nullopt;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // No NLM_F_DUMP: the kernel looks the one socket up instead of walking its table.
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    put_end(local, message.request.id.idiag_src, message.request.id.idiag_sport);
    put_end(remote, message.request.id.idiag_dst, message.request.id.idiag_dport);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(diag.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
        static_cast<ssize_t>(sizeof message))
        return std::nullopt;
    alignas(nlmsghdr) char answer[8192];
    ssize_t length = ::recv(diag.get(), answer, sizeof answer, MSG_DONTWAIT);
    if (length < 0 && errno == EAGAIN) {
        pollfd waiting{diag.get(), POLLIN, 0};
        if (::poll(&waiting, 1, ANSWER_WAIT_MS) != 1) return std::nullopt;
        length = ::recv(diag.get(), answer, sizeof answer, MSG_DONTWAIT);
    }
    if (length <= 0) return std::nullopt;
    auto* header = reinterpret_cast<nlmsghdr*>(answer);
    int left = static_cast<int>(length);
    // An error (ENOENT: no such socket) or anything else than the one socket's line is nothing.
    if (!NLMSG_OK(header, left) || header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return std::nullopt;
    const auto* line = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    std::optional<TcpEnd> own = end_of(line->idiag_family, line->id.idiag_src, line->id.idiag_sport);
    std::optional<TcpEnd> other = end_of(line->idiag_family, line->id.idiag_dst, line->id.idiag_dport);
    if (!own || !other) return std::nullopt;
    return FoundSocket{{*own, *other}, line->idiag_state, line->idiag_uid, line->idiag_inode};
}

}  // namespace

PeerOwner connection_owner(const TcpEnd& local, const TcpEnd& remote) {
    std::optional<FoundSocket> found = find_socket(remote, local);
    // The kernel's lookup falls back to a listener on the port when the connection is gone: only the very
    // connection counts.
    if (!found || !is_other_end(found->row, local, remote) || found->state == TCP_LISTEN) return PeerOwner::Unknown;
    // A socket its program has closed (or one in TIME_WAIT) has no inode, and the kernel reports its owner
    // as root: it says nothing of who sent what is waiting to be read.
    if (found->inode == 0) return PeerOwner::Unknown;
    // Both numbers are seen from this process's user namespace: in one of a test's own, the user who
    // made it is its root on both sides, and anyone unmapped is the overflow user.
    if (found->uid == ::geteuid() || found->uid == 0) return PeerOwner::SameUser;
    return PeerOwner::OtherUser;
}

PeerOwner listener_owner(const TcpEnd& listening) {
    std::optional<FoundSocket> found = find_socket(listening, TcpEnd{});
    if (!found || found->state != TCP_LISTEN || !listens_at(found->row, listening) || found->inode == 0)
        return PeerOwner::Unknown;
    return found->uid == ::geteuid() ? PeerOwner::SameUser : PeerOwner::OtherUser;
}

}  // namespace tavrino::platform
