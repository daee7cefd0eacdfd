#pragma once
#include "common/handle.h"
#include "common/win32.h"
#include "recorder/geometry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vexa {

constexpr DWORD ffmpegEndWait = 20'000;     // a healthy FFmpeg finishes its MP4 within this
constexpr DWORD ffmpegCleanUpWait = 3'000;  // after a failure
// NVENC's start-up and a waking disk pause a healthy FFmpeg's reading for seconds; longer is a hang.
constexpr DWORD pipeStallLimit = 8'000;

class PipeWatchdog;

// An FFmpeg run whose standard input is a pipe of ours.
struct FfmpegProcess {
    FfmpegProcess();
    FfmpegProcess(const FfmpegProcess&) = delete;
    FfmpegProcess& operator=(const FfmpegProcess&) = delete;
    // A process still running gets the clean-up: end of input, a short wait, else termination.
    ~FfmpegProcess();

    UniqueHandle process;
    UniqueHandle pipe;  // the write end of FFmpeg's standard input
    // Started by the first write; it goes before the process handle it watches.
    std::unique_ptr<PipeWatchdog> watchdog;
};

// Starts `executable` with the options every run gets and `arguments`, its standard input on a
// new 256 KiB pipe and its output discarded; it inherits nothing else of ours. False when the
// pipe or the process cannot be made.
bool launch(FfmpegProcess& ffmpeg, const std::wstring& executable, const std::wstring& arguments);

// Starts FFmpeg encoding the pipe stream with NVENC into `outputPath`. False when it cannot be
// started: the recording then uses Media Foundation, without a message.
bool startFfmpeg(FfmpegProcess& ffmpeg, const std::wstring& ffmpegPath, const std::wstring& outputPath,
                 uint32_t bitRate, bool sound);

// Closes the input, waits up to `milliseconds` for the end, else terminates the process with
// exit code 1. True when it exited with code 0.
bool finish(FfmpegProcess& ffmpeg, DWORD milliseconds);

// Pipe writes; a failed or short one throws "NVENC остановился. Проверьте драйвер NVIDIA и
// резервную запись AVI.", and so does one that FFmpeg leaves waiting for `pipeStallLimit`: FFmpeg
// is then terminated, and every later write fails at once.
void writeToPipe(FfmpegProcess& ffmpeg, const void* bytes, size_t length);
// The stream header, in one write.
void writePipeHeader(FfmpegProcess& ffmpeg, Size size, int32_t frameRate, bool sound);
// One NV12 picture as `copies` "00db" chunks.
void writePipeVideo(FfmpegProcess& ffmpeg, const std::vector<uint8_t>& nv12, uint32_t copies);

}  // namespace vexa
