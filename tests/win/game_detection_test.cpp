/*
 * Checks how a window is judged to be a game: by its size, its class and title, a remembered
 * choice and its state. The cases build real windows in this process and hand most of them to
 * examineForegroundWindow through examine, which passes a process id of 0 so that they are not
 * dismissed as our own. The last case brings windows to the front for real, since isGameActive
 * depends on the current foreground window.
 */
#include "common/handle.h"
#include "game/game_detection.h"

#include <gtest/gtest.h>

#include <string>

namespace app {
namespace {

LRESULT CALLBACK plainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

void registerClass(const wchar_t* name) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = plainProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = name;
    RegisterClassW(&windowClass);  // a second registration of the same class fails harmlessly
}

struct Shape {
    int left, top, right, bottom;
};
// The full-screen cases treat these edges as the whole monitor, so they need a 1920 by 1080 screen
// at the origin.
constexpr Shape fullScreen{0, 0, 1920, 1080};
constexpr Shape ordinary{100, 100, 900, 700};

// WS_POPUP gives a window without borders, so its outer rectangle is exactly the shape, which the
// two-pixel cases depend on. Passing 0 as extraStyle leaves out WS_VISIBLE and so makes a hidden
// window.
vexa::UniqueWindow makeWindow(const wchar_t* className, const wchar_t* title, Shape shape,
                              HWND owner = nullptr, DWORD extraStyle = WS_VISIBLE) {
    registerClass(className);
    vexa::UniqueWindow window(CreateWindowExW(0, className, title, WS_POPUP | extraStyle, shape.left,
                                              shape.top, shape.right - shape.left, shape.bottom - shape.top,
                                              owner, nullptr, GetModuleHandleW(nullptr), nullptr));
    // A non-fatal check, because the fatal gtest assertions cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(window);
    return window;
}

// As another program would see its own window: no process is ours.
constexpr uint32_t noProcess = 0;

HWND examine(HWND window, bool anyWindow, bool fullScreenRule) {
    return examineForegroundWindow(window, noProcess, anyWindow, fullScreenRule);
}

TEST(ForegroundGame, FullScreenWindowCountsOnlyUnderTheFullScreenRule) {
    const auto window = makeWindow(L"VexaTestWindow", L"Borderless", fullScreen);
    EXPECT_EQ(examine(window.get(), false, true), window.get());
    EXPECT_EQ(examine(window.get(), false, false), nullptr);
    // The program's own windows are never games.
    EXPECT_EQ(examineForegroundWindow(window.get(), GetCurrentProcessId(), false, true), nullptr);
    EXPECT_EQ(examineForegroundWindow(window.get(), GetCurrentProcessId(), true, false), nullptr);
}

TEST(ForegroundGame, OrdinaryWindowIsNoGame) {
    const auto window = makeWindow(L"VexaTestWindow", L"Notes", ordinary);
    EXPECT_EQ(examine(window.get(), false, true), nullptr);
    EXPECT_EQ(examine(window.get(), false, false), nullptr);
    // Any ordinary window of another program, for the game button in all windows.
    EXPECT_EQ(examine(window.get(), true, false), window.get());
}

TEST(ForegroundGame, TwoPixelsSmallerThanTheMonitorIsStillFullScreen) {
    // The gap is 2 pixels at each edge here and 3 in the next window. The third window falls short
    // at the right alone, 1920 - 1917 = 3, which shows that one edge out of tolerance is enough to
    // fail.
    const auto almost = makeWindow(L"VexaTestWindow", L"Near", {2, 2, 1918, 1078});
    const auto short3 = makeWindow(L"VexaTestWindow", L"Short", {3, 3, 1917, 1077});
    const auto shortRight = makeWindow(L"VexaTestWindow", L"Short right", {0, 0, 1917, 1080});
    EXPECT_EQ(examine(almost.get(), false, true), almost.get());
    EXPECT_EQ(examine(short3.get(), false, true), nullptr);
    EXPECT_EQ(examine(shortRight.get(), false, true), nullptr);
}

TEST(ForegroundGame, ByClassAndTitle) {
    const auto unity = makeWindow(L"UnityWndClass", L"", ordinary);
    const auto unreal = makeWindow(L"UnrealWindow", nullptr, ordinary);
    const auto titled = makeWindow(L"VexaTestWindow", L"Copper Lagoon (64-bit)", ordinary);
    // The title holds the same name as the window above, yet the name rule must not accept it: a
    // page about a game is not the game.
    const auto browser = makeWindow(L"Chrome_WidgetWin_1", L"Copper Lagoon - YouTube", fullScreen);
    EXPECT_EQ(examine(unity.get(), false, false), unity.get());
    EXPECT_EQ(examine(unreal.get(), false, false), unreal.get());
    EXPECT_EQ(examine(titled.get(), false, false), titled.get());
    EXPECT_EQ(examine(browser.get(), false, false), nullptr);
    // A browser in full screen is still caught by the full-screen rule.
    EXPECT_EQ(examine(browser.get(), false, true), browser.get());
}

TEST(ForegroundGame, ShellHiddenAndMinimisedWindowsAreNever) {
    const auto shell = makeWindow(L"Progman", L"Program Manager", fullScreen);
    // Hidden and minimised windows get a class that passes by name in the case above, so a null
    // result here shows that their state outweighs the class.
    const auto hidden = makeWindow(L"UnityWndClass", L"", fullScreen, nullptr, 0);
    const auto minimised = makeWindow(L"UnityWndClass", L"", fullScreen, nullptr, WS_VISIBLE | WS_MINIMIZE);
    for (const HWND window : {shell.get(), hidden.get(), minimised.get()}) {
        EXPECT_EQ(examine(window, true, true), nullptr);
        EXPECT_EQ(examine(window, false, true), nullptr);
    }
    EXPECT_EQ(examine(nullptr, true, true), nullptr);
    EXPECT_EQ(examine(GetDesktopWindow(), true, true), nullptr);
}

TEST(ForegroundGame, RememberedChoiceIsAGame) {
    const auto window = makeWindow(L"VexaTestWindow", L"Some emulator", ordinary);
    const auto other = makeWindow(L"VexaTestWindow", L"Some emulator", ordinary);
    EXPECT_EQ(examine(window.get(), false, false), nullptr);
    rememberGame(window.get(), GetCurrentProcessId());
    EXPECT_EQ(examine(window.get(), false, false), window.get());
    EXPECT_EQ(examine(other.get(), false, false), nullptr);
    // The same handle under another process id is another window.
    rememberGame(window.get(), GetCurrentProcessId() + 4);
    // The window still belongs to this process, so the pair remembered last no longer fits it, and
    // the earlier, fitting pair has no effect any more.
    EXPECT_EQ(examine(window.get(), false, false), nullptr);
}

TEST(ForegroundGame, NameVerdictIsCachedWhileTheWindowStaysInFront) {
    const auto game = makeWindow(L"VexaTestWindow", L"Copper Lagoon", ordinary);
    EXPECT_EQ(examine(game.get(), false, false), game.get());
    // A positive verdict holds whatever the title becomes.
    SetWindowTextW(game.get(), L"Loading");
    EXPECT_EQ(examine(game.get(), false, false), game.get());

    const auto window = makeWindow(L"VexaTestWindow", L"Loading", ordinary);
    // This call stores the negative verdict. The next check must follow at once, within the 1.2 s,
    // or the new title would already be read.
    EXPECT_EQ(examine(window.get(), false, false), nullptr);
    SetWindowTextW(window.get(), L"Copper Lagoon");
    // A negative one is looked at again only after 1.2 s.
    EXPECT_EQ(examine(window.get(), false, false), nullptr);
    Sleep(1300);
    EXPECT_EQ(examine(window.get(), false, false), window.get());
}

// Brings a window of this process to the front; Wine keeps its own foreground window.
bool bringToFront(HWND window) {
    SetForegroundWindow(window);
    // Up to 50 rounds of 10 ms, about half a second. Messages are dispatched in each round because
    // activation reaches a window through its own thread's queue.
    for (int i = 0; i < 50 && GetForegroundWindow() != window; ++i) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        Sleep(10);
    }
    return GetForegroundWindow() == window;
}

TEST(ActiveGame, InFrontOrBehindItsOwnDialogOnItsMonitor) {
    const uint32_t self = GetCurrentProcessId();
    const auto game = makeWindow(L"VexaTestWindow", L"Game", fullScreen);
    ASSERT_TRUE(bringToFront(game.get()));
    EXPECT_TRUE(isGameActive(game.get(), self));
    // Neither a process id of 0 nor a wrong one is accepted, even though the handle is the window
    // in front.
    EXPECT_FALSE(isGameActive(game.get(), 0));
    EXPECT_FALSE(isGameActive(game.get(), self + 4));
    EXPECT_FALSE(isGameActive(nullptr, self));
    // The in-front test never runs into its own process rule: that is the detection's.
    EXPECT_EQ(findForegroundGame(false, true), nullptr);

    const auto dialog = makeWindow(L"VexaTestWindow", L"Options", {600, 400, 1000, 700}, game.get());
    ASSERT_TRUE(bringToFront(dialog.get()));
    EXPECT_TRUE(isGameActive(game.get(), self));

    // The same dialog moved off every monitor is no longer on the game's.
    SetWindowPos(dialog.get(), nullptr, -20000, -20000, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Confirms that the dialog is still in front, so the result below comes from its position and
    // not from a lost foreground.
    ASSERT_EQ(GetForegroundWindow(), dialog.get());
    EXPECT_FALSE(isGameActive(game.get(), self));

    // Lies on the game's monitor but has no owner, so sharing the monitor alone does not keep the
    // game active.
    const auto unrelated = makeWindow(L"VexaTestWindow", L"Notes", ordinary);
    ASSERT_TRUE(bringToFront(unrelated.get()));
    EXPECT_FALSE(isGameActive(game.get(), self));

    ASSERT_TRUE(bringToFront(game.get()));
    ShowWindow(game.get(), SW_MINIMIZE);
    EXPECT_FALSE(isGameActive(game.get(), self));
}

}  // namespace
}  // namespace app
