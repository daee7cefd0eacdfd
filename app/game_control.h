#pragma once
#include "common/win32.h"
#include "game/game_keys.h"
#include "game/game_wait_rules.h"

#include <cstdint>

// Recording a chosen game from the main window: the game menu and its question, the wait and
// its check, the game's monitor taken in place of the chosen one and put back, the in-game keys
// and the game button's requests. User-interface thread only.
namespace app {

extern GameWait gameWait;
extern GameBinding gameBinding;
extern GameKeys gameKeys;

inline bool gameWaitPending() {
    return gameWait.pending();
}

// Command 12 with no wait pending.
void openGameMenu();
// Command 12 during a wait, the Stop key in a wait, startRecording, a one-shot wait at close.
void cancelGameWait();
// Timers 1 and 17 and the Start and spare keys during a wait.
void checkGameWaitNow();
// The game's monitor recorded in place of the chosen one; fromWait binds the recording to the
// game, so leaving it saves. False when nothing could be set up for it.
bool startGameRecording(HWND game, bool fromWait);
// Puts back the monitor chosen before a game recording and forgets the bound game.
void restoreMonitor();
// Auto mode's explicit end: every Stop turns it off before the recording ends.
void endAutoMode();

// The process whose presents count: the bound game's, else the recognised game in front.
uint32_t trackedGameProcess();
HWND boundGameWindow();
uint32_t boundGameProcess();

// onSessionEnded, before the outcome is shown: waits again in auto mode, else ends it, and puts
// the monitor back.
void afterGameRecording(bool error, bool savedFile);

// Timer 1: starts, restarts or stops the in-game key reader.
void updateInGameKeys();
// WM_APP+21.
void onGameKeys();
// The in-game raw rule, first for every raw key event; an action or 0.
int gameRawRule(const RAWKEYBOARD& key);
// WM_APP+28 from the game button.
void onGameButtonRequest(WPARAM window, LPARAM stateAtClick);

// WM_DESTROY, before the settings are saved, so a game's monitor is never stored.
void shutDownGameMode();

}  // namespace app
