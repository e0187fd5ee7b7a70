/*
 * Builds the JSON answers from a dataset and the stored preference object. read_prefs turns stored
 * preferences into filter values, and out_of_scope applies them to one notice; data_answer uses
 * this to drop notices, while find_answer uses it to explain them. base_row gives the shape that
 * notice_row and notice_answer extend, and notice_answer adds the opening and agency_statistics.
 * merge_prefs validates incoming preference members before Service stores them. The dataset is
 * only read here.
 */
#include "views.hpp"

#include <algorithm>
#include <boost/json/array.hpp>
#include <cmath>
#include <cstdio>

#include "clock.hpp"
#include "errors.hpp"
#include "random.hpp"
#include "values.hpp"

namespace json = boost::json;

namespace demo {

namespace {

json::value optional_number(const std::optional<double>& number) {
    // A missing value becomes JSON null instead of 0, so clients can tell an absent value from
    // zero.
    if (number) return *number;
    return nullptr;
}

json::array text_array(const std::vector<std::string>& texts) {
    json::array array;
    for (const std::string& text : texts) array.emplace_back(text);
    return array;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string result;
    // {"a", "b"} gives "a, b", and an empty list gives "".
    for (const std::string& text : texts) result += (result.empty() ? "" : ", ") + text;
    return result;
}

std::string range_text(const Notice& notice) {
    char text[32];
    // Uses the larger magnitude of the two bounds: -3 and 3 give "±3%", and -2.5 and 2 give
    // "±2.5%" through %g.
    double range = std::max(std::fabs(notice.rng_bgn), std::fabs(notice.rng_end));
    if (range == std::floor(range))
        std::snprintf(text, sizeof text, "±%.0f%%", range);
    else
        std::snprintf(text, sizeof text, "±%g%%", range);
    return text;
}

// A notice counts as won only when its winner text equals a company name of the demo account
// exactly.
bool won_by_account(const Notice& notice) {
    for (const Company& company : demo_account().companies) {
        if (notice.winner == company.name) return true;
    }
    return false;
}

// Lower-cases ASCII letters only: Korean has no case, and bid numbers are ASCII.
std::string ascii_lower(std::string_view text) {
    std::string lowered(text);
    for (char& character : lowered) {
        if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
    }
    return lowered;
}

bool contains_folded(std::string_view text, const std::string& folded_query) {
    return ascii_lower(text).find(folded_query) != std::string::npos;
}

json::value number_member(const json::value& given, const char* message) {
    // Null or an empty text stores 0, which out_of_scope treats as no bound.
    if (given.is_null()) return 0;
    if (given.is_string() && given.get_string().empty()) return 0;
    std::optional<double> number = number_of(given);
    if (!number || *number < 0) throw InputError(message);
    // JSON numbers are stored as given. Texts are converted: "1,230,000,000" becomes the integer
    // 1230000000 and "1.5" the double 1.5. Below 9e15, a double still holds every integer exactly,
    // so the cast loses nothing.
    if (given.is_number()) return given;
    if (*number == std::floor(*number) && *number < 9.0e15) return static_cast<std::int64_t>(*number);
    return *number;
}

}  // namespace

json::object default_prefs() {
    // A bound of 0 disables that bound in out_of_scope.
    return json::object{{"min_bss", 0}, {"max_bss", 0}, {"days", 14}, {"show_results", true}};
}

Prefs read_prefs(const json::object& prefs) {
    // Lenient on purpose: a missing or unreadable member keeps its default (0 for the bounds, 14
    // days, true for show_results), so a hand-edited store cannot make the filters throw.
    Prefs read;
    if (const json::value* value = member(prefs, "min_bss")) read.min_bss = number_of(*value).value_or(0.0);
    if (const json::value* value = member(prefs, "max_bss")) read.max_bss = number_of(*value).value_or(0.0);
    if (const json::value* value = member(prefs, "days"))
        read.days = static_cast<int>(number_of(*value).value_or(14.0));
    if (const json::value* value = member(prefs, "show_results"))
        read.show_results = value->is_bool() ? value->get_bool() : true;
    return read;
}

json::object merge_prefs(const json::object& stored, const json::value& given) {
    json::object merged = stored;
    // Null leaves the stored object as it is. Checks run on a copy, so the first bad member throws
    // and nothing is stored.
    if (given.is_null()) return merged;
    if (!given.is_object()) throw InputError("설정(prefs)은 객체여야 해요.");
    for (const auto& entry : given.get_object()) {
        std::string_view name = entry.key();
        const json::value& value = entry.value();
        if (name == "min_bss") {
            merged[name] = number_member(value, "최소 기초금액을 확인해 주세요.");
        } else if (name == "max_bss") {
            merged[name] = number_member(value, "최대 기초금액을 확인해 주세요.");
        } else if (name == "days") {
            std::optional<double> days = number_of(value);
            // "30" gives 30 and 0 is allowed, while 14.5 or 400 is rejected.
            if (!days || *days < 0 || *days > 366 || *days != std::floor(*days))
                throw InputError("조회 기간(일)은 0에서 366 사이의 정수여야 해요.");
            merged[name] = static_cast<std::int64_t>(*days);
        } else if (name == "show_results") {
            if (!value.is_bool()) throw InputError("개찰 결과 보기(show_results)는 true 또는 false여야 해요.");
            merged[name] = value.get_bool();
        } else {
            // Unknown members are stored verbatim, and data_answer and license_answer echo them
            // back.
            merged[name] = value;
        }
    }
    return merged;
}

std::optional<std::string> out_of_scope(const Notice& notice, const Prefs& prefs, std::time_t reference) {
    // Checks run in a fixed order and the first reason wins. A notice with no eligible company is
    // explained by region first, then by licenses, before any preference is looked at.
    if (notice.eligible.empty()) {
        bool region_open =
            notice.regions == "전국" || notice.regions.find(demo_account().province) != std::string::npos;
        if (!region_open) return "지역 제한(" + notice.regions + ")으로 참가할 수 없는 공고예요.";
        return "필요한 면허(" + joined(notice.licenses.value_or(std::vector<std::string>{})) +
               ")가 없어 목록에 없어요.";
    }
    // A bound applies only when it is positive, matching the 0 default.
    if (prefs.min_bss > 0 && notice.bssamt < prefs.min_bss)
        return std::string("기초금액이 설정한 최소 금액보다 작아 목록에 없어요.");
    if (prefs.max_bss > 0 && notice.bssamt > prefs.max_bss)
        return std::string("기초금액이 설정한 최대 금액보다 커 목록에 없어요.");
    if (notice.opened && !prefs.show_results) return std::string("개찰 결과 보기를 꺼 두어 목록에 없어요.");
    // Only unopened notices are limited by days: with 14 days, the cutoff is reference plus
    // 1,209,600 seconds, and opened notices are governed by show_results alone.
    if (!notice.opened && notice.open_at > reference + static_cast<std::time_t>(prefs.days) * 86400)
        return "개찰일이 설정한 조회 기간(" + std::to_string(prefs.days) + "일)보다 뒤라 목록에 없어요.";
    return std::nullopt;
}

namespace {

// The 22 members every notice row has.
json::object base_row(const Notice& notice) {
    json::object row;
    // 22 base members plus the 10 that notice_answer adds make 32, so later additions do not
    // regrow the table. notice_row adds only 6.
    row.reserve(32);
    row["bid_no"] = notice.bid_no;
    row["bid_ord"] = notice.bid_ord;
    row["name"] = notice.name;
    row["dminstt"] = notice.dminstt;
    row["ntce_instt"] = notice.ntce_instt;
    row["notice_dt"] = format_local(notice.notice_at, TIME_FORMAT);
    row["open_dt"] = format_local(notice.open_at, TIME_FORMAT);
    row["presmpt_prce"] = optional_number(notice.presmpt_prce);
    row["bssamt"] = notice.bssamt;
    row["lwlt_rate"] = notice.lwlt_rate;
    row["rng_bgn"] = notice.rng_bgn;
    row["rng_end"] = notice.rng_end;
    row["a_value"] = optional_number(notice.a_value);
    // Follows the presence of a_value, so a present value of 0 still gives "Y".
    row["a_yn"] = notice.a_value ? "Y" : "N";
    row["regions"] = notice.regions;
    if (notice.licenses)
        row["licenses"] = text_array(*notice.licenses);
    else
        row["licenses"] = nullptr;
    row["detail_url"] = notice.detail_url;
    row["cntrct_method"] = notice.cntrct_method;
    row["site_rgn"] = notice.site_rgn;
    row["eligible"] = text_array(notice.eligible);
    row["src"] = "서비스";
    // No deadline gives an empty string rather than null.
    row["deadline"] = notice.deadline_at ? format_local(*notice.deadline_at, DEADLINE_FORMAT) : std::string();
    return row;
}

}  // namespace

json::object notice_row(const Notice& notice) {
    json::object row = base_row(notice);
    // Unopened rows leave out the result members entirely, whereas notice_answer fills them with
    // null.
    if (notice.opened) {
        row["plnprc"] = notice.plnprc;
        row["real_rate"] = notice.real_rate;
        row["winner"] = notice.winner;
        row["win_amount"] = notice.win_amount;
        row["win_rate"] = notice.win_rate;
        row["n_bidders"] = notice.n_bidders;
    }
    return row;
}

json::object account_record() {
    const Account& account = demo_account();
    json::array companies;
    for (const Company& company : account.companies) {
        companies.push_back(json::object{{"name", company.name},
                                         {"bizno", company.bizno},
                                         {"industry", company.industry},
                                         {"license_kw", text_array(company.license_kw)}});
    }
    json::object record;
    record["name"] = account.name;
    record["plan"] = account.plan;
    record["expires"] = account.expires;
    record["province"] = account.province;
    record["companies"] = std::move(companies);
    return record;
}

json::object data_answer(const Dataset& data, const json::object& prefs) {
    // Both lists are filtered against the dataset's generation time, not the current time.
    Prefs filters = read_prefs(prefs);
    json::array companies;
    for (const Company& company : demo_account().companies)
        companies.push_back(json::object{{"key", company.key}, {"name", company.name}, {"industry", company.industry}});

    json::array upcoming;
    std::int64_t soon = 0;
    for (const Notice& notice : data.upcoming) {
        if (out_of_scope(notice, filters, data.generated_at)) continue;
        upcoming.push_back(notice_row(notice));
        // Counts listed notices opening within 24 hours after generation: open_at at
        // generated+86400 counts, generated+86401 does not, and an open_at before generated does
        // not.
        if (notice.open_at >= data.generated_at && notice.open_at - data.generated_at <= 86400) ++soon;
    }
    json::array results;
    std::int64_t won = 0;
    for (const Notice& notice : data.results) {
        if (out_of_scope(notice, filters, data.generated_at)) continue;
        results.push_back(notice_row(notice));
        if (won_by_account(notice)) ++won;
    }

    json::object summary;
    // Summary counts are taken after filtering, so they match the arrays sent.
    summary["upcoming"] = upcoming.size();
    summary["results"] = results.size();
    summary["won"] = won;
    summary["soon"] = soon;

    json::object answer;
    answer["generated"] = data.generated;
    answer["companies"] = std::move(companies);
    answer["upcoming"] = std::move(upcoming);
    answer["results"] = std::move(results);
    answer["summary"] = std::move(summary);
    answer["license"] = account_record();
    // The stored object is echoed whole, including members the filters ignore.
    answer["prefs"] = prefs;
    return answer;
}

// Matches the agency name exactly. For rates 88.1, 87.5 and 89.0, this gives n 3, mean 88.2, min
// 87.5 and max 89.0. With no match, n is 0 and mean, min and max are null.
json::object agency_statistics(const Dataset& data, const std::string& agency) {
    json::array recent;
    std::int64_t count = 0;
    double sum = 0;
    double lowest = 0;
    double highest = 0;
    // Results are held newest first, so the first five found are the most recent.
    for (const Notice& notice : data.results) {
        if (notice.dminstt != agency) continue;
        // The count==0 test seeds min and max from the first match, so the 0 initial values never
        // leak into the result.
        lowest = count == 0 ? notice.real_rate : std::min(lowest, notice.real_rate);
        highest = count == 0 ? notice.real_rate : std::max(highest, notice.real_rate);
        sum += notice.real_rate;
        ++count;
        if (recent.size() < 5) {
            recent.push_back(json::object{{"bid_no", notice.bid_no},
                                          {"name", notice.name},
                                          {"open_dt", format_local(notice.open_at, TIME_FORMAT)},
                                          {"real_rate", notice.real_rate}});
        }
    }
    json::object statistics;
    statistics["name"] = agency;
    statistics["n"] = count;
    statistics["mean"] = count ? json::value(round_to(sum / static_cast<double>(count), 2)) : json::value(nullptr);
    statistics["min"] = count ? json::value(round_to(lowest, 2)) : json::value(nullptr);
    statistics["max"] = count ? json::value(round_to(highest, 2)) : json::value(nullptr);
    statistics["recent"] = std::move(recent);
    return statistics;
}

json::object notice_answer(const Dataset& data, const Notice& notice) {
    json::object detail = base_row(notice);
    Opening opening;
    // An unopened notice keeps the default-constructed Opening for the bids and preliminary prices
    // below.
    if (notice.opened) opening = open_notice(notice, demo_account());
    // The floor uses the planned price once opened and the base amount before, with an a_value of
    // 0 when it is absent.
    double price = notice.opened ? notice.plnprc : notice.bssamt;
    auto when_opened = [&](json::value value) { return notice.opened ? value : json::value(nullptr); };

    // Every detail carries the same members in the same order, opened or not.
    detail["plnprc"] = when_opened(notice.plnprc);
    detail["real_rate"] = when_opened(notice.real_rate);
    detail["prearng"] = range_text(notice);
    detail["floor"] = floor_amount(price, notice.lwlt_rate, notice.a_value.value_or(0.0));
    detail["winner"] = when_opened(json::value(notice.winner));
    detail["win_amount"] = when_opened(notice.win_amount);
    detail["win_rate"] = when_opened(notice.win_rate);
    detail["n_bidders"] = when_opened(notice.n_bidders);
    detail["manual"] = false;
    detail["briefing"] = notice.briefing;

    json::array bids;
    for (const Bid& bid : opening.bids) {
        bids.push_back(
            json::object{{"rank", bid.rank}, {"company", bid.company}, {"amount", bid.amount}, {"rate", bid.rate}});
    }
    json::array prices;
    for (const PreliminaryPrice& price_entry : opening.prices) {
        prices.push_back(
            json::object{{"no", price_entry.no}, {"amount", price_entry.amount}, {"picked", price_entry.picked}});
    }

    json::object answer;
    answer["notice"] = std::move(detail);
    answer["bids"] = std::move(bids);
    answer["prepar"] = std::move(prices);
    answer["agency"] = agency_statistics(data, notice.dminstt);
    return answer;
}

// Upcoming notices are scanned before results and at most 50 rows are kept, so upcoming matches
// fill the list first. An empty query gives no rows. Name, agency and bid number are tried in that
// order, and the first match supplies the reason. Out-of-scope matches are still returned, with
// listed false and the exclusion reason in place of the match reason.
json::object find_answer(const Dataset& data, std::string_view query, const json::object& prefs) {
    constexpr std::size_t MAX_FOUND = 50;
    json::array rows;
    // Only ASCII is folded, so "abc" finds "ABC" in a bid number, while Korean text must match
    // exactly.
    std::string folded = ascii_lower(query);
    Prefs filters = read_prefs(prefs);
    auto consider = [&](const Notice& notice) {
        if (rows.size() >= MAX_FOUND || folded.empty()) return;
        const char* matched = nullptr;
        if (contains_folded(notice.name, folded))
            matched = "공고명에 검색어가 들어 있어요.";
        else if (contains_folded(notice.dminstt, folded))
            matched = "수요기관 이름에 검색어가 들어 있어요.";
        else if (contains_folded(notice.bid_no, folded))
            matched = "공고번호에 검색어가 들어 있어요.";
        if (!matched) return;
        std::optional<std::string> outside = out_of_scope(notice, filters, data.generated_at);
        json::object row;
        row["bid_no"] = notice.bid_no;
        row["bid_ord"] = notice.bid_ord;
        row["name"] = notice.name;
        row["dminstt"] = notice.dminstt;
        row["open_dt"] = format_local(notice.open_at, TIME_FORMAT);
        row["src"] = "서비스";
        row["listed"] = !outside;
        row["why"] = outside ? *outside : std::string(matched);
        rows.push_back(std::move(row));
    };
    for (const Notice& notice : data.upcoming) consider(notice);
    for (const Notice& notice : data.results) consider(notice);
    return json::object{{"rows", std::move(rows)}};
}

json::object license_answer(const json::object& prefs) {
    json::object answer;
    answer["license"] = account_record();
    answer["prefs"] = prefs;
    return answer;
}

json::object backtest_answer(const Dataset& data) {
    // The generator is seeded from the dataset seed, so the same dataset gives the same rows on
    // every call.
    Random random(derive_seed(data.seed, 0xBAC));
    std::tm month = local_parts(data.generated_at);
    json::array rows;
    // The six months before the current one, oldest first.
    for (int back = 6; back >= 1; --back) {
        int year = month.tm_year + 1900;
        // Months before January wrap into the previous year: in March, tm_mon is 2, so 3-6 is -3,
        // which becomes 9 with year-1.
        int number = month.tm_mon + 1 - back;
        while (number < 1) {
            number += 12;
            --year;
        }
        char label[16];
        std::snprintf(label, sizeof label, "%04d-%02d", year, number);
        auto bids = random.range(18, 45);
        auto wins = random.range(1, 6);
        json::object row;
        row["month"] = label;
        row["bids"] = bids;
        row["wins"] = wins;
        // Wins as a percentage of bids, rounded to one decimal: 3 wins of 24 bids gives 12.5.
        row["hit_rate"] = round_to(static_cast<double>(wins) * 100.0 / static_cast<double>(bids), 1);
        row["mean_gap"] = round_to(random.between(0.08, 0.55), 2);
        rows.push_back(std::move(row));
    }
    json::object answer;
    answer["rows"] = std::move(rows);
    answer["note"] = "지난 6개월 동안 추천 금액으로 투찰했다고 가정한 결과예요. 실제 결과와 다를 수 있어요.";
    return answer;
}

}  // namespace demo
