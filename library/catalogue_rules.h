#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// How recordings' names and folders are read back, and the order of the recent list. No system
// calls: the scans in catalogue.h gather the directory entries and apply these.
namespace library {

bool isDayFolderName(std::wstring_view name);
bool hasRecordingPrefix(std::wstring_view fileName);
// The order number a path's file name carries; empty when none.
std::wstring orderNumberOf(std::wstring_view path);
// "YYYY-MM-DD" written in a recording's name; empty when none.
std::wstring recordingDateOf(std::wstring_view path);
std::wstring joinPath(std::wstring_view folder, std::wstring_view name);

// One row of the quick panel's list.
struct RecentEntry {
    std::wstring path;
    std::wstring whenText;
    std::wstring sizeText;
    std::wstring orderNumber;
    uint64_t lastWrite = 0;  // FILETIME, UTC, 100 ns
};

inline constexpr size_t recentLimit = 4;

}  // namespace library
