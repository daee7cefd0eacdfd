// Cost of mixing and reading sound: two 48 kHz float stereo sources delivering 10 ms packets,
// read back as the AVI path reads (blocks of at most 4096 frames, once per picture at 15 fps).
// Prints the processor time per recorded second and as a share of one core.
#include "recorder/mix_ring.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

int main() {
    using namespace vexa;
    constexpr int seconds = 120;
    constexpr uint32_t packetFrames = 480;
    const SampleFormat format{2, 4, 48'000, true};
    std::vector<float> tone(packetFrames * 2), noise(packetFrames * 2);
    for (uint32_t i = 0; i < packetFrames; ++i) {
        tone[2 * i] = tone[2 * i + 1] =
            0.4f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * i / 48'000.0));
        noise[2 * i] = noise[2 * i + 1] = 0.1f * static_cast<float>((i * 7919 % 200) / 100.0 - 1.0);
    }

    std::vector<double> perSecondMicros;
    for (int run = 0; run < 5; ++run) {
        MixRing ring;
        int64_t checksum = 0;
        const auto begin = std::chrono::steady_clock::now();
        const int64_t packets = seconds * 100;
        for (int64_t p = 0; p < packets; ++p) {
            const int64_t position = p * packetFrames;
            ring.mix(position, packetFrames, format, reinterpret_cast<const uint8_t*>(tone.data()));
            ring.mix(position + 7, packetFrames, format, reinterpret_cast<const uint8_t*>(noise.data()));
            // A picture every 66.7 ms takes the sound up to its slot.
            if (p % 7 == 6) {
                readSoundBlocks(ring, position - 2'400, aviSoundBlockFrames, [&](const SoundBlock& block) {
                    checksum += block.samples[block.frames - 1];
                });
            }
        }
        const double micros =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count();
        perSecondMicros.push_back(micros / seconds);
        if (checksum == 42) std::puts("");  // keeps the reads from being optimised away
    }
    std::sort(perSecondMicros.begin(), perSecondMicros.end());
    const double median = perSecondMicros[perSecondMicros.size() / 2];
    std::printf("sound mixing and reading, two 48 kHz stereo sources: %.1f us per recorded second "
                "(%.3f %% of one core; target well under 1 %%)\n",
                median, median / 10'000.0);
    return 0;
}
