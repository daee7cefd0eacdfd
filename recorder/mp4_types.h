#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "recorder/frame_grid.h"
#include "recorder/mix_ring.h"

// The numbers, decisions and byte formats of the two MP4 paths (Media Foundation, and NVENC
// through FFmpeg), without any system call.
namespace vexa {

// Media Foundation's H.264 rate: 4 bits per pixel at 30 frames per second, else 3, within
// 1.5 to 8.5 Mbit/s.
uint32_t mp4VideoBitRate(int32_t width, int32_t height, int32_t frameRate);
// NVENC through FFmpeg: 4 bits per pixel, within 1.2 to 8.5 Mbit/s.
uint32_t nvencVideoBitRate(int32_t width, int32_t height);

// A sample's place on the media time line, 100-ns units.
struct SampleTiming {
    int64_t time = 0;
    int64_t duration = 0;
    friend bool operator==(const SampleTiming&, const SampleTiming&) = default;
};

// A picture lasts from its timestamp to the end of the slots it stands for (two at half rate).
SampleTiming videoSampleTiming(const GridFrame& frame);
// A sound block starting at a 48 kHz position: both ends are rounded down to 100 ns, so
// consecutive blocks join without gaps.
SampleTiming soundSampleTiming(int64_t position, uint32_t frames);

// Sound is written 62.5 ms behind real time, so that late device packets still find room.
constexpr int64_t soundLagTime = 625'000;
// 48 kHz position the sink writer is fed up to while recording.
constexpr int64_t sinkWriterSoundTarget(int64_t elapsed) {
    return soundPositionOfTime(elapsed - soundLagTime);
}

// Hands the sink writer's sound up to `target` to `write(block, timing)`: whole blocks of 1024
// frames while recording (a shorter rest waits for the next call), and at the end (`final`)
// also the shorter last block.
template <typename Write> void readSinkWriterSound(MixRing& ring, int64_t target, bool final, Write&& write) {
    readSoundBlocks(
        ring, target, sinkWriterSoundBlockFrames,
        [&](const SoundBlock& block) { write(block, soundSampleTiming(block.position, block.frames)); },
        !final);
}

// Pictures captured before the Media Foundation writer is ready.
struct PendingFrame {
    int64_t timestamp = 0;
    int64_t duration = 0;
    std::vector<uint8_t> nv12;
};

constexpr size_t pendingFramesLimit = 3'145'728;  // 3 MiB of NV12: one 1080-class picture, two 720-class

// Whether the loop must block for the writer instead of queueing one more picture.
bool mustWaitForWriter(bool eco, size_t pendingFrames, size_t frameBytes);

// What could be read from one of the sink writer's transforms.
struct TransformNames {
    std::wstring hardwareUrl;
    bool hasHardwareUrl = false;  // the attribute is present with a non-zero length
    std::wstring vendorId;
    std::wstring friendlyName;
};

// Encoder kind named by one transform, or 0 when it names none (look at the next transform).
uint32_t encoderKindOfTransform(const TransformNames& names);

// One transform of the video stream, as identifyEncoder sees it.
struct TransformProbe {
    bool failed = false;        // the transform or its category could not be had: the search ends
    bool videoEncoder = false;  // a transform exists and its category is the video encoder
    TransformNames names;
};

constexpr uint32_t transformsExamined = 12;

// Encoder kind 2 to 7 from the video stream's transforms 0 to 11, `probe` giving each one.
uint32_t identifyEncoderKind(const std::function<TransformProbe(uint32_t index)>& probe);

// The uncompressed AVI stream FFmpeg reads on its standard input: everything up to and
// including the "movi" list type (212 bytes of header before "LIST movi" without sound, 312
// with), lengths unknown.
std::vector<uint8_t> buildPipeStreamHeader(int32_t width, int32_t height, int32_t frameRate, bool sound);

// The 8-byte header of a pipe chunk: id and payload size, little-endian.
std::array<uint8_t, 8> pipeChunkHeader(const char (&id)[5], uint32_t bytes);

// Sends one NV12 picture as `copies` "00db" chunks, each as two writes (header, picture).
// `write(bytes, length)` returns false on a failed or short write; so does this.
template <typename Write>
bool writePipeVideoChunks(const uint8_t* nv12, uint32_t bytes, uint32_t copies, Write&& write) {
    const std::array<uint8_t, 8> header = pipeChunkHeader("00db", bytes);
    for (uint32_t i = 0; i < copies; ++i) {
        if (!write(header.data(), header.size()) || !write(nv12, bytes)) return false;
    }
    return true;
}

// FFmpeg's arguments for an NVENC recording into `outputPath`.
std::wstring ffmpegRecordingArguments(const std::wstring& outputPath, uint32_t bitRate, bool sound);
// The quoted executable, the options every run gets, and the call's arguments.
std::wstring ffmpegCommandLine(const std::wstring& executable, const std::wstring& arguments);

// FFmpeg writes the MP4 header only once it has encoded: a file past this size shows that
// NVENC runs.
constexpr uint64_t nvencStartedFileBytes = 48;
constexpr bool nvencHasStarted(uint64_t fileSize) {
    return fileSize > nvencStartedFileBytes;
}

}  // namespace vexa
