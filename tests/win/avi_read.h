#pragma once
#include "common/handle.h"
#include "common/win32.h"
#include "tests/common/avi_parse.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace vexa {

// Whole file, shared for reading and writing so that a file a writer still holds can be read.
inline std::vector<uint8_t> readFileBytes(const std::wstring& path) {
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
    if (!file) throw std::runtime_error("cannot open the file to read it back");
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) throw std::runtime_error("GetFileSizeEx failed");
    std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    if (!bytes.empty() &&
        (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) ||
         got != bytes.size()))
        throw std::runtime_error("short read");
    return bytes;
}

inline AviRead readAvi(const std::wstring& path) {
    return parseAvi(readFileBytes(path));
}

}  // namespace vexa
