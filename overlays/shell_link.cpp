#include "overlays/shell_link.h"

#include <utility>

namespace overlays {

namespace {
ShellLink shell;
}  // namespace

void connectOverlays(ShellLink link) {
    shell = std::move(link);
}

ShellState shellState() {
    return shell.state ? shell.state() : ShellState{};
}

void startStateAnimation() {
    if (shell.startStateAnimation) shell.startStateAnimation();
}

void moveIsland(uint32_t x, uint32_t y) {
    if (shell.moveIsland) shell.moveIsland(x, y);
}

void storeIslandPlace() {
    if (shell.storeIslandPlace) shell.storeIslandPlace();
}

namespace {

vexa::Rect workArea(const vexa::Rect& monitor, DWORD fallback) {
    const RECT area{monitor.left, monitor.top, monitor.right, monitor.bottom};
    const HMONITOR handle = MonitorFromRect(&area, fallback);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!handle || !GetMonitorInfoW(handle, &info)) {
        if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &info.rcWork, 0))
            info.rcWork = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    return {info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
}

}  // namespace

vexa::Rect nearestWorkArea(const vexa::Rect& monitor) {
    return workArea(monitor, MONITOR_DEFAULTTONEAREST);
}
vexa::Rect containingWorkArea(const vexa::Rect& monitor) {
    return workArea(monitor, MONITOR_DEFAULTTOPRIMARY);
}

}  // namespace overlays
