/*
 * Checks the replay pill window by comparing pictures of it and by driving it with mouse input.
 * Pixels come by two routes, a direct paint into a bitmap and a copy of the desktop, and both end
 * as the same structure, so one set of helpers can find the title or measure how far two pictures
 * differ. The fixture gives each test a main window that holds the focus and receives the pill's
 * stop requests, while saves arrive through a callback. GDI+ has to be running before anything is
 * painted, so it is started once for the whole suite.
 */
#include "replay/replay_pill.h"

#include "app/drawing.h"
#include "common/dib_section.h"
#include "common/handle.h"
#include "replay/pill_rules.h"
#include "tests/win/ui_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace vexa {
namespace {

using test::moveMouse;
using test::pump;
using test::sendMouse;

// 0x00RRGGBB pixels of a 32-bit top-down picture.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> rgb;
    // Drops the top byte, which carries no colour, so that pictures from different sources compare
    // equal. The coordinates are not checked.
    uint32_t at(int x, int y) const { return rgb[size_t(y) * width + x] & 0xFFFFFF; }
};

Pixels read(const DibSection& picture) {
    // GDI may batch drawing calls; without the flush, reading the bits directly could miss the
    // last ones.
    GdiFlush();
    const auto* first = static_cast<const uint32_t*>(picture.bits());
    return {picture.width(), picture.height(),
            std::vector<uint32_t>(first, first + size_t(picture.width()) * picture.height())};
}

Pixels offScreen(const std::wstring& title, float scale, int width, int height) {
    DibSection picture(width, height, 32);
    {
        // The inner scope ends the paint buffer before the pixels are read.
        const RECT all{0, 0, width, height};
        app::PaintBuffer buffer(picture.dc(), all);
        if (buffer.ok()) {
            paintReplayPill(buffer.graphics(), title, scale, width, height);
            buffer.present();
        }
    }
    return read(picture);
}

// Copies from the screen, not from the window, so the pill must already be shown and painted, and
// anything lying over it would be in the picture.
Pixels onScreen(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    DibSection picture(r.right - r.left, r.bottom - r.top, 32);
    const WindowDc screen(nullptr);
    BitBlt(picture.dc(), 0, 0, picture.width(), picture.height(), screen.get(), r.left, r.top, SRCCOPY);
    return read(picture);
}

// A range rather than one value, so that blended glyph edges count too. The background 0x141820
// fails on red (20), and white fails on green (255).
bool isTitleColour(uint32_t p) {
    const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
    return r > 200 && g > 140 && g < 215 && b < 130;
}

// The box around the pixels in the title's colour: left, top, right, bottom (exclusive).
std::vector<int> titleBox(const Pixels& p) {
    // Starts inside out, so a picture without title pixels gives left > right: {280, 32, 0, 0} for
    // a 280x32 pill. A single match at (5, 4) gives {5, 4, 6, 5}.
    std::vector<int> box{p.width, p.height, 0, 0};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (isTitleColour(p.at(x, y))) {
                box[0] = std::min(box[0], x);
                box[1] = std::min(box[1], y);
                box[2] = std::max(box[2], x + 1);
                box[3] = std::max(box[3], y + 1);
            }
    return box;
}

// Largest channel difference where the pill is neither corner.
int difference(const Pixels& a, const Pixels& b) {
    int worst = 0;
    // Skips one height at each end, columns 32 to 247 of a 280x32 pill: on screen the rounded
    // corners show the desktop, off screen they are painted. The second picture must be at least
    // as large as the first.
    for (int y = 0; y < a.height; ++y)
        for (int x = a.height; x < a.width - a.height; ++x)
            for (int shift : {0, 8, 16})
                worst = std::max(worst,
                                 std::abs(int(a.at(x, y) >> shift & 0xFF) - int(b.at(x, y) >> shift & 0xFF)));
    return worst;
}

// Global because the window procedure has no pointer to the fixture; SetUp resets it for each
// test.
int stopRequests = 0;

LRESULT CALLBACK mainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == replayPillStopMessage) ++stopRequests;
    return DefWindowProcW(window, message, wParam, lParam);
}

class ReplayPillWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
        app::setInterfaceFontFamily(app::chooseInterfaceFontFamily());
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = mainProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
        windowClass.lpszClassName = L"PillTestMain";
        RegisterClassW(&windowClass);
    }
    static void TearDownTestSuite() { Gdiplus::GdiplusShutdown(token); }

    // The main window takes the foreground and the focus first, so a test can tell if the pill
    // stole them. The pointer is parked at (5, 700), outside both windows, so no test begins
    // hovering over the pill.
    void SetUp() override {
        main_.reset(CreateWindowExW(0, L"PillTestMain", L"main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 300,
                                    300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
        ASSERT_TRUE(main_);
        SetForegroundWindow(main_.get());
        SetFocus(main_.get());
        stopRequests = 0;
        moveMouse(5, 700);
        pump(50);
    }
    // Runs while the fixture is still whole, since the save callback captures it. One test has
    // already destroyed its pill by then, so a second destroy must be harmless.
    void TearDown() override { pill_.destroy(); }

    void expectFocusKept() {
        // The foreground window is system-wide, the focus belongs to this thread; the two can
        // change separately.
        EXPECT_EQ(GetForegroundWindow(), main_.get());
        EXPECT_EQ(GetFocus(), main_.get());
    }

    static inline ULONG_PTR token = 0;
    UniqueWindow main_;
    ReplayPill pill_;
    int saves_ = 0;
    const Placement at_{400, 12, 280, 32};
};

TEST_F(ReplayPillWindow, IsAFocuslessTopmostPillThatShowsItsTitleCentred) {
    ASSERT_TRUE(pill_.create(at_, 1, {main_.get(), [this] { ++saves_; }}));
    const HWND window = pill_.window();
    wchar_t text[64] = {};
    GetClassNameW(window, text, 64);
    EXPECT_STREQ(text, L"VexaReplay");
    GetWindowTextW(window, text, 64);
    EXPECT_STREQ(text, L"Буфер");
    EXPECT_FALSE(IsWindowVisible(window)) << "made hidden";
    const LONG_PTR extended = GetWindowLongPtrW(window, GWL_EXSTYLE);
    for (LONG_PTR style : {LONG_PTR(WS_EX_TOPMOST), LONG_PTR(WS_EX_TOOLWINDOW), LONG_PTR(WS_EX_NOACTIVATE)})
        EXPECT_EQ(extended & style, style) << std::hex << style;
    EXPECT_TRUE(GetWindowLongPtrW(window, GWL_STYLE) & WS_POPUP);
    EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrW(window, GCLP_HCURSOR)),
              LoadCursorW(nullptr, IDC_HAND));

    // A pill: the corners are cut round with the height as diameter, the middle and the flat
    // edges are kept.
    UniqueGdiObject region(CreateRectRgn(0, 0, 0, 0));
    // GetWindowRgn copies into a region that must already exist, and returns ERROR when the window
    // has none.
    ASSERT_NE(GetWindowRgn(window, static_cast<HRGN>(region.get())), ERROR);
    const auto in = [&](int x, int y) { return PtInRegion(static_cast<HRGN>(region.get()), x, y) != FALSE; };
    EXPECT_TRUE(in(140, 16));
    EXPECT_TRUE(in(140, 0));
    EXPECT_TRUE(in(140, 31));
    EXPECT_TRUE(in(1, 16));
    EXPECT_TRUE(in(278, 16));
    // With radius 16 the left arc is centred on (16, 16): (2, 2) lies about 19.8 away and is cut
    // off, while (1, 16) above is 15 away and stays.
    for (POINT corner : {POINT{2, 2}, POINT{277, 2}, POINT{2, 29}, POINT{277, 29}})
        EXPECT_FALSE(in(corner.x, corner.y)) << corner.x << ", " << corner.y;

    const std::wstring title = replayIndicatorTitle(7, true);
    pill_.show(title);
    pump(150);
    EXPECT_TRUE(IsWindowVisible(window));
    GetWindowTextW(window, text, 64);
    EXPECT_EQ(std::wstring(text), title);
    RECT frame{};
    GetWindowRect(window, &frame);
    EXPECT_EQ((std::vector<LONG>{frame.left, frame.top, frame.right, frame.bottom}),
              (std::vector<LONG>{400, 12, 680, 44}));
    expectFocusKept();

    // Dark, with the title in amber in the middle; and what is on screen is that picture.
    const Pixels drawn = offScreen(title, 1, 280, 32);
    // This point is cut away on screen, but the off-screen picture has no window region, so it
    // shows plain background.
    EXPECT_EQ(drawn.at(3, 3), 0x141820u);
    const std::vector<int> box = titleBox(drawn);
    ASSERT_LT(box[0], box[2]) << "no title drawn";
    EXPECT_NEAR((box[0] + box[2]) / 2.0, 140, 3);
    EXPECT_NEAR((box[1] + box[3]) / 2.0, 16, 3);
    EXPECT_GT(box[2] - box[0], 150) << "the whole title, not a part";
    EXPECT_LE(difference(onScreen(window), drawn), 2);
    // The counterpart to the check above: a title made from 8 instead of 7 must differ clearly,
    // which proves the comparison can see the text.
    EXPECT_GT(difference(onScreen(window), offScreen(replayIndicatorTitle(8, true), 1, 280, 32)), 60);
}

TEST_F(ReplayPillWindow, ScaledTextAndAnOverlongTitleStayInside) {
    const Pixels normal = offScreen(replayIndicatorTitle(60, true), 1, 280, 32);
    // 280x32 times 1.5 is 420x48, so the title should be 1.5 times as wide and centred on 210.
    const Pixels scaled = offScreen(replayIndicatorTitle(60, true), 1.5f, 420, 48);
    const std::vector<int> a = titleBox(normal), b = titleBox(scaled);
    EXPECT_NEAR(double(b[2] - b[0]) / (a[2] - a[0]), 1.5, 0.1) << "the font scales with the interface";
    EXPECT_NEAR((b[0] + b[2]) / 2.0, 210, 3);

    // One line, cut with an ellipsis inside the pill rather than wrapped or spilling out.
    const Pixels overlong = offScreen(std::wstring(200, L'W'), 1, 280, 32);
    const std::vector<int> c = titleBox(overlong);
    EXPECT_GE(c[0], 0);
    EXPECT_LE(c[2], 280);
    EXPECT_LE(c[3] - c[1], 16) << "one line";
}

TEST_F(ReplayPillWindow, ALeftClickSavesARightClickOrACloseAsksForTheStopAndTheFocusStays) {
    ASSERT_TRUE(pill_.create(at_, 1, {main_.get(), [this] { ++saves_; }}));
    pill_.show(replayIndicatorTitle(3, false));
    pump(100);
    // MA_NOACTIVATE refuses activation but still lets the click through, which the save below
    // depends on.
    EXPECT_EQ(SendMessageW(pill_.window(), WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(main_.get()),
                           MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
              MA_NOACTIVATE);

    // Injected clicks go to whatever lies under the pointer, here the pill's middle at (540, 28);
    // the right click later relies on it staying there.
    moveMouse(at_.x + 140, at_.y + 16);
    sendMouse(MOUSEEVENTF_LEFTDOWN);
    sendMouse(MOUSEEVENTF_LEFTUP);
    pump(100);
    EXPECT_EQ(saves_, 1);
    EXPECT_EQ(stopRequests, 0);
    expectFocusKept();

    sendMouse(MOUSEEVENTF_RIGHTDOWN);
    sendMouse(MOUSEEVENTF_RIGHTUP);
    pump(100);
    EXPECT_EQ(stopRequests, 1);
    EXPECT_EQ(saves_, 1);
    expectFocusKept();

    // The main window ends the pill, not the close itself.
    SendMessageW(pill_.window(), WM_CLOSE, 0, 0);
    // Gives a posted stop request time to reach the main window before it is counted.
    pump(50);
    EXPECT_EQ(stopRequests, 2);
    EXPECT_TRUE(IsWindow(pill_.window()));

    // Kept from before the destroy, so the system can be asked whether that very window is gone.
    const HWND window = pill_.window();
    pill_.destroy();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(pill_);
}

TEST_F(ReplayPillWindow, MovingKeepsTheLeftEdgeAndTheSize) {
    ASSERT_TRUE(pill_.create(at_, 1, {main_.get(), {}}));
    pill_.show(replayIndicatorTitle(0, true));
    pill_.moveTop(60);
    RECT frame{};
    GetWindowRect(pill_.window(), &frame);
    // Only the vertical edges move: the bottom is 60 + 32 = 92.
    EXPECT_EQ((std::vector<LONG>{frame.left, frame.top, frame.right, frame.bottom}),
              (std::vector<LONG>{400, 60, 680, 92}));
    EXPECT_EQ(pill_.top(), 60);
    EXPECT_TRUE(GetWindowLongPtrW(pill_.window(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    expectFocusKept();
}

}  // namespace
}  // namespace vexa
