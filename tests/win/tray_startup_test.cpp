#include "common/com_ptr.h"
#include "common/handle.h"
#include "common/wide.h"
#include "host_shell.h"
#include "temp_folder.h"
#include "tests/win/test_windows.h"
#include "tray/startup_shortcut.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <shlobj.h>
#include <shobjidl.h>

// Every shortcut here lives in a throw-away folder: the prefix's own Startup folder is run by
// wineboot.
namespace tray {
namespace {

using vexa::test::windowText;

std::string narrow(std::wstring_view text) {
    std::string out;
    for (wchar_t c : text)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

std::string bytesOf(const std::wstring& path) {
    vexa::UniqueFile file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return "(unreadable)";
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    return bytes;
}

void writeBytes(const std::wstring& path, const std::string& bytes) {
    vexa::UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(file) << narrow(path);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), bytes.data(), DWORD(bytes.size()), &written, nullptr));
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

struct LinkProperties {
    std::wstring target, arguments, description, workingDirectory, iconPath;
    int iconIndex = -1;
};

std::optional<LinkProperties> readLink(const std::wstring& path) {
    vexa::ComPtr<IShellLinkW> link;
    vexa::ComPtr<IPersistFile> file;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(link.put()))) ||
        FAILED(link.as(file)) || FAILED(file->Load(path.c_str(), STGM_READ)))
        return std::nullopt;
    wchar_t text[MAX_PATH] = {};
    LinkProperties properties;
    link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
    properties.target = text;
    link->GetArguments(text, MAX_PATH);
    properties.arguments = text;
    link->GetDescription(text, MAX_PATH);
    properties.description = text;
    link->GetWorkingDirectory(text, MAX_PATH);
    properties.workingDirectory = text;
    link->GetIconLocation(text, MAX_PATH, &properties.iconIndex);
    properties.iconPath = text;
    return properties;
}

// A shortcut as the user (or an older version) might have made it.
void writeLink(const std::wstring& path, const std::wstring& target, const std::wstring& arguments,
               const std::wstring& description) {
    vexa::ComPtr<IShellLinkW> link;
    vexa::ComPtr<IPersistFile> file;
    ASSERT_HRESULT_SUCCEEDED(
        CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(link.put())));
    ASSERT_HRESULT_SUCCEEDED(link.as(file));
    ASSERT_HRESULT_SUCCEEDED(link->SetPath(target.c_str()));
    ASSERT_HRESULT_SUCCEEDED(link->SetArguments(arguments.c_str()));
    ASSERT_HRESULT_SUCCEEDED(link->SetDescription(description.c_str()));
    ASSERT_HRESULT_SUCCEEDED(file->Save(path.c_str(), TRUE));
}

std::wstring shortPathOf(const std::wstring& path) {
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

const std::wstring own(shortcutDescription);
const std::wstring older(olderShortcutDescription);

// A program folder and a Startup folder of its own for one case.
class Place {
public:
    explicit Place(const std::wstring& programName = L"Sorvinta.exe") {
        CreateDirectoryW(folder_.file(L"Programs").c_str(), nullptr);
        CreateDirectoryW(folder_.file(L"Startup").c_str(), nullptr);
        shortcut.program = folder_.file(L"Programs\\" + programName);
        shortcut.path = folder_.file(L"Startup\\Vexa Recorder.lnk");
        writeBytes(shortcut.program, "MZ");
    }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place() {
        // The temporary folder's removal would follow the link into its target.
        if (!symlink_.empty()) vexa::runHostShell("rm -f '" + symlink_ + "'", folder_.file(L"rm.status"));
    }

    std::wstring file(const std::wstring& name) const { return folder_.file(name); }

    // A Unix directory symlink made from the host's side, as Wine cannot make one.
    bool linkFolder(const std::wstring& link, const std::wstring& target) {
        const std::string from = vexa::unixPathOf(target), to = vexa::unixPathOf(link);
        if (from.empty() || to.empty()) return false;
        if (vexa::runHostShell("ln -s '" + from + "' '" + to + "'", folder_.file(L"ln.status")) != 0)
            return false;
        symlink_ = to;
        return true;
    }

    StartupShortcut shortcut;
    // A handle that keeps others from writing the file, as an open program would.
    vexa::UniqueFile held;

private:
    vexa::TempFolder folder_;
    std::string symlink_;
};

// What the switch told the user and when it asked for a refresh, in order.
struct Seen {
    std::vector<std::wstring> events;
    AutostartHost host() {
        AutostartHost host;
        host.refresh = [this] { events.push_back(L"refresh"); };
        host.warn = [this](std::wstring_view text) { events.push_back(L"warn: " + std::wstring(text)); };
        return host;
    }
};

std::vector<std::wstring> warned(std::wstring_view text) {
    return {L"warn: " + std::wstring(text), L"refresh"};
}
const std::vector<std::wstring> refreshed = {L"refresh"};

TEST(StartupShortcut, WrittenShortcutStartsTheProgramHiddenFromItsFolder) {
    const vexa::ComApartment com(COINIT_APARTMENTTHREADED);
    Place place;
    ASSERT_TRUE(createStartupShortcut(place.shortcut, place.shortcut.program));
    const std::optional<LinkProperties> link = readLink(place.shortcut.path);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->target, place.shortcut.program);
    EXPECT_EQ(link->arguments, L"--tray");
    EXPECT_EQ(link->description, L"Sorvinta — запуск в трее без записи");
    EXPECT_EQ(link->workingDirectory, place.file(L"Programs\\"));
    EXPECT_EQ(link->iconPath, place.shortcut.program);
    EXPECT_EQ(link->iconIndex, 0);
    EXPECT_EQ(shortcutState(place.shortcut), shortcutOn);

    // Written for another file, it still carries this program's icon and folder.
    const std::wstring other = place.file(L"Sorvinta-old.exe");
    writeBytes(other, "MZ");
    ASSERT_TRUE(createStartupShortcut(place.shortcut, other));
    const std::optional<LinkProperties> relinked = readLink(place.shortcut.path);
    ASSERT_TRUE(relinked);
    EXPECT_EQ(relinked->target, other);
    EXPECT_EQ(relinked->iconPath, place.shortcut.program);
    EXPECT_EQ(relinked->workingDirectory, place.file(L"Programs\\"));
    EXPECT_EQ(shortcutState(place.shortcut), shortcutElsewhere);
}

struct ToggleCase {
    const char* what;
    // Puts whatever the case needs at (or in place of) the shortcut path; false if it could not.
    std::function<bool(Place&)> arrange;
    int before;
    std::vector<std::wstring> events;
    int after;
    // What must hold afterwards, beyond the state.
    std::function<void(Place&, const char* what)> afterwards;
};

void run(const ToggleCase& c) {
    Place place;
    ASSERT_TRUE(c.arrange(place)) << c.what;
    const bool wasFile = exists(place.shortcut.path) &&
                         !(GetFileAttributesW(place.shortcut.path.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    const std::string bytes = wasFile ? bytesOf(place.shortcut.path) : "";
    const DWORD attributes = GetFileAttributesW(place.shortcut.path.c_str());

    EXPECT_EQ(shortcutState(place.shortcut), c.before) << c.what;
    Seen seen;
    int autostartState = -1;
    toggleAutostart(place.shortcut, autostartState, seen.host());
    EXPECT_EQ(autostartState, c.after) << c.what;
    EXPECT_EQ(shortcutState(place.shortcut), c.after) << c.what;
    EXPECT_EQ(seen.events, c.events) << c.what;
    // Whatever the switch refused to change is left exactly as it was.
    if (c.events != refreshed) {
        EXPECT_EQ(GetFileAttributesW(place.shortcut.path.c_str()), attributes) << c.what;
        if (wasFile) {
            EXPECT_EQ(bytesOf(place.shortcut.path), bytes) << c.what;
        }
    }
    if (c.afterwards) c.afterwards(place, c.what);
}

void targetsProgram(Place& place, const char* what) {
    const std::optional<LinkProperties> link = readLink(place.shortcut.path);
    ASSERT_TRUE(link) << what;
    EXPECT_EQ(link->target, place.shortcut.program) << what;
    EXPECT_EQ(link->description, own) << what;
}

void gone(Place& place, const char* what) {
    EXPECT_FALSE(exists(place.shortcut.path)) << what;
}

TEST(StartupShortcut, ToggleSwitchesTheProgramsOwnShortcutAndLeavesAnythingElse) {
    const vexa::ComApartment com(COINIT_APARTMENTTHREADED);
    const ToggleCase cases[] = {
        {"nothing there", [](Place&) { return true; }, shortcutAbsent, refreshed, shortcutOn, targetsProgram},
        {"own shortcut", [](Place& p) { return createStartupShortcut(p.shortcut, p.shortcut.program); },
         shortcutOn, refreshed, shortcutAbsent, gone},
        {"older description",
         [](Place& p) {
             writeLink(p.shortcut.path, p.shortcut.program, L"--tray", older);
             return exists(p.shortcut.path);
         },
         shortcutOn, refreshed, shortcutAbsent, gone},
        {"own shortcut by the program's short path",
         [](Place& p) {
             const std::wstring shortPath = shortPathOf(p.shortcut.program);
             return !shortPath.empty() && shortPath != p.shortcut.program &&
                    createStartupShortcut(p.shortcut, shortPath);
         },
         shortcutOn, refreshed, shortcutAbsent, gone},
        {"own shortcut for an older copy",
         [](Place& p) {
             writeBytes(p.file(L"Sorvinta 1.22.exe"), "MZ");
             writeLink(p.shortcut.path, p.file(L"Sorvinta 1.22.exe"), L"--tray", older);
             return exists(p.shortcut.path);
         },
         shortcutElsewhere, refreshed, shortcutOn, targetsProgram},
        {"own shortcut for a file that is gone",
         [](Place& p) { return createStartupShortcut(p.shortcut, p.file(L"Удалённая\\Sorvinta.exe")); },
         shortcutElsewhere, refreshed, shortcutOn, targetsProgram},
        {"the user's shortcut to the program",
         [](Place& p) {
             writeLink(p.shortcut.path, p.shortcut.program, L"--tray", L"Мой ярлык");
             return exists(p.shortcut.path);
         },
         shortcutForeign, warned(foreignShortcutText), shortcutForeign, nullptr},
        {"arguments in other case",
         [](Place& p) {
             writeLink(p.shortcut.path, p.shortcut.program, L"--TRAY", own);
             return exists(p.shortcut.path);
         },
         shortcutForeign, warned(foreignShortcutText), shortcutForeign, nullptr},
        {"more arguments",
         [](Place& p) {
             writeLink(p.shortcut.path, p.shortcut.program, L"--tray --updated", own);
             return exists(p.shortcut.path);
         },
         shortcutForeign, warned(foreignShortcutText), shortcutForeign, nullptr},
        {"a file that is no shortcut",
         [](Place& p) {
             static const char junk[] = "\x4c\0\0\0junk that is not a shell link";
             writeBytes(p.shortcut.path, std::string(junk, sizeof junk - 1));
             return true;
         },
         shortcutForeign, warned(foreignShortcutText), shortcutForeign, nullptr},
        {"an empty file",
         [](Place& p) {
             writeBytes(p.shortcut.path, "");
             return true;
         },
         shortcutForeign, warned(foreignShortcutText), shortcutForeign, nullptr},
        {"a folder of that name",
         [](Place& p) {
             return CreateDirectoryW(p.shortcut.path.c_str(), nullptr) &&
                    createStartupShortcut({p.shortcut.path + L"\\inside.lnk", p.shortcut.program},
                                          p.shortcut.program);
         },
         shortcutForeign, warned(foreignShortcutText), shortcutForeign,
         [](Place& p, const char* what) { EXPECT_TRUE(exists(p.shortcut.path + L"\\inside.lnk")) << what; }},
        {"a directory symlink of that name",
         [](Place& p) {
             CreateDirectoryW(p.file(L"Elsewhere").c_str(), nullptr);
             writeBytes(p.file(L"Elsewhere\\keep.txt"), "keep");
             return p.linkFolder(p.shortcut.path, p.file(L"Elsewhere")) &&
                    (GetFileAttributesW(p.shortcut.path.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
         },
         shortcutForeign, warned(foreignShortcutText), shortcutForeign,
         [](Place& p, const char* what) {
             EXPECT_EQ(bytesOf(p.file(L"Elsewhere\\keep.txt")), "keep") << what;
         }},
    };
    for (const ToggleCase& c : cases)
        run(c);
}

TEST(StartupShortcut, ToggleTellsWhenItCannotLookOrCannotChange) {
    const vexa::ComApartment com(COINIT_APARTMENTTHREADED);
    const ToggleCase cases[] = {
        {"no Startup folder",
         [](Place& p) {
             p.shortcut.path.clear();
             return true;
         },
         shortcutUnknown, warned(unavailableText), shortcutUnknown, nullptr},
        {"no program path",
         [](Place& p) {
             p.shortcut.program.clear();
             return true;
         },
         shortcutUnknown, warned(unavailableText), shortcutUnknown, gone},
        {"a program path of 260 characters",
         [](Place& p) {
             p.shortcut.program = L"C:\\" + std::wstring(pathLimit - 7, L'p') + L".exe";
             return p.shortcut.program.size() == pathLimit;
         },
         shortcutUnknown, warned(unavailableText), shortcutUnknown, gone},
        {"a shortcut path that cannot be examined",
         [](Place& p) {
             p.shortcut.path = p.file(L"Start<up\\Vexa Recorder.lnk");
             return true;
         },
         shortcutUnknown, warned(unavailableText), shortcutUnknown, nullptr},
        {"a Startup folder that is not there",
         [](Place& p) {
             p.shortcut.path = p.file(L"Missing\\Vexa Recorder.lnk");
             return true;
         },
         shortcutAbsent, warned(toggleFailedText), shortcutAbsent,
         [](Place& p, const char* what) { EXPECT_FALSE(exists(p.file(L"Missing"))) << what; }},
        {"an own shortcut that cannot be deleted",
         [](Place& p) {
             return createStartupShortcut(p.shortcut, p.shortcut.program) &&
                    SetFileAttributesW(p.shortcut.path.c_str(), FILE_ATTRIBUTE_READONLY);
         },
         shortcutOn, warned(toggleFailedText), shortcutOn,
         [](Place& p, const char*) { SetFileAttributesW(p.shortcut.path.c_str(), FILE_ATTRIBUTE_NORMAL); }},
        {"an older copy's shortcut that cannot be replaced",
         [](Place& p) {
             writeBytes(p.file(L"Sorvinta 1.22.exe"), "MZ");
             writeLink(p.shortcut.path, p.file(L"Sorvinta 1.22.exe"), L"--tray", own);
             p.held.reset(CreateFileW(p.shortcut.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
             return bool(p.held);
         },
         shortcutElsewhere, warned(toggleFailedText), shortcutElsewhere,
         [](Place& p, const char* what) {
             p.held.reset();
             const std::optional<LinkProperties> link = readLink(p.shortcut.path);
             ASSERT_TRUE(link) << what;
             EXPECT_EQ(link->target, p.file(L"Sorvinta 1.22.exe")) << what;
         }},
    };
    for (const ToggleCase& c : cases)
        run(c);
}

// Wine's shell links keep their paths in the ANSI code page, so a Cyrillic name does not read
// back: the case the short path is for.
TEST(StartupShortcut, ProgramWhoseNameTheLinkCannotKeepIsStartedByItsShortPath) {
    const vexa::ComApartment com(COINIT_APARTMENTTHREADED);
    Place place(L"Запись экрана.exe");
    ASSERT_TRUE(createStartupShortcut(place.shortcut, place.shortcut.program));
    if (shortcutState(place.shortcut) == shortcutOn) GTEST_SKIP() << "this shell keeps the long name";
    ASSERT_TRUE(DeleteFileW(place.shortcut.path.c_str()));

    const std::wstring shortPath = shortPathOf(place.shortcut.program);
    ASSERT_FALSE(shortPath.empty());
    ASSERT_NE(shortPath, place.shortcut.program);
    Seen seen;
    int autostartState = -1;
    toggleAutostart(place.shortcut, autostartState, seen.host());
    EXPECT_EQ(seen.events, refreshed);
    EXPECT_EQ(autostartState, shortcutOn);
    const std::optional<LinkProperties> link = readLink(place.shortcut.path);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->target, shortPath);
    EXPECT_EQ(link->arguments, L"--tray");

    toggleAutostart(place.shortcut, autostartState, seen.host());
    EXPECT_EQ(autostartState, shortcutAbsent);
    EXPECT_FALSE(exists(place.shortcut.path));
}

TEST(StartupShortcut, ShortcutThatDoesNotReadBackAsOnIsRemovedAgain) {
    const vexa::ComApartment com(COINIT_APARTMENTTHREADED);
    Place place(L"Запись экрана.exe");
    // Without the file there is no short path to fall back on.
    ASSERT_TRUE(DeleteFileW(place.shortcut.program.c_str()));
    Seen seen;
    int autostartState = -1;
    toggleAutostart(place.shortcut, autostartState, seen.host());
    if (autostartState == shortcutOn) GTEST_SKIP() << "this shell keeps the long name";
    EXPECT_EQ(seen.events, warned(toggleFailedText));
    EXPECT_EQ(autostartState, shortcutAbsent);
    EXPECT_FALSE(exists(place.shortcut.path));
}

// The Startup folder as the shell's user folders name it, put back at scope end.
class StartupFolderSetting {
public:
    StartupFolderSetting()
        : key_(vexa::openRegistryKey(
              HKEY_CURRENT_USER,
              L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
              KEY_QUERY_VALUE | KEY_SET_VALUE)) {
        DWORD size = sizeof saved_;
        had_ = key_ && RegQueryValueExW(key_.get(), L"Startup", nullptr, &type_,
                                        reinterpret_cast<BYTE*>(saved_), &size) == ERROR_SUCCESS;
        size_ = size;
    }
    StartupFolderSetting(const StartupFolderSetting&) = delete;
    StartupFolderSetting& operator=(const StartupFolderSetting&) = delete;
    ~StartupFolderSetting() {
        if (had_)
            RegSetValueExW(key_.get(), L"Startup", 0, type_, reinterpret_cast<const BYTE*>(saved_), size_);
        else if (key_)
            RegDeleteValueW(key_.get(), L"Startup");
    }
    bool set(const std::wstring& folder) {
        return key_ && RegSetValueExW(key_.get(), L"Startup", 0, REG_EXPAND_SZ,
                                      reinterpret_cast<const BYTE*>(folder.c_str()),
                                      DWORD((folder.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }

private:
    vexa::UniqueRegistryKey key_;
    bool had_ = false;
    DWORD type_ = REG_EXPAND_SZ;
    DWORD size_ = 0;
    wchar_t saved_[1024] = {};
};

TEST(StartupShortcut, StartupFolderThatCannotBeMadeLeavesNoShortcutPath) {
    const vexa::ComApartment com(COINIT_APARTMENTTHREADED);
    const std::wstring usual = startupShortcutLocation();
    ASSERT_TRUE(vexa::endsWith(usual, L"\\Vexa Recorder.lnk")) << narrow(usual);

    Place place;
    {
        StartupFolderSetting setting;
        // A folder below a file can never be made.
        ASSERT_TRUE(setting.set(place.shortcut.program + L"\\Startup"));
        place.shortcut.path = startupShortcutLocation();
        EXPECT_EQ(place.shortcut.path, L"");
    }
    EXPECT_EQ(startupShortcutLocation(), usual);

    Seen seen;
    int autostartState = -1;
    toggleAutostart(place.shortcut, autostartState, seen.host());
    EXPECT_EQ(seen.events, warned(unavailableText));
    EXPECT_EQ(autostartState, shortcutUnknown);
    EXPECT_EQ(bytesOf(place.shortcut.program), "MZ");
}

TEST(StartupShortcut, WarningIsAMessageBoxWithTheAutostartCaption) {
    const vexa::ComApartment com(COINIT_APARTMENTTHREADED);
    Place place;
    writeLink(place.shortcut.path, place.shortcut.program, L"--tray", L"Мой ярлык");

    // The user reads the box and answers it from a thread of its own.
    const DWORD uiThread = GetCurrentThreadId();
    std::wstring seenBox;
    std::thread user([&] {
        const ULONGLONG end = GetTickCount64() + 10'000;
        while (GetTickCount64() < end) {
            HWND box = nullptr;
            EnumThreadWindows(
                uiThread,
                [](HWND window, LPARAM found) {
                    wchar_t name[16] = {};
                    GetClassNameW(window, name, 16);
                    if (!IsWindowVisible(window) || std::wstring(name) != L"#32770") return TRUE;
                    *reinterpret_cast<HWND*>(found) = window;
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&box));
            if (box) {
                seenBox = windowText(box) + L": " + windowText(GetDlgItem(box, 0xFFFF));
                PostMessageW(box, WM_COMMAND, IDOK, 0);
                return;
            }
            Sleep(20);
        }
    });
    int refreshes = 0;
    int autostartState = -1;
    AutostartHost host;
    host.refresh = [&] { refreshes += seenBox.empty() ? 100 : 1; };
    toggleAutostart(place.shortcut, autostartState, host);
    user.join();
    EXPECT_EQ(seenBox,
              L"Sorvinta — автозапуск: В папке автозагрузки уже есть другой файл Vexa Recorder.lnk. Он "
              L"оставлен без изменений.");
    EXPECT_EQ(refreshes, 1) << "one refresh, after the box";
    EXPECT_EQ(autostartState, shortcutForeign);
}

}  // namespace
}  // namespace tray
