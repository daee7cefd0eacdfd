#include "game/game_wait_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app {
namespace {

std::string narrow(std::wstring_view text) {
    std::string out;
    for (wchar_t c : text)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

constexpr uint32_t own = 500;

TEST(GameMenu, OffersVisibleWindowsOfOtherProgramsAndBigUntitledEngines) {
    struct Case {
        const char* what;
        MenuCandidate window;
        const wchar_t* label;  // nullptr: not offered
    };
    const Case cases[] = {
        {"titled", {true, false, false, 77, L"Notepad", L"Edit", 10, 10}, L"Notepad"},
        {"hidden", {false, false, false, 77, L"Notepad", L"Edit", 800, 600}, nullptr},
        {"shell", {true, true, false, 77, L"Program Manager", L"Progman", 800, 600}, nullptr},
        {"tool window", {true, false, true, 77, L"Palette", L"Edit", 800, 600}, nullptr},
        {"no process", {true, false, false, 0, L"Ghost", L"Edit", 800, 600}, nullptr},
        {"our own", {true, false, false, own, L"Sorvinta", L"Edit", 800, 600}, nullptr},
        {"untitled plain", {true, false, false, 77, L"", L"SDL_app", 1920, 1080}, nullptr},
        {"untitled unity",
         {true, false, false, 77, L"", L"UnityWndClass", 160, 120},
         L"Игра без названия · UnityWndClass · 77"},
        {"untitled unreal",
         {true, false, false, 4294967295u, L"", L"UnrealWindow", 1920, 1080},
         L"Игра без названия · UnrealWindow · 4294967295"},
        {"untitled unity narrow", {true, false, false, 77, L"", L"UnityWndClass", 159, 600}, nullptr},
        {"untitled unity short", {true, false, false, 77, L"", L"UnityWndClass", 600, 119}, nullptr},
        {"titled unity keeps its title",
         {true, false, false, 77, L"Copper", L"UnityWndClass", 1, 1},
         L"Copper"},
    };
    for (const Case& c : cases) {
        const std::optional<std::wstring> label = gameMenuEntry(c.window, own);
        if (c.label)
            EXPECT_EQ(label, std::wstring(c.label)) << c.what;
        else
            EXPECT_FALSE(label.has_value()) << c.what;
    }
}

TEST(GameMenu, ItemTextShowsAmpersandsHidesControlsAndIsCutAfter66) {
    const std::wstring hundred(100, L'x');
    const std::wstring sixtyFive(65, L'y');
    const std::wstring sixtySix(66, L'z');
    struct Case {
        std::wstring label, text;
    };
    const Case cases[] = {
        {L"Tom & Jerry", L"Tom && Jerry"},
        {L"&&", L"&&&&"},
        {L"a\tb\r\nc\x1f"
         L"d",
         L"a b  c d"},
        {L"", L""},
        {sixtyFive, sixtyFive},
        {sixtySix, sixtySix + L"…"},
        {hundred, std::wstring(66, L'x') + L"…"},
        // A doubled "&" may take the copy from 65 to 67 at once.
        {std::wstring(64, L'q') + L"&tail", std::wstring(64, L'q') + L"&&…"},
        {std::wstring(99, L'ж') + L"&", std::wstring(66, L'ж') + L"…"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(menuItemText(c.label), c.text) << narrow(c.label);
}

const int game = 1;
const void* const gameWindow = &game;
const int other = 2;

TEST(GameWaitCheck, OutcomeForEachSituation) {
    const GameWait oneShot = armedWait(gameWindow, 42, false, 1000);
    const GameWait autoWait = armedWait(gameWindow, 42, true, 1000);
    ASSERT_EQ(oneShot.deadline, 31000u);
    ASSERT_FALSE(oneShot.autoMode);
    ASSERT_EQ(autoWait.deadline, 0u);
    ASSERT_TRUE(autoWait.autoMode);
    struct Case {
        const char* what;
        GameWait wait;
        WaitCheck check;
        WaitOutcome outcome;
    };
    const Case cases[] = {
        {"no wait", cancelledWait(), {false, false, 42, true, 2000}, WaitOutcome::nothing},
        {"exiting", oneShot, {true, false, 42, true, 2000}, WaitOutcome::nothing},
        {"modal", oneShot, {false, true, 42, true, 2000}, WaitOutcome::nothing},
        {"not yet active", oneShot, {false, false, 42, false, 2000}, WaitOutcome::keepWaiting},
        {"active", oneShot, {false, false, 42, true, 2000}, WaitOutcome::startRecording},
        {"active at the last tick", oneShot, {false, false, 42, true, 30999}, WaitOutcome::startRecording},
        {"deadline reached", oneShot, {false, false, 42, false, 31000}, WaitOutcome::timedOut},
        // The deadline wins over a game that turns active too late.
        {"deadline passed, active", oneShot, {false, false, 42, true, 40000}, WaitOutcome::timedOut},
        {"deadline passed, window gone",
         oneShot,
         {false, false, 0, false, 40000},
         WaitOutcome::timedOutSilently},
        {"deadline passed, handle reused",
         oneShot,
         {false, false, 43, false, 40000},
         WaitOutcome::timedOutSilently},
        {"window gone", oneShot, {false, false, 0, false, 2000}, WaitOutcome::gameClosed},
        {"handle reused by another process",
         oneShot,
         {false, false, 43, true, 2000},
         WaitOutcome::gameClosed},
        {"auto never times out", autoWait, {false, false, 42, false, 1u << 31}, WaitOutcome::keepWaiting},
        {"auto, active", autoWait, {false, false, 42, true, 90000}, WaitOutcome::startRecording},
        {"auto, gone", autoWait, {false, false, 0, false, 90000}, WaitOutcome::gameClosed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkWait(c.wait, c.check), c.outcome) << c.what;
}

TEST(GameWaitCheck, FailedStartEndsTheWaitOnlyWhileTheGameIsActive) {
    EXPECT_TRUE(failedStartEndsWait(false, true));
    EXPECT_FALSE(failedStartEndsWait(false, false));
    EXPECT_FALSE(failedStartEndsWait(true, true));
    EXPECT_FALSE(cancelledWait().pending());
    EXPECT_FALSE(cancelledWait().autoMode);
    EXPECT_FALSE(GameBinding{}.needsRestore());
    EXPECT_TRUE((GameBinding{gameWindow, 42, L""}.needsRestore()));
    EXPECT_TRUE((GameBinding{nullptr, 0, L"\\\\.\\DISPLAY1"}.needsRestore()));
}

TEST(GameMonitor, FirstEntryLyingOnTheGamesMonitor) {
    const std::vector<vexa::Rect> entries = {
        {0, 0, 1920, 1080}, {1920, 0, 3200, 1024}, {-1280, -200, 0, 824}, {1920, 0, 3200, 1024}};
    struct Case {
        vexa::Rect monitor;
        std::optional<size_t> entry;
    };
    const Case cases[] = {
        {{0, 0, 1920, 1080}, 0},
        {{1920, 0, 3200, 1024}, 1},  // the first of two equal entries
        {{-1280, -200, 0, 824}, 2},
        {{0, 0, 1919, 1080}, std::nullopt},  // overlapping is not lying on it
        {{3200, 0, 4000, 600}, std::nullopt},
        {{-4000, -4000, 4000, 4000}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(monitorEntryForGame(c.monitor, entries), c.entry)
            << c.monitor.left << "," << c.monitor.right;
    EXPECT_EQ(monitorEntryForGame({0, 0, 1920, 1080}, {}), std::nullopt);
    const std::vector<vexa::Rect> emptyFirst = {{0, 0, 0, 0}, {0, 0, 800, 600}};
    EXPECT_EQ(monitorEntryForGame({0, 0, 800, 600}, emptyFirst), 1u);
}

TEST(GameMonitor, RestoreFindsTheExactDeviceName) {
    const std::vector<std::wstring> names = {L"\\\\.\\DISPLAY1", L"\\\\.\\DISPLAY10", L"\\\\.\\DISPLAY2"};
    struct Case {
        const wchar_t* saved;
        std::optional<size_t> entry;
    };
    const Case cases[] = {
        {L"\\\\.\\DISPLAY2", 2},
        {L"\\\\.\\DISPLAY10", 1},
        {L"\\\\.\\DISPLAY1", 0},
        {L"\\\\.\\display2", std::nullopt},
        {L"\\\\.\\DISPLAY", std::nullopt},
        {L"", std::nullopt},
        {L"\\\\.\\DISPLAY3", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(monitorEntryNamed(c.saved, names), c.entry) << narrow(c.saved);
}

TEST(GameAutoMode, WaitsAgainOnlyAfterAFileSavedFromTheStillRunningGame) {
    struct Case {
        const char* what;
        BoundRecordingEnd end;
        bool rearm;
    };
    const Case cases[] = {
        {"left the game", {true, false, false, true, 42, 42}, true},
        {"stopped: auto already off", {false, false, false, true, 42, 42}, false},
        {"exiting", {true, true, false, true, 42, 42}, false},
        {"error", {true, false, true, true, 42, 42}, false},
        {"error but a file", {true, false, true, false, 42, 42}, false},
        {"nothing saved", {true, false, false, false, 42, 42}, false},
        {"game closed", {true, false, false, true, 0, 42}, false},
        {"handle now another program's", {true, false, false, true, 43, 42}, false},
        {"no game bound", {true, false, false, true, 0, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rearmsAfterRecording(c.end), c.rearm) << c.what;
}

TEST(GameButtonRequest, CountsOnlyForTheSameGameInTheSameState) {
    ButtonRequest ok;
    ok.window = ok.buttonTarget = ok.foreground = gameWindow;
    ok.targetProcess = ok.windowProcess = 42;
    ok.visible = true;
    ok.mainEnabled = true;
    ok.buttonMode = 1;
    ok.buttonVisible = true;
    ok.stateAtClick = ok.stateNow = 0;
    ok.idle = true;

    ButtonRequest recording = ok;
    recording.idle = false;
    recording.recording = true;
    recording.stateAtClick = recording.stateNow = 2;
    EXPECT_EQ(buttonRequestAction(ok), ButtonAction::startGameRecording);
    EXPECT_EQ(buttonRequestAction(recording), ButtonAction::stopRecording);

    ButtonRequest saving = ok;
    saving.idle = false;
    saving.stateAtClick = saving.stateNow = 3;
    EXPECT_EQ(buttonRequestAction(saving), ButtonAction::ignore);

    struct Case {
        const char* what;
        void (*spoil)(ButtonRequest&);
    };
    const Case spoilers[] = {
        {"no window",
         [](ButtonRequest& r) {
             r.window = nullptr;
             r.buttonTarget = nullptr;
             r.foreground = nullptr;
         }},
        {"button now targets another", [](ButtonRequest& r) { r.buttonTarget = &other; }},
        {"not in front", [](ButtonRequest& r) { r.foreground = &other; }},
        {"another process", [](ButtonRequest& r) { r.windowProcess = 43; }},
        {"target process unknown", [](ButtonRequest& r) { r.targetProcess = r.windowProcess = 0; }},
        {"hidden", [](ButtonRequest& r) { r.visible = false; }},
        {"minimised", [](ButtonRequest& r) { r.minimised = true; }},
        {"wait pending", [](ButtonRequest& r) { r.waitPending = true; }},
        {"exiting", [](ButtonRequest& r) { r.exiting = true; }},
        {"modal", [](ButtonRequest& r) { r.modal = true; }},
        {"capture runs", [](ButtonRequest& r) { r.capturing = true; }},
        {"main window disabled", [](ButtonRequest& r) { r.mainEnabled = false; }},
        {"button off", [](ButtonRequest& r) { r.buttonMode = 0; }},
        {"button hidden", [](ButtonRequest& r) { r.buttonVisible = false; }},
        {"stale state", [](ButtonRequest& r) { r.stateAtClick = r.stateNow + 1; }},
    };
    for (const Case& c : spoilers)
        for (const ButtonRequest& base : {ok, recording}) {
            ButtonRequest r = base;
            c.spoil(r);
            EXPECT_EQ(buttonRequestAction(r), ButtonAction::ignore) << c.what;
        }
}

}  // namespace
}  // namespace app
