#include "recorder/mix_ring.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace vexa {

namespace {

constexpr int64_t aheadWindow = 2'500'000;    // a timestamp 250 ms in the future is wrong
constexpr int64_t behindWindow = 10'000'000;  // so is one more than 1 s old
constexpr int64_t jitterFrames = 119;         // closer than this to the expected start: contiguous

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
                  const uint8_t* samples) {
    if (frameCount == 0 || samples == nullptr || !usable(format)) return;
    const int64_t rate = format.sampleRate;
    const int64_t n = frameCount;
    const int64_t outputFrames = (n * mixRate + rate / 2) / rate;
    const size_t stride = size_t{format.channels} * format.bytesPerSample;
    const size_t rightOffset = format.channels > 1 ? format.bytesPerSample : 0;  // mono feeds both sides

    // Only positions from readPosition to 2 s past it are kept: earlier ones are too late
    // (negative ones included, readPosition never being negative), later ones too far ahead.
    const int64_t first = std::max<int64_t>(0, readPosition_ - startPosition);
    const int64_t end = std::min<int64_t>(outputFrames, readPosition_ + mixRingMaxFrames - startPosition);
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
    const int64_t grown = std::min(std::max({offset + 1, 2 * old, mixRingMinFrames}), mixRingMaxFrames);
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

PacketPlacement placePacket(const CapturedPacket& packet, uint32_t sampleRate, int64_t timeOrigin,
                            int64_t clock, int64_t nextPosition) {
    const int64_t rate = std::max<uint32_t>(sampleRate, 1);
    const int64_t n = packet.frameCount;
    const int64_t now = clock - timeOrigin;

    int64_t t = 0;
    bool trusted = (packet.flags & packetTimestampError) == 0 &&
                   packet.devicePosition <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) &&
                   !__builtin_sub_overflow(static_cast<int64_t>(packet.devicePosition), timeOrigin, &t);
    trusted = trusted && t <= now + aheadWindow && t >= now - behindWindow;
    if (!trusted) t = now - n * 10'000'000 / rate;  // assume the packet ended now

    int64_t p = soundPositionOfTime(t);
    if (nextPosition >= 0 && std::abs(nextPosition - p) <= jitterFrames) p = nextPosition;
    return {p, p + (n * mixRate + rate / 2) / rate};
}

int64_t takePacket(MixRing& ring, const SampleFormat& format, const CapturedPacket& packet,
                   int64_t timeOrigin, int64_t clock, int64_t nextPosition, bool muted) {
    const PacketPlacement place = placePacket(packet, format.sampleRate, timeOrigin, clock, nextPosition);
    if (!muted && packet.data != nullptr && (packet.flags & packetSilent) == 0)
        ring.mix(place.position, packet.frameCount, format, packet.data);
    return place.nextPosition;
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
