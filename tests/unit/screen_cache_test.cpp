// The screen cache's own rules: a new data generation drops the recommendations of service notices and
// only those; forgetting the dashboard keeps the recommendations.
#include "records/screen_cache.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

namespace {

namespace bj = boost::json;
using tavrino::CACHE;
using tavrino::DashboardDocument;
using tavrino::RecommendationKey;

// Builds a dashboard answer holding only the given members, shared and const as the cache stores
// it; the "generated" member among them is what a later store compares against the earlier one.
std::shared_ptr<const DashboardDocument> answer_with(const bj::object& members) {
    auto document = std::make_shared<DashboardDocument>();
    document->members = members;
    return document;
}

// Every key differs only in its number, so two keys made from the same number find the same entry
// in the cache.
RecommendationKey key(const char* number) {
    return {number, "000", 1, std::nullopt};
}

// Looks the number up in the process-wide CACHE, which every test here shares.
bool cached(const char* number) {
    return CACHE.find_recommendation(key(number)) != nullptr;
}

// In every case "MAN-1" must survive the second store, while "R-1" is dropped only where the two
// "generated" values differ: 1 against 1.0 counts as the same, and a missing member equals an
// explicit null but not "g1".
TEST(ScreenCache, ANewGenerationDropsOnlyTheRecommendationsOfServiceNotices) {
    struct Case {
        const char* name;
        bj::object first;
        bj::object second;
        bool service_kept;
    } cases[] = {
        {"same generation", {{"generated", "g1"}}, {{"generated", "g1"}}, true},
        {"new generation", {{"generated", "g1"}}, {{"generated", "g2"}}, false},
        {"numbers compare by value", {{"generated", 1}}, {{"generated", 1.0}}, true},
        {"missing counts as null", bj::object(), {{"generated", nullptr}}, true},
        {"missing against a value", bj::object(), {{"generated", "g1"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty cache, so the first store has no earlier generation left
        // over from the case before.
        CACHE.clear();
        CACHE.store_dashboard(answer_with(c.first));
        for (const char* number : {"R-1", "MAN-1"})
            CACHE.store_recommendation(key(number), std::make_shared<const bj::value>(bj::object{{"n", number}}));
        CACHE.store_dashboard(answer_with(c.second));
        EXPECT_EQ(cached("R-1"), c.service_kept);
        EXPECT_TRUE(cached("MAN-1"));
        // The stored generation follows the second answer, and reads as null when that answer has
        // no "generated".
        EXPECT_EQ(CACHE.current_data()->at("generated"),
                  c.second.contains("generated") ? c.second.at("generated") : nullptr);
    }
    // Left empty so that later tests do not find this test's entries.
    CACHE.clear();
}

TEST(ScreenCache, ForgettingTheDashboardKeepsItsRecommendations) {
    CACHE.clear();
    EXPECT_FALSE(CACHE.dashboard());
    // The first answer drops nothing: there was no generation to differ from.
    CACHE.store_recommendation(key("R-1"), std::make_shared<const bj::value>(1));
    CACHE.store_dashboard(answer_with({{"generated", "g1"}}));
    ASSERT_TRUE(CACHE.dashboard());
    EXPECT_TRUE(cached("R-1"));

    // Forgetting drops the dashboard and its data but leaves recommendations; only clear() removes
    // them, as the last check shows.
    CACHE.forget_dashboard();
    EXPECT_FALSE(CACHE.dashboard());
    EXPECT_EQ(CACHE.current_data(), nullptr);
    EXPECT_TRUE(cached("R-1"));

    CACHE.clear();
    EXPECT_FALSE(cached("R-1"));
}

}  // namespace
