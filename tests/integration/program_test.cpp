// The real program as a process: its port walk, banner, browser, exit statuses, the fixed form of its
// answers on the wire, and what its server answers by itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <boost/json/parse.hpp>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

#include "client_version.hpp"
#include "fake_service.hpp"
#include "program_harness.hpp"

namespace tavrino::testing {
namespace {

namespace fs = std::filesystem;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

const std::string PING_BODY =
    R"({"app": "vantel-client", "version": ")" + std::string(tavrino::CLIENT_VERSION) + R"(", "mode": "client"})";
const std::string FORBIDDEN_BODY = R"({"error": "forbidden"})";
const std::string NOT_FOUND_BODY = R"({"error": "not found"})";
const std::string JSON_TYPE = "application/json; charset=utf-8";
const std::string HTML_TYPE = "text/html; charset=utf-8";

std::string expected_banner(int port) {
    const std::string rule(52, '=');
    return other_users_notice() + rule + "\n 타브리노 (버전 " + std::string(CLIENT_VERSION) +
           ")\n 화면 주소: http://127.0.0.1:" + std::to_string(port) + "\n 이 창을 닫으면 프로그램이 끝나요.\n" + rule +
           "\n";
}

// The address the browser is opened on. Wine's hand-off to the browser appends "/" to it; Windows
// passes the address on as given, which only a Windows desktop shows.
std::optional<std::string> opened_address(int port) {
    std::string address = "http://127.0.0.1:" + std::to_string(port);
    return windows_program() ? address + "/" : address;
}

std::string http_date_of(std::time_t moment) {
    std::tm parts{};
    ::gmtime_r(&moment, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

// The one form every answer has: status line, then exactly these headers in this order.
// A HEAD answer states the length of the page that it leaves out.
enum class Body { Sent, LeftOut };

void expect_fixed_form(const Answer& answer, const std::string& status_line, const std::string& content_type,
                       Body body = Body::Sent) {
    EXPECT_EQ(answer.status_line, status_line);
    std::vector<std::string> names;
    for (const auto& header : answer.headers) names.push_back(header.first);
    EXPECT_THAT(names, ElementsAre("Server", "Date", "Content-Type", "Content-Length", "Cache-Control",
                                   "X-Content-Type-Options"));
    EXPECT_EQ(answer.header("Server"), "Tavrino ");
    EXPECT_THAT(
        answer.header("Date").value_or(""),
        MatchesRegex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} GMT"));
    EXPECT_EQ(answer.header("Content-Type"), content_type);
    if (body == Body::Sent) {
        EXPECT_EQ(answer.header("Content-Length"), std::to_string(answer.body.size()));
    } else {
        EXPECT_EQ(answer.body, "");
        EXPECT_THAT(answer.header("Content-Length").value_or(""), MatchesRegex("[1-9][0-9]*"));
    }
    EXPECT_EQ(answer.header("Cache-Control"), "no-store");
    EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff");
}

// The last line the program writes: the local date and time, then how it ended.
::testing::Matcher<std::string> end_line(const std::string& how) {
    return MatchesRegex(".*\n[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} 타브리노를 마쳤어요 \\(" +
                        std::regex_replace(how, std::regex("[+]"), "\\+") + "\\)\n");
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Under Wine the sockets of an ended program are closed by the Wine server, which takes a moment
        // after hundreds of connections: wait for the ports rather than fail at once.
        auto until = std::chrono::steady_clock::now() + 20s;
        std::optional<int> port = first_taken_port();
        while (port && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(50ms);
            port = first_taken_port();
        }
        if (port) FAIL() << "port " << *port << " is held by another program; these tests need 8781-8790 free";
    }

    std::string home() const { return (folder.path() / "home").string(); }

    std::unique_ptr<Program> start(const std::vector<std::string>& arguments, EnvironmentChanges changes = {}) {
        EnvironmentChanges environment{{"VANTEL_CLIENT_HOME", home()},
                                       {"BROWSER", browser.script()},
                                       {"TAVRINO_IDLE_TIMES", std::nullopt},
                                       // The probe must reach the loopback port itself, not a proxy.
                                       {"http_proxy", std::nullopt},
                                       {"HTTP_PROXY", std::nullopt},
                                       {"all_proxy", std::nullopt},
                                       {"ALL_PROXY", std::nullopt}};
        for (auto& change : changes) {
            std::erase_if(environment, [&](const auto& entry) { return entry.first == change.first; });
            environment.push_back(std::move(change));
        }
        return std::make_unique<Program>(arguments, environment);
    }

    static std::string banner_of(Program& program) {
        return program.output().read_lines(other_users_notice().empty() ? 5 : 6, 15s);
    }

    TemporaryFolder folder;
    BrowserRecorder browser{folder.path()};
};

// A program serving on 8781 for the test's whole length.
class ServingTest : public ProgramTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ProgramTest::SetUp());
        program = start({"--no-browser"});
        ASSERT_EQ(banner_of(*program), expected_banner(8781)) << program->errors().read_to_end(100ms);
    }

    std::unique_ptr<Program> program;
};

TEST_F(ProgramTest, FirstStartBindsTheFirstPortShowsTheBannerAndOpensThePage) {
    auto program = start({});
    EXPECT_EQ(banner_of(*program), expected_banner(8781));
    EXPECT_EQ(browser.next_address(10s), opened_address(8781));
    EXPECT_EQ(exchange(8781, get_request("/api/ping")).substr(0, 17), "HTTP/1.0 200 OK\r\n");
}

TEST_F(ProgramTest, ABrowserThatCannotBeStartedLeavesTheAddressToTypeIn) {
    // Wine starts its own browser hand-off, which succeeds whatever happens after it.
    if (windows_program()) GTEST_SKIP() << "under Wine the system's hand-off to the browser never fails";
    auto program = start({}, {{"BROWSER", (folder.path() / "no-such-browser").string()}});
    ASSERT_EQ(banner_of(*program), expected_banner(8781));
    EXPECT_EQ(program->errors().read_lines(1, 15s),
              "브라우저를 열지 못했어요. 주소창에 직접 입력하세요: http://127.0.0.1:8781\n");
}

TEST_F(ProgramTest, SecondStartHandsOverToTheRunningCopy) {
    struct Case {
        std::vector<std::string> arguments;
        bool opens_browser;
    } cases[] = {
        {{}, true},
        {{"--no-browser"}, false},
        {{"something", "--no-browser"}, false},
        // Only an argument equal to the option is the option.
        {{"--no-browser-please"}, true},
    };
    auto first = start({"--no-browser"});
    ASSERT_EQ(banner_of(*first), expected_banner(8781));
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        auto second = start(c.arguments);
        EXPECT_EQ(second->wait_exit(15s), 0);
        EXPECT_EQ(second->output().read_to_end(5s), "");
        EXPECT_EQ(browser.next_address(c.opens_browser ? 10s : 1s),
                  c.opens_browser ? opened_address(8781) : std::nullopt);
    }
    EXPECT_EQ(first->wait_exit(0ms), std::nullopt);
}

TEST_F(ProgramTest, WhatIsNotACopyOnTheFirstPortIsPassedOver) {
    struct Case {
        const char* name;
        std::string answer;
        bool is_copy;
    } cases[] = {
        {"another app", http_answer(200, JSON_TYPE, R"({"app": "other"})"), false},
        {"html", http_answer(200, HTML_TYPE, "<html><body>hello</body></html>"), false},
        {"our ping with an error status", http_answer(500, JSON_TYPE, PING_BODY), false},
        {"a JSON array", http_answer(200, JSON_TYPE, R"(["vantel-client"])"), false},
        {"app not a text", http_answer(200, JSON_TYPE, R"({"app": ["vantel-client"]})"), false},
        {"junk", "junk junk\r\n", false},
        {"silence", "", false},
        {"an answer like ours", http_answer(200, JSON_TYPE, PING_BODY), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PortHolder holder(8781, c.answer);
        auto program = start({"--no-browser"});
        if (c.is_copy) {
            EXPECT_EQ(program->wait_exit(15s), 0);
            EXPECT_EQ(program->output().read_to_end(5s), "");
        } else {
            EXPECT_EQ(banner_of(*program), expected_banner(8782));
        }
    }
}

TEST_F(ProgramTest, CopyOnALaterPortDoesNotHideAFreeFirstPort) {
    auto holder = std::make_unique<PortHolder>(8781, "");
    auto first = start({"--no-browser"});
    ASSERT_EQ(banner_of(*first), expected_banner(8782));
    holder.reset();
    auto second = start({"--no-browser"});
    EXPECT_EQ(banner_of(*second), expected_banner(8781));
}

TEST_F(ProgramTest, AllPortsHeldEndsWithStatusOneAndTheMessage) {
    std::vector<std::unique_ptr<PortHolder>> holders;
    for (int port = 8781; port <= 8790; ++port)
        holders.push_back(std::make_unique<PortHolder>(port, port % 2 ? "" : "garbage\r\n"));
    auto program = start({});
    // Five silent ports cost the probe's second each.
    EXPECT_EQ(program->wait_exit(60s), 1);
    EXPECT_EQ(program->errors().read_to_end(5s), "빈 포트를 찾지 못했어요 (8781~8790).\n");
    EXPECT_EQ(program->output().read_to_end(5s), "");
    EXPECT_EQ(browser.next_address(1s), std::nullopt);
}

TEST_F(ProgramTest, DataDirectoryThatCannotBeMadeStopsTheStartBeforeAnyPort) {
    auto copy = start({"--no-browser"});
    ASSERT_EQ(banner_of(*copy), expected_banner(8781));
    std::string blocked = (folder.path() / "a-file").string();
    std::ofstream(blocked) << "not a folder";
    // Were the settings fixed after the port walk, this start would hand over to the copy (status 0).
    auto program = start({}, {{"VANTEL_CLIENT_HOME", blocked}});
    EXPECT_EQ(program->wait_exit(15s), 1);
    EXPECT_THAT(program->errors().read_to_end(5s), HasSubstr(blocked));
    EXPECT_EQ(program->output().read_to_end(5s), "");
    EXPECT_EQ(browser.next_address(1s), std::nullopt);
}

TEST_F(ProgramTest, InterruptEndsTheProgramWithStatusZeroAndARestartGetsTheSamePort) {
    std::vector<int> signal_numbers{SIGINT, SIGTERM};
    if (windows_program()) {
        // Windows has no SIGTERM; Wine ends a program that gets one at once, past its handlers.
        std::puts("note: SIGTERM left out: Windows knows no such signal, and Wine ends the program at once");
        signal_numbers = {SIGINT};
    }
    for (int signal_number : signal_numbers) {
        SCOPED_TRACE(signal_number);
        // The second round starts while the first round's served connection lingers in TIME_WAIT.
        auto program = start({"--no-browser"});
        ASSERT_EQ(banner_of(*program), expected_banner(8781));
        EXPECT_THAT(exchange(8781, get_request("/api/ping")), StartsWith("HTTP/1.0 200 OK"));
        program->send_signal(signal_number);
        EXPECT_EQ(program->wait_exit(15s), 0);
        EXPECT_EQ(program->errors().read_to_end(5s), "");
        EXPECT_THAT(program->output().read_to_end(5s), end_line("Ctrl+C나 종료 신호"));
    }
}

// The program leaves the folder it was started in for its data folder (an update must be able to replace
// the program folder), and the browser it starts holds none of its files or sockets: a browser that kept
// the listening socket would hold the port after the program ended.
TEST_F(ProgramTest, RunsInItsDataFolderAndTheBrowserGetsNothingOfItsOwn) {
    if (windows_program()) GTEST_SKIP() << "read through /proc; the Windows program's tests read its folder";
    fs::path record = folder.path() / "browser-record";
    fs::path script = folder.path() / "recording-browser.sh";
    std::ofstream(script) << "#!/bin/sh\n{ pwd; ls -l /proc/$$/fd; } > '" << record.string() << ".tmp'\n"
                          << "mv '" << record.string() << ".tmp' '" << record.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    // Started from the test's own folder, with a relative data folder: it is taken from there.
    const fs::path started_in = fs::current_path();
    fs::current_path(folder.path());
    auto program = start({}, {{"BROWSER", script.string()}, {"VANTEL_CLIENT_HOME", "relative-home"}});
    ASSERT_EQ(banner_of(*program), expected_banner(8781));
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(program->pid()) + "/cwd"), folder.path() / "relative-home");

    for (auto until = std::chrono::steady_clock::now() + 15s;
         !fs::exists(record) && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(50ms);
    std::ifstream recorded(record);
    std::string browser_folder;
    std::getline(recorded, browser_folder);
    EXPECT_EQ(browser_folder, (folder.path() / "relative-home").string());
    std::string descriptors((std::istreambuf_iterator<char>(recorded)), std::istreambuf_iterator<char>());
    EXPECT_THAT(descriptors, Not(HasSubstr("socket:"))) << descriptors;
    EXPECT_THAT(descriptors, Not(HasSubstr("anon_inode:"))) << descriptors;
    fs::current_path(started_in);
}

TEST_F(ProgramTest, IdleExitEndsTheProgramOnlyWhenAskedAndOnlyAfterTheLastAcceptedRequest) {
    // Checks every 0.1 s, limit 2.5 s: the test's own pace decides, not the program's minute.
    EnvironmentChanges short_watch{{"TAVRINO_IDLE_TIMES", "0.1 2.5"}};
    {
        auto program = start({"--no-browser"}, short_watch);
        ASSERT_EQ(banner_of(*program), expected_banner(8781));
        EXPECT_EQ(program->wait_exit(4s), std::nullopt) << "no watchdog without --idle-exit";
    }
    auto program = start({"--idle-exit", "--no-browser"}, short_watch);
    ASSERT_EQ(banner_of(*program), expected_banner(8781));
    // Accepted requests keep it alive well past the limit.
    for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
        ASSERT_EQ(program->wait_exit(250ms), std::nullopt);
        ASSERT_THAT(exchange(8781, get_request("/api/ping")), StartsWith("HTTP/1.0 200 OK"));
    }
    // Refused, foreign-method and unparsable requests do not count as the page calling.
    const std::string ignored[] = {
        "GET /api/ping HTTP/1.1\r\nHost: example.com\r\n\r\n",
        "HEAD /api/ping HTTP/1.1\r\nHost: 127.0.0.1:8781\r\n\r\n",
        "NONSENSE\r\n\r\n",
        "GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1:8781\r\nSec-Fetch-Site: cross-site\r\n\r\n",
    };
    std::optional<int> status;
    for (int round = 0; !status && round < 120; ++round) {
        status = program->wait_exit(250ms);
        if (status) break;
        try {
            exchange(8781, ignored[round % std::size(ignored)]);
        } catch (const std::exception&) {
            // The watchdog may end the process between the wait and the connection.
        }
    }
    EXPECT_EQ(status, 0);
    EXPECT_THAT(program->output().read_to_end(5s), end_line("화면을 오래 쓰지 않음"));
}

TEST_F(ProgramTest, ReadTimeOutsEndConnectionsWithoutAnAnswerWithoutWorkAndWithoutTheirThreads) {
    auto program = start({"--no-browser"}, {{"TAVRINO_READ_TIMES", "0.5 1"}});
    ASSERT_EQ(banner_of(*program), expected_banner(8781));
    const int threads_before = thread_count(program->pid());
    Connection silent(8781);
    Connection half_head(8781);
    half_head.send("GET /api/ping HTTP/1.1\r\nHo");
    // The body stops short of its declared length while the client keeps the connection open.
    Connection short_body(8781);
    short_body.send(
        "POST /api/mark HTTP/1.1\r\nHost: 127.0.0.1:8781\r\nContent-Length: 100\r\n\r\n"
        R"({"bid_no":"SHORT","done":true})");
    for (const Connection* connection : {&silent, &half_head, &short_body})
        EXPECT_EQ(connection->receive_until_closed(40s), "");
    auto until = std::chrono::steady_clock::now() + 10s;
    while (thread_count(program->pid()) != threads_before && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(thread_count(program->pid()), threads_before);
    // Looked at once the connection's thread is gone, so that no work can still be on its way.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(home()) / "marks.json"));
    EXPECT_EQ(program->errors().read_until("\n", 100ms), "");
    EXPECT_THAT(exchange(8781, get_request("/api/ping")), StartsWith("HTTP/1.0 200 OK"));
}

TEST_F(ProgramTest, HundredsOfSilentConnectionsDoNotMakeThePageUnreachable) {
    constexpr int SILENT = 600;
    // The soft limit is a POSIX rule the Windows program does not have; under Wine the flood also leaves
    // Wine's server closing sockets long after, which disturbs the tests that follow.
    if (windows_program()) GTEST_SKIP() << "the open-file limit is a POSIX rule; not run for the Windows program";
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_max < 2 * SILENT) GTEST_SKIP() << "the hard limit on open files is " << own.rlim_max;
    // The program starts with a soft limit that 600 connections would exhaust, as on many desktops.
    rlimit lowered = own;
    lowered.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    auto program = start({"--no-browser"}, {{"TAVRINO_READ_TIMES", "120 120"}});
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);
    ASSERT_EQ(banner_of(*program), expected_banner(8781));
    std::vector<std::unique_ptr<Connection>> silent;
    for (int count = 0; count < SILENT; ++count) silent.push_back(std::make_unique<Connection>(8781));
    Connection ping(8781);
    ping.send(get_request("/api/ping"));
    auto answer = ping.receive_until_closed(20s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(parse_answer(*answer).body, PING_BODY);
}

TEST_F(ProgramTest, HeldConnectionsCostNoThreadAndThePageIsAnsweredBeforeTheyTimeOut) {
    constexpr int HELD = 300;
    auto program = start({"--no-browser"}, {{"TAVRINO_READ_TIMES", "60 60"}});
    ASSERT_EQ(banner_of(*program), expected_banner(8781));
    const int threads_before = thread_count(program->pid());
    std::vector<std::unique_ptr<Connection>> held;
    for (int count = 0; count < HELD; ++count) {
        held.push_back(std::make_unique<Connection>(8781));
        // Every tenth has sent part of its head, as a slow client would.
        if (count % 10 == 0) held.back()->send("GET /api/ping HTTP/1.1\r\nHo");
    }
    Connection ping(8781);
    ping.send(get_request("/api/ping"));
    auto answer = ping.receive_until_closed(50s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(parse_answer(*answer).body, PING_BODY);
    // Answered while every held connection is still open: not because some of them ended.
    int closed = 0;
    for (const auto& connection : held) closed += connection->receive_until_closed(1ms).has_value();
    EXPECT_EQ(closed, 0);
    // A thread per held connection would show here; a few of the system's own may come and go.
    EXPECT_LT(thread_count(program->pid()), threads_before + HELD / 10);
}

TEST_F(ProgramTest, UpdateCheckReachesOnlyAServiceWhoseCertificateIsTrusted) {
    FakeService trusted(Scheme::Https, {"DNS:localhost"});
    FakeService untrusted(Scheme::Https, {"DNS:localhost"});
    for (FakeService* service : {&trusted, &untrusted})
        service->answer(
            "GET", "/v1/ping",
            FakeAnswer::json(200, boost::json::parse(R"({"client_latest": "2099.1.1", "download_url": "x"})")));
    struct Case {
        const char* name;
        FakeService& service;
        std::string answer;
    } cases[] = {
        {"trusted", trusted,
         R"({"current": ")" + std::string(CLIENT_VERSION) +
             R"(", "newer": true, "found": {"version": "2099.1.1"}, "download_url": "x", "client": true})"},
        {"untrusted", untrusted,
         R"({"current": ")" + std::string(CLIENT_VERSION) + R"(", "newer": false, "found": null, "client": true})"},
    };
    // By name, not address: Wine matches only DNS names in certificates.
    const EnvironmentChanges trust = trust_authority(trusted.ca_file());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EnvironmentChanges environment = trust;
        environment.emplace_back("VANTEL_SERVER_URL", "https://localhost:" + std::to_string(c.service.port()));
        auto program = start({"--no-browser"}, environment);
        ASSERT_EQ(banner_of(*program), expected_banner(8781)) << program->errors().read_to_end(100ms);
        EXPECT_EQ(parse_answer(exchange(8781, get_request("/api/update/check"))).body, c.answer);
        EXPECT_EQ(c.service.requests().size(), &c.service == &trusted ? 1u : 0u);
    }
}

TEST_F(ServingTest, SixteenClientsAtOnceAreAllAnswered) {
    constexpr int clients = 16;
    constexpr int requests_each = 63;
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int client = 0; client < clients; ++client)
        threads.emplace_back([&] {
            for (int request = 0; request < requests_each; ++request) {
                try {
                    Answer answer = parse_answer(exchange(8781, get_request("/api/ping")));
                    if (answer.status_line == "HTTP/1.0 200 OK" && answer.body == PING_BODY) ++answered;
                } catch (const std::exception&) {
                    // A refused connection counts as not answered.
                }
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(answered, clients * requests_each);
    EXPECT_EQ(program->wait_exit(0ms), std::nullopt);
}

TEST_F(ServingTest, PingAnswerIsExactWhateverTheQuery) {
    for (const char* target : {"/api/ping", "/api/ping?x=1&y"}) {
        SCOPED_TRACE(target);
        // The server's clock, not time(): that one reads a coarser clock that may still show the last second.
        std::time_t before = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        Answer answer = parse_answer(exchange(8781, get_request(target)));
        std::time_t after = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        expect_fixed_form(answer, "HTTP/1.0 200 OK", JSON_TYPE);
        EXPECT_EQ(answer.body, PING_BODY);
        EXPECT_THAT(answer.header("Date").value_or(""), ::testing::AnyOf(http_date_of(before), http_date_of(after)));
    }
}

TEST_F(ServingTest, GuardAcceptsOnlyThisPortsLoopbackNames) {
    struct Case {
        const char* headers;
        bool served;
    } cases[] = {
        {"Host: localhost:8781\r\n", true},
        {"Host: LOCALHOST:8781\r\n", true},
        {"hOsT: 127.0.0.1:8781\r\n", true},
        {"Host: localhost\r\n", false},
        {"Host: 127.0.0.1:8782\r\n", false},
        {"", false},
        {"Host: 127.0.0.1:8781\r\nOrigin: http://localhost:8781\r\n", true},
        {"Host: 127.0.0.1:8781\r\nOrigin: null\r\n", false},
        {"Host: 127.0.0.1:8781\r\nOrigin: http://127.0.0.1:8781/\r\n", false},
        {"Host: 127.0.0.1:8781\r\nOrigin: https://127.0.0.1:8781\r\n", false},
        {"Host: 127.0.0.1:8781\r\nOrigin:\r\n", true},
        // What the browser says about the page that made the request: only our own page, or the user.
        {"Host: 127.0.0.1:8781\r\nSec-Fetch-Site: same-origin\r\n", true},
        {"Host: 127.0.0.1:8781\r\nSec-Fetch-Site: none\r\n", true},
        {"Host: 127.0.0.1:8781\r\nSec-Fetch-Site: cross-site\r\n", false},
        {"Host: 127.0.0.1:8781\r\nSec-Fetch-Site: same-site\r\n", false},
        {"Host: 127.0.0.1:8781\r\nSec-Fetch-Site:\r\n", false},
        {"Host: 127.0.0.1:8781\r\nsec-fetch-site: SAME-ORIGIN\r\n", false},
        {"Host: 127.0.0.1:8781\r\nOrigin: http://127.0.0.1:8781\r\nSec-Fetch-Site: cross-site\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headers);
        Answer answer = parse_answer(exchange(8781, std::string("GET /api/ping HTTP/1.1\r\n") + c.headers + "\r\n"));
        expect_fixed_form(answer, c.served ? "HTTP/1.0 200 OK" : "HTTP/1.0 403 Forbidden", JSON_TYPE);
        EXPECT_EQ(answer.body, c.served ? PING_BODY : FORBIDDEN_BODY);
    }
}

TEST_F(ServingTest, ForeignFetchSiteRefusesAWriteBeforeItTouchesAnything) {
    auto mark = [](const char* site) {
        std::string body = R"({"bid_no": "R1", "done": true})";
        return std::string("POST /api/mark HTTP/1.1\r\nHost: 127.0.0.1:8781\r\nSec-Fetch-Site: ") + site +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    std::filesystem::path marks = std::filesystem::path(home()) / "marks.json";
    Answer refused = parse_answer(exchange(8781, mark("cross-site")));
    expect_fixed_form(refused, "HTTP/1.0 403 Forbidden", JSON_TYPE);
    EXPECT_EQ(refused.body, FORBIDDEN_BODY);
    EXPECT_FALSE(std::filesystem::exists(marks));
    EXPECT_EQ(parse_answer(exchange(8781, mark("same-origin"))).status_line, "HTTP/1.0 200 OK");
    EXPECT_TRUE(std::filesystem::exists(marks));
}

TEST_F(ServingTest, RepeatedHostOrOriginIsRefusedBeforeTheGuard) {
    const char* cases[] = {
        "GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1:8781\r\nHost: example.com\r\n\r\n",
        "GET /api/ping HTTP/1.1\r\nHost: example.com\r\nhost: 127.0.0.1:8781\r\n\r\n",
        "GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1:8781\r\nHost: 127.0.0.1:8781\r\n\r\n",
        "GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1:8781\r\nOrigin: http://evil.example\r\n"
        "Origin: http://127.0.0.1:8781\r\n\r\n",
        "POST /api/mark HTTP/1.1\r\nHost: 127.0.0.1:8781\r\nOrigin: http://127.0.0.1:8781\r\nORIGIN: "
        "http://127.0.0.1:8781\r\nContent-Length: 2\r\n\r\n{}",
    };
    for (const char* request : cases) {
        SCOPED_TRACE(request);
        Answer answer = parse_answer(exchange(8781, request));
        expect_fixed_form(answer, "HTTP/1.0 400 Bad Request", HTML_TYPE);
        EXPECT_THAT(answer.body, HasSubstr("400"));
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(home()) / "marks.json"));
}

TEST_F(ServingTest, UnknownPathsAre404ForBothMethods) {
    for (const std::string& request :
         {get_request("/API/PING"), get_request("/api/ping/"),
          std::string("POST /api/nothing HTTP/1.1\r\nHost: 127.0.0.1:8781\r\nContent-Length: 0\r\n\r\n")}) {
        SCOPED_TRACE(request);
        Answer answer = parse_answer(exchange(8781, request));
        expect_fixed_form(answer, "HTTP/1.0 404 Not Found", JSON_TYPE);
        EXPECT_EQ(answer.body, NOT_FOUND_BODY);
    }
}

TEST_F(ServingTest, OtherMethodsGetTheServersOwn501Page) {
    for (const char* method : {"HEAD", "OPTIONS", "PUT", "DELETE", "get"}) {
        SCOPED_TRACE(method);
        // A foreign Host too: the guard never sees these requests.
        Answer answer =
            parse_answer(exchange(8781, std::string(method) + " /api/ping HTTP/1.1\r\nHost: example.com\r\n\r\n"));
        bool head = std::string_view(method) == "HEAD";
        expect_fixed_form(answer, "HTTP/1.0 501 Not Implemented", HTML_TYPE, head ? Body::LeftOut : Body::Sent);
        if (!head) {
            EXPECT_THAT(answer.body, HasSubstr("501"));
            EXPECT_THAT(answer.body, ::testing::Not(StartsWith("{")));
        }
    }
}

TEST_F(ServingTest, UnparsableRequestsGetTheServersOwn400Page) {
    const std::string cases[] = {
        "GARBAGE\r\n\r\n",
        "GET /api/ping\r\n\r\n",
        "GET /api/ping HTTP/2.0\r\nHost: 127.0.0.1:8781\r\n\r\n",
        "GET /api/ping FTP/1.0\r\nHost: 127.0.0.1:8781\r\n\r\n",
        "GET  /api/ping HTTP/1.1\r\nHost: 127.0.0.1:8781\r\n\r\n",
        "GET /api/ping HTTP/1.1\r\nHost 127.0.0.1:8781\r\n\r\n",
        "GET /api/ping HTTP/1.1\r\nHost : 127.0.0.1:8781\r\n\r\n",
        "GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1:8781\r\n folded\r\n\r\n",
        "GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1:8781\r\nX-Big: " + std::string(70 * 1024, 'x') + "\r\n\r\n",
    };
    for (const auto& request : cases) {
        SCOPED_TRACE(request.substr(0, 60));
        Answer answer = parse_answer(exchange(8781, request));
        expect_fixed_form(answer, "HTTP/1.0 400 Bad Request", HTML_TYPE);
        EXPECT_THAT(answer.body, HasSubstr("400"));
    }
}

TEST_F(ServingTest, ContentLengthReachesTheHandlerAsWritten) {
    const std::string head = "POST /api/nothing HTTP/1.1\r\nHost: 127.0.0.1:8781\r\nContent-Length:";
    // A sign and white space are the handler's to read: the body is then read and the path routed.
    for (const char* length : {" +2", "\t2 ", "2"}) {
        SCOPED_TRACE(length);
        Answer answer = parse_answer(exchange(8781, head + length + "\r\n\r\n{}"));
        expect_fixed_form(answer, "HTTP/1.0 404 Not Found", JSON_TYPE);
    }
    Answer negative = parse_answer(exchange(8781, head + " -3\r\n\r\n{}"));
    expect_fixed_form(negative, "HTTP/1.0 400 Bad Request", JSON_TYPE);
    EXPECT_EQ(negative.body, R"({"error": "요청 형식이 이상해요."})");
    // Not a whole number ("_" between digits included): no answer, one line on standard error each, and the
    // server keeps serving.
    std::string errors;
    for (std::string length : {"abc", "3_1"}) {
        EXPECT_EQ(exchange(8781, head + " " + length + "\r\n\r\n{}"), "") << length;
        errors = program->errors().read_until("'" + length + "'\n", 5s);
    }
    const std::string line = "Exception occurred during processing of request from \\('127\\.0\\.0\\.1', [0-9]+\\): ";
    EXPECT_THAT(errors, MatchesRegex(line + ".*'abc'\n" + line + ".*'3_1'\n"));
    EXPECT_THAT(exchange(8781, get_request("/api/ping")), StartsWith("HTTP/1.0 200 OK"));
}

TEST_F(ServingTest, BodyIsReadWhateverWayItArrives) {
    const std::string head = "POST /api/nothing HTTP/1.1\r\nHost: 127.0.0.1:8781\r\nContent-Length: ";
    // A whole body was read when it parses as JSON and the request gets as far as routing (404).
    {
        SCOPED_TRACE("body sent after the header");
        Connection connection(8781);
        connection.send(head + "14\r\n\r\n");
        connection.send(R"({"a": [1, 2]})"
                        " ");
        EXPECT_EQ(parse_answer(connection.receive_all()).status_line, "HTTP/1.0 404 Not Found");
    }
    {
        SCOPED_TRACE("the largest body allowed");
        std::string body = R"({"a": ")" + std::string(1'000'000 - 9, 'x') + R"("})";
        ASSERT_EQ(body.size(), 1'000'000u);
        EXPECT_EQ(parse_answer(exchange(8781, head + "1000000\r\n\r\n" + body)).status_line, "HTTP/1.0 404 Not Found");
    }
    {
        SCOPED_TRACE("peer ends its side before the declared length");
        Connection connection(8781);
        connection.send(head + "10\r\n\r\n{}");
        connection.finish_sending();
        EXPECT_EQ(parse_answer(connection.receive_all()).status_line, "HTTP/1.0 404 Not Found");
    }
}

TEST_F(ServingTest, SilentConnectionsDoNotHoldUpOthers) {
    Connection silent(8781);
    Connection half_header(8781);
    half_header.send("GET /api/ping HTTP/1.1\r\nHo");
    Connection half_body(8781);
    half_body.send("POST /api/mark HTTP/1.1\r\nHost: 127.0.0.1:8781\r\nContent-Length: 50\r\n\r\n{");
    Answer answer = parse_answer(exchange(8781, get_request("/api/ping")));
    EXPECT_EQ(answer.status_line, "HTTP/1.0 200 OK");
    EXPECT_EQ(answer.body, PING_BODY);
}

}  // namespace
}  // namespace tavrino::testing

int main(int argc, char** argv) {
    return tavrino::testing::run_program_tests(argc, argv);
}
