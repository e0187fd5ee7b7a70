/*
 * Builds bid suggestions for a notice. A RecommendRequest comes either from a stored Notice or
 * from a checked manual JSON body. recommend then asks basis_for for a mean and spread of past
 * real rates, places one or two planned rates around that mean, and turns each into a floor amount
 * and a normal-distribution chance. basis_for prefers the agency's own results, then results with
 * the same range, then a flat 100% mean. Bad manual input throws InputError with a Korean message.
 */
#include "recommend.hpp"

#include <algorithm>
#include <boost/json/array.hpp>
#include <cmath>
#include <cstdio>
#include <vector>

#include "errors.hpp"
#include "values.hpp"

namespace json = boost::json;

namespace demo {

namespace {

// Holds the mean and spread, in percent of base, of the real rates a suggestion rests on. It also
// holds the sentence explaining where they came from. Every branch of basis_for overwrites all
// three fields.
struct Basis {
    double mean = 100.0;
    double spread = 1.0;
    std::string text;
};

// Prints two decimals and a literal percent sign, so 101.234 becomes "101.23%".
std::string percent_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%%", value);
    return text;
}

// %g drops trailing zeros, so a range of 2 prints as "±2%" and 2.5 as "±2.5%".
std::string range_text(double range) {
    char text[32];
    std::snprintf(text, sizeof text, "±%g%%", range);
    return text;
}

// Computes the population mean and standard deviation, dividing by n. Callers pass only vectors of
// at least three rates, so n is never zero. Example: rates 99, 100 and 101 give mean 100 and
// spread sqrt(2/3) ≈ 0.816.
void measure(const std::vector<double>& rates, Basis& basis) {
    double sum = 0;
    for (double rate : rates) sum += rate;
    basis.mean = sum / static_cast<double>(rates.size());
    double squares = 0;
    for (double rate : rates) squares += (rate - basis.mean) * (rate - basis.mean);
    basis.spread = std::sqrt(squares / static_cast<double>(rates.size()));
}

Basis basis_for(const Dataset& data, const RecommendRequest& request) {
    // Three results are the fewest that count as a basis; with fewer, the next source is tried.
    constexpr std::size_t ENOUGH = 3;
    std::vector<double> agency_rates;
    std::vector<double> range_rates;
    for (const Notice& notice : data.results) {
        // An empty agency matches nothing, so a manual request without dminstt goes straight to
        // the range results.
        if (!request.agency.empty() && notice.dminstt == request.agency) agency_rates.push_back(notice.real_rate);
        // Results are matched on rng_end alone, to within 1e-9, against the request's half-width.
        // For a ±2 request, a result counts only if its rng_end is 2.
        if (std::fabs(notice.rng_end - request.range) < 1e-9) range_rates.push_back(notice.real_rate);
    }
    Basis basis;
    if (agency_rates.size() >= ENOUGH) {
        measure(agency_rates, basis);
        basis.text = "이 기관의 최근 " + std::to_string(agency_rates.size()) + "건 사정률 평균 " +
                     percent_text(basis.mean) + "를 기준으로 했어요.";
    } else if (range_rates.size() >= ENOUGH) {
        measure(range_rates, basis);
        // The lead explains why the agency was passed over. Either it had no results at all, or it
        // had fewer than three.
        std::string lead = request.agency.empty() || agency_rates.empty()
                               ? "이 기관의 개찰 기록이 없어 "
                               : "이 기관의 개찰 기록이 " + std::to_string(agency_rates.size()) + "건뿐이라 ";
        basis.text = lead + "예가 범위가 같은(" + range_text(request.range) + ") 공고 " +
                     std::to_string(range_rates.size()) + "건의 사정률 평균 " + percent_text(basis.mean) +
                     "를 기준으로 했어요.";
    } else {
        // With no history, the mean is 100% and range/3 puts the range ends three spreads away.
        // For example, ±2 gives a spread of about 0.667.
        basis.mean = 100.0;
        basis.spread = request.range / 3.0;
        basis.text = "비교할 개찰 기록이 없어 사정률 100%를 기준으로 했어요.";
    }
    // The planned price cannot leave the range, and a spread of nothing would promise certainty.
    basis.mean = std::clamp(basis.mean, 100.0 - request.range, 100.0 + request.range);
    basis.spread = std::max(basis.spread, 0.2);
    return basis;
}

// The standard normal distribution function via erfc: normal_cdf(0) is 0.5 and normal_cdf(1) ≈
// 0.841.
double normal_cdf(double x) {
    return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

// A missing member and a value that number_of does not turn into a number both throw the same
// message.
double required_number(const json::object& notice, const char* name, const char* message) {
    const json::value* value = member(notice, name);
    std::optional<double> number = value ? number_of(*value) : std::nullopt;
    if (!number) throw InputError(message);
    return *number;
}

}  // namespace

// An absent or null k means 1. Otherwise the number must equal 1.0 or 2.0 exactly, so 1.5 or 3
// throws.
int read_k(const json::value* given) {
    if (!given || given->is_null()) return 1;
    std::optional<double> k = number_of(*given);
    if (!k || (*k != 1.0 && *k != 2.0)) throw InputError("추천 금액 수(k)는 1 또는 2여야 해요.");
    return static_cast<int>(*k);
}

// Fields are copied straight from the stored notice without checks, and a missing A value becomes
// 0.
RecommendRequest request_for_notice(const Notice& notice, int k) {
    RecommendRequest request;
    request.k = k;
    request.base = notice.bssamt;
    request.lwlt = notice.lwlt_rate;
    // The half-width is the larger magnitude of the two ends, so a range from -2 to +3 gives 3.
    request.range = std::max(std::fabs(notice.rng_bgn), std::fabs(notice.rng_end));
    request.a_value = notice.a_value.value_or(0.0);
    request.agency = notice.dminstt;
    return request;
}

RecommendRequest request_from_manual(const json::value& body) {
    if (!body.is_object()) throw InputError("요청 내용은 JSON 객체여야 해요.");
    const json::object& top = body.get_object();
    RecommendRequest request;
    request.k = read_k(member(top, "k"));
    const json::value* notice_value = member(top, "notice");
    if (!notice_value || !notice_value->is_object()) throw InputError("공고 정보(notice)가 없어요.");
    const json::object& notice = notice_value->get_object();

    request.base = required_number(notice, "bss", "기초금액을 확인해 주세요.");
    // The base must be positive, because recommend divides by it.
    if (request.base <= 0) throw InputError("기초금액을 확인해 주세요.");
    request.lwlt = required_number(notice, "lwlt", "낙찰하한율을 확인해 주세요.");
    // The floor rate is a percent strictly between 0 and 100.
    if (request.lwlt <= 0 || request.lwlt >= 100) throw InputError("낙찰하한율을 확인해 주세요.");
    // The sign is dropped, so -2 and 2 both mean ±2%. The half-width must be above 0 and at most
    // 10.
    request.range = std::fabs(required_number(notice, "rng", "예가 범위를 확인해 주세요."));
    if (request.range <= 0 || request.range > 10) throw InputError("예가 범위를 확인해 주세요.");
    // The A value is optional: absent, null or "" count as none.
    if (const json::value* a_value = member(notice, "a_amount");
        a_value && !a_value->is_null() && !(a_value->is_string() && a_value->get_string().empty())) {
        std::optional<double> number = number_of(*a_value);
        // The A value must be non-negative and below the base amount. Null and "" were passed over
        // above, but any other non-number throws.
        if (!number || *number < 0 || *number >= request.base) throw InputError("A값을 확인해 주세요.");
        request.a_value = *number;
    }
    // A dminstt that is not a string is ignored rather than refused.
    if (const json::value* agency = member(notice, "dminstt"); agency && agency->is_string())
        request.agency = std::string(agency->get_string());
    return request;
}

json::object recommend(const Dataset& data, const RecommendRequest& request) {
    Basis basis = basis_for(data, request);
    // Each pick covers half a spread, so a spread of 0.8 gives windows 0.4 points wide.
    double window = basis.spread * 0.5;

    // One pick centres its window on the mean; two picks take the windows on either side of it.
    std::vector<double> planned_rates;
    // Example with mean 100 and window 0.4: k=1 plans 100.2 with window (99.8, 100.2], while k=2
    // plans 100 and 100.4.
    if (request.k == 1)
        planned_rates = {basis.mean + window / 2.0};
    else
        planned_rates = {basis.mean, basis.mean + window};

    json::array picks;
    for (double planned_rate : planned_rates) {
        // Converts the planned rate into a planned price, then floor_amount derives the bid amount
        // from it, the floor rate and the A value.
        double price = request.base * planned_rate / 100.0;
        double amount = floor_amount(price, request.lwlt, request.a_value);
        // This is the probability that a normally spread real rate lands in (rate - window, rate].
        // With the window at half a spread, the centred k=1 pick gets about 0.20 and each k=2 pick
        // about 0.19.
        double chance = normal_cdf((planned_rate - basis.mean) / basis.spread) -
                        normal_cdf((planned_rate - window - basis.mean) / basis.spread);
        json::object pick;
        // The rate is recomputed from the amount, so it reports the bid's own percent of base to
        // three places rather than the planned rate.
        pick["rate"] = round_to(amount / request.base * 100.0, 3);
        pick["amount"] = amount;
        pick["chance"] = round_to(chance, 2);
        picks.push_back(std::move(pick));
    }

    json::object answer;
    answer["k"] = request.k;
    answer["base"] = request.base;
    answer["lwlt"] = request.lwlt;
    answer["expected_rate"] = round_to(basis.mean, 2);
    answer["picks"] = std::move(picks);
    answer["basis"] = basis.text;
    answer["generated"] = data.generated;
    return answer;
}

}  // namespace demo
