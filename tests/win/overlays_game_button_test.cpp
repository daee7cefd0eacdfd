#include "overlays/game_button.h"

#include "common/handle.h"
#include "game/game_detection.h"
#include "overlays/shell_link.h"
#include "tests/win/ui_input.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace overlays {
namespace {

using vexa::test::moveMouse;
using vexa::test::pump;
using vexa::test::sendMouse;

// What the stand-in main window received: (wParam, lParam) of every record request.
std::vector<std::pair<WPARAM, LPARAM>> requests;
LRESULT CALLBACK testMainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == gameButtonClickMessage) {
        requests.emplace_back(wParam, lParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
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

vexa::Rect clientOnScreen(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    MapWindowPoints(window, nullptr, corners, 2);
    return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

// The button as other programs see it: this process's top-level window of its class.
HWND gameButtonWindow() {
    for (HWND window = FindWindowExW(nullptr, nullptr, L"VexaGameButton", nullptr); window;
         window = FindWindowExW(nullptr, window, L"VexaGameButton", nullptr)) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId()) return window;
    }
    return nullptr;
}

HWND makeWindow(const wchar_t* className, const wchar_t* title, int x, int y, int width, int height) {
    return CreateWindowExW(0, className, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, width, height,
                           nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

class GameButton : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = testMainProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        windowClass.lpszClassName = L"VexaTestButtonHost";
        RegisterClassExW(&windowClass);
        main_.reset(makeWindow(L"VexaTestButtonHost", L"main", 900, 600, 300, 200));
        other_.reset(makeWindow(L"VexaTestButtonHost", L"other", 700, 650, 200, 150));
        // The window the button sits on: an ordinary window, plain white.
        target_.reset(makeWindow(L"VexaTestButtonHost", L"target", 100, 80, 600, 400));
        ASSERT_TRUE(main_ && other_ && target_);
        bringToFront(target_.get());
        requests.clear();

        shell_.mainWindow = main_.get();
        shell_.island = {100, 95, 0, 500, 0};
        connectOverlays({[this] { return shell_; }, [] {}, [](uint32_t, uint32_t) {}, [] {}});
        // This process's windows are never games to the real search, so the test's windows are
        // examined as another program's would be.
        connectGameButton({[this] { return state_; },
                           [](bool anyWindow) {
                               return app::examineForegroundWindow(GetForegroundWindow(), 0, anyWindow,
                                                                   false);
                           }});
        state_.mode = gameButtonOnAnyWindow;
        moveMouse(5, 900);
    }
    void TearDown() override {
        destroyGameButton();
        connectGameButton({});
        connectOverlays({});
        app::rememberGame(nullptr, 0);
    }

    static void bringToFront(HWND window) {
        SetForegroundWindow(window);
        SetFocus(window);
        pump(50);
    }

    // One tick of the main window's timer.
    void tick() {
        updateGameButton();
        pump(30);
    }

    // The top-right place for a button of this size at scale 1.
    vexa::Rect expectedRight(int size) const {
        const vexa::Rect client = clientOnScreen(target_.get());
        return {client.right - size - 16, client.top + 16, client.right - 16, client.top + 16 + size};
    }

    POINT centre() const {
        const std::optional<vexa::Rect> at = gameButtonRect();
        return at ? POINT{(at->left + at->right) / 2, (at->top + at->bottom) / 2} : POINT{0, 0};
    }

    void click(DWORD down, DWORD up) {
        const POINT at = centre();
        moveMouse(at.x, at.y);
        sendMouse(down);
        sendMouse(up);
    }

    vexa::UniqueWindow main_;
    vexa::UniqueWindow other_;
    vexa::UniqueWindow target_;
    ShellState shell_;
    GameButtonState state_;
};

TEST_F(GameButton, SitsOnTheTargetsTopRightCornerWithoutTakingTheFocus) {
    tick();
    const HWND window = gameButtonWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(gameButtonRect(), expectedRight(34));
    EXPECT_EQ(gameButtonTarget(), target_.get());
    EXPECT_EQ(GetForegroundWindow(), target_.get());

    wchar_t text[64] = {};
    GetClassNameW(window, text, 64);
    EXPECT_STREQ(text, L"VexaGameButton");
    GetWindowTextW(window, text, 64);
    EXPECT_STREQ(text, L"Sorvinta — Кнопка поверх игры");
    const LONG_PTR extended = GetWindowLongPtrW(window, GWL_EXSTYLE);
    for (LONG_PTR style : {LONG_PTR(WS_EX_TOPMOST), LONG_PTR(WS_EX_LAYERED), LONG_PTR(WS_EX_TOOLWINDOW),
                           LONG_PTR(WS_EX_NOACTIVATE)})
        EXPECT_EQ(extended & style, style) << std::hex << style;
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & WS_POPUP, WS_POPUP);

    // A new size and a moved window are followed on the next tick.
    shell_.island.scale = 125;
    SetWindowPos(target_.get(), nullptr, 150, 120, 500, 360, SWP_NOZORDER | SWP_NOACTIVATE);
    tick();
    EXPECT_EQ(gameButtonRect(), expectedRight(42));

    // Too low a client area (below the caption): no button.
    SetWindowPos(target_.get(), nullptr, 150, 120, 500, 90, SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_LT(clientOnScreen(target_.get()).height(), 84);
    tick();
    EXPECT_FALSE(gameButtonVisible());
    EXPECT_EQ(gameButtonTarget(), nullptr);
}

TEST_F(GameButton, ClickAsksToRecordTheTargetAndTheTargetStaysInFront) {
    tick();
    ASSERT_TRUE(gameButtonVisible());
    click(MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    pump(50);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].first, reinterpret_cast<WPARAM>(target_.get()));
    EXPECT_EQ(requests[0].second, static_cast<LPARAM>(app::UiState::Idle));
    EXPECT_EQ(GetForegroundWindow(), target_.get());
}

TEST_F(GameButton, RightClickMovesItToTheTopLeftOnTheNextTick) {
    tick();
    const std::optional<vexa::Rect> right = gameButtonRect();
    ASSERT_EQ(right, expectedRight(34));
    click(MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
    EXPECT_EQ(gameButtonRect(), right);  // it waits for the tick
    tick();
    const vexa::Rect client = clientOnScreen(target_.get());
    EXPECT_EQ(gameButtonRect(),
              (vexa::Rect{client.left + 16, client.top + 16, client.left + 50, client.top + 50}));
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(GetForegroundWindow(), target_.get());
    shell_.island.scale = 125;  // same corner, larger button
    tick();
    EXPECT_EQ(gameButtonRect(),
              (vexa::Rect{client.left + 16, client.top + 16, client.left + 58, client.top + 58}));
    shell_.island.scale = 100;
    click(MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
    tick();
    EXPECT_EQ(gameButtonRect(), expectedRight(34));
}

TEST_F(GameButton, ModeDecidesWhichWindowsGetIt) {
    state_.mode = gameButtonOff;
    tick();
    EXPECT_FALSE(gameButtonVisible());
    state_.mode = gameButtonOnGames;
    tick();
    EXPECT_FALSE(gameButtonVisible()) << "an ordinary window is no game";
    DWORD process = 0;
    GetWindowThreadProcessId(target_.get(), &process);
    app::rememberGame(target_.get(), process);
    tick();
    EXPECT_TRUE(gameButtonVisible());
    state_.mode = gameButtonOnAnyWindow;
    bringToFront(other_.get());
    tick();
    EXPECT_TRUE(gameButtonVisible());
    EXPECT_EQ(gameButtonTarget(), other_.get());
    state_.mode = gameButtonOff;
    tick();
    EXPECT_FALSE(gameButtonVisible());
}

TEST_F(GameButton, HiddenWhileRecordingAndDuringTheDoneDisplay) {
    tick();
    ASSERT_TRUE(gameButtonVisible());
    for (app::UiState busy : {app::UiState::Preparing, app::UiState::Recording, app::UiState::Saving}) {
        shell_.uiState = busy;
        tick();
        EXPECT_FALSE(gameButtonVisible()) << int(busy);
    }
    shell_.uiState = app::UiState::Idle;
    shell_.indicatorDelayUntil = GetTickCount64() + 1900;
    tick();
    EXPECT_FALSE(gameButtonVisible());
    shell_.indicatorDelayUntil = GetTickCount64();
    tick();
    EXPECT_TRUE(gameButtonVisible());
    for (bool GameButtonState::*flag :
         {&GameButtonState::modalBusy, &GameButtonState::hotkeyCapture, &GameButtonState::gameWaitPending}) {
        state_.*flag = true;
        tick();
        EXPECT_FALSE(gameButtonVisible());
        state_.*flag = false;
    }
    EnableWindow(main_.get(), FALSE);
    tick();
    EXPECT_FALSE(gameButtonVisible());
}

TEST_F(GameButton, PressThenSwitchOrMoveAwayThenReleaseDoesNothing) {
    tick();
    POINT at = centre();
    moveMouse(at.x, at.y);
    sendMouse(MOUSEEVENTF_LEFTDOWN);
    bringToFront(other_.get());  // as Alt+Tab would
    sendMouse(MOUSEEVENTF_LEFTUP);
    EXPECT_TRUE(requests.empty());

    bringToFront(target_.get());
    tick();
    at = centre();
    moveMouse(at.x, at.y);
    sendMouse(MOUSEEVENTF_LEFTDOWN);
    moveMouse(at.x - 200, at.y + 200);
    pump(600);  // the leave may be noticed only on the system's next check
    moveMouse(at.x, at.y);
    sendMouse(MOUSEEVENTF_LEFTUP);
    pump(50);
    EXPECT_TRUE(requests.empty());
}

TEST_F(GameButton, PaintsAGreenRingAndADotThatGrowsUnderTheMouse) {
    shell_.island.scale = 200;  // 68 pixels: 2.27 pixels a unit, edges crisp enough to probe
    tick();
    const std::optional<vexa::Rect> at = gameButtonRect();
    ASSERT_TRUE(at);
    ASSERT_EQ(at->width(), 68);
    const int cx = at->left + 34, cy = at->top + 34;
    const Rgb green{44, 255, 145};
    EXPECT_EQ(screenPixel(cx, cy), green);             // the dot
    EXPECT_EQ(screenPixel(at->left + 53, cy), green);  // the ring, 8.6 units out
    const Rgb gap = screenPixel(at->left + 45, cy);    // 5.1 units out: between dot and ring
    EXPECT_LT(std::max({gap.r, gap.g, gap.b}), 100) << "dark body";
    EXPECT_EQ(screenPixel(at->left + 1, at->top + 1), (Rgb{255, 255, 255})) << "the corner shows the target";

    moveMouse(cx - 8, cy);  // over the body, clear of the probed pixel
    pump(50);
    EXPECT_EQ(screenPixel(at->left + 45, cy), green) << "the dot grew under the mouse";
    moveMouse(5, 900);
    pump(600);
    const Rgb after = screenPixel(at->left + 45, cy);
    EXPECT_LT(std::max({after.r, after.g, after.b}), 100) << "and shrank when it left";
}

}  // namespace
}  // namespace overlays
