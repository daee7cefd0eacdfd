#pragma once
// Where the test tools are, and what a folder holds, for the Windows tests.
#include "common/handle.h"
#include "common/win32.h"

#include <set>
#include <string>

namespace vexa::test {

inline std::wstring folderOf(const std::wstring& path) {
    return path.substr(0, path.find_last_of(L'\\'));
}

// A program of tests/tools, beside the test executables' folder: build/.../tests/win → .../tests/tools.
inline std::wstring toolPath(const wchar_t* name) {
    wchar_t self[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    return folderOf(folderOf(std::wstring(self, length))) + L"\\tools\\" + name;
}

// The names of the files and folders directly in `folder`.
inline std::set<std::wstring> namesIn(const std::wstring& folder) {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW found;
    vexa::UniqueFind search(FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!search) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.insert(name);
    } while (FindNextFileW(search.get(), &found));
    return names;
}

}  // namespace vexa::test
