// The packaged program as a user gets it, named by TAVRINO_PROGRAM (the Windows build through Wine,
// in the Windows part of the test command): no console, its output in client.log, its page found in
// web/ beside the executable, its record files in the platform's line breaks, its data folder and
// label from the environment, its session window and the clean end through it, and its record reads
// while another program holds a file for a moment. (Its idle end, 25 minutes on, is left to the
// development build's tests: the packaged build takes no shortened times.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "client_version.hpp"
#include "fake_service.hpp"
#include "program_harness.hpp"

namespace tavrino::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return std::move(bytes).str();
}

std::string without_carriage_returns(std::string text) {
    std::erase(text, '\r');
    return text;
}

// The file's text (line breaks as "\n") once it ends with `ending`, or what it holds when the time is
// up. The program writes the file from another process: there is nothing to wait on but the file.
std::string wait_for_ending(const std::filesystem::path& path, std::string_view ending, Milliseconds within) {
    auto deadline = std::chrono::steady_clock::now() + within;
    std::string text = without_carriage_returns(read_bytes(path));
    while (!text.ends_with(ending) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        text = without_carriage_returns(read_bytes(path));
    }
    return text;
}

std::string mark_request(const std::string& bid_no) {
    const std::string mark = R"({"bid_no": ")" + bid_no + R"(", "bid_ord": "000", "done": true})";
    return "POST /api/mark HTTP/1.1\r\nHost: 127.0.0.1:8781\r\nContent-Length: " + std::to_string(mark.size()) +
           "\r\n\r\n" + mark;
}

// Under Wine the ports of an ended program are closed by the Wine server a moment later.
bool wait_for_free_ports(Milliseconds within) {
    auto deadline = std::chrono::steady_clock::now() + within;
    while (first_taken_port()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

class PackagedProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("TAVRINO_PROGRAM") == nullptr) GTEST_SKIP() << "TAVRINO_PROGRAM names no packaged program";
        // Under Wine the sockets of the previous test's program close a moment after it ended.
        wait_for_free_ports(20s);
        if (auto port = first_taken_port()) FAIL() << "port " << *port << " is held by another program";
    }

    // The banner in the log: the program serves, and its session window exists.
    static std::string started_log(const std::filesystem::path& data_folder) {
        return wait_for_ending(data_folder / "client.log", "끝나요.\n" + std::string(52, '=') + "\n", 30s);
    }

    // The session window's tests play the desktop through the helper; only the Windows program has one.
    static bool skip_without_session_window() {
        if (!windows_program()) {
            std::puts("note: only the Windows program has a session window");
            return true;
        }
        return false;
    }

    std::unique_ptr<Program> start(EnvironmentChanges changes = {}) {
        EnvironmentChanges environment{{"VANTEL_CLIENT_HOME", home.string()}, {"TAVRINO_IDLE_TIMES", std::nullopt}};
        for (auto& change : changes) {
            std::erase_if(environment, [&](const auto& entry) { return entry.first == change.first; });
            environment.push_back(std::move(change));
        }
        return std::make_unique<Program>(std::vector<std::string>{"--no-browser"}, environment);
    }

    TemporaryFolder folder;
    // Korean and a space: the Windows program must hand the system the path as UTF-16, never through
    // the ANSI code page.
    std::filesystem::path home = folder.path() / "타브리노 기록";
};

TEST_F(PackagedProgramTest, WritesItsBannerToTheLogServesThePageAndWritesRecords) {
    auto program = start();
    const std::string rule(52, '=');
    const std::string closing = "끝나요.\n" + rule + "\n";
    EXPECT_EQ(wait_for_ending(home / "client.log", closing, 30s), other_users_notice() + rule + "\n 타브리노 (버전 " +
                                                                      std::string(CLIENT_VERSION) +
                                                                      ")\n 화면 주소: http://127.0.0.1:8781\n"
                                                                      " 이 창을 닫으면 프로그램이 끝나요.\n" +
                                                                      rule + "\n");
    // A program without a console writes nothing anywhere else.
    EXPECT_EQ(program->output().read_to_end(100ms), "");

    Answer page = parse_answer(exchange(8781, get_request("/")));
    EXPECT_EQ(page.status_line, "HTTP/1.0 200 OK");
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_THAT(page.body, HasSubstr(R"(<svg class="brand-mark")"));

    const std::string mark = R"({"bid_no": "R26BK00000001", "bid_ord": "000", "done": true})";
    Answer marked = parse_answer(exchange(8781, "POST /api/mark HTTP/1.1\r\nHost: 127.0.0.1:8781\r\nContent-Length: " +
                                                    std::to_string(mark.size()) + "\r\n\r\n" + mark));
    EXPECT_EQ(marked.body, R"({"ok": true, "done": true})");
    std::string marks = read_bytes(home / "marks.json");
    EXPECT_THAT(without_carriage_returns(marks), StartsWith("{\n \"R26BK00000001|000\": \"20"));
    // Windows programs write their record files with CR LF line breaks, every one of them.
    const std::string line_break = windows_program() ? "\r\n" : "\n";
    std::size_t lines = std::count(marks.begin(), marks.end(), '\n');
    std::size_t breaks = 0;
    for (std::size_t at = marks.find(line_break); at != std::string::npos; at = marks.find(line_break, at + 1))
        ++breaks;
    EXPECT_EQ(lines, 2u);
    EXPECT_EQ(breaks, lines) << marks;
}

// Wine gives every program LOCALAPPDATA and COMPUTERNAME of its own from its volatile registry, over
// what the environment says. Deleted from a Wine server that stays up, the environment's values come
// through. False when that could not be done.
bool let_wine_pass_the_environment() {
    const char* volatile_environment = "HKCU\\Volatile Environment";
    const char* computer_name = "HKLM\\System\\CurrentControlSet\\Control\\ComputerName\\ActiveComputerName";
    // A fresh server that stays up, so that the deletions last until the program starts; the one that
    // ran the test's earlier programs may be on its way out.
    run_to_end({"wineserver", "--kill"});
    return run_to_end({"wineserver", "--persistent"}) == 0 &&
           run_to_end({"wine", "reg", "delete", volatile_environment, "/v", "LOCALAPPDATA", "/f"}) == 0 &&
           run_to_end({"wine", "reg", "delete", computer_name, "/v", "ComputerName", "/f"}) == 0;
}

TEST_F(PackagedProgramTest, DataFolderIsTavrinoUnderLocalAppDataAndTheLabelIsTheComputerNameElseTheHostName) {
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    struct Case {
        std::optional<std::string> computer_name;
        std::string label;
    } cases[] = {{"사무실-PC", "사무실-PC"}, {std::nullopt, host}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (windows_program() && !let_wine_pass_the_environment())
            GTEST_SKIP() << "Wine's own LOCALAPPDATA and COMPUTERNAME could not be removed";
        std::filesystem::path local = folder.path() / ("로컬 앱 데이터 " + c.label);
        auto program = start({{"VANTEL_CLIENT_HOME", std::nullopt},
                              {"LOCALAPPDATA", local.string()},
                              {"COMPUTERNAME", c.computer_name}});
        EXPECT_THAT(started_log(local / "Tavrino"), HasSubstr("http://127.0.0.1:8781"));
        EXPECT_THAT(parse_answer(exchange(8781, get_request("/api/lock"))).body,
                    HasSubstr(R"("host": ")" + c.label + R"(")"));
        program.reset();
        ASSERT_TRUE(wait_for_free_ports(20s));
    }
}

TEST_F(PackagedProgramTest, TheWindowsOpenCommandHandsTheAddressToTheBrowser) {
    if (skip_without_session_window()) return;
    BrowserRecorder browser(folder.path());
    auto program = start({{"BROWSER", browser.script()}});
    ASSERT_THAT(started_log(home), HasSubstr("http://127.0.0.1:8781"));
    EXPECT_EQ(run_to_end(desktop_helper_command({"window", "open"})), 0);
    // Wine's hand-off to the browser appends "/" to the address.
    EXPECT_EQ(browser.next_address(15s), "http://127.0.0.1:8781/");
}

// The menu's end command, WM_CLOSE (what the installer sends) and the end of the session each end the
// program with status 0 while the page is writing marks: every mark it was told was kept is in the
// file, the file is whole, and no temporary file was left behind.
TEST_F(PackagedProgramTest, EndsCleanlyThroughItsWindowWhileRecordsAreBeingWritten) {
    if (skip_without_session_window()) return;
    ASSERT_FALSE(desktop_helper_command({}).empty()) << "TAVRINO_DESKTOP_HELPER names no helper";
    std::puts(
        "note: Wine has no notification area here, so the icon's picture, its tooltip, its menu on screen, a "
        "click on it and its return after Explorer restarts need a real Windows desktop; the window gets the "
        "commands that menu sends");
    const std::pair<std::string, std::string> requests[] = {
        {"end", "알림 영역 메뉴의 종료"}, {"close", "창 닫기 요청"}, {"end-session", "Windows 로그아웃이나 끄기"}};
    for (const auto& [request, how] : requests) {
        SCOPED_TRACE(request);
        std::filesystem::path data = home / request;
        auto program = start({{"VANTEL_CLIENT_HOME", data.string()}});
        ASSERT_THAT(started_log(data), HasSubstr("http://127.0.0.1:8781"));

        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> kept;
        bool refused = false;
        std::thread page([&] {
            for (int number = 10000000; number < 10002000; ++number) {
                std::string bid_no = "R26BK" + std::to_string(number);
                std::string answer;
                try {
                    answer = parse_answer(exchange(8781, mark_request(bid_no))).body;
                } catch (const std::exception&) {
                    // The program has gone: the connection was refused.
                }
                std::lock_guard lock(mutex);
                if (answer != R"({"ok": true, "done": true})") refused = true;
                if (!refused) kept.push_back(bid_no + "|000");
                changed.notify_all();
                if (refused) return;
            }
        });
        {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, 30s, [&] { return kept.size() >= 5 || refused; });
        }
        EXPECT_EQ(run_to_end(desktop_helper_command({"window", request})), 0);
        EXPECT_EQ(program->wait_exit(20s), 0);
        page.join();

        EXPECT_GE(kept.size(), 5u);
        boost::json::value marks = boost::json::parse(read_bytes(data / "marks.json"));
        ASSERT_TRUE(marks.is_object());
        for (const auto& key : kept) EXPECT_TRUE(marks.as_object().contains(key)) << key;
        EXPECT_FALSE(std::filesystem::exists(data / "marks.json.tmp"));
        // The log's last line says when and how the program ended.
        EXPECT_THAT(without_carriage_returns(read_bytes(data / "client.log")),
                    MatchesRegex(".*\n[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} 타브리노를 마쳤어요 \\(" +
                                 how + "\\)\n"));
        ASSERT_TRUE(wait_for_free_ports(20s));
    }
}

// What the desktop helper prints about the running program, or "" when it could not.
std::string ask_helper(const std::string& question) {
    Program helper(Program::Command{desktop_helper_command({question})}, {});
    std::string answer = helper.output().read_to_end(30s);
    if (helper.wait_exit(15s) != 0) ADD_FAILURE() << question << ": " << helper.errors().read_to_end(1s);
    return without_carriage_returns(answer);
}

// Windows will not rename or remove a folder that is some process's current folder, so the program runs
// in its data folder, never the program folder it was started in (an update replaces that whole); and
// it hands its log to no process it starts (the uninstaller could not remove a log a browser held).
TEST_F(PackagedProgramTest, RunsInItsDataFolderAndHandsItsLogToNoProcessItStarts) {
    if (skip_without_session_window()) return;
    ASSERT_FALSE(desktop_helper_command({}).empty()) << "TAVRINO_DESKTOP_HELPER names no helper";
    auto program = start();
    ASSERT_THAT(started_log(home), HasSubstr("http://127.0.0.1:8781"));
    // Wine shows the machine's root as the drive Z:.
    std::string expected = "Z:" + home.string() + "\\";
    std::replace(expected.begin(), expected.end(), '/', '\\');
    EXPECT_EQ(ask_helper("folder"), expected + "\n");
    std::string handed_down = ask_helper("inheritable");
    EXPECT_THAT(handed_down, Not(HasSubstr("client.log"))) << handed_down;
}

// The service renews the token while another program holds state.json without sharing for longer than a
// write waits: the call that received it still fails (the page is told), but the new token is not lost:
// the next call carries it, and it is stored.
TEST_F(PackagedProgramTest, ARenewedTokenOutlivesAStateFileHeldLongerThanTheWriteWaits) {
    if (!windows_program()) GTEST_SKIP() << "files held without sharing are a Windows matter";
    ASSERT_FALSE(desktop_helper_command({}).empty()) << "TAVRINO_DESKTOP_HELPER names no helper";
    FakeService service;
    const std::string rows = R"({"upcoming": [], "results": []})";
    FakeAnswer renewing = FakeAnswer::json(200, boost::json::parse(rows), {{"X-Vantel-Token", "t1"}});
    // Time enough for the hold to begin after the call has read the file; the hold outlasts the write's
    // retries after the answer.
    renewing.delay = 5000ms;
    service.answer("POST", "/v1/data", renewing);
    std::filesystem::create_directories(home);
    std::ofstream(home / "state.json") << R"({"token": "t0"})";
    auto program = start({{"VANTEL_SERVER_URL", service.base_url()}});
    ASSERT_THAT(started_log(home), HasSubstr("http://127.0.0.1:8781"));

    std::string first_status;
    std::thread page([&] { first_status = parse_answer(exchange(8781, get_request("/api/data"))).status_line; });
    ASSERT_EQ(service.wait_for_requests(1, 15s).size(), 1u);
    Program holder(Program::Command{desktop_helper_command({"hold", (home / "state.json").string(), "7000"})}, {});
    ASSERT_EQ(holder.output().read_lines(1, 15s), "held\n") << holder.errors().read_to_end(1s);
    page.join();
    EXPECT_EQ(first_status, "HTTP/1.0 500 Internal Server Error");
    EXPECT_EQ(holder.wait_exit(20s), 0);

    service.answer("POST", "/v1/data", FakeAnswer::json(200, boost::json::parse(rows)));
    EXPECT_EQ(parse_answer(exchange(8781, get_request("/api/data"))).status_line, "HTTP/1.0 200 OK");
    auto requests = service.wait_for_requests(2, 15s);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer t0");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer t1");
    EXPECT_THAT(read_bytes(home / "state.json"), HasSubstr(R"("token": "t1")"));
}

// A virus scanner or a backup tool may hold the state file for a moment without sharing it: the service
// call waits it out and still carries the token.
TEST_F(PackagedProgramTest, AServiceCallCarriesItsTokenWhileAnotherProgramHoldsTheStateFile) {
    if (!windows_program()) GTEST_SKIP() << "files held without sharing are a Windows matter";
    ASSERT_FALSE(desktop_helper_command({}).empty()) << "TAVRINO_DESKTOP_HELPER names no helper";
    FakeService service;
    service.answer("POST", "/v1/data", FakeAnswer::json(200, boost::json::parse(R"({"upcoming": [], "results": []})")));
    std::filesystem::create_directories(home);
    std::ofstream(home / "state.json") << R"({"token": "t0ken"})";
    auto program = start({{"VANTEL_SERVER_URL", service.base_url()}});
    ASSERT_THAT(started_log(home), HasSubstr("http://127.0.0.1:8781"));

    Program holder(Program::Command{desktop_helper_command({"hold", (home / "state.json").string(), "300"})}, {});
    ASSERT_EQ(holder.output().read_lines(1, 15s), "held\n") << holder.errors().read_to_end(1s);
    exchange(8781, get_request("/api/data"));
    EXPECT_EQ(holder.wait_exit(15s), 0);
    auto requests = service.wait_for_requests(1, std::chrono::seconds(15));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer t0ken");
}

}  // namespace
}  // namespace tavrino::testing

int main(int argc, char** argv) {
    return tavrino::testing::run_program_tests(argc, argv);
}
