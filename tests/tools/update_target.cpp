// Stands in for the program during an update test: copied into a folder of its own, it installs
// a new version over itself through the product's installUpdate. The file calls can be refused
// by name, the process can end abruptly after any of them, and the new file can be changed once
// it is in place. Started as the new version ("--updated"), it records its command line and
// working folder beside itself.
//
//   update_target install PAYLOAD RESULT [--refuse "move fresh>exe"]... [--stop N] [--corrupt]
//
// RESULT gets "1" or "0" followed by the message, in UTF-16. The names are those of the swap:
// exe, fresh (the new file), zone, backup.
#include "common/handle.h"
#include "common/win32.h"
#include "tests/tools/tool_files.h"
#include "updates/install.h"

#include <set>
#include <string>
#include <vector>

namespace {

using vexa::ownPath;
using vexa::readAll;

void writeWide(const std::wstring& path, const std::wstring& text) {
    vexa::UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    if (file) WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size() * 2), &written, nullptr);
}

int recordStart() {
    const std::wstring self = ownPath();
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetCurrentDirectoryW(MAX_PATH + 1, folder);
    writeWide(self.substr(0, self.rfind(L'\\')) + L"\\updated.txt",
              std::wstring(GetCommandLineW()) + L"\n" + std::wstring(folder, length));
    return 0;
}

struct Injection {
    std::set<std::wstring> refused;
    int stopAfter = -1;
    bool corrupt = false;
    updates::SwapNames names;
    int calls = 0;

    std::wstring nameOf(const std::wstring& path) const {
        if (path == names.exe) return L"exe";
        if (path == names.fresh) return L"fresh";
        if (path == names.zone) return L"zone";
        if (path == names.backup) return L"backup";
        return path;
    }
    // The call is made (unless refused), then the process may end as if killed.
    bool after(bool done) {
        if (stopAfter >= 0 && ++calls >= stopAfter) TerminateProcess(GetCurrentProcess(), 99);
        return done;
    }
    static void flipLastByte(const std::wstring& path) {
        vexa::UniqueFile file(
            CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        std::uint8_t last = 0;
        DWORD moved = 0;
        if (!file || SetFilePointer(file.get(), -1, nullptr, FILE_END) == INVALID_SET_FILE_POINTER) return;
        if (!ReadFile(file.get(), &last, 1, &moved, nullptr)) return;
        last ^= 0xFF;
        SetFilePointer(file.get(), -1, nullptr, FILE_END);
        WriteFile(file.get(), &last, 1, &moved, nullptr);
    }

    updates::SwapCalls wrap(updates::SwapCalls real) {
        updates::SwapCalls c;
        c.writeNew = [this, real](const std::wstring& path, std::span<const std::uint8_t> bytes) {
            if (refused.count(L"write " + nameOf(path))) return after(false);
            return after(real.writeNew(path, bytes));
        };
        c.remove = [this, real](const std::wstring& path) {
            if (refused.count(L"remove " + nameOf(path))) return after(false);
            return after(real.remove(path));
        };
        c.move = [this, real](const std::wstring& from, const std::wstring& to) {
            const std::wstring what = L"move " + nameOf(from) + L">" + nameOf(to);
            if (refused.count(what)) return after(false);
            const bool done = real.move(from, to);
            if (done && corrupt && what == L"move fresh>exe") flipLastByte(to);
            return after(done);
        };
        c.checkAndStart = [this, real](const std::wstring& exe, std::span<const std::uint8_t> payload,
                                       const std::wstring& commandLine, const std::wstring& directory) {
            if (refused.count(L"start")) return after(false);
            return after(real.checkAndStart(exe, payload, commandLine, directory));
        };
        return c;
    }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (std::wstring(GetCommandLineW()).find(L"--updated") != std::wstring::npos) return recordStart();
    if (argc < 4 || std::wstring(argv[1]) != L"install") return 2;
    std::vector<std::uint8_t> payload;
    if (!readAll(argv[2], payload)) return 3;
    const std::wstring result = argv[3];

    Injection injection;
    for (int i = 4; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--refuse" && i + 1 < argc)
            injection.refused.insert(argv[++i]);
        else if (arg == L"--stop" && i + 1 < argc)
            injection.stopAfter = _wtoi(argv[++i]);
        else if (arg == L"--corrupt")
            injection.corrupt = true;
        else
            return 2;
    }
    if (auto names = updates::swapNames(ownPath(), GetCurrentProcessId())) injection.names = *names;

    updates::InstallRequest request;
    request.finished = true;
    request.download = true;
    request.failed = false;
    request.payload = payload;
    request.verify = [] {};
    std::wstring message;
    const bool started = updates::installUpdate(request, message, injection.wrap(updates::realSwapCalls()));
    writeWide(result, (started ? L"1" : L"0") + message);
    return 0;
}
