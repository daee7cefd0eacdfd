#include "overlays/notice_rules.h"

#include <gtest/gtest.h>

namespace overlays {
namespace {

TEST(NoticeRules, ShownOnlyWhenIdleNotExitingAndNotQuiet) {
    EXPECT_TRUE(noticeAllowed(app::UiState::Idle, false, false));
    EXPECT_FALSE(noticeAllowed(app::UiState::Idle, true, false));
    EXPECT_FALSE(noticeAllowed(app::UiState::Idle, false, true));
    for (app::UiState busy : {app::UiState::Preparing, app::UiState::Recording, app::UiState::Saving})
        EXPECT_FALSE(noticeAllowed(busy, false, false)) << int(busy);
}

TEST(NoticeRules, SizeCornersAndTimeoutDependOnTheAttachedFile) {
    struct Case {
        bool attached;
        float scale;
        vexa::Size size;
    };
    const Case cases[] = {
        {true, 1.0f, {360, 123}},  {false, 1.0f, {360, 76}}, {true, 1.25f, {450, 154}},
        {false, 1.25f, {450, 95}}, {true, 1.5f, {540, 185}}, {false, 1.75f, {630, 133}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.attached << " at " << c.scale);
        EXPECT_EQ(noticeSize(c.attached, c.scale), c.size);
    }
    EXPECT_EQ(noticeCornerDiameter(1.0f), 38);
    EXPECT_EQ(noticeCornerDiameter(1.25f), 48);  // 47.5, half away from zero
    EXPECT_EQ(noticeTimeoutMs(true), 12'000u);
    EXPECT_EQ(noticeTimeoutMs(false), 4'000u);
}

TEST(NoticeRules, PlacedBottomRightOrAboveTheDoneIndicator) {
    const vexa::Rect work{0, 0, 1920, 1040};
    struct Case {
        const char* what;
        vexa::Rect work;
        bool attached;
        float scale;
        std::optional<vexa::Rect> indicator;
        int left, top;
    };
    const Case cases[] = {
        {"with a file", work, true, 1, std::nullopt, 1544, 901},
        {"without a file", work, false, 1, std::nullopt, 1544, 948},
        {"scaled", work, true, 1.25f, std::nullopt, 1450, 866},
        {"second monitor", {1920, -200, 3200, 824}, false, 1, std::nullopt, 2824, 732},
        {"above the indicator in the bottom right", work, true, 1, vexa::Rect{1842, 996, 1906, 1026}, 1544,
         863},
        {"an indicator at the top is in nobody's way", work, true, 1, vexa::Rect{928, 14, 992, 44}, 1544,
         901},
        {"indicator bottom exactly at the notice top", work, false, 1, vexa::Rect{0, 900, 64, 948}, 1544,
         948},
        {"never above the work area", {0, 40, 800, 200}, true, 1, vexa::Rect{0, 100, 64, 130}, 424, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const vexa::Placement at = noticePlacement(c.work, c.attached, c.scale, c.indicator);
        EXPECT_EQ(at.x, c.left);
        EXPECT_EQ(at.y, c.top);
        EXPECT_EQ((vexa::Size{at.width, at.height}), noticeSize(c.attached, c.scale));
    }
}

TEST(NoticeRules, HitZonesAreInclusiveDesignRanges) {
    struct Case {
        int x, y;
        float scale;
        bool attached;
        int zone;
    };
    const Case cases[] = {
        {315, 39, 1, true, closeZone},
        {314, 39, 1, true, noZone},
        {315, 40, 1, true, noZone},
        {359, 0, 1, false, closeZone},
        {16, 75, 1, true, orderNumberZone},
        {173, 110, 1, true, orderNumberZone},
        {15, 90, 1, true, noZone},
        {174, 90, 1, true, noZone},
        {183, 90, 1, true, noZone},
        {184, 75, 1, true, copyZone},
        {343, 110, 1, true, copyZone},
        {344, 90, 1, true, noZone},
        {100, 74, 1, true, noZone},
        {100, 111, 1, true, noZone},
        {100, 90, 1, false, noZone},
        {250, 90, 1, false, noZone},
        {24, 113, 1.5f, true, orderNumberZone},
        {23, 113, 1.5f, true, noZone},
        {24, 112, 1.5f, true, noZone},
        {473, 59, 1.5f, true, closeZone},
        {471, 59, 1.5f, true, noZone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(noticeZoneAt(c.x, c.y, c.scale, c.attached), c.zone)
            << c.x << "," << c.y << " at " << c.scale << (c.attached ? " with a file" : "");
}

TEST(NoticeRules, SavedFileTextReportsTheClipboardCopy) {
    const std::wstring saved = L"00:01:05   ·   Sorvinta 2025-03-14 09-05-33.mp4";
    EXPECT_EQ(savedFileText(false, false, saved), saved);
    EXPECT_EQ(savedFileText(true, true, saved), L"Файл скопирован  ·  Ctrl + V");
    EXPECT_EQ(savedFileText(true, false, saved), L"Не удалось скопировать файл");
}

}  // namespace
}  // namespace overlays
