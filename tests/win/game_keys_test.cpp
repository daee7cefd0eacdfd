/*
 * Drives the game key reader with synthetic input and checks what reaches the game and what is
 * reported. SendInput feeds the keys; the reader thread marks presses as bits in keys.pending and
 * posts gameKeysMessage to the main window; take waits for that message and collects the bits. Two
 * window procedures count into the shared seen, which changes only while the test thread pumps
 * messages or a test resets it. The last cases check how updateGameKeys starts, restarts and stops
 * the reader.
 */
#include "game/game_keys.h"

#include "common/win32.h"
#include "tests/win/ui_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace app {
namespace {

using vexa::test::pump;

constexpr uint32_t backslash = 220;
// The 0x100 bit marks the Alt combination: 0x100 | 0x5A = 0x15A. The case that relies on it holds
// VK_MENU while pressing Z.
constexpr uint32_t altZ = 0x100 | 'Z';

// What the game window received of the watched keys, and what the main window was told.
struct Seen {
    int presses = 0;  // key-downs of backslash or Z, repeats included
    int releases = 0;
    int reports = 0;
};
// Global because a plain window procedure has no pointer to the fixture. Both windows belong to
// the test thread, so the counts need no lock.
Seen seen;

bool watchedKey(WPARAM key) {
    return key == VK_OEM_5 || key == 'Z';
}

LRESULT CALLBACK gameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // With Alt held, Windows sends WM_SYSKEYDOWN and WM_SYSKEYUP in place of the plain messages,
    // so both kinds are counted; Alt+Z would otherwise go unseen.
    if ((message == WM_KEYDOWN || message == WM_SYSKEYDOWN) && watchedKey(wParam)) ++seen.presses;
    if ((message == WM_KEYUP || message == WM_SYSKEYUP) && watchedKey(wParam)) ++seen.releases;
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK mainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == gameKeysMessage) {
        // Only counts the message. The bits stay in keys.pending until takeGameKeyReports is
        // called, so a test can look at either one separately.
        ++seen.reports;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

template <typename Done> bool pumpUntil(Done done, DWORD timeout) {
    const ULONGLONG start = GetTickCount64();
    while (!done()) {
        if (GetTickCount64() - start > timeout) return false;
        pump(10);
    }
    return true;
}

// Sends one event, then pumps for 40 ms so that it reaches the window before the next. Repeated
// downs without a release act as a held key: pressBackslash(2) sends three downs and one up.
void sendKey(WORD virtualKey, WORD scanCode, bool release) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.wScan = scanCode;
    input.ki.dwFlags = release ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof input);
    pump(40);
}

void pressBackslash(int repeats) {
    for (int i = 0; i < 1 + repeats; ++i)
        sendKey(VK_OEM_5, 0x2B, false);
    sendKey(VK_OEM_5, 0x2B, true);
}

class GameKeysReader : public ::testing::Test {
protected:
    void SetUp() override {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSW gameClass{};
        gameClass.lpfnWndProc = gameProc;
        gameClass.hInstance = instance;
        gameClass.lpszClassName = L"VexaGameKeysGame";
        RegisterClassW(&gameClass);
        WNDCLASSW mainClass{};
        mainClass.lpfnWndProc = mainProc;
        mainClass.hInstance = instance;
        mainClass.lpszClassName = L"VexaGameKeysMain";
        RegisterClassW(&mainClass);
        game = CreateWindowExW(0, gameClass.lpszClassName, L"game", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100,
                               100, 300, 200, nullptr, nullptr, instance, nullptr);
        mainWindow = CreateWindowExW(0, mainClass.lpszClassName, L"main", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                     nullptr, instance, nullptr);
        ASSERT_NE(game, nullptr);
        ASSERT_NE(mainWindow, nullptr);
        SetForegroundWindow(game);
        SetFocus(game);
        ASSERT_TRUE(pumpUntil([&] { return GetForegroundWindow() == game; }, 3000));
        seen = {};
    }
    void TearDown() override {
        // The reader stops first because it posts to mainWindow and watches game. Some tests have
        // stopped it already, so a second stop must do no harm.
        stopGameKeys(keys);
        DestroyWindow(mainWindow);
        DestroyWindow(game);
        pump(50);
    }
    void start(const GameKeyCodes& codes, bool exclusive, HWND target = nullptr) {
        ASSERT_TRUE(startGameKeys(keys, target ? target : game, codes, exclusive, false, mainWindow));
        // Let the thread install its hook before the first key.
        pump(150);
    }
    // What the main window would do on the message.
    uint32_t take() {
        // The result is ignored: if no message comes within 500 ms, the bits are taken as they
        // are, normally 0, and the caller's comparison fails.
        pumpUntil([] { return seen.reports > 0; }, 500);
        return takeGameKeyReports(keys);
    }

    HWND game = nullptr;
    HWND mainWindow = nullptr;
    GameKeys keys;
};

TEST_F(GameKeysReader, ExclusiveKeepsPressRepeatsAndReleaseFromTheGame) {
    start({backslash, 0, 0, 0}, true);
    pressBackslash(2);
    EXPECT_EQ(take(), 1u);
    pump(100);
    EXPECT_EQ(seen.reports, 1);
    EXPECT_EQ(seen.presses, 0);
    EXPECT_EQ(seen.releases, 0);

    // The next press is new: reported again, and again kept from the game.
    seen = {};
    pressBackslash(0);
    EXPECT_EQ(take(), 1u);
    EXPECT_EQ(seen.presses, 0);
    EXPECT_EQ(seen.releases, 0);
}

// The hook runs inside the reader's wait: a press is reported at once, not when the wait times out.
TEST_F(GameKeysReader, ThePressIsReportedWithoutWaitingOutThePoll) {
    start({backslash, 0, 0, 0}, false);
    std::vector<ULONGLONG> delays;
    for (int i = 0; i < 7; ++i) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = VK_OEM_5;
        input.ki.wScan = 0x2B;
        LARGE_INTEGER frequency, before, now;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&before);
        // Sent directly and not through sendKey, whose 40 ms of pumping would hide the delay. The
        // loop below spins without pumping until the bit appears, for at most one second, since
        // frequency.QuadPart is the number of counts in a second.
        SendInput(1, &input, sizeof input);
        do
            QueryPerformanceCounter(&now);
        while (keys.pending.load() == 0 && now.QuadPart - before.QuadPart < frequency.QuadPart);
        // Whole milliseconds, rounded down: at a frequency of 10,000,000, a difference of 35,000
        // counts gives 3.
        delays.push_back(
            static_cast<ULONGLONG>((now.QuadPart - before.QuadPart) * 1000 / frequency.QuadPart));
        sendKey(VK_OEM_5, 0x2B, true);
        // Clears the bit, or the next round would end its wait at once and measure nothing.
        takeGameKeyReports(keys);
        // A random phase against the poll period.
        pump(37 + 11 * static_cast<DWORD>(i));
    }
    std::sort(delays.begin(), delays.end());
    // The median of seven, delays[3], so up to three slow rounds on a busy machine do not fail the
    // test.
    EXPECT_LT(delays[delays.size() / 2], 8u) << "slowest " << delays.back() << " ms";
}

TEST_F(GameKeysReader, WithoutExclusiveTheGameGetsEverything) {
    start({backslash, 0, 0, 0}, false);
    pressBackslash(2);
    EXPECT_EQ(take(), 1u);
    pump(100);
    EXPECT_EQ(seen.reports, 1);
    EXPECT_EQ(seen.presses, 3);
    EXPECT_EQ(seen.releases, 1);
}

TEST_F(GameKeysReader, ShiftWithBackslashStillReports) {
    start({backslash, 0, 0, 0}, true);
    sendKey(VK_SHIFT, 0x2A, false);
    pressBackslash(0);
    sendKey(VK_SHIFT, 0x2A, true);
    EXPECT_EQ(take(), 1u);
}

TEST_F(GameKeysReader, QuickPanelKeyReachesTheGameEvenWhenExclusive) {
    // A slot reports as the bit of its position: the first gives 1, the third gives 1 << 2 = 4.
    start({backslash, 0, altZ, 0}, true);
    sendKey(VK_MENU, 0x38, false);
    sendKey('Z', 0x2C, false);
    sendKey('Z', 0x2C, true);
    sendKey(VK_MENU, 0x38, true);
    EXPECT_EQ(take(), 4u);
    EXPECT_EQ(seen.presses, 1);
    EXPECT_EQ(seen.releases, 1);
}

TEST_F(GameKeysReader, NothingIsReportedOrKeptWhileAnotherWindowIsInFront) {
    // Created without WS_VISIBLE, so game stays in front and receives the keys while the reader
    // watches this window.
    const HWND other = CreateWindowExW(0, L"VexaGameKeysGame", L"other", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                       nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(other, nullptr);
    start({backslash, 0, 0, 0}, true, other);
    pressBackslash(0);
    pump(150);
    EXPECT_EQ(keys.pending.load(), 0u);
    EXPECT_EQ(seen.reports, 0);
    EXPECT_EQ(seen.presses, 1);
    EXPECT_EQ(seen.releases, 1);
    EXPECT_FALSE(gameKeysInFront(keys));
    stopGameKeys(keys);
    DestroyWindow(other);
}

TEST_F(GameKeysReader, PollingAloneReportsWhenThereIsNoHook) {
    keys.pollOnly = true;
    start({backslash, 0, 0, 0}, true);
    sendKey(VK_OEM_5, 0x2B, false);
    // Polling sees a key only if it is down at the moment of a look, so the key is held for longer
    // than a quick tap.
    pump(100);
    sendKey(VK_OEM_5, 0x2B, true);
    EXPECT_EQ(take(), 1u);
    // Without the hook nothing can be kept from the game.
    EXPECT_EQ(seen.presses, 1);
    EXPECT_EQ(seen.releases, 1);

    // A held key does not report twice; a second press does.
    seen = {};
    sendKey(VK_OEM_5, 0x2B, false);
    pump(100);
    sendKey(VK_OEM_5, 0x2B, true);
    EXPECT_EQ(take(), 1u);
}

TEST_F(GameKeysReader, AFailedPostClearsTheBitSoTheNextPressReports) {
    const HWND gone = CreateWindowExW(0, L"VexaGameKeysMain", L"gone", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
    // Destroyed before the reader gets it, so each post to this handle fails.
    DestroyWindow(gone);
    ASSERT_TRUE(startGameKeys(keys, game, {backslash, 0, 0, 0}, true, false, gone));
    pump(150);
    pressBackslash(0);
    pump(100);
    EXPECT_EQ(keys.pending.load(), 0u);
    // Nothing was reported, so nothing is kept from the game either.
    EXPECT_EQ(seen.presses, 1);
    EXPECT_EQ(seen.releases, 1);
}

TEST_F(GameKeysReader, StopReturnsWithinOneWaitAndForgetsReports) {
    for (const bool pollOnly : {false, true}) {
        keys.pollOnly = pollOnly;
        start({backslash, 0, 0, 0}, true);
        // A planted report that nobody takes; stopping must drop it, or the next start would begin
        // with an old press.
        keys.pending = 1;
        const ULONGLONG before = GetTickCount64();
        stopGameKeys(keys);
        EXPECT_LT(GetTickCount64() - before, 100u) << pollOnly;
        EXPECT_EQ(keys.pending.load(), 0u);
        EXPECT_FALSE(keys.thread);
        EXPECT_FALSE(keys.stopEvent);
        EXPECT_EQ(keys.watchedWindow, nullptr);
    }
}

TEST_F(GameKeysReader, UpkeepStartsRestartsAndStopsTheReader) {
    HWND found = game;
    int resets = 0;
    GameKeysHost host;
    host.mainWindow = mainWindow;
    host.gameShortcuts = true;
    host.actionsAllowed = true;
    host.keys = {backslash, backslash, true, true, altZ, false, false};
    host.resetLatches = [&] { ++resets; };
    host.findGame = [&](bool, bool) { return found; };

    updateGameKeys(keys, host);
    ASSERT_TRUE(keys.thread);
    EXPECT_EQ(keys.watchedWindow, game);
    EXPECT_TRUE(gameKeysInFront(keys));
    EXPECT_EQ(resets, 1);
    const HANDLE first = keys.thread.get();

    // Nothing changed: the same reader goes on.
    updateGameKeys(keys, host);
    EXPECT_EQ(keys.thread.get(), first);
    EXPECT_EQ(resets, 1);

    // A slot code changes: restarted with it.
    host.keys.panelKey = 0;
    updateGameKeys(keys, host);
    EXPECT_EQ(resets, 2);
    EXPECT_EQ(keys.slots[2].code, 0u);
    pump(100);
    pressBackslash(0);
    EXPECT_EQ(take(), 1u);

    // Actions off, or no game: no reader.
    host.actionsAllowed = false;
    updateGameKeys(keys, host);
    EXPECT_FALSE(keys.thread);
    host.actionsAllowed = true;
    found = nullptr;
    updateGameKeys(keys, host);
    EXPECT_FALSE(keys.thread);
    EXPECT_FALSE(gameKeysInFront(keys));
    // Latches are reset on each of the two starts and not on the stops, so the count stays at 2.
    EXPECT_EQ(resets, 2);
}

TEST_F(GameKeysReader, DoubleClickOnlyForARecognisedGame) {
    bool recognised = false;
    GameKeysHost host;
    host.mainWindow = mainWindow;
    host.gameShortcuts = true;
    host.actionsAllowed = true;
    host.doubleWheel = true;
    host.keys = {backslash, backslash, true, true, 0, false, false};
    // Without the full-screen rule only a recognised game is found.
    host.findGame = [&](bool, bool fullScreenRule) { return fullScreenRule || recognised ? game : nullptr; };
    // Found through the full-screen rule alone, the game gets no double click; once it is
    // recognised, the next update turns it on.
    updateGameKeys(keys, host);
    EXPECT_FALSE(keys.doubleWheel);
    recognised = true;
    updateGameKeys(keys, host);
    EXPECT_TRUE(keys.doubleWheel);
    // Over the game, so that clicking keeps it in front.
    vexa::test::moveMouse(250, 200);
    pump(100);
    const auto click = [] {
        vexa::test::sendMouse(MOUSEEVENTF_MIDDLEDOWN);
        pump(60);
        vexa::test::sendMouse(MOUSEEVENTF_MIDDLEUP);
    };
    // From press to press 60 + 100 = 160 ms, close enough for a double click, which reports as 16.
    // The later pair is 60 + 450 = 510 ms apart.
    click();
    pump(100);
    click();
    EXPECT_EQ(take(), 16u) << (GetForegroundWindow() == game ? "in front" : "not in front");

    // Half a second apart: two first clicks.
    seen = {};
    click();
    pump(450);
    click();
    pump(100);
    EXPECT_EQ(keys.pending.load(), 0u);
    EXPECT_EQ(seen.reports, 0);
}

}  // namespace
}  // namespace app
