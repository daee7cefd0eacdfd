#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The 48 kHz sound time line: device packets are resampled onto it by absolute sample
// position, both sources add into one ring, and the readers take 16-bit stereo out of it.
namespace vexa {

constexpr int64_t mixRate = 48'000;
constexpr int64_t mixRingMinFrames = 12'000;  // 250 ms
constexpr int64_t mixRingMaxFrames = 96'000;  // 2 s: anything further ahead is dropped

// A device's mix format as the mixer needs it.
struct SampleFormat {
    uint32_t channels = 0;
    uint32_t bytesPerSample = 0;
    uint32_t sampleRate = 0;
    bool isFloat = false;  // 32-bit IEEE floats, else signed integers
    bool operator==(const SampleFormat&) const = default;
};

// The fields of a WAVEFORMATEX (and its extensible tail) as plain values.
struct MixFormatFields {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;               // cbSize
    std::array<uint8_t, 16> subFormat{};  // the extensible sub-format GUID as it lies in memory
};

constexpr uint16_t waveFormatPcm = 1;
constexpr uint16_t waveFormatIeeeFloat = 3;
constexpr uint16_t waveFormatExtensible = 0xFFFE;
// KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT in memory order.
constexpr std::array<uint8_t, 16> subFormatPcm{0x01, 0, 0, 0,    0, 0,    0x10, 0,
                                               0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
constexpr std::array<uint8_t, 16> subFormatIeeeFloat{0x03, 0, 0, 0,    0, 0,    0x10, 0,
                                                     0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};

// The format the mixer can take as it is, or nothing: float with 4 bytes or integer PCM with
// 2, 3 or 4 bytes per sample, any rate and channel count, tightly packed.
std::optional<SampleFormat> acceptMixFormat(const MixFormatFields& format);

struct StereoFrame {
    float left = 0;
    float right = 0;
};

// Stereo float frames indexed by absolute 48 kHz position: the frame at position p lives in
// slot p mod capacity. Slots that have been read are zero, so gaps read back as silence.
class MixRing {
public:
    // `aheadFrames`: how far past the read position sound is kept; a reader that falls behind
    // for longer loses what lies beyond.
    explicit MixRing(int64_t aheadFrames = mixRingMaxFrames) : aheadFrames_(aheadFrames) {}

    // Resamples `frameCount` source frames to 48 kHz and adds them from `startPosition` on;
    // output frames before `firstPosition` are left out.
    void mix(int64_t startPosition, uint32_t frameCount, const SampleFormat& format, const uint8_t* samples,
             int64_t firstPosition = 0);

    // Writes `frameCount` interleaved 16-bit stereo frames from readPosition on, zeroes their
    // slots and moves readPosition past them.
    void read(uint32_t frameCount, int16_t* samples);

    // Skips (or rereads) the time line to `position`: slots left behind are zeroed, so nothing
    // captured for the skipped time is read later as sound of another time.
    void moveReadPosition(int64_t position);

    int64_t readPosition() const { return readPosition_; }
    int64_t capacity() const { return static_cast<int64_t>(frames_.size()); }

private:
    void grow(int64_t offset);

    std::vector<StereoFrame> frames_;
    int64_t readPosition_ = 0;
    int64_t aheadFrames_ = mixRingMaxFrames;
};

// AUDCLNT_BUFFERFLAGS_* as the capture client reports them.
constexpr uint32_t packetDiscontinuity = 1;
constexpr uint32_t packetSilent = 2;
constexpr uint32_t packetTimestampError = 4;

// One packet as the capture client hands it over.
struct CapturedPacket {
    const uint8_t* data = nullptr;
    uint32_t frameCount = 0;
    uint32_t flags = 0;
    uint64_t counterTime = 0;  // performance-counter time of its first frame, 100 ns
    uint64_t deviceFrame = 0;  // the device's own count of frames before this packet
};

// How far the stamps of contiguous packets stray from where they were placed, over a stretch.
struct StampDrift {
    int64_t windowStart = 0;  // 48 kHz position where the stretch began
    int64_t lowest = 0;
    int64_t highest = 0;
    bool any = false;
};

// One source's place on the time line, carried from packet to packet.
struct SourceTrack {
    int64_t nextPosition = -1;     // where the next packet is expected; -1 before the first
    int64_t nextDeviceFrame = -1;  // the device position that would continue the last packet
    int64_t filledTo = 0;          // this source never places sound before this again
    int64_t lastPoll = -1;         // steadyNow when the device's buffer was last emptied
    StampDrift drift;
};

struct PacketPlacement {
    int64_t position = 0;       // 48 kHz position of the packet's first frame
    int64_t nextPosition = 0;   // where the following packet is expected
    int64_t firstPosition = 0;  // frames before this are dropped: the source has sound there already
};

// Where a packet lands on the time line, and the track moved past it. `clock` is steadyNow.
// Packets the device reports contiguous follow each other without gap or overlap whatever
// their stamps say; the stamps only pull a source back into step once they agree for a while.
// Untrustworthy stamps are replaced by "the packet ended now"; a stamp counts as too old only
// against the last poll, as a late poll finds packets as old as its lateness.
PacketPlacement placePacket(const CapturedPacket& packet, uint32_t sampleRate, int64_t timeOrigin,
                            int64_t clock, SourceTrack& track);

// Places a packet and mixes it unless muted or flagged silent. A muted packet still moves the
// time line, so later sound keeps its place.
PacketPlacement takePacket(MixRing& ring, const SampleFormat& format, const CapturedPacket& packet,
                           int64_t timeOrigin, int64_t clock, SourceTrack& track, bool muted);

constexpr uint32_t aviSoundBlockFrames = 4096;
constexpr uint32_t pipeSoundBlockFrames = 2048;
constexpr uint32_t sinkWriterSoundBlockFrames = 1024;

// 48 kHz position of a media time (100 ns), and back.
constexpr int64_t soundPositionOfTime(int64_t time) {
    return time * mixRate / 10'000'000;
}
constexpr int64_t timeOfSoundPosition(int64_t position) {
    return position * 10'000'000 / mixRate;
}

struct SoundBlock {
    const int16_t* samples = nullptr;  // interleaved left, right
    uint32_t frames = 0;
    int64_t position = 0;  // of the first frame
    uint32_t bytes() const { return frames * 4; }
    int64_t sampleTime() const { return timeOfSoundPosition(position); }
    int64_t duration() const { return timeOfSoundPosition(position + frames) - sampleTime(); }
};

// Reads the ring from readPosition up to `target` in blocks of at most `maxFrames` and hands
// each block to `sink`. With `wholeBlocksOnly` a rest shorter than `maxFrames` stays in the
// ring for a later call (the sink writer takes fixed blocks while recording).
template <typename Sink>
void readSoundBlocks(MixRing& ring, int64_t target, uint32_t maxFrames, Sink&& sink,
                     bool wholeBlocksOnly = false) {
    std::vector<int16_t> samples;
    for (;;) {
        const int64_t available = target - ring.readPosition();
        if (available <= 0 || (wholeBlocksOnly && available < maxFrames)) break;
        const auto frames = static_cast<uint32_t>(std::min<int64_t>(available, maxFrames));
        samples.resize(size_t{frames} * 2);
        const int64_t position = ring.readPosition();
        ring.read(frames, samples.data());
        sink(SoundBlock{samples.data(), frames, position});
    }
}

// The pipe's sound chunk header: "01wb" and the payload size in bytes, little-endian.
std::array<uint8_t, 8> pipeSoundChunkHeader(uint32_t frames);

}  // namespace vexa
