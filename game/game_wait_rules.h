#pragma once
#include "recorder/geometry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The decisions of recording a chosen game, on plain values: which windows the game menu offers
// and how they read, when the wait starts a recording or gives up, which monitor the game is on,
// whether auto mode waits again after a recording, and whether a game button click counts.
namespace app {

// A top-level window as the game menu sees it.
struct MenuCandidate {
    bool visible = false;
    bool shellOrDesktop = false;  // the shell's window or the desktop window
    bool toolWindow = false;
    uint32_t processId = 0;
    std::wstring_view title;  // at most 149 characters
    std::wstring_view className;
    int32_t clientWidth = 0;
    int32_t clientHeight = 0;
};

// Untitled windows are offered only for engines, and only from this client size up, so that an
// engine's hidden helper windows stay out of the menu.
inline constexpr int32_t untitledMinWidth = 160;
inline constexpr int32_t untitledMinHeight = 120;

// The window's label in the menu, or none when it is not offered.
std::optional<std::wstring> gameMenuEntry(const MenuCandidate& window, uint32_t ownProcessId);

// Past this many characters the label is cut and ends with "…".
inline constexpr size_t menuLabelLimit = 65;

// The label as a menu item shows it: "&" doubled so it is not a mnemonic, controls as spaces.
std::wstring menuItemText(std::wstring_view label);

inline constexpr uint64_t oneShotWaitMs = 30000;

// The game being waited for; window none = no wait pending.
struct GameWait {
    const void* window = nullptr;
    uint32_t process = 0;
    uint64_t deadline = 0;  // 0 = none (auto mode)
    bool autoMode = false;
    bool pending() const { return window != nullptr; }
};

// The wait after the user picked a window and answered Yes (auto) or No (one shot).
GameWait armedWait(const void* window, uint32_t process, bool autoMode, uint64_t now);
// Cancelling clears everything, auto mode included.
inline GameWait cancelledWait() {
    return {};
}

// The game bound to the running recording, and the monitor to put back after it.
struct GameBinding {
    const void* window = nullptr;
    uint32_t process = 0;
    std::wstring savedMonitorName;
    // Only then is there something for restoreMonitor to do.
    bool needsRestore() const { return !savedMonitorName.empty() || window != nullptr; }
};

// What the wait sees on one check.
struct WaitCheck {
    bool exiting = false;
    bool modal = false;
    uint32_t windowProcess = 0;  // the waited window's process now; 0 when it is gone
    bool gameActive = false;
    uint64_t now = 0;
};

enum class WaitOutcome {
    nothing,  // no wait, exiting or a modal state: not even looked at
    keepWaiting,
    timedOut,          // cancel and tell the user: the window is still there
    timedOutSilently,  // cancel; the window has gone too, so there is nobody to switch to
    gameClosed,        // cancel without a message
    startRecording,
};

WaitOutcome checkWait(const GameWait& wait, const WaitCheck& check);

// After startGameRecording reported false: the wait ends with the monitor warning only when the
// game is still active (otherwise the user has just left it and the wait goes on).
inline bool failedStartEndsWait(bool started, bool stillActive) {
    return !started && stillActive;
}

// The first monitor-list entry whose rectangle lies on the game's monitor.
std::optional<size_t> monitorEntryForGame(const vexa::Rect& gameMonitor, std::span<const vexa::Rect> entries);

// The monitor-list entry named exactly (same length and characters) by `deviceName`.
std::optional<size_t> monitorEntryNamed(std::wstring_view deviceName, std::span<const std::wstring> names);

// How a recording ended, for auto mode.
struct BoundRecordingEnd {
    bool autoMode = false;  // an explicit Stop has turned it off already
    bool exiting = false;
    bool error = false;
    bool savedFile = false;
    uint32_t gameWindowProcess = 0;  // the bound window's process now; 0 when it is gone
    uint32_t boundProcess = 0;
};

// True: wait again for the same game without a deadline. False: auto mode ends.
bool rearmsAfterRecording(const BoundRecordingEnd& end);

// A click on the game button as the main window sees it when the request arrives.
struct ButtonRequest {
    const void* window = nullptr;        // from the message
    const void* buttonTarget = nullptr;  // the button's target now
    uint32_t targetProcess = 0;
    const void* foreground = nullptr;
    uint32_t windowProcess = 0;
    bool visible = false;
    bool minimised = false;
    bool waitPending = false;
    bool exiting = false;
    bool modal = false;
    bool capturing = false;
    bool mainEnabled = false;
    uint32_t buttonMode = 0;  // "GameButtonMode"; 0 = off
    bool buttonVisible = false;
    int32_t stateAtClick = 0;
    int32_t stateNow = 0;
    bool idle = false;
    bool recording = false;
};

enum class ButtonAction { ignore, startGameRecording, stopRecording };

ButtonAction buttonRequestAction(const ButtonRequest& request);

}  // namespace app
