#pragma once
// What the test tools report: one "key value" line per fact on standard output, in UTF-8, the
// paths they wrote also as the host sees them, and the CPU time the process has used.
#include "common/wide.h"
#include "common/win32.h"
#include "tests/common/utf8.h"

#include <cstdint>
#include <string>

namespace vexa {

// Line breaks in the value as "\n", so that one fact stays one line.
inline void say(const std::string& key, const std::wstring& value) {
    std::wstring escaped;
    for (wchar_t c : value) {
        if (c == L'\n')
            escaped += L"\\n";
        else
            escaped += c;
    }
    const std::string line = key + " " + toUtf8(escaped) + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written,
              nullptr);
}

// A Windows path as Wine's host sees it, in UTF-8; the path itself where Wine cannot say.
inline std::string unixPathUtf8(const std::wstring& path) {
    using ToUnix = char*(CDECL*)(const wchar_t*);
    static const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix) return toUtf8(path);
    char* name = toUnix(path.c_str());
    if (!name) return toUtf8(path);
    std::string result = name;
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

inline std::wstring unixPath(const std::wstring& path) {
    return fromUtf8(unixPathUtf8(path));
}

// User and kernel time of the whole process.
inline int64_t processCpuMs() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto ticks = [](const FILETIME& t) {
        return (static_cast<int64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return (ticks(kernel) + ticks(user)) / 10'000;
}

}  // namespace vexa
