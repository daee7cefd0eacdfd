#include "recorder/avi_layout.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace vexa {
namespace {

constexpr uint32_t soundBytesPerSecond = 192'000;  // 48 kHz, 2 channels, 16 bits

// Appends little-endian fields; a list or chunk opens with a placeholder size that is patched
// when it closes.
class HeaderBuilder {
public:
    void fourcc(std::string_view id) { bytes_.insert(bytes_.end(), id.begin(), id.begin() + 4); }
    void le32(uint32_t value) {
        const size_t at = grow(4);
        putLe32(bytes_.data() + at, value);
    }
    void le16(uint16_t value) {
        const size_t at = grow(2);
        putLe16(bytes_.data() + at, value);
    }
    void zeros(size_t count) { grow(count); }

    // Returns the position of the size field.
    size_t openList(std::string_view type) {
        fourcc("LIST");
        const size_t sizeAt = grow(4);
        fourcc(type);
        return sizeAt;
    }
    size_t openChunk(std::string_view id) {
        fourcc(id);
        return grow(4);
    }
    void close(size_t sizeAt) {
        putLe32(bytes_.data() + sizeAt, static_cast<uint32_t>(bytes_.size() - sizeAt - 4));
    }

    uint32_t position() const { return static_cast<uint32_t>(bytes_.size()); }
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    size_t grow(size_t count) {
        const size_t at = bytes_.size();
        bytes_.resize(at + count, 0);
        return at;
    }

    std::vector<uint8_t> bytes_;
};

// A 32-bit field that cannot hold the product says "as much as fits" rather than wrapping.
uint32_t saturate(uint64_t value) {
    return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
}

}  // namespace

void putLe32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void putLe16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

AviHeader buildRiffAviHeader(const AviHeaderLayout& layout) {
    if (layout.width <= 0 || layout.height <= 0 || layout.width > UINT16_MAX || layout.height > UINT16_MAX ||
        layout.framesPerSecond <= 0)
        throw std::invalid_argument("AVI frame size or rate out of range");

    const uint32_t w = static_cast<uint32_t>(layout.width);
    const uint32_t h = static_cast<uint32_t>(layout.height);
    const uint32_t fps = static_cast<uint32_t>(layout.framesPerSecond);
    const bool sound = layout.sound;
    const std::string_view codec(layout.videoCodec.data(), layout.videoCodec.size());
    const uint32_t frameBytes = saturate(uint64_t{w} * h * layout.bitsPerPixel / 8);
    const uint32_t maxBytesPerSecond =
        saturate(uint64_t{frameBytes} * fps + (sound ? soundBytesPerSecond : 0));
    // A stream's length is never known; a file's sizes are patched on refresh and finish.
    const uint32_t openSize = layout.unknownLength ? UINT32_MAX : 0;
    AviHeader header;
    HeaderBuilder out;

    out.fourcc("RIFF");
    out.le32(openSize);
    out.fourcc("AVI ");
    const size_t hdrl = out.openList("hdrl");

    const size_t avih = out.openChunk("avih");
    out.le32(1'000'000 / fps);  // microseconds per frame
    out.le32(maxBytesPerSecond);
    out.le32(0);  // padding granularity
    out.le32(aviFlagsInterleaved);
    header.positions.totalFramesPos = out.position();
    out.le32(0);              // total frames
    out.le32(0);              // initial frames
    out.le32(sound ? 2 : 1);  // streams
    out.le32(frameBytes);     // suggested buffer size
    out.le32(w);
    out.le32(h);
    out.zeros(16);  // reserved
    out.close(avih);

    const size_t videoList = out.openList("strl");
    const size_t videoHeader = out.openChunk("strh");
    out.fourcc("vids");
    out.fourcc(codec);
    out.le32(0);    // flags
    out.le16(0);    // priority
    out.le16(0);    // language
    out.le32(0);    // initial frames
    out.le32(1);    // scale
    out.le32(fps);  // rate
    out.le32(0);    // start
    header.positions.videoLengthPos = out.position();
    out.le32(0);           // length
    out.le32(frameBytes);  // suggested buffer size
    out.le32(UINT32_MAX);  // quality: default
    out.le32(0);           // sample size: varies
    out.le16(0);           // frame rectangle
    out.le16(0);
    out.le16(static_cast<uint16_t>(w));
    out.le16(static_cast<uint16_t>(h));
    out.close(videoHeader);

    const size_t bitmap = out.openChunk("strf");
    out.le32(40);  // header size
    out.le32(w);
    out.le32(h);  // positive: JPEG and NV12 define their own row order
    out.le16(1);  // planes
    out.le16(layout.bitsPerPixel);
    out.fourcc(codec);
    out.le32(frameBytes);  // image size
    out.zeros(16);         // pixels per metre, colours used and important
    out.close(bitmap);
    out.close(videoList);

    if (sound) {
        const size_t soundList = out.openList("strl");
        const size_t soundHeader = out.openChunk("strh");
        out.fourcc("auds");
        out.le32(0);                    // handler
        out.le32(0);                    // flags
        out.le16(0);                    // priority
        out.le16(0);                    // language
        out.le32(0);                    // initial frames
        out.le32(4);                    // scale: bytes per sample frame
        out.le32(soundBytesPerSecond);  // rate
        out.le32(0);                    // start
        header.positions.audioLengthPos = out.position();
        out.le32(0);           // length in sample frames
        out.le32(16'384);      // suggested buffer size
        out.le32(UINT32_MAX);  // quality: default
        out.le32(4);           // sample size
        out.zeros(8);          // frame rectangle
        out.close(soundHeader);

        const size_t wave = out.openChunk("strf");
        out.le16(1);  // PCM
        out.le16(2);  // channels
        out.le32(48'000);
        out.le32(soundBytesPerSecond);
        out.le16(4);   // block align
        out.le16(16);  // bits per sample
        out.close(wave);
        out.close(soundList);
    }
    out.close(hdrl);

    out.fourcc("LIST");
    out.le32(openSize);
    out.fourcc("movi");
    header.positions.moviPos = out.position() - 4;
    header.bytes = out.take();
    return header;
}

AviHeader buildAviHeader(int32_t width, int32_t height, int32_t framesPerSecond, bool sound) {
    return buildRiffAviHeader({width, height, framesPerSecond, sound, {'M', 'J', 'P', 'G'}, 24, false});
}

std::array<uint8_t, 16> encodeIndexEntry(const AviIndexEntry& entry) {
    std::array<uint8_t, 16> bytes{};
    std::copy(entry.id.begin(), entry.id.end(), bytes.begin());
    putLe32(bytes.data() + 4, entry.flags);
    putLe32(bytes.data() + 8, entry.offset);
    putLe32(bytes.data() + 12, entry.size);
    return bytes;
}

}  // namespace vexa
