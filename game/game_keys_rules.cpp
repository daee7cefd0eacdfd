#include "game/game_keys_rules.h"

#include "app/hotkey_rules.h"
#include "app/key_latch.h"

namespace app {
namespace {

constexpr uint32_t backslashKey = 220;
constexpr uint32_t isoKey = 226;
constexpr uint32_t zKey = 'Z';

uint32_t modifiersOf(uint32_t code) {
    return registerModifiers(code);
}

}  // namespace

GameKeyCodes gameKeyCodes(const GameKeySources& s) {
    GameKeyCodes codes{};
    codes[0] = (s.startRegistered || s.exclusive) ? s.startKey : 0;
    codes[1] = (s.stopKey != s.startKey && (s.stopRegistered || s.exclusive)) ? s.stopKey : 0;
    codes[2] = s.panelKey;
    codes[3] = s.spareRegistered ? spareHotkey : 0;
    return codes;
}

bool gameKeyIdentity(uint32_t code, uint32_t virtualKey, uint32_t scanCode, bool extended) {
    const uint32_t key = hotkeyVirtualKey(code);
    if (code == 0) return false;
    if (virtualKey == key) return true;
    if (extended) return false;
    return (key == backslashKey && scanCode == 0x2B) || (key == isoKey && scanCode == 0x56) ||
           (key == zKey && scanCode == 0x2C);
}

bool backslashRuleApplies(const GameKeyCodes& codes, int slot, uint32_t heldModifiers) {
    if (slot != 0 && slot != 1) return false;
    if (heldModifiers != keysShift) return false;
    const uint32_t code = codes[static_cast<std::size_t>(slot)];
    if (code != backslashKey && code != isoKey) return false;
    const uint32_t other = codes[static_cast<std::size_t>(1 - slot)];
    return other != makeHotkey(code, hotkeyShift);
}

bool gameKeyPressMatches(const GameKeyCodes& codes, int slot, uint32_t heldModifiers, bool altFlag) {
    const uint32_t code = codes[static_cast<std::size_t>(slot)];
    if (code == 0 || (heldModifiers & keysWin)) return false;
    if (altFlag) return modifiersOf(code) == (heldModifiers | keysAlt);
    return modifiersOf(code) == heldModifiers || backslashRuleApplies(codes, slot, heldModifiers);
}

bool gameRawPress(bool& slotDown, const GameKeyCodes& codes, int slot, bool pressed, uint32_t heldModifiers) {
    if (!pressed) {
        slotDown = false;
        return false;
    }
    if (slotDown) return false;
    slotDown = true;
    return gameKeyPressMatches(codes, slot, heldModifiers, false);
}

bool pollMiddleButton(MiddleClicks& clicks, bool down, uint32_t now) {
    const bool newPress = down && !clicks.wasDown;
    clicks.wasDown = down;
    if (!newPress) return false;
    if (clicks.lastClick != 0 && now - clicks.lastClick < doubleClickMs) {
        clicks.lastClick = 0;
        return true;
    }
    // 0 means none, so a click at tick 0 is taken as tick 1.
    clicks.lastClick = now != 0 ? now : 1;
    return false;
}

bool latchFiredRecently(const GameLatchView& latch, uint32_t now) {
    return latch.fired && now - latch.lastFire < systemRefireMs;
}

GameKeysChoice chooseGameKeysAction(const GameKeysReport& r) {
    const auto bit = [&](uint32_t b) { return (r.pending & (1u << b)) != 0; };
    if (bit(doubleClickBit) && r.doubleWheel) return {hotkeySpareId, false};
    if (bit(0) && r.startSlotHoldsStartKey && !latchFiredRecently(r.start, r.now))
        return {hotkeyStartId, true};
    if (bit(1) && r.stopSlotHoldsStopKey && !latchFiredRecently(r.stop, r.now)) return {hotkeyStopId, true};
    if (bit(3) && r.spareRegistered && !latchFiredRecently(r.spare, r.now)) return {hotkeySpareId, true};
    if (bit(2) && r.panelSlotHoldsPanelKey && !(r.panel.down && r.panel.blocked) &&
        !latchFiredRecently(r.panel, r.now))
        return {hotkeyPanelId, true};
    return {};
}

}  // namespace app
