#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "errors/errors.hpp"
#include "platform/platform.hpp"
#include "platform/posix/file_descriptor.hpp"

extern char** environ;

namespace tavrino::platform {

namespace {

// True once standard output and error go to the log.
std::atomic<bool> output_redirected{false};

// What a child starts with: the standard streams and nothing else of ours. Asio's sockets carry no
// close-on-exec flag (an accepted connection, a service call's socket), and a browser that kept one would
// hold the port or the log after the program ended. A child's output never goes to the log.
class ChildFiles {
public:
    ChildFiles() {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
        if (output_redirected) {
            ::posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            ::posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        }
    }
    ~ChildFiles() { ::posix_spawn_file_actions_destroy(&actions_); }
    ChildFiles(const ChildFiles&) = delete;
    ChildFiles& operator=(const ChildFiles&) = delete;
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

bool spawn_detached(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    ChildFiles files;
    if (posix_spawnp(&child, argv[0], files.get(), nullptr, argv.data(), environ) != 0) return false;
    // Reap it on a thread of its own would be more than the browser needs; a short wait avoids zombies
    // for launchers that return at once, and a browser that keeps running is left alone.
    int status = 0;
    for (int i = 0; i < 20; ++i) {
        if (::waitpid(child, &status, WNOHANG) != 0) break;
        ::usleep(50'000);
    }
    return true;
}

}  // namespace

bool open_browser(const std::string& address) {
    if (auto browser = environment_variable("BROWSER")) return spawn_detached({*browser, address});
    return spawn_detached({"xdg-open", address}) || spawn_detached({"open", address});
}

bool set_current_folder(const std::string& path) {
    return ::chdir(path.c_str()) == 0;
}

std::string home_folder() {
    if (auto home = environment_variable("HOME")) return *home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return ".";
}

std::string host_name() {
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0) return {};
    return buffer;
}

std::string executable_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

void create_private_directories(const std::string& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return;
    std::filesystem::path target(path);
    std::filesystem::path partial;
    for (const auto& part : target) {
        partial /= part;
        if (partial.empty() || std::filesystem::is_directory(partial, error)) continue;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) throw FileError(last_error_text(partial.string()));
    }
    if (!std::filesystem::is_directory(path, error)) {
        errno = EEXIST;
        throw FileError(last_error_text(path));
    }
}

void write_file(const std::string& path, std::string_view bytes) {
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (file.get() < 0) throw FileError(last_error_text(path));
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t count = ::write(file.get(), bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            throw FileError(last_error_text(path));
        }
        written += static_cast<std::size_t>(count);
    }
    // A power cut must leave the old or the new file, never an empty one.
    if (::fsync(file.get()) != 0) throw FileError(last_error_text(path));
    if (::close(file.release()) != 0) throw FileError(last_error_text(path));
}

void write_and_replace(const std::string& temporary, const std::string& target, std::string_view bytes) {
    write_file(temporary, bytes);
    if (::rename(temporary.c_str(), target.c_str()) != 0) throw FileError(last_error_text(target));
    std::string folder = std::filesystem::path(target).parent_path().string();
    FileDescriptor directory(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) ::fsync(directory.get());
}

FileContent read_file(const std::string& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {FileContent::Outcome::Missing, {}, {}};
        return {FileContent::Outcome::Unreadable, {}, last_error_text(path)};
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return {FileContent::Outcome::Unreadable, {}, last_error_text(path)};
    if (S_ISDIR(status.st_mode)) return {FileContent::Outcome::Unreadable, {}, error_text(EISDIR, path)};
    std::string bytes;
    if (status.st_size > 0) bytes.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            return {FileContent::Outcome::Unreadable, {}, last_error_text(path)};
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return {FileContent::Outcome::Read, std::move(bytes), {}};
}

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

std::string error_text(int error_code, const std::string& path) {
    return "[Errno " + std::to_string(error_code) + "] " + std::strerror(error_code) + ": '" + path + "'";
}

std::string last_error_text(const std::string& path) {
    return error_text(errno, path);
}

std::string_view line_break() {
    return "\n";
}

bool redirect_output(const std::string& log_path) {
    int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    bool opened = log >= 0;
    if (!opened) log = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (log < 0) return false;
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(log, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    ::close(log);
    output_redirected = true;
    // Every completed line reaches the file at once.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::setvbuf(stderr, nullptr, _IOLBF, 0);
    return opened;
}

bool prepare_listening_socket(std::uintptr_t socket) {
    // On Linux SO_REUSEADDR only lets a bind pass over connections in TIME_WAIT; a port with a listener
    // still refuses, wildcard or not. (BSD lets a specific address pass over a wildcard listener, and
    // Windows needs SO_EXCLUSIVEADDRUSE and never SO_REUSEADDR: both need their own files here.)
    int enable = 1;
    int descriptor = static_cast<int>(socket);
    return ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &enable, sizeof enable) == 0 &&
           ::fcntl(descriptor, F_SETFD, FD_CLOEXEC) == 0;
}

void keep_socket_from_children(std::uintptr_t socket) {
    ::fcntl(static_cast<int>(socket), F_SETFD, FD_CLOEXEC);
}

void exit_now(int status) {
    std::_Exit(status);
}

void use_utf8_console() {}

std::tm local_time(std::time_t moment) {
    std::tm result{};
    ::localtime_r(&moment, &result);
    return result;
}

}  // namespace tavrino::platform
