// The dashboard answer read as it arrives, against the same answer parsed whole and then taken apart: the
// cache must keep the same things and the page must get the same bytes, whatever the answer holds and
// however its text is cut into pieces.
#include "service/dashboard_reader.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <random>

#include "dashboard_reference.hpp"
#include "data_folder.hpp"
#include "json/json.hpp"
#include "platform/gzip.hpp"
#include "records/file_store.hpp"
#include "service/transport.hpp"
#include "service/views.hpp"
#ifdef TAVRINO_DEMO_DATA
#include "dataset.hpp"
#include "views.hpp"
#endif

namespace {

namespace bj = boost::json;
using tavrino::testing::reader_outcome;
using tavrino::testing::reference_outcome;

// One table entry: name is shown by SCOPED_TRACE, and text is the raw answer body, often
// deliberately not valid JSON or not an object.
struct Case {
    const char* name;
    std::string text;
};

// No case states its own expected result. Each is compared with what parsing the whole text gives,
// so the table can hold odd inputs without a hand-written answer for each.
std::vector<Case> cases() {
    // Opens on the 20th, a day after marked_row, and carries a Korean name so multi-byte text
    // passes through every path.
    std::string row = R"({"bid_no": "B-1", "bid_ord": "000", "open_dt": "2026-12-20 10:00:00", "name": "도로 공사"})";
    // Its key B-2|001 is one of the marks the fixture writes.
    std::string marked_row = R"({"bid_no": "B-2", "bid_ord": "001", "open_dt": "2026-12-19 10:00:00"})";
    return {
        {"ordinary",
         R"({"generated": "g1", "companies": [{"key": "company1", "industry": "토목공사업"}], "upcoming": [)" + row +
             ", " + marked_row + R"(], "results": [)" + row +
             R"(], "summary": {"n": 2}, "license": {"name": "한빛"}, "prefs": {"days": 14}})"},
        {"numbers at the edges",
         R"({"upcoming": [{"bid_no": "N", "bid_ord": "000", "a": 1e16, "b": -0.0, "c": 1.5e-7, "d": 0.30000000000000004,
             "e": 9007199254740993, "f": 18446744073709551615, "g": 18446744073709551616, "h": -9223372036854775808,
             "i": -9223372036854775809, "j": 5E7, "k": 50000000, "l": 1e-4, "m": 9.999999999999999e15, "n": -1E-5,
             "o": 123456789012345678901234567890, "p": 1.7976931348623157e308, "q": 5e-324, "r": -0, "s": 0.1e1,
             "open_dt": 20261220}],
             "generated": 1.0, "x": [1e16, -0.0, 12345678901234567890]})"},
        {"texts escaped and raw",
         R"({"upcoming": [{"bid_no": "\uD55C\uAE00-\"1\"\\", "bid_ord": "0\/0", "name": "한글 \u0001\u001f\t\n\r\b\f\u007f",
             "\u0062id_no\u00e9": "é", "emoji": "\uD83D\uDE00😀", "open_dt": "2026-12-\u0032\u0030 \uD55C"}],
             "\uD55C": "\u0000"})"},
        {"escapes past the first eight bytes",
         R"({"results": [{"bid_no": "0123456789abcdef\"", "bid_ord": "01234567\\", "long name with \u001f in it": "x\ty",
             "Korean 텍스트 끝에 \n": "가나다라마바사아자차카타파하\u0000"}]})"},
        {"names given twice",
         R"({"generated": "g1", "upcoming": [{"bid_no": "D-1", "marked": true, "bid_ord": "000", "bid_no": "D-2",
             "nested": {"a": 1, "b": [{"c": 1, "c": 2}], "a": {"a": 3, "a": 4}}, "marked": "yes", "open_dt": 5,
             "open_dt": "2026-12-21 09:00:00", "b\u0069d_ord": "001"}], "generated": "g2", "summary": 1,
             "results": [{"bid_no": "R", "bid_ord": "000", "open_dt": "x", "open_dt": null}]})"},
        {"a list given twice: rows, then a text",
         R"({"upcoming": [)" + row + R"(], "summary": 1, "upcoming": "none"})"},
        {"a list given twice: a text, then rows", R"({"upcoming": "none", "summary": 1, "upcoming": [)" + row + "]}"},
        {"a list given twice: rows, then other rows",
         R"({"results": [)" + row + R"(], "results": [)" + marked_row + "]}"},
        {"empty lists and rows", R"({"upcoming": [], "results": [{}, {"marked": false}, {"bid_no": "E"}]})"},
        {"no lists", R"({"generated": null})"},
        {"the empty answer", "{}"},
        {"members in unusual order", R"({"results": [)" + marked_row + R"(], "prefs": {}, "upcoming": [)" + row + ", " +
                                         marked_row + R"(], "companies": [], "generated": [1, {"b": 2}]})"},
        {"open times that are not texts",
         R"({"upcoming": [{"bid_no": "1", "open_dt": 0}, {"bid_no": "2", "open_dt": false}, {"bid_no": "3", "open_dt": true},
             {"bid_no": "4", "open_dt": {}}, {"bid_no": "5", "open_dt": {"a": [1]}}, {"bid_no": "6", "open_dt": []},
             {"bid_no": "7", "open_dt": [0]}, {"bid_no": "8", "open_dt": ""}, {"bid_no": "9", "open_dt": -0.0},
             {"bid_no": "10", "open_dt": 2.5}, {"bid_no": 11, "bid_ord": "000"}]})"},
        {"rows that are not objects", R"({"upcoming": [)" + row + R"(, 1, {"a": 2}], "results": [)" + row + "]}"},
        {"a first row that is not an object", R"({"results": [[1, {"a": 1}], )" + row + "]}"},
        {"a last row that is null", R"({"upcoming": [)" + row + ", " + marked_row + ", null]}"},
        {"results that are not objects after good upcoming rows",
         R"({"upcoming": [)" + row + R"(], "results": [{"a": 1e400}, "x"]})"},
        {"lists that are not lists", R"({"upcoming": "soon", "results": {"a": 1}})"},
        {"lists that are null", R"({"upcoming": null, "results": null})"},
        {"a row number JSON cannot write",
         R"({"upcoming": [)" + row + R"(, {"a": [1e400]}], "results": [{"b": -1e999}]})"},
        {"the first such number in the row's final order",
         R"({"results": [{"a": -1e400, "b": 1e400, "a": 1}, {"c": -1e400}]})"},
        {"such a number replaced by a later value", R"({"upcoming": [{"a": 1e400, "a": 1}]})"},
        {"such a number outside the rows", R"({"summary": 1e400, "upcoming": [)" + row + "]}"},
        {"an answer that is a list", "[{\"upcoming\": []}]"},
        {"an answer that is a number", " 5 "},
        {"an answer that is a text", "\"upcoming\""},
        {"an answer that is null", "null"},
        {"deep nesting in a row",
         R"({"upcoming": [{"a": )" + std::string(500, '[') + "{}" + std::string(500, ']') + "}]}"},
        {"many names with one repeated",
         [] {
             // Forty names k0 to k39, then k3 again with a text value, so the repeat comes long
             // after the first k3 rather than right beside it.
             std::string text = R"({"upcoming": [{)";
             for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
             return text + R"("k3": "again", "bid_no": "M"}]})";
         }()},
        {"white space everywhere", " \n{ \"upcoming\" :\t[ { \"bid_no\" : \"W\" , \"x\" : [ 1 , 2 ] } ] } \r\n"},
        {"text after the value", "{} {}"},
        {"a cut answer", R"({"upcoming": [{"bid_no": "C")"},
        {"a row text that is not UTF-8", "{\"upcoming\": [{\"name\": \"\xff\"}]}"},
        {"a lone surrogate", R"({"upcoming": [{"name": "\uD800"}]})"},
        {"a comment", R"({"upcoming": [] /* no */})"},
        {"zero with a large exponent", R"({"upcoming": [{"g": 0e400, "h": -0e-400, "i": 0.0e99999}], "z": 0e400})"},
        {"a number given twice",
         R"({"upcoming": [{"d": 0.30000000000000004, "e": 9.5e-7, "d": 0.30000000000000016}]})"},
        {"found by the fuzzer",
         R"({"upcoming": [{"a": 1e16, "b": -0.0, "c": 1.5e-7, "d": 0.30000000000000004, "e": 9.5e-7, "d": 0.30000000000000016, "g": 0e400}]})"},
    };
}

class DashboardReader : public DataFolder {
protected:
    void SetUp() override {
        DataFolder::SetUp();
        tavrino::records::jsave(tavrino::MARKS_PATH, bj::object{{"B-2|001", "2026-12-12T10:00:00"},
                                                                {"D-2|001", "2026-12-12T10:00:00"},
                                                                {"N|000", "2026-12-12T10:00:00"}});
    }

    // One reference outcome, and three cuttings of the same text checked against it. SCOPED_TRACE
    // puts the case name on any failure.
    void expect_same(const std::string& name, const std::string& text) {
        SCOPED_TRACE(name);
        std::string expected = reference_outcome(text);
        // A single piece one byte longer than the text, so the reader sees it all in one write.
        EXPECT_EQ(reader_outcome(text, {text.size() + 1}), expected) << "whole";
        EXPECT_EQ(reader_outcome(text, {1}), expected) << "byte by byte";
        // Seeded with the text's length, so each case gets its own cuts but the same ones on every
        // run.
        std::mt19937 random(static_cast<unsigned>(text.size()));
        std::vector<std::size_t> sizes(50);
        // Fifty piece sizes, each between 1 and 97 bytes.
        for (auto& size : sizes) size = std::uniform_int_distribution<std::size_t>(1, 97)(random);
        EXPECT_EQ(reader_outcome(text, sizes), expected) << "pieces of random sizes";
    }
};

TEST_F(DashboardReader, KeepsWhatTheParsedAnswerKept) {
    for (const auto& c : cases()) expect_same(c.name, c.text);
}

TEST_F(DashboardReader, RefusesWhatIsNotJSONAndWhatCannotBeKept) {
    // The table compares with the whole parse; these pin down a few outcomes themselves, so that both
    // ways being wrong alike does not pass unseen.
    EXPECT_EQ(reader_outcome("{} {}", {1}), "not JSON");
    // Pieces of three bytes still end inside the unfinished text, which fails as not JSON, not as
    // a refusal.
    EXPECT_EQ(reader_outcome(R"({"upcoming": [{"bid_no": "C")", {3}), "not JSON");
    // A list answer is valid JSON, so it must be refused with a message, not reported as "not
    // JSON".
    EXPECT_EQ(reader_outcome("[1]", {8}).substr(0, 9), "refused: ");
    EXPECT_NE(reader_outcome("[1]", {8}).find("not an object"), std::string::npos);
    // Only the start of the message is checked; which number it names is left to the table's cases
    // on final order and on replaced values.
    EXPECT_NE(reader_outcome(R"({"results": [{"a": 1}, {"a": -1e400, "b": 1e400, "a": 1}]})", {4})
                  .find("Out of range float values are not JSON compliant: "),
              std::string::npos);
}

// Both rows come out as B-2, because the later bid_no replaces "A" where the first one stood. The
// row on the 20th is written before the row on the 21st, the reverse of their input order. B-2|001
// is in the marks file, so its "marked": false becomes true in place. The other row had no marked
// member and gets false at its end. 5E7 is written as 50000000.0.
TEST_F(DashboardReader, AnswersTheRowsAsTheServiceSentThemWithTheirMarks) {
    auto document = tavrino::service::read_dashboard(
        R"({"generated":"g","upcoming":[{"bid_no":"B-2","bid_ord":"001","marked":false,"open_dt":"2026-12-21 10:00:00","n":5E7},)"
        R"({"bid_no":"A","bid_ord":"000","open_dt":"2026-12-20 10:00:00","bid_no":"B-2"}],"results":[]})");
    // nullopt is the optional second argument to merge_local_records, left empty here.
    EXPECT_EQ(
        tavrino::service::dashboard_json(tavrino::service::merge_local_records(document, std::nullopt)),
        R"({"generated": "g", "upcoming": [{"bid_no": "B-2", "bid_ord": "000", "open_dt": "2026-12-20 10:00:00", )"
        R"("marked": false}, {"bid_no": "B-2", "bid_ord": "001", "marked": true, "open_dt": "2026-12-21 10:00:00", )"
        R"("n": 50000000.0}], "results": []})");
}

TEST_F(DashboardReader, KeepsTheDemoServicesAnswer) {
#ifdef TAVRINO_DEMO_DATA
    // Fixed arguments, so the generated demo answer is the same on every run.
    auto data = demo::generate_dataset(20261213, 2000, 1797000000);
    std::string text = tavrino::json::compact(demo::data_answer(*data, demo::default_prefs()));
    expect_same("demo answer", text);
    // The same answer as another writer spells it: numbers such as 5E7, no spaces.
    expect_same("demo answer, other spelling", bj::serialize(bj::parse(text)));
#else
    // Skipped rather than passed, so reports show that the demo answer was not checked.
    GTEST_SKIP() << "the demo service is not built for this platform";
#endif
}

}  // namespace

// The answer as a network delivers it: through the transport's feed, compressed or not, in pieces of
// random size with stalls (reads that brought nothing) between them, or cut off part-way. What the page
// gets must be what the whole body read at once gives; a cut answer must fail as it failed read whole.
namespace {

using tavrino::service::AnswerFeed;

// One gzip member per call, so joining two results makes a two-member stream.
std::string gzip(std::string_view text) {
    return tavrino::platform::gzip_compress(text);
}

// "fault: <kind>" when the feed reports one, else what the cache keeps and the page gets.
std::string fed_outcome(std::string_view body, bool gzip, unsigned seed, std::size_t largest_piece) {
    tavrino::service::DashboardReader reader;
    AnswerFeed feed(reader, gzip);
    std::mt19937 random(seed);
    // Sizes start at 0: an empty write stands for a network read that brought nothing. substr
    // clips the last piece when the drawn size runs past the end.
    std::uniform_int_distribution<std::size_t> piece_size(0, largest_piece);
    for (std::size_t at = 0; at < body.size();) {
        std::size_t size = piece_size(random);  // 0 is a stall
        feed.write(body.substr(at, size));
        at += size;
    }
    // finish reports the first fault met anywhere in the feed, as the cut-off test shows with
    // bytes written after a failure.
    if (auto fault = feed.finish()) return "fault: " + std::string(*fault);
    // Built from the reader's document by the reference's own outcome function, so the string
    // compares directly with whole_outcome.
    return tavrino::testing::reference::outcome([&] { return reader.document(); });
}

// The text read whole as it was before: a text that is not JSON is the transport's "NotJSONAnswer".
std::string whole_outcome(std::string_view text) {
    // An empty body is read as {}, as the feed does for a body of nothing at all.
    std::string outcome = reference_outcome(text.empty() ? "{}" : text);
    // The reference calls unparseable text "not JSON"; the result is renamed to the transport's
    // fault name so both sides compare equal.
    return outcome == "not JSON" ? "fault: NotJSONAnswer" : outcome;
}

// An answer large enough that its gzip form holds several deflate blocks.
std::string large_answer() {
    std::string text = R"({"generated": "big", "upcoming": [)";
    for (int i = 0; i < 4000; ++i) {
        if (i > 0) text += ", ";
        // Bid numbers are scattered rather than counting up. For example, i = 13 gives 102947 %
        // 100003 = 2944. i * 1234.5 gives numbers with a fractional part.
        text += R"({"bid_no": "B-)" + std::to_string(i * 7919 % 100003) +
                R"(", "bid_ord": "000", "open_dt": "2026-12-)" + std::to_string(10 + i % 20) +
                R"( 10:00:00", "name": "도로 공사 )" + std::to_string(i * 31) + R"(", "bss": )" +
                std::to_string(i * 1234.5) + "}";
    }
    return text + R"(], "results": [], "summary": {"n": 4000}})";
}

// The same fixture, so the same marks file is in place for every fed outcome.
class FedAnswer : public DashboardReader {};

// Two seeds per case cut the body at different places. The 16384 bound lets a piece hold much of a
// deflate block at once.
TEST_F(FedAnswer, PiecesOfAnySizeAndStallsGiveWhatTheWholeBodyGives) {
    auto all = cases();
    all.push_back({"large", large_answer()});
    for (const auto& c : all) {
        SCOPED_TRACE(c.name);
        std::string expected = whole_outcome(c.text);
        // Compressed once per case and reused for both seeds.
        std::string packed = gzip(c.text);
        for (unsigned seed : {1u, 2u}) {
            EXPECT_EQ(fed_outcome(c.text, false, seed, 97), expected) << "plain, small pieces";
            EXPECT_EQ(fed_outcome(packed, true, seed, 97), expected) << "gzip, small pieces";
            EXPECT_EQ(fed_outcome(packed, true, seed, 16384), expected) << "gzip, network-sized pieces";
        }
        // Members one after another are one text, even when a piece ends exactly between them.
        std::size_t half = c.text.size() / 2;
        // Split at the middle of the text. The two-byte "the empty answer" becomes one member
        // holding "{" and one holding "}".
        std::string two_members = gzip(c.text.substr(0, half)) + gzip(c.text.substr(half));
        EXPECT_EQ(fed_outcome(two_members, true, 3, 61), expected) << "two gzip members";
    }
}

TEST_F(FedAnswer, AnAnswerCutOffFailsAsItDidReadWhole) {
    std::string text = large_answer();
    std::string packed = gzip(text);
    // The assert's message ties this size to the cuts below landing inside deflate blocks.
    ASSERT_GT(packed.size(), 3 * 16384u) << "the cuts below must fall inside deflate blocks";
    // Cuts at a third, at half, 100 bytes before the end, and 4 bytes before the end. The gzip
    // trailer is 8 bytes (CRC-32 and length), so the last cut keeps all the compressed data but
    // only half the trailer.
    for (std::size_t cut : {packed.size() / 3, packed.size() / 2, packed.size() - 100, packed.size() - 4}) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(fed_outcome(std::string_view(packed).substr(0, cut), true, 4, 4096), "fault: GzipDecodeError");
    }
    for (std::size_t cut : {text.size() / 2, text.size() - 1}) {
        SCOPED_TRACE(cut);
        std::string_view part = std::string_view(text).substr(0, cut);
        // Plain text cut short must fail exactly as the same cut read whole. The next check pins
        // that failure to NotJSONAnswer, so both sides cannot agree on a wrong outcome.
        EXPECT_EQ(fed_outcome(part, false, 5, 4096), whole_outcome(part));
        EXPECT_EQ(whole_outcome(part), "fault: NotJSONAnswer");
    }
    // Bytes after a body that already failed are taken and dropped; the first fault stands.
    EXPECT_EQ(fed_outcome("{} {}" + std::string(100000, ' ') + "}", false, 6, 4096), "fault: NotJSONAnswer");
    // Bytes that are not gzip before a valid member fail at once; the member that follows cannot
    // save the body.
    EXPECT_EQ(fed_outcome("plain" + packed, true, 7, 4096), "fault: GzipDecodeError");
    // After a whole member: the first bytes of another one that never ends, or bytes that are no member.
    EXPECT_EQ(fed_outcome(packed + "\x1f", true, 7, 4096), "fault: GzipDecodeError");
    EXPECT_EQ(fed_outcome(packed + std::string(30, 'x'), true, 7, 4096), "fault: GzipDecodeError");
    // A well-formed gzip body whose text is not JSON fails with the JSON fault, not a gzip one.
    EXPECT_EQ(fed_outcome(gzip("<html></html>"), true, 8, 5), "fault: NotJSONAnswer");
    // A body of nothing at all, compressed or not, is an empty object.
    EXPECT_EQ(fed_outcome("", false, 9, 5), whole_outcome("{}"));
    // gzip("") is a complete member holding empty text; the next case, an empty body with gzip on,
    // holds no member at all. Both must give the empty object.
    EXPECT_EQ(fed_outcome(gzip(""), true, 9, 5), whole_outcome("{}"));
    EXPECT_EQ(fed_outcome("", true, 9, 5), whole_outcome("{}"));
}

// The route sizes the answer before writing it; the size comes from how the rows are stored.
TEST_F(FedAnswer, TheAnswersSizeIsKnownWithoutWritingIt) {
    // The large answer is added so that sizing is checked on a body far longer than any table
    // case.
    auto all = cases();
    all.push_back({"large", large_answer()});
    int sized = 0;
    for (const auto& c : all) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<const tavrino::DashboardDocument> document;
        try {
            // Answers read_dashboard throws on, such as text that is not JSON or an answer that is
            // not an object, are skipped.
            document = tavrino::service::read_dashboard(c.text);
        } catch (const std::exception&) {
            continue;  // refused answers are never sized
        }
        // Each document is merged twice: with the optional second argument empty and with "12:34".
        for (const char* offline : {"", "12:34"}) {
            tavrino::service::Dashboard dashboard;
            try {
                dashboard = tavrino::service::merge_local_records(
                    document, *offline ? std::optional<std::string>(offline) : std::nullopt);
            } catch (const std::exception&) {
                continue;  // lists that are not lists: the answer fails before it is sized
            }
            std::string written;
            try {
                written = tavrino::service::dashboard_json(dashboard);
            } catch (const std::exception& error) {
                // When writing throws, for instance on a number JSON cannot write, sizing must
                // throw too rather than return a size.
                EXPECT_THROW(tavrino::service::dashboard_size(dashboard), std::exception) << error.what();
                continue;
            }
            // The size must equal the written byte count exactly.
            EXPECT_EQ(tavrino::service::dashboard_size(dashboard), written.size());
            ++sized;
        }
    }
    // More than 30 document-and-option pairs must reach the size check, so the skips above cannot
    // hollow out the test.
    EXPECT_GT(sized, 30);
}

}  // namespace
