#include "app/hotkeys.h"

#include <array>
#include <utility>

namespace app {

HotkeyState hotkeyState;

namespace {

HotkeyState& keys = hotkeyState;

bool held(uint32_t virtualKey) {
    return virtualKey != 0 && (GetAsyncKeyState(static_cast<int>(virtualKey)) & 0x8000) != 0;
}

// Ctrl, Shift, Alt and the Windows keys as held right now, in raw bits.
uint32_t heldModifiers() {
    uint32_t bits = 0;
    if (held(VK_MENU)) bits |= rawAlt;
    if (held(VK_CONTROL)) bits |= rawCtrl;
    if (held(VK_SHIFT)) bits |= rawShift;
    if (held(VK_LWIN) || held(VK_RWIN)) bits |= rawWin;
    return bits;
}

bool registerCode(int id, uint32_t code) {
    return RegisterHotKey(keys.window, id, registerModifiers(code) | MOD_NOREPEAT, hotkeyVirtualKey(code)) !=
           FALSE;
}

void refresh() {
    if (keys.host.refresh) keys.host.refresh();
}

bool separateStop() {
    return keys.stopKey != keys.startKey;
}

struct PanelChoice {
    uint32_t code;
    const wchar_t* name;
};
constexpr PanelChoice panelChoices[] = {
    {346, L"Alt + Z"},
    {1370, L"Alt + Shift + Z"},
    {889, L"Ctrl + Alt + F10"},
};

}  // namespace

void initHotkeys(HWND window, const std::wstring& iniPath, HotkeyHost host) {
    keys.window = window;
    keys.host = std::move(host);
    keys.iniPath = iniPath;
    const HotkeyCodes codes = loadHotkeys(iniPath);
    keys.startKey = codes.start;
    keys.stopKey = codes.stop;
}

void resetHotkeyLatches() {
    keys.rawModifiers = 0;
    resetLatch(keys.startLatch, held(hotkeyVirtualKey(keys.startKey)));
    resetLatch(keys.stopLatch, held(hotkeyVirtualKey(keys.stopKey)));
    resetLatch(keys.panelLatch, held(hotkeyVirtualKey(keys.panelKey)));
    resetLatch(keys.spareLatch, held(VK_F9));
}

void registerHotkeys() {
    resetHotkeyLatches();
    keys.startRegistered = registerCode(hotkeyStartId, keys.startKey);
    keys.stopRegistered = separateStop() ? registerCode(hotkeyStopId, keys.stopKey) : keys.startRegistered;
    keys.spareRegistered = keys.startKey != spareHotkey && keys.stopKey != spareHotkey &&
                           registerCode(hotkeySpareId, spareHotkey);
}

void unregisterHotkeys() {
    if (keys.spareRegistered) UnregisterHotKey(keys.window, hotkeySpareId);
    if (keys.startRegistered) UnregisterHotKey(keys.window, hotkeyStartId);
    // With one key for both, 102 was never registered.
    if (keys.stopRegistered && separateStop()) UnregisterHotKey(keys.window, hotkeyStopId);
    keys.startRegistered = false;
    keys.stopRegistered = false;
    keys.spareRegistered = false;
}

void registerPanelHotkey() {
    for (const PanelChoice& choice : panelChoices) {
        if (registerCode(hotkeyPanelId, choice.code)) {
            keys.panelKey = choice.code;
            keys.panelKeyName = choice.name;
            keys.panelLatch = {};
            return;
        }
    }
}

void unregisterPanelHotkey() {
    if (keys.panelKey != 0) UnregisterHotKey(keys.window, hotkeyPanelId);
    keys.panelKey = 0;
    keys.panelKeyName.clear();
}

std::wstring keyName(uint32_t code) {
    const uint32_t key = hotkeyVirtualKey(code);
    std::wstring name = modifierPrefix(code);
    if (const auto fixed = fixedKeyName(key)) return name + *fixed;
    const UINT scanCode = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
    LONG keyData = static_cast<LONG>(scanCode << 16);
    if (namedAsExtended(key)) keyData |= 1 << 24;
    std::array<wchar_t, 65> text{};
    const int length = GetKeyNameTextW(keyData, text.data(), static_cast<int>(text.size()));
    if (length > 0) return name + std::wstring(text.data(), static_cast<size_t>(length));
    return name + L"VK " + std::to_wstring(key);
}

bool hotkeyActionsEnabled() {
    return keys.captureMode == 0 && (!keys.host.actionsAllowed || keys.host.actionsAllowed());
}

void beginCapture(int command) {
    if (command != StartKeyField && command != StopKeyField) return;
    if (keys.captureMode == command) {
        cancelCapture();
        return;
    }
    if (keys.host.context && keys.host.context().state != UiState::Idle) return;
    unregisterHotkeys();
    keys.captureMode = command;
    keys.captureMessage.clear();
    refresh();
}

void cancelCapture() {
    if (keys.captureMode == 0) return;
    keys.captureMode = 0;
    keys.captureMessage.clear();
    registerHotkeys();
    refresh();
}

void captureKey(WPARAM virtualKey, LPARAM keyData) {
    if (keys.captureMode == 0) return;
    CaptureInput input;
    input.virtualKey = static_cast<uint32_t>(virtualKey) & 0xFF;
    input.repeat = (keyData & (1 << 30)) != 0;
    if (GetKeyState(VK_CONTROL) & 0x8000) input.modifiers |= hotkeyCtrl;
    if (GetKeyState(VK_SHIFT) & 0x8000) input.modifiers |= hotkeyShift;
    if (GetKeyState(VK_MENU) & 0x8000) input.modifiers |= hotkeyAlt;

    switch (captureStep(input)) {
    case CaptureStep::CancelAndClose:
        cancelCapture();
        PostMessageW(keys.window, WM_CLOSE, 0, 0);
        break;
    case CaptureStep::Cancel:
        cancelCapture();
        break;
    case CaptureStep::Ignore:
    case CaptureStep::Composing:
        break;
    case CaptureStep::Rejected:
        keys.captureMessage = captureRejectedMessage;
        break;
    case CaptureStep::Try: {
        uint32_t& field = keys.captureMode == StartKeyField ? keys.startKey : keys.stopKey;
        const uint32_t oldCode = field;
        field = capturedCode(input);
        registerHotkeys();
        const bool registered =
            keys.captureMode == StartKeyField ? keys.startRegistered : keys.stopRegistered;
        if (registered) {
            keys.captureMode = 0;
            keys.captureMessage = saveHotkeys(keys.iniPath, {keys.startKey, keys.stopKey})
                                      ? std::wstring()
                                      : std::wstring(captureNotSavedMessage);
        } else {
            // Another program holds it: the capture goes on with nothing of ours registered.
            unregisterHotkeys();
            field = oldCode;
            keys.captureMessage = captureTakenMessage;
        }
        break;
    }
    }
    refresh();
}

bool onHotkeyMessage(WPARAM id, LPARAM lParam) {
    const uint32_t code = makeHotkey(HIWORD(lParam), static_cast<uint32_t>(LOWORD(lParam)) << 8);
    // MOD_WIN lands outside the code's bits and so never matches.
    const bool exact = (static_cast<uint32_t>(LOWORD(lParam)) & ~0x7u) == 0;
    const uint32_t now = GetTickCount();
    KeyLatch* latch = nullptr;
    switch (id) {
    case hotkeyStartId:
        if (keys.startRegistered && exact && code == keys.startKey) latch = &keys.startLatch;
        break;
    case hotkeyStopId:
        if (keys.stopRegistered && separateStop() && exact && code == keys.stopKey) latch = &keys.stopLatch;
        break;
    case hotkeyPanelId:
        if (keys.panelKey != 0 && exact && code == keys.panelKey) latch = &keys.panelLatch;
        break;
    case hotkeySpareId:
        if (keys.spareRegistered && exact && code == spareHotkey) latch = &keys.spareLatch;
        break;
    default:
        return false;
    }
    if (latch && fireFromSystem(*latch, hotkeyActionsEnabled(), now)) runHotkeyAction(static_cast<int>(id));
    return true;
}

void onRawInput(HRAWINPUT handle) {
    RAWINPUT input{};
    UINT size = sizeof input;
    if (GetRawInputData(handle, RID_INPUT, &input, &size, sizeof(RAWINPUTHEADER)) == static_cast<UINT>(-1))
        return;
    if (input.header.dwType != RIM_TYPEKEYBOARD) return;
    const RAWKEYBOARD& key = input.data.keyboard;
    if (key.VKey == 255 || key.MakeCode == 255) return;

    int action = keys.host.gameRawRule ? keys.host.gameRawRule(key) : 0;
    const bool pressed = (key.Flags & RI_KEY_BREAK) == 0;
    if (const uint32_t bit = rawModifierBit(key.VKey)) {
        keys.rawModifiers = pressed ? keys.rawModifiers | bit : keys.rawModifiers & ~bit;
        runHotkeyAction(action);
        return;
    }
    if (keys.captureMode == 0) {
        const bool prefixed = (key.Flags & (RI_KEY_E0 | RI_KEY_E1)) != 0;
        const bool enabled = hotkeyActionsEnabled();
        const uint32_t now = GetTickCount();
        const uint32_t modifiers = pressed ? heldModifiers() : 0;
        const auto fires = [&](uint32_t code, KeyLatch& latch) {
            if (!rawKeyMatches(code, key.VKey, key.MakeCode, prefixed)) return false;
            const bool matched = enabled && rawModifiersMatch(code, keys.rawModifiers, modifiers);
            return fireFromRaw(latch, pressed, matched, now);
        };
        const bool start = keys.startRegistered && fires(keys.startKey, keys.startLatch);
        const bool stop = keys.stopRegistered && separateStop() && fires(keys.stopKey, keys.stopLatch);
        const bool panel = keys.panelKey != 0 && fires(keys.panelKey, keys.panelLatch);
        if (action == 0) action = start ? hotkeyStartId : stop ? hotkeyStopId : panel ? hotkeyPanelId : 0;
    }
    runHotkeyAction(action);
}

void pollKeys() {
    if (keys.captureMode != 0) return;
    const bool enabled = hotkeyActionsEnabled();
    const uint32_t modifiers = heldModifiers();
    const uint32_t now = GetTickCount();
    const auto fires = [&](uint32_t code, KeyLatch& latch) {
        return fireFromPoll(latch, held(hotkeyVirtualKey(code)), enabled, modifiers == rawModifiersOf(code),
                            now);
    };
    const bool start = keys.startRegistered && fires(keys.startKey, keys.startLatch);
    const bool stop = keys.stopRegistered && separateStop() && fires(keys.stopKey, keys.stopLatch);
    const bool panel = keys.panelKey != 0 && fires(keys.panelKey, keys.panelLatch);
    // Only the system hotkey fires the spare key; its press still has to end somewhere.
    if (!held(VK_F9)) releaseLatch(keys.spareLatch);
    runHotkeyAction(start ? hotkeyStartId : stop ? hotkeyStopId : panel ? hotkeyPanelId : 0);
}

void runHotkeyAction(int action) {
    if (action == 0 || !keys.host.apply) return;
    HotkeyContext context = keys.host.context ? keys.host.context() : HotkeyContext{};
    context.now = GetTickCount();
    context.sameStartAndStop = !separateStop();
    keys.host.apply(decideHotkeyAction(action, context), context.now);
}

void fillHotkeyView(MainView& view) {
    view.startKey = keys.startKey;
    view.stopKey = keys.stopKey;
    view.startKeyName = keyName(keys.startKey);
    view.stopKeyName = keyName(keys.stopKey);
    view.startRegistered = keys.startRegistered;
    view.stopRegistered = keys.stopRegistered;
    view.spareRegistered = keys.spareRegistered;
    view.captureMode = keys.captureMode;
    view.captureMessage = keys.captureMessage;
    view.panelKeyName = keys.panelKeyName;
}

}  // namespace app
