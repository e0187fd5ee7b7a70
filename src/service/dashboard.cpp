#include <algorithm>
#include <boost/json.hpp>
#include <deque>

#include "errors/errors.hpp"
#include "json/json.hpp"
#include "platform/local_time.hpp"
#include "records/file_store.hpp"
#include "records/manual.hpp"
#include "records/marks.hpp"
#include "records/screen_cache.hpp"
#include "service/call.hpp"
#include "service/views.hpp"
#include "settings/settings.hpp"

namespace tavrino::service {

namespace {

// A hand-entered notice is listed until two hours after it opens.
constexpr platform::LocalSeconds LISTED_AFTER_OPENING = 2 * 3600;

const bj::array& list_member(const bj::object& object, std::string_view name) {
    static const bj::array none;
    const bj::value* value = json::member(object, name);
    if (value == nullptr || value->is_null()) return none;
    return value->as_array();
}

// A missing `generated` counts as null.
const bj::value& generated_of(const bj::object& data) {
    static const bj::value none;
    const bj::value* generated = json::member(data, "generated");
    return generated ? *generated : none;
}

bool is_marked(const records::MarkSet& marks, const bj::object& row) {
    const bj::value* number = json::member(row, "bid_no");
    const bj::value* order = json::member(row, "bid_ord");
    if (!number || !number->is_string() || !order || !order->is_string()) return false;
    return marks.contains(number->get_string(), order->get_string());
}

void add_rows(std::vector<DashboardRow>& rows, const bj::array& source, const records::MarkSet& marks) {
    rows.reserve(rows.size() + source.size());
    for (const auto& row : source) {
        const bj::object& object = row.as_object();
        rows.push_back({&object, is_marked(marks, object)});
    }
}

// Stores a fresh answer; a new data generation makes the recommendations of service notices stale.
void remember(const std::shared_ptr<const bj::object>& answer) {
    std::lock_guard guard(CACHE.lock);
    if (CACHE.data && !json::same_value(generated_of(*CACHE.data), generated_of(*answer))) {
        std::erase_if(CACHE.rec, [](const auto& entry) { return !entry.first.number.starts_with(MANUAL_PREFIX); });
    }
    CACHE.data = answer;
    CACHE.data_at = std::chrono::system_clock::now();
}

void keep_account(const bj::object& answer) {
    const bj::value* account = json::member(answer, "license");
    if (json::is_empty(account)) return;
    const bj::value* preferences = json::member(answer, "prefs");
    records::set_state({{"license", *account}, {"prefs", json::is_empty(preferences) ? prefs_of() : *preferences}});
}

void add_hand_entered(Dashboard& dashboard, const records::MarkSet& marks, platform::LocalSeconds now) {
    const bj::array& companies = list_member(*dashboard.source, "companies");
    for (const auto& stored : records::manuals()) {
        const bj::object& notice = stored.as_object();
        const bj::value* open = json::member(notice, "open_dt");
        if (!open || !open->is_string()) continue;
        auto opens_at = platform::parse_local_date_time(open->get_string());
        if (!opens_at || *opens_at < now - LISTED_AFTER_OPENING) continue;
        auto record = std::make_shared<const bj::object>(records::manual_record(notice, companies));
        if (json::is_empty(json::member(*record, "eligible"))) continue;
        bool marked = marks.contains(json::as_text(json::member(*record, "bid_no")), "000");
        dashboard.upcoming.push_back({record.get(), marked});
        dashboard.records.push_back(std::move(record));
    }
}

// The sort key of a row: its open_dt as text, empty when missing. Texts are viewed, not copied;
// any other value is written once into `spelled` to keep its text alive.
std::string_view open_time_key(const DashboardRow& row, std::deque<std::string>& spelled) {
    const bj::value* open = json::member(*row.row, "open_dt");
    if (open && open->is_string()) return open->get_string();
    return spelled.emplace_back(json::as_text(open));
}

}  // namespace

bj::value prefs_of() {
    bj::object current = records::state();
    const bj::value* preferences = json::member(current, "prefs");
    if (json::is_empty(preferences)) return bj::object();
    return *preferences;
}

std::shared_ptr<const bj::object> accept_answer(bj::value answer) {
    auto fresh = std::make_shared<const bj::object>(std::move(answer.as_object()));
    remember(fresh);
    keep_account(*fresh);
    return fresh;
}

Dashboard merge_local_records(std::shared_ptr<const bj::object> source, std::optional<std::string> offline) {
    Dashboard dashboard;
    dashboard.source = std::move(source);
    dashboard.offline = std::move(offline);
    records::MarkSet marks = records::marks();
    platform::LocalSeconds now = platform::local_now();
    add_rows(dashboard.upcoming, list_member(*dashboard.source, "upcoming"), marks);
    add_hand_entered(dashboard, marks, now);
    // Stable, so service rows stay before hand-entered rows that open at the same time.
    std::deque<std::string> spelled;
    std::vector<std::pair<std::string_view, DashboardRow>> keyed;
    keyed.reserve(dashboard.upcoming.size());
    for (const auto& row : dashboard.upcoming) keyed.emplace_back(open_time_key(row, spelled), row);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i) dashboard.upcoming[i] = keyed[i].second;
    add_rows(dashboard.results, list_member(*dashboard.source, "results"), marks);
    return dashboard;
}

Dashboard get_data() {
    bj::object request;
    request["prefs"] = prefs_of();
    std::shared_ptr<const bj::object> source;
    std::optional<std::string> offline;
    try {
        source = accept_answer(call("POST", "/v1/data", bj::value(std::move(request)), 240));
    } catch (const ServerDown&) {
        std::lock_guard guard(CACHE.lock);
        if (!CACHE.data) throw;
        source = CACHE.data;
        offline = platform::format_local(*CACHE.data_at, "%H:%M");
    }
    return merge_local_records(std::move(source), std::move(offline));
}

std::string dashboard_json(const Dashboard& dashboard) {
    const bj::object& source = *dashboard.source;
    // The member order of the answer: the source's members, then whichever of offline, upcoming
    // and results it lacked, in that order.
    std::vector<std::string_view> order;
    order.reserve(source.size() + 3);
    for (const auto& entry : source) order.push_back(entry.key());
    auto ensure = [&](std::string_view name) {
        if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
    };
    if (dashboard.offline) ensure("offline");
    ensure("upcoming");
    ensure("results");

    auto write_rows = [](std::string& out, const std::vector<DashboardRow>& rows) {
        out.push_back('[');
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i) out += ", ";
            json::compact_with_member(out, *rows[i].row, "marked", bj::value(rows[i].marked));
        }
        out.push_back(']');
    };

    std::string out;
    out.reserve(1 << 16);
    out.push_back('{');
    bool first = true;
    for (std::string_view name : order) {
        if (!first) out += ", ";
        first = false;
        json::write_string(out, name);
        out += ": ";
        if (name == "upcoming") {
            write_rows(out, dashboard.upcoming);
        } else if (name == "results") {
            write_rows(out, dashboard.results);
        } else if (name == "offline" && dashboard.offline) {
            json::write_string(out, *dashboard.offline);
        } else {
            json::compact_into(out, source.at(name));
        }
    }
    out.push_back('}');
    return out;
}

}  // namespace tavrino::service
