// What a rebuild of the quick panel's list costs on a large recordings folder: 10,000 recordings
// in 100 day folders (2 KB each, never written, so the disk holds almost nothing), the rebuild
// set against a bare walk that makes the same searches (both prefixes' patterns on the root and
// on each day folder, plus the root's listing) and only counts what they return. Both use the
// same find call, so the difference is the catalogue's own work. One warm-up of each first.
//
//   catalogue_bench [--rounds N]
//
// Prints "recordings", "day_folders", "walk_entries", "recent_rows", "walk_ms" and "rebuild_ms"
// (medians of the rounds, 5 unless told), "paired_ratio" (the median of each round's
// rebuild / walk), "rounds_ms" (each round's rebuild/walk) and "error ..."
// when the tree or the list is wrong.
#include "common/handle.h"
#include "common/win32.h"
#include "library/catalogue.h"
#include "tests/tools/recordings_tree.h"
#include "tests/tools/tool_output.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using namespace vexa;

// Every entry one search returns; day folders of the root listing go into `days`.
size_t countEntries(const std::wstring& pattern, std::vector<std::wstring>* days) {
    WIN32_FIND_DATAW found;
    const UniqueFind search(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                             nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!search) return 0;
    size_t count = 0;
    do {
        ++count;
        if (days && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            library::isDayFolderName(found.cFileName))
            days->push_back(found.cFileName);
    } while (FindNextFileW(search.get(), &found));
    return count;
}

size_t bareWalk(const std::wstring& root) {
    size_t count = countEntries(root + L"\\Векса *", nullptr) + countEntries(root + L"\\Sorvinta *", nullptr);
    std::vector<std::wstring> days;
    count += countEntries(root + L"\\*", &days);
    for (const auto& day : days) {
        const std::wstring folder = root + L"\\" + day;
        count +=
            countEntries(folder + L"\\Векса *", nullptr) + countEntries(folder + L"\\Sorvinta *", nullptr);
    }
    return count;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int rounds = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::wstring(argv[i]) == L"--rounds") rounds = std::max(1, _wtoi(argv[i + 1]));

    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    const std::wstring root =
        std::wstring(temp) + L"SorvintaCatalogueBench-" + std::to_wstring(GetCurrentProcessId());
    if (!CreateDirectoryW(root.c_str(), nullptr)) {
        std::printf("error cannot make the folder\n");
        return 1;
    }
    ScopeExit cleanUp([&] { removeTree(root); });

    int made = 0;
    const std::vector<std::wstring> newest = makeTree(root, made);
    std::printf("recordings %d\nday_folders %d\n", made, dayFolders);
    if (newest.size() != 4) {
        std::printf("error the tree could not be made\n");
        return 1;
    }

    size_t entries = bareWalk(root);
    library::rebuildRecentList(root, std::nullopt);
    std::vector<double> walk, rebuild;
    const auto timeWalk = [&] {
        const double start = nowMs();
        entries = bareWalk(root);
        walk.push_back(nowMs() - start);
    };
    const auto timeRebuild = [&] {
        const double start = nowMs();
        library::rebuildRecentList(root, std::nullopt);
        rebuild.push_back(nowMs() - start);
    };
    // Each goes first in every other round, so neither always finds the caches the other left.
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            timeWalk();
            timeRebuild();
        } else {
            timeRebuild();
            timeWalk();
        }
    }
    std::printf("walk_entries %zu\nrecent_rows %zu\n", entries, library::recentRecordings.size());
    std::printf("walk_ms %.2f\nrebuild_ms %.2f\n", median(walk), median(rebuild));
    // Each round's pair ran back to back under the same load; their ratio is steadier than the
    // ratio of the two medians on a shared machine.
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r)
        ratios.push_back(rebuild[r] / walk[r]);
    std::printf("paired_ratio %.2f\n", median(ratios));
    std::string each = "rounds_ms";
    for (int r = 0; r < rounds; ++r) {
        char pair[48];
        std::snprintf(pair, sizeof pair, " %.1f/%.1f", rebuild[r], walk[r]);
        each += pair;
    }
    std::printf("%s\n", each.c_str());

    std::vector<std::wstring> listed;
    for (const auto& entry : library::recentRecordings)
        listed.push_back(entry.path);
    if (listed != newest) {
        for (const auto& path : listed)
            say("listed", path);
        std::printf("error the list is not the four newest recordings\n");
        return 1;
    }
    return 0;
}
