// Drives the running Sorvinta.exe from outside, the way a user's clicks and the system's
// messages would, and reports what the window shows as "key value" lines.
//
//   app_driver <step> [<step> …]
//
// Steps (each takes a fixed number of following arguments):
//   wait-window MS              wait for the main window, shown         → window.found, window.wait_ms
//   window LABEL                caption, visibility, placement     → LABEL.caption, .visible, .minimised,
//                                                                     .foreground, .rect, .client, .work,
//                                                                     .dpi
//   buttons LABEL               every button                       → LABEL.ID.text, .enabled, .shown, .place,
//                                                                     .screen
//   command ID                  a button click as WM_COMMAND (posted)
//   command-sync ID LABEL       the same, sent, and the title right after it  → LABEL
//   click ID                    BM_CLICK sent to the button (posted)
//   post MSG WPARAM LPARAM      any message to the main window (posted)
//   responds LABEL MS           whether the main window answers a sent message within MS
//                                                                   → LABEL 1 | 0
//   key VK                      a first key-down and its key-up, posted to the focused window
//   key-repeat VK               the same as an auto-repeat
//   focus LABEL                 → LABEL: focused button id, 0 the window itself, -1 other
//   watch-titles LABEL MS TEXT  distinct titles (with minimised/visible) until one starts with TEXT
//                                                                   → LABEL.N, LABEL.N.minimised,
//                                                                     LABEL.N.visible, LABEL.count,
//                                                                     LABEL.reached
//   box LABEL MS                wait for a message box of the program and press its OK
//                                                                   → LABEL.found, .caption, .text, .owned
//   popup LABEL MS KEYS         wait for a popup menu and post keys to it (KEYS: d = down,
//                               u = up, r = Enter, e = Esc, > = right, into a submenu)
//                                                                   → LABEL.found, .rect
//   folder-dialog LABEL MS PATH wait for the folder dialog; type PATH and confirm, or cancel
//                               when PATH is empty                  → LABEL.found, LABEL.title
//   wait-gone MS                wait for the main window to go     → gone, gone_ms
//   sleep MS
//   reg-clear                   delete HKCU\Software\Vexa
//   reg-dword NAME VALUE        set a REG_DWORD
//   reg-text NAME VALUE         set a REG_SZ
//   reg-read LABEL NAME         → LABEL "dword N" | "text T" | "none"
//   known-folders               → videos, documents, local
//   other-window MS             a small shown window of another program, made the foreground
//                               window for MS milliseconds (title "e2e-other")  → other.foreground
//   hold-hotkey CODE MS         registers the hotkey CODE (Alt 0x100, Ctrl 0x200, Shift 0x400
//                               + virtual key) on a hidden window of its own for MS milliseconds
//                                                                   → held
//   foreground                  makes the main window the foreground window → foreground
//   front LABEL                 the foreground window's title       → LABEL
//   game-menu-position LABEL TITLE
//                               the 1-based entry of the window titled TITLE in the program's
//                               game menu, 0 when it is not offered  → LABEL
//   activate TITLE              asks a test tool's window of that title to come to the front
//                               (the game stand-in and other-window do) → activated
//   make-window CLASS MS        a hidden top-level window of that class for MS milliseconds
//   launch-timed EXE ARGS MS    starts EXE with ARGS (one argument, may be empty) and waits for
//                               its main window to be shown and painted, buttons included
//                                                                   → startup_ms, startup_found
//   plain-window MS             a black window of the main window's class, shown for MS
//                               milliseconds (what any Wine program pays for a window)
//   overlay LABEL CLASS MS      wait for a shown top-level window of CLASS in the program's
//                               process                            → LABEL.found, .rect, .topmost,
//                                                                     .foreground, .monitor
//   notice-match LABEL TITLE TEXT FILE
//                               how many of the shown notice's inner pixels equal the notice
//                               drawn here with that content, in thousandths → LABEL.found, .match
//   clipboard-files LABEL       the clipboard's file drop, read by this process
//                                                                   → LABEL.open, .count, LABEL.N
//   clipboard-wait LABEL MS PATH  the same once it holds just PATH, or after MS
//   clipboard-clear             empties the clipboard
//   question LABEL MS ANSWER    wait for a message box of the program, describe it and answer
//                               with the command ANSWER (6 Yes, 7 No; 0 leaves it up); line
//                               breaks in the text are reported as \n
//                                                                   → LABEL.found, .caption, .text,
//                                                                     .owned, .buttons, .default
//   pill LABEL MS               wait for the program's shown replay pill → LABEL.found, .title,
//                                                                     .rect, .topmost, .foreground,
//                                                                     .exstyle
//   pill-titles LABEL MS TEXT   distinct titles of the pill until one contains TEXT
//                                                                   → LABEL.N, LABEL.count, LABEL.reached
//   pill-post MSG WPARAM LPARAM any message to the pill (posted)
//   wait-no-window LABEL CLASS MS
//                               wait until the program has no window of CLASS → LABEL 1 | 0
//   boxes LABEL                 how many message boxes of the program are shown → LABEL
//   temp-folder                 the temporary folder of programs here → temp
//   panel-click LABEL ZONE      a left click (move, down, up) posted to the middle of that zone
//                               of the shown quick panel             → LABEL.found, .rows, .point
//   notice-click LABEL ZONE     the same on the shown notice (1 order number, 2 copy)
//                                                                   → LABEL.found, .point
//   wait-hidden LABEL CLASS MS  wait until the program shows no window of CLASS → LABEL 1 | 0
//   order-dialog LABEL MS TEXT  wait for the order-number dialog, type TEXT into its field and
//                               press OK; TEXT "-" cancels          → LABEL.found, .owned, .field
//   primary-monitor             the primary monitor's rectangle     → monitor
//   save-and-stop FOLDER MS     a left click posted to the pill, then, as soon as a new AVI
//                               appears in FOLDER, command 17 (the buffer off) posted
//                                                                   → stop.file_seen, stop.after_ms,
//                                                                     stop.bytes_then
//   wait-created MS             wait for the main window, created to its last button, shown or
//                               not                                → created
//   startup-folder              the Startup folder, made when missing → startup
//   link LABEL PATH             a shell link's properties           → LABEL.loaded, .target (raw),
//                                                                     .arguments, .description,
//                                                                     .folder, .icon, .icon_index
//   make-link PATH TARGET ARGUMENTS DESCRIPTION
//                               writes a shell link of its own     → made_link
//   client-pixel LABEL X Y      the screen's colour at that pixel of the main window's client
//                               area                               → LABEL "r g b"
//   open-file LABEL MS PATH     wait for the program's open-file dialog; type PATH and confirm, or
//                               cancel when PATH is empty, then wait for it to go
//                                                                   → LABEL.found, .filter, .owned,
//                                                                     .closed
//   watch-button LABEL ID MS TEXT
//                               distinct texts of button ID until one is TEXT, or MS pass
//                                                                   → LABEL.N, LABEL.count, LABEL.reached
//   gallery LABEL MS            wait for the program's gallery (dialog 300) and describe it
//                                                                   → LABEL.found, .caption, .owned,
//                                                                     .focus, .count, LABEL.N, .selected,
//                                                                     .status, .ID.enabled (306–309),
//                                                                     .from, .to
//   gallery-type ID TEXT        types TEXT over the whole text of the gallery's field ID, one
//                               character at a time ("" deletes it)
//   gallery-select INDEX        a left click on the list's item INDEX
//   gallery-click ID            a click of the gallery's button ID (posted; 2 closes it)
//   gallery-gone LABEL MS       wait until the program shows no gallery → LABEL 1 | 0
#include "app/drawing.h"
#include "app/program.h"
#include "common/com_ptr.h"
#include "common/dib_section.h"
#include "common/handle.h"
#include "common/win32.h"
#include "game/game_wait.h"
#include "library/catalogue_rules.h"
#include "library/gallery_ids.h"
#include "library/order_dialog_ids.h"
#include "library/panel_rules.h"
#include "overlays/notice.h"
#include "overlays/notice_rules.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const wchar_t* mainClass = L"VexaRecorderWindow.1.23";
constexpr const wchar_t* settingsKey = L"Software\\Vexa";

void print(const std::wstring& key, const std::wstring& value) {
    // UTF-8 on stdout, whatever the console thinks.
    const std::wstring line = key + L" " + value + L"\n";
    const int size = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), bytes.data(), size, nullptr,
                        nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}
void print(const std::wstring& key, long long value) {
    print(key, std::to_wstring(value));
}

std::wstring textOf(HWND window) {
    wchar_t text[1024] = {};
    // Across processes the text must be fetched by message; a hung window must not hang us.
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                        2000, &copied);
    return text;
}

std::wstring rectText(const RECT& r) {
    return std::to_wstring(r.left) + L" " + std::to_wstring(r.top) + L" " + std::to_wstring(r.right) + L" " +
           std::to_wstring(r.bottom);
}

HWND mainWindow() {
    return FindWindowW(mainClass, nullptr);
}

DWORD processOf(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process;
}

struct BoxSearch {
    const wchar_t* className;
    HWND found = nullptr;
    DWORD process = 0;  // 0: any process
};

BOOL CALLBACK findTopLevel(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<BoxSearch*>(context);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (std::wcscmp(name, search->className) != 0 || !IsWindowVisible(window)) return TRUE;
    if (search->process != 0 && processOf(window) != search->process) return TRUE;
    search->found = window;
    return FALSE;
}

HWND waitTopLevel(const wchar_t* className, DWORD process, int ms) {
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(ms);
    do {
        BoxSearch search{className, nullptr, process};
        EnumWindows(findTopLevel, reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        Sleep(10);
    } while (GetTickCount64() < until);
    return nullptr;
}

// Where the keyboard's messages go: the window with the focus in the main window's thread.
HWND keyboardTarget(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (window && GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) && info.hwndFocus)
        return info.hwndFocus;
    return window;
}

// A key press as the keyboard driver queues it; a repeat carries the previous-state bit.
void postKey(HWND target, UINT vk, bool repeat = false) {
    const UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    PostMessageW(target, WM_KEYDOWN, vk, 1 | (scan << 16) | (repeat ? 1u << 30 : 0));
    PostMessageW(target, WM_KEYUP, vk, 1 | (scan << 16) | (1u << 30) | (1u << 31));
}

// The control with the keyboard focus in the main window's thread: its id, 0 for the window
// itself, -1 for none or another window.
void describeFocus(const std::wstring& label) {
    const HWND window = mainWindow();
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    long long id = -1;
    if (window && GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) {
        if (info.hwndFocus == window)
            id = 0;
        else if (info.hwndFocus && GetParent(info.hwndFocus) == window)
            id = GetDlgCtrlID(info.hwndFocus);
    }
    print(label, id);
}

// The test tools' windows bring themselves to the front when asked with this message: what the
// user's Alt+Tab does, which another process cannot do for them under Wine.
constexpr UINT comeToFrontMessage = WM_APP + 7;

LRESULT CALLBACK plainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == comeToFrontMessage) {
        SetForegroundWindow(window);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void pump(int ms) {
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(ms);
    while (GetTickCount64() < until) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// ---- steps ------------------------------------------------------------------------------------

// Ready: created to the end (its last button exists) and shown.
bool ready(HWND window) {
    return window && GetDlgItem(window, 19) && IsWindowVisible(window);
}

void waitWindow(int ms) {
    const ULONGLONG start = GetTickCount64();
    HWND window = nullptr;
    while (!ready(window = mainWindow()) && GetTickCount64() - start < static_cast<ULONGLONG>(ms))
        Sleep(10);
    print(L"window.found", ready(window) ? 1 : 0);
    print(L"window.wait_ms", static_cast<long long>(GetTickCount64() - start));
}

void describeWindow(const std::wstring& label) {
    const HWND window = mainWindow();
    print(label + L".found", window ? 1 : 0);
    if (!window) return;
    print(label + L".caption", textOf(window));
    print(label + L".visible", IsWindowVisible(window) ? 1 : 0);
    print(label + L".minimised", IsIconic(window) ? 1 : 0);
    print(label + L".foreground", GetForegroundWindow() == window ? 1 : 0);
    RECT outer{};
    GetWindowRect(window, &outer);
    print(label + L".rect", rectText(outer));
    RECT client{};
    GetClientRect(window, &client);
    print(label + L".client", std::to_wstring(client.right) + L" " + std::to_wstring(client.bottom));
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    print(label + L".work", rectText(work));
    const HDC screen = GetDC(nullptr);
    print(label + L".dpi", GetDeviceCaps(screen, LOGPIXELSX));
    ReleaseDC(nullptr, screen);
    print(label + L".style", static_cast<long long>(GetWindowLongW(window, GWL_STYLE)));
    print(label + L".exstyle", static_cast<long long>(GetWindowLongW(window, GWL_EXSTYLE)));
}

void describeButtons(const std::wstring& label) {
    const HWND window = mainWindow();
    if (!window) return;
    for (int id = 1; id <= 19; ++id) {
        const HWND button = GetDlgItem(window, id);
        const std::wstring key = label + L"." + std::to_wstring(id);
        if (!button) {
            print(key + L".missing", 1);
            continue;
        }
        print(key + L".text", textOf(button));
        print(key + L".enabled", IsWindowEnabled(button) ? 1 : 0);
        print(key + L".shown", (GetWindowLongW(button, GWL_STYLE) & WS_VISIBLE) ? 1 : 0);
        RECT r{};
        GetWindowRect(button, &r);
        print(key + L".screen", rectText(r));
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
        print(key + L".place", std::to_wstring(r.left) + L" " + std::to_wstring(r.top) + L" " +
                                   std::to_wstring(r.right - r.left) + L" " +
                                   std::to_wstring(r.bottom - r.top));
    }
}

void watchTitles(const std::wstring& label, int ms, const std::wstring& until) {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(ms);
    std::wstring last = L"\x1";
    bool lastMinimised = false, lastVisible = false;
    int count = 0;
    bool reached = false;
    while (GetTickCount64() < end) {
        const HWND window = mainWindow();
        if (!window) break;
        const std::wstring title = textOf(window);
        const bool minimised = IsIconic(window) != FALSE;
        const bool visible = IsWindowVisible(window) != FALSE;
        if (title != last || minimised != lastMinimised || visible != lastVisible) {
            const std::wstring key = label + L"." + std::to_wstring(count++);
            print(key, title);
            print(key + L".minimised", minimised ? 1 : 0);
            print(key + L".visible", visible ? 1 : 0);
            last = title;
            lastMinimised = minimised;
            lastVisible = visible;
        }
        if (title.rfind(until, 0) == 0) {
            reached = true;
            break;
        }
        Sleep(3);
    }
    print(label + L".count", count);
    print(label + L".reached", reached ? 1 : 0);
}

void pressBox(const std::wstring& label, int ms) {
    const HWND main = mainWindow();
    const HWND box = waitTopLevel(L"#32770", 0, ms);
    print(label + L".found", box ? 1 : 0);
    if (!box) return;
    print(label + L".caption", textOf(box));
    print(label + L".text", textOf(GetDlgItem(box, 0xFFFF)));
    print(label + L".owned", main && GetWindow(box, GW_OWNER) == main ? 1 : 0);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
}

void popupKeys(const std::wstring& label, int ms, const std::wstring& keys) {
    const HWND menu = waitTopLevel(L"#32768", 0, ms);
    print(label + L".found", menu ? 1 : 0);
    if (!menu) return;
    Sleep(100);
    RECT placed{};
    GetWindowRect(menu, &placed);
    print(label + L".rect", rectText(placed));
    // The menu's modal loop reads the keyboard messages of the owner's queue.
    const HWND target = mainWindow() ? mainWindow() : menu;
    for (const wchar_t key : keys) {
        const UINT vk = key == L'd'   ? VK_DOWN
                        : key == L'u' ? VK_UP
                        : key == L'r' ? VK_RETURN
                        : key == L'>' ? VK_RIGHT
                                      : VK_ESCAPE;
        postKey(target, vk);
        Sleep(60);
    }
}

BOOL CALLBACK findEdit(HWND child, LPARAM context) {
    wchar_t name[32] = {};
    GetClassNameW(child, name, 32);
    if (_wcsicmp(name, L"Edit") != 0 || !IsWindowVisible(child)) return TRUE;
    *reinterpret_cast<HWND*>(context) = child;
    return FALSE;
}

// With a path the dialog is given that folder as typed by the user; without, it is cancelled.
void folderDialog(const std::wstring& label, int ms, const std::wstring& path) {
    const HWND main = mainWindow();
    const HWND dialog = waitTopLevel(L"#32770", main ? processOf(main) : 0, ms);
    print(label + L".found", dialog ? 1 : 0);
    if (!dialog) return;
    print(label + L".title", textOf(dialog));
    Sleep(300);
    if (path.empty()) {
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        return;
    }
    HWND edit = nullptr;
    EnumChildWindows(dialog, findEdit, reinterpret_cast<LPARAM>(&edit));
    print(label + L".edit", edit ? 1 : 0);
    if (!edit) return;
    DWORD_PTR result = 0;
    SendMessageTimeoutW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()), SMTO_ABORTIFHUNG, 2000,
                        &result);
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

void waitGone(int ms) {
    const ULONGLONG start = GetTickCount64();
    while (mainWindow() && GetTickCount64() - start < static_cast<ULONGLONG>(ms))
        Sleep(10);
    print(L"gone", mainWindow() ? 0 : 1);
    print(L"gone_ms", static_cast<long long>(GetTickCount64() - start));
}

void regRead(const std::wstring& label, const std::wstring& name) {
    const vexa::UniqueRegistryKey key =
        vexa::openRegistryKey(HKEY_CURRENT_USER, settingsKey, KEY_QUERY_VALUE);
    if (!key) {
        print(label, L"none");
        return;
    }
    BYTE data[2048] = {};
    DWORD size = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    const LSTATUS status = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, data, &size);
    if (status != ERROR_SUCCESS) {
        print(label, L"none");
    } else if (type == REG_DWORD && size == 4) {
        DWORD value = 0;
        std::memcpy(&value, data, 4);
        print(label, L"dword " + std::to_wstring(value));
    } else if (type == REG_SZ) {
        print(label, L"text " + std::wstring(reinterpret_cast<const wchar_t*>(data)));
    } else {
        print(label, L"type " + std::to_wstring(type));
    }
}

void regSet(const std::wstring& name, DWORD type, const void* data, DWORD size) {
    if (const vexa::UniqueRegistryKey key =
            vexa::createRegistryKey(HKEY_CURRENT_USER, settingsKey, KEY_SET_VALUE))
        RegSetValueExW(key.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
}

void knownFolders() {
    const std::pair<const wchar_t*, REFKNOWNFOLDERID> folders[] = {
        {L"videos", FOLDERID_Videos}, {L"documents", FOLDERID_Documents}, {L"local", FOLDERID_LocalAppData}};
    for (const auto& [name, id] : folders) {
        vexa::UniqueCoTaskString path;
        if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, path.put())))
            print(name, path.get());
    }
}

void makeWindow(const std::wstring& className, int ms) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = plainWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className.c_str();
    RegisterClassW(&windowClass);
    const HWND window = CreateWindowExW(0, className.c_str(), L"old", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                        nullptr, nullptr, windowClass.hInstance, nullptr);
    print(L"made", window ? 1 : 0);
    pump(ms);
    if (window) DestroyWindow(window);
    print(L"made.destroyed", 1);
}

BOOL CALLBACK findUnpainted(HWND child, LPARAM context) {
    if (!IsWindowVisible(child) || !GetUpdateRect(child, nullptr, FALSE)) return TRUE;
    *reinterpret_cast<bool*>(context) = true;
    return FALSE;
}

// Painted: shown, nothing left to paint in it or its children, and the top left of its client
// area dark on the screen (the program's header card, the plain window's black).
bool painted(HWND window) {
    if (!IsWindowVisible(window) || GetUpdateRect(window, nullptr, FALSE)) return false;
    bool unpainted = false;
    EnumChildWindows(window, findUnpainted, reinterpret_cast<LPARAM>(&unpainted));
    if (unpainted) return false;
    RECT client{};
    GetClientRect(window, &client);
    POINT probe{client.right / 10, client.bottom / 10};
    ClientToScreen(window, &probe);
    const HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, probe.x, probe.y);
    ReleaseDC(nullptr, screen);
    // The header's gradient starts near 0x111D40: far darker than any empty screen here.
    return colour != CLR_INVALID && GetRValue(colour) < 90 && GetGValue(colour) < 90;
}

struct ProcessWindow {
    DWORD process;
    HWND found = nullptr;
};

BOOL CALLBACK findProcessWindow(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<ProcessWindow*>(context);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (std::wcscmp(name, mainClass) != 0 || processOf(window) != search->process) return TRUE;
    search->found = window;
    return FALSE;
}

// From process creation to its main window shown with everything painted.
void launchTimed(const std::wstring& exe, const std::wstring& arguments, int ms) {
    std::wstring commandLine = L"\"" + exe + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    LARGE_INTEGER frequency, begin, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&begin);
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        print(L"startup_found", 0);
        return;
    }
    CloseHandle(process.hThread);
    bool found = false;
    double elapsed = 0;
    do {
        QueryPerformanceCounter(&now);
        elapsed = 1000.0 * static_cast<double>(now.QuadPart - begin.QuadPart) /
                  static_cast<double>(frequency.QuadPart);
        ProcessWindow search{process.dwProcessId};
        EnumWindows(findProcessWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found && painted(search.found)) {
            found = true;
            break;
        }
        Sleep(2);
    } while (elapsed < ms);
    print(L"startup_found", found ? 1 : 0);
    print(L"startup_ms", static_cast<long long>(elapsed + 0.5));
    CloseHandle(process.hProcess);
}

// The least a Wine program pays for a window of its own: a black one, shown and painted at once.
void plainWindow(int ms) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = plainWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = mainClass;
    RegisterClassW(&windowClass);
    const HWND window = CreateWindowExW(0, mainClass, L"plain", WS_CAPTION | WS_SYSMENU, 0, 0, 466, 684,
                                        nullptr, nullptr, windowClass.hInstance, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    pump(ms);
    DestroyWindow(window);
}

// Another program, usually a game, in front of Sorvinta.
void otherWindow(int ms) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = plainWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    windowClass.lpszClassName = L"E2eOtherProgram";
    RegisterClassW(&windowClass);
    const HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"e2e-other", WS_OVERLAPPEDWINDOW, 1200,
                                        100, 300, 200, nullptr, nullptr, windowClass.hInstance, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    SetForegroundWindow(window);
    SetFocus(window);
    pump(200);
    print(L"other.foreground", GetForegroundWindow() == window ? 1 : 0);
    pump(ms);
    DestroyWindow(window);
}

void holdHotkey(uint32_t code, int ms) {
    const HWND window = CreateWindowExW(0, L"STATIC", L"holder", 0, 0, 0, 0, 0, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    // The code's modifier bits are the registration's, shifted left by 8.
    const BOOL held = RegisterHotKey(window, 1, (code >> 8) & 7, code & 0xFF);
    print(L"held", held ? 1 : 0);
    pump(ms);
    if (held) UnregisterHotKey(window, 1);
    DestroyWindow(window);
}

}  // namespace

void describeOverlay(const std::wstring& label, const std::wstring& className, int ms) {
    const HWND main = mainWindow();
    const HWND window = main ? waitTopLevel(className.c_str(), processOf(main), ms) : nullptr;
    print(label + L".found", window ? 1 : 0);
    if (!window) return;
    RECT r{};
    GetWindowRect(window, &r);
    print(label + L".rect", rectText(r));
    print(label + L".topmost", (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) ? 1 : 0);
    print(label + L".foreground", GetForegroundWindow() == window ? 1 : 0);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONULL), &info))
        print(label + L".monitor", rectText(info.rcMonitor));
}

// The screen's pixels of a rectangle as 32-bit values, top row first.
std::vector<uint32_t> screenPixels(const RECT& r) {
    const int width = r.right - r.left, height = r.bottom - r.top;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    const vexa::WindowDc screen(nullptr);
    const vexa::DibSection picture(width, height, 32, screen.get());
    if (picture) {
        BitBlt(picture.dc(), 0, 0, width, height, screen.get(), r.left, r.top, SRCCOPY);
        GdiFlush();
        std::memcpy(pixels.data(), picture.bits(), pixels.size() * 4);
    }
    return pixels;
}

void matchNotice(const std::wstring& label, const std::wstring& title, const std::wstring& text,
                 const std::wstring& file) {
    const HWND main = mainWindow();
    const HWND window = main ? waitTopLevel(overlays::noticeWindowClass, processOf(main), 0) : nullptr;
    print(label + L".found", window ? 1 : 0);
    if (!window) return;
    RECT r{};
    GetWindowRect(window, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    const std::vector<uint32_t> shown = screenPixels(r);

    // Drawn as the program draws it: GDI+ running and the program's choice of font.
    static const bool started = [] {
        Gdiplus::GdiplusStartupInput input;
        ULONG_PTR token = 0;
        const bool ok = Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
        if (ok) app::setInterfaceFontFamily(app::chooseInterfaceFontFamily());
        return ok;
    }();
    if (!started) return;
    Gdiplus::Bitmap drawn(width, height, PixelFormat32bppARGB);
    {
        Gdiplus::Graphics g(&drawn);
        overlays::paintNotice(g, {title, text, file}, overlays::noZone, app::measureInterfaceScale(), 1.0);
    }
    // The rounded corners are the window region's, not the painting's.
    const int margin = overlays::noticeCornerDiameter(app::measureInterfaceScale());
    long long same = 0, total = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = margin; x < width - margin; ++x) {
            Gdiplus::Color color;
            drawn.GetPixel(x, y, &color);
            const uint32_t screen = shown[static_cast<size_t>(y) * width + x];
            const int dr = std::abs(static_cast<int>((screen >> 16) & 0xFF) - color.GetR());
            const int dg = std::abs(static_cast<int>((screen >> 8) & 0xFF) - color.GetG());
            const int db = std::abs(static_cast<int>(screen & 0xFF) - color.GetB());
            ++total;
            if (std::max({dr, dg, db}) <= 24) ++same;
        }
    }
    print(label + L".match", total ? same * 1000 / total : 0);
}

constexpr const wchar_t* pillClass = L"VexaReplay";

BOOL CALLBACK findButtons(HWND child, LPARAM context) {
    wchar_t name[32] = {};
    GetClassNameW(child, name, 32);
    if (_wcsicmp(name, L"Button") != 0) return TRUE;
    auto* found = reinterpret_cast<std::pair<std::wstring, long long>*>(context);
    const int id = GetDlgCtrlID(child);
    found->first += (found->first.empty() ? L"" : L" ") + std::to_wstring(id);
    if ((GetWindowLongW(child, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON) found->second = id;
    return TRUE;
}

void question(const std::wstring& label, int ms, int answer) {
    const HWND main = mainWindow();
    const HWND box = main ? waitTopLevel(L"#32770", processOf(main), ms) : nullptr;
    print(label + L".found", box ? 1 : 0);
    if (!box) return;
    // The box lays its buttons out a moment after it is shown.
    Sleep(150);
    print(label + L".caption", textOf(box));
    // One report line: the line breaks as "\\n".
    std::wstring text;
    for (const wchar_t c : textOf(GetDlgItem(box, 0xFFFF)))
        text += c == L'\n' ? std::wstring(L"\\n") : std::wstring(1, c);
    print(label + L".text", text);
    print(label + L".owned", GetWindow(box, GW_OWNER) == main ? 1 : 0);
    std::pair<std::wstring, long long> buttons{L"", 0};
    EnumChildWindows(box, findButtons, reinterpret_cast<LPARAM>(&buttons));
    print(label + L".buttons", buttons.first);
    print(label + L".default", buttons.second);
    if (answer != 0) PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(answer), 0);
}

HWND pillWindow(int ms) {
    const HWND main = mainWindow();
    return main ? waitTopLevel(pillClass, processOf(main), ms) : nullptr;
}

void describePill(const std::wstring& label, int ms) {
    const HWND pill = pillWindow(ms);
    print(label + L".found", pill ? 1 : 0);
    if (!pill) return;
    print(label + L".title", textOf(pill));
    RECT r{};
    GetWindowRect(pill, &r);
    print(label + L".rect", rectText(r));
    print(label + L".topmost", (GetWindowLongW(pill, GWL_EXSTYLE) & WS_EX_TOPMOST) ? 1 : 0);
    print(label + L".foreground", GetForegroundWindow() == pill ? 1 : 0);
    print(label + L".exstyle", static_cast<long long>(GetWindowLongW(pill, GWL_EXSTYLE)));
}

void pillTitles(const std::wstring& label, int ms, const std::wstring& until) {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(ms);
    std::wstring last = L"\x1";
    int count = 0;
    bool reached = false;
    while (GetTickCount64() < end) {
        const HWND pill = pillWindow(0);
        const std::wstring title = pill ? textOf(pill) : std::wstring();
        if (pill && title != last) {
            print(label + L"." + std::to_wstring(count++), title);
            last = title;
        }
        if (pill && title.find(until) != std::wstring::npos) {
            reached = true;
            break;
        }
        Sleep(5);
    }
    print(label + L".count", count);
    print(label + L".reached", reached ? 1 : 0);
}

struct AnyWindow {
    const wchar_t* className;
    DWORD process;
    bool found = false;
};

BOOL CALLBACK findAnyOfClass(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<AnyWindow*>(context);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (std::wcscmp(name, search->className) != 0 || processOf(window) != search->process) return TRUE;
    search->found = true;
    return FALSE;
}

struct BoxCount {
    DWORD process;
    int count = 0;
};

BOOL CALLBACK countBoxes(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<BoxCount*>(context);
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (std::wcscmp(name, L"#32770") == 0 && IsWindowVisible(window) && processOf(window) == search->process)
        ++search->count;
    return TRUE;
}

// Shown or hidden: only its destruction counts.
void waitNoWindow(const std::wstring& label, const std::wstring& className, int ms) {
    const HWND main = mainWindow();
    const DWORD process = main ? processOf(main) : 0;
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(ms);
    AnyWindow search{className.c_str(), process};
    do {
        search.found = false;
        if (process) EnumWindows(findAnyOfClass, reinterpret_cast<LPARAM>(&search));
        if (!search.found) break;
        Sleep(10);
    } while (GetTickCount64() < end);
    print(label, search.found ? 0 : 1);
}

// How many AVIs the folder holds, and how many bytes they hold together.
std::pair<size_t, unsigned long long> avis(const std::wstring& folder) {
    std::pair<size_t, unsigned long long> found{0, 0};
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileW((folder + L"\\*.avi").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
        ++found.first;
        found.second += (static_cast<unsigned long long>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return found;
}

// The file is made empty before the first chunk: the stop then arrives while it is written.
void saveAndStop(const std::wstring& folder, int ms) {
    const HWND main = mainWindow();
    const auto before = avis(folder);
    PostMessageW(pillWindow(0), WM_LBUTTONUP, 0, 0);
    const ULONGLONG start = GetTickCount64();
    auto now = before;
    while ((now = avis(folder)).first == before.first &&
           GetTickCount64() - start < static_cast<ULONGLONG>(ms))
        Sleep(1);
    PostMessageW(main, WM_COMMAND, MAKEWPARAM(17, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(main, 17)));
    print(L"stop.file_seen", now.first > before.first ? 1 : 0);
    print(L"stop.after_ms", static_cast<long long>(GetTickCount64() - start));
    print(L"stop.bytes_then", static_cast<long long>(now.second - before.second));
}

// The clipboard's file drop; none when the clipboard could not be opened.
std::optional<std::vector<std::wstring>> clipboardDrop() {
    bool open = false;
    for (int i = 0; i < 50 && !open; ++i) {
        open = OpenClipboard(nullptr) != FALSE;
        if (!open) Sleep(20);
    }
    if (!open) return std::nullopt;
    std::vector<std::wstring> files;
    if (const auto drop = static_cast<HDROP>(GetClipboardData(CF_HDROP))) {
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            wchar_t name[MAX_PATH * 2] = {};
            DragQueryFileW(drop, i, name, static_cast<UINT>(std::size(name)));
            files.push_back(name);
        }
    }
    CloseClipboard();
    return files;
}

void printDrop(const std::wstring& label, const std::optional<std::vector<std::wstring>>& files) {
    print(label + L".open", files ? 1 : 0);
    if (!files) return;
    for (size_t i = 0; i < files->size(); ++i)
        print(label + L"." + std::to_wstring(i), (*files)[i]);
    print(label + L".count", static_cast<long long>(files->size()));
}

void clipboardFiles(const std::wstring& label) {
    printDrop(label, clipboardDrop());
}

// Waits for the clipboard to hold exactly `path`, then reports what it holds.
void clipboardWait(const std::wstring& label, int ms, const std::wstring& path) {
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(ms);
    std::optional<std::vector<std::wstring>> files;
    do {
        files = clipboardDrop();
        if (files && *files == std::vector<std::wstring>{path}) break;
        Sleep(20);
    } while (GetTickCount64() < until);
    printDrop(label, files);
}

// A point near the middle of the client pixels for which `zoneAt` names `zone`.
template <typename ZoneAt> std::optional<POINT> zonePoint(HWND window, int zone, ZoneAt zoneAt) {
    RECT client{};
    GetClientRect(window, &client);
    long left = client.right, top = client.bottom, right = -1, bottom = -1;
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x)
            if (zoneAt(x, y) == zone) {
                left = std::min<long>(left, x), top = std::min<long>(top, y);
                right = std::max<long>(right, x), bottom = std::max<long>(bottom, y);
            }
    if (right < 0) return std::nullopt;
    const POINT middle{(left + right) / 2, (top + bottom) / 2};
    if (zoneAt(middle.x, middle.y) != zone) return std::nullopt;
    return middle;
}

void postClick(HWND window, POINT at) {
    const LPARAM where = MAKELPARAM(at.x, at.y);
    PostMessageW(window, WM_MOUSEMOVE, 0, where);
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, where);
    PostMessageW(window, WM_LBUTTONUP, 0, where);
}

// The panel's number of rows follows from its height at the program's scale.
void panelClick(const std::wstring& label, int zone) {
    const HWND main = mainWindow();
    const HWND panel = main ? waitTopLevel(library::panelWindowClass, processOf(main), 3000) : nullptr;
    print(label + L".found", panel ? 1 : 0);
    if (!panel) return;
    const float scale = app::measureInterfaceScale();
    RECT client{};
    GetClientRect(panel, &client);
    size_t rows = 0;
    while (rows <= library::recentLimit && library::panelSize(rows, scale).height != client.bottom)
        ++rows;
    if (rows > library::recentLimit) {
        print(label + L".rows", -1);
        return;
    }
    print(label + L".rows", static_cast<long long>(rows));
    const auto at =
        zonePoint(panel, zone, [&](int x, int y) { return library::panelZoneAt(x, y, scale, rows); });
    if (!at) return;
    print(label + L".point", std::to_wstring(at->x) + L" " + std::to_wstring(at->y));
    postClick(panel, *at);
}

void noticeClick(const std::wstring& label, int zone) {
    const HWND main = mainWindow();
    const HWND notice = main ? waitTopLevel(overlays::noticeWindowClass, processOf(main), 3000) : nullptr;
    print(label + L".found", notice ? 1 : 0);
    if (!notice) return;
    const float scale = app::measureInterfaceScale();
    const auto at =
        zonePoint(notice, zone, [&](int x, int y) { return overlays::noticeZoneAt(x, y, scale, true); });
    if (!at) return;
    print(label + L".point", std::to_wstring(at->x) + L" " + std::to_wstring(at->y));
    postClick(notice, *at);
}

void orderDialog(const std::wstring& label, int ms, const std::wstring& text) {
    const HWND main = mainWindow();
    const DWORD process = main ? processOf(main) : 0;
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(ms);
    HWND dialog = nullptr;
    do {
        for (HWND box = FindWindowW(L"#32770", nullptr); box && !dialog;
             box = FindWindowExW(nullptr, box, L"#32770", nullptr))
            if (IsWindowVisible(box) && processOf(box) == process && GetDlgItem(box, ORDER_NUMBER_FIELD))
                dialog = box;
        if (!dialog) Sleep(10);
    } while (!dialog && GetTickCount64() < until);
    print(label + L".found", dialog ? 1 : 0);
    if (!dialog) return;
    print(label + L".owned", GetWindow(dialog, GW_OWNER) == main ? 1 : 0);
    const HWND field = GetDlgItem(dialog, ORDER_NUMBER_FIELD);
    print(label + L".field", textOf(field));
    if (text == L"-") {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return;
    }
    SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
}

// ---- the tray, the options menu and the start-up shortcut ---------------------------------------

void waitCreated(int ms) {
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(ms);
    HWND window = nullptr;
    while (!((window = mainWindow()) && GetDlgItem(window, 19)) && GetTickCount64() < until)
        Sleep(10);
    print(L"created", window && GetDlgItem(window, 19) ? 1 : 0);
}

void startupFolder() {
    vexa::UniqueCoTaskString path;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Startup, KF_FLAG_CREATE, nullptr, path.put())))
        print(L"startup", path.get());
}

void describeLink(const std::wstring& label, const std::wstring& path) {
    const vexa::ComApartment com(COINIT_APARTMENTTHREADED);
    vexa::ComPtr<IShellLinkW> link;
    vexa::ComPtr<IPersistFile> file;
    const bool loaded = SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                                   IID_PPV_ARGS(link.put()))) &&
                        SUCCEEDED(link.as(file)) && SUCCEEDED(file->Load(path.c_str(), STGM_READ));
    print(label + L".loaded", loaded ? 1 : 0);
    if (!loaded) return;
    wchar_t text[1024] = {};
    if (SUCCEEDED(link->GetPath(text, 1024, nullptr, SLGP_RAWPATH))) print(label + L".target", text);
    text[0] = L'\0';
    if (SUCCEEDED(link->GetArguments(text, 1024))) print(label + L".arguments", text);
    text[0] = L'\0';
    if (SUCCEEDED(link->GetDescription(text, 1024))) print(label + L".description", text);
    text[0] = L'\0';
    if (SUCCEEDED(link->GetWorkingDirectory(text, 1024))) print(label + L".folder", text);
    text[0] = L'\0';
    int index = -1;
    if (SUCCEEDED(link->GetIconLocation(text, 1024, &index))) {
        print(label + L".icon", text);
        print(label + L".icon_index", index);
    }
}

void makeLink(const std::wstring& path, const std::wstring& target, const std::wstring& arguments,
              const std::wstring& description) {
    const vexa::ComApartment com(COINIT_APARTMENTTHREADED);
    vexa::ComPtr<IShellLinkW> link;
    vexa::ComPtr<IPersistFile> file;
    const bool made = SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                                 IID_PPV_ARGS(link.put()))) &&
                      SUCCEEDED(link.as(file)) && SUCCEEDED(link->SetPath(target.c_str())) &&
                      SUCCEEDED(link->SetArguments(arguments.c_str())) &&
                      SUCCEEDED(link->SetDescription(description.c_str())) &&
                      SUCCEEDED(file->Save(path.c_str(), TRUE));
    print(L"made_link", made ? 1 : 0);
}

void clientPixel(const std::wstring& label, int x, int y) {
    const HWND window = mainWindow();
    POINT at{x, y};
    if (!window || !ClientToScreen(window, &at)) return;
    const HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, at.x, at.y);
    ReleaseDC(nullptr, screen);
    if (colour == CLR_INVALID) return;
    print(label, std::to_wstring(GetRValue(colour)) + L" " + std::to_wstring(GetGValue(colour)) + L" " +
                     std::to_wstring(GetBValue(colour)));
}

// The common open-file dialog: its file-type box (0x470) tells it from a message box.
BOOL CALLBACK findFileDialog(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<BoxSearch*>(context);
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (std::wcscmp(name, L"#32770") != 0 || !IsWindowVisible(window) || !GetDlgItem(window, 0x470) ||
        processOf(window) != search->process)
        return TRUE;
    search->found = window;
    return FALSE;
}

void openFile(const std::wstring& label, int ms, const std::wstring& path) {
    const HWND main = mainWindow();
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(ms);
    BoxSearch search{L"#32770", nullptr, main ? processOf(main) : 0};
    while (search.process && !search.found) {
        EnumWindows(findFileDialog, reinterpret_cast<LPARAM>(&search));
        if (search.found || GetTickCount64() >= until) break;
        Sleep(10);
    }
    const HWND dialog = search.found;
    print(label + L".found", dialog ? 1 : 0);
    if (!dialog) return;
    // The dialog fills its controls after it is shown.
    Sleep(300);
    const HWND types = GetDlgItem(dialog, 0x470);
    DWORD_PTR current = 0, length = 0, copied = 0;
    wchar_t filter[256] = {};
    if (SendMessageTimeoutW(types, CB_GETCURSEL, 0, 0, SMTO_ABORTIFHUNG, 2000, &current) &&
        static_cast<LRESULT>(current) != CB_ERR &&
        SendMessageTimeoutW(types, CB_GETLBTEXTLEN, current, 0, SMTO_ABORTIFHUNG, 2000, &length) &&
        length < std::size(filter))
        SendMessageTimeoutW(types, CB_GETLBTEXT, current, reinterpret_cast<LPARAM>(filter), SMTO_ABORTIFHUNG,
                            2000, &copied);
    print(label + L".filter", filter);
    print(label + L".owned", GetWindow(dialog, GW_OWNER) == main ? 1 : 0);
    if (path.empty()) {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    } else {
        // The file name box: a combo box's edit on Windows, an edit under Wine.
        HWND name = GetDlgItem(dialog, 0x47C);
        if (!name) name = GetDlgItem(dialog, 0x480);
        DWORD_PTR result = 0;
        SendMessageTimeoutW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()), SMTO_ABORTIFHUNG,
                            2000, &result);
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
    // Gone before the next step looks for the program's boxes.
    const ULONGLONG gone = GetTickCount64() + 5000;
    while (IsWindow(dialog) && IsWindowVisible(dialog) && GetTickCount64() < gone)
        Sleep(10);
    print(label + L".closed", IsWindow(dialog) && IsWindowVisible(dialog) ? 0 : 1);
}

void watchButton(const std::wstring& label, int id, int ms, const std::wstring& until) {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(ms);
    std::wstring last = L"\x1";
    int count = 0;
    bool reached = false;
    while (!reached && GetTickCount64() < end) {
        const HWND main = mainWindow();
        const HWND button = main ? GetDlgItem(main, id) : nullptr;
        if (button) {
            const std::wstring text = textOf(button);
            if (text != last) print(label + L"." + std::to_wstring(count++), last = text);
            reached = text == until;
        }
        if (!reached) Sleep(2);
    }
    print(label + L".count", count);
    print(label + L".reached", reached ? 1 : 0);
}

// The program's gallery: its one dialog with the list of recordings.
HWND galleryDialog(int ms) {
    const HWND main = mainWindow();
    const DWORD process = main ? processOf(main) : 0;
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(ms);
    do {
        for (HWND box = FindWindowW(L"#32770", nullptr); box;
             box = FindWindowExW(nullptr, box, L"#32770", nullptr))
            if (IsWindowVisible(box) && processOf(box) == process && GetDlgItem(box, GALLERY_LIST))
                return box;
        if (ms > 0) Sleep(10);
    } while (GetTickCount64() < until);
    return nullptr;
}

void describeGallery(const std::wstring& label, int ms) {
    const HWND dialog = galleryDialog(ms);
    print(label + L".found", dialog ? 1 : 0);
    if (!dialog) return;
    print(label + L".caption", textOf(dialog));
    print(label + L".owned", GetWindow(dialog, GW_OWNER) == mainWindow() ? 1 : 0);
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    long long focus = -1;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info) && info.hwndFocus &&
        GetParent(info.hwndFocus) == dialog)
        focus = GetDlgCtrlID(info.hwndFocus);
    print(label + L".focus", focus);
    const HWND list = GetDlgItem(dialog, GALLERY_LIST);
    DWORD_PTR count = 0;
    SendMessageTimeoutW(list, LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 2000, &count);
    print(label + L".count", static_cast<long long>(count));
    for (DWORD_PTR i = 0; i < count; ++i) {
        wchar_t name[1024] = {};
        DWORD_PTR length = 0;
        SendMessageTimeoutW(list, LB_GETTEXTLEN, i, 0, SMTO_ABORTIFHUNG, 2000, &length);
        if (length < std::size(name))
            SendMessageTimeoutW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(name), SMTO_ABORTIFHUNG, 2000,
                                &length);
        print(label + L"." + std::to_wstring(i), name);
    }
    DWORD_PTR selected = 0;
    SendMessageTimeoutW(list, LB_GETCURSEL, 0, 0, SMTO_ABORTIFHUNG, 2000, &selected);
    print(label + L".selected", static_cast<long long>(static_cast<LRESULT>(selected)));
    print(label + L".status", textOf(GetDlgItem(dialog, GALLERY_STATUS)));
    for (int id = GALLERY_OPEN_BUTTON; id <= GALLERY_EXPORT_BUTTON; ++id)
        print(label + L"." + std::to_wstring(id) + L".enabled",
              IsWindowEnabled(GetDlgItem(dialog, id)) ? 1 : 0);
    print(label + L".from", textOf(GetDlgItem(dialog, GALLERY_FROM_FIELD)));
    print(label + L".to", textOf(GetDlgItem(dialog, GALLERY_TO_FIELD)));
}

// Sent, so the field and the dialog have dealt with each character when this returns.
void galleryType(int id, const std::wstring& text) {
    const HWND field = GetDlgItem(galleryDialog(0), id);
    if (!field) return;
    DWORD_PTR result = 0;
    SendMessageTimeoutW(field, EM_SETSEL, 0, -1, SMTO_ABORTIFHUNG, 5000, &result);
    const std::wstring keys = text.empty() ? std::wstring(1, L'\b') : text;
    for (const wchar_t c : keys)
        SendMessageTimeoutW(field, WM_CHAR, c, 1, SMTO_ABORTIFHUNG, 5000, &result);
}

void gallerySelect(int index) {
    const HWND list = GetDlgItem(galleryDialog(0), GALLERY_LIST);
    if (!list) return;
    DWORD_PTR top = 0, height = 0;
    SendMessageTimeoutW(list, LB_GETTOPINDEX, 0, 0, SMTO_ABORTIFHUNG, 2000, &top);
    SendMessageTimeoutW(list, LB_GETITEMHEIGHT, 0, 0, SMTO_ABORTIFHUNG, 2000, &height);
    const int y = (index - static_cast<int>(top)) * static_cast<int>(height) + static_cast<int>(height) / 2;
    const LPARAM at = MAKELPARAM(20, y);
    DWORD_PTR result = 0;
    SendMessageTimeoutW(list, WM_LBUTTONDOWN, MK_LBUTTON, at, SMTO_ABORTIFHUNG, 5000, &result);
    SendMessageTimeoutW(list, WM_LBUTTONUP, 0, at, SMTO_ABORTIFHUNG, 5000, &result);
}

int wmain(int argc, wchar_t** argv) {
    std::vector<std::wstring> args(argv + 1, argv + argc);
    size_t at = 0;
    auto next = [&]() -> std::wstring { return at < args.size() ? args[at++] : std::wstring(); };
    auto number = [&]() { return static_cast<int>(std::wcstol(next().c_str(), nullptr, 0)); };
    while (at < args.size()) {
        const std::wstring step = next();
        if (step == L"wait-window") {
            waitWindow(number());
        } else if (step == L"window") {
            describeWindow(next());
        } else if (step == L"buttons") {
            describeButtons(next());
        } else if (step == L"command") {
            const int id = number();
            const HWND window = mainWindow();
            PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
        } else if (step == L"command-sync") {
            // Sent, and the title read at once: the state the command left is seen before any
            // message the command causes later (sent messages are handled before posted ones).
            const int id = number();
            const std::wstring label = next();
            const HWND window = mainWindow();
            DWORD_PTR result = 0;
            SendMessageTimeoutW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                                reinterpret_cast<LPARAM>(GetDlgItem(window, id)), SMTO_NORMAL, 5000, &result);
            print(label, textOf(window));
        } else if (step == L"click") {
            PostMessageW(GetDlgItem(mainWindow(), number()), BM_CLICK, 0, 0);
        } else if (step == L"post") {
            const UINT message = static_cast<UINT>(number());
            const WPARAM wParam = static_cast<WPARAM>(number());
            const LPARAM lParam = static_cast<LPARAM>(number());
            PostMessageW(mainWindow(), message, wParam, lParam);
        } else if (step == L"responds") {
            const std::wstring label = next();
            DWORD_PTR result = 0;
            const LRESULT answered = SendMessageTimeoutW(mainWindow(), WM_NULL, 0, 0, SMTO_NORMAL,
                                                         static_cast<UINT>(number()), &result);
            print(label, answered ? 1 : 0);
        } else if (step == L"key") {
            postKey(keyboardTarget(mainWindow()), static_cast<UINT>(number()));
        } else if (step == L"key-repeat") {
            postKey(keyboardTarget(mainWindow()), static_cast<UINT>(number()), true);
        } else if (step == L"focus") {
            describeFocus(next());
        } else if (step == L"watch-titles") {
            const std::wstring label = next();
            const int ms = number();
            watchTitles(label, ms, next());
        } else if (step == L"box") {
            const std::wstring label = next();
            pressBox(label, number());
        } else if (step == L"popup") {
            const std::wstring label = next();
            const int ms = number();
            popupKeys(label, ms, next());
        } else if (step == L"folder-dialog") {
            const std::wstring label = next();
            const int ms = number();
            folderDialog(label, ms, next());
        } else if (step == L"wait-gone") {
            waitGone(number());
        } else if (step == L"sleep") {
            Sleep(static_cast<DWORD>(number()));
        } else if (step == L"reg-clear") {
            RegDeleteTreeW(HKEY_CURRENT_USER, settingsKey);
        } else if (step == L"reg-dword") {
            const std::wstring name = next();
            const DWORD value = static_cast<DWORD>(std::wcstoul(next().c_str(), nullptr, 0));
            regSet(name, REG_DWORD, &value, sizeof value);
        } else if (step == L"reg-text") {
            const std::wstring name = next();
            const std::wstring value = next();
            regSet(name, REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        } else if (step == L"reg-read") {
            const std::wstring label = next();
            regRead(label, next());
        } else if (step == L"known-folders") {
            knownFolders();
        } else if (step == L"make-window") {
            const std::wstring name = next();
            makeWindow(name, number());
        } else if (step == L"launch-timed") {
            const std::wstring exe = next();
            const std::wstring arguments = next();
            launchTimed(exe, arguments, number());
        } else if (step == L"other-window") {
            otherWindow(number());
        } else if (step == L"hold-hotkey") {
            const auto code = static_cast<uint32_t>(number());
            holdHotkey(code, number());
        } else if (step == L"foreground") {
            const HWND window = mainWindow();
            SetForegroundWindow(window);
            Sleep(200);
            print(L"foreground", GetForegroundWindow() == window ? 1 : 0);
        } else if (step == L"activate") {
            const std::wstring title = next();
            const HWND window = FindWindowW(nullptr, title.c_str());
            if (window) PostMessageW(window, comeToFrontMessage, 0, 0);
            const ULONGLONG until = GetTickCount64() + 3000;
            while (window && GetForegroundWindow() != window && GetTickCount64() < until)
                Sleep(10);
            print(L"activated", window && GetForegroundWindow() == window ? 1 : 0);
        } else if (step == L"game-menu-position") {
            // Which entry of the program's game menu a window is, counted as the menu counts.
            const std::wstring label = next();
            const std::wstring title = next();
            const HWND main = mainWindow();
            int position = 0;
            const std::vector<app::GameMenuEntry> entries = app::gameMenuEntries(main ? processOf(main) : 0);
            for (size_t i = 0; i < entries.size() && position == 0; ++i)
                if (entries[i].label == title) position = static_cast<int>(i) + 1;
            print(label, position);
        } else if (step == L"front") {
            const HWND front = GetForegroundWindow();
            print(next(), front ? textOf(front) : std::wstring());
        } else if (step == L"plain-window") {
            plainWindow(number());
        } else if (step == L"overlay") {
            const std::wstring label = next();
            const std::wstring className = next();
            describeOverlay(label, className, number());
        } else if (step == L"notice-match") {
            const std::wstring label = next();
            const std::wstring title = next();
            const std::wstring text = next();
            matchNotice(label, title, text, next());
        } else if (step == L"clipboard-files") {
            clipboardFiles(next());
        } else if (step == L"clipboard-clear") {
            if (OpenClipboard(nullptr)) {
                EmptyClipboard();
                CloseClipboard();
            }
        } else if (step == L"clipboard-wait") {
            const std::wstring label = next();
            const int ms = number();
            clipboardWait(label, ms, next());
        } else if (step == L"question") {
            const std::wstring label = next();
            const int ms = number();
            question(label, ms, number());
        } else if (step == L"pill") {
            const std::wstring label = next();
            describePill(label, number());
        } else if (step == L"pill-titles") {
            const std::wstring label = next();
            const int ms = number();
            pillTitles(label, ms, next());
        } else if (step == L"pill-post") {
            const UINT message = static_cast<UINT>(number());
            const WPARAM wParam = static_cast<WPARAM>(number());
            const LPARAM lParam = static_cast<LPARAM>(number());
            PostMessageW(pillWindow(0), message, wParam, lParam);
        } else if (step == L"wait-no-window") {
            const std::wstring label = next();
            const std::wstring className = next();
            waitNoWindow(label, className, number());
        } else if (step == L"save-and-stop") {
            const std::wstring folder = next();
            saveAndStop(folder, number());
        } else if (step == L"primary-monitor") {
            MONITORINFO info{};
            info.cbSize = sizeof info;
            GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
            print(L"monitor", rectText(info.rcMonitor));
        } else if (step == L"boxes") {
            const std::wstring label = next();
            const HWND main = mainWindow();
            BoxCount search{main ? processOf(main) : 0};
            if (search.process) EnumWindows(countBoxes, reinterpret_cast<LPARAM>(&search));
            print(label, search.count);
        } else if (step == L"temp-folder") {
            wchar_t path[MAX_PATH + 1] = {};
            GetTempPathW(MAX_PATH + 1, path);
            print(L"temp", path);
        } else if (step == L"panel-click") {
            const std::wstring label = next();
            panelClick(label, number());
        } else if (step == L"notice-click") {
            const std::wstring label = next();
            noticeClick(label, number());
        } else if (step == L"wait-hidden") {
            const std::wstring label = next();
            const std::wstring className = next();
            const int ms = number();
            const HWND main = mainWindow();
            const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(ms);
            bool shown = true;
            while (main && (shown = waitTopLevel(className.c_str(), processOf(main), 0) != nullptr) &&
                   GetTickCount64() < until)
                Sleep(10);
            print(label, shown ? 0 : 1);
        } else if (step == L"order-dialog") {
            const std::wstring label = next();
            const int ms = number();
            orderDialog(label, ms, next());
        } else if (step == L"wait-created") {
            waitCreated(number());
        } else if (step == L"startup-folder") {
            startupFolder();
        } else if (step == L"link") {
            const std::wstring label = next();
            describeLink(label, next());
        } else if (step == L"make-link") {
            const std::wstring path = next();
            const std::wstring target = next();
            const std::wstring arguments = next();
            makeLink(path, target, arguments, next());
        } else if (step == L"client-pixel") {
            const std::wstring label = next();
            const int x = number();
            clientPixel(label, x, number());
        } else if (step == L"open-file") {
            const std::wstring label = next();
            const int ms = number();
            openFile(label, ms, next());
        } else if (step == L"watch-button") {
            const std::wstring label = next();
            const int id = number();
            const int ms = number();
            watchButton(label, id, ms, next());
        } else if (step == L"gallery") {
            const std::wstring label = next();
            describeGallery(label, number());
        } else if (step == L"gallery-type") {
            const int id = number();
            galleryType(id, next());
        } else if (step == L"gallery-select") {
            gallerySelect(number());
        } else if (step == L"gallery-click") {
            if (const HWND button = GetDlgItem(galleryDialog(0), number()))
                PostMessageW(button, BM_CLICK, 0, 0);
        } else if (step == L"gallery-gone") {
            const std::wstring label = next();
            const int ms = number();
            const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(ms);
            bool shown = true;
            while ((shown = galleryDialog(0) != nullptr) && GetTickCount64() < until)
                Sleep(10);
            print(label, shown ? 0 : 1);
        } else {
            print(L"unknown-step", step);
            return 2;
        }
    }
    return 0;
}
