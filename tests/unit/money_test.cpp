#include "records/money.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cmath>
#include <limits>
#include <optional>

#include "json/errors.hpp"

namespace bj = boost::json;
using tavrino::InputError;
using tavrino::records::_num;
using tavrino::records::parse_won;
using tavrino::records::read_number;

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
const std::optional<double> NONE;

std::string shown(const std::optional<double>& value) {
    return value ? std::to_string(*value) : "no value";
}

}  // namespace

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
    for (const char* nan : {"nan", "NaN", "-nAn", " nan "}) {
        auto value = read_number(nan);
        ASSERT_TRUE(value) << nan;
        EXPECT_TRUE(std::isnan(*value)) << nan;
    }
}

TEST(ParseWon, KoreanUnitsCommasAndWon) {
    struct Case {
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        // The three forms the function is made for.
        {"1억 2,345만", 123'450'000},
        {"123,456,000", 123'456'000},
        {"5천만", 50'000'000},
        {"50,000,000원", 50'000'000},
        {"5000 만 원", 50'000'000},
        {"1,5", 15},
        {"1.5억", 150'000'000},
        {"억", 100'000'000},
        {"천만", 10'000'000},
        {"만5", 10'005},
        {"3백만", 3'000'000},
        {"2천", 2'000},
        {"1억5천만", 150'000'000},

        {"５천만", 50'000'000},
        {"１억 ２,３４５만 원", 123'450'000},
        // A plain number is taken whatever it is.
        {"0", 0.0},
        {"-5", -5},
        {"1e3", 1000},
        {"inf", INF},
        // Not money.
        {"", NONE},
        {" , 원", NONE},
        {"0만", NONE},
        {"5백", NONE},
        {"1.2.3만", NONE},
        {".만", NONE},
        {"5-만", NONE},
        {"5\t만", NONE},
        {"$5만", NONE},
        {"5만 달러", NONE},
        {"85.5%", NONE},
        {"-5만", NONE},
        {"\u001f5천만", NONE},  // the separator controls are not white space
        {"5천만\u001c", NONE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_won(c.text), c.expected) << c.text << " gave " << shown(parse_won(c.text));
}

TEST(Num, ReadsFieldsAndBounds) {
    struct Case {
        bj::value value;
        std::optional<double> lo, hi;
        bool money, required;
        std::optional<double> expected;
    } cases[] = {
        {"1억 2,345만", 1e6, 1e12, true, true, 123'450'000},
        {"  50,000,000원 ", 1e6, 1e12, true, true, 50'000'000},
        {50000000.0, 1e6, 1e12, true, true, 50'000'000},
        {50000000, 1e6, 1e12, true, true, 50'000'000},
        {"85.5%", 50, 100, false, true, 85.5},
        {85.5, 50, 100, false, true, 85.5},
        {"85.5%", 50, 100, true, true, 85.5},
        // Bounds are inclusive on both sides.
        {"1,000,000", 1e6, 1e12, true, true, 1e6},
        {"1000000000000", 1e6, 1e12, true, true, 1e12},
        {"25,000,000", 0, 25e6, true, false, 25e6},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_num(c.value, "f", c.lo, c.hi, c.money, c.required), c.expected) << bj::serialize(c.value);

    EXPECT_EQ(_num("50", "f", 50, 100), 50);
    EXPECT_EQ(_num("0", "A값", 0, 10, true, false), 0.0);  // a plain zero is a value, not "no value"
    EXPECT_EQ(_num("-3", "f"), -3);                        // no bounds given, none checked
    for (const bj::value& empty : {bj::value(nullptr), bj::value(""), bj::value(" \t\u3000")})
        EXPECT_EQ(_num(empty, "추정가격", 0, 1e12, true, false), NONE) << bj::serialize(empty);
}

TEST(Num, MessagesQuoteTheTrimmedInputAsTyped) {
    struct Case {
        bj::value value;
        const char* name;
        std::optional<double> lo, hi;
        bool money, required;
        const char* message;
    } cases[] = {
        {nullptr, "기초금액", 1e6, 1e12, true, true, "기초금액 을(를) 넣어 주세요."},
        {"  ", "기초금액", 1e6, 1e12, true, true, "기초금액 을(를) 넣어 주세요."},
        {"120%", "낙찰하한율", 50, 100, false, true, "낙찰하한율 120% 이(가) 이상해요. 다시 확인해 주세요."},
        {" 1억x ", "기초금액", 1e6, 1e12, true, true, "기초금액 '1억x' 을(를) 숫자로 읽을 수 없어요."},
        {"999,999", "기초금액", 1e6, 1e12, true, true, "기초금액 999,999 이(가) 이상해요. 다시 확인해 주세요."},
        {"1.2.3억", "기초금액", 1e6, 1e12, true, true, "기초금액 '1.2.3억' 을(를) 숫자로 읽을 수 없어요."},
        {"0만", "A값", 0, 1e6, true, false, "A값 '0만' 을(를) 숫자로 읽을 수 없어요."},
        {"5\t만", "A값", 0, 1e6, true, false, "A값 '5\t만' 을(를) 숫자로 읽을 수 없어요."},
        {"5-만", "A값", 0, 1e6, true, false, "A값 '5-만' 을(를) 숫자로 읽을 수 없어요."},
        {"5천만", "낙찰하한율", 50, 100, false, true, "낙찰하한율 '5천만' 을(를) 숫자로 읽을 수 없어요."},
        {"1,5%", "예비가격 범위", 0.5, 10, false, true, "예비가격 범위 1,5% 이(가) 이상해요. 다시 확인해 주세요."},
        {"inf", "추정가격", 0, 1e12, true, false, "추정가격 inf 이(가) 이상해요. 다시 확인해 주세요."},
        {"NaN", "낙찰하한율", NONE, NONE, false, true, "낙찰하한율 NaN 이(가) 이상해요. 다시 확인해 주세요."},
        {"-1", "추정가격", 0, 1e12, true, false, "추정가격 -1 이(가) 이상해요. 다시 확인해 주세요."},
        {50000001.0, "A값", 0, 25e6, true, false, "A값 50000001.0 이(가) 이상해요. 다시 확인해 주세요."},
        {true, "낙찰하한율", 50, 100, false, true, "낙찰하한율 'true' 을(를) 숫자로 읽을 수 없어요."},
        {bj::array{1}, "낙찰하한율", 50, 100, false, true, "낙찰하한율 '[1]' 을(를) 숫자로 읽을 수 없어요."},
    };
    for (const auto& c : cases) {
        try {
            _num(c.value, c.name, c.lo, c.hi, c.money, c.required);
            ADD_FAILURE() << "no error for " << bj::serialize(c.value);
        } catch (const InputError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(WholeNumber, IntegerLiteralsOnly) {
    struct Case {
        const char* text;
        std::optional<long long> value;
    } cases[] = {
        {"2", 2},
        {" +5\t", 5},
        {"-3", -3},
        {"１２", 12},
        {"1_000", 1000},
        {"1__0", std::nullopt},
        {"_1", std::nullopt},
        {"1_", std::nullopt},
        {"1.5", std::nullopt},
        {"x", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"99999999999999999999", 1'000'000'000'000'000},
    };
    for (const auto& c : cases) EXPECT_EQ(tavrino::records::read_whole_number(c.text), c.value) << c.text;
}
