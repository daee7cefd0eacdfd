/*
 * Checks how captured sound packets become one continuous 48 kHz, 16-bit stereo stream.
 * acceptMixFormat turns a device's format into a SampleFormat, placePacket chooses a position for
 * each packet from its stamp and the source's track, and takePacket does this and mixes the
 * samples into a MixRing. The ring adds sources together, and reading takes frames out and moves
 * its read position on, so the order of mixing and reading matters in these tests. readSoundBlocks
 * cuts what is read into blocks for the writers. Times are in units of 100 ns, and positions count
 * 48 kHz frames from the origin.
 */
#include "recorder/frame_grid.h"
#include "recorder/mix_ring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace vexa {
namespace {

constexpr SampleFormat float48Stereo{2, 4, 48'000, true};
constexpr SampleFormat float48Mono{1, 4, 48'000, true};
constexpr int64_t origin = 1'000'000'000;  // the recording started 100 s after boot

// The zero defaults make an unset tone silent, which synthesize uses for channels without one.
struct Tone {
    double frequency = 0;
    double amplitude = 0;
};

void putSample(uint8_t* at, double v, const SampleFormat& f) {
    if (f.isFloat) {
        const float x = static_cast<float>(v);
        std::memcpy(at, &x, 4);
        return;
    }
    // Full scale is 2^(bits - 1), and the positive end is one step lower: in 16 bits 1.0 rounds to
    // 32768 and is clamped to 32767. Going through signed 32 bits keeps the two's complement form,
    // so -0.5 in 16 bits is -16384 and its low bytes are 00 C0, written lowest first.
    const double scale = std::ldexp(1.0, static_cast<int>(8 * f.bytesPerSample) - 1);
    const double q = std::clamp(std::round(v * scale), -scale, scale - 1);
    const auto bits = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int64_t>(q)));
    for (uint32_t b = 0; b < f.bytesPerSample; ++b)
        at[b] = static_cast<uint8_t>(bits >> (8 * b));
}

// `frames` of the format with one tone per channel (missing channels are silent).
std::vector<uint8_t> synthesize(const SampleFormat& f, uint32_t frames, const std::vector<Tone>& channels) {
    const size_t stride = size_t{f.channels} * f.bytesPerSample;
    std::vector<uint8_t> bytes(frames * stride);
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < f.channels; ++c) {
            const Tone tone = c < channels.size() ? channels[c] : Tone{};
            const double v =
                tone.amplitude * std::sin(2 * std::numbers::pi * tone.frequency * i / f.sampleRate);
            putSample(bytes.data() + i * stride + c * f.bytesPerSample, v, f);
        }
    return bytes;
}

// The three kinds of quiet are the ways a packet can go unheard: muted by the caller, flagged
// silent by the device, or delivered without data. The first two still carry the tone's bytes, so
// a mixer that ignored the mute or the flag would be heard. By default the range [0, 0) is empty
// and nothing is quiet.
struct PacketPlan {
    uint32_t packetFrames = 480;
    std::vector<int64_t> jitter;            // added to each packet's timestamp, cycled
    uint32_t firstQuiet = 0, endQuiet = 0;  // packets [first, end) are not to be heard
    enum Quiet { muted, flaggedSilent, noData } quiet = muted;
};

// Delivers `bytes` as the capture client would: packets with timestamps on the source's own
// clock, each arriving 3 ms after its last frame was captured.
int64_t deliver(MixRing& ring, const SampleFormat& f, const std::vector<uint8_t>& bytes,
                const PacketPlan& plan = {}) {
    const size_t stride = size_t{f.channels} * f.bytesPerSample;
    const auto total = static_cast<uint32_t>(bytes.size() / stride);
    SourceTrack track;
    uint32_t index = 0;
    for (uint32_t first = 0; first < total; first += plan.packetFrames, ++index) {
        // The last packet may be shorter than the others.
        const uint32_t n = std::min(plan.packetFrames, total - first);
        const int64_t jitter = plan.jitter.empty() ? 0 : plan.jitter[index % plan.jitter.size()];
        const bool quiet = index >= plan.firstQuiet && index < plan.endQuiet;
        // The last field is the device's own frame count, which shows the packets as contiguous
        // even when jitter moves their stamps. The stamp is worked out in 64 bits, as first *
        // 10'000'000 passes 32 bits within the first packets.
        CapturedPacket packet{
            bytes.data() + first * stride, n, 0,
            static_cast<uint64_t>(origin + int64_t{first} * 10'000'000 / f.sampleRate + jitter), first};
        if (quiet && plan.quiet == PacketPlan::flaggedSilent) packet.flags = packetSilent;
        if (quiet && plan.quiet == PacketPlan::noData) packet.data = nullptr;
        const int64_t clock = origin + int64_t{first + n} * 10'000'000 / f.sampleRate + 30'000;
        takePacket(ring, f, packet, origin, clock, track, quiet && plan.quiet == PacketPlan::muted);
    }
    // This is where the next packet is expected: 48'000 after one second of sound, whatever the
    // source rate.
    return track.nextPosition;
}

// Reading consumes: a second call continues where this one stopped.
std::vector<int16_t> readAll(MixRing& ring, uint32_t frames) {
    std::vector<int16_t> out(size_t{frames} * 2);
    ring.read(frames, out.data());
    return out;
}

// Amplitude (full scale = 1) of one frequency in a channel, by the Goertzel recurrence.
double toneAmplitude(const std::vector<int16_t>& s, int channel, size_t begin, size_t count,
                     double frequency) {
    // The result is exact when the range holds whole periods. Over 48'000 samples each whole
    // frequency in hertz does, so one test tone does not leak into the measurement of another. The
    // samples are divided by 32'767 because that is what the ring gives for 1.0. The max guards
    // the square root against a tiny negative rounding result.
    const double coeff = 2 * std::cos(2 * std::numbers::pi * frequency / 48'000);
    double s1 = 0, s2 = 0;
    for (size_t n = 0; n < count; ++n) {
        const double s0 = s[2 * (begin + n) + channel] / 32767.0 + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coeff * s1 * s2)) / count;
}

// Sound is not free of zeros, since a sine crosses zero twice a period. The tests therefore allow
// runs of up to two frames and treat a longer one as a gap.
size_t longestZeroRun(const std::vector<int16_t>& s, int channel, size_t begin, size_t end) {
    size_t longest = 0, run = 0;
    for (size_t i = begin; i < end; ++i) {
        run = s[2 * i + channel] == 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// The range counts frames and excludes its end; both channels have to be zero.
bool allZero(const std::vector<int16_t>& s, size_t beginFrame, size_t endFrame) {
    for (size_t i = 2 * beginFrame; i < 2 * endFrame; ++i)
        if (s[i] != 0) return false;
    return true;
}

TEST(MixFormat, AcceptsFloatAndPcmLayoutsOnly) {
    struct Case {
        const char* name;
        MixFormatFields fields;
        std::optional<SampleFormat> expected;
    };
    // The block size is derived from channels and bits, so these cases can fail through the
    // extension size or the sub-format but not through padding. An extension size of 22 is the
    // least that is accepted.
    auto extensible = [](uint16_t channels, uint32_t rate, uint16_t bits, uint16_t cbSize,
                         std::array<uint8_t, 16> sub) {
        return MixFormatFields{waveFormatExtensible,
                               channels,
                               rate,
                               static_cast<uint16_t>(channels * bits / 8),
                               bits,
                               cbSize,
                               sub};
    };
    // One changed byte makes the sub-format neither PCM nor float, although all other fields stay
    // plausible.
    std::array<uint8_t, 16> ac3 = subFormatPcm;
    ac3[0] = 0x92;
    // Float is accepted with 32 bits, and PCM with 16, 24 or 32. The block must be exactly
    // channels * bytes per sample: in the padded case two 16-bit channels need 4 bytes and 8 are
    // given. A rate or channel count of zero is refused, which keeps later divisions by the rate
    // or the frame size valid.
    const Case cases[] = {
        {"float stereo 48k", {waveFormatIeeeFloat, 2, 48'000, 8, 32}, SampleFormat{2, 4, 48'000, true}},
        {"extensible float", extensible(2, 48'000, 32, 22, subFormatIeeeFloat),
         SampleFormat{2, 4, 48'000, true}},
        {"extensible float 5.1 44.1k", extensible(6, 44'100, 32, 22, subFormatIeeeFloat),
         SampleFormat{6, 4, 44'100, true}},
        {"pcm 16", {waveFormatPcm, 2, 44'100, 4, 16}, SampleFormat{2, 2, 44'100, false}},
        {"pcm 24", {waveFormatPcm, 2, 48'000, 6, 24}, SampleFormat{2, 3, 48'000, false}},
        {"pcm 32 mono", {waveFormatPcm, 1, 96'000, 4, 32}, SampleFormat{1, 4, 96'000, false}},
        {"extensible pcm 24", extensible(2, 44'100, 24, 22, subFormatPcm), SampleFormat{2, 3, 44'100, false}},
        {"extensible pcm 24 in 32", extensible(2, 48'000, 32, 22, subFormatPcm),
         SampleFormat{2, 4, 48'000, false}},
        {"float with 16 bits", {waveFormatIeeeFloat, 2, 48'000, 4, 16}, std::nullopt},
        {"float with 64 bits", {waveFormatIeeeFloat, 2, 48'000, 16, 64}, std::nullopt},
        {"pcm 8", {waveFormatPcm, 2, 48'000, 2, 8}, std::nullopt},
        {"extensible too short", extensible(2, 48'000, 32, 21, subFormatIeeeFloat), std::nullopt},
        {"extensible other sub-format", extensible(2, 48'000, 16, 22, ac3), std::nullopt},
        {"adpcm", {2, 2, 48'000, 4, 16}, std::nullopt},
        {"rate 0", {waveFormatIeeeFloat, 2, 0, 8, 32}, std::nullopt},
        {"no channels", {waveFormatIeeeFloat, 0, 48'000, 0, 32}, std::nullopt},
        {"padded block", {waveFormatPcm, 2, 48'000, 8, 16}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(acceptMixFormat(c.fields), c.expected) << c.name;
}

// One second of each format must come out as one second at 48 kHz, with pitch and level kept. In
// the 5.1 case the channels after the second carry a loud 3000 Hz, and that is also the absent
// frequency, so folding them into the output would show at once. Mono has the same tone expected
// on both sides.
TEST(MixRing, DeviceFormatsArriveAsTheirToneAtFortyEightKilohertz) {
    struct Case {
        const char* name;
        SampleFormat format;
        uint32_t packetFrames;
        std::vector<Tone> channels;
        Tone left, right;
        double absent;  // a frequency that must not reach the output
    };
    const Case cases[] = {
        {"48k float stereo",
         float48Stereo,
         480,
         {{1000, 0.5}, {1500, 0.25}},
         {1000, 0.5},
         {1500, 0.25},
         3000},
        {"44.1k 24-bit stereo",
         {2, 3, 44'100, false},
         441,
         {{1000, 0.5}, {750, 0.3}},
         {1000, 0.5},
         {750, 0.3},
         1500},
        {"16 kHz 16-bit mono on both sides",
         {1, 2, 16'000, false},
         160,
         {{440, 0.6}},
         {440, 0.6},
         {440, 0.6},
         1000},
        {"5.1 float: first two channels only",
         {6, 4, 48'000, true},
         480,
         {{1000, 0.4}, {2000, 0.4}, {3000, 0.9}, {3000, 0.9}, {3000, 0.9}, {3000, 0.9}},
         {1000, 0.4},
         {2000, 0.4},
         3000},
        {"96k 32-bit integer",
         {2, 4, 96'000, false},
         960,
         {{500, 0.7}, {1200, 0.2}},
         {500, 0.7},
         {1200, 0.2},
         3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MixRing ring;
        const std::vector<uint8_t> bytes = synthesize(c.format, c.format.sampleRate, c.channels);  // 1 s
        // Each case uses 10 ms packets, so any of them fills 480 output frames: 441 * 48'000 /
        // 44'100 = 480.
        const int64_t next = deliver(ring, c.format, bytes, {c.packetFrames, {}});
        EXPECT_EQ(next, 48'000);
        // The extra 2'000 frames show that nothing was placed after the second of sound.
        const std::vector<int16_t> out = readAll(ring, 50'000);

        EXPECT_NEAR(toneAmplitude(out, 0, 0, 48'000, c.left.frequency), c.left.amplitude, 0.01);
        EXPECT_NEAR(toneAmplitude(out, 1, 0, 48'000, c.right.frequency), c.right.amplitude, 0.01);
        EXPECT_LT(toneAmplitude(out, 0, 0, 48'000, c.absent), 0.002);
        EXPECT_LT(toneAmplitude(out, 1, 0, 48'000, c.absent), 0.002);
        // A check for crosstalk makes sense just where the two sides differ; the mono tone belongs
        // on both.
        if (c.left.frequency != c.right.frequency) {
            EXPECT_LT(toneAmplitude(out, 0, 0, 48'000, c.right.frequency), 0.002);
        }
        // Exactly one second of sound: no gaps inside, silence after.
        EXPECT_LE(longestZeroRun(out, 0, 0, 48'000), 2u);
        EXPECT_LE(longestZeroRun(out, 1, 0, 48'000), 2u);
        EXPECT_TRUE(allZero(out, 48'000, 50'000));
    }
}

TEST(MixRing, InterpolatesLinearlyAndHoldsTheLastSourceFrame) {
    // 32 kHz -> 48 kHz: output k reads source k * 2/3.
    const float source[] = {0.0f, 0.3f, 0.6f, 0.9f};
    MixRing ring;
    ring.mix(0, 4, {1, 4, 32'000, true}, reinterpret_cast<const uint8_t*>(source));
    const std::vector<int16_t> out = readAll(ring, 7);
    // Four frames at 32 kHz make six at 48 kHz. Output 1 reads source 0.667, which is 0.2, and 0.2
    // * 32'767 = 6553.4 is cut to 6553. Output 5 would read source 3.33, past the last frame, so
    // 0.9 is held and gives 29490. Output 6 is beyond the packet and silent.
    const int16_t expected[] = {0, 6553, 13106, 19660, 26213, 29490, 0};
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(out[2 * k], expected[k]) << k;
        EXPECT_EQ(out[2 * k + 1], expected[k]) << k;
    }
}

TEST(MixRing, ScalesIntegerSamplesFromTheirTopBytes) {
    struct Case {
        uint32_t bytesPerSample;
        std::vector<uint8_t> sample;  // little-endian
        int16_t expected;
    };
    // Samples are scaled to -1..1 and then by 32'767 with the fraction cut off. 0x4000 in 16 bits
    // is 0.5 and gives 16383.5, so 16383. In 24 bits the value 256 gives just under 1 and becomes
    // 0, and so does -1. In 32 bits 0x00200000 is 1/1024 and gives 31.
    const Case cases[] = {
        {2, {0x00, 0x40}, 16383},       {2, {0x00, 0xC0}, -16383},       {2, {0x00, 0x80}, -32767},
        {3, {0x00, 0x00, 0x40}, 16383}, {3, {0x00, 0x00, 0xC0}, -16383}, {3, {0x00, 0x00, 0x80}, -32767},
        {3, {0x00, 0x01, 0x00}, 0},     {3, {0xFF, 0xFF, 0xFF}, 0},      {4, {0, 0, 0, 0x40}, 16383},
        {4, {0, 0, 0, 0x80}, -32767},   {4, {0, 0, 0x20, 0}, 31},
    };
    for (const auto& c : cases) {
        MixRing ring;
        ring.mix(0, 1, {1, c.bytesPerSample, 48'000, false}, c.sample.data());
        const std::vector<int16_t> out = readAll(ring, 1);
        EXPECT_EQ(out[0], c.expected) << c.bytesPerSample << " bytes, top " << int{c.sample.back()};
        EXPECT_EQ(out[1], c.expected);
    }
}

TEST(MixRing, ReadClipsTruncatesAndZeroesWhatItRead) {
    // A driver's NaN reads as silence (last, as interpolation spreads it to its neighbour).
    const float values[] = {
        1.5f, -1.5f, 1.0f, -1.0f, 0.5f, -0.5f, 0.99999f, 0.00002f, std::numeric_limits<float>::quiet_NaN()};
    // The negative limit is -32767, not -32768, which keeps both sides symmetric. Fractions are
    // cut toward zero and not rounded: 0.99999 gives 32766.67 and becomes 32766, and 0.00002 gives
    // 0.66 and becomes 0.
    const int16_t expected[] = {32767, -32767, 32767, -32767, 16383, -16383, 32766, 0, 0};
    MixRing ring;
    ring.mix(0, 9, float48Mono, reinterpret_cast<const uint8_t*>(values));
    // The end of the test depends on this capacity: after 9 frames and then capacity - 9, the read
    // position is back at the first slot, and any sample not cleared by the first read would be
    // heard again.
    ASSERT_EQ(ring.capacity(), mixRingMinFrames);
    const std::vector<int16_t> out = readAll(ring, 9);
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(out[2 * k], expected[k]) << values[k];
    EXPECT_EQ(ring.readPosition(), 9);

    // The same slots come round again one capacity later: they must read as silence.
    readAll(ring, static_cast<uint32_t>(mixRingMinFrames - 9));
    EXPECT_TRUE(allZero(readAll(ring, 9), 0, 9));
}

TEST(MixRing, ReadsSilenceBeforeTheFirstPacket) {
    MixRing ring;
    // The buffer starts with sevens, so the zeros afterwards prove that read wrote them. The
    // position moves on although the ring has no storage yet, which keeps later packets at their
    // right time.
    std::vector<int16_t> out(200, 7);
    ring.read(100, out.data());
    EXPECT_TRUE(allZero(out, 0, 100));
    EXPECT_EQ(ring.readPosition(), 100);
    EXPECT_EQ(ring.capacity(), 0);
}

// The same 1000 Hz tone arrives twice in phase, once from each format, so the sum reaches twice
// full scale. It must stop at the limits; a wrapped sum would flip its sign and leave far fewer
// samples at them. The expected share is two thirds, and 60 percent is enough to pass.
TEST(MixRing, TwoFullScaleSourcesClipToTheSixteenBitLimits) {
    MixRing ring;
    deliver(ring, float48Stereo, synthesize(float48Stereo, 48'000, {{1000, 1.0}, {1000, 1.0}}));
    const SampleFormat pcm16{2, 2, 44'100, false};
    deliver(ring, pcm16, synthesize(pcm16, 44'100, {{1000, 1.0}, {1000, 1.0}}), {441, {}});
    const std::vector<int16_t> out = readAll(ring, 48'000);
    const auto [low, high] = std::minmax_element(out.begin(), out.end());
    EXPECT_EQ(*low, -32767);
    EXPECT_EQ(*high, 32767);
    const auto clipped =
        std::count_if(out.begin(), out.end(), [](int16_t v) { return v == 32767 || v == -32767; });
    EXPECT_GT(clipped, static_cast<long>(out.size() * 6 / 10));  // |2 sin| > 1 for two thirds of the time
}

TEST(MixRing, GrowsUpToTwoSecondsKeepingUnreadFrames) {
    // Each position carries its own value, so a frame copied to the wrong slot shows.
    auto valueAt = [](int64_t p) { return static_cast<float>(p % 1000 + 1) / 2048.0f; };
    auto mixRange = [&](MixRing& ring, int64_t begin, int64_t end) {
        std::vector<float> v;
        for (int64_t p = begin; p < end; ++p)
            v.push_back(valueAt(p));
        ring.mix(begin, static_cast<uint32_t>(v.size()), float48Mono,
                 reinterpret_cast<const uint8_t*>(v.data()));
    };
    MixRing ring;
    mixRange(ring, 0, 8000);
    // Frames 0 to 8'000 fit in the smallest ring.
    EXPECT_EQ(ring.capacity(), 12'000);
    std::vector<int16_t> out = readAll(ring, 6000);
    // Frames 6'000 to 17'000 are then unread, 11'000 in all. They still fit in 12'000, so the ring
    // must not grow.
    mixRange(ring, 8000, 17'000);  // wraps into slots already read
    EXPECT_EQ(ring.capacity(), 12'000);
    // Unread sound now reaches from 6'000 to 30'000, exactly 24'000 frames. The next call takes it
    // to 60'000, or 54'000 frames, and the ring goes to 96'000, its limit of two seconds. Since
    // the sound has wrapped by then, growing has to move each frame to its slot for the new size.
    mixRange(ring, 17'000, 30'000);
    EXPECT_EQ(ring.capacity(), 24'000);
    mixRange(ring, 30'000, 60'000);
    EXPECT_EQ(ring.capacity(), 96'000);
    const std::vector<int16_t> rest = readAll(ring, 54'000);
    out.insert(out.end(), rest.begin(), rest.end());
    for (int64_t p = 0; p < 60'000; ++p)
        ASSERT_EQ(out[2 * p], static_cast<int16_t>(valueAt(p) * 32767.0f)) << "position " << p;

    MixRing jump;
    // The space needed is counted from the read position, which is 0 here, so a single frame at
    // 50'000 needs 50'001 slots.
    mixRange(jump, 50'000, 50'001);
    EXPECT_EQ(jump.capacity(), 50'001);  // the first packet may need more than the minimum
}

TEST(MixRing, DropsFramesBeforeTheReadPositionOrOverTwoSecondsAhead) {
    std::vector<float> ramp(480);
    // The ramp gives each source frame its own level, so a packet trimmed by the wrong number of
    // frames shows up as a shifted ramp.
    for (size_t k = 0; k < ramp.size(); ++k)
        ramp[k] = static_cast<float>(k + 1) / 1024.0f;
    const auto* bytes = reinterpret_cast<const uint8_t*>(ramp.data());
    auto expect = [&](const std::vector<int16_t>& out, size_t frame, size_t sourceIndex) {
        EXPECT_EQ(out[2 * frame], static_cast<int16_t>(ramp[sourceIndex] * 32767.0f)) << frame;
    };

    MixRing ring;
    // The first 240 frames lie before position 0 and are lost, so output q holds source frame q +
    // 240.
    ring.mix(-240, 480, float48Mono, bytes);  // negative positions skipped
    std::vector<int16_t> out = readAll(ring, 1000);
    for (size_t q = 0; q < 240; ++q)
        expect(out, q, q + 240);
    EXPECT_TRUE(allZero(out, 240, 1000));

    // The read position is 1'000, so the first 100 frames come too late and the other 380 are
    // heard.
    ring.mix(900, 480, float48Mono, bytes);  // arrives after 900..999 were read out
    out = readAll(ring, 480);
    for (size_t q = 0; q < 380; ++q)
        expect(out, q, q + 100);
    EXPECT_TRUE(allZero(out, 380, 480));

    // The read position is 1'480 here. The limit moves along with it and is not counted from the
    // start of the recording.
    const int64_t start = ring.readPosition();
    ring.mix(start + 95'900, 480, float48Mono, bytes);  // only the first 100 frames are within 2 s
    ring.mix(start + 96'000, 480, float48Mono, bytes);  // entirely too far ahead
    EXPECT_EQ(ring.capacity(), 96'000);
    EXPECT_TRUE(allZero(readAll(ring, 95'900), 0, 95'900)) << "nothing may wrap onto the read position";
    out = readAll(ring, 1000);
    for (size_t q = 0; q < 100; ++q)
        expect(out, q, q);
    EXPECT_TRUE(allZero(out, 100, 1000));
}

// A packet is placed right after the previous one while its stamp is less than 120 frames (2.5 ms)
// away from there, and at its stamp otherwise. A stamp is believed from 1 s before the last poll,
// or before now when no poll is recorded, up to 250 ms after now. An unbelievable or flagged stamp
// is replaced by the assumption that the packet ended just now.
TEST(PacketPlacement, KeepsJitterContiguousAndTrustsOnlyPlausibleTimestamps) {
    const int64_t now = 20'000'000;  // 2 s into the recording
    struct Case {
        const char* name;
        int64_t time;  // packet timestamp since the origin
        uint32_t flags;
        uint32_t frames, rate;
        int64_t nextPosition;
        int64_t position, next;
        int64_t firstHeard = -1;  // where its sound may start, when not at its position
        int64_t polled = -1;      // the source's last poll since the origin, when there was one
    };
    const int64_t endedNow = (now - 100'000) * 48 / 10'000;  // 10 ms packet that ended now: 95,520
    // A stamp t becomes position t * 48 / 10'000 with the fraction cut off. With 91'438 expected,
    // 19'024'792 gives 91'319, which is 119 away and stays contiguous; one unit less gives 91'318,
    // 120 away, and the stamp wins. The 448 frames at 44.1 kHz are 487.6 at 48 kHz and take up
    // 488.
    const Case cases[] = {
        {"first packet at its timestamp", 19'000'000, 0, 480, 48'000, -1, 91'200, 91'680},
        {"2 ms late: contiguous", 19'120'000, 0, 480, 48'000, 91'680, 91'680, 92'160},
        {"2 ms early: contiguous", 19'080'000, 0, 480, 48'000, 91'680, 91'680, 92'160},
        {"119 samples off: contiguous", 19'024'792, 0, 480, 48'000, 91'438, 91'438, 91'918},
        {"120 samples off: at its timestamp", 19'024'791, 0, 480, 48'000, 91'438, 91'318, 91'798, 91'438},
        {"3 ms jump: at its timestamp", 19'130'000, 0, 480, 48'000, 91'680, 91'824, 92'304},
        {"3 ms back: at its timestamp, never over itself", 19'070'000, 0, 480, 48'000, 91'680, 91'536, 92'016,
         91'680},
        {"timestamp error flag", 19'000'000, packetTimestampError, 480, 48'000, -1, endedNow, endedNow + 480},
        {"250 ms ahead is still believed", now + 2'500'000, 0, 480, 48'000, -1, 108'000, 108'480},
        {"further ahead: ended now", now + 2'500'001, 0, 480, 48'000, -1, endedNow, endedNow + 480},
        {"1 s behind is still believed", now - 10'000'000, 0, 480, 48'000, -1, 48'000, 48'480},
        {"further behind: ended now", now - 10'000'001, 0, 480, 48'000, -1, endedNow, endedNow + 480},
        // A poll 1.4 s late still finds the buffer's oldest packets, captured soon after the last poll.
        {"1.4 s old after a poll 1.4 s late: believed", 6'000'000, 0, 480, 48'000, -1, 28'800, 29'280, -1,
         5'990'000},
        {"1 s before the last poll is still believed", 6'000'000, 0, 480, 48'000, -1, 28'800, 29'280, -1,
         16'000'000},
        {"further before the last poll: ended now", 5'999'999, 0, 480, 48'000, -1, endedNow, endedNow + 480,
         -1, 16'000'000},
        {"ended now snaps to the expected start", 0, packetTimestampError, 480, 48'000, endedNow - 50,
         endedNow - 50, endedNow + 430},
        {"44.1 kHz, 441 frames", 19'000'000, 0, 441, 44'100, -1, 91'200, 91'680},
        {"44.1 kHz, 448 frames rounds to 488", 19'000'000, 0, 448, 44'100, -1, 91'200, 91'688},
        {"44.1 kHz ended now", 0, packetTimestampError, 448, 44'100, -1, (now - 101'587) * 48 / 10'000,
         (now - 101'587) * 48 / 10'000 + 488},
    };
    for (const auto& c : cases) {
        // The data pointer is null because placing a packet needs its length and times but not its
        // samples.
        const CapturedPacket packet{nullptr, c.frames, c.flags, static_cast<uint64_t>(origin + c.time)};
        // A track without the device's position: the stamps decide, as after a discontinuity.
        SourceTrack track;
        track.nextPosition = c.nextPosition;
        track.filledTo = std::max<int64_t>(c.nextPosition, 0);  // sound placed up to the expected start
        if (c.polled >= 0) track.lastPoll = origin + c.polled;
        const PacketPlacement place = placePacket(packet, c.rate, origin, origin + now, track);
        // Sound may start later than the packet itself. When a stamp jumps back 3 ms, the packet
        // lies at 91'536, but its source has already filled up to 91'680, so the first 144 frames
        // must not be heard a second time.
        EXPECT_EQ(place.firstPosition, c.firstHeard >= 0 ? c.firstHeard : c.position) << c.name;
        EXPECT_EQ(place.position, c.position) << c.name;
        EXPECT_EQ(place.nextPosition, c.next) << c.name;
    }

    // Captured just before the recording began, 10 ms in: a negative position the mixer skips.
    const CapturedPacket early{nullptr, 480, 0, static_cast<uint64_t>(origin - 50'000)};
    SourceTrack fresh;
    const PacketPlacement place = placePacket(early, 48'000, origin, origin + 100'000, fresh);
    // The packet starts 5 ms before the origin, 240 frames, and is 480 long. Its negative position
    // is kept, so its second half lands at the right time.
    EXPECT_EQ(place.position, -240);
    EXPECT_EQ(place.nextPosition, 240);

    // A timestamp that does not fit the signed clock counts as an error, not as a wrapped time.
    const CapturedPacket garbage{nullptr, 480, 0, std::numeric_limits<uint64_t>::max()};
    SourceTrack other;
    // The value lies above the signed 64-bit range; a plain conversion would turn it into -1, a
    // time before the origin.
    EXPECT_EQ(placePacket(garbage, 48'000, origin, origin + now, other).position, endedNow);
}

// A packet sequence as a device delivers it. Every packet carries one constant level, so a
// slot the source filled twice reads double and a hole reads zero.
struct Sequence {
    const char* name;
    double seconds = 2;
    double deviceRate = 48'000;                   // the device's clock measured against the counter
    // A function left empty means no error, no flags or no loss for any packet.
    std::function<int64_t(int)> stampError = {};  // 100 ns added to packet i's true stamp
    std::function<uint32_t(int)> flags = {};
    std::function<int64_t(int)> lost = {};        // frames lost before packet i, shown in the device position
    std::function<int64_t(int)> lostUnseen = {};  // frames lost before packet i, not shown there
    // When false, each packet reports device position 0.
    bool devicePositionKnown = true;
    int64_t holes = 0;            // zero slots between the first and the last sound
    int64_t dropped = 0;          // delivered frames not heard
    // The default is the largest offset that placePacket still treats as contiguous.
    int64_t alignedWithin = 119;  // the end of the sound against its true time
};

// These are counts of 48 kHz frames. A slot filled twice is one that holds neither silence nor the
// single level. Misalignment is the track's expected next position minus the true one, so it is
// positive when sound runs late.
struct Heard {
    int64_t twice = 0, holes = 0, dropped = 0, misalignment = 0;
};

// Delivers 10 ms packets from half a second into the recording, each handed over 3 ms after
// its last frame; the owner reads the ring 62.5 ms behind, as the recording loop does.
Heard play(const Sequence& q) {
    constexpr uint32_t n = 480;
    constexpr float level = 0.25f;
    const std::vector<float> samples(2 * n, level);
    const int64_t start = origin + 5'000'000;
    auto trueTime = [&](int64_t frame) {
        return start + static_cast<int64_t>(frame * 10'000'000.0 / q.deviceRate);
    };

    MixRing ring;
    SourceTrack track;
    std::vector<int16_t> out;
    auto collect = [&](const SoundBlock& b) { out.insert(out.end(), b.samples, b.samples + 2 * b.frames); };
    // Three counters run side by side. The true frame count includes every loss, the reported one
    // leaves out losses the device does not show, and delivered counts what was handed over. The
    // gap between the first two is what placement has to discover from the stamps.
    int64_t frame = 0, reported = 0, delivered = 0;
    const int packets = static_cast<int>(q.seconds * q.deviceRate / n);
    for (int i = 0; i < packets; ++i) {
        const int64_t lost = q.lost ? q.lost(i) : 0;
        frame += lost + (q.lostUnseen ? q.lostUnseen(i) : 0);
        reported += lost;
        const CapturedPacket packet{
            reinterpret_cast<const uint8_t*>(samples.data()), n, q.flags ? q.flags(i) : 0,
            static_cast<uint64_t>(trueTime(frame) + (q.stampError ? q.stampError(i) : 0)),
            q.devicePositionKnown ? static_cast<uint64_t>(reported) : 0};
        const int64_t clock = trueTime(frame + n) + 30'000;
        takePacket(ring, float48Stereo, packet, origin, clock, track, false);
        frame += n;
        reported += n;
        delivered += n;
        // Reading during the loop is part of the test: sound placed before the read position would
        // be lost. A packet starts about 13 ms before its hand-over, so it normally has close to
        // 50 ms to spare.
        readSoundBlocks(ring, soundPositionOfTime(clock - origin - 625'000), aviSoundBlockFrames, collect);
    }
    // The last 62.5 ms are still in the ring and are read up to the end of the placed sound.
    readSoundBlocks(ring, track.filledTo, aviSoundBlockFrames, collect);

    // One layer of 0.25 reads as 8191 and two would read as 16383, so the exact level tells single
    // from double filling. The constant level also makes the result independent of which packet is
    // heard.
    const int16_t once = static_cast<int16_t>(level * 32767.0f);
    Heard heard;
    int64_t first = -1, last = -1, heardOnce = 0;
    for (int64_t k = 0; 2 * k < static_cast<int64_t>(out.size()); ++k)
        if (out[2 * k] != 0) {
            if (first < 0) first = k;
            last = k;
        }
    // If nothing was heard, first and last are both -1 and the loop does not run. Silence before
    // the first and after the last sound is not a hole.
    for (int64_t k = std::max<int64_t>(first, 0); k <= last; ++k) {
        if (out[2 * k] == 0)
            ++heard.holes;
        else if (out[2 * k] == once)
            ++heardOnce;
        else
            ++heard.twice;
    }
    heard.dropped = delivered - heardOnce;
    heard.misalignment = track.nextPosition - soundPositionOfTime(trueTime(frame) - origin);
    return heard;
}

TEST(PacketPlacement, SourceNeverLiesOverItselfNorGapsWhereTheDeviceWasContiguous) {
    auto every = [](uint32_t flags) { return [flags](int) { return flags; }; };
    // Gives the value to one packet and 0 to the rest; it serves for stamps, flags and losses
    // alike.
    auto at = [](int packet, int64_t value) {
        return [packet, value](int i) { return i == packet ? value : 0; };
    };
    // Holes and drops follow from the lengths at 48 frames per millisecond: 7 ms is 336, 25 ms is
    // 1'200 and 200 ms is 9'600. Without a device position, each second packet has the stamp of
    // the one before it. It lies over that packet and is dropped, and the next one leaves a hole:
    // 100 pairs give 100 drops and 99 holes between them. Packets stamped when read are up to 32
    // ms late, hence 1'536, and those taken as ended now are 3 ms late, 144 frames.
    const Sequence sequences[] = {
        {.name = "true stamps"},
        {.name = "stamps jitter by up to 5 ms either way",
         .stampError = [](int i) { return ((i * 7919) % 101 - 50) * 1000; },
         .alignedWithin = 240},
        // This Wine: packets read together share the first one's stamp...
        {.name = "three packets share one stamp", .stampError = [](int i) { return -(i % 3) * 100'000; }},
        // ... or all carry the time they were read, 2 ms after the last of them ended.
        {.name = "three packets share a late stamp",
         .stampError = [](int i) { return (3 - i % 3) * 100'000 + 20'000; },
         .alignedWithin = 1536},
        {.name = "a lost packet the device position shows: a hole of its length",
         .lost = at(100, 480),
         .holes = 480},
        {.name = "a discontinuity with 7 ms lost: a hole of 7 ms",
         .flags = at(100, packetDiscontinuity),
         .lostUnseen = at(100, 336),
         .holes = 336},
        {.name = "25 ms lost unseen: placed at its stamps once they agree",
         .seconds = 5,
         .lostUnseen = at(100, 1200),
         .holes = 1200},
        {.name = "200 ms skipped unseen: placed at its stamp at once",
         .lostUnseen = at(100, 9600),
         .holes = 9600},
        {.name = "the first stamp 200 ms late: dropped back into step at once",
         .stampError = at(0, 2'000'000),
         .dropped = 9600},
        {.name = "every stamp flagged wrong: ended now",
         .flags = every(packetTimestampError),
         .alignedWithin = 144},
        {.name = "no device position and shared stamps: gaps, but never twice",
         .stampError = [](int i) { return -(i % 2) * 100'000; },
         .devicePositionKnown = false,
         .holes = 99 * 480,
         .dropped = 100 * 480,
         .alignedWithin = 480},
        // A device clock 0.1 % off drifts by 60 ms a minute: sound running late is taken back
        // past 40 ms, sound running early past 20 ms.
        {.name = "device 0.1 % fast for a minute: dropped, never doubled",
         .seconds = 60,
         .deviceRate = 48'048,
         .dropped = 2'880,
         .alignedWithin = 2'020},
        {.name = "device 0.1 % slow for a minute: a gap",
         .seconds = 60,
         .deviceRate = 47'952,
         .holes = 2'880,
         .alignedWithin = 1'060},
    };
    for (const Sequence& q : sequences) {
        SCOPED_TRACE(q.name);
        const Heard heard = play(q);
        // Holes and drops are allowed where a case expects them, but doubled sound is an error in
        // each sequence.
        EXPECT_EQ(heard.twice, 0);
        // A clock 0.1 % off gains or loses 2'880 frames in a minute. Correction comes in steps, so
        // part of that may still be outstanding at the end; corrected and outstanding parts
        // together must give the whole drift, within 2 frames of rounding.
        if (q.deviceRate != 48'000) {
            // Whatever of the drift has not been taken back yet is the misalignment.
            EXPECT_NEAR(heard.holes + heard.dropped + std::abs(heard.misalignment), q.holes + q.dropped, 2);
            // A slow device must cost no sound, and a fast one must leave no gap.
            EXPECT_EQ(q.holes > 0 ? heard.dropped : heard.holes, 0);
        } else {
            EXPECT_EQ(heard.holes, q.holes);
            EXPECT_EQ(heard.dropped, q.dropped);
        }
        EXPECT_LE(std::abs(heard.misalignment), q.alignedWithin) << heard.misalignment;
    }
}

TEST(PacketPlacement, UnheardPacketsLeaveExactSilenceWithoutShiftingLaterSound) {
    // One second of tone in 10 ms packets with capture jitter; packets 30..49 are not heard.
    const std::vector<int64_t> jitter = {0, 12'000, -8'000, 19'000, 3'000, -15'000};
    // The jitter reaches 1.9 ms at most, about 91 frames. That is below the 120-frame step, so the
    // packets must stay contiguous.
    const std::vector<uint8_t> tone = synthesize(float48Stereo, 48'000, {{1000, 0.5}, {1000, 0.5}});
    MixRing reference;
    // A run with nothing quiet gives the samples to compare with, so a shift of even one frame
    // after the silence would be found.
    deliver(reference, float48Stereo, tone, {480, jitter});
    const std::vector<int16_t> heard = readAll(reference, 50'000);
    ASSERT_LE(longestZeroRun(heard, 0, 0, 48'000), 2u);

    for (auto quiet : {PacketPlan::muted, PacketPlan::flaggedSilent, PacketPlan::noData}) {
        SCOPED_TRACE(static_cast<int>(quiet));
        MixRing ring;
        const int64_t next = deliver(ring, float48Stereo, tone, {480, jitter, 30, 50, quiet});
        EXPECT_EQ(next, 48'000);
        const std::vector<int16_t> out = readAll(ring, 50'000);
        // Packets 30 to 49 of 480 frames cover positions 14'400 to 24'000.
        EXPECT_TRUE(allZero(out, 14'400, 24'000));
        EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 2 * 14'400),
                  std::vector<int16_t>(heard.begin(), heard.begin() + 2 * 14'400));
        EXPECT_EQ(std::vector<int16_t>(out.begin() + 2 * 24'000, out.end()),
                  std::vector<int16_t>(heard.begin() + 2 * 24'000, heard.end()));
    }
}

TEST(PacketPlacement, SilentDeviceGivesSilenceOfItsFullLength) {
    // A silent output still sends flagged packets (their bytes are not to be trusted); the
    // sound that follows starts exactly where they end.
    std::vector<uint8_t> bytes = synthesize(float48Stereo, 48'000, {{1000, 0.5}, {1000, 0.5}});
    MixRing ring;
    const int64_t next = deliver(ring, float48Stereo, bytes, {480, {}, 0, 50, PacketPlan::flaggedSilent});
    EXPECT_EQ(next, 48'000);
    const std::vector<int16_t> out = readAll(ring, 48'000);
    EXPECT_TRUE(allZero(out, 0, 24'000));
    // The tone is at a zero crossing at frame 24'000, after 500 whole periods, so the first frame
    // that can prove sound is the next one; + 2 steps over one stereo frame.
    EXPECT_NE(out[2 * 24'000 + 2], 0);
    EXPECT_LE(longestZeroRun(out, 0, 24'000, 48'000), 2u);
}

// Notes what would be written to a file and in which order; a picture chunk has no sound position
// and gets -1.
struct Chunk {
    std::string id;
    uint32_t bytes;
    int64_t position;
};

TEST(SoundReaders, CutTheRingIntoTheirBlocks) {
    MixRing ring;
    std::vector<SoundBlock> blocks;
    auto collect = [&](const SoundBlock& b) { blocks.push_back(b); };

    // No packet has reached this ring, and it still yields blocks, so a silent source does not
    // shorten the sound. 10'000 frames split into 4'096, 4'096 and 1'808, and at 4 bytes a frame
    // the last has 7'232 bytes.
    readSoundBlocks(ring, 10'000, aviSoundBlockFrames, collect);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].frames, 4096u);
    EXPECT_EQ(blocks[1].position, 4096);
    EXPECT_EQ(blocks[2].frames, 1808u);
    EXPECT_EQ(blocks[2].bytes(), 7232u);
    EXPECT_EQ(ring.readPosition(), 10'000);

    blocks.clear();
    readSoundBlocks(ring, 9'000, aviSoundBlockFrames, collect);  // a target already passed
    EXPECT_TRUE(blocks.empty());
    EXPECT_EQ(ring.readPosition(), 10'000);

    // Pipe: 62.5 ms behind a picture at 10 s.
    MixRing pipe;
    blocks.clear();
    // 9'375'000 units of 100 ns are 45'000 frames: 21 blocks of 2'048 and a rest of 1'992.
    readSoundBlocks(pipe, soundPositionOfTime(10'000'000 - 625'000), pipeSoundBlockFrames, collect);
    ASSERT_EQ(blocks.size(), 22u);
    EXPECT_EQ(blocks.back().frames, 45'000u - 21 * 2048);
    EXPECT_EQ(pipe.readPosition(), 45'000);
    blocks.clear();
    // The target is negative this early, so nothing is read and the read position stays where it
    // is.
    readSoundBlocks(pipe, soundPositionOfTime(300'000 - 625'000), pipeSoundBlockFrames, collect);
    EXPECT_TRUE(blocks.empty());

    // Sink writer: whole 1024-frame blocks while recording, the shorter rest at the end.
    MixRing sink;
    blocks.clear();
    // The last argument holds back an incomplete block: 3'000 frames give two blocks of 1'024, and
    // 952 wait in the ring.
    readSoundBlocks(sink, 3000, sinkWriterSoundBlockFrames, collect, true);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(sink.readPosition(), 2048);
    // Frame 1'024 starts at 213'333.3 units, cut to 213'333. A duration is the difference between
    // two such cut times rather than a length rounded by itself, so blocks meet exactly: the last
    // one runs from 426'666 to 625'000, the time of frame 3'000.
    EXPECT_EQ(blocks[1].sampleTime(), 213'333);
    EXPECT_EQ(blocks[1].duration(), 213'333);
    readSoundBlocks(sink, 3000, sinkWriterSoundBlockFrames, collect);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[2].frames, 952u);
    EXPECT_EQ(blocks[2].sampleTime(), 426'666);
    EXPECT_EQ(blocks[2].duration(), 625'000 - 426'666);
}

TEST(SoundReaders, BlocksCarryTheRingsSamples) {
    MixRing ring;
    const std::vector<uint8_t> tone = synthesize(float48Stereo, 9000, {{1000, 0.5}, {250, 0.25}});
    ring.mix(0, 9000, float48Stereo, tone.data());
    std::vector<int16_t> joined;
    // The sample pointer is copied from inside the callback, before the next block is read.
    readSoundBlocks(ring, 9000, aviSoundBlockFrames, [&](const SoundBlock& b) {
        joined.insert(joined.end(), b.samples, b.samples + 2 * b.frames);
    });
    // A second ring with the same input is needed because reading has emptied the first.
    MixRing same;
    same.mix(0, 9000, float48Stereo, tone.data());
    EXPECT_EQ(joined, readAll(same, 9000));
}

TEST(SoundReaders, AviRecordingStoppedAfterItsFirstFrame) {
    // At 30 frames per second: the first picture has no sound before it; the end reads up to
    // the next slot.
    MixRing ring;
    deliver(ring, float48Stereo, synthesize(float48Stereo, 4800, {{1000, 0.5}, {1000, 0.5}}));
    std::vector<Chunk> chunks;
    uint32_t audioFrames = 0;
    auto toAvi = [&](const SoundBlock& b) {
        chunks.push_back({"01wb", b.bytes(), b.position});
        audioFrames += b.frames;
    };
    // Slot 0 begins at position 0, so there is nothing to read and no empty chunk may be written
    // before the picture. Slot 1 at 30 frames per second begins at 48'000 / 30 = 1'600, which fits
    // in one block: 1'600 * 4 = 6'400 bytes.
    readSoundBlocks(ring, soundPositionOfSlot(0, 30), aviSoundBlockFrames, toAvi);
    chunks.push_back({"00dc", 1234, -1});
    readSoundBlocks(ring, soundPositionOfSlot(1, 30), aviSoundBlockFrames, toAvi);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].id, "00dc");
    EXPECT_EQ(chunks[1].id, "01wb");
    EXPECT_EQ(chunks[1].bytes, 6400u);
    EXPECT_EQ(audioFrames, 1600u);
}

// The argument is a number of frames, and the header holds bytes, four per frame: 2'048 frames are
// 8'192 bytes, 0x2000, stored as 00 20 00 00. The third case needs a third byte: 0x123456 * 4 =
// 0x48D158.
TEST(SoundReaders, PipeChunkHeaderIsIdAndLittleEndianByteCount) {
    EXPECT_EQ(pipeSoundChunkHeader(2048), (std::array<uint8_t, 8>{'0', '1', 'w', 'b', 0x00, 0x20, 0, 0}));
    EXPECT_EQ(pipeSoundChunkHeader(1992), (std::array<uint8_t, 8>{'0', '1', 'w', 'b', 0x20, 0x1F, 0, 0}));
    EXPECT_EQ(pipeSoundChunkHeader(0x123456),
              (std::array<uint8_t, 8>{'0', '1', 'w', 'b', 0x58, 0xD1, 0x48, 0}));
}

// A reader that pauses for seconds (the replay buffer while it saves) sets a wider limit, and
// sound captured meanwhile comes back whole, then nothing past the limit, and nothing wraps.
TEST(MixRing, AWiderLimitKeepsSoundThatFarAheadOfItsReader) {
    std::vector<float> ramp(480);
    for (size_t k = 0; k < ramp.size(); ++k)
        ramp[k] = static_cast<float>(k + 1) / 1024.0f;
    const auto* bytes = reinterpret_cast<const uint8_t*>(ramp.data());
    // Ten seconds, five times the two-second limit that the default ring has in the tests above.
    constexpr int64_t limit = 480'000;
    MixRing ring(limit);
    for (int64_t p = 0; p < 5 * 48'000; p += 480)
        ring.mix(p, 480, float48Mono, bytes);  // 5 s of sound while the reader waits
    // Just the first 100 frames lie within the limit. The other 380 would wrap onto the start of
    // the unread sound if they were not dropped.
    ring.mix(limit - 100, 480, float48Mono, bytes);
    EXPECT_EQ(ring.capacity(), limit);
    std::vector<int16_t> out = readAll(ring, 5 * 48'000);
    // The step is one less than ten ramps (4'800), so each check looks one ramp frame earlier than
    // the last, and 51 checks are spread over the whole five seconds.
    for (size_t q = 0; q < out.size() / 2; q += 4799)
        EXPECT_EQ(out[2 * q], static_cast<int16_t>(ramp[q % 480] * 32767.0f)) << q;
    // Reads the untouched stretch from 240'000 to 479'900, right up to the last packet.
    out = readAll(ring, limit - 5 * 48'000 - 100);
    EXPECT_TRUE(allZero(out, 0, out.size() / 2)) << "nothing may wrap onto the read position";
    out = readAll(ring, 480);
    for (size_t q = 0; q < 100; ++q)
        EXPECT_EQ(out[2 * q], static_cast<int16_t>(ramp[q] * 32767.0f)) << q;
    EXPECT_TRUE(allZero(out, 100, 480));
}

}  // namespace
}  // namespace vexa
