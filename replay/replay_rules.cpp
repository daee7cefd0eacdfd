/*
 * Does the replay buffer's arithmetic without touching clock, screen or devices: picture size,
 * which steps are due, and when a waiting picture may leave the queue. Steps and slices share one
 * numbering from the start of the run.
 */
#include "replay/replay_rules.h"

#include <algorithm>
#include <utility>

namespace vexa {

namespace {

int32_t scaledSide(int32_t side, double scale) {
    // Rounds to nearest, then down to even, with 2 as the least: 0 or a negative side gives 2.
    auto scaled = static_cast<int32_t>(std::max(side, 0) * scale + 0.5);
    scaled &= ~1;
    return scaled == 0 ? 2 : scaled;
}

}  // namespace

Size replayFrameSize(int32_t width, int32_t height, bool eco) {
    const double boxWidth = eco ? 960 : 1280;
    const double boxHeight = eco ? 540 : 720;
    // The box turns with the monitor: 1080 × 1920 becomes 720 × 1280.
    const int32_t shorter = std::min(width, height);
    const int32_t longer = std::max(width, height);
    // A side of 0 sets no limit (the division would give infinity).
    double scale = 1.0;
    if (shorter > 0) scale = std::min(scale, boxHeight / shorter);
    if (longer > 0) scale = std::min(scale, boxWidth / longer);
    return {scaledSide(width, scale), scaledSide(height, scale)};
}

StepPlan planSteps(int64_t elapsed, int64_t nextStep) {
    const int64_t n = elapsed / replayStepTime;
    StepPlan plan;
    if (n < nextStep) {
        plan.wait = true;
        return plan;
    }
    // Exactly 600 steps behind is still caught up; at 601 just the current step is taken.
    if (n - nextStep > static_cast<int64_t>(replayMaxSlices)) {
        plan.clear = true;
        plan.first = plan.last = n;
        return plan;
    }
    plan.first = nextStep;
    plan.last = n;
    return plan;
}

std::optional<int64_t> sliceCompletedAt(int64_t step, int64_t firstSlice, bool sound) {
    const int64_t slice = sound ? step - replaySoundLagSteps : step;
    if (slice < firstSlice) return std::nullopt;
    return slice;
}

void PendingSlices::restart(int64_t firstSlice) {
    waiting_.clear();
    firstSlice_ = firstSlice;
}

void PendingSlices::push(int64_t step, Picture picture) {
    waiting_.push_back({step, std::move(picture)});
}

std::optional<PendingSlices::Slice> PendingSlices::takeWhole(int64_t step) {
    const std::optional<int64_t> whole = sliceCompletedAt(step, firstSlice_, sound_);
    // After restart(700) with sound, steps 700 to 702 release nothing and step 703 releases slice
    // 700.
    if (!whole || waiting_.empty() || waiting_.front().index > *whole) return std::nullopt;
    Slice slice = std::move(waiting_.front());
    waiting_.pop_front();
    return slice;
}

}  // namespace vexa
