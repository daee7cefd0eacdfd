#pragma once
#include "common/win32.h"
#include "recorder/settings.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace vexa {

// Posted by the replay worker after every save and once when it ends.
constexpr UINT messageReplaySaved = WM_APP + 47;

// The replay buffer shared by the user interface and its worker thread, for the program's run.
struct Replay {
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> saveRequested{false};
    std::atomic<bool> finished{false};
    std::atomic<int32_t> bufferedSlices{0};
    std::mutex mutex;
    std::wstring savedPath;  // under mutex: saved and not yet reported
    bool saving = false;     // under mutex: a save is under way, a new request waits for it
    std::wstring errorText;  // why the worker ended; read by the interface once `finished`

    // Before a run: flags cleared, texts emptied.
    void reset();
    // Asks for a save unless one is under way or not yet reported. True when asked.
    bool requestSave();
    // Takes the saved path out, leaving it empty.
    std::wstring takeSavedPath();

    // The worker: steps every 100 ms until stopRequested or a failure, then posts
    // messageReplaySaved once more. Never shows a window.
    void run(Settings settings, HWND notifyWindow);
};

}  // namespace vexa
