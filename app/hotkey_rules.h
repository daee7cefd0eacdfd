#pragma once
#include <cstdint>

// Hotkey codes: the virtual key in bits 0–7 and the modifiers in bits 8–10, which are the
// register-hotkey modifier bits shifted left by 8. The Windows key is never part of a code.
namespace app {

inline constexpr uint32_t hotkeyAlt = 0x100;
inline constexpr uint32_t hotkeyCtrl = 0x200;
inline constexpr uint32_t hotkeyShift = 0x400;
inline constexpr uint32_t hotkeyModifierMask = hotkeyAlt | hotkeyCtrl | hotkeyShift;

// Backslash alone: by default one key both starts and stops.
inline constexpr uint32_t defaultHotkey = 220;
// Codes read from the hotkeys file must not exceed this.
inline constexpr uint32_t largestStoredHotkey = 2047;

constexpr uint32_t hotkeyVirtualKey(uint32_t code) {
    return code & 0xFF;
}
constexpr uint32_t hotkeyModifiers(uint32_t code) {
    return code & hotkeyModifierMask;
}
constexpr uint32_t makeHotkey(uint32_t virtualKey, uint32_t modifiers) {
    return (virtualKey & 0xFF) | (modifiers & hotkeyModifierMask);
}
// MOD_ALT, MOD_CONTROL, MOD_SHIFT for RegisterHotKey.
constexpr uint32_t registerModifiers(uint32_t code) {
    return hotkeyModifiers(code) >> 8;
}

// Whether a key may be chosen as the Start or Stop key.
bool isValidHotkey(uint32_t code);
// The same for a code read back from the hotkeys file, which must also fit in 11 bits.
bool isValidStoredHotkey(uint32_t code);

}  // namespace app
