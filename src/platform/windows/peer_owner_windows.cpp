// The owner of a loopback socket from the system's extended TCP table (IPv4, with owning process ids),
// then that process's user from its token. Windows offers no lookup of one socket: the table is read
// whole, once per question.
#include "platform/windows/peer_owner_windows.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tavrino::platform {

namespace {

// The table is read again this many times at most when it keeps outgrowing the buffer.
constexpr int TABLE_READS = 8;

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_) ::CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// The TOKEN_USER of a token, in a buffer of its own; nothing when it cannot be read.
std::optional<std::vector<std::byte>> token_user(HANDLE token) {
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) return std::nullopt;
    std::vector<std::byte> user(size);
    if (!::GetTokenInformation(token, TokenUser, user.data(), size, &size)) return std::nullopt;
    return user;
}

PSID sid_in(std::vector<std::byte>& user) {
    return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

std::optional<std::vector<std::byte>> process_user(HANDLE process) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return std::nullopt;
    Handle owned(token);
    return token_user(token);
}

// This process's user, read once.
PSID own_user() {
    static std::optional<std::vector<std::byte>> own = process_user(::GetCurrentProcess());
    return own ? sid_in(*own) : nullptr;
}

std::optional<Account> account_of_process(DWORD process_id) {
    Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
    if (!process.get()) return std::nullopt;
    std::optional<std::vector<std::byte>> user = process_user(process.get());
    PSID own = own_user();
    if (!user || !own) return std::nullopt;
    return account_of(sid_in(*user), own);
}

TableReader system_table(TCP_TABLE_CLASS kind) {
    return [kind](void* buffer, DWORD* size) { return ::GetExtendedTcpTable(buffer, size, FALSE, AF_INET, kind, 0); };
}

SocketRow row_of(const MIB_TCPROW_OWNER_PID& row) {
    return {end_from_table(row.dwLocalAddr, row.dwLocalPort), end_from_table(row.dwRemoteAddr, row.dwRemotePort)};
}

// The process owning the first row that `matches`; nothing when the table cannot be read or has none.
template <typename Matches>
std::optional<DWORD> owning_process(const TableReader& read, Matches matches) {
    std::optional<std::vector<std::byte>> table = read_tcp_table(read);
    if (!table || table->size() < sizeof(DWORD)) return std::nullopt;
    const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table->data());
    // Never past the buffer, whatever the count says.
    std::size_t room = (table->size() - offsetof(MIB_TCPTABLE_OWNER_PID, table)) / sizeof(MIB_TCPROW_OWNER_PID);
    std::size_t count = std::min<std::size_t>(rows->dwNumEntries, room);
    for (std::size_t at = 0; at < count; ++at)
        if (matches(rows->table[at])) return rows->table[at].dwOwningPid;
    return std::nullopt;
}

}  // namespace

Account account_of(PSID user, PSID own) {
    if (::EqualSid(user, own)) return Account::ThisAccount;
    if (::IsWellKnownSid(user, WinLocalSystemSid)) return Account::SystemAccount;
    return Account::OtherAccount;
}

std::optional<std::vector<std::byte>> read_tcp_table(const TableReader& read) {
    std::vector<std::byte> buffer;
    DWORD size = 0;
    for (int attempt = 0; attempt < TABLE_READS; ++attempt) {
        DWORD status = read(buffer.empty() ? nullptr : buffer.data(), &size);
        if (status == NO_ERROR && !buffer.empty()) return buffer;
        if (status != NO_ERROR && status != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
        // Connections keep arriving between two reads: room for some more than asked for.
        DWORD needed = std::max<DWORD>(size, sizeof(MIB_TCPTABLE_OWNER_PID));
        buffer.assign(needed + needed / 8 + 16 * sizeof(MIB_TCPROW_OWNER_PID), std::byte{0});
        size = static_cast<DWORD>(buffer.size());
    }
    return std::nullopt;
}

PeerOwner connection_owner_in(const TableReader& read, const ProcessAccount& account_of_process, const TcpEnd& local,
                              const TcpEnd& remote) {
    std::optional<DWORD> process =
        owning_process(read, [&](const MIB_TCPROW_OWNER_PID& row) { return is_other_end(row_of(row), local, remote); });
    if (!process) return PeerOwner::Unknown;
    std::optional<Account> account = account_of_process(*process);
    // A process this user may not open is another account's, as a rule.
    if (!account || *account == Account::OtherAccount) return PeerOwner::OtherUser;
    return PeerOwner::SameUser;
}

PeerOwner listener_owner_in(const TableReader& read, const ProcessAccount& account_of_process,
                            const TcpEnd& listening) {
    std::optional<DWORD> process =
        owning_process(read, [&](const MIB_TCPROW_OWNER_PID& row) { return listens_at(row_of(row), listening); });
    if (!process) return PeerOwner::Unknown;
    std::optional<Account> account = account_of_process(*process);
    return account == Account::ThisAccount ? PeerOwner::SameUser : PeerOwner::OtherUser;
}

PeerOwner connection_owner(const TcpEnd& local, const TcpEnd& remote) {
    return connection_owner_in(system_table(TCP_TABLE_OWNER_PID_CONNECTIONS), account_of_process, local, remote);
}

PeerOwner listener_owner(const TcpEnd& listening) {
    return listener_owner_in(system_table(TCP_TABLE_OWNER_PID_LISTENER), account_of_process, listening);
}

}  // namespace tavrino::platform
