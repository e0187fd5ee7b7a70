#pragma once
// Who runs the process at the other end of a loopback TCP connection, and who runs the process that
// listens on a loopback port. The system's own table of sockets is asked for the one socket (inet_diag on
// Linux, the extended TCP table on Windows) and its owner is compared with the user running this process.
//
// Only IPv4 ends are known, given as IPv4 or as IPv6 addresses that map an IPv4 one; anything else is
// Unknown. The answer holds for the moment of asking: a socket passed on to another process later, or
// opened by one user's program and handed to another's, is not seen.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace tavrino::platform {

enum class PeerOwner { SameUser, OtherUser, Unknown };

// One end of an IPv4 TCP connection: the address's bytes in the order they travel, the port as a number.
struct TcpEnd {
    std::array<std::uint8_t, 4> address{};
    std::uint16_t port = 0;
    bool operator==(const TcpEnd&) const = default;
};

// The end of a 4-byte address, or of a 16-byte one that maps an IPv4 address (::ffff:a.b.c.d). Nothing for
// any other length or IPv6 address.
std::optional<TcpEnd> tcp_end(std::span<const std::uint8_t> address, std::uint16_t port);

// An end as the systems' tables keep it: the address as a 32-bit word holding its bytes in travelling
// order, the port in network byte order in the low 16 bits of a wider word whose upper bits mean nothing
// (Windows leaves them uninitialised). Both words are read on a little-endian machine, as they are found.
TcpEnd end_from_table(std::uint32_t address_word, std::uint32_t port_word);

// A socket as a table lists it: both ends seen from that socket.
struct SocketRow {
    TcpEnd local;
    TcpEnd remote;
};

// True when `row` is the other end of the connection that this process sees from `local` to `remote`:
// the row's local end is our remote one and its remote end our local one.
bool is_other_end(const SocketRow& row, const TcpEnd& local, const TcpEnd& remote);

// True when the listening socket `row` takes connections to `listening`: the same port, bound to that
// address or to every address (0.0.0.0).
bool listens_at(const SocketRow& row, const TcpEnd& listening);

// Who runs the process at the other end of a connection this process accepted: `local` is the end here,
// `remote` the other. The system's own account (root, LocalSystem) counts as the same user: it can read
// this user's files anyway, and security programs that relay loopback traffic run as it. A process whose
// owner cannot be read at all is another user's on Windows (another account's, as a rule), Unknown here
// when the socket cannot be found or has no owner left (closed by its program).
PeerOwner connection_owner(const TcpEnd& local, const TcpEnd& remote);

// Who runs the process listening at `listening`. Here only this very account is the same user: a copy
// run by the system's account serves another account's records. Unknown when nothing listens there.
PeerOwner listener_owner(const TcpEnd& listening);

}  // namespace tavrino::platform
