#pragma once
#include "common/win32.h"
#include "library/catalogue_rules.h"

#include <optional>
#include <string>
#include <vector>

// The recordings on disk, read through directory listings only. User-interface thread only: both
// lists are process-wide and no other thread touches them.
namespace library {

// The four newest recordings, newest first, for the quick panel.
extern std::vector<RecentEntry> recentRecordings;
// Every recording's full path while the gallery is open.
extern std::vector<std::wstring> galleryFiles;
// The work file of the export under way, empty when none runs: half written, it stays out of the
// recent list. A leftover one of an earlier run is listed.
extern std::wstring runningExportFile;

// `recordingSince` is the start of the recording under way (nothing while idle): files created
// or written since then are the one being recorded. An empty folder leaves the list empty.
void rebuildRecentList(const std::wstring& recordingsFolder, std::optional<FILETIME> recordingSince);
// Both recording prefixes in one folder, into recentRecordings.
void scanRecordingPatterns(const std::wstring& folder, std::optional<FILETIME> recordingSince);
void scanRecent(const std::wstring& folder, const std::wstring& pattern,
                std::optional<FILETIME> recordingSince);

// Appends the recordings directly in `folder`, and with `descend` those of its day folders.
void collectRecordings(const std::wstring& folder, bool descend);
// The gallery's order, newest first whatever the prefix: the names after their first space,
// compared case-insensitively for the user's locale.
bool nameTailGreater(const std::wstring& a, const std::wstring& b);
void sortGalleryFiles();

}  // namespace library
