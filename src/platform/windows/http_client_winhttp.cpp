// One HTTP(S) exchange on WinHTTP, with the same rules as the curl backend: the headers as given, no
// redirect, no decoding, certificates and host names verified (against the Windows certificate store;
// SSL_CERT_FILE has no meaning here), the time-out on connecting and on each wait for data.
//
// Headers WinHTTP adds that cannot be taken off: Host (HTTP/1.1 needs it; a Host given by the caller takes
// its place), after the given headers, and Content-Length when a body is sent (the body's framing). Some
// versions also add a Connection header about keep-alive; it only concerns the connection after the
// answer, and every exchange here closes its own. The service reads none of them as data; curl sends the
// same two, only Host first.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on
#include <winhttp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/http_client.hpp"
#include "platform/text.hpp"
#include "platform/windows/proxy_routes.hpp"
#include "platform/windows/wide.hpp"

namespace tavrino::platform {

namespace {

struct InternetHandleCloser {
    void operator()(HINTERNET handle) const { ::WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetHandleCloser>;

// Which part of the exchange failed: the same error means a different kind before and after the answer began.
enum class Stage { Connect, Exchange, Body };

FailureKind failure_kind(DWORD error, Stage stage) {
    switch (error) {
        case ERROR_WINHTTP_INVALID_URL:
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
            return FailureKind::URLError;
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        case WSAHOST_NOT_FOUND:
        case WSANO_DATA:
            return FailureKind::NameResolutionError;
        case WSAECONNREFUSED:
            return FailureKind::ConnectionRefused;
        case WSAENETUNREACH:
        case WSAEHOSTUNREACH:
            return FailureKind::NetworkUnreachable;
        // WinHTTP does not say why a connection could not be set up (refused, unreachable, blocked).
        case ERROR_WINHTTP_CANNOT_CONNECT:
            return FailureKind::ConnectionError;
        case ERROR_WINHTTP_TIMEOUT:
        case WSAETIMEDOUT:
            return FailureKind::TimeoutError;
        case ERROR_WINHTTP_SECURE_FAILURE:
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        case ERROR_WINHTTP_SECURE_INVALID_CERT:
        case ERROR_WINHTTP_SECURE_INVALID_CA:
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_REVOKED:
        case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
        case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
        case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
            return FailureKind::SSLError;
        case WSAECONNRESET:
        case WSAECONNABORTED:
            return FailureKind::ConnectionReset;
        // The connection ended: before any answer, or in the middle of one.
        case ERROR_WINHTTP_CONNECTION_ERROR:
            return stage == Stage::Body ? FailureKind::IncompleteRead : FailureKind::RemoteDisconnected;
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
        case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
        case ERROR_WINHTTP_RESPONSE_DRAIN_OVERFLOW:
        case ERROR_WINHTTP_REDIRECT_FAILED:
        case ERROR_WINHTTP_INVALID_HEADER:
            return FailureKind::ProtocolError;
        default:
            return FailureKind::OSError;
    }
}

[[noreturn]] void fail(const char* call, Stage stage) {
    DWORD error = ::GetLastError();
    std::string detail = std::string(call) + ": error " + std::to_string(error);
    if (std::string sentence = system_message(error, L"winhttp.dll"); !sentence.empty())
        detail += " (" + sentence + ")";
    throw HttpFailure(failure_kind(error, stage), detail);
}

bool is_web_url(std::string_view url) {
    auto starts_with = [&](std::string_view prefix) {
        return url.size() > prefix.size() && text::equal_ignoring_ascii_case(url.substr(0, prefix.size()), prefix);
    };
    return starts_with("http://") || starts_with("https://");
}

// Header bytes go to WinHTTP one byte per UTF-16 unit, so that they reach the wire unchanged.
std::wstring bytes_as_wide(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    for (unsigned char byte : bytes) out.push_back(static_cast<wchar_t>(byte));
    return out;
}

std::string wide_as_bytes(std::wstring_view units) {
    std::string out;
    out.reserve(units.size());
    for (wchar_t unit : units) out.push_back(static_cast<char>(unit));
    return out;
}

struct Target {
    bool secure;
    std::wstring host;
    INTERNET_PORT port;
    std::wstring path;  // with the query
};

Target crack(const std::string& url) {
    std::wstring wide_url = wide(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
    if (!::WinHttpCrackUrl(wide_url.c_str(), static_cast<DWORD>(wide_url.size()), 0, &parts))
        fail("WinHttpCrackUrl", Stage::Connect);
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        throw HttpFailure(FailureKind::URLError, "not an http or https URL: " + url);
    Target target;
    target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    target.port = parts.nPort;
    target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    target.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.path.empty() || target.path.front() != L'/') target.path.insert(0, L"/");
    if (target.host.empty()) throw HttpFailure(FailureKind::URLError, "no host in the URL: " + url);
    return target;
}

// One session for the whole process, opened at the first exchange and kept: WinHTTP shares it between
// threads. Every request names its own way out (proxy_routes.hpp), so the session itself has no proxy.
HINTERNET process_session() {
    struct Session {
        HINTERNET handle;
        DWORD error;
    };
    static const Session session = [] {
        HINTERNET opened =
            ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
        if (!opened) return Session{nullptr, ::GetLastError()};
        // Bounds the download of a proxy script; each request sets its own time-outs.
        ::WinHttpSetTimeouts(opened, 10000, 10000, 10000, 10000);
        return Session{opened, ERROR_SUCCESS};
    }();
    if (!session.handle) {
        ::SetLastError(session.error);
        fail("WinHttpOpen", Stage::Connect);
    }
    return session.handle;
}

std::wstring origin_of(const Target& target) {
    return (target.secure ? L"https://" : L"http://") + target.host + L":" + std::to_wstring(target.port);
}

void set_option(HINTERNET handle, DWORD option, DWORD value) {
    if (!::WinHttpSetOption(handle, option, &value, sizeof value)) fail("WinHttpSetOption", Stage::Connect);
}

void set_route(HINTERNET request, ProxyRoute& route) {
    if (route.proxy.empty()) return;
    WINHTTP_PROXY_INFO proxy{};
    proxy.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    proxy.lpszProxy = route.proxy.data();
    proxy.lpszProxyBypass = route.bypass.empty() ? nullptr : route.bypass.data();
    if (!::WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &proxy, sizeof proxy))
        fail("WinHttpSetOption", Stage::Connect);
}

// When WinHTTP may sign in with the user's Windows account by itself. Best effort: without it WinHTTP's
// default (intranet hosts only) holds, which is no reason to fail the exchange.
void set_logon_policy(HINTERNET request, DWORD policy) {
    ::WinHttpSetOption(request, WINHTTP_OPTION_AUTOLOGON_POLICY, &policy, sizeof policy);
}

void set_rules(HINTERNET request, double timeout_seconds, const ProxyRoute& route) {
    // No cookies kept, no redirect followed, no authentication answered on the caller's behalf, and no
    // connection kept for later: WinHTTP would otherwise hold the socket open in its pool after the
    // exchange, although nothing here ever reuses it. Through a proxy, authentication stays possible for
    // the proxy's sign-in alone (answer_proxy), and the connection stays open for it: Windows sign-in
    // (NTLM) is a handshake over one connection.
    DWORD disabled = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
    if (route.proxy.empty()) {
        disabled |= WINHTTP_DISABLE_AUTHENTICATION | WINHTTP_DISABLE_KEEP_ALIVE;
    } else {
        set_logon_policy(request, WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH);
    }
    set_option(request, WINHTTP_OPTION_DISABLE_FEATURE, disabled);
    set_option(request, WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER);
    // Each wait (resolving, connecting, sending, the answer's head, each read of the body) gets the whole
    // time-out; the exchange as a whole has none.
    int milliseconds = static_cast<int>(std::clamp(std::lround(timeout_seconds * 1000), 1L, 0x7FFFFFFFL));
    if (!::WinHttpSetTimeouts(request, milliseconds, milliseconds, milliseconds, milliseconds))
        fail("WinHttpSetTimeouts", Stage::Connect);
    set_option(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, static_cast<DWORD>(milliseconds));
    // Automatic decompression (WINHTTP_OPTION_DECOMPRESSION) stays off: bodies come as sent.
}

void add_headers(HINTERNET request, const Headers& headers) {
    for (const auto& [name, value] : headers) {
        std::wstring line = bytes_as_wide(name) + L": " + bytes_as_wide(value);
        // A given Host takes the place of WinHTTP's own; every other header is added as given, in order.
        DWORD how = text::equal_ignoring_ascii_case(name, "Host")
                        ? WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE
                        : WINHTTP_ADDREQ_FLAG_ADD;
        if (!::WinHttpAddRequestHeaders(request, line.c_str(), static_cast<DWORD>(line.size()), how))
            fail("WinHttpAddRequestHeaders", Stage::Connect);
    }
}

int status_of(HINTERNET request) {
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        fail("WinHttpQueryHeaders", Stage::Exchange);
    return static_cast<int>(status);
}

// The answer's headers in their order, from the raw head that WinHTTP keeps.
Headers headers_of(HINTERNET request) {
    DWORD size = 0;
    ::WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                          WINHTTP_NO_HEADER_INDEX);
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) fail("WinHttpQueryHeaders", Stage::Exchange);
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size,
                               WINHTTP_NO_HEADER_INDEX))
        fail("WinHttpQueryHeaders", Stage::Exchange);
    raw.resize(size / sizeof(wchar_t));
    std::string head = wide_as_bytes(raw);

    Headers headers;
    auto trim_spaces = [](std::string_view text) {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
        return text;
    };
    std::string_view rest = head;
    bool status_line = true;
    while (!rest.empty()) {
        auto end = rest.find("\r\n");
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        if (status_line || line.empty()) {
            status_line = false;
            continue;
        }
        if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
            headers.back().second += " ";
            headers.back().second += trim_spaces(line);
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim_spaces(line.substr(colon + 1))));
        }
    }
    return headers;
}

// Hands the body to the sink as it arrives; returns how many bytes it had.
std::uint64_t pass_body(HINTERNET request, HttpAnswerSink& sink) {
    std::uint64_t received = 0;
    std::string buffer(65536, '\0');
    for (;;) {
        DWORD count = 0;
        if (!::WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &count))
            fail("WinHttpReadData", Stage::Body);
        if (count == 0) return received;
        received += count;
        sink.piece(std::string_view(buffer.data(), count));
    }
}

// A whole number of bytes declared by Content-Length, or nothing when absent or not one number.
std::optional<std::uint64_t> declared_length(const Headers& headers) {
    auto value = find_header(headers, "Content-Length");
    if (!value || value->empty() || value->size() > 18) return std::nullopt;
    std::uint64_t length = 0;
    for (char digit : *value) {
        if (digit < '0' || digit > '9') return std::nullopt;
        length = length * 10 + static_cast<std::uint64_t>(digit - '0');
    }
    return length;
}

bool answer_has_body(const std::string& method, int status) {
    return method != "HEAD" && status >= 200 && status != 204 && status != 304;
}

// Sends the request and waits for the answer's head. A send that fails forgets the route: the network may
// have changed under it (another office, a proxy gone), so the next request decides it again.
void send_and_receive(HINTERNET exchange, const HttpRequest& request, const std::wstring& origin) {
    // Given with its size, so an empty body is still sent (as zero bytes with Content-Length: 0).
    void* body = request.body ? const_cast<char*>(request.body->data()) : WINHTTP_NO_REQUEST_DATA;
    DWORD body_size = request.body ? static_cast<DWORD>(request.body->size()) : 0;
    if (!::WinHttpSendRequest(exchange, WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, body_size, body_size, 0)) {
        DWORD error = ::GetLastError();
        forget_proxy_route(origin);
        ::SetLastError(error);
        fail("WinHttpSendRequest", Stage::Connect);
    }
    if (!::WinHttpReceiveResponse(exchange, nullptr)) fail("WinHttpReceiveResponse", Stage::Exchange);
}

// The Windows sign-in scheme the proxy offers (Negotiate before NTLM), or 0 when it offers neither: any
// other scheme would need the user's password, which the program never asks for.
DWORD windows_sign_in_scheme(HINTERNET refused) {
    DWORD supported = 0;
    DWORD first = 0;
    DWORD target = 0;
    if (!::WinHttpQueryAuthSchemes(refused, &supported, &first, &target) || target != WINHTTP_AUTH_TARGET_PROXY)
        return 0;
    if (supported & WINHTTP_AUTH_SCHEME_NEGOTIATE) return WINHTTP_AUTH_SCHEME_NEGOTIATE;
    if (supported & WINHTTP_AUTH_SCHEME_NTLM) return WINHTTP_AUTH_SCHEME_NTLM;
    return 0;
}

// What a proxy's refusal means. A 407 is answered once with the user's Windows sign-in where the proxy
// takes it (the default credentials, allowed for this request only). A 407 that stays, or a 502 (the
// proxy could not reach the service), forgets the route as a failed send does; the 407 then fails the
// exchange, naming the proxy, since the service was never reached.
void answer_proxy(HINTERNET exchange, const HttpRequest& request, const ProxyRoute& route, const std::wstring& origin) {
    int status = status_of(exchange);
    if (status == HTTP_STATUS_PROXY_AUTH_REQ) {
        if (DWORD scheme = windows_sign_in_scheme(exchange)) {
            set_logon_policy(exchange, WINHTTP_AUTOLOGON_SECURITY_LEVEL_LOW);
            if (::WinHttpSetCredentials(exchange, WINHTTP_AUTH_TARGET_PROXY, scheme, nullptr, nullptr, nullptr)) {
                send_and_receive(exchange, request, origin);
                status = status_of(exchange);
            }
        }
    }
    if (status != HTTP_STATUS_PROXY_AUTH_REQ && status != HTTP_STATUS_BAD_GATEWAY) return;
    forget_proxy_route(origin);
    if (status == HTTP_STATUS_PROXY_AUTH_REQ)
        throw HttpFailure(FailureKind::ProxyAuthenticationRequired,
                          "the proxy " + narrow(route.proxy) + " refused the request (407)", narrow(route.proxy));
}

}  // namespace

void http_global_init() {}

void http_exchange(const HttpRequest& request, HttpAnswerSink& sink) {
    if (!is_web_url(request.url)) throw HttpFailure(FailureKind::URLError, "not an http or https URL: " + request.url);
    Target target = crack(request.url);

    // One connection per exchange; only the session and the route are kept between calls.
    HINTERNET session = process_session();
    std::wstring origin = origin_of(target);
    ProxyRoute route = proxy_route(session, origin, target.host, wide(request.url));
    InternetHandle connection(::WinHttpConnect(session, target.host.c_str(), target.port, 0));
    if (!connection) fail("WinHttpConnect", Stage::Connect);
    std::wstring method = wide(request.method);
    // No accept types: WinHTTP then sends no Accept header of its own.
    InternetHandle handle(::WinHttpOpenRequest(connection.get(), method.c_str(), target.path.c_str(), nullptr,
                                               WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                               target.secure ? WINHTTP_FLAG_SECURE : 0));
    if (!handle) fail("WinHttpOpenRequest", Stage::Connect);
    HINTERNET exchange = handle.get();
    set_route(exchange, route);
    set_rules(exchange, request.timeout_seconds, route);
    add_headers(exchange, request.headers);
    send_and_receive(exchange, request, origin);
    if (!route.proxy.empty()) answer_proxy(exchange, request, route, origin);

    int status = status_of(exchange);
    Headers headers = headers_of(exchange);
    sink.head(status, headers);
    std::uint64_t received = pass_body(exchange, sink);
    // WinHTTP ends the body quietly when the connection closes early; the declared length tells.
    if (answer_has_body(request.method, status)) {
        if (auto length = declared_length(headers); length && received < *length)
            throw HttpFailure(FailureKind::IncompleteRead, "the answer ended after " + std::to_string(received) +
                                                               " of " + std::to_string(*length) + " bytes");
    }
}

}  // namespace tavrino::platform
