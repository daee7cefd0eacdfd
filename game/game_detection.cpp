#include "game/game_detection.h"

#include "game/game_rules.h"
#include "recorder/screen_grabber.h"

#include <string_view>

namespace app {

namespace {

HWND rememberedWindow = nullptr;
uint32_t rememberedProcess = 0;
VerdictCache verdictCache;

std::wstring_view windowText(HWND window, wchar_t* buffer, int capacity) {
    const int length = GetWindowTextW(window, buffer, capacity);
    return std::wstring_view(buffer, length > 0 ? static_cast<size_t>(length) : 0);
}

bool isFullScreen(HWND window) {
    RECT windowRect;
    if (!GetWindowRect(window, &windowRect)) return false;
    const HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONULL);
    if (!monitor) return false;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) return false;
    const RECT& m = info.rcMonitor;
    return coversMonitor({windowRect.left, windowRect.top, windowRect.right, windowRect.bottom},
                         {m.left, m.top, m.right, m.bottom});
}

}  // namespace

HWND examineForegroundWindow(HWND foreground, uint32_t ownProcessId, bool anyWindow, bool fullScreenRule) {
    if (!foreground || foreground == GetDesktopWindow() || foreground == GetShellWindow() ||
        !IsWindowVisible(foreground) || IsIconic(foreground))
        return nullptr;
    DWORD processId = 0;
    GetWindowThreadProcessId(foreground, &processId);
    if (processId == 0 || processId == ownProcessId) return nullptr;

    wchar_t classBuffer[64];
    const int classLength = GetClassNameW(foreground, classBuffer, 64);
    const std::wstring_view className(classBuffer, classLength > 0 ? static_cast<size_t>(classLength) : 0);
    if (isShellClass(className)) return nullptr;
    if (anyWindow) return foreground;
    if (foreground == rememberedWindow && processId == rememberedProcess) return foreground;

    const uint64_t now = GetTickCount64();
    switch (consultCache(verdictCache, foreground, processId, now)) {
    case CachedVerdict::game:
        return foreground;
    case CachedVerdict::notByName:
        break;
    case CachedVerdict::unknown: {
        wchar_t titleBuffer[256];
        // The title is read only for classes that do not decide by themselves.
        const bool verdict =
            isEngineClass(className) || nameVerdict(className, windowText(foreground, titleBuffer, 256));
        storeVerdict(verdictCache, foreground, processId, verdict, now);
        if (verdict) return foreground;
        break;
    }
    }
    // Windows change size, so the full-screen rule is never cached.
    return fullScreenRule && isFullScreen(foreground) ? foreground : nullptr;
}

HWND findForegroundGame(bool anyWindow, bool fullScreenRule) {
    return examineForegroundWindow(GetForegroundWindow(), GetCurrentProcessId(), anyWindow, fullScreenRule);
}

void rememberGame(HWND window, uint32_t processId) {
    rememberedWindow = window;
    rememberedProcess = processId;
}

// The recorder ends a bound recording on exactly this test, so both share one implementation.
bool isGameActive(HWND game, uint32_t processId) {
    return vexa::isGameInFront(game, processId);
}

}  // namespace app
