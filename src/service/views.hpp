#pragma once
// The views of the service's data: the dashboard, a notice's detail, its recommendation, the search.
// They reach the service only through `call` and merge in the local records.
#include <boost/json/value.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/screen_cache.hpp"

namespace tavrino::service {

namespace bj = boost::json;

// The stored preferences (whatever the state file holds there), or an empty object.
bj::value prefs_of();

// The dashboard answer, shared rather than copied: the cached document stays untouched, and each row is
// written with its `marked` member set on the way out.
struct DashboardRow {
    // The service's row in its written form, or else a record: a hand-entered one held in `records`, or a
    // row of a list the cache keeps as sent.
    const WrittenRow* written = nullptr;
    const WrittenRows* list = nullptr;  // the list `written` belongs to
    const bj::object* record = nullptr;
    bool marked = false;
};
struct Dashboard {
    std::shared_ptr<const DashboardDocument> source;         // the service's answer (fresh or cached)
    std::vector<std::shared_ptr<const bj::object>> records;  // hand-entered records listed in `upcoming`
    std::vector<DashboardRow> upcoming;
    std::vector<DashboardRow> results;
    std::optional<std::string> offline;  // "%H:%M" of the cached copy, when it came from the cache
};
Dashboard get_data();
// The two halves of get_data around the service call: taking in a fresh answer as read (cache, account
// record) and merging the local records into whichever answer is shown.
std::shared_ptr<const DashboardDocument> accept_answer(std::shared_ptr<const DashboardDocument> fresh);
Dashboard merge_local_records(std::shared_ptr<const DashboardDocument> source, std::optional<std::string> offline);
// The answer's bytes: every member of the source in order, `upcoming` and `results` replaced by the
// merged lists, `offline` last when present. write_dashboard hands them over in pieces of about
// `piece_size` bytes, so the whole text need not exist at once; it gives the same bytes every time.
void write_dashboard(const Dashboard& dashboard, const std::function<void(std::string_view)>& write,
                     std::size_t piece_size = 64 * 1024);
std::string dashboard_json(const Dashboard& dashboard);
// The number of bytes write_dashboard gives, without the pass over the rows' text. Throws what writing
// throws: a member or a hand-entered record that JSON cannot write.
std::size_t dashboard_size(const Dashboard& dashboard);

// Query values are sent as UTF-8 with every byte but letters, digits and "_.-~/" as %XX.
std::string percent_encode(std::string_view text);

std::optional<bj::value> notice_detail(std::string_view number, std::string_view order);
std::shared_ptr<const bj::value> recommendation(std::string_view number, std::string_view order, int k);
bj::value find(std::string_view query);

}  // namespace tavrino::service
