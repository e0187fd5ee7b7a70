// Another account of this computer against the user's running program: its connections are closed unread
// and its own start gets a copy of its own. Needs root, which makes the account for the test (useradd)
// and removes it afterwards; the Windows program is not tested here (Wine has one user).
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "client_version.hpp"
#include "program_harness.hpp"

namespace tavrino::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string REFUSED_LINE = "이 컴퓨터의 다른 사용자에게서 온 연결을 거절했어요.\n";

// A system account made for one test and removed when the test ends, however it ends.
class TestAccount {
public:
    TestAccount() : name_("tavrino-test-" + std::to_string(::getpid())) {
        int status = run_to_end({"useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name_});
        if (status != 0) throw std::runtime_error("useradd " + name_ + " ended with status " + std::to_string(status));
        const passwd* entry = ::getpwnam(name_.c_str());
        if (!entry) throw std::runtime_error("no account " + name_ + " after useradd");
        uid_ = entry->pw_uid;
        gid_ = entry->pw_gid;
    }
    ~TestAccount() { run_to_end({"userdel", name_}); }
    TestAccount(const TestAccount&) = delete;
    TestAccount& operator=(const TestAccount&) = delete;

    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }
    // A command run as this account, with no groups of root's.
    std::vector<std::string> as_account(std::vector<std::string> command) const {
        std::vector<std::string> words{
            "setpriv", "--reuid", std::to_string(uid_), "--regid", std::to_string(gid_), "--clear-groups"};
        words.insert(words.end(), command.begin(), command.end());
        return words;
    }

private:
    std::string name_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

// Sends `request` to the port as the account and returns everything that came back until the program
// closed the connection: a child process takes the account's identity and connects.
std::string exchange_as(const TestAccount& account, int port, const std::string& request) {
    int answer[2];
    if (::pipe(answer) != 0) throw std::runtime_error("pipe");
    pid_t child = ::fork();
    if (child == 0) {
        ::close(answer[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(account.gid()) != 0 || ::setuid(account.uid()) != 0) ::_exit(100);
        try {
            std::string received = tavrino::testing::exchange(port, request);
            ::write(answer[1], received.data(), received.size());
        } catch (...) {
            ::_exit(101);
        }
        ::_exit(0);
    }
    ::close(answer[1]);
    PipeReader reader(answer[0]);
    std::string received = reader.read_to_end(15s);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the account's client ended with status " + std::to_string(status));
    return received;
}

// Root of the whole system, not the root of a user namespace of our own (see isolate_network), whose
// root is an ordinary user outside it.
bool system_root() {
    if (::geteuid() != 0) return false;
    std::ifstream map("/proc/self/uid_map");
    long inside = -1;
    long outside = -1;
    return map >> inside >> outside && inside == 0 && outside == 0;
}

class OtherUserTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (windows_program()) GTEST_SKIP() << "Wine runs every program as one user";
        if (!system_root()) GTEST_SKIP() << "only root can make an account and run programs as it";
        if (auto port = first_taken_port()) FAIL() << "port " << *port << " is held by another program";
        account.emplace();
        // The account reaches its own folder, the program and the browser stand-in through this one.
        fs::permissions(folder.path(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
        fs::create_directory(account_home());
        ::chown(account_home().c_str(), account->uid(), account->gid());
        fs::copy_file(program_path(), account_program());
    }

    fs::path account_home() const { return folder.path() / "account"; }
    fs::path account_program() const { return folder.path() / "tavrino"; }

    std::unique_ptr<Program> start_own(EnvironmentChanges changes = {}) {
        changes.emplace_back("VANTEL_CLIENT_HOME", (folder.path() / "own").string());
        return std::make_unique<Program>(std::vector<std::string>{"--no-browser"}, changes);
    }

    std::unique_ptr<Program> start_as_account(const std::vector<std::string>& arguments, EnvironmentChanges changes) {
        std::vector<std::string> command{account_program().string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        changes.emplace_back("VANTEL_CLIENT_HOME", account_home().string());
        return std::make_unique<Program>(Program::Command{account->as_account(command)}, changes);
    }

    TemporaryFolder folder;
    std::optional<TestAccount> account;
};

std::string expected_banner(int port) {
    const std::string rule(52, '=');
    return rule + "\n 타브리노 (버전 " + std::string(CLIENT_VERSION) +
           ")\n 화면 주소: http://127.0.0.1:" + std::to_string(port) + "\n 이 창을 닫으면 프로그램이 끝나요.\n" + rule +
           "\n";
}

TEST_F(OtherUserTest, AnotherUsersConnectionIsClosedUnreadAndTheUserIsStillAnswered) {
    auto program = start_own();
    ASSERT_THAT(program->output().read_lines(5, 15s), HasSubstr("http://127.0.0.1:8781\n"));
    const std::string mark = R"({"bid_no": "R26BK00000001", "bid_ord": "000", "done": true})";
    const std::string request =
        "POST /api/mark HTTP/1.1\r\nHost: 127.0.0.1:8781\r\nContent-Length: " + std::to_string(mark.size()) +
        "\r\n\r\n" + mark;
    EXPECT_EQ(exchange_as(*account, 8781, request), "");
    EXPECT_EQ(program->errors().read_until("\n", 10s), REFUSED_LINE);
    EXPECT_FALSE(fs::exists(folder.path() / "own" / "marks.json"));
    // The program's own user is answered as ever, its write included.
    EXPECT_THAT(exchange(8781, get_request("/api/ping")), StartsWith("HTTP/1.0 200 OK\r\n"));
    EXPECT_THAT(exchange(8781, request), HasSubstr(R"({"ok": true, "done": true})"));
}

TEST_F(OtherUserTest, TheAccountsOwnStartGetsItsOwnCopyOnTheNextPortAndLaterStartsOpenIt) {
    auto program = start_own();
    ASSERT_THAT(program->output().read_lines(5, 15s), HasSubstr("http://127.0.0.1:8781\n"));
    auto copy = start_as_account({"--no-browser"}, {});
    ASSERT_THAT(copy->output().read_lines(5, 15s), HasSubstr("http://127.0.0.1:8782\n"))
        << copy->errors().read_to_end(1s);
    // Its own copy answers it.
    EXPECT_THAT(exchange_as(*account, 8782, get_request("/api/ping", 8782)), StartsWith("HTTP/1.0 200 OK\r\n"));
    // A later start of the account's hands over to the account's own copy, not to the user's: the browser
    // stand-in, which the account may run, records where.
    BrowserRecorder browser(folder.path());
    fs::permissions(browser.script(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(folder.path() / "browser.fifo", fs::perms::others_write, fs::perm_options::add);
    auto again = start_as_account({}, {{"BROWSER", browser.script()}});
    EXPECT_EQ(again->wait_exit(15s), 0) << again->errors().read_to_end(1s);
    EXPECT_EQ(again->output().read_to_end(1s), "");
    EXPECT_EQ(browser.next_address(10s), "http://127.0.0.1:8782");
    // The user's program saw none of it: the account's probes never connected to it.
    EXPECT_EQ(program->errors().read_until("\n", 200ms), "");
}

TEST_F(OtherUserTest, TheOptOutLetsTheAccountInAndSaysSoBeforeTheBanner) {
    auto program = start_own({{"TAVRINO_ALLOW_OTHER_USERS", "1"}});
    EXPECT_EQ(program->output().read_lines(6, 15s),
              "주의: TAVRINO_ALLOW_OTHER_USERS=1 이라 이 컴퓨터의 다른 사용자도 이 화면에 들어올 수 있어요.\n" +
                  expected_banner(8781));
    EXPECT_THAT(exchange_as(*account, 8781, get_request("/api/ping")), StartsWith("HTTP/1.0 200 OK\r\n"));
    EXPECT_EQ(program->errors().read_until("\n", 200ms), "");
}

}  // namespace
}  // namespace tavrino::testing
