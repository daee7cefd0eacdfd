#include "app/monitor_labels.h"

#include "common/wide.h"

namespace app {

namespace {

std::wstring sizeText(const vexa::Rect& rect) {
    return vexa::decimal(rect.width()) + L" × " + vexa::decimal(rect.height());
}

}  // namespace

std::vector<MonitorEntry> arrangeMonitors(const std::vector<FoundMonitor>& found) {
    std::vector<MonitorEntry> monitors;
    for (const FoundMonitor& monitor : found) {
        if (monitor.primary) {
            monitors.insert(
                monitors.begin(),
                MonitorEntry{monitor.rect, L"Основной  ·  " + sizeText(monitor.rect), monitor.deviceName});
        } else {
            monitors.push_back(MonitorEntry{monitor.rect, sizeText(monitor.rect), monitor.deviceName});
        }
    }
    for (size_t i = 1; i < monitors.size(); ++i) {
        monitors[i].label =
            L"Экран " + vexa::decimal(static_cast<long long>(i + 1)) + L"  ·  " + monitors[i].label;
    }
    return monitors;
}

std::optional<size_t> findMonitor(const std::vector<MonitorEntry>& monitors, std::wstring_view deviceName) {
    if (deviceName.empty()) return std::nullopt;
    for (size_t i = 0; i < monitors.size(); ++i) {
        if (monitors[i].deviceName == deviceName) return i;
    }
    return std::nullopt;
}

std::wstring screenRowText(const std::vector<MonitorEntry>& monitors, size_t selected) {
    if (monitors.empty()) return L"Нет экрана";
    return monitors[selected < monitors.size() ? selected : 0].label;
}

}  // namespace app
