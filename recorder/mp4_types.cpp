#include "recorder/mp4_types.h"

#include "common/wide.h"
#include "recorder/avi_layout.h"

#include <algorithm>
#include <string_view>

namespace vexa {
namespace {

uint32_t clampedBitRate(int64_t bits, int64_t lowest, int64_t highest) {
    return static_cast<uint32_t>(std::clamp(bits, lowest, highest));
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
    return buildRiffAviHeader({width, height, frameRate, sound, {'N', 'V', '1', '2'}, 12, true}).bytes;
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
