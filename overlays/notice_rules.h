#pragma once
#include "app/ui_shared.h"
#include "recorder/geometry.h"

#include <cstdint>
#include <optional>
#include <string>

// The notice toast as plain decisions: when it may appear, its size and place, its hit zones,
// how long it stays and what it says about a file that was put on the clipboard.
namespace overlays {

inline constexpr const wchar_t* noticeWindowClass = L"VexaNotice16";
inline constexpr const wchar_t* noticeWindowTitle = L"Sorvinta \u2014 Уведомление";

inline constexpr const wchar_t* recordingSavedTitle = L"Запись сохранена";
inline constexpr const wchar_t* fileCopiedText = L"Файл скопирован  ·  Ctrl + V";
inline constexpr const wchar_t* fileNotCopiedText = L"Не удалось скопировать файл";
inline constexpr const wchar_t* orderNumberLabel = L"№ заказа";
inline constexpr const wchar_t* copyLabel = L"Копировать";

// Never while a recording is prepared, runs or is saved, while the program exits, or in quiet mode.
bool noticeAllowed(app::UiState state, bool exitRequested, bool quiet);

// Design units: 360 wide, 123 high with the two file buttons, 76 without.
inline constexpr int noticeDesignWidth = 360;
int noticeDesignHeight(bool fileAttached);
vexa::Size noticeSize(bool fileAttached, float scale);
// Corner diameter of the window region.
int noticeCornerDiameter(float scale);

// Hides itself after this long; every mouse move over it starts the time again.
uint32_t noticeTimeoutMs(bool fileAttached);

// 16 units from the right and bottom edges of the work area. While the recording indicator still
// shows its "done" check and reaches below that top, the notice goes 10 units above it instead
// (never above the work area).
vexa::Placement noticePlacement(const vexa::Rect& workArea, bool fileAttached, float scale,
                                const std::optional<vexa::Rect>& doneIndicator);

enum NoticeZone : int { noZone = 0, orderNumberZone = 1, copyZone = 2, closeZone = 3 };
// By the mouse position in window pixels; the buttons exist only with an attached file.
int noticeZoneAt(int x, int y, float scale, bool fileAttached);

// The second line of a saved-file notice: with "AutoCopy" on it reports the clipboard copy
// instead of the text it was given.
std::wstring savedFileText(bool autoCopy, bool copied, const std::wstring& text);

}  // namespace overlays
