/*
 * Runs the replay buffer's worker. Each pass of ReplayWorker::run grabs the monitor for the steps
 * now due and encodes one JPEG; with sound wanted, pending_ holds it until the matching sound can
 * be read from ring_, and append then seals the slice into store_. Saves run on the same thread
 * between passes, so store_ does not change while writeAvi walks it. The interface shares Replay
 * with the worker: atomics carry the flags, and the mutex guards savedPath and saving. reset
 * belongs before run, and a saved path must be taken before requestSave accepts another request.
 */
#include "replay/replay.h"

#include "common/com_ptr.h"
#include "common/error.h"
#include "common/handle.h"
#include "common/steady_clock.h"
#include "recorder/audio_source.h"
#include "recorder/avi_writer.h"
#include "recorder/jpeg_encoder.h"
#include "recorder/mix_ring.h"
#include "recorder/output_path.h"
#include "recorder/screen_grabber.h"
#include "replay/replay_rules.h"
#include "replay/replay_store.h"

#include <objbase.h>

#include <memory>
#include <utility>
#include <vector>

namespace vexa {

namespace {

constexpr wchar_t mediaMessage[] = L"Ошибка обработки медиа.";
constexpr wchar_t memoryMessage[] = L"Недостаточно памяти для повтора.";
constexpr DWORD aheadSleepMilliseconds = 10;
// A long save still empties the devices' 2-s buffers often enough.
constexpr uint32_t slicesBetweenSavePolls = 50;

// One run of the worker. Members are declared in the order they are made, so that leaving by
// any path stops the sources, releases the grabber, closes the store (its files vanish) and
// only then leaves the apartment.
class ReplayWorker {
public:
    ReplayWorker(Replay& replay, const Settings& settings, HWND notifyWindow)
        : replay_(replay), settings_(settings), notifyWindow_(notifyWindow),
          soundWanted_(settings.sound || settings.mic), pending_(soundWanted_) {}

    void run();

private:
    void prepare();
    void pollSound();
    void append(const PendingSlices::Slice& slice);
    bool takeSaveRequest();
    void save();
    void writeAvi(const std::wstring& path);

    Replay& replay_;
    const Settings& settings_;
    HWND notifyWindow_;
    // Stays above pending_, whose initialiser reads it: members are built in declaration order.
    const bool soundWanted_;

    ComApartment com_{COINIT_MULTITHREADED};
    ReplayStore store_;
    ScreenGrabber grabber_;
    AudioSource systemSound_;
    AudioSource microphone_;
    MixRing ring_{replayRingFrames};
    PendingSlices pending_;
    // One slice of stereo sound: 4,800 frames × 2 samples × 2 bytes = 19,200 bytes, which is
    // replaySliceBytes.
    std::vector<int16_t> sound_ = std::vector<int16_t>(size_t{replaySliceFrames} * 2);
    Size size_;
    // Time zero, in 100-ns units, for the step numbers and for both sound sources.
    int64_t start_ = 0;
};

void ReplayWorker::prepare() {
    checkResult(com_.result(), mediaMessage);
    store_.open();

    size_ = replayFrameSize(settings_.monitorRect.width(), settings_.monitorRect.height(), settings_.eco);
    grabber_.createPicture(size_);
    const HDC dc = grabber_.memoryDc();
    if (settings_.eco) {
        SetStretchBltMode(dc, COLORONCOLOR);
    } else {
        // GDI asks for the brush origin to be set again after choosing HALFTONE, or the brushes
        // can be misaligned. Eco takes the cheaper mode, which drops pixels instead of averaging
        // them.
        SetStretchBltMode(dc, HALFTONE);
        SetBrushOrgEx(dc, 0, 0, nullptr);
    }
    grabber_.gdiOnly = settings_.eco || settings_.compatibleCapture;
    grabber_.setSource(settings_.monitorRect);
    grabber_.prepare();

    if (settings_.sound) systemSound_.openAndStart(true);
    if (settings_.mic) microphone_.openAndStart(false);
}

void ReplayWorker::pollSound() {
    systemSound_.poll(ring_, start_, false);
    microphone_.poll(ring_, start_, false);
}

void ReplayWorker::run() {
    prepare();
    start_ = steadyNow();
    int64_t nextStep = 0;
    while (!replay_.stopRequested) {
        // If 2.35 s have passed and nextStep is 20, steps 20 to 23 are due together and share one
        // grab.
        const StepPlan plan = planSteps(steadyNow() - start_, nextStep);
        if (plan.wait) {
            // Every wake-up, not only every step: the devices keep only 2 s.
            if (soundWanted_) pollSound();
            Sleep(aheadSleepMilliseconds);
            continue;
        }
        if (plan.clear) {
            // A minute of one frozen picture is worth nothing: start afresh, and leave behind
            // whatever sound was kept for the slices that waited.
            store_.clear();
            // Queue and ring must restart at the same slice: for slice 700 the reader moves to
            // frame 3,360,000. If they differed, later pictures would be stored with another
            // slice's sound.
            pending_.restart(plan.first);
            ring_.moveReadPosition(sliceSoundPosition(plan.first));
        }
        // After the clear: the ring takes only sound near its reader.
        if (soundWanted_) pollSound();

        grabber_.grab(settings_.cursor, settings_.mask);
        const auto picture =
            std::make_shared<const std::vector<uint8_t>>(encodeJpeg(grabber_.picture(), replayJpegQuality));
        // With sound, step 10 normally releases slice 7, so store_ trails the screen by three
        // steps; without sound each step is appended at once.
        pending_.takeSteps(plan.first, plan.last, picture,
                           [this](const PendingSlices::Slice& slice) { append(slice); });
        nextStep = plan.last + 1;

        replay_.bufferedSlices = static_cast<int32_t>(store_.size());
        // A long save makes steps late. The next pass fills them with one picture, or clears the
        // store if more than replayMaxSlices were missed.
        if (takeSaveRequest()) save();
    }
}

// Relies on slices arriving in order and without gaps: the ring read carries no slice number, so a
// skipped slice would shift the sound of those after it.
void ReplayWorker::append(const PendingSlices::Slice& slice) {
    const std::vector<uint8_t>& jpeg = *slice.picture;
    if (soundWanted_) {
        ring_.read(replaySliceFrames, sound_.data());
        store_.append(jpeg.data(), static_cast<uint32_t>(jpeg.size()),
                      reinterpret_cast<const uint8_t*>(sound_.data()), replaySliceBytes);
    } else {
        store_.append(jpeg.data(), static_cast<uint32_t>(jpeg.size()), nullptr, 0);
    }
}

// Clears the request and raises saving under one lock. Otherwise requestSave could run between the
// two and queue a second save of the same buffer.
bool ReplayWorker::takeSaveRequest() {
    const std::lock_guard lock(replay_.mutex);
    if (!replay_.saveRequested.exchange(false)) return false;
    replay_.saving = true;
    return true;
}

void ReplayWorker::save() {
    // Covers a throw from makeOutputPath or writeAvi, which also ends the worker. It locks the
    // mutex itself, so it must not fire while save still holds that lock; hence the inner block
    // below.
    ScopeExit notSaving([this] {
        const std::lock_guard lock(replay_.mutex);
        replay_.saving = false;
    });
    const std::wstring path = makeOutputPath(settings_.saveFolder, true);
    writeAvi(path);
    {
        // Both change under one lock, so requestSave sees either a save under way or a path not
        // yet reported, with no gap between.
        const std::lock_guard lock(replay_.mutex);
        replay_.savedPath = path;
        replay_.saving = false;
    }
    notSaving.dismiss();
    // Posted after savedPath is set, so the receiver finds the path when it handles the message.
    PostMessageW(notifyWindow_, messageReplaySaved, 0, 0);
}

// Leaves either a finished file or none: a failure at any point closes and deletes the partial
// file, then goes on to the caller.
void ReplayWorker::writeAvi(const std::wstring& path) {
    AviWriter writer;
    try {
        writer.open(path, size_.width, size_.height, replayFramesPerSecond, soundWanted_);
        std::vector<uint8_t> bytes;
        uint32_t written = 0;
        for (const ReplayStore::Slice& slice : store_) {
            store_.unseal(slice.video, bytes);
            writer.writeChunk("00dc", bytes.data(), static_cast<uint32_t>(bytes.size()));
            ++writer.videoFrames;
            if (slice.audio.length != 0) {
                store_.unseal(slice.audio, bytes);
                // Cut down to whole 4-byte stereo frames. A full slice of 19,200 bytes is
                // unchanged and counts as 4,800 frames.
                const auto length = static_cast<uint32_t>(bytes.size()) & ~3u;
                writer.writeChunk("01wb", bytes.data(), length);
                writer.audioFrames += length / 4;
            }
            if (soundWanted_ && ++written % slicesBetweenSavePolls == 0) pollSound();
        }
        writer.finish();
        if (!isFinishedFile(path)) fail(L"Не удалось сохранить повтор.");
    } catch (...) {
        // Closed before the delete, as Windows may refuse to delete a file that is still open.
        writer.close();
        DeleteFileW(path.c_str());
        throw;
    }
}

}  // namespace

void Replay::reset() {
    stopRequested = false;
    saveRequested = false;
    finished = false;
    bufferedSlices = 0;
    const std::lock_guard lock(mutex);
    savedPath.clear();
    saving = false;
    errorText.clear();
}

// A second call before the worker takes the first also returns true; both are answered by one
// save.
bool Replay::requestSave() {
    const std::lock_guard lock(mutex);
    if (!savedPath.empty() || saving) return false;
    saveRequested = true;
    return true;
}

// Emptying the path is also what lets requestSave accept the next request.
std::wstring Replay::takeSavedPath() {
    const std::lock_guard lock(mutex);
    return std::exchange(savedPath, std::wstring());
}

void Replay::run(Settings settings, HWND notifyWindow) {
    try {
        // The worker is destroyed before the try block is left, so sources and temporary files are
        // gone by the time finished is set.
        ReplayWorker worker(*this, settings, notifyWindow);
        worker.run();
    } catch (const std::wstring& message) {
        errorText = message;
    } catch (...) {
        errorText = memoryMessage;
    }
    // Set after errorText is written: a reader that sees finished may read the text without the
    // mutex.
    finished = true;
    PostMessageW(notifyWindow, messageReplaySaved, 0, 0);
}

}  // namespace vexa
