/*
 * Exercises the store of hand-entered notices. save_manual checks and normalises a form, then
 * writes it into the JSON array at MANUAL_PATH; manuals reads that array back; delete_manual
 * removes one entry by its MAN- number; manual_record turns a stored entry into the record the
 * page receives. The ManualFile fixture gives each test a fresh data folder, a license state with
 * company profiles and a province, and an empty CACHE. Tests build forms from valid_form and
 * change one member at a time with form_with, read refusals through message_of, and compare file
 * bytes after with_created_hidden masks the clock-dependent stamp.
 */
#include "records/manual.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <regex>
#include <thread>

#include "bad_input.hpp"
#include "data_folder.hpp"
#include "json/json.hpp"
#include "records/file_store.hpp"
#include "records/screen_cache.hpp"
#include "settings/settings.hpp"
#include "start_together.hpp"

namespace bj = boost::json;
using tavrino::InputError;
using tavrino::MANUAL_PATH;
using tavrino::records::delete_manual;
using tavrino::records::manual_record;
using tavrino::records::manuals;
using tavrino::records::save_manual;

namespace {

// Account state installed by SetUp. The industries of its company profiles are the ones a form may
// choose, and its province fills in a missing region.
const bj::object LICENSE = {
    {"companies", bj::array{bj::object{{"name", "가람건설"}, {"bizno", "1"}, {"industry", "토목공사"}},
                            bj::object{{"name", "나래전기"}, {"bizno", "2"}, {"industry", "전기공사"}}}},
    {"province", "서울특별시"},
    {"plan", "pro"},
};

// A form that passes every check; tests change one member at a time.
bj::object valid_form() {
    return {{"name", "도로 포장 공사"},
            {"open_dt", "2026-11-11T14:00"},
            {"bss", "1억 2,345만"},
            {"lwlt", "87.745"},
            {"rng", "2"},
            {"industry", "토목공사"}};
}

// Overlays each member of changes onto the valid form. A null value stays as a JSON null member,
// and the cases rely on a null member counting the same as a missing field.
bj::object form_with(bj::object changes) {
    bj::object form = valid_form();
    for (auto& entry : changes) form[entry.key()] = entry.value();
    return form;
}

// Masks the creation stamp, which follows the wall clock, so a whole file can be compared byte for
// byte. Only a stamp in the exact "YYYY-MM-DD HH:MM:SS" shape with a space separator is replaced.
std::string with_created_hidden(const std::string& bytes) {
    static const std::regex created(R"("created": "\d{4}-\d\d-\d\d \d\d:\d\d:\d\d")");
    return std::regex_replace(bytes, created, "\"created\": \"T\"");
}

// Returns the InputError text, or "(saved)" when the save goes through, so one EXPECT_EQ shows
// both a wrong message and an unexpected success. Any other exception propagates and fails the
// test.
std::string message_of(const bj::value& body) {
    try {
        save_manual(body);
    } catch (const InputError& error) {
        return error.what();
    }
    return "(saved)";
}

class ManualFile : public DataFolder {
protected:
    // CACHE is process-wide, so it is emptied before each test; otherwise recommendations stored
    // by one test would still be found in the next.
    void SetUp() override {
        DataFolder::SetUp();
        tavrino::records::set_state({{"license", LICENSE}});
        tavrino::CACHE.clear();
    }
    void TearDown() override {
        tavrino::CACHE.clear();
        DataFolder::TearDown();
    }

    // Saves the form and returns the stored notice as the file now holds it (the last one).
    bj::object saved(const bj::object& form) {
        save_manual(form);
        bj::array stored = manuals();
        // A save puts its notice last, as SavingTheSameNumberAgainReplacesAndMovesToTheEnd checks,
        // so back() is the notice just saved.
        return stored.back().as_object();
    }
};

}  // namespace

// Checks the whole normalisation of one form. Title and industry are trimmed, the opening time is
// widened to seconds, the deadline is cut to minutes and amounts become doubles. An empty A amount
// is stored as 0.0, the region comes from the license province, and the number loses its slash and
// space and gains MAN-. An unknown member such as "ignored" is not stored.
TEST_F(ManualFile, StoresTheNoticeInItsExactForm) {
    bj::object form = valid_form();
    form["name"] = "  도로 포장 공사  ";
    form["bss"] = "1억 2,345만";
    form["lwlt"] = "87.745%";
    form["rng"] = 2;
    form["a_amount"] = "";
    form["presmpt"] = "1억";
    form["industry"] = " 토목공사 ";
    form["deadline"] = " 2026-11-10T18:00:30 ";
    form["no"] = "R26/BK 001";
    form["url"] = "https://notice.test/R26BK001";
    form["dminstt"] = "서울시 도로과";
    form["ignored"] = "x";

    // The reply carries only the number and the order "000". bss "1억 2,345만" reads as 100,000,000
    // + 2,345 × 10,000 = 123,450,000, as the file below shows.
    EXPECT_EQ(tavrino::json::compact(save_manual(form)), R"({"bid_no": "MAN-R26BK001", "bid_ord": "000"})");
    EXPECT_EQ(with_created_hidden(read_bytes(MANUAL_PATH)), R"([
 {
  "bid_no": "MAN-R26BK001",
  "bid_ord": "000",
  "name": "도로 포장 공사",
  "dminstt": "서울시 도로과",
  "open_dt": "2026-11-11 14:00:00",
  "deadline": "2026-11-10 18:00",
  "bss": 123450000.0,
  "lwlt": 87.745,
  "rng": 2.0,
  "a_amount": 0.0,
  "presmpt": 100000000.0,
  "industry": "토목공사",
  "region": "서울특별시",
  "url": "https://notice.test/R26BK001",
  "created": "T"
 }
])");
}

// Notices are keyed by bid_no: a repeat removes the old entry and appends the new one. Without
// "no", the number is the opening time's digits down to the minute, so 09:30 and 09:30:59 collide.
// Trace: A, 202612010930 and C are saved; A again moves after C; the same-minute save then moves
// to the end, leaving C, A, 202612010930.
TEST_F(ManualFile, SavingTheSameNumberAgainReplacesAndMovesToTheEnd) {
    save_manual(form_with({{"no", "A"}}));
    save_manual(form_with({{"open_dt", "2026-12-01 09:30"}}));  // numbered by its opening minute
    save_manual(form_with({{"no", "C"}}));
    save_manual(form_with({{"no", "A"}, {"name", "다시 저장"}}));
    save_manual(form_with({{"open_dt", "2026-12-01T09:30:59"}, {"name", "같은 분"}}));

    bj::array stored = manuals();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].at("bid_no"), "MAN-C");
    EXPECT_EQ(stored[1].at("bid_no"), "MAN-A");
    EXPECT_EQ(stored[1].at("name"), "다시 저장");
    EXPECT_EQ(stored[2].at("bid_no"), "MAN-202612010930");
    EXPECT_EQ(stored[2].at("name"), "같은 분");
}

// Each case changes two fields, and the expected message names the first, which shows the order of
// the checks. 50,000,001 is one won above half of the 1억 (100,000,000) base; AmountsAtTheirBounds
// accepts exactly half, so these tests pin the A amount ceiling at half the base.
TEST_F(ManualFile, TheFirstFailingCheckIsReportedAndNothingIsWritten) {
    struct Case {
        bj::object changes;
        const char* message;
    } cases[] = {
        // The title is checked before the opening time, amounts before the industry.
        {{{"name", "  "}, {"open_dt", "내일"}}, "공고명을 넣어 주세요."},
        {{{"name", nullptr}}, "공고명을 넣어 주세요."},
        {{{"open_dt", "내일"}, {"bss", "많이"}}, "개찰 일시를 넣어 주세요."},
        {{{"open_dt", nullptr}}, "개찰 일시를 넣어 주세요."},
        {{{"bss", "1억x"}, {"industry", ""}}, "기초금액 '1억x' 을(를) 숫자로 읽을 수 없어요."},
        {{{"bss", "999,999"}}, "기초금액 999,999 이(가) 이상해요. 다시 확인해 주세요."},
        {{{"bss", ""}, {"lwlt", ""}}, "기초금액 을(를) 넣어 주세요."},
        {{{"lwlt", "120%"}, {"rng", "x"}}, "낙찰하한율 120% 이(가) 이상해요. 다시 확인해 주세요."},
        {{{"lwlt", nullptr}}, "낙찰하한율 을(를) 넣어 주세요."},
        {{{"rng", 0.4}}, "예비가격 범위 0.4 이(가) 이상해요. 다시 확인해 주세요."},
        {{{"bss", "1억"}, {"a_amount", "50,000,001"}}, "A값 50,000,001 이(가) 이상해요. 다시 확인해 주세요."},
        {{{"presmpt", "-1"}, {"industry", ""}}, "추정가격 -1 이(가) 이상해요. 다시 확인해 주세요."},
        {{{"industry", "토목"}}, "업종을 골라 주세요."},
        {{{"industry", nullptr}}, "업종을 골라 주세요."},
    };
    // The file is seeded so that a refused save can be shown to leave its bytes unchanged.
    const std::string before = "[]";
    write_bytes(MANUAL_PATH, before);
    for (const auto& c : cases)
        EXPECT_EQ(message_of(form_with(c.changes)), c.message) << tavrino::json::compact(c.changes);
    EXPECT_EQ(read_bytes(MANUAL_PATH), before);
    // A refused form also leaves no ".tmp" file behind.
    EXPECT_FALSE(exists(MANUAL_PATH + ".tmp"));
}

// Amounts at their inclusive edges: a base of exactly 1,000,000, an A amount of exactly half of it
// (50만 = 500,000), and an estimated price of 1e12 given as a JSON integer. All three come back as
// doubles.
TEST_F(ManualFile, AmountsAtTheirBoundsAndEmptyOptionalAmounts) {
    bj::object notice = saved(form_with({{"bss", "1,000,000"}, {"a_amount", "50만"}, {"presmpt", 1000000000000}}));
    EXPECT_EQ(tavrino::json::compact(notice.at("bss")), "1000000.0");
    EXPECT_EQ(tavrino::json::compact(notice.at("a_amount")), "500000.0");
    EXPECT_EQ(tavrino::json::compact(notice.at("presmpt")), "1000000000000.0");

    // The two optional amounts store "nothing" differently: a blank A amount becomes 0.0, while a
    // null estimated price stays null.
    notice = saved(form_with({{"a_amount", " "}, {"presmpt", nullptr}}));
    EXPECT_EQ(tavrino::json::compact(notice.at("a_amount")), "0.0");
    EXPECT_TRUE(notice.at("presmpt").is_null());
}

// The opening time needs a real calendar date and an hour:minute. Digits may be full-width, the
// separator may be any white space including U+3000, and parts may drop leading zeros. Only the
// first 16 characters after trimming are read. That is why seconds are dropped and stored as :00,
// and why a trailing "x" after the minute is ignored. "2026-1-1 1:00 x" has short parts, so its "
// x" falls inside those 16 characters and the time is refused.
TEST_F(ManualFile, OpeningTimeIsAStrictCalendarMinute) {
    struct Accepted {
        const char* typed;
        const char* stored;
    } accepted[] = {
        {"2026-11-11T14:00", "2026-11-11 14:00:00"},      {"2026-1-5 9:05", "2026-01-05 09:05:00"},
        {" 2026-11-11 14:00:59 ", "2026-11-11 14:00:00"}, {"2024-02-29\t 0:00", "2024-02-29 00:00:00"},
        {"2026-11-11\u300014:00", "2026-11-11 14:00:00"}, {"２０２６-１１-１１ １４:０５", "2026-11-11 14:05:00"},
        {"2026-11-11 14:00x", "2026-11-11 14:00:00"},  // only the first 16 characters count
    };
    for (const auto& c : accepted) {
        bj::object notice = saved(form_with({{"open_dt", c.typed}}));
        EXPECT_EQ(notice.at("open_dt"), c.stored) << c.typed;
    }
    // Refused: February 29 in a non-leap year, month 13, November 31, month or day zero, hour 24,
    // minute 60, years of two or five digits, a three-digit month, a missing time, slashes, a
    // missing or lowercase separator, year 0000, and the controls U+001C and U+001F, which do not
    // count as white space.
    const char* refused[] = {
        "2025-02-29 10:00",      "2026-13-01 10:00",       "2026-11-31 10:00", "2026-00-10 10:00",
        "2026-11-00 10:00",      "2026-11-11 24:00",       "2026-11-11 14:60", "26-11-11 14:00",
        "02026-1-1 1:00",        "2026-011-1 1:00",        "2026-11-11",       "2026/11/11 14:00",
        "2026-11-1114:00",       "2026-11-11 14",          "2026-1-1 1:00 x",  "0000-01-01 00:00",
        "2026-11-11t14:00",      "2026-11-11 14:0x",       "2026-11-11 -1:00", "",
        "2026-11-11\u001f10:00", "\u001c2026-11-11 10:00",
    };
    for (const char* typed : refused)
        EXPECT_EQ(message_of(form_with({{"open_dt", typed}})), "개찰 일시를 넣어 주세요.") << typed;
    // Digit runs far longer than a part: refused without the reading overflowing.
    for (const char* typed : {"9999999999999999", "444444444444", "2026-99999999999", "2026-1-1 9999999"})
        EXPECT_EQ(message_of(form_with({{"open_dt", typed}})), "개찰 일시를 넣어 주세요.") << typed;
}

// Per-field cleaning, read back from the file after a real save. Each Hangul syllable takes three
// bytes in UTF-8, so substr(0, 200 * 3) is the first 200 characters.
TEST_F(ManualFile, CleaningOfTheTypedFields) {
    const std::string sixty_one(61 * 3, 'x');
    std::string korean_201;
    for (int i = 0; i < 201; ++i) korean_201 += "가";
    std::string korean_61;
    for (int i = 0; i < 61; ++i) korean_61 += "나";
    // 19 + 290 = 309 characters, nine more than the 300 a link keeps.
    std::string long_link = "http://notice.test/" + std::string(290, 'a');

    struct Case {
        bj::object changes;
        const char* member;
        bj::value stored;
    } cases[] = {
        {{{"no", "R26/BK 001"}}, "bid_no", "MAN-R26BK001"},
        {{{"no", "MAN-12"}}, "bid_no", "MAN-MAN-12"},
        {{{"no", "공고 번호#1_ä－9"}}, "bid_no", "MAN-공고번호19"},
        {{{"no", 12345}}, "bid_no", "MAN-12345"},
        {{{"no", std::string(45, '7')}}, "bid_no", bj::value("MAN-" + std::string(40, '7'))},
        {{{"no", "///"}}, "bid_no", "MAN-202611111400"},
        {{{"url", "http://notice.test/1"}}, "url", "http://notice.test/1"},
        {{{"url", "HTTPS://notice.test/1"}}, "url", ""},
        {{{"url", " https://notice.test/1"}}, "url", ""},
        {{{"url", "ftp://notice.test/1"}}, "url", ""},
        {{{"url", long_link}}, "url", bj::value(long_link.substr(0, 300))},
        {{{"dminstt", "   "}}, "dminstt", "   "},
        {{{"dminstt", ""}}, "dminstt", "직접 입력"},
        {{{"dminstt", korean_61}}, "dminstt", bj::value(korean_61.substr(0, 60 * 3))},
        {{{"region", "  부산광역시 "}}, "region", "부산광역시"},
        {{{"region", "   "}}, "region", ""},
        {{{"region", korean_61}}, "region", bj::value(korean_61.substr(0, 60 * 3))},
        {{{"name", korean_201}}, "name", bj::value(korean_201.substr(0, 200 * 3))},
        {{{"deadline", " 2026-11-10T18:00:30 "}}, "deadline", "2026-11-10 18:00"},
        {{{"deadline", "금요일 오후 여섯 시까지 방문 제출"}}, "deadline", "금요일 오후 여섯 시까지 방문"},
        {{{"industry", "전기공사"}}, "industry", "전기공사"},
        {{{"name", "\u001f제목\u001c"}}, "name", "\u001f제목\u001c"},
        {{{"region", "\u001e부산\u001d "}}, "region", "\u001e부산\u001d"},
    };
    for (const auto& c : cases) {
        bj::object notice = saved(form_with(c.changes));
        EXPECT_EQ(notice.at(c.member), c.stored) << tavrino::json::compact(c.changes);
    }
    // Without a region the account's province is taken; without either, no region.
    EXPECT_EQ(saved(valid_form()).at("region"), "서울특별시");
    // Only the province is removed, and the companies stay, so the industry check still passes and
    // the region comes out empty.
    bj::object without_province = LICENSE;
    without_province.erase("province");
    tavrino::records::set_state({{"license", without_province}});
    EXPECT_EQ(saved(valid_form()).at("region"), "");
}

// With a null license, a license without companies, or an empty companies array, no industry is
// allowed. Even the valid form is then refused, and the file is never created.
TEST_F(ManualFile, AccountWithoutCompanyProfilesAllowsNoIndustry) {
    for (const bj::value& license : {bj::value(nullptr), bj::value(bj::object{{"province", "부산"}}),
                                     bj::value(bj::object{{"companies", bj::array()}})}) {
        tavrino::records::set_state({{"license", license}});
        EXPECT_EQ(message_of(valid_form()), "업종을 골라 주세요.") << tavrino::json::compact(license);
    }
    EXPECT_FALSE(exists(MANUAL_PATH));
}

// Broken structure, as opposed to bad field values, must fail with something other than
// InputError. The cases are a form that is an array, a profile without an industry, a stored entry
// without bid_no, and a file holding an object. In each case the file keeps its bytes.
TEST_F(ManualFile, OddShapesFailWithoutBeingBadInput) {
    auto fails_otherwise = [](const std::function<void()>& work, const std::string& what) {
        EXPECT_THAT(work, FailsButNotAsBadInput()) << what;
    };
    fails_otherwise([] { save_manual(bj::array{valid_form()}); }, "a form that is an array");
    tavrino::records::set_state({{"license", bj::object{{"companies", bj::array{bj::object{{"name", "x"}}}}}}});
    fails_otherwise([] { save_manual(valid_form()); }, "a company profile without industry");
    tavrino::records::set_state({{"license", LICENSE}});

    write_bytes(MANUAL_PATH, R"([{"name": "번호 없음"}])");
    fails_otherwise([] { save_manual(valid_form()); }, "a stored notice without bid_no");
    fails_otherwise([] { delete_manual("MAN-1"); }, "a stored notice without bid_no");
    EXPECT_EQ(read_bytes(MANUAL_PATH), R"([{"name": "번호 없음"}])");

    write_bytes(MANUAL_PATH, R"({"bid_no": "MAN-1"})");
    fails_otherwise([] { manuals(); }, "a file holding an object");
    fails_otherwise([] { save_manual(valid_form()); }, "a file holding an object");
    EXPECT_EQ(read_bytes(MANUAL_PATH), R"({"bid_no": "MAN-1"})");
}

// A file that fails to parse reads as empty. The next save copies its bytes to ".damaged" before
// writing an array that holds only the new notice.
TEST_F(ManualFile, DamagedFileIsKeptAsideBeforeASaveReplacesIt) {
    write_bytes(MANUAL_PATH, "[{\"bid_no\": \"MAN-1\",");
    EXPECT_TRUE(manuals().empty());
    save_manual(form_with({{"no", "2"}}));
    EXPECT_EQ(read_bytes(MANUAL_PATH + ".damaged"), "[{\"bid_no\": \"MAN-1\",");
    bj::array stored = manuals();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].at("bid_no"), "MAN-2");
}

// delete_manual accepts only text starting exactly with uppercase "MAN-" and no leading space.
// Null, plain numbers, lower case, integers and arrays get one message, and the file is not
// created.
TEST_F(ManualFile, DeletingOnlyHandEnteredNumbers) {
    for (const bj::value& number : {bj::value(nullptr), bj::value("R26BK001"), bj::value("man-1"), bj::value(" MAN-1"),
                                    bj::value(5), bj::value(bj::array{"MAN-1"})})
        EXPECT_THAT([&] { delete_manual(number); }, ThrowsInputError("직접 넣은 공고만 지울 수 있어요."))
            << tavrino::json::compact(number);
    EXPECT_FALSE(exists(MANUAL_PATH));

    for (const char* number : {"A", "B", "C"}) save_manual(form_with({{"no", number}}));
    EXPECT_EQ(tavrino::json::compact(delete_manual("MAN-B")), R"({"ok": true})");
    bj::array stored = manuals();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].at("bid_no"), "MAN-A");
    EXPECT_EQ(stored[1].at("bid_no"), "MAN-C");

    // An unknown hand-entered number answers ok and rewrites the same content.
    std::string before = read_bytes(MANUAL_PATH);
    EXPECT_EQ(tavrino::json::compact(delete_manual("MAN-Z")), R"({"ok": true})");
    EXPECT_EQ(read_bytes(MANUAL_PATH), before);

    delete_manual("MAN-A");
    delete_manual("MAN-C");
    // Removing the last entries leaves "[]" on disk rather than removing the file.
    EXPECT_EQ(read_bytes(MANUAL_PATH), "[]");
}

// Saving number A drops A's cached recommendations for each k stored, and leaves B's entry. The
// key's order "000" matches what save_manual returns.
TEST_F(ManualFile, SavingForgetsOnlyThatNumbersRecommendations) {
    auto key = [](const char* number, int k) { return tavrino::RecommendationKey{number, "000", k, std::nullopt}; };
    auto cached = [&](const char* number, int k) {
        return tavrino::CACHE.find_recommendation(key(number, k)) != nullptr;
    };
    for (auto [number, k] : {std::pair{"MAN-A", 1}, {"MAN-A", 3}, {"MAN-B", 1}})
        tavrino::CACHE.store_recommendation(key(number, k), std::make_shared<const bj::value>(bj::object{{"k", k}}));
    save_manual(form_with({{"no", "A"}}));
    EXPECT_FALSE(cached("MAN-A", 1));
    EXPECT_FALSE(cached("MAN-A", 3));
    EXPECT_TRUE(cached("MAN-B", 1));

    // Deleting leaves the cache as it is.
    delete_manual("MAN-B");
    EXPECT_TRUE(cached("MAN-B", 1));
}

// The thread index gives prefixes A and B, so the 2 × 15 numbers are distinct. Keeping all 30
// shows that no save overwrites the other thread's change.
TEST_F(ManualFile, SavesOnTwoThreadsAtOnceAreAllKept) {
    constexpr int per_thread = 15;
    tavrino::testing::run_together(2, [&](int thread) {
        std::string prefix(1, static_cast<char>('A' + thread));
        for (int i = 0; i < per_thread; ++i) save_manual(form_with({{"no", prefix + std::to_string(i)}}));
    });
    EXPECT_EQ(manuals().size(), 2u * per_thread);
}

TEST(ManualRecord, TheNoticeRecordThePageReceives) {
    bj::object stored = {
        {"bid_no", "MAN-R1"},
        {"bid_ord", "000"},
        {"name", "도로 포장"},
        {"dminstt", "직접 입력"},
        {"open_dt", "2026-11-11 14:00:00"},
        {"deadline", ""},
        {"bss", 50000000.0},
        {"lwlt", 87.745},
        {"rng", 2.0},
        {"a_amount", 0.0},
        {"presmpt", nullptr},
        {"industry", "토목공사"},
        {"region", "서울특별시"},
        {"url", ""},
        {"created", "2026-11-01 09:00:00"},
    };
    // c3 has no industry and is simply not eligible, whereas a license profile without an industry
    // makes a save fail.
    bj::array companies = {bj::object{{"key", "c1"}, {"industry", "토목공사"}},
                           bj::object{{"key", "c2"}, {"industry", "전기공사"}}, bj::object{{"key", "c3"}},
                           bj::object{{"key", "c4"}, {"industry", "토목공사"}}};
    EXPECT_EQ(
        tavrino::json::compact(manual_record(stored, companies)),
        R"({"bid_no": "MAN-R1", "bid_ord": "000", "name": "도로 포장", "dminstt": "직접 입력", )"
        R"("ntce_instt": "직접 입력", "notice_dt": "2026-11-01 09:00:00", "open_dt": "2026-11-11 14:00:00", )"
        R"("presmpt_prce": null, "bssamt": 50000000.0, "lwlt_rate": 87.745, "rng_bgn": -2.0, "rng_end": 2.0, )"
        R"("a_value": null, "a_yn": "N", "regions": "서울특별시", "licenses": null, "detail_url": "", )"
        R"("cntrct_method": "", "site_rgn": "서울특별시", "eligible": ["c1", "c4"], "src": "직접", "deadline": ""})");

    // A non-zero A amount passes through with a_yn "Y", and an industry no company has gives an
    // empty eligible list.
    stored["a_amount"] = 1500000.0;
    stored["presmpt"] = 45000000.0;
    stored["industry"] = "조경공사";
    stored.erase("deadline");
    bj::object record = manual_record(stored, companies);
    EXPECT_EQ(tavrino::json::compact(record.at("a_value")), "1500000.0");
    EXPECT_EQ(record.at("a_yn"), "Y");
    EXPECT_EQ(tavrino::json::compact(record.at("presmpt_prce")), "45000000.0");
    EXPECT_TRUE(record.at("eligible").as_array().empty());
    // A notice stored without a deadline still gives the page one, last as always.
    EXPECT_EQ((record.end() - 1)->key(), "deadline");
    EXPECT_EQ(record.at("deadline"), "");

    // Without bid_no the conversion throws instead of producing a record.
    stored.erase("bid_no");
    EXPECT_THROW(manual_record(stored, companies), std::exception);
}
