#pragma once
// The views of the service's data: the dashboard, a notice's detail, its recommendation, the search.
// They reach the service only through `call` and merge in the local records.
#include <boost/json/value.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrino::service {

namespace bj = boost::json;

// The stored preferences (whatever the state file holds there), or an empty object.
bj::value prefs_of();

// The dashboard answer, shared rather than copied: the cached document stays untouched, and each row is
// written with its `marked` member set on the way out.
struct DashboardRow {
    const bj::object* row;  // the service's row, or a hand-entered record held in `records`
    bool marked;
};
struct Dashboard {
    std::shared_ptr<const bj::object> source;                // the service's answer (fresh or cached)
    std::vector<std::shared_ptr<const bj::object>> records;  // hand-entered records listed in `upcoming`
    std::vector<DashboardRow> upcoming;
    std::vector<DashboardRow> results;
    std::optional<std::string> offline;  // "%H:%M" of the cached copy, when it came from the cache
};
Dashboard get_data();
// The two halves of get_data around the service call: taking in a fresh answer (cache, account record)
// and merging the local records into whichever answer is shown.
std::shared_ptr<const bj::object> accept_answer(bj::value answer);
Dashboard merge_local_records(std::shared_ptr<const bj::object> source, std::optional<std::string> offline);
// The answer's bytes: every member of the source in order, `upcoming` and `results` replaced by the
// merged lists, `offline` last when present.
std::string dashboard_json(const Dashboard& dashboard);

// Query values are sent as UTF-8 with every byte but letters, digits and "_.-~/" as %XX.
std::string percent_encode(std::string_view text);

std::optional<bj::value> notice_detail(std::string_view number, std::string_view order);
std::shared_ptr<const bj::value> recommendation(std::string_view number, std::string_view order, int k);
bj::value find(std::string_view query);

}  // namespace tavrino::service
