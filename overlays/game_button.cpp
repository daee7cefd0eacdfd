#include "overlays/game_button.h"

#include "app/drawing.h"
#include "common/handle.h"
#include "game/game_detection.h"
#include "overlays/indicator.h"
#include "overlays/shell_link.h"

#include <windowsx.h>

namespace overlays {

namespace {

struct Target {
    HWND window = nullptr;
    DWORD processId = 0;
};

struct GameButton {
    vexa::UniqueWindow window;
    GameButtonLink link;
    Target target;
    bool onLeft = false;  // flipped by a right click, never stored
    bool hovered = false;
    HWND pressedTarget = nullptr;
    app::UiState stateAtPress = app::UiState::Idle;
    app::UiState lastState = app::UiState::Idle;
    int64_t lastSeconds = 0;
    PixelCache cache;
    int size = 0;
};
GameButton button;

GameButtonState linkState() {
    return button.link.state ? button.link.state() : GameButtonState{};
}

bool mainEnabled(HWND mainWindow) {
    return mainWindow && IsWindowEnabled(mainWindow);
}

bool targetHolds(HWND window) {
    if (!window) return false;
    const ShellState shell = shellState();
    const GameButtonState state = linkState();
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    TargetFacts facts;
    facts.isTarget = window == button.target.window;
    facts.foreground = GetForegroundWindow() == window;
    facts.targetProcess = process != 0 && process == button.target.processId;
    facts.visible = IsWindowVisible(window) != FALSE;
    facts.minimised = IsIconic(window) != FALSE;
    facts.gameWaitPending = state.gameWaitPending;
    facts.exitRequested = shell.exitRequested;
    facts.modalBusy = state.modalBusy;
    facts.hotkeyCapture = state.hotkeyCapture;
    facts.mainEnabled = mainEnabled(shell.mainWindow);
    facts.mode = state.mode;
    facts.buttonVisible = gameButtonVisible();
    return targetCheck(facts);
}

void onButtonUp(HWND window, POINT at) {
    const HWND taken = button.pressedTarget;
    button.pressedTarget = nullptr;
    RECT client{};
    GetClientRect(window, &client);
    const ShellState shell = shellState();
    if (releasePosts(PtInRect(&client, at) != FALSE, targetHolds(taken), button.stateAtPress, shell.uiState))
        PostMessageW(shell.mainWindow, gameButtonClickMessage, reinterpret_cast<WPARAM>(taken),
                     static_cast<LPARAM>(shell.uiState));
}

LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        ValidateRect(window, nullptr);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_CLOSE:
        hideGameButton();
        return 0;
    case WM_CANCELMODE:
        button.pressedTarget = nullptr;
        return 0;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_MOUSEMOVE:
        if (!button.hovered) {
            TRACKMOUSEEVENT leave{sizeof(leave), TME_LEAVE, window, 0};
            button.hovered = TrackMouseEvent(&leave) != FALSE;
            repaintGameButton();
        }
        return 0;
    case WM_LBUTTONDOWN:
        button.pressedTarget = targetHolds(button.target.window) ? button.target.window : nullptr;
        button.stateAtPress = shellState().uiState;
        return 0;
    case WM_LBUTTONUP:
        onButtonUp(window, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_RBUTTONUP:
        if (targetHolds(button.target.window)) button.onLeft = !button.onLeft;
        return 0;
    case WM_MOUSELEAVE:
        button.hovered = false;
        button.pressedTarget = nullptr;
        repaintGameButton();
        return 0;
    case WM_NCDESTROY:
        button.cache.release();
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK gameButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        return handle(window, message, wParam, lParam);
    } catch (...) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

bool ensureWindow(int size) {
    if (button.window) return true;
    static const bool registered = app::registerOverlayClass(gameButtonWindowClass, gameButtonProc, IDC_HAND);
    if (!registered) return false;
    button.window.reset(CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST,
                                        gameButtonWindowClass, gameButtonWindowTitle, WS_POPUP, 0, 0, size,
                                        size, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
    if (!button.window) return false;
    app::excludeFromCapture(button.window.get());
    return true;
}

HWND findGame(bool anyWindow) {
    return button.link.findGame ? button.link.findGame(anyWindow) : app::findForegroundGame(anyWindow, false);
}

}  // namespace

void connectGameButton(GameButtonLink link) {
    button.link = std::move(link);
}

void updateGameButton() {
    const ShellState shell = shellState();
    const GameButtonState state = linkState();
    GameButtonConditions conditions;
    conditions.uiState = shell.uiState;
    conditions.tick = GetTickCount64();
    conditions.indicatorDelayUntil = shell.indicatorDelayUntil;
    conditions.mode = state.mode;
    conditions.exitRequested = shell.exitRequested;
    conditions.modalBusy = state.modalBusy;
    conditions.hotkeyCapture = state.hotkeyCapture;
    conditions.gameWaitPending = state.gameWaitPending;
    conditions.mainEnabled = mainEnabled(shell.mainWindow);
    if (!gameButtonMayShow(conditions)) return hideGameButton();
    const HWND game = findGame(gameButtonAnyWindow(state.mode));
    if (!game) return hideGameButton();
    const HMONITOR monitor = MonitorFromWindow(game, MONITOR_DEFAULTTONULL);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    RECT client{};
    if (!monitor || !GetMonitorInfoW(monitor, &info) || !GetClientRect(game, &client))
        return hideGameButton();
    POINT corners[2] = {{client.left, client.top}, {client.right, client.bottom}};
    MapWindowPoints(game, nullptr, corners, 2);
    const int size = gameButtonSize(shell.island.scale, shell.scale);
    const std::optional<vexa::Rect> place = gameButtonPlace(
        {corners[0].x, corners[0].y, corners[1].x, corners[1].y},
        {info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom}, size,
        shell.scale, button.onLeft);
    if (!place) return hideGameButton();
    if (!ensureWindow(size)) return;
    const std::optional<vexa::Rect> now = gameButtonRect();
    // The size counts too: on the left corner a new size keeps the top-left corner where it was.
    if (game == button.target.window && now && now->left == place->left && now->top == place->top &&
        now->width() == size) {
        if (shell.uiState != button.lastState || state.shownSeconds != button.lastSeconds) {
            button.lastState = shell.uiState;
            button.lastSeconds = state.shownSeconds;
            repaintGameButton();
        }
        return;
    }
    button.hovered = false;
    button.pressedTarget = nullptr;
    DWORD process = 0;
    GetWindowThreadProcessId(game, &process);
    button.target = {game, process};
    button.size = size;
    repaintGameButton();
    SetWindowPos(button.window.get(), HWND_TOPMOST, place->left, place->top, size, size,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
    button.lastState = shell.uiState;
    button.lastSeconds = state.shownSeconds;
}

void repaintGameButton() {
    if (!button.window || button.size <= 0) return;
    if (!button.cache.fit(button.size, button.size)) return;
    IndicatorLook look;
    look.code = gameButtonCode;
    look.progress = 1;
    look.hover = button.hovered;
    look.minimumAlpha = shellState().island.alpha;
    look.blinkPhase = -1;
    renderIndicator(look, button.size, button.size, button.cache.pixels());
    button.cache.present(button.window.get());
}

void hideGameButton() {
    if (gameButtonVisible()) ShowWindow(button.window.get(), SW_HIDE);
    button.pressedTarget = nullptr;
    button.target = {};
    button.hovered = false;
}

void destroyGameButton() {
    hideGameButton();
    button.window.reset();
    button.cache.release();
    button.size = 0;
    button.onLeft = false;
}

bool gameButtonVisible() {
    return button.window && IsWindowVisible(button.window.get());
}

std::optional<vexa::Rect> gameButtonRect() {
    RECT frame{};
    if (!gameButtonVisible() || !GetWindowRect(button.window.get(), &frame)) return std::nullopt;
    return vexa::Rect{frame.left, frame.top, frame.right, frame.bottom};
}

HWND gameButtonTarget() {
    return button.target.window;
}

}  // namespace overlays
