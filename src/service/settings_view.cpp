/*
 * Builds the settings screen from the stored account and preferences, saves preferences through
 * the service, and checks for a newer client. settings_for_ui first refreshes the account from the
 * service; when the service is down or errs, it keeps the stored record. Saving posts the
 * preferences, stores what the service confirms, drops the cached dashboard and returns a fresh
 * settings view. Version checks compare runs of digits by numeric value.
 */
#include "service/settings_view.hpp"

#include <algorithm>
#include <boost/json.hpp>

#include "errors/errors.hpp"
#include "json/json.hpp"
#include "records/account.hpp"
#include "records/file_store.hpp"
#include "records/screen_cache.hpp"
#include "service/call.hpp"
#include "service/transport.hpp"
#include "settings/settings.hpp"

namespace tavrino::service {

namespace {

// Refreshes the stored account record and preferences from the service; keeps them when it cannot.
bj::object refreshed_account(bj::object& current) {
    bj::object account = records::account_record(current);
    bj::value answer;
    try {
        // Only ServerDown and ServerError are caught here; any other failure goes up to the
        // caller.
        answer = call("GET", "/v1/license");
    } catch (const ServerDown&) {
        return account;
    } catch (const ServerError&) {
        return account;
    }
    const bj::object& fresh = answer.as_object();
    account = fresh.at("license").as_object();
    const bj::value* preferences = json::member(fresh, "prefs");
    const bj::value* stored = json::member(current, "prefs");
    // Empty preferences from the service keep the stored ones, or null when none are stored.
    bj::value kept = json::is_empty(preferences) ? (stored ? *stored : bj::value(nullptr)) : *preferences;
    records::set_state({{"license", account}, {"prefs", kept}});
    // `current` is reloaded so that settings_for_ui reads the preferences just stored, not the
    // ones it passed in.
    current = records::state();
    return account;
}

bool mechanical_licence(const bj::object& profile) {
    const bj::value* keywords = json::member(profile, "license_kw");
    // A missing, empty or non-array keyword list counts as false.
    if (json::is_empty(keywords) || !keywords->is_array()) return false;
    return std::any_of(keywords->get_array().begin(), keywords->get_array().end(), [](const bj::value& keyword) {
        return keyword.is_string() && std::string_view(keyword.get_string()).find("기계") != std::string_view::npos;
    });
}

bj::array company_entries(const bj::object& account) {
    bj::array entries = records::keyed_companies(account, {"name", "bizno", "industry"});
    const bj::array& profiles = records::company_profiles(account);
    // Entries and profiles are paired by index, so both must list the companies in the same order,
    // with at least as many profiles as entries.
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i].as_object()["only_own_license"] = mechanical_licence(profiles[i].as_object());
    return entries;
}

}  // namespace

bj::object settings_for_ui() {
    bj::object current = records::state();
    bj::object account = refreshed_account(current);
    const bj::value* preferences = json::member(current, "prefs");
    const bj::value* province = json::member(account, "province");

    bj::object view;
    view["mode"] = "client";
    view["license"] = account;
    // Absent or empty preferences show as an empty object.
    view["prefs"] = json::is_empty(preferences) ? bj::value(bj::object()) : *preferences;
    view["version"] = CLIENT_VERSION;
    view["data_dir"] = DATA;
    view["home_province"] = province ? *province : bj::value("");
    view["companies"] = company_entries(account);
    return view;
}

bj::object save_prefs(const bj::value& body) {
    const bj::value* sent = json::member(body, "prefs");
    // Anything but an object under `prefs` is sent as an empty object.
    bj::value preferences = sent && sent->is_object() ? *sent : bj::value(bj::object());
    // A number too large for JSON (1e999 reads as infinite) cannot be sent on: the request is malformed.
    if (!json::all_finite(preferences)) throw InputError("요청 형식이 이상해요.");
    bj::object request;
    request["prefs"] = preferences;
    bj::value answer = call("POST", "/v1/prefs", bj::value(std::move(request)));
    const bj::value* confirmed = json::member(answer, "prefs");
    // The service's confirmed preferences are stored when it returns any; otherwise the ones sent
    // are stored.
    records::set_state({{"prefs", json::is_empty(confirmed) ? preferences : *confirmed}});
    // The next dashboard load must ask the service with the new preferences.
    CACHE.forget_dashboard();
    return settings_for_ui();
}

std::vector<std::string> version_sequence(std::string_view version) {
    std::vector<std::string> numbers;
    std::size_t position = 0;
    while (position < version.size()) {
        // Every non-digit only separates numbers. "v1.02.0-rc3" gives 1, 2, 0, 3.
        if (version[position] < '0' || version[position] > '9') {
            ++position;
            continue;
        }
        std::size_t start = position;
        while (position < version.size() && version[position] >= '0' && version[position] <= '9') ++position;
        std::string_view digits = version.substr(start, position - start);
        auto first_significant = digits.find_first_not_of('0');
        // Leading zeros are stripped: "007" becomes "7", and an all-zero run such as "000" becomes
        // "0".
        numbers.emplace_back(first_significant == std::string_view::npos ? "0" : digits.substr(first_significant));
    }
    return numbers;
}

bool version_newer(std::string_view latest, std::string_view current) {
    // Without leading zeros, a shorter run is the smaller number, and equal lengths compare digit
    // by digit. "9" is below "10" because it is shorter.
    auto by_value = [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    };
    auto latest_numbers = version_sequence(latest);
    auto current_numbers = version_sequence(current);
    // A prefix compares as smaller, so 1.2 → 1.2.1 is newer, while 1.2.0 against a latest of 1.2
    // is not.
    return std::lexicographical_compare(current_numbers.begin(), current_numbers.end(), latest_numbers.begin(),
                                        latest_numbers.end(), by_value);
}

bj::object update_check() {
    bj::object answer;
    answer["current"] = CLIENT_VERSION;
    ServiceAnswer reply;
    try {
        // The ping uses an 8-second timeout; when the service is unreachable, the answer just
        // reports nothing newer.
        reply = _http("GET", "/v1/ping", std::nullopt, {}, 8);
    } catch (const ServerDown&) {
        answer["newer"] = false;
        answer["found"] = nullptr;
        answer["client"] = true;
        return answer;
    }
    const bj::value* latest_member = json::member(reply.j, "client_latest");
    // A non-success status gives an error object without `client_latest`, so no newer version is
    // reported.
    std::string latest = json::is_empty(reply.j) ? std::string() : json::as_text(latest_member);
    bool newer = !latest.empty() && version_newer(latest, CLIENT_VERSION);
    const bj::value* download = json::member(reply.j, "download_url");
    answer["newer"] = newer;
    answer["found"] = newer ? bj::value(bj::object{{"version", latest}}) : bj::value(nullptr);
    // A missing download link is given as an empty text.
    answer["download_url"] = download ? *download : bj::value("");
    answer["client"] = true;
    return answer;
}

}  // namespace tavrino::service
