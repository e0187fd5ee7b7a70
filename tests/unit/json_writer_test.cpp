/*
 * Tests the JSON text writer and the text helpers beside it. number_text, compact and pretty
 * produce whole documents. The write_* functions append to a string the caller already holds, so
 * the tests start from non-empty text and split input into pieces. Values with no JSON form,
 * infinity and NaN, must raise JSONError when written but still read back as words through as_text
 * and to_text. The Text tests fix the exact Unicode tables the code must follow for white space,
 * decimal digits and lower case.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cmath>
#include <limits>

#include "errors/errors.hpp"
#include "json/json.hpp"

namespace bj = boost::json;
using tavrino::json::compact;
using tavrino::json::number_text;
using tavrino::json::pretty;

// The cases mark where the form switches: 9999999999999998.0 is the largest shown that stays fixed
// and 1e16 the first in exponent form, while 1e-4 stays fixed and 1.5e-05 takes the exponent with
// at least two digits. Whole numbers keep ".0".
TEST(NumberText, ClassicShortestForm) {
    struct Case {
        double number;
        const char* text;
    } cases[] = {
        {50000000.0, "50000000.0"},
        {85.5, "85.5"},
        {0.0, "0.0"},
        {-2.0, "-2.0"},
        {1e16, "1e+16"},
        {1.5e-05, "1.5e-05"},
        {1e-4, "0.0001"},
        {0.1, "0.1"},
        {123450000.0, "123450000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {87.745, "87.745"},
    };
    // The case's text goes into the failure message, so a failing number can be told apart from
    // the others.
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
    EXPECT_EQ(compact(bj::object{{"error", "forbidden"}}), R"({"error": "forbidden"})");
}

TEST(WriteString, EveryByteAtEveryPlaceOfTheWordScan) {
    // The escaper looks at eight bytes at a time until one needs escaping: every byte value, before, inside
    // and after the first words, and a text cut into pieces, must come out as another writer escapes it.
    for (int byte = 0; byte < 256; ++byte) {
        // The text is three 8-byte words, so these positions test the first byte, the ends of each
        // word and the bytes on either side of each word boundary.
        for (std::size_t at : {0, 1, 7, 8, 9, 15, 16, 17, 23}) {
            std::string text = "가나다라마바사아";  // 24 bytes of UTF-8
            text[at] = static_cast<char>(byte);
            std::string written;
            tavrino::json::write_string(written, text);
            // boost::json's own serializer is the reference. ASSERT stops at the first mismatch
            // instead of reporting up to 2304 of them.
            ASSERT_EQ(written, bj::serialize(bj::value(text))) << "byte " << byte << " at " << at;
            std::string in_pieces = "\"";
            // Splitting at at/2 can cut a three-byte syllable: for at 17 the split falls at byte
            // 8, inside the third syllable. The escaped byte then lands in the second piece, which
            // must escape exactly as the whole text does.
            tavrino::json::write_escaped(in_pieces, std::string_view(text).substr(0, at / 2));
            tavrino::json::write_escaped(in_pieces, std::string_view(text).substr(at / 2));
            ASSERT_EQ(in_pieces + "\"", written) << "byte " << byte << " at " << at << ", in pieces";
        }
    }
}

TEST(WriteNumber, AppendsToWhatIsWritten) {
    // The ".0" of a whole double depends on the number's own text, not on a point written before it.
    std::string out = "[1.5, ";
    tavrino::json::write_number(out, 2.0);
    out += ", ";
    // The int64 minimum has no positive int64 counterpart, and the uint64 maximum fits no signed
    // type, so both test the edges of integer writing.
    tavrino::json::write_integer(out, std::numeric_limits<std::int64_t>::min());
    out += ", ";
    tavrino::json::write_integer(out, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(out, "[1.5, 2.0, -9223372036854775808, 18446744073709551615");
    EXPECT_THROW(tavrino::json::write_number(out, std::nan("")), tavrino::JSONError);
}

TEST(Pretty, OneSpacePerLevelNoTrailingBreak) {
    bj::object object;
    object["prefs"] = bj::object();
    object["list"] = bj::array{1, bj::object{{"a", 50000000.0}}};
    object["empty"] = bj::array();
    // Each nesting level adds one space. Empty containers stay on one line as {} and [], and the
    // text ends at the closing brace with no break after it.
    EXPECT_EQ(pretty(object),
              "{\n \"prefs\": {},\n \"list\": [\n  1,\n  {\n   \"a\": 50000000.0\n  }\n ],\n \"empty\": []\n}");
    EXPECT_EQ(pretty(bj::array()), "[]");
    // The optional second argument replaces "\n" between lines; the indentation stays the same.
    EXPECT_EQ(pretty(bj::object{{"a", "직접 입력"}}, "\r\n"), "{\r\n \"a\": \"직접 입력\"\r\n}");
}

TEST(Helpers, EmptyAndAsText) {
    // Zero of either number kind, false, null and every empty container or string count as empty.
    bj::value empties[] = {nullptr, false, 0, 0.0, "", bj::array(), bj::object()};
    for (const auto& value : empties) EXPECT_TRUE(tavrino::json::is_empty(value)) << compact(value);
    EXPECT_TRUE(tavrino::json::is_empty(nullptr));
    // Any content counts, even a single space, a zero inside an array or a member whose value is
    // null.
    bj::value full[] = {true, 1, -0.5, " ", bj::array{0}, bj::object{{"a", nullptr}}};
    for (const auto& value : full) EXPECT_FALSE(tavrino::json::is_empty(value)) << compact(value);
    bj::value number = 85.5, integer = 12, text = "MAN-1", flag = true;
    // as_text takes a pointer, and a null pointer gives an empty string. An integer prints without
    // the ".0" that number_text adds to whole doubles.
    EXPECT_EQ(tavrino::json::as_text(&number), "85.5");
    EXPECT_EQ(tavrino::json::as_text(&integer), "12");
    EXPECT_EQ(tavrino::json::as_text(&text), "MAN-1");
    EXPECT_EQ(tavrino::json::as_text(&flag), "true");
    EXPECT_EQ(tavrino::json::as_text(nullptr), "");
}

TEST(Helpers, NumbersBeyondJsonAreWordsAsTextAndRefusedWhenWritten) {
    // The parser reads 1e999 as infinity; as text it must read back as a number out of range, never fail.
    const double infinity = std::numeric_limits<double>::infinity();
    bj::value positive = infinity, nested = bj::array{-infinity, 1}, not_a_number = std::nan("");
    EXPECT_EQ(tavrino::json::as_text(&positive), "inf");
    EXPECT_EQ(tavrino::json::to_text(nested), "[-inf, 1]");
    EXPECT_EQ(tavrino::json::to_text(not_a_number), "nan");
    EXPECT_THROW(compact(nested), tavrino::JSONError);
    EXPECT_THROW(pretty(bj::object{{"a", positive}}), tavrino::JSONError);

    // all_finite searches nested arrays and objects. The string "inf" and null are no numbers, so
    // they do not fail it.
    EXPECT_FALSE(tavrino::json::all_finite(bj::object{{"a", bj::array{1, nested}}}));
    EXPECT_TRUE(tavrino::json::all_finite(bj::object{{"a", bj::array{1, 2.5, "inf", nullptr}}}));
}

#include "platform/text.hpp"

TEST(Text, InvalidUtf8BecomesOneReplacementPerMaximalSubpart) {
    using tavrino::text::decode;
    EXPECT_EQ(decode("a\xED\x95"), U"a\uFFFD");  // a syllable cut short
    EXPECT_EQ(decode("\xED\x95\x9C\xFF"), U"한\uFFFD");
    EXPECT_EQ(decode("\xED\xA0\x80"), U"\uFFFD\uFFFD\uFFFD");  // an encoded surrogate is no character
    EXPECT_EQ(decode("\xF0\x9F\x98"), U"\uFFFD");
    EXPECT_EQ(decode("\xC0\xAF"), U"\uFFFD\uFFFD");
    EXPECT_FALSE(tavrino::text::valid_utf8("\xE0\x80\x80"));
    EXPECT_TRUE(tavrino::text::valid_utf8("한글 \xF0\x9F\x98\x80"));
}

TEST(Text, CountsCutsAndTrimsByCharacters) {
    using namespace tavrino::text;
    EXPECT_EQ(length("공고명"), 3u);
    EXPECT_EQ(cut("공고명", 2), "공고");
    EXPECT_EQ(trim("\u3000 \t공고\n\u00A0"), "공고");
    EXPECT_EQ(lower("MAN-Ab"), "man-ab");
    // Fullwidth digits count as decimal digits.
    EXPECT_EQ(digit_value(U'７'), 7);
    EXPECT_EQ(digit_value(U'\u0669'), 9);      // Arabic-Indic nine
    EXPECT_EQ(digit_value(U'\U0001D7D8'), 0);  // the second run of mathematical digits starts at zero
    EXPECT_EQ(digit_value(U'a'), -1);
}

TEST(Text, WhiteSpaceIsTheUnicodeWhiteSpaceList) {
    using namespace tavrino::text;
    for (char32_t space : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A, 0x2028,
                           0x2029, 0x202F, 0x205F, 0x3000})
        EXPECT_TRUE(is_space(space)) << std::hex << static_cast<unsigned>(space);
    // The separator controls, the zero-width space and the byte-order mark are not white space.
    for (char32_t other : {0x08, 0x1C, 0x1D, 0x1E, 0x1F, 0x180E, 0x200B, 0x2060, 0xFEFF, 0x1FFF, 0x3001})
        EXPECT_FALSE(is_space(other)) << std::hex << static_cast<unsigned>(other);
    // The information-separator controls are not white space, so trim keeps them at both ends.
    EXPECT_EQ(trim("\u001f제목\u001c"), "\u001f제목\u001c");
    EXPECT_EQ(trim("\u2028\u0085 제목\u202F\u205F"), "제목");
}

TEST(Text, DigitsAndLowerCaseOfEveryScript) {
    using namespace tavrino::text;
    struct Digit {
        char32_t character;
        int value;
    } digits[] = {
        {U'0', 0},
        {U'9', 9},
        {U'\u0966', 0},
        {U'\u0E59', 9},
        {U'\uFF10', 0},
        {U'\uABF9', 9},
        {U'\U000104A3', 3},
        {U'\U0001D7CE', 0},
        {U'\U0001D7FF', 9},
        {U'\U0001FBF5', 5},
        {U'\u00B2', -1},  // superscript two is a digit to some systems, but
                          // not a decimal digit
        {U'\u2460', -1},  // circled one
        {U'\u4E00', -1},  // the Han numeral one
        {U'\u0DE5', -1},
        {U'\u0DF0', -1},
        {U'/', -1},
        {U':', -1},
    };
    for (const auto& digit : digits)
        EXPECT_EQ(digit_value(digit.character), digit.value) << std::hex << static_cast<unsigned>(digit.character);
    // Lowering covers Latin-1, Greek, Cyrillic and fullwidth Latin letters.
    EXPECT_EQ(lower("ÄÖÜ ΣΑΒ ДОМ Ａ"), "äöü σαβ дом ａ");
    // Hangul, digits and the hyphen pass through unchanged, and ß stays ß, which is already lower
    // case.
    EXPECT_EQ(lower("한글 MAN-1 ß"), "한글 man-1 ß");
}

TEST(Helpers, SameValueComparesNumbersAsNumbers) {
    using tavrino::json::same_value;
    // Integer 1 and double 1.0 compare equal here, though boost::json's own == would tell them
    // apart by kind.
    EXPECT_TRUE(same_value(bj::value(1), bj::value(1.0)));
    // Object member order does not matter, but array order does (next case).
    EXPECT_TRUE(same_value(bj::parse(R"({"a": [1, 2.0], "b": null})"), bj::parse(R"({"b": null, "a": [1.0, 2]})")));
    EXPECT_FALSE(same_value(bj::value("1"), bj::value(1)));
    EXPECT_FALSE(same_value(bj::parse("[1, 2]"), bj::parse("[2, 1]")));
    // null and false are different values, even though is_empty treats both as empty.
    EXPECT_FALSE(same_value(bj::value(nullptr), bj::value(false)));
}
