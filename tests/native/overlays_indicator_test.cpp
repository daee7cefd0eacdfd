#include "overlays/indicator_pixels.h"

#include "app/settings_ranges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace overlays {
namespace {

struct Pixel {
    int a = 0, r = 0, g = 0, b = 0;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};
Pixel split(uint32_t value) {
    return {int(value >> 24), int(value >> 16 & 0xFF), int(value >> 8 & 0xFF), int(value & 0xFF)};
}
void PrintTo(const Pixel& p, std::ostream* out) {
    *out << "argb(" << p.a << ", " << p.r << ", " << p.g << ", " << p.b << ")";
}

struct Picture {
    int width = 64;
    int height = 30;
    std::vector<uint32_t> pixels;
    Pixel at(int column, int row) const { return split(pixels[size_t(row) * width + column]); }
};

Picture render(const IndicatorLook& look, int width = 64, int height = 30) {
    Picture picture{width, height, std::vector<uint32_t>(size_t(width) * height, 0xDEADBEEF)};
    renderIndicator(look, width, height, picture.pixels);
    return picture;
}

IndicatorLook look(int code, double progress = 1, bool hover = false, uint32_t alpha = 95, int phase = -1) {
    return {code, progress, hover, alpha, phase};
}

// ---- renderer -------------------------------------------------------------------------------

TEST(IndicatorPixels, EveryPixelIsPremultipliedAndTheCornersAreClear) {
    const std::vector<IndicatorLook> looks = {
        look(recordingCode, 1),
        look(recordingCode, 0),
        look(recordingCode, 0.7, false, 55, 3),
        look(recordingCode, 1, true, 100, 7),
        look(preparingCode, 0.4),
        look(savingCode, 0),
        look(savingCode, 0.5, false, 55),
        look(doneCode, 0.2),
        look(doneCode, 1),
        look(gameButtonCode, 1, true),
    };
    for (const auto& [width, height] :
         {std::pair{64, 30}, std::pair{51, 24}, std::pair{80, 37}, std::pair{120, 56}}) {
        for (const IndicatorLook& each : looks) {
            SCOPED_TRACE(testing::Message()
                         << width << "x" << height << " code " << each.code << " p " << each.progress);
            const Picture picture = render(each, width, height);
            for (int row = 0; row < height; ++row)
                for (int column = 0; column < width; ++column) {
                    const Pixel p = picture.at(column, row);
                    ASSERT_LE(std::max({p.r, p.g, p.b}), p.a) << column << "," << row;
                }
            for (const auto& [column, row] : {std::pair{0, 0}, std::pair{width - 1, 0},
                                              std::pair{0, height - 1}, std::pair{width - 1, height - 1}})
                EXPECT_EQ(picture.pixels[size_t(row) * width + column], 0u) << column << "," << row;
        }
    }
}

TEST(IndicatorPixels, BodyIsAPillWhileRecordingAndACircleOtherwise) {
    // The middle row's outer pixels: inside the pill's rounded ends, outside the circle.
    struct Case {
        IndicatorLook look;
        bool pill;
    };
    const Case cases[] = {
        {look(recordingCode, 1), true},  {look(recordingCode, 0), false},  // grows from a circle
        {look(savingCode, 0), true},     {look(savingCode, 1), false},     // shrinks back
        {look(preparingCode, 1), false}, {look(doneCode, 1), false},      {look(gameButtonCode, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.look.code << " p " << c.look.progress);
        const Picture picture = render(c.look);
        EXPECT_EQ(picture.at(2, 15).a > 200, c.pill);
        EXPECT_EQ(picture.at(61, 14).a > 200, c.pill);
        EXPECT_EQ(picture.at(2, 15).a == 0, !c.pill);
        EXPECT_GT(picture.at(32, 15).a, 200);  // the centre is always inside
    }
}

TEST(IndicatorPixels, GlyphsShowTheStateColours) {
    const Pixel red{255, 255, 39, 76}, amber{255, 255, 181, 31}, green{255, 44, 255, 145};
    struct Case {
        const char* what;
        IndicatorLook look;
        int column, row;
        Pixel expected;
    };
    const Case cases[] = {
        {"recording dot at the left end", look(recordingCode, 1), 15, 14, red},
        {"recording dot before the slide", look(recordingCode, 0), 32, 15, red},
        {"stop square under the mouse", look(recordingCode, 1, true), 15, 14, red},
        {"preparing ring", look(preparingCode, 1), 39, 15, amber},
        {"saving ring", look(savingCode, 1), 39, 15, amber},
        {"done check, first stroke", look(doneCode, 1), 27, 17, green},
        {"done check, second stroke", look(doneCode, 1), 35, 13, green},
        {"game button dot", look(gameButtonCode, 1), 31, 14, green},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(render(c.look).at(c.column, c.row), c.expected);
    }
}

TEST(IndicatorPixels, HoverTurnsTheRingedDotIntoASquare) {
    // 8 units left of the dot's centre lies its ring, beyond the stop square; between the dot and
    // the ring lies the square's corner.
    const Picture dot = render(look(recordingCode, 1, false));
    const Picture square = render(look(recordingCode, 1, true));
    EXPECT_EQ(dot.at(23, 15), (Pixel{255, 255, 39, 76}));
    EXPECT_LT(square.at(23, 15).r, 80);
    EXPECT_LT(dot.at(19, 10).r, 80);
    EXPECT_EQ(square.at(19, 10), (Pixel{255, 255, 39, 76}));
}

TEST(IndicatorPixels, CheckMarkIsDrawnStrokeByStroke) {
    // At p = 0.2 only the first stroke has started; the second appears after p = 0.33.
    EXPECT_LT(render(look(doneCode, 0.2)).at(35, 13).g, 120);
    EXPECT_EQ(render(look(doneCode, 1)).at(35, 13).g, 255);
    EXPECT_EQ(render(look(doneCode, 0.2)).at(25, 15).g, 255);  // near the first stroke's start
}

TEST(IndicatorPixels, DarkBodyKeepsTheMinimumOpacityWhileTheGlyphStaysOpaque) {
    // The preparing island's centre is dark (inside its ring); the ring is bright.
    struct Case {
        uint32_t alpha;
        int expected;
    };
    for (const Case c : {Case{55, 140}, Case{75, 191}, Case{95, 242}, Case{100, 255}}) {
        SCOPED_TRACE(c.alpha);
        const Picture picture = render(look(preparingCode, 1, false, c.alpha));
        EXPECT_EQ(picture.at(32, 15).a, c.expected);
        EXPECT_EQ(picture.at(39, 15).a, 255);
    }
}

TEST(IndicatorPixels, LevelBarsFollowTheBlinkPhase) {
    // Bar 2 stands at x = 8 (column 39), bar 0 at x = 0 (column 32); row 22 is 7.5 units below
    // the middle, inside a bar only when its half-height is above about 7.
    const Pixel bar2Colour{255, 255, 82, 79};
    struct Case {
        int phase;
        int column;
        bool lit;
    };
    const Case cases[] = {
        {-1, 39, true},   // standing still: bar 2 is 9 high
        {-1, 32, false},  // and bar 0 only 3
        {0, 39, false},   // 2.2 + 7 × (0.5 + 0.5 sin 3.34) ≈ 5.0
        {5, 39, true},    // 2.2 + 7 × (0.5 + 0.5 sin(3.34 + 3.93)) ≈ 8.6
        {5, 32, false},   // bar 0 never exceeds 5.2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << c.phase << " column " << c.column);
        const Pixel p = render(look(recordingCode, 1, false, 95, c.phase)).at(c.column, 22);
        if (c.lit)
            EXPECT_EQ(p, bar2Colour);
        else
            EXPECT_LT(p.r, 80);
    }
    // Before 60 % of the slide there are no bars yet.
    EXPECT_LT(render(look(recordingCode, 0.5)).at(39, 22).r, 80);
}

TEST(IndicatorPixels, TooSmallABufferIsLeftAlone) {
    std::vector<uint32_t> pixels(64 * 30 - 1, 0x12345678);
    renderIndicator(look(recordingCode), 64, 30, pixels);
    for (uint32_t p : pixels)
        ASSERT_EQ(p, 0x12345678u);
}

// ---- inputs ---------------------------------------------------------------------------------

TEST(IndicatorInputs, StateCodesAndBlinkPhase) {
    EXPECT_EQ(indicatorCode(app::UiState::Preparing), preparingCode);
    EXPECT_EQ(indicatorCode(app::UiState::Recording), recordingCode);
    EXPECT_EQ(indicatorCode(app::UiState::Saving), savingCode);
    EXPECT_EQ(indicatorCode(app::UiState::Idle), doneCode);

    EXPECT_EQ(blinkPhase(true, true, true, 1234), 4);
    EXPECT_EQ(blinkPhase(true, true, true, 799), 7);
    EXPECT_EQ(blinkPhase(true, true, true, 800), 0);
    EXPECT_EQ(blinkPhase(true, true, true, 0x1'0000'0000ull * 100 + 350), 3);  // 64-bit ticks
    EXPECT_EQ(blinkPhase(false, true, true, 1234), -1);
    EXPECT_EQ(blinkPhase(true, false, true, 1234), -1);
    EXPECT_EQ(blinkPhase(true, true, false, 1234), -1);
}

TEST(IndicatorInputs, StateProgressEasesOver470Milliseconds) {
    EXPECT_DOUBLE_EQ(stateProgress(true, 1000, 1000), 0);
    EXPECT_DOUBLE_EQ(stateProgress(true, 1000, 1235), 0.875);
    EXPECT_DOUBLE_EQ(stateProgress(true, 1000, 1470), 1);
    EXPECT_DOUBLE_EQ(stateProgress(true, 1000, 9000), 1);
    EXPECT_DOUBLE_EQ(stateProgress(true, 0xFFFFFF80u, 107), 0.875);  // the tick count wrapped meanwhile
    EXPECT_DOUBLE_EQ(stateProgress(true, 0, 5), 1);                  // no animation
    EXPECT_DOUBLE_EQ(stateProgress(false, 1000, 1001), 1);           // animations off
}

// ---- size and place -------------------------------------------------------------------------

TEST(IndicatorGeometry, SizeFollowsIslandScaleAndInterfaceScale) {
    struct Case {
        uint32_t islandScale;
        float scale;
        vexa::Size size;
    };
    const Case cases[] = {
        {100, 1.0f, {64, 30}}, {80, 1.0f, {51, 24}},   {125, 1.0f, {80, 37}},   {100, 1.25f, {80, 37}},
        {80, 1.25f, {64, 30}}, {125, 1.5f, {120, 56}}, {100, 1.75f, {112, 52}}, {125, 2.0f, {160, 75}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.islandScale << "% at " << c.scale);
        EXPECT_EQ(indicatorSize(c.islandScale, c.scale), c.size);
    }
}

TEST(IndicatorGeometry, MulDivRoundsHalvesAwayFromZero) {
    EXPECT_EQ(mulDiv(1, 500, 1000), 1);  // 0.5
    EXPECT_EQ(mulDiv(3, 500, 1000), 2);  // 1.5
    EXPECT_EQ(mulDiv(333, 936, 1000), 312);
    EXPECT_EQ(mulDiv(-3, 500, 1000), -2);
    EXPECT_EQ(mulDiv(490, 1000, 936), 524);
    EXPECT_EQ(mulDiv(7, 3, 0), -1);
    EXPECT_EQ(mulDiv(2'000'000, 3'000, 1000), 6'000'000);  // no 32-bit overflow on the way
}

TEST(IndicatorGeometry, PlacementByIslandPos) {
    const vexa::Rect work{100, 50, 1100, 850};  // 1000 × 800: free space 936 × 770 for 64 × 30
    struct Case {
        const char* what;
        vexa::Rect work;
        float scale;
        uint32_t pos, x, y;
        int left, top;
    };
    const Case cases[] = {
        {"top centre", work, 1, 0, 500, 0, 568, 64},
        {"top left", work, 1, 1, 500, 0, 114, 64},
        {"top right", work, 1, 2, 500, 0, 1022, 64},
        {"bottom left", work, 1, 3, 500, 0, 114, 806},
        {"bottom right", work, 1, 4, 500, 0, 1022, 806},
        {"dragged, defaults", work, 1, 5, 500, 0, 568, 50},
        {"dragged to the far corner", work, 1, 5, 1000, 1000, 1036, 820},
        {"dragged, rounded as MulDiv", work, 1, 5, 333, 667, 412, 564},
        {"dragged beyond 1000 stays inside", work, 1, 5, 4000, 1001, 1036, 820},
        {"margin scales", work, 1.5f, 1, 0, 0, 121, 71},
        {"monitor left of the primary", {-1920, 0, 0, 1040}, 1, 2, 0, 0, -78, 14},
        {"work area smaller than the island", {0, 0, 50, 20}, 1, 4, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const vexa::Size size = indicatorSize(100, c.scale);
        const vexa::Placement at = indicatorPlacement(c.work, size, c.scale, c.pos, c.x, c.y);
        EXPECT_EQ(at.x, c.left);
        EXPECT_EQ(at.y, c.top);
        EXPECT_EQ(at.width, size.width);
        EXPECT_EQ(at.height, size.height);
    }
}

TEST(IndicatorGeometry, DragStartsAfterFourScaledPixels) {
    EXPECT_FALSE(dragStarted({10, 10}, {13, 13}, 1));
    EXPECT_TRUE(dragStarted({10, 10}, {14, 10}, 1));
    EXPECT_TRUE(dragStarted({10, 10}, {10, 6}, 1));
    EXPECT_FALSE(dragStarted({10, 10}, {14, 14}, 1.25f));  // round(5)
    EXPECT_TRUE(dragStarted({10, 10}, {5, 10}, 1.25f));
}

TEST(IndicatorGeometry, DragKeepsTheGrabPointAndStaysInTheWorkArea) {
    const vexa::Rect work{0, 0, 1000, 800};
    const vexa::Size size{64, 30};
    DragPosition moved = dragPosition({500, 400}, {10, 5}, work, size);
    EXPECT_EQ(moved.topLeft, (Point{490, 395}));
    EXPECT_EQ(moved.islandX, 524u);  // 490 × 1000 ÷ 936
    EXPECT_EQ(moved.islandY, 513u);  // 395 × 1000 ÷ 770
    moved = dragPosition({-50, 2000}, {10, 5}, work, size);
    EXPECT_EQ(moved.topLeft, (Point{0, 770}));
    EXPECT_EQ(moved.islandX, 0u);
    EXPECT_EQ(moved.islandY, 1000u);
    moved = dragPosition({4000, 300}, {0, 0}, {1920, -200, 3200, 824}, size);
    EXPECT_EQ(moved.topLeft, (Point{1920 + 1216, 300}));
    EXPECT_EQ(moved.islandX, 1000u);
    // A work area no wider than the island: nowhere to go, and no division by zero.
    moved = dragPosition({30, 30}, {0, 0}, {0, 0, 64, 30}, size);
    EXPECT_EQ(moved.topLeft, (Point{1, 1}));
}

TEST(IndicatorGeometry, DraggedPlaceIsRestoredWithinAPixel) {
    const vexa::Rect work{-1280, 40, 0, 1024};
    const vexa::Size size = indicatorSize(125, 1.25f);
    for (int x = -1400; x <= 100; x += 37) {
        for (int y = 0; y <= 1100; y += 53) {
            const DragPosition moved = dragPosition({x, y}, {7, 9}, work, size);
            const vexa::Placement again =
                indicatorPlacement(work, size, 1.25f, app::islandPosDragged, moved.islandX, moved.islandY);
            ASSERT_LE(std::abs(again.x - moved.topLeft.x), 1) << x << "," << y;
            ASSERT_LE(std::abs(again.y - moved.topLeft.y), 1) << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace overlays
