#include "updates/install_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace updates {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::string narrow(std::wstring_view text) {
    std::string out;
    for (wchar_t c : text)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

TEST(UpdateSwapNames, NamesBesideTheProgram) {
    const auto names = swapNames(L"C:\\Games\\Sorvinta\\Sorvinta.exe", 4711);
    ASSERT_TRUE(names);
    EXPECT_EQ(names->fresh, L"C:\\Games\\Sorvinta\\Sorvinta.exe.4711.new");
    EXPECT_EQ(names->zone, L"C:\\Games\\Sorvinta\\Sorvinta.exe.4711.new:Zone.Identifier");
    EXPECT_EQ(names->backup, L"C:\\Games\\Sorvinta\\Sorvinta.exe.v1.23.0.old");
    EXPECT_EQ(names->commandLine, L"\"C:\\Games\\Sorvinta\\Sorvinta.exe\" --updated");
    EXPECT_EQ(names->directory, L"C:\\Games\\Sorvinta");
    EXPECT_EQ(names->rollbackMessage,
              L"Не удалось вернуть предыдущую версию. Закройте «Sorvinta» и "
              L"восстановите файл из копии\nC:\\Games\\Sorvinta\\Sorvinta.exe.v1.23.0.old");
    EXPECT_EQ(zoneMark.size(), 26u);
}

TEST(UpdateSwapNames, WorkingFolderKeepsADrivesRoot) {
    const struct {
        std::wstring_view exe;
        std::wstring_view folder;
    } cases[] = {
        {L"C:\\Sorvinta.exe", L"C:\\"},
        {L"D:\\Apps\\Sorvinta.exe", L"D:\\Apps"},
        {L"\\\\?\\C:\\Sorvinta.exe", L"\\\\?\\C:\\"},
        {L"\\\\server\\share\\Sorvinta.exe", L"\\\\server\\share"},
        {L"C:\\Апп\\Sorvinta.exe", L"C:\\Апп"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(programFolder(c.exe), c.folder) << narrow(c.exe);
}

TEST(UpdateSwapNames, PathLengthLimit) {
    const std::wstring tail = L"\\Sorvinta.exe";
    auto pathOf = [&](size_t length) { return L"C:" + std::wstring(length - 2 - tail.size(), L'a') + tail; };
    EXPECT_TRUE(swapNames(pathOf(211), 1));
    EXPECT_FALSE(swapNames(pathOf(212), 1));
    EXPECT_FALSE(swapNames(L"", 1));
    // The longest names still fit the system's 260 characters with the largest process id.
    const auto longest = swapNames(pathOf(211), 4294967295u);
    ASSERT_TRUE(longest);
    EXPECT_LT(longest->zone.size(), 260u);
    EXPECT_LT(longest->backup.size(), 260u);
}

const std::wstring exe = L"C:\\P\\Sorvinta.exe";
constexpr std::uint32_t pid = 77;
const Bytes oldProgram = bytes("MZ old program");
const Bytes newProgram = bytes("MZ new program, longer");
const Bytes other = bytes("someone else's");

// An in-memory folder with the platform's rules for the swap's calls: creating never overwrites,
// moving never replaces. A call can be refused by name ("move fresh>exe"), and the whole program
// can stop after a number of calls, as a killed process would.
struct Folder {
    std::map<std::wstring, Bytes> files;
    std::set<std::string> refused;
    int stopAfter = -1;
    int callCount = 0;
    std::vector<std::string> log;
    std::wstring startedWith, startedIn;

    struct Stop {};

    std::string nameOf(const std::wstring& path) const {
        static const std::map<std::wstring, std::string> names = {
            {exe, "exe"},
            {exe + L".77.new", "fresh"},
            {exe + L".77.new:Zone.Identifier", "zone"},
            {exe + L".v1.23.0.old", "backup"},
        };
        const auto found = names.find(path);
        return found == names.end() ? narrow(path) : found->second;
    }
    bool call(const std::string& what, bool done) {
        log.push_back(what);
        ++callCount;
        if (stopAfter >= 0 && callCount > stopAfter) throw Stop{};
        return done;
    }

    SwapCalls calls() {
        SwapCalls c;
        c.writeNew = [this](const std::wstring& path, std::span<const std::uint8_t> data) {
            const std::string what = "write " + nameOf(path);
            if (refused.count(what) || files.count(path)) return call(what, false);
            files[path] = Bytes(data.begin(), data.end());
            return call(what, true);
        };
        c.remove = [this](const std::wstring& path) {
            const std::string what = "remove " + nameOf(path);
            if (refused.count(what) || !files.erase(path)) return call(what, false);
            return call(what, true);
        };
        c.move = [this](const std::wstring& from, const std::wstring& to) {
            const std::string what = "move " + nameOf(from) + ">" + nameOf(to);
            if (refused.count(what) || !files.count(from) || files.count(to)) return call(what, false);
            files[to] = std::move(files[from]);
            files.erase(from);
            return call(what, true);
        };
        c.checkAndStart = [this](const std::wstring& path, std::span<const std::uint8_t> payload,
                                 const std::wstring& commandLine, const std::wstring& directory) {
            const auto found = files.find(path);
            if (refused.count("start") || found == files.end() ||
                found->second != Bytes(payload.begin(), payload.end()))
                return call("start", false);
            startedWith = commandLine;
            startedIn = directory;
            return call("start", true);
        };
        return c;
    }

    // exe, fresh and backup by what they hold; the zone mark is checked on its own.
    std::map<std::string, std::string> state() const {
        std::map<std::string, std::string> out;
        for (const auto& [path, data] : files) {
            const std::string name = nameOf(path);
            if (name == "zone") continue;
            out[name] = data == oldProgram   ? "old"
                        : data == newProgram ? "new"
                        : data == other      ? "other"
                                             : "?";
        }
        return out;
    }
};

InstallRequest downloaded(const Bytes& payload = newProgram) {
    InstallRequest request;
    request.finished = true;
    request.download = true;
    request.failed = false;
    request.payload = payload;
    request.verify = [] {};
    return request;
}

TEST(UpdateSwap, SuccessLeavesNewProgramAndBackupAndStartsIt) {
    Folder folder;
    folder.files[exe] = oldProgram;
    std::wstring message = L"untouched";
    EXPECT_TRUE(installWith(downloaded(), exe, pid, folder.calls(), message));
    EXPECT_EQ(message, L"untouched");
    EXPECT_EQ(folder.state(), (std::map<std::string, std::string>{{"exe", "new"}, {"backup", "old"}}));
    EXPECT_EQ(folder.files[exe + L".77.new:Zone.Identifier"], bytes(zoneMark));
    EXPECT_EQ(folder.startedWith, L"\"C:\\P\\Sorvinta.exe\" --updated");
    EXPECT_EQ(folder.startedIn, L"C:\\P");
    EXPECT_EQ(folder.log, (std::vector<std::string>{"write fresh", "write zone", "move exe>backup",
                                                    "move fresh>exe", "start"}));
}

TEST(UpdateSwap, EachFailureEndsWithItsMessageAndARunnableProgram) {
    const std::wstring rollback = swapNames(exe, pid)->rollbackMessage;
    using State = std::map<std::string, std::string>;
    const struct {
        const char* name;
        std::set<std::string> refused;
        std::map<std::wstring, Bytes> before;  // besides exe with the old program
        std::wstring message;
        State after;
    } cases[] = {
        {"new file not written", {"write fresh"}, {}, replaceFailedText, {{"exe", "old"}}},
        {"leftover new file stays untouched",
         {},
         {{exe + L".77.new", other}},
         replaceFailedText,
         {{"exe", "old"}, {"fresh", "other"}}},
        {"no zone stream", {"write zone"}, {}, zoneFailedText, {{"exe", "old"}}},
        {"leftover zone stream",
         {},
         {{exe + L".77.new:Zone.Identifier", other}},
         zoneFailedText,
         {{"exe", "old"}}},
        {"program not moved", {"move exe>backup"}, {}, replaceFailedText, {{"exe", "old"}}},
        {"an earlier backup is never replaced",
         {},
         {{exe + L".v1.23.0.old", other}},
         replaceFailedText,
         {{"exe", "old"}, {"backup", "other"}}},
        {"new file not put in place", {"move fresh>exe"}, {}, startFailedText, {{"exe", "old"}}},
        {"new program differs or does not start", {"start"}, {}, startFailedText, {{"exe", "old"}}},
        {"new file left after a rollback",
         {"start", "remove fresh"},
         {},
         startFailedText,
         {{"exe", "old"}, {"fresh", "new"}}},
        {"rollback after the new file stayed",
         {"move fresh>exe", "move backup>exe"},
         {},
         rollback,
         {{"backup", "old"}, {"fresh", "new"}}},
        {"rollback after start",
         {"start", "move backup>exe"},
         {},
         rollback,
         {{"backup", "old"}, {"fresh", "new"}}},
        // The new program cannot be moved back, so the backup is not moved over it.
        {"rollback blocked by the new program",
         {"start", "move exe>fresh"},
         {},
         rollback,
         {{"exe", "new"}, {"backup", "old"}}},
    };
    for (const auto& c : cases) {
        Folder folder;
        folder.files = c.before;
        folder.files[exe] = oldProgram;
        folder.refused = c.refused;
        std::wstring message;
        EXPECT_FALSE(installWith(downloaded(), exe, pid, folder.calls(), message)) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
        EXPECT_EQ(folder.state(), c.after) << c.name;
        if (c.before.count(exe + L".77.new:Zone.Identifier")) {
            EXPECT_EQ(folder.files[exe + L".77.new:Zone.Identifier"], other) << c.name;
        }
        EXPECT_TRUE(folder.startedWith.empty()) << c.name;
    }
}

TEST(UpdateSwap, RefusedBeforeAnyFileIsTouched) {
    auto with = [](auto change) {
        InstallRequest request = downloaded();
        change(request);
        return request;
    };
    const std::wstring tooLong = L"C:\\" + std::wstring(199, L'a') + L"\\Sorvinta.exe";  // 212
    const struct {
        const char* name;
        InstallRequest request;
        std::wstring exe;
        std::wstring message;
    } cases[] = {
        {"job not finished", with([](InstallRequest& r) { r.finished = false; }), exe, payloadFailure},
        {"check job", with([](InstallRequest& r) { r.download = false; }), exe, payloadFailure},
        {"job with an error", with([](InstallRequest& r) { r.failed = true; }), exe, payloadFailure},
        {"payload refused", with([](InstallRequest& r) {
             r.verify = [] { throw L"Эта версия уже установлена или устарела."; };
         }),
         exe, L"Эта версия уже установлена или устарела."},
        {"unexpected exception",
         with([](InstallRequest& r) { r.verify = [] { throw std::runtime_error("x"); }; }), exe,
         installErrorText},
        {"no program path", downloaded(), L"", pathTooLongText},
        {"program path too long", downloaded(), tooLong, pathTooLongText},
    };
    for (const auto& c : cases) {
        Folder folder;
        folder.files[c.exe] = oldProgram;
        std::wstring message;
        EXPECT_FALSE(installWith(c.request, c.exe, pid, folder.calls(), message)) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
        EXPECT_TRUE(folder.log.empty()) << c.name;
    }
}

// Whenever the process ends, a whole program sits under exe's name, or, between the two moves,
// under the backup and the new name.
TEST(UpdateSwap, StoppingAfterAnyCallLeavesACompleteProgram) {
    for (const bool startFails : {false, true}) {
        for (int stop = 0; stop < 12; ++stop) {
            Folder folder;
            folder.files[exe] = oldProgram;
            folder.stopAfter = stop;
            if (startFails) folder.refused = {"start"};
            std::wstring message;
            installWith(downloaded(), exe, pid, folder.calls(), message);
            const auto state = folder.state();
            const bool whole = state.count("exe") ? state.at("exe") != "?"
                                                  : state.count("backup") && state.at("backup") == "old" &&
                                                        state.count("fresh") && state.at("fresh") == "new";
            EXPECT_TRUE(whole) << "stopped after " << stop << " calls"
                               << (startFails ? ", start failing" : "");
        }
    }
}

TEST(UpdateSwap, UnexpectedExceptionInAFileCall) {
    Folder folder;
    folder.files[exe] = oldProgram;
    SwapCalls calls = folder.calls();
    calls.checkAndStart = [](auto&&...) -> bool { throw std::bad_alloc(); };
    std::wstring message;
    EXPECT_FALSE(installWith(downloaded(), exe, pid, calls, message));
    EXPECT_EQ(message, installErrorText);
}

}  // namespace
}  // namespace updates
