#include "game/game_keys.h"

#include "app/hotkey_rules.h"
#include "game/game_detection.h"

namespace app {
namespace {

// The hook has no context argument; it runs on the reader thread only.
thread_local GameKeys* hookedKeys = nullptr;

constexpr DWORD hookedWaitMs = 24;
constexpr DWORD pollWaitMs = 10;

bool held(int virtualKey) {
    return (GetAsyncKeyState(virtualKey) & 0x8000) != 0;
}

bool slotKeyHeld(uint32_t code) {
    return held(static_cast<int>(hotkeyVirtualKey(code)));
}

bool inFront(const GameKeys& keys) {
    return GetForegroundWindow() == keys.targetWindow;
}

// True when the bit is set afterwards: already on its way, or posted now.
bool report(GameKeys& keys, uint32_t bit) {
    const uint32_t mask = 1u << bit;
    if (keys.pending.fetch_or(mask) & mask) return true;
    if (PostMessageW(keys.mainWindow, gameKeysMessage, 0, 0)) return true;
    // A later press must be able to report again.
    keys.pending.fetch_and(~mask);
    return false;
}

GameKeyCodes codesOf(const GameKeys& keys) {
    GameKeyCodes codes{};
    for (int i = 0; i < gameKeySlotCount; ++i)
        codes[static_cast<std::size_t>(i)] = keys.slots[i].code;
    return codes;
}

LRESULT CALLBACK keyboardHook(int code, WPARAM message, LPARAM data) {
    GameKeys* keys = hookedKeys;
    if (code != HC_ACTION || keys == nullptr) return CallNextHookEx(nullptr, code, message, data);
    const auto* event = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
    const bool release = (event->flags & LLKHF_UP) != 0;
    const bool extended = (event->flags & LLKHF_EXTENDED) != 0;
    const GameKeyCodes codes = codesOf(*keys);
    bool swallowRelease = false;
    bool swallowPress = false;
    for (int i = 0; i < gameKeySlotCount && !swallowPress; ++i) {
        KeySlot& slot = keys->slots[i];
        if (!gameKeyIdentity(slot.code, event->vkCode, event->scanCode, extended)) continue;
        if (release) {
            swallowRelease = swallowRelease || slot.swallowed;
            slot.handled = slot.wasDown = slot.swallowed = false;
            continue;
        }
        if (slot.swallowed) {
            // An auto-repeat of a press the game never saw.
            swallowPress = inFront(*keys);
            continue;
        }
        if (slot.handled || slot.wasDown) continue;
        slot.handled = true;
        const bool altFlag = (event->flags & LLKHF_ALTDOWN) != 0;
        if (!gameKeyPressMatches(codes, i, heldModifiers(), altFlag) || !inFront(*keys)) continue;
        if (!report(*keys, static_cast<uint32_t>(i))) continue;
        // The quick-panel key always reaches the game.
        if (i != 2 && keys->exclusive) {
            slot.swallowed = true;
            swallowPress = true;
        }
    }
    if (swallowPress || swallowRelease) return 1;
    return CallNextHookEx(nullptr, code, message, data);
}

void pollKeys(GameKeys& keys) {
    if (keys.doubleWheel) {
        MiddleClicks clicks{keys.middleWasDown, keys.lastMiddleClick};
        if (pollMiddleButton(clicks, held(VK_MBUTTON), GetTickCount()) && inFront(keys))
            report(keys, doubleClickBit);
        keys.middleWasDown = clicks.wasDown;
        keys.lastMiddleClick = clicks.lastClick;
    }
    const GameKeyCodes codes = codesOf(keys);
    for (int i = 0; i < gameKeySlotCount; ++i) {
        KeySlot& slot = keys.slots[i];
        if (slot.code == 0 || slot.swallowed) continue;
        const bool down = slotKeyHeld(slot.code);
        if (!down && slot.wasDown) slot.handled = false;
        if (down && !slot.wasDown && !slot.handled && gameKeyPressMatches(codes, i, heldModifiers(), false) &&
            inFront(keys))
            report(keys, static_cast<uint32_t>(i));
        slot.wasDown = down;
    }
}

}  // namespace

uint32_t heldModifiers() {
    uint32_t modifiers = 0;
    if (held(VK_MENU)) modifiers |= keysAlt;
    if (held(VK_CONTROL)) modifiers |= keysCtrl;
    if (held(VK_SHIFT)) modifiers |= keysShift;
    if (held(VK_LWIN) || held(VK_RWIN)) modifiers |= keysWin;
    return modifiers;
}

DWORD WINAPI GameKeys::run(void* self) {
    GameKeys& keys = *static_cast<GameKeys*>(self);
    hookedKeys = &keys;
    HHOOK hook = nullptr;
    if (!keys.pollOnly) hook = SetWindowsHookExW(WH_KEYBOARD_LL, keyboardHook, GetModuleHandleW(nullptr), 0);
    const DWORD timeout = hook != nullptr ? hookedWaitMs : pollWaitMs;
    const HANDLE stop = keys.stopEvent.get();
    for (;;) {
        // The hook is called through sent messages: the wait must wake for them too.
        const DWORD woke = MsgWaitForMultipleObjectsEx(1, &stop, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED) break;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) break;
        if (!inFront(keys)) continue;
        pollKeys(keys);
    }
    if (hook != nullptr) UnhookWindowsHookEx(hook);
    hookedKeys = nullptr;
    return 0;
}

bool startGameKeys(GameKeys& keys, HWND target, const GameKeyCodes& codes, bool exclusive, bool doubleWheel,
                   HWND mainWindow) {
    for (int i = 0; i < gameKeySlotCount; ++i) {
        KeySlot& slot = keys.slots[i];
        slot.code = codes[static_cast<std::size_t>(i)];
        // A key held now was pressed before the reader: it must not report.
        slot.handled = slot.wasDown = slot.code != 0 && slotKeyHeld(slot.code);
        slot.swallowed = false;
    }
    keys.doubleWheel = doubleWheel;
    keys.middleWasDown = held(VK_MBUTTON);
    keys.lastMiddleClick = 0;
    keys.pending = 0;
    keys.stopEvent.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!keys.stopEvent) return false;
    keys.targetWindow = target;
    keys.exclusive = exclusive;
    keys.mainWindow = mainWindow;
    keys.thread.reset(CreateThread(nullptr, 0, &GameKeys::run, &keys, 0, nullptr));
    if (!keys.thread) {
        stopGameKeys(keys);
        return false;
    }
    keys.watchedWindow = target;
    keys.watchedDoubleWheel = doubleWheel;
    return true;
}

void stopGameKeys(GameKeys& keys) {
    if (keys.stopEvent) SetEvent(keys.stopEvent.get());
    if (keys.thread) {
        WaitForSingleObject(keys.thread.get(), INFINITE);
        keys.thread.reset();
    }
    keys.stopEvent.reset();
    keys.pending = 0;
    keys.rawSlotDown[0] = keys.rawSlotDown[1] = false;
    keys.watchedWindow = nullptr;
}

bool gameKeysInFront(const GameKeys& keys) {
    return keys.watchedWindow != nullptr && GetForegroundWindow() == keys.watchedWindow;
}

uint32_t takeGameKeyReports(GameKeys& keys) {
    return keys.pending.exchange(0);
}

void updateGameKeys(GameKeys& keys, const GameKeysHost& host) {
    const auto find = [&](bool anyWindow, bool fullScreenRule) {
        return host.findGame ? host.findGame(anyWindow, fullScreenRule)
                             : findForegroundGame(anyWindow, fullScreenRule);
    };
    HWND target = nullptr;
    if (host.gameShortcuts && host.actionsAllowed) target = find(false, true);
    // Windows that are merely full-screen never get the double click.
    const bool doubleWheel = host.doubleWheel && target != nullptr && find(false, false) == target;
    GameKeySources sources = host.keys;
    sources.exclusive = host.exclusive;
    const GameKeyCodes codes = gameKeyCodes(sources);

    const bool running = keys.thread.get() != nullptr;
    if (target == keys.watchedWindow) {
        if (target == nullptr) return;
        if (running && doubleWheel == keys.watchedDoubleWheel && codes == codesOf(keys)) return;
    }
    if (running) stopGameKeys(keys);
    if (target == nullptr) return;
    if (host.resetLatches) host.resetLatches();
    startGameKeys(keys, target, codes, host.exclusive, doubleWheel, host.mainWindow);
}

}  // namespace app
