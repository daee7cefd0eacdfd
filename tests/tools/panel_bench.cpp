// How long the quick panel takes from its key to its first picture on screen, in the real
// program, with a recordings folder of 10,000 recordings in 100 day folders and with an empty
// one. The key is Alt+Z sent as input; the panel counts as painted when its record button's
// colour shows on the screen where the panel must appear. The first press of a run creates the
// window; the next presses only show it again.
//
//   panel_bench SORVINTA_EXE [--rounds N]
//
// Prints "recordings", then for "tree" and "empty": "<name>_first_ms" and "<name>_ms" (the median
// of the presses after the first, 5 unless told), and "error ..." when something fails.
#include "app/program.h"
#include "common/handle.h"
#include "common/win32.h"
#include "library/panel_rules.h"
#include "tests/tools/recordings_tree.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace vexa;

bool setVideos(const std::wstring& folder) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Vexa", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const LSTATUS written =
        RegSetValueExW(key, L"Videos", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return written == ERROR_SUCCESS;
}

void pressAltZ() {
    INPUT keys[4] = {};
    const WORD codes[4] = {VK_MENU, 'Z', 'Z', VK_MENU};
    for (int i = 0; i < 4; ++i) {
        keys[i].type = INPUT_KEYBOARD;
        keys[i].ki.wVk = codes[i];
        keys[i].ki.wScan = static_cast<WORD>(MapVirtualKeyW(codes[i], MAPVK_VK_TO_VSC));
        keys[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
    }
    SendInput(4, keys, sizeof(INPUT));
}

HWND shownPanel() {
    const HWND panel = FindWindowW(library::panelWindowClass, nullptr);
    return panel && IsWindowVisible(panel) ? panel : nullptr;
}

// The record button's colours: idle, under the mouse.
bool isPanelColour(COLORREF c) {
    auto matches = [c](uint32_t rgb) {
        return std::abs(int(GetRValue(c)) - int(rgb >> 16)) < 24 &&
               std::abs(int(GetGValue(c)) - int((rgb >> 8) & 0xFF)) < 24 &&
               std::abs(int(GetBValue(c)) - int(rgb & 0xFF)) < 24;
    };
    return matches(0x64B5FF) || matches(0xB1FA61);
}

struct Probe {
    POINT at;
    HDC screen;
    bool painted() const { return isPanelColour(GetPixel(screen, at.x, at.y)); }
};

// Milliseconds from the key to the panel's colour at the probe; none after 10 s. The panel is
// closed again and gone from the screen before this returns.
std::optional<double> timePress(const Probe& probe) {
    const double start = nowMs();
    pressAltZ();
    std::optional<double> took;
    while (nowMs() - start < 10'000) {
        if (probe.painted()) {
            took = nowMs() - start;
            break;
        }
        Sleep(0);
    }
    Sleep(300);
    if (shownPanel()) pressAltZ();
    const double closing = nowMs();
    while ((shownPanel() || probe.painted()) && nowMs() - closing < 5'000)
        Sleep(10);
    if (shownPanel() || probe.painted()) return std::nullopt;
    Sleep(200);
    return took;
}

bool measure(const std::wstring& exe, const std::wstring& folder, const char* name, int rounds) {
    if (!setVideos(folder)) {
        std::printf("error the folder setting could not be written\n");
        return false;
    }
    std::wstring commandLine = L"\"" + exe + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::printf("error the program could not be started\n");
        return false;
    }
    UniqueHandle processHandle(process.hProcess);
    UniqueHandle threadHandle(process.hThread);
    HWND main = nullptr;
    for (int i = 0; i < 400 && !(main = FindWindowW(L"VexaRecorderWindow.1.23", nullptr)); ++i)
        Sleep(50);
    if (!main) {
        std::printf("error the program's window did not appear\n");
        return false;
    }
    Sleep(1500);

    const float scale = app::measureInterfaceScale();
    const vexa::Rect work = app::primaryWorkArea();
    const vexa::Placement place = library::panelPlacement(work, 0, scale);
    Probe probe{{place.x + app::toPixels(350, scale), place.y + app::toPixels(127, scale)}, GetDC(nullptr)};

    bool ok = true;
    std::vector<double> times;
    for (int r = 0; r <= rounds && ok; ++r) {
        const std::optional<double> took = timePress(probe);
        if (!took) {
            std::printf("error the panel did not show or did not go (%s, press %d)\n", name, r);
            ok = false;
        } else if (r == 0) {
            std::printf("%s_first_ms %.1f\n", name, *took);
        } else {
            times.push_back(*took);
        }
    }
    ReleaseDC(nullptr, probe.screen);
    if (ok) std::printf("%s_ms %.1f\n", name, median(times));
    PostMessageW(main, WM_COMMAND, MAKEWPARAM(14, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(main, 14)));
    if (WaitForSingleObject(processHandle.get(), 15'000) != WAIT_OBJECT_0)
        TerminateProcess(processHandle.get(), 1);
    return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::printf("error usage: panel_bench SORVINTA_EXE [--rounds N]\n");
        return 2;
    }
    int rounds = 5;
    for (int i = 2; i + 1 < argc; ++i)
        if (std::wstring(argv[i]) == L"--rounds") rounds = std::max(1, _wtoi(argv[i + 1]));

    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    const std::wstring root =
        std::wstring(temp) + L"SorvintaPanelBench-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring tree = root + L"\\tree", empty = root + L"\\empty";
    if (!CreateDirectoryW(root.c_str(), nullptr) || !CreateDirectoryW(tree.c_str(), nullptr) ||
        !CreateDirectoryW(empty.c_str(), nullptr)) {
        std::printf("error cannot make the folders\n");
        return 1;
    }
    ScopeExit cleanUp([&] { removeTree(root); });
    int made = 0;
    makeTree(tree, made);
    std::printf("recordings %d\n", made);
    if (made != dayFolders * perFolder) {
        std::printf("error the tree could not be made\n");
        return 1;
    }
    const bool ok = measure(argv[1], tree, "tree", rounds) && measure(argv[1], empty, "empty", rounds);
    return ok ? 0 : 1;
}
