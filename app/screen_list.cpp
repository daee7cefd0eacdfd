#include "app/screen_list.h"

#include "common/handle.h"

namespace app {

std::vector<MonitorEntry> monitors;
size_t selectedMonitor = 0;

namespace {

BOOL CALLBACK addMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM context) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    // A monitor whose information cannot be read is left out.
    if (GetMonitorInfoW(monitor, &info)) {
        const RECT& r = info.rcMonitor;
        reinterpret_cast<std::vector<FoundMonitor>*>(context)->push_back(FoundMonitor{
            {r.left, r.top, r.right, r.bottom}, info.szDevice, (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
    }
    return TRUE;
}

}  // namespace

bool rebuildMonitorList() {
    const std::wstring remembered = monitors.empty() ? std::wstring() : selectedMonitorEntry().deviceName;
    std::vector<FoundMonitor> found;
    EnumDisplayMonitors(nullptr, nullptr, addMonitor, reinterpret_cast<LPARAM>(&found));
    monitors = arrangeMonitors(found);
    selectedMonitor = 0;
    return selectMonitorByDeviceName(remembered);
}

const MonitorEntry& selectedMonitorEntry() {
    return monitors[selectedMonitor < monitors.size() ? selectedMonitor : 0];
}

bool selectMonitorByDeviceName(std::wstring_view deviceName) {
    const auto index = findMonitor(monitors, deviceName);
    if (!index) return false;
    selectedMonitor = *index;
    return true;
}

std::wstring screenRowValue() {
    return screenRowText(monitors, selectedMonitor);
}

bool showScreenMenu(HWND window, const RECT& rowOnScreen, bool& modalBusy) {
    vexa::UniqueMenu menu(CreatePopupMenu());
    if (!menu) return false;
    // A display change can rebuild the list while the menu is up: the choice goes by device name.
    std::vector<std::wstring> shown;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const UINT flags = MF_STRING | (i == selectedMonitor ? MF_CHECKED : MF_UNCHECKED);
        AppendMenuW(menu.get(), flags, i + 1, monitors[i].label.c_str());
        shown.push_back(monitors[i].deviceName);
    }
    modalBusy = true;
    vexa::ScopeExit notBusy([&] { modalBusy = false; });
    const int chosen =
        TrackPopupMenu(menu.get(), TPM_RIGHTALIGN | TPM_TOPALIGN | TPM_RETURNCMD | TPM_NONOTIFY,
                       rowOnScreen.right, rowOnScreen.bottom, 0, window, nullptr);
    if (chosen < 1 || static_cast<size_t>(chosen) > shown.size()) return false;
    return selectMonitorByDeviceName(shown[static_cast<size_t>(chosen) - 1]);
}

}  // namespace app
