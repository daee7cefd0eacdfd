// The least the AVI path can cost: the same screen grab (GDI, halftone stretch into a 24-bit
// top-down DIB of the recorded size, the cursor drawn in) and the same WIC JPEG encode at
// quality 84 (the replay buffer's 70 with --quality), paced at the same rate, and nothing else:
// no file, no loop bookkeeping. The benchmark sets the recorder's and the replay buffer's CPU
// against this.
//
//   bare_capture_loop [--seconds S] [--rate R] [--height H] [--cursor 0|1] [--quality Q]
//
// Prints "frames N", "late N" (slots skipped because a picture came too late), "elapsed_ms",
// "cpu_ms" (the whole process, user + kernel) and "jpeg_bytes" (of the last picture).
#include "common/dib_section.h"
#include "common/handle.h"
#include "common/steady_clock.h"
#include "common/win32.h"
#include "recorder/jpeg_encoder.h"
#include "recorder/output_size.h"
#include "tests/tools/tool_output.h"

#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>

namespace {

using namespace vexa;

struct Options {
    double seconds = 20;
    int rate = 15;
    int height = 720;
    bool cursor = true;
    int quality = 84;
};

bool parse(int argc, wchar_t** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        const wchar_t* value = i + 1 < argc ? argv[++i] : L"";
        if (arg == L"--seconds")
            options.seconds = _wtof(value);
        else if (arg == L"--rate")
            options.rate = _wtoi(value);
        else if (arg == L"--height")
            options.height = _wtoi(value);
        else if (arg == L"--cursor")
            options.cursor = std::wcscmp(value, L"0") != 0;
        else if (arg == L"--quality")
            options.quality = _wtoi(value);
        else
            return false;
    }
    return options.rate > 0 && options.height > 0 && options.quality > 0 && options.quality <= 100;
}

void say(const char* key, long long value) {
    std::printf("%s %lld\n", key, value);
    std::fflush(stdout);
}

struct Cursor {
    HCURSOR shown = nullptr;
    UniqueIcon copy;
    int hotX = 0, hotY = 0;
};

void drawCursor(HDC dc, Cursor& cursor, const Rect& monitor, Size size) {
    CURSORINFO info{};
    info.cbSize = sizeof info;
    if (!GetCursorInfo(&info) || !(info.flags & CURSOR_SHOWING) || !info.hCursor) return;
    if (info.hCursor != cursor.shown) {
        cursor.copy.reset(CopyIcon(info.hCursor));
        cursor.shown = info.hCursor;
        ICONINFO icon{};
        if (cursor.copy && GetIconInfo(cursor.copy.get(), &icon)) {
            const UniqueGdiObject colour(icon.hbmColor), mask(icon.hbmMask);
            cursor.hotX = static_cast<int>(icon.xHotspot);
            cursor.hotY = static_cast<int>(icon.yHotspot);
        }
    }
    if (!cursor.copy) return;
    const int x = MulDiv(info.ptScreenPos.x - monitor.left - cursor.hotX, size.width, monitor.width());
    const int y = MulDiv(info.ptScreenPos.y - monitor.top - cursor.hotY, size.height, monitor.height());
    DrawIconEx(dc, x, y, cursor.copy.get(), 0, 0, 0, nullptr, DI_NORMAL);
}

// The loop itself, on a thread of its own in the multithreaded apartment as the recorder's
// session thread runs it: under Wine the same calls cost over a tenth more on the main thread.
int captureLoop(const Options& options) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
    int status = 1;
    {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
        const Rect monitor{info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right,
                           info.rcMonitor.bottom};
        const Size size = outputSize(monitor, options.height);

        WindowDc screen(nullptr);
        // The recorder's own picture and JPEG encoder: the floor differs from it only by the loop.
        DibSection picture(size.width, size.height, 24);
        if (screen && picture) {
            HDC memory = picture.dc();
            SetStretchBltMode(memory, HALFTONE);
            SetBrushOrgEx(memory, 0, 0, nullptr);
            Cursor cursor;
            const int64_t period = 10'000'000 / options.rate;
            const int64_t length = static_cast<int64_t>(options.seconds * 10'000'000);
            const int64_t start = steadyNow();
            int64_t slot = 0, frames = 0, late = 0;
            uint32_t jpegBytes = 0;
            for (;;) {
                const int64_t elapsed = steadyNow() - start;
                if (elapsed >= length) break;
                const int64_t due = slot * period;
                if (elapsed < due) {
                    Sleep(static_cast<DWORD>((due - elapsed + 9'999) / 10'000));
                    continue;
                }
                StretchBlt(memory, 0, 0, size.width, size.height, screen.get(), monitor.left, monitor.top,
                           monitor.width(), monitor.height(), SRCCOPY);
                if (options.cursor) drawCursor(memory, cursor, monitor, size);
                GdiFlush();
                const PictureView view{static_cast<const uint8_t*>(picture.bits()), size.width, size.height,
                                       static_cast<int32_t>(picture.stride())};
                try {
                    jpegBytes = static_cast<uint32_t>(encodeJpeg(view, options.quality).size());
                } catch (const std::wstring&) {
                    jpegBytes = 0;
                    break;
                }
                ++frames;
                const int64_t next = (steadyNow() - start) / period + 1;
                late += next - slot - 1;
                slot = next;
            }
            say("frames", frames);
            say("late", late);
            say("elapsed_ms", (steadyNow() - start) / 10'000);
            say("jpeg_bytes", jpegBytes);
            status = jpegBytes > 0 ? 0 : 1;
        }
    }
    CoUninitialize();
    return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::printf(
            "usage bare_capture_loop [--seconds S] [--rate R] [--height H] [--cursor 0|1] [--quality Q]\n");
        return 2;
    }
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    int status = 1;
    std::thread loop([&] { status = captureLoop(options); });
    loop.join();
    say("cpu_ms", processCpuMs());
    return status;
}
