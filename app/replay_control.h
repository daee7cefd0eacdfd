#pragma once
#include "common/win32.h"

// The replay buffer from the user interface's side: the one vexa::Replay, its worker thread,
// the save hotkey and the pill. User-interface thread only.
namespace app {

// Ctrl+Shift+F8 on the main window while the buffer runs.
inline constexpr int replayHotkeyId = 105;

// A worker exists (it may have ended and not been reported yet).
bool replayRunning();

// Command 17: turns the buffer off, or asks and turns it on.
void toggleReplayBuffer();
// Waits for the worker, then takes the hotkey and the pill away. Silent: the caller reports.
void stopReplayBuffer();
// The pill's left click and the hotkey.
void requestReplaySave();
// WM_APP+47: a replay was saved, or the worker ended.
void onReplaySaved();
// At start and on every main tick: the pill's place, title and visibility.
void updateReplayIndicator();
// WM_HOTKEY 105.
void onReplayHotkey();

}  // namespace app
