/*
 * Checks screen grabbing end to end on a live desktop: a topmost window paints coloured blocks at
 * known coordinates, a grabber copies the screen into a picture, and the tests compare picture
 * pixels with the places those coordinates map to. The fixture shows the window and waits until
 * its colours can be read back from the screen, because a grab made earlier would copy whatever
 * was there before. Window painting and cursor changes need messages, so the helpers pump the
 * queue between steps. The scene's cursor is shared through one namespace variable, which has to
 * be cleared before the cursor it names is destroyed. Further tests go through captureFrame with a
 * session and settings, or check isGameInFront and mulDiv directly.
 */
#include "common/handle.h"
#include "recorder/capture_math.h"
#include "recorder/screen_grabber.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace vexa {
namespace {

// The X screen the tests run on; the layout below and the expected numbers assume it.
constexpr int32_t screenWidth = 1920;
constexpr int32_t screenHeight = 1080;

// Channels in red, green, blue order, which is the reverse of their order in the picture's memory;
// pixelAt does the swap.
struct Colour {
    uint8_t r, g, b;
};

// Differs from every block and from the black of the mask and borders by far more than the
// tolerances used below, so a wrong pixel cannot pass as background.
constexpr Colour background{90, 110, 140};

// The right and bottom of rect are exclusive, as FillRect treats them: the red block's last
// painted pixel is (575, 323).
struct Block {
    RECT rect;
    Colour colour;
};

// Solid blocks on a flat background, covering the whole screen.
const Block blocks[] = {
    {{96, 54, 576, 324}, {220, 30, 30}},      // red
    {{768, 108, 1152, 432}, {30, 200, 40}},   // green
    {{1344, 594, 1824, 972}, {40, 50, 210}},  // blue
    {{192, 648, 672, 918}, {230, 220, 40}},   // yellow
};

// A borrowed handle: whoever made the cursor destroys it, and must point this elsewhere first, or
// the next WM_SETCURSOR would set a dead handle.
HCURSOR sceneCursor = nullptr;  // what the scene shows under the mouse; the arrow when null

// Paints from the window's user data: nonzero adds the blocks, zero leaves the flat background.
LRESULT CALLBACK sceneProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT client;
        GetClientRect(window, &client);
        UniqueGdiObject fill(CreateSolidBrush(RGB(background.r, background.g, background.b)));
        FillRect(dc, &client, static_cast<HBRUSH>(fill.get()));
        if (GetWindowLongPtrW(window, GWLP_USERDATA) != 0) {
            for (const Block& block : blocks) {
                UniqueGdiObject brush(CreateSolidBrush(RGB(block.colour.r, block.colour.g, block.colour.b)));
                FillRect(dc, &block.rect, static_cast<HBRUSH>(brush.get()));
            }
        }
        EndPaint(window, &paint);
        return 0;
    }
    // Returning TRUE ends the handling here. The scene's class has no cursor of its own, so the
    // choice rests on sceneCursor, read afresh at each message.
    case WM_SETCURSOR:
        SetCursor(sceneCursor ? sceneCursor : LoadCursorW(nullptr, IDC_ARROW));
        return TRUE;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Dispatches this thread's messages for at least the given time. The queue is drained once even
// for zero milliseconds, since the test comes after the body.
void pumpMessages(DWORD milliseconds) {
    const DWORD start = GetTickCount();
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Yields between rounds, so a wait does not spin and other processes get time to deliver
        // input and paint.
        Sleep(10);
    } while (GetTickCount() - start < milliseconds);
}

// Reads the visible screen rather than the window's own DC, so it shows what a grab would see,
// including anything lying on top of the scene.
COLORREF screenPixel(int x, int y) {
    WindowDc screen(nullptr);
    return GetPixel(screen.get(), x, y);
}

// A topmost popup of ours, painted with the scene (with the blocks, or flat).
UniqueWindow createSceneWindow(RECT rect, bool withBlocks, HWND owner = nullptr) {
    // A function-local static registers the class on the first call only; a second registration
    // under the same name would fail and return 0.
    static const ATOM sceneClass = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = sceneProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"VexaGrabberTestScene";
        return RegisterClassW(&windowClass);
    }();
    EXPECT_NE(sceneClass, 0);
    UniqueWindow window(CreateWindowExW(WS_EX_TOPMOST, L"VexaGrabberTestScene", L"", WS_POPUP, rect.left,
                                        rect.top, rect.right - rect.left, rect.bottom - rect.top, owner,
                                        nullptr, GetModuleHandleW(nullptr), nullptr));
    EXPECT_TRUE(window);
    // Has to come before the window is shown: the first WM_PAINT already reads this value, and
    // setting it later would not repaint.
    SetWindowLongPtrW(window.get(), GWLP_USERDATA, withBlocks ? 1 : 0);
    ShowWindow(window.get(), SW_SHOW);
    // Sends the pending WM_PAINT at once instead of leaving it for the message loop. The result
    // may still take a while to appear on screen, hence waitForScreen.
    UpdateWindow(window.get());
    SetForegroundWindow(window.get());
    return window;
}

// Waits until what the window painted has reached the X screen.
bool waitForScreen(POINT point, Colour colour) {
    // Up to 300 rounds of at least 10 ms each, so roughly three seconds or more before giving up.
    // The match is exact, without tolerance.
    for (int i = 0; i < 300; ++i) {
        pumpMessages(10);
        if (screenPixel(point.x, point.y) == RGB(colour.r, colour.g, colour.b)) return true;
    }
    return false;
}

// Rows run from the top down, stride bytes apart, with three bytes per pixel stored blue, green,
// red. The coordinates are not checked, so they must lie inside the picture.
Colour pixelAt(const PictureView& picture, int32_t x, int32_t y) {
    const uint8_t* p = picture.pixels + static_cast<size_t>(y) * picture.stride + static_cast<size_t>(x) * 3;
    return {p[2], p[1], p[0]};
}

::testing::AssertionResult colourNear(const PictureView& picture, int32_t x, int32_t y, Colour expected,
                                      int tolerance = 0) {
    // The tolerance applies to each channel separately: with 4, a red of 220 accepts 216 to 224.
    // Scaled pictures need some slack, while 1:1 copies are compared with 0.
    const Colour actual = pixelAt(picture, x, y);
    if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
        std::abs(actual.b - expected.b) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "at " << x << "," << y << ": " << int(actual.r) << "," << int(actual.g) << "," << int(actual.b)
           << " instead of " << int(expected.r) << "," << int(expected.g) << "," << int(expected.b);
}

// Bounding box of the pixels in an area that are not the background.
struct Found {
    // The box starts inside out, so the first hit sets all four sides. With a count of 0 it keeps
    // these extreme values and describes no area.
    int32_t count = 0;
    RECT box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
};

// The area is clipped to the picture first, so callers may pass margins that reach past its edges.
// An area wholly outside gives a count of 0.
Found pixelsUnlike(const PictureView& picture, RECT area, Colour colour, int tolerance = 6) {
    Found found;
    for (int32_t y = std::max<int32_t>(area.top, 0); y < std::min<int32_t>(area.bottom, picture.height);
         ++y) {
        for (int32_t x = std::max<int32_t>(area.left, 0); x < std::min<int32_t>(area.right, picture.width);
             ++x) {
            const Colour c = pixelAt(picture, x, y);
            if (std::abs(c.r - colour.r) > tolerance || std::abs(c.g - colour.g) > tolerance ||
                std::abs(c.b - colour.b) > tolerance) {
                ++found.count;
                found.box.left = std::min<LONG>(found.box.left, x);
                found.box.top = std::min<LONG>(found.box.top, y);
                // One past the pixel, to keep the box half-open like a RECT: a single hit at (959,
                // 480) gives 959, 480, 960, 481.
                found.box.right = std::max<LONG>(found.box.right, x + 1);
                found.box.bottom = std::max<LONG>(found.box.bottom, y + 1);
            }
        }
    }
    return found;
}

// Holds the scene window for the length of one test; a test that needs the game's window borrows
// this one.
class ScreenGrabberTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (GetSystemMetrics(SM_CXSCREEN) != screenWidth || GetSystemMetrics(SM_CYSCREEN) != screenHeight) {
            GTEST_SKIP() << "needs a " << screenWidth << "x" << screenHeight << " screen";
        }
        // Cleared before the window exists, so that its first WM_SETCURSOR already gives the
        // arrow.
        sceneCursor = nullptr;
        // The cursor starts far from the blocks and the mask corner.
        SetCursorPos(960, 500);
        scene_ = createSceneWindow(screen, true);
        // (336, 189) is the centre of the red block: (96 + 576) / 2 and (54 + 324) / 2. The second
        // point lies between the blocks, so both kinds of paint are confirmed.
        ASSERT_TRUE(waitForScreen({336, 189}, blocks[0].colour)) << "the scene never reached the screen";
        ASSERT_TRUE(waitForScreen({960, 540}, background));
    }
    // Also runs when SetUp skipped, in which case scene_ is still empty. The final pump lets the
    // desktop settle after the window is gone, before the next test shows its own.
    void TearDown() override {
        scene_.reset();
        sceneCursor = nullptr;
        pumpMessages(20);
    }

    // A grabber on the given source with the caller's stretch mode, as the recording sets it up.
    static void start(ScreenGrabber& grabber, Size output, const Rect& source, bool gdiOnly = true,
                      int stretchMode = HALFTONE) {
        // The stretch mode belongs to the memory DC, so it is set only once the picture and DC
        // have been prepared.
        grabber.createPicture(output);
        grabber.gdiOnly = gdiOnly;
        grabber.setSource(source);
        grabber.prepare();
        SetStretchBltMode(grabber.memoryDc(), stretchMode);
        // Windows asks for the brush origin to be set after switching to HALFTONE, otherwise the
        // brush may be misaligned; for the other mode it does no harm.
        SetBrushOrgEx(grabber.memoryDc(), 0, 0, nullptr);
    }

    // Checks the four block centres and one background point, each moved from source to picture
    // coordinates. It samples points only, so edges need their own checks.
    static void expectScene(const PictureView& picture, const Rect& source, const Placement& destination,
                            int tolerance) {
        // Takes off the source origin, scales, then adds the destination origin. For 1920x1080
        // into 1280x720 at (0, 0), the red centre (336, 189) maps to (224, 126).
        auto place = [&](int32_t sx, int32_t sy) {
            return POINT{destination.x + mulDiv(sx - source.left, destination.width, source.width()),
                         destination.y + mulDiv(sy - source.top, destination.height, source.height())};
        };
        for (const Block& block : blocks) {
            const POINT centre =
                place((block.rect.left + block.rect.right) / 2, (block.rect.top + block.rect.bottom) / 2);
            EXPECT_TRUE(colourNear(picture, centre.x, centre.y, block.colour, tolerance));
        }
        const POINT flat = place(960, 540);
        EXPECT_TRUE(colourNear(picture, flat.x, flat.y, background, tolerance));
    }

    // The same area in two types: the Windows RECT places the scene window, the Rect is the source
    // given to the grabber.
    const RECT screen{0, 0, screenWidth, screenHeight};
    const Rect monitor{0, 0, screenWidth, screenHeight};
    UniqueWindow scene_;
};

TEST_F(ScreenGrabberTest, CopiesTheMonitorPixelExactAtFullSize) {
    ScreenGrabber grabber;
    start(grabber, {screenWidth, screenHeight}, monitor);
    grabber.grab(false, false);
    const PictureView picture = grabber.picture();
    // 1920 * 3 = 5760 is already a multiple of four, so the rows carry no padding.
    EXPECT_EQ(picture.stride, screenWidth * 3);
    expectScene(picture, monitor, {0, 0, screenWidth, screenHeight}, 0);
    // Block edges land on exactly the same pixels.
    for (const Block& block : blocks) {
        EXPECT_TRUE(colourNear(picture, block.rect.left, block.rect.top, block.colour));
        EXPECT_TRUE(colourNear(picture, block.rect.right - 1, block.rect.bottom - 1, block.colour));
        EXPECT_TRUE(colourNear(picture, block.rect.left - 1, block.rect.top, background));
        EXPECT_TRUE(colourNear(picture, block.rect.right, block.rect.bottom - 1, background));
        EXPECT_TRUE(colourNear(picture, block.rect.left, block.rect.top - 1, background));
    }
}

TEST_F(ScreenGrabberTest, ScalesIntoSmallerPicturesWithEitherStretchMode) {
    struct Case {
        Size output;
        Rect source;
        int mode;
    };
    // The third case has rows of 962 * 3 = 2886 bytes, padded to 2888. The fourth scales the axes
    // differently, 2/3 across and 1/2 down, so mixing up width and height would show.
    const Case cases[] = {
        {{1280, 720}, monitor, HALFTONE},
        {{1280, 720}, monitor, COLORONCOLOR},
        {{962, 540}, monitor, HALFTONE},               // odd row length: padded stride
        {{640, 540}, {960, 0, 1920, 1080}, HALFTONE},  // a source away from the origin
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.output.width) + "x" + std::to_string(c.output.height) + " mode " +
                     std::to_string(c.mode));
        ScreenGrabber grabber;
        start(grabber, c.output, c.source, true, c.mode);
        grabber.grab(false, false);
        const PictureView picture = grabber.picture();
        EXPECT_EQ(picture.stride, pictureStride(c.output.width));
        auto place = [&](int32_t sx, int32_t sy) {
            return POINT{mulDiv(sx - c.source.left, c.output.width, c.source.width()),
                         mulDiv(sy - c.source.top, c.output.height, c.source.height())};
        };
        for (const Block& block : blocks) {
            const RECT& r = block.rect;
            // Blocks that are not wholly within the source's columns are left out. In the fourth
            // case only blue remains, with its centre (1584, 783) mapped to (416, 392).
            if (r.left < c.source.left || r.right > c.source.right) continue;
            const POINT centre = place((r.left + r.right) / 2, (r.top + r.bottom) / 2);
            EXPECT_TRUE(colourNear(picture, centre.x, centre.y, block.colour, 4));
            // A few pixels inside each scaled edge are still the block: nothing shifted.
            const POINT topLeft = place(r.left, r.top);
            const POINT bottomRight = place(r.right, r.bottom);
            EXPECT_TRUE(colourNear(picture, topLeft.x + 3, topLeft.y + 3, block.colour, 4));
            // The scaled right and bottom are exclusive, so 4 back here leaves the same three
            // pixels to the edge as 3 forward does at the top left. Staying off the edge avoids
            // colours blended by HALFTONE.
            EXPECT_TRUE(colourNear(picture, bottomRight.x - 4, bottomRight.y - 4, block.colour, 4));
            EXPECT_TRUE(colourNear(picture, topLeft.x - 4, topLeft.y + 3, background, 4));
            EXPECT_TRUE(colourNear(picture, bottomRight.x + 3, bottomRight.y - 4, background, 4));
        }
        EXPECT_TRUE(colourNear(picture, c.output.width - 1, c.output.height - 1, background, 4));
    }
}

TEST_F(ScreenGrabberTest, MaskBlackensTheBottomRightCorner) {
    struct Case {
        Size output;
        int32_t maskWidth, maskHeight;
    };
    // The mask scales with the picture: 480 * 1280 / 1920 = 320 and 360 * 720 / 1080 = 240.
    const Case cases[] = {{{1920, 1080}, 480, 360}, {{1280, 720}, 320, 240}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.output.width));
        ScreenGrabber grabber;
        start(grabber, c.output, monitor);
        grabber.grab(false, true);
        const PictureView picture = grabber.picture();
        const int32_t left = c.output.width - c.maskWidth;
        const int32_t top = c.output.height - c.maskHeight;
        const RECT inside{left, top, c.output.width, c.output.height};
        EXPECT_EQ(pixelsUnlike(picture, inside, {0, 0, 0}, 0).count, 0);
        // These two points sit one pixel left of the mask and one above it, so a mask that is even
        // slightly too large fails.
        EXPECT_TRUE(colourNear(picture, left - 1, c.output.height - 1, background, 4));
        EXPECT_TRUE(colourNear(picture, c.output.width - 1, top - 1, background, 4));
        EXPECT_TRUE(colourNear(picture, c.output.width / 2, c.output.height / 2, background, 4));

        // The same grabber without the mask must show the screen in the corner again, so the black
        // may not survive from the previous frame.
        grabber.grab(false, false);
        EXPECT_TRUE(colourNear(grabber.picture(), c.output.width - 1, c.output.height - 1, background, 4));
    }
}

// A cursor of our own: a solid square, monochrome (two masks in one bitmap) or in colour.
UniqueIcon makeSquareCursor(bool monochrome, int size) {
    // Monochrome bitmap rows are padded to whole 16-bit words: size 32 gives 47 / 16 * 2 = 4
    // bytes.
    const int rowBytes = (size + 15) / 16 * 2;
    std::vector<uint8_t> andMask(static_cast<size_t>(rowBytes) * size, 0);  // opaque everywhere
    if (monochrome) {
        std::vector<uint8_t> xorMask(andMask.size(), 0);  // black
        return UniqueIcon(
            CreateCursor(GetModuleHandleW(nullptr), 0, 0, size, size, andMask.data(), xorMask.data()));
    }
    UniqueGdiObject mask(CreateBitmap(size, size, 1, 1, andMask.data()));
    WindowDc screen(nullptr);
    UniqueGdiObject colour(CreateCompatibleBitmap(screen.get(), size, size));
    {
        // The inner scope ends the selection and the DC before the bitmap goes into the cursor, as
        // a bitmap should not be used elsewhere while selected into a DC.
        UniqueDc dc(CreateCompatibleDC(screen.get()));
        SelectGuard select(dc.get(), colour.get());
        UniqueGdiObject magenta(CreateSolidBrush(RGB(255, 0, 255)));
        RECT all{0, 0, size, size};
        FillRect(dc.get(), &all, static_cast<HBRUSH>(magenta.get()));
    }
    // Zeroed, so the hotspot is (0, 0) and the square's top-left corner falls on the mouse
    // position; the expected boxes rely on that.
    ICONINFO info{};
    info.fIcon = FALSE;
    info.hbmMask = static_cast<HBITMAP>(mask.get());
    info.hbmColor = static_cast<HBITMAP>(colour.get());
    // CreateIconIndirect copies both bitmaps, so the local ones may be freed on return.
    return UniqueIcon(CreateIconIndirect(&info));
}

// sceneCursor is set before the mouse moves, because the move brings the WM_SETCURSOR that reads
// it. The cursor stays borrowed and has to outlive its time on screen.
void showCursorAt(HCURSOR cursor, int x, int y) {
    sceneCursor = cursor;
    SetCursorPos(x, y);
    pumpMessages(60);
    // Sets the cursor directly as well, so the outcome does not depend on a WM_SETCURSOR having
    // arrived, for instance when the mouse was already at that point.
    SetCursor(cursor ? cursor : LoadCursorW(nullptr, IDC_ARROW));
    pumpMessages(20);
}

TEST_F(ScreenGrabberTest, DrawsTheCursorAtItsScaledPlaceAndSize) {
    struct Case {
        bool monochrome;
        Size output;
        int x, y;
        RECT expected;  // where the 32x32 square lands in the picture
    };
    const Case cases[] = {
        {true, {1920, 1080}, 900, 500, {900, 500, 932, 532}},  // not 64 rows: the masks are halved
        {false, {1920, 1080}, 900, 500, {900, 500, 932, 532}},
        {true, {1280, 720}, 900, 500, {600, 333, 621, 354}},  // 32 * 2/3 = 21 at (600, 333)
        {false, {1280, 720}, 1500, 300, {1000, 200, 1021, 221}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.monochrome ? "monochrome " : "colour ") + std::to_string(c.output.width));
        UniqueIcon cursor = makeSquareCursor(c.monochrome, 32);
        ASSERT_TRUE(cursor);
        showCursorAt(cursor.get(), c.x, c.y);
        CURSORINFO info{};
        info.cbSize = sizeof(info);
        ASSERT_TRUE(GetCursorInfo(&info));
        // Settles first that the system reports our cursor; otherwise a failed comparison below
        // would say nothing about the grabber.
        ASSERT_EQ(info.hCursor, cursor.get()) << "the system does not show our cursor";

        ScreenGrabber grabber;
        start(grabber, c.output, monitor);
        grabber.grab(true, false);
        // The margins catch a cursor drawn too large or out of place, yet stay clear of the
        // blocks. In the third case the area starts at row 293, just below green's scaled bottom
        // at 288.
        const RECT around{c.expected.left - 40, c.expected.top - 40, c.expected.right + 80,
                          c.expected.bottom + 80};
        const Found drawn = pixelsUnlike(grabber.picture(), around, background, 12);
        // Halftone smooths no edge of a square drawn after the scaling: the box is exact
        // up to one pixel of rounding.
        EXPECT_NEAR(drawn.box.left, c.expected.left, 1);
        EXPECT_NEAR(drawn.box.top, c.expected.top, 1);
        EXPECT_NEAR(drawn.box.right, c.expected.right, 1);
        EXPECT_NEAR(drawn.box.bottom, c.expected.bottom, 1);
        const Colour inside = pixelAt(grabber.picture(), (c.expected.left + c.expected.right) / 2,
                                      (c.expected.top + c.expected.bottom) / 2);
        // Red and blue tell the two cursors apart: black has 0 in both, magenta 255.
        EXPECT_EQ(inside.r, c.monochrome ? 0 : 255);
        EXPECT_EQ(inside.b, c.monochrome ? 0 : 255);

        grabber.grab(false, false);
        EXPECT_EQ(pixelsUnlike(grabber.picture(), around, background, 12).count, 0)
            << "cursor drawn when off";
        // Back to the arrow before the cursor goes out of scope at the end of this round.
        showCursorAt(nullptr, 960, 500);
    }
}

TEST_F(ScreenGrabberTest, CursorOnlyWhenItsPositionIsInsideTheSource) {
    // The left half of the screen as the source, 1:1 into a 960x1080 picture.
    const Rect leftHalf{0, 0, 960, 1080};
    UniqueIcon cursor = makeSquareCursor(false, 32);
    struct Case {
        int x;
        bool drawn;
    };
    // The right edge is exclusive: 959 is the last column inside and 960 the first outside. At 955
    // five columns of the square remain visible, at 959 just one.
    const Case cases[] = {{955, true}, {959, true}, {960, false}, {1000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        showCursorAt(cursor.get(), c.x, 480);
        ScreenGrabber grabber;
        start(grabber, {960, 1080}, leftHalf);
        grabber.grab(true, false);
        const Found drawn = pixelsUnlike(grabber.picture(), {900, 440, 960, 560}, background, 12);
        if (c.drawn) {
            // Half outside the monitor: the part over the picture is there, cut at its edge.
            EXPECT_EQ(drawn.box.left, c.x);
            EXPECT_EQ(drawn.box.right, 960);
            EXPECT_EQ(drawn.box.top, 480);
            EXPECT_EQ(drawn.box.bottom, 512);
        } else {
            EXPECT_EQ(drawn.count, 0);
        }
    }
    showCursorAt(nullptr, 960, 500);
}

TEST_F(ScreenGrabberTest, UnusableCursorFallsBackToTheArrow) {
    // A cursor destroyed while the system still reports it cannot be copied.
    HCURSOR doomed = makeSquareCursor(false, 32).release();
    showCursorAt(doomed, 960, 500);
    // Stops the window from setting the cursor again, but deliberately pumps no messages, so that
    // the system may go on reporting the destroyed handle.
    sceneCursor = nullptr;
    DestroyCursor(doomed);
    CURSORINFO info{};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetCursorInfo(&info));
    // The fallback can be exercised only while the dead handle is both reported and impossible to
    // copy; where either does not hold, the test is skipped rather than failed.
    if (info.hCursor != doomed) GTEST_SKIP() << "the system dropped the destroyed cursor";
    UniqueIcon probe(CopyIcon(info.hCursor));
    if (probe) GTEST_SKIP() << "the system still copies a destroyed cursor";

    ScreenGrabber grabber;
    start(grabber, {1920, 1080}, monitor);
    grabber.grab(true, false);
    const Found drawn = pixelsUnlike(grabber.picture(), {900, 450, 1020, 560}, background, 12);
    EXPECT_GT(drawn.count, 20) << "no arrow drawn";
    // The mouse is at (960, 500); five pixels of slack allow for an arrow whose hotspot is not
    // exactly at the corner of its image.
    EXPECT_GE(drawn.box.left, 955);
    EXPECT_GE(drawn.box.top, 495);
    // Not our magenta square.
    EXPECT_NE(pixelAt(grabber.picture(), 970, 510).r, 255);
}

TEST_F(ScreenGrabberTest, DisplayChangeTakesOverTheNewMonitorWithBlackBorders) {
    ScreenGrabber grabber;
    Session session;
    Settings settings;
    settings.cursor = false;
    settings.mask = false;
    start(grabber, {1920, 1080}, monitor);
    // A normal full-size frame first, so the side strips hold scene pixels that the later black
    // borders must replace.
    ASSERT_TRUE(captureFrame(session, grabber, settings));
    ASSERT_TRUE(colourNear(grabber.picture(), 100, 540, background));

    const Rect smaller{0, 0, 1280, 1024};
    {
        std::lock_guard lock(session.displayLock);
        session.newMonitorRect = smaller;
    }
    // Raised after the rectangle is stored, so that whoever sees the flag finds the new value in
    // place.
    session.monitorChanged = true;
    ASSERT_TRUE(captureFrame(session, grabber, settings));
    EXPECT_FALSE(session.monitorChanged);
    EXPECT_EQ(grabber.source(), smaller);
    // The height limits the fit: 1280 * 1080 / 1024 = 1350 wide, leaving (1920 - 1350) / 2 = 285
    // on either side. The image therefore spans columns 285 to 1634.
    EXPECT_EQ(grabber.destination(), (Placement{285, 0, 1350, 1080}));

    const PictureView picture = grabber.picture();
    EXPECT_EQ(pixelsUnlike(picture, {0, 0, 285, 1080}, {0, 0, 0}, 0).count, 0);
    EXPECT_EQ(pixelsUnlike(picture, {1635, 0, 1920, 1080}, {0, 0, 0}, 0).count, 0);
    EXPECT_TRUE(colourNear(picture, 285, 1079, background, 4));
    EXPECT_TRUE(colourNear(picture, 1634, 0, background, 4));
    // Red and yellow lie inside the new monitor; blue does not.
    EXPECT_TRUE(
        colourNear(picture, 285 + mulDiv(336, 1350, 1280), mulDiv(189, 1080, 1024), blocks[0].colour, 4));
    EXPECT_TRUE(
        colourNear(picture, 285 + mulDiv(432, 1350, 1280), mulDiv(783, 1080, 1024), blocks[3].colour, 4));

    // The mask follows the destination: 480x360 source pixels at its bottom-right.
    settings.mask = true;
    ASSERT_TRUE(captureFrame(session, grabber, settings));
    // Scaled to the destination, the mask is 480 * 1350 / 1280 = 506 wide and 360 * 1080 / 1024 =
    // 380 high, both rounded. It ends at column 1635, not at the picture's edge.
    EXPECT_EQ(pixelsUnlike(grabber.picture(), {1635 - 506, 1080 - 380, 1635, 1080}, {0, 0, 0}, 0).count, 0);
    EXPECT_TRUE(colourNear(grabber.picture(), 1635 - 507, 1079, background, 4));
}

TEST_F(ScreenGrabberTest, EmptyMonitorAfterADisplayChangeIsRefused) {
    ScreenGrabber grabber;
    Session session;
    Settings settings;
    start(grabber, {1920, 1080}, monitor);
    // One rectangle has no width, the other a negative height, so testing for zero alone would not
    // be enough.
    for (const Rect empty : {Rect{100, 100, 100, 500}, Rect{0, 0, 1920, -5}}) {
        {
            std::lock_guard lock(session.displayLock);
            session.newMonitorRect = empty;
        }
        // Raised again for each rectangle, so that the second round does not depend on what the
        // refused call left in the flag.
        session.monitorChanged = true;
        try {
            captureFrame(session, grabber, settings);
            ADD_FAILURE() << "no failure";
        } catch (const std::wstring& message) {
            EXPECT_EQ(message, L"Экран недоступен при смене видеорежима.");
        }
    }
}

TEST_F(ScreenGrabberTest, FailedDuplicationFallsBackToGdi) {
    DesktopDuplication duplication;
    EXPECT_FALSE(duplication.open(monitor)) << "this Wine refuses DuplicateOutput";
    // After a failed open, grab must return false without needing the null arguments.
    EXPECT_FALSE(duplication.grab(nullptr, nullptr, {1920, 1080}, {0, 0, 1920, 1080}));

    ScreenGrabber grabber;
    start(grabber, {1280, 720}, monitor, false);
    // Falling back leaves the caller's gdiOnly choice as it was; usingDuplication tells which way
    // is really in use.
    EXPECT_FALSE(grabber.gdiOnly);
    EXPECT_FALSE(grabber.usingDuplication());
    grabber.grab(false, false);
    expectScene(grabber.picture(), monitor, {0, 0, 1280, 720}, 4);
    EXPECT_EQ(grabber.takeDuplicatedFrames(), 0u);
}

TEST_F(ScreenGrabberTest, ScreenThatCannotBeReadIsReported) {
    ScreenGrabber grabber;
    grabber.gdiOnly = true;
    grabber.setSource(monitor);
    grabber.prepare();
    try {
        grabber.grab(false, false);  // no picture to copy into
        ADD_FAILURE() << "no failure";
    } catch (const std::wstring& message) {
        EXPECT_EQ(message,
                  L"Экран недоступен. Проверьте подключение монитора или выберите в игре режим «Без рамки».");
    }
    // Called twice to show that releasing an already released grabber is harmless, even one that
    // never had a picture.
    grabber.release();
    grabber.release();
}

TEST_F(ScreenGrabberTest, BadPictureSizeIsReported) {
    ScreenGrabber grabber;
    try {
        grabber.createPicture({0, 0});
        ADD_FAILURE() << "no failure";
    } catch (const std::wstring& message) {
        EXPECT_EQ(message, L"Не удалось подготовить захват экрана.");
    }
    // A failed createPicture must not leave a DC behind that callers could take for a usable one.
    EXPECT_EQ(grabber.memoryDc(), nullptr);
}

TEST_F(ScreenGrabberTest, GameInFrontFollowsForegroundProcessAndOwner) {
    const DWORD self = GetCurrentProcessId();
    HWND game = scene_.get();
    ASSERT_TRUE(SetForegroundWindow(game));
    pumpMessages(20);
    ASSERT_EQ(GetForegroundWindow(), game);
    EXPECT_TRUE(isGameInFront(game, self));
    // An id other than the window's own process has to be refused although the window itself is in
    // front; an id of 0 never counts as a match.
    EXPECT_FALSE(isGameInFront(game, self + 4));
    EXPECT_FALSE(isGameInFront(game, 0));
    EXPECT_FALSE(isGameInFront(nullptr, self));

    // Its own popup in front on the same monitor counts; the same popup off every monitor not.
    UniqueWindow popup = createSceneWindow({200, 200, 400, 300}, false, game);
    ASSERT_TRUE(SetForegroundWindow(popup.get()));
    pumpMessages(20);
    ASSERT_EQ(GetForegroundWindow(), popup.get());
    EXPECT_TRUE(isGameInFront(game, self));
    // Moves the popup beyond the 1920x1080 screen without resizing it. It keeps the foreground and
    // its owner, so only its position changes the answer.
    SetWindowPos(popup.get(), nullptr, 6000, 6000, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    pumpMessages(20);
    EXPECT_FALSE(isGameInFront(game, self));

    // A window it does not own in front.
    UniqueWindow other = createSceneWindow({200, 200, 400, 300}, false);
    ASSERT_TRUE(SetForegroundWindow(other.get()));
    pumpMessages(20);
    ASSERT_EQ(GetForegroundWindow(), other.get());
    EXPECT_FALSE(isGameInFront(game, self));
    other.reset();
    popup.reset();

    SetForegroundWindow(game);
    pumpMessages(20);
    ShowWindow(game, SW_MINIMIZE);
    pumpMessages(20);
    ASSERT_TRUE(IsIconic(game));
    EXPECT_FALSE(isGameInFront(game, self));
    // Restored before being hidden, so the last check concerns a hidden window and not one that is
    // still minimised.
    ShowWindow(game, SW_RESTORE);
    ShowWindow(game, SW_HIDE);
    pumpMessages(20);
    EXPECT_FALSE(isGameInFront(game, self));
}

TEST_F(ScreenGrabberTest, BoundGameOutOfFrontTakesNoPicture) {
    ScreenGrabber grabber;
    Session session;
    Settings settings;
    settings.cursor = false;
    settings.gameWindow = scene_.get();
    settings.gameProcessId = GetCurrentProcessId();
    start(grabber, {1920, 1080}, monitor);
    ASSERT_TRUE(SetForegroundWindow(scene_.get()));
    pumpMessages(20);
    EXPECT_TRUE(captureFrame(session, grabber, settings));
    EXPECT_TRUE(colourNear(grabber.picture(), 336, 189, blocks[0].colour));

    // A wrong process: refused before the grab, so the picture stays as it was.
    PatBlt(grabber.memoryDc(), 0, 0, 1920, 1080, WHITENESS);
    // GDI may batch drawing calls, and the picture's bytes are read directly, so the fill has to
    // be completed first.
    GdiFlush();
    settings.gameProcessId = GetCurrentProcessId() + 4;
    EXPECT_FALSE(captureFrame(session, grabber, settings));
    EXPECT_TRUE(colourNear(grabber.picture(), 336, 189, {255, 255, 255}));

    // A display change is still taken over while the game is away.
    {
        std::lock_guard lock(session.displayLock);
        session.newMonitorRect = {0, 0, 1280, 1024};
    }
    session.monitorChanged = true;
    EXPECT_FALSE(captureFrame(session, grabber, settings));
    EXPECT_FALSE(session.monitorChanged);
    // The return value is false, yet the white marker has turned black: the point lies in the left
    // border, columns 0 to 284, so the picture was cleared for the new layout.
    EXPECT_TRUE(colourNear(grabber.picture(), 10, 10, {0, 0, 0}));
}

// Runs all 20 * 20 * 20 = 8000 combinations, including division by zero and results beyond 32
// bits, for which the system function returns -1. Rounding is covered too: 1 * 1 / 2 gives 1, not
// 0.
TEST(MulDiv, MatchesTheSystem) {
    // No INT32_MIN: Wine's MulDiv negates its arguments in 32 bits and overflows on it.
    const int32_t values[] = {0,
                              1,
                              -1,
                              2,
                              -2,
                              3,
                              5,
                              -7,
                              17,
                              480,
                              360,
                              -1919,
                              1080,
                              1920,
                              2560,
                              65537,
                              -65537,
                              INT32_MAX,
                              INT32_MAX - 1,
                              INT32_MIN + 1};
    for (int32_t a : values) {
        for (int32_t b : values) {
            for (int32_t c : values) {
                ASSERT_EQ(mulDiv(a, b, c), MulDiv(a, b, c)) << a << " * " << b << " / " << c;
            }
        }
    }
}

}  // namespace
}  // namespace vexa
