#pragma once
// The few file calls several test tools make of themselves.
#include "common/handle.h"
#include "common/win32.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vexa {

inline bool readAll(const std::wstring& path, std::vector<std::uint8_t>& out) {
    UniqueFile file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.get(), &size)) return false;
    out.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    return ReadFile(file.get(), out.data(), static_cast<DWORD>(out.size()), &got, nullptr) &&
           got == out.size();
}

// The running program's own file.
inline std::wstring ownPath() {
    wchar_t path[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
    return std::wstring(path, length);
}

}  // namespace vexa
