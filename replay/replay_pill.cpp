/*
 * Shows the pill window and turns its clicks into a save callback or a stop message posted to the
 * main window. The window's own text holds the title: show sets it and WM_PAINT reads it back.
 * Messages reach the object through a pointer stored in the window at WM_NCCREATE and cleared at
 * WM_NCDESTROY, so a ReplayPill must not move while its window lives.
 */
#include "replay/replay_pill.h"

#include <iterator>
#include <utility>

namespace vexa {

namespace {

constexpr uint32_t pillColour = 0xFF141820;
constexpr uint32_t titleColour = 0xFFBF55;
constexpr float titleSize = 14;

std::wstring paintedTitle(HWND window) {
    // One place more than the limit for the terminator; GetWindowTextW cuts a longer title to fit.
    wchar_t text[replayPillTitleAtMost + 1] = {};
    const int length = GetWindowTextW(window, text, static_cast<int>(std::size(text)));
    return std::wstring(text, static_cast<size_t>(length > 0 ? length : 0));
}

}  // namespace

bool ReplayPill::create(const Placement& at, float scale, PillActions actions) {
    destroy();
    static const bool registered = app::registerOverlayClass(replayPillClass, procedure, IDC_HAND);
    if (!registered) return false;
    // Set before the window is made, because CreateWindowExW already sends messages to this
    // object.
    scale_ = scale;
    actions_ = std::move(actions);
    window_.reset(CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, replayPillClass,
                                  replayPillTitle, WS_POPUP, at.x, at.y, at.width, at.height, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), this));
    if (!window_) return false;
    // The region leaves out its right and bottom edges, hence the + 1. Corner ellipses as wide as
    // the window is high give half-round ends.
    UniqueGdiObject region(CreateRoundRectRgn(0, 0, at.width + 1, at.height + 1, at.height, at.height));
    // The window owns the region once it is set.
    if (region && SetWindowRgn(window_.get(), static_cast<HRGN>(region.get()), FALSE))
        static_cast<void>(region.release());
    app::excludeFromCapture(window_.get());
    return true;
}

void ReplayPill::destroy() {
    window_.reset();
}

bool ReplayPill::visible() const {
    return window_ && IsWindowVisible(window_.get());
}

void ReplayPill::show(const std::wstring& title) {
    if (!window_) return;
    SetWindowTextW(window_.get(), title.c_str());
    InvalidateRect(window_.get(), nullptr, FALSE);
    // The zeros are ignored because of the NOMOVE and NOSIZE flags; the call puts the pill back
    // among the topmost windows.
    SetWindowPos(window_.get(), HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void ReplayPill::moveTop(int top) {
    if (!window_) return;
    RECT frame{};
    GetWindowRect(window_.get(), &frame);
    SetWindowPos(window_.get(), HWND_TOPMOST, frame.left, top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

// 0 can mean that there is no window as well as a window at the screen's top edge.
int ReplayPill::top() const {
    RECT frame{};
    if (!window_ || !GetWindowRect(window_.get(), &frame)) return 0;
    return frame.top;
}

LRESULT CALLBACK ReplayPill::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    // Null for messages that come before WM_NCCREATE or after WM_NCDESTROY; these get the default
    // handling.
    auto* pill = reinterpret_cast<ReplayPill*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    try {
        if (pill) return pill->handle(window, message, wParam, lParam);
    } catch (...) {
        // Nothing may cross into the system's dispatcher.
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT ReplayPill::handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        paint(window);
        return 0;
    case WM_ERASEBKGND:
        // Reports the background as done, since paint fills the whole client area; a separate
        // erase could flicker.
        return 1;
    case WM_MOUSEACTIVATE:
        // A click must never take the focus from a game.
        return MA_NOACTIVATE;
    case WM_LBUTTONUP:
        // Calling an empty std::function would throw, so a pill without a save action ignores the
        // click.
        if (actions_.save) actions_.save();
        return 0;
    case WM_RBUTTONUP:
    case WM_CLOSE:
        // The main window stops the buffer, which destroys this window: not from inside it.
        PostMessageW(actions_.mainWindow, replayPillStopMessage, 0, 0);
        return 0;
    case WM_NCDESTROY:
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void ReplayPill::paint(HWND window) {
    app::paintWindowBuffered(window, [&](Gdiplus::Graphics& g, const RECT& client) {
        paintReplayPill(g, paintedTitle(window), scale_, client.right, client.bottom);
    });
}

void paintReplayPill(Gdiplus::Graphics& g, std::wstring_view title, float scale, int width, int height) {
    app::prepareGraphics(g);
    g.Clear(app::fromArgb(pillColour));
    // Keeps the plain background and avoids dividing by zero below.
    if (scale <= 0) return;
    g.ResetTransform();
    g.ScaleTransform(scale, scale);
    // Sizes are given before scaling: at scale 1.5 a window 300 pixels wide is 200 units, and the
    // 14-unit title comes out 21 pixels high.
    app::drawText(g, title.substr(0, replayPillTitleAtMost), 0, 0, static_cast<float>(width) / scale,
                  static_cast<float>(height) / scale, titleSize, titleColour, true, app::TextAlign::Centre);
}

}  // namespace vexa
