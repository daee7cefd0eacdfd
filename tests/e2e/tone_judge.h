#pragma once
// The judge of a 1 kHz tone the microphone was given, as the recorder and the replay buffer
// must keep it: gtest assertions on the recorded sound against the monitor capture.
#include "judge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace judge {

inline constexpr int loudTone = 6000;           // the tone plays at half scale
inline constexpr int64_t toneEndMargin = 4800;  // 100 ms kept away from the tone's ends

// Every 5 ms of the tone between `toneStart` and `toneEnd` carries it once, wherever the
// microphone was given it whole: no gap, no stretch laid over itself. Under load the player and
// the sound server break the tone themselves now and then; the monitor capture `given` shows
// those breaks, which no recorder could mend.
inline void expectToneWhole(const std::vector<int16_t>& samples, int64_t toneStart, int64_t toneEnd,
                            const std::vector<int16_t>& given) {
    const int64_t givenStart = firstLoudFrame(given, loudTone);
    const int64_t givenEnd = endOfLoudFrames(given, loudTone);
    ASSERT_GT(givenStart, 0) << "the monitor capture holds no tone";
    for (int channel : {0, 1}) {
        const ToneWholeness recorded =
            toneWholeness(samples, channel, toneStart + toneEndMargin, toneEnd - toneEndMargin);
        const ToneWholeness reference =
            toneWholeness(given, channel, givenStart + toneEndMargin, givenEnd - toneEndMargin);
        // A tone broken everywhere on its way in would excuse everything: such a run proves nothing.
        ASSERT_LT(reference.brokenShare(), 0.01)
            << "channel " << channel
            << ": the microphone's own sound is broken: " << describe(reference.stretches);
        const std::vector<BrokenStretch> own =
            notIn(recorded.stretches, reference.stretches, toneStart - givenStart, 1'200);
        EXPECT_TRUE(own.empty()) << "channel " << channel << ": " << recorded.broken << " of "
                                 << recorded.windows << " windows broken, tone RMS "
                                 << static_cast<int>(recorded.toneRms) << ": " << describe(own)
                                 << "; the microphone's own sound: "
                                 << (reference.stretches.empty() ? "whole" : describe(reference.stretches));
    }
}

}  // namespace judge
