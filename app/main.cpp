// The program's entry: one copy per user session, the process-wide facilities, the main window
// and the user-interface thread's message loop.
#include "app/controller_rules.h"
#include "app/drawing.h"
#include "app/entry_rules.h"
#include "app/hotkeys.h"
#include "app/layout.h"
#include "app/main_paint.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/recording_control.h"
#include "app/replay_control.h"
#include "common/com_ptr.h"
#include "common/win32.h"
#include "library/export.h"
#include "library/quick_panel.h"

// GDI+ needs the COM declarations that the lean Windows header leaves out.
#include <gdiplus.h>
#include <objidl.h>

namespace app {
namespace {

constexpr DWORD windowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

bool anyProgramWindowExists() {
    if (FindWindowW(mainWindowClass, nullptr)) return true;
    for (const wchar_t* name : olderWindowClasses)
        if (FindWindowW(name, nullptr)) return true;
    return false;
}

// The version being replaced gets up to 5 seconds to close.
void waitForReplacedVersion() {
    for (int i = 0; i < 100 && anyProgramWindowExists(); ++i)
        Sleep(50);
}

bool olderVersionRuns() {
    for (const wchar_t* name : olderWindowClasses)
        if (FindWindowW(name, nullptr)) return true;
    return false;
}

bool registerMainClass(HINSTANCE instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = mainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(101));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = mainWindowClass;
    return RegisterClassExW(&windowClass) != 0;
}

HWND createMainWindow(HINSTANCE instance) {
    const vexa::Size client = clientSize(interfaceScale);
    RECT outer{0, 0, client.width, client.height};
    AdjustWindowRectEx(&outer, windowStyle, FALSE, 0);
    const vexa::Rect placed =
        centredWindow(primaryWorkArea(), outer.right - outer.left, outer.bottom - outer.top);
    return CreateWindowExW(0, mainWindowClass, appCaption, windowStyle, placed.left, placed.top,
                           placed.width(), placed.height(), nullptr, nullptr, instance, nullptr);
}

bool isNavigationKey(const MSG& message) {
    if (message.message != WM_KEYDOWN) return false;
    switch (message.wParam) {
    case VK_TAB:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
        return message.hwnd == mainWindow || IsChild(mainWindow, message.hwnd);
    default:
        return false;
    }
}

// Enter clicks the focused button, or else starts or stops the recording.
void onEnter() {
    const HWND focus = GetFocus();
    if (focus && mainWindow && GetAncestor(focus, GA_PARENT) == mainWindow) {
        SendMessageW(focus, BM_CLICK, 0, 0);
    } else if (controller.uiState == UiState::Idle) {
        startRecording();
    } else {
        stopRecording();
    }
}

void runMessageLoop() {
    MSG message{};
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0 || got == -1) break;
        // The panel takes its own keys, Enter and a hotkey capture notwithstanding.
        if (const HWND panel = library::quickPanelWindow(); panel && message.hwnd == panel) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
            continue;
        }
        // While a key is being chosen, every key-down of the thread is that choice.
        if (hotkeyState.captureMode != 0 &&
            (message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN)) {
            captureKey(message.wParam, message.lParam);
            continue;
        }
        const bool firstEnter =
            message.message == WM_KEYDOWN && message.wParam == VK_RETURN && !(message.lParam & (1 << 30));
        if (firstEnter) {
            onEnter();
            continue;
        }
        // Only Tab and the arrows go to the dialog manager: its Enter and Esc would send
        // commands 1 and 2 to the window.
        if (mainWindow && isNavigationKey(message) && IsDialogMessageW(mainWindow, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

int run(HINSTANCE instance, const wchar_t* commandTail) {
    SetProcessDPIAware();
    const StartWord word = startWord(commandTail);
    if (word == StartWord::Updated) waitForReplacedVersion();

    if (const HWND running = FindWindowW(mainWindowClass, nullptr)) {
        if (word != StartWord::Tray) {
            // Windows lets only the foreground program, this start, give the foreground away.
            DWORD runningProcess = 0;
            GetWindowThreadProcessId(running, &runningProcess);
            if (runningProcess != 0) AllowSetForegroundWindow(runningProcess);
            PostMessageW(running, messageShowWindow, 0, 0);
        }
        return 0;
    }
    if (olderVersionRuns()) {
        if (word != StartWord::Tray) {
            MessageBoxW(nullptr,
                        L"Сначала завершите прежнюю версию «Sorvinta» через значок возле часов. Выберите "
                        L"«Выйти», затем снова откройте эту версию.",
                        appCaption, MB_OK | MB_ICONINFORMATION);
        }
        return 0;
    }

    const vexa::ComApartment com(COINIT_APARTMENTTHREADED);
    if (FAILED(com.result())) return 1;
    Gdiplus::GdiplusStartupInput gdiplusInput;
    ULONG_PTR gdiplusToken = 0;
    if (Gdiplus::GdiplusStartup(&gdiplusToken, &gdiplusInput, nullptr) != Gdiplus::Ok) return 1;

    setInterfaceFontFamily(chooseInterfaceFontFamily());
    recordingsFolder = findRecordingsFolder();
    interfaceScale = measureInterfaceScale();
    // The still parts of the first show are painted on another thread while the window is made.
    prepareFirstFrame(interfaceScale);

    HWND window = nullptr;
    if (registerMainClass(instance)) window = createMainWindow(instance);
    if (window && word == StartWord::Tray && controller.trayIconPresent) {
        startedHidden = true;
    } else if (window) {
        prepareFirstButtons(window, interfaceScale, mainView());
        ShowWindow(window, SW_SHOWNORMAL);
        UpdateWindow(window);
    }
    dropFirstFrame();
    if (window) runMessageLoop();

    // The window's end has stopped the buffer already unless the loop ended otherwise.
    stopReplayBuffer();
    library::joinExport();
    endSessionThread();
    Gdiplus::GdiplusShutdown(gdiplusToken);
    return window ? 0 : 1;
}

}  // namespace
}  // namespace app

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandTail, int) {
    try {
        return app::run(instance, commandTail);
    } catch (...) {
        return 1;
    }
}
