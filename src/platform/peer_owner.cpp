/*
 * Turns addresses taken from sockets and from the systems' socket tables into IPv4 TcpEnd values.
 * It then matches table rows against one accepted connection or against a listening end, comparing
 * bytes and ports exactly.
 */
#include "platform/peer_owner.hpp"

#include <algorithm>

namespace tavrino::platform {

namespace {

// The ::ffff:0:0/96 prefix of IPv4-mapped IPv6 addresses; the four bytes after it are the IPv4
// address.
constexpr std::array<std::uint8_t, 12> IPV4_MAPPED_PREFIX{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
constexpr std::array<std::uint8_t, 4> EVERY_ADDRESS{0, 0, 0, 0};

}  // namespace

std::optional<TcpEnd> tcp_end(std::span<const std::uint8_t> address, std::uint16_t port) {
    TcpEnd end;
    end.port = port;
    if (address.size() == 4) {
        std::copy(address.begin(), address.end(), end.address.begin());
        return end;
    }
    if (address.size() != 16 || !std::equal(IPV4_MAPPED_PREFIX.begin(), IPV4_MAPPED_PREFIX.end(), address.begin()))
        return std::nullopt;
    std::copy(address.begin() + 12, address.end(), end.address.begin());
    return end;
}

TcpEnd end_from_table(std::uint32_t address_word, std::uint32_t port_word) {
    TcpEnd end;
    // Little-endian: the byte that travels first is the word's lowest.
    for (std::size_t at = 0; at < 4; ++at) end.address[at] = static_cast<std::uint8_t>(address_word >> (8 * at));
    // The port's high byte travels first, so it is the lower of the two.
    end.port = static_cast<std::uint16_t>(((port_word & 0xff) << 8) | ((port_word >> 8) & 0xff));
    return end;
}

bool is_other_end(const SocketRow& row, const TcpEnd& local, const TcpEnd& remote) {
    // The two ends are swapped, since the table row shows the connection from the peer's side.
    return row.local == remote && row.remote == local;
}

bool listens_at(const SocketRow& row, const TcpEnd& listening) {
    return row.local.port == listening.port &&
           (row.local.address == listening.address || row.local.address == EVERY_ADDRESS);
}

}  // namespace tavrino::platform
