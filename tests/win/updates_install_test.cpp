// The file swap on real files: a stand-in program (tests/tools/update_target.cpp) copied into a
// folder of its own installs a new version over itself, which then records how it was started.
// Wine reuses small process ids quickly, so every run gets a fresh folder.
#include "common/handle.h"
#include "common/wide.h"
#include "common/win32.h"
#include "tests/common/utf8.h"
#include "tests/tools/tool_output.h"
#include "tests/win/temp_folder.h"
#include "tests/win/test_files.h"
#include "updates/install.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace updates {
namespace {

using vexa::test::folderOf;
using vexa::test::namesIn;
using vexa::test::toolPath;

using Bytes = std::vector<std::uint8_t>;

std::optional<Bytes> readFile(const std::wstring& path) {
    vexa::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.get(), &size)) return std::nullopt;
    Bytes out(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    if (!out.empty() && !ReadFile(file.get(), out.data(), static_cast<DWORD>(out.size()), &got, nullptr))
        return std::nullopt;
    return out;
}

void writeFile(const std::wstring& path, const Bytes& bytes) {
    vexa::UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    ASSERT_TRUE(file &&
                WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                written == bytes.size());
}

std::wstring wideOf(const Bytes& bytes) {
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

const Bytes& oldProgram() {
    static const Bytes bytes = *readFile(toolPath(L"update_target.exe"));
    return bytes;
}

// The same program with a mark behind its image, so old and new differ and both run.
const Bytes& newProgram() {
    static const Bytes bytes = [] {
        Bytes b = oldProgram();
        const std::string mark = "VEXA-NEW-VERSION-1.24.0";
        b.insert(b.end(), mark.begin(), mark.end());
        return b;
    }();
    return bytes;
}

// "MZ" and nothing a loader could start.
const Bytes& junkProgram() {
    static const Bytes bytes = [] {
        Bytes b(4096, 0x5A);
        b[0] = 'M';
        b[1] = 'Z';
        return b;
    }();
    return bytes;
}

// A folder holding only the running program; `exeLength` makes its full path that long.
struct ProgramFolder {
    vexa::TempFolder outer;
    std::wstring folder;
    std::wstring exe;

    explicit ProgramFolder(size_t exeLength = 0) {
        const std::wstring name = L"\\Sorvinta.exe";
        size_t pad = 3;
        if (exeLength) pad = exeLength - outer.path().size() - 1 - name.size();
        folder = outer.path() + L"\\" + std::wstring(pad, L'p');
        exe = folder + name;
        if (exeLength && exe.size() != exeLength) throw std::runtime_error("cannot make the path that long");
        if (!CreateDirectoryW(folder.c_str(), nullptr) ||
            !CopyFileW(toolPath(L"update_target.exe").c_str(), exe.c_str(), TRUE))
            throw std::runtime_error("cannot set up the program folder");
    }
    std::wstring fresh(DWORD pid) const { return exe + L"." + std::to_wstring(pid) + L".new"; }
    std::wstring zone(DWORD pid) const { return fresh(pid) + L":Zone.Identifier"; }
    std::wstring backup() const { return exe + L".v1.23.0.old"; }
};

struct Outcome {
    DWORD pid = 0;
    DWORD exitCode = 1;
    bool started = false;
    std::wstring message;
};

// Runs the program in its folder to install `payload`; `prepare` sees its process id before it
// runs, to leave files under the names it will use.
Outcome install(const ProgramFolder& program, const Bytes& payload, const std::wstring& options = L"",
                const std::function<void(DWORD)>& prepare = {}, const std::wstring& startIn = L"") {
    const std::wstring payloadPath = program.outer.file(L"payload.bin");
    const std::wstring resultPath = program.outer.file(L"result.txt");
    writeFile(payloadPath, payload);
    DeleteFileW(resultPath.c_str());
    std::wstring line =
        L"\"" + program.exe + L"\" install \"" + payloadPath + L"\" \"" + resultPath + L"\" " + options;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    Outcome outcome;
    if (!CreateProcessW(program.exe.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        startIn.empty() ? program.outer.path().c_str() : startIn.c_str(), &startup, &info)) {
        ADD_FAILURE() << "cannot start the program";
        return outcome;
    }
    vexa::UniqueHandle process(info.hProcess), thread(info.hThread);
    outcome.pid = info.dwProcessId;
    if (prepare) prepare(outcome.pid);
    ResumeThread(thread.get());
    if (WaitForSingleObject(process.get(), 60000) != WAIT_OBJECT_0) {
        TerminateProcess(process.get(), 1);
        ADD_FAILURE() << "the program did not end";
        return outcome;
    }
    GetExitCodeProcess(process.get(), &outcome.exitCode);
    if (const auto result = readFile(resultPath)) {
        const std::wstring text = wideOf(*result);
        outcome.started = !text.empty() && text[0] == L'1';
        if (!text.empty()) outcome.message = text.substr(1);
    }
    return outcome;
}

// What the new version wrote when it started: its command line and its working folder.
std::optional<std::wstring> startRecord(const ProgramFolder& program) {
    const std::wstring record = program.folder + L"\\updated.txt";
    for (int i = 0; i < 400; ++i) {
        // The file is complete once its writer has closed it.
        vexa::UniqueFile file(
            CreateFileW(record.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        if (file) {
            file.reset();
            return wideOf(*readFile(record));
        }
        Sleep(50);
    }
    return std::nullopt;
}

std::string utf8(const std::wstring& text) {
    return vexa::toUtf8(text);
}

void expectInstalled(const ProgramFolder& program, const Outcome& outcome) {
    EXPECT_EQ(outcome.exitCode, 0u);
    EXPECT_TRUE(outcome.started) << utf8(outcome.message);
    EXPECT_EQ(outcome.message, L"");
    const auto record = startRecord(program);
    ASSERT_TRUE(record) << "the new version did not start";
    EXPECT_EQ(*record, L"\"" + program.exe + L"\" --updated\n" + program.folder);
    EXPECT_EQ(readFile(program.exe), newProgram());
    EXPECT_EQ(readFile(program.backup()), oldProgram());
    EXPECT_FALSE(exists(program.fresh(outcome.pid)));
    // Wine writes the zone stream as a file of that literal name, which stays behind the rename.
    std::set<std::wstring> expected = {L"Sorvinta.exe", L"Sorvinta.exe.v1.23.0.old", L"updated.txt"};
    const std::wstring zoneName = program.zone(outcome.pid).substr(program.folder.size() + 1);
    if (const auto zone = readFile(program.zone(outcome.pid))) {
        EXPECT_EQ(*zone, Bytes(zoneMark.begin(), zoneMark.end()));
        expected.insert(zoneName);
    }
    EXPECT_EQ(namesIn(program.folder), expected);
}

TEST(UpdatesInstall, NewVersionReplacesTheRunningProgramAndStarts) {
    ProgramFolder program;
    expectInstalled(program, install(program, newProgram()));
}

TEST(UpdatesInstall, PathOf211CharactersIsAcceptedAnd212Refused) {
    {
        ProgramFolder program(211);
        expectInstalled(program, install(program, newProgram()));
    }
    ProgramFolder program(212);
    const Outcome outcome = install(program, newProgram());
    EXPECT_FALSE(outcome.started);
    EXPECT_EQ(outcome.message, pathTooLongText);
    EXPECT_EQ(namesIn(program.folder), std::set<std::wstring>{L"Sorvinta.exe"});
}

// A drive letter of the test's own for a folder: Wine keeps its drives as links in the prefix's
// dosdevices folder. Made and removed by the host's shell, which Wine starts without a handle.
class OwnDrive {
public:
    explicit OwnDrive(const std::wstring& target) {
        const std::string c = vexa::unixPathUtf8(L"C:\\");
        size_t prefixEnd = c.find("/dosdevices/");
        if (prefixEnd == std::string::npos) prefixEnd = c.rfind("/drive_c");
        if (prefixEnd == std::string::npos) return;
        const DWORD used = GetLogicalDrives();
        for (wchar_t letter = L'M'; letter <= L'Y' && root_.empty(); ++letter)
            if (!(used & (1u << (letter - L'A')))) root_ = std::wstring(1, letter) + L":\\";
        if (root_.empty()) return;
        link_ = c.substr(0, prefixEnd) + "/dosdevices/" + static_cast<char>(std::tolower(root_[0])) + ":";
        host("ln -s '" + vexa::unixPathUtf8(target) + "' '" + link_ + "'");
        for (int i = 0; i < 100 && !ready(); ++i)
            Sleep(50);
    }
    OwnDrive(const OwnDrive&) = delete;
    OwnDrive& operator=(const OwnDrive&) = delete;
    ~OwnDrive() {
        if (link_.empty()) return;
        host("rm -f '" + link_ + "'");
        for (int i = 0; i < 100 && ready(); ++i)
            Sleep(50);
    }
    bool ready() const { return !root_.empty() && exists(root_ + L"Sorvinta.exe"); }
    const std::wstring& root() const { return root_; }

private:
    static void host(const std::string& script) {
        std::wstring command = L"/bin/sh -c \"" + vexa::fromUtf8(script) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &info))
            return;
        if (info.hThread) CloseHandle(info.hThread);
        if (info.hProcess) CloseHandle(info.hProcess);
    }

    std::wstring root_;
    std::string link_;
};

// "M:" alone would start the new version in the drive's current folder (here where the old one
// was started), not in its root.
TEST(UpdatesInstall, InADrivesRootTheNewVersionStartsInTheRoot) {
    ProgramFolder program;
    ASSERT_TRUE(CreateDirectoryW((program.folder + L"\\elsewhere").c_str(), nullptr));
    OwnDrive drive(program.folder);
    if (!drive.ready()) GTEST_SKIP() << "no drive letter of our own";
    program.exe = drive.root() + L"Sorvinta.exe";
    program.folder = drive.root().substr(0, 2);
    const Outcome outcome = install(program, newProgram(), L"", {}, drive.root() + L"elsewhere");
    EXPECT_TRUE(outcome.started) << utf8(outcome.message);
    const auto record = startRecord(program);
    ASSERT_TRUE(record) << "the new version did not start";
    EXPECT_EQ(*record, L"\"" + program.exe + L"\" --updated\n" + drive.root());
    EXPECT_EQ(readFile(program.exe), newProgram());
    EXPECT_EQ(readFile(program.backup()), oldProgram());
}

enum class Content { none, oldOne, newOne, junk, other, unknown };

const Bytes otherBytes = {'l', 'e', 'f', 't', 'o', 'v', 'e', 'r'};

Content contentOf(const std::wstring& path) {
    const auto bytes = readFile(path);
    if (!bytes) return Content::none;
    if (*bytes == oldProgram()) return Content::oldOne;
    if (*bytes == newProgram()) return Content::newOne;
    if (*bytes == junkProgram()) return Content::junk;
    if (*bytes == otherBytes) return Content::other;
    return Content::unknown;
}

TEST(UpdatesInstall, EachFailureKeepsARunnableProgram) {
    enum class Leftover { none, fresh, zone, backup };
    const std::wstring rollback =
        L"Не удалось вернуть предыдущую версию. Закройте «Sorvinta» и восстановите файл "
        L"из копии\n";
    const struct {
        const char* name;
        const Bytes& payload;
        const wchar_t* options;
        Leftover leftover;
        std::wstring message;  // the rollback row gets the backup's path behind it
        Content exe, fresh, backup;
    } cases[] = {
        {"a new file of an earlier run", newProgram(), L"", Leftover::fresh, replaceFailedText,
         Content::oldOne, Content::other, Content::none},
        {"no zone stream", newProgram(), L"", Leftover::zone, zoneFailedText, Content::oldOne, Content::none,
         Content::none},
        {"a backup of an earlier run", newProgram(), L"", Leftover::backup, replaceFailedText,
         Content::oldOne, Content::none, Content::other},
        {"a new file Windows cannot start", junkProgram(), L"", Leftover::none, startFailedText,
         Content::oldOne, Content::none, Content::none},
        {"the new file not put in place", newProgram(), L"--refuse \"move fresh>exe\"", Leftover::none,
         startFailedText, Content::oldOne, Content::none, Content::none},
        {"the program file differs after the swap", newProgram(), L"--corrupt", Leftover::none,
         startFailedText, Content::oldOne, Content::none, Content::none},
        {"the rollback fails", junkProgram(), L"--refuse \"move backup>exe\"", Leftover::none, rollback,
         Content::none, Content::junk, Content::oldOne},
    };
    for (const auto& c : cases) {
        ProgramFolder program;
        const Outcome outcome = install(program, c.payload, c.options, [&](DWORD pid) {
            if (c.leftover == Leftover::fresh) writeFile(program.fresh(pid), otherBytes);
            if (c.leftover == Leftover::zone) writeFile(program.zone(pid), otherBytes);
            if (c.leftover == Leftover::backup) writeFile(program.backup(), otherBytes);
        });
        const std::wstring message = c.message == rollback ? rollback + program.backup() : c.message;
        EXPECT_FALSE(outcome.started) << c.name;
        EXPECT_EQ(outcome.message, message) << c.name << ": " << utf8(outcome.message);
        EXPECT_EQ(contentOf(program.exe), c.exe) << c.name;
        EXPECT_EQ(contentOf(program.fresh(outcome.pid)), c.fresh) << c.name;
        EXPECT_EQ(contentOf(program.backup()), c.backup) << c.name;
        if (c.leftover == Leftover::zone) {
            EXPECT_EQ(contentOf(program.zone(outcome.pid)), Content::other) << c.name;
        }
        EXPECT_FALSE(exists(program.folder + L"\\updated.txt")) << c.name;
    }
}

// Killed after any file call, the folder still holds a whole program under exe's name, or,
// between the two moves, the old one under the backup name and the new one under the new name.
TEST(UpdatesInstall, HardKillAfterAnyCallLeavesACompleteProgram) {
    const struct {
        const Bytes& payload;
        int calls;
    } runs[] = {{newProgram(), 5}, {junkProgram(), 8}};
    for (const auto& run : runs) {
        for (int stop = 1; stop <= run.calls; ++stop) {
            ProgramFolder program;
            const Outcome outcome = install(program, run.payload, L"--stop " + std::to_wstring(stop));
            EXPECT_EQ(outcome.exitCode, 99u) << "stop " << stop;
            const auto exe = readFile(program.exe);
            const bool whole = exe ? *exe == oldProgram() || *exe == run.payload
                                   : readFile(program.backup()) == oldProgram() &&
                                         readFile(program.fresh(outcome.pid)) == run.payload;
            EXPECT_TRUE(whole) << "killed after call " << stop << " of " << run.calls;
            if (stop == run.calls && &run.payload == &newProgram()) {
                EXPECT_TRUE(startRecord(program));
            }
        }
    }
}

}  // namespace
}  // namespace updates
