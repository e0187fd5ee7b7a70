// The notification-area icon, against a stand-in notification area: Wine's shell hands every icon request
// to the top-level window of the class "Shell_TrayWnd" as WM_COPYDATA whose dwData is the request.
// clang-format off
#include <windows.h>
// clang-format on
#include <gtest/gtest.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/windows/desktop_window.hpp"

namespace platform = tavrino::platform;

namespace {

constexpr wchar_t TRAY_CLASS[] = L"Shell_TrayWnd";

// Records the icon requests it is sent, on a window thread of its own, for the test's whole length.
class StandInTray {
public:
    StandInTray() {
        std::promise<HWND> made;
        auto window = made.get_future();
        thread_ = std::thread([this, &made] { run(made); });
        window_ = window.get();
    }
    ~StandInTray() {
        if (window_) ::PostMessageW(window_, WM_CLOSE, 0, 0);
        thread_.join();
    }
    bool ready() const { return window_ != nullptr; }
    int count(DWORD request) {
        std::lock_guard guard(lock_);
        return static_cast<int>(std::count(requests_.begin(), requests_.end(), request));
    }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* tray = reinterpret_cast<StandInTray*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WM_COPYDATA && tray) {
            std::lock_guard guard(tray->lock_);
            tray->requests_.push_back(static_cast<DWORD>(reinterpret_cast<COPYDATASTRUCT*>(lparam)->dwData));
            return TRUE;
        }
        if (message == WM_CLOSE) {
            ::DestroyWindow(window);
            return 0;
        }
        if (message == WM_DESTROY) ::PostQuitMessage(0);
        return ::DefWindowProcW(window, message, wparam, lparam);
    }

    void run(std::promise<HWND>& made) {
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = procedure;
        window_class.hInstance = ::GetModuleHandleW(nullptr);
        window_class.lpszClassName = TRAY_CLASS;
        ::RegisterClassW(&window_class);
        HWND window = ::CreateWindowExW(0, TRAY_CLASS, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                        window_class.hInstance, nullptr);
        if (window) ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        made.set_value(window);
        if (!window) return;
        MSG message;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
    }

    std::thread thread_;
    HWND window_ = nullptr;
    std::mutex lock_;
    std::vector<DWORD> requests_;
};

// Explorer announces a new taskbar (after a restart) to every top-level window; the icon comes back then,
// but never once it was removed at the program's end (exit_now removes it from whatever thread ends the
// program while the window's thread may be handling that announcement).
TEST(NotificationIcon, ComesBackWhenTheTaskbarIsMadeAgainButNeverAfterItsRemovalAtTheEnd) {
    if (::FindWindowW(TRAY_CLASS, nullptr)) GTEST_SKIP() << "a notification area runs already";
    StandInTray tray;
    ASSERT_TRUE(tray.ready());
    platform::DesktopPresence desktop({"타브리노", "열기", "종료"}, platform::TrayIcon::Show, {});
    HWND window = ::FindWindowW(platform::SESSION_WINDOW_CLASS, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(tray.count(NIM_ADD), 1);
    // Sent, so the window has handled it (and the shell told the tray) before the call returns.
    const UINT taskbar_created = ::RegisterWindowMessageW(L"TaskbarCreated");
    ::SendMessageW(window, taskbar_created, 0, 0);
    EXPECT_EQ(tray.count(NIM_ADD), 2);

    platform::remove_notification_icon();
    EXPECT_EQ(tray.count(NIM_DELETE), 1);
    ::SendMessageW(window, taskbar_created, 0, 0);
    EXPECT_EQ(tray.count(NIM_ADD), 2);
}

}  // namespace
