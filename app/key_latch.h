#pragma once
#include "app/hotkey_rules.h"
#include "app/layout.h"

#include <cstdint>
#include <optional>
#include <string>

// The decisions behind the recording keys: the debounce that all detection channels share,
// the raw-input modifier tracking, the rebinding steps, the fixed key names and what a fired
// key does in each state. Platform-free.
namespace app {

// Debounce state of one key, shared by the system hotkey, raw input, polling and the in-game
// reader, so that one physical press fires once however many channels see it.
struct KeyLatch {
    bool down = false;        // the current press has been seen
    bool fired = false;       // this key has fired at least once
    bool rawDown = false;     // the current press has been seen by raw input
    bool systemDown = false;  // the current press has reached the system hotkey
    bool blocked =
        false;  // the current press must not fire (wrong modifiers, actions off, held at registration)
    uint32_t lastFire = 0;  // tick of the last firing
};

// The system hotkey and the in-game reader refuse a second firing within this time…
inline constexpr uint32_t systemRefireMs = 220;
// …raw input and polling within this one, and they also need a release in between.
inline constexpr uint32_t pressRefireMs = 160;

// Hotkey ids on the main window; they are also the actions.
inline constexpr int hotkeyStartId = 101;
inline constexpr int hotkeyStopId = 102;
inline constexpr int hotkeyPanelId = 103;
inline constexpr int hotkeySpareId = 104;
// Ctrl+Shift+F9: toggles recording whatever the chosen keys are.
inline constexpr uint32_t spareHotkey = 1656;

bool firedWithin(const KeyLatch& latch, uint32_t now, uint32_t windowMs);
// On registration: a key held right now cannot fire until it is released.
void resetLatch(KeyLatch& latch, bool heldNow);
// System hotkey: fires unless the key fired within 220 ms or this press already reached this
// channel. `enabled` = actions are enabled; a press that arrives while they are not is still
// taken as seen.
bool fireFromSystem(KeyLatch& latch, bool enabled, uint32_t now);
// One raw key event of this key. `matched` = the modifiers match and actions are enabled.
bool fireFromRaw(KeyLatch& latch, bool pressed, bool matched, uint32_t now);
// One polling look at this key.
bool fireFromPoll(KeyLatch& latch, bool held, bool enabled, bool modifiersMatch, uint32_t now);
// The key is up: what polling does for a key that only the system hotkey fires.
void releaseLatch(KeyLatch& latch);
// The in-game reader chose this key: it fires as a system hotkey's would, and the other
// channels then take the same press as seen.
void fireFromGame(KeyLatch& latch, uint32_t now);

// Raw-input modifier bits: Alt 1, Ctrl 2, Shift 4, Windows 8.
inline constexpr uint32_t rawAlt = 1;
inline constexpr uint32_t rawCtrl = 2;
inline constexpr uint32_t rawShift = 4;
inline constexpr uint32_t rawWin = 8;

// The raw bit of a modifier key (generic, left or right), 0 for any other key.
uint32_t rawModifierBit(uint32_t virtualKey);
// The modifiers of a hotkey code in raw bits.
uint32_t rawModifiersOf(uint32_t code);
// Whether a raw key event is the code's key: by virtual key, or by the scan code of the same
// physical key (backslash, ISO key, Z) when the event has no E0/E1 prefix, so that the key
// still acts on layouts that give it another virtual key.
bool rawKeyMatches(uint32_t code, uint32_t virtualKey, uint32_t scanCode, bool prefixed);
// What raw input tracked and what the system says is held, against the code's modifiers.
bool rawModifiersMatch(uint32_t code, uint32_t rawModifiers, uint32_t heldModifiers);

// One key-down while a key is being chosen.
enum class CaptureStep {
    CancelAndClose,  // Alt+F4: the window closes as it would without a capture
    Ignore,          // an auto-repeat
    Cancel,          // Esc
    Composing,       // a modifier alone: the user is still choosing
    Rejected,        // not a key that may be chosen
    Try,             // a valid code: try to register it
};
struct CaptureInput {
    uint32_t virtualKey = 0;
    bool repeat = false;     // bit 30 of the key data
    uint32_t modifiers = 0;  // hotkeyCtrl/Alt/Shift held at that moment
};
CaptureStep captureStep(const CaptureInput& input);
// The code a capture key-down stands for.
constexpr uint32_t capturedCode(const CaptureInput& input) {
    return makeHotkey(input.virtualKey, input.modifiers);
}

inline constexpr const wchar_t* captureRejectedMessage = L"Нажмите \\, F1–F11 или Ctrl + букву. Esc — отмена";
inline constexpr const wchar_t* captureTakenMessage = L"Клавиша занята. Нажмите другую или Esc";
inline constexpr const wchar_t* captureNotSavedMessage = L"Изменения действуют до выхода из программы";

// "Ctrl+", "Alt+", "Shift+" in this order, written together.
std::wstring modifierPrefix(uint32_t code);
// The names the program gives itself; none for keys named by the system.
std::optional<std::wstring> fixedKeyName(uint32_t virtualKey);
// Keys whose system name needs the extended-key bit with their scan code.
bool namedAsExtended(uint32_t virtualKey);

// What a fired key asks the controller to do.
enum class HotkeyResponse {
    Nothing,
    CheckGameWait,     // look for the awaited game now
    CancelGameWait,    // give up the wait (auto mode off) and refresh
    ToggleQuickPanel,  // close when visible, else open when allowed
    StartRecording,    // the game in front when one is recognised, else the chosen monitor
    StopRecording,
};
struct HotkeyDecision {
    HotkeyResponse response = HotkeyResponse::Nothing;
    bool closeQuickPanel = false;  // before the response
    bool markTogglePress = false;  // lastTogglePress = now
};
struct HotkeyContext {
    UiState state = UiState::Idle;
    bool gameWaitPending = false;
    bool sameStartAndStop = true;
    uint32_t now = 0;
    uint32_t recordStartTick = 0;  // when the recording really began
    uint32_t lastTogglePress = 0;
};
// A toggle stops only this long after the real start…
inline constexpr uint32_t toggleAfterStartMs = 700;
// …and this long after the previous toggle press.
inline constexpr uint32_t toggleRepeatMs = 400;

HotkeyDecision decideHotkeyAction(int action, const HotkeyContext& context);

}  // namespace app
