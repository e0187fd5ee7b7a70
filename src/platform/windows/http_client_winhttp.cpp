#include "platform/http_client.hpp"

namespace tavrino::platform {

void http_global_init() {}

HttpResponse http_exchange(const HttpRequest&) {
    throw HttpFailure("OSError", "the WinHTTP client is not built yet");
}

}  // namespace tavrino::platform
