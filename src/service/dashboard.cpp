/*
 * Builds the dashboard a view shows and writes it out as JSON. get_data posts the stored prefs and
 * reads the answer through a DashboardReader; accept_answer caches it and keeps the account, and
 * when the service cannot be reached the cached answer is used with the time it was stored.
 * merge_local_records lays hand-entered notices and the stored marks over the service rows, and
 * walk_dashboard writes the result in pieces or only measures it. Rows point into the source
 * document and into dashboard.records, so both must outlive them.
 */
#include <algorithm>
#include <boost/json.hpp>
#include <deque>

#include "errors/errors.hpp"
#include "json/json.hpp"
#include "platform/local_time.hpp"
#include "platform/memory.hpp"
#include "records/file_store.hpp"
#include "records/manual.hpp"
#include "records/marks.hpp"
#include "records/screen_cache.hpp"
#include "service/call.hpp"
#include "service/dashboard_document.hpp"
#include "service/dashboard_reader.hpp"
#include "service/views.hpp"
#include "settings/settings.hpp"

namespace tavrino::service {

namespace {

// A hand-entered notice is listed until two hours after it opens.
constexpr platform::LocalSeconds LISTED_AFTER_OPENING = 2 * 3600;

// A missing or null member reads as an empty list; the static array outlives every call, so the
// returned reference stays valid.
const bj::array& list_member(const bj::object& object, std::string_view name) {
    static const bj::array none;
    const bj::value* value = json::member(object, name);
    if (value == nullptr || value->is_null()) return none;
    return value->as_array();
}

// A row is marked only when both bid_no and bid_ord are texts; a row with either one missing or
// holding a number is never marked.
bool is_marked(const records::MarkSet& marks, const bj::object& row) {
    const bj::value* number = json::member(row, "bid_no");
    const bj::value* order = json::member(row, "bid_ord");
    if (!number || !number->is_string() || !order || !order->is_string()) return false;
    return marks.contains(number->get_string(), order->get_string());
}

// The rows of one list: the written rows when the cache keeps the list so, else the list as sent.
void add_rows(std::vector<DashboardRow>& rows, const DashboardDocument& source, std::string_view name,
              const std::optional<WrittenRows> DashboardDocument::*written_rows, const records::MarkSet& marks) {
    // Written rows whose bid_no or bid_ord was not text have no mark key and are never marked.
    if (const auto& written = source.*written_rows) {
        rows.reserve(rows.size() + written->rows.size());
        for (const auto& row : written->rows) {
            bool marked = row.has_mark_key && marks.contains(written->number(row), written->order(row));
            rows.push_back({&row, &*written, nullptr, marked});
        }
        return;
    }
    const bj::array& list = list_member(source.members, name);
    rows.reserve(rows.size() + list.size());
    for (const auto& row : list) {
        const bj::object& object = row.as_object();
        rows.push_back({nullptr, nullptr, &object, is_marked(marks, object)});
    }
}

// An answer without a license leaves the stored state untouched. With one, the state becomes that
// license with the answer's prefs, or with the prefs already stored when the answer sends none.
void keep_account(const bj::object& answer) {
    const bj::value* account = json::member(answer, "license");
    if (json::is_empty(account)) return;
    const bj::value* preferences = json::member(answer, "prefs");
    records::set_state({{"license", *account}, {"prefs", json::is_empty(preferences) ? prefs_of() : *preferences}});
}

void add_hand_entered(Dashboard& dashboard, const records::MarkSet& marks, platform::LocalSeconds now) {
    const bj::array& companies = list_member(dashboard.source->members, "companies");
    for (const auto& stored : records::manuals()) {
        const bj::object& notice = stored.as_object();
        const bj::value* open = json::member(notice, "open_dt");
        if (!open || !open->is_string()) continue;
        auto opens_at = platform::parse_local_date_time(open->get_string());
        // A notice stays listed while now is at most two hours past its opening: at 14:00, one
        // opening at 12:00 stays and one opening at 11:59 is dropped, as is one whose open_dt does
        // not parse.
        if (!opens_at || *opens_at < now - LISTED_AFTER_OPENING) continue;
        auto record = std::make_shared<const bj::object>(records::manual_record(notice, companies));
        if (json::is_empty(json::member(*record, "eligible"))) continue;
        bool marked = marks.contains(json::as_text(json::member(*record, "bid_no")), "000");
        dashboard.upcoming.push_back({nullptr, nullptr, record.get(), marked});
        // The row keeps only the raw pointer taken above; moving the shared record into
        // dashboard.records keeps that object alive, and in place, for as long as the dashboard.
        dashboard.records.push_back(std::move(record));
    }
}

// The sort key of a row: its open_dt as text, empty when missing. Texts are viewed, not copied;
// any other value is written once into `spelled` to keep its text alive.
std::string_view open_time_key(const DashboardRow& row, std::deque<std::string>& spelled) {
    if (row.written) return row.list->open_time(*row.written);
    const bj::value* open = json::member(*row.record, "open_dt");
    if (open && open->is_string()) return open->get_string();
    // A std::deque keeps its elements in place as it grows, so the views handed out for earlier
    // rows stay valid.
    return spelled.emplace_back(json::as_text(open));
}

// One row of `upcoming` or `results` with its `marked` member set.
void write_dashboard_row(std::string& out, const DashboardRow& row) {
    if (row.written) return write_row(out, *row.list, *row.written, row.marked);
    json::compact_with_member(out, *row.record, "marked", bj::value(row.marked));
}

}  // namespace

bj::value prefs_of() {
    bj::object current = records::state();
    const bj::value* preferences = json::member(current, "prefs");
    if (json::is_empty(preferences)) return bj::object();
    return *preferences;
}

std::shared_ptr<const DashboardDocument> accept_answer(std::shared_ptr<const DashboardDocument> fresh) {
    CACHE.store_dashboard(fresh);
    keep_account(fresh->members);
    // The previous cached copy is gone by now: tens of megabytes at 20,000 rows.
    platform::give_back_free_memory();
    return fresh;
}

// Only upcoming is sorted, by open_dt compared as plain text, byte by byte; results keep the
// service's order.
Dashboard merge_local_records(std::shared_ptr<const DashboardDocument> source, std::optional<std::string> offline) {
    Dashboard dashboard;
    dashboard.source = std::move(source);
    dashboard.offline = std::move(offline);
    records::MarkSet marks = records::marks();
    platform::LocalSeconds now = platform::local_now();
    add_rows(dashboard.upcoming, *dashboard.source, "upcoming", &DashboardDocument::upcoming, marks);
    add_hand_entered(dashboard, marks, now);
    // Stable, so service rows stay before hand-entered rows that open at the same time.
    std::deque<std::string> spelled;
    std::vector<std::pair<std::string_view, DashboardRow>> keyed;
    keyed.reserve(dashboard.upcoming.size());
    // Keys are taken once, before sorting; `spelled` must live until the sort is done, since some
    // keys view into it.
    for (const auto& row : dashboard.upcoming) keyed.emplace_back(open_time_key(row, spelled), row);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    for (std::size_t index = 0; index < keyed.size(); ++index) dashboard.upcoming[index] = keyed[index].second;
    add_rows(dashboard.results, *dashboard.source, "results", &DashboardDocument::results, marks);
    return dashboard;
}

// Only ServerDown falls back to the cache, and only when a copy is stored; otherwise it is
// rethrown, as is every other error. offline is then the copy's storing time in hours and minutes,
// such as "14:05".
Dashboard get_data() {
    bj::object request;
    request["prefs"] = prefs_of();
    std::shared_ptr<const DashboardDocument> source;
    std::optional<std::string> offline;
    try {
        DashboardReader reader;
        call_into("POST", "/v1/data", bj::value(std::move(request)), 240, reader);
        source = accept_answer(reader.document());
    } catch (const ServerDown&) {
        auto cached = CACHE.dashboard();
        if (!cached) throw;
        source = std::move(cached->document);
        offline = platform::format_local(cached->stored_at, "%H:%M");
    }
    return merge_local_records(std::move(source), std::move(offline));
}

namespace {

// Writes the answer, or with `Rows::Sized` only sizes the service's written rows: their size is known
// from how they are stored, and they are almost all of the answer. What is sized, not written, is
// returned.
enum class Rows { Written, Sized };
// Both modes walk the same members and rows. In Sized mode the brackets, separators and every
// other member still go through `write`, and only the written rows' text is left out and counted,
// so dashboard_size adds the two.
std::size_t walk_dashboard(const Dashboard& dashboard, const std::function<void(std::string_view)>& write,
                           std::size_t piece_size, Rows how) {
    std::size_t sized = 0;
    const bj::object& source = dashboard.source->members;
    // The member order of the answer: the source's members, then whichever of offline, upcoming
    // and results it lacked, in that order.
    std::vector<std::string_view> order;
    order.reserve(source.size() + 3);
    for (const auto& entry : source) order.push_back(entry.key());
    // A name the source already has keeps its place; its value is replaced below, upcoming and
    // results by the merged rows and offline by the stored time when there is one.
    auto ensure = [&](std::string_view name) {
        if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
    };
    if (dashboard.offline) ensure("offline");
    ensure("upcoming");
    ensure("results");

    std::string out;
    // A piece is handed over once it reaches piece_size, checked after each row and each member,
    // so it can run past piece_size by up to one row or member; the extra quarter reserved leaves
    // room for that.
    out.reserve(piece_size + piece_size / 4);
    auto hand_over_when_full = [&] {
        if (out.size() < piece_size) return;
        write(out);
        out.clear();
    };
    auto write_rows = [&](const std::vector<DashboardRow>& rows) {
        json::CompactArray list(out);
        for (const auto& row : rows) {
            list.element();
            // Records from the answer or from hand-entered notices have no stored size and are
            // written even here.
            if (how == Rows::Sized && row.written)
                sized += written_row_size(*row.written, row.marked);
            else
                write_dashboard_row(out, row);
            hand_over_when_full();
        }
        list.close();
    };

    json::CompactObject answer(out);
    for (std::string_view name : order) {
        answer.name(name);
        if (name == "upcoming") {
            write_rows(dashboard.upcoming);
        } else if (name == "results") {
            write_rows(dashboard.results);
        } else if (name == "offline" && dashboard.offline) {
            json::write_string(out, *dashboard.offline);
        } else {
            json::compact_into(out, source.at(name));
        }
        hand_over_when_full();
    }
    answer.close();
    // The closing brace leaves `out` non-empty, so the last piece, however short, is always handed
    // over.
    write(out);
    return sized;
}

}  // namespace

void write_dashboard(const Dashboard& dashboard, const std::function<void(std::string_view)>& write,
                     std::size_t piece_size) {
    walk_dashboard(dashboard, write, piece_size, Rows::Written);
}

// Sizes what write_dashboard writes; the 64 KiB pieces only bound the buffer and do not change the
// total.
std::size_t dashboard_size(const Dashboard& dashboard) {
    std::size_t written = 0;
    std::size_t sized = walk_dashboard(
        dashboard, [&](std::string_view piece) { written += piece.size(); }, 64 * 1024, Rows::Sized);
    return written + sized;
}

std::string dashboard_json(const Dashboard& dashboard) {
    std::string text;
    write_dashboard(dashboard, [&](std::string_view piece) { text.append(piece); });
    return text;
}

}  // namespace tavrino::service
