#pragma once
// The program's presence in the user's desktop session. On Windows: a hidden top-level window of the class
// "TavrinoMain", on a thread of its own with its own message loop, through which the user, the installer
// and Windows itself ask the program to end (the menu's end command, WM_CLOSE, signing out or shutting
// down); and, when asked for, an icon in the notification area whose click opens the page and whose menu
// opens the page or ends the program. Elsewhere there is no such session and nothing is shown.
//
// Not guaranteed: the icon needs a notification area. When the shell has none yet (early at sign-in, or
// while Explorer restarts) the icon appears once the shell announces its taskbar; until then the window
// alone answers.
#include <functional>
#include <memory>
#include <string>

namespace tavrino::platform {

enum class TrayIcon { Show, None };

// What the icon shows, in UTF-8.
struct DesktopTexts {
    std::string tooltip;
    std::string open_label;  // the menu's command that opens the page
    std::string end_label;   // the menu's command that ends the program
};

// Which way the desktop asked the program to end.
enum class EndRequest {
    Menu,          // the icon menu's end command (WM_COMMAND)
    WindowClosed,  // WM_CLOSE, as the installer sends it
    SessionEnd,    // the user signs out, or Windows shuts down
};

struct DesktopCommands {
    // A click on the icon, or its menu's open command. Runs on the window's thread: hand long work on.
    std::function<void()> open_page;
    // The menu's end command, WM_CLOSE, or the end of the session. Runs on the window's thread, and may
    // run more than once; after the end of the session the window's thread waits for the process to end.
    std::function<void(EndRequest)> end_program;
};

class DesktopPresence {
public:
    // Makes the window (and shows the icon) and returns once the window exists, so that an end request
    // finds it from then on.
    DesktopPresence(DesktopTexts texts, TrayIcon icon, DesktopCommands commands);
    // Takes the icon away. The window's thread stays until the process ends: it may be running a command.
    ~DesktopPresence();
    DesktopPresence(const DesktopPresence&) = delete;
    DesktopPresence& operator=(const DesktopPresence&) = delete;

    // Takes the icon away now, from any thread.
    void remove_icon();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace tavrino::platform
