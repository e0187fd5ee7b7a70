#pragma once
// The one switch that lets other users of this computer reach the server and the running-copy probe
// trust a copy that is not this user's (peer_check.hpp says why they are kept out).
#include <string>

namespace tavrino::server {

// True when TAVRINO_ALLOW_OTHER_USERS is "1": every connection is served and the running-copy probe
// trusts any copy. Only for tests that drive the Windows program under Wine from Linux processes, whose
// sockets Wine cannot name an owner for. Another user cannot set this user's environment, so the switch
// gives them nothing. Read once.
bool other_users_allowed();

// The line printed before the banner while other users are allowed; empty otherwise.
std::string other_users_notice();

}  // namespace tavrino::server
