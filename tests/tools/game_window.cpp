// Stands in for a game: a borderless window covering a monitor (or of a given size), of the
// Unity class or a plain one, with any title, painting frames with GDI. Optionally it owns a
// dialog on its monitor or off every monitor, or starts minimised and refuses to be restored.
// It tells what it made as "key value" lines, then logs every keyboard message it gets:
// "keydown VK", "keyrepeat VK", "keyup VK", "char CODE". The D key brings its dialog to the front,
// as a game opening a window of its own would, also where no pointer can reach it.
#include "common/handle.h"
#include "common/win32.h"

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using namespace vexa;

// Filled by parse before a window exists and only read after that. windowProc needs minimised too,
// which is why the one instance is global.
struct Options {
    int monitor = -1;  // -1: the primary one
    int width = 0, height = 0;
    int x = 0, y = 0;
    // Set by --size. The width, height and the x and y of --at count only with it; x and y are
    // offsets from the top left corner of the chosen monitor, not screen coordinates.
    bool sized = false;
    bool unity = false;
    std::wstring title = L"Game window";
    enum class Dialog { none, sameMonitor, offMonitors } dialog = Dialog::none;
    bool minimised = false;
    double seconds = 0;  // 0: until closed
};

Options options;
int64_t frames = 0;
HWND dialogWindow = nullptr;

// Writes straight to the handle with no buffer in between, so a program reading our output through
// a pipe gets each line at once and whole.
void say(const std::string& line) {
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
              nullptr);
}

// Window handles mean the same in every process of the desktop, so a reader can use the printed
// number as a handle of its own.
std::string hex(const void* p) {
    char text[32];
    snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return text;
}

std::string rectText(const RECT& r) {
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
           std::to_string(r.bottom);
}

std::vector<RECT> monitors() {
    std::vector<RECT> all;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR, HDC, LPRECT rect, LPARAM list) -> BOOL {
            // A lambda that converts to a plain callback can capture nothing, so the list travels
            // through the LPARAM. The order of enumeration is the numbering that --monitor uses.
            reinterpret_cast<std::vector<RECT>*>(list)->push_back(*rect);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    return all;
}

// Both changing channels stay within 0 to 255: at frame 40 red is 280 % 256 = 24 and blue is 255 -
// 200 = 55. The whole client area is filled each time, which windowProc relies on when it skips
// erasing.
void paint(HWND window, HDC dc) {
    RECT client{};
    GetClientRect(window, &client);
    // A colour that changes every frame, so a recording of it is never still.
    UniqueGdiObject brush(CreateSolidBrush(RGB(frames * 7 % 256, 90, 255 - frames * 5 % 256)));
    FillRect(dc, &client, static_cast<HBRUSH>(brush.get()));
    wchar_t text[64];
    const int length = swprintf(text, std::size(text), L"frame %lld", static_cast<long long>(frames));
    SetBkMode(dc, TRANSPARENT);
    TextOutW(dc, 16, 16, text, length > 0 ? length : 0);
}

// For key messages wParam is the virtual key, for character messages the UTF-16 code. Pressing and
// releasing A without Shift gives "keydown 65", "char 97", "keyup 65"; holding it adds "keyrepeat
// 65" and another "char 97" for each repeat.
void logKey(UINT message, WPARAM wParam, LPARAM lParam) {
    const bool repeat = (lParam & (1 << 30)) != 0;  // the key was already down
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        say((repeat ? "keyrepeat " : "keydown ") + std::to_string(wParam));
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        say("keyup " + std::to_string(wParam));
        break;
    case WM_CHAR:
    case WM_SYSCHAR:
        say("char " + std::to_string(wParam));
        break;
    }
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        paint(window, dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_TIMER:
        ++frames;
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_APP + 7:
        // The test asks for what the user's Alt+Tab back into the game does.
        SetForegroundWindow(window);
        return 0;
    case WM_QUERYOPEN:
        return options.minimised ? FALSE : TRUE;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_SYSCHAR:
        logKey(message, wParam, lParam);
        if (message == WM_KEYDOWN && wParam == 'D' && dialogWindow) {
            SetForegroundWindow(dialogWindow);
            say(std::string("dialog_front ") + (GetForegroundWindow() == dialogWindow ? "1" : "0"));
        }
        // Alt+F4 and the system menu keys must still work.
        if (message == WM_SYSKEYDOWN || message == WM_SYSKEYUP || message == WM_SYSCHAR) break;
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The dialog takes the foreground when it is shown, so keys arrive here instead of at the game
// window. They are logged the same way and always passed on; messages in the range that logKey
// does not know print nothing.
LRESULT CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= WM_KEYFIRST && message <= WM_KEYLAST) logKey(message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

// Each option steps i over its own values. An option whose values are missing fails its condition
// and falls through to the last else, so "--size 800" at the end is refused just like an unknown
// word.
bool parse(int argc, wchar_t** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        const bool more = i + 1 < argc;
        if (a == L"--monitor" && more)
            options.monitor = _wtoi(argv[++i]);
        else if (a == L"--size" && i + 2 < argc) {
            options.width = _wtoi(argv[++i]);
            options.height = _wtoi(argv[++i]);
            options.sized = true;
        } else if (a == L"--at" && i + 2 < argc) {
            options.x = _wtoi(argv[++i]);
            options.y = _wtoi(argv[++i]);
        } else if (a == L"--unity")
            options.unity = true;
        else if (a == L"--title" && more)
            options.title = argv[++i];
        else if (a == L"--dialog" && more) {
            const std::wstring where = argv[++i];
            if (where == L"same")
                options.dialog = Options::Dialog::sameMonitor;
            else if (where == L"off")
                options.dialog = Options::Dialog::offMonitors;
            else
                return false;
        } else if (a == L"--minimised")
            options.minimised = true;
        else if (a == L"--seconds" && more)
            options.seconds = _wtof(argv[++i]);
        else
            return false;
    }
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (!parse(argc, argv)) {
        say("usage game_window [--monitor N | --size W H [--at X Y]] [--unity] [--title T] "
            "[--dialog same|off] [--minimised] [--seconds N]");
        return 2;
    }
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

    const std::vector<RECT> all = monitors();
    MONITORINFO primary{};
    primary.cbSize = sizeof(primary);
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &primary);
    RECT place = primary.rcMonitor;
    if (options.monitor >= 0) {
        if (options.monitor >= static_cast<int>(all.size())) {
            say("error no monitor " + std::to_string(options.monitor));
            return 1;
        }
        place = all[options.monitor];
    }
    if (options.sized)
        place = RECT{place.left + options.x, place.top + options.y, place.left + options.x + options.width,
                     place.top + options.y + options.height};

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    wc.lpszClassName = options.unity ? L"UnityWndClass" : L"SorvintaTestGame";
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    RegisterClassW(&wc);
    WNDCLASSW dc{};
    dc.lpfnWndProc = dialogProc;
    dc.hInstance = instance;
    dc.lpszClassName = L"SorvintaTestGameDialog";
    dc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    RegisterClassW(&dc);

    UniqueWindow window(CreateWindowExW(0, wc.lpszClassName, options.title.c_str(), WS_POPUP, place.left,
                                        place.top, place.right - place.left, place.bottom - place.top,
                                        nullptr, nullptr, instance, nullptr));
    if (!window) {
        say("error no window");
        return 1;
    }
    ShowWindow(window.get(), options.minimised ? SW_SHOWMINIMIZED : SW_SHOW);
    if (!options.minimised) SetForegroundWindow(window.get());
    // About 60 frames a second; timers are coarse, and a game stand-in need not be even.
    SetTimer(window.get(), 1, 16, nullptr);

    UniqueWindow dialog;
    if (options.dialog != Options::Dialog::none) {
        int x = place.left + 40, y = place.top + 40;
        if (options.dialog == Options::Dialog::offMonitors) {
            x = GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN) + 2000;
            y = GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN) + 2000;
        }
        dialog = UniqueWindow(CreateWindowExW(WS_EX_DLGMODALFRAME, dc.lpszClassName, L"Game dialog",
                                              WS_POPUP | WS_CAPTION | WS_SYSMENU, x, y, 320, 200,
                                              window.get(), nullptr, instance, nullptr));
        if (!dialog) {
            say("error no dialog");
            return 1;
        }
        ShowWindow(dialog.get(), SW_SHOW);
        SetForegroundWindow(dialog.get());
        dialogWindow = dialog.get();
    }

    // Let the window settle before telling what it is.
    MSG msg;
    for (int i = 0; i < 20; ++i) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        Sleep(10);
    }
    if (options.minimised) {
        // Shows that restoring is refused: the window must stay minimised.
        ShowWindow(window.get(), SW_RESTORE);
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }

    wchar_t className[64] = {};
    GetClassNameW(window.get(), className, static_cast<int>(std::size(className)));
    wchar_t title[256] = {};
    const int titleLength = GetWindowTextW(window.get(), title, static_cast<int>(std::size(title)));
    RECT rect{};
    GetWindowRect(window.get(), &rect);
    MONITORINFO holder{};
    holder.cbSize = sizeof(holder);
    GetMonitorInfoW(MonitorFromWindow(window.get(), MONITOR_DEFAULTTONEAREST), &holder);
    say("window " + hex(window.get()));
    say("process " + std::to_string(GetCurrentProcessId()));
    say("class " + std::string(className, className + wcslen(className)));
    say("title_chars " + std::to_string(titleLength));
    say("title_same " + std::string(options.title == std::wstring(title, titleLength) ? "1" : "0"));
    say("rect " + rectText(rect));
    say("monitor " + rectText(holder.rcMonitor));
    say("monitors " + std::to_string(all.size()));
    say("iconic " + std::string(IsIconic(window.get()) ? "1" : "0"));
    if (dialog) {
        say("dialog " + hex(dialog.get()));
        say("dialog_owner_is_game " +
            std::string(GetWindow(dialog.get(), GW_OWNER) == window.get() ? "1" : "0"));
        say("dialog_on_monitor " +
            std::string(MonitorFromWindow(dialog.get(), MONITOR_DEFAULTTONULL) ? "1" : "0"));
    }
    say("foreground " + hex(GetForegroundWindow()));
    say("ready 1");

    const ULONGLONG started = GetTickCount64();
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (options.seconds > 0 && now - started >= static_cast<ULONGLONG>(options.seconds * 1000)) break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                say("frames " + std::to_string(frames));
                return 0;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    say("frames " + std::to_string(frames));
    return 0;
}
