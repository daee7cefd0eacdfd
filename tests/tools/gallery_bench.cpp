// What one keystroke in the gallery's order-number field costs with 10,000 recordings: the
// gallery's own dialog, run as the program runs it, gets a character in the field (every
// recording's number contains it, so the whole list is refilled) and then paints; the other
// keystroke, Backspace, empties the field and refills it the same way. Set against a bare list
// box of the same style and size filled with the same names and painted with nothing but each
// item's name. Each is shown alone on the screen while it is timed; rounds alternate which goes
// first. One warm-up each.
//
//   gallery_bench [--rounds N]
//
// Prints "recordings", "open_ms" (the dialog's opening, listing and sorting included),
// "keystroke_ms" and "bare_ms" (medians), "paired_ratio" (the median of each round's
// keystroke / bare), "rounds_ms" and "error ..." when a list is not what it must be.
#include "app/drawing.h"
#include "common/com_ptr.h"
#include "common/handle.h"
#include "common/win32.h"
#include "library/gallery.h"
#include "library/gallery_ids.h"
#include "library/gallery_rules.h"
#include "tests/tools/recordings_tree.h"
#include "tests/tools/tool_output.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vexa;

constexpr UINT fillMessage = WM_APP + 1;
constexpr int bareListId = 1;
constexpr float scale = 1.0f;

// 10,000 recordings in 100 day folders, every one numbered "7…" so that typing 7 keeps them all.
// Returns their names.
std::vector<std::wstring> makeNumberedTree(const std::wstring& root) {
    std::vector<std::wstring> names;
    const auto name = [](const wchar_t* folder, int index, int i) {
        wchar_t text[128];
        std::swprintf(text, 128, L"Sorvinta %ls %02d-%02d-%02d — Заказ 7%04d.mp4", folder, i / 3600,
                      i / 60 % 60, i % 60, index);
        return std::wstring(text);
    };
    if (!makeDayTree(root, name,
                     [&](const std::wstring&, const std::wstring& made) { names.push_back(made); }))
        return {};
    return names;
}

// The bare list: what any owner-drawn list of these names must do to show them.
struct Bare {
    std::vector<std::wstring> names;
    HWND window = nullptr;
    HWND list = nullptr;
};
Bare bare;

void drawBareItem(const DRAWITEMSTRUCT& item) {
    if (item.itemID == UINT(-1) || item.itemID >= bare.names.size()) return;
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    RECT text = item.rcItem;
    text.left += 8;
    SetBkMode(item.hDC, TRANSPARENT);
    DrawTextW(item.hDC, bare.names[item.itemID].c_str(), -1, &text,
              DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
}

void fillBare() {
    SendMessageW(bare.list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(bare.list, LB_RESETCONTENT, 0, 0);
    for (const std::wstring& name : bare.names)
        SendMessageW(bare.list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    SendMessageW(bare.list, LB_SETCURSEL, 0, 0);
    SendMessageW(bare.list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(bare.list, nullptr, TRUE);
    // Painted before the handler returns: a redraw asked for from the timing thread was seen to
    // find nothing left to paint here.
    UpdateWindow(bare.list);
}

LRESULT CALLBACK bareProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_MEASUREITEM:
        reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = UINT(library::galleryItemHeight(scale));
        return TRUE;
    case WM_DRAWITEM:
        drawBareItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case fillMessage:
        fillBare();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Hidden until it is timed; the user's thread puts it where the gallery's list is.
bool makeBare() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = bareProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClass.lpszClassName = L"GalleryBenchBare";
    if (!RegisterClassW(&windowClass)) return false;
    bare.window = CreateWindowExW(0, windowClass.lpszClassName, L"bare", WS_POPUP, 0, 0, 100, 100, nullptr,
                                  nullptr, windowClass.hInstance, nullptr);
    if (!bare.window) return false;
    bare.list = CreateWindowExW(0, L"ListBox", L"",
                                WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY |
                                    LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT,
                                0, 0, 100, 100, bare.window, reinterpret_cast<HMENU>(bareListId),
                                windowClass.hInstance, nullptr);
    return bare.list != nullptr;
}

HWND findGallery() {
    const DWORD process = GetCurrentProcessId();
    for (int i = 0; i < 12'000; ++i) {
        for (HWND box = FindWindowW(L"#32770", nullptr); box;
             box = FindWindowExW(nullptr, box, L"#32770", nullptr)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(box, &owner);
            if (owner == process && IsWindowVisible(box) && GetDlgItem(box, GALLERY_LIST)) return box;
        }
        Sleep(10);
    }
    return nullptr;
}

// Everything of `window` painted before this returns, on the window's own thread. That thread
// may have begun painting on its own already, which the redraw would not wait for; the message
// sent after it is answered only once that painting is done.
void paintNow(HWND window) {
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    SendMessageW(window, WM_NULL, 0, 0);
}

// Only the window timed next is on the screen, and it is fully painted.
void showAlone(HWND shown, HWND hidden) {
    ShowWindow(hidden, SW_HIDE);
    SetWindowPos(shown, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    paintNow(shown);
    Sleep(30);
}

size_t countOf(HWND list) {
    return size_t(SendMessageW(list, LB_GETCOUNT, 0, 0));
}

struct Results {
    std::vector<double> keystroke, bare;
    std::string error;
    double openMs = 0;
};

// The user's side, on a thread of its own while the dialog runs modally on the main thread.
void play(Results& results, int rounds, double openedAt) {
    const HWND dialog = findGallery();
    if (!dialog) {
        results.error = "the gallery did not open";
        return;
    }
    results.openMs = nowMs() - openedAt;
    ScopeExit close([dialog] { PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); });
    const HWND field = GetDlgItem(dialog, GALLERY_ORDER_SEARCH);
    const HWND list = GetDlgItem(dialog, GALLERY_LIST);
    RECT place{};
    GetWindowRect(list, &place);
    const int width = place.right - place.left, height = place.bottom - place.top;
    SetWindowPos(bare.window, nullptr, place.left, place.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(bare.list, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    if (countOf(list) != bare.names.size()) {
        results.error = "the gallery lists " + std::to_string(countOf(list)) + " recordings";
        return;
    }

    // 7 into the empty field, then Backspace: each keeps every recording.
    bool typed = false;
    const auto keystroke = [&] {
        showAlone(dialog, bare.window);
        const double start = nowMs();
        SendMessageW(field, WM_CHAR, typed ? L'\b' : L'7', 1);
        paintNow(dialog);
        const double took = nowMs() - start;
        typed = !typed;
        if (countOf(list) != bare.names.size()) results.error = "a keystroke did not keep every recording";
        return took;
    };
    const auto fill = [&] {
        showAlone(bare.window, dialog);
        const double start = nowMs();
        SendMessageW(bare.window, fillMessage, 0, 0);
        paintNow(bare.window);
        const double took = nowMs() - start;
        if (countOf(bare.list) != bare.names.size()) results.error = "the bare list is not full";
        return took;
    };
    keystroke();
    fill();
    // Each goes first in every other round, so neither always finds the caches the other left.
    for (int r = 0; r < rounds && results.error.empty(); ++r) {
        if (r % 2 == 0) {
            results.keystroke.push_back(keystroke());
            results.bare.push_back(fill());
        } else {
            results.bare.push_back(fill());
            results.keystroke.push_back(keystroke());
        }
    }
    ShowWindow(bare.window, SW_HIDE);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int rounds = 9;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::wstring(argv[i]) == L"--rounds") rounds = std::max(1, _wtoi(argv[i + 1]));

    // As the program starts: a single-threaded apartment for the shell's pictures, GDI+ and the
    // interface font for the items.
    const ComApartment com(COINIT_APARTMENTTHREADED);
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (FAILED(com.result()) || Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) {
        say("error", L"COM or GDI+ did not start");
        return 1;
    }
    ScopeExit gdiplus([token] { Gdiplus::GdiplusShutdown(token); });
    app::setInterfaceFontFamily(app::chooseInterfaceFontFamily());

    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    const std::wstring root =
        std::wstring(temp) + L"SorvintaGalleryBench-" + std::to_wstring(GetCurrentProcessId());
    if (!CreateDirectoryW(root.c_str(), nullptr)) {
        say("error", L"cannot make the folder");
        return 1;
    }
    ScopeExit cleanUp([&] { removeTree(root); });
    std::vector<std::wstring> names = makeNumberedTree(root);
    say("recordings", std::to_wstring(names.size()));
    if (names.size() != size_t(dayFolders * perFolder) || !makeBare()) {
        say("error", L"the tree or the bare list could not be made");
        return 1;
    }
    // Newest first, as the gallery shows them.
    std::reverse(names.begin(), names.end());
    bare.names = std::move(names);

    library::GalleryLink link;
    link.scale = [] { return scale; };
    link.recordingsFolder = [&root] { return root; };
    library::connectGallery(std::move(link));

    Results results;
    const double openedAt = nowMs();
    std::thread user(play, std::ref(results), rounds, openedAt);
    library::openGallery();
    user.join();
    DestroyWindow(bare.window);

    if (!results.error.empty() || results.keystroke.empty()) {
        say("error", fromUtf8(results.error.empty() ? "no round was timed" : results.error));
        return 1;
    }
    char line[256];
    std::snprintf(line, sizeof line, "open_ms %.0f\nkeystroke_ms %.2f\nbare_ms %.2f\n", results.openMs,
                  median(results.keystroke), median(results.bare));
    std::fputs(line, stdout);
    std::vector<double> ratios;
    for (size_t r = 0; r < results.keystroke.size(); ++r)
        ratios.push_back(results.keystroke[r] / results.bare[r]);
    std::printf("paired_ratio %.2f\n", median(ratios));
    std::string each = "rounds_ms";
    for (size_t r = 0; r < results.keystroke.size(); ++r) {
        char pair[48];
        std::snprintf(pair, sizeof pair, " %.1f/%.1f", results.keystroke[r], results.bare[r]);
        each += pair;
    }
    std::printf("%s\n", each.c_str());
    std::fflush(stdout);
    return 0;
}
