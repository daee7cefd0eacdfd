// Records the screen through the same session the user interface starts, for the run
// command, the end-to-end judges and the benchmark. Prints one "key value" line per fact.
#include "common/com_ptr.h"
#include "common/error.h"
#include "common/handle.h"
#include "common/steady_clock.h"
#include "common/wide.h"
#include "recorder/record.h"
#include "recorder/settings.h"
#include "tests/common/utf8.h"
#include "tests/tools/tool_output.h"
#include "tests/win/test_sink_writer.h"
#include "tests/win/tone_player.h"

#include <shlobj.h>

#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace vexa;

struct Options {
    double seconds = 5;
    double killAfter = 0;
    std::wstring folder;
    int quality = 3;
    int rate = 0;
    int height = 0;
    bool testWindow = false;
    bool stopEarly = false;
    bool haveRect = false;
    Rect rect;
    int windowX = 320, windowY = 180;
    bool haveCursor = false;
    int cursorX = 0, cursorY = 0;
    bool boundHiddenGame = false;
    double toneFlash = 0;
    double toneStop = 0;
    bool testMediaFoundation = false;
    std::string failingSinkWriterCall;  // with the test sink writer: this call fails
    std::wstring ffmpeg;
    int64_t splitBytes = 0;
    Settings settings;
};

int64_t launchTime = 0;
Session session;
Options options;
bool flashed = false;
bool darkened = false;
std::unique_ptr<TonePlayer> tone;  // released before COM goes

std::wstring videosFolder() {
    UniqueCoTaskString videos;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Videos, KF_FLAG_CREATE, nullptr, videos.put())))
        folder = videos.get();
    return folder + L"\\Sorvinta";
}

// The picture the judges look for: four quadrants of fixed colours and a centre block
// whose colour steps every 200 ms.
constexpr int testW = 640, testH = 360;
constexpr COLORREF quadrants[4] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 255)};
constexpr COLORREF centreColours[4] = {RGB(0, 0, 0), RGB(255, 255, 0), RGB(0, 255, 255), RGB(255, 0, 255)};

void paintTestPicture(HDC dc) {
    auto fill = [dc](int l, int t, int r, int b, COLORREF c) {
        RECT rc{l, t, r, b};
        UniqueGdiObject brush(CreateSolidBrush(c));
        FillRect(dc, &rc, static_cast<HBRUSH>(brush.get()));
    };
    if (flashed) {
        fill(0, 0, testW, testH, darkened ? RGB(0, 0, 0) : RGB(255, 255, 255));
        return;
    }
    fill(0, 0, testW / 2, testH / 2, quadrants[0]);
    fill(testW / 2, 0, testW, testH / 2, quadrants[1]);
    fill(0, testH / 2, testW / 2, testH, quadrants[2]);
    fill(testW / 2, testH / 2, testW, testH, quadrants[3]);
    const int step = static_cast<int>(((steadyNow() - launchTime) / 2'000'000) % 4);
    fill(testW / 2 - 80, testH / 2 - 45, testW / 2 + 80, testH / 2 + 45, centreColours[step]);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        paintTestPicture(dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_TIMER:
        if (wParam == 1) {
            InvalidateRect(window, nullptr, FALSE);
            if (tone) tone->feed();
        }
        if (wParam == 3) {
            // The picture turns white and a tone starts at the same moment: the judges line them up.
            KillTimer(window, 3);
            flashed = true;
            InvalidateRect(window, nullptr, FALSE);
            UpdateWindow(window);
            tone = std::make_unique<TonePlayer>();
            const bool playing = tone->open(1000, 0.5f);
            say("flash", decimal((steadyNow() - launchTime) / 10'000) + (playing ? L" ms" : L" ms, no tone"));
        }
        if (wParam == 4) {
            // The second marker, for alignment at the end: the picture turns black as the tone stops.
            KillTimer(window, 4);
            darkened = true;
            InvalidateRect(window, nullptr, FALSE);
            UpdateWindow(window);
            tone.reset();
            say("stop", decimal((steadyNow() - launchTime) / 10'000) + L" ms");
        }
        if (wParam == 2) {
            KillTimer(window, 2);
            session.stopRequested = true;
        }
        return 0;
    case messageRecordingStarted:
        say("started", decimal((steadyNow() - launchTime) / 10'000) + L" ms");
        SetTimer(window, 2, static_cast<UINT>(options.seconds * 1000), nullptr);
        if (options.toneFlash > 0) SetTimer(window, 3, static_cast<UINT>(options.toneFlash * 1000), nullptr);
        if (options.toneFlash > 0 && options.toneStop > options.toneFlash)
            SetTimer(window, 4, static_cast<UINT>(options.toneStop * 1000), nullptr);
        return 0;
    case messageSessionEnded:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool parse(int argc, wchar_t** argv) {
    Settings& s = options.settings;
    bool cursor = true, mask = false, sound = false, mic = false, adaptive = true;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        auto next = [&]() -> std::wstring { return i + 1 < argc ? argv[++i] : L""; };
        auto flag = [&]() { return next() != L"0"; };
        if (arg == L"--seconds")
            options.seconds = _wtof(next().c_str());
        else if (arg == L"--kill-after")
            options.killAfter = _wtof(next().c_str());
        else if (arg == L"--folder")
            options.folder = next();
        else if (arg == L"--quality")
            options.quality = _wtoi(next().c_str());
        else if (arg == L"--rate")
            options.rate = _wtoi(next().c_str());
        else if (arg == L"--height")
            options.height = _wtoi(next().c_str());
        else if (arg == L"--cursor")
            cursor = flag();
        else if (arg == L"--mask")
            mask = flag();
        else if (arg == L"--sound")
            sound = flag();
        else if (arg == L"--mic")
            mic = flag();
        else if (arg == L"--adaptive")
            adaptive = flag();
        else if (arg == L"--test-window")
            options.testWindow = true;
        else if (arg == L"--stop-early")
            options.stopEarly = true;
        else if (arg == L"--split-bytes")
            options.splitBytes = _wtoi64(next().c_str());
        else if (arg == L"--bound-hidden-game")
            options.boundHiddenGame = true;
        else if (arg == L"--tone-flash")
            options.toneFlash = _wtof(next().c_str());
        else if (arg == L"--tone-stop")
            options.toneStop = _wtof(next().c_str());
        else if (arg == L"--test-media-foundation")
            options.testMediaFoundation = true;
        else if (arg == L"--sink-writer-fails")
            options.failingSinkWriterCall = toUtf8(next());
        else if (arg == L"--ffmpeg")
            options.ffmpeg = next();
        else if (arg == L"--window-at")
            swscanf(next().c_str(), L"%d,%d", &options.windowX, &options.windowY);
        else if (arg == L"--cursor-at")
            options.haveCursor = swscanf(next().c_str(), L"%d,%d", &options.cursorX, &options.cursorY) == 2;
        else if (arg == L"--rect") {
            const std::wstring v = next();
            options.haveRect = swscanf(v.c_str(), L"%d,%d,%d,%d", &options.rect.left, &options.rect.top,
                                       &options.rect.right, &options.rect.bottom) == 4;
        } else {
            say("usage",
                L"record_screen [--seconds S] [--folder F] [--quality 0-3] [--rate R] [--height H] "
                L"[--cursor 0|1] [--mask 0|1] [--sound 0|1] [--mic 0|1] [--adaptive 0|1] "
                L"[--test-window] [--window-at x,y] [--cursor-at x,y] [--stop-early] [--kill-after S] "
                L"[--split-bytes N] [--rect l,t,r,b] [--bound-hidden-game] [--tone-flash S] [--tone-stop S] "
                L"[--test-media-foundation] [--sink-writer-fails CALL] [--ffmpeg PATH]");
            return false;
        }
    }
    // The quality menu's combinations.
    s.targetHeight = options.quality == 0 ? 1080 : 720;
    s.frameRate = options.quality <= 1 ? 30 : 15;
    s.avi = options.quality == 3;
    if (options.rate) s.frameRate = options.rate;
    if (options.height) s.targetHeight = options.height;
    s.cursor = cursor;
    s.mask = mask;
    s.sound = sound;
    s.mic = mic;
    s.adaptive = adaptive;
    s.compatibleCapture = true;
    s.ffmpegPath = options.ffmpeg;
    s.hardware = true;
    s.saveFolder = options.folder.empty() ? videosFolder() : options.folder;
    if (options.haveRect) {
        s.monitorRect = options.rect;
    } else {
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
        s.monitorRect = {info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right,
                         info.rcMonitor.bottom};
    }
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    launchTime = steadyNow();
    ComApartment com(COINIT_APARTMENTTHREADED);
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    if (!parse(argc, argv)) return 2;
    if (options.splitBytes > 0) aviSplitLimits.fileBytes = options.splitBytes;
    // Wine has no Media Foundation encoders: a sink writer of the tests writes the MP4 instead.
    std::optional<test::TestMediaFoundation> mediaFoundation;
    if (options.testMediaFoundation) mediaFoundation.emplace();
    if (mediaFoundation && !options.failingSinkWriterCall.empty()) {
        mediaFoundation->script.result = [](const test::TestSinkWriter&, const std::string& call) {
            return call == options.failingSinkWriterCall ? E_FAIL : S_OK;
        };
    }
    CreateDirectoryW(options.settings.saveFolder.c_str(), nullptr);

    WNDCLASSW wc{};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VexaRecordScreen";
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    RegisterClassW(&wc);
    HWND window;
    if (options.testWindow) {
        window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.lpszClassName, L"Sorvinta test picture",
                                 WS_POPUP | WS_VISIBLE, options.windowX, options.windowY, testW, testH,
                                 nullptr, nullptr, wc.hInstance, nullptr);
        SetTimer(window, 1, 50, nullptr);
        UpdateWindow(window);
    } else {
        window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                                 nullptr);
    }

    if (options.haveCursor) SetCursorPos(options.cursorX, options.cursorY);
    if (options.boundHiddenGame) {
        // A game window that is not in front: the recording must refuse to start.
        HWND game = CreateWindowExW(0, wc.lpszClassName, L"Sorvinta test game", WS_OVERLAPPEDWINDOW, 0, 0,
                                    320, 200, nullptr, nullptr, wc.hInstance, nullptr);
        options.settings.gameWindow = game;
        options.settings.gameProcessId = GetCurrentProcessId();
    }

    if (options.killAfter > 0) {
        // A hard stop with no clean-up at all, as a crash or a power cut would leave the file.
        std::thread([] {
            Sleep(static_cast<DWORD>(options.killAfter * 1000));
            TerminateProcess(GetCurrentProcess(), 9);
        }).detach();
    }

    session.reset(options.settings, window);
    if (options.stopEarly) session.stopRequested = true;
    std::thread worker(&Session::run, &session, options.settings);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    worker.join();
    tone.reset();

    say("recorded", decimal(session.recordedTime));
    say("encoder", decimal(session.encoderKind));
    say("size", decimal(static_cast<long long>(currentFileSize(session.outputPath))));
    say("cpu_ms", decimal(processCpuMs()));
    if (!session.errorText.empty()) {
        say("error", session.errorText);
        return 1;
    }
    say("path", session.outputPath);
    say("unix", unixPath(session.outputPath));
    return 0;
}
