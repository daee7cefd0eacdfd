#include "tray/startup_rules.h"

namespace tray {

bool isOwnShortcut(std::wstring_view arguments, std::wstring_view description) {
    return arguments == shortcutArguments &&
           (description == shortcutDescription || description == olderShortcutDescription);
}

std::wstring workingFolderOf(std::wstring_view programPath) {
    const size_t separator = programPath.find_last_of(L"\\/");
    if (separator == std::wstring_view::npos) return {};
    return std::wstring(programPath.substr(0, separator + 1));
}

int shortcutStateOf(std::wstring_view shortcutPath, std::wstring_view programPath,
                    const ShortcutReading& reading, const PathForms& forms) {
    if (shortcutPath.empty() || programPath.empty() || programPath.size() >= pathLimit)
        return shortcutUnknown;
    switch (reading.file) {
    case ShortcutFile::missing:
        return shortcutAbsent;
    case ShortcutFile::unexaminable:
        return shortcutUnknown;
    case ShortcutFile::folder:
        return shortcutForeign;
    case ShortcutFile::file:
        break;
    }
    if (!reading.loaded || !reading.arguments || !reading.description ||
        !isOwnShortcut(*reading.arguments, *reading.description) || !reading.target)
        return shortcutForeign;
    if (forms.same(*reading.target, programPath)) return shortcutOn;
    const std::optional<std::wstring> longTarget = forms.longForm(*reading.target);
    if (!longTarget || longTarget->size() >= pathLimit) return shortcutElsewhere;
    return forms.same(*longTarget, programPath) ? shortcutOn : shortcutElsewhere;
}

namespace {

// The short path is worth a second shortcut only when it is another name for this program.
bool shortPathNamesProgram(const std::wstring& programPath, const std::optional<std::wstring>& shortPath,
                           const PathForms& forms) {
    if (!shortPath || shortPath->empty() || shortPath->size() >= pathLimit) return false;
    if (forms.same(*shortPath, programPath)) return false;
    const std::optional<std::wstring> longPath = forms.longForm(*shortPath);
    return longPath && forms.same(*longPath, programPath);
}

}  // namespace

bool enableAutostartWith(const std::wstring& programPath, const AutostartSteps& steps) {
    if (!steps.create(programPath)) return false;
    int state = steps.state();
    if (state == shortcutOn) return true;
    if (state == shortcutElsewhere) {
        const std::optional<std::wstring> shortPath = steps.shortProgramPath();
        if (shortPathNamesProgram(programPath, shortPath, steps.forms) && steps.create(*shortPath)) {
            state = steps.state();
            if (state == shortcutOn) return true;
        }
    }
    if (state != shortcutAbsent) steps.remove();
    return false;
}

}  // namespace tray
