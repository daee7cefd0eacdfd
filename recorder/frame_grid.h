#pragma once
#include <cstdint>

// The fixed grid recordings are paced on: slot k starts at k * 10,000,000 / rate.
namespace vexa {

constexpr int64_t slotStart(int64_t slot, int32_t frameRate) {
    return slot * 10'000'000 / frameRate;
}

// Where one produced picture lands on the grid.
struct GridFrame {
    int64_t firstSlot = 0;  // nextSlot before this picture
    int64_t timestamp = 0;  // media time of the picture
    int64_t skipped = 0;    // slots passed over since the previous picture
    int64_t nextSlot = 0;   // the slot the next picture is due for
    int64_t endTime = 0;    // end of this picture = recorded duration so far
    uint32_t copies = 1;    // grid slots this picture stands for, at most 60
};

constexpr uint32_t maxCopies = 60;

// The first picture: taken at set-up, due for slot 0.
GridFrame firstGridFrame(int32_t frameRate, bool halfRate);

// A later picture captured at `elapsed` when `nextSlot` was due.
GridFrame nextGridFrame(int64_t elapsed, int64_t nextSlot, int32_t frameRate, bool halfRate);

// How long the loop may sleep before the due slot: 1 to 6 ms.
int32_t pollSleepMilliseconds(int64_t elapsed, int64_t due);

// 48 kHz sample position where a grid slot starts.
constexpr int64_t soundPositionOfSlot(int64_t slot, int32_t frameRate) {
    return slot * 48'000 / frameRate;
}

}  // namespace vexa
