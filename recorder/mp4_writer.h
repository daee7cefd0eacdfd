#pragma once
#include "common/com_ptr.h"
#include "common/win32.h"
#include "recorder/geometry.h"
#include "recorder/jpeg_encoder.h"
#include "recorder/media_foundation.h"
#include "recorder/mix_ring.h"
#include "recorder/mp4_types.h"
#include "recorder/output_path.h"
#include "recorder/settings.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vexa {

// What an MP4 recording writes besides the pictures it queues: the reserve AVI (MP4 and NVENC
// paths) and the Media Foundation sink writer (MP4 path). The set-up task fills the sink-writer
// fields; the session thread touches them only after the task's outcome has been taken.
struct Mp4Output {
    Mp4Output() = default;
    Mp4Output(const Mp4Output&) = delete;
    Mp4Output& operator=(const Mp4Output&) = delete;
    // Finalises a begun writer, so that a failed recording still leaves a playable partial MP4,
    // releases it and finishes an open reserve AVI. Never throws.
    ~Mp4Output();

    ReserveAvi reserve;
    ComPtr<IMFSinkWriter> sinkWriter;
    DWORD videoStream = 0;
    DWORD audioStream = 0;
    bool writingBegun = false;  // the writer must be finalised
};

// The set-up task's body, on its own thread: COM, Media Foundation start-up (sets
// mediaStarted), the sink writer on session.outputPath (with hardware transforms when asked,
// else or on failure without), then session.encoderKind. Throws the user's message.
void setUpMp4(Mp4Output& output, Session& session, const Settings& settings, Size size, bool sound,
              bool& mediaStarted);

// Creates the sink writer with H.264 (and with sound AAC) streams and begins writing.
void createSinkWriter(Mp4Output& output, const std::wstring& path, Size size, int32_t frameRate, bool sound,
                      bool hardware);

// Encoder kind 2 to 7 from the transforms the writer chose for the video stream.
uint32_t identifyEncoder(const Mp4Output& output);

// One picture as a video sample: converted to NV12 straight into the sample's buffer.
void writeVideoSample(Mp4Output& output, const PictureView& picture, SampleTiming timing);
// One queued NV12 picture as a video sample.
void writeVideoSample(Mp4Output& output, const std::vector<uint8_t>& nv12, SampleTiming timing);

// One block of the sink writer's sound as an audio sample (the reserve gets its copy from the
// loop, which knows what the reserve leaves out).
void writeSoundSample(Mp4Output& output, const SoundBlock& block, SampleTiming timing);

// Clears writingBegun and finalises; throws "Не удалось завершить MP4. Файл может быть
// повреждён." with the code. The writer is released.
void finalizeMp4(Mp4Output& output);

// Finishes the reserve AVI; if the ".partial.mp4" at outputPath is complete and can be moved to
// its final name, moves it there, sets outputPath to it and deletes the reserve files. False
// otherwise (the reserve files stay). A reserve that cannot be finished throws its message and
// leaves both files where they are.
bool keepFinishedMp4(Mp4Output& output, std::wstring& outputPath);

// The asynchronous set-up: started once, awaited before the first sample. Declare it after
// everything its body refers to, so that it is joined before they go.
class Mp4SetUpTask {
public:
    Mp4SetUpTask() = default;
    Mp4SetUpTask(const Mp4SetUpTask&) = delete;
    Mp4SetUpTask& operator=(const Mp4SetUpTask&) = delete;
    // Waits for a set-up still running; its outcome is dropped.
    ~Mp4SetUpTask();

    // Runs `body` on its own thread; when no thread can be made, runs it right here, and its
    // failure propagates at once.
    void start(std::function<void()> body);
    // True once the set-up has finished and its outcome has been taken (also when none was
    // started). Without `wait` it only looks; with it, it blocks. The set-up's own failure is
    // rethrown, on every call.
    bool ready(bool wait);

private:
    std::function<void()> body_;
    std::thread thread_;
    std::atomic<bool> finished_{false};
    std::exception_ptr failure_;
};

// Once the writer is ready, writes the queued pictures in order with their own times and empties
// the queue; false while the set-up still runs (only without `wait`).
bool flushPendingFrames(Mp4SetUpTask& task, Mp4Output& output, std::vector<PendingFrame>& pending, bool wait);

}  // namespace vexa
