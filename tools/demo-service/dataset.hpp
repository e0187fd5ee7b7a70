#pragma once
// The service's notices: generated once from a seed and the current local time, then only read.
// What is random about a notice's opening (preliminary prices, bids) is drawn again from the
// notice's own seed whenever it is asked for, so it is never stored and never differs.

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog.hpp"

namespace demo {

struct Notice {
    std::string bid_no;
    std::string bid_ord;
    std::string name;
    std::string dminstt;
    std::string ntce_instt;
    std::time_t notice_at = 0;
    std::time_t open_at = 0;
    std::optional<double> presmpt_prce;
    double bssamt = 0;
    double lwlt_rate = 0;
    double rng_bgn = 0;
    double rng_end = 0;
    std::optional<double> a_value;
    std::string regions;
    std::optional<std::vector<std::string>> licenses;
    std::string detail_url;
    std::string cntrct_method;
    std::string site_rgn;
    std::vector<std::string> eligible;  // keys of the account's companies that may bid
    std::optional<std::time_t> deadline_at;
    std::string briefing;
    bool opened = false;
    std::uint64_t seed = 0;

    // Only for opened notices, copied from its Opening.
    double plnprc = 0;
    double real_rate = 0;
    std::string winner;
    double win_amount = 0;
    double win_rate = 0;
    int n_bidders = 0;
};

struct PreliminaryPrice {
    int no;
    double amount;
    bool picked;
};

struct Bid {
    int rank;
    std::string company;
    double amount;
    double rate;  // percent of the planned price
};

struct Opening {
    std::vector<PreliminaryPrice> prices;  // the 15 preliminary prices
    double plnprc = 0;
    double real_rate = 0;
    int n_bidders = 0;
    std::vector<Bid> bids;  // the first ranks only, at most OPENING_BIDS_LISTED
};

inline constexpr int OPENING_BIDS_LISTED = 30;

// The opening of an opened notice, the same every time for the same notice.
Opening open_notice(const Notice& notice, const Account& account);

// The lowest amount that may win: the A value is kept whole and the rest counts at the rate.
double floor_amount(double price, double rate, double a_value);

double round_to(double value, int decimals);

struct Dataset {
    std::time_t generated_at = 0;
    std::string generated;
    std::uint64_t seed = 0;
    int rows = 0;
    std::vector<Notice> upcoming;  // opening time ascending
    std::vector<Notice> results;   // opening time descending

    const Notice* find(std::string_view bid_no, std::string_view bid_ord) const;

    std::unordered_map<std::string, const Notice*> index;
};

inline constexpr int DEFAULT_UPCOMING = 60;
inline constexpr int DEFAULT_RESULTS = 120;
inline constexpr int MAX_ROWS = 100000;

// rows == 0 gives the default 60 upcoming notices and 120 results; otherwise a quarter of
// `rows` are upcoming and the rest results.
std::shared_ptr<const Dataset> generate_dataset(std::uint64_t seed, int rows, std::time_t now);

}  // namespace demo
