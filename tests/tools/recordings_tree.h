#pragma once
// A large recordings folder for the benchmarks: 10,000 recordings of 2 KB (never written, so the
// disk holds almost nothing) in 100 day folders, with rising times so the newest are known; and
// the clock and median the benchmarks report with.
#include "common/handle.h"
#include "common/win32.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

namespace vexa {

constexpr int dayFolders = 100;
constexpr int perFolder = 100;

inline double nowMs() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1000 / frequency;
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline bool makeRecording(const std::wstring& path, uint64_t lastWrite) {
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file) return false;
    LARGE_INTEGER end;
    end.QuadPart = 2048;
    const FILETIME time{DWORD(lastWrite), DWORD(lastWrite >> 32)};
    return SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file.get()) &&
           SetFileTime(file.get(), &time, nullptr, &time);
}

// The 10,000 recordings in day folders of 2025 from 1 January, with times rising with the index:
// `name(folder, index, second)` names each (the folder as "2025-01-01", the second of its day)
// and `made(path, name)` hears of each one made. False when a folder or file cannot be made.
template <typename Name, typename Made> bool makeDayTree(const std::wstring& root, Name&& name, Made&& made) {
    SYSTEMTIME start{};
    start.wYear = 2025;
    start.wMonth = 1;
    start.wDay = 1;
    FILETIME startTime;
    SystemTimeToFileTime(&start, &startTime);
    const uint64_t base = (uint64_t(startTime.dwHighDateTime) << 32) | startTime.dwLowDateTime;
    const uint64_t day = 864'000'000'000, second = 10'000'000;
    for (int d = 0; d < dayFolders; ++d) {
        const uint64_t dayStart = base + d * day;
        FILETIME dayTime{DWORD(dayStart), DWORD(dayStart >> 32)};
        SYSTEMTIME date;
        FileTimeToSystemTime(&dayTime, &date);
        wchar_t folderName[16];
        std::swprintf(folderName, 16, L"%04d-%02d-%02d", date.wYear, date.wMonth, date.wDay);
        const std::wstring folder = root + L"\\" + folderName;
        if (!CreateDirectoryW(folder.c_str(), nullptr)) return false;
        for (int i = 0; i < perFolder; ++i) {
            const std::wstring fileName = name(folderName, d * perFolder + i, i);
            const std::wstring path = folder + L"\\" + fileName;
            if (!makeRecording(path, dayStart + i * second)) return false;
            made(path, fileName);
        }
    }
    return true;
}

// Every tenth recording has the old prefix. The newest four are the last four made. Returns
// their paths, newest first.
inline std::vector<std::wstring> makeTree(const std::wstring& root, int& made) {
    std::vector<std::wstring> newest;
    made = 0;
    const auto name = [](const wchar_t* folder, int index, int i) {
        wchar_t text[96];
        std::swprintf(text, 96, L"%ls %ls %02d-%02d-%02d.mp4", index % 10 == 9 ? L"Векса" : L"Sorvinta",
                      folder, i / 3600, i / 60 % 60, i % 60);
        return std::wstring(text);
    };
    const auto count = [&](const std::wstring& path, const std::wstring&) {
        if (made++ >= dayFolders * perFolder - 4) newest.insert(newest.begin(), path);
    };
    if (!makeDayTree(root, name, count)) return {};
    return newest;
}

inline void removeTree(const std::wstring& folder) {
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

}  // namespace vexa
