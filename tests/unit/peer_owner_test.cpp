// Matching a socket of the system's table to a connection's four-tuple: addresses as they travel, ports
// in network byte order inside wider words, listeners bound to every address, IPv4-mapped IPv6 ends.
#include "platform/peer_owner.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tavrino::platform::end_from_table;
using tavrino::platform::SocketRow;
using tavrino::platform::TcpEnd;

const TcpEnd LOCALHOST_8781{{127, 0, 0, 1}, 8781};
const TcpEnd CLIENT{{127, 0, 0, 1}, 50123};

TEST(PeerOwnerEnds, IPv4AndMappedAddressesAreEndsOtherAddressesAreNot) {
    const std::vector<std::uint8_t> v4{127, 0, 0, 1};
    const std::vector<std::uint8_t> mapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
    const std::vector<std::uint8_t> v6_loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // ::127.0.0.1, the old IPv4-compatible form, is not a mapping.
    const std::vector<std::uint8_t> compatible{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 127, 0, 0, 1};
    const std::vector<std::uint8_t> odd{127, 0, 0};
    EXPECT_EQ(tavrino::platform::tcp_end(v4, 8781), LOCALHOST_8781);
    EXPECT_EQ(tavrino::platform::tcp_end(mapped, 8781), LOCALHOST_8781);
    EXPECT_EQ(tavrino::platform::tcp_end(v6_loopback, 8781), std::nullopt);
    EXPECT_EQ(tavrino::platform::tcp_end(compatible, 8781), std::nullopt);
    EXPECT_EQ(tavrino::platform::tcp_end(odd, 8781), std::nullopt);
}

TEST(PeerOwnerEnds, TableWordsHoldBytesAsTheyTravelAndPortsInNetworkOrder) {
    struct Case {
        std::uint32_t address_word;
        std::uint32_t port_word;
        TcpEnd expected;
    } cases[] = {
        // 127.0.0.1:8781 (0x224D) as a little-endian machine holds it.
        {0x0100007f, 0x4d22, LOCALHOST_8781},
        // The upper half of the port word means nothing (Windows leaves it uninitialised).
        {0x0100007f, 0xabcd4d22, LOCALHOST_8781},
        {0x0201a8c0, 0x5000, {{192, 168, 1, 2}, 80}},
        {0, 0, {{0, 0, 0, 0}, 0}},
        {0x0100007f, 0xffff, {{127, 0, 0, 1}, 65535}},
    };
    for (const Case& c : cases) EXPECT_EQ(end_from_table(c.address_word, c.port_word), c.expected) << c.port_word;
}

TEST(PeerOwnerMatching, OnlyTheOtherEndOfTheConnectionMatches) {
    struct Case {
        SocketRow row;
        bool matches;
    } cases[] = {
        {{CLIENT, LOCALHOST_8781}, true},
        // Our own end of the same connection: the server's socket, not the client's.
        {{LOCALHOST_8781, CLIENT}, false},
        // The ports read the wrong way round (host order taken for network order).
        {{{{127, 0, 0, 1}, 0xcbc3}, {{127, 0, 0, 1}, 0x4d22}}, false},
        // Another client of the same server, and the same client port to another server.
        {{{{127, 0, 0, 1}, 50124}, LOCALHOST_8781}, false},
        {{CLIENT, {{127, 0, 0, 1}, 8782}}, false},
        // Another loopback address on either side.
        {{{{127, 0, 0, 2}, 50123}, LOCALHOST_8781}, false},
        {{CLIENT, {{127, 0, 0, 2}, 8781}}, false},
        // A listener on the client's port is not the connection.
        {{{{0, 0, 0, 0}, 50123}, {{0, 0, 0, 0}, 0}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tavrino::platform::is_other_end(c.row, LOCALHOST_8781, CLIENT), c.matches)
            << c.row.local.port << " -> " << c.row.remote.port;
}

TEST(PeerOwnerMatching, ListenersOnTheAddressOrOnEveryAddressTakeThePort) {
    const TcpEnd none{};
    struct Case {
        SocketRow row;
        bool matches;
    } cases[] = {
        {{LOCALHOST_8781, none}, true},          {{{{0, 0, 0, 0}, 8781}, none}, true},
        {{{{127, 0, 0, 2}, 8781}, none}, false}, {{{{127, 0, 0, 1}, 8782}, none}, false},
        {{{{0, 0, 0, 0}, 0x4d22}, none}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(tavrino::platform::listens_at(c.row, LOCALHOST_8781), c.matches);
}

}  // namespace
