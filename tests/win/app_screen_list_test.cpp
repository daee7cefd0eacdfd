#include "app/screen_list.h"
#include "common/handle.h"
#include "common/wide.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app {
namespace {

class ScreenList : public ::testing::Test {
protected:
    void TearDown() override {
        monitors.clear();
        selectedMonitor = 0;
    }
};

TEST_F(ScreenList, TheXvfbScreenIsThePrimaryMonitor) {
    EXPECT_FALSE(rebuildMonitorList());  // nothing was selected before
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].label, L"Основной  ·  1920 × 1080");
    EXPECT_EQ(monitors[0].rect, (vexa::Rect{0, 0, 1920, 1080}));
    EXPECT_FALSE(monitors[0].deviceName.empty());
    EXPECT_EQ(screenRowValue(), L"Основной  ·  1920 × 1080");
    // Rebuilt after a display change, the same monitor is found again.
    EXPECT_TRUE(rebuildMonitorList());
    EXPECT_EQ(selectedMonitor, 0u);
}

TEST_F(ScreenList, AVanishedSelectionFallsBackToThePrimary) {
    monitors = {{{0, 0, 1920, 1080}, L"Основной  ·  1920 × 1080", L"\\\\.\\DISPLAY1"},
                {{1920, 0, 4480, 1440}, L"Экран 2  ·  2560 × 1440", L"\\\\.\\VANISHED"}};
    selectedMonitor = 1;
    EXPECT_FALSE(rebuildMonitorList());
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(selectedMonitor, 0u);
}

TEST_F(ScreenList, SelectionByDeviceName) {
    monitors = {{{0, 0, 1920, 1080}, L"Основной  ·  1920 × 1080", L"\\\\.\\DISPLAY1"},
                {{-1280, 0, 0, 1024}, L"Экран 2  ·  1280 × 1024", L"\\\\.\\DISPLAY2"}};
    EXPECT_TRUE(selectMonitorByDeviceName(L"\\\\.\\DISPLAY2"));
    EXPECT_EQ(selectedMonitorEntry().rect.left, -1280);
    EXPECT_FALSE(selectMonitorByDeviceName(L"\\\\.\\DISPLAY3"));
    EXPECT_EQ(selectedMonitor, 1u);
    monitors.clear();
    EXPECT_EQ(screenRowValue(), L"Нет экрана");
}

LRESULT CALLBACK plainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

vexa::UniqueWindow makeOwner() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = plainProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VexaTestOwner";
    RegisterClassW(&windowClass);
    vexa::UniqueWindow window(CreateWindowExW(0, L"VexaTestOwner", L"Owner", WS_POPUP | WS_VISIBLE, 100, 100,
                                              500, 400, nullptr, nullptr, GetModuleHandleW(nullptr),
                                              nullptr));
    SetForegroundWindow(window.get());
    return window;
}

// What the menu showed, seen from inside its modal loop, and the keys that answer it.
struct MenuVisit {
    bool seen = false;
    bool busyWhileUp = false;
    std::vector<std::wstring> items;
    std::vector<bool> checked;
    RECT placement{};
    std::vector<WPARAM> keys;
};
MenuVisit* visit = nullptr;
bool* busyFlag = nullptr;

void CALLBACK answerMenu(HWND, UINT, UINT_PTR timer, DWORD) {
    const HWND popup = FindWindowW(L"#32768", nullptr);
    if (!popup || !IsWindowVisible(popup) || visit->seen) return;
    KillTimer(nullptr, timer);
    visit->seen = true;
    visit->busyWhileUp = *busyFlag;
    GetWindowRect(popup, &visit->placement);
    const HMENU menu = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t text[128] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_STRING | MIIM_STATE | MIIM_ID;
        info.dwTypeData = text;
        info.cch = 128;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        EXPECT_EQ(info.wID, static_cast<UINT>(i + 1));
        visit->items.push_back(text);
        visit->checked.push_back((info.fState & MFS_CHECKED) != 0);
    }
    for (const WPARAM key : visit->keys) {
        PostMessageW(popup, WM_KEYDOWN, key, 0);
        PostMessageW(popup, WM_KEYUP, key, 0xC0000000);
    }
}

MenuVisit runMenu(std::vector<WPARAM> keys, bool& chosen) {
    const auto owner = makeOwner();
    MenuVisit seen;
    seen.keys = std::move(keys);
    bool busy = false;
    visit = &seen;
    busyFlag = &busy;
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, answerMenu);
    chosen = showScreenMenu(owner.get(), RECT{200, 150, 700, 190}, busy);
    KillTimer(nullptr, timer);
    EXPECT_FALSE(busy);
    visit = nullptr;
    busyFlag = nullptr;
    return seen;
}

TEST_F(ScreenList, MenuListsTheMonitorsAndSelectsTheChosenOne) {
    monitors = {{{0, 0, 1920, 1080}, L"Основной  ·  1920 × 1080", L"\\\\.\\DISPLAY1"},
                {{1920, 0, 4480, 1440}, L"Экран 2  ·  2560 × 1440", L"\\\\.\\DISPLAY2"}};
    selectedMonitor = 0;
    bool chosen = false;
    const MenuVisit seen = runMenu({VK_DOWN, VK_DOWN, VK_RETURN}, chosen);
    ASSERT_TRUE(seen.seen);
    EXPECT_TRUE(seen.busyWhileUp);
    EXPECT_EQ(seen.items,
              (std::vector<std::wstring>{L"Основной  ·  1920 × 1080", L"Экран 2  ·  2560 × 1440"}));
    EXPECT_EQ(seen.checked, (std::vector<bool>{true, false}));
    // Top-right corner at the row's bottom-right corner.
    EXPECT_EQ(seen.placement.right, 700);
    EXPECT_EQ(seen.placement.top, 190);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(selectedMonitor, 1u);
}

TEST_F(ScreenList, CancelledMenuKeepsTheSelection) {
    monitors = {{{0, 0, 1920, 1080}, L"Основной  ·  1920 × 1080", L"\\\\.\\DISPLAY1"},
                {{1920, 0, 4480, 1440}, L"Экран 2  ·  2560 × 1440", L"\\\\.\\DISPLAY2"}};
    selectedMonitor = 1;
    bool chosen = true;
    const MenuVisit seen = runMenu({VK_DOWN, VK_ESCAPE}, chosen);
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.checked, (std::vector<bool>{false, true}));
    EXPECT_FALSE(chosen);
    EXPECT_EQ(selectedMonitor, 1u);
}

}  // namespace
}  // namespace app
