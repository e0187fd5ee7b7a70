// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on
#include "platform/windows/proxy_routes.hpp"

#include <ws2tcpip.h>

#include <map>
#include <mutex>

#include "platform/text.hpp"
#include "platform/windows/wide.hpp"

namespace tavrino::platform {

namespace {

std::mutex routes_lock;
std::map<std::wstring, ProxyRoute> routes;

// Frees the texts WinHTTP hands over, on every path.
struct GlobalText {
    wchar_t* text = nullptr;
    ~GlobalText() {
        if (text) ::GlobalFree(text);
    }
    std::wstring value() const { return text ? std::wstring(text) : std::wstring(); }
};

ProxyRoute route_of(const WINHTTP_PROXY_INFO& info) {
    GlobalText proxy{info.lpszProxy};
    GlobalText bypass{info.lpszProxyBypass};
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return {};
    return {proxy.value(), bypass.value()};
}

// What the user's settings say for this URL: a script's answer (found by discovery or named), else
// the named proxy, else directly. A script that cannot be found or run falls back as browsers do.
ProxyRoute decide_route(HINTERNET session, const std::wstring& url) {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings{};
    if (!::WinHttpGetIEProxyConfigForCurrentUser(&settings)) {
        // No settings of the user's: the machine's own (netsh winhttp).
        WINHTTP_PROXY_INFO machine{};
        return ::WinHttpGetDefaultProxyConfiguration(&machine) ? route_of(machine) : ProxyRoute{};
    }
    GlobalText script{settings.lpszAutoConfigUrl};
    GlobalText proxy{settings.lpszProxy};
    GlobalText bypass{settings.lpszProxyBypass};
    if (settings.fAutoDetect || script.text) {
        WINHTTP_AUTOPROXY_OPTIONS options{};
        if (settings.fAutoDetect) {
            options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
            options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        }
        if (script.text) {
            options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
            options.lpszAutoConfigUrl = script.text;
        }
        options.fAutoLogonIfChallenged = TRUE;
        WINHTTP_PROXY_INFO found{};
        if (::WinHttpGetProxyForUrl(session, url.c_str(), &options, &found)) return route_of(found);
    }
    return {proxy.value(), bypass.value()};
}

}  // namespace

bool is_loopback_host(std::wstring_view host) {
    if (host.size() > 2 && host.front() == L'[' && host.back() == L']') host = host.substr(1, host.size() - 2);
    if (text::equal_ignoring_ascii_case(narrow(host), "localhost")) return true;
    std::wstring address(host);
    IN_ADDR version4{};
    if (::InetPtonW(AF_INET, address.c_str(), &version4) == 1) return version4.S_un.S_un_b.s_b1 == 127;
    IN6_ADDR version6{};
    if (::InetPtonW(AF_INET6, address.c_str(), &version6) == 1) return IN6_IS_ADDR_LOOPBACK(&version6);
    return false;
}

ProxyRoute proxy_route(HINTERNET session, const std::wstring& origin, std::wstring_view host, const std::wstring& url) {
    {
        std::lock_guard guard(routes_lock);
        if (auto known = routes.find(origin); known != routes.end()) return known->second;
    }
    // The running-copy probe and a local service must reach this machine. (Never kept, so the lookup
    // above finds only what a test kept on purpose.)
    if (is_loopback_host(host)) return {};
    // Decided without the lock: a discovery may take seconds, and other origins need not wait for it.
    // Two first requests at once both decide; the same answer is kept.
    ProxyRoute route = decide_route(session, url);
    std::lock_guard guard(routes_lock);
    routes.insert_or_assign(origin, route);
    return route;
}

void forget_proxy_route(const std::wstring& origin) {
    std::lock_guard guard(routes_lock);
    routes.erase(origin);
}

std::optional<ProxyRoute> kept_proxy_route(const std::wstring& origin) {
    std::lock_guard guard(routes_lock);
    if (auto known = routes.find(origin); known != routes.end()) return known->second;
    return std::nullopt;
}

void keep_proxy_route(const std::wstring& origin, ProxyRoute route) {
    std::lock_guard guard(routes_lock);
    routes.insert_or_assign(origin, std::move(route));
}

}  // namespace tavrino::platform
