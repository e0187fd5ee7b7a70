// desktop_helper: what the tests of the Windows program do inside the Windows session, as the user's
// desktop, the installer or another program would.
//   desktop_helper window open|end|close|end-session
//       finds the program's window by its class (FindWindowW) and sends it the menu's open or end command,
//       WM_CLOSE as the installer does, or the end of the session as Windows does when the user signs out
//   desktop_helper hold FILE MILLISECONDS
//       opens FILE sharing nothing, as a virus scanner or a backup tool may, prints "held", keeps it that
//       long and closes it
//   desktop_helper folder
//       prints the current folder of the program that owns the window (UTF-8, as Windows keeps it)
//   desktop_helper inheritable
//       prints the files that the program owning the window would hand down to a process it starts, one
//       path a line
// Exits 0 when it did what was asked, 1 when it could not, 2 on a wrong command line.
#include <windows.h>
#include <winternl.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows/desktop_window.hpp"

namespace {

namespace platform = tavrino::platform;

constexpr UINT ANSWER_WAIT_MS = 5000;

int send_to_window(std::wstring_view request) {
    HWND window = ::FindWindowW(platform::SESSION_WINDOW_CLASS, nullptr);
    if (!window) {
        std::fputs("desktop_helper: no window of the class TavrinoMain\n", stderr);
        return 1;
    }
    DWORD_PTR answer = 0;
    auto send = [&](UINT message, WPARAM wparam, LPARAM lparam, UINT wait_ms) {
        return ::SendMessageTimeoutW(window, message, wparam, lparam, SMTO_ABORTIFHUNG, wait_ms, &answer) != 0;
    };
    // A program told to end may be gone before its answer comes back: a send that failed because the
    // window no longer exists was delivered.
    auto ending = [&](UINT message, WPARAM wparam) {
        return send(message, wparam, 0, ANSWER_WAIT_MS) || !::IsWindow(window) ? 0 : 1;
    };
    if (request == L"open")
        return send(WM_COMMAND, MAKEWPARAM(platform::OPEN_PAGE_COMMAND, 0), 0, ANSWER_WAIT_MS) ? 0 : 1;
    if (request == L"end") return ending(WM_COMMAND, MAKEWPARAM(platform::END_PROGRAM_COMMAND, 0));
    if (request == L"close") return ending(WM_CLOSE, 0);
    if (request == L"end-session") {
        // Windows asks first; a program that says no holds up the sign-out.
        if (!send(WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, ANSWER_WAIT_MS) || answer != TRUE) {
            std::fputs("desktop_helper: the window did not agree to the end of the session\n", stderr);
            return 1;
        }
        // The window answers only once the program has ended (or after its own bound): a failed send
        // here is the window gone with its process.
        send(WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, 3 * ANSWER_WAIT_MS);
        return 0;
    }
    return 2;
}

int hold(const wchar_t* path, const wchar_t* milliseconds) {
    HANDLE file = ::CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "desktop_helper: cannot hold %ls (error %lu)\n", path, ::GetLastError());
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    ::Sleep(static_cast<DWORD>(std::wcstoul(milliseconds, nullptr, 10)));
    ::CloseHandle(file);
    return 0;
}

void print_utf8(std::wstring_view text) {
    int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fputc('\n', stdout);
}

// The program behind the window, opened for reading its memory and copying its handles.
HANDLE open_program() {
    HWND window = ::FindWindowW(platform::SESSION_WINDOW_CLASS, nullptr);
    DWORD process_id = 0;
    if (window) ::GetWindowThreadProcessId(window, &process_id);
    HANDLE process =
        process_id ? ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_DUP_HANDLE, FALSE, process_id)
                   : nullptr;
    if (!process) std::fputs("desktop_helper: no program with a window of the class TavrinoMain\n", stderr);
    return process;
}

// Windows keeps a process's current folder in its process parameters, which its environment block
// points to; another process reads it from there.
int print_folder() {
    HANDLE process = open_program();
    if (!process) return 1;
    PROCESS_BASIC_INFORMATION basic{};
    ULONG size = 0;
    constexpr std::size_t PARAMETERS_IN_PEB = 0x20;
    constexpr std::size_t CURRENT_FOLDER_IN_PARAMETERS = 0x38;
    void* parameters = nullptr;
    UNICODE_STRING folder{};
    bool read = ::NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, &size) == 0 &&
                ::ReadProcessMemory(process, reinterpret_cast<char*>(basic.PebBaseAddress) + PARAMETERS_IN_PEB,
                                    &parameters, sizeof parameters, nullptr) &&
                ::ReadProcessMemory(process, static_cast<char*>(parameters) + CURRENT_FOLDER_IN_PARAMETERS, &folder,
                                    sizeof folder, nullptr);
    std::wstring text(folder.Length / sizeof(wchar_t), L'\0');
    read = read && ::ReadProcessMemory(process, folder.Buffer, text.data(), folder.Length, nullptr);
    ::CloseHandle(process);
    if (!read) {
        std::fputs("desktop_helper: the program's current folder could not be read\n", stderr);
        return 1;
    }
    print_utf8(text);
    return 0;
}

// One handle of the system-wide list (SystemHandleInformation).
struct HandleEntry {
    ULONG process_id;
    BYTE object_type;
    BYTE flags;  // 0x02: handed down to started processes
    USHORT value;
    void* object;
    ACCESS_MASK access;
};
constexpr BYTE INHERITED = 0x02;

int print_inheritable() {
    HANDLE process = open_program();
    if (!process) return 1;
    DWORD process_id = ::GetProcessId(process);
    std::vector<unsigned char> buffer(1 << 20);
    ULONG needed = 0;
    NTSTATUS status;
    while ((status = ::NtQuerySystemInformation(static_cast<SYSTEM_INFORMATION_CLASS>(SystemHandleInformation),
                                                buffer.data(), static_cast<ULONG>(buffer.size()), &needed)) ==
           static_cast<NTSTATUS>(0xC0000004L))
        buffer.resize(buffer.size() * 2);
    if (status != 0) {
        std::fprintf(stderr, "desktop_helper: the handle list could not be read (0x%lx)\n", status);
        ::CloseHandle(process);
        return 1;
    }
    ULONG count = *reinterpret_cast<ULONG*>(buffer.data());
    auto* entries = reinterpret_cast<HandleEntry*>(buffer.data() + sizeof(void*));
    for (ULONG index = 0; index < count; ++index) {
        const HandleEntry& entry = entries[index];
        if (entry.process_id != process_id || !(entry.flags & INHERITED)) continue;
        HANDLE copy = nullptr;
        if (!::DuplicateHandle(process, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(entry.value)),
                               ::GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
            continue;
        wchar_t path[MAX_PATH * 4] = {};
        if (::GetFileType(copy) == FILE_TYPE_DISK &&
            ::GetFinalPathNameByHandleW(copy, path, static_cast<DWORD>(std::size(path)), 0) > 0)
            print_utf8(path);
        ::CloseHandle(copy);
    }
    ::CloseHandle(process);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring_view command = argc > 1 ? argv[1] : L"";
    if (command == L"window" && argc == 3) return send_to_window(argv[2]);
    if (command == L"hold" && argc == 4) return hold(argv[2], argv[3]);
    if (command == L"folder" && argc == 2) return print_folder();
    if (command == L"inheritable" && argc == 2) return print_inheritable();
    std::fputs(
        "usage: desktop_helper window open|end|close|end-session | hold FILE MILLISECONDS | folder | inheritable\n",
        stderr);
    return 2;
}
