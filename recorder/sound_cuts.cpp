#include "recorder/sound_cuts.h"

#include "recorder/mp4_types.h"

namespace vexa {

SoundSpan droppedSound(const GridFrame& frame, int32_t frameRate) {
    const int64_t filledUntil = frame.firstSlot + frame.copies;
    if (filledUntil >= frame.nextSlot) return {};
    return {soundPositionOfSlot(filledUntil, frameRate), soundPositionOfSlot(frame.nextSlot, frameRate)};
}

ReservePicture reservePicture(int64_t timestamp, int64_t nextReserveSlot) {
    ReservePicture picture;
    const int64_t slot = timestamp / reserveSlotTime;
    picture.nextReserveSlot = nextReserveSlot;
    if (slot < nextReserveSlot) return picture;
    picture.due = true;
    const int64_t span = slot - nextReserveSlot + 1;
    picture.copies = static_cast<uint32_t>(std::min<int64_t>(span, maxReserveCopies));
    picture.nextReserveSlot = slot + 1;
    if (span > maxReserveCopies)
        picture.dropped = {(nextReserveSlot + maxReserveCopies) * reserveSlotFrames,
                           (slot + 1) * reserveSlotFrames};
    return picture;
}

int64_t soundTargetBeforeFrame(int64_t elapsed, int64_t nextSlot, int32_t frameRate) {
    return std::min(sinkWriterSoundTarget(elapsed), soundPositionOfSlot(nextSlot, frameRate));
}

}  // namespace vexa
