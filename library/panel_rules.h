#pragma once
#include "app/ui_shared.h"
#include "recorder/geometry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The quick panel as plain decisions: its size for the number of rows, its numbered zones, which
// of them act in each recording state, the keyboard's order through them and what the rows and
// buttons say. Design units unless a name says pixels.
namespace library {

inline constexpr const wchar_t* panelWindowClass = L"VexaPanel14";
inline constexpr const wchar_t* panelWindowTitle = L"Sorvinta \u2014 Быстрая панель";

enum PanelZone : int {
    noPanelZone = 0,
    recordZone = 1,
    soundZone = 2,
    micZone = 3,
    allRecordingsZone = 4,
    settingsZone = 5,
    panelCloseZone = 6,
    firstRowZone = 10,
    lastPanelZone = 25,
};
// The four parts of a row: zone = firstRowZone + 4 × row + part.
enum RowPart : int { playPart = 0, orderPart = 1, copyPart = 2, folderPart = 3 };

inline constexpr int rowZone(size_t row, RowPart part) {
    return firstRowZone + 4 * static_cast<int>(row) + part;
}
inline bool isRowZone(int zone) {
    return zone >= firstRowZone && zone <= lastPanelZone;
}
inline size_t rowOfZone(int zone) {
    return static_cast<size_t>(zone - firstRowZone) / 4;
}
inline RowPart partOfZone(int zone) {
    return static_cast<RowPart>((zone - firstRowZone) % 4);
}

inline constexpr int panelDesignWidth = 396;
int panelDesignHeight(size_t rows);
vexa::Size panelSize(size_t rows, float scale);
int panelCornerDiameter(float scale);
// Top-left corner: 18 units inside the work area.
vexa::Placement panelPlacement(const vexa::Rect& workArea, size_t rows, float scale);
// Top of the "Настройки записи" button.
int settingsTop(size_t rows);

// Client pixels to a zone; 0 outside every zone.
int panelZoneAt(int x, int y, float scale, size_t rows);

struct PanelConditions {
    app::UiState state = app::UiState::Idle;
    bool sound = false;  // the "Sound" setting
    bool mic = false;    // the "Mic" setting
    size_t rows = 0;
};
bool panelZoneEnabled(int zone, const PanelConditions& at);

// The zone Tab (forward) or Shift+Tab (back) moves the keyboard focus to from `focus`.
int nextFocusZone(int focus, bool forward, const PanelConditions& at);
// What Ctrl+C copies: the focused row's copy part, or the newest row's without a focused row.
int copyZoneFor(int focus);

// A source tile: lit when its setting is on and, while recording, the session has not muted it.
bool sourceLit(bool setting, bool muted, app::UiState state);
std::wstring_view sourceStateText(bool lit, bool enabled);

// The record button's hotkey badge width for a key name of `length` characters; none when the
// name would not fit.
std::optional<float> badgeWidth(size_t length);

std::wstring orderLine(std::wstring_view orderNumber);
// Long order numbers take the size text's place.
bool orderNumberIsLong(std::wstring_view orderNumber);
float orderTextWidth(std::wstring_view orderNumber);

// Explorer's parameters that open a folder with the file selected.
std::wstring selectInExplorerParameters(std::wstring_view path);

}  // namespace library
