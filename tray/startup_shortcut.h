#pragma once
#include "common/win32.h"
#include "tray/startup_rules.h"

#include <functional>
#include <string>
#include <string_view>

// "Автозапуск с Windows": the program's shortcut in the user's Startup folder. User-interface
// thread, with COM initialised.
namespace tray {

// Where the shortcut lives and what it starts, as the main window keeps them.
struct StartupShortcut {
    std::wstring path;     // empty when the Startup folder cannot be had
    std::wstring program;  // empty when the program's path is too long
};

// The Startup folder, made when missing, + "\Vexa Recorder.lnk"; empty when there is none.
std::wstring startupShortcutLocation();

// One of shortcutAbsent … shortcutUnknown; looks, never changes anything.
int shortcutState(const StartupShortcut& shortcut);

// Writes the program's shortcut at `shortcut.path`, starting `target`.
bool createStartupShortcut(const StartupShortcut& shortcut, const std::wstring& target);

// True when the shortcut is written and reads back as on.
bool enableAutostart(const StartupShortcut& shortcut);

struct AutostartHost {
    HWND owner = nullptr;
    std::function<void()> refresh;
    // Shows a warning; when empty, a message box on `owner` with the autostart caption.
    std::function<void(std::wstring_view text)> warn;
};

// The user's switch. `autostartState` gets the state read before and after; every outcome but
// a plain success is told to the user.
void toggleAutostart(const StartupShortcut& shortcut, int& autostartState, const AutostartHost& host);

}  // namespace tray
