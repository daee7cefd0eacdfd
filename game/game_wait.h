#pragma once
#include "common/handle.h"
#include "common/win32.h"
#include "game/game_wait_rules.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The game wait's Win32 side: the windows the game menu offers, the menu itself and the check
// run on the main window's timers. The main window hands in what it is and what it may do.
namespace app {

struct GameMenuEntry {
    HWND window = nullptr;
    uint32_t processId = 0;
    std::wstring label;
};

// The top-level windows in the system's order that the game menu offers.
std::vector<GameMenuEntry> gameMenuEntries(uint32_t ownProcessId);

// The process that made the window; 0 for none or a window gone.
uint32_t processOf(HWND window);

// The popup menu: ids 1 to n for the entries, n + 1 for "Отмена".
vexa::UniqueMenu buildGameMenu(const std::vector<GameMenuEntry>& entries);

struct GameWaitHost {
    std::function<bool()> exiting;
    std::function<bool()> modal;
    std::function<uint64_t()> now;
    // Records the game's monitor; false when it could not start.
    std::function<bool(HWND game)> startGameRecording;
    // A message box with the program's caption; icon is MB_ICONWARNING or MB_ICONINFORMATION.
    std::function<void(const wchar_t* text, UINT icon)> message;
    std::function<void()> refresh;
};

// One look at the pending wait; cancels it, tells the user or starts the recording.
void checkGameWait(GameWait& wait, const GameWaitHost& host);

}  // namespace app
