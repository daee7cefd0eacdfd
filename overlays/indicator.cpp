#include "overlays/indicator.h"

#include "app/drawing.h"

#include <windowsx.h>

namespace overlays {

namespace {

struct Indicator {
    vexa::UniqueWindow window;
    bool hovered = false;
    bool pressed = false;
    bool dragging = false;
    bool pressedWhileRecording = false;
    Point press;
    PixelCache cache;
    int lastPhase = -1;
    vexa::Size size;  // chosen when the window was last placed
};
Indicator indicator;

bool isRecording() {
    return shellState().uiState == app::UiState::Recording;
}

vexa::Size currentSize() {
    if (indicator.size.width > 0) return indicator.size;
    const ShellState state = shellState();
    return indicatorSize(state.island.scale, state.scale);
}

void paint() {
    if (!indicator.window) return;
    const ShellState state = shellState();
    const bool animations = app::clientAreaAnimations();
    IndicatorLook look;
    look.code = indicatorCode(state.uiState);
    look.progress = stateProgress(animations, state.stateAnimationStart, GetTickCount());
    look.hover = indicator.hovered && !indicator.pressed;
    look.minimumAlpha = state.island.alpha;
    look.blinkPhase =
        blinkPhase(state.uiState == app::UiState::Recording, animations, state.micLive, GetTickCount64());
    indicator.lastPhase = look.blinkPhase;
    const vexa::Size size = currentSize();
    if (!indicator.cache.fit(size.width, size.height)) return;
    renderIndicator(look, size.width, size.height, indicator.cache.pixels());
    indicator.cache.present(indicator.window.get());
}

void onMouseMove(HWND window, WPARAM keys, Point at) {
    if (!indicator.hovered) {
        TRACKMOUSEEVENT leave{sizeof(leave), TME_LEAVE, window, 0};
        indicator.hovered = TrackMouseEvent(&leave) != FALSE;
        paint();
    }
    if (!indicator.pressed || !(keys & MK_LBUTTON)) return;
    if (!indicator.dragging && !dragStarted(indicator.press, at, shellState().scale)) return;
    indicator.dragging = true;
    POINT cursor{};
    if (!GetCursorPos(&cursor)) return;
    RECT frame{};
    GetWindowRect(window, &frame);
    const DragPosition moved =
        dragPosition({cursor.x, cursor.y}, indicator.press, nearestWorkArea(shellState().recordingMonitor),
                     {frame.right - frame.left, frame.bottom - frame.top});
    moveIsland(moved.islandX, moved.islandY);
    SetWindowPos(window, HWND_TOPMOST, moved.topLeft.x, moved.topLeft.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

void onButtonDown(HWND window, Point at) {
    indicator.dragging = false;
    indicator.pressed = true;
    indicator.pressedWhileRecording = isRecording();
    indicator.press = at;
    SetCapture(window);
    paint();  // the stop square turns back into the dot while the button is down
}

void onButtonUp(HWND window) {
    // Decided before the capture goes: releasing it ends the press.
    const bool stop =
        indicator.pressedWhileRecording && indicator.pressed && !indicator.dragging && isRecording();
    if (GetCapture() == window) ReleaseCapture();
    if (stop) PostMessageW(shellState().mainWindow, indicatorStopMessage, 0, 0);
}

void onCaptureLost() {
    if (indicator.pressed && indicator.dragging && shellState().island.pos == draggedIslandPos)
        storeIslandPlace();
    indicator.pressed = false;
    paint();
}

LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const Point at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
    case WM_PAINT:
        ValidateRect(window, nullptr);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_MOUSEMOVE:
        onMouseMove(window, wParam, at);
        return 0;
    case WM_LBUTTONDOWN:
        onButtonDown(window, at);
        return 0;
    case WM_LBUTTONUP:
        onButtonUp(window);
        return 0;
    case WM_CAPTURECHANGED:
        onCaptureLost();
        return 0;
    case WM_MOUSELEAVE:
        indicator.hovered = false;
        paint();
        return 0;
    case WM_CLOSE:
        if (shellState().uiState != app::UiState::Idle)
            PostMessageW(shellState().mainWindow, indicatorStopMessage, 0, 0);
        return 0;
    case WM_NCDESTROY:
        indicator.cache.release();
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK indicatorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        return handle(window, message, wParam, lParam);
    } catch (...) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

bool ensureWindow() {
    if (indicator.window) return true;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    static const bool registered = app::registerOverlayClass(indicatorWindowClass, indicatorProc, IDC_ARROW);
    if (!registered) return false;
    const ShellState state = shellState();
    const vexa::Size size = indicatorSize(state.island.scale, state.scale);
    indicator.window.reset(CreateWindowExW(
        WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, indicatorWindowClass,
        indicatorWindowTitle, WS_POPUP, 0, 0, size.width, size.height, nullptr, nullptr, instance, nullptr));
    if (!indicator.window) return false;
    app::excludeFromCapture(indicator.window.get());
    return true;
}

void place() {
    const ShellState state = shellState();
    indicator.size = indicatorSize(state.island.scale, state.scale);
    const vexa::Placement at =
        indicatorPlacement(nearestWorkArea(state.recordingMonitor), indicator.size, state.scale,
                           state.island.pos, state.island.x, state.island.y);
    SetWindowPos(indicator.window.get(), HWND_TOPMOST, at.x, at.y, at.width, at.height, SWP_NOACTIVATE);
}

}  // namespace

bool PixelCache::fit(int width, int height) {
    if (picture_ && width == picture_.width() && height == picture_.height()) return true;
    picture_.reset();
    picture_ = vexa::DibSection(width, height, 32);
    return static_cast<bool>(picture_);
}

bool PixelCache::present(HWND window) const {
    if (!picture_ || !window) return false;
    GdiFlush();
    SIZE size{picture_.width(), picture_.height()};
    POINT origin{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    return UpdateLayeredWindow(window, nullptr, nullptr, &size, picture_.dc(), &origin, 0, &blend,
                               ULW_ALPHA) != FALSE;
}

void updateRecordingIndicator() {
    const ShellState state = shellState();
    if (state.uiState == app::UiState::Idle && GetTickCount64() >= state.indicatorDelayUntil) {
        hideRecordingIndicator();
        return;
    }
    if (!ensureWindow()) return;
    if (IsWindowVisible(indicator.window.get())) {
        paint();
        return;
    }
    place();
    paint();
    SetWindowPos(indicator.window.get(), HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void repaintRecordingIndicator() {
    paint();
}

void tickRecordingIndicator() {
    if (!recordingIndicatorVisible()) return;
    const ShellState state = shellState();
    if (state.stateAnimationStart != 0) return;
    const int phase = blinkPhase(state.uiState == app::UiState::Recording, app::clientAreaAnimations(),
                                 state.micLive, GetTickCount64());
    if (phase != indicator.lastPhase) paint();
}

void hideRecordingIndicator() {
    if (indicator.window) {
        if (GetCapture() == indicator.window.get()) ReleaseCapture();
        ShowWindow(indicator.window.get(), SW_HIDE);
    }
    indicator.hovered = false;
}

void destroyRecordingIndicator() {
    hideRecordingIndicator();
    indicator.window.reset();
    indicator.cache.release();
    indicator.size = {};
}

bool recordingIndicatorVisible() {
    return indicator.window && IsWindowVisible(indicator.window.get());
}

std::optional<vexa::Rect> recordingIndicatorRect() {
    RECT frame{};
    if (!recordingIndicatorVisible() || !GetWindowRect(indicator.window.get(), &frame)) return std::nullopt;
    return vexa::Rect{frame.left, frame.top, frame.right, frame.bottom};
}

}  // namespace overlays
