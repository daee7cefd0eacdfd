// Runs the replay buffer's worker on a thread of its own, as the user interface starts it, and
// asks it for saves; for the end-to-end judges and the benchmark. Prints one "key value" line
// per fact:
//
//   replay_worker [--folder F] [--seconds S] [--second-save S] [--during-save stop|ask] [--after S]
//                 [--sound 0|1] [--mic 0|1] [--eco 0|1] [--cursor 0|1] [--mask 0|1]
//                 [--compatible 0|1] [--tone S]
//
// "temp" (the temporary folder as a host path), "slices N" once a second, then per save k
// (1, 2): "requested_k" (slices held when asked), "buffered_ms_k" and "cpu_ms_k" (from the
// start to the request), "save_ms_k" (request to report), "path_k", "unix_k"; at the end
// "during_save" (what the watch did: "stopped", "refused", "accepted" or "missed"), "buffered" (slices held
// at the end), "finished", "cpu_ms" and "error".
#include "common/com_ptr.h"
#include "common/wide.h"
#include "common/win32.h"
#include "replay/replay.h"
#include "tests/common/utf8.h"
#include "tests/tools/tool_output.h"
#include "tests/win/tone_player.h"

#include <shlobj.h>

#include <atomic>
#include <cwchar>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace vexa;

struct Options {
    double seconds = 3;
    double secondSave = 0;  // 0: one save
    double after = 0.3;
    std::wstring duringSave;  // "stop": end the worker while it saves; "ask": ask for another save
    double toneAt = 0;        // > 0: a 1 kHz tone into the default output from then on
    Settings settings;
};

constexpr UINT_PTR saveTimer = 1, stopTimer = 2, reportTimer = 3, toneTimer = 4, toneStartTimer = 5;

Options options;
Replay replay;
int64_t startTicks = 0;
int savesAsked = 0;
int savesDone = 0;
int64_t requestTicks = 0;
std::atomic<bool> watchForSave{false};
std::atomic<bool> watchDone{false};
std::wstring watchResult = L"missed";  // read after the watch is joined
std::unique_ptr<TonePlayer> tone;

int64_t milliseconds() {
    return static_cast<int64_t>(GetTickCount64());
}

std::string numbered(const char* key, int save) {
    return std::string(key) + "_" + std::to_string(save);
}

void askForSave() {
    ++savesAsked;
    requestTicks = milliseconds();
    say(numbered("requested", savesAsked), decimal(replay.bufferedSlices.load()));
    say(numbered("buffered_ms", savesAsked), decimal(requestTicks - startTicks));
    say(numbered("cpu_ms", savesAsked), decimal(processCpuMs()));
    const bool lastSave = options.secondSave <= 0 || savesAsked == 2;
    if (!options.duringSave.empty() && lastSave) watchForSave = true;
    if (!replay.requestSave()) say(numbered("refused", savesAsked), L"1");
}

void onSaved(HWND window) {
    const std::wstring path = replay.takeSavedPath();
    if (!path.empty()) {
        ++savesDone;
        say(numbered("save_ms", savesDone), decimal(milliseconds() - requestTicks));
        say(numbered("path", savesDone), path);
        say(numbered("unix", savesDone), unixPath(path));
        if (savesDone == 1 && options.secondSave > 0) {
            SetTimer(window, saveTimer, static_cast<UINT>(options.secondSave * 1000), nullptr);
        } else {
            SetTimer(window, stopTimer, static_cast<UINT>(options.after * 1000), nullptr);
        }
    }
    if (replay.finished) PostQuitMessage(0);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        if (wParam == saveTimer) {
            KillTimer(window, saveTimer);
            askForSave();
        } else if (wParam == stopTimer) {
            KillTimer(window, stopTimer);
            replay.stopRequested = true;
        } else if (wParam == reportTimer) {
            say("slices", decimal(replay.bufferedSlices.load()));
        } else if (wParam == toneTimer && tone) {
            tone->feed();
        } else if (wParam == toneStartTimer) {
            KillTimer(window, toneStartTimer);
            tone = std::make_unique<TonePlayer>();
            if (!tone->open(1000, 0.5f)) say("tone", L"none");
            SetTimer(window, toneTimer, 50, nullptr);
        }
        return 0;
    case messageReplaySaved:
        onSaved(window);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool parse(int argc, wchar_t** argv) {
    Settings& s = options.settings;
    s.sound = false;
    s.mic = false;
    s.compatibleCapture = true;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        auto next = [&]() -> std::wstring { return i + 1 < argc ? argv[++i] : L""; };
        auto flag = [&]() { return next() != L"0"; };
        if (arg == L"--folder")
            s.saveFolder = next();
        else if (arg == L"--seconds")
            options.seconds = _wtof(next().c_str());
        else if (arg == L"--second-save")
            options.secondSave = _wtof(next().c_str());
        else if (arg == L"--after")
            options.after = _wtof(next().c_str());
        else if (arg == L"--during-save")
            options.duringSave = next();
        else if (arg == L"--tone")
            options.toneAt = _wtof(next().c_str());
        else if (arg == L"--sound")
            s.sound = flag();
        else if (arg == L"--mic")
            s.mic = flag();
        else if (arg == L"--eco")
            s.eco = flag();
        else if (arg == L"--cursor")
            s.cursor = flag();
        else if (arg == L"--mask")
            s.mask = flag();
        else if (arg == L"--compatible")
            s.compatibleCapture = flag();
        else {
            say("usage",
                L"replay_worker [--folder F] [--seconds S] [--second-save S] [--during-save stop|ask] "
                L"[--after S] "
                L"[--sound 0|1] [--mic 0|1] [--eco 0|1] [--cursor 0|1] [--mask 0|1] [--compatible 0|1] "
                L"[--tone S]");
            return false;
        }
    }
    if (s.saveFolder.empty()) {
        UniqueCoTaskString videos;
        if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Videos, KF_FLAG_CREATE, nullptr, videos.put())))
            s.saveFolder = std::wstring(videos.get()) + L"\\Sorvinta";
    }
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    s.monitorRect = {info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom};
    return true;
}

// Acts the moment a save is under way: a stop then leaves the file holding exactly the slices
// the worker holds at its end; another request must be refused. Spins once the save is asked
// for: a short save would slip past a sleeping watch.
void watchSaves() {
    while (!replay.finished && !watchDone) {
        if (!watchForSave) {
            Sleep(5);
            continue;
        }
        {
            const std::lock_guard lock(replay.mutex);
            if (!replay.saving) continue;
            if (options.duringSave == L"stop") replay.stopRequested = true;
        }
        if (options.duringSave == L"stop")
            watchResult = L"stopped";
        else
            watchResult = replay.requestSave() ? L"accepted" : L"refused";
        watchDone = true;
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const ComApartment com(COINIT_APARTMENTTHREADED);
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    if (!parse(argc, argv)) return 2;
    CreateDirectoryW(options.settings.saveFolder.c_str(), nullptr);

    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    say("temp", unixPath(temp));

    WNDCLASSW wc{};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VexaReplayHarness";
    RegisterClassW(&wc);
    const HWND window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        wc.hInstance, nullptr);

    replay.reset();
    startTicks = milliseconds();
    std::thread worker(&Replay::run, &replay, options.settings, window);
    std::thread watch;
    if (!options.duringSave.empty()) watch = std::thread(watchSaves);
    SetTimer(window, reportTimer, 1000, nullptr);
    SetTimer(window, saveTimer, static_cast<UINT>(options.seconds * 1000), nullptr);
    if (options.toneAt > 0)
        SetTimer(window, toneStartTimer, static_cast<UINT>(options.toneAt * 1000), nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    worker.join();
    if (watch.joinable()) watch.join();
    tone.reset();

    if (!options.duringSave.empty()) say("during_save", watchResult);
    say("buffered", decimal(replay.bufferedSlices.load()));
    say("finished", replay.finished ? L"1" : L"0");
    say("cpu_ms", decimal(processCpuMs()));
    if (!replay.errorText.empty()) {
        say("error", replay.errorText);
        return 1;
    }
    return 0;
}
