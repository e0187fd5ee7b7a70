#pragma once
// Running the real program as a child process and talking raw HTTP to it, for tests that check the
// bytes on the wire and the process's own behaviour (ports, banner, browser, exit status).
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "loopback_connection.hpp"
#include "temporary_folder.hpp"

namespace tavrino::testing {

using namespace std::chrono_literals;
using Milliseconds = std::chrono::milliseconds;

// Name and value; a value of nothing removes the variable.
using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Moves this process (and so every child) into a network namespace of its own, with its own loopback,
// so that the fixed ports are not shared with a copy the developer runs or another test run. Must be
// called before any thread starts. False when the system does not allow it.
bool isolate_network();

// The main of a program-test binary: its own network namespace when it may, the runner prepared, then
// every test.
int run_program_tests(int argc, char** argv);

// The first port of the fixed range that something holds, or nothing when all can be bound.
std::optional<int> first_taken_port();

// The program under test is this build's own, unless TAVRINO_PROGRAM names another one, such as the
// Windows build; TAVRINO_PROGRAM_RUNNER then names what starts it (e.g. "wine"), searched in PATH.
// Each test process needs a Wine prefix of its own (WINEPREFIX), since Wine keeps the program's
// sockets in the prefix's server process, which must live in this process's network namespace.
std::string program_path();
// True when the program is the Windows build.
bool windows_program();

// The line the program prints before its banner when other users are let in: the harness lets them in
// for the Windows program, whose Wine cannot name the owner of a Linux process's socket, so that this
// test process can reach it. Empty for the Linux program, which is tested with the check on.
std::string other_users_notice();

// Under Wine: starts the prefix's server in this network namespace and keeps it up for the whole run,
// with Wine's own services started once. Otherwise every program start after a pause would pay for
// that again, seconds each. Call after isolate_network().
void prepare_runner();

// Runs a command (searched in PATH) to its end with this process's environment; its exit status.
int run_to_end(const std::vector<std::string>& command);

// The Windows build's desktop helper (tests/windows/desktop_helper.cpp, named by TAVRINO_DESKTOP_HELPER)
// with these arguments, started through the runner; empty when no helper is named.
std::vector<std::string> desktop_helper_command(const std::vector<std::string>& arguments);

// What a child needs to trust the test CA in `ca_file` (PEM) for HTTPS. The Windows build verifies
// against the system's certificate store: there the CA is added to the current user's Root store by
// TAVRINO_TRUST_HELPER (run through the runner), and nothing is returned. Elsewhere the program reads
// SSL_CERT_FILE.
EnvironmentChanges trust_authority(const std::string& ca_file);

// Reads a pipe as bytes arrive, without blocking past a deadline.
class PipeReader {
public:
    // `line_breaks` CrLf: the writer ends lines with CR LF (a Windows console program); the text keeps
    // them as LF, so that tests compare lines alike for every build.
    enum class LineBreaks { AsWritten, CrLf };
    explicit PipeReader(int descriptor = -1, LineBreaks line_breaks = LineBreaks::AsWritten)
        : descriptor_(descriptor), line_breaks_(line_breaks) {}
    ~PipeReader();
    PipeReader(PipeReader&& other) noexcept;
    PipeReader& operator=(PipeReader&& other) noexcept;

    // Reads until `lines` line breaks have arrived in all, the writers are gone, or the time is up.
    const std::string& read_lines(int lines, Milliseconds within);
    // Reads until the text holds `part`, the writers are gone, or the time is up.
    const std::string& read_until(std::string_view part, Milliseconds within);
    // Reads until every writer is gone or the time is up.
    const std::string& read_to_end(Milliseconds within);
    const std::string& text() const { return text_; }
    // True once every writer is gone.
    bool ended() const { return ended_; }

private:
    // Reads what arrives within the time left; false once the writers are gone or the time is up.
    bool read_more(std::chrono::steady_clock::time_point deadline);
    int descriptor_;
    LineBreaks line_breaks_;
    std::string text_;
    bool ended_ = false;
};

// The program as a child process with its standard output and error on pipes. Killed (SIGKILL) and
// reaped on destruction when it still runs.
class Program {
public:
    Program(const std::vector<std::string>& arguments, const EnvironmentChanges& environment);
    // Another program in its place, such as a test helper: `words` as they are, the first searched in PATH.
    struct Command {
        std::vector<std::string> words;
    };
    Program(const Command& command, const EnvironmentChanges& environment);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The exit status once the process has ended within the time, or nothing while it still runs.
    // Death by a signal reads as 128 plus the signal's number.
    std::optional<int> wait_exit(Milliseconds within);
    void send_signal(int signal_number) const;

    PipeReader& output() { return output_; }
    PipeReader& errors() { return errors_; }
    pid_t pid() const { return pid_; }

private:
    void spawn(std::vector<std::string> argument_texts, const EnvironmentChanges& environment);
    pid_t pid_ = -1;
    int process_descriptor_ = -1;
    std::optional<int> status_;
    PipeReader output_;
    PipeReader errors_;
};

// A $BROWSER stand-in: a script that writes the address it was given into a FIFO that the test reads.
class BrowserRecorder {
public:
    explicit BrowserRecorder(const std::filesystem::path& folder);
    ~BrowserRecorder();
    BrowserRecorder(const BrowserRecorder&) = delete;
    BrowserRecorder& operator=(const BrowserRecorder&) = delete;
    std::string script() const { return script_.string(); }
    // The next address the program opened, or nothing when none came within the time.
    std::optional<std::string> next_address(Milliseconds within);

private:
    std::filesystem::path script_;
    // Held open so that the FIFO never reads as ended between two browser starts.
    int write_end_ = -1;
    PipeReader reader_;
    std::size_t consumed_ = 0;
};

// Another program on a fixed port: it listens and either never answers or answers every connection
// with the given bytes (after reading the request's header) and closes it.
class PortHolder {
public:
    // `answer` empty: the connection is accepted by the system but nothing is ever read or written.
    PortHolder(int port, std::string answer);
    ~PortHolder();
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

private:
    void serve();
    int listener_ = -1;
    std::string answer_;
    std::thread server_;
};

// An HTTP/1.1 answer as another program would send it.
std::string http_answer(int code, std::string_view content_type, std::string_view body);

// The number of threads a process runs now.
int thread_count(pid_t process);

struct Answer {
    std::string status_line;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<std::string> header(std::string_view name) const;
};

// Splits raw answer bytes at the first empty line; the header block must use CRLF.
Answer parse_answer(std::string_view raw);

// A GET request with the Host header the program's own page sends.
std::string get_request(std::string_view target, int port = 8781);

}  // namespace tavrino::testing
