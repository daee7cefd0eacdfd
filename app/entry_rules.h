#pragma once
#include "recorder/geometry.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Decisions of the program's start: the command line, the copies that may already run, the
// interface scale, where the window sits and which folder receives the recordings.
namespace app {

inline constexpr const wchar_t* mainWindowClass = L"VexaRecorderWindow.1.23";

// The main windows of versions 1.7 to 1.22, in the order a start looks for them.
inline constexpr std::array<const wchar_t*, 16> olderWindowClasses{
    L"VexaRecorderWindow.1.22", L"VexaRecorderWindow.1.21", L"VexaRecorderWindow.1.20",
    L"VexaRecorderWindow.1.19", L"VexaRecorderWindow.1.18", L"VexaRecorderWindow.1.17",
    L"VexaRecorderWindow.1.16", L"VexaRecorderWindow.1.15", L"VexaRecorderWindow.1.14",
    L"VexaRecorderWindow.1.7",  L"VexaRecorderWindow.1.8",  L"VexaRecorderWindow.1.9",
    L"VexaRecorderWindow.1.10", L"VexaRecorderWindow.1.11", L"VexaRecorderWindow.1.13",
    L"VexaRecorderWindow.1.12",
};

enum class StartWord { Plain, Tray, Updated };
// The whole tail must be exactly one of the two words; anything else is a plain start.
StartWord startWord(const wchar_t* commandTail);

// The window shrinks on small or crowded screens and never grows beyond the system DPI.
float interfaceScaleFactor(int dpi, const vexa::Rect& workArea);

// A window of this outer size centred in the work area (halves truncated toward zero).
vexa::Rect centredWindow(const vexa::Rect& workArea, int width, int height);

// "X:\…" or "\\server\…"; a drive-relative or rooted path without a drive is not absolute.
bool isAbsolutePath(std::wstring_view path);

// The file system as the recordings folder rule sees it.
struct FolderProbe {
    std::function<bool(const std::wstring&)> isDirectory;
    std::function<bool(const std::wstring&)> createDirectory;
    // The Videos known folder, or else Documents; none when neither can be had.
    std::function<std::optional<std::wstring>()> knownFolder;
};

// The stored folder when it is absolute and exists; otherwise "Sorvinta" (or an existing
// legacy "Векса") under the known folder, or the known folder itself when that cannot be made.
// Empty when there is no known folder either.
std::wstring chooseRecordingsFolder(const std::optional<std::wstring>& stored, const FolderProbe& probe);

}  // namespace app
