#include "overlays/indicator.h"

#include "common/handle.h"
#include "tests/win/ui_input.h"

#include <gtest/gtest.h>

#include <string>

namespace overlays {
namespace {

// A stand-in for the main window: counts the stop requests the indicator posts.
int stopRequests = 0;
LRESULT CALLBACK testMainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == indicatorStopMessage) {
        ++stopRequests;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

using vexa::test::moveMouse;
using vexa::test::pump;
using vexa::test::sendMouse;

void pressMouse() {
    sendMouse(MOUSEEVENTF_LEFTDOWN);
}
void releaseMouse() {
    sendMouse(MOUSEEVENTF_LEFTUP);
}

struct Rgb {
    int r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
void PrintTo(const Rgb& c, std::ostream* out) {
    *out << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

Rgb screenPixel(int x, int y) {
    const vexa::WindowDc screen(nullptr);
    const COLORREF colour = GetPixel(screen.get(), x, y);
    return {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
}

vexa::Rect windowRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return {r.left, r.top, r.right, r.bottom};
}

vexa::Rect primaryWork() {
    RECT r{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    return {r.left, r.top, r.right, r.bottom};
}

// The indicator as other programs see it: this process's top-level window of its class.
HWND recordingIndicatorWindow() {
    for (HWND window = FindWindowExW(nullptr, nullptr, L"VexaIndicator", nullptr); window;
         window = FindWindowExW(nullptr, window, L"VexaIndicator", nullptr)) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId()) return window;
    }
    return nullptr;
}

class Indicator : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = testMainProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        windowClass.lpszClassName = L"VexaTestMainWindow";
        RegisterClassExW(&windowClass);
        // A visible, active window that must keep the focus whatever the indicator does.
        main_.reset(CreateWindowExW(0, L"VexaTestMainWindow", L"main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600,
                                    500, 300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
        ASSERT_TRUE(main_);
        SetForegroundWindow(main_.get());
        SetFocus(main_.get());
        pump(50);
        stopRequests = 0;

        state_.mainWindow = main_.get();
        state_.uiState = app::UiState::Recording;
        state_.recordingMonitor = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        state_.island = {100, 95, 0, 500, 0};
        // The main window's part: the dragged place in memory, and what it stores at the end.
        connectOverlays({[this] { return state_; }, [] {},
                         [this](uint32_t x, uint32_t y) {
                             state_.island.x = x;
                             state_.island.y = y;
                             state_.island.pos = draggedIslandPos;
                         },
                         [this] {
                             stored_ = state_.island;
                             ++stores_;
                         }});
        moveMouse(5, 900);  // away from every place the island can take
    }
    void TearDown() override {
        destroyRecordingIndicator();
        connectOverlays({});
    }

    // Shown afresh at the current settings.
    HWND showAgain() {
        hideRecordingIndicator();
        updateRecordingIndicator();
        pump(30);
        return recordingIndicatorWindow();
    }

    void expectFocusKept() {
        EXPECT_EQ(GetForegroundWindow(), main_.get());
        EXPECT_EQ(GetFocus(), main_.get());
        EXPECT_EQ(GetActiveWindow(), main_.get());
    }

    vexa::UniqueWindow main_;
    ShellState state_;
    IslandSettings stored_;
    int stores_ = 0;
};

TEST_F(Indicator, AppearsTopmostWithoutFocusAtTheChosenPlace) {
    const vexa::Rect work = primaryWork();
    struct Case {
        uint32_t pos, x, y;
        int left, top;
    };
    const Case cases[] = {
        {0, 500, 0, work.left + (work.width() - 64) / 2, work.top + 14},
        {1, 500, 0, work.left + 14, work.top + 14},
        {4, 500, 0, work.right - 64 - 14, work.bottom - 30 - 14},
        {5, 1000, 1000, work.right - 64, work.bottom - 30},
        {5, 0, 0, work.left, work.top},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "IslandPos " << c.pos);
        state_.island.pos = c.pos;
        state_.island.x = c.x;
        state_.island.y = c.y;
        const HWND window = showAgain();
        ASSERT_TRUE(window);
        EXPECT_TRUE(IsWindowVisible(window));
        EXPECT_EQ(windowRect(window), (vexa::Rect{c.left, c.top, c.left + 64, c.top + 30}));
        expectFocusKept();
    }
    const HWND window = recordingIndicatorWindow();
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    EXPECT_STREQ(name, L"VexaIndicator");
    GetWindowTextW(window, name, 64);
    EXPECT_STREQ(name, L"Sorvinta — Индикатор записи");
    const LONG_PTR extended = GetWindowLongPtrW(window, GWL_EXSTYLE);
    for (LONG_PTR style : {LONG_PTR(WS_EX_TOPMOST), LONG_PTR(WS_EX_LAYERED), LONG_PTR(WS_EX_TOOLWINDOW),
                           LONG_PTR(WS_EX_NOACTIVATE)})
        EXPECT_EQ(extended & style, style) << std::hex << style;
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & WS_POPUP, WS_POPUP);
}

TEST_F(Indicator, PlacedOnlyWhenItComesOutOfHiding) {
    updateRecordingIndicator();
    const HWND window = recordingIndicatorWindow();
    const vexa::Rect first = windowRect(window);
    state_.island.pos = 1;
    state_.island.scale = 125;
    state_.uiState = app::UiState::Saving;
    updateRecordingIndicator();  // visible: only repainted
    EXPECT_EQ(windowRect(window), first);
    showAgain();
    const vexa::Rect work = primaryWork();
    EXPECT_EQ(windowRect(window),
              (vexa::Rect{work.left + 14, work.top + 14, work.left + 14 + 80, work.top + 14 + 37}));
}

TEST_F(Indicator, FollowsTheRecordedMonitorsWorkArea) {
    // Wine's virtual screen here is one monitor: a rectangle far to its right is nearest to it.
    state_.recordingMonitor = {5000, 0, 6920, 1080};
    state_.island.pos = 2;
    const HWND window = showAgain();
    const vexa::Rect work = primaryWork();
    EXPECT_EQ(windowRect(window).left, work.right - 64 - 14);
}

TEST_F(Indicator, IdleShowsTheCheckUntilTheDelayEndsThenHides) {
    updateRecordingIndicator();
    state_.uiState = app::UiState::Idle;
    state_.indicatorDelayUntil = GetTickCount64() + 60'000;
    updateRecordingIndicator();
    EXPECT_TRUE(recordingIndicatorVisible());
    pump(30);
    const vexa::Rect at = windowRect(recordingIndicatorWindow());
    EXPECT_EQ(screenPixel(at.left + 35, at.top + 13), (Rgb{44, 255, 145}));  // on the check mark

    state_.indicatorDelayUntil = GetTickCount64() - 1;
    updateRecordingIndicator();
    EXPECT_FALSE(recordingIndicatorVisible());
    state_.indicatorDelayUntil = 0;
    updateRecordingIndicator();
    EXPECT_FALSE(recordingIndicatorVisible());
    EXPECT_FALSE(recordingIndicatorRect());
}

TEST_F(Indicator, ScreenShowsTheStateColours) {
    struct Case {
        app::UiState state;
        int column, row;
        Rgb colour;
    };
    const Case cases[] = {
        {app::UiState::Recording, 15, 14, {255, 39, 76}},
        {app::UiState::Preparing, 39, 15, {255, 181, 31}},
        {app::UiState::Saving, 39, 15, {255, 181, 31}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.state));
        state_.uiState = c.state;
        const HWND window = showAgain();
        const vexa::Rect at = windowRect(window);
        EXPECT_EQ(screenPixel(at.left + c.column, at.top + c.row), c.colour);
    }
}

TEST_F(Indicator, ClickWhileRecordingAsksTheMainWindowToStop) {
    const HWND window = showAgain();
    const vexa::Rect at = windowRect(window);
    moveMouse(at.left + 32, at.top + 15);
    // Under the mouse the dot becomes the stop square: the ring left of it is gone.
    EXPECT_LT(screenPixel(at.left + 23, at.top + 15).r, 120);
    pressMouse();
    EXPECT_EQ(screenPixel(at.left + 23, at.top + 15), (Rgb{255, 39, 76}));  // pressed: the dot again
    releaseMouse();
    pump(50);
    EXPECT_EQ(stopRequests, 1);
    expectFocusKept();
    EXPECT_EQ(windowRect(window), at);
}

TEST_F(Indicator, OnlyAPressThatStartedWhileRecordingStops) {
    const HWND window = showAgain();
    const vexa::Rect at = windowRect(window);
    moveMouse(at.left + 32, at.top + 15);

    state_.uiState = app::UiState::Saving;
    pressMouse();
    state_.uiState = app::UiState::Recording;
    releaseMouse();
    EXPECT_EQ(stopRequests, 0);

    state_.uiState = app::UiState::Preparing;
    pressMouse();
    releaseMouse();
    EXPECT_EQ(stopRequests, 0);

    state_.uiState = app::UiState::Recording;
    pressMouse();
    state_.uiState = app::UiState::Saving;  // stopped meanwhile by a hotkey
    releaseMouse();
    EXPECT_EQ(stopRequests, 0);
}

TEST_F(Indicator, DragMovesWithinTheWorkAreaAndIsRemembered) {
    HWND window = showAgain();
    const vexa::Rect at = windowRect(window);
    const vexa::Rect work = primaryWork();
    moveMouse(at.left + 10, at.top + 10);
    pressMouse();
    moveMouse(at.left + 12, at.top + 12);  // less than 4 pixels: still a click
    moveMouse(at.left + 110, at.top + 210);
    moveMouse(at.left + 310, at.top + 410);
    releaseMouse();
    pump(50);
    EXPECT_EQ(stopRequests, 0);
    const vexa::Rect moved = windowRect(window);
    EXPECT_EQ(moved.left, at.left + 300);
    EXPECT_EQ(moved.top, at.top + 400);
    EXPECT_EQ(state_.island.pos, 5u);
    const int nx = moved.left - work.left, ny = moved.top - work.top;
    EXPECT_EQ(state_.island.x, uint32_t(MulDiv(nx, 1000, work.width() - 64)));
    EXPECT_EQ(state_.island.y, uint32_t(MulDiv(ny, 1000, work.height() - 30)));
    // Stored once, when the drag ended.
    EXPECT_EQ(stores_, 1);
    EXPECT_EQ(stored_.pos, 5u);
    EXPECT_EQ(stored_.x, state_.island.x);
    EXPECT_EQ(stored_.y, state_.island.y);
    expectFocusKept();

    // Dragged past the corner it stops at the work area's edge.
    moveMouse(moved.left + 5, moved.top + 5);
    pressMouse();
    moveMouse(moved.left + 30, moved.top + 30);
    moveMouse(work.right + 500, work.bottom + 500);
    releaseMouse();
    EXPECT_EQ(windowRect(window), (vexa::Rect{work.right - 64, work.bottom - 30, work.right, work.bottom}));
    EXPECT_EQ(state_.island.x, 1000u);
    EXPECT_EQ(state_.island.y, 1000u);
    EXPECT_EQ(stores_, 2);

    // Shown again after a restart of the program: the stored place.
    state_.island = {100, 95, 0, 500, 0};
    destroyRecordingIndicator();
    state_.island = stored_;
    updateRecordingIndicator();
    window = recordingIndicatorWindow();
    EXPECT_EQ(windowRect(window), (vexa::Rect{work.right - 64, work.bottom - 30, work.right, work.bottom}));
}

TEST_F(Indicator, CloseAsksToStopUnlessIdle) {
    const HWND window = showAgain();
    SendMessageW(window, WM_CLOSE, 0, 0);
    pump(30);
    EXPECT_EQ(stopRequests, 1);
    EXPECT_TRUE(IsWindow(window));
    state_.uiState = app::UiState::Idle;
    state_.indicatorDelayUntil = GetTickCount64() + 60'000;
    SendMessageW(window, WM_CLOSE, 0, 0);
    pump(30);
    EXPECT_EQ(stopRequests, 1);
}

}  // namespace
}  // namespace overlays
