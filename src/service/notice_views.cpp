/*
 * Answers the notice screens: a notice's detail, its recommendation and the search list. A number
 * that starts with MANUAL_PREFIX is hand-entered and served from the stored manual records rather
 * than the service: its detail is built locally, its recommendation is posted as a body, and
 * matching stored notices are put at the front of the service's search rows. Recommendations are
 * cached under the notice, its order, k and the dashboard's `generated` member, so a newly
 * generated dashboard misses the older entries.
 */
#include <boost/json.hpp>

#include "json/json.hpp"
#include "platform/text.hpp"
#include "records/account.hpp"
#include "records/file_store.hpp"
#include "records/manual.hpp"
#include "records/marks.hpp"
#include "records/screen_cache.hpp"
#include "service/call.hpp"
#include "service/views.hpp"
#include "settings/settings.hpp"

namespace tavrino::service {

namespace {

bool hand_entered(std::string_view number) {
    return number.starts_with(MANUAL_PREFIX);
}

// The first stored hand-entered notice with exactly that number.
std::optional<bj::object> stored_notice(std::string_view number) {
    // The first match wins, so for a duplicated number the earlier stored record is used.
    for (auto& stored : records::manuals()) {
        bj::object& notice = stored.as_object();
        const bj::value* stored_number = json::member(notice, "bid_no");
        if (stored_number && stored_number->is_string() && stored_number->get_string() == number)
            return std::move(notice);
    }
    return std::nullopt;
}

// The companies for the eligibility test: the dashboard's, else keys built from the account record.
bj::array companies_for_detail() {
    auto data = CACHE.current_data();
    const bj::value* cached = data ? json::member(*data, "companies") : nullptr;
    // The dashboard's own companies are preferred when it is cached and holds a non-empty list.
    if (!json::is_empty(cached)) return cached->as_array();
    return records::keyed_companies(records::account_record(records::state()), {"industry"});
}

// An absent member becomes JSON null, so the built objects always carry every key.
bj::value value_or_null(const bj::object& object, std::string_view name) {
    const bj::value* value = json::member(object, name);
    return value ? *value : bj::value(nullptr);
}

// Builds the same shape as the service's detail answer (notice, bids, prepar, agency), with prices
// and results set to null and empty lists, so the screen needs no separate branch for hand-entered
// notices.
bj::object local_detail(const bj::object& notice, std::string_view number) {
    bj::object record = records::manual_record(notice, companies_for_detail());
    for (const char* name : {"plnprc", "real_rate"}) record[name] = nullptr;
    record["prearng"] = "직접 입력";
    for (const char* name : {"floor", "winner", "win_amount", "win_rate", "n_bidders"}) record[name] = nullptr;
    record["manual"] = true;
    record["briefing"] = "";
    // A hand-entered notice has only the order "000", the same order its search row gives it.
    record["marked"] = records::marks().contains(number, "000");

    bj::object agency;
    agency["name"] = value_or_null(notice, "dminstt");
    // With no bids known, the agency shows a count of zero and null statistics.
    agency["n"] = 0;
    agency["mean"] = nullptr;
    agency["min"] = nullptr;
    agency["max"] = nullptr;
    agency["recent"] = bj::array();

    bj::object detail;
    detail["notice"] = std::move(record);
    detail["bids"] = bj::array();
    detail["prepar"] = bj::array();
    detail["agency"] = std::move(agency);
    return detail;
}

bj::value manual_recommendation_body(const bj::object& notice, int k) {
    bj::object sent;
    sent["name"] = value_or_null(notice, "name");
    sent["dminstt"] = value_or_null(notice, "dminstt");
    // The open date is sent through text::cut with a limit of 16.
    sent["open_dt"] = text::cut(json::to_text(value_or_null(notice, "open_dt")), 16);
    for (const char* name : {"bss", "lwlt", "rng", "a_amount", "industry"}) sent[name] = value_or_null(notice, name);
    bj::object body;
    body["k"] = k;
    body["notice"] = std::move(sent);
    return body;
}

// Hand-entered rows are marked with `src` and `listed` and carry a fixed `why` text.
bj::object search_row(const bj::object& notice) {
    bj::object row;
    row["bid_no"] = value_or_null(notice, "bid_no");
    row["bid_ord"] = "000";
    row["name"] = value_or_null(notice, "name");
    row["dminstt"] = value_or_null(notice, "dminstt");
    row["open_dt"] = value_or_null(notice, "open_dt");
    row["src"] = "직접";
    row["listed"] = true;
    row["why"] = "직접 넣은 공고예요.";
    return row;
}

bool matches(const bj::object& notice, std::string_view lowered_query) {
    for (const char* name : {"name", "bid_no", "dminstt"}) {
        // The match is a case-insensitive substring test of the lowered query against the notice's
        // name, number and agency.
        if (text::lower(json::as_text(json::member(notice, name))).find(lowered_query) != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

// Letters, digits and `_ . - ~ /` pass through; every other byte becomes %XX in upper-case hex. A
// space (0x20) gives hex[2] and hex[0], so "%20", and each byte of a multi-byte character is
// encoded on its own.
std::string percent_encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '.' || c == '-' || c == '~' || c == '/';
        if (unreserved) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::optional<bj::value> notice_detail(std::string_view number, std::string_view order) {
    if (!hand_entered(number)) {
        bj::value answer = call("GET", "/v1/notice?no=" + percent_encode(number) + "&ord=" + percent_encode(order));
        // The service's `marked` flag is replaced by the local marks, and only when the answer
        // holds a `notice` object.
        if (auto* object = answer.if_object()) {
            if (auto* notice = object->if_contains("notice"); notice && notice->is_object())
                notice->get_object()["marked"] = records::marks().contains(number, order);
        }
        return answer;
    }
    auto notice = stored_notice(number);
    // An unknown hand-entered number gives no answer at all, unlike a service error, which is
    // returned as the answer.
    if (!notice) return std::nullopt;
    return bj::value(local_detail(*notice, number));
}

std::shared_ptr<const bj::value> recommendation(std::string_view number, std::string_view order, int k) {
    auto data = CACHE.current_data();
    std::optional<std::string> generated;
    if (data) {
        if (const bj::value* member = json::member(*data, "generated")) generated = json::compact(*member);
    }
    RecommendationKey key{std::string(number), std::string(order), k, generated};
    if (auto found = CACHE.find_recommendation(key)) return found;
    bj::value answer;
    if (hand_entered(number)) {
        auto notice = stored_notice(number);
        // A hand-entered notice that is no longer stored yields nullptr and nothing is cached.
        if (!notice) return nullptr;
        answer = call("POST", "/v1/manual_recommend", manual_recommendation_body(*notice, k));
    } else {
        answer = call("GET", "/v1/recommend?no=" + percent_encode(number) + "&ord=" + percent_encode(order) +
                                 "&k=" + std::to_string(k));
    }
    auto shared = std::make_shared<const bj::value>(std::move(answer));
    CACHE.store_recommendation(std::move(key), shared);
    return shared;
}

bj::value find(std::string_view query) {
    bj::value answer = call("GET", "/v1/find?q=" + percent_encode(query));
    std::string lowered = text::lower(text::trim(query));
    // A trimmed query shorter than two characters gets the service's answer unchanged.
    if (text::length(lowered) < 2) return answer;
    auto* object = answer.if_object();
    if (object == nullptr) return answer;
    for (const auto& stored : records::manuals()) {
        const bj::object& notice = stored.as_object();
        if (!matches(notice, lowered)) continue;
        bj::value& rows = (*object)["rows"];
        if (rows.is_null()) rows = bj::array();
        // A `rows` member that is neither null nor an array is left alone, and the stored notices
        // are skipped.
        if (!rows.is_array()) break;
        auto& list = rows.get_array();
        // Each match is inserted at the front, so the matches end up ahead of the service rows in
        // reverse stored order.
        list.insert(list.begin(), search_row(notice));
    }
    return answer;
}

}  // namespace tavrino::service
