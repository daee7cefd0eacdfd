#include "library/catalogue.h"

#include "common/handle.h"

#include <algorithm>

namespace library {

std::vector<RecentEntry> recentRecordings;
std::vector<std::wstring> galleryFiles;
std::wstring runningExportFile;

namespace {

using vexa::UniqueFind;

uint64_t ticksOf(const FILETIME& time) {
    return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FoundEntry foundEntryOf(const WIN32_FIND_DATAW& found) {
    FoundEntry entry;
    entry.name = found.cFileName;
    entry.directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry.reparsePoint = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    entry.size = (uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    entry.creation = ticksOf(found.ftCreationTime);
    entry.lastWrite = ticksOf(found.ftLastWriteTime);
    return entry;
}

CalendarTime calendarOf(const SYSTEMTIME& time) {
    return {time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond};
}

RecordingInProgress inProgress(std::optional<FILETIME> since) {
    return since ? RecordingInProgress{true, ticksOf(*since)} : RecordingInProgress{};
}

// No short names, and entries fetched in large batches: a rebuild runs each time the panel is
// shown, on folders that may hold thousands of recordings.
UniqueFind findFirst(const std::wstring& pattern, WIN32_FIND_DATAW& found) {
    return UniqueFind(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                       nullptr, FIND_FIRST_EX_LARGE_FETCH));
}

}  // namespace

void rebuildRecentList(const std::wstring& recordingsFolder, std::optional<FILETIME> recordingSince) {
    recentRecordings.clear();
    if (recordingsFolder.empty()) return;
    scanRecordingPatterns(recordingsFolder, recordingSince);
    WIN32_FIND_DATAW found;
    const UniqueFind search = findFirst(joinPath(recordingsFolder, L"*"), found);
    if (!search) return;
    do {
        const FoundEntry entry = foundEntryOf(found);
        // A junction could lead anywhere, even back into the root.
        if (entry.directory && !entry.reparsePoint && isDayFolderName(entry.name))
            scanRecordingPatterns(joinPath(recordingsFolder, entry.name), recordingSince);
    } while (FindNextFileW(search.get(), &found));
}

void scanRecordingPatterns(const std::wstring& folder, std::optional<FILETIME> recordingSince) {
    scanRecent(folder, L"Векса *", recordingSince);
    scanRecent(folder, L"Sorvinta *", recordingSince);
}

void scanRecent(const std::wstring& folder, const std::wstring& pattern,
                std::optional<FILETIME> recordingSince) {
    const std::wstring prefix = folder.ends_with(L'\\') ? folder : folder + L'\\';
    WIN32_FIND_DATAW found;
    const UniqueFind search = findFirst(prefix + pattern, found);
    if (!search) return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    const RecordingInProgress recording = inProgress(recordingSince);
    const std::wstring_view exportName =
        runningExportFile.empty() ? std::wstring_view() : fileNameOf(runningExportFile);
    // This folder's best four join the list at the end: the list's four best are the same.
    std::vector<RecentCandidate> best;
    do {
        const FoundEntry entry = foundEntryOf(found);
        if (skippedFromRecent(entry, recording, exportName)) continue;
        std::wstring path = prefix + found.cFileName;
        if (fallsPastLimit(best, entry.lastWrite, path)) continue;
        FILETIME local;
        SYSTEMTIME written;
        if (!FileTimeToLocalFileTime(&found.ftLastWriteTime, &local) ||
            !FileTimeToSystemTime(&local, &written))
            continue;
        insertCandidate(best,
                        {{std::move(path), {}, {}, {}, entry.lastWrite}, entry.size, calendarOf(written)});
    } while (FindNextFileW(search.get(), &found));
    for (auto& candidate : best)
        insertRecent(recentRecordings, withTexts(std::move(candidate), calendarOf(now)));
}

void collectRecordings(const std::wstring& folder, bool descend) {
    WIN32_FIND_DATAW found;
    const UniqueFind search = findFirst(joinPath(folder, L"*"), found);
    if (!search) return;
    do {
        const FoundEntry entry = foundEntryOf(found);
        if (entry.reparsePoint) continue;
        if (entry.directory) {
            if (descend && isDayFolderName(entry.name))
                collectRecordings(joinPath(folder, entry.name), false);
        } else if (isGalleryRecording(entry)) {
            galleryFiles.push_back(joinPath(folder, entry.name));
        }
    } while (FindNextFileW(search.get(), &found));
}

bool nameTailGreater(const std::wstring& a, const std::wstring& b) {
    const std::wstring_view left = nameTail(a), right = nameTail(b);
    return CompareStringEx(LOCALE_NAME_USER_DEFAULT, NORM_IGNORECASE, left.data(), int(left.size()),
                           right.data(), int(right.size()), nullptr, nullptr, 0) == CSTR_GREATER_THAN;
}

void sortGalleryFiles() {
    std::sort(galleryFiles.begin(), galleryFiles.end(), nameTailGreater);
}

}  // namespace library
