#pragma once
#include "app/layout.h"
#include "common/win32.h"
#include "recorder/geometry.h"

#include <cstdint>
#include <functional>

// What the overlays need of the main window. The main window connects once at creation; the
// overlays ask for a fresh state whenever they decide something (a click, a show, a repaint),
// so they never act on a stale one.
namespace overlays {

struct ShellState {
    HWND mainWindow = nullptr;  // receives the indicator's stop request; owns the clipboard copy
    app::UiState uiState = app::UiState::Idle;
    bool exitRequested = false;
    uint64_t indicatorDelayUntil = 0;  // 64-bit tick count until which the "done" check shows; 0 = none
    uint32_t stateAnimationStart = 0;  // 32-bit tick count of the state animation's start; 0 = none
    bool micLive = false;              // the session's microphone capture is active and not muted
    vexa::Rect recordingMonitor;       // the monitor of the current (or last) recording
    float scale = 1;                   // the interface scale factor
};

struct ShellLink {
    std::function<ShellState()> state;
    // The main window's state animation: stores its start and runs its 16-ms timer.
    std::function<void()> startStateAnimation;
};

void connectOverlays(ShellLink link);
// The default state (idle, scale 1, no main window) until something is connected.
ShellState shellState();
void startStateAnimation();

// The system's client-area animations setting, read afresh.
bool clientAreaAnimations();

// Work areas of the monitor nearest to a rectangle, and of the one that contains it (the primary
// monitor when none does).
vexa::Rect nearestWorkArea(const vexa::Rect& monitor);
vexa::Rect containingWorkArea(const vexa::Rect& monitor);

// Registers an overlay's window class (arrow cursor, no background) once; true when it exists.
bool registerOverlayClass(const wchar_t* className, WNDPROC procedure);

}  // namespace overlays
