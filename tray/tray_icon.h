#pragma once
#include "common/win32.h"
#include "tray/tray_rules.h"

#include <cstdint>
#include <functional>
#include <string_view>

// The program's icon in the notification area and its right-click menu. User-interface thread
// only.
namespace tray {

inline constexpr UINT trayIconId = 1;
// Sent to the window with the icon's id and the mouse message.
inline constexpr UINT trayCallbackMessage = WM_APP + 4;

// The mouse message of a callback, whichever callback version the shell speaks: the old one
// puts it in the whole lParam, version 4 in its low word.
inline UINT trayMouseMessage(LPARAM lParam) {
    return LOWORD(lParam);
}

// Icon 1 of one window; removed when this goes, so no icon outlives its owner.
class TrayIcon {
public:
    TrayIcon() noexcept = default;
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;
    ~TrayIcon() {
        if (present_) remove();
    }

    // The window that gets the callbacks and the pictures for idle and recording; the pictures
    // stay the caller's.
    void attach(HWND window, HICON idleIcon, HICON recordingIcon) noexcept;

    // updateTrayIcon: picture and tooltip for the view; modifies the icon, or adds it when it
    // is not there (or the shell has lost it). Returns trayIconPresent.
    bool update(const TrayView& view);
    // trayIconPresent: the icon has been added and not lost or removed since.
    bool present() const noexcept { return present_; }
    // The shell restarted and took the icon with it.
    void forget() noexcept { present_ = false; }
    // An information balloon; false when there is no icon or the shell refused.
    bool showBalloon(std::wstring_view title, std::wstring_view text);
    // At shutdown.
    void remove() noexcept;

private:
    HWND window_ = nullptr;
    HICON idleIcon_ = nullptr;
    HICON recordingIcon_ = nullptr;
    bool present_ = false;
};

// What the menu needs of the main window: its state when asked, and one entry point per command.
struct TrayHost {
    std::function<TrayView()> view;
    // Reads the start-up shortcut afresh and keeps what it found; the next view shows it.
    std::function<void()> readAutostart;
    // Ends a hotkey capture: capture state and message cleared, hotkeys registered, refresh.
    std::function<void()> endHotkeyCapture;

    std::function<void()> showMainWindow;
    std::function<void()> toggleQuickPanel;
    std::function<void()> startRecording;
    std::function<void()> stopRecording;
    // The shell's open verb on the recordings folder, with the warning box when it fails.
    std::function<void()> openRecordingsFolder;
    std::function<void()> requestExit;
    std::function<void()> toggleAutostart;
    // Each keeps the new value and writes it to the registry at once.
    std::function<void(bool)> setKeySounds;
    std::function<void(bool)> setAutoUpdateCheck;
    std::function<void(bool)> setGameShortcuts;
    std::function<void(bool)> setCompatibleCapture;
    std::function<void(uint32_t)> setGameButtonMode;
    // The next automatic update check is due this many milliseconds from now.
    std::function<void(uint32_t delayMs)> scheduleUpdateCheck;
    std::function<void()> requestUpdate;  // a manual check or the offer to install
    std::function<void()> stopGameKeys;
    // Cancels the game wait and auto mode.
    std::function<void()> cancelGameWait;
    std::function<void()> refresh;
};

// The right-click menu at the cursor, then the chosen command. Returns the chosen id, 0 when
// nothing was chosen or the menu could not open.
uint32_t showTrayMenu(HWND window, const TrayHost& host);

}  // namespace tray
