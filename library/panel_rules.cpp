#include "library/panel_rules.h"

#include <cstdio>

namespace library {

namespace {

constexpr int rowTop = 256;
constexpr int rowPitch = 64;
constexpr int rowHeight = 58;

bool inside(double x, double y, double left, double top, double right, double bottom) {
    return x >= left && x <= right && y >= top && y <= bottom;
}

}  // namespace

int panelDesignHeight(size_t rows) {
    return rows == 0 ? 460 : 332 + rowPitch * static_cast<int>(rows);
}

vexa::Size panelSize(size_t rows, float scale) {
    return {app::toPixels(panelDesignWidth, scale), app::toPixels(panelDesignHeight(rows), scale)};
}

int panelCornerDiameter(float scale) {
    return app::toPixels(25, scale);
}

vexa::Placement panelPlacement(const vexa::Rect& workArea, size_t rows, float scale) {
    const int margin = app::toPixels(18, scale);
    const vexa::Size size = panelSize(rows, scale);
    return {workArea.left + margin, workArea.top + margin, size.width, size.height};
}

int settingsTop(size_t rows) {
    return rows == 0 ? 397 : 269 + rowPitch * static_cast<int>(rows);
}

int panelZoneAt(int px, int py, float scale, size_t rows) {
    if (!(scale > 0)) return noPanelZone;
    // Truncated toward zero, as the hit table is written in whole units.
    const double x = static_cast<int>(px / static_cast<double>(scale));
    const double y = static_cast<int>(py / static_cast<double>(scale));
    if (inside(x, y, 18, 64, 377, 131)) return recordZone;
    if (inside(x, y, 18, 142, 192, 197)) return soundZone;
    if (inside(x, y, 203, 142, 377, 197)) return micZone;
    if (inside(x, y, 254, 206, 377, 252)) return allRecordingsZone;
    const int settings = settingsTop(rows);
    if (inside(x, y, 18, settings, 377, settings + 46)) return settingsZone;
    if (inside(x, y, 336, 9, 383, 56)) return panelCloseZone;
    if (x < 18 || x > 377 || y < rowTop) return noPanelZone;
    const int offset = static_cast<int>(y) - rowTop;
    const size_t row = static_cast<size_t>(offset / rowPitch);
    const int within = offset % rowPitch;
    if (row >= rows || row >= 4 || within >= rowHeight) return noPanelZone;
    if (x > 333) return rowZone(row, folderPart);
    if (x > 225) return rowZone(row, copyPart);
    if (x > 65 && within >= 28) return rowZone(row, orderPart);
    return rowZone(row, playPart);
}

bool panelZoneEnabled(int zone, const PanelConditions& at) {
    using app::UiState;
    switch (zone) {
    case recordZone:
        return at.state != UiState::Saving;
    case soundZone:
    case micZone:
        if (at.state == UiState::Idle) return true;
        if (at.state == UiState::Recording) return zone == soundZone ? at.sound : at.mic;
        return false;
    case allRecordingsZone:
    case settingsZone:
    case panelCloseZone:
        return true;
    default:
        break;
    }
    if (!isRowZone(zone) || rowOfZone(zone) >= at.rows) return false;
    return partOfZone(zone) != orderPart || at.state == UiState::Idle;
}

int nextFocusZone(int focus, bool forward, const PanelConditions& at) {
    int zone = focus;
    for (int step = 0; step < lastPanelZone; ++step) {
        zone += forward ? 1 : -1;
        if (zone > lastPanelZone) zone = 1;
        if (zone < 1) zone = lastPanelZone;
        if (panelZoneEnabled(zone, at)) return zone;
    }
    return focus;
}

int copyZoneFor(int focus) {
    return focus >= firstRowZone ? rowZone(rowOfZone(focus), copyPart) : rowZone(0, copyPart);
}

bool sourceLit(bool setting, bool muted, app::UiState state) {
    return setting && !(state == app::UiState::Recording && muted);
}

std::wstring_view sourceStateText(bool lit, bool enabled) {
    if (lit) return L"Включён";
    return enabled ? L"Выключен" : L"Не подключён";
}

std::optional<float> badgeWidth(size_t length) {
    const size_t text = 7 * length;
    if (text > 65) return std::nullopt;
    return static_cast<float>(text + 18 < 32 ? 32 : text + 18);
}

std::wstring orderLine(std::wstring_view orderNumber) {
    if (orderNumber.empty()) return L"№ заказа";
    return L"№ " + std::wstring(orderNumber);
}

bool orderNumberIsLong(std::wstring_view orderNumber) {
    return orderNumber.size() > 7;
}

float orderTextWidth(std::wstring_view orderNumber) {
    return orderNumberIsLong(orderNumber) ? 150.0f : 89.0f;
}

std::wstring selectInExplorerParameters(std::wstring_view path) {
    return L"/select,\"" + std::wstring(path) + L"\"";
}

}  // namespace library
