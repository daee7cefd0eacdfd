#pragma once
#include <cstdint>
#include <string>

// The names recordings are written under. Other features read these names back, so the
// patterns are exact.
namespace vexa {

struct LocalStamp {
    uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

constexpr size_t maxPathLength = 259;
inline constexpr wchar_t reserveMark[] = L" \u2014 \u0440\u0435\u0437\u0435\u0440\u0432";  // " — резерв"
inline constexpr wchar_t partialMp4Extension[] = L".partial.mp4";

std::wstring dateText(const LocalStamp& stamp);  // "2025-03-14"
// save folder + "\" (unless it already ends with one) + date text
std::wstring dayFolderPath(const std::wstring& saveFolder, const LocalStamp& stamp);
// day folder + "\Sorvinta 2025-03-14 21-07-33"
std::wstring recordingStem(const std::wstring& dayFolder, const LocalStamp& stamp);
// i = 0: the stem itself; i >= 1: stem + " (i+1)"
std::wstring candidateName(const std::wstring& stem, int index);
// the ".partial.mp4" path less its last 12 characters (the whole path when shorter)
std::wstring reserveBase(const std::wstring& partialPath);
// reserve base + " — резерв" + ("" for the first file, " 2", " 3" ... after) + ".avi"
std::wstring reservePath(const std::wstring& base, size_t filesMadeSoFar);
// reserve base + ".mp4"
std::wstring finalMp4Path(const std::wstring& partialPath);

}  // namespace vexa
