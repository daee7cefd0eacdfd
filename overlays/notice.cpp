#include "overlays/notice.h"

#include "library/clipboard.h"
#include "overlays/indicator.h"
#include "overlays/indicator_pixels.h"
#include "overlays/notice_rules.h"
#include "overlays/shell_link.h"

#include <windowsx.h>

#include <algorithm>
#include <utility>

namespace overlays {

namespace {

constexpr UINT_PTR hideTimer = 1;

struct Notice {
    vexa::UniqueWindow window;
    NoticeContent content;
    int zone = noZone;  // noticeZone
    float scale = 1;    // the one the notice was shown with
    NoticeActions actions;
};
Notice notice;

bool attached() {
    return !notice.content.file.empty();
}

void restartHideTimer(HWND window) {
    SetTimer(window, hideTimer, noticeTimeoutMs(attached()), nullptr);
}

void hide(HWND window) {
    KillTimer(window, hideTimer);
    ShowWindow(window, SW_HIDE);
    notice.zone = noZone;
}

double entrance() {
    return stateProgress(app::clientAreaAnimations(), shellState().stateAnimationStart, GetTickCount());
}

void onPaint(HWND window) {
    app::paintWindowBuffered(window, [](Gdiplus::Graphics& g, const RECT&) {
        paintNotice(g, notice.content, notice.zone, notice.scale, entrance());
    });
}

int zoneUnderCursor(HWND window) {
    POINT cursor{};
    if (!GetCursorPos(&cursor) || !ScreenToClient(window, &cursor)) return noZone;
    return noticeZoneAt(cursor.x, cursor.y, notice.scale, attached());
}

void onMouseMove(HWND window, int x, int y) {
    const int zone = noticeZoneAt(x, y, notice.scale, attached());
    if (zone != notice.zone) {
        notice.zone = zone;
        InvalidateRect(window, nullptr, FALSE);
    }
    TRACKMOUSEEVENT leave{sizeof(leave), TME_LEAVE, window, 0};
    TrackMouseEvent(&leave);
    restartHideTimer(window);
}

void onButtonUp(int x, int y) {
    // Copies: an action may replace or hide the notice while it runs.
    const std::wstring file = notice.content.file;
    switch (noticeZoneAt(x, y, notice.scale, attached())) {
    case orderNumberZone:
        if (notice.actions.orderNumber) notice.actions.orderNumber(file);
        break;
    case copyZone:
        if (notice.actions.copyForTelegram) notice.actions.copyForTelegram(file);
        break;
    case closeZone:
        hideNotice();
        break;
    default:
        break;
    }
}

LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        onPaint(window);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_TIMER:
        if (wParam != hideTimer) break;
        hide(window);
        return 0;
    case WM_CLOSE:
        hide(window);
        return 0;
    case WM_SETCURSOR:
        if (LOWORD(lParam) != HTCLIENT) break;
        SetCursor(LoadCursorW(nullptr, zoneUnderCursor(window) == noZone ? IDC_ARROW : IDC_HAND));
        return TRUE;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_MOUSEMOVE:
        onMouseMove(window, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_LBUTTONUP:
        onButtonUp(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_MOUSELEAVE:
        notice.zone = noZone;
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK noticeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        return handle(window, message, wParam, lParam);
    } catch (...) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

bool ensureWindow(vexa::Size size) {
    if (notice.window) return true;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    static const bool registered = app::registerOverlayClass(noticeWindowClass, noticeProc, IDC_ARROW);
    if (!registered) return false;
    notice.window.reset(CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST,
                                        noticeWindowClass, noticeWindowTitle, WS_POPUP, 0, 0, size.width,
                                        size.height, nullptr, nullptr, instance, nullptr));
    return static_cast<bool>(notice.window);
}

void setRoundRegion(HWND window, vexa::Size size, float scale) {
    const int diameter = noticeCornerDiameter(scale);
    vexa::UniqueGdiObject region(
        CreateRoundRectRgn(0, 0, size.width + 1, size.height + 1, diameter, diameter));
    if (!region) return;
    // The window owns the region once it is set.
    if (SetWindowRgn(window, static_cast<HRGN>(region.get()), FALSE)) (void)region.release();
}

}  // namespace

void setNoticeActions(NoticeActions actions) {
    notice.actions = std::move(actions);
}

void showNotice(const std::wstring& title, const std::wstring& text, const std::wstring& file) {
    const ShellState state = shellState();
    if (!noticeAllowed(state.uiState, state.exitRequested, state.quiet)) return;
    startStateAnimation();
    notice.content = {title, text, file};
    notice.zone = noZone;
    notice.scale = state.scale;

    const vexa::Size size = noticeSize(attached(), state.scale);
    if (!ensureWindow(size)) return;
    const HWND window = notice.window.get();
    setRoundRegion(window, size, state.scale);

    std::optional<vexa::Rect> doneIndicator;
    if (GetTickCount64() < state.indicatorDelayUntil) doneIndicator = recordingIndicatorRect();
    const vexa::Placement at =
        noticePlacement(containingWorkArea(state.recordingMonitor), attached(), state.scale, doneIndicator);
    SetWindowPos(window, HWND_TOPMOST, at.x, at.y, at.width, at.height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(window, nullptr, FALSE);
    restartHideTimer(window);
}

void notifyFileSaved(const std::wstring& path, const std::wstring& title, const std::wstring& text) {
    const ShellState state = shellState();
    const bool copied = state.autoCopy && library::copyFileToClipboard(state.mainWindow, path);
    showNotice(title, savedFileText(state.autoCopy, copied, text), path);
}

void hideNotice() {
    if (notice.window) hide(notice.window.get());
    notice.zone = noZone;
}

void destroyNotice() {
    hideNotice();
    notice.window.reset();
}

bool noticeVisible() {
    return notice.window && IsWindowVisible(notice.window.get());
}

void invalidateNotice() {
    if (noticeVisible()) InvalidateRect(notice.window.get(), nullptr, FALSE);
}

HWND noticeWindow() {
    return notice.window.get();
}

void paintNotice(Gdiplus::Graphics& g, const NoticeContent& content, int zone, float scale, double entrance) {
    using namespace Gdiplus;
    app::prepareGraphics(g);
    g.Clear(Color(0xFF1C1C1E));
    const float e = static_cast<float>(std::clamp(entrance, 0.0, 1.0));
    g.ResetTransform();
    g.ScaleTransform(scale, scale);
    g.TranslateTransform(0, (1 - e) * 12);

    const GraphicsState beforeIcon = g.Save();
    const float iconScale = 0.3f + 0.7f * e;
    g.TranslateTransform(29, 26);
    g.ScaleTransform(iconScale, iconScale);
    g.TranslateTransform(-29, -26);
    app::fillRoundRect(g, 0x30D158, 17, 14, 24, 24, 12);
    Pen checkPen(Color(0xFF141616), 2.3f);
    const PointF check[] = {{23, 26}, {27, 30}, {35, 21}};
    g.DrawLines(&checkPen, check, 3);
    g.Restore(beforeIcon);

    app::drawText(g, content.title, 50, 8, 264, 36, 17, 0xFFFFFF, true);
    app::drawText(g, content.text, 16, 40, 332, 24, 13, 0xC5CCCC, false);

    Pen crossPen(zone == closeZone ? Color(0xFFFFFFFF) : Color(0xFFB0B9B8), 1.6f);
    g.DrawLine(&crossPen, 325.0f, 20.0f, 337.0f, 32.0f);
    g.DrawLine(&crossPen, 325.0f, 32.0f, 337.0f, 20.0f);

    if (content.file.empty()) return;
    app::fillRoundRect(g, zone == orderNumberZone ? 0x46464B : 0x353538, 16, 75, 158, 35, 17);
    app::drawText(g, orderNumberLabel, 16, 75, 158, 35, 14, 0xFFFFFF, true, app::TextAlign::Centre);
    app::fillRoundRect(g, zone == copyZone ? 0x0065CD : 0x007AFF, 184, 75, 160, 35, 17);
    app::drawText(g, copyLabel, 184, 75, 160, 35, 14, 0xFFFFFF, true, app::TextAlign::Centre);
}

}  // namespace overlays
