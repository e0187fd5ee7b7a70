#include "json/errors.hpp"
#include "json/json.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

namespace bj = boost::json;
using tavrino::json::compact;
using tavrino::json::number_text;
using tavrino::json::pretty;

TEST(NumberText, ClassicShortestForm) {
    struct Case {
        double number;
        const char* text;
    } cases[] = {
        {50000000.0, "50000000.0"}, {85.5, "85.5"},      {0.0, "0.0"},       {-2.0, "-2.0"},
        {1e16, "1e+16"},            {1.5e-05, "1.5e-05"}, {1e-4, "0.0001"},   {0.1, "0.1"},
        {123450000.0, "123450000.0"}, {9999999999999998.0, "9999999999999998.0"}, {87.745, "87.745"},
    };
    for (const auto& c : cases) EXPECT_EQ(number_text(c.number), c.text) << c.text;
    EXPECT_THROW(number_text(std::numeric_limits<double>::infinity()), tavrino::JSONError);
}

TEST(Compact, SpacesOrderAndUnescapedKorean) {
    bj::object object;
    object["z"] = 1;
    object["a"] = bj::array{1.5, "공고", nullptr, true};
    object["e"] = bj::object();
    object["q"] = "\"\\\n\x01";
    EXPECT_EQ(compact(object), R"({"z": 1, "a": [1.5, "공고", null, true], "e": {}, "q": "\"\\\n\u0001"})");
    EXPECT_EQ(compact(bj::object{{"error", "forbidden"}}).size(), 22u);
}

TEST(Pretty, OneSpacePerLevelNoTrailingBreak) {
    bj::object object;
    object["prefs"] = bj::object();
    object["list"] = bj::array{1, bj::object{{"a", 50000000.0}}};
    object["empty"] = bj::array();
    EXPECT_EQ(pretty(object),
              "{\n \"prefs\": {},\n \"list\": [\n  1,\n  {\n   \"a\": 50000000.0\n  }\n ],\n \"empty\": []\n}");
    EXPECT_EQ(pretty(bj::array()), "[]");
    EXPECT_EQ(pretty(bj::object{{"a", "직접 입력"}}, "\r\n"), "{\r\n \"a\": \"직접 입력\"\r\n}");
}

TEST(Helpers, EmptyAndAsText) {
    bj::value empties[] = {nullptr, false, 0, 0.0, "", bj::array(), bj::object()};
    for (const auto& value : empties) EXPECT_TRUE(tavrino::json::is_empty(value)) << compact(value);
    EXPECT_TRUE(tavrino::json::is_empty(nullptr));
    bj::value full[] = {true, 1, -0.5, " ", bj::array{0}, bj::object{{"a", nullptr}}};
    for (const auto& value : full) EXPECT_FALSE(tavrino::json::is_empty(value)) << compact(value);
    bj::value number = 85.5, integer = 12, text = "MAN-1", flag = true;
    EXPECT_EQ(tavrino::json::as_text(&number), "85.5");
    EXPECT_EQ(tavrino::json::as_text(&integer), "12");
    EXPECT_EQ(tavrino::json::as_text(&text), "MAN-1");
    EXPECT_EQ(tavrino::json::as_text(&flag), "true");
    EXPECT_EQ(tavrino::json::as_text(nullptr), "");
}
