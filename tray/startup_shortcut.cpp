#include "tray/startup_shortcut.h"

#include "common/com_ptr.h"
#include "common/handle.h"

#include <shlobj.h>
#include <shobjidl.h>

namespace tray {
namespace {

ShortcutReading readShortcut(const std::wstring& path) {
    ShortcutReading reading;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        reading.file = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                           ? ShortcutFile::missing
                           : ShortcutFile::unexaminable;
        return reading;
    }
    // A reparse point may lead anywhere; its target is not ours to load or replace.
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
        reading.file = ShortcutFile::folder;
        return reading;
    }
    reading.file = ShortcutFile::file;

    vexa::ComPtr<IShellLinkW> link;
    vexa::ComPtr<IPersistFile> file;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(link.put()))) ||
        FAILED(link.as(file)) || FAILED(file->Load(path.c_str(), STGM_READ)))
        return reading;
    reading.loaded = true;

    wchar_t text[256] = {};
    if (SUCCEEDED(link->GetArguments(text, 256))) reading.arguments = text;
    text[0] = L'\0';
    if (SUCCEEDED(link->GetDescription(text, 256))) reading.description = text;
    wchar_t target[MAX_PATH] = {};
    if (SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH))) reading.target = target;
    return reading;
}

PathForms systemPathForms() {
    return {
        [](std::wstring_view a, std::wstring_view b) {
            return CompareStringOrdinal(a.data(), int(a.size()), b.data(), int(b.size()), TRUE) == CSTR_EQUAL;
        },
        [](const std::wstring& path) -> std::optional<std::wstring> {
            wchar_t buffer[MAX_PATH];
            const DWORD length = GetLongPathNameW(path.c_str(), buffer, MAX_PATH);
            if (length == 0 || length >= MAX_PATH) return std::nullopt;
            return std::wstring(buffer, length);
        },
    };
}

void warn(const AutostartHost& host, std::wstring_view text) {
    if (host.warn) {
        host.warn(text);
    } else {
        MessageBoxW(host.owner, std::wstring(text).c_str(), std::wstring(autostartCaption).c_str(),
                    MB_OK | MB_ICONWARNING);
    }
    if (host.refresh) host.refresh();
}

}  // namespace

std::wstring startupShortcutLocation() {
    vexa::UniqueCoTaskString folder;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_Startup, KF_FLAG_CREATE, nullptr, folder.put())) || !folder)
        return {};
    return std::wstring(folder.get()) + L"\\" + std::wstring(shortcutName);
}

int shortcutState(const StartupShortcut& shortcut) {
    ShortcutReading reading;
    if (!shortcut.path.empty() && !shortcut.program.empty()) reading = readShortcut(shortcut.path);
    return shortcutStateOf(shortcut.path, shortcut.program, reading, systemPathForms());
}

bool createStartupShortcut(const StartupShortcut& shortcut, const std::wstring& target) {
    vexa::ComPtr<IShellLinkW> link;
    vexa::ComPtr<IPersistFile> file;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(link.put()))) ||
        FAILED(link.as(file)))
        return false;
    const std::wstring arguments(shortcutArguments);
    const std::wstring description(shortcutDescription);
    if (FAILED(link->SetPath(target.c_str())) || FAILED(link->SetArguments(arguments.c_str())) ||
        FAILED(link->SetWorkingDirectory(workingFolderOf(shortcut.program).c_str())) ||
        FAILED(link->SetDescription(description.c_str())) ||
        FAILED(link->SetIconLocation(shortcut.program.c_str(), 0)))
        return false;
    return SUCCEEDED(file->Save(shortcut.path.c_str(), TRUE));
}

bool enableAutostart(const StartupShortcut& shortcut) {
    AutostartSteps steps;
    steps.create = [&](const std::wstring& target) { return createStartupShortcut(shortcut, target); };
    steps.state = [&] { return shortcutState(shortcut); };
    steps.shortProgramPath = [&]() -> std::optional<std::wstring> {
        wchar_t buffer[MAX_PATH];
        const DWORD length = GetShortPathNameW(shortcut.program.c_str(), buffer, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return std::nullopt;
        return std::wstring(buffer, length);
    };
    steps.remove = [&] { DeleteFileW(shortcut.path.c_str()); };
    steps.forms = systemPathForms();
    return enableAutostartWith(shortcut.program, steps);
}

void toggleAutostart(const StartupShortcut& shortcut, int& autostartState, const AutostartHost& host) {
    const int before = autostartState = shortcutState(shortcut);
    if (before == shortcutForeign) return warn(host, foreignShortcutText);
    if (before == shortcutUnknown) return warn(host, unavailableText);
    const bool done =
        before == shortcutOn ? DeleteFileW(shortcut.path.c_str()) != FALSE : enableAutostart(shortcut);
    const int after = autostartState = shortcutState(shortcut);
    if (done && (before == shortcutOn) != (after == shortcutOn)) {
        if (host.refresh) host.refresh();
        return;
    }
    warn(host, toggleFailedText);
}

}  // namespace tray
