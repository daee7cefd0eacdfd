#include "tray/startup_rules.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tray {
namespace {

const std::wstring program = L"C:\\Program Files\\Sorvinta\\Sorvinta.exe";
const std::wstring programShort = L"C:\\PROGRA~1\\SORVIN~1\\SORVIN~1.EXE";
const std::wstring link = L"C:\\Startup\\Vexa Recorder.lnk";

// ASCII folding is enough for these names; the platform's own comparison is used under Wine.
bool sameIgnoringCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    return true;
}

PathForms formsWith(std::map<std::wstring, std::wstring> longForms) {
    return {sameIgnoringCase, [longForms](const std::wstring& path) -> std::optional<std::wstring> {
                const auto found = longForms.find(path);
                if (found == longForms.end()) return std::nullopt;
                return found->second;
            }};
}

std::string narrow(std::wstring_view text) {
    std::string out;
    for (wchar_t c : text)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

using Text = std::optional<std::wstring>;

ShortcutReading look(ShortcutFile file) {
    ShortcutReading reading;
    reading.file = file;
    return reading;
}

ShortcutReading linkWith(Text arguments, Text description, Text target) {
    ShortcutReading reading = look(ShortcutFile::file);
    reading.loaded = true;
    reading.arguments = std::move(arguments);
    reading.description = std::move(description);
    reading.target = std::move(target);
    return reading;
}

ShortcutReading ownFile(std::wstring target, std::wstring description = std::wstring(shortcutDescription)) {
    return linkWith(std::wstring(shortcutArguments), std::move(description), std::move(target));
}

TEST(ShortcutState, FromWhatTheFileSystemAndTheLinkGave) {
    const std::wstring tooLong = L"C:\\" + std::wstring(pathLimit - 7, L'a') + L".exe";
    const std::wstring longest = L"C:\\" + std::wstring(pathLimit - 8, L'a') + L".exe";
    ASSERT_EQ(tooLong.size(), pathLimit);
    const PathForms forms = formsWith({
        {programShort, program},
        {L"C:\\Old\\Sorvinta.exe", L"C:\\Old\\Sorvinta.exe"},
        {L"C:\\OLDCOP~1\\SORVIN~1.EXE", L"C:\\Old copy\\Sorvinta.exe"},
        {L"C:\\HUGE~1\\SORVIN~1.EXE", L"C:\\" + std::wstring(pathLimit, L'h') + L"\\Sorvinta.exe"},
    });
    struct Case {
        const char* what;
        std::wstring shortcutPath, programPath;
        ShortcutReading reading;
        int state;
    };
    const Case cases[] = {
        {"no Startup folder", L"", program, ownFile(program), shortcutUnknown},
        {"no program path", link, L"", ownFile(program), shortcutUnknown},
        {"program path of 260 characters", link, tooLong, ownFile(tooLong), shortcutUnknown},
        {"program path of 259 characters", link, longest, ownFile(longest), shortcutOn},
        {"nothing there", link, program, look(ShortcutFile::missing), shortcutAbsent},
        {"cannot be examined", link, program, look(ShortcutFile::unexaminable), shortcutUnknown},
        {"folder or reparse point", link, program, look(ShortcutFile::folder), shortcutForeign},
        {"not a shell link", link, program, look(ShortcutFile::file), shortcutForeign},
        {"arguments unreadable", link, program,
         linkWith(std::nullopt, std::wstring(shortcutDescription), program), shortcutForeign},
        {"description unreadable", link, program, linkWith(L"--tray", std::nullopt, program),
         shortcutForeign},
        {"arguments in other case", link, program,
         linkWith(L"--TRAY", std::wstring(shortcutDescription), program), shortcutForeign},
        {"more arguments", link, program,
         linkWith(L"--tray --updated", std::wstring(shortcutDescription), program), shortcutForeign},
        {"no arguments", link, program, linkWith(L"", L"", program), shortcutForeign},
        {"the user's description", link, program, ownFile(program, L"Мой ярлык"), shortcutForeign},
        {"description in other case", link, program, ownFile(program, L"SORVINTA — запуск в трее без записи"),
         shortcutForeign},
        {"older description", link, program, ownFile(program, std::wstring(olderShortcutDescription)),
         shortcutOn},
        {"target unreadable", link, program,
         linkWith(L"--tray", std::wstring(shortcutDescription), std::nullopt), shortcutForeign},
        {"this program", link, program, ownFile(program), shortcutOn},
        {"this program in other case", link, program, ownFile(L"c:\\program files\\SORVINTA\\sorvinta.EXE"),
         shortcutOn},
        {"this program's short path", link, program, ownFile(programShort), shortcutOn},
        {"an older copy", link, program, ownFile(L"C:\\Old\\Sorvinta.exe"), shortcutElsewhere},
        {"an older copy's short path", link, program, ownFile(L"C:\\OLDCOP~1\\SORVIN~1.EXE"),
         shortcutElsewhere},
        {"a file that is gone", link, program, ownFile(L"C:\\Gone\\Sorvinta.exe"), shortcutElsewhere},
        {"a long form too long to keep", link, program, ownFile(L"C:\\HUGE~1\\SORVIN~1.EXE"),
         shortcutElsewhere},
        {"an empty target", link, program, ownFile(L""), shortcutElsewhere},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shortcutStateOf(c.shortcutPath, c.programPath, c.reading, forms), c.state) << c.what;
}

TEST(ShortcutState, WorkingFolderKeepsTheLastSeparatorOfEitherKind) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {program, L"C:\\Program Files\\Sorvinta\\"},
        {L"C:/Tools/Sorvinta.exe", L"C:/Tools/"},
        {L"C:\\Tools/bin\\Sorvinta.exe", L"C:\\Tools/bin\\"},
        {L"\\\\server\\share\\Sorvinta.exe", L"\\\\server\\share\\"},
        {L"Sorvinta.exe", L""},
    };
    for (const auto& [path, folder] : cases)
        EXPECT_EQ(workingFolderOf(path), folder) << narrow(path);
}

// A Startup folder in memory: each written target reads back as the state the case gives it.
struct FakeStartup {
    std::map<std::wstring, int> readsBack;
    std::set<std::wstring> refused;
    std::optional<std::wstring> shortPath;
    std::map<std::wstring, std::wstring> longForms;

    std::vector<std::wstring> written;
    int removed = 0;
    bool present = false;

    AutostartSteps steps() {
        AutostartSteps steps;
        steps.create = [this](const std::wstring& target) {
            if (refused.count(target)) return false;
            written.push_back(target);
            present = true;
            return true;
        };
        steps.state = [this] {
            if (!present) return shortcutAbsent;
            const auto found = readsBack.find(written.back());
            return found == readsBack.end() ? shortcutAbsent : found->second;
        };
        steps.shortProgramPath = [this] { return shortPath; };
        steps.remove = [this] {
            ++removed;
            present = false;
        };
        steps.forms = formsWith(longForms);
        return steps;
    }
};

TEST(EnableAutostart, FallsBackToTheShortPathAndRemovesWhatDidNotTakeHold) {
    const std::map<std::wstring, std::wstring> shortIsProgram = {{programShort, program}};
    struct Case {
        const char* what;
        std::map<std::wstring, int> readsBack;
        std::set<std::wstring> refused;
        std::optional<std::wstring> shortPath;
        std::map<std::wstring, std::wstring> longForms;
        bool result;
        std::vector<std::wstring> written;
        bool removed;
    };
    const Case cases[] = {
        {"cannot write", {}, {program}, programShort, shortIsProgram, false, {}, false},
        {"reads back on", {{program, shortcutOn}}, {}, programShort, shortIsProgram, true, {program}, false},
        {"short path reads back on",
         {{program, shortcutElsewhere}, {programShort, shortcutOn}},
         {},
         programShort,
         shortIsProgram,
         true,
         {program, programShort},
         false},
        {"no short path",
         {{program, shortcutElsewhere}},
         {},
         std::nullopt,
         shortIsProgram,
         false,
         {program},
         true},
        {"short path is the long one",
         {{program, shortcutElsewhere}},
         {},
         L"c:\\program files\\sorvinta\\sorvinta.exe",
         {},
         false,
         {program},
         true},
        {"short path names another file",
         {{program, shortcutElsewhere}, {programShort, shortcutOn}},
         {},
         programShort,
         {{programShort, L"C:\\Other\\Sorvinta.exe"}},
         false,
         {program},
         true},
        {"short path has no long form",
         {{program, shortcutElsewhere}, {programShort, shortcutOn}},
         {},
         programShort,
         {},
         false,
         {program},
         true},
        {"short path too long",
         {{program, shortcutElsewhere}},
         {},
         std::wstring(pathLimit, L'S'),
         {{std::wstring(pathLimit, L'S'), program}},
         false,
         {program},
         true},
        {"short path cannot be written",
         {{program, shortcutElsewhere}},
         {programShort},
         programShort,
         shortIsProgram,
         false,
         {program},
         true},
        {"short path reads back elsewhere too",
         {{program, shortcutElsewhere}, {programShort, shortcutElsewhere}},
         {},
         programShort,
         shortIsProgram,
         false,
         {program, programShort},
         true},
        {"short path reads back as foreign",
         {{program, shortcutElsewhere}, {programShort, shortcutForeign}},
         {},
         programShort,
         shortIsProgram,
         false,
         {program, programShort},
         true},
        {"written file reads back as foreign",
         {{program, shortcutForeign}},
         {},
         programShort,
         shortIsProgram,
         false,
         {program},
         true},
        {"written file cannot be examined",
         {{program, shortcutUnknown}},
         {},
         programShort,
         shortIsProgram,
         false,
         {program},
         true},
        {"written file is gone",
         {{program, shortcutAbsent}},
         {},
         programShort,
         shortIsProgram,
         false,
         {program},
         false},
    };
    for (const Case& c : cases) {
        FakeStartup startup;
        startup.readsBack = c.readsBack;
        startup.refused = c.refused;
        startup.shortPath = c.shortPath;
        startup.longForms = c.longForms;
        EXPECT_EQ(enableAutostartWith(program, startup.steps()), c.result) << c.what;
        EXPECT_EQ(startup.written, c.written) << c.what;
        EXPECT_EQ(startup.removed, c.removed ? 1 : 0) << c.what;
    }
}

}  // namespace
}  // namespace tray
