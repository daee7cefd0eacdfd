#include "app/main_window.h"

#include "app/background.h"
#include "app/controller_rules.h"
#include "app/drawing.h"
#include "app/game_control.h"
#include "app/hotkeys.h"
#include "app/library_control.h"
#include "app/main_paint.h"
#include "app/program.h"
#include "app/recording_control.h"
#include "app/replay_control.h"
#include "app/screen_list.h"
#include "app/settings_ranges.h"
#include "app/update_control.h"
#include "common/com_ptr.h"
#include "common/handle.h"
#include "game/game_detection.h"
#include "library/export.h"
#include "library/gallery.h"
#include "library/quick_panel.h"
#include "overlays/game_button.h"
#include "overlays/indicator.h"
#include "overlays/notice.h"
#include "overlays/shell_link.h"
#include "tray/options_menu.h"
#include "tray/startup_shortcut.h"
#include "tray/tray_icon.h"

#include <mmsystem.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <initializer_list>
#include <iterator>
#include <mutex>
#include <optional>

namespace app {

Controller controller;

namespace {

tray::TrayIcon trayIcon;

bool isIdle() {
    return controller.uiState == UiState::Idle;
}

HWND button(int id) {
    return GetDlgItem(mainWindow, id);
}

std::wstring windowText(HWND window) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

void setWindowTextIfChanged(HWND window, const std::wstring& text) {
    if (windowText(window) != text) SetWindowTextW(window, text.c_str());
}

// ---- animations -------------------------------------------------------------------------------

uint32_t animationDuration(size_t index) {
    return index == 0 ? stateAnimationMs : switchAnimationMs;
}

// Index 0 is the state animation, 1 to 4 the switches of rows 3 to 6. Without client-area
// animations nothing is stored, so the new state is drawn at rest at once.
void startAnimation(size_t index) {
    if (!clientAreaAnimations()) {
        controller.animationTicks[index] = 0;
        return;
    }
    const uint32_t now = GetTickCount();
    controller.animationTicks[index] = now ? now : 1;
    SetTimer(mainWindow, animationTimer, 16, nullptr);
}

float animationProgress(size_t index) {
    const uint32_t start = controller.animationTicks[index];
    if (start == 0) return 1.0f;
    return easedProgress(GetTickCount() - start, animationDuration(index));
}

void onAnimationTick() {
    const bool on = clientAreaAnimations();
    bool running = false;
    for (size_t index = 0; index < controller.animationTicks.size(); ++index) {
        if (controller.animationTicks[index] == 0) continue;
        const float eased = animationProgress(index);
        if (index == 0) {
            if (overlays::recordingIndicatorVisible()) overlays::repaintRecordingIndicator();
            overlays::invalidateNotice();
        }
        if (index > 0) InvalidateRect(button(SoundRow + static_cast<int>(index) - 1), nullptr, FALSE);
        if (eased >= 1.0f || !on) {
            controller.animationTicks[index] = 0;
        } else {
            running = true;
        }
    }
    if (!running) KillTimer(mainWindow, animationTimer);
}

// ---- commands ---------------------------------------------------------------------------------

RECT rowOnScreen(int id) {
    RECT row{};
    GetWindowRect(button(id), &row);
    return row;
}

void showQualityMenu() {
    vexa::UniqueMenu menu(CreatePopupMenu());
    if (!menu) return;
    for (UINT i = 0; i < std::size(qualityPresets); ++i) {
        AppendMenuW(menu.get(), MF_STRING | (i == preferences.quality ? MF_CHECKED : MF_UNCHECKED), i + 1,
                    qualityPresets[i].label);
    }
    const RECT row = rowOnScreen(QualityRow);
    int chosen = 0;
    {
        controller.modalBusy = true;
        vexa::ScopeExit notBusy([] { controller.modalBusy = false; });
        chosen = TrackPopupMenu(menu.get(), TPM_RIGHTALIGN | TPM_TOPALIGN | TPM_RETURNCMD | TPM_NONOTIFY,
                                row.right, row.bottom, 0, mainWindow, nullptr);
    }
    if (chosen >= 1 && chosen <= static_cast<int>(std::size(qualityPresets))) {
        preferences.quality = static_cast<uint32_t>(chosen - 1);
        refreshUi();
    }
}

// The folder the user picked, or none when the dialog was cancelled or failed.
std::optional<std::wstring> pickFolder() {
    vexa::ComPtr<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(dialog.put()))))
        return std::nullopt;
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR);
    dialog->SetTitle(L"Папка для записей");
    vexa::ComPtr<IShellItem> start;
    if (!recordingsFolder.empty() &&
        SUCCEEDED(SHCreateItemFromParsingName(recordingsFolder.c_str(), nullptr, IID_PPV_ARGS(start.put()))))
        dialog->SetFolder(start.get());

    HRESULT shown = E_FAIL;
    {
        controller.modalBusy = true;
        vexa::ScopeExit notBusy([] { controller.modalBusy = false; });
        shown = dialog->Show(mainWindow);
    }
    if (FAILED(shown)) return std::nullopt;
    vexa::ComPtr<IShellItem> picked;
    if (FAILED(dialog->GetResult(picked.put()))) return std::nullopt;
    vexa::UniqueCoTaskString path;
    const HRESULT named = picked->GetDisplayName(SIGDN_FILESYSPATH, path.put());
    if (FAILED(named) || !path || !*path.get()) return std::nullopt;
    return std::wstring(path.get());
}

void changeFolder() {
    const std::optional<std::wstring> folder = pickFolder();
    if (!folder) return;
    recordingsFolder = *folder;
    if (!writeText(videosSetting.name, recordingsFolder)) {
        MessageBoxW(mainWindow, L"Эта папка будет использоваться до выхода из программы.", appCaption,
                    MB_OK | MB_ICONINFORMATION);
    }
    refreshUi();
    library::refreshQuickPanel(true);
}

void flipSwitch(int id, bool& setting) {
    startAnimation(static_cast<size_t>(id - SoundRow + 1));
    setting = !setting;
    refreshUi();
}

// ---- tray, options and start-up ---------------------------------------------------------------

tray::StartupShortcut startupShortcut() {
    return {controller.startupShortcutPath, controller.programPath};
}

void toggleAutostart() {
    tray::toggleAutostart(startupShortcut(), controller.autostartState, {mainWindow, refreshUi, {}});
}

tray::TrayView trayView(const MainView& main) {
    tray::TrayView view;
    view.state = controller.uiState;
    view.statusText = statusText();
    view.shownSeconds = controller.shownSeconds;
    view.exitRequested = controller.exitRequested;
    view.modalBusy = controller.modalBusy;
    view.hotkeyCapture = main.captureMode != 0;
    view.startKeyName = main.startKeyName;
    view.stopKeyName = main.stopKeyName;
    view.startRegistered = main.startRegistered;
    view.stopRegistered = main.stopRegistered;
    view.spareRegistered = main.spareRegistered;
    view.panelKeyName = main.panelKeyName;
    view.gameWaitPending = main.gameWaitPending;
    view.gameAutoMode = gameWait.autoMode;
    view.recordingBoundGame = main.recordingBoundGame;
    view.autostartOn = controller.autostartState == 1;
    view.gameShortcuts = preferences.gameShortcuts;
    view.compatibleCapture = preferences.compatibleCapture;
    view.keySounds = preferences.keySounds;
    view.autoUpdateCheck = preferences.autoUpdateCheck;
    view.gameButtonMode = preferences.gameButtonMode;
    view.updateAvailable = updateButton().known;
    view.updateJobExists = updateJobExists();
    return view;
}

template <typename T> std::function<void(T)> storeAtOnce(T Preferences::*member) {
    return [member](T value) {
        preferences.*member = value;
        storePreference(member);
    };
}

tray::TrayHost trayHost() {
    tray::TrayHost host;
    host.view = [] { return trayView(mainView()); };
    host.readAutostart = [] { controller.autostartState = tray::shortcutState(startupShortcut()); };
    host.endHotkeyCapture = cancelCapture;
    host.showMainWindow = showMainWindow;
    host.toggleQuickPanel = library::toggleQuickPanel;
    host.startRecording = startRecording;
    host.stopRecording = stopRecording;
    host.openRecordingsFolder = [] { openWithShell(recordingsFolder); };
    host.requestExit = requestExit;
    host.toggleAutostart = toggleAutostart;
    host.setKeySounds = storeAtOnce(&Preferences::keySounds);
    host.setAutoUpdateCheck = storeAtOnce(&Preferences::autoUpdateCheck);
    host.setGameShortcuts = storeAtOnce(&Preferences::gameShortcuts);
    host.setCompatibleCapture = storeAtOnce(&Preferences::compatibleCapture);
    host.setGameButtonMode = storeAtOnce(&Preferences::gameButtonMode);
    host.scheduleUpdateCheck = [](uint32_t delayMs) {
        controller.nextUpdateCheck = GetTickCount64() + delayMs;
    };
    host.requestUpdate = [] { requestUpdate(true); };
    host.stopGameKeys = [] { stopGameKeys(gameKeys); };
    // The menu itself stops a bound recording afterwards.
    host.cancelGameWait = [] { gameWait = cancelledWait(); };
    host.refresh = refreshUi;
    return host;
}

tray::OptionsHost optionsHost() {
    tray::OptionsHost host;
    host.mainWindow = mainWindow;
    host.preferences = &preferences;
    host.writeFlag = [](const wchar_t* name, bool value) { return writeFlag(name, value); };
    host.writeNumber = [](const wchar_t* name, uint32_t value) { return writeNumber(name, value); };
    host.writeText = [](const wchar_t* name, const std::wstring& text) { return writeText(name, text); };
    host.replayRunning = replayRunning;
    host.uiState = [] { return controller.uiState; };
    host.photoLoaded = [] { return backgroundPicture() != nullptr; };
    host.useBackgroundPhoto = [](const std::wstring& path) {
        if (!useBackgroundPhoto(path)) return false;
        dropFirstFrame();
        return true;
    };
    host.releaseBackgroundPhoto = [] {
        releaseBackgroundPicture();
        dropFirstFrame();
    };
    host.applyTheme = [] { applyTheme(mainWindow); };
    host.hideRecordingIndicator = overlays::hideRecordingIndicator;
    host.hideNotice = overlays::hideNotice;
    host.stopGameKeys = [] { stopGameKeys(gameKeys); };
    host.setModalBusy = [](bool busy) { controller.modalBusy = busy; };
    host.refreshUi = refreshUi;
    return host;
}

bool updateTrayIcon(const MainView& main) {
    controller.trayIconPresent = trayIcon.update(trayView(main));
    return controller.trayIconPresent;
}

bool updateTrayIcon() {
    return updateTrayIcon(mainView());
}

// Without the icon the Updates button alone tells of the new version.
void announceUpdate(const std::wstring& version) {
    if (controller.trayIconPresent) trayIcon.showBalloon(updateBalloonTitle, updateBalloonText(version));
}

void onCommand(int id) {
    if ((id >= ScreenRow && id <= ChangeFolderButton) || (id >= MainButton && id <= OpenVideoButton))
        cancelCapture();
    switch (id) {
    case ScreenRow:
        if (isIdle() && showScreenMenu(mainWindow, rowOnScreen(ScreenRow), controller.modalBusy)) refreshUi();
        break;
    case QualityRow:
        if (isIdle()) showQualityMenu();
        break;
    case SoundRow:
        if (isIdle()) flipSwitch(id, preferences.sound);
        break;
    case MicRow:
        if (isIdle()) flipSwitch(id, preferences.mic);
        break;
    case CursorRow:
        if (isIdle()) flipSwitch(id, preferences.cursor);
        break;
    case FolderRow:
        if (isIdle()) openWithShell(recordingsFolder);
        break;
    case ChangeFolderButton:
        if (isIdle()) changeFolder();
        break;
    case StartKeyField:
    case StopKeyField:
        if (isIdle()) beginCapture(id);
        break;
    case MainButton:
        if (isIdle()) {
            startRecording();
        } else if (controller.uiState != UiState::Saving) {
            stopRecording();
        }
        break;
    case OpenVideoButton:
        if (isIdle() && !controller.lastSavedFile.empty()) openWithShell(controller.lastSavedFile);
        break;
    case ExitButton:
        requestExit();
        break;
    case ReplayButton:
        toggleReplayBuffer();
        break;
    case QuickPanelButton:
        library::toggleQuickPanel();
        break;
    case AutostartRow:
        if (isIdle()) {
            startAnimation(static_cast<size_t>(id - SoundRow + 1));
            toggleAutostart();
        }
        break;
    case SettingsButton:
        tray::showOptionsMenu(optionsHost());
        break;
    case GalleryButton:
        if (isIdle() && !controller.modalBusy && !gameWaitPending()) library::openGallery();
        break;
    case GameButton:
        if (isIdle() && !controller.modalBusy && !controller.exitRequested) {
            if (gameWaitPending()) {
                cancelGameWait();
            } else {
                openGameMenu();
            }
        }
        break;
    case UpdatesButton:
        requestUpdate(true);
        break;
    default:
        break;
    }
}

// ---- start-up and shutdown --------------------------------------------------------------------

bool registerRawKeyboard(HWND window, DWORD flags) {
    RAWINPUTDEVICE device{};
    device.usUsagePage = 1;
    device.usUsage = 6;
    device.dwFlags = flags;
    device.hwndTarget = (flags & RIDEV_REMOVE) ? nullptr : window;
    return RegisterRawInputDevices(&device, 1, sizeof device) != FALSE;
}

void createButtons(HWND window) {
    const HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
    const MainView view = mainView();
    for (int id = firstButton; id <= lastButton; ++id) {
        const vexa::Placement at = buttonPlacement(id, controller.uiState, false, interfaceScale);
        CreateWindowExW(0, L"BUTTON", buttonWindowText(id, view).c_str(),
                        WS_CHILD | WS_TABSTOP | BS_OWNERDRAW, at.x, at.y, at.width, at.height, window,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    }
    refreshUi();
}

void applyHotkeyDecision(const HotkeyDecision& decision, uint32_t now) {
    if (decision.closeQuickPanel) library::closeQuickPanel();
    if (decision.markTogglePress) controller.lastTogglePress = now;
    switch (decision.response) {
    case HotkeyResponse::StartRecording:
        // A recognised game is recorded on its own monitor, whichever one is chosen.
        if (const HWND game = findForegroundGame(false, false)) {
            if (!startGameRecording(game, false)) MessageBeep(MB_ICONWARNING);
        } else {
            startRecording();
        }
        break;
    case HotkeyResponse::StopRecording:
        stopRecording();
        break;
    case HotkeyResponse::CheckGameWait:
        checkGameWaitNow();
        break;
    case HotkeyResponse::CancelGameWait:
        cancelGameWait();
        break;
    case HotkeyResponse::ToggleQuickPanel:
        library::toggleQuickPanel();
        break;
    case HotkeyResponse::Nothing:
        break;
    }
}

HotkeyHost hotkeyHost() {
    HotkeyHost host;
    host.actionsAllowed = [] {
        return !controller.exitRequested && !controller.modalBusy && IsWindowEnabled(mainWindow);
    };
    host.context = [] {
        HotkeyContext context;
        context.state = controller.uiState;
        context.gameWaitPending = gameWaitPending();
        context.recordStartTick = controller.recordStartTick;
        context.lastTogglePress = controller.lastTogglePress;
        return context;
    };
    host.apply = applyHotkeyDecision;
    host.refresh = refreshUi;
    host.gameRawRule = gameRawRule;
    return host;
}

static_assert(islandPosDragged == overlays::draggedIslandPos);

overlays::ShellState overlayState() {
    overlays::ShellState state;
    state.mainWindow = mainWindow;
    state.uiState = controller.uiState;
    state.exitRequested = controller.exitRequested;
    state.indicatorDelayUntil = controller.indicatorDelayUntil;
    state.stateAnimationStart = controller.animationTicks[0];
    state.micLive = session.micActive && !session.micMuted;
    if (controller.recordingMonitorRect) {
        state.recordingMonitor = *controller.recordingMonitorRect;
    } else if (!monitors.empty()) {
        state.recordingMonitor = selectedMonitorEntry().rect;
    }
    state.scale = interfaceScale;
    state.island = {preferences.islandScale, preferences.islandAlpha, preferences.islandPos,
                    preferences.islandX, preferences.islandY};
    state.quiet = preferences.quiet;
    state.autoCopy = preferences.autoCopy;
    return state;
}

void onCreate(HWND window) {
    controller.taskbarCreatedMessage = RegisterWindowMessageW(L"TaskbarCreated");
    const HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
    controller.idleIcon = LoadIconW(instance, MAKEINTRESOURCEW(101));
    controller.recordingIcon = LoadIconW(instance, MAKEINTRESOURCEW(102));
    trayIcon.attach(window, controller.idleIcon, controller.recordingIcon);
    mainWindow = window;

    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length > 0 && length < MAX_PATH) controller.programPath.assign(path, length);

    controller.startupShortcutPath = tray::startupShortcutLocation();
    controller.autostartState = tray::shortcutState(startupShortcut());

    initHotkeys(window, controller.hotkeysIniPath = hotkeysFilePath(), hotkeyHost());
    registerHotkeys();
    registerPanelHotkey();
    controller.rawInputRegistered = registerRawKeyboard(window, RIDEV_INPUTSINK);

    rebuildMonitorList();
    loadSettings();
    applyTheme(window);
    loadWindowSettings();

    overlays::connectOverlays({overlayState, [] { startAnimation(0); }, moveIsland, storeIslandPlace});
    connectLibrary();
    overlays::connectGameButton({[] {
                                     overlays::GameButtonState state;
                                     state.mode = preferences.gameButtonMode;
                                     state.modalBusy = controller.modalBusy;
                                     state.hotkeyCapture = hotkeyState.captureMode != 0;
                                     state.gameWaitPending = gameWaitPending();
                                     state.shownSeconds = controller.shownSeconds;
                                     return state;
                                 },
                                 {}});
    createButtons(window);

    SetTimer(window, mainTimer, 100, nullptr);
    controller.nextUpdateCheck = GetTickCount64() + firstUpdateCheckDelayMs;
    SetTimer(window, hotkeyTimer, controller.rawInputRegistered ? 50 : 16, nullptr);
}

void onDestroy(HWND window) {
    releaseBackgroundPicture();
    stopReplayBuffer();
    library::joinExport();
    // Before the settings are saved, so that a game's monitor is never stored as the choice.
    shutDownGameMode();
    saveSettings();
    // Stops an asynchronous sound before its memory can go.
    PlaySoundW(nullptr, nullptr, 0);
    library::destroyQuickPanel();
    overlays::destroyNotice();
    trayIcon.remove();
    controller.trayIconPresent = false;
    KillTimer(window, hotkeyTimer);
    if (controller.rawInputRegistered) registerRawKeyboard(window, RIDEV_REMOVE);
    unregisterPanelHotkey();
    unregisterHotkeys();
    overlays::destroyRecordingIndicator();
    KillTimer(window, mainTimer);
    mainWindow = nullptr;
    PostQuitMessage(0);
}

// ---- timers and messages ----------------------------------------------------------------------

void onMainTick() {
    updateReplayIndicator();
    updateInGameKeys();
    if (controller.indicatorDelayUntil != 0 && GetTickCount64() >= controller.indicatorDelayUntil) {
        controller.indicatorDelayUntil = 0;
        if (isIdle()) overlays::updateRecordingIndicator();
    }
    const bool buttonWasVisible = overlays::gameButtonVisible();
    overlays::updateGameButton();
    // The indicator keeps out of the button's way.
    if (overlays::gameButtonVisible() != buttonWasVisible) overlays::updateRecordingIndicator();
    if (gameWaitPending()) {
        checkGameWaitNow();
        return;
    }
    if (isIdle()) pollUpdates(announceUpdate);
    if (controller.uiState != UiState::Recording) return;
    overlays::tickRecordingIndicator();
    const int64_t seconds = wholeSeconds(session.recordedTime);
    if (seconds == controller.shownSeconds) return;
    controller.shownSeconds = seconds;
    updateTrayIcon();
    library::refreshQuickPanel(false);
    SetWindowTextW(
        mainWindow,
        recordingTitle(seconds, session.encoderKind, session.currentFrameRate, session.fileSize).c_str());
    if (IsWindowVisible(mainWindow) && !IsIconic(mainWindow)) {
        const vexa::Rect header = toPixelCorners(headerCard, interfaceScale);
        const RECT area{header.left, header.top, header.right, header.bottom};
        InvalidateRect(mainWindow, &area, FALSE);
    }
}

void onDisplayChange() {
    // The buffer's pictures are sized for the old monitor: it simply ends, without a word.
    if (replayRunning()) stopReplayBuffer();
    library::placeQuickPanel(false);
    const bool stillThere = rebuildMonitorList();
    if (controller.uiState == UiState::Preparing || controller.uiState == UiState::Recording) {
        if (stillThere) {
            controller.recordingMonitorRect = selectedMonitorEntry().rect;
            {
                const std::lock_guard lock(session.displayLock);
                session.newMonitorRect = *controller.recordingMonitorRect;
                session.monitorChanged = true;
            }
            // Shown again at a fresh place by the refresh below.
            overlays::hideRecordingIndicator();
        } else {
            stopRecording();
        }
    }
    refreshUi();
}

// Windows asks whether the user's session may end. A running recording is finished first; the
// shutdown screen names the reason while it is saved.
bool onQueryEndSession(HWND window) {
    if (!sessionThreadExists()) return true;
    const bool blocking = ShutdownBlockReasonCreate(window, L"Сохраняется запись экрана") != FALSE;
    vexa::ScopeExit unblock([&] {
        if (blocking) ShutdownBlockReasonDestroy(window);
    });
    finishRecordingForShutdown();
    // Holding the shutdown any longer would not save more than the recorder could.
    return true;
}

// The session ends: the process may be ended as soon as this returns, without WM_DESTROY.
void onEndSession() {
    saveSettings();
    // A forced end may skip the question above.
    finishRecordingForShutdown();
    PlaySoundW(nullptr, nullptr, 0);
    overlays::destroyNotice();
    overlays::destroyRecordingIndicator();
}

void onClose(HWND window) {
    // A one-shot wait ends with the window; auto mode keeps watching while it is away.
    if (gameWaitPending() && !gameWait.autoMode) cancelGameWait();
    if (controller.exitRequested) return;
    cancelCapture();
    startedHidden = true;
    ShowWindow(window, updateTrayIcon() ? SW_HIDE : SW_MINIMIZE);
}

void onPaint(HWND window) {
    PAINTSTRUCT paint{};
    const HDC dc = BeginPaint(window, &paint);
    if (dc && !IsIconic(window)) paintMainWindowArea(dc, paint.rcPaint, interfaceScale, mainView());
    EndPaint(window, &paint);
}

LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (controller.taskbarCreatedMessage != 0 && message == controller.taskbarCreatedMessage) {
        // The shell restarted and took the icon with it: without one a hidden window must
        // stay reachable.
        trayIcon.forget();
        controller.trayIconPresent = false;
        if (!updateTrayIcon() && !IsWindowVisible(window)) ShowWindow(window, SW_SHOWMINNOACTIVE);
        return 0;
    }
    switch (message) {
    case WM_CREATE:
        onCreate(window);
        return 0;
    case WM_DESTROY:
        onDestroy(window);
        return 0;
    case WM_SIZE:
        if (wParam == SIZE_MINIMIZED) releaseBackgroundPicture();
        break;
    case WM_SHOWWINDOW:
        if (!wParam) releaseBackgroundPicture();
        break;
    case WM_PAINT:
        onPaint(window);
        return 0;
    case WM_CLOSE:
        onClose(window);
        return 0;
    case WM_QUERYENDSESSION:
        return onQueryEndSession(window) ? TRUE : FALSE;
    case WM_ENDSESSION:
        if (wParam) onEndSession();
        return 0;
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (!item || item->CtlType != ODT_BUTTON) break;
        paintButtonItem(*item, interfaceScale, mainView());
        return TRUE;
    }
    case WM_ERASEBKGND:
        // Nor the buttons, which cover themselves: on a show each erase costs a device context.
        for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            RedrawWindow(child, nullptr, nullptr, RDW_NOERASE);
        return 1;
    case WM_CTLCOLORBTN:
        // The owner-drawn buttons cover themselves: nothing to erase before they paint.
        return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    case WM_NEXTDLGCTL: {
        // The dialog manager moves the focus with this message, which only dialogs answer
        // by themselves (arrow keys between the buttons).
        const HWND next = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam)
                                         : GetNextDlgTabItem(window, GetFocus(), wParam != 0);
        if (next) SetFocus(next);
        return 0;
    }
    case WM_DISPLAYCHANGE:
        onDisplayChange();
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            // Keys pressed in another program must not end up as the new hotkey.
            cancelCapture();
        } else if (button(AutostartRow)) {
            // The user may have changed the Startup folder meanwhile.
            const bool wasOn = controller.autostartState == 1;
            controller.autostartState = tray::shortcutState(startupShortcut());
            if ((controller.autostartState == 1) != wasOn) refreshUi();
        }
        break;
    case WM_INPUT:
        onRawInput(reinterpret_cast<HRAWINPUT>(lParam));
        if (GET_RAWINPUT_CODE_WPARAM(wParam) == RIM_INPUT) DefWindowProcW(window, message, wParam, lParam);
        return 0;
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && lParam != 0) onCommand(LOWORD(wParam));
        return 0;
    case WM_TIMER:
        if (wParam == mainTimer) onMainTick();
        if (wParam == hotkeyTimer) {
            pollKeys();
            checkGameWaitNow();
        }
        if (wParam == animationTimer) onAnimationTick();
        return 0;
    case WM_HOTKEY:
        if (wParam == replayHotkeyId) {
            onReplayHotkey();
        } else {
            onHotkeyMessage(wParam, lParam);
        }
        return 0;
    case vexa::messageRecordingStarted:
        onRecordingStarted();
        return 0;
    case vexa::messageSessionEnded:
        onSessionEnded();
        return 0;
    case messageIndicatorStop:
        stopRecording();
        return 0;
    case messageTrayIcon:
        if (controller.exitRequested) return 0;
        if (tray::trayMouseMessage(lParam) == WM_LBUTTONUP) showMainWindow();
        if (tray::trayMouseMessage(lParam) == WM_RBUTTONUP) tray::showTrayMenu(window, trayHost());
        return 0;
    case messageShowWindow:
        if (!controller.exitRequested) showMainWindow();
        return 0;
    case messageReplaySaved:
        onReplaySaved();
        return 0;
    case messageReplayStop:
        stopReplayBuffer();
        refreshUi();
        return 0;
    case messageExportFinished:
        library::onExportFinished(wParam != 0, lParam != 0);
        return 0;
    case messageGameKeys:
        onGameKeys();
        return 0;
    case messageGameButton:
        onGameButtonRequest(wParam, lParam);
        return 0;

    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        return handleMessage(window, message, wParam, lParam);
    } catch (...) {
        // Nothing may cross into the system's dispatcher; a failed creation ends the start.
        return message == WM_CREATE ? -1 : 0;
    }
}

MainView mainView() {
    MainView view;
    view.state = controller.uiState;
    view.statusText = statusText();
    view.shownSeconds = controller.shownSeconds;
    if (!monitors.empty()) view.monitorLabel = selectedMonitorEntry().label;
    view.qualityLabel = qualityRowText(preferences.quality, preferences.eco);
    view.sound = preferences.sound;
    view.mic = preferences.mic;
    view.cursor = preferences.cursor;
    view.autostart = controller.autostartState == 1;
    // The rows show the live mute state only while a recording runs.
    if (controller.uiState != UiState::Idle) {
        view.soundMuted = session.soundMuted;
        view.micMuted = session.micMuted;
    }
    view.recordingsFolder = recordingsFolder;
    fillHotkeyView(view);
    view.gameShortcuts = preferences.gameShortcuts;
    view.exclusiveGameKey = preferences.exclusiveGameKey;
    view.gameWaitPending = gameWaitPending();
    view.gameWaitAuto = gameWait.autoMode;
    view.recordingBoundGame = controller.uiState != UiState::Idle && boundGameWindow() != nullptr;
    view.hasLastSavedFile = !controller.lastSavedFile.empty();
    view.replayRunning = replayRunning();
    view.exportRunning = library::exportRunning();
    const UpdateButtonFlags update = updateButton();
    view.updateDownloading = update.downloading;
    view.updateChecking = update.checking;
    view.updateKnown = update.known;
    for (size_t row = 0; row < view.switchProgress.size(); ++row)
        view.switchProgress[row] = animationProgress(row + 1);
    return view;
}

void refreshUi() {
    if (!mainWindow) return;
    bool intoRecording = false;
    if (controller.uiState != controller.lastUiState) {
        intoRecording = controller.uiState == UiState::Recording;
        controller.lastUiState = controller.uiState;
        startAnimation(0);
    }
    SetWindowTextW(mainWindow, stateTitle(controller.uiState, statusText(), controller.shownSeconds).c_str());
    overlays::updateGameButton();
    overlays::updateRecordingIndicator();
    if (intoRecording) {
        if (overlays::gameButtonVisible()) {
            overlays::repaintGameButton();
        } else {
            overlays::repaintRecordingIndicator();
        }
        playFeedbackSound(FeedbackSound::Rising);
    }
    // While a recording is prepared out of sight the buttons are left alone.
    if (controller.uiState == UiState::Preparing && !IsWindowVisible(mainWindow) &&
        !library::quickPanelVisible())
        return;

    const MainView view = mainView();
    ButtonRules rules;
    rules.state = controller.uiState;
    rules.exitRequested = controller.exitRequested;
    rules.replayRunning = replayRunning();
    rules.gameWaitPending = view.gameWaitPending;
    rules.updateJobExists = updateJobExists();
    for (int id = firstButton; id <= lastButton; ++id) {
        const HWND control = button(id);
        if (!control) continue;
        setWindowTextIfChanged(control, buttonWindowText(id, view));
        const ButtonDecision decision = buttonDecision(id, rules, view.hasLastSavedFile, interfaceScale);
        EnableWindow(control, decision.enabled);
        RECT placed{};
        GetWindowRect(control, &placed);
        MapWindowPoints(nullptr, mainWindow, reinterpret_cast<POINT*>(&placed), 2);
        const vexa::Placement& at = decision.placement;
        if (placed.left != at.x || placed.top != at.y || placed.right - placed.left != at.width ||
            placed.bottom - placed.top != at.height)
            SetWindowPos(control, nullptr, at.x, at.y, at.width, at.height, SWP_NOZORDER | SWP_NOACTIVATE);
        const bool shown = (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0;
        if (shown != decision.shown) ShowWindow(control, decision.shown ? SW_SHOWNA : SW_HIDE);
        InvalidateRect(control, nullptr, FALSE);
    }
    library::refreshQuickPanel(false);
    updateTrayIcon(view);
    InvalidateRect(mainWindow, nullptr, FALSE);
}

void requestExit() {
    if (library::exportRunning()) {
        MessageBoxW(mainWindow, L"Дождитесь окончания подготовки MP4.", appCaption,
                    MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (controller.exitRequested) return;
    controller.exitRequested = true;
    if (!sessionThreadExists()) {
        DestroyWindow(mainWindow);
        return;
    }
    if (controller.uiState == UiState::Preparing || controller.uiState == UiState::Recording) {
        stopRecording();
    } else {
        refreshUi();
    }
}

void openWithShell(const std::wstring& path) {
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(mainWindow, L"open", path.c_str(), nullptr, nullptr, SW_SHOW));
    if (result <= 32) {
        MessageBoxW(mainWindow, (L"Не удалось открыть:\n" + path).c_str(), appCaption,
                    MB_OK | MB_ICONWARNING);
    }
}

}  // namespace app
