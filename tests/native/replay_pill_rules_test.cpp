#include "replay/pill_rules.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(ReplayPillRules, SecondsRoundUpAndStopAtAMinute) {
    struct Case {
        int32_t slices;
        int32_t seconds;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {9, 1}, {10, 1}, {11, 2}, {599, 60}, {600, 60}, {601, 60}, {-3, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(replaySeconds(c.slices), c.seconds) << c.slices << " slices";
}

TEST(ReplayPillRules, TitleNamesTheSecondsAndHowToSave) {
    struct Case {
        int32_t slices;
        bool hotkey;
        const wchar_t* title;
    };
    const Case cases[] = {
        {0, true, L"●  Буфер  0 с   ·   Ctrl + Shift + F8"},
        {1, true, L"●  Буфер  1 с   ·   Ctrl + Shift + F8"},
        {599, true, L"●  Буфер  60 с   ·   Ctrl + Shift + F8"},
        {600, true, L"●  Буфер  60 с   ·   Ctrl + Shift + F8"},
        {123, false, L"●  Буфер  13 с   ·   Сохранить"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(replayIndicatorTitle(replaySeconds(c.slices), c.hotkey), c.title) << c.slices;
    // The pill paints at most 89 characters of its title: the longest one fits.
    EXPECT_LE(replayIndicatorTitle(60, true).size(), 89u);
}

TEST(ReplayPillRules, PlacedAtTheTopCentreOfItsMonitor) {
    struct Case {
        const char* what;
        Rect monitor;
        float scale;
        Placement pill;
    };
    const Case cases[] = {
        {"primary", {0, 0, 1920, 1080}, 1.0f, {820, 12, 280, 32}},
        {"odd width truncates", {0, 0, 1365, 768}, 1.0f, {542, 12, 280, 32}},
        {"scaled, halves away from zero", {0, 0, 2560, 1440}, 1.25f, {1105, 15, 350, 40}},
        {"right of the primary", {1920, 0, 3200, 1024}, 1.5f, {2350, 18, 420, 48}},
        {"left of and above the primary", {-1280, -300, 0, 724}, 1.0f, {-780, -288, 280, 32}},
        {"shrunk", {0, 0, 1366, 728}, 0.947f, {550, 11, 265, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(replayPillPlacement(c.monitor, c.scale), c.pill);
    }
}

TEST(ReplayPillRules, MovesBelowTheRecordingIndicatorOnlyWhenTheyOverlap) {
    const Placement pill{820, 12, 280, 32};  // right and bottom exclusive: 1100, 44
    struct Case {
        const char* what;
        std::optional<Rect> indicator;
        float scale;
        int32_t top;
    };
    const Case cases[] = {
        {"no indicator shown", std::nullopt, 1.0f, 12},
        {"indicator at the top centre", Rect{928, 14, 992, 44}, 1.0f, 52},
        {"indicator scaled", Rect{928, 14, 992, 44}, 1.25f, 54},
        {"indicator in a corner", Rect{14, 14, 78, 44}, 1.0f, 12},
        {"touching the pill's right edge only", Rect{1100, 14, 1164, 44}, 1.0f, 12},
        {"touching the pill's bottom edge only", Rect{900, 44, 964, 74}, 1.0f, 12},
        {"one pixel of overlap", Rect{1099, 43, 1163, 73}, 1.0f, 81},
        {"at the bottom of the screen", Rect{928, 1036, 992, 1066}, 1.0f, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(replayPillTop(pill, c.indicator, c.scale), c.top);
    }
}

}  // namespace
}  // namespace vexa
