/*
 * Builds a sample set of bid notices that a seed fully decides. generate_dataset draws opening
 * times from one timing stream and drafts each notice from its own derived seed. It then numbers
 * all notices in publication order, works out which of the account's companies may bid, and
 * simulates the opening of notices that have already opened. Both lists are sorted and indexed by
 * "bid_no-bid_ord" for Dataset::find. The index holds pointers into the two vectors, so the
 * vectors must not change after indexing.
 */
#include "dataset.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "clock.hpp"
#include "random.hpp"

namespace demo {

namespace {

// An industry name with its relative weight in the draw.
struct Weighted {
    const char* industry;
    int weight;
};

// Which kind of work each kind of agency orders, roughly as on the public procurement site.
const std::vector<Weighted>& work_weights(AgencyKind kind) {
    static const std::vector<Weighted> city{{"토목공사업", 58}, {"기계설비·가스공사업", 16}, {"전기공사업", 18},
                                            {"조경공사업", 5},  {"소방시설공사업", 1},       {"정보통신공사업", 2}};
    static const std::vector<Weighted> education{{"토목공사업", 5},     {"기계설비·가스공사업", 45}, {"전기공사업", 35},
                                                 {"소방시설공사업", 9}, {"정보통신공사업", 4},       {"조경공사업", 2}};
    static const std::vector<Weighted> corporation{
        {"토목공사업", 62}, {"기계설비·가스공사업", 20}, {"전기공사업", 15}, {"조경공사업", 3}};
    switch (kind) {
        case AgencyKind::City:
            return city;
        case AgencyKind::Education:
            return education;
        case AgencyKind::Corporation:
            return corporation;
    }
    return city;
}

// Walks the list, subtracting weights from the ticket. With the city table, ticket 70 passes 토목공사업
// (58), leaves 12 and lands in 기계설비·가스공사업 (16). A name missing from industries() falls back to the
// first industry.
const Industry& pick_industry(Random& random, AgencyKind kind) {
    const auto& weights = work_weights(kind);
    int total = 0;
    for (const auto& entry : weights) total += entry.weight;
    auto ticket = random.range(0, total - 1);
    const char* chosen = weights.back().industry;
    for (const auto& entry : weights) {
        if (ticket < entry.weight) {
            chosen = entry.industry;
            break;
        }
        ticket -= entry.weight;
    }
    for (const Industry& industry : industries()) {
        if (industry.name == chosen) return industry;
    }
    return industries().front();
}

// Most notices come from the account's province; the others give the search its
// "out of scope" answers and, when open to the whole country, some far-away work.
const Agency& pick_agency(Random& random, const std::string& home_province) {
    // The home/away split is made once, on the first call, with that call's home_province; later
    // calls reuse it whatever province they pass.
    static std::vector<const Agency*> home;
    static std::vector<const Agency*> away;
    static bool split = [&] {
        for (const Agency& agency : agencies()) (agency.province == home_province ? home : away).push_back(&agency);
        return true;
    }();
    (void)split;
    return *(random.chance(0.92) ? random.pick(home) : random.pick(away));
}

// An agency tied to a known city uses that city; otherwise any city of its province is drawn.
const City& pick_city(Random& random, const Agency& agency) {
    if (!agency.city.empty()) {
        if (const City* city = find_city(agency.province, agency.city)) return *city;
    }
    std::vector<const City*> candidates;
    for (const City& city : cities()) {
        if (city.province == agency.province) candidates.push_back(&city);
    }
    return *random.pick(candidates);
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// "봉담읍" gives "봉담초등학교"; a one-syllable stem keeps its 읍 or 면 ("상면초등학교").
std::string school_of(Random& random, const std::string& place) {
    // 초등학교 is listed twice, so it is drawn twice as often as each other kind.
    static const std::vector<std::string> kinds{"초등학교", "초등학교", "중학교", "고등학교"};
    std::string stem = place;
    // A Hangul syllable is three bytes in UTF-8, so only stems longer than two syllables lose the
    // ending: "봉담읍" (9 bytes > 6) drops 읍, "상면" (6 bytes) keeps it.
    const std::size_t syllable = std::string("읍").size();
    if ((ends_with(stem, "읍") || ends_with(stem, "면")) && stem.size() > 2 * syllable)
        stem.erase(stem.size() - syllable);
    return stem + random.pick(kinds);
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // replaced again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Most public works are small and a few are very large: log-uniform with a lean to the low end.
double draw_base_amount(Random& random) {
    // Squaring a unit draw leans it toward 0. The amount is then spread geometrically between 3e8
    // and 4.5e10: a draw of 0.5 gives 0.25 and 3e8 × 150^0.25 ≈ 1.05e9, floored to a thousand won.
    double lean = random.unit();
    lean *= lean;
    double amount = std::exp(std::log(3.0e8) + lean * (std::log(4.5e10) - std::log(3.0e8)));
    return std::floor(amount / 1000.0) * 1000.0;
}

// The lowest award rate by the size of the estimated price, as in the qualification rules.
double award_floor_rate(double estimated) {
    // For example, an estimated price of 2e9 falls in the second band and gets 86.745.
    if (estimated < 1.0e9) return 87.745;
    if (estimated < 5.0e9) return 86.745;
    if (estimated < 1.0e10) return 85.495;
    return 79.995;
}

std::time_t business_hour(Random& random, std::time_t day, int add_days, Shift shift) {
    // 10 and 11 appear twice, so morning hours are more likely. Minutes are :00 seven times in ten
    // and :30 otherwise. Weekend days are then moved in the given direction.
    static const std::vector<int> hours{10, 10, 11, 11, 14, 15, 16};
    int minute = random.chance(0.7) ? 0 : 30;
    return to_weekday(local_time_at(day, add_days, random.pick(hours), minute), shift);
}

// Upcoming openings: the first one passed forty minutes ago, a few come within a day at
// office hours (weekends included, so that "soon" is never empty), the rest over three weeks.
std::time_t upcoming_open_at(Random& random, int position, int soon_count, std::time_t now) {
    // At 14:37 this gives 14:30 minus 40 minutes, 13:50.
    if (position == 0) return round_to_ten_minutes(now) - 40 * 60;
    if (position < soon_count) {
        std::vector<std::time_t> slots;
        for (int day = 0; day <= 1; ++day) {
            // Half-hours 20 to 33 span 10:00 to 16:30. Only slots more than 30 minutes and at most
            // a day ahead are kept.
            for (int half_hour = 20; half_hour <= 33; ++half_hour) {
                if (half_hour / 2 == 12)  // nobody opens bids over lunch
                    continue;
                std::time_t slot = local_time_at(now, day, half_hour / 2, half_hour % 2 * 30);
                if (slot > now + 30 * 60 && slot <= now + 86400) slots.push_back(slot);
            }
        }
        if (!slots.empty()) return random.pick(slots);
        // Used when no office slot falls in that window: 3 to 138 ten-minute steps, that is 30
        // minutes to 23 hours after the rounded time.
        return round_to_ten_minutes(now) + random.range(3, 138) * 600;
    }
    // Later openings fall 1 to 20 days ahead and are moved forward off weekends.
    return business_hour(random, now, static_cast<int>(random.range(1, 20)), Shift::Forward);
}

std::time_t result_open_at(Random& random, std::time_t now) {
    // Results opened 1 to 42 days ago; a weekend is moved back to Friday, so the time only gets
    // earlier.
    return business_hour(random, now, -static_cast<int>(random.range(1, 42)), Shift::Back);
}

// Every field comes from this notice's own seed, drawn in a fixed order. Adding, removing or
// reordering a draw changes every later field of every notice.
Notice draft_notice(std::uint64_t seed, std::time_t open_at, bool opened, std::time_t now, const Account& account) {
    Random random(seed);
    Notice notice;
    notice.seed = seed;
    notice.opened = opened;
    notice.open_at = open_at;
    notice.bid_ord = random.chance(0.06) ? "001" : "000";

    const Agency& agency = pick_agency(random, account.province);
    const City& city = pick_city(random, agency);
    const Industry& industry = pick_industry(random, agency.kind);
    notice.dminstt = agency.name;
    notice.ntce_instt = agency.announcer;
    notice.site_rgn = city.province + " " + city.name;

    // Published one to two weeks before opening, during office hours, never in the future.
    notice.notice_at = local_time_at(open_at, -static_cast<int>(random.range(5, 14)),
                                     static_cast<int>(random.range(9, 17)), static_cast<int>(random.range(0, 5)) * 10);
    // A publication time that would lie ahead of now, as for openings coming soon, becomes 1 to 72
    // hours before now, rounded to ten minutes.
    if (notice.notice_at > now) notice.notice_at = round_to_ten_minutes(now - random.range(1, 72) * 3600);

    const std::string& place = random.pick(city.places);
    // School titles are used for education agencies, or for any industry that has no general
    // titles.
    bool school_work =
        !industry.school_titles.empty() && (agency.kind == AgencyKind::Education || industry.titles.empty());
    std::string title = random.pick(school_work ? industry.school_titles : industry.titles);
    title = replace_all(title, "{place}", city.name + " " + place);
    title = replace_all(title, "{school}", school_of(random, place));
    // About one title in three gets the publication year prefixed.
    if (random.chance(0.35)) title = format_local(notice.notice_at, "%Y년 ") + title;
    notice.name = title;

    notice.bssamt = draw_base_amount(random);
    // The estimated price is the base divided by 1.1, rounded to a thousand: 1,100,000,000 gives
    // 1,000,000,000. It is left unset 15% of the time, but it always picks the award floor rate.
    double estimated = std::round(notice.bssamt / 1.1 / 1000.0) * 1000.0;
    if (!random.chance(0.15)) notice.presmpt_prce = estimated;
    notice.lwlt_rate = award_floor_rate(estimated);

    // Local governments and schools draw their prices within ±3%, the national bodies within ±2%.
    bool national = agency.kind == AgencyKind::Corporation || agency.announcer.rfind("조달청", 0) == 0;
    double range = national ? 2.0 : 3.0;
    notice.rng_bgn = -range;
    notice.rng_end = range;

    if (random.chance(0.3)) notice.a_value = std::floor(notice.bssamt * random.between(0.015, 0.045));

    // Only bases of at least 1e10 can be open to the whole country, and 70% of those are. Licenses
    // are left out 5% of the time; nationwide notices without them become general competition.
    bool nationwide = notice.bssamt >= 1.0e10 && random.chance(0.7);
    notice.regions = nationwide ? "전국" : agency.province;
    if (!random.chance(0.05)) notice.licenses = random.pick(industry.license_sets);
    if (nationwide)
        notice.cntrct_method = notice.licenses ? "제한경쟁" : "일반경쟁";
    else
        notice.cntrct_method = "지역제한경쟁";

    // Nine notices in ten close one hour before opening.
    if (random.chance(0.9)) notice.deadline_at = open_at - 3600;
    if (random.chance(0.08)) {
        std::time_t briefing_at = to_weekday(local_time_at(notice.notice_at, 3, 14, 0), Shift::Forward);
        notice.briefing = format_local(briefing_at, "%Y-%m-%d %H:%M") + " 현장설명회 (참석 의무)";
    }
    // Drawn last so that the detail link's presence does not shift the other draws.
    notice.detail_url = random.chance(0.9) ? "pending" : "";
    return notice;
}

// Out-of-region notices give no company. A notice with no license list admits every company;
// otherwise a company needs at least one listed license among its keywords.
std::vector<std::string> eligible_companies(const Notice& notice, const Account& account) {
    std::vector<std::string> keys;
    bool region_open = notice.regions == "전국" || notice.regions.find(account.province) != std::string::npos;
    if (!region_open) return keys;
    for (const Company& company : account.companies) {
        bool licensed = !notice.licenses;
        if (notice.licenses) {
            for (const std::string& license : *notice.licenses) {
                if (std::find(company.license_kw.begin(), company.license_kw.end(), license) !=
                    company.license_kw.end())
                    licensed = true;
            }
        }
        if (licensed) keys.push_back(company.key);
    }
    return keys;
}

// Numbers grow with the publication time, as a real register's do.
void number_notices(std::vector<Notice*>& all, std::uint64_t seed) {
    // Pointers are sorted, not the vectors, so each list keeps its order here; the stable sort
    // keeps draft order for equal times.
    std::stable_sort(all.begin(), all.end(),
                     [](const Notice* left, const Notice* right) { return left->notice_at < right->notice_at; });
    Random random(derive_seed(seed, 0xB1D));
    // Numbers start at 412345 plus 0 to 9999 and rise by 1 to 37. With tm_year 125 and number
    // 412400 the text is "R25BK00412400".
    long number = 412345 + static_cast<long>(random.range(0, 9999));
    for (Notice* notice : all) {
        number += static_cast<long>(random.range(1, 37));
        char text[32];
        std::snprintf(text, sizeof text, "R%02dBK%08ld", local_parts(notice->notice_at).tm_year % 100, number);
        notice->bid_no = text;
        // Only notices drafted with a link get the real address; an empty one stays empty.
        if (!notice->detail_url.empty())
            notice->detail_url = "https://example.com/g2b/notice/" + notice->bid_no + "/" + notice->bid_ord;
    }
}

int bidders_for(Random& random, double base) {
    // Smaller works draw more bidders: under 1e9 150 to 700, under 5e9 80 to 400, otherwise 20 to
    // 150.
    if (base < 1.0e9) return static_cast<int>(random.range(150, 700));
    if (base < 5.0e9) return static_cast<int>(random.range(80, 400));
    return static_cast<int>(random.range(20, 150));
}

}  // namespace

double round_to(double value, int decimals) {
    // For example 87.74567 with 3 decimals becomes 87.746.
    double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// The part above A is taken at the rate and A is added back, then rounded up. A price of 1e9 at
// 87.745 with no A gives 877,450,000.
double floor_amount(double price, double rate, double a_value) {
    // The small epsilon keeps 1086440000.0000002 from becoming one won more.
    return std::ceil((price - a_value) * rate / 100.0 + a_value - 1e-6);
}

Opening open_notice(const Notice& notice, const Account& account) {
    // Its own derived stream makes a notice's opening the same however many other notices the set
    // holds.
    Random random(derive_seed(notice.seed, 0x0BE));
    Opening opening;

    // Fifteen preliminary prices, one in each fifteenth of the range.
    double width = (notice.rng_end - notice.rng_bgn) / 15.0;
    for (int index = 0; index < 15; ++index) {
        double rate = notice.rng_bgn + width * (index + random.unit());
        opening.prices.push_back({index + 1, std::floor(notice.bssamt * (1.0 + rate / 100.0)), false});
    }
    // The bidders' draws pick four of them; their mean is the planned price.
    std::vector<int> order(15);
    // A partial shuffle: each of the first four positions swaps with a later one, so the four
    // picks are distinct prices.
    std::iota(order.begin(), order.end(), 0);
    double sum = 0;
    for (int drawn = 0; drawn < 4; ++drawn) {
        auto swap_with = static_cast<std::size_t>(random.range(drawn, 14));
        std::swap(order[static_cast<std::size_t>(drawn)], order[swap_with]);
        PreliminaryPrice& price = opening.prices[static_cast<std::size_t>(order[static_cast<std::size_t>(drawn)])];
        price.picked = true;
        sum += price.amount;
    }
    // The planned price is the floored mean. real_rate is that price as a percent of the base, to
    // four decimals.
    opening.plnprc = std::floor(sum / 4.0);
    opening.real_rate = round_to(opening.plnprc / notice.bssamt * 100.0, 4);
    opening.n_bidders = bidders_for(random, notice.bssamt);

    // Bidder names for the listed ranks, then the account's own companies placed among them.
    std::size_t listed = static_cast<std::size_t>(std::min(opening.n_bidders, OPENING_BIDS_LISTED));
    std::vector<std::string> names = bidder_names();
    // Partially shuffles only the first `listed` names, then drops the rest.
    for (std::size_t index = 0; index < listed && index < names.size(); ++index)
        std::swap(names[index], names[static_cast<std::size_t>(random.range(
                                    static_cast<std::int64_t>(index), static_cast<std::int64_t>(names.size()) - 1))]);
    names.resize(listed);
    std::vector<bool> own(listed, false);
    for (const Company& company : account.companies) {
        if (std::find(notice.eligible.begin(), notice.eligible.end(), company.key) == notice.eligible.end()) continue;
        // A company takes rank 1 with 12% chance if no own company holds it. Otherwise it draws a
        // rank from 1 to listed−1 and keeps it only 35% of the time. A rank an own company already
        // holds is skipped, and the draws happen either way.
        bool wins = !own[0] && random.chance(0.12);
        std::size_t place = wins ? 0 : static_cast<std::size_t>(random.range(1, static_cast<std::int64_t>(listed) - 1));
        if (!wins && !random.chance(0.35)) continue;
        if (own[place]) continue;
        names[place] = company.name;
        own[place] = true;
    }

    // Rank 1 bids the floor amount plus up to 0.04% of the planned price. Each later rank adds 1
    // won up to 0.06% more, so amounts and rates rise with rank.
    double amount = floor_amount(opening.plnprc, notice.lwlt_rate, notice.a_value.value_or(0.0)) +
                    static_cast<double>(random.range(0, static_cast<std::int64_t>(opening.plnprc * 0.0004)));
    for (std::size_t index = 0; index < listed; ++index) {
        opening.bids.push_back(
            {static_cast<int>(index + 1), names[index], amount, round_to(amount / opening.plnprc * 100.0, 3)});
        amount += static_cast<double>(random.range(1, static_cast<std::int64_t>(opening.plnprc * 0.0006) + 1));
    }
    return opening;
}

const Notice* Dataset::find(std::string_view bid_no, std::string_view bid_ord) const {
    // Keys are built as in generate_dataset, bid number and order joined by '-'.
    std::string key(bid_no);
    key += '-';
    key += bid_ord;
    auto found = index.find(key);
    return found == index.end() ? nullptr : found->second;
}

std::shared_ptr<const Dataset> generate_dataset(std::uint64_t seed, int rows, std::time_t now) {
    const Account& account = demo_account();
    auto data = std::make_shared<Dataset>();
    data->generated_at = now;
    data->generated = format_local(now, TIME_FORMAT);
    data->seed = seed;

    // A positive row count is split a quarter upcoming, the rest results: 100 rows give 25 and 75.
    // Upcoming notices then get at least 4 soon openings; 25/10 is 2, so 4.
    int upcoming_count = rows <= 0 ? DEFAULT_UPCOMING : rows / 4;
    int results_count = rows <= 0 ? DEFAULT_RESULTS : rows - upcoming_count;
    data->rows = upcoming_count + results_count;
    int soon_count = std::max(4, upcoming_count / 10);

    // Each notice draws from its own stream, so more rows add notices without changing the first ones.
    Random timing(derive_seed(seed, 0x71E));
    // Seeds count through the upcoming notices and then the results, so each result's seed depends
    // on the upcoming count.
    std::uint64_t number = 0;
    for (int position = 0; position < upcoming_count; ++position) {
        std::time_t open_at = upcoming_open_at(timing, position, soon_count, now);
        data->upcoming.push_back(draft_notice(derive_seed(seed, ++number), open_at, false, now, account));
    }
    for (int position = 0; position < results_count; ++position) {
        std::time_t open_at = result_open_at(timing, now);
        data->results.push_back(draft_notice(derive_seed(seed, ++number), open_at, true, now, account));
    }

    // Pointers are taken only after both vectors are full, so no later push_back can move them.
    std::vector<Notice*> all;
    for (Notice& notice : data->upcoming) all.push_back(&notice);
    for (Notice& notice : data->results) all.push_back(&notice);
    number_notices(all, seed);

    for (Notice* notice : all) {
        notice->eligible = eligible_companies(*notice, account);
        if (!notice->opened) continue;
        Opening opening = open_notice(*notice, account);
        notice->plnprc = opening.plnprc;
        notice->real_rate = opening.real_rate;
        notice->n_bidders = opening.n_bidders;
        // The winner and the winning amount and rate come from the rank-1 bid.
        notice->winner = opening.bids.front().company;
        notice->win_amount = opening.bids.front().amount;
        notice->win_rate = opening.bids.front().rate;
    }

    // Upcoming notices run soonest first and results latest first; equal times are ordered by bid
    // number the same way.
    std::stable_sort(data->upcoming.begin(), data->upcoming.end(), [](const Notice& left, const Notice& right) {
        return left.open_at != right.open_at ? left.open_at < right.open_at : left.bid_no < right.bid_no;
    });
    std::stable_sort(data->results.begin(), data->results.end(), [](const Notice& left, const Notice& right) {
        return left.open_at != right.open_at ? left.open_at > right.open_at : left.bid_no > right.bid_no;
    });
    // Indexing comes after sorting because it stores element addresses. emplace keeps the first
    // notice when two keys collide.
    for (const Notice& notice : data->upcoming) data->index.emplace(notice.bid_no + "-" + notice.bid_ord, &notice);
    for (const Notice& notice : data->results) data->index.emplace(notice.bid_no + "-" + notice.bid_ord, &notice);
    return data;
}

}  // namespace demo
