// Picture and sound stay the same length in every output, however long the capture stalls.
#include "recorder/avi_split.h"
#include "recorder/frame_grid.h"
#include "recorder/mix_ring.h"
#include "recorder/mp4_types.h"
#include "recorder/session_outcome.h"
#include "recorder/sound_cuts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace vexa {
namespace {

std::vector<std::pair<int64_t, uint32_t>> keptParts(SoundCuts& cuts, int64_t position, uint32_t frames) {
    std::vector<int16_t> samples(size_t{frames} * 2);
    for (uint32_t i = 0; i < frames; ++i)
        samples[2 * i] = static_cast<int16_t>(i);
    std::vector<std::pair<int64_t, uint32_t>> parts;
    cuts.forEachKept(SoundBlock{samples.data(), frames, position}, [&](const SoundBlock& part) {
        // The part's samples are the block's own at that position.
        EXPECT_EQ(part.samples[0], static_cast<int16_t>(part.position - position));
        parts.emplace_back(part.position, part.frames);
    });
    return parts;
}

TEST(SoundCuts, BlocksLoseExactlyTheCutPositions) {
    using Parts = std::vector<std::pair<int64_t, uint32_t>>;
    struct Case {
        const char* what;
        std::vector<SoundSpan> spans;
        int64_t position;
        uint32_t frames;
        Parts kept;
    };
    const Case cases[] = {
        {"no cut", {}, 0, 4096, {{0, 4096}}},
        {"cut after the block", {{5000, 6000}}, 0, 4096, {{0, 4096}}},
        {"cut touching the block's end", {{4096, 6000}}, 0, 4096, {{0, 4096}}},
        {"cut inside", {{1000, 2000}}, 0, 4096, {{0, 1000}, {2000, 2096}}},
        {"cut over the start", {{0, 1600}}, 1000, 1024, {{1600, 424}}},
        {"block inside a cut", {{0, 96'000}}, 4096, 4096, {}},
        {"two cuts in one block", {{100, 200}, {300, 4000}}, 0, 4096, {{0, 100}, {200, 100}, {4000, 96}}},
        {"cut already passed", {{0, 100}}, 200, 100, {{200, 100}}},
        {"empty span", {{500, 500}}, 0, 1024, {{0, 1024}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoundCuts cuts;
        for (const SoundSpan& span : c.spans)
            cuts.add(span);
        EXPECT_EQ(keptParts(cuts, c.position, c.frames), c.kept);
    }
    // A cut that ends inside a block is forgotten once passed; one that reaches beyond stays.
    SoundCuts cuts;
    cuts.add({1000, 3000});
    cuts.add({9000, 10'000});
    EXPECT_EQ(keptParts(cuts, 0, 2048), (Parts{{0, 1000}}));
    EXPECT_EQ(keptParts(cuts, 2048, 8000), (Parts{{3000, 6000}, {10'000, 48}}));
    EXPECT_TRUE(cuts.empty());
}

TEST(SoundCuts, CappedPicturesAndTheReserveLeaveOutTheirUnfilledSlots) {
    // 30 fps, a 5 s stall after slot 90: 150 slots, 60 copies, slots 151 to 240 dropped.
    const GridFrame stalled = nextGridFrame(80'000'000 + 1, 91, 30, false);
    ASSERT_EQ(stalled.copies, 60u);
    EXPECT_EQ(droppedSound(stalled, 30), (SoundSpan{151 * 1600, 241 * 1600}));
    EXPECT_TRUE(droppedSound(nextGridFrame(5'333'400, 1, 30, false), 30).empty());  // 16 copies fill it
    EXPECT_TRUE(droppedSound(firstGridFrame(15, true), 15).empty());

    struct Case {
        int64_t timestamp, nextReserveSlot;
        bool due;
        uint32_t copies;
        int64_t next;
        SoundSpan dropped;
    };
    const Case cases[] = {
        {0, 0, true, 1, 1, {}},
        {4'999'999, 1, false, 0, 1, {}},
        {5'000'000, 1, true, 1, 2, {}},
        {12'000'000, 1, true, 2, 3, {}},  // a late picture fills the half second it skipped
        {40'000'000, 1, true, 8, 9, {}},  // eight half seconds: still all filled
        {75'000'000, 1, true, 8, 16, {9 * 24'000, 16 * 24'000}},  // a 7 s gap
    };
    for (const Case& c : cases) {
        const ReservePicture p = reservePicture(c.timestamp, c.nextReserveSlot);
        EXPECT_EQ(p.due, c.due) << c.timestamp;
        EXPECT_EQ(p.copies, c.copies) << c.timestamp;
        EXPECT_EQ(p.nextReserveSlot, c.next) << c.timestamp;
        EXPECT_EQ(p.dropped, c.dropped) << c.timestamp;
    }
}

// Pictures captured a little after each due slot, with the capture held up after some of them.
struct StallRun {
    const char* what;
    int32_t rate;
    bool halfRate;
    int64_t length;                                  // recorded time, 100 ns
    std::vector<std::pair<size_t, int64_t>> stalls;  // after picture i, the next one comes this late
};

std::vector<std::pair<int64_t, GridFrame>> capture(const StallRun& run) {
    std::vector<std::pair<int64_t, GridFrame>> frames{{0, firstGridFrame(run.rate, run.halfRate)}};
    for (;;) {
        int64_t elapsed = slotStart(frames.back().second.nextSlot, run.rate) + 20'000;
        for (const auto& [after, length] : run.stalls) {
            if (after == frames.size() - 1) elapsed += length;
        }
        if (elapsed > run.length) return frames;
        frames.emplace_back(elapsed,
                            nextGridFrame(elapsed, frames.back().second.nextSlot, run.rate, run.halfRate));
    }
}

const StallRun runs[] = {
    {"no stall at 30", 30, false, 50'000'000, {}},
    {"0.5 s at 30", 30, false, 50'000'000, {{20, 5'000'000}}},
    {"5 s at 30", 30, false, 120'000'000, {{90, 50'000'000}}},
    {"5 s at 15", 15, false, 120'000'000, {{45, 50'000'000}}},
    {"5 s at half rate", 30, true, 120'000'000, {{40, 50'000'000}}},
    {"3.9 s at 15 (no cap)", 15, false, 120'000'000, {{30, 39'000'000}}},
    {"two stalls and a minute", 30, false, 900'000'000, {{10, 70'000'000}, {300, 600'000'000}}},
    {"7 s at 15, half rate", 15, true, 150'000'000, {{1, 70'000'000}}},
};

// Counts what an output keeps: sound through its cuts; each cut must lie ahead of the sound
// already written, or that sound could not be taken back.
struct Output {
    SoundCuts cuts;
    int64_t keptSound = 0;
    int64_t videoUnits = 0;  // slots (AVI, pipe) or half seconds (reserve)
    void take(const SoundBlock& block) {
        cuts.forEachKept(block, [&](const SoundBlock& part) { keptSound += part.frames; });
    }
    void cut(SoundSpan span, const MixRing& ring) {
        if (!span.empty()) {
            EXPECT_GE(span.from, ring.readPosition());
        }
        cuts.add(span);
    }
};

TEST(StallSync, AviPictureAndSoundAreEqualInLength) {
    for (const StallRun& run : runs) {
        SCOPED_TRACE(run.what);
        MixRing ring;
        Output avi;
        auto soundTo = [&](int64_t target) {
            readSoundBlocks(ring, target, aviSoundBlockFrames, [&](const SoundBlock& b) { avi.take(b); });
        };
        const auto frames = capture(run);
        for (const auto& [elapsed, frame] : frames) {
            soundTo(soundPositionOfSlot(frame.firstSlot, run.rate));
            avi.videoUnits += frame.copies;
            avi.cut(droppedSound(frame, run.rate), ring);
        }
        soundTo(soundPositionOfSlot(frames.back().second.nextSlot, run.rate));
        EXPECT_EQ(avi.keptSound, soundPositionOfSlot(avi.videoUnits, run.rate));
        EXPECT_TRUE(avi.cuts.empty());
    }
}

TEST(StallSync, PipeAndReserveOfAnNvencRecordingMatchTheirPictures) {
    for (const StallRun& run : runs) {
        SCOPED_TRACE(run.what);
        MixRing ring;
        Output pipe, reserve;
        int64_t nextReserveSlot = 0;
        auto soundTo = [&](int64_t time) {
            readSoundBlocks(ring, soundPositionOfTime(time), pipeSoundBlockFrames, [&](const SoundBlock& b) {
                reserve.take(b);
                pipe.take(b);
            });
        };
        const auto frames = capture(run);
        for (const auto& [elapsed, frame] : frames) {
            const ReservePicture picture = reservePicture(frame.timestamp, nextReserveSlot);
            if (picture.due) {
                reserve.videoUnits += picture.copies;
                reserve.cut(picture.dropped, ring);
                nextReserveSlot = picture.nextReserveSlot;
            }
            pipe.videoUnits += frame.copies;
            pipe.cut(droppedSound(frame, run.rate), ring);
            soundTo(frame.timestamp - soundLagTime);
        }
        soundTo(frames.back().second.endTime);
        // The grid's end in 100 ns rounds down by less than one sample.
        EXPECT_NEAR(pipe.keptSound, soundPositionOfSlot(pipe.videoUnits, run.rate), 1);
        EXPECT_LE(std::abs(reserve.keptSound - reserve.videoUnits * reserveSlotFrames), reserveSlotFrames);
    }
}

TEST(StallSync, ReserveOfASinkWriterRecordingMatchesItsPictures) {
    for (const StallRun& run : runs) {
        SCOPED_TRACE(run.what);
        MixRing ring;
        Output reserve;
        int64_t sinkWriterSound = 0;
        int64_t nextReserveSlot = 0;
        int64_t nextSlot = 0;
        auto soundTo = [&](int64_t target, bool final) {
            readSinkWriterSound(ring, target, final, [&](const SoundBlock& b, SampleTiming) {
                sinkWriterSound += b.frames;
                reserve.take(b);
            });
        };
        const auto frames = capture(run);
        for (const auto& [elapsed, frame] : frames) {
            if (nextSlot > 0) soundTo(soundTargetBeforeFrame(elapsed, nextSlot, run.rate), false);
            const ReservePicture picture = reservePicture(frame.timestamp, nextReserveSlot);
            if (picture.due) {
                reserve.videoUnits += picture.copies;
                reserve.cut(picture.dropped, ring);
                nextReserveSlot = picture.nextReserveSlot;
            }
            nextSlot = frame.nextSlot;
        }
        const int64_t end = frames.back().second.endTime;
        soundTo(soundPositionOfTime(end), true);
        // The sink writer's pictures carry their own times: it keeps every sample.
        EXPECT_EQ(sinkWriterSound, soundPositionOfTime(end));
        EXPECT_LE(std::abs(reserve.keptSound - reserve.videoUnits * reserveSlotFrames), reserveSlotFrames);
    }
}

TEST(StallSync, SoundBeforeAPictureWaitsOnlyAfterAStall) {
    // On time or a little late the sink writer hears up to 62.5 ms ago; after a stall no further
    // than the picture about to be taken.
    EXPECT_EQ(soundTargetBeforeFrame(3'400'000, 10, 30), sinkWriterSoundTarget(3'400'000));
    EXPECT_EQ(soundTargetBeforeFrame(3'900'000, 10, 30), sinkWriterSoundTarget(3'900'000));
    EXPECT_EQ(soundTargetBeforeFrame(53'400'000, 10, 30), 16'000);
}

TEST(AviSplit, SplitsOnlyPastEitherLimit) {
    const AviSplitLimits limits;
    EXPECT_FALSE(mustSplit(1'800'000'000, 8'000'000, limits));
    EXPECT_TRUE(mustSplit(1'800'000'001, 0, limits));
    EXPECT_TRUE(mustSplit(224, 8'000'016, limits));
}

TEST(SessionOutcome, HintsAndTheFileFollowWhatWasRecorded) {
    const std::wstring avi = aviFallbackHint, partial = partialFileHint;
    struct Case {
        const char* what;
        SessionEnd end;
        std::wstring hints;
        bool deleteFile, clearPath;
    };
    // mp4ThroughWindows, failed, haveFile, comFailed, framesRecorded, mediaStarted
    const Case cases[] = {
        {"success", {true, false, true, false, true, true}, L"", false, false},
        {"MP4 fails before its file exists", {true, true, false, false, false, false}, L"", false, false},
        {"COM fails", {true, true, false, true, false, false}, avi, false, false},
        {"Media Foundation fails before a frame reached it",
         {true, true, true, false, false, true},
         avi,
         true,
         true},
        {"Media Foundation never started", {true, true, true, false, false, false}, avi, true, true},
        {"MP4 fails after frames were written", {true, true, true, false, true, true}, partial, false, true},
        {"AVI fails before a frame", {false, true, true, false, false, false}, L"", true, true},
        {"AVI fails after frames", {false, true, true, false, true, false}, partial, false, true},
        {"FFmpeg fails after frames", {false, true, true, false, true, false}, partial, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SessionOutcome outcome = sessionOutcome(c.end);
        EXPECT_EQ(outcome.hints, c.hints);
        EXPECT_EQ(outcome.deleteFile, c.deleteFile);
        EXPECT_EQ(outcome.clearPath, c.clearPath);
    }
}

}  // namespace
}  // namespace vexa
