// The packaged program as a user gets it, named by TAVRINO_PROGRAM (the Windows build through Wine,
// in the Windows part of the test command): no console, its output in client.log, its page found in
// web/ beside the executable, its record files in the platform's line breaks, its data folder and
// label from the environment. (Its idle end, 25 minutes on, is left to the development build's tests:
// the packaged build takes no shortened times.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "client_version.hpp"
#include "program_harness.hpp"

namespace tavrino::testing {
namespace {

using ::testing::HasSubstr;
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

class PackagedProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("TAVRINO_PROGRAM") == nullptr) GTEST_SKIP() << "TAVRINO_PROGRAM names no packaged program";
        if (auto port = first_taken_port()) FAIL() << "port " << *port << " is held by another program";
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
    EXPECT_EQ(wait_for_ending(home / "client.log", closing, 30s), rule + "\n 타브리노 (버전 " +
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

TEST_F(PackagedProgramTest, DataFolderIsTavrinoUnderLocalAppDataAndTheLabelIsTheComputerName) {
    if (windows_program() && !let_wine_pass_the_environment())
        GTEST_SKIP() << "Wine's own LOCALAPPDATA and COMPUTERNAME could not be removed";
    std::filesystem::path local = folder.path() / "로컬 앱 데이터";
    auto program =
        start({{"VANTEL_CLIENT_HOME", std::nullopt}, {"LOCALAPPDATA", local.string()}, {"COMPUTERNAME", "사무실-PC"}});
    EXPECT_THAT(wait_for_ending(local / "Tavrino" / "client.log", std::string(52, '=') + "\n", 30s),
                HasSubstr("http://127.0.0.1:8781"));
    EXPECT_THAT(parse_answer(exchange(8781, get_request("/api/lock"))).body, HasSubstr(R"("host": "사무실-PC")"));
}

}  // namespace
}  // namespace tavrino::testing

int main(int argc, char** argv) {
    return tavrino::testing::run_program_tests(argc, argv);
}
