#pragma once
#include "common/win32.h"

#include <cstdint>

// Whether the user is in a game right now. User-interface thread only.
namespace app {

// The foreground window when it is a game: by engine class, by title, by the remembered choice
// or, with fullScreenRule, by covering its monitor. anyWindow accepts any ordinary window of
// another program. Null otherwise.
HWND findForegroundGame(bool anyWindow, bool fullScreenRule);

// The same examination of a given window as seen by a given process: a window of ownProcessId
// is never a game.
HWND examineForegroundWindow(HWND foreground, uint32_t ownProcessId, bool anyWindow, bool fullScreenRule);

// The window chosen in the game menu: recognised as a game from now on, until the next choice.
void rememberGame(HWND window, uint32_t processId);

// The game window is the one in use: in front itself, or behind its own dialog on its monitor.
bool isGameActive(HWND game, uint32_t processId);

}  // namespace app
