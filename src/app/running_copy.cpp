#include <algorithm>
#include <boost/json.hpp>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "app/app.hpp"
#include "json/json.hpp"
#include "platform/http_client.hpp"
#include "platform/peer_owner.hpp"
#include "server/other_users.hpp"
#include "settings/settings.hpp"

namespace tavrino::app {

namespace {

constexpr double PROBE_SECONDS = 1.0;

// Only a copy this very account runs is handed over to: another user's copy would show this user its
// records and act with its token. Such a copy is passed over like any program holding the port, and
// nothing is sent to it.
bool own_listener(int port) {
    if (server::other_users_allowed()) return true;
    platform::TcpEnd listening;
    listening.port = static_cast<std::uint16_t>(port);
    // HOST is a dotted IPv4 address.
    std::string_view rest = HOST;
    for (std::uint8_t& byte : listening.address) {
        auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), byte);
        if (error != std::errc()) return false;
        rest.remove_prefix(std::min(rest.size(), static_cast<std::size_t>(end - rest.data()) + 1));
    }
    return platform::listener_owner(listening) == platform::PeerOwner::SameUser;
}

}  // namespace

bool already_running(int port) {
    try {
        if (!own_listener(port)) return false;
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
