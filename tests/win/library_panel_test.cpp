/*
 * Opens the quick panel as a real window on the primary screen, works it with synthetic mouse and
 * keyboard input, and checks its window properties, its pixels and the callbacks it makes. The
 * fixture links the panel to lambdas that hand out state_ and note their calls in calls_, so a
 * test changes state_, acts and then compares. Input and screen pixels go through the live
 * desktop, so these tests need the foreground and an uncovered panel, with pump calls between
 * steps to let messages through. OffScreen paints the same panel into a bitmap, where colours can
 * be compared exactly and no window is needed.
 */
#include "library/quick_panel.h"

#include "app/drawing.h"
#include "common/dib_section.h"
#include "common/handle.h"
#include "library/catalogue.h"
#include "library/panel_rules.h"
#include "tests/win/temp_folder.h"
#include "tests/win/ui_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace library {
namespace {

using app::UiState;
using vexa::test::moveMouse;
using vexa::test::pump;
using vexa::test::sendMouse;

// Clicks wherever the mouse stands, so the caller moves it first.
void click() {
    sendMouse(MOUSEEVENTF_LEFTDOWN);
    sendMouse(MOUSEEVENTF_LEFTUP);
}

// Presses the keys in order and releases them in reverse, as a hand does with a shortcut:
// {VK_CONTROL, 'C'} becomes Ctrl down, C down, C up, Ctrl up.
void sendKeys(std::initializer_list<WORD> keys) {
    std::vector<INPUT> inputs;
    for (WORD key : keys) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        inputs.push_back(input);
    }
    // The step back happens inside the body, before the key is read, so end() itself is never
    // dereferenced.
    for (auto key = keys.end(); key != keys.begin();) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = *--key;
        input.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    // One call for the whole sequence keeps other input from slipping in between. The keys go to
    // whichever window has the focus, so the panel must be in front.
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    pump(60);
}

// The work area leaves out the taskbar, and the panel's position is measured from its corner.
vexa::Rect primaryWork() {
    RECT r{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    return {r.left, r.top, r.right, r.bottom};
}

vexa::Rect windowRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return {r.left, r.top, r.right, r.bottom};
}

uint32_t screenPixel(int x, int y) {
    const vexa::WindowDc screen(nullptr);
    const COLORREF c = GetPixel(screen.get(), x, y);
    // A COLORREF keeps red in its lowest byte, so the channels are swapped into the 0xRRGGBB form
    // of the expected values: 0xFFB564 becomes 0x64B5FF.
    return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

bool similar(uint32_t a, uint32_t b, int tolerance = 6) {
    // Compares channel by channel, since a difference of the whole numbers would weigh red far
    // more than blue. With the default tolerance 0x6ABBFF still matches 0x64B5FF (6, 6 and 0
    // apart), but 0x6BB5FF doesn't.
    for (int shift : {0, 8, 16})
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > tolerance) return false;
    return true;
}

// The panel drawn off screen the way its window paints it.
class OffScreen {
public:
    OffScreen(const PanelView& view)
        : picture_(panelSize(view.rows.size(), view.state.scale).width,
                   panelSize(view.rows.size(), view.state.scale).height, 32) {
        const RECT all{0, 0, picture_.width(), picture_.height()};
        app::PaintBuffer buffer(picture_.dc(), all);
        paintQuickPanel(buffer.graphics(), view);
        buffer.present();
        // GDI may still have drawing queued; without the flush, reading the bitmap's memory
        // directly could find old pixels.
        GdiFlush();
    }
    uint32_t at(int x, int y) const {
        // Pixels lie row by row from the top, 32 bits each; the mask drops the byte that holds no
        // colour.
        return static_cast<const uint32_t*>(picture_.bits())[size_t(y) * picture_.width() + x] & 0xFFFFFF;
    }

private:
    vexa::DibSection picture_;
};

// What the panel asked of the program. In both flip lists false stands for the system sound and
// true for the microphone.
struct Calls {
    int started = 0, stopped = 0, mainShown = 0, uiRefreshed = 0, noticesHidden = 0;
    std::vector<bool> settingFlips, muteFlips;
    std::vector<std::wstring> opened, numbered, copied;
};

// Connects the panel to recorded callbacks for each test and takes it down again afterwards. GDI+
// is started once for the whole suite.
class QuickPanel : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
        // Comes after GDI+ has started, since its font functions can't be used before that.
        app::setInterfaceFontFamily(app::chooseInterfaceFontFamily());
    }
    static void TearDownTestSuite() { Gdiplus::GdiplusShutdown(token); }

    void SetUp() override {
        // Placed well to the right of the panel, which even at scale 1.5 ends 27 + 594 = 621
        // pixels from the work area's left edge, so it doesn't cover the pixels read there.
        main_.reset(CreateWindowExW(0, L"STATIC", L"main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 700, 300, 300,
                                    200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
        ASSERT_TRUE(main_);
        // Brings this process to the front, so the panel can take the foreground when it opens.
        SetForegroundWindow(main_.get());
        pump(50);
        state_.mainWindow = main_.get();
        state_.recordingsFolder = folder_.path();
        state_.sound = true;
        state_.mic = false;
        state_.qualityLabel = L"Высокое";
        state_.startHotkeyName = L"Alt + F9";
        PanelLink link;
        // Returns a copy of state_ as it is at that moment, so a test can change the state after
        // the link is connected.
        link.state = [this] { return state_; };
        link.refreshUi = [this] { ++calls_.uiRefreshed; };
        link.cancelHotkeyCapture = [this] { state_.hotkeyCapture = false; };
        link.hideNotice = [this] { ++calls_.noticesHidden; };
        link.flipSessionMute = [this](bool mic) { calls_.muteFlips.push_back(mic); };
        link.flipSourceSetting = [this](bool mic) { calls_.settingFlips.push_back(mic); };
        link.startRecording = [this] { ++calls_.started; };
        link.stopRecording = [this] { ++calls_.stopped; };
        link.showMainWindow = [this] { ++calls_.mainShown; };
        link.openWithShell = [this](const std::wstring& path) { calls_.opened.push_back(path); };
        link.promptOrderNumber = [this](const std::wstring& path) { calls_.numbered.push_back(path); };
        link.copyForTelegram = [this](const std::wstring& path) { calls_.copied.push_back(path); };
        connectQuickPanel(std::move(link));
        // Parks the mouse away from the panel, so no zone is lit when it opens.
        moveMouse(1200, 900);
    }
    void TearDown() override {
        // The window goes before its callbacks do, and both go before the fixture that the
        // callbacks capture.
        destroyQuickPanel();
        connectQuickPanel({});
    }

    // Recordings of the 10th, 11th, … of March, the last one newest.
    std::vector<std::wstring> makeRecordings(int count) {
        std::vector<std::wstring> paths;
        for (int i = 0; i < count; ++i) {
            const std::wstring path =
                folder_.file(L"Sorvinta 2025-03-" + std::to_wstring(10 + i) + L" 09-05-33.mp4");
            vexa::UniqueFile file(
                CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
            const std::vector<char> bytes(4096, 'x');
            DWORD written = 0;
            WriteFile(file.get(), bytes.data(), DWORD(bytes.size()), &written, nullptr);
            // Matches the date in the name; the 0 in the third place is the day of the week, which
            // the conversion ignores.
            SYSTEMTIME when{2025, 3, 0, WORD(10 + i), 9, 5, 33, 0};
            FILETIME time{};
            SystemTimeToFileTime(&when, &time);
            // All the times are set, so the files' age doesn't depend on how quickly they were
            // written one after another.
            SetFileTime(file.get(), &time, &time, &time);
            paths.push_back(path);
        }
        return paths;
    }

    // This toggles, so it opens the panel only if it is closed. A test that calls it again relies
    // on the click or key before having closed the panel.
    HWND open() {
        toggleQuickPanel();
        pump(80);
        return quickPanelWindow();
    }
    // Client design point (x, y) on the screen.
    POINT onScreen(int x, int y) {
        const vexa::Rect at = windowRect(quickPanelWindow());
        return {at.left + app::toPixels(x, state_.scale), at.top + app::toPixels(y, state_.scale)};
    }
    void clickAt(int x, int y) {
        const POINT p = onScreen(x, y);
        moveMouse(p.x, p.y);
        click();
    }

    static inline ULONG_PTR token = 0;
    vexa::TempFolder folder_;
    vexa::UniqueWindow main_;
    PanelState state_;
    Calls calls_;
};

TEST_F(QuickPanel, OpensTopLeftWithItsClassStylesSizeAndRegion) {
    makeRecordings(3);
    const HWND window = open();
    ASSERT_TRUE(quickPanelVisible());
    wchar_t text[64] = {};
    GetClassNameW(window, text, 64);
    EXPECT_STREQ(text, L"VexaPanel14");
    GetWindowTextW(window, text, 64);
    EXPECT_STREQ(text, L"Sorvinta — Быстрая панель");
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & WS_POPUP, WS_POPUP);
    const LONG_PTR extended = GetWindowLongPtrW(window, GWL_EXSTYLE);
    EXPECT_EQ(extended & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST), WS_EX_TOOLWINDOW | WS_EX_TOPMOST);

    const vexa::Rect work = primaryWork();
    // 18 pixels from the work area's corner. One row makes the panel 396 high and each further one
    // adds 64, so three rows give 396 + 2 × 64 = 524.
    EXPECT_EQ(windowRect(window),
              (vexa::Rect{work.left + 18, work.top + 18, work.left + 18 + 396, work.top + 18 + 524}));
    EXPECT_EQ(recentRecordings.size(), 3u);
    EXPECT_EQ(calls_.noticesHidden, 1);
    // It takes the focus and the mouse, so a click anywhere reaches it.
    EXPECT_EQ(GetForegroundWindow(), window);
    EXPECT_EQ(GetCapture(), window);

    // GetWindowRgn copies into a region that must already exist, so an empty one is made first.
    vexa::UniqueGdiObject region(CreateRectRgn(0, 0, 0, 0));
    ASSERT_NE(GetWindowRgn(window, static_cast<HRGN>(region.get())), ERROR);
    RECT box{};
    GetRgnBox(static_cast<HRGN>(region.get()), &box);
    EXPECT_EQ(box.right - box.left, 396);
    EXPECT_EQ(box.bottom - box.top, 524);
    EXPECT_FALSE(PtInRegion(static_cast<HRGN>(region.get()), 1, 1));  // a rounded corner
    // The middle of the top edge belongs to the window, although the same height at the corner
    // doesn't.
    EXPECT_TRUE(PtInRegion(static_cast<HRGN>(region.get()), 198, 1));

    // What the screen shows is its paint: the record button in its resting colour.
    const POINT button = onScreen(200, 125);
    EXPECT_TRUE(similar(screenPixel(button.x, button.y), 0x64B5FF))
        << std::hex << screenPixel(button.x, button.y);

    toggleQuickPanel();
    EXPECT_FALSE(quickPanelVisible());
    EXPECT_NE(GetCapture(), window);
}

TEST_F(QuickPanel, SizeFollowsTheRowsAndTheScale) {
    struct Case {
        int recordings;
        float scale;
        vexa::Size size;
    };
    int made = 0;
    // Files stay in the folder between the cases, so the counts must not go down. The height grows
    // by 64 a row up to four rows, so six recordings give the same 588 as four; an empty list
    // takes 460, as two rows do. At 1.5 the sizes are 396 × 1.5 = 594 and 588 × 1.5 = 882.
    for (const Case& c : {Case{0, 1, {396, 460}}, Case{1, 1, {396, 396}}, Case{2, 1, {396, 460}},
                          Case{4, 1, {396, 588}}, Case{6, 1, {396, 588}}, Case{6, 1.5f, {594, 882}}}) {
        makeRecordings(c.recordings);
        made = c.recordings;
        state_.scale = c.scale;
        const HWND window = open();
        const vexa::Rect at = windowRect(window);
        EXPECT_EQ((vexa::Size{at.width(), at.height()}), c.size) << made << " at " << c.scale;
        const vexa::Rect work = primaryWork();
        EXPECT_EQ(at.left, work.left + app::toPixels(18, c.scale));
        // Closed here because open() toggles, and the next case would otherwise close the panel
        // instead of opening it.
        closeQuickPanel();
    }
}

TEST_F(QuickPanel, OpeningEndsAHotkeyCapture) {
    state_.hotkeyCapture = true;
    open();
    EXPECT_TRUE(quickPanelVisible());
    EXPECT_FALSE(state_.hotkeyCapture);
    // The refresh lets the main window show that the capture has ended.
    EXPECT_EQ(calls_.uiRefreshed, 1);
}

TEST_F(QuickPanel, NothingOpensWhileTheProgramIsBusy) {
    // Pointers to members let one loop try each flag alone; the state is reset first so that the
    // flag before doesn't linger.
    for (const auto& busy : {&PanelState::exitRequested, &PanelState::modalBusy}) {
        state_ = {};
        state_.mainWindow = main_.get();
        state_.*busy = true;
        toggleQuickPanel();
        EXPECT_FALSE(quickPanelVisible());
    }
    state_ = {};
    state_.mainWindow = main_.get();
    // A disabled main window blocks the panel as well. It opens as soon as the window is enabled,
    // so nothing else was holding it back.
    EnableWindow(main_.get(), FALSE);
    toggleQuickPanel();
    EXPECT_FALSE(quickPanelVisible());
    EnableWindow(main_.get(), TRUE);
    toggleQuickPanel();
    EXPECT_TRUE(quickPanelVisible());
}

TEST_F(QuickPanel, ClicksRunTheirZones) {
    const std::vector<std::wstring> paths = makeRecordings(2);
    open();
    clickAt(200, 100);  // record
    EXPECT_EQ(calls_.started, 1);
    EXPECT_FALSE(quickPanelVisible());

    open();
    clickAt(100, 170);  // system sound: the setting while idle; the panel stays
    clickAt(300, 170);  // microphone
    EXPECT_EQ(calls_.settingFlips, (std::vector<bool>{false, true}));
    EXPECT_TRUE(quickPanelVisible());
    // Rows are 64 apart and the newest comes first, so the second row is paths[0].
    clickAt(280, 273 + 64);  // the second row's copy: the older recording
    EXPECT_EQ(calls_.copied, std::vector<std::wstring>{paths[0]});
    EXPECT_FALSE(quickPanelVisible());

    open();
    clickAt(100, 290);  // the newest row's order number
    EXPECT_EQ(calls_.numbered, std::vector<std::wstring>{paths[1]});
    // Each open() from here on also checks the click before it: a panel still showing would be
    // closed by the toggle, and the next click would miss.
    open();
    clickAt(40, 273);  // play
    EXPECT_EQ(calls_.opened, std::vector<std::wstring>{paths[1]});
    open();
    clickAt(300, 230);  // "Все записи": the folder until the gallery exists
    EXPECT_EQ(calls_.opened.back(), folder_.path());
    open();
    clickAt(200, 420);  // settings, right below the two rows
    EXPECT_EQ(calls_.mainShown, 1);
    open();
    clickAt(358, 32);  // the cross
    EXPECT_FALSE(quickPanelVisible());
    // Still the one start from the first click, so no later click fell through to the record
    // button.
    EXPECT_EQ(calls_.started, 1);
}

TEST_F(QuickPanel, WhileRecordingTheSourcesMuteTheSessionAndOrderNumbersDoNothing) {
    makeRecordings(1);
    state_.uiState = UiState::Recording;
    open();
    clickAt(100, 170);  // sound was on: the session's flag flips
    clickAt(300, 170);  // the microphone was off when the recording began
    // A single entry: the click on the microphone changes nothing when it wasn't part of the
    // recording.
    EXPECT_EQ(calls_.muteFlips, std::vector<bool>{false});
    EXPECT_TRUE(calls_.settingFlips.empty());
    // The same point asks for an order number while idle; here it does nothing, and the panel
    // stays open.
    clickAt(100, 290);
    EXPECT_TRUE(calls_.numbered.empty());
    EXPECT_TRUE(quickPanelVisible());
    clickAt(300, 230);  // "Все записи" opens the folder while recording
    EXPECT_EQ(calls_.opened, std::vector<std::wstring>{folder_.path()});
    open();
    clickAt(200, 100);
    EXPECT_EQ(calls_.stopped, 1);
}

TEST_F(QuickPanel, HoverLightsAZoneAndAClickOutsideCloses) {
    makeRecordings(1);
    open();
    const POINT copy = onScreen(229, 285);
    // The resting colour is checked first, so the change below is surely due to the mouse.
    EXPECT_TRUE(similar(screenPixel(copy.x, copy.y), 0x263957));
    // 30 pixels to the right is still the same copy part, so the sampled point lights up although
    // the mouse isn't on it.
    moveMouse(copy.x + 30, copy.y);
    pump(60);
    EXPECT_TRUE(similar(screenPixel(copy.x, copy.y), 0x64B5FF)) << std::hex << screenPixel(copy.x, copy.y);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
    const POINT title = onScreen(100, 230);  // "Последние записи" is no zone
    moveMouse(title.x, title.y);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
    // Back onto the zone, so that leaving the panel has a highlight to clear.
    moveMouse(copy.x + 30, copy.y);
    moveMouse(1200, 900);
    pump(60);
    EXPECT_TRUE(similar(screenPixel(copy.x, copy.y), 0x263957));
    click();  // outside: the capture brings it to the panel
    EXPECT_FALSE(quickPanelVisible());
    EXPECT_TRUE(calls_.copied.empty());

    open();
    const POINT inside = onScreen(200, 100);
    moveMouse(inside.x, inside.y);
    // A right click closes the panel even over the record button, and doesn't start a recording.
    sendMouse(MOUSEEVENTF_RIGHTDOWN);
    sendMouse(MOUSEEVENTF_RIGHTUP);
    EXPECT_FALSE(quickPanelVisible());
    EXPECT_EQ(calls_.started, 0);
}

TEST_F(QuickPanel, KeysMoveTheFocusAndAct) {
    const std::vector<std::wstring> paths = makeRecordings(2);
    open();
    sendKeys({VK_TAB});
    const POINT record = onScreen(200, 125);
    // The first Tab lands on the record button, which shows a colour of its own while it has the
    // focus.
    EXPECT_TRUE(similar(screenPixel(record.x, record.y), 0xB1FA61))
        << std::hex << screenPixel(record.x, record.y);
    // 1 → 2 … 6, then the first row, its order number and its copy part.
    for (int i = 0; i < 8; ++i)
        sendKeys({VK_TAB});
    sendKeys({VK_RETURN});
    EXPECT_EQ(calls_.copied, std::vector<std::wstring>{paths[1]});
    EXPECT_FALSE(quickPanelVisible());

    // Shift+Tab from nothing goes to the last enabled zone, the older row's folder part; Up then
    // reaches its copy part, which Ctrl+C copies.
    open();
    sendKeys({VK_SHIFT, VK_TAB});
    sendKeys({VK_UP});
    sendKeys({VK_CONTROL, 'C'});
    EXPECT_EQ(calls_.copied.back(), paths[0]);

    // Without a focused row Ctrl+C copies the newest; C alone does nothing.
    open();
    sendKeys({'C'});
    EXPECT_TRUE(quickPanelVisible());
    sendKeys({VK_CONTROL, 'C'});
    EXPECT_EQ(calls_.copied.back(), paths[1]);

    open();
    sendKeys({VK_ESCAPE});
    EXPECT_FALSE(quickPanelVisible());
    // One copy by Enter and two by Ctrl+C; neither C alone nor Escape added one.
    EXPECT_EQ(calls_.copied.size(), 3u);
}

// Visible top-level windows of other processes.
std::vector<HWND> foreignWindows() {
    std::vector<HWND> found;
    EnumWindows(
        [](HWND window, LPARAM list) {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (process != GetCurrentProcessId() && IsWindowVisible(window))
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

TEST_F(QuickPanel, FolderPartShowsTheFileInExplorer) {
    makeRecordings(1);
    // Taken before the click, so that windows appearing later can be told from those already open.
    const std::vector<HWND> before = foreignWindows();
    open();
    clickAt(350, 273);
    EXPECT_FALSE(quickPanelVisible());
    // Explorer started: the recordings folder was not opened instead.
    EXPECT_TRUE(calls_.opened.empty());
    std::vector<HWND> started;
    // Explorer may take a while, so it gets up to 50 × 100 ms = 5 s, and the loop ends with the
    // first new window.
    for (int wait = 0; wait < 50 && started.empty(); ++wait) {
        pump(100);
        for (HWND window : foreignWindows())
            if (std::find(before.begin(), before.end(), window) == before.end()) started.push_back(window);
    }
    // front() below needs at least one window.
    ASSERT_FALSE(started.empty());
    // It shows the recording's own folder.
    wchar_t title[256] = {};
    GetWindowTextW(started.front(), title, 256);
    // The window's title is expected to be the last part of the folder's path.
    EXPECT_EQ(std::wstring(title), folder_.path().substr(folder_.path().rfind(L'\\') + 1));
    // Posted, since the windows belong to another process and this one need not wait for them to
    // close.
    for (HWND window : started)
        PostMessageW(window, WM_CLOSE, 0, 0);
}

TEST_F(QuickPanel, ClosesSoonAfterAnotherWindowIsActivated) {
    open();
    ASSERT_EQ(GetForegroundWindow(), quickPanelWindow());
    SetForegroundWindow(main_.get());
    pump(60);
    EXPECT_TRUE(quickPanelVisible());  // the 160 ms are not up yet
    // By now 360 ms have passed since the other window came to the front, well over the 160.
    pump(300);
    EXPECT_FALSE(quickPanelVisible());
}

TEST_F(QuickPanel, AVanishedRowRebuildsTheListAndThePanelStays) {
    const std::vector<std::wstring> paths = makeRecordings(2);
    open();
    // Deleted after the panel has built its list, so the first row points to a file that is gone.
    ASSERT_TRUE(DeleteFileW(paths[1].c_str()));
    clickAt(40, 273);
    EXPECT_TRUE(calls_.opened.empty());
    ASSERT_TRUE(quickPanelVisible());
    // The height of a panel with one row, so the list was rebuilt without the missing file.
    EXPECT_EQ(windowRect(quickPanelWindow()).height(), 396);
    clickAt(40, 273);  // the row that is left is the older one
    EXPECT_EQ(calls_.opened, std::vector<std::wstring>{paths[0]});
}

TEST_F(QuickPanel, PaintShowsTheStateOfEachPart) {
    RecentEntry row{L"C:\\r.mp4", L"Сегодня   09:05:33", L"12.0 МБ", L"", 0};
    // After the state and the rows come the zone under the mouse and the zone with the focus; 0
    // means none.
    PanelView idle{state_, {}, 0, 0};
    const OffScreen empty(idle);
    EXPECT_EQ(empty.at(198, 290), 0x64B5FFu);  // the empty state's folder icon
    EXPECT_EQ(empty.at(25, 420), 0x242428u);   // the settings button moved up
    EXPECT_EQ(empty.at(35, 170), 0x64B5FFu);   // sound on: a blue speaker
    EXPECT_EQ(empty.at(220, 170), 0xB0B0BBu);  // microphone off: a grey one

    PanelView recording{state_, {row}, soundZone, 0};
    recording.state.uiState = UiState::Recording;
    // The setting still says sound on; the grey speaker comes from the session's flag alone.
    recording.state.soundMuted = true;
    const OffScreen muted(recording);
    EXPECT_EQ(muted.at(35, 170), 0xB0B0BBu);  // muted by the session
    EXPECT_EQ(muted.at(25, 190), 0x363641u);  // enabled and under the mouse

    // The mouse is on the record button and the focus on the microphone, so both would be
    // highlighted if saving didn't disable them.
    PanelView saving{state_, {row}, recordZone, micZone};
    saving.state.uiState = UiState::Saving;
    const OffScreen busy(saving);
    EXPECT_EQ(busy.at(200, 125), 0x838981u);  // whatever the highlight
    EXPECT_EQ(busy.at(25, 190), 0x242428u);   // not enabled: no highlight
    EXPECT_EQ(busy.at(25, 370), 0x242428u);   // the settings button right below one row

    // The keyboard focus alone gives the copy part the same colour as the mouse does.
    PanelView focused{state_, {row}, 0, rowZone(0, copyPart)};
    EXPECT_EQ(OffScreen(focused).at(229, 285), 0x64B5FFu);
}

TEST_F(QuickPanel, PaintShowsTheBadgeAndTheSizeOnlyWhenThereIsRoom) {
    // "Alt + F9": 8 characters, a badge 74 wide ending at 362.
    PanelView view{state_, {}, 0, 0};
    // The badge runs from 362 - 74 = 288 to 362, so x = 291 lies just inside its left edge. Its
    // text counts as 7 × 8 = 56, within the 65 allowed.
    EXPECT_EQ(OffScreen(view).at(291, 86), 0x243220u);
    view.state.startHotkeyName = L"Ctrl + F10";  // 7 × 10 > 65
    // Without a badge the same point shows the button's own colour.
    EXPECT_EQ(OffScreen(view).at(291, 86), 0x64B5FFu);
    view.state.uiState = UiState::Recording;  // the Stop key's badge, and there is none
    EXPECT_EQ(OffScreen(view).at(340, 86), 0x64B5FFu);
    view.state.stopHotkeyName = L"F10";
    EXPECT_EQ(OffScreen(view).at(340, 86), 0x243220u);

    // The size text's corner of the first row, with and without a size to show.
    const auto sizeCorner = [&](const std::wstring& order, const std::wstring& size) {
        const OffScreen picture(PanelView{state_, {{L"C:\\r.mp4", L"Сегодня", size, order, 0}}, 0, 0});
        std::vector<uint32_t> pixels;
        for (int y = 284; y < 309; ++y)
            for (int x = 190; x < 222; ++x)
                pixels.push_back(picture.at(x, y));
        return pixels;
    };
    EXPECT_NE(sizeCorner(L"1234567", L"12.0 МБ"), sizeCorner(L"1234567", L""));
    // With eight characters the number needs the room, so a size makes no difference to the
    // picture; with seven, as above, it still does.
    EXPECT_EQ(sizeCorner(L"12345678", L"12.0 МБ"), sizeCorner(L"12345678", L""));
}

}  // namespace
}  // namespace library
