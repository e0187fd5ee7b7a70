#pragma once
// The program's lifecycle once the settings are fixed: output redirection, the running-copy probe and
// the port walk, the banner, the browser, the idle watchdog and the serve loop.
#include <chrono>
#include <string>

#include "server/http_server.hpp"

namespace tavrino::app {

enum class Browser { Open, LeaveClosed };
// The packaged program always ends itself when the page has gone; a development run only when asked.
enum class IdleExit { WhenPackaged, Always };

// Runs the program and returns its exit status: 0 after handing over to a running copy or after the serve
// loop ended (an interrupt, or the desktop's end command: the menu, WM_CLOSE, the end of the session),
// 1 when no port could be bound. After the serve loop it returns holding the file-store lock, so that
// the process ends with no record write under way.
int main(Browser browser, IdleExit idle_exit);

// True when a copy of this program answers /api/ping on that port. Never throws.
bool already_running(int port);

// Sends standard output and standard error of a packaged run to client.log in the data directory.
void _quiet_output();

// How the program was ended, as the log's last line tells it.
enum class EndHow { Menu, WindowClosed, SessionEnd, Idle, Interrupt };

// The log's last line: the local date and time and how, ended by a line break.
std::string end_line(EndHow how, std::chrono::system_clock::time_point when);

// Writes the end line for now to standard output (the log, in a packaged run).
void write_end_line(EndHow how);

// "http://127.0.0.1:8781", nothing after the port.
std::string page_address(int port);

// What the console (or the log) says when the browser could not be opened: the address to type in.
std::string browser_failure_message(const std::string& address);

// The five banner lines, each ended by a line break.
std::string banner(const std::string& address);

// The server's read time-outs and its cap on connections served at once, the cap from the descriptors the
// process may hold. A development build lets tests shorten the time-outs through TAVRINO_READ_TIMES
// ("<head> <body>", in seconds); the packaged program never does.
server::ServerOptions server_options(std::size_t descriptor_limit);

struct IdleTimes {
    std::chrono::duration<double> period{60.0};
    double limit_seconds = 0;
};

// The watchdog's period and limit: 60 s and IDLE_EXIT. A development build lets tests shorten both
// through TAVRINO_IDLE_TIMES ("<period> <limit>", in seconds); the packaged program never does.
IdleTimes idle_times();

// Strictly older than the limit: a request exactly `limit_seconds` ago still counts.
bool idle_expired(double now, double last_seen, double limit_seconds);

// Checks LAST_SEEN once per period and ends the process with status 0 once it is too old.
[[noreturn]] void _idle_watch(IdleTimes times);

// Memory freed in a burst that no request announced (thousands of connections ending) goes back to the
// system within this period; a dashboard load gives its own back as it ends.
constexpr std::chrono::seconds MEMORY_CHECK_PERIOD{2};
[[noreturn]] void _memory_watch();

}  // namespace tavrino::app
