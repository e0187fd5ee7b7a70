#pragma once
// One HTTP(S) exchange. Sends exactly the headers given (plus what HTTP itself needs: Host,
// Content-Length), follows no redirect, decodes nothing, verifies certificates and host names.
// On POSIX, SSL_CERT_FILE, when set, names the CA bundle; Windows verifies against its certificate store.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrino::platform {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;
    std::string url;
    Headers headers;
    std::optional<std::string> body;
    // Bounds connecting and each wait for data.
    double timeout_seconds = 90;
};

struct HttpResponse {
    int status = 0;
    Headers headers;
    std::string body;
    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

// No answer was obtained. `kind` is a short name of the failure (see http_client.cpp).
struct HttpFailure : std::runtime_error {
    HttpFailure(std::string failure_kind, const std::string& detail)
        : std::runtime_error(detail), kind(std::move(failure_kind)) {}
    std::string kind;
};

// Once, before any other thread starts.
void http_global_init();

HttpResponse http_exchange(const HttpRequest& request);

}  // namespace tavrino::platform
