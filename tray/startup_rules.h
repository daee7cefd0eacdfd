#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The start-up shortcut's decisions on plain values: which "Vexa Recorder.lnk" is the program's
// own, what the Startup folder's entry means for the autostart switch, and how switching on
// falls back to the program's short path.
namespace tray {

inline constexpr std::wstring_view shortcutName = L"Vexa Recorder.lnk";
inline constexpr std::wstring_view shortcutArguments = L"--tray";
// Only the first is written; shortcuts of the older name still count as the program's own.
inline constexpr std::wstring_view shortcutDescription = L"Sorvinta — запуск в трее без записи";
inline constexpr std::wstring_view olderShortcutDescription = L"Векса — запуск в трее без записи";

// Paths from this length on do not fit the shell's buffers.
inline constexpr size_t pathLimit = 260;

// The states of the shortcut; autostart is on only at shortcutOn.
inline constexpr int shortcutAbsent = 0;
inline constexpr int shortcutOn = 1;
inline constexpr int shortcutElsewhere = 2;  // the program's own, for another file
inline constexpr int shortcutForeign = 3;    // anything else holds the name
inline constexpr int shortcutUnknown = 4;    // cannot tell

inline constexpr std::wstring_view autostartCaption = L"Sorvinta — автозапуск";
inline constexpr std::wstring_view foreignShortcutText =
    L"В папке автозагрузки уже есть другой файл Vexa Recorder.lnk. Он оставлен без изменений.";
inline constexpr std::wstring_view unavailableText =
    L"Папка автозагрузки недоступна или путь к программе слишком длинный.";
inline constexpr std::wstring_view toggleFailedText =
    L"Не удалось изменить автозапуск. Проверьте права доступа к папке автозагрузки Windows.";

bool isOwnShortcut(std::wstring_view arguments, std::wstring_view description);

// The shortcut's working directory: the program's folder with its trailing separator.
std::wstring workingFolderOf(std::wstring_view programPath);

// What the file system's look at the shortcut path gave.
enum class ShortcutFile {
    missing,       // neither the file nor its folder was found
    unexaminable,  // its attributes could not be read for another reason
    folder,        // a directory or a reparse point
    file,
};

// What the shell link read from the file; a property is none when it could not be read.
struct ShortcutReading {
    ShortcutFile file = ShortcutFile::missing;
    bool loaded = false;
    std::optional<std::wstring> arguments;
    std::optional<std::wstring> description;
    std::optional<std::wstring> target;  // raw, not resolved
};

// The file system's view of names, which the platform supplies.
struct PathForms {
    // Whether two paths are equal ignoring case.
    std::function<bool(std::wstring_view, std::wstring_view)> same;
    // The long form of a path; none when it cannot be had or is too long.
    std::function<std::optional<std::wstring>(const std::wstring&)> longForm;
};

int shortcutStateOf(std::wstring_view shortcutPath, std::wstring_view programPath,
                    const ShortcutReading& reading, const PathForms& forms);

// The steps of switching autostart on, each one system call or a look at the shortcut.
struct AutostartSteps {
    std::function<bool(const std::wstring& target)> create;
    std::function<int()> state;
    // The program's short path; none when it cannot be had or does not fit.
    std::function<std::optional<std::wstring>()> shortProgramPath;
    std::function<void()> remove;
    PathForms forms;
};

// Writes the shortcut for the program's long path, then for its short one when the long one
// does not read back. A shortcut written here that is not on at the end is removed again, so
// the program's own file is never left to be taken for someone else's.
bool enableAutostartWith(const std::wstring& programPath, const AutostartSteps& steps);

}  // namespace tray
