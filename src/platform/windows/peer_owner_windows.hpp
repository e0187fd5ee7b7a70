#pragma once
// The parts of the Windows owner lookup that tests drive with tables and accounts of their own, since
// Wine shows neither another user nor the system's account: reading the extended TCP table, finding a
// socket's row in it, and telling an account from this process's.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on
#include <iphlpapi.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "platform/peer_owner.hpp"

namespace tavrino::platform {

enum class Account { ThisAccount, SystemAccount, OtherAccount };

// Whose `user` is, seen from this process's user `own`: LocalSystem is the system's account.
Account account_of(PSID user, PSID own);

// Reads the table as GetExtendedTcpTable does: fills `buffer` when `*size` is enough, else sets `*size`
// to what is needed and answers ERROR_INSUFFICIENT_BUFFER.
using TableReader = std::function<DWORD(void* buffer, DWORD* size)>;

// The whole table, read again in a larger buffer while it grows between the size query and the read;
// nothing when it cannot be read.
std::optional<std::vector<std::byte>> read_tcp_table(const TableReader& read);

// The account running a process; nothing when the process or its token cannot be opened.
using ProcessAccount = std::function<std::optional<Account>(DWORD process_id)>;

// connection_owner and listener_owner over a given table and way of naming a process's account.
PeerOwner connection_owner_in(const TableReader& read, const ProcessAccount& account_of_process, const TcpEnd& local,
                              const TcpEnd& remote);
PeerOwner listener_owner_in(const TableReader& read, const ProcessAccount& account_of_process, const TcpEnd& listening);

}  // namespace tavrino::platform
