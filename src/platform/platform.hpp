#pragma once
// The operating-system seam. Everything the program asks of the OS goes through here;
// posix/ holds the implementation built and tested now, windows/ the one that ships.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace tavrino::platform {

// Opens the user's default browser on an address. False when the system refused the hand-off (no
// browser to start); whether the browser then shows the page is not known here. The browser gets none of
// the program's files or sockets (the log included), and its current folder is never the program folder:
// on Windows the user's profile folder (the system folder when there is none), elsewhere the program's own
// current folder.
bool open_browser(const std::string& address);

// Makes `path` the process's current folder. False when the system refused.
bool set_current_folder(const std::string& path);

std::string home_folder();
std::string host_name();
// The running executable's path as the OS records it (not argv[0]).
std::string executable_path();

// Creates a directory and its missing parents, private to the user. Throws FileError.
void create_private_directories(const std::string& path);

// Makes `bytes` the whole content of the file at `path` and forces them to disk. Throws FileError.
void write_file(const std::string& path, std::string_view bytes);

// Writes bytes to `temporary` as write_file does, then renames it over `target` in one step, replacing
// an existing target. Throws FileError; on failure the target keeps its content. When the rename fails the
// temporary file remains, holding the change that did not land. After the rename the POSIX backend also
// asks for the folder entry to reach the disk; that last step is best effort and its failure is ignored,
// since the replace itself has happened and cannot be taken back. The Windows backend retries a target
// held by another program for a moment before it fails.
void write_and_replace(const std::string& temporary, const std::string& target, std::string_view bytes);

// What reading a whole file found. Readers share the file for reading, writing and deleting and hold it
// only while they read; on Windows a replace that meets one open waits for it (see write_and_replace).
struct FileContent {
    enum class Outcome { Missing, Unreadable, Read };
    Outcome outcome = Outcome::Missing;
    std::string bytes;   // the whole file, when read
    std::string reason;  // the system's reason, when unreadable (error_text form)
};
FileContent read_file(const std::string& path);

// An environment variable as UTF-8; nothing when it is not set or set to the empty text.
std::optional<std::string> environment_variable(const char* name);

// The text of a failed system call on a path, in one form everywhere: "[Errno N] <the system's
// sentence>: '<path>'" (on Windows "[WinError N] ..." with the system's own error number).
std::string error_text(int error_code, const std::string& path);
// The same for the calling thread's last error (errno; GetLastError on Windows).
std::string last_error_text(const std::string& path);

// The platform's text line break for record files.
std::string_view line_break();

// Sends standard output and standard error to the end of a file, line-buffered. The file is not handed
// down to processes the program starts. Returns false (output then goes to the null device) when the
// file cannot be opened.
bool redirect_output(const std::string& log_path);

// Sets the options of a listening socket before it is bound: a port on which another program listens
// must fail to bind, while a port whose earlier connections of ours linger (TIME_WAIT) may be bound
// again at once. The socket is not handed down to processes the program starts. Returns false when an
// option cannot be set.
bool prepare_listening_socket(std::uintptr_t socket);

// An accepted connection is not handed down to processes the program starts either (a browser started
// while it is open would keep the client waiting for its close). Best effort, like the listening socket's.
void keep_socket_from_children(std::uintptr_t socket);

// Lets the process hold as many open descriptors (handles) as the system allows it, and returns how many
// that is now; SIZE_MAX when the system sets no such limit. Failing to raise it is not an error: the
// limit in force is returned.
std::size_t raise_descriptor_limit();

// Ends the process at once: no clean-up, no waiting for threads. On Windows the process's notification-area
// icon and the console's code page (see use_utf8_console) are put back first.
[[noreturn]] void exit_now(int status);

// Lets a console show the UTF-8 the program prints (Windows; elsewhere consoles take UTF-8 as it is).
// The console's own code page comes back at exit_now, so the console the program was started from is
// left as it was. Nothing happens without a console.
void use_utf8_console();

// The machine's local date and time for a moment.
std::tm local_time(std::time_t moment);

}  // namespace tavrino::platform
