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
#include "tests/tools/tool_output.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using namespace vexa;

constexpr int dayFolders = 100;
constexpr int perFolder = 100;

double nowMs() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1000 / frequency;
}

struct FindTraits {
    using Type = HANDLE;
    static Type invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(Type h) noexcept { FindClose(h); }
};
using UniqueFind = Unique<FindTraits>;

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

bool makeRecording(const std::wstring& path, uint64_t lastWrite) {
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file) return false;
    LARGE_INTEGER end;
    end.QuadPart = 2048;
    const FILETIME time{DWORD(lastWrite), DWORD(lastWrite >> 32)};
    return SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file.get()) &&
           SetFileTime(file.get(), &time, nullptr, &time);
}

// Day folders of 2025 from 1 January; every tenth recording has the old prefix. The times rise
// with the index, so the newest four are the last four made. Returns their paths, newest first.
std::vector<std::wstring> makeTree(const std::wstring& root, int& made) {
    SYSTEMTIME start{};
    start.wYear = 2025;
    start.wMonth = 1;
    start.wDay = 1;
    FILETIME startTime;
    SystemTimeToFileTime(&start, &startTime);
    const uint64_t base = (uint64_t(startTime.dwHighDateTime) << 32) | startTime.dwLowDateTime;
    const uint64_t day = 864'000'000'000, second = 10'000'000;
    std::vector<std::wstring> newest;
    made = 0;
    for (int d = 0; d < dayFolders; ++d) {
        const uint64_t dayStart = base + d * day;
        FILETIME dayTime{DWORD(dayStart), DWORD(dayStart >> 32)};
        SYSTEMTIME date;
        FileTimeToSystemTime(&dayTime, &date);
        wchar_t folderName[16];
        std::swprintf(folderName, 16, L"%04d-%02d-%02d", date.wYear, date.wMonth, date.wDay);
        const std::wstring folder = root + L"\\" + folderName;
        if (!CreateDirectoryW(folder.c_str(), nullptr)) return {};
        for (int i = 0; i < perFolder; ++i) {
            const int index = d * perFolder + i;
            wchar_t name[96];
            std::swprintf(name, 96, L"%ls %ls %02d-%02d-%02d.mp4", index % 10 == 9 ? L"Векса" : L"Sorvinta",
                          folderName, i / 3600, i / 60 % 60, i % 60);
            const std::wstring path = folder + L"\\" + name;
            if (!makeRecording(path, dayStart + i * second)) return {};
            ++made;
            if (index >= dayFolders * perFolder - 4) newest.insert(newest.begin(), path);
        }
    }
    return newest;
}

void removeTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    {
        const UniqueFind search(FindFirstFileW((folder + L"\\*").c_str(), &found));
        if (search) {
            do {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..") continue;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    removeTree(folder + L"\\" + name);
                else
                    DeleteFileW((folder + L"\\" + name).c_str());
            } while (FindNextFileW(search.get(), &found));
        }
    }
    RemoveDirectoryW(folder.c_str());
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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
