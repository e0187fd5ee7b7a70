#include "platform/http_client.hpp"

#include <algorithm>
#include <cctype>

#include "platform/text.hpp"

// The failure kinds every backend reports, so that the user sees the same name on every platform:
//   URLError             the URL does not open (malformed, or a scheme other than http/https)
//   NameResolutionError  the host name does not resolve
//   ConnectionRefused    nothing listens on the port
//   NetworkUnreachable   no route to the host
//   ConnectionError      the connection could not be set up for another reason
//   TimeoutError         connecting, or a wait for data, took longer than the time-out
//   SSLError             the secure channel failed to set up, the certificate or host name included
//   ConnectionReset      the peer reset the connection
//   RemoteDisconnected   the connection closed before any answer
//   IncompleteRead       the connection closed in the middle of the answer
//   ProtocolError        what came back is not an HTTP answer
//   OSError              any other input/output failure

namespace tavrino::platform {

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [header_name, value] : headers)
        if (text::equal_ignoring_ascii_case(header_name, name)) return value;
    return std::nullopt;
}

}  // namespace tavrino::platform
