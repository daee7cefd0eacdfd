#include "recorder/record.h"

#include "common/error.h"
#include "common/steady_clock.h"
#include "recorder/adaptive.h"
#include "recorder/audio_source.h"
#include "recorder/avi_writer.h"
#include "recorder/ffmpeg_process.h"
#include "recorder/frame_grid.h"
#include "recorder/jpeg_encoder.h"
#include "recorder/mix_ring.h"
#include "recorder/mp4_types.h"
#include "recorder/mp4_writer.h"
#include "recorder/nv12.h"
#include "recorder/output_path.h"
#include "recorder/output_size.h"
#include "recorder/presents.h"
#include "recorder/recording_names.h"
#include "recorder/screen_grabber.h"
#include "recorder/sound_cuts.h"

#include <mmsystem.h>

#include <algorithm>

namespace vexa {

AviSplitLimits aviSplitLimits;

uint64_t currentFileSize(const std::wstring& path) {
    UniqueFile file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size{};
    if (file && GetFileSizeEx(file.get(), &size)) return static_cast<uint64_t>(size.QuadPart);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

void openNextAviPart(AviWriter& avi, std::wstring& outputPath, const std::wstring& saveFolder, Size size,
                     int32_t frameRate, bool sound) {
    const std::wstring next = makeOutputPath(saveFolder, true);
    try {
        avi.open(next, size.width, size.height, frameRate, sound);
    } catch (...) {
        avi.close();
        DeleteFileW(next.c_str());
        throw;
    }
    outputPath = next;
}

namespace {

// Windows sleeps in whole timer ticks (15.6 ms) unless asked for finer ones; the loop's polls
// of 1 to 6 ms need them for as long as it runs.
class TimerResolution {
public:
    TimerResolution() noexcept : raised_(timeBeginPeriod(1) == TIMERR_NOERROR) {}
    TimerResolution(const TimerResolution&) = delete;
    TimerResolution& operator=(const TimerResolution&) = delete;
    ~TimerResolution() {
        if (raised_) timeEndPeriod(1);
    }

private:
    bool raised_;
};

constexpr int jpegQuality = 84;
constexpr int64_t headerRefreshInterval = 10'000'000;

enum class OutputKind { avi, nvenc, mp4 };

// One call of record: set-up, the frame loop, the finish. Members are declared in the order
// they are created, so that destruction releases them in reverse on every path.
class Recording {
public:
    Recording(Session& session, const Settings& settings, bool& mediaStarted)
        : session_(session), settings_(settings), mediaStarted_(mediaStarted) {}

    void setUp();
    void loop();
    void finish();
    void discardEmptyReserve() noexcept;

private:
    bool produceFrame(int64_t now, int64_t elapsed);
    void outputFrame(const GridFrame& frame);
    void outputAviFrame(const GridFrame& frame);
    void outputReserveFrame(const GridFrame& frame);
    void outputNvencFrame(const GridFrame& frame);
    void outputMp4Frame(const GridFrame& frame);
    void setUpMp4Path();
    void openReserve();
    void publishProgress(const GridFrame& frame, int64_t now);
    void adaptiveCheck(int64_t elapsed);
    void startSound();
    void pollSound();
    bool flushPending(bool wait);
    void frameReachedWriter(int64_t end);
    void splitAvi();
    void splitReserveIfFull();
    void writeAviSound(int64_t target);
    void writePipeSound(int64_t targetTime);
    void writeSinkWriterSound(int64_t target, bool final);
    void writeReserveSound(const SoundBlock& block);

    Session& session_;
    const Settings& settings_;
    bool& mediaStarted_;

    TimerResolution timerResolution_;

    ScreenGrabber grabber_;
    AudioSource systemSound_;
    AudioSource microphone_;
    MixRing ring_;
    Mp4Output mp4_;
    AviWriter avi_;
    FfmpegProcess ffmpeg_;
    Mp4SetUpTask mp4SetUp_;  // joined before the output it fills goes
    std::vector<PendingFrame> pending_;
    std::vector<uint8_t> nv12_;
    Presents presents_;

    OutputKind kind_ = OutputKind::avi;
    Size size_;
    int32_t rate_ = 15;
    int64_t start_ = 0;
    int64_t minimumDuration_ = 0;
    bool soundWanted_ = false;

    int64_t nextSlot_ = 0;
    int64_t endTime_ = 0;
    int64_t lateSlots_ = 0;
    int64_t busyTime_ = 0;
    int64_t nextSizeCheck_ = 0;
    int64_t lastAdaptiveCheck_ = 0;
    int64_t lastAviFlush_ = -headerRefreshInterval;
    int64_t nextReserveSlot_ = 0;
    int64_t lastReserveFlush_ = -headerRefreshInterval;
    AdaptiveState adaptive_;
    SoundCuts mainCuts_;  // AVI or pipe: slots beyond a picture's 60 copies
    SoundCuts reserveCuts_;
};

void Recording::setUp() {
    rate_ = std::max(1, settings_.frameRate);
    size_ = outputSize(settings_.monitorRect, settings_.targetHeight);

    grabber_.createPicture(size_);
    grabber_.gdiOnly = settings_.compatibleCapture;
    grabber_.setSource(settings_.monitorRect);
    grabber_.prepare();
    HDC dc = grabber_.memoryDc();
    SetStretchBltMode(dc, HALFTONE);
    SetBrushOrgEx(dc, 0, 0, nullptr);

    // The first picture decides the start; a slow halftone stretch would delay it.
    const bool sameSize =
        size_.width == settings_.monitorRect.width() && size_.height == settings_.monitorRect.height();
    bool taken;
    if (grabber_.usingDuplication() || sameSize) {
        taken = captureFrame(session_, grabber_, settings_);
    } else {
        SetStretchBltMode(dc, COLORONCOLOR);
        taken = captureFrame(session_, grabber_, settings_);
        if (!settings_.eco) {
            SetStretchBltMode(dc, HALFTONE);
            SetBrushOrgEx(dc, 0, 0, nullptr);
        }
    }
    if (!taken) fail(L"Игра свернулась до начала записи.");

    start_ = steadyNow();
    minimumDuration_ = 10'000'000 / rate_;
    PostMessageW(session_.notifyWindow, messageRecordingStarted, 0, 0);
    soundWanted_ = settings_.sound || settings_.mic;

    session_.currentFrameRate = rate_;
    session_.outputPath = makeOutputPath(settings_.saveFolder, settings_.avi);

    if (settings_.avi) {
        kind_ = OutputKind::avi;
        avi_.open(session_.outputPath, size_.width, size_.height, rate_, soundWanted_);
        session_.encoderKind = encoderMjpeg;
    } else {
        setUpMp4Path();
    }
    startSound();
    if (settings_.adaptive) presents_.start(settings_.trackedProcessId);
}

void Recording::setUpMp4Path() {
    if (settings_.hardware && !settings_.ffmpegPath.empty() &&
        startFfmpeg(ffmpeg_, settings_.ffmpegPath, session_.outputPath,
                    nvencVideoBitRate(size_.width, size_.height), soundWanted_)) {
        kind_ = OutputKind::nvenc;
        openReserve();
        nv12_.resize(nv12Size(size_.width, size_.height));
        writePipeHeader(ffmpeg_, size_, rate_, soundWanted_);
        return;
    }
    // Media Foundation, also when FFmpeg could not start. Creating the writer can take long;
    // the first pictures queue meanwhile.
    kind_ = OutputKind::mp4;
    mp4SetUp_.start([this] { setUpMp4(mp4_, session_, settings_, size_, soundWanted_, mediaStarted_); });
    openReserve();
}

void Recording::openReserve() {
    mp4_.reserve.base = reserveBase(session_.outputPath);
    mp4_.reserve.size = size_;
    mp4_.reserve.sound = soundWanted_;
    openReserveAvi(mp4_.reserve);
}

void Recording::startSound() {
    if (settings_.sound) systemSound_.openAndStart(true);
    if (settings_.mic) {
        microphone_.openAndStart(false);
        session_.micActive = true;
    }
}

void Recording::pollSound() {
    systemSound_.poll(ring_, start_, session_.soundMuted);
    microphone_.poll(ring_, start_, session_.micMuted);
}

void Recording::loop() {
    for (;;) {
        const int64_t now = steadyNow();
        const int64_t elapsed = now - start_;
        if (soundWanted_) pollSound();
        if (kind_ == OutputKind::mp4 && soundWanted_ && nextSlot_ > 0 && flushPending(false))
            writeSinkWriterSound(soundTargetBeforeFrame(elapsed, nextSlot_, rate_), false);
        const int64_t due = slotStart(nextSlot_, rate_);
        if (elapsed < due) {
            Sleep(static_cast<DWORD>(pollSleepMilliseconds(elapsed, due)));
        } else {
            if (!produceFrame(now, elapsed)) return;  // the bound game left the front: a normal end
        }
        if (session_.stopRequested && endTime_ >= minimumDuration_) return;
    }
}

bool Recording::produceFrame(int64_t now, int64_t elapsed) {
    GridFrame frame;
    if (nextSlot_ == 0) {
        // The picture taken at set-up.
        frame = firstGridFrame(rate_, adaptive_.halfRate);
    } else {
        if (!captureFrame(session_, grabber_, settings_)) {
            endTime_ = slotStart(nextSlot_, rate_);
            return false;
        }
        // Capture and encoding are the loop's slow work: taking sound between them shortens the
        // longest wait the device's buffer has to bridge on a busy machine.
        if (soundWanted_) pollSound();
        frame = nextGridFrame(elapsed, nextSlot_, rate_, adaptive_.halfRate);
        lateSlots_ += std::min<int64_t>(frame.skipped, 99);
    }
    nextSlot_ = frame.nextSlot;
    endTime_ = frame.endTime;
    outputFrame(frame);
    publishProgress(frame, now);
    if (settings_.adaptive && elapsed - lastAdaptiveCheck_ > 9'999'999) adaptiveCheck(elapsed);
    return true;
}

void Recording::outputFrame(const GridFrame& frame) {
    switch (kind_) {
    case OutputKind::avi:
        outputAviFrame(frame);
        break;
    case OutputKind::nvenc:
        outputReserveFrame(frame);
        outputNvencFrame(frame);
        break;
    case OutputKind::mp4:
        outputReserveFrame(frame);
        outputMp4Frame(frame);
        break;
    }
}

void Recording::outputReserveFrame(const GridFrame& frame) {
    // Two pictures a second: enough to see what happened if the MP4 cannot be finished.
    const ReservePicture picture = reservePicture(frame.timestamp, nextReserveSlot_);
    if (!picture.due) return;
    splitReserveIfFull();
    writeJpegFrames(grabber_.picture(), jpegQuality, picture.copies, mp4_.reserve.writer);
    reserveCuts_.add(picture.dropped);
    nextReserveSlot_ = picture.nextReserveSlot;
    if (frame.timestamp - lastReserveFlush_ > headerRefreshInterval - 1) {
        if (soundWanted_) pollSound();  // the flushes may take long: leave them the whole device buffer
        mp4_.reserve.writer.refresh();
        lastReserveFlush_ = frame.timestamp;
    }
}

void Recording::outputNvencFrame(const GridFrame& frame) {
    const PictureView picture = grabber_.picture();
    toNv12(picture.pixels, nv12_.data(), picture.width, picture.height);
    writePipeVideo(ffmpeg_, nv12_, frame.copies);
    mainCuts_.add(droppedSound(frame, rate_));
    frameReachedWriter(frame.endTime);
    if (soundWanted_) writePipeSound(frame.timestamp - soundLagTime);
}

void Recording::outputMp4Frame(const GridFrame& frame) {
    const size_t frameBytes = nv12Size(size_.width, size_.height);
    const bool wait = mustWaitForWriter(settings_.eco, pending_.size(), frameBytes);
    const SampleTiming timing = videoSampleTiming(frame);
    if (flushPending(wait)) {
        writeVideoSample(mp4_, grabber_.picture(), timing);
        frameReachedWriter(frame.endTime);
        return;
    }
    PendingFrame queued{timing.time, timing.duration, std::vector<uint8_t>(frameBytes)};
    const PictureView picture = grabber_.picture();
    toNv12(picture.pixels, queued.nv12.data(), picture.width, picture.height);
    pending_.push_back(std::move(queued));
}

void Recording::outputAviFrame(const GridFrame& frame) {
    // Sound is read a little behind the picture: what is still on its way would otherwise be
    // read out as silence and its late packets dropped.
    const int64_t soundTarget = soundPositionOfSlot(frame.firstSlot, rate_);
    if (soundWanted_) writeAviSound(soundTarget - aviSoundLagFrames);
    if (mustSplit(avi_.position(), avi_.indexBytes(), aviSplitLimits)) {
        // Parts end at a picture with all of its sound, so each part keeps its two streams in
        // step. That sound is bounded by one picture's copies and the lag, far below what the
        // 32-bit sizes could not hold.
        if (soundWanted_) writeAviSound(soundTarget);
        splitAvi();
    }
    writeJpegFrames(grabber_.picture(), jpegQuality, frame.copies, avi_);
    mainCuts_.add(droppedSound(frame, rate_));
    frameReachedWriter(frame.endTime);
    if (frame.timestamp - lastAviFlush_ > headerRefreshInterval - 1) {
        if (soundWanted_) pollSound();  // the flushes may take long: leave them the whole device buffer
        if (avi_.videoFrames > 0) avi_.refresh();
        lastAviFlush_ = frame.timestamp;
    }
}

void Recording::splitAvi() {
    // The finished part stays as a complete recording; the next one is named for now.
    avi_.finish();
    openNextAviPart(avi_, session_.outputPath, settings_.saveFolder, size_, rate_, soundWanted_);
    lastAviFlush_ = -headerRefreshInterval;
}

void Recording::splitReserveIfFull() {
    AviWriter& reserve = mp4_.reserve.writer;
    if (!mustSplit(reserve.position(), reserve.indexBytes(), aviSplitLimits)) return;
    reserve.finish();
    openReserveAvi(mp4_.reserve);
    lastReserveFlush_ = -headerRefreshInterval;
}

void Recording::writeAviSound(int64_t target) {
    readSoundBlocks(ring_, target, aviSoundBlockFrames, [&](const SoundBlock& block) {
        mainCuts_.forEachKept(block, [&](const SoundBlock& part) {
            avi_.writeChunk("01wb", part.samples, part.bytes());
            avi_.audioFrames += part.frames;
        });
    });
}

void Recording::writeReserveSound(const SoundBlock& block) {
    if (!mp4_.reserve.writer.isOpen()) return;
    reserveCuts_.forEachKept(block, [&](const SoundBlock& part) {
        splitReserveIfFull();
        mp4_.reserve.writer.writeChunk("01wb", part.samples, part.bytes());
        mp4_.reserve.writer.audioFrames += part.frames;
    });
}

void Recording::writePipeSound(int64_t targetTime) {
    readSoundBlocks(ring_, soundPositionOfTime(targetTime), pipeSoundBlockFrames,
                    [&](const SoundBlock& block) {
                        writeReserveSound(block);
                        mainCuts_.forEachKept(block, [&](const SoundBlock& part) {
                            const std::array<uint8_t, 8> header = pipeSoundChunkHeader(part.frames);
                            writeToPipe(ffmpeg_, header.data(), header.size());
                            writeToPipe(ffmpeg_, part.samples, part.bytes());
                        });
                    });
}

void Recording::writeSinkWriterSound(int64_t target, bool final) {
    // The sink writer takes every sample: its pictures carry their own times, gaps and all.
    readSinkWriterSound(ring_, target, final, [&](const SoundBlock& block, SampleTiming timing) {
        writeReserveSound(block);
        writeSoundSample(mp4_, block, timing);
    });
}

bool Recording::flushPending(bool wait) {
    const int64_t queuedUntil = pending_.empty() ? -1 : pending_.back().timestamp + pending_.back().duration;
    if (!flushPendingFrames(mp4SetUp_, mp4_, pending_, wait)) return false;
    if (queuedUntil >= 0) frameReachedWriter(queuedUntil);
    return true;
}

void Recording::frameReachedWriter(int64_t end) {
    // A picture still queued for an encoder that may yet fail is not recorded.
    session_.recordedTime = end;
}

void Recording::publishProgress(const GridFrame& frame, int64_t now) {
    busyTime_ += std::max<int64_t>(0, steadyNow() - now);
    if (frame.timestamp >= nextSizeCheck_) {
        const uint64_t size = currentFileSize(session_.outputPath);
        session_.fileSize = size;
        if (kind_ == OutputKind::nvenc && nvencHasStarted(size)) session_.encoderKind = encoderNvidia;
        nextSizeCheck_ = frame.timestamp + 10'000'000;
    }
}

void Recording::adaptiveCheck(int64_t elapsed) {
    AdaptiveSample sample;
    sample.interval = elapsed - lastAdaptiveCheck_;
    sample.presents = presents_.takePresentCount();
    sample.duplicatedFrames = grabber_.takeDuplicatedFrames();
    sample.busyTime = busyTime_;
    sample.lateSlots = lateSlots_;
    sample.tracksProcess = settings_.trackedProcessId != 0;
    session_.currentFrameRate = vexa::adaptiveCheck(adaptive_, sample, rate_);
    lastAdaptiveCheck_ = elapsed;
    lateSlots_ = 0;
    busyTime_ = 0;
}

void Recording::finish() {
    if (kind_ == OutputKind::mp4) flushPending(true);
    if (soundWanted_) {
        pollSound();
        switch (kind_) {
        case OutputKind::avi:
            writeAviSound(soundPositionOfSlot(nextSlot_, rate_));
            break;
        case OutputKind::nvenc:
            writePipeSound(endTime_);
            break;
        case OutputKind::mp4:
            writeSinkWriterSound(soundPositionOfTime(endTime_), true);
            break;
        }
    }
    switch (kind_) {
    case OutputKind::avi:
        avi_.finish();
        if (!isFinishedFile(session_.outputPath)) fail(L"Не удалось подтвердить сохранение AVI.");
        return;
    case OutputKind::nvenc:
        if (!vexa::finish(ffmpeg_, ffmpegEndWait))
            fail(L"Ошибка NVENC. Проверьте резервное видео AVI в папке за сегодня.");
        break;
    case OutputKind::mp4:
        finalizeMp4(mp4_);
        break;
    }
    if (!keepFinishedMp4(mp4_, session_.outputPath))
        fail(L"Не удалось завершить MP4. Проверьте резервное видео AVI в папке за сегодня.");
}

}  // namespace

void Recording::discardEmptyReserve() noexcept {
    // A recording that failed before its first frame leaves nothing behind: the main file goes
    // with the session's clean-up, its reserve goes here.
    if (session_.recordedTime != 0) return;
    // NVENC's failure sends the user to the reserve: once it holds a picture, it stays.
    if (kind_ == OutputKind::nvenc && mp4_.reserve.writer.videoFrames > 0) return;
    mp4_.reserve.writer.close();
    for (const std::wstring& file : mp4_.reserve.files)
        DeleteFileW(file.c_str());
    mp4_.reserve.files.clear();
}

void record(Session& session, const Settings& settings, bool& mediaStarted) {
    Recording recording(session, settings, mediaStarted);
    try {
        recording.setUp();
        recording.loop();
        recording.finish();
    } catch (...) {
        recording.discardEmptyReserve();
        throw;
    }
}

}  // namespace vexa
