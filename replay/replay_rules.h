#pragma once
#include "recorder/geometry.h"

#include <cstdint>

// The replay buffer's fixed shape: ten 100-ms slices a second, a minute of them, and the size of
// its pictures. No system calls.
namespace vexa {

constexpr int64_t replayStepTime = 1'000'000;  // 100 ms in 100-ns units
constexpr int32_t replayFramesPerSecond = 10;
constexpr uint32_t replayMaxSlices = 600;     // 60 s
constexpr uint32_t replaySliceFrames = 4'800;  // 48 kHz stereo frames of sound per slice
constexpr uint32_t replaySliceBytes = replaySliceFrames * 4;
constexpr int replayJpegQuality = 70;

// The picture size for a monitor of width × height: fitted into 1280 × 720 (960 × 540 with eco)
// by its long side, never enlarged, even dimensions.
Size replayFrameSize(int32_t width, int32_t height, bool eco);

// What one pass of the step loop does, `elapsed` (100 ns) after the start with `nextStep` the
// first step not taken yet.
struct StepPlan {
    bool wait = false;   // no new step is due: sleep 10 ms and look again
    bool clear = false;  // more than a minute was missed: empty the store, sound read from `first`
    int64_t first = 0;   // the steps first … last all take this pass's picture
    int64_t last = 0;
};
StepPlan planSteps(int64_t elapsed, int64_t nextStep);

}  // namespace vexa
