// desktop_helper: what the tests of the Windows program do inside the Windows session, as the user's
// desktop, the installer or another program would.
//   desktop_helper window open|end|close|end-session
//       finds the program's window by its class (FindWindowW) and sends it the menu's open or end command,
//       WM_CLOSE as the installer does, or the end of the session as Windows does when the user signs out
//   desktop_helper hold FILE MILLISECONDS
//       opens FILE sharing nothing, as a virus scanner or a backup tool may, prints "held", keeps it that
//       long and closes it
// Exits 0 when it did what was asked, 1 when it could not, 2 on a wrong command line.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string_view>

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

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring_view command = argc > 1 ? argv[1] : L"";
    if (command == L"window" && argc == 3) return send_to_window(argv[2]);
    if (command == L"hold" && argc == 4) return hold(argv[2], argv[3]);
    std::fputs("usage: desktop_helper window open|end|close|end-session | hold FILE MILLISECONDS\n", stderr);
    return 2;
}
