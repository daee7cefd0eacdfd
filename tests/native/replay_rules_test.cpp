#include "recorder/mix_ring.h"
#include "replay/replay_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace vexa {
namespace {

TEST(ReplayFrameSize, FitsTheBoxByTheLongSideNeverEnlargesAndKeepsSidesEven) {
    struct Case {
        int32_t width, height;
        bool eco;
        Size expected;
    };
    const Case cases[] = {
        {3840, 2160, false, {1280, 720}},
        {3840, 2160, true, {960, 540}},
        {1080, 1920, false, {720, 1280}},  // portrait fits by its long side too
        {1080, 1920, true, {540, 960}},
        {2560, 1080, false, {1280, 540}},
        {2560, 1080, true, {960, 404}},  // 405 rounded down to even
        {1280, 720, false, {1280, 720}},
        {1280, 720, true, {960, 540}},
        {1366, 768, false, {1280, 720}},   // 719.6 rounds to nearest, not down
        {3000, 1002, false, {1280, 428}},  // 427.5 + 0.5 = 428: truncation alone would give 426
        {1920, 1200, false, {1152, 720}},
        {5120, 1440, false, {1280, 360}},
        {641, 361, false, {640, 360}},  // never enlarged; odd sides go down to even
        {800, 600, true, {720, 540}},
        {3, 1, false, {2, 2}},  // 1 gives 0, which becomes 2
        {1, 1, true, {2, 2}},
        {0, 0, false, {2, 2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(replayFrameSize(c.width, c.height, c.eco), c.expected)
            << c.width << " x " << c.height << (c.eco ? " eco" : "");
    }
}

TEST(ReplaySteps, TakesEveryDueStepAndStartsAfreshAfterMoreThanAMinute) {
    struct Case {
        const char* name;
        int64_t elapsed, nextStep;
        StepPlan expected;
    };
    constexpr int64_t step = replayStepTime;
    const Case cases[] = {
        {"the first step at the start", 0, 0, {false, false, 0, 0}},
        {"on time", 7 * step + 123, 7, {false, false, 7, 7}},
        {"ahead by one tick", 8 * step - 1, 8, {true, false, 0, 0}},
        {"ahead right after a step", 7 * step + 50'000, 8, {true, false, 0, 0}},
        {"three late", 12 * step + 999'999, 9, {false, false, 9, 12}},
        {"600 missed: repeats", 610 * step, 10, {false, false, 10, 610}},
        {"601 missed: afresh", 611 * step, 10, {false, true, 611, 611}},
        {"an hour's sleep", 36'000 * step + 5, 200, {false, true, 36'000, 36'000}},
    };
    for (const auto& c : cases) {
        const StepPlan plan = planSteps(c.elapsed, c.nextStep);
        EXPECT_EQ(plan.wait, c.expected.wait) << c.name;
        EXPECT_EQ(plan.clear, c.expected.clear) << c.name;
        if (!c.expected.wait) {
            EXPECT_EQ(plan.first, c.expected.first) << c.name;
            EXPECT_EQ(plan.last, c.expected.last) << c.name;
        }
    }
}

TEST(ReplaySoundLag, AStepCompletesTheSliceWhoseSoundHasHadItsTwoHundredMilliseconds) {
    struct Case {
        int64_t step, firstSlice;
        bool sound;
        std::optional<int64_t> expected;
    };
    const Case cases[] = {
        {0, 0, true, std::nullopt},
        {2, 0, true, std::nullopt},
        {3, 0, true, 0},
        {10, 0, true, 7},
        {0, 0, false, 0},
        {10, 0, false, 10},
        {702, 700, true, std::nullopt},  // after a clear the new slices wait again
        {703, 700, true, 700},
        {700, 700, false, 700},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sliceCompletedAt(c.step, c.firstSlice, c.sound), c.expected)
            << "step " << c.step << " from " << c.firstSlice << (c.sound ? " with sound" : "");
    }
    // A slice's sound ends 200 ms (9,600 frames) before the step that reads it begins.
    EXPECT_EQ(sliceSoundPosition(7), 33'600);
    EXPECT_EQ(sliceSoundPosition(7 + 1) + 9'600, sliceSoundPosition(7 + replaySoundLagSteps));
}

// Sound that says where it lies: every frame of slice s carries s % 30000 + 1 as its sample.
void markSlices(MixRing& ring, int64_t fromSlice, int64_t toSlice) {
    const SampleFormat format{2, 4, 48'000, true};
    std::vector<float> frames(2 * replaySliceFrames);
    for (int64_t slice = fromSlice; slice < toSlice; ++slice) {
        const float mark = static_cast<float>(slice % 30'000 + 1) / 32767.0f + 1e-7f;
        for (float& v : frames)
            v = mark;
        ring.mix(sliceSoundPosition(slice), replaySliceFrames, format,
                 reinterpret_cast<const uint8_t*>(frames.data()));
    }
}

struct Appended {
    int64_t slice;  // -1: the store was emptied here
    int picture;    // the pass that took it
    int64_t soundPosition;
    int16_t firstSample;
};

// Passes of the worker's loop at these times, each with a picture of its own: what reaches the
// store, from which part of the sound line. The sound of the first `marked` slices, and of five
// slices after a clear, has arrived.
struct PassLog {
    std::vector<Appended> appended;
    size_t mostWaiting = 0;
};
PassLog runPasses(bool sound, const std::vector<int64_t>& passTimes, int64_t marked) {
    MixRing ring;
    markSlices(ring, 0, marked);
    PendingSlices pending(sound);
    PassLog run;
    std::vector<int16_t> samples(2 * replaySliceFrames);
    int64_t nextStep = 0;
    int pass = 0;
    for (const int64_t elapsed : passTimes) {
        const StepPlan plan = planSteps(elapsed, nextStep);
        if (plan.wait) continue;
        if (plan.clear) {
            run.appended.push_back({-1, -1, 0, 0});
            pending.restart(plan.first);
            ring.moveReadPosition(sliceSoundPosition(plan.first));
            markSlices(ring, plan.first, plan.first + 5);
        }
        const auto picture = std::make_shared<const std::vector<uint8_t>>(1, static_cast<uint8_t>(pass));
        pending.takeSteps(plan.first, plan.last, picture, [&](const PendingSlices::Slice& slice) {
            const int64_t position = ring.readPosition();
            int16_t first = 0;
            if (sound) {
                ring.read(replaySliceFrames, samples.data());
                first = samples[0];
            }
            run.appended.push_back({slice.index, (*slice.picture)[0], position, first});
        });
        run.mostWaiting = std::max(run.mostWaiting, pending.size());
        nextStep = plan.last + 1;
        ++pass;
    }
    return run;
}

TEST(ReplaySoundLag, EverySliceReachesTheStoreOnceWithItsOwnPictureAndItsOwnSound) {
    constexpr int64_t step = replayStepTime;
    // On time, a look too early, 4 late (one picture for 5 steps), on time again: steps 0 … 11.
    const std::vector<int64_t> passTimes{0,        step,     2 * step,  2 * step + 10, 3 * step,
                                         8 * step, 9 * step, 10 * step, 11 * step};
    const int picturesOfSteps[] = {0, 1, 2, 3, 4, 4, 4, 4, 4, 5, 6, 7};
    for (const bool sound : {true, false}) {
        SCOPED_TRACE(sound ? "with sound" : "without sound");
        const PassLog run = runPasses(sound, passTimes, 12);
        const int64_t lag = sound ? replaySoundLagSteps : 0;
        // With sound the last three steps' slices still wait for theirs.
        ASSERT_EQ(run.appended.size(), static_cast<size_t>(12 - lag));
        for (size_t k = 0; k < run.appended.size(); ++k) {
            const Appended& a = run.appended[k];
            EXPECT_EQ(a.slice, static_cast<int64_t>(k));
            EXPECT_EQ(a.picture, picturesOfSteps[k]) << "slice " << k;
            if (sound) {
                EXPECT_EQ(a.soundPosition, sliceSoundPosition(a.slice));
                EXPECT_EQ(a.firstSample, static_cast<int16_t>(k + 1)) << "slice " << k;
            }
        }
        // Between passes only the lag's pictures wait, even after a late pass.
        EXPECT_EQ(run.mostWaiting, static_cast<size_t>(lag));
    }
}

TEST(ReplaySoundLag, AfterALongSleepTheBufferStartsAfreshWithTheSoundOfItsNewSlices) {
    constexpr int64_t step = replayStepTime;
    const std::vector<int64_t> passTimes{0,          step,       2 * step,   3 * step,   4 * step,
                                         705 * step, 706 * step, 707 * step, 708 * step, 709 * step};
    const PassLog run = runPasses(true, passTimes, 5);
    // 0 and 1, the clear, then 705 and 706: slices 2 … 4 waited for sound when the sleep began
    // and are dropped with the rest.
    ASSERT_EQ(run.appended.size(), 5u);
    EXPECT_EQ(run.appended[2].slice, -1);
    for (size_t k : {3u, 4u}) {
        const Appended& a = run.appended[k];
        const int64_t slice = 705 + static_cast<int64_t>(k) - 3;
        EXPECT_EQ(a.slice, slice);
        EXPECT_EQ(a.picture, static_cast<int>(k) + 2);  // taken by the passes of steps 705, 706
        EXPECT_EQ(a.soundPosition, sliceSoundPosition(slice));
        EXPECT_EQ(a.firstSample, static_cast<int16_t>(slice % 30'000 + 1));
    }
}

}  // namespace
}  // namespace vexa
