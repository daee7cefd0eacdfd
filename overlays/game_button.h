#pragma once
#include "common/win32.h"
#include "overlays/game_button_rules.h"
#include "recorder/geometry.h"

#include <cstdint>
#include <functional>
#include <optional>

// The round button on the top corner of the game in front: a click asks the main window to
// record that game's monitor, a right click moves it to the other top corner. Never takes the
// focus. User-interface thread only; the rest of the main window's state comes from
// overlays::shellState().
namespace overlays {

inline constexpr const wchar_t* gameButtonWindowClass = L"VexaGameButton";
inline constexpr const wchar_t* gameButtonWindowTitle = L"Sorvinta \u2014 Кнопка поверх игры";
// Posted to the main window: record the game (wParam the window, lParam the state at the click).
inline constexpr UINT gameButtonClickMessage = WM_APP + 28;

// What the button needs of the main window beyond ShellState.
struct GameButtonState {
    uint32_t mode = gameButtonOnGames;  // "GameButtonMode"
    bool modalBusy = false;
    bool hotkeyCapture = false;
    bool gameWaitPending = false;
    int64_t shownSeconds = 0;  // the recording time the main window shows
};

struct GameButtonLink {
    std::function<GameButtonState()> state;
    // The window search; findForegroundGame(anyWindow, no full-screen rule) when empty.
    std::function<HWND(bool anyWindow)> findGame;
};
void connectGameButton(GameButtonLink link);

// The 100-ms upkeep: shows, moves or hides the button. Creates the window on first need.
void updateGameButton();
void repaintGameButton();
void hideGameButton();
// At shutdown.
void destroyGameButton();

bool gameButtonVisible();
std::optional<vexa::Rect> gameButtonRect();
// The window the button sits on; none while hidden.
HWND gameButtonTarget();

}  // namespace overlays
