/*
 * Holds the HTTP parts shared by every backend: the names users see for failure kinds, the header
 * lookup that ignores case, and the form of http_exchange that collects the whole answer. That
 * form wraps the streaming exchange in a sink that records status and headers and appends each
 * body piece, then moves the response out.
 */
#include "platform/http_client.hpp"

#include <algorithm>
#include <cctype>

#include "platform/text.hpp"

namespace tavrino::platform {

// Each named kind returns its own spelling. OSError breaks out to share the fallback return, so
// any value outside the listed cases also reads as OSError.
std::string_view failure_name(FailureKind kind) {
    switch (kind) {
        case FailureKind::URLError:
            return "URLError";
        case FailureKind::NameResolutionError:
            return "NameResolutionError";
        case FailureKind::ConnectionRefused:
            return "ConnectionRefused";
        case FailureKind::NetworkUnreachable:
            return "NetworkUnreachable";
        case FailureKind::ConnectionError:
            return "ConnectionError";
        case FailureKind::TimeoutError:
            return "TimeoutError";
        case FailureKind::SSLError:
            return "SSLError";
        case FailureKind::ConnectionReset:
            return "ConnectionReset";
        case FailureKind::RemoteDisconnected:
            return "RemoteDisconnected";
        case FailureKind::IncompleteRead:
            return "IncompleteRead";
        case FailureKind::ProtocolError:
            return "ProtocolError";
        case FailureKind::ProxyAuthenticationRequired:
            return "ProxyAuthenticationRequired";
        case FailureKind::OSError:
            break;
    }
    return "OSError";
}

// Scans in list order, so the earliest of duplicate names wins. An absent name gives nothing
// rather than an empty value.
std::optional<std::string> find_header(const Headers& headers, std::string_view name) {
    for (const auto& [header_name, value] : headers)
        if (text::equal_ignoring_ascii_case(header_name, name)) return value;
    return std::nullopt;
}

HttpResponse http_exchange(const HttpRequest& request) {
    struct Collector final : HttpAnswerSink {
        HttpResponse response;
        void head(int status, const Headers& headers) override {
            response.status = status;
            response.headers = headers;
        }
        // Pieces are appended in arrival order; an empty body appends none and leaves the body
        // empty.
        void piece(std::string_view bytes) override { response.body.append(bytes); }
    } collector;
    http_exchange(request, collector);
    return std::move(collector.response);
}

}  // namespace tavrino::platform
