// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on
#include <fcntl.h>
#include <io.h>
#include <objbase.h>
#include <sddl.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "errors/errors.hpp"
#include "platform/platform.hpp"
#include "platform/windows/desktop_window.hpp"
#include "platform/windows/wide.hpp"

namespace tavrino::platform {

namespace {

// Closes a handle on every path out of a function.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (valid()) ::CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE get() const { return handle_; }
    HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

private:
    HANDLE handle_;
};

// The console's code page before use_utf8_console; 0 while unchanged.
std::atomic<UINT> console_code_page{0};

bool is_directory(const std::wstring& path) {
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The access list of a private folder in SDDL: full control for the user running the program and for
// the system, nothing inherited from above; files and folders inside take the same.
std::wstring private_access_list() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    Handle token_handle(token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
    wchar_t* user = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &user)) return {};
    std::wstring list = L"D:P(A;OICI;FA;;;" + std::wstring(user) + L")(A;OICI;FA;;;SY)";
    ::LocalFree(user);
    return list;
}

// A folder only its owner (and the system) may use, like mode 0700 elsewhere.
bool create_private_directory(const std::wstring& path) {
    static const std::wstring access_list = private_access_list();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (access_list.empty() || !::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                                   access_list.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return ::CreateDirectoryW(path.c_str(), nullptr) != 0;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    BOOL created = ::CreateDirectoryW(path.c_str(), &attributes);
    DWORD error = ::GetLastError();
    ::LocalFree(descriptor);
    ::SetLastError(error);
    return created != 0;
}

bool sharing_conflict(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// Another program (a virus scanner, a backup tool) may hold a record file for a moment without sharing
// it. Reading a file, creating one and replacing one all ride that out by this one rule: `attempt`
// (which answers ERROR_SUCCESS or the system's error) is tried up to 11 times, pausing 20 ms longer
// each time (1.1 s in all), for as long as it fails with such a conflict; a folder in the file's place
// never passes. Answers the last error.
template <typename Attempt>
DWORD retry_while_held(const std::wstring& path, Attempt attempt) {
    constexpr int TRIES = 11;
    for (int tries = 1;; ++tries) {
        DWORD error = attempt();
        if (error == ERROR_SUCCESS || tries == TRIES || !sharing_conflict(error) || is_directory(path)) return error;
        ::Sleep(20u * static_cast<DWORD>(tries));
    }
}

// Opens a file as given, within the rule above; an invalid handle with the error when it cannot.
std::pair<HANDLE, DWORD> open_file(const std::wstring& path, DWORD access, DWORD sharing, DWORD disposition) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD error = retry_while_held(path, [&] {
        handle = ::CreateFileW(path.c_str(), access, sharing, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        return handle == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
    });
    return {handle, error};
}

// The whole content of an open file into `bytes`; the system's error when a read fails.
DWORD read_whole(HANDLE file, std::string& bytes) {
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(file, &size) && size.QuadPart > 0) bytes.reserve(static_cast<std::size_t>(size.QuadPart));
    char buffer[65536];
    for (;;) {
        DWORD count = 0;
        if (!::ReadFile(file, buffer, sizeof buffer, &count, nullptr)) return ::GetLastError();
        if (count == 0) return ERROR_SUCCESS;
        bytes.append(buffer, count);
    }
}

// The current folder a started browser gets. Windows will not rename or remove a folder that some process
// has as its current folder, and a browser the program started may run for days: handed the program's own
// current folder (the data folder) it would stop "delete the records too" at an uninstall, and the program
// folder it would stop an update. The user's profile folder outlives both.
std::wstring neutral_folder() {
    if (auto profile = environment_variable("USERPROFILE"); profile && is_directory(wide(*profile)))
        return wide(*profile);
    wchar_t system[MAX_PATH] = {};
    UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(system, length) : std::wstring();
}

// Keeps a handle out of the processes the program starts.
void keep_from_children(HANDLE handle) {
    if (handle && handle != INVALID_HANDLE_VALUE) ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
}

}  // namespace

bool open_browser(const std::string& address) {
    // The shell may hand the address to its handler through COM, which the calling thread must have.
    HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    std::wstring folder = neutral_folder();
    auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", wide(address).c_str(), nullptr,
                                                            folder.empty() ? nullptr : folder.c_str(), SW_SHOWNORMAL));
    if (SUCCEEDED(com)) ::CoUninitialize();
    // Values above 32 mean success; the rest are error numbers.
    return result > 32;
}

bool set_current_folder(const std::string& path) {
    return ::SetCurrentDirectoryW(wide(path).c_str()) != 0;
}

std::string home_folder() {
    if (auto profile = environment_variable("USERPROFILE")) return *profile;
    auto drive = environment_variable("HOMEDRIVE");
    auto path = environment_variable("HOMEPATH");
    if (drive && path) return *drive + *path;
    return ".";
}

std::string host_name() {
    // The network host name, as gethostname gives it elsewhere (GetComputerNameW would give the NetBIOS
    // name: upper case and at most 15 characters). Winsock must be started for the call.
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return {};
    wchar_t buffer[256] = {};
    bool named = ::GetHostNameW(buffer, static_cast<int>(std::size(buffer))) == 0;
    ::WSACleanup();
    return named ? narrow(buffer) : std::string();
}

std::string executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        // A full buffer means the path may have been cut; try again with more room.
        if (length < buffer.size()) return narrow(std::wstring_view(buffer.data(), length));
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

void create_private_directories(const std::string& path) {
    std::wstring target = wide(path);
    if (is_directory(target)) return;
    // Each prefix that ends before a separator, from the root down (a drive "C:" or a share's "\\host"
    // is not created, only tested).
    for (std::size_t at = 0; at <= target.size(); ++at) {
        if (at < target.size() && target[at] != L'\\' && target[at] != L'/') continue;
        std::wstring partial = target.substr(0, at);
        if (partial.empty() || partial.back() == L':' || partial == L"\\\\" || is_directory(partial)) continue;
        if (!create_private_directory(partial) && ::GetLastError() != ERROR_ALREADY_EXISTS && at == target.size())
            throw FileError(last_error_text(narrow(partial)));
    }
    if (!is_directory(target)) {
        ::SetLastError(ERROR_ALREADY_EXISTS);
        throw FileError(last_error_text(path));
    }
}

void write_file(const std::string& path, std::string_view bytes) {
    auto [opened, error] = open_file(wide(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_ALWAYS);
    Handle file(opened);
    if (!file.valid()) throw FileError(error_text(static_cast<int>(error), path));
    std::size_t written = 0;
    while (written < bytes.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
        DWORD count = 0;
        if (!::WriteFile(file.get(), bytes.data() + written, chunk, &count, nullptr))
            throw FileError(last_error_text(path));
        written += count;
    }
    // A power cut must leave the old or the new file, never an empty one.
    if (!::FlushFileBuffers(file.get())) throw FileError(last_error_text(path));
    if (!::CloseHandle(file.release())) throw FileError(last_error_text(path));
}

void write_and_replace(const std::string& temporary, const std::string& target, std::string_view bytes) {
    write_file(temporary, bytes);
    std::wstring temporary_path = wide(temporary);
    std::wstring target_path = wide(target);
    DWORD error = retry_while_held(target_path, [&] {
        return ::MoveFileExW(temporary_path.c_str(), target_path.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                   ? ERROR_SUCCESS
                   : ::GetLastError();
    });
    if (error != ERROR_SUCCESS) throw FileError(error_text(static_cast<int>(error), target));
}

FileContent read_file(const std::string& path) {
    std::wstring file_path = wide(path);
    std::string bytes;
    // A read that fails half-way (a byte range locked by the holder) starts again from the beginning.
    DWORD error = retry_while_held(file_path, [&] {
        bytes.clear();
        Handle file(::CreateFileW(file_path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        return file.valid() ? read_whole(file.get(), bytes) : ::GetLastError();
    });
    if (error == ERROR_SUCCESS) return {FileContent::Outcome::Read, std::move(bytes), {}};
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {FileContent::Outcome::Missing, {}, {}};
    return {FileContent::Outcome::Unreadable, {}, error_text(static_cast<int>(error), path)};
}

std::optional<std::string> environment_variable(const char* name) {
    std::wstring wide_name = wide(name);
    std::wstring value(256, L'\0');
    for (;;) {
        DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) return std::nullopt;  // not set, or set to the empty text
        if (length < value.size()) return narrow(std::wstring_view(value.data(), length));
        value.resize(length);  // the length asked for, which counts the terminating zero
    }
}

std::string error_text(int error_code, const std::string& path) {
    std::string sentence = system_message(static_cast<unsigned long>(error_code));
    if (sentence.empty()) sentence = "Unknown error";
    return "[WinError " + std::to_string(error_code) + "] " + sentence + ": '" + path + "'";
}

std::string last_error_text(const std::string& path) {
    return error_text(static_cast<int>(::GetLastError()), path);
}

std::string_view line_break() {
    return "\r\n";
}

bool redirect_output(const std::string& log_path) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::wstring path = wide(log_path);
    // A program without a console has no usable standard streams; reopening gives it real ones.
    bool opened = ::_wfreopen(path.c_str(), L"ab", stdout) != nullptr;
    if (!opened && !::_wfreopen(L"NUL", L"wb", stdout)) return false;
    // One open file behind both streams, so that their lines interleave in the order written.
    if (!::_wfreopen(L"NUL", L"wb", stderr)) return false;
    ::_dup2(::_fileno(stdout), ::_fileno(stderr));
    // The C runtime opens and duplicates handles inheritable: a process the program starts would keep the
    // log open, and removing the records would leave it behind.
    auto output = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stdout)));
    auto errors = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stderr)));
    keep_from_children(output);
    keep_from_children(errors);
    ::SetStdHandle(STD_OUTPUT_HANDLE, output);
    ::SetStdHandle(STD_ERROR_HANDLE, errors);
    // The C runtime here treats line buffering as full buffering; with no buffer every print reaches the
    // file at once, and the program prints whole lines.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return opened;
}

bool prepare_listening_socket(std::uintptr_t socket) {
    // A port on which another program listens must refuse the bind. SO_REUSEADDR would let the bind pass
    // (and together with SO_EXCLUSIVEADDRUSE it fails), so this is the only option set.
    // Sockets are made inheritable, and a started process must not keep the port. Best effort: a layered
    // network provider may refuse handle flags, which is no reason to refuse the port.
    keep_from_children(reinterpret_cast<HANDLE>(socket));
    BOOL enable = TRUE;
    return ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                        reinterpret_cast<const char*>(&enable), sizeof enable) == 0;
}

void keep_socket_from_children(std::uintptr_t socket) {
    keep_from_children(reinterpret_cast<HANDLE>(socket));
}

void exit_now(int status) {
    // The icon would stay in the notification area until the pointer passes over it, and the console
    // would keep the code page the program set.
    remove_notification_icon();
    if (UINT code_page = console_code_page.exchange(0)) ::SetConsoleOutputCP(code_page);
    // No DLL detach, no waiting for the other threads: they may hold locks the clean-up would need.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
    ::ExitProcess(static_cast<UINT>(status));
}

void use_utf8_console() {
    UINT previous = ::GetConsoleOutputCP();
    // No console (the packaged build), or one that already speaks UTF-8: nothing to change or restore.
    if (previous == 0 || previous == CP_UTF8) return;
    if (::SetConsoleOutputCP(CP_UTF8)) console_code_page.store(previous);
}

std::tm local_time(std::time_t moment) {
    std::tm result{};
    ::localtime_s(&result, &moment);
    return result;
}

}  // namespace tavrino::platform
