#pragma once
// The host's own shell, reached from a test under Wine: Wine starts a Unix program given by its
// absolute path but hands out no process handle, so the script's end is seen by the exit status
// it leaves in a file. Lets a test look at and change files the way someone with the disk would,
// past the sharing rules Windows enforces.
#include "common/handle.h"
#include "common/wide.h"
#include "common/win32.h"

#include <string>
#include <vector>

namespace vexa {

// The host's name for a Windows path (empty when not under Wine).
inline std::string unixPathOf(const std::wstring& path) {
    using UnixFileName = char*(CDECL*)(const wchar_t*);
    const auto unixFileName = reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* const name = unixFileName ? unixFileName(path.c_str()) : nullptr;
    std::string result = name ? name : "";
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

inline bool underWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Runs `script` (UTF-8, no double quotes in it) with /bin/sh; `statusFile` is a Windows path
// for the exit status. Returns the status, or -1 when the shell could not start or did not end
// within `timeoutMs`.
inline int runHostShell(const std::string& script, const std::wstring& statusFile, DWORD timeoutMs = 30000) {
    DeleteFileW(statusFile.c_str());
    const std::string status = unixPathOf(statusFile);
    if (status.empty()) return -1;
    const std::string whole = "/bin/sh -c \"" + script + "; echo $? > '" + status + ".part' && mv '" +
                              status + ".part' '" + status + "'\"";
    std::wstring command = fromUtf8(whole);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(L"Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return -1;
    UniqueHandle thread(process.hThread);
    UniqueHandle handle(process.hProcess);
    for (DWORD waited = 0; waited < timeoutMs; waited += 20, Sleep(20)) {
        UniqueFile file(CreateFileW(statusFile.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    0, nullptr));
        if (!file) continue;
        char text[16] = {};
        DWORD read = 0;
        if (!ReadFile(file.get(), text, sizeof text - 1, &read, nullptr)) continue;
        return atoi(text);
    }
    return -1;
}

}  // namespace vexa
