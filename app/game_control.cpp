#include "app/game_control.h"

#include "app/controller_rules.h"
#include "app/hotkeys.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/recording_control.h"
#include "app/screen_list.h"
#include "app/settings.h"
#include "common/handle.h"
#include "game/game_detection.h"
#include "game/game_wait.h"
#include "overlays/game_button.h"

#include <vector>

namespace app {

GameWait gameWait;
GameBinding gameBinding;
GameKeys gameKeys;

namespace {

HWND windowOf(const void* window) {
    return static_cast<HWND>(const_cast<void*>(window));
}

bool isIdle() {
    return controller.uiState == UiState::Idle;
}

bool mayAct() {
    return isIdle() && !controller.exitRequested;
}

void warn(const wchar_t* text, UINT icon) {
    MessageBoxW(mainWindow, text, appCaption, MB_OK | icon);
}

// The wait without its window: auto mode outlives it while the bound recording runs.
void clearWaitKeepingMode() {
    const bool autoMode = gameWait.autoMode;
    gameWait = cancelledWait();
    gameWait.autoMode = autoMode;
}

GameWaitHost waitHost() {
    GameWaitHost host;
    host.exiting = [] { return controller.exitRequested; };
    host.modal = [] { return controller.modalBusy; };
    host.now = [] { return static_cast<uint64_t>(GetTickCount64()); };
    host.startGameRecording = [](HWND game) { return startGameRecording(game, true); };
    host.message = warn;
    host.refresh = refreshUi;
    return host;
}

int modalMenu(HMENU menu, const RECT& anchor) {
    controller.modalBusy = true;
    vexa::ScopeExit notBusy([] { controller.modalBusy = false; });
    return TrackPopupMenu(menu, TPM_RIGHTALIGN | TPM_BOTTOMALIGN | TPM_RETURNCMD | TPM_NONOTIFY, anchor.right,
                          anchor.top, 0, mainWindow, nullptr);
}

int modalQuestion() {
    controller.modalBusy = true;
    vexa::ScopeExit notBusy([] { controller.modalBusy = false; });
    return MessageBoxW(
        mainWindow,
        L"Записывать при каждом возврате в выбранную игру?\n\n"
        L"Да — новый ролик при каждом входе. Alt + Tab сохраняет его. Чтобы выключить режим, нажмите «Выкл. "
        L"авто» в «Sorvinta».\n\n"
        L"Нет — один ролик до переключения окна.\n\n"
        L"Записывается весь монитор, включая уведомления. Не вводите пароли во время записи.",
        L"Sorvinta \u2014 запись игры", MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
}

GameLatchView viewOf(const KeyLatch& latch) {
    return {latch.fired, latch.lastFire, latch.down, latch.blocked};
}

GameKeyCodes readerCodes() {
    GameKeyCodes codes{};
    for (int i = 0; i < gameKeySlotCount; ++i)
        codes[static_cast<size_t>(i)] = gameKeys.slots[i].code;
    return codes;
}

}  // namespace

void openGameMenu() {
    if (!mayAct() || controller.modalBusy || gameWaitPending()) return;
    const std::vector<GameMenuEntry> entries = gameMenuEntries(GetCurrentProcessId());
    const vexa::UniqueMenu menu = buildGameMenu(entries);
    if (!menu) return;
    RECT anchor{};
    GetWindowRect(GetDlgItem(mainWindow, GameButton), &anchor);
    const int chosen = modalMenu(menu.get(), anchor);
    if (chosen < 1 || static_cast<size_t>(chosen) > entries.size() || !mayAct()) return;

    const GameMenuEntry& entry = entries[static_cast<size_t>(chosen) - 1];
    if (processOf(entry.window) != entry.processId) {
        warn(L"Окно игры уже закрылось. Выберите его заново.", MB_ICONWARNING);
        return;
    }
    const int answer = modalQuestion();
    if ((answer != IDYES && answer != IDNO) || !mayAct() || gameWaitPending()) return;
    const bool autoMode = answer == IDYES;
    rememberGame(entry.window, entry.processId);
    gameWait = armedWait(entry.window, entry.processId, autoMode, GetTickCount64());
    refreshUi();
    // The game may have been minimised to reach the menu; the wait starts it once it is back.
    if (IsIconic(entry.window)) ShowWindowAsync(entry.window, SW_RESTORE);
    SetForegroundWindow(entry.window);
}

void cancelGameWait() {
    gameWait = cancelledWait();
    refreshUi();
}

void checkGameWaitNow() {
    if (!gameWaitPending()) return;
    checkGameWait(gameWait, waitHost());
}

bool startGameRecording(HWND game, bool fromWait) {
    if (!game || !isIdle() || monitors.empty()) return false;
    if (fromWait ? !isGameActive(game, gameWait.process) : GetForegroundWindow() != game) return false;

    const HMONITOR monitor = MonitorFromWindow(game, MONITOR_DEFAULTTONULL);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return false;
    const RECT& m = info.rcMonitor;
    std::vector<vexa::Rect> rects;
    for (const MonitorEntry& entry : monitors)
        rects.push_back(entry.rect);
    const std::optional<size_t> found = monitorEntryForGame({m.left, m.top, m.right, m.bottom}, rects);
    if (!found) return false;

    gameBinding.savedMonitorName = selectedMonitorEntry().deviceName;
    selectedMonitor = *found;
    if (fromWait) {
        gameBinding.window = gameWait.window;
        gameBinding.process = gameWait.process;
    } else {
        // Not bound to the game: leaving it does not end this recording.
        gameWait.autoMode = false;
    }
    clearWaitKeepingMode();

    startRecording();
    if (!isIdle()) return true;
    // startRecording has said whatever there was to say.
    gameWait.autoMode = false;
    restoreMonitor();
    refreshUi();
    return true;
}

void restoreMonitor() {
    if (!gameBinding.needsRestore()) return;
    gameBinding.window = nullptr;
    gameBinding.process = 0;
    selectMonitorByDeviceName(gameBinding.savedMonitorName);
    gameBinding.savedMonitorName.clear();
}

void endAutoMode() {
    gameWait.autoMode = false;
}

uint32_t trackedGameProcess() {
    if (gameBinding.window) return gameBinding.process;
    return processOf(findForegroundGame(false, true));
}

HWND boundGameWindow() {
    return windowOf(gameBinding.window);
}

uint32_t boundGameProcess() {
    return gameBinding.window ? gameBinding.process : 0;
}

void afterGameRecording(bool error, bool savedFile) {
    const HWND bound = boundGameWindow();
    BoundRecordingEnd end;
    end.autoMode = gameWait.autoMode;
    end.exiting = controller.exitRequested;
    end.error = error;
    end.savedFile = savedFile;
    end.gameWindowProcess = bound && IsWindow(bound) ? processOf(bound) : 0;
    end.boundProcess = gameBinding.process;
    if (rearmsAfterRecording(end)) gameWait = armedWait(bound, gameBinding.process, true, GetTickCount64());
    if (!gameWaitPending()) gameWait.autoMode = false;
    restoreMonitor();
}

void updateInGameKeys() {
    GameKeysHost host;
    host.mainWindow = mainWindow;
    host.gameShortcuts = preferences.gameShortcuts;
    host.exclusive = preferences.exclusiveGameKey;
    host.doubleWheel = preferences.doubleWheel;
    host.actionsAllowed = hotkeyActionsEnabled();
    host.keys.startKey = hotkeyState.startKey;
    host.keys.stopKey = hotkeyState.stopKey;
    host.keys.startRegistered = hotkeyState.startRegistered;
    host.keys.stopRegistered = hotkeyState.stopRegistered;
    host.keys.panelKey = hotkeyState.panelKey;
    host.keys.spareRegistered = hotkeyState.spareRegistered;
    host.resetLatches = resetHotkeyLatches;
    updateGameKeys(gameKeys, host);
}

void onGameKeys() {
    const uint32_t pending = takeGameKeyReports(gameKeys);
    if (pending == 0 || !hotkeyActionsEnabled() || !gameKeysInFront(gameKeys)) return;
    HotkeyState& keys = hotkeyState;
    GameKeysReport report;
    report.pending = pending;
    report.doubleWheel = gameKeys.doubleWheel;
    report.startSlotHoldsStartKey = gameKeys.slots[0].code != 0 && gameKeys.slots[0].code == keys.startKey;
    report.stopSlotHoldsStopKey = gameKeys.slots[1].code != 0 && gameKeys.slots[1].code == keys.stopKey;
    report.spareRegistered = keys.spareRegistered;
    report.panelSlotHoldsPanelKey = gameKeys.slots[2].code != 0 && gameKeys.slots[2].code == keys.panelKey;
    report.start = viewOf(keys.startLatch);
    report.stop = viewOf(keys.stopLatch);
    report.spare = viewOf(keys.spareLatch);
    report.panel = viewOf(keys.panelLatch);
    report.now = GetTickCount();
    const GameKeysChoice choice = chooseGameKeysAction(report);
    if (choice.fireLatch) {
        KeyLatch* latch = choice.action == hotkeyStartId   ? &keys.startLatch
                          : choice.action == hotkeyStopId  ? &keys.stopLatch
                          : choice.action == hotkeySpareId ? &keys.spareLatch
                                                           : &keys.panelLatch;
        fireFromGame(*latch, report.now);
    }
    runHotkeyAction(choice.action);
}

int gameRawRule(const RAWKEYBOARD& key) {
    if (!hotkeyActionsEnabled() || !gameKeysInFront(gameKeys)) return 0;
    const GameKeyCodes codes = readerCodes();
    const bool extended = (key.Flags & (RI_KEY_E0 | RI_KEY_E1)) != 0;
    const bool pressed = (key.Flags & RI_KEY_BREAK) == 0;
    const uint32_t now = GetTickCount();
    int action = 0;
    for (int slot = 0; slot < 2; ++slot) {
        const uint32_t code = codes[static_cast<size_t>(slot)];
        if (code == 0 || !gameKeyIdentity(code, key.VKey, key.MakeCode, extended)) continue;
        if (!gameRawPress(gameKeys.rawSlotDown[slot], codes, slot, pressed, pressed ? heldModifiers() : 0))
            continue;
        KeyLatch& latch = slot == 0 ? hotkeyState.startLatch : hotkeyState.stopLatch;
        if (action != 0 || firedWithin(latch, now, systemRefireMs)) continue;
        fireFromGame(latch, now);
        action = slot == 0 ? hotkeyStartId : hotkeyStopId;
    }
    return action;
}

void onGameButtonRequest(WPARAM wParam, LPARAM lParam) {
    const HWND window = reinterpret_cast<HWND>(wParam);
    const HWND target = overlays::gameButtonTarget();
    ButtonRequest request;
    request.window = window;
    request.buttonTarget = target;
    request.targetProcess = processOf(target);
    request.foreground = GetForegroundWindow();
    request.windowProcess = IsWindow(window) ? processOf(window) : 0;
    request.visible = IsWindowVisible(window) != FALSE;
    request.minimised = IsIconic(window) != FALSE;
    request.waitPending = gameWaitPending();
    request.exiting = controller.exitRequested;
    request.modal = controller.modalBusy;
    request.capturing = hotkeyState.captureMode != 0;
    request.mainEnabled = IsWindowEnabled(mainWindow) != FALSE;
    request.buttonMode = preferences.gameButtonMode;
    request.buttonVisible = overlays::gameButtonVisible();
    request.stateAtClick = static_cast<int32_t>(lParam);
    request.stateNow = static_cast<int32_t>(controller.uiState);
    request.idle = isIdle();
    request.recording = controller.uiState == UiState::Recording;
    switch (buttonRequestAction(request)) {
    case ButtonAction::startGameRecording:
        if (controller.trayIconPresent) startedHidden = true;
        if (!startGameRecording(window, false)) MessageBeep(MB_ICONWARNING);
        break;
    case ButtonAction::stopRecording:
        stopRecording();
        break;
    case ButtonAction::ignore:
        break;
    }
}

void shutDownGameMode() {
    stopGameKeys(gameKeys);
    gameWait = cancelledWait();
    restoreMonitor();
    overlays::destroyGameButton();
}

}  // namespace app
