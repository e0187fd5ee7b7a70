// Runs the built tavrino-demo-service as a process on port 0 and checks its answers against
// docs/service-formats.md: members and their order, gzip, tokens, failure modes, and the
// hand-entered recommendation. POSIX only, like the rest of the test tree for now.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "client_version.hpp"

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace json = boost::json;
using tcp = net::ip::tcp;

namespace {

// Every row of upcoming and results must carry exactly these 22 names in this order; names_of
// keeps the order in which the service wrote them, so a reordered writer fails the whole-vector
// comparison.
const std::vector<std::string> ROW_MEMBERS{
    "bid_no",     "bid_ord",       "name",     "dminstt",  "ntce_instt", "notice_dt", "open_dt", "presmpt_prce",
    "bssamt",     "lwlt_rate",     "rng_bgn",  "rng_end",  "a_value",    "a_yn",      "regions", "licenses",
    "detail_url", "cntrct_method", "site_rgn", "eligible", "src",        "deadline"};
// Results rows carry these six after the 22 row members.
const std::vector<std::string> RESULT_MEMBERS{"plnprc", "real_rate", "winner", "win_amount", "win_rate", "n_bidders"};
// The notice detail appends these ten to the row members; a notice that has not opened still has
// all of them, with nulls where no opening exists.
const std::vector<std::string> DETAIL_MEMBERS{"plnprc",     "real_rate", "prearng",   "floor",  "winner",
                                              "win_amount", "win_rate",  "n_bidders", "manual", "briefing"};

// Takes `first` by value so the shared constants stay untouched; ROW_MEMBERS joined with
// RESULT_MEMBERS gives 22 + 6 = 28 names.
std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// boost::json::object keeps insertion order, so the names come back in the order they appear in
// the answer's text.
std::vector<std::string> names_of(const json::object& object) {
    std::vector<std::string> names;
    for (const auto& entry : object) names.emplace_back(entry.key());
    return names;
}

// The demo service as a child process; SIGTERM on destruction, and the exit status kept.
class ServiceProcess {
public:
    // `arguments` is taken by value so that data() gives the mutable char pointers execv needs.
    // The constructor blocks until the child's first stdout line arrives and reads the real port
    // from it. If the exec fails, the child ends with 127, fgets meets end of file, and the
    // constructor throws.
    explicit ServiceProcess(std::vector<std::string> arguments) {
        int pipe_ends[2];
        if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
        // argv[0] becomes the binary's path, which execv also uses as the file to run, since it
        // does not search PATH. Port 0 lets the system pick a free port.
        arguments.insert(arguments.begin(), {DEMO_SERVICE_PATH, "--port", "0"});
        pid_ = fork();
        if (pid_ == 0) {
            // The write end becomes the child's stdout; both original descriptors are then closed
            // so that only stdout holds the pipe.
            dup2(pipe_ends[1], STDOUT_FILENO);
            close(pipe_ends[0]);
            close(pipe_ends[1]);
            std::vector<char*> argv;
            for (std::string& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // _exit rather than exit keeps the forked copy from running the parent's atexit
            // handlers or flushing stdio buffers it inherited.
            _exit(127);
        }
        // The parent drops its write end so that a child exiting before printing gives end of file
        // instead of blocking fgets forever.
        close(pipe_ends[1]);
        output_ = fdopen(pipe_ends[0], "r");
        char line[128] = {};
        if (!output_ || !std::fgets(line, sizeof line, output_))
            throw std::runtime_error("the demo service printed nothing");
        // The line must start with the literal "listening on " followed by a decimal number;
        // anything else throws with the line quoted.
        if (std::sscanf(line, "listening on %d", &port_) != 1)
            throw std::runtime_error(std::string("unexpected first line: ") + line);
    }

    ~ServiceProcess() { stop(); }

    // Sends SIGTERM and returns the exit status (0 for a clean end).
    int stop() {
        // pid_ is reset afterwards, so the destructor running after an explicit stop() only
        // returns the stored status.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            // A normal exit gives its code; death by a signal follows the shell convention, so an
            // uncaught SIGTERM reports 128 + 15 = 143 instead of 0.
            exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            pid_ = -1;
            std::fclose(output_);
        }
        return exit_status_;
    }

    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
    int port_ = 0;
    // Stays -1 until stop() has reaped the child.
    int exit_status_ = -1;
};

struct Reply {
    unsigned status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    json::value parsed() const { return json::parse(body); }
    // Lookups must use lower-case names because call() lowers every header name before storing it.
    bool has(const std::string& name) const { return headers.count(name) > 0; }
};

// Opens a new connection for each request and speaks HTTP/1.1 synchronously. Only POST gets a JSON
// content type and a Content-Length through prepare_payload; GET is sent with no body.
Reply call(int port, http::verb method, const std::string& target, const std::string& body = "",
           const std::map<std::string, std::string>& headers = {}) {
    net::io_context context;
    tcp::socket socket(context);
    socket.connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    http::request<http::string_body> request{method, target, 11};
    request.set(http::field::host, "127.0.0.1");
    for (const auto& [name, value] : headers) request.set(name, value);
    if (method == http::verb::post) {
        request.set(http::field::content_type, "application/json");
        request.body() = body;
        request.prepare_payload();
    }
    http::write(socket, request);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Raised far above Beast's default body limit so that large listings, such as a --rows 2000
    // service, are read whole instead of failing the parse.
    parser.body_limit(256 * 1024 * 1024);
    http::read(socket, buffer, parser);
    Reply reply;
    reply.status = parser.get().result_int();
    for (const auto& field : parser.get()) {
        std::string name(field.name_string());
        // The cast to unsigned char keeps tolower defined for bytes above 127.
        for (char& character : name) character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
        reply.headers[name] = std::string(field.value());
    }
    reply.body = parser.get().body();
    return reply;
}

Reply post(int port, const std::string& target, const std::string& body,
           const std::map<std::string, std::string>& headers = {}) {
    return call(port, http::verb::post, target, body, headers);
}

Reply get(int port, const std::string& target, const std::map<std::string, std::string>& headers = {}) {
    return call(port, http::verb::get, target, "", headers);
}

// Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions returning
// void.
std::string gunzip(const std::string& packed) {
    z_stream stream{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer rather than a zlib
    // one.
    EXPECT_EQ(inflateInit2(&stream, 16 + MAX_WBITS), Z_OK);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    std::string text;
    char chunk[65536];
    int result = Z_OK;
    // The loop inflates into 64 KiB chunks while zlib reports progress. A complete stream ends
    // with Z_STREAM_END; truncated input ends with another code and fails the check below.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        // Appends only the bytes actually produced, the chunk size minus what is left unused.
        text.append(chunk, sizeof chunk - stream.avail_out);
    }
    inflateEnd(&stream);
    EXPECT_EQ(result, Z_STREAM_END);
    return text;
}

// "?no=...&ord=..." for a row.
std::string key_query(const json::value& row) {
    // The bid number and order are inserted unescaped, and at() throws if a row lacks either
    // member.
    return "?no=" + std::string(row.at("bid_no").as_string()) + "&ord=" + std::string(row.at("bid_ord").as_string());
}

// One service process serves every test in this suite, so state changed through /_demo/config is
// seen by later tests unless a test puts it back.
class DemoService : public ::testing::Test {
protected:
    static void SetUpTestSuite() { service = new ServiceProcess({"--token-every", "0"}); }
    static void TearDownTestSuite() {
        // A zero status means the service caught SIGTERM and exited normally; dying from the
        // signal would report 143.
        EXPECT_EQ(service->stop(), 0) << "SIGTERM ends the service cleanly";
        delete service;
        service = nullptr;
    }
    int port() const { return service->port(); }
    // The default body sends empty prefs. as_object() throws if the answer is not a JSON object,
    // for example after a failed status.
    json::object data(const std::string& body = R"({"prefs": {}})") const {
        Reply reply = post(port(), "/v1/data", body);
        EXPECT_EQ(reply.status, 200u) << reply.body;
        return reply.parsed().as_object();
    }

    static ServiceProcess* service;
};
// The static member is defined here; the suite setup fills it in and the teardown clears it.
ServiceProcess* DemoService::service = nullptr;

TEST_F(DemoService, DataAnswerHasTheDocumentedMembersInOrder) {
    Reply reply = post(port(), "/v1/data", R"({"prefs": {}})");
    ASSERT_EQ(reply.status, 200u);
    json::object answer = reply.parsed().as_object();
    EXPECT_EQ(names_of(answer), (std::vector<std::string>{"generated", "companies", "upcoming", "results", "summary",
                                                          "license", "prefs"}));
    const json::array& upcoming = answer["upcoming"].as_array();
    const json::array& results = answer["results"].as_array();
    ASSERT_FALSE(upcoming.empty());
    ASSERT_FALSE(results.empty());
    for (const json::value& row : upcoming) ASSERT_EQ(names_of(row.as_object()), ROW_MEMBERS);
    for (const json::value& row : results) ASSERT_EQ(names_of(row.as_object()), joined(ROW_MEMBERS, RESULT_MEMBERS));

    // Amounts and rates are floating point numbers, as the writer must print them (123450000.0).
    const json::object& first = upcoming.front().as_object();
    // boost::json parses 50000000.0 as a double but 50000000 as an int64, so this checks that the
    // writer printed a decimal point.
    for (const char* name : {"bssamt", "lwlt_rate", "rng_bgn", "rng_end"})
        EXPECT_TRUE(first.at(name).is_double()) << name;
    EXPECT_EQ(first.at("src"), "서비스");
    // Checks the raw text, which also pins the single space after the colon.
    EXPECT_TRUE(std::regex_search(reply.body, std::regex(R"("bssamt": \d+\.\d)"))) << "written like 50000000.0";

    const json::object& summary = answer["summary"].as_object();
    EXPECT_EQ(names_of(summary), (std::vector<std::string>{"upcoming", "results", "won", "soon"}));
    // With empty prefs the summary counts match the listed rows exactly.
    EXPECT_EQ(summary.at("upcoming").as_int64(), static_cast<std::int64_t>(upcoming.size()));
    EXPECT_EQ(summary.at("results").as_int64(), static_cast<std::int64_t>(results.size()));
    EXPECT_GT(summary.at("soon").as_int64(), 0) << "some notices open within a day";

    // Upcoming notices are listed in opening order, results newest first.
    for (std::size_t at = 1; at < upcoming.size(); ++at)
        EXPECT_LE(upcoming[at - 1].at("open_dt").as_string(), upcoming[at].at("open_dt").as_string());
    // open_dt strings are compared lexically, which follows time only while the format is
    // fixed-width with the most significant field first.
    for (std::size_t at = 1; at < results.size(); ++at)
        EXPECT_GE(results[at - 1].at("open_dt").as_string(), results[at].at("open_dt").as_string());
}

TEST_F(DemoService, AccountHasThreeCompaniesOneOfThemMechanical) {
    json::object answer = get(port(), "/v1/license").parsed().as_object();
    EXPECT_EQ(names_of(answer), (std::vector<std::string>{"license", "prefs"}));
    const json::object& license = answer["license"].as_object();
    EXPECT_EQ(names_of(license), (std::vector<std::string>{"name", "plan", "expires", "province", "companies"}));
    EXPECT_EQ(license.at("province"), "경기도");
    const json::array& companies = license.at("companies").as_array();
    ASSERT_EQ(companies.size(), 3u);
    // Counts keywords rather than companies, so exactly one keyword across all three companies may
    // contain "기계".
    int mechanical = 0;
    for (const json::value& company : companies) {
        EXPECT_EQ(names_of(company.as_object()), (std::vector<std::string>{"name", "bizno", "industry", "license_kw"}));
        for (const json::value& keyword : company.at("license_kw").as_array())
            mechanical += std::string(keyword.as_string()).find("기계") != std::string::npos;
    }
    EXPECT_EQ(mechanical, 1);
}

// A window of 366 days widens the upcoming list. min_bss of one billion must drop some notices,
// show_results false must empty the results, and the prefs come back echoed as an integer.
TEST_F(DemoService, PrefsFilterTheData) {
    json::object all = data(R"({"prefs": {"days": 366}})");
    json::object bounded = data(R"({"prefs": {"days": 366, "min_bss": 1000000000, "show_results": false}})");
    EXPECT_TRUE(bounded["results"].as_array().empty());
    EXPECT_LT(bounded["upcoming"].as_array().size(), all["upcoming"].as_array().size());
    for (const json::value& row : bounded["upcoming"].as_array()) EXPECT_GE(row.at("bssamt").as_double(), 1.0e9);
    EXPECT_EQ(bounded["prefs"].at("min_bss").as_int64(), 1000000000);
}

TEST_F(DemoService, GzipOnlyWhenAcceptedAndWorthIt) {
    Reply plain = post(port(), "/v1/data", R"({"prefs": {}})");
    // The header lists gzip second, so the service has to read the whole list rather than only its
    // first entry.
    Reply packed = post(port(), "/v1/data", R"({"prefs": {}})", {{"Accept-Encoding", "deflate, gzip"}});
    EXPECT_FALSE(plain.has("content-encoding"));
    ASSERT_EQ(packed.headers["content-encoding"], "gzip");
    // A byte-for-byte match also shows that two successive data answers are identical.
    EXPECT_EQ(gunzip(packed.body), plain.body);

    Reply small = get(port(), "/v1/ping", {{"Accept-Encoding", "gzip"}});
    EXPECT_FALSE(small.has("content-encoding"));
    // Ping stays uncompressed even when gzip is accepted, and it reports the version this test was
    // built with.
    EXPECT_EQ(small.parsed().at("client_latest").as_string(), tavrino::CLIENT_VERSION);
}

TEST_F(DemoService, NoticeDetailOfAResult) {
    json::object answer = data();
    Reply reply = get(port(), "/v1/notice" + key_query(answer["results"].as_array().front()));
    ASSERT_EQ(reply.status, 200u) << reply.body;
    json::object detail = reply.parsed().as_object();
    EXPECT_EQ(names_of(detail), (std::vector<std::string>{"notice", "bids", "prepar", "agency"}));
    const json::object& notice = detail["notice"].as_object();
    EXPECT_EQ(names_of(notice), joined(ROW_MEMBERS, DETAIL_MEMBERS));

    const json::array& bids = detail["bids"].as_array();
    ASSERT_FALSE(bids.empty());
    // The first bid is the winner, with exactly the recorded winning amount, and no winning bid
    // lies below the floor.
    EXPECT_EQ(bids.front().at("company"), notice.at("winner"));
    EXPECT_EQ(bids.front().at("amount").as_double(), notice.at("win_amount").as_double());
    EXPECT_GE(bids.front().at("amount").as_double(), notice.at("floor").as_double());
    // Ranks run 1, 2, 3… and amounts rise strictly, so no two listed bids tie.
    for (std::size_t at = 0; at < bids.size(); ++at) {
        EXPECT_EQ(bids[at].at("rank").as_int64(), static_cast<std::int64_t>(at + 1));
        if (at > 0) {
            EXPECT_GT(bids[at].at("amount").as_double(), bids[at - 1].at("amount").as_double());
        }
    }

    // The planned price is the mean of the four picked preliminary prices, rounded down.
    const json::array& prices = detail["prepar"].as_array();
    ASSERT_EQ(prices.size(), 15u);
    double sum = 0;
    int picked = 0;
    for (const json::value& price : prices) {
        if (price.at("picked").as_bool()) {
            sum += price.at("amount").as_double();
            ++picked;
        }
    }
    EXPECT_EQ(picked, 4);
    // Example: picked prices 100, 101, 102 and 104 sum to 407; 407 / 4 = 101.75, which floors to
    // 101. The comparison is exact on doubles.
    EXPECT_EQ(std::floor(sum / 4), notice.at("plnprc").as_double());

    const json::object& agency = detail["agency"].as_object();
    EXPECT_EQ(names_of(agency), (std::vector<std::string>{"name", "n", "mean", "min", "max", "recent"}));
    EXPECT_EQ(agency.at("name"), notice.at("dminstt"));
    EXPECT_GE(agency.at("n").as_int64(), 1);
}

TEST_F(DemoService, NoticeDetailBeforeOpening) {
    std::string key = key_query(data()["upcoming"].as_array().front());
    json::object detail = get(port(), "/v1/notice" + key).parsed().as_object();
    const json::object& notice = detail["notice"].as_object();
    EXPECT_EQ(names_of(notice), joined(ROW_MEMBERS, DETAIL_MEMBERS));
    EXPECT_TRUE(notice.at("plnprc").is_null());
    EXPECT_TRUE(notice.at("n_bidders").is_null());
    EXPECT_TRUE(detail["prepar"].as_array().empty());
    EXPECT_TRUE(detail["bids"].as_array().empty());

    // A well-formed key that matches no notice gives 404 with a Korean message.
    Reply missing = get(port(), "/v1/notice?no=R00BK00000000&ord=000");
    EXPECT_EQ(missing.status, 404u);
    EXPECT_EQ(missing.parsed().at("error"), "공고를 찾지 못했어요.");
}

// bss arrives as a string with thousands separators and must parse to 1230000000, and rng 3 means
// ±3 %.
TEST_F(DemoService, HandEnteredRecommendation) {
    const std::string body = R"({"k": 2, "notice": {"name": "시험 공사", "dminstt": "어느 기관", "open_dt": "",
        "bss": "1,230,000,000", "lwlt": 87.745, "rng": 3, "a_amount": 20000000, "industry": "토목공사업"}})";
    Reply reply = post(port(), "/v1/manual_recommend", body);
    ASSERT_EQ(reply.status, 200u) << reply.body;
    json::object answer = reply.parsed().as_object();
    EXPECT_EQ(names_of(answer),
              (std::vector<std::string>{"k", "base", "lwlt", "expected_rate", "picks", "basis", "generated"}));
    EXPECT_EQ(answer["base"].as_double(), 1230000000.0);
    const json::array& picks = answer["picks"].as_array();
    ASSERT_EQ(picks.size(), 2u);
    // Every pick lies between the floors of the lowest and the highest possible planned price.
    double lowest = (1230000000.0 * 0.97 - 20000000.0) * 0.87745 + 20000000.0;
    double highest = (1230000000.0 * 1.03 - 20000000.0) * 0.87745 + 20000000.0;
    for (const json::value& pick : picks) {
        EXPECT_EQ(names_of(pick.as_object()), (std::vector<std::string>{"rate", "amount", "chance"}));
        double amount = pick.at("amount").as_double();
        // floor and ceil give a one-unit margin for a service that rounds amounts.
        EXPECT_GE(amount, std::floor(lowest));
        EXPECT_LE(amount, std::ceil(highest));
        // Example: 1,080,000,000 / 1,230,000,000 × 100 = 87.8049. The 0.0006 tolerance covers a
        // rate rounded to three decimals.
        EXPECT_NEAR(pick.at("rate").as_double(), amount / 1230000000.0 * 100.0, 0.0006);
        EXPECT_GT(pick.at("chance").as_double(), 0.0);
    }

    // An unparseable bss gives 400 with a Korean message about the base amount.
    Reply bad = post(port(), "/v1/manual_recommend", R"({"k": 1, "notice": {"bss": "abc", "lwlt": 87.745, "rng": 2}})");
    EXPECT_EQ(bad.status, 400u);
    EXPECT_EQ(bad.parsed().at("error"), "기초금액을 확인해 주세요.");
    std::string key = key_query(data()["upcoming"].as_array().front());
    Reply one = get(port(), "/v1/recommend" + key + "&k=1");
    ASSERT_EQ(one.status, 200u) << one.body;
    EXPECT_EQ(one.parsed().at("picks").as_array().size(), 1u);
    // k=3 is refused on this route, while k=1 here and k=2 on the hand-entered one are accepted.
    EXPECT_EQ(get(port(), "/v1/recommend" + key + "&k=3").status, 400u);
}

TEST_F(DemoService, SearchDecodesTheQuery) {
    // "하수관로", percent-encoded UTF-8.
    json::object answer = get(port(), "/v1/find?q=%ED%95%98%EC%88%98%EA%B4%80%EB%A1%9C").parsed().as_object();
    // The query is percent-decoded UTF-8, and every returned row's name must contain the term.
    const json::array& rows = answer["rows"].as_array();
    ASSERT_FALSE(rows.empty());
    for (const json::value& row : rows) {
        EXPECT_EQ(names_of(row.as_object()), (std::vector<std::string>{"bid_no", "bid_ord", "name", "dminstt",
                                                                       "open_dt", "src", "listed", "why"}));
        EXPECT_NE(std::string(row.at("name").as_string()).find("하수관로"), std::string::npos);
    }
    // Bid numbers match without regard to ASCII case.
    EXPECT_FALSE(get(port(), "/v1/find?q=r2").parsed().at("rows").as_array().empty());
    // A lone %FF decodes to a byte that is not valid UTF-8, and the service refuses it.
    EXPECT_EQ(get(port(), "/v1/find?q=%FF").status, 400u);
}

TEST_F(DemoService, ErrorsAreKorean) {
    Reply unknown = get(port(), "/nowhere");
    EXPECT_EQ(unknown.status, 404u);
    // rfind starting at 0 tests for a prefix, so the message may go on after this text.
    EXPECT_EQ(std::string(unknown.parsed().at("error").as_string()).rfind("요청한 주소를 찾지 못했어요", 0), 0u);
    // /v1/data accepts only POST, so a GET is refused with 405 rather than 404.
    EXPECT_EQ(get(port(), "/v1/data").status, 405u);
}

TEST_F(DemoService, FailureModesComeAndGo) {
    // While the mode is "error", even a request with a bearer token gets 503 and no token header.
    ASSERT_EQ(post(port(), "/_demo/config", R"({"fail": "error"})").status, 200u);
    Reply failed = post(port(), "/v1/data", "{}", {{"Authorization", "Bearer t"}});
    EXPECT_EQ(failed.status, 503u);
    EXPECT_EQ(failed.parsed().at("error"), "서비스 점검 중이에요. 잠시 후 다시 시도해 주세요.");
    EXPECT_FALSE(failed.has("x-vantel-token"));
    EXPECT_EQ(get(port(), "/_demo/config").parsed().at("fail"), "error");
    // Setting the mode back to none matters because the shared service goes on to serve the
    // remaining tests; an unknown mode name is refused with 400.
    ASSERT_EQ(post(port(), "/_demo/config", R"({"fail": "none"})").status, 200u);
    EXPECT_EQ(post(port(), "/v1/data", "{}").status, 200u);
    EXPECT_EQ(post(port(), "/_demo/config", R"({"fail": "sometimes"})").status, 400u);
}

// Runs its own process with --token-every 3. The first tokenless success gets a token and is
// success 1; the bearer license call at 500 is success 2; ping and the 404 do not count; the
// bearer call at 503 is success 3 and gets one.
TEST(DemoServiceTokens, FirstTokenlessAnswerAndEveryNth) {
    ServiceProcess service({"--token-every", "3"});
    const std::map<std::string, std::string> bearer{{"Authorization", "Bearer old"}};
    EXPECT_TRUE(get(service.port(), "/v1/license").has("x-vantel-token")) << "first answer without a token";
    EXPECT_FALSE(get(service.port(), "/v1/license", bearer).has("x-vantel-token"));
    EXPECT_FALSE(get(service.port(), "/v1/ping", bearer).has("x-vantel-token")) << "ping neither carries nor counts";
    EXPECT_FALSE(get(service.port(), "/v1/nowhere", bearer).has("x-vantel-token")) << "errors never carry one";
    EXPECT_TRUE(get(service.port(), "/v1/license", bearer).has("x-vantel-token")) << "the third success";
    // A later answer without Authorization gets no token, because only the very first one does.
    EXPECT_FALSE(get(service.port(), "/v1/license").has("x-vantel-token")) << "only the first tokenless answer";
    EXPECT_EQ(service.stop(), 0);
}

TEST(DemoServiceData, SameSeedSameNotices) {
    // Each call starts and stops its own service, and 366 days brings every upcoming notice into
    // the listing.
    auto listing = [](const std::vector<std::string>& arguments) {
        ServiceProcess service(arguments);
        json::object answer = post(service.port(), "/v1/data", R"({"prefs": {"days": 366}})").parsed().as_object();
        std::vector<std::string> keys;
        for (const char* part : {"upcoming", "results"}) {
            for (const json::value& row : answer[part].as_array())
                keys.push_back(std::string(row.at("name").as_string()) + " " + json::serialize(row.at("bssamt")));
        }
        // Times, and so the order and the numbers, follow the clock; names and amounts only the seed.
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    // Seed 7 twice must agree after sorting, and seed 8 must differ somewhere.
    EXPECT_EQ(listing({"--seed", "7"}), listing({"--seed", "7"}));
    EXPECT_NE(listing({"--seed", "7"}), listing({"--seed", "8"}));

    // Per the header's rule, 2000 rows split into 500 upcoming notices and 1500 results; the test
    // checks only that the config reports 2000.
    ServiceProcess large({"--rows", "2000"});
    json::object config = get(large.port(), "/_demo/config").parsed().as_object();
    EXPECT_EQ(config.at("rows").as_int64(), 2000);
}

}  // namespace
