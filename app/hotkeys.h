#pragma once
#include "app/key_latch.h"
#include "app/layout.h"
#include "app/settings.h"
#include "common/win32.h"

#include <cstdint>
#include <functional>
#include <string>

// The recording keys on the main window: registration, names, rebinding and the three
// detection channels of the user-interface thread. User-interface thread only.
namespace app {

// What the main window supplies.
struct HotkeyHost {
    // Not exiting, no modal state, main window enabled (the capture is checked here).
    std::function<bool()> actionsAllowed;
    // State, game wait and the toggle ticks; `now` and `sameStartAndStop` are filled here.
    std::function<HotkeyContext()> context;
    // Carries out a decision: close the quick panel, mark the toggle press at `now`, respond.
    std::function<void(const HotkeyDecision& decision, uint32_t now)> apply;
    std::function<void()> refresh;
    // The in-game raw rule, run first for every raw key event; returns an action or 0.
    // May be empty.
    std::function<int(const RAWKEYBOARD& key)> gameRawRule;
};

struct HotkeyState {
    HWND window = nullptr;
    HotkeyHost host;
    std::wstring iniPath;  // empty: new keys last until exit
    uint32_t startKey = defaultHotkey;
    uint32_t stopKey = defaultHotkey;
    bool startRegistered = false;
    bool stopRegistered = false;
    bool spareRegistered = false;
    uint32_t panelKey = 0;  // 0 = none of the combinations could be registered
    std::wstring panelKeyName;
    int captureMode = 0;  // 0, or the field being chosen (9 Start, 10 Stop)
    std::wstring captureMessage;
    uint32_t rawModifiers = 0;  // rawAlt/rawCtrl/rawShift/rawWin held according to raw input
    KeyLatch startLatch;
    KeyLatch stopLatch;
    KeyLatch panelLatch;
    KeyLatch spareLatch;
};
extern HotkeyState hotkeyState;

// Takes the window and the host and reads the keys from the hotkeys file (none: the
// built-in keys). Registers nothing.
void initHotkeys(HWND window, const std::wstring& iniPath, HotkeyHost host);

// Keys held now cannot fire until released; also before the in-game reader starts.
void resetHotkeyLatches();
// 101, 102 and 104, after resetting the latches.
void registerHotkeys();
void unregisterHotkeys();
// 103: the first of Alt+Z, Alt+Shift+Z, Ctrl+Alt+F10 that registers; once at start.
void registerPanelHotkey();
void unregisterPanelHotkey();

// "Ctrl+Shift+F9", "\", "Num 5", or the system's name of the key.
std::wstring keyName(uint32_t code);

// Not exiting, no capture, no modal state, main window enabled.
bool hotkeyActionsEnabled();

// Commands 9 and 10: a second click of the same field cancels.
void beginCapture(int command);
// Off, message cleared, keys registered again, refresh; nothing when no capture runs.
void cancelCapture();
// Every WM_KEYDOWN and WM_SYSKEYDOWN of the thread while a capture runs.
void captureKey(WPARAM virtualKey, LPARAM keyData);

// WM_HOTKEY. False for ids that are not ours (105, the replay save).
bool onHotkeyMessage(WPARAM id, LPARAM keys);
// WM_INPUT; the window still calls the default procedure for foreground input.
void onRawInput(HRAWINPUT input);
// Timer 17.
void pollKeys();

// 0 nothing, 101 start or toggle, 102 stop, 103 quick panel, 104 spare toggle.
void runHotkeyAction(int action);

// The key fields and the hint line of the main window.
void fillHotkeyView(MainView& view);

}  // namespace app
