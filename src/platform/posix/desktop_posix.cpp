#include "platform/desktop.hpp"

namespace tavrino::platform {

// A POSIX desktop offers no common notification area nor a session window to end a program through;
// the program ends by an interrupt or a signal there.
struct DesktopPresence::State {};

DesktopPresence::DesktopPresence(DesktopTexts, TrayIcon, DesktopCommands) {}

DesktopPresence::~DesktopPresence() = default;

void DesktopPresence::remove_icon() {}

}  // namespace tavrino::platform
