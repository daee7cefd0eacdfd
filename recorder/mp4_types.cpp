#include "recorder/mp4_types.h"

#include "common/wide.h"
#include "recorder/avi_layout.h"
#include "recorder/nv12.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace vexa {
namespace {

uint32_t clampedBitRate(int64_t bits, int64_t lowest, int64_t highest) {
    return static_cast<uint32_t>(std::clamp(bits, lowest, highest));
}

// A 32-bit field that cannot hold the product says "as much as fits" rather than wrapping.
uint32_t saturate(uint64_t value) {
    return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
}

std::wstring upperAscii(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    return text;
}

bool contains(const std::wstring& text, std::wstring_view part) {
    return text.find(part) != std::wstring::npos;
}

class Bytes {
public:
    void fourcc(std::string_view id) { bytes_.insert(bytes_.end(), id.begin(), id.begin() + 4); }
    void le32(uint32_t value) {
        bytes_.resize(bytes_.size() + 4);
        putLe32(bytes_.data() + bytes_.size() - 4, value);
    }
    void le16(uint16_t value) {
        bytes_.resize(bytes_.size() + 2);
        putLe16(bytes_.data() + bytes_.size() - 2, value);
    }
    void zeros(size_t count) { bytes_.resize(bytes_.size() + count, 0); }
    void append(const uint8_t* from, const uint8_t* to) { bytes_.insert(bytes_.end(), from, to); }
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

constexpr uint32_t soundBytesPerSecond = 192'000;
constexpr size_t soundListAt = 212;     // where the sound stream list starts in both headers
constexpr size_t soundListBytes = 100;  // "LIST", 92, "strl", header and wave format

}  // namespace

uint32_t mp4VideoBitRate(int32_t width, int32_t height, int32_t frameRate) {
    const int64_t bitsPerPixel = frameRate == 30 ? 4 : 3;
    return clampedBitRate(int64_t{width} * height * bitsPerPixel, 1'500'000, 8'500'000);
}

uint32_t nvencVideoBitRate(int32_t width, int32_t height) {
    return clampedBitRate(int64_t{width} * height * 4, 1'200'000, 8'500'000);
}

SampleTiming videoSampleTiming(const GridFrame& frame) {
    return {frame.timestamp, frame.endTime - frame.timestamp};
}

SampleTiming soundSampleTiming(int64_t position, uint32_t frames) {
    const int64_t time = timeOfSoundPosition(position);
    return {time, timeOfSoundPosition(position + frames) - time};
}

bool mustWaitForWriter(bool eco, size_t pendingFrames, size_t frameBytes) {
    return eco || (pendingFrames + 1) * frameBytes > pendingFramesLimit;
}

uint32_t encoderKindOfTransform(const TransformNames& names) {
    const std::wstring text = upperAscii(names.hardwareUrl + names.vendorId + names.friendlyName);
    if (contains(text, L"NVIDIA") || contains(text, L"VEN_10DE")) return 5;
    if (contains(text, L"INTEL") || contains(text, L"VEN_8086")) return 6;
    if (contains(text, L"AMD") || contains(text, L"VEN_1002")) return 7;
    if (names.hasHardwareUrl) return 4;
    if (contains(text, L"MICROSOFT H.264")) return 3;
    return 0;
}

uint32_t identifyEncoderKind(const std::function<TransformProbe(uint32_t index)>& probe) {
    for (uint32_t index = 0; index < transformsExamined; ++index) {
        const TransformProbe transform = probe(index);
        if (transform.failed) break;
        if (!transform.videoEncoder) continue;
        if (const uint32_t kind = encoderKindOfTransform(transform.names)) return kind;
    }
    return 2;
}

std::vector<uint8_t> buildPipeStreamHeader(int32_t width, int32_t height, int32_t frameRate, bool sound) {
    if (width <= 0 || height <= 0 || width > UINT16_MAX || height > UINT16_MAX || frameRate <= 0)
        throw std::invalid_argument("pipe stream size or rate out of range");
    const uint32_t w = static_cast<uint32_t>(width);
    const uint32_t h = static_cast<uint32_t>(height);
    const uint32_t fps = static_cast<uint32_t>(frameRate);
    const uint32_t frameBytes = saturate(nv12Size(width, height));
    Bytes out;

    out.fourcc("RIFF");
    out.le32(UINT32_MAX);  // a stream of unknown length
    out.fourcc("AVI ");
    out.fourcc("LIST");
    out.le32(sound ? 292 : 192);
    out.fourcc("hdrl");

    out.fourcc("avih");
    out.le32(56);
    out.le32(1'000'000 / fps);  // microseconds per frame
    out.le32(saturate(uint64_t{frameBytes} * fps + (sound ? soundBytesPerSecond : 0)));
    out.le32(0);      // padding granularity
    out.le32(0x100);  // interleaved
    out.le32(0);      // total frames
    out.le32(0);      // initial frames
    out.le32(sound ? 2 : 1);
    out.le32(frameBytes);  // suggested buffer size
    out.le32(w);
    out.le32(h);
    out.zeros(16);

    out.fourcc("LIST");
    out.le32(116);
    out.fourcc("strl");
    out.fourcc("strh");
    out.le32(56);
    out.fourcc("vids");
    out.fourcc("NV12");
    out.le32(0);  // flags
    out.le16(0);  // priority
    out.le16(0);  // language
    out.le32(0);  // initial frames
    out.le32(1);  // scale
    out.le32(fps);
    out.le32(0);  // start
    out.le32(0);  // length
    out.le32(frameBytes);
    out.le32(UINT32_MAX);  // quality: default
    out.le32(0);           // sample size: varies
    out.le16(0);           // frame rectangle
    out.le16(0);
    out.le16(static_cast<uint16_t>(w));
    out.le16(static_cast<uint16_t>(h));

    out.fourcc("strf");
    out.le32(40);
    out.le32(40);  // header size
    out.le32(w);
    out.le32(h);
    out.le16(1);   // planes
    out.le16(12);  // bits per pixel
    out.fourcc("NV12");
    out.le32(frameBytes);
    out.zeros(16);  // pixels per metre, colours used and important

    if (sound) {
        // The sound stream is declared exactly as in our AVI files.
        const AviHeader avi = buildAviHeader(width, height, frameRate, true);
        const uint8_t* list = avi.bytes.data() + soundListAt;
        out.append(list, list + soundListBytes);
    }

    out.fourcc("LIST");
    out.le32(UINT32_MAX);
    out.fourcc("movi");
    return out.take();
}

std::array<uint8_t, 8> pipeChunkHeader(const char (&id)[5], uint32_t bytes) {
    std::array<uint8_t, 8> header{};
    std::copy(id, id + 4, header.begin());
    putLe32(header.data() + 4, bytes);
    return header;
}

std::wstring ffmpegRecordingArguments(const std::wstring& outputPath, uint32_t bitRate, bool sound) {
    std::wstring arguments = L"-y -f avi -probesize 32 -analyzeduration 0 -i pipe:0 -map 0:v:0 ";
    arguments += sound ? L"-map 0:a:0 -c:a aac -b:a 128k " : L"-an ";
    arguments += L"-c:v h264_nvenc -preset p3 -tune ll -bf 0 -b:v ";
    arguments += decimal(bitRate);
    arguments += L" -flush_packets 1 -f mp4 \"";
    arguments += outputPath;
    arguments += L"\"";
    return arguments;
}

std::wstring ffmpegCommandLine(const std::wstring& executable, const std::wstring& arguments) {
    return L"\"" + executable + L"\" -nostdin -loglevel error " + arguments;
}

}  // namespace vexa
