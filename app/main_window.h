#pragma once
#include "app/layout.h"
#include "app/settings.h"
#include "common/win32.h"
#include "recorder/geometry.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// The main window: its procedure, the state of the user interface and the refresh that brings
// title and buttons in line with it. User-interface thread only.
namespace app {

// Private messages of the main window (WM_APP + n), besides the session's +1 and +2.
inline constexpr UINT messageIndicatorStop = WM_APP + 3;
inline constexpr UINT messageTrayIcon = WM_APP + 4;
inline constexpr UINT messageShowWindow = WM_APP + 5;
inline constexpr UINT messageGameKeys = WM_APP + 21;
inline constexpr UINT messageGameButton = WM_APP + 28;
inline constexpr UINT messageReplaySaved = WM_APP + 47;
inline constexpr UINT messageExportFinished = WM_APP + 48;
inline constexpr UINT messageReplayStop = WM_APP + 49;

inline constexpr UINT_PTR mainTimer = 1;        // 100 ms: progress, waits, upkeep
inline constexpr UINT_PTR hotkeyTimer = 17;     // key polling
inline constexpr UINT_PTR animationTimer = 43;  // 16 ms while something slides

struct Controller {
    UiState uiState = UiState::Idle;
    UiState lastUiState = UiState::Idle;  // as the last refresh saw it
    bool exitRequested = false;
    // A menu, question box or dialog is up: hotkeys and automatic prompts wait.
    bool modalBusy = false;
    std::wstring lastSavedFile;
    int64_t shownSeconds = 0;
    uint32_t recordStartTick = 0;
    uint32_t lastTogglePress = 0;
    uint64_t indicatorDelayUntil = 0;  // 0 = none
    // The monitor of the current or last recording, where the indicator and the notice appear;
    // none before the first recording.
    std::optional<vexa::Rect> recordingMonitorRect;
    uint64_t nextUpdateCheck = 0;

    std::wstring programPath;
    std::wstring startupShortcutPath;
    int autostartState = 0;
    std::wstring hotkeysIniPath;
    bool rawInputRegistered = false;
    bool trayIconPresent = false;

    HICON idleIcon = nullptr;
    HICON recordingIcon = nullptr;
    UINT taskbarCreatedMessage = 0;
    // Start ticks, 0 = none: the state animation, then the switch of rows 3 to 6.
    std::array<uint32_t, 5> animationTicks{};
};
extern Controller controller;

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Title, buttons and everything that shows the state, after any change of state or setting.
void refreshUi();
// The exit command: ends at once when idle, after the recording is saved otherwise.
void requestExit();

// What the painters draw right now.
MainView mainView();

// The shell's open verb; a warning box when that fails.
void openWithShell(const std::wstring& path);

}  // namespace app
