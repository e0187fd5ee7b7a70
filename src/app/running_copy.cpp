#include <boost/json.hpp>

#include "app/app.hpp"
#include "json/json.hpp"
#include "platform/http_client.hpp"
#include "settings/settings.hpp"

namespace tavrino::app {

namespace {

constexpr double PROBE_SECONDS = 1.0;

}  // namespace

bool already_running(int port) {
    try {
        std::string host = std::string(HOST) + ":" + std::to_string(port);
        platform::HttpRequest request;
        request.method = "GET";
        request.url = "http://" + host + "/api/ping";
        // The copy's guard accepts this Host; no Origin, as a page would not send one here either.
        request.headers = {{"Host", host}};
        request.timeout_seconds = PROBE_SECONDS;
        platform::HttpResponse response = platform::http_exchange(request);
        if (response.status < 200 || response.status > 299) return false;
        boost::json::value answer = json::parse(response.body);
        const boost::json::value* app = json::member(answer, "app");
        return app && app->is_string() && app->as_string() == APP_ID;
    } catch (...) {
        // Whatever answers there, or fails to, is not a copy of this program.
        return false;
    }
}

}  // namespace tavrino::app
