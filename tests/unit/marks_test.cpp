/*
 * Tests the done-marks store. set_mark records or clears a mark for a notice number and order in a
 * JSON object at MARKS_PATH, keyed "number|order" with a stamp as the value, and marks reads it
 * back as a set queried with contains. The MarksFile fixture sets TZ to a fixed nine-hour offset
 * and rereads it, so stamps are Korean time without a zone database, and restores the previous TZ
 * after each test. set_and_stamp brackets each call with the clock and checks that the written
 * stamp falls between the two readings.
 */
#include "records/marks.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <regex>
#include <thread>
#include <vector>

#include "bad_input.hpp"
#include "data_folder.hpp"
#include "settings/settings.hpp"
#include "start_together.hpp"

namespace bj = boost::json;
using tavrino::MARKS_PATH;
using tavrino::records::marks;
using tavrino::records::set_mark;

namespace {

// Korean time without the zone database: the stamp must be nine hours ahead of UTC.
class MarksFile : public DataFolder {
protected:
    void SetUp() override {
        DataFolder::SetUp();
        // Saved so TearDown can put the previous setting back.
        saved_zone_ = test_system::environment("TZ");
        test_system::set_environment("TZ", "KST-9");
        // The C library keeps the zone it read, so the new TZ only takes effect after a reread.
        test_system::reread_time_zone();
    }
    void TearDown() override {
        test_system::set_environment("TZ", saved_zone_);
        test_system::reread_time_zone();
        DataFolder::TearDown();
    }

    // Adds nine hours to the UTC seconds and formats with gmtime, so no local zone rule is
    // involved. For example, moment 0 gives 1970-01-01T09:00:00.
    static std::string korean_stamp(std::time_t moment) {
        moment += 9 * 3600;
        std::tm utc{};
#ifdef _WIN32
        ::gmtime_s(&utc, &moment);
#else
        ::gmtime_r(&moment, &utc);
#endif
        char buffer[32];
        // strftime returns the number of characters written (19 for this format), and the string
        // takes exactly those.
        return std::string(buffer, std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &utc));
    }

    // Sets a mark and returns the stamp it wrote, checked against the clock around the call.
    static std::time_t now() {
        return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    }
    std::string set_and_stamp(const bj::object& body, const std::string& name) {
        // The same clock as the program's: time() reads a coarser clock that may still show the last second.
        std::string before = korean_stamp(now());
        EXPECT_EQ(bj::serialize(set_mark(body)), R"({"ok":true,"done":true})");
        std::string after = korean_stamp(now());
        std::string stamp(bj::parse(read_bytes(MARKS_PATH)).at(name).as_string());
        // Stamps of this fixed width compare as strings in time order, so before ≤ stamp ≤ after
        // brackets the call to the second.
        EXPECT_GE(stamp, before);
        EXPECT_LE(stamp, after);
        return stamp;
    }

    std::optional<std::string> saved_zone_;
};

const std::regex STAMP("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d");

std::string with_stamps_hidden(const std::string& bytes) {
    return std::regex_replace(bytes, STAMP, "T");
}

}  // namespace

// Reading a missing file gives an empty set and does not create the file. A done value of true,
// "yes" or 1 sets the mark, and non-string numbers and orders become text in the key.
TEST_F(MarksFile, SetClearAndExactBytes) {
    EXPECT_TRUE(marks().empty());
    EXPECT_FALSE(exists(MARKS_PATH)) << "reading must not create the file";

    set_and_stamp({{"bid_no", "R26BK001"}, {"bid_ord", "000"}, {"done", true}}, "R26BK001|000");
    EXPECT_EQ(with_stamps_hidden(read_bytes(MARKS_PATH)), "{\n \"R26BK001|000\": \"T\"\n}");

    // An empty order leaves the key ending in "|".
    set_and_stamp({{"bid_no", "MAN-1"}, {"bid_ord", ""}, {"done", "yes"}}, "MAN-1|");
    set_and_stamp({{"bid_no", 20261111}, {"bid_ord", 1}, {"done", 1}}, "20261111|1");
    // Setting again keeps the member's place.
    set_and_stamp({{"bid_no", "R26BK001"}, {"bid_ord", "000"}, {"done", true}}, "R26BK001|000");
    EXPECT_EQ(with_stamps_hidden(read_bytes(MARKS_PATH)),
              "{\n \"R26BK001|000\": \"T\",\n \"MAN-1|\": \"T\",\n \"20261111|1\": \"T\"\n}");

    auto set = marks();
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(set.contains("R26BK001", "000"));
    EXPECT_TRUE(set.contains("MAN-1", ""));
    EXPECT_TRUE(set.contains("20261111", "1"));
    EXPECT_FALSE(set.contains("R26BK001", "001"));

    // Clearing (done absent, false or empty) keeps the others in their order; clearing a missing mark
    // rewrites the same content.
    EXPECT_EQ(bj::serialize(set_mark({{"bid_no", "R26BK001"}, {"bid_ord", "000"}})), R"({"ok":true,"done":false})");
    EXPECT_EQ(with_stamps_hidden(read_bytes(MARKS_PATH)), "{\n \"MAN-1|\": \"T\",\n \"20261111|1\": \"T\"\n}");
    // A missing bid_ord counts as empty, so the first body clears "MAN-1|". The second clears a
    // key that is not there.
    for (const bj::object& body : {bj::object{{"bid_no", "MAN-1"}, {"done", false}},
                                   bj::object{{"bid_no", "NONE"}, {"bid_ord", "000"}, {"done", ""}}})
        EXPECT_EQ(bj::serialize(set_mark(body)), R"({"ok":true,"done":false})");
    EXPECT_EQ(with_stamps_hidden(read_bytes(MARKS_PATH)), "{\n \"20261111|1\": \"T\"\n}");

    set_mark({{"bid_no", 20261111}, {"bid_ord", 1}});
    // Clearing the last mark leaves "{}" on disk; the file stays.
    EXPECT_EQ(read_bytes(MARKS_PATH), "{}");
    EXPECT_TRUE(marks().empty());
}

// The bodies have a missing, null, empty, false or zero number, or an infinite number or order,
// bare or inside an array. Each is refused with the no-notice message, the bytes stay unchanged,
// and no ".tmp" is left.
TEST_F(MarksFile, NoNumberIsRefusedAndTouchesNothing) {
    const std::string before = "{\n \"A|1\": \"2026-11-11T14:05:09\"\n}";
    write_bytes(MARKS_PATH, before);
    std::vector<bj::object> bodies = {{{"bid_ord", "000"}, {"done", true}}};
    for (const bj::value& number : {bj::value(nullptr), bj::value(""), bj::value(false), bj::value(0)})
        bodies.push_back({{"bid_no", number}, {"bid_ord", "000"}, {"done", true}});
    // A number too large for a double (1e999 in the request) reads as infinite and names no notice.
    for (const bj::value& number : {bj::value(INFINITY), bj::value(bj::array{-INFINITY})}) {
        bodies.push_back({{"bid_no", number}, {"done", true}});
        bodies.push_back({{"bid_no", "A"}, {"bid_ord", number}, {"done", true}});
    }
    for (const auto& body : bodies)
        EXPECT_THAT([&] { set_mark(body); }, ThrowsInputError("공고가 없어요.")) << bj::serialize(body);
    EXPECT_EQ(read_bytes(MARKS_PATH), before);
    EXPECT_FALSE(exists(MARKS_PATH + ".tmp"));
}

// A hand-edited key counts only when its value is a non-empty string, true or a non-zero number;
// "", false, null, 0, [] and {} do not. The key splits at its first "|": "H|x|y" is number H with
// order "x|y", "|lead" has an empty number, and "plain" has no "|" and is ignored.
TEST_F(MarksFile, HandEditedFile) {
    write_bytes(MARKS_PATH, R"({
 "A|1": "2026-11-11T14:05:09", "B|2": "", "C|3": false, "D|4": null, "E|5": 0, "F|6": [], "G|7": {},
 "plain": "x", "H|x|y": "x", "|lead": "x", "I|": true, "J|8": 1
})");
    auto set = marks();
    EXPECT_EQ(set.size(), 5u);
    for (auto [number, order] : {std::pair{"A", "1"}, {"H", "x|y"}, {"", "lead"}, {"I", ""}, {"J", "8"}})
        EXPECT_TRUE(set.contains(number, order)) << number << "|" << order;
    for (auto [number, order] : {std::pair{"B", "2"},
                                 {"C", "3"},
                                 {"D", "4"},
                                 {"E", "5"},
                                 {"F", "6"},
                                 {"G", "7"},
                                 {"plain", ""},
                                 {"H|x", "y"},
                                 {"H", "x"}})
        EXPECT_FALSE(set.contains(number, order)) << number << "|" << order;
}

// Valid JSON that is not an object makes marks throw and set_mark fail outside InputError, and the
// content is left untouched. Unparseable text is handled differently, below.
TEST_F(MarksFile, AnotherJsonTypeFailsAndIsKept) {
    for (const std::string content : {"[]", "\"marks\"", "null"}) {
        write_bytes(MARKS_PATH, content);
        EXPECT_THROW(marks(), std::exception) << content;
        EXPECT_THAT([] { set_mark({{"bid_no", "A"}, {"done", true}}); }, FailsButNotAsBadInput()) << content;
        EXPECT_EQ(read_bytes(MARKS_PATH), content);
    }
}

// Unparseable text reads as no marks. The next change saves that text to ".damaged" and writes a
// file holding only the new mark.
TEST_F(MarksFile, DamagedFileIsKeptAsideBeforeTheChange) {
    write_bytes(MARKS_PATH, "{\"A|1\": \"2026-");
    EXPECT_TRUE(marks().empty());
    set_mark({{"bid_no", "B"}, {"bid_ord", "2"}, {"done", true}});
    EXPECT_EQ(read_bytes(MARKS_PATH + ".damaged"), "{\"A|1\": \"2026-");
    EXPECT_EQ(with_stamps_hidden(read_bytes(MARKS_PATH)), "{\n \"B|2\": \"T\"\n}");
}

// With a directory at MARKS_PATH, the change throws FileError after its content has been written
// to ".tmp", and the directory is left in place.
TEST_F(MarksFile, AFolderInTheFilesPlaceFailsTheChangeAndKeepsItInTheTemporaryFile) {
    std::filesystem::create_directories(MARKS_PATH + "/inside");
    EXPECT_THROW(set_mark({{"bid_no", "B"}, {"bid_ord", "2"}, {"done", true}}), tavrino::FileError);
    EXPECT_TRUE(std::filesystem::is_directory(MARKS_PATH + "/inside"));
    EXPECT_EQ(with_stamps_hidden(read_bytes(MARKS_PATH + ".tmp")), "{\n \"B|2\": \"T\"\n}");
    // Once the folder is gone the next change lands and takes the temporary file with it.
    std::filesystem::remove_all(MARKS_PATH);
    // No bid_ord, so the key is "C|".
    set_mark({{"bid_no", "C"}, {"done", true}});
    EXPECT_EQ(with_stamps_hidden(read_bytes(MARKS_PATH)), "{\n \"C|\": \"T\"\n}");
    EXPECT_FALSE(exists(MARKS_PATH + ".tmp"));
}

// Two threads set 40 distinct marks each; all 80 must be present afterwards.
TEST_F(MarksFile, MarksSetAtOnceOnTwoThreadsAreAllKept) {
    constexpr int per_thread = 40;
    tavrino::testing::run_together(2, [&](int thread) {
        std::string prefix(1, static_cast<char>('A' + thread));
        for (int i = 0; i < per_thread; ++i) set_mark({{"bid_no", prefix + std::to_string(i)}, {"done", true}});
    });
    auto set = marks();
    EXPECT_EQ(set.size(), 2u * per_thread);
    for (int i = 0; i < per_thread; ++i) {
        EXPECT_TRUE(set.contains("A" + std::to_string(i), ""));
        EXPECT_TRUE(set.contains("B" + std::to_string(i), ""));
    }
}

// A body that is not an object fails outside InputError and does not create the file.
TEST_F(MarksFile, BodyThatIsNotAnObjectIsNotBadInput) {
    for (const bj::value& body : {bj::value(bj::array{"A"}), bj::value("A"), bj::value(nullptr)})
        EXPECT_THAT([&] { set_mark(body); }, FailsButNotAsBadInput()) << bj::serialize(body);
    EXPECT_FALSE(exists(MARKS_PATH));
}
