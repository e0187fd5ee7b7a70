#pragma once
// Suggested bid amounts from a notice's base amount, award floor rate, price range and A value.
//
// The model: the planned price's rate (planned price / base × 100) is taken as normally spread
// around the agency's mean, or the mean of notices with the same range when the agency has too
// few results. A bid placed just above the floor of planned rate r tends to win when the real
// rate falls in (r - w, r], w being half a spread; `chance` is that probability. It is a demo
// figure, not a forecast.

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <string>

#include "dataset.hpp"

namespace demo {

struct RecommendRequest {
    int k = 1;
    double base = 0;
    double lwlt = 0;
    double range = 0;  // the half-width of the range in percent: 2 for ±2%
    double a_value = 0;
    std::string agency;
};

RecommendRequest request_for_notice(const Notice& notice, int k);

// The manual_recommend body; throws InputError with a Korean message when unusable.
RecommendRequest request_from_manual(const boost::json::value& body);

// k as a query value or body member: absent means 1; anything but 1 or 2 is an InputError.
int read_k(const boost::json::value* given);

boost::json::object recommend(const Dataset& data, const RecommendRequest& request);

}  // namespace demo
