#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

// What the in-game key reader decides, on plain values: which keys it watches, whether a key
// event or a poll is one of them with the right modifiers, the middle-button double click and
// the choice of action on the main window. Platform-free.
namespace app {

inline constexpr int gameKeySlotCount = 4;
using GameKeyCodes = std::array<uint32_t, gameKeySlotCount>;

// Slot 0 Start, 1 Stop, 2 quick panel, 3 spare; bit 4 is the middle-button double click.
inline constexpr uint32_t doubleClickBit = 4;
// The second click must come sooner than this after the first.
inline constexpr uint32_t doubleClickMs = 451;

// Modifier bits as the reader reads them: Alt 1, Ctrl 2, Shift 4, Windows 8.
inline constexpr uint32_t keysAlt = 1;
inline constexpr uint32_t keysCtrl = 2;
inline constexpr uint32_t keysShift = 4;
inline constexpr uint32_t keysWin = 8;

struct GameKeySources {
    uint32_t startKey = 0;
    uint32_t stopKey = 0;
    bool startRegistered = false;
    bool stopRegistered = false;
    uint32_t panelKey = 0;  // 0 = none
    bool spareRegistered = false;
    bool exclusive = false;  // "ExclusiveGameKey"
};
GameKeyCodes gameKeyCodes(const GameKeySources& sources);

// The event is the code's key: by virtual key, or, without the extended flag, by the scan code
// of the backslash, ISO and Z keys, which other layouts give other virtual keys.
bool gameKeyIdentity(uint32_t code, uint32_t virtualKey, uint32_t scanCode, bool extended);

// Shift with the bare backslash or ISO key in slot 0 or 1 still matches, since games run with
// Shift held, unless the other slot is Shift plus that key.
bool backslashRuleApplies(const GameKeyCodes& codes, int slot, uint32_t heldModifiers);

// A press of the slot's key with these modifiers held. altFlag: the event itself says Alt is
// down (the hook). A held Windows key never matches.
bool gameKeyPressMatches(const GameKeyCodes& codes, int slot, uint32_t heldModifiers, bool altFlag);

// The in-game raw rule for slot 0 or 1 and an event of its key: tracks the press in slotDown
// and says whether this event is a new press with the slot's modifiers (the backslash rule
// included). Repeats of a held key are not new presses.
bool gameRawPress(bool& slotDown, const GameKeyCodes& codes, int slot, bool pressed, uint32_t heldModifiers);

// The middle button at one poll; true for the second click of a double click.
struct MiddleClicks {
    bool wasDown = false;
    uint32_t lastClick = 0;  // 0 = none
};
bool pollMiddleButton(MiddleClicks& clicks, bool down, uint32_t now);

// What the main window knows of one key latch when reports arrive.
struct GameLatchView {
    bool fired = false;
    uint32_t lastFire = 0;
    bool down = false;
    bool blocked = false;
};
bool latchFiredRecently(const GameLatchView& latch, uint32_t now);

struct GameKeysReport {
    uint32_t pending = 0;
    bool doubleWheel = false;
    bool startSlotHoldsStartKey = false;
    bool stopSlotHoldsStopKey = false;
    bool spareRegistered = false;
    bool panelSlotHoldsPanelKey = false;
    GameLatchView start;
    GameLatchView stop;
    GameLatchView spare;
    GameLatchView panel;
    uint32_t now = 0;
};
struct GameKeysChoice {
    int action = 0;          // hotkeyStartId … hotkeySpareId, 0 = none
    bool fireLatch = false;  // the action's latch fires now, as a system hotkey's would
};
// The enabled/foreground check comes first and is the caller's.
GameKeysChoice chooseGameKeysAction(const GameKeysReport& report);

}  // namespace app
