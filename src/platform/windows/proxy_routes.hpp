#pragma once
// Which way WinHTTP requests leave the machine: directly, or through a proxy. The user's settings decide
// (a proxy auto-config script, automatic discovery, a named proxy with its exceptions); the decision is
// made once per origin and kept, since on an office network a discovery can take seconds, and it is made
// anew after a request along it could not connect. The loopback never goes through a proxy.
// clang-format off
#include <windows.h>
// clang-format on
#include <winhttp.h>

#include <optional>
#include <string>
#include <string_view>

namespace tavrino::platform {

struct ProxyRoute {
    std::wstring proxy;   // WinHTTP's proxy list; empty: directly
    std::wstring bypass;  // the hosts the proxy is not used for, as the settings list them
};

// True when `host` is this machine's loopback by address (127.0.0.0/8, ::1, with or without brackets) or
// the name "localhost". A name that only looks like an address ("127.example") is not.
bool is_loopback_host(std::wstring_view host);

// The route for requests to `origin` ("https://host:port"), of which `url` is one; `session` serves a
// discovery. Never fails: without usable settings the route is direct.
ProxyRoute proxy_route(HINTERNET session, const std::wstring& origin, std::wstring_view host, const std::wstring& url);

// After a request to `origin` could not connect, or its proxy refused it (407, 502): its next request
// decides the route again.
void forget_proxy_route(const std::wstring& origin);

// The route kept for `origin`, if one is; and keeping one as if it had been decided. For tests, which
// cannot change how the user's settings decide.
std::optional<ProxyRoute> kept_proxy_route(const std::wstring& origin);
void keep_proxy_route(const std::wstring& origin, ProxyRoute route);

}  // namespace tavrino::platform
