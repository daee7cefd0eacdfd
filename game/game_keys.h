#pragma once
#include "common/handle.h"
#include "common/win32.h"
#include "game/game_keys_rules.h"

#include <atomic>
#include <cstdint>
#include <functional>

// The in-game key reader: a thread with a low-level keyboard hook and a key poll that reports
// the recording keys to the main window while a game is in front.
namespace app {

// Posted to the main window when a report bit goes from clear to set.
inline constexpr UINT gameKeysMessage = WM_APP + 21;

struct KeySlot {
    uint32_t code = 0;       // 0 = slot unused
    bool handled = false;    // the current press was examined by the hook or the raw path
    bool wasDown = false;    // key state at the previous poll
    bool swallowed = false;  // the current press, its repeats and its release are kept from the game
};

struct GameKeys {
    KeySlot slots[gameKeySlotCount];
    HWND targetWindow = nullptr;
    vexa::UniqueHandle stopEvent;
    std::atomic<uint32_t> pending{0};
    bool exclusive = false;
    bool doubleWheel = false;
    bool middleWasDown = false;
    uint32_t lastMiddleClick = 0;
    bool rawSlotDown[2] = {false, false};

    HWND mainWindow = nullptr;  // receives gameKeysMessage
    bool pollOnly = false;      // run without the hook, as when it cannot be installed
    vexa::UniqueHandle thread;
    HWND watchedWindow = nullptr;  // none while no reader runs
    bool watchedDoubleWheel = false;

    static DWORD WINAPI run(void* self);
};

// What the main window supplies to the upkeep.
struct GameKeysHost {
    HWND mainWindow = nullptr;
    bool gameShortcuts = false;   // "GameShortcuts"
    bool exclusive = false;       // "ExclusiveGameKey"
    bool doubleWheel = false;     // "DoubleWheel"
    bool actionsAllowed = false;  // not exiting, no capture, no modal state, window enabled
    GameKeySources keys;          // exclusive is taken from above
    std::function<void()> resetLatches;
    // findForegroundGame; empty: the real one.
    std::function<HWND(bool anyWindow, bool fullScreenRule)> findGame;
};

// Timer-1 upkeep: starts, restarts or stops the reader.
void updateGameKeys(GameKeys& keys, const GameKeysHost& host);
// Starts a reader for the target with these codes; false when none could start.
bool startGameKeys(GameKeys& keys, HWND target, const GameKeyCodes& codes, bool exclusive, bool doubleWheel,
                   HWND mainWindow);
// Ends the reader (within one wait period) and forgets what it reported.
void stopGameKeys(GameKeys& keys);

// For the main window: a reader runs and its window is in front, so reports may act.
bool gameKeysInFront(const GameKeys& keys);
// Takes what was reported since the last message.
uint32_t takeGameKeyReports(GameKeys& keys);

// The key's modifiers held now, Windows key included.
uint32_t heldModifiers();

}  // namespace app
