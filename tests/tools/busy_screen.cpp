// Covers the primary monitor with a busy picture for the benchmark: many lines of text that
// scroll up every frame and filled shapes that bounce around, repainted 60 times a second.
// It runs as its own process so that its drawing is not counted against the recorder.
// Prints "painted N" once a second (pictures shown in that second) and, when it ends by itself,
// "total N T ms".
#include "common/handle.h"
#include "common/win32.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <string>

namespace {

using namespace vexa;

// Beat n is due n * 1000 / 60 ms after the start, cut to whole milliseconds: 16, 33, 50 and so on.
constexpr double paintRate = 60.0;
constexpr int lineHeight = 18;
constexpr int scrollPerFrame = 3;
constexpr int shapeCount = 12;

// Position is the top-left corner in window pixels; dx and dy are pixels per painted picture,
// their sign the direction.
struct Shape {
    int x, y, w, h, dx, dy;
    COLORREF colour;
    bool round;
};

// Shared by wmain and windowProc on one thread, so it needs no lock. The old handles are what the
// memory context held at first, kept so they can be put back before the new objects are deleted.
struct Screen {
    RECT monitor{};
    int width = 0, height = 0;
    UniqueDc back;
    UniqueGdiObject bitmap;
    UniqueGdiObject font;
    HGDIOBJ oldBitmap = nullptr;
    HGDIOBJ oldFont = nullptr;
    Shape shapes[shapeCount];
    // Beat number, not a count of pictures: dropped beats advance it too. It sets both the next
    // due time and the text scroll.
    int64_t frame = 0;
};

Screen screen;

void say(const std::string& line) {
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
              nullptr);
}

// Multiplying before dividing keeps the milliseconds: 25,000,000 counts at 10,000,000 a second
// give 2500, not 2000.
int64_t ticks() {
    LARGE_INTEGER c, f;
    QueryPerformanceCounter(&c);
    QueryPerformanceFrequency(&f);
    return c.QuadPart * 1000 / f.QuadPart;  // milliseconds are enough for a 16-ms beat
}

// Needs the screen size set first. Everything follows from the index, so runs at the same
// resolution start with the same shapes.
void prepareShapes() {
    static constexpr COLORREF colours[] = {RGB(230, 60, 60),  RGB(60, 200, 80),  RGB(70, 110, 240),
                                           RGB(240, 200, 40), RGB(200, 70, 220), RGB(40, 210, 210),
                                           RGB(250, 140, 30), RGB(150, 150, 150)};
    for (int i = 0; i < shapeCount; ++i) {
        Shape& s = screen.shapes[i];
        // Widths fall in 120..299 and heights in 90..249; shape 5 gets 120 + 185 % 180 = 125 by 90
        // + 265 % 160 = 195.
        s.w = 120 + (i * 37) % 180;
        s.h = 90 + (i * 53) % 160;
        // The floor of 1 avoids a zero or negative divisor when the shape is as large as the
        // screen; the position is then 0.
        s.x = (i * 157) % std::max(1, screen.width - s.w);
        s.y = (i * 211) % std::max(1, screen.height - s.h);
        // % and * bind equally, left to right, so i % 5 * 2 is (i % 5) * 2. Shape 3 moves by 4 + 6
        // = 10 across and 3 + 6 = 9 down.
        s.dx = (i % 2 ? 1 : -1) * (4 + i % 5 * 2);
        s.dy = (i % 3 ? -1 : 1) * (3 + i % 4 * 2);
        s.colour = colours[i % std::size(colours)];
        s.round = i % 2 == 0;
    }
}

void moveShapes() {
    for (Shape& s : screen.shapes) {
        s.x += s.dx;
        s.y += s.dy;
        // Clamping along with the turn stops a shape left outside from flipping again on the next
        // step. With width 1920 and w 120, x = 1805 becomes 1800. The inner max keeps the upper
        // bound from dropping below the lower, which std::clamp requires.
        if (s.x < 0 || s.x + s.w > screen.width) {
            s.dx = -s.dx;
            s.x = std::clamp(s.x, 0, std::max(0, screen.width - s.w));
        }
        if (s.y < 0 || s.y + s.h > screen.height) {
            s.dy = -s.dy;
            s.y = std::clamp(s.y, 0, std::max(0, screen.height - s.h));
        }
    }
}

// One whole picture into the back buffer.
void paintFrame(HDC dc) {
    RECT all{0, 0, screen.width, screen.height};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));

    // Text moves up by a few pixels a frame; line numbers keep every picture different.
    const int64_t scrolled = screen.frame * scrollPerFrame;
    // At frame 20 the text has moved 60 pixels: the top line is number 3, drawn 6 pixels above the
    // edge.
    const int64_t firstLine = scrolled / lineHeight;
    const int offset = static_cast<int>(scrolled % lineHeight);
    SetBkMode(dc, TRANSPARENT);
    wchar_t text[200];
    for (int row = 0; row * lineHeight - offset < screen.height; ++row) {
        const int64_t line = firstLine + row;
        // Channels stay below 160, so the text is dark against the white ground.
        SetTextColor(dc, RGB(static_cast<int>(line * 37 % 160), static_cast<int>(line * 71 % 160), 60));
        const int length = swprintf(text, std::size(text),
                                    L"%06lld  The quick brown fox jumps over the lazy dog %lld times; "
                                    L"Съешь же ещё этих мягких французских булок, да выпей чаю. [%08llx]",
                                    static_cast<long long>(line), static_cast<long long>(line * 7 % 1000),
                                    static_cast<unsigned long long>(line * 2654435761u));
        // Two columns so that the text spans the whole width.
        for (int column = 0; column < 2; ++column)
            TextOutW(dc, column * screen.width / 2 + 8 + static_cast<int>((line + column) % 5) * 12,
                     row * lineHeight - offset, text, std::max(0, length));
    }

    for (const Shape& s : screen.shapes) {
        UniqueGdiObject brush(CreateSolidBrush(s.colour));
        // Declared after the brush, both guards end before it does; GDI does not delete a brush
        // that is still selected.
        const SelectGuard brushIn(dc, brush.get());
        const SelectGuard penIn(dc, GetStockObject(NULL_PEN));
        if (s.round)
            Ellipse(dc, s.x, s.y, s.x + s.w, s.y + s.h);
        else
            Rectangle(dc, s.x, s.y, s.x + s.w, s.y + s.h);
    }

    // Drawn last, so no shape can hide the frame number.
    SetTextColor(dc, RGB(0, 0, 0));
    const int length = swprintf(text, std::size(text), L"frame %lld", static_cast<long long>(screen.frame));
    TextOutW(dc, screen.width - 200, 8, text, std::max(0, length));
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint also validates the window; without it Windows would keep sending WM_PAINT.
        HDC dc = BeginPaint(window, &ps);
        // The picture is finished in memory and copied in one go, so half-drawn stages never reach
        // the window. A repaint asked for by the system shows the same frame again, as nothing
        // moves here.
        paintFrame(screen.back.get());
        BitBlt(dc, 0, 0, screen.width, screen.height, screen.back.get(), 0, 0, SRCCOPY);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;  // the back buffer covers everything
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool prepareBackBuffer(HWND window) {
    const WindowDc windowDc(window);
    screen.back = UniqueDc(CreateCompatibleDC(windowDc.get()));
    // Made from the window's context because a fresh memory context holds a monochrome bitmap, and
    // one compatible with it would have no colour.
    screen.bitmap = UniqueGdiObject(CreateCompatibleBitmap(windowDc.get(), screen.width, screen.height));
    if (!screen.back || !screen.bitmap) return false;
    screen.oldBitmap = SelectObject(screen.back.get(), screen.bitmap.get());
    screen.font = UniqueGdiObject(CreateFontW(-15, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                              OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                              DEFAULT_PITCH | FF_SWISS, L"Liberation Sans"));
    // A missing font is not fatal: the context keeps its default one, and the null oldFont makes
    // the release skip that step.
    if (screen.font) screen.oldFont = SelectObject(screen.back.get(), screen.font.get());
    return true;
}

void releaseBackBuffer() {
    // The objects must leave the memory context before it and they are deleted.
    if (screen.oldFont) SelectObject(screen.back.get(), screen.oldFont);
    if (screen.oldBitmap) SelectObject(screen.back.get(), screen.oldBitmap);
    screen.back.reset();
    screen.font.reset();
    screen.bitmap.reset();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    double seconds = 0;  // 0: until killed
    for (int i = 1; i < argc; ++i) {
        // A trailing --seconds without a value falls through to the usage line.
        if (std::wstring(argv[i]) == L"--seconds" && i + 1 < argc)
            seconds = _wtof(argv[++i]);
        else {
            say("usage busy_screen [--seconds N]");
            return 2;
        }
    }
    // Must come before the monitor is measured, or a scaled display would report virtualised
    // sizes.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    screen.monitor = info.rcMonitor;
    screen.width = info.rcMonitor.right - info.rcMonitor.left;
    screen.height = info.rcMonitor.bottom - info.rcMonitor.top;
    prepareShapes();

    WNDCLASSW wc{};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VexaBusyScreen";
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    RegisterClassW(&wc);
    UniqueWindow window(CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"Sorvinta busy screen",
                                        WS_POPUP | WS_VISIBLE, screen.monitor.left, screen.monitor.top,
                                        screen.width, screen.height, nullptr, nullptr, wc.hInstance,
                                        nullptr));
    if (!window || !prepareBackBuffer(window.get())) {
        say("error no window");
        return 1;
    }
    // Declared after the window, so the drawing objects go before it on every later return.
    const ScopeExit release([] { releaseBackBuffer(); });

    // A timed loop rather than a timer: timers are too coarse for an even 60 Hz beat.
    const int64_t started = ticks();
    int64_t secondStart = started;
    int64_t paintedInSecond = 0;
    int64_t paintedTotal = 0;
    for (;;) {
        const int64_t now = ticks();
        if (seconds > 0 && now - started >= static_cast<int64_t>(seconds * 1000)) break;
        // Counted from the start, not from the last picture, so rounding and delays do not add up.
        const int64_t due =
            started + static_cast<int64_t>(static_cast<double>(screen.frame) * 1000.0 / paintRate);
        if (now < due) {
            // Wakes early for messages, which are handled below before the time is checked again.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(due - now), QS_ALLINPUT);
        } else {
            // A late beat is dropped rather than caught up, so the picture keeps moving evenly.
            while (started +
                       static_cast<int64_t>(static_cast<double>(screen.frame + 1) * 1000.0 / paintRate) <=
                   now)
                ++screen.frame;
            // Shapes take one step per picture even after dropped beats, while the text jumps with
            // the frame number. If beat 10 (166 ms) is reached at 210 ms, the frame becomes 12,
            // since 13 is due at 216.
            moveShapes();
            InvalidateRect(window.get(), nullptr, FALSE);
            // Calls windowProc directly, so the picture is painted before the frame number moves
            // on.
            UpdateWindow(window.get());
            ++screen.frame;
            ++paintedInSecond;
            ++paintedTotal;
        }
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Closing the window ends the run here, without the total line.
            if (msg.message == WM_QUIT) return 0;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (now - secondStart >= 1000) {
            say("painted " + std::to_string(paintedInSecond));
            paintedInSecond = 0;
            // Stepping by 1000 rather than restarting from now keeps the reports from drifting.
            secondStart += 1000;
        }
    }
    say("total " + std::to_string(paintedTotal) + " " + std::to_string(ticks() - started) + " ms");
    return 0;
}
