#include "common/error.h"
#include "common/media_time.h"
#include "recorder/adaptive.h"
#include "recorder/frame_grid.h"
#include "recorder/output_size.h"

#include <gtest/gtest.h>

#include <vector>

namespace vexa {
namespace {

TEST(OutputSize, KeepsAspectWithinTheHeightClass) {
    struct Case {
        int32_t w, h, target, outW, outH;
    };
    const Case cases[] = {
        {2560, 1440, 1080, 1920, 1080}, {3440, 1440, 1080, 1920, 804},  {1920, 1200, 1080, 1728, 1080},
        {1080, 1920, 1080, 1080, 1920}, {1600, 900, 1080, 1600, 900},   {1280, 1024, 720, 900, 720},
        {1366, 768, 720, 1280, 720},    {1366, 768, 540, 960, 540},     {1365, 767, 1080, 1364, 766},
        {1920, 1080, 720, 1280, 720},   {1920, 1080, 1080, 1920, 1080}, {1, 1, 720, 2, 2},
    };
    for (const auto& c : cases) {
        const Rect monitor{-c.w, 100, 0, 100 + c.h};  // negative virtual-screen origin is fine
        EXPECT_EQ(outputSize(monitor, c.target), (Size{c.outW, c.outH}))
            << c.w << "x" << c.h << " at " << c.target;
    }
}

TEST(FrameGrid, SlotTimesAndFirstFrame) {
    EXPECT_EQ(slotStart(1, 15), 666'666);
    EXPECT_EQ(slotStart(15, 15), 10'000'000);
    EXPECT_EQ(slotStart(7, 30), 2'333'333);

    const GridFrame full = firstGridFrame(30, false);
    EXPECT_EQ(full.timestamp, 0);
    EXPECT_EQ(full.nextSlot, 1);
    EXPECT_EQ(full.endTime, 333'333);
    EXPECT_EQ(full.copies, 1u);

    const GridFrame half = firstGridFrame(30, true);
    EXPECT_EQ(half.nextSlot, 2);
    EXPECT_EQ(half.endTime, 666'666);
    EXPECT_EQ(half.copies, 2u);
}

TEST(FrameGrid, LaterFramesSkipStalledSlotsAndCapCopies) {
    struct Case {
        int64_t elapsed, nextSlot;
        int32_t rate;
        bool half;
        int64_t skipped, timestamp, nextSlot2, endTime;
        uint32_t copies;
    };
    const Case cases[] = {
        // on time
        {333'400, 1, 30, false, 0, 333'333, 2, 666'666, 1},
        // captured before its slot (elapsed rounds below nextSlot): still the due slot
        {300'000, 1, 30, false, 0, 333'333, 2, 666'666, 1},
        // a 0.5 s stall at 30 fps: the picture stands for 16 slots
        {5'000'000 + 333'400, 1, 30, false, 15, 5'333'333, 17, 5'666'666, 16},
        // a stall over 60 slots: written 60 times, the grid moves to the real slot
        {30'000'000, 1, 30, false, 89, 30'000'000, 91, 30'333'333, 60},
        // half rate: every picture takes two slots
        {666'700, 2, 30, true, 0, 666'666, 4, 1'333'333, 2},
        {1'400'000, 2, 30, true, 2, 1'333'333, 6, 2'000'000, 4},
        // 15 fps
        {10'000'000, 15, 15, false, 0, 10'000'000, 16, 10'666'666, 1},
    };
    for (const auto& c : cases) {
        const GridFrame f = nextGridFrame(c.elapsed, c.nextSlot, c.rate, c.half);
        EXPECT_EQ(f.firstSlot, c.nextSlot);
        EXPECT_EQ(f.skipped, c.skipped) << c.elapsed;
        EXPECT_EQ(f.timestamp, c.timestamp) << c.elapsed;
        EXPECT_EQ(f.nextSlot, c.nextSlot2) << c.elapsed;
        EXPECT_EQ(f.endTime, c.endTime) << c.elapsed;
        EXPECT_EQ(f.copies, c.copies) << c.elapsed;
    }
}

TEST(FrameGrid, PollSleepIsOneToSixMilliseconds) {
    EXPECT_EQ(pollSleepMilliseconds(0, 5'000), 1);
    EXPECT_EQ(pollSleepMilliseconds(0, 35'000), 3);
    EXPECT_EQ(pollSleepMilliseconds(0, 333'333), 6);
    EXPECT_EQ(pollSleepMilliseconds(100, 0), 1);
    EXPECT_EQ(soundPositionOfSlot(1, 30), 1600);
    EXPECT_EQ(soundPositionOfSlot(1, 15), 3200);
}

TEST(Adaptive, TwoOverloadedSecondsHalveAndFourGoodRestore) {
    AdaptiveState state;
    const AdaptiveSample overloaded{10'000'000, 0, 0, 9'000'000, 0, false};  // 90 % busy
    const AdaptiveSample good{10'000'000, 0, 0, 1'000'000, 0, false};
    std::vector<int32_t> published;
    for (const auto& s : {overloaded, overloaded, good, good, good, good})
        published.push_back(adaptiveCheck(state, s, 30));
    EXPECT_EQ(published, (std::vector<int32_t>{30, 15, 15, 15, 15, 30}));

    AdaptiveState fifteen;
    adaptiveCheck(fifteen, overloaded, 15);
    EXPECT_EQ(adaptiveCheck(fifteen, overloaded, 15), 8);  // shown as 7.5
}

TEST(Adaptive, OverloadCauses) {
    struct Case {
        const char* what;
        AdaptiveSample sample;
        int64_t peakBefore;
        bool presentsSeen;
        bool overload;
    };
    const int64_t second = 10'000'000;
    const Case cases[] = {
        {"busy 78% is fine", {second, 0, 0, 7'800'000, 0, false}, 0, false, false},
        {"busy 79% overloads", {second, 0, 0, 7'900'000, 0, false}, 0, false, true},
        {"two late slots are fine", {second, 0, 0, 0, 2, false}, 0, false, false},
        {"three late slots overload", {second, 0, 0, 0, 3, false}, 0, false, true},
        {"presents below 3/4 of the peak", {second, 44, 0, 0, 0, true}, 60, false, true},
        {"presents at 3/4 of the peak", {second, 45, 0, 0, 0, true}, 60, false, false},
        {"a small peak never suffers", {second, 10, 0, 0, 0, true}, 19, false, false},
        {"a trickle under 10/s suffers", {second, 5, 0, 0, 0, true}, 60, false, true},
        {"no presents at all is no measure", {second, 0, 0, 0, 0, true}, 60, true, false},
        {"duplication stands in for a tracked game", {second, 0, 20, 0, 0, true}, 60, false, true},
        {"duplication ignored without a tracked game", {second, 0, 20, 0, 0, false}, 60, false, false},
    };
    for (const auto& c : cases) {
        AdaptiveState state;
        state.peakGameRate = c.peakBefore;
        state.presentsSeen = c.presentsSeen;
        adaptiveCheck(state, c.sample, 30);
        EXPECT_EQ(state.overStreak, c.overload ? 1 : 0) << c.what;
    }
}

TEST(Adaptive, PeakRisesWithTheGame) {
    AdaptiveState state;
    adaptiveCheck(state, {20'000'000, 120, 0, 0, 0, true}, 30);  // 60 per second over 2 s
    EXPECT_EQ(state.peakGameRate, 60);
    EXPECT_TRUE(state.presentsSeen);
}

TEST(Errors, ResultCodeIsAppendedOnlyForFailures) {
    EXPECT_EQ(withResultCode(L"Ошибка.", static_cast<int32_t>(0x80070005)), L"Ошибка. (0x80070005)");
    EXPECT_NO_THROW(checkResult(0, L"x"));
    EXPECT_NO_THROW(checkResult(1, L"x"));
    try {
        checkResult(static_cast<int32_t>(0x8889000A), L"Звук.");
        FAIL();
    } catch (const std::wstring& text) {
        EXPECT_EQ(text, L"Звук. (0x8889000A)");
    }
}

TEST(MediaTime, CounterConversionAvoidsOverflow) {
    EXPECT_EQ(counterToMediaTime(3'000'000, 1'000'000), 30'000'000);
    EXPECT_EQ(counterToMediaTime(10'000'001, 10'000'000), 10'000'001);
    // a month of uptime at a 3 GHz counter would overflow c * 10^7
    const int64_t f = 3'000'000'000;
    EXPECT_EQ(counterToMediaTime(f * 2'600'000 + f / 2, f), 26'000'000'000'000 + 5'000'000);
}

}  // namespace
}  // namespace vexa
