#pragma once
#include "common/win32.h"
#include "recorder/geometry.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace vexa {

// What one recording (or replay run) is asked to do. Copied into the worker, never changed there.
struct Settings {
    bool eco = false;               // fast GDI stretch; MP4 waits for its encoder instead of queueing
    bool adaptive = true;           // halve the rate when the game suffers
    uint32_t trackedProcessId = 0;  // whose presents are counted; 0 = none
    std::wstring ffmpegPath;        // not empty = NVENC through FFmpeg wanted
    Rect monitorRect;               // the captured monitor
    HWND gameWindow = nullptr;      // bound game window: record only while it is in front
    uint32_t gameProcessId = 0;
    std::wstring saveFolder;     // day folders are made under it
    int32_t targetHeight = 720;  // height class: 1080, 720 or 540
    int32_t frameRate = 15;      // 30 or 15
    bool sound = true;           // system sound (loopback)
    bool mic = false;            // default microphone
    bool cursor = true;
    bool avi = false;               // MJPEG AVI instead of MP4
    bool compatibleCapture = true;  // GDI only
    bool hardware = false;
    bool mask = false;  // black bottom-right corner
};

// Encoder kinds published in Session::encoderKind.
enum EncoderKind : uint32_t {
    encoderPreparing = 0,
    encoderMjpeg = 1,
    encoderWindows = 2,
    encoderCpu = 3,
    encoderGpu = 4,
    encoderNvidia = 5,
    encoderIntel = 6,
    encoderAmd = 7,
};

// Posted to Session::notifyWindow.
constexpr UINT messageRecordingStarted = WM_APP + 1;
constexpr UINT messageSessionEnded = WM_APP + 2;

// Shared by the user interface and the session thread for the whole program run.
struct Session {
    std::atomic<uint32_t> encoderKind{0};
    std::atomic<uint64_t> fileSize{0};
    std::atomic<int32_t> currentFrameRate{0};
    HWND notifyWindow = nullptr;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> soundMuted{false};
    std::atomic<bool> micMuted{false};
    std::atomic<bool> micActive{false};
    std::atomic<int64_t> recordedTime{0};
    // Owned by the worker from thread start until WM_APP+2.
    std::wstring outputPath;
    std::wstring errorText;
    std::mutex displayLock;
    Rect newMonitorRect;  // under displayLock
    std::atomic<bool> monitorChanged{false};
    std::atomic<bool> ended{false};  // set by the thread right before its WM_APP+2

    // What the user interface does before starting the thread.
    void reset(const Settings& settings, HWND window);

    // The session thread's procedure.
    void run(Settings settings);
};

// MFShutdown for a recording that started Media Foundation.
void stopMediaFoundation();

// The recording procedure; sets mediaStarted once MFStartup has run for this recording.
void record(Session& session, const Settings& settings, bool& mediaStarted);

}  // namespace vexa
