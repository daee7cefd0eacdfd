#include "recorder/session_outcome.h"

namespace vexa {

SessionOutcome sessionOutcome(const SessionEnd& end) {
    SessionOutcome outcome;
    if (!end.failed) return outcome;
    // The AVI mode helps only where Media Foundation never got to write a frame.
    if (end.mp4ThroughWindows && (end.haveFile || end.comFailed) &&
        (!end.framesRecorded || !end.mediaStarted))
        outcome.hints += aviFallbackHint;
    if (end.haveFile) {
        if (end.framesRecorded) {
            outcome.hints += partialFileHint;
        } else {
            outcome.deleteFile = true;
        }
        outcome.clearPath = true;
    }
    return outcome;
}

}  // namespace vexa
