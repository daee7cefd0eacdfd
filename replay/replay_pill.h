#pragma once
#include "app/drawing.h"
#include "common/handle.h"
#include "common/win32.h"
#include "recorder/geometry.h"

#include <functional>
#include <string>
#include <string_view>

// The replay buffer's pill: a small always-on-top window at the top of the recorded monitor that
// shows how many seconds are held. A left click saves them, a right click or a close turns the
// buffer off. It never takes the focus. User-interface thread only.
namespace vexa {

inline constexpr const wchar_t* replayPillClass = L"VexaReplay";
inline constexpr const wchar_t* replayPillTitle = L"Буфер";
// Posted to the main window: turn the buffer off.
inline constexpr UINT replayPillStopMessage = WM_APP + 49;
// Longest part of the title that is painted.
inline constexpr size_t replayPillTitleAtMost = 89;

// What the pill may trigger: the main window hands these in.
struct PillActions {
    HWND mainWindow = nullptr;   // receives the stop request
    std::function<void()> save;  // the left click
};

class ReplayPill {
public:
    ReplayPill() = default;
    // The window points back at its owner.
    ReplayPill(const ReplayPill&) = delete;
    ReplayPill& operator=(const ReplayPill&) = delete;
    ~ReplayPill() { destroy(); }

    // Made hidden, shaped as a pill and kept out of screen captures where the system allows it.
    // False when the window cannot be made.
    bool create(const Placement& at, float scale, PillActions actions);
    void destroy();
    explicit operator bool() const { return static_cast<bool>(window_); }
    HWND window() const { return window_.get(); }

    bool visible() const;
    // Sets the title, repaints and shows the window without activating it.
    void show(const std::wstring& title);
    // Keeps the left edge and the size.
    void moveTop(int top);
    // The window's top on screen now.
    int top() const;

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void paint(HWND window);

    UniqueWindow window_;
    float scale_ = 1;
    PillActions actions_;
};

// Everything the pill draws, in window pixels at `scale`, for a window of width × height.
// WM_PAINT draws this into a buffer; tests draw it off screen.
void paintReplayPill(Gdiplus::Graphics& g, std::wstring_view title, float scale, int width, int height);

}  // namespace vexa
