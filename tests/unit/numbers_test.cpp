/*
 * Tests the two text-to-number readers. read_number takes one decimal syntax: optional sign,
 * fraction and exponent, digits from any script, surrounding white space, and infinity or NaN
 * words; no grouping, units or locale. read_whole_number takes signed integers only.
 */
#include "records/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using tavrino::records::read_number;
using tavrino::records::read_whole_number;

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
const std::optional<double> NONE;

}  // namespace

// Exponents beyond the double range give ±infinity or 0.0 rather than failing. An invalid byte
// such as "\xff" gives no value.
TEST(ReadNumber, OneSyntaxForEveryScriptAndNoLocale) {
    struct Case {
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        {"85.5", 85.5},        {" \t-12 ", -12},    {"+3", 3},      {"5.", 5},
        {".5", 0.5},           {"1e3", 1000},       {"1E+3", 1000}, {"2.5e-1", 0.25},
        {"\u3000７\u3000", 7}, {"１２.５", 12.5},   {"٣", 3},       {"1e٢", 100},
        {"INF", INF},          {"-Infinity", -INF}, {"1e400", INF}, {"-1e400", -INF},
        {"1e-400", 0.0},       {"0.0", 0.0},        {"1,5", NONE},  {"1_000", NONE},
        {".", NONE},           {"", NONE},          {"  ", NONE},   {"1e", NONE},
        {"e5", NONE},          {"1.2.3", NONE},     {"0x10", NONE}, {"--1", NONE},
        {"1 2", NONE},         {"infinit", NONE},   {"5%", NONE},   {"5만", NONE},
        {"\xff", NONE},
    };
    for (const auto& c : cases) EXPECT_EQ(read_number(c.text), c.expected) << c.text;
    // NaN never compares equal, so it is checked with isnan instead of in the table.
    for (const char* nan : {"nan", "NaN", "-nAn", " nan "}) {
        auto value = read_number(nan);
        ASSERT_TRUE(value) << nan;
        EXPECT_TRUE(std::isnan(*value)) << nan;
    }
}

// Underscores, exponents and fractions are refused. A run of twenty nines comes back clamped to
// 1,000,000,000,000,000 instead of overflowing.
TEST(WholeNumber, IntegerLiteralsOnly) {
    struct Case {
        const char* text;
        std::optional<long long> value;
    } cases[] = {
        {"2", 2},
        {" +5\t", 5},
        {"-3", -3},
        {"１２", 12},
        {"٣", 3},
        {"1_0", std::nullopt},
        {"3_1", std::nullopt},
        {"1__0", std::nullopt},
        {"_1", std::nullopt},
        {"1_", std::nullopt},
        {"+-1", std::nullopt},
        {"1 2", std::nullopt},
        {"1e3", std::nullopt},
        {"1.5", std::nullopt},
        {"x", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"99999999999999999999", 1'000'000'000'000'000},
    };
    for (const auto& c : cases) EXPECT_EQ(read_whole_number(c.text), c.value) << c.text;
}
