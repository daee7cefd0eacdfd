#include "recorder/mix_ring.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace vexa {

namespace {

constexpr int64_t aheadWindow = 2'500'000;    // a timestamp 250 ms in the future is wrong
constexpr int64_t behindWindow = 10'000'000;  // so is one more than 1 s old
constexpr int64_t jitterFrames = 119;         // closer than this to the expected start: contiguous
// Stamps may lag or repeat (packets read together sharing one) by tens of milliseconds, so a
// contiguous source is only moved when its stamps agree for 2 s that it is off by more
// than lip sync forgives. Sound placed early is kept closer: the MP4 readers lag real time by
// only 62.5 ms and would read a late packet as silence. Far beyond what a stamp strays by, the
// device must have skipped sound without saying so.
constexpr int64_t driftWindowFrames = 96'000;
constexpr int64_t earlyDriftFrames = 960;      // 20 ms
constexpr int64_t lateDriftFrames = 1'920;     // 40 ms
constexpr int64_t believedJumpFrames = 1'440;  // 30 ms

bool usable(const SampleFormat& f) {
    if (f.channels == 0 || f.sampleRate == 0) return false;
    return f.isFloat ? f.bytesPerSample == 4 : f.bytesPerSample >= 2 && f.bytesPerSample <= 4;
}

// Integer samples go into the top bytes of a 32-bit signed value, so every width shares one scale.
float sampleAt(const uint8_t* p, const SampleFormat& f) {
    if (f.isFloat) {
        float v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    uint32_t bits = 0;
    const uint32_t shift = 8 * (4 - f.bytesPerSample);
    for (uint32_t b = 0; b < f.bytesPerSample; ++b)
        bits |= uint32_t{p[b]} << (shift + 8 * b);
    return static_cast<float>(static_cast<int32_t>(bits)) * 0x1p-31f;
}

int16_t toPcm16(float v) {
    if (v < -1.0f) return -32767;
    if (v > 1.0f) return 32767;
    if (std::isnan(v)) return 0;  // a broken driver's NaN must not become undefined conversion
    return static_cast<int16_t>(v * 32767.0f);
}

}  // namespace

std::optional<SampleFormat> acceptMixFormat(const MixFormatFields& format) {
    const bool extensible = format.formatTag == waveFormatExtensible && format.extraSize >= 22;
    const bool isFloat =
        format.formatTag == waveFormatIeeeFloat || (extensible && format.subFormat == subFormatIeeeFloat);
    const bool isPcm = format.formatTag == waveFormatPcm || (extensible && format.subFormat == subFormatPcm);
    const SampleFormat result{format.channels, format.bitsPerSample / 8u, format.samplesPerSec, isFloat};

    if (result.sampleRate == 0 || result.channels == 0) return std::nullopt;
    if (format.blockAlign != result.channels * result.bytesPerSample) return std::nullopt;
    if (isFloat && result.bytesPerSample == 4) return result;
    if (isPcm && result.bytesPerSample >= 2 && result.bytesPerSample <= 4) return result;
    return std::nullopt;
}

void MixRing::mix(int64_t startPosition, uint32_t frameCount, const SampleFormat& format,
                  const uint8_t* samples, int64_t firstPosition) {
    if (frameCount == 0 || samples == nullptr || !usable(format)) return;
    const int64_t rate = format.sampleRate;
    const int64_t n = frameCount;
    const int64_t outputFrames = (n * mixRate + rate / 2) / rate;
    const size_t stride = size_t{format.channels} * format.bytesPerSample;
    const size_t rightOffset = format.channels > 1 ? format.bytesPerSample : 0;  // mono feeds both sides

    // Only positions from readPosition to the limit past it are kept: earlier ones are too late
    // (negative ones included, readPosition never being negative), later ones too far ahead.
    const int64_t first =
        std::max<int64_t>({0, readPosition_ - startPosition, firstPosition - startPosition});
    const int64_t end = std::min<int64_t>(outputFrames, readPosition_ + aheadFrames_ - startPosition);
    for (int64_t k = first; k < end; ++k) {
        const int64_t offset = startPosition + k - readPosition_;
        if (offset >= capacity()) grow(offset);

        const int64_t scaled = k * rate;
        const int64_t i = std::min(scaled / mixRate, n - 1);
        const int64_t j = std::min(i + 1, n - 1);
        const float f = static_cast<float>(scaled % mixRate) / static_cast<float>(mixRate);
        const uint8_t* frameI = samples + static_cast<size_t>(i) * stride;
        const uint8_t* frameJ = samples + static_cast<size_t>(j) * stride;

        StereoFrame& slot = frames_[static_cast<size_t>((startPosition + k) % capacity())];
        slot.left += sampleAt(frameJ, format) * f + (1 - f) * sampleAt(frameI, format);
        slot.right +=
            sampleAt(frameJ + rightOffset, format) * f + (1 - f) * sampleAt(frameI + rightOffset, format);
    }
}

void MixRing::grow(int64_t offset) {
    const int64_t old = capacity();
    const int64_t grown = std::min(std::max({offset + 1, 2 * old, mixRingMinFrames}), aheadFrames_);
    std::vector<StereoFrame> bigger(static_cast<size_t>(grown));
    // Every unread frame lies within one old capacity of readPosition.
    for (int64_t p = readPosition_; p < readPosition_ + old; ++p)
        bigger[static_cast<size_t>(p % grown)] = frames_[static_cast<size_t>(p % old)];
    frames_.swap(bigger);
}

void MixRing::read(uint32_t frameCount, int16_t* samples) {
    const int64_t size = capacity();
    for (uint32_t k = 0; k < frameCount; ++k) {
        if (size == 0) {
            samples[2 * k] = 0;
            samples[2 * k + 1] = 0;
            continue;
        }
        StereoFrame& slot = frames_[static_cast<size_t>((readPosition_ + k) % size)];
        samples[2 * k] = toPcm16(slot.left);
        samples[2 * k + 1] = toPcm16(slot.right);
        slot = {};
    }
    readPosition_ += frameCount;
}

void MixRing::moveReadPosition(int64_t position) {
    const int64_t size = capacity();
    const int64_t skipped = std::min(size, position > readPosition_ ? position - readPosition_ : size);
    for (int64_t k = 0; k < skipped; ++k)
        frames_[static_cast<size_t>((readPosition_ + k) % size)] = {};
    readPosition_ = position;
}

namespace {

// Records how far this packet's stamp lies from `expected`; once the stretch is long enough,
// the shift every stamp in it agrees on beyond the allowance (the smallest one), else 0.
int64_t driftCorrection(StampDrift& drift, std::optional<int64_t> offset, int64_t expected, int64_t frames) {
    if (offset) {
        drift.lowest = drift.any ? std::min(drift.lowest, *offset) : *offset;
        drift.highest = drift.any ? std::max(drift.highest, *offset) : *offset;
        drift.any = true;
    }
    // Quarter-second stretches in the first two seconds: a first stamp taken late would
    // otherwise hold the whole source late until then.
    const int64_t stretch = drift.windowStart < driftWindowFrames ? driftWindowFrames / 8 : driftWindowFrames;
    if (expected + frames - drift.windowStart < stretch) return 0;
    int64_t correction = 0;
    if (drift.any && drift.lowest > earlyDriftFrames) correction = drift.lowest;
    if (drift.any && drift.highest < -lateDriftFrames) correction = drift.highest;
    drift = {expected + correction};
    return correction;
}

}  // namespace

PacketPlacement placePacket(const CapturedPacket& packet, uint32_t sampleRate, int64_t timeOrigin,
                            int64_t clock, SourceTrack& track) {
    const int64_t rate = std::max<uint32_t>(sampleRate, 1);
    const int64_t n = packet.frameCount;
    const int64_t now = clock - timeOrigin;
    const int64_t frames = (n * mixRate + rate / 2) / rate;

    int64_t t = 0;
    bool trusted = (packet.flags & packetTimestampError) == 0 &&
                   packet.counterTime <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) &&
                   !__builtin_sub_overflow(static_cast<int64_t>(packet.counterTime), timeOrigin, &t);
    const int64_t polled = track.lastPoll >= 0 ? std::min(track.lastPoll - timeOrigin, now) : now;
    trusted = trusted && t <= now + aheadWindow && t >= polled - behindWindow;
    if (!trusted) t = now - n * 10'000'000 / rate;  // assume the packet ended now
    const int64_t stamped = soundPositionOfTime(t);

    const int64_t expected = track.nextPosition;
    const bool deviceContiguous = expected >= 0 && track.nextDeviceFrame >= 0 &&
                                  (packet.flags & packetDiscontinuity) == 0 &&
                                  packet.deviceFrame == static_cast<uint64_t>(track.nextDeviceFrame);
    int64_t p = stamped;
    if (deviceContiguous && !(trusted && stamped - expected > believedJumpFrames)) {
        const std::optional<int64_t> offset = trusted ? std::optional(stamped - expected) : std::nullopt;
        p = expected + driftCorrection(track.drift, offset, expected, frames);
    } else {
        if (expected >= 0 && std::abs(expected - p) <= jitterFrames) p = expected;
        track.drift = {p};
    }

    const PacketPlacement place{p, p + frames, std::max(p, track.filledTo)};
    track.nextPosition = place.nextPosition;
    track.filledTo = std::max(track.filledTo, place.nextPosition);
    track.nextDeviceFrame =
        packet.deviceFrame <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - n)
            ? static_cast<int64_t>(packet.deviceFrame) + n
            : -1;
    return place;
}

PacketPlacement takePacket(MixRing& ring, const SampleFormat& format, const CapturedPacket& packet,
                           int64_t timeOrigin, int64_t clock, SourceTrack& track, bool muted) {
    const PacketPlacement place = placePacket(packet, format.sampleRate, timeOrigin, clock, track);
    if (!muted && packet.data != nullptr && (packet.flags & packetSilent) == 0)
        ring.mix(place.position, packet.frameCount, format, packet.data, place.firstPosition);
    return place;
}

std::array<uint8_t, 8> pipeSoundChunkHeader(uint32_t frames) {
    const uint32_t bytes = frames * 4;
    return {'0',
            '1',
            'w',
            'b',
            static_cast<uint8_t>(bytes),
            static_cast<uint8_t>(bytes >> 8),
            static_cast<uint8_t>(bytes >> 16),
            static_cast<uint8_t>(bytes >> 24)};
}

}  // namespace vexa
