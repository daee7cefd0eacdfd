#pragma once
// A small disk of the test's own: a tmpfs that the host mounts (as root) under /tmp, reached
// through Wine's Z: drive. Wine starts host programs without a process handle, so the host side
// waits for the test's release mark, or at most five minutes, and then unmounts it: a test
// that dies still leaves no mount behind for long.
#include "common/handle.h"
#include "common/win32.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vexa {

class SmallDrive {
public:
    explicit SmallDrive(uint32_t kilobytes) {
        static unsigned counter = 0;
        const std::wstring name = L"vexa-small-drive-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++);
        hostFolder_ = L"/tmp/" + name;
        folder_ = L"Z:\\tmp\\" + name;
        const std::wstring size = std::to_wstring(kilobytes) + L"k";
        const std::wstring& d = hostFolder_;
        std::wstring script = L"mkdir -p " + d + L" && mount -t tmpfs -o size=" + size + L" tmpfs " + d +
                              L" || { rmdir " + d + L"; exit 1; }; n=0; while [ ! -e " + d +
                              L".release ] && [ $n -lt 1500 ]; do sleep 0.2; n=$((n+1)); done; umount -l " +
                              d + L"; rmdir " + d + L"; rm -f " + d + L".release";
        std::wstring command = L"/bin/sh -c \"" + script + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process))
            return;
        if (process.hThread) CloseHandle(process.hThread);
        if (process.hProcess) CloseHandle(process.hProcess);
        for (int i = 0; i < 100 && !ready_; ++i) {
            ULARGE_INTEGER total{};
            ready_ = GetDiskFreeSpaceExW((folder_ + L"\\").c_str(), nullptr, &total, nullptr) &&
                     total.QuadPart == uint64_t{kilobytes} * 1024;
            if (!ready_) Sleep(50);
        }
    }
    SmallDrive(const SmallDrive&) = delete;
    SmallDrive& operator=(const SmallDrive&) = delete;
    ~SmallDrive() {
        const std::wstring mark = folder_ + L".release";
        UniqueFile(CreateFileW(mark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        for (int i = 0; i < 60 && GetFileAttributesW(folder_.c_str()) != INVALID_FILE_ATTRIBUTES; ++i)
            Sleep(50);
    }

    // False where the host cannot mount (not root, no tmpfs): the test then skips.
    bool ready() const { return ready_; }
    std::wstring file(const std::wstring& name) const { return folder_ + L"\\" + name; }

    uint64_t freeBytes() const {
        ULARGE_INTEGER free{};
        GetDiskFreeSpaceExW((folder_ + L"\\").c_str(), &free, nullptr, nullptr);
        return free.QuadPart;
    }

    // Takes up all the space but `leave` bytes (a multiple of the 4096-byte page).
    void fill(uint64_t leave) {
        UniqueFile filler(
            CreateFileW(file(L"filler").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        const std::vector<uint8_t> block(65536, 0xEE);
        for (uint64_t left = freeBytes() - leave; left > 0;) {
            const DWORD part = static_cast<DWORD>(left < block.size() ? left : block.size());
            DWORD written = 0;
            if (!WriteFile(filler.get(), block.data(), part, &written, nullptr) || written == 0) break;
            left -= written;
        }
    }

private:
    std::wstring hostFolder_;
    std::wstring folder_;
    bool ready_ = false;
};

}  // namespace vexa
