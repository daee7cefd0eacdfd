/*
 * Provides the real Windows file and process calls for replacing the program and starts the
 * replacement on the running program's own path. realSwapCalls bundles four functions as a
 * SwapCalls; installUpdate looks up the path and passes everything to installWith, which decides
 * the order of the calls and the message. The functions report failure by returning false, and
 * installWith depends on that to undo its steps.
 */
#include "updates/install.h"

#include "common/handle.h"
#include "common/win32.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace updates {
namespace {

// Without MOVEFILE_REPLACE_EXISTING the call fails when the target exists, and without
// MOVEFILE_COPY_ALLOWED it fails across volumes instead of turning into a copy.
bool moveNoReplace(const std::wstring& from, const std::wstring& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

bool removeFile(const std::wstring& path) {
    return DeleteFileW(path.c_str()) != 0;
}

// The sizes are compared first, so a file that merely begins with the payload is refused and the
// loop needs to read no further than the payload's end.
bool sameContent(HANDLE file, std::span<const std::uint8_t> payload) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || static_cast<std::uint64_t>(size.QuadPart) != payload.size())
        return false;
    std::vector<std::uint8_t> block(32768);
    for (size_t at = 0; at < payload.size();) {
        // A payload of 70000 bytes is read as 32768, 32768 and 4464. A read shorter than asked
        // counts as a difference.
        const DWORD want = static_cast<DWORD>(std::min(block.size(), payload.size() - at));
        DWORD got = 0;
        if (!ReadFile(file, block.data(), want, &got, nullptr) || got != want) return false;
        if (std::memcmp(block.data(), payload.data() + at, want) != 0) return false;
        at += want;
    }
    return true;
}

// The file stays open while the process starts, so that nobody can change it between the check
// and the start.
bool checkAndStart(const std::wstring& exe, std::span<const std::uint8_t> payload,
                   const std::wstring& commandLine, const std::wstring& directory) {
    // Sharing read access lets CreateProcessW open the same file, while opening it for writing,
    // renaming or deleting fails. The handle must be gone on return, because installWith renames
    // this file after a failure.
    vexa::UniqueFile file(CreateFileW(exe.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file || !sameContent(file.get(), payload)) return false;
    std::wstring line = commandLine;  // CreateProcessW may write into it
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // Handles are not inherited. An empty directory becomes null, which gives the new process this
    // one's current directory.
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        directory.empty() ? nullptr : directory.c_str(), &startup, &started))
        return false;
    // Both handles are taken over only to be closed; the new process runs on without them.
    vexa::UniqueHandle process(started.hProcess);
    vexa::UniqueHandle thread(started.hThread);
    return true;
}

}  // namespace

bool writeNewFile(const std::wstring& path, std::span<const std::uint8_t> bytes) {
    vexa::UniqueFile file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    // WriteFile takes a 32-bit length, so the size is tested before the cast. The chain flushes
    // only after a full write.
    const bool complete =
        bytes.size() <= MAXDWORD &&
        WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size() && FlushFileBuffers(file.get());
    // The file was opened without sharing, so it has to be closed before DeleteFileW can succeed.
    file.reset();
    if (!complete) DeleteFileW(path.c_str());
    return complete;
}

SwapCalls realSwapCalls() {
    // Filled by position, so the order must follow the fields of SwapCalls.
    return {writeNewFile, removeFile, moveNoReplace, checkAndStart};
}

bool installUpdate(const InstallRequest& request, std::wstring& message, const SwapCalls& calls) {
    wchar_t exe[260];
    // A path cut to the buffer comes back with the buffer's full length and is refused as too long.
    const DWORD length = GetModuleFileNameW(nullptr, exe, 260);
    // When the path lookup fails the length is 0, and swapNames refuses the empty view.
    return installWith(request, std::wstring_view(exe, length), GetCurrentProcessId(), calls, message);
}

}  // namespace updates
