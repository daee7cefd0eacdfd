#include "recorder/adaptive.h"

#include <algorithm>

namespace vexa {

int32_t adaptiveCheck(AdaptiveState& state, const AdaptiveSample& sample, int32_t frameRate) {
    const int64_t interval = std::max<int64_t>(sample.interval, 1);
    const int64_t busyPercent = sample.busyTime * 100 / interval;

    // Presents are the best measure; without them the desktop's update rate stands in for a
    // tracked game whose presents were never seen (no tracing right).
    bool haveMeasure = true;
    uint64_t measure = 0;
    if (sample.presents > 0) {
        measure = sample.presents;
        state.presentsSeen = true;
    } else if (state.presentsSeen || !sample.tracksProcess) {
        haveMeasure = false;
    } else {
        measure = sample.duplicatedFrames;
    }

    bool gameSuffers = false;
    if (haveMeasure) {
        const auto rate = static_cast<int64_t>(measure * 10'000'000 / static_cast<uint64_t>(interval));
        if (rate >= 10) {
            state.peakGameRate = std::max(state.peakGameRate, rate);
            gameSuffers = state.peakGameRate > 19 && rate * 4 < state.peakGameRate * 3;
        } else {
            gameSuffers = state.peakGameRate > 19 && rate > 0;
        }
    }

    const bool overload = gameSuffers || busyPercent > 78 || sample.lateSlots > 2;
    if (overload) {
        state.overStreak += 1;
        state.goodStreak = 0;
        if (state.overStreak >= 2) state.halfRate = true;
    } else {
        state.goodStreak += 1;
        state.overStreak = 0;
        if (state.goodStreak >= 4) state.halfRate = false;
    }
    return state.halfRate ? (frameRate + 1) / 2 : frameRate;
}

}  // namespace vexa
