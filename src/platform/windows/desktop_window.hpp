#pragma once
// What other programs address in the session window: its class, which the installer finds with
// FindWindowW to send WM_CLOSE, and the menu's command identifiers (WM_COMMAND).
#include <windows.h>

namespace tavrino::platform {

inline constexpr wchar_t SESSION_WINDOW_CLASS[] = L"TavrinoMain";
inline constexpr WORD OPEN_PAGE_COMMAND = 1;
inline constexpr WORD END_PROGRAM_COMMAND = 2;

// Takes the process's notification-area icon away, if it has one; safe from any thread. An icon whose
// process ended without this stays in the notification area until the pointer passes over it.
void remove_notification_icon();

}  // namespace tavrino::platform
