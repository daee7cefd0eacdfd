#pragma once
#include "app/ui_shared.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The notification-area icon without the system: its tooltip, the right-click menu in each
// state and what a choice from that menu comes to.
namespace tray {

// The menu's command ids; 0 is the spare key's row, which only informs.
enum class TrayItem : uint32_t {
    spareKey = 0,
    open = 1,
    record = 2,
    folder = 3,
    exit = 4,
    quickPanel = 5,
    autostart = 6,
    keySounds = 7,
    autoUpdateCheck = 8,
    update = 9,
    gameShortcuts = 10,
    compatibleCapture = 11,
    gameButtonOff = 20,
    gameButtonInGames = 21,
    gameButtonEverywhere = 22,
    endGameAutoMode = 23,
};

// The shell's tooltip holds 128 characters with the terminating zero, a balloon's title 64 and
// its text 256.
inline constexpr std::size_t tooltipLength = 127;
inline constexpr std::size_t balloonTitleLength = 63;
inline constexpr std::size_t balloonTextLength = 255;

// Turning automatic update checks on asks for a check this soon.
inline constexpr uint32_t updateCheckDelayMs = 1000;

// What the icon and its menu show of the main window, as it is at the moment of asking.
struct TrayView {
    app::UiState state = app::UiState::Idle;
    std::wstring statusText = L"Готов к записи";
    int64_t shownSeconds = 0;
    bool exitRequested = false;
    bool modalBusy = false;
    bool hotkeyCapture = false;  // a Start or Stop key is being chosen

    std::wstring startKeyName;
    std::wstring stopKeyName;
    bool startRegistered = false;
    bool stopRegistered = false;
    bool spareRegistered = false;  // Ctrl + Shift + F9
    std::wstring panelKeyName;     // empty when the quick panel has no key

    bool gameWaitPending = false;
    bool gameAutoMode = false;
    bool recordingBoundGame = false;  // the running recording ends when its game leaves the front
    bool updateAvailable = false;     // a newer version is known
    bool updateJobExists = false;

    bool autostartOn = false;
    bool gameShortcuts = true;
    bool compatibleCapture = true;
    bool keySounds = true;
    bool autoUpdateCheck = true;
    uint32_t gameButtonMode = 1;  // 0 off, 1 in games, 2 in all windows
};

// At most `limit` characters of `text`.
std::wstring cutText(std::wstring text, std::size_t limit);

// The status, the time while recording and the key that acts next, cut to fit the shell.
std::wstring trayTooltip(const TrayView& view);

struct TrayMenuRow {
    enum Kind { item, separator, submenu };
    Kind kind = item;
    uint32_t id = 0;  // items only
    std::wstring text;
    bool greyed = false;
    bool disabled = false;  // not choosable but drawn as usual
    bool checked = false;
    bool radio = false;
    bool isDefault = false;
    std::vector<TrayMenuRow> children;
};

// The menu top to bottom, the submenu with its items.
std::vector<TrayMenuRow> trayMenu(const TrayView& view);

// The menu opens only for a user who can act on it.
bool trayMenuAllowed(const TrayView& view, bool windowEnabled);

enum class TrayAction {
    none,
    showWindow,
    toggleQuickPanel,
    startRecording,
    stopRecording,
    openFolder,
    exit,
    toggleAutostart,
    setKeySounds,
    setAutoUpdateCheck,
    showWindowAndUpdate,
    setGameShortcuts,
    setCompatibleCapture,
    setGameButtonMode,
    endGameAutoMode,
};

struct TrayChoice {
    TrayAction action = TrayAction::none;
    bool value = false;           // the flag's new value
    uint32_t gameButtonMode = 0;  // for setGameButtonMode
    bool checkUpdatesSoon = false;
    bool stopGameKeys = false;
    bool stopRecording = false;  // with endGameAutoMode: the game's recording goes too
};

// What choosing `id` does, given the state the menu opened in and the main window as it is once
// the menu has closed (a recording may have ended meanwhile).
TrayChoice decideTrayChoice(uint32_t id, app::UiState stateAtOpening, const TrayView& now);

}  // namespace tray
