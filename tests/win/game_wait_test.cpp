/*
 * Tests two things around choosing a game window: the list and menu offered to the user, and the
 * wait that acts once the chosen window comes to the front. The window list is read from real
 * windows, while buildGameMenu is given hand-made entries. The wait runs on real foreground
 * windows but with a fake clock and recording callbacks in Host, so checkGameWait has to be called
 * by hand and thirty seconds pass by an addition.
 */
#include "common/handle.h"
#include "game/game_wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace app {
namespace {

LRESULT CALLBACK plainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

vexa::UniqueWindow makeWindow(const wchar_t* className, const wchar_t* title, int width, int height,
                              DWORD exStyle = 0) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = plainProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className;
    RegisterClassW(&windowClass);  // a second registration of the same class fails harmlessly
    vexa::UniqueWindow window(CreateWindowExW(exStyle, className, title, WS_POPUP | WS_VISIBLE, 50, 50, width,
                                              height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
    EXPECT_TRUE(window);
    return window;
}

// Runs all ten rounds, about 100 ms, so that foreground changes and destruction settle before the
// next check.
void pump() {
    MSG msg;
    for (int i = 0; i < 10; ++i) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        Sleep(10);
    }
}

// The pointer refers into the vector and is valid only as long as that vector is. A temporary list
// will do for a comparison with nullptr in the same expression.
const GameMenuEntry* entryFor(const std::vector<GameMenuEntry>& entries, HWND window) {
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const GameMenuEntry& e) { return e.window == window; });
    return it == entries.end() ? nullptr : &*it;
}

// Our own windows stand in for another program's: the walk is told another process is ours.
const uint32_t notUs = GetCurrentProcessId() + 4;

TEST(GameMenuWindows, OffersTitledWindowsAndBigUntitledEngineWindows) {
    const vexa::UniqueWindow titled = makeWindow(L"SorvintaMenuPlain", L"Tom & Jerry", 300, 200);
    // An untitled window needs both an engine's class and enough size: 200 by 150 is listed, 100
    // by 100 is not, and neither is the plain class at 400 by 300.
    const vexa::UniqueWindow bigUnity = makeWindow(L"UnityWndClass", L"", 200, 150);
    const vexa::UniqueWindow smallUnity = makeWindow(L"UnityWndClass", L"", 100, 100);
    const vexa::UniqueWindow untitled = makeWindow(L"SorvintaMenuPlain", L"", 400, 300);
    const vexa::UniqueWindow tool = makeWindow(L"SorvintaMenuPlain", L"Palette", 300, 200, WS_EX_TOOLWINDOW);
    pump();

    const std::vector<GameMenuEntry> entries = gameMenuEntries(notUs);
    const GameMenuEntry* t = entryFor(entries, titled.get());
    ASSERT_NE(t, nullptr);
    // The ampersand is still single here; it is doubled when the menu is built.
    EXPECT_EQ(t->label, L"Tom & Jerry");
    EXPECT_EQ(t->processId, GetCurrentProcessId());
    const GameMenuEntry* u = entryFor(entries, bigUnity.get());
    ASSERT_NE(u, nullptr);
    // Without a title, the label is put together from the class name and the process id.
    EXPECT_EQ(u->label, L"Игра без названия · UnityWndClass · " + std::to_wstring(GetCurrentProcessId()));
    EXPECT_EQ(entryFor(entries, smallUnity.get()), nullptr);
    EXPECT_EQ(entryFor(entries, untitled.get()), nullptr);
    EXPECT_EQ(entryFor(entries, tool.get()), nullptr);

    EXPECT_EQ(entryFor(gameMenuEntries(GetCurrentProcessId()), titled.get()), nullptr) << "our own windows";
}

std::wstring itemText(HMENU menu, UINT position) {
    wchar_t text[200] = {};
    GetMenuStringW(menu, position, text, static_cast<int>(std::size(text)), MF_BYPOSITION);
    return text;
}

TEST(GameMenuWindows, MenuHasTheHeadingsTheEntriesAndCancel) {
    const std::vector<GameMenuEntry> entries = {{nullptr, 1, L"Tom & Jerry"},
                                                {nullptr, 2, std::wstring(100, L'x')}};
    const vexa::UniqueMenu menu = buildGameMenu(entries);
    ASSERT_TRUE(menu);
    HMENU m = menu.get();
    // Two headings, a separator, two entries, a separator and the cancel item.
    ASSERT_EQ(GetMenuItemCount(m), 7);
    EXPECT_EQ(itemText(m, 0), L"Выберите окно игры для записи всего экрана");
    EXPECT_TRUE(GetMenuState(m, 0, MF_BYPOSITION) & MF_GRAYED);
    EXPECT_EQ(itemText(m, 1), L"При переходе в другое окно запись сохранится");
    EXPECT_TRUE(GetMenuState(m, 2, MF_BYPOSITION) & MF_SEPARATOR);
    // A menu takes a single & as the mark of an access key and would not draw it.
    EXPECT_EQ(itemText(m, 3), L"Tom && Jerry");
    EXPECT_EQ(GetMenuItemID(m, 3), 1u);
    // 100 characters are cut to 66 plus the ellipsis, 67 in all.
    EXPECT_EQ(itemText(m, 4), std::wstring(66, L'x') + L"…");
    EXPECT_EQ(GetMenuItemID(m, 4), 2u);
    EXPECT_TRUE(GetMenuState(m, 5, MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_EQ(itemText(m, 6), L"Отмена");
    // Ids count from 1 in list order and cancel takes the next one: 3 after two entries, 1 when
    // the list is empty.
    EXPECT_EQ(GetMenuItemID(m, 6), 3u);

    const vexa::UniqueMenu none = buildGameMenu({});
    ASSERT_EQ(GetMenuItemCount(none.get()), 6);
    EXPECT_EQ(itemText(none.get(), 3), L"Сначала откройте игру");
    EXPECT_TRUE(GetMenuState(none.get(), 3, MF_BYPOSITION) & MF_GRAYED);
    EXPECT_EQ(GetMenuItemID(none.get(), 5), 1u);
}

struct Host {
    uint64_t now = 1000;
    bool startResult = true;
    std::vector<HWND> started;
    std::vector<std::wstring> messages;
    std::vector<UINT> icons;
    int refreshes = 0;
    // The lambdas hold a pointer to this Host, so it must outlive each link. They read now and
    // startResult at the moment of the call, so a test can change them between checks.
    GameWaitHost link() {
        return {[] { return false; },
                [] { return false; },
                [this] { return now; },
                [this](HWND game) {
                    started.push_back(game);
                    return startResult;
                },
                [this](const wchar_t* text, UINT icon) {
                    messages.push_back(text);
                    icons.push_back(icon);
                },
                [this] { ++refreshes; }};
    }
};

TEST(GameWaitTimer, StartsWhenTheGameIsInFrontAndEndsWhenItCloses) {
    vexa::UniqueWindow game = makeWindow(L"SorvintaWaitGame", L"Game", 400, 300);
    vexa::UniqueWindow other = makeWindow(L"SorvintaWaitGame", L"Other", 400, 300);
    const uint32_t process = GetCurrentProcessId();
    Host host;
    // The true asks for a wait that stays on after a successful start; the failing start below can
    // be seen only because it does.
    GameWait wait = armedWait(game.get(), process, true, host.now);

    SetForegroundWindow(other.get());
    pump();
    ASSERT_EQ(GetForegroundWindow(), other.get());
    checkGameWait(wait, host.link());
    EXPECT_TRUE(host.started.empty());
    EXPECT_TRUE(wait.pending());

    SetForegroundWindow(game.get());
    pump();
    ASSERT_EQ(GetForegroundWindow(), game.get());
    checkGameWait(wait, host.link());
    ASSERT_EQ(host.started.size(), 1u);
    EXPECT_EQ(host.started[0], game.get());

    // The game's monitor cannot be found while it is in front: the wait ends with a warning.
    host.startResult = false;
    checkGameWait(wait, host.link());
    EXPECT_FALSE(wait.pending());
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], L"Не удалось определить экран игры. Проверьте подключение монитора.");
    EXPECT_EQ(host.icons[0], static_cast<UINT>(MB_ICONWARNING));

    wait = armedWait(game.get(), process, true, host.now);
    game.reset();
    pump();
    checkGameWait(wait, host.link());
    EXPECT_FALSE(wait.pending()) << "the closed game ends the wait";
    EXPECT_EQ(host.messages.size(), 1u) << "silently";
}

TEST(GameWaitTimer, OneShotWaitGivesUpAfter30SecondsAndSaysSoOnlyWhileTheWindowExists) {
    vexa::UniqueWindow game = makeWindow(L"SorvintaWaitGame", L"Game", 400, 300);
    vexa::UniqueWindow other = makeWindow(L"SorvintaWaitGame", L"Other", 400, 300);
    // Keeps the game out of the foreground, or the check would start it.
    SetForegroundWindow(other.get());
    pump();
    Host host;
    GameWait wait = armedWait(game.get(), GetCurrentProcessId(), false, host.now);
    // Armed at 1000, the wait is still pending at 30999 and gives up at 31000, so the limit is
    // exactly 30000 ms.
    host.now += 29999;
    checkGameWait(wait, host.link());
    EXPECT_TRUE(wait.pending());
    host.now += 1;
    checkGameWait(wait, host.link());
    EXPECT_FALSE(wait.pending());
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0],
              L"Запись не началась. Окно игры не стало активным за 30 секунд. Выберите его ещё раз "
              L"и перейдите в него через Alt + Tab.");
    EXPECT_EQ(host.icons[0], static_cast<UINT>(MB_ICONINFORMATION));

    wait = armedWait(game.get(), GetCurrentProcessId(), false, host.now);
    game.reset();
    // The window is gone and the time is past the limit in the same check; the silence shows that
    // a closed window goes before the timeout message.
    host.now += 40000;
    checkGameWait(wait, host.link());
    EXPECT_FALSE(wait.pending());
    EXPECT_EQ(host.messages.size(), 1u);
    EXPECT_TRUE(host.started.empty());
}

}  // namespace
}  // namespace app
