#pragma once
#include "recorder/frame_grid.h"
#include "recorder/mix_ring.h"

#include <algorithm>
#include <cstdint>
#include <deque>

// A picture stands for at most 60 slots (8 half seconds in the reserve), however long the
// capture stalled. The sound of the slots it does not fill is left out of that output, so
// that picture and sound stay the same length.
namespace vexa {

// 48 kHz positions [from, to).
struct SoundSpan {
    int64_t from = 0;
    int64_t to = 0;
    bool empty() const { return to <= from; }
    friend bool operator==(const SoundSpan&, const SoundSpan&) = default;
};

// The copies fill the slots from the picture's first slot on; the rest of its span goes.
SoundSpan droppedSound(const GridFrame& frame, int32_t frameRate);

constexpr int64_t reserveSlotTime = 5'000'000;  // the reserve shows two pictures a second
constexpr int64_t reserveSlotFrames = 24'000;
constexpr uint32_t maxReserveCopies = 8;

// What the reserve does with a picture taken at `timestamp`.
struct ReservePicture {
    bool due = false;             // the picture starts a half second not yet shown
    uint32_t copies = 0;          // half seconds it stands for
    int64_t nextReserveSlot = 0;  // the half second the next reserve picture is due for
    SoundSpan dropped;            // half seconds it cannot fill, as sound positions
};
ReservePicture reservePicture(int64_t timestamp, int64_t nextReserveSlot);

// The MP4 path feeds its sink writer sound before the due picture is taken; after a stall it
// stops at the picture's first slot, so the reserve learns what to leave out before the sound
// of those slots arrives.
int64_t soundTargetBeforeFrame(int64_t elapsed, int64_t nextSlot, int32_t frameRate);

// The spans one output leaves out, in order of position.
class SoundCuts {
public:
    void add(SoundSpan span) {
        if (!span.empty()) spans_.push_back(span);
    }
    bool empty() const { return spans_.empty(); }

    // Hands `keep` every part of `block` outside the spans, each as a block of its own; spans the
    // block has passed are forgotten.
    template <typename Keep> void forEachKept(const SoundBlock& block, Keep&& keep) {
        const int64_t end = block.position + block.frames;
        int64_t at = block.position;
        while (at < end) {
            while (!spans_.empty() && spans_.front().to <= at)
                spans_.pop_front();
            if (!spans_.empty() && spans_.front().from <= at) {
                at = std::min(end, spans_.front().to);
                continue;
            }
            const int64_t stop = spans_.empty() ? end : std::min(end, spans_.front().from);
            keep(SoundBlock{block.samples + (at - block.position) * 2, static_cast<uint32_t>(stop - at), at});
            at = stop;
        }
        while (!spans_.empty() && spans_.front().to <= end)
            spans_.pop_front();
    }

private:
    std::deque<SoundSpan> spans_;
};

}  // namespace vexa
