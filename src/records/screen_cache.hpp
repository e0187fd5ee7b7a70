#pragma once
// The screen cache: the last dashboard answer and the recommendations already fetched, shared by all
// request threads. Stored documents are never modified afterwards, so readers copy a pointer only.
// It lives beside the records because saving a hand-entered notice prunes its recommendations.
#include <boost/json/value.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tavrino {

namespace bj = boost::json;

struct RecommendationKey {
    std::string number;
    std::string order;
    int k = 1;
    // The dashboard's `generated` member in its compact written form; absent when there was none.
    std::optional<std::string> generated;
    auto operator<=>(const RecommendationKey&) const = default;
};

class Cache {
public:
    std::mutex lock;
    std::shared_ptr<const bj::object> data;
    std::optional<std::chrono::system_clock::time_point> data_at;
    std::map<RecommendationKey, std::shared_ptr<const bj::value>> rec;

    // Forgets everything at once.
    void clear();
    // The current dashboard document (or null), read under the lock.
    std::shared_ptr<const bj::object> current_data();
    // Drops the recommendations of one notice number.
    void forget_recommendations(const std::string& number);
};

extern Cache CACHE;

}  // namespace tavrino
