#pragma once
#include "app/ui_shared.h"
#include "common/win32.h"
#include "recorder/geometry.h"

#include <cstdint>
#include <functional>

// What the overlays need of the main window: the state and settings they show, and the actions
// they may trigger. The main window connects once at creation; the overlays ask for a fresh state
// whenever they decide something (a click, a show, a repaint), so they never act on a stale one.
// They include nothing of the main window, its controller or its settings.
namespace overlays {

// The recording indicator's settings, as stored by the main window.
struct IslandSettings {
    uint32_t scale = 100;  // size in per cent
    uint32_t alpha = 95;   // minimum opacity in per cent
    uint32_t pos = 0;      // 0 top centre, 1 top left, 2 top right, 3 bottom left, 4 bottom right, 5 dragged
    uint32_t x = 500;      // dragged place in thousandths of the free space
    uint32_t y = 0;
};
// "IslandPos" of a place the user dragged the indicator to.
inline constexpr uint32_t draggedIslandPos = 5;

struct ShellState {
    HWND mainWindow = nullptr;  // receives the indicator's stop request; owns the clipboard copy
    app::UiState uiState = app::UiState::Idle;
    bool exitRequested = false;
    uint64_t indicatorDelayUntil = 0;  // 64-bit tick count until which the "done" check shows; 0 = none
    uint32_t stateAnimationStart = 0;  // 32-bit tick count of the state animation's start; 0 = none
    bool micLive = false;              // the session's microphone capture is active and not muted
    vexa::Rect recordingMonitor;       // the monitor of the current (or last) recording
    float scale = 1;                   // the interface scale factor
    IslandSettings island;
    bool quiet = false;    // no notices
    bool autoCopy = true;  // a saved file goes to the clipboard
};

struct ShellLink {
    std::function<ShellState()> state;
    // The main window's state animation: stores its start and runs its 16-ms timer.
    std::function<void()> startStateAnimation;
    // The indicator is being dragged to (x, y) thousandths: the island's place becomes the
    // dragged one, in memory.
    std::function<void(uint32_t x, uint32_t y)> moveIsland;
    // The drag ended: the dragged place is stored at once.
    std::function<void()> storeIslandPlace;
};

void connectOverlays(ShellLink link);
// The default state (idle, scale 1, no main window) until something is connected.
ShellState shellState();
// Each does nothing while the main window has not connected it.
void startStateAnimation();
void moveIsland(uint32_t x, uint32_t y);
void storeIslandPlace();

// Work areas of the monitor nearest to a rectangle, and of the one that contains it (the primary
// monitor when none does).
vexa::Rect nearestWorkArea(const vexa::Rect& monitor);
vexa::Rect containingWorkArea(const vexa::Rect& monitor);

}  // namespace overlays
