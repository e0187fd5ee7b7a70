// The owner of loopback sockets on Windows: the real table for this process's own connection, and a
// table and accounts of the test's own for what Wine cannot show (another user, LocalSystem, a process
// that cannot be opened, a table that grows while it is read).
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on
#include "platform/windows/peer_owner_windows.hpp"

#include <gtest/gtest.h>
#include <sddl.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/peer_owner.hpp"

namespace platform = tavrino::platform;
using platform::Account;
using platform::PeerOwner;
using platform::TcpEnd;

namespace {

TcpEnd end_of(const sockaddr_in& address) {
    TcpEnd end;
    std::memcpy(end.address.data(), &address.sin_addr, 4);
    end.port = ntohs(address.sin_port);
    return end;
}

// A socket listening on a free loopback port, whose address is written to `address`; INVALID_SOCKET when
// it cannot be had.
SOCKET loopback_listener(sockaddr_in& address) {
    SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::closesocket(listener);
        return INVALID_SOCKET;
    }
    return listener;
}

// This end and the other end of an accepted connection.
std::pair<TcpEnd, TcpEnd> ends_of(SOCKET accepted) {
    sockaddr_in here{};
    sockaddr_in there{};
    int length = sizeof here;
    ::getsockname(accepted, reinterpret_cast<sockaddr*>(&here), &length);
    length = sizeof there;
    ::getpeername(accepted, reinterpret_cast<sockaddr*>(&there), &length);
    return {end_of(here), end_of(there)};
}

TEST(PeerOwnerWindows, ThisProcesssOwnConnectionIsTheSameUser) {
    WSADATA data;
    ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
    sockaddr_in address{};
    SOCKET listener = loopback_listener(address);
    ASSERT_NE(listener, INVALID_SOCKET);
    SOCKET client = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Wine names a socket's process only once that process has used it: as a client that sends its
    // request at once does.
    ASSERT_EQ(::send(client, "G", 1, 0), 1);
    SOCKET accepted = ::accept(listener, nullptr, nullptr);
    auto [here, there] = ends_of(accepted);
    EXPECT_EQ(platform::connection_owner(here, there), PeerOwner::SameUser);
    TcpEnd nobody = there;
    nobody.port = static_cast<std::uint16_t>(nobody.port == 65535 ? 65534 : nobody.port + 1);
    EXPECT_EQ(platform::connection_owner(here, nobody), PeerOwner::Unknown);
    ::closesocket(accepted);
    ::closesocket(client);
    ::closesocket(listener);
    ::WSACleanup();
}

// Started by the next test as a program of its own: connects to the port it is given, sends a byte and
// holds the connection until the server ends it. Skipped when run as a test.
TEST(PeerOwnerWindowsClient, HoldsAConnectionUntilTheServerEndsIt) {
    const char* port = std::getenv("TAVRINO_PEER_OWNER_CLIENT_PORT");
    if (!port) GTEST_SKIP() << "the client of AnotherProgramOfThisUserIsTheSameUser";
    WSADATA data;
    ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(std::atoi(port)));
    SOCKET client = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::send(client, "G", 1, 0), 1);
    char byte = 0;
    ::recv(client, &byte, 1, 0);
    ::closesocket(client);
}

TEST(PeerOwnerWindows, AnotherProgramOfThisUserIsTheSameUser) {
    WSADATA data;
    ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
    sockaddr_in address{};
    SOCKET listener = loopback_listener(address);
    ASSERT_NE(listener, INVALID_SOCKET);
    // This test program again, as the client above: a process of its own, opened through its token.
    wchar_t self[MAX_PATH];
    ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=PeerOwnerWindowsClient.*";
    ::SetEnvironmentVariableW(L"TAVRINO_PEER_OWNER_CLIENT_PORT", std::to_wstring(ntohs(address.sin_port)).c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION client{};
    BOOL started =
        ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &client);
    ::SetEnvironmentVariableW(L"TAVRINO_PEER_OWNER_CLIENT_PORT", nullptr);
    ASSERT_TRUE(started);
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(listener, &ready);
    timeval within{60, 0};
    ASSERT_EQ(::select(0, &ready, nullptr, nullptr, &within), 1) << "the client never connected";
    SOCKET accepted = ::accept(listener, nullptr, nullptr);
    // Its byte has arrived: the client has used its socket, so Wine can name its process.
    char byte = 0;
    ASSERT_EQ(::recv(accepted, &byte, 1, MSG_PEEK), 1);
    auto [here, there] = ends_of(accepted);
    EXPECT_EQ(platform::connection_owner(here, there), PeerOwner::SameUser);
    ::closesocket(accepted);
    EXPECT_EQ(::WaitForSingleObject(client.hProcess, 30000), WAIT_OBJECT_0);
    ::CloseHandle(client.hThread);
    ::CloseHandle(client.hProcess);
    ::closesocket(listener);
    ::WSACleanup();
}

// A SID from its text form, freed with the object.
class Sid {
public:
    explicit Sid(const wchar_t* text) { ::ConvertStringSidToSidW(text, &sid_); }
    ~Sid() { ::LocalFree(sid_); }
    Sid(const Sid&) = delete;
    Sid& operator=(const Sid&) = delete;
    PSID get() const { return sid_; }

private:
    PSID sid_ = nullptr;
};

TEST(PeerOwnerWindows, AccountsAreThisOneTheSystemsOrAnother) {
    HANDLE token = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<std::byte> user(size);
    ASSERT_TRUE(::GetTokenInformation(token, TokenUser, user.data(), size, &size));
    ::CloseHandle(token);
    PSID own = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    Sid system(L"S-1-5-18");
    Sid other(L"S-1-5-21-1004336348-1177238915-682003330-1001");
    Sid local_service(L"S-1-5-19");
    ASSERT_TRUE(system.get() && other.get() && local_service.get());
    EXPECT_EQ(platform::account_of(own, own), Account::ThisAccount);
    EXPECT_EQ(platform::account_of(system.get(), own), Account::SystemAccount);
    EXPECT_EQ(platform::account_of(other.get(), own), Account::OtherAccount);
    // Only LocalSystem is the system's account; the other service accounts are other users.
    EXPECT_EQ(platform::account_of(local_service.get(), own), Account::OtherAccount);
}

DWORD word_of(const std::array<std::uint8_t, 4>& address) {
    DWORD word = 0;
    std::memcpy(&word, address.data(), 4);
    return word;
}

MIB_TCPROW_OWNER_PID row(TcpEnd local, TcpEnd remote, DWORD process, DWORD state = MIB_TCP_STATE_ESTAB) {
    MIB_TCPROW_OWNER_PID row{};
    row.dwState = state;
    row.dwLocalAddr = word_of(local.address);
    // The port in network byte order in the low half; Windows leaves the upper half as it finds it.
    row.dwLocalPort = 0xdead0000u | htons(local.port);
    row.dwRemoteAddr = word_of(remote.address);
    row.dwRemotePort = 0xbeef0000u | htons(remote.port);
    row.dwOwningPid = process;
    return row;
}

// A table as GetExtendedTcpTable gives it, which may grow by a batch of rows after each size query.
class FakeTable {
public:
    explicit FakeTable(std::vector<MIB_TCPROW_OWNER_PID> rows) : rows_(std::move(rows)) {}
    void arrive_later(std::vector<MIB_TCPROW_OWNER_PID> batch) { later_.push_back(std::move(batch)); }

    platform::TableReader reader() {
        return [this](void* buffer, DWORD* size) -> DWORD {
            ++reads;
            DWORD needed = static_cast<DWORD>(offsetof(MIB_TCPTABLE_OWNER_PID, table) +
                                              rows_.size() * sizeof(MIB_TCPROW_OWNER_PID));
            if (!buffer || *size < needed) {
                *size = needed;
                if (!later_.empty()) {
                    rows_.insert(rows_.end(), later_.front().begin(), later_.front().end());
                    later_.erase(later_.begin());
                }
                return ERROR_INSUFFICIENT_BUFFER;
            }
            auto* table = static_cast<MIB_TCPTABLE_OWNER_PID*>(buffer);
            table->dwNumEntries = static_cast<DWORD>(rows_.size());
            std::memcpy(table->table, rows_.data(), rows_.size() * sizeof(MIB_TCPROW_OWNER_PID));
            *size = needed;
            return NO_ERROR;
        };
    }
    int reads = 0;

private:
    std::vector<MIB_TCPROW_OWNER_PID> rows_;
    std::vector<std::vector<MIB_TCPROW_OWNER_PID>> later_;
};

const TcpEnd SERVER{{127, 0, 0, 1}, 8781};
const TcpEnd CLIENT{{127, 0, 0, 1}, 50123};
const TcpEnd NONE{};

// Processes by id: 10 this account's, 20 LocalSystem's, 30 another user's, 40 one that cannot be opened.
std::optional<Account> account_of_process(DWORD process) {
    static const std::map<DWORD, Account> accounts{
        {10, Account::ThisAccount}, {20, Account::SystemAccount}, {30, Account::OtherAccount}};
    auto found = accounts.find(process);
    if (found == accounts.end()) return std::nullopt;
    return found->second;
}

TEST(PeerOwnerWindows, TheConnectionsOtherEndDecidesWhoseItIs) {
    struct Case {
        DWORD client_process;
        PeerOwner expected;
    } cases[] = {
        {10, PeerOwner::SameUser},
        // The system's account relays loopback traffic for security programs and may read the user's
        // files anyway.
        {20, PeerOwner::SameUser},
        {30, PeerOwner::OtherUser},
        {40, PeerOwner::OtherUser},
    };
    for (const Case& c : cases) {
        // Rows that share a port or an address with the client's but are not its socket, owned by
        // processes whose answer would differ.
        DWORD decoy = c.expected == PeerOwner::SameUser ? 30 : 10;
        FakeTable table({row(SERVER, NONE, decoy, MIB_TCP_STATE_LISTEN), row(SERVER, CLIENT, decoy),
                         row({{127, 0, 0, 1}, 50124}, SERVER, decoy), row(CLIENT, {{127, 0, 0, 1}, 8782}, decoy),
                         row(CLIENT, SERVER, c.client_process)});
        EXPECT_EQ(platform::connection_owner_in(table.reader(), account_of_process, SERVER, CLIENT), c.expected)
            << "process " << c.client_process;
    }
}

TEST(PeerOwnerWindows, AConnectionMissingFromTheTableOrATableThatCannotBeReadIsUnknown) {
    FakeTable table({row(SERVER, CLIENT, 10)});
    EXPECT_EQ(platform::connection_owner_in(table.reader(), account_of_process, SERVER, CLIENT), PeerOwner::Unknown);
    auto refused = [](void*, DWORD*) -> DWORD { return ERROR_ACCESS_DENIED; };
    EXPECT_EQ(platform::connection_owner_in(refused, account_of_process, SERVER, CLIENT), PeerOwner::Unknown);
}

TEST(PeerOwnerWindows, ATableThatGrowsWhileItIsReadIsReadAgainUntilItFits) {
    std::vector<MIB_TCPROW_OWNER_PID> rows;
    for (std::uint16_t port = 40000; port < 40010; ++port) rows.push_back(row({{127, 0, 0, 1}, port}, SERVER, 30));
    FakeTable table(rows);
    // The client's row arrives with a hundred others after the first size query, four hundred more
    // after the second: more each time than the room kept for late rows.
    std::vector<MIB_TCPROW_OWNER_PID> first{row(CLIENT, SERVER, 10)};
    for (std::uint16_t port = 41000; port < 41100; ++port) first.push_back(row({{127, 0, 0, 1}, port}, SERVER, 30));
    std::vector<MIB_TCPROW_OWNER_PID> second;
    for (std::uint16_t port = 42000; port < 42400; ++port) second.push_back(row({{127, 0, 0, 1}, port}, SERVER, 30));
    table.arrive_later(first);
    table.arrive_later(second);
    EXPECT_EQ(platform::connection_owner_in(table.reader(), account_of_process, SERVER, CLIENT), PeerOwner::SameUser);
    EXPECT_EQ(table.reads, 4);
}

TEST(PeerOwnerWindows, OnlyThisAccountsListenerIsTheSameUsers) {
    struct Case {
        TcpEnd bound;
        DWORD process;
        PeerOwner expected;
    } cases[] = {
        {SERVER, 10, PeerOwner::SameUser},
        {{{0, 0, 0, 0}, 8781}, 10, PeerOwner::SameUser},
        // A copy run by LocalSystem serves another account's records.
        {SERVER, 20, PeerOwner::OtherUser},
        {SERVER, 30, PeerOwner::OtherUser},
        {SERVER, 40, PeerOwner::OtherUser},
        // Another address or port: nothing listens where asked.
        {{{127, 0, 0, 2}, 8781}, 10, PeerOwner::Unknown},
        {{{127, 0, 0, 1}, 8782}, 10, PeerOwner::Unknown},
    };
    for (const Case& c : cases) {
        FakeTable table({row(c.bound, NONE, c.process, MIB_TCP_STATE_LISTEN)});
        EXPECT_EQ(platform::listener_owner_in(table.reader(), account_of_process, SERVER), c.expected)
            << "process " << c.process << " port " << c.bound.port;
    }
}

}  // namespace
