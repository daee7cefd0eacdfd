#include "game/game_rules.h"
#include "recorder/game_front.h"

#include <gtest/gtest.h>

#include <string>

namespace app {
namespace {

TEST(GameNames, VerdictByClassAndTitle) {
    struct Case {
        const wchar_t* className;
        const wchar_t* title;
        bool game;
    };
    const Case cases[] = {
        {L"UnityWndClass", L"", true},
        {L"unitywndclass", L"", true},
        {L"UnrealWindow", L"", true},
        {L"UNREALWINDOW", L"Whatever", true},
        {L"UnrealWindowX", L"", false},
        {L"SDL_app", L"Copper Lagoon", true},
        {L"SDL_app", L"copper lagoon v1.2", true},
        {L"SDL_app", L"[COPPERLAGOON]", true},
        {L"SDL_app", L"Copper_Lagoon", true},
        {L"SDL_app", L"The Copper-Lagoon launcher", true},
        {L"SDL_app", L"Copper  Lagoon", false},
        {L"SDL_app", L"Copper Lagoo", false},
        {L"SDL_app", L"", false},
        {L"Notepad", L"Медная Copper Lagoon — заметки", true},
        {L"Chrome_WidgetWin_1", L"Copper Lagoon - YouTube", false},
        {L"chrome_widgetwin_1", L"Copper Lagoon", false},
        {L"MozillaWindowClass", L"Copper Lagoon — Mozilla Firefox", false},
        {L"Chrome_WidgetWin_0", L"Copper Lagoon", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nameVerdict(c.className, c.title), c.game)
            << std::string(c.className, c.className + std::wcslen(c.className));
    }
}

TEST(GameNames, ShellClassesAreNeverGames) {
    for (const wchar_t* name : {L"Progman", L"WorkerW", L"Shell_TrayWnd", L"Windows.UI.Core.CoreWindow",
                                L"progman", L"SHELL_TRAYWND"})
        EXPECT_TRUE(isShellClass(name)) << std::string(name, name + std::wcslen(name));
    for (const wchar_t* name : {L"Progman2", L"Worker", L"", L"Shell_SecondaryTrayWnd"})
        EXPECT_FALSE(isShellClass(name)) << std::string(name, name + std::wcslen(name));
}

TEST(FullScreenRule, TwoPixelsOfSlackOnEverySide) {
    const vexa::Rect monitor{0, 0, 1920, 1080};
    const vexa::Rect left{-1920, -200, 0, 880};
    struct Case {
        vexa::Rect window, monitor;
        bool covers;
    };
    const Case cases[] = {
        {{0, 0, 1920, 1080}, monitor, true},
        {{-8, -8, 1928, 1088}, monitor, true},  // maximised with hidden borders
        {{2, 2, 1918, 1078}, monitor, true},
        {{3, 2, 1918, 1078}, monitor, false},
        {{2, 3, 1918, 1078}, monitor, false},
        {{2, 2, 1917, 1078}, monitor, false},
        {{2, 2, 1918, 1077}, monitor, false},
        {{3, 3, 1917, 1077}, monitor, false},
        {{0, 0, 1280, 720}, monitor, false},
        {{-1920, -200, 0, 880}, left, true},
        {{-1918, -198, -2, 878}, left, true},
        {{-1917, -198, -2, 878}, left, false},
        // Edges near the 32-bit limits must not wrap.
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, true},
        {{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
         {INT32_MAX - 1, INT32_MAX - 1, INT32_MAX, INT32_MAX},
         true},
        {{0, 0, INT32_MIN + 1, 10}, {0, 0, INT32_MIN, 10}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(coversMonitor(c.window, c.monitor), c.covers)
            << c.window.left << "," << c.window.top << "," << c.window.right << "," << c.window.bottom;
    }
}

TEST(VerdictCache, PositiveLastsNegativeExpires) {
    int a = 0, b = 0;
    VerdictCache cache;
    EXPECT_EQ(consultCache(cache, &a, 10, 1000), CachedVerdict::unknown);

    storeVerdict(cache, &a, 10, false, 1000);
    EXPECT_EQ(consultCache(cache, &a, 10, 1000), CachedVerdict::notByName);
    EXPECT_EQ(consultCache(cache, &a, 10, 2199), CachedVerdict::notByName);
    EXPECT_EQ(consultCache(cache, &a, 10, 2200), CachedVerdict::unknown);
    // The same window handle in another process is another window.
    EXPECT_EQ(consultCache(cache, &a, 11, 1100), CachedVerdict::unknown);
    EXPECT_EQ(consultCache(cache, &b, 10, 1100), CachedVerdict::unknown);

    storeVerdict(cache, &b, 10, true, 5000);
    EXPECT_EQ(consultCache(cache, &b, 10, 5000), CachedVerdict::game);
    EXPECT_EQ(consultCache(cache, &b, 10, 5000 + 3'600'000), CachedVerdict::game);
    EXPECT_EQ(consultCache(cache, &a, 10, 5001), CachedVerdict::unknown);
}

TEST(GameInFront, TheGameItselfOrItsOwnWindowOnItsMonitor) {
    constexpr uint32_t game = 40;
    // The game window 7 of process 40 on monitor 1, in front.
    const vexa::GameFrontFacts inFront{7, game, 7, 1, 7, game, true, false, 1};
    struct Case {
        const char* what;
        vexa::GameFrontFacts facts;
        uint32_t processId;
        bool inFront;
    };
    auto with = [&](auto change) {
        vexa::GameFrontFacts facts = inFront;
        change(facts);
        return facts;
    };
    // A dialog 9 the game owns.
    auto dialog = [&](uint64_t monitor) {
        return with([&](vexa::GameFrontFacts& f) {
            f.foreground = 9;
            f.foregroundRootOwner = 7;
            f.foregroundMonitor = monitor;
        });
    };
    const Case cases[] = {
        {"the game in front", inFront, game, true},
        {"bound to no process", inFront, 0, false},
        {"bound to another process", inFront, game + 1, false},
        {"no foreground window", with([](auto& f) { f.foreground = 0; }), game, false},
        {"no game window", with([](auto& f) { f.game = f.foreground = f.foregroundRootOwner = 0; }), game,
         false},
        {"game minimised", with([](auto& f) { f.gameMinimised = true; }), game, false},
        {"game hidden", with([](auto& f) { f.gameVisible = false; }), game, false},
        // A reused handle: the window 7 now belongs to another process.
        {"game window of another process", with([](auto& f) { f.gameProcess = f.foregroundProcess = 41; }),
         game, false},
        {"its dialog on its monitor", dialog(1), game, true},
        {"its dialog on another monitor", dialog(2), game, false},
        {"its dialog on no monitor", dialog(0), game, false},
        {"both on no monitor", with([](auto& f) {
             f.foreground = 9;
             f.foregroundMonitor = f.gameMonitor = 0;
         }),
         game, true},
        {"a window it does not own", with([](auto& f) { f.foreground = f.foregroundRootOwner = 9; }), game,
         false},
        {"a dialog of the game in another process", with([](auto& f) {
             f.foreground = 9;
             f.foregroundProcess = 41;
         }),
         game, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vexa::gameInFront(c.facts, c.processId), c.inFront) << c.what;
}

}  // namespace
}  // namespace app
