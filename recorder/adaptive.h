#pragma once
#include <cstdint>

// Adaptive mode: halve the recording rate while the game (or our own capture) suffers.
namespace vexa {

struct AdaptiveState {
    bool halfRate = false;
    int32_t overStreak = 0;
    int32_t goodStreak = 0;
    int64_t peakGameRate = 0;
    bool presentsSeen = false;
};

// What one check sees over its interval (more than a second of wall time).
struct AdaptiveSample {
    int64_t interval = 0;           // 100-ns units since the last check
    uint64_t presents = 0;          // the game's presents, read and reset
    uint64_t duplicatedFrames = 0;  // desktop duplication frames, read and reset
    int64_t busyTime = 0;           // time spent producing frames
    int64_t lateSlots = 0;          // slots skipped, at most 99 per picture
    bool tracksProcess = false;     // a game process is tracked
};

// Applies one check; returns the frame rate to publish.
int32_t adaptiveCheck(AdaptiveState& state, const AdaptiveSample& sample, int32_t frameRate);

}  // namespace vexa
