#include "recorder/frame_grid.h"

#include <algorithm>

namespace vexa {

GridFrame firstGridFrame(int32_t frameRate, bool halfRate) {
    GridFrame frame;
    const int64_t step = halfRate ? 2 : 1;
    frame.nextSlot = step;
    frame.endTime = slotStart(step, frameRate);
    frame.copies = static_cast<uint32_t>(step);
    return frame;
}

GridFrame nextGridFrame(int64_t elapsed, int64_t nextSlot, int32_t frameRate, bool halfRate) {
    GridFrame frame;
    frame.firstSlot = nextSlot;
    const int64_t step = halfRate ? 2 : 1;
    const int64_t slot = std::max(elapsed * frameRate / 10'000'000, nextSlot);
    frame.skipped = slot - nextSlot;
    frame.timestamp = slotStart(slot, frameRate);
    frame.nextSlot = slot + step;
    frame.endTime = slotStart(frame.nextSlot, frameRate);
    frame.copies = static_cast<uint32_t>(std::min<int64_t>(frame.skipped + step, maxCopies));
    return frame;
}

int32_t pollSleepMilliseconds(int64_t elapsed, int64_t due) {
    const int64_t remaining = due - elapsed;
    return static_cast<int32_t>(std::clamp<int64_t>(remaining / 10'000, 1, 6));
}

}  // namespace vexa
