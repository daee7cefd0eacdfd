#pragma once
#include "recorder/geometry.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The monitor list as the user sees it: labels, order and the choice kept by device name.
namespace app {

struct MonitorEntry {
    vexa::Rect rect;          // virtual-screen pixels; what a recording captures
    std::wstring label;       // shown in the Screen row and its menu
    std::wstring deviceName;  // stored as "Monitor"; finds the same monitor again
};

// One monitor as the system enumerates it.
struct FoundMonitor {
    vexa::Rect rect;
    std::wstring deviceName;
    bool primary = false;
};

// Primary monitor first, then the others in the system's order, each with its label.
std::vector<MonitorEntry> arrangeMonitors(const std::vector<FoundMonitor>& found);

// The entry whose device name is exactly this one (case-sensitive); none for an empty name.
std::optional<size_t> findMonitor(const std::vector<MonitorEntry>& monitors, std::wstring_view deviceName);

// The Screen row's value.
std::wstring screenRowText(const std::vector<MonitorEntry>& monitors, size_t selected);

}  // namespace app
