// The local API's view routes and write routes, driven over loopback against the real handler and server,
// with the fake service standing in for the remote one and a temporary data folder.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "client_version.hpp"
#include "dashboard_reference.hpp"
#include "errors/errors.hpp"
#include "fake_service.hpp"
#include "json/json.hpp"
#include "loopback_connection.hpp"
#include "platform/local_time.hpp"
#include "records/file_store.hpp"
#include "records/screen_cache.hpp"
#include "server/http_server.hpp"
#include "service/settings_view.hpp"
#include "settings/settings.hpp"
#include "temporary_folder.hpp"

namespace bj = boost::json;
namespace fs = std::filesystem;
using tavrino::testing::Behaviour;
using tavrino::testing::FakeAnswer;
using tavrino::testing::FakeService;
using tavrino::testing::TemporaryFolder;

namespace {

struct Answer {
    int status = 0;
    std::string head;
    std::string body;
    bj::value json() const { return bj::parse(body); }
};

// The local server, started once for the whole test program on a port of its own.
int local_port() {
    // The server is started on first use and kept in a function-local static, so every test in the
    // program talks to the same server. Binding to port 0 lets the system pick a free port, which
    // is then read back. The detached thread owns the moved server and runs for the rest of the
    // process.
    static int port = [] {
        auto server = tavrino::server::bind_server("127.0.0.1", 0);
        int bound = server->port();
        std::thread([server = std::move(server)]() mutable { server->serve_forever(); }).detach();
        return bound;
    }();
    return port;
}

// Splits the raw reply at the first blank line, so head holds the status line and headers and body
// holds the rest. A reply with no blank line leaves status at 0 and head and body empty. The
// status is read from characters 9 to 11, so "HTTP/1.0 502 Bad Gateway" gives 502.
Answer exchange(const std::string& request) {
    std::string raw = tavrino::testing::exchange(local_port(), request);
    Answer answer;
    auto split = raw.find("\r\n\r\n");
    if (split == std::string::npos) return answer;
    answer.head = raw.substr(0, split);
    answer.body = raw.substr(split + 4);
    answer.status = std::stoi(raw.substr(9, 3));
    return answer;
}

// Gives the Host header with the port the shared server actually bound, ending in its own CRLF.
std::string host() {
    return "Host: 127.0.0.1:" + std::to_string(local_port()) + "\r\n";
}

Answer get(const std::string& target) {
    return exchange("GET " + target + " HTTP/1.1\r\n" + host() + "\r\n");
}

// Content-Length is the body's byte count, not its character count, which matters for the UTF-16
// and UTF-32 bodies below. Each line of extra_headers must end in "\r\n", because the block goes
// in just before the blank line.
Answer post(const std::string& target, const std::string& body, const std::string& extra_headers = "") {
    return exchange("POST " + target + " HTTP/1.1\r\n" + host() + "Content-Length: " + std::to_string(body.size()) +
                    "\r\n" + extra_headers + "\r\n" + body);
}

// Gives local wall-clock time offset from now, to the second. A negative offset gives a time in
// the past, which the dashboard test uses to find where old hand-entered notices stop being shown.
std::string local_text(std::chrono::seconds from_now) {
    return tavrino::platform::format_local(std::chrono::system_clock::now() + from_now, "%Y-%m-%d %H:%M:%S");
}

// Builds an account with three companies. Only the first two carry license_kw, and the tests below
// expect them to become company1 to company3 in this order, with the home province taken from
// "province".
bj::object account() {
    bj::array companies;
    companies.push_back(bj::object{{"name", "(주)한빛건설"},
                                   {"bizno", "123-45-67890"},
                                   {"industry", "토목공사업"},
                                   {"license_kw", bj::array{"토목공사업"}}});
    companies.push_back(bj::object{{"name", "(주)동해설비"},
                                   {"bizno", "222-33-44444"},
                                   {"industry", "기계설비·가스공사업"},
                                   {"license_kw", bj::array{"기계설비·가스공사업"}}});
    companies.push_back(bj::object{{"name", "(주)서울전기"}, {"bizno", "333-44-55555"}, {"industry", "전기공사업"}});
    return bj::object{{"name", "(주)한빛건설 외 2개사"}, {"province", "경기도"}, {"companies", companies}};
}

// Builds a hand-entered notice as the manual file stores it. Only the number, the opening time and
// the industry vary. The analysis values (bss, lwlt, rng, a_amount) are the ones the manual
// recommendation route is expected to forward.
bj::object stored_notice(const std::string& number, const std::string& open_dt, const std::string& industry) {
    return bj::object{{"bid_no", number},       {"bid_ord", "000"},   {"name", "직접 공고 " + number},
                      {"dminstt", "직접 입력"}, {"open_dt", open_dt}, {"deadline", ""},
                      {"bss", 500000000.0},     {"lwlt", 87.745},     {"rng", 2.0},
                      {"a_amount", 0.0},        {"presmpt", nullptr}, {"industry", industry},
                      {"region", "경기도"},     {"url", ""},          {"created", "2026-12-01 09:00:00"}};
}

// When open_dt is null, the member is left out entirely rather than stored as null, so the row has
// no opening time at all.
bj::object service_row(const std::string& number, const bj::value& open_dt) {
    bj::object row{{"bid_no", number}, {"bid_ord", "000"}, {"name", "도로 포장 공사"}};
    if (!open_dt.is_null()) row["open_dt"] = open_dt;
    return row;
}

// Throws if rows is not an array, or if a row lacks a string bid_no, so a malformed answer fails
// the test rather than being skipped.
std::vector<std::string> numbers_of(const bj::value& rows) {
    std::vector<std::string> numbers;
    for (const auto& row : rows.as_array()) numbers.emplace_back(row.at("bid_no").as_string());
    return numbers;
}

// Because the server and the cache are shared by the whole process, each test gets a fresh data
// folder and fake service, and SetUp repoints the global paths and the service URL and empties the
// cache. Without that, one test's saved dashboard would leak into the next.
class ViewRoutes : public ::testing::Test {
protected:
    void SetUp() override {
        tavrino::set_data_paths(folder_.string());
        // The trailing slash is added here, so the program can join service paths onto the base
        // URL.
        tavrino::SERVER_URL = service_.base_url() + "/";
        tavrino::CACHE.clear();
    }
    void write(const std::string& path, const bj::value& value) { tavrino::records::jsave(path, value); }
    // Reads a file as raw bytes. A missing file gives an empty string, and parsing that string
    // then throws, which fails the test.
    std::string read(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    FakeService service_;
    TemporaryFolder temporary_{"tavrino-views"};
    // folder_ is initialised from temporary_, so temporary_ must stay declared before it: members
    // are initialised in declaration order.
    fs::path folder_ = temporary_.path();
};

TEST_F(ViewRoutes, DashboardMergesMarksAndHandEnteredNoticesAndSortsByOpening) {
    // Opens five hours ahead, so it counts as upcoming. It is shared by a service row and two
    // hand-entered notices, to test how equal opening times are ordered.
    std::string soon = local_text(std::chrono::hours(5));
    // S-NONE has no opening time at all. S-LATE opens two days out.
    bj::array upcoming{service_row("S-LATE", bj::value(local_text(std::chrono::hours(48)))),
                       service_row("S-NONE", nullptr), service_row("S-SOON", bj::value(soon))};
    bj::array results{service_row("R-1", bj::value("2026-11-01 10:00:00"))};
    bj::array companies{bj::object{{"key", "company1"}, {"industry", "토목공사업"}}};
    service_.answer("POST", "/v1/data",
                    FakeAnswer::json(200, bj::object{{"generated", "g1"},
                                                     {"companies", companies},
                                                     {"upcoming", upcoming},
                                                     {"results", results},
                                                     {"summary", bj::object{{"upcoming", 3}}},
                                                     {"license", account()}}));
    // Of these five, the test expects only MAN-159 and MAN-SAME to appear. MAN-211 opened 130
    // minutes ago and is dropped while MAN-159, at 110 minutes ago, stays, so the cut-off lies
    // between those two. MAN-OTHER's industry matches no company, and MAN-BAD's opening has no
    // time of day.
    write(tavrino::MANUAL_PATH,
          bj::array{stored_notice("MAN-SAME", soon, "토목공사업"),
                    stored_notice("MAN-159", local_text(-std::chrono::minutes(110)), "토목공사업"),
                    stored_notice("MAN-211", local_text(-std::chrono::minutes(130)), "토목공사업"),
                    stored_notice("MAN-OTHER", soon, "전기공사업"),
                    stored_notice("MAN-BAD", "2026-12-01", "토목공사업")});
    // Marks are keyed by "number|order", so these mark exactly one service row and one
    // hand-entered notice.
    write(tavrino::MARKS_PATH,
          bj::object{{"S-SOON|000", "2026-12-01T10:00:00"}, {"MAN-SAME|000", "2026-12-01T10:00:00"}});

    Answer answer = get("/api/data");
    ASSERT_EQ(answer.status, 200) << answer.body;
    bj::value data = answer.json();
    // The expected order is: the row with no opening time first, then by opening time. At the
    // equal time, the service row S-SOON comes before the hand-entered MAN-SAME.
    EXPECT_EQ(numbers_of(data.at("upcoming")),
              (std::vector<std::string>{"S-NONE", "MAN-159", "S-SOON", "MAN-SAME", "S-LATE"}));
    for (const auto& row : data.at("upcoming").as_array()) {
        std::string number(row.at("bid_no").as_string());
        // Every upcoming row carries a boolean marked, true only where "bid_no|bid_ord" is in the
        // marks file.
        EXPECT_EQ(row.at("marked").as_bool(), number == "S-SOON" || number == "MAN-SAME") << number;
    }
    EXPECT_EQ(data.at("results").at(0).at("marked"), false);
    // Index 1 is MAN-159. Hand-entered rows are tagged with their source and with the keys of the
    // companies whose industry matches.
    EXPECT_EQ(data.at("upcoming").at(1).at("src"), "직접");
    EXPECT_EQ(data.at("upcoming").at(1).at("eligible"), (bj::array{"company1"}));
    // A fresh answer from the service carries no offline member.
    EXPECT_FALSE(data.as_object().contains("offline"));

    // The service was asked with the stored preferences; the account record was kept.
    auto sent = service_.requests();
    ASSERT_EQ(sent.size(), 1u);
    // No state file exists yet, so the stored preferences are empty, and the request is sent as
    // JSON with that exact spacing.
    EXPECT_EQ(sent[0].body, R"({"prefs": {}})");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    // The account record from the service's answer is written to the state file alongside the
    // preferences.
    auto state = bj::parse(read(tavrino::STATE_PATH));
    EXPECT_EQ(state.at("license"), account());
    EXPECT_EQ(state.at("prefs"), bj::object());
}

// The answer is read as it is decompressed, rows written as they are parsed: the page gets what the same
// answer parsed whole into a document gives, byte for byte, or the same error.
TEST_F(ViewRoutes, DashboardReadAsItArrivesAnswersWhatTheWholeParseGives) {
    // The second row below repeats bid_no ("D-1", then "D-2"). The mark on D-2|001 therefore
    // checks which duplicate the streaming reader keeps, against the whole-document parse.
    write(tavrino::MARKS_PATH, bj::object{{"D-2|001", "2026-12-01T10:00:00"}, {"S-1|000", "2026-12-01T10:00:00"}});
    // The rows exercise escapes and surrogate pairs, 9007199254740993 (2^53 + 1, not exact as a
    // double), exponents, negative zero, duplicate keys at two depths, and an empty object.
    const std::string rows =
        R"([{"bid_no": "S-1", "bid_ord": "000", "open_dt": "2026-12-20 10:00:00", "name": "\uD55C\uAE00 \"공사\"",)"
        R"( "bssamt": 5E7, "rate": 87.745, "big": 9007199254740993, "tiny": 1.5e-7, "edge": 1e16, "neg": -0.0},)"
        R"( {"bid_no": "D-1", "marked": true, "bid_ord": "001", "bid_no": "D-2", "open_dt": "2026-12-19 09:00:00",)"
        R"( "nested": {"a": 1, "a": [{"c": 1, "c": 2}]}, "emoji": "\uD83D\uDE00😀"}, {}])";
    // "generated" appears twice with different values, and the same rows serve as both lists, so
    // duplicate handling at the top level is compared too.
    const std::string rich = R"({"generated": "g1", "companies": [{"key": "company1", "industry": "토목공사업"}],)"
                             R"( "upcoming": )" +
                             rows + R"(, "results": )" + rows +
                             R"(, "license": {"name": "한빛"}, "prefs": {"days": 7}, "generated": "g2"})";
    // Apart from the rich answer, each entry has a different shape: a top-level array, a number
    // beyond a double, a non-object row, and a list that is a string. Each one fails or passes
    // exactly as the whole parse does.
    const std::vector<std::string> answers = {
        rich,
        "[1]",
        R"({"upcoming": [{"bid_no": "A"}, {"a": [1e400]}]})",
        R"({"upcoming": [{"bid_no": "A"}, 2], "results": []})",
        R"({"results": "none"})",
    };
    for (const auto& text : answers) {
        SCOPED_TRACE(text);
        int expected_status = 200;
        std::string expected;
        // The expected page comes from the reference path: parse the whole text, merge the local
        // records, serialise. Any exception there becomes a 500 whose error is "<kind>:
        // <message>", and the streaming route must give the same.
        try {
            auto document = tavrino::testing::reference_document(text);
            expected = tavrino::service::dashboard_json(tavrino::service::merge_local_records(document, std::nullopt));
        } catch (const std::exception& error) {
            expected_status = 500;
            expected = tavrino::json::compact(
                bj::object{{"error", tavrino::error_kind(error) + ": " + std::string(error.what())}});
        }
        // Every answer comes gzip-compressed and carries a renewed token header, so decompression
        // happens while reading and the token is saved.
        service_.answer("POST", "/v1/data",
                        {200,
                         {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip"}, {"X-Vantel-Token", "t2"}},
                         tavrino::testing::gzip(text)});
        Answer answer = get("/api/data");
        EXPECT_EQ(answer.status, expected_status);
        EXPECT_EQ(answer.body, expected);
    }
    // The rich answer's account record and preferences were kept, and the renewed token.
    auto state = bj::parse(read(tavrino::STATE_PATH));
    EXPECT_EQ(state.at("license"), (bj::object{{"name", "한빛"}}));
    EXPECT_EQ(state.at("prefs"), (bj::object{{"days", 7}}));
    EXPECT_EQ(state.at("token"), "t2");
}

TEST_F(ViewRoutes, DashboardWithoutListsStillAnswersBoth) {
    // An answer without the two lists still gets both as empty arrays, appended after the members
    // it has.
    service_.answer("POST", "/v1/data", FakeAnswer::json(200, bj::object{{"generated", 1}}));
    Answer answer = get("/api/data");
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"generated": 1, "upcoming": [], "results": []})");
}

// `marked` is set on every row on the way out: in its own place when the service's row has one (whatever
// its value), last otherwise; the same from the saved screen.
TEST_F(ViewRoutes, MarkedIsReplacedInPlaceWhenARowAlreadyHasIt) {
    // Only B|001 is marked, so B's false must become true and every other row's value must become
    // false.
    write(tavrino::MARKS_PATH, bj::object{{"B|001", "2026-12-01T10:00:00"}});
    // A's marked is an object and C's is a string. The test expects each to be replaced by a
    // boolean in the same position. The empty object gains marked at its end.
    bj::array upcoming{bj::object{{"bid_no", "A"}, {"marked", bj::object{{"x", 1}}}, {"bid_ord", "000"}},
                       bj::object{{"marked", false}, {"bid_no", "B"}, {"bid_ord", "001"}}, bj::object()};
    bj::array results{bj::object{{"bid_no", "C"}, {"bid_ord", "000"}, {"marked", "yes"}}};
    service_.answer("POST", "/v1/data",
                    FakeAnswer::json(200, bj::object{{"upcoming", upcoming}, {"results", results}}));
    const std::string rows =
        R"("upcoming": [{"bid_no": "A", "marked": false, "bid_ord": "000"}, {"marked": true, "bid_no": "B", "bid_ord": "001"}, {"marked": false}], )"
        R"("results": [{"bid_no": "C", "bid_ord": "000", "marked": false}])";
    Answer online = get("/api/data");
    ASSERT_EQ(online.status, 200);
    EXPECT_EQ(online.body, "{" + rows + "}");
    // The Content-Length header must match the body's byte count.
    EXPECT_NE(online.head.find("Content-Length: " + std::to_string(online.body.size()) + "\r\n"), std::string::npos);

    // The saved screen's time is shown as hours and minutes. It is formatted here from the cache,
    // so it matches whatever minute the answer was stored in.
    std::string stored_at = tavrino::platform::format_local(tavrino::CACHE.dashboard()->stored_at, "%H:%M");
    // With the connection closed, the same rows come from the saved screen, with offline appended
    // after results.
    service_.answer("POST", "/v1/data", FakeAnswer::with(Behaviour::Close));
    EXPECT_EQ(get("/api/data").body, "{" + rows + R"(, "offline": ")" + stored_at + R"("})");
}

TEST_F(ViewRoutes, OfflineFallbackShowsTheSavedScreenWithItsTime) {
    Answer first = get("/api/data");
    // The service's own error status is passed on when nothing is cached.
    EXPECT_EQ(first.status, 404);  // the fake service knows no /v1/data yet: a service error, no cache

    service_.answer("POST", "/v1/data", FakeAnswer::with(Behaviour::Close));
    Answer nothing_cached = get("/api/data");
    // A lost connection with nothing cached gives 503. The message ends with the failure's name in
    // parentheses.
    EXPECT_EQ(nothing_cached.status, 503);
    EXPECT_TRUE(nothing_cached.json().at("error").as_string().starts_with(
        "서버에 연결하지 못했어요. 인터넷 연결을 확인하세요. ("));

    service_.answer("POST", "/v1/data",
                    FakeAnswer::json(200, bj::object{{"generated", "g"},
                                                     {"upcoming", bj::array{service_row("A", nullptr)}},
                                                     {"summary", bj::object{{"n", 1}}}}));
    // Only fills the cache. The saved answer has no results list.
    std::string fresh = get("/api/data").body;
    std::string stored_at = tavrino::platform::format_local(tavrino::CACHE.dashboard()->stored_at, "%H:%M");
    service_.answer("POST", "/v1/data", FakeAnswer::with(Behaviour::Close));
    Answer offline = get("/api/data");
    ASSERT_EQ(offline.status, 200);
    // Here offline comes before results, because the saved answer lacked results. So offline is
    // added to the saved document first, and the missing lists are filled in after it.
    EXPECT_EQ(
        offline.body,
        R"({"generated": "g", "upcoming": [{"bid_no": "A", "bid_ord": "000", "name": "도로 포장 공사", "marked": false}], "summary": {"n": 1}, "offline": ")" +
            stored_at + R"(", "results": []})");
    // The summary route answers from the saved screen too.
    EXPECT_EQ(get("/api/summary").body, R"({"n": 1})");

    // A proxy's page in the service's place is no answer either: the saved screen again.
    service_.answer("POST", "/v1/data", {200, {{"Content-Type", "text/html"}}, "<html>로그인</html>"});
    EXPECT_EQ(get("/api/data").body, offline.body);
}

TEST_F(ViewRoutes, RecommendationsAreCachedPerKeyAndDroppedWithANewGeneration) {
    service_.answer("GET", "/v1/recommend", FakeAnswer::json(200, bj::object{{"k", 2}}));
    service_.answer("POST", "/v1/data", FakeAnswer::json(200, bj::object{{"generated", "g1"}}));
    // Loads a dashboard of generation g1, to which fetched recommendations are tied.
    ASSERT_EQ(get("/api/data").status, 200);

    struct Case {
        const char* query;
        const char* sent;
    } cases[] = {{"k=5", "k=2"}, {"k=0", "k=1"}, {"k=-3", "k=1"}, {"k=", "k=1"}, {"k=%202", "k=2"}};
    for (const auto& c : cases) {
        // Forgets the cached result for this number first, so every case reaches the service and
        // can be checked.
        tavrino::CACHE.forget_recommendations("A&B");
        std::size_t before = service_.requests().size();
        Answer answer = get(std::string("/api/recommend?no=A%26B&ord=000&") + c.query);
        ASSERT_EQ(answer.status, 200) << c.query;
        auto sent = service_.requests();
        ASSERT_EQ(sent.size(), before + 1);
        // "A%26B" is decoded to "A&B" and encoded again when forwarded, so the ampersand does not
        // split the query.
        EXPECT_EQ(sent.back().target, std::string("/v1/recommend?no=A%26B&ord=000&") + c.sent) << c.query;
    }
    // A k that is not a whole number is refused with 400, and nothing is sent to the service.
    for (const char* bad : {"k=x", "k=1.5", "k=1_0"}) {
        std::size_t asked = service_.requests().size();
        EXPECT_EQ(get(std::string("/api/recommend?no=A&") + bad).status, 400) << bad;
        EXPECT_EQ(service_.requests().size(), asked) << bad;
    }

    // Two identical requests cause one fetch: the second is served from the cache.
    std::size_t before = service_.requests().size();
    get("/api/recommend?no=A&ord=000&k=1");
    get("/api/recommend?no=A&ord=000&k=1");
    EXPECT_EQ(service_.requests().size(), before + 1);

    // The same generation again keeps what was fetched.
    get("/api/data");
    before = service_.requests().size();
    get("/api/recommend?no=A&ord=000&k=1");
    EXPECT_EQ(service_.requests().size(), before);

    // A new generation drops cached recommendations, so the same request is fetched again.
    service_.answer("POST", "/v1/data", FakeAnswer::json(200, bj::object{{"generated", "g2"}}));
    get("/api/data");
    before = service_.requests().size();
    get("/api/recommend?no=A&ord=000&k=1");
    EXPECT_EQ(service_.requests().size(), before + 1);

    service_.answer("GET", "/v1/recommend", FakeAnswer::json(200, bj::object()));
    // An empty answer from the service becomes a readable error for the page.
    EXPECT_EQ(get("/api/recommend?no=EMPTY&ord=000").body, R"({"error": "추천할 데이터가 없어요."})");
}

TEST_F(ViewRoutes, HandEnteredRecommendationSendsOnlyItsAnalysisValues) {
    write(tavrino::MANUAL_PATH, bj::array{stored_notice("MAN-1", "2026-12-20 14:00:00", "토목공사업")});
    service_.answer("POST", "/v1/manual_recommend", FakeAnswer::json(200, bj::object{{"picks", bj::array{1}}}));
    // A hand-entered notice goes to a separate route with a POST body instead of a query.
    ASSERT_EQ(get("/api/recommend?no=MAN-1&ord=000&k=2").status, 200);
    auto sent = service_.requests();
    ASSERT_EQ(sent.size(), 1u);
    // Only the analysis values are sent. The number, order, region, link, creation time, deadline
    // and presmpt are left out, and the opening time is cut to minutes.
    EXPECT_EQ(
        sent[0].body,
        R"({"k": 2, "notice": {"name": "직접 공고 MAN-1", "dminstt": "직접 입력", "open_dt": "2026-12-20 14:00", "bss": 500000000.0, "lwlt": 87.745, "rng": 2.0, "a_amount": 0.0, "industry": "토목공사업"}})");
    // An unknown number gives 404 without contacting the service: the request count stays at one.
    EXPECT_EQ(get("/api/recommend?no=MAN-2&ord=000").status, 404);
    EXPECT_EQ(service_.requests().size(), 1u);
}

TEST_F(ViewRoutes, NoticeDetailForServiceAndHandEnteredNotices) {
    service_.answer(
        "GET", "/v1/notice",
        FakeAnswer::json(200, bj::object{{"notice", bj::object{{"bid_no", "A B"}}}, {"bids", bj::array()}}));
    // "+" decodes to a space and the first "no" wins. The forwarded query encodes the space as
    // %20, and a marked flag is added to the notice.
    Answer service_notice = get("/api/notice?no=A+B&no=C&ord=001");
    ASSERT_EQ(service_notice.status, 200);
    EXPECT_EQ(service_notice.body, R"({"notice": {"bid_no": "A B", "marked": false}, "bids": []})");
    EXPECT_EQ(service_.requests().back().target, "/v1/notice?no=A%20B&ord=001");

    get("/api/notice?no=%ED%95%9C");
    // With no ord in the query, an empty ord is forwarded. Percent-encoded bytes pass through as
    // upper-case escapes.
    EXPECT_EQ(service_.requests().back().target, "/v1/notice?no=%ED%95%9C&ord=");

    write(tavrino::MANUAL_PATH, bj::array{stored_notice("MAN-7", "2026-12-20 14:00:00", "기계설비·가스공사업")});
    write(tavrino::STATE_PATH, bj::object{{"license", account()}});
    write(tavrino::MARKS_PATH, bj::object{{"MAN-7|000", "2026-12-01T10:00:00"}});
    // ord=999 still finds the record stored with 000, and its mark under MAN-7|000 applies, so the
    // order in the query is not used for hand-entered lookups.
    Answer local = get("/api/notice?no=MAN-7&ord=999");
    ASSERT_EQ(local.status, 200);
    bj::value detail = local.json();
    const bj::object& notice = detail.at("notice").as_object();
    EXPECT_EQ(notice.at("bid_no"), "MAN-7");
    EXPECT_EQ(notice.at("src"), "직접");
    // The industry matches only the second company, so company2 is the only eligible key.
    EXPECT_EQ(notice.at("eligible"), (bj::array{"company2"}));
    // The members a service notice's detail has and a hand-entered one cannot, after the record's own.
    std::vector<std::string_view> added;
    // Relies on boost::json::object keeping members in insertion order. It collects every member
    // from plnprc to the end.
    for (auto member = notice.find("plnprc"); member != notice.end(); ++member) added.push_back(member->key());
    EXPECT_EQ(added, (std::vector<std::string_view>{"plnprc", "real_rate", "prearng", "floor", "winner", "win_amount",
                                                    "win_rate", "n_bidders", "manual", "briefing", "marked"}));
    EXPECT_EQ(notice.at("prearng"), "직접 입력");
    for (const char* name : {"plnprc", "real_rate", "floor", "winner", "win_amount", "win_rate", "n_bidders"})
        EXPECT_TRUE(notice.at(name).is_null()) << name;
    EXPECT_EQ(notice.at("manual"), true);
    EXPECT_EQ(notice.at("briefing"), "");
    EXPECT_EQ(notice.at("marked"), true);
    // A hand-entered notice has no agency history, so the agency summary is empty, with null
    // statistics.
    EXPECT_EQ(tavrino::json::compact(detail.at("agency")),
              R"({"name": "직접 입력", "n": 0, "mean": null, "min": null, "max": null, "recent": []})");
    EXPECT_EQ(get("/api/notice?no=MAN-8").body, R"({"error": "공고를 찾지 못했어요."})");
}

TEST_F(ViewRoutes, SearchPutsHandEnteredMatchesFirstInReverseStoredOrder) {
    service_.answer("GET", "/v1/find",
                    FakeAnswer::json(200, bj::object{{"rows", bj::array{bj::object{{"bid_no", "S"}}}}}));
    write(tavrino::MANUAL_PATH, bj::array{stored_notice("MAN-A", "2026-12-20 14:00:00", "토목공사업"),
                                          stored_notice("MAN-X", "2026-12-20 14:00:00", "토목공사업"),
                                          stored_notice("MAN-B", "2026-12-20 14:00:00", "토목공사업")});
    // The encoded query ends in lower-case "man-", while the stored names use upper case, so
    // matching ignores case. Hand-entered matches come newest-stored first, ahead of the service's
    // rows.
    bj::value found = get("/api/find?q=%20%EC%A7%81%EC%A0%91%20%EA%B3%B5%EA%B3%A0%20man-").json();
    EXPECT_EQ(numbers_of(found.at("rows")), (std::vector<std::string>{"MAN-B", "MAN-X", "MAN-A", "S"}));
    EXPECT_EQ(found.at("rows").at(0).at("why"), "직접 넣은 공고예요.");
    EXPECT_EQ(service_.requests().back().target, "/v1/find?q=%20%EC%A7%81%EC%A0%91%20%EA%B3%B5%EA%B3%A0%20man-");

    // This query matches no hand-entered name, so only the service's row is returned.
    EXPECT_EQ(numbers_of(get("/api/find?q=+M+").json().at("rows")), (std::vector<std::string>{"S"}));
    get("/api/find?q=a%26b");
    // The ampersand is encoded again when forwarded.
    EXPECT_EQ(service_.requests().back().target, "/v1/find?q=a%26b");
}

TEST_F(ViewRoutes, SettingsViewFallsBackToTheStoredRecordAndSavesPreferences) {
    // With no state file and no license route on the fake service, the view is built from an empty
    // stored record. It still reports the mode, the client version and the data folder.
    Answer empty = get("/api/settings");
    ASSERT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body, R"({"mode": "client", "license": {}, "prefs": {}, "version": ")" +
                              std::string(tavrino::CLIENT_VERSION) + R"(", "data_dir": )" +
                              tavrino::json::compact(bj::value(tavrino::DATA)) +
                              R"(, "home_province": "", "companies": []})");

    service_.answer("GET", "/v1/license",
                    FakeAnswer::json(200, bj::object{{"license", account()}, {"prefs", bj::object{{"days", 7}}}}));
    // Once the service answers, the home province and the keyed company list come from its account
    // record.
    bj::value view = get("/api/settings").json();
    EXPECT_EQ(view.at("home_province"), "경기도");
    // Keys are numbered by position from company1. Only company2 is expected to have
    // only_own_license set to true.
    EXPECT_EQ(
        tavrino::json::compact(view.at("companies")),
        R"([{"key": "company1", "name": "(주)한빛건설", "bizno": "123-45-67890", "industry": "토목공사업", "only_own_license": false}, )"
        R"({"key": "company2", "name": "(주)동해설비", "bizno": "222-33-44444", "industry": "기계설비·가스공사업", "only_own_license": true}, )"
        R"({"key": "company3", "name": "(주)서울전기", "bizno": "333-44-55555", "industry": "전기공사업", "only_own_license": false}])");
    EXPECT_EQ(view.at("prefs"), (bj::object{{"days", 7}}));

    // Caches a dashboard whose summary is {"n": 1}, to check that saving preferences affects it.
    service_.answer("POST", "/v1/data", FakeAnswer::json(200, bj::object{{"summary", bj::object{{"n", 1}}}}));
    get("/api/data");
    service_.answer("POST", "/v1/prefs", FakeAnswer::json(200, bj::object()));
    // The license fetch made after saving fails, so the saved view's license comes from the stored
    // record.
    service_.answer("GET", "/v1/license", FakeAnswer::with(Behaviour::Close));
    // The preferences are an array rather than an object, so they are sent and stored as an empty
    // object. The query string is ignored.
    Answer saved = post("/api/settings?x=1", R"({"prefs": [1, 2]})");
    ASSERT_EQ(saved.status, 200) << saved.body;
    auto sent = service_.requests();
    // The second-to-last request is the preferences POST. The last is the failed license fetch.
    EXPECT_EQ(sent[sent.size() - 2].body, R"({"prefs": {}})");
    EXPECT_EQ(saved.json().at("license"), account());
    EXPECT_EQ(bj::parse(read(tavrino::STATE_PATH)).at("prefs"), bj::object());
    // After saving, the summary route no longer returns the cached {"n": 1}.
    EXPECT_EQ(get("/api/summary").body, "{}");
}

TEST(VersionOrder, ComparesRunsOfDigitsAsWholeNumbersInOrder) {
    struct Case {
        const char* latest;
        bool newer;
    } cases[] = {{"2030.4.8-c1", true},
                 {"2030.4.7-c3", true},
                 {"2030.4.10-c1", true},
                 {"12030.1.1", true},
                 {"2030.4.7-c2.0", true},
                 {"2030.4.7-c2", false},
                 {"2030.004.07-c2", false},
                 {"2030.4.7", false},
                 {"2030.4.6-c9", false},
                 {"release", false},
                 {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(tavrino::service::version_newer(c.latest, "2030.4.7-c2"), c.newer) << c.latest;
}

TEST_F(ViewRoutes, UpdateCheckOffersOnlyANewerVersion) {
    const std::string current(tavrino::CLIENT_VERSION);
    struct Case {
        bj::value latest;
        bool newer;
    } cases[] = {{bj::value(current + ".1"), true},
                 {bj::value(current), false},
                 {"0", false},
                 {"release", false},
                 {"", false},
                 {nullptr, false}};
    for (const auto& c : cases) {
        bj::object ping{{"download_url", "https://x/setup.exe"}};
        if (!c.latest.is_null()) ping["client_latest"] = c.latest;
        service_.answer("GET", "/v1/ping", FakeAnswer::json(200, ping));
        bj::value answer = get("/api/update/check").json();
        EXPECT_EQ(answer.at("current").as_string(), current);
        EXPECT_EQ(answer.at("newer"), c.newer) << tavrino::json::compact(c.latest);
        // found is filled only when a newer version is offered.
        EXPECT_EQ(answer.at("found").is_null(), !c.newer);
    }
    // The ping is sent without an Authorization header.
    EXPECT_FALSE(service_.requests().back().header("Authorization").has_value());

    service_.answer("GET", "/v1/ping", FakeAnswer::with(Behaviour::Close));
    // A lost connection gives an answer with no download_url member. A 500 from the service,
    // below, gives an empty download_url instead.
    EXPECT_EQ(get("/api/update/check").body,
              R"({"current": ")" + current + R"(", "newer": false, "found": null, "client": true})");
    service_.answer("GET", "/v1/ping", FakeAnswer::json(500, bj::object{{"error", "x"}}));
    EXPECT_EQ(
        get("/api/update/check").body,
        R"({"current": ")" + current + R"(", "newer": false, "found": null, "download_url": "", "client": true})");
}

TEST_F(ViewRoutes, WriteRoutesCheckSizeThenFormThenPath) {
    struct Case {
        std::string request;
        int status;
        std::string body;
    } cases[] = {
        {"POST /api/nowhere HTTP/1.1\r\n" + host() + "Content-Length: 1000001\r\n\r\n", 400,
         R"({"error": "요청이 너무 커요."})"},
        {"POST /api/nowhere HTTP/1.1\r\n" + host() + "Content-Length: 1\r\n\r\n{", 400,
         R"({"error": "요청 형식이 이상해요."})"},
        {"POST /api/mark HTTP/1.1\r\n" + host() + "Content-Length: -5\r\n\r\n", 400,
         R"({"error": "요청 형식이 이상해요."})"},
        {"POST /api/mark HTTP/1.1\r\n" + host() + "Content-Length: 2\r\n\r\n\xff\xfe", 400,
         R"({"error": "요청 형식이 이상해요."})"},
        {"POST /api/job/start HTTP/1.1\r\n" + host() + "\r\n", 400,
         R"({"error": "고객용 프로그램에서는 쓰지 않는 기능이에요."})"},
        {"POST /api/update/apply HTTP/1.1\r\n" + host() + "\r\n", 400,
         R"({"error": "고객용 프로그램에서는 쓰지 않는 기능이에요."})"},
        {"POST /api/job HTTP/1.1\r\n" + host() + "\r\n", 404, R"({"error": "not found"})"},
        {"POST /api/data HTTP/1.1\r\n" + host() + "\r\n", 404, R"({"error": "not found"})"},
        {"POST /api/mark HTTP/1.1\r\n" + host() + "\r\n", 400, R"({"error": "공고가 없어요."})"},
        {"POST /api/mark HTTP/1.1\r\n" + host() + "Content-Length: 2\r\n\r\n[]", 500, ""},
        {"POST /api/manual/delete HTTP/1.1\r\n" + host() + "Content-Length: 2\r\n\r\n{}", 400,
         R"({"error": "직접 넣은 공고만 지울 수 있어요."})"},
    };
    for (const auto& c : cases) {
        Answer answer = exchange(c.request);
        EXPECT_EQ(answer.status, c.status) << c.request;
        if (!c.body.empty()) {
            EXPECT_EQ(answer.body, c.body) << c.request;
        }
    }
    // None of these requests wrote a mark.
    EXPECT_FALSE(fs::exists(tavrino::MARKS_PATH));
}

TEST_F(ViewRoutes, NumbersBeyondADoubleAreBadInputNeverAFault) {
    // Such numbers parse as infinite: a field fails its range check, anything else is a malformed request.
    const std::string form = R"({"name": "x", "open_dt": "2026-11-11 14:00", "lwlt": 88, "rng": 2, )";
    struct Case {
        const char* path;
        std::string body;
        std::string error;
    } cases[] = {
        {"/api/manual", form + R"("bss": 1e999})", "기초금액 inf 이(가) 이상해요. 다시 확인해 주세요."},
        {"/api/manual", form + R"("bss": 1)" + std::string(400, '0') + "}",
         "기초금액 inf 이(가) 이상해요. 다시 확인해 주세요."},
        {"/api/manual", form + R"("bss": "1억", "a_amount": -1e999})", "A값 -inf 이(가) 이상해요. 다시 확인해 주세요."},
        {"/api/mark", R"({"bid_no": 1e999, "done": true})", "공고가 없어요."},
        {"/api/mark", R"({"bid_no": "A", "bid_ord": [1e999], "done": true})", "공고가 없어요."},
        {"/api/settings", R"({"prefs": {"max": 1e999}})", "요청 형식이 이상해요."},
        {"/api/inspect", R"({"q": -1e999})", "요청 형식이 이상해요."},
    };
    for (const auto& c : cases) {
        Answer answer = post(c.path, c.body);
        EXPECT_EQ(answer.status, 400) << c.body;
        EXPECT_EQ(answer.body, R"({"error": ")" + c.error + R"("})") << c.body;
    }
    // Nothing reached the service and no file was written.
    EXPECT_TRUE(service_.requests().empty());
    EXPECT_FALSE(fs::exists(tavrino::MARKS_PATH));
    EXPECT_FALSE(fs::exists(tavrino::MANUAL_PATH));
}

TEST_F(ViewRoutes, BodiesMayComeInUtf16OrUtf32) {
    std::string json = R"({"bid_no": "한1", "done": true})";
    // Encodes each code point in width bytes, in either byte order, optionally behind a byte-order
    // mark. For example, '{' (U+007B) at width 2, little-endian, gives 7B 00. Writing one unit per
    // code point is valid UTF-16 here only because every character lies in the Basic Multilingual
    // Plane.
    auto widen = [&](int width, bool big_endian, bool bom) {
        std::u32string characters = U"\uFEFF";
        if (!bom) characters.clear();
        for (char32_t c : std::u32string(U"{\"bid_no\": \"한1\", \"done\": true}")) characters.push_back(c);
        std::string bytes;
        for (char32_t c : characters) {
            for (int i = 0; i < width; ++i) {
                int shift = 8 * (big_endian ? width - 1 - i : i);
                bytes.push_back(static_cast<char>((c >> shift) & 0xFF));
            }
        }
        return bytes;
    };
    // Covers UTF-8 with a mark, both UTF-16 byte orders and both UTF-32 byte orders, some with a
    // mark and some without, so detection cannot rest on the mark alone.
    std::string bodies[] = {"\xEF\xBB\xBF" + json, widen(2, false, true), widen(2, true, false), widen(4, false, false),
                            widen(4, true, true)};
    for (const auto& body : bodies) {
        Answer answer = post("/api/mark", body);
        EXPECT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.body, R"({"ok": true, "done": true})");
    }
    // The mark has no bid_ord, so its key ends in an empty order after the bar.
    EXPECT_TRUE(bj::parse(read(tavrino::MARKS_PATH)).as_object().contains("한1|"));
}

TEST_F(ViewRoutes, ServiceStatusesOutside400To599BecomeBadGateway) {
    struct Case {
        int service_status;
        const char* status_line;
    } cases[] = {
        {201, "HTTP/1.0 502 Bad Gateway"},
        {299, "HTTP/1.0 502 Bad Gateway"},
        {302, "HTTP/1.0 502 Bad Gateway"},
        {399, "HTTP/1.0 502 Bad Gateway"},
        {600, "HTTP/1.0 502 Bad Gateway"},
        {400, "HTTP/1.0 400 Bad Request"},
        {401, "HTTP/1.0 401 Unauthorized"},
        {422, "HTTP/1.0 422 Unprocessable Content"},
        // Passed on, with no reason phrase since the registry has none.
        {599, "HTTP/1.0 599 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service_status);
        service_.answer("POST", "/v1/inspect", FakeAnswer::json(c.service_status, bj::object{{"error", "점검 중"}}));
        Answer answer = post("/api/inspect", "{}");
        EXPECT_EQ(answer.head.substr(0, answer.head.find("\r\n")), c.status_line);
        ASSERT_TRUE(answer.json().is_object()) << answer.body;
        EXPECT_TRUE(answer.json().as_object().contains("error")) << answer.body;
    }
}

TEST_F(ViewRoutes, AMarkThatCannotLandAnswers500AndStaysInTheTemporaryFile) {
    // A directory at the marks path means the final file cannot be put in place.
    fs::create_directories(tavrino::MARKS_PATH + "/inside");
    Answer answer = post("/api/mark", R"({"bid_no": "B", "done": true})");
    EXPECT_EQ(answer.status, 500);
    // The request is answered with 500 and the file error, but the new mark remains in the ".tmp"
    // file next to it, and the directory is left alone.
    EXPECT_EQ(answer.body.rfind(R"({"error": "FileError: cannot read )", 0), 0u) << answer.body;
    EXPECT_TRUE(fs::is_directory(tavrino::MARKS_PATH + "/inside"));
    EXPECT_TRUE(bj::parse(read(tavrino::MARKS_PATH + ".tmp")).as_object().contains("B|"));
}

TEST_F(ViewRoutes, InspectAndBacktestAreRelayed) {
    service_.answer("POST", "/v1/inspect", FakeAnswer::json(200, bj::object{{"ok", true}}));
    service_.answer("GET", "/v1/backtest", FakeAnswer::json(502, bj::object{{"error", "점검 중"}}));
    // An empty body is sent to the service as {"q": null}.
    EXPECT_EQ(post("/api/inspect", "").body, R"({"ok": true})");
    EXPECT_EQ(service_.requests().back().body, R"({"q": null})");
    Answer backtest = get("/api/backtest");
    // A 502 lies within the passed-on range, so it reaches the page with the service's own body.
    EXPECT_EQ(backtest.status, 502);
    EXPECT_EQ(backtest.body, R"({"error": "점검 중"})");
}

}  // namespace

namespace {

TEST_F(ViewRoutes, ThePageCarriesTheBrandAndIsReadAfreshEachTime) {
    // Points the page folder at the empty temporary folder, so the first request finds no
    // index.html.
    tavrino::WEB_DIR = folder_.string();
    std::string page_path = (folder_ / "index.html").string();
    Answer missing = get("/");
    EXPECT_EQ(missing.status, 500);
    EXPECT_TRUE(missing.json().at("error").as_string().starts_with("FileError: ")) << missing.body;
    // A missing page does not stop the API routes from answering.
    EXPECT_EQ(get("/api/ping").status, 200);

    // The page is written after the failed request. Serving it now shows the file is read again on
    // each request rather than kept.
    std::ofstream(page_path, std::ios::binary)
        << "<title>누리판</title><title>누리판</title><header><span class=\"brand-seal\" aria-hidden=\"true\">누</span>"
           "<span class=\"brand-name\">누리판</span></header>";
    Answer page = get("/?x=1");
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.head.find("\r\nContent-Type: text/html; charset=utf-8\r\n"), std::string::npos);
    // Every title with the other edition's name is renamed, and the one-letter seal span is
    // replaced by the brand mark. Headers say HTML in UTF-8.
    EXPECT_EQ(page.body, "<title>타브리노</title><title>타브리노</title><header>" + std::string(tavrino::BRAND_MARK) +
                             "<span class=\"brand-name\">타브리노</span></header>");
    EXPECT_EQ(get("/index.html").body, page.body);
    // Only "/" and "/index.html" serve the page. Paths are matched exactly, including case and any
    // trailing slash.
    for (const char* path : {"/index.htm", "/app.js", "/api/ping/", "/API/PING"})
        EXPECT_EQ(get(path).body, R"({"error": "not found"})") << path;

    // A page that is not valid UTF-8 gives 400.
    std::ofstream(page_path, std::ios::binary) << "<title>누리판</title>\xff";
    EXPECT_EQ(get("/").status, 400);
}

std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    // Counts matches that do not overlap, resuming the search after each match.
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

TEST_F(ViewRoutes, TheShippedPageShowsThisEditionsBrandOnly) {
    // The development build finds the page the program ships, as the program itself would.
    tavrino::HERE = tavrino::program_folder("tavrino");
    tavrino::WEB_DIR = tavrino::page_folder();
    Answer page = get("/");
    ASSERT_EQ(page.status, 200) << page.body;

    // The mark is a single svg element with no line break, so the exact-match count below can find
    // it next to the name.
    EXPECT_TRUE(tavrino::BRAND_MARK.starts_with("<svg class=\"brand-mark\""));
    EXPECT_TRUE(tavrino::BRAND_MARK.ends_with("</svg>")) << "the mark carries no line break";
    EXPECT_EQ(occurrences(page.body, "<title>타브리노</title>"), 1u);
    EXPECT_EQ(occurrences(page.body, std::string(tavrino::BRAND_MARK) + R"(<span class="brand-name">타브리노</span>)"),
              1u);
    // Nothing of the other edition's brand is left: neither its name nor its one-letter seal.
    EXPECT_EQ(occurrences(page.body, "누리판"), 0u);
    EXPECT_EQ(occurrences(page.body, R"(class="brand-seal")"), 0u);
}

// The service's answer as a slow network delivers it: in pieces, with a stall, or cut off part-way. A whole
// answer gives the page what the same answer read at once gives; a cut one caches nothing, and the page
// keeps the previous rows, offline, or gets the kind of failure it always got.
TEST_F(ViewRoutes, DashboardArrivingInPiecesOrCutOffKeepsThePreviousRows) {
    // Two thousand rows make the answer large enough to arrive in many pieces, and to be cut in
    // the middle.
    auto answer_text = [](const std::string& generation) {
        bj::array upcoming;
        for (int i = 0; i < 2000; ++i)
            upcoming.push_back(service_row(generation + "-" + std::to_string(i), bj::value("2026-12-20 10:00:00")));
        return tavrino::json::compact(
            bj::object{{"generated", generation}, {"upcoming", upcoming}, {"results", bj::array()}});
    };
    auto gzipped = [](const std::string& text) {
        return FakeAnswer{200, {{"Content-Encoding", "gzip"}}, tavrino::testing::gzip(text)};
    };
    auto plain = [](const std::string& text) { return FakeAnswer{200, {}, text}; };
    // Sets where the fake stops sending and sends the body in 1000-byte pieces.
    auto cut = [](FakeAnswer answer, std::size_t bytes) {
        answer.cut_after = bytes;
        answer.piece_size = 1000;
        return answer;
    };

    std::string first = answer_text("g1");
    FakeAnswer slow = gzipped(first);
    // Pieces of 700 bytes with 1 ms gaps, plus a 300 ms stall partway through. Reading must wait
    // for all of it.
    slow.piece_size = 700;
    slow.piece_pause = std::chrono::milliseconds(1);
    slow.pause_mid_body = std::chrono::milliseconds(300);
    service_.answer("POST", "/v1/data", slow);
    Answer fresh = get("/api/data");
    ASSERT_EQ(fresh.status, 200);
    // The piecewise answer must give the same bytes as the reference whole parse.
    EXPECT_EQ(fresh.body, tavrino::service::dashboard_json(tavrino::service::merge_local_records(
                              tavrino::testing::reference_document(first), std::nullopt)));
    EXPECT_NE(fresh.head.find("Content-Length: " + std::to_string(fresh.body.size()) + "\r\n"), std::string::npos);

    auto kept = tavrino::CACHE.dashboard();
    ASSERT_TRUE(kept);
    std::string stored_at = tavrino::platform::format_local(kept->stored_at, "%H:%M");
    // The expected offline page is the fresh page with offline added before its closing brace.
    // This holds because the fresh answer already had both lists.
    std::string offline = fresh.body.substr(0, fresh.body.size() - 1) + R"(, "offline": ")" + stored_at + R"("})";
    std::string second = answer_text("g2");
    std::string packed = tavrino::testing::gzip(second);
    // The first three cuts leave the data unfinished. The last sends a complete JSON value but
    // stops before the declared length, so a complete value alone does not count as a finished
    // answer.
    const std::vector<std::pair<const char*, FakeAnswer>> cut_answers = {
        {"gzip cut inside a block", cut(gzipped(second), packed.size() / 2)},
        {"gzip cut before its trailer", cut(gzipped(second), packed.size() - 4)},
        {"text cut in the middle", cut(plain(second), second.size() / 2)},
        {"a whole value, then cut", cut(plain(second + std::string(5000, ' ')), second.size())},
    };
    for (const auto& [name, answer] : cut_answers) {
        SCOPED_TRACE(name);
        service_.answer("POST", "/v1/data", answer);
        Answer shown = get("/api/data");
        EXPECT_EQ(shown.status, 200);
        EXPECT_EQ(shown.body, offline);
        // A cut answer leaves the cached document exactly as it was.
        EXPECT_EQ(tavrino::CACHE.dashboard()->document, kept->document);
    }

    // With nothing cached, a cut answer is the lost connection it always was, whatever its bytes so far.
    tavrino::CACHE.clear();
    for (const auto& [name, answer] : cut_answers) {
        SCOPED_TRACE(name);
        service_.answer("POST", "/v1/data", answer);
        Answer failed = get("/api/data");
        EXPECT_EQ(failed.status, 503);
        // With nothing cached, each cut answer gives a 503 naming IncompleteRead.
        EXPECT_EQ(failed.json().at("error"), "서버에 연결하지 못했어요. 인터넷 연결을 확인하세요. (IncompleteRead)");
    }
    // A cut HTML page is also reported as an incomplete read, not handled as a proxy page.
    service_.answer("POST", "/v1/data", cut(plain("<html>" + std::string(5000, 'x') + "</html>"), 3000));
    EXPECT_EQ(get("/api/data").json().at("error"),
              "서버에 연결하지 못했어요. 인터넷 연결을 확인하세요. (IncompleteRead)");
    // No cut answer was ever cached.
    EXPECT_FALSE(tavrino::CACHE.dashboard());
}

}  // namespace
