/*
 * Runs the program under test and the helpers its integration tests need. run_program_tests goes
 * first: it moves the test process into a network namespace of its own, so that ports 8781 to 8790
 * are private, and it sets the environment that every program started later inherits. Program
 * starts one process, through TAVRINO_PROGRAM_RUNNER when set, and hands its output and errors to
 * two PipeReaders; these wait against a deadline and drop the CR of each CR LF when the program is
 * the Windows build. BrowserRecorder, PortHolder and parse_answer stand in for a browser, occupy a
 * port and split raw HTTP answers.
 */
#include "program_harness.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace tavrino::testing {

namespace fs = std::filesystem;

namespace {

// Callers that get an error code back instead of errno (posix_spawn) store it in errno before
// calling this.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The text goes out in one write call, and a short write counts as failure; the /proc map files
// written here take their whole content in a single write.
bool write_whole_file(const char* path, const std::string& text) {
    int file = ::open(path, O_WRONLY | O_CLOEXEC);
    if (file < 0) return false;
    bool written = ::write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(file);
    return written;
}

// A new network namespace starts with lo down. The current flags are read first so that setting
// IFF_UP keeps the others; both ioctls must succeed.
bool bring_loopback_up() {
    int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (control < 0) return false;
    ifreq request{};
    // The last byte of the name stays zero because the request was value-initialised.
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(control, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(control, SIOCSIFFLAGS, &request) == 0;
    ::close(control);
    return up;
}

// A listening socket as another program would open it; -1 when the port is taken.
int listen_on(int port) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) fail("socket");
    // Only so that connections of an earlier test in TIME_WAIT do not block the port; a listener
    // still keeps every other socket off it.
    int enable = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &enable, sizeof enable);
    sockaddr_in address = loopback_address(port);
    // A failed bind or listen means another socket has the port. The result is -1 rather than an
    // exception so that first_taken_port can report the port.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0) {
        ::close(listener);
        return -1;
    }
    return listener;
}

// Copies the current environment, leaving out every variable named in the changes, then appends
// each change that has a value. A change with std::nullopt therefore removes the variable:
// {"BROWSER", nullopt} drops it, and {"HOME", "/x"} replaces it.
std::vector<std::string> environment_with(const EnvironmentChanges& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        std::string_view name = text.substr(0, text.find('='));
        bool changed =
            std::any_of(changes.begin(), changes.end(), [&](const auto& change) { return change.first == name; });
        if (!changed) result.emplace_back(text);
    }
    for (const auto& [name, value] : changes)
        if (value) result.push_back(name + "=" + *value);
    return result;
}

// Adds the null entry that argv and envp need. The pointers point into `texts`, which must stay
// alive and unresized until the spawn.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

std::string environment_value(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The runner's words followed by the program's path.
std::vector<std::string> program_command() {
    std::vector<std::string> command;
    std::string runner = environment_value("TAVRINO_PROGRAM_RUNNER");
    if (!runner.empty()) command.push_back(runner);
    command.push_back(program_path());
    return command;
}

// Clamped at zero, so a poll past the deadline returns at once instead of taking a negative value
// as "wait forever".
int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<Milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

}  // namespace

// Root can unshare a network namespace directly. Anyone else gets one inside a new user namespace,
// where the caller's uid and gid are mapped to 0. On false the process stays on the machine's own
// network.
bool isolate_network() {
    uid_t user = ::geteuid();
    gid_t group = ::getegid();
    if (::unshare(CLONE_NEWNET) != 0) {
        // Without the right to make a network namespace, a user namespace of our own grants it.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
        // An unprivileged process may write gid_map only after setgroups is set to "deny".
        write_whole_file("/proc/self/setgroups", "deny");
        // "0 <uid> 1" maps only id 0 inside to the caller outside; system_root reads this map to
        // tell this root from the system's.
        if (!write_whole_file("/proc/self/uid_map", "0 " + std::to_string(user) + " 1") ||
            !write_whole_file("/proc/self/gid_map", "0 " + std::to_string(group) + " 1"))
            return false;
    }
    return bring_loopback_up();
}

// Tries to listen on each port in turn and closes the listener at once. The first port that cannot
// be bound is returned; nullopt means all ten are free.
std::optional<int> first_taken_port() {
    for (int port = 8781; port <= 8790; ++port) {
        int listener = listen_on(port);
        if (listener < 0) return port;
        ::close(listener);
    }
    return std::nullopt;
}

// An empty TAVRINO_PROGRAM counts as unset, and the path built in then applies.
std::string program_path() {
    std::string named = environment_value("TAVRINO_PROGRAM");
    return named.empty() ? TAVRINO_PROGRAM_PATH : named;
}

// The Windows build is recognised only by the .exe ending of its path.
bool windows_program() {
    return program_path().ends_with(".exe");
}

// Searches PATH and passes on this process's environment. The result is the exit status, or 128
// plus the signal number, so a SIGKILL (9) gives 137. Throws if the command cannot be started.
int run_to_end(const std::vector<std::string>& command) {
    // Copied because pointers_to needs non-const strings.
    std::vector<std::string> words = command;
    auto argv = pointers_to(words);
    pid_t process = -1;
    int spawned = ::posix_spawnp(&process, argv[0], nullptr, nullptr, argv.data(), environ);
    if (spawned != 0) {
        errno = spawned;
        fail("posix_spawnp " + command[0]);
    }
    int status = 0;
    if (::waitpid(process, &status, 0) != process) fail("waitpid");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Must match the program's own first line byte for byte. Only the Windows build gets
// TAVRINO_ALLOW_OTHER_USERS=1 from run_program_tests, so for the native build the expected notice
// is empty.
std::string other_users_notice() {
    if (!windows_program()) return "";
    return "주의: TAVRINO_ALLOW_OTHER_USERS=1 이라 이 컴퓨터의 다른 사용자도 이 화면에 들어올 수 있어요.\n";
}

// Applies only when the runner's name ends in "wine". A persistent server and one trivial command
// are started so that a Wine server is already up before any test's program starts.
void prepare_runner() {
    std::string runner = environment_value("TAVRINO_PROGRAM_RUNNER");
    if (!windows_program() || !runner.ends_with("wine")) return;
    run_to_end({"wineserver", "--persistent"});
    run_to_end({runner, "cmd", "/c", "exit"});
}

// Empty when no helper is named; tests check this to fail with a clear message. The runner, if
// any, goes in front, as in program_command.
std::vector<std::string> desktop_helper_command(const std::vector<std::string>& arguments) {
    std::string helper = environment_value("TAVRINO_DESKTOP_HELPER");
    if (helper.empty()) return {};
    std::vector<std::string> command{helper};
    if (std::string runner = environment_value("TAVRINO_PROGRAM_RUNNER"); !runner.empty())
        command.insert(command.begin(), runner);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// The native build is pointed at the file through SSL_CERT_FILE. For the Windows build a helper
// adds the file to the certificate store, so no environment change is returned; a missing or
// failing helper throws.
EnvironmentChanges trust_authority(const std::string& ca_file) {
    if (!windows_program()) return {{"SSL_CERT_FILE", ca_file}};
    std::string helper = environment_value("TAVRINO_TRUST_HELPER");
    if (helper.empty()) throw std::runtime_error("TAVRINO_TRUST_HELPER names no helper for the Windows program");
    std::vector<std::string> command{helper, ca_file};
    std::string runner = environment_value("TAVRINO_PROGRAM_RUNNER");
    if (!runner.empty()) command.insert(command.begin(), runner);
    if (run_to_end(command) != 0)
        throw std::runtime_error(helper + " could not add " + ca_file + " to the certificate store");
    return {};
}

PipeReader::~PipeReader() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

// The descriptor is taken with std::exchange so that the moved-from reader's destructor does not
// close it.
PipeReader::PipeReader(PipeReader&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      line_breaks_(other.line_breaks_),
      text_(std::move(other.text_)),
      ended_(other.ended_) {}

// Closes its own descriptor first; Program::spawn assigns fresh readers over default ones this
// way.
PipeReader& PipeReader::operator=(PipeReader&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
        line_breaks_ = other.line_breaks_;
        text_ = std::move(other.text_);
        ended_ = other.ended_;
    }
    return *this;
}

// Each call makes at most one read of up to 4096 bytes and appends it. False on timeout, on a poll
// error, or at end of stream; the end sets ended_, so later calls return false at once.
bool PipeReader::read_more(std::chrono::steady_clock::time_point deadline) {
    while (!ended_) {
        pollfd waiting{descriptor_, POLLIN, 0};
        int ready = ::poll(&waiting, 1, milliseconds_until(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buffer[4096];
        ssize_t count = ::read(descriptor_, buffer, sizeof buffer);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count <= 0) {
            ended_ = true;
            return false;
        }
        std::size_t old_size = text_.size();
        text_.append(buffer, static_cast<std::size_t>(count));
        if (line_breaks_ == LineBreaks::CrLf) {
            // A CR at the end of the last piece may pair with an LF at the start of this one.
            for (std::size_t at = text_.find("\r\n", old_size ? old_size - 1 : 0); at != std::string::npos;
                 at = text_.find("\r\n", at))
                text_.erase(at, 1);
        }
        return true;
    }
    return false;
}

// Counts line breaks in everything read so far, so `lines` is a total, not a count of new lines.
// On timeout it returns whatever arrived; the reference stays valid only until the next read.
const std::string& PipeReader::read_lines(int lines, Milliseconds within) {
    auto deadline = std::chrono::steady_clock::now() + within;
    while (std::count(text_.begin(), text_.end(), '\n') < lines && read_more(deadline)) {
    }
    return text_;
}

// Matches anywhere in the text kept so far, including text read by earlier calls.
const std::string& PipeReader::read_until(std::string_view part, Milliseconds within) {
    auto deadline = std::chrono::steady_clock::now() + within;
    while (text_.find(part) == std::string::npos && read_more(deadline)) {
    }
    return text_;
}

// Stops at end of stream or at the deadline; the caller cannot tell which.
const std::string& PipeReader::read_to_end(Milliseconds within) {
    auto deadline = std::chrono::steady_clock::now() + within;
    while (read_more(deadline)) {
    }
    return text_;
}

Program::Program(const std::vector<std::string>& arguments, const EnvironmentChanges& environment) {
    std::vector<std::string> argument_texts = program_command();
    argument_texts.insert(argument_texts.end(), arguments.begin(), arguments.end());
    spawn(std::move(argument_texts), environment);
}

Program::Program(const Command& command, const EnvironmentChanges& environment) {
    spawn(command.words, environment);
}

// The pipes are close-on-exec, and the dup2 copies at 1 and 2 are not. The parent closes its write
// ends right after the spawn, so the readers see end of stream once the child and everything it
// started close theirs.
void Program::spawn(std::vector<std::string> argument_texts, const EnvironmentChanges& environment) {
    int output[2];
    int errors[2];
    if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(errors, O_CLOEXEC) != 0) fail("pipe2");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    std::vector<std::string> environment_texts = environment_with(environment);
    auto argv = pointers_to(argument_texts);
    auto envp = pointers_to(environment_texts);
    int spawned = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    ::close(errors[1]);
    auto line_breaks = windows_program() ? PipeReader::LineBreaks::CrLf : PipeReader::LineBreaks::AsWritten;
    // The readers take the read ends before the failure check, so the pipes are still closed when
    // the constructor throws.
    output_ = PipeReader(output[0], line_breaks);
    errors_ = PipeReader(errors[0], line_breaks);
    if (spawned != 0) {
        errno = spawned;
        fail("posix_spawn " + argument_texts[0]);
    }
    // A pidfd becomes readable when the process ends, which lets wait_exit poll for the end with a
    // timeout.
    process_descriptor_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (process_descriptor_ < 0) fail("pidfd_open");
}

// A process whose end wait_exit never saw is killed and reaped, so no test leaves its program
// running.
Program::~Program() {
    if (!status_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (process_descriptor_ >= 0) ::close(process_descriptor_);
}

// Once the end has been seen, the status is kept and returned again. nullopt means the time ran
// out; the status is encoded as in run_to_end.
std::optional<int> Program::wait_exit(Milliseconds within) {
    if (status_) return status_;
    pollfd waiting{process_descriptor_, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(within.count())) <= 0) return std::nullopt;
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) fail("waitpid");
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
}

void Program::send_signal(int signal_number) const {
    ::kill(pid_, signal_number);
}

// The read end is opened first, without blocking: a non-blocking open of the write end fails while
// the FIFO has no reader. The recorder keeps its own write end open so the reader never sees end
// of stream between two runs of the script. The script appends its first argument and a line
// break.
BrowserRecorder::BrowserRecorder(const fs::path& folder) {
    fs::path fifo = folder / "browser.fifo";
    script_ = folder / "browser.sh";
    if (::mkfifo(fifo.c_str(), 0600) != 0) fail("mkfifo");
    reader_ = PipeReader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    write_end_ = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (write_end_ < 0) fail("open fifo");
    std::ofstream(script_) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << fifo.string() << "'\n";
    fs::permissions(script_, fs::perms::owner_all);
}

BrowserRecorder::~BrowserRecorder() {
    if (write_end_ >= 0) ::close(write_end_);
}

// Waits until consumed_ + 1 lines have arrived, then skips the consumed_ lines already returned.
// Example: after one address, it waits for two lines and returns the second. nullopt if that line
// does not arrive in time.
std::optional<std::string> BrowserRecorder::next_address(Milliseconds within) {
    const std::string& text = reader_.read_lines(static_cast<int>(consumed_) + 1, within);
    std::size_t start = 0;
    for (std::size_t line = 0; line < consumed_; ++line) start = text.find('\n', start) + 1;
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) return std::nullopt;
    ++consumed_;
    return text.substr(start, end - start);
}

// With an empty answer the port is only held: connections are never accepted and wait unanswered
// in the queue.
PortHolder::PortHolder(int port, std::string answer) : answer_(std::move(answer)) {
    listener_ = listen_on(port);
    if (listener_ < 0) fail("listen on " + std::to_string(port));
    if (!answer_.empty()) server_ = std::thread([this] { serve(); });
}

PortHolder::~PortHolder() {
    // Wakes the blocked accept.
    ::shutdown(listener_, SHUT_RDWR);
    if (server_.joinable()) server_.join();
    ::close(listener_);
}

void PortHolder::serve() {
    for (;;) {
        int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;
        // Waits up to 5 seconds for the end of the headers, then answers regardless and
        // half-closes; the reader closes the connection at the end of each turn.
        PipeReader request(connection);
        request.read_until("\r\n\r\n", 5s);
        ::send(connection, answer_.data(), answer_.size(), MSG_NOSIGNAL);
        ::shutdown(connection, SHUT_WR);
    }
}

// Content-Length counts the body's bytes. The reason phrase is fixed whatever the code.
std::string http_answer(int code, std::string_view content_type, std::string_view body) {
    return "HTTP/1.1 " + std::to_string(code) + " Whatever\r\nContent-Type: " + std::string(content_type) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

// std::stoi skips the spaces after "Threads:". The result is -1 when no such line is read, as when
// the process is gone.
int thread_count(pid_t process) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

// Returns the first header whose name matches exactly, with case counted.
std::optional<std::string> Answer::header(std::string_view name) const {
    for (const auto& [header_name, value] : headers)
        if (header_name == name) return value;
    return std::nullopt;
}

Answer parse_answer(std::string_view raw) {
    Answer answer;
    std::size_t end = raw.find("\r\n\r\n");
    if (end == std::string_view::npos) return answer;
    std::string_view head = raw.substr(0, end + 2);
    answer.body = raw.substr(end + 4);
    std::size_t line_end = head.find("\r\n");
    answer.status_line = head.substr(0, line_end);
    for (std::size_t start = line_end + 2; start < head.size(); start = line_end + 2) {
        line_end = head.find("\r\n", start);
        std::string_view line = head.substr(start, line_end - start);
        std::size_t colon = line.find(':');
        std::string_view value = line.substr(colon + 1);
        // Exactly one space follows the colon; anything beyond it belongs to the value.
        if (value.starts_with(' ')) value.remove_prefix(1);
        answer.headers.emplace_back(line.substr(0, colon), value);
    }
    return answer;
}

// The Host header names the same port the request is meant for.
std::string get_request(std::string_view target, int port) {
    return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

// The namespace comes first, before InitGoogleTest or any test starts a thread, since a process
// with more than one thread cannot unshare a user namespace. The variable is set before any
// program starts. If isolation fails, the tests still run, on the machine's real ports.
int run_program_tests(int argc, char** argv) {
    bool isolated = isolate_network();
    // Every program this run starts inherits it (other_users_notice says why).
    if (windows_program()) ::setenv("TAVRINO_ALLOW_OTHER_USERS", "1", 1);
    prepare_runner();
    ::testing::InitGoogleTest(&argc, argv);
    if (!isolated) std::fputs("note: no network namespace of our own; using this machine's ports 8781-8790\n", stderr);
    return RUN_ALL_TESTS();
}

}  // namespace tavrino::testing
