/*
 * Tests the amount readers. parse_won reads won amounts written with commas, the units 백, 천, 만 and
 * 억, and a trailing 원. _num reads a form field given as text or a JSON number, checks it against
 * optional inclusive bounds, and throws InputError with a message quoting the trimmed input. With
 * ReadAs::Money the unit words are accepted; with ReadAs::Number "5천만" is refused; both accept a
 * trailing "%". Required::No turns blank input into no value instead of an error.
 */
#include "records/money.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cmath>
#include <limits>
#include <optional>

#include "bad_input.hpp"
#include "json/json.hpp"

namespace bj = boost::json;
using tavrino::records::_num;
using tavrino::records::parse_won;
using tavrino::records::ReadAs;
using tavrino::records::Required;

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
const std::optional<double> NONE;

// Printed in failure output; std::to_string shows six decimals.
std::string shown(const std::optional<double>& value) {
    return value ? std::to_string(*value) : "no value";
}

}  // namespace

// Units multiply the number before them, and a bare unit counts as one: "만5" is 10,000 + 5 =
// 10,005 and "1억5천만" is 100,000,000 + 50,000,000. Commas are dropped without checking grouping, so
// "1,5" is 15. A sign, an exponent or "inf" is read only in a plain number; "-5만" is refused. A
// space may stand between number and unit ("5000 만 원"), but a tab may not. "0만" and "5백" are
// refused, while "3백만" and "2천" are read.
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

// Strings and JSON numbers, integer or double, are both read. Absent bounds check nothing, and
// blank input (null, empty, or white space including U+3000) gives no value when it is not
// required.
TEST(Num, ReadsFieldsAndBounds) {
    struct Case {
        bj::value value;
        std::optional<double> lo, hi;
        ReadAs read_as;
        Required required;
        std::optional<double> expected;
    } cases[] = {
        {"1억 2,345만", 1e6, 1e12, ReadAs::Money, Required::Yes, 123'450'000},
        {"  50,000,000원 ", 1e6, 1e12, ReadAs::Money, Required::Yes, 50'000'000},
        {50000000.0, 1e6, 1e12, ReadAs::Money, Required::Yes, 50'000'000},
        {50000000, 1e6, 1e12, ReadAs::Money, Required::Yes, 50'000'000},
        {"85.5%", 50, 100, ReadAs::Number, Required::Yes, 85.5},
        {85.5, 50, 100, ReadAs::Number, Required::Yes, 85.5},
        {"85.5%", 50, 100, ReadAs::Money, Required::Yes, 85.5},
        // Bounds are inclusive on both sides.
        {"1,000,000", 1e6, 1e12, ReadAs::Money, Required::Yes, 1e6},
        {"1000000000000", 1e6, 1e12, ReadAs::Money, Required::Yes, 1e12},
        {"25,000,000", 0, 25e6, ReadAs::Money, Required::No, 25e6},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_num(c.value, "f", c.lo, c.hi, c.read_as, c.required), c.expected) << bj::serialize(c.value);

    EXPECT_EQ(_num("50", "f", 50, 100), 50);
    EXPECT_EQ(_num("0", "A값", 0, 10, ReadAs::Money, Required::No), 0.0);  // a plain zero is a value, not "no value"
    EXPECT_EQ(_num("-3", "f"), -3);                                        // no bounds given, none checked
    for (const bj::value& empty : {bj::value(nullptr), bj::value(""), bj::value(" \t\u3000")})
        EXPECT_EQ(_num(empty, "추정가격", 0, 1e12, ReadAs::Money, Required::No), NONE) << bj::serialize(empty);
}

// Three messages appear. Blank required input asks for a value. Unreadable text is quoted as
// "cannot read as a number". A value outside its bounds, or NaN even without bounds, is reported
// unquoted as looking wrong. Quotes show the input trimmed but otherwise as typed, so "5\t만" keeps
// its tab. Non-string values show as their JSON text, such as 'true' and '[1]', and numbers as
// read: 50000001.0, inf, -inf.
TEST(Num, MessagesQuoteTheTrimmedInputAsTyped) {
    struct Case {
        bj::value value;
        const char* name;
        std::optional<double> lo, hi;
        ReadAs read_as;
        Required required;
        const char* message;
    } cases[] = {
        {nullptr, "기초금액", 1e6, 1e12, ReadAs::Money, Required::Yes, "기초금액 을(를) 넣어 주세요."},
        {"  ", "기초금액", 1e6, 1e12, ReadAs::Money, Required::Yes, "기초금액 을(를) 넣어 주세요."},
        {"120%", "낙찰하한율", 50, 100, ReadAs::Number, Required::Yes,
         "낙찰하한율 120% 이(가) 이상해요. 다시 확인해 주세요."},
        {" 1억x ", "기초금액", 1e6, 1e12, ReadAs::Money, Required::Yes,
         "기초금액 '1억x' 을(를) 숫자로 읽을 수 없어요."},
        {"999,999", "기초금액", 1e6, 1e12, ReadAs::Money, Required::Yes,
         "기초금액 999,999 이(가) 이상해요. 다시 확인해 주세요."},
        {"1.2.3억", "기초금액", 1e6, 1e12, ReadAs::Money, Required::Yes,
         "기초금액 '1.2.3억' 을(를) 숫자로 읽을 수 없어요."},
        {"0만", "A값", 0, 1e6, ReadAs::Money, Required::No, "A값 '0만' 을(를) 숫자로 읽을 수 없어요."},
        {"5\t만", "A값", 0, 1e6, ReadAs::Money, Required::No, "A값 '5\t만' 을(를) 숫자로 읽을 수 없어요."},
        {"5-만", "A값", 0, 1e6, ReadAs::Money, Required::No, "A값 '5-만' 을(를) 숫자로 읽을 수 없어요."},
        {"5천만", "낙찰하한율", 50, 100, ReadAs::Number, Required::Yes,
         "낙찰하한율 '5천만' 을(를) 숫자로 읽을 수 없어요."},
        {"1,5%", "예비가격 범위", 0.5, 10, ReadAs::Number, Required::Yes,
         "예비가격 범위 1,5% 이(가) 이상해요. 다시 확인해 주세요."},
        {"inf", "추정가격", 0, 1e12, ReadAs::Money, Required::No, "추정가격 inf 이(가) 이상해요. 다시 확인해 주세요."},
        {"NaN", "낙찰하한율", NONE, NONE, ReadAs::Number, Required::Yes,
         "낙찰하한율 NaN 이(가) 이상해요. 다시 확인해 주세요."},
        {"-1", "추정가격", 0, 1e12, ReadAs::Money, Required::No, "추정가격 -1 이(가) 이상해요. 다시 확인해 주세요."},
        // A JSON number too large for a double (1e999) arrives as infinity.
        {INF, "기초금액", 1e6, 1e12, ReadAs::Money, Required::Yes, "기초금액 inf 이(가) 이상해요. 다시 확인해 주세요."},
        {-INF, "낙찰하한율", 50, 100, ReadAs::Number, Required::Yes,
         "낙찰하한율 -inf 이(가) 이상해요. 다시 확인해 주세요."},
        {50000001.0, "A값", 0, 25e6, ReadAs::Money, Required::No,
         "A값 50000001.0 이(가) 이상해요. 다시 확인해 주세요."},
        {true, "낙찰하한율", 50, 100, ReadAs::Number, Required::Yes, "낙찰하한율 'true' 을(를) 숫자로 읽을 수 없어요."},
        {bj::array{1}, "낙찰하한율", 50, 100, ReadAs::Number, Required::Yes,
         "낙찰하한율 '[1]' 을(를) 숫자로 읽을 수 없어요."},
    };
    for (const auto& c : cases) {
        EXPECT_THAT([&] { _num(c.value, c.name, c.lo, c.hi, c.read_as, c.required); }, ThrowsInputError(c.message))
            << tavrino::json::to_text(c.value);
    }
}
