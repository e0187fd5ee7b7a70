// The session window and the notification-area icon. Both belong to one thread with its own message
// loop: a window's messages are delivered only to the thread that made it, and the program's main thread
// is busy serving.
// clang-format off
#include <windows.h>
// clang-format on
#include <shellapi.h>
#include <windowsx.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/desktop.hpp"
#include "platform/windows/desktop_window.hpp"
#include "platform/windows/wide.hpp"

namespace tavrino::platform {

namespace {

constexpr UINT ICON_ID = 1;
constexpr UINT ICON_MESSAGE = WM_APP + 1;
// The icon resource of the executable (packaging/windows/tavrino.rc.in).
constexpr WORD PROGRAM_ICON_RESOURCE = 1;
// After the end of the session Windows ends the process once the window answers; the program's own end
// (the write in progress, then the exit) normally comes well before this.
constexpr DWORD END_OF_SESSION_WAIT_MS = 10000;

// The window whose icon is shown, for removing it from any thread (and from exit_now), and whether the
// icon has gone for good. One lock makes adding and removing whole steps: without it an Explorer restart
// at the end could add the icon back between the removal's check and its deletion, and the icon would
// then outlive the process.
std::mutex icon_lock;
HWND icon_window = nullptr;
bool icon_gone = false;

// A new icon handle each call, for its caller to free; a copy of the stock one when the executable has none.
HICON program_icon(int size_metric) {
    int size = ::GetSystemMetrics(size_metric);
    auto icon = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(PROGRAM_ICON_RESOURCE),
                                                IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    return icon ? icon : ::CopyIcon(::LoadIconW(nullptr, IDI_APPLICATION));
}

NOTIFYICONDATAW icon_identity(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = ICON_ID;
    return data;
}

}  // namespace

// Frees a loaded icon with its owner.
struct IconCloser {
    void operator()(HICON icon) const { ::DestroyIcon(icon); }
};
using LoadedIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconCloser>;

struct DesktopPresence::State {
    DesktopTexts texts;
    TrayIcon icon;
    DesktopCommands commands;
    HWND window = nullptr;
    UINT taskbar_created = 0;
    // Loaded once: the shell copies the picture, and Explorer may announce its taskbar many times.
    LoadedIcon small_icon;
    DWORD last_click_open = 0;
    bool clicked_before = false;
};

namespace {

using State = DesktopPresence::State;

// Adds the icon, or adds it again after Explorer restarted (its notification area then starts empty).
void show_icon(State& state) {
    if (state.icon != TrayIcon::Show) return;
    std::lock_guard guard(icon_lock);
    if (icon_gone) return;
    icon_window = state.window;
    if (!state.small_icon) state.small_icon.reset(program_icon(SM_CXSMICON));
    NOTIFYICONDATAW data = icon_identity(state.window);
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = ICON_MESSAGE;
    data.hIcon = state.small_icon.get();
    std::wstring tooltip = wide(state.texts.tooltip).substr(0, std::size(data.szTip) - 1);
    tooltip.copy(data.szTip, tooltip.size());
    if (!::Shell_NotifyIconW(NIM_ADD, &data) && !::Shell_NotifyIconW(NIM_MODIFY, &data)) return;
    // Version 4: a click arrives as NIN_SELECT and the menu's request as WM_CONTEXTMENU with the position.
    data.uVersion = NOTIFYICON_VERSION_4;
    ::Shell_NotifyIconW(NIM_SETVERSION, &data);
}

void end_program(State& state, EndRequest how) {
    if (state.commands.end_program) state.commands.end_program(how);
}

void run_command(State& state, WORD command) {
    if (command == OPEN_PAGE_COMMAND && state.commands.open_page) state.commands.open_page();
    if (command == END_PROGRAM_COMMAND) end_program(state, EndRequest::Menu);
}

// A double-click is one request to open the page: its first click has already asked.
void open_on_click(State& state) {
    DWORD now = ::GetTickCount();
    bool repeated = state.clicked_before && now - state.last_click_open < ::GetDoubleClickTime();
    state.clicked_before = true;
    state.last_click_open = now;
    if (!repeated) run_command(state, OPEN_PAGE_COMMAND);
}

void show_menu(State& state, int x, int y) {
    HMENU menu = ::CreatePopupMenu();
    if (!menu) return;
    ::AppendMenuW(menu, MF_STRING, OPEN_PAGE_COMMAND, wide(state.texts.open_label).c_str());
    ::AppendMenuW(menu, MF_STRING, END_PROGRAM_COMMAND, wide(state.texts.end_label).c_str());
    ::SetMenuDefaultItem(menu, OPEN_PAGE_COMMAND, FALSE);
    // Without the foreground the menu would not close when the user clicks elsewhere.
    ::SetForegroundWindow(state.window);
    UINT align = ::GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    auto chosen = static_cast<WORD>(
        ::TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | align, x, y, state.window, nullptr));
    ::PostMessageW(state.window, WM_NULL, 0, 0);
    ::DestroyMenu(menu);
    if (chosen) run_command(state, chosen);
}

void on_icon_event(State& state, UINT event, WPARAM position) {
    switch (event) {
        case NIN_SELECT:
        case NIN_KEYSELECT:
        case WM_LBUTTONDBLCLK:
            open_on_click(state);
            break;
        case WM_CONTEXTMENU:
            show_menu(state, GET_X_LPARAM(position), GET_Y_LPARAM(position));
            break;
    }
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* creation = reinterpret_cast<CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* state = reinterpret_cast<State*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!state) return ::DefWindowProcW(window, message, wparam, lparam);
    if (state->taskbar_created != 0 && message == state->taskbar_created) {
        show_icon(*state);
        return 0;
    }
    switch (message) {
        // The window stays: the program ends as a whole, and a second request finds it still there.
        case WM_CLOSE:
            end_program(*state, EndRequest::WindowClosed);
            return 0;
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            if (wparam) {
                end_program(*state, EndRequest::SessionEnd);
                ::Sleep(END_OF_SESSION_WAIT_MS);
            }
            return 0;
        case WM_COMMAND:
            run_command(*state, LOWORD(wparam));
            return 0;
        case ICON_MESSAGE:
            on_icon_event(*state, LOWORD(lparam), wparam);
            return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

// The window's thread: makes the window, reports whether that worked, then serves its messages until
// the process ends.
void run_window(std::shared_ptr<State> state, std::promise<DWORD> made) {
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.hIcon = program_icon(SM_CXICON);
    window_class.hIconSm = program_icon(SM_CXSMICON);
    window_class.lpszClassName = SESSION_WINDOW_CLASS;
    if (!::RegisterClassExW(&window_class)) {
        made.set_value(::GetLastError());
        return;
    }
    state->taskbar_created = ::RegisterWindowMessageW(L"TaskbarCreated");
    // A top-level window, never shown: a message-only window would be neither found by FindWindowW nor
    // told of the end of the session.
    HWND window =
        ::CreateWindowExW(0, SESSION_WINDOW_CLASS, L"Tavrino", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, state.get());
    if (!window) {
        made.set_value(::GetLastError());
        return;
    }
    state->window = window;
    show_icon(*state);
    made.set_value(ERROR_SUCCESS);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

}  // namespace

DesktopPresence::DesktopPresence(DesktopTexts texts, TrayIcon icon, DesktopCommands commands)
    : state_(std::make_shared<State>()) {
    state_->texts = std::move(texts);
    state_->icon = icon;
    state_->commands = std::move(commands);
    std::promise<DWORD> made;
    std::future<DWORD> outcome = made.get_future();
    std::thread(run_window, state_, std::move(made)).detach();
    // Making a window takes milliseconds; a system that cannot make one leaves the program running without.
    if (outcome.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        std::fputs("the session window was not made in time\n", stderr);
    } else if (DWORD error = outcome.get(); error != ERROR_SUCCESS) {
        std::fprintf(stderr, "the session window could not be made: error %lu %s\n", error,
                     system_message(error).c_str());
    }
}

DesktopPresence::~DesktopPresence() {
    remove_icon();
}

void DesktopPresence::remove_icon() {
    remove_notification_icon();
}

void remove_notification_icon() {
    std::lock_guard guard(icon_lock);
    icon_gone = true;
    HWND window = std::exchange(icon_window, nullptr);
    if (!window) return;
    NOTIFYICONDATAW data = icon_identity(window);
    ::Shell_NotifyIconW(NIM_DELETE, &data);
}

}  // namespace tavrino::platform
