#include "recorder/ffmpeg_process.h"

#include "common/error.h"
#include "common/steady_clock.h"
#include "recorder/mp4_types.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vexa {
namespace {

constexpr wchar_t pipeMessage[] = L"NVENC остановился. Проверьте драйвер NVIDIA и резервную запись AVI.";
constexpr DWORD pipeBufferBytes = 0x40000;
constexpr DWORD terminationWait = 1'000;

// The extended start-up information's attribute list, deleted on every path.
class AttributeList {
public:
    explicit AttributeList(DWORD count) {
        SIZE_T bytes = 0;
        InitializeProcThreadAttributeList(nullptr, count, 0, &bytes);
        memory_.resize(bytes);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(memory_.data());
        if (bytes != 0 && InitializeProcThreadAttributeList(list, count, 0, &bytes)) list_ = list;
    }
    AttributeList(const AttributeList&) = delete;
    AttributeList& operator=(const AttributeList&) = delete;
    ~AttributeList() {
        if (list_) DeleteProcThreadAttributeList(list_);
    }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    std::vector<uint8_t> memory_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

// Frees a pipe write that FFmpeg leaves waiting: it terminates FFmpeg, for a write to a pipe
// whose reader is gone fails at once, and cancels the write, for a process stuck inside its
// driver may not end.
class PipeWatchdog {
public:
    PipeWatchdog(HANDLE process, DWORD limitMs)
        : process_(process), limit_(int64_t{limitMs} * 10'000), thread_([this] { watch(); }) {}
    PipeWatchdog(const PipeWatchdog&) = delete;
    PipeWatchdog& operator=(const PipeWatchdog&) = delete;
    ~PipeWatchdog() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // Around every write, on the writing thread.
    void writeBegins() {
        std::lock_guard lock(mutex_);
        if (writerId_ != GetCurrentThreadId()) {
            writerId_ = GetCurrentThreadId();
            writer_.reset(OpenThread(THREAD_TERMINATE, FALSE, writerId_));
        }
        writing_ = true;
        writeStart_ = steadyNow();
    }
    void writeEnded() {
        {
            std::lock_guard lock(mutex_);
            writing_ = false;
        }
        wake_.notify_all();
    }
    bool fired() {
        std::lock_guard lock(mutex_);
        return fired_;
    }

private:
    static constexpr std::chrono::milliseconds pollInterval{250};

    void watch() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            wake_.wait_for(lock, pollInterval);
            if (stopping_ || !writing_ || steadyNow() - writeStart_ < limit_) continue;
            fired_ = true;
            TerminateProcess(process_, 1);
            // The lock keeps the writer from moving on to other input or output that a cancel
            // could hit; cancelling again covers a write that had not begun waiting yet. No
            // write follows this one.
            while (!stopping_ && writing_) {
                if (writer_) CancelSynchronousIo(writer_.get());
                wake_.wait_for(lock, pollInterval);
            }
        }
    }

    HANDLE process_;
    const int64_t limit_;  // 100-ns units
    std::mutex mutex_;
    std::condition_variable wake_;
    DWORD writerId_ = 0;
    UniqueHandle writer_;
    bool writing_ = false;
    bool stopping_ = false;
    bool fired_ = false;
    int64_t writeStart_ = 0;
    std::thread thread_;  // last: it starts on a complete object
};

FfmpegProcess::FfmpegProcess() = default;

FfmpegProcess::~FfmpegProcess() {
    if (process) finish(*this, ffmpegCleanUpWait);
}

bool launch(FfmpegProcess& ffmpeg, const std::wstring& executable, const std::wstring& arguments) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    UniqueHandle readEnd;
    UniqueHandle writeEnd;
    if (!CreatePipe(readEnd.put(), writeEnd.put(), &inheritable, pipeBufferBytes)) return false;
    if (!SetHandleInformation(writeEnd.get(), HANDLE_FLAG_INHERIT, 0)) return false;
    UniqueFile nul(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                               OPEN_EXISTING, 0, nullptr));
    if (!nul) return false;

    // Only these two go to FFmpeg, whatever else of ours happens to be inheritable.
    AttributeList attributes(1);
    HANDLE inherited[2] = {readEnd.get(), nul.get()};
    if (!attributes.get() ||
        !UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   sizeof inherited, nullptr, nullptr))
        return false;
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = readEnd.get();
    startup.StartupInfo.hStdOutput = nul.get();
    startup.StartupInfo.hStdError = nul.get();
    startup.lpAttributeList = attributes.get();

    std::wstring commandLine = ffmpegCommandLine(executable, arguments);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                        &startup.StartupInfo, &info))
        return false;
    UniqueHandle thread(info.hThread);
    ffmpeg.process.reset(info.hProcess);
    ffmpeg.pipe = std::move(writeEnd);
    return static_cast<bool>(ffmpeg.process);
}

bool startFfmpeg(FfmpegProcess& ffmpeg, const std::wstring& ffmpegPath, const std::wstring& outputPath,
                 uint32_t bitRate, bool sound) {
    return launch(ffmpeg, ffmpegPath, ffmpegRecordingArguments(outputPath, bitRate, sound));
}

bool finish(FfmpegProcess& ffmpeg, DWORD milliseconds) {
    ffmpeg.watchdog.reset();
    ffmpeg.pipe.reset();
    if (!ffmpeg.process) return false;
    HANDLE process = ffmpeg.process.get();
    DWORD code = 1;
    if (WaitForSingleObject(process, milliseconds) == WAIT_OBJECT_0) {
        if (!GetExitCodeProcess(process, &code)) code = 1;
    } else {
        TerminateProcess(process, 1);
        // Termination is asynchronous; the caller may want to delete the file FFmpeg held.
        WaitForSingleObject(process, terminationWait);
        code = 1;
    }
    ffmpeg.process.reset();
    return code == 0;
}

void writeToPipe(FfmpegProcess& ffmpeg, const void* bytes, size_t length) {
    if (!ffmpeg.pipe || length > MAXDWORD) fail(pipeMessage);
    if (!ffmpeg.watchdog)
        ffmpeg.watchdog = std::make_unique<PipeWatchdog>(ffmpeg.process.get(), pipeStallLimit);
    if (ffmpeg.watchdog->fired()) fail(pipeMessage);
    DWORD written = 0;
    ffmpeg.watchdog->writeBegins();
    const BOOL ok = WriteFile(ffmpeg.pipe.get(), bytes, static_cast<DWORD>(length), &written, nullptr);
    ffmpeg.watchdog->writeEnded();
    if (!ok || written != length) fail(pipeMessage);
}

void writePipeHeader(FfmpegProcess& ffmpeg, Size size, int32_t frameRate, bool sound) {
    const std::vector<uint8_t> header = buildPipeStreamHeader(size.width, size.height, frameRate, sound);
    writeToPipe(ffmpeg, header.data(), header.size());
}

void writePipeVideo(FfmpegProcess& ffmpeg, const std::vector<uint8_t>& nv12, uint32_t copies) {
    writePipeVideoChunks(nv12.data(), static_cast<uint32_t>(nv12.size()), copies,
                         [&](const void* bytes, size_t length) {
                             writeToPipe(ffmpeg, bytes, length);
                             return true;
                         });
}

}  // namespace vexa
