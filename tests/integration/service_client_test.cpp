// The transport and the service call against the fake service, over real sockets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "client_version.hpp"
#include "errors/errors.hpp"
#include "fake_service.hpp"
#include "json/json.hpp"
#include "platform/http_client.hpp"
#include "records/file_store.hpp"
#include "scoped_environment.hpp"
#include "service/call.hpp"
#include "service/dashboard_reader.hpp"
#include "service/transport.hpp"
#include "settings/settings.hpp"
#include "temporary_folder.hpp"

namespace tavrino {
namespace {

namespace bj = boost::json;
using service::_http;
using service::call;
using testing::Behaviour;
using testing::FakeAnswer;
using testing::FakeService;
using testing::Scheme;
using testing::ScopedEnvironment;
using testing::TemporaryFolder;

// Start of every ServerDown message these tests expect; each expectation appends the failure kind
// and a closing ")" to it, so the kind always ends the message in parentheses.
const std::string unreachable = "서버에 연결하지 못했어요. 인터넷 연결을 확인하세요. (";

// Keeps the text it is given, as it is given.
struct TextReader final : service::AnswerReader {
    // Appends each piece in arrival order and returns true so the transport never stops early;
    // after a 200 answer, text holds the whole body, already decompressed.
    bool write(std::string_view piece) override {
        text += piece;
        return true;
    }
    // Accepts whatever arrived; checking the text is left to each test.
    bool finish() override { return true; }
    std::string text;
};

// A fresh data directory for the state file, and the service base URL, for each test.
class ServiceClientTest : public ::testing::Test {
protected:
    // The HTTP library is initialised once for the whole suite, before any test opens a
    // connection.
    static void SetUpTestSuite() { platform::http_global_init(); }

    // Each test gets its own data folder, so its state file starts out absent. The service URL is
    // saved before it is pointed at the fake because many cases overwrite SERVER_URL.
    void SetUp() override {
        set_data_paths(folder_.string());
        saved_url_ = SERVER_URL;
        SERVER_URL = fake.base_url();
    }

    // Restored even when a case left SERVER_URL on a closed port, a bad scheme or an HTTPS fake,
    // so later tests reach their own fake.
    void TearDown() override { SERVER_URL = saved_url_; }

    std::string host_line() const { return "Host: 127.0.0.1:" + std::to_string(fake.port()) + "\r\n"; }

    // One fake per test. Its request log is never cleared between cases, so every count passed to
    // wait_for_requests is cumulative over the test.
    FakeService fake;

private:
    // Lives as long as the fixture, so the state file written in one case is still there for the
    // next case of the same test.
    TemporaryFolder folder_{"tavrino-service-client"};
    std::string saved_url_;
};

// Headers every request must carry, in this order, right after Host; a missing, extra or reordered
// header fails the byte-for-byte head comparison.
std::string fixed_headers() {
    return "Accept: application/json\r\nAccept-Encoding: gzip\r\nUser-Agent: Tavrino/" + std::string(CLIENT_VERSION) +
           "\r\n";
}

// What the service receives --------------------------------------------------------------------------

struct WireCase {
    std::string name;
    // Appended to the base URL; the expected request line never shows a doubled slash, so trailing
    // slashes must be trimmed before the path is joined.
    std::string base_suffix;
    std::string method;
    std::string path;
    // nullopt means no body is sent at all, while an empty object is still sent as "{}".
    std::optional<bj::value> body;
    // An empty token means no Authorization header is expected.
    std::string token;
    // Between the fixed headers and the blank line.
    std::string more_headers;
    // The exact bytes expected on the wire; empty when no body goes out.
    std::string body_bytes;
};

TEST_F(ServiceClientTest, SendsExactlyTheRequestDescribed) {
    // The Content-Length values count UTF-8 bytes. The Korean case is 59 bytes: 7 for the opening
    // brace and key, 19 for six three-byte syllables plus a space, 3 for the closing quote, comma
    // and space, then 5+4+2 for n, 8 for list, 4 for "[1, ", 5 for the quoted syllable and 2 for
    // "]}". The large case is 1100000 plus 9.
    const std::vector<WireCase> cases = {
        {"get without body or token", "", "GET", "/v1/license", std::nullopt, "", "", ""},
        {"one trailing slash", "/", "GET", "/v1/ping", std::nullopt, "", "", ""},
        {"several trailing slashes, query kept", "///", "GET", "/v1/find?q=%EA%B8%B0%EA%B3%84&x=1", std::nullopt, "",
         "", ""},
        {"empty object body is still a body", "", "POST", "/v1/prefs", bj::object(), "tok-1",
         "Content-Type: application/json\r\nAuthorization: Bearer tok-1\r\nContent-Length: 2\r\n", "{}"},
        {"post without body sends no body", "", "POST", "/v1/data", std::nullopt, "", "", ""},
        {"korean text as utf-8, compact form", "", "POST", "/v1/inspect",
         bj::object{{"q", "기계설비 공사"}, {"n", 85.5}, {"list", bj::array{1, "가"}}}, "",
         "Content-Type: application/json\r\nContent-Length: 59\r\n",
         "{\"q\": \"기계설비 공사\", \"n\": 85.5, \"list\": [1, \"가\"]}"},
        {"token with body", "", "POST", "/v1/manual_recommend", bj::object{{"k", 3}}, "abc.def",
         "Content-Type: application/json\r\nAuthorization: Bearer abc.def\r\nContent-Length: 8\r\n", "{\"k\": 3}"},
        // Large enough (over 1 MiB) that curl would ask for 100-continue on its own.
        {"large body", "", "POST", "/v1/data", bj::object{{"q", std::string(1100000, 'x')}}, "",
         "Content-Type: application/json\r\nContent-Length: 1100009\r\n",
         "{\"q\": \"" + std::string(1100000, 'x') + "\"}"},
    };
    // Indexed so the case number also gives the cumulative number of requests the fake should have
    // seen.
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const WireCase& c = cases[index];
        SCOPED_TRACE(c.name);
        // Reset every case, because a previous case's suffix must not carry over.
        SERVER_URL = fake.base_url() + c.base_suffix;
        // The route is registered without the query. find returns npos when there is no '?', and
        // substr then keeps the whole path, so "/v1/find?q=...&x=1" registers "/v1/find".
        fake.answer(c.method, c.path.substr(0, c.path.find('?')), FakeAnswer::json(200, bj::object()));

        service::ServiceAnswer answer = _http(c.method, c.path, c.body, c.token);

        EXPECT_EQ(answer.status, 200);
        // Waits for index+1 requests, because the log still holds all earlier cases.
        auto received = fake.wait_for_requests(index + 1);
        ASSERT_EQ(received.size(), index + 1);
        const auto& request = received.back();
        // The whole head is compared, so a header the client library adds on its own, such as
        // Expect on the 1.1 MB body, fails the case.
        EXPECT_EQ(request.head,
                  c.method + " " + c.path + " HTTP/1.1\r\n" + host_line() + fixed_headers() + c.more_headers + "\r\n");
        EXPECT_EQ(request.body, c.body_bytes);
    }
}

// What the transport makes of an answer ------------------------------------------------------------------

struct AnswerCase {
    std::string name;
    FakeAnswer answer;
    int status;
    // Compact form of answer.j. A non-JSON error body becomes an error object naming the status,
    // and an empty body becomes {}.
    std::string decoded;
    // Set only when a 200 answer carries a token header; error answers drop it.
    std::optional<std::string> new_tok;
};

TEST_F(ServiceClientTest, ReturnsEveryAnswerTheServiceSent) {
    const std::string ok = R"({"rows": [{"bid_no": "R26BK00001", "name": "배수지 정비"}]})";
    const std::vector<AnswerCase> cases = {
        {"empty 200 body", {200, {}, ""}, 200, "{}", std::nullopt},
        {"gzip answer with a renewed token",
         {200, {{"Content-Encoding", "gzip"}, {"X-Vantel-Token", "tok-2"}}, testing::gzip(ok)},
         200,
         ok,
         "tok-2"},
        {"header names compare without case",
         {200, {{"content-encoding", "gzip"}, {"x-vantel-token", "tok-3"}}, testing::gzip("[1, 2]")},
         200,
         "[1, 2]",
         "tok-3"},
        {"only exactly gzip is decompressed", {200, {{"Content-Encoding", "GZIP"}}, ok}, 200, ok, std::nullopt},
        {"gzip of nothing is an empty object",
         {200, {{"Content-Encoding", "gzip"}}, testing::gzip("")},
         200,
         "{}",
         std::nullopt},
        {"error answer keeps its body and drops the token",
         {403, {{"X-Vantel-Token", "tok-4"}}, R"({"error": "권한이 없어요."})"},
         403,
         R"({"error": "권한이 없어요."})",
         std::nullopt},
        {"gzip error answer",
         {500, {{"Content-Encoding", "gzip"}}, testing::gzip(R"({"error": "잠시 후에"})")},
         500,
         R"({"error": "잠시 후에"})",
         std::nullopt},
        {"html error page",
         {404, {{"Content-Type", "text/html"}}, "<html><body>Not Found</body></html>"},
         404,
         R"j({"error": "서버 응답 오류 (404)"})j",
         std::nullopt},
        {"error answer whose gzip is damaged",
         {502, {{"Content-Encoding", "gzip"}}, "not gzip"},
         502,
         R"j({"error": "서버 응답 오류 (502)"})j",
         std::nullopt},
        {"empty error body", {503, {}, ""}, 503, "{}", std::nullopt},
        {"redirect is not followed", {302, {{"Location", "/v1/elsewhere"}}, ""}, 302, "{}", std::nullopt},
    };
    // Every case re-registers the same route, replacing the previous case's answer.
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake.answer("GET", "/v1/answer", c.answer);

        // Default arguments: no body, no token, default time-out.
        service::ServiceAnswer answer = _http("GET", "/v1/answer");

        EXPECT_EQ(answer.status, c.status);
        // The damaged-gzip and HTML cases show that an unreadable error body is replaced by a
        // status message, not raised.
        EXPECT_EQ(json::compact(answer.j), c.decoded);
        EXPECT_EQ(answer.new_tok, c.new_tok);

        // Read as it arrives: the text of a 200 goes to the reader, decompressed; any other answer is
        // decoded as before.
        TextReader reader;
        // Same request through the streaming path: no body, no token, a 90-second time-out.
        service::ServiceAnswer read = service::_http_into("GET", "/v1/answer", std::nullopt, {}, 90, reader);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.new_tok, c.new_tok);
        // Only a 200 reaches the reader; every other answer leaves it empty and is decoded into j,
        // as _http does.
        EXPECT_EQ(reader.text, c.status == 200 ? c.decoded : "");
        // On a 200 the text went to the reader, so j stays an empty object.
        EXPECT_EQ(json::compact(read.j), c.status == 200 ? "{}" : c.decoded);
    }
    // Nothing went after the redirect's Location.
    for (const auto& request : fake.requests()) EXPECT_EQ(request.target, "/v1/answer");
}

// No answer at all ------------------------------------------------------------------------------------------

std::string down_message(const std::function<void()>& action) {
    // Only ServerDown is caught; any other exception escapes and fails the test.
    try {
        action();
    } catch (const ServerDown& error) {
        return error.what();
    }
    // Returned when nothing was thrown, so the EXPECT_EQ failure shows that plainly instead of a
    // missing message.
    return "no ServerDown raised";
}

// A proxy or captive portal that answers 200 in the service's place: reported as no answer, naming
// what was wrong with the body, so that the dashboard can fall back to its saved screen.
TEST_F(ServiceClientTest, SuccessfulStatusWithUnreadableBodyIsServerDown) {
    // Cutting 6 bytes off this copy leaves the gzip trailer short, which decompression must
    // reject.
    const std::string gzipped = testing::gzip(R"({"rows": []})");
    const std::string gzipped_html = testing::gzip("<html>로그인이 필요해요</html>");
    struct Case {
        std::string name;
        FakeAnswer answer;
        std::string kind;
    };
    // The kinds split where the body goes wrong. A body that decompresses, or needs no
    // decompressing, but is not JSON gives NotJSONAnswer. A body marked gzip that does not
    // decompress gives GzipDecodeError. A 201 counts as a successful status too.
    const std::vector<Case> cases = {
        {"html page", {200, {}, "<html>점검 중</html>"}, "NotJSONAnswer"},
        {"json cut short", {200, {}, R"({"rows": [)"}, "NotJSONAnswer"},
        {"not utf-8", {200, {}, "\"\xff\xfe\""}, "NotJSONAnswer"},
        {"201 with html", {201, {}, "<html></html>"}, "NotJSONAnswer"},
        {"gzip of an html page", {200, {{"Content-Encoding", "gzip"}}, gzipped_html}, "NotJSONAnswer"},
        {"marked gzip but plain", {200, {{"Content-Encoding", "gzip"}}, R"({"rows": []})"}, "GzipDecodeError"},
        {"gzip cut short",
         {200, {{"Content-Encoding", "gzip"}}, gzipped.substr(0, gzipped.size() - 6)},
         "GzipDecodeError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.answer("GET", "/v1/answer", c.answer);
        // The plain call and the dashboard's streaming reader must both report the same failure
        // kind.
        EXPECT_EQ(down_message([] { _http("GET", "/v1/answer"); }), unreachable + c.kind + ")");
        EXPECT_EQ(down_message([] {
                      service::DashboardReader reader;
                      service::_http_into("GET", "/v1/answer", std::nullopt, {}, 90, reader);
                  }),
                  unreachable + c.kind + ")");
    }
}

TEST_F(ServiceClientTest, NoAnswerIsServerDownNamingTheFailure) {
    // The fake is destroyed when the lambda returns, leaving a port number with nothing listening
    // on it.
    unsigned short closed_port = [] {
        FakeService gone;
        return gone.port();
    }();
    struct Case {
        std::string name;
        std::string base_url;
        std::optional<Behaviour> behaviour;
        std::string kind;
    };
    // Only the first three cases reach the fake. The others fail before any connection: a refused
    // port, a name that does not resolve, a non-HTTP scheme, and port 99999, which is outside the
    // valid range.
    const std::vector<Case> cases = {
        {"service never answers", fake.base_url(), Behaviour::Hold, "TimeoutError"},
        {"connection closed before an answer", fake.base_url(), Behaviour::Close, "RemoteDisconnected"},
        {"connection reset", fake.base_url(), Behaviour::Reset, "ConnectionReset"},
        {"nothing listens", "http://127.0.0.1:" + std::to_string(closed_port), std::nullopt, "ConnectionRefused"},
        {"name that never resolves", std::string(FALLBACK_SERVER_URL), std::nullopt, "NameResolutionError"},
        {"not a web URL", "ftp://127.0.0.1:" + std::to_string(fake.port()), std::nullopt, "URLError"},
        {"malformed URL", "http://127.0.0.1:99999", std::nullopt, "URLError"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SERVER_URL = c.base_url;
        // Behaviours are set only for cases that actually reach the fake.
        if (c.behaviour) fake.answer("POST", "/v1/data", FakeAnswer::with(*c.behaviour));

        // The time-out of 1 keeps the Hold case to about a second.
        std::string message = down_message([] { _http("POST", "/v1/data", bj::object(), "tok", 1); });

        EXPECT_EQ(message, unreachable + c.kind + ")");
    }
}

TEST_F(ServiceClientTest, TimeOutBoundsEachWaitNotTheWholeExchange) {
    // Two waits of 1.2 s each: the exchange outlasts the 2-second time-out, no single wait does.
    FakeAnswer slow = FakeAnswer::json(200, bj::object{{"rows", bj::array{"a", "b", "c"}}});
    // The head arrives after 1.2 s and the body pauses another 1.2 s, 2.4 s in total. A time-out
    // over the whole exchange would raise TimeoutError here.
    slow.delay = std::chrono::milliseconds(1200);
    slow.pause_mid_body = std::chrono::milliseconds(1200);
    fake.answer("GET", "/v1/backtest", slow);

    EXPECT_EQ(json::compact(_http("GET", "/v1/backtest", std::nullopt, {}, 2).j), R"({"rows": ["a", "b", "c"]})");
}

// The secure channel --------------------------------------------------------------------------------------

TEST_F(ServiceClientTest, VerifiesTheCertificateAndTheHostName) {
    // subject_alt_names goes into the fake's certificate; trust_test_ca decides whether the client
    // is pointed at the fake's CA file.
    struct Case {
        std::string name;
        std::string subject_alt_names;
        bool trust_test_ca;
        std::optional<std::string> failure_kind;
    };
    const std::vector<Case> cases = {
        {"trusted through SSL_CERT_FILE", "IP:127.0.0.1,DNS:localhost", true, std::nullopt},
        {"test CA not trusted", "IP:127.0.0.1,DNS:localhost", false, "SSLError"},
        {"certificate for another host", "DNS:localhost", true, "SSLError"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh HTTPS fake per case, each with its own certificate authority.
        FakeService secure(Scheme::Https, {c.subject_alt_names});
        secure.answer("GET", "/v1/ping", FakeAnswer::json(200, bj::object{{"client_latest", "2026.12.1"}}));
        // SSL_CERT_FILE names the fake's CA only in trusting cases, and only until this
        // iteration's scope ends.
        ScopedEnvironment ca_bundle("SSL_CERT_FILE", c.trust_test_ca ? std::optional(secure.ca_file()) : std::nullopt);
        SERVER_URL = secure.base_url();

        if (c.failure_kind) {
            EXPECT_EQ(down_message([] { _http("GET", "/v1/ping", std::nullopt, {}, 8); }),
                      unreachable + *c.failure_kind + ")");
            // A failed handshake means no request ever reaches the fake.
            EXPECT_TRUE(secure.requests().empty());
        } else {
            service::ServiceAnswer answer = _http("GET", "/v1/ping", std::nullopt, {}, 8);
            EXPECT_EQ(json::compact(answer.j), R"({"client_latest": "2026.12.1"})");
            ASSERT_EQ(secure.requests().size(), 1u);
            // Over TLS the head is identical to plain HTTP: same Host form and same fixed headers.
            EXPECT_EQ(secure.requests()[0].head, "GET /v1/ping HTTP/1.1\r\nHost: 127.0.0.1:" +
                                                     std::to_string(secure.port()) + "\r\n" + fixed_headers() + "\r\n");
        }
    }
}

// The service call ------------------------------------------------------------------------------------------

TEST_F(ServiceClientTest, CallKeepsARenewedTokenFromASuccessfulStatusAndUsesItNext) {
    struct Case {
        std::string name;
        FakeAnswer answer;
        // The compact answer `call` returns, or "" when it raises ServerError.
        std::string returned;
        std::string kept_token;
    };
    const std::vector<Case> cases = {
        {"200 renews", FakeAnswer::json(200, bj::object{{"license", bj::object()}}, {{"X-Vantel-Token", "new"}}),
         R"({"license": {}})", "new"},
        // Kept before the status is looked at.
        {"201 renews though the call raises", FakeAnswer::json(201, bj::object(), {{"X-Vantel-Token", "renewed"}}), "",
         "renewed"},
        {"an error answer never renews", FakeAnswer::json(403, bj::object{{"error", "x"}}, {{"X-Vantel-Token", "bad"}}),
         "", "old"},
        {"an empty token is no token",
         FakeAnswer::json(200, bj::object{{"rows", bj::array()}}, {{"X-Vantel-Token", ""}}), R"({"rows": []})", "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // prefs is included so the later check proves the renewal rewrites only the token and
        // keeps other members.
        records::set_state({{"token", "old"}, {"prefs", bj::object{{"view", "list"}}}});
        fake.answer("GET", "/v1/license", c.answer);
        // Cumulative count before this case, used to index this case's two requests.
        std::size_t before = fake.requests().size();
        // An empty returned value marks the cases where call must raise.
        if (c.returned.empty())
            EXPECT_THROW(call("GET", "/v1/license"), ServerError);
        else
            EXPECT_EQ(json::compact(call("GET", "/v1/license")), c.returned);
        // Only the token may change.
        EXPECT_EQ(json::compact(records::state()),
                  R"({"token": ")" + c.kept_token + R"(", "prefs": {"view": "list"}})");

        // A plain 200 with no token header, so the next request shows which token call now sends.
        fake.answer("GET", "/v1/license", FakeAnswer::json(200, bj::object()));
        call("GET", "/v1/license");
        auto received = fake.wait_for_requests(before + 2);
        ASSERT_EQ(received.size(), before + 2);
        // The first request always carries the stored token; the second carries whatever was kept
        // from the first answer.
        EXPECT_EQ(received[before].header("Authorization"), "Bearer old");
        EXPECT_EQ(received[before + 1].header("Authorization"), "Bearer " + c.kept_token);
    }
}

// A renewed token that cannot be stored (here a folder stands where the temporary file goes) is not lost:
// the call still reports the failed write, the following calls send the newest token and never the older
// one in the file, and the first call after the obstacle has gone stores it.
TEST_F(ServiceClientTest, ARenewedTokenThatCannotBeStoredIsSentNextAndStoredLater) {
    records::set_state({{"token", "old"}});
    // A directory at the temporary file's path makes storing the state fail, so a renewing call
    // raises FileError even on a 200.
    const std::filesystem::path blocker = STATE_PATH + ".tmp";
    std::filesystem::create_directory(blocker);
    fake.answer("GET", "/v1/license", FakeAnswer::json(200, bj::object(), {{"X-Vantel-Token", "first"}}));
    EXPECT_THROW(call("GET", "/v1/license"), FileError);
    fake.answer("GET", "/v1/license", FakeAnswer::json(200, bj::object()));
    // The call that follows succeeds and sends "first", kept from the failed store.
    EXPECT_EQ(json::compact(call("GET", "/v1/license")), "{}");
    // Renewed again while the file still cannot be written: the newer one replaces the kept one.
    fake.answer("GET", "/v1/license", FakeAnswer::json(200, bj::object(), {{"X-Vantel-Token", "second"}}));
    EXPECT_THROW(call("GET", "/v1/license"), FileError);
    fake.answer("GET", "/v1/license", FakeAnswer::json(200, bj::object()));
    call("GET", "/v1/license");
    // Both renewals have failed to store, so the file still holds the original token.
    EXPECT_EQ(json::compact(records::state()), R"({"token": "old"})");

    std::filesystem::remove(blocker);
    // With the blocker gone, this call stores the kept "second".
    call("GET", "/v1/license");
    EXPECT_EQ(json::compact(records::state()), R"({"token": "second"})");
    // Stored: the file is the one source again, so a token put there by other means is what goes out.
    records::set_state({{"token", "from-file"}});
    call("GET", "/v1/license");

    auto received = fake.wait_for_requests(6);
    ASSERT_EQ(received.size(), 6u);
    // Traced: call 1 sends old and renews to first; calls 2 and 3 send first, and call 3 renews to
    // second; calls 4 and 5 send second, and call 5 stores it; call 6 sends the file's value.
    const char* sent[] = {"old", "first", "first", "second", "second", "from-file"};
    for (std::size_t index = 0; index < received.size(); ++index)
        EXPECT_EQ(received[index].header("Authorization"), "Bearer " + std::string(sent[index])) << index;
}

TEST_F(ServiceClientTest, CallRaisesServerErrorForEveryStatusButOK) {
    struct Case {
        std::string name;
        bj::value state;
        FakeAnswer answer;
        int code;
        std::string message;
    };
    // A non-empty string error member becomes the message, and a number is shown as its text.
    // Empty, null or non-object errors fall back to a message naming the status, and an HTML page
    // keeps the transport's own message.
    const std::vector<Case> cases = {
        {"201 without error", bj::object{{"token", "t"}}, FakeAnswer::json(201, bj::object{{"ok", true}}), 201,
         "서버 오류 (201)"},
        {"403 with error", bj::object{{"token", "t"}}, FakeAnswer::json(403, bj::object{{"error", "권한이 없어요."}}),
         403, "권한이 없어요."},
        {"401 without a stored token", bj::object(), FakeAnswer::json(401, bj::object()), 401, "서버 오류 (401)"},
        {"empty error member", bj::object{{"token", ""}}, FakeAnswer::json(500, bj::object{{"error", ""}}), 500,
         "서버 오류 (500)"},
        {"null error member", bj::object(), FakeAnswer::json(400, bj::object{{"error", nullptr}}), 400,
         "서버 오류 (400)"},
        {"error member that is a number", bj::object(), FakeAnswer::json(409, bj::object{{"error", 42}}), 409, "42"},
        {"error body that is not an object", bj::object(), FakeAnswer::json(422, bj::array{"error"}), 422,
         "서버 오류 (422)"},
        {"html error page",
         bj::object(),
         {404, {{"Content-Type", "text/html"}}, "<html>404</html>"},
         404,
         "서버 응답 오류 (404)"},
        {"no content", bj::object(), {204, {}, ""}, 204, "서버 오류 (204)"},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.name);
        // The state is written straight to the file, including an empty token and a state with no
        // token member.
        records::jsave(STATE_PATH, c.state);
        fake.answer("GET", "/v1/backtest", c.answer);
        // The same for a call whose 200 answer would be read as it arrives.
        TextReader reader;
        // Both ways of calling make one request each, so each case adds two requests to the log.
        for (auto make_call : std::vector<std::function<void()>>{
                 [] { call("GET", "/v1/backtest"); },
                 [&] { service::call_into("GET", "/v1/backtest", std::nullopt, 90, reader); }}) {
            try {
                make_call();
                ADD_FAILURE() << "no error raised";
            } catch (const ServerError& error) {
                EXPECT_EQ(error.code, c.code);
                EXPECT_EQ(std::string(error.what()), c.message);
            }
        }
        // No case answers 200, so nothing may reach the reader.
        EXPECT_EQ(reader.text, "");
        auto received = fake.wait_for_requests(2 * index + 2);
        ASSERT_EQ(received.size(), 2 * index + 2);
        // A missing or empty token both yield an empty text, and then no Authorization header may
        // be sent.
        std::string token = json::as_text(json::member(c.state, "token"));
        EXPECT_EQ(received.back().header("Authorization"),
                  token.empty() ? std::nullopt : std::optional("Bearer " + token));
    }
}

TEST_F(ServiceClientTest, CallPassesServerDownThroughAndKeepsTheState) {
    records::set_state({records::StateChange{"token", "old"}});
    fake.answer("GET", "/v1/notice", FakeAnswer::with(Behaviour::Close));

    // The path carries a query, yet it matches the route registered without one; the connection
    // closes, and ServerDown must pass through call unchanged.
    EXPECT_EQ(down_message([] { call("GET", "/v1/notice?no=1&ord=000"); }), unreachable + "RemoteDisconnected)");
    // A failed call must leave the stored token as it was.
    EXPECT_EQ(json::compact(records::state()), R"({"token": "old"})");
}

}  // namespace
}  // namespace tavrino
