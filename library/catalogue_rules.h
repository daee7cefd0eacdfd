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

// The text after a path's last "\" (the whole path when it has none).
std::wstring_view fileNameOf(std::wstring_view path);

// One row of the quick panel's list.
struct RecentEntry {
    std::wstring path;
    std::wstring whenText;
    std::wstring sizeText;
    std::wstring orderNumber;
    uint64_t lastWrite = 0;  // FILETIME, UTC, 100 ns
};

inline constexpr size_t recentLimit = 4;

// A directory entry as a scan sees it; times are FILETIMEs (UTC, 100 ns).
struct FoundEntry {
    std::wstring_view name;
    bool directory = false;
    bool reparsePoint = false;
    uint64_t size = 0;
    uint64_t creation = 0;
    uint64_t lastWrite = 0;
};

// The recording under way, if any: its file is still being written and stays out of the list.
struct RecordingInProgress {
    bool active = false;
    uint64_t since = 0;  // FILETIME, UTC
};

// Whether an entry the recent list's pattern search found stays out of that list (the check of
// its times' conversion is the caller's, after this). `runningExportName` is the file name of the
// running export's work file, empty when none runs.
bool skippedFromRecent(const FoundEntry& entry, RecordingInProgress recording,
                       std::wstring_view runningExportName = {});
// Whether an entry of a folder listing is a recording for the gallery. Prefix and suffixes are
// case-sensitive here, unlike the recent list's pattern search.
bool isGalleryRecording(const FoundEntry& entry);

// Local calendar fields, as the system's time conversion gives them.
struct CalendarTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
};

// The panel's date line: "Сегодня" or DD.MM.YYYY, or "Резерв" for reserve files, then the time.
std::wstring whenText(std::wstring_view fileName, const CalendarTime& written, const CalendarTime& now);
// "734.2 МБ", "1.4 ГБ".
std::wstring sizeText(uint64_t bytes);

// The recent list's order: later lastWrite first, then the greater path.
bool comesBefore(const RecentEntry& a, const RecentEntry& b);
// Puts the entry at its place and drops what falls past the limit.
void insertRecent(std::vector<RecentEntry>& list, RecentEntry entry);

// A row one folder's scan keeps before its texts are made. A scan keeps its own four best and
// makes texts for those alone: on a disk that lists names in order, every entry of a folder of
// dated recordings would otherwise be a new first row.
struct RecentCandidate {
    RecentEntry entry;  // path and lastWrite only
    uint64_t size = 0;
    CalendarTime written;  // local calendar fields of lastWrite
};
// Whether a candidate with these keys would be dropped at once, so that it need not be made.
bool fallsPastLimit(const std::vector<RecentCandidate>& list, uint64_t lastWrite, std::wstring_view path);
void insertCandidate(std::vector<RecentCandidate>& list, RecentCandidate candidate);
// The row with its date line, size and order number; `now` is the scan's local time.
RecentEntry withTexts(RecentCandidate candidate, const CalendarTime& now);

// What the gallery's order compares: the file name after its first space (year first for
// recordings), so the prefix does not matter.
std::wstring_view nameTail(std::wstring_view path);

}  // namespace library
