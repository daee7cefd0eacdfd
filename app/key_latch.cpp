#include "app/key_latch.h"

#include "app/hotkey_rules.h"

namespace app {

namespace {

void fire(KeyLatch& latch, uint32_t now) {
    latch.fired = true;
    latch.lastFire = now;
}

}  // namespace

bool firedWithin(const KeyLatch& latch, uint32_t now, uint32_t windowMs) {
    // Unsigned difference: right across the wrap of the 32-bit tick.
    return latch.fired && now - latch.lastFire < windowMs;
}

void resetLatch(KeyLatch& latch, bool heldNow) {
    latch.fired = false;
    latch.down = heldNow;
    latch.rawDown = heldNow;
    latch.systemDown = heldNow;
    latch.blocked = heldNow;
}

bool fireFromSystem(KeyLatch& latch, bool enabled, uint32_t now) {
    // Only this channel's own repeats are refused (the no-repeat flag is not honoured
    // everywhere). A press raw input refused may still fire: raw input can believe a modifier
    // held whose release it missed, while the system matched the modifiers exactly.
    if (latch.systemDown) return false;
    latch.systemDown = true;
    if (!enabled || firedWithin(latch, now, systemRefireMs)) return false;
    latch.down = true;
    latch.blocked = false;
    fire(latch, now);
    return true;
}

void fireFromGame(KeyLatch& latch, uint32_t now) {
    latch.down = true;
    latch.blocked = false;
    fire(latch, now);
}

bool fireFromRaw(KeyLatch& latch, bool pressed, bool matched, uint32_t now) {
    if (!pressed) {
        releaseLatch(latch);
        latch.rawDown = false;
        return false;
    }
    // An auto-repeat, or a press another channel already took.
    if (latch.rawDown || latch.down) return false;
    latch.rawDown = true;
    latch.down = true;
    latch.blocked = !matched;
    if (!matched || firedWithin(latch, now, pressRefireMs)) return false;
    fire(latch, now);
    return true;
}

bool fireFromPoll(KeyLatch& latch, bool held, bool enabled, bool modifiersMatch, uint32_t now) {
    if (!held) {
        releaseLatch(latch);
        return false;
    }
    if (!enabled) {
        if (!latch.down) {
            latch.down = true;
            latch.blocked = true;
        }
        return false;
    }
    if (latch.down) return false;
    latch.down = true;
    latch.blocked = !modifiersMatch;
    if (!modifiersMatch || firedWithin(latch, now, pressRefireMs)) return false;
    fire(latch, now);
    return true;
}

void releaseLatch(KeyLatch& latch) {
    latch.down = false;
    latch.systemDown = false;
    latch.blocked = false;
}

uint32_t rawModifierBit(uint32_t virtualKey) {
    switch (virtualKey) {
    case 16:
    case 160:
    case 161:
        return rawShift;
    case 17:
    case 162:
    case 163:
        return rawCtrl;
    case 18:
    case 164:
    case 165:
        return rawAlt;
    case 91:
    case 92:
        return rawWin;
    default:
        return 0;
    }
}

uint32_t rawModifiersOf(uint32_t code) {
    uint32_t bits = 0;
    if (code & hotkeyAlt) bits |= rawAlt;
    if (code & hotkeyCtrl) bits |= rawCtrl;
    if (code & hotkeyShift) bits |= rawShift;
    return bits;
}

bool rawKeyMatches(uint32_t code, uint32_t virtualKey, uint32_t scanCode, bool prefixed) {
    const uint32_t key = hotkeyVirtualKey(code);
    if (virtualKey == key) return true;
    if (prefixed) return false;
    return (key == 220 && scanCode == 0x2B) || (key == 226 && scanCode == 0x56) ||
           (key == 'Z' && scanCode == 0x2C);
}

bool rawModifiersMatch(uint32_t code, uint32_t rawModifiers, uint32_t heldModifiers) {
    return (rawModifiers | heldModifiers) == rawModifiersOf(code);
}

CaptureStep captureStep(const CaptureInput& input) {
    const uint32_t key = input.virtualKey;
    if (key == 115 && (input.modifiers & hotkeyAlt)) return CaptureStep::CancelAndClose;
    if (input.repeat) return CaptureStep::Ignore;
    if (key == 27) return CaptureStep::Cancel;
    if (key == 16 || key == 17 || key == 18 || key == 91 || key == 92) return CaptureStep::Composing;
    return isValidHotkey(capturedCode(input)) ? CaptureStep::Try : CaptureStep::Rejected;
}

std::wstring modifierPrefix(uint32_t code) {
    std::wstring prefix;
    if (code & hotkeyCtrl) prefix += L"Ctrl+";
    if (code & hotkeyAlt) prefix += L"Alt+";
    if (code & hotkeyShift) prefix += L"Shift+";
    return prefix;
}

std::optional<std::wstring> fixedKeyName(uint32_t key) {
    switch (key) {
    case 19:
        return L"Pause";
    case 32:
        return L"Space";
    case 45:
        return L"Ins";
    case 46:
        return L"Del";
    case 145:
        return L"Scroll Lock";
    case 220:
        return L"\\";
    case 226:
        return L"\\ (ISO)";
    default:
        break;
    }
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z'))
        return std::wstring(1, static_cast<wchar_t>(key));
    if (key >= 96 && key <= 105) return L"Num " + std::to_wstring(key - 96);
    if (key >= 112 && key <= 135) return L"F" + std::to_wstring(key - 111);
    return std::nullopt;
}

bool namedAsExtended(uint32_t key) {
    return (key >= 33 && key <= 40) || key == 111;
}

HotkeyDecision decideHotkeyAction(int action, const HotkeyContext& context) {
    HotkeyDecision decision;
    if (action < hotkeyStartId || action > hotkeySpareId) return decision;
    if (context.gameWaitPending) {
        if (action == hotkeyStartId || action == hotkeySpareId)
            decision.response = HotkeyResponse::CheckGameWait;
        if (action == hotkeyStopId) decision.response = HotkeyResponse::CancelGameWait;
        return decision;
    }
    if (action == hotkeyPanelId) {
        decision.response = HotkeyResponse::ToggleQuickPanel;
        return decision;
    }
    decision.closeQuickPanel = true;
    if (action == hotkeyStartId || action == hotkeySpareId) {
        if (context.state == UiState::Idle) {
            decision.response = HotkeyResponse::StartRecording;
        } else if (context.state == UiState::Recording &&
                   (context.sameStartAndStop || action == hotkeySpareId)) {
            // A quick second press is the same press bouncing, or the user doubling it.
            decision.markTogglePress = true;
            if (context.now - context.recordStartTick >= toggleAfterStartMs &&
                context.now - context.lastTogglePress >= toggleRepeatMs)
                decision.response = HotkeyResponse::StopRecording;
        }
    } else if (action == hotkeyStopId) {
        if (context.state == UiState::Preparing || context.state == UiState::Recording)
            decision.response = HotkeyResponse::StopRecording;
    }
    return decision;
}

}  // namespace app
