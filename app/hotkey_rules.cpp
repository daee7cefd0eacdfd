#include "app/hotkey_rules.h"

namespace app {

namespace {

bool inRange(uint32_t key, uint32_t first, uint32_t last) {
    return key >= first && key <= last;
}

// Keys that do nothing on their own in other programs, so they may be taken alone.
bool acceptedAlone(uint32_t key) {
    return key == 19 || key == 45 || inRange(key, 96, 111) || inRange(key, 112, 122) ||
           inRange(key, 124, 135) || key == 145 || key == 220 || key == 226;
}

// Typing keys: taken alone they would steal the user's text.
bool acceptedWithCtrlOrAlt(uint32_t key) {
    return key == 8 || inRange(key, 32, 40) || key == 46 || inRange(key, 48, 57) || inRange(key, 65, 90) ||
           inRange(key, 186, 192) || inRange(key, 219, 222);
}

}  // namespace

bool isValidHotkey(uint32_t code) {
    const uint32_t key = hotkeyVirtualKey(code);
    // F12 belongs to debuggers.
    if (key == 123) return false;
    if (acceptedAlone(key)) return true;
    return acceptedWithCtrlOrAlt(key) && (hotkeyModifiers(code) & (hotkeyCtrl | hotkeyAlt)) != 0;
}

bool isValidStoredHotkey(uint32_t code) {
    return code <= largestStoredHotkey && isValidHotkey(code);
}

}  // namespace app
