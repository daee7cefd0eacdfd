#pragma once
#include "recorder/geometry.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

// The replay buffer's fixed shape: ten 100-ms slices a second, a minute of them, and the size of
// its pictures. No system calls.
namespace vexa {

constexpr int64_t replayStepTime = 1'000'000;  // 100 ms in 100-ns units
constexpr int32_t replayFramesPerSecond = 10;
constexpr uint32_t replayMaxSlices = 600;      // 60 s
constexpr uint32_t replaySliceFrames = 4'800;  // 48 kHz stereo frames of sound per slice
constexpr uint32_t replaySliceBytes = replaySliceFrames * 4;
constexpr int replayJpegQuality = 70;
// A slice's sound is read this many steps after its picture: its 100 ms and then 200 ms more,
// as a packet still on its way when its place is read would be lost as silence.
constexpr int64_t replaySoundLagSteps = 3;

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

// Where the sound ring reads the sound of slice `slice`: its 100 ms from the start.
constexpr int64_t sliceSoundPosition(int64_t slice) {
    return slice * replaySliceFrames;
}

// The slice that step `step` makes whole: with sound, the one whose sound has had its 200 ms
// to arrive; without, the step's own. None while the run (or the run after a clear starting
// at `firstSlice`) is still younger than the lag.
std::optional<int64_t> sliceCompletedAt(int64_t step, int64_t firstSlice, bool sound);

// Pictures waiting for their slice's sound, oldest first; repeated steps share one picture.
class PendingSlices {
public:
    using Picture = std::shared_ptr<const std::vector<uint8_t>>;
    struct Slice {
        int64_t index = 0;
        Picture picture;
    };

    explicit PendingSlices(bool sound) : sound_(sound) {}

    // Forgets what waits; the next slice taken is `firstSlice`.
    void restart(int64_t firstSlice);
    // Steps first … last took `picture`: each waits as its own slice, and every slice those
    // steps make whole goes to `append`, oldest first.
    template <typename Append>
    void takeSteps(int64_t first, int64_t last, const Picture& picture, Append&& append) {
        for (int64_t step = first; step <= last; ++step) {
            push(step, picture);
            while (std::optional<Slice> whole = takeWhole(step))
                append(*whole);
        }
    }

    size_t size() const { return waiting_.size(); }

private:
    void push(int64_t step, Picture picture);
    std::optional<Slice> takeWhole(int64_t step);

    std::deque<Slice> waiting_;
    int64_t firstSlice_ = 0;
    bool sound_;
};

}  // namespace vexa
