#include "recorder/capture_math.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace vexa {
namespace {

TEST(MulDiv, RoundsToNearestWithHalvesAwayFromZero) {
    struct Case {
        int32_t number, numerator, denominator, expected;
    };
    const Case cases[] = {
        {480, 1920, 2560, 360},
        {360, 1080, 1440, 270},
        {1, 1, 2, 1},
        {3, 1, 2, 2},
        {-1, 1, 2, -1},
        {-3, 1, 2, -2},
        {1, -1, 2, -1},
        {-1, -1, 2, 1},
        {1, 1, -2, -1},
        {-1, 1, -2, 1},
        {2, 1, 3, 1},
        {1, 1, 3, 0},
        {-2, 1, 3, -1},
        {-1, 1, 3, 0},
        {5, 7, 0, -1},
        {0, 5, 7, 0},
        {-10, 1280, 1920, -7},
        {1, 2, 4, 1},
        {-1, 2, 4, -1},
        // 64-bit intermediate, and results that do not fit in 32 bits
        {65536, 65536, 65536, 65536},
        {std::numeric_limits<int32_t>::max(), 2, 2, std::numeric_limits<int32_t>::max()},
        {std::numeric_limits<int32_t>::max(), 2, 1, -1},
        {std::numeric_limits<int32_t>::min(), 1, 1, -1},
        {std::numeric_limits<int32_t>::min(), 1, 2, -1073741824},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mulDiv(c.number, c.numerator, c.denominator), c.expected)
            << c.number << " * " << c.numerator << " / " << c.denominator;
    }
}

TEST(DisplayChange, ScalesWithAspectKeptAndCentres) {
    struct Case {
        Size output, source;
        Placement expected;
    };
    const Case cases[] = {
        {{1920, 1080}, {1280, 1024}, {285, 0, 1350, 1080}},
        {{1920, 1080}, {1920, 1080}, {0, 0, 1920, 1080}},
        {{1280, 720}, {2560, 1440}, {0, 0, 1280, 720}},
        {{1920, 1080}, {3440, 1440}, {0, 138, 1920, 804}},  // letterboxed top and bottom
        {{1280, 720}, {1080, 1920}, {437, 0, 405, 720}},    // portrait: 1080 * 0.375 = 405
        {{1921, 1081}, {1920, 1080}, {0, 0, 1921, 1081}},   // 1080.56 rounds up to 1081
        {{2, 100}, {4, 3}, {0, 49, 2, 2}},                  // 1.5 rounds half up to 2
        {{100, 100}, {100000, 1}, {0, 49, 100, 1}},         // never thinner than one pixel
    };
    for (const auto& c : cases) {
        EXPECT_EQ(displayChangeDestination(c.output, c.source), c.expected)
            << c.source.width << "x" << c.source.height << " into " << c.output.width << "x"
            << c.output.height;
    }
}

TEST(Cursor, DrawnOnlyWhenShowingOverTheSourceWithAHandle) {
    const Rect source{-1920, 0, 0, 1080};
    struct Case {
        uint32_t flags;
        int32_t x, y;
        bool handle, expected;
    };
    const Case cases[] = {
        {1, -1, 1079, true, true},  // last pixel of the source
        {1, -1920, 0, true, true},  // first pixel
        {1, 0, 500, true, false},   // right edge is exclusive
        {1, -1921, 500, true, false}, {1, -100, 1080, true, false},
        {1, -100, -1, true, false},   {0, -100, 500, true, false},  // hidden
        {3, -100, 500, true, false},                                // suppressed (touch or pen)
        {2, -100, 500, true, false},  {5, -100, 500, true, true},   // other bits do not matter
        {1, -100, 500, false, false},                               // no handle
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cursorShouldBeDrawn(c.flags, c.x, c.y, source, c.handle), c.expected)
            << "flags " << c.flags << " at " << c.x << "," << c.y;
    }
}

TEST(Cursor, HalfOutsideWithTheHotSpotInsideIsPlacedPartlyOffThePicture) {
    // A 32x32 arrow whose hot spot is 1 pixel from the monitor's right edge: drawn, mostly
    // beyond the picture; the grabber leaves the clipping to GDI.
    const Rect source{0, 0, 1920, 1080};
    const CursorShape arrow{0, 0, 32, 32};
    ASSERT_TRUE(cursorShouldBeDrawn(1, 1919, 540, source, true));
    EXPECT_EQ(cursorPlacement(1919, 540, arrow, source, {0, 0, 1920, 1080}), (Placement{1919, 540, 32, 32}));
    // A hot spot in the middle of the icon puts its left half outside on the left.
    const CursorShape centred{16, 16, 32, 32};
    EXPECT_EQ(cursorPlacement(0, 0, centred, source, {0, 0, 1920, 1080}), (Placement{-16, -16, 32, 32}));
}

TEST(Cursor, PlacementScalesIntoTheDestination) {
    const CursorShape shape{5, 7, 32, 32};
    // 2560x1440 at (-2560, 0) recorded at 1920x1080 from a display change destination.
    const Rect source{-2560, 0, 0, 1440};
    EXPECT_EQ(cursorPlacement(-1280 + 5, 720 + 7, shape, source, {0, 0, 1920, 1080}),
              (Placement{960, 540, 24, 24}));
    // 1280x1024 in a 1920x1080 picture at x = 285: offset by the destination, scaled 1080/1024.
    const Rect small{0, 0, 1280, 1024};
    EXPECT_EQ(cursorPlacement(640 + 5, 512 + 7, shape, small, {285, 0, 1350, 1080}),
              (Placement{285 + 675, 540, 34, 34}));
    // A tiny picture never makes the cursor vanish.
    EXPECT_EQ(cursorPlacement(0, 0, {0, 0, 1, 1}, {0, 0, 3840, 2160}, {0, 0, 320, 180}),
              (Placement{0, 0, 1, 1}));
}

TEST(Cursor, MonochromeHeightIsHalved) {
    EXPECT_EQ(cursorIconHeight(64, false), 32);
    EXPECT_EQ(cursorIconHeight(64, true), 64);
    EXPECT_EQ(cursorIconHeight(48, true), 48);
}

TEST(Mask, CoversTheBottomRight480x360SourcePixels) {
    struct Case {
        Placement destination;
        Size source;
        Placement expected;
    };
    const Case cases[] = {
        {{0, 0, 1920, 1080}, {2560, 1440}, {1560, 810, 360, 270}},
        {{0, 0, 1920, 1080}, {1920, 1080}, {1440, 720, 480, 360}},
        {{285, 0, 1350, 1080}, {1280, 1024}, {285 + 1350 - 506, 1080 - 380, 506, 380}},
        {{0, 0, 400, 300}, {400, 300}, {0, 0, 400, 300}},  // a monitor smaller than the mask
        {{10, 20, 300, 200}, {320, 240}, {10, 20, 300, 200}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(maskRectangle(c.destination, c.source), c.expected)
            << c.source.width << "x" << c.source.height << " into " << c.destination.width << "x"
            << c.destination.height;
    }
}

TEST(Duplication, MappedFrameChecksRejectBadPitchAndDestinations) {
    const Size output{1280, 720};
    struct Case {
        Size source;
        int64_t pitch;
        Placement destination;
        bool expected;
    };
    const Case cases[] = {
        {{1920, 1080}, 7680, {0, 0, 1280, 720}, true},
        {{1920, 1080}, 8192, {0, 0, 1280, 720}, true},   // padded rows
        {{1920, 1080}, 7676, {0, 0, 1280, 720}, false},  // shorter than a row
        {{1921, 1080}, 7686, {0, 0, 1280, 720}, false},  // not a multiple of 4
        {{1920, 1080}, 0, {0, 0, 1280, 720}, false},
        {{0, 1080}, 0, {0, 0, 1280, 720}, false},
        {{1920, 0}, 7680, {0, 0, 1280, 720}, false},
        {{1920, 1080}, 7680, {0, 0, 0, 720}, false},
        {{1920, 1080}, 7680, {0, 0, 1280, 0}, false},
        {{1920, 1080}, 7680, {-1, 0, 1280, 720}, false},
        {{1920, 1080}, 7680, {0, -1, 1280, 720}, false},
        {{1920, 1080}, 7680, {1, 0, 1280, 720}, false},  // one column past the right edge
        {{1920, 1080}, 7680, {0, 1, 1280, 720}, false},  // one row past the bottom
        {{1920, 1080}, 7680, {285, 0, 710, 720}, true},
        {{1920, 1080}, 7680, {std::numeric_limits<int32_t>::max(), 0, 2, 720}, false},  // no wrap-around
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mappedFrameUsable(c.source, c.pitch, output, c.destination), c.expected)
            << c.source.width << "x" << c.source.height << " pitch " << c.pitch << " at " << c.destination.x
            << "," << c.destination.y << " " << c.destination.width << "x" << c.destination.height;
    }
}

TEST(Duplication, RowCopyFillsOnlyTheDestinationOfAPaddedPicture) {
    constexpr uint8_t sentinel = 0xA5;
    struct Case {
        Size source;
        int64_t pitch;
        Size output;
        Placement destination;
    };
    const Case cases[] = {
        {{3, 2}, 12, {3, 2}, {0, 0, 3, 2}},  // stride 12 for 9 bytes of pixels
        {{5, 3}, 32, {9, 7}, {3, 2, 5, 3}},  // padded source rows, centred destination
        {{1, 1}, 4, {7, 5}, {6, 4, 1, 1}},   // the very last pixel of the picture
        {{7, 5}, 28, {7, 5}, {0, 0, 7, 5}},  // ends exactly at the allocation
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(mappedFrameUsable(c.source, c.pitch, c.output, c.destination));
        std::vector<uint8_t> frame(static_cast<size_t>(c.pitch * c.source.height));
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<uint8_t>(i * 7 + 1);
        const int32_t stride = pictureStride(c.output.width);
        std::vector<uint8_t> picture(static_cast<size_t>(stride) * c.output.height, sentinel);

        copyBgraToBgr(frame.data(), c.pitch, c.source, picture.data(), stride, c.destination);

        for (int32_t y = 0; y < c.output.height; ++y) {
            for (int32_t x = 0; x < stride; ++x) {
                const uint8_t actual = picture[static_cast<size_t>(y) * stride + x];
                const int32_t column = x / 3 - c.destination.x;
                const int32_t row = y - c.destination.y;
                const bool inside = x < c.output.width * 3 && column >= 0 && column < c.source.width &&
                                    row >= 0 && row < c.source.height;
                const uint8_t expected =
                    inside ? frame[static_cast<size_t>(row * c.pitch + column * 4 + x % 3)] : sentinel;
                ASSERT_EQ(actual, expected) << "byte " << x << " of row " << y << " for a " << c.source.width
                                            << "x" << c.source.height << " frame";
            }
        }
    }
}

TEST(Duplication, OnlyAttachedUnrotatedOutputsAtTheSourceAreMatched) {
    const Rect source{1920, -200, 4480, 1240};
    EXPECT_TRUE(outputMatchesSource({true, source, true}, source));
    EXPECT_FALSE(outputMatchesSource({true, source, false}, source));  // portrait or any rotation
    EXPECT_FALSE(outputMatchesSource({false, source, true}, source));
    EXPECT_FALSE(outputMatchesSource({true, {1920, -200, 4480, 1241}, true}, source));
    EXPECT_FALSE(outputMatchesSource({true, {0, 0, 2560, 1440}, true}, source));  // same size elsewhere
}

}  // namespace
}  // namespace vexa
