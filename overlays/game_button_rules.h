#pragma once
#include "app/ui_shared.h"
#include "recorder/geometry.h"

#include <cstdint>
#include <optional>

// Where the game button sits, when it shows and what a click does; no system calls.
namespace overlays {

// "GameButtonMode": 0 never, 1 on games, 2 on any suitable window.
inline constexpr uint32_t gameButtonOff = 0;
inline constexpr uint32_t gameButtonOnGames = 1;
inline constexpr uint32_t gameButtonOnAnyWindow = 2;

// round(34 × IslandScale × s) ÷ 100 pixels square.
int gameButtonSize(uint32_t islandScale, float scale);

// The button on screen, 16 scaled pixels in from the chosen top corner of the part of
// the client area on its monitor. None when that part is smaller than 66 × 84 scaled pixels.
std::optional<vexa::Rect> gameButtonPlace(const vexa::Rect& client, const vexa::Rect& monitor, int size,
                                          float scale, bool onLeft);

// What the button's upkeep looks at before it searches for a window.
struct GameButtonConditions {
    app::UiState uiState = app::UiState::Idle;
    uint64_t tick = 0;                 // 64-bit tick count now
    uint64_t indicatorDelayUntil = 0;  // the "done" display lasts until then
    uint32_t mode = gameButtonOnGames;
    bool exitRequested = false;
    bool modalBusy = false;
    bool hotkeyCapture = false;
    bool gameWaitPending = false;
    bool mainEnabled = true;
};
// Out of sight while anything records, saves or shows its "done" check, and whenever a click
// could not be honoured anyway.
bool gameButtonMayShow(const GameButtonConditions& conditions);
// Mode 2 takes any window the search accepts, mode 1 only games.
bool gameButtonAnyWindow(uint32_t mode);

// The facts the target check weighs for one window.
struct TargetFacts {
    bool isTarget = false;  // the window the button sits on
    bool foreground = false;
    bool targetProcess = false;  // belongs to the target's process
    bool visible = false;
    bool minimised = false;
    bool gameWaitPending = false;
    bool exitRequested = false;
    bool modalBusy = false;
    bool hotkeyCapture = false;
    bool mainEnabled = false;
    uint32_t mode = gameButtonOff;
    bool buttonVisible = false;
};
bool targetCheck(const TargetFacts& facts);

// A release asks for a recording only over the button, on a window still fit for it, and in the
// same idle or recording state the press began in.
bool releasePosts(bool insideButton, bool targetHolds, app::UiState atPress, app::UiState now);

}  // namespace overlays
