#pragma once
#include "app/monitor_labels.h"
#include "common/win32.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The monitors attached to the desktop and the one selected for recording. User-interface
// thread only.
namespace app {

extern std::vector<MonitorEntry> monitors;
// Index into monitors; meaningful only while the list is not empty.
extern size_t selectedMonitor;

// Builds the list again; true when the monitor selected before is still present and selected.
// Otherwise the primary monitor (the first entry) is selected.
bool rebuildMonitorList();

// The selected entry; the list must not be empty.
const MonitorEntry& selectedMonitorEntry();

// Selects the monitor with exactly this device name; false (selection unchanged) without one.
bool selectMonitorByDeviceName(std::wstring_view deviceName);

// The Screen row's value: the selected label, or "Нет экрана".
std::wstring screenRowValue();

// The Screen menu: one item per monitor, the selected one checked, its top-right corner at the
// bottom-right corner of the Screen row (screen coordinates). modalBusy is set while it is up.
// True when the user chose a monitor, which is then the selection.
bool showScreenMenu(HWND window, const RECT& rowOnScreen, bool& modalBusy);

}  // namespace app
