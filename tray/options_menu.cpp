#include "tray/options_menu.h"

#include "app/drawing.h"
#include "app/settings_ranges.h"
#include "common/handle.h"
#include "recorder/ffmpeg_process.h"
#include "tray/options_rules.h"

#include <commdlg.h>
#include <shellapi.h>

#include <optional>
#include <vector>

namespace tray {
namespace {

std::wstring chosen;

constexpr wchar_t photoFilter[] = L"Фото (*.jpg, *.jpeg, *.png)\0*.jpg;*.jpeg;*.png\0";
constexpr wchar_t ffmpegFilter[] = L"FFmpeg\0ffmpeg.exe\0";

// A JPEG's frame header sits behind its metadata segments; one that far in is no photo of ours.
constexpr size_t firstPhotoRead = 64 * 1024;
constexpr size_t mostPhotoRead = 16 * 1024 * 1024;

template <typename F, typename... Args> void call(const F& f, Args&&... args) {
    if (f) f(std::forward<Args>(args)...);
}

int box(const OptionsHost& host, const wchar_t* text, UINT type) {
    return MessageBoxW(host.mainWindow, text, boxCaption, type);
}

bool appendEntries(HMENU menu, const std::vector<MenuEntry>& entries);

bool appendEntry(HMENU menu, const MenuEntry& entry) {
    switch (entry.kind) {
    case MenuEntry::separator:
        return AppendMenuW(menu, MF_SEPARATOR, 0, nullptr) != FALSE;
    case MenuEntry::submenu: {
        vexa::UniqueMenu child(CreatePopupMenu());
        if (!child || !appendEntries(child.get(), entry.children)) return false;
        if (!AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(child.get()),
                         entry.text.c_str()))
            return false;
        // The parent owns it now and destroys it with itself.
        static_cast<void>(child.release());
        return true;
    }
    case MenuEntry::item: {
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_STRING;
        info.fType = MFT_STRING | (entry.radio ? MFT_RADIOCHECK : 0);
        info.fState = entry.checked ? MFS_CHECKED : MFS_UNCHECKED;
        info.wID = entry.id;
        info.dwTypeData = const_cast<wchar_t*>(entry.text.c_str());
        return InsertMenuItemW(menu, static_cast<UINT>(GetMenuItemCount(menu)), TRUE, &info) != FALSE;
    }
    }
    return false;
}

bool appendEntries(HMENU menu, const std::vector<MenuEntry>& entries) {
    for (const MenuEntry& entry : entries) {
        if (!appendEntry(menu, entry)) return false;
    }
    return true;
}

OptionsView currentView(const OptionsHost& host) {
    OptionsView view;
    view.preferences = *host.preferences;
    view.darkTheme = app::darkTheme();
    view.photoLoaded = host.photoLoaded && host.photoLoaded();
    view.nvencChosen = !chosen.empty();
    return view;
}

// Where the menu hangs: the Settings button's top-right corner, or the window's without one.
POINT menuAnchor(HWND mainWindow) {
    const HWND button = GetDlgItem(mainWindow, settingsButtonId);
    RECT rect{};
    GetWindowRect(button ? button : mainWindow, &rect);
    return {rect.right, rect.top};
}

std::optional<std::wstring> pickFile(HWND owner, const wchar_t* filter) {
    wchar_t path[pathBufferLength] = {};
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter;
    dialog.lpstrFile = path;
    dialog.nMaxFile = pathBufferLength;
    dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    // Cancel, a failed dialog and a path too long for the buffer are all no choice.
    if (!GetOpenFileNameW(&dialog) || path[0] == L'\0') return std::nullopt;
    return std::wstring(path);
}

// The start of the file, long enough to hold its header, or all of a shorter one.
PhotoHeader readPhotoFileHeader(const std::wstring& path) {
    vexa::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {};
    std::vector<uint8_t> bytes;
    for (size_t wanted = firstPhotoRead; wanted <= mostPhotoRead; wanted *= 4) {
        const size_t had = bytes.size();
        bytes.resize(wanted);
        DWORD got = 0;
        if (!ReadFile(file.get(), bytes.data() + had, static_cast<DWORD>(wanted - had), &got, nullptr))
            return {};
        bytes.resize(had + got);
        const PhotoHeader header = readPhotoHeader(bytes);
        if (header.kind != PhotoKind::unknown || bytes.size() < wanted) return header;
    }
    return {};
}

void storeField(const OptionsHost& host, const app::PreferenceField& field) {
    const uint32_t value = app::storedValue(*host.preferences, field);
    if (field.isFlag()) {
        call(host.writeFlag, field.name(), value != 0);
    } else {
        call(host.writeNumber, field.name(), value);
    }
}

void apply(const OptionsOutcome& outcome, const OptionsHost& host);

void chooseFfmpeg(const OptionsHost& host) {
    if (box(host, nvencQuestion, MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) return;
    if (const std::optional<std::wstring> path = pickFile(host.mainWindow, ffmpegFilter))
        useChosenFfmpeg(*path, host);
}

void followUp(FollowUp what, const OptionsHost& host) {
    switch (what) {
    case FollowUp::none:
        break;
    case FollowUp::pickPhoto:
        if (const std::optional<std::wstring> path = pickFile(host.mainWindow, photoFilter))
            useChosenPhoto(*path, host);
        break;
    case FollowUp::removePhoto:
        call(host.releaseBackgroundPhoto);
        // An empty value, unlike a missing one, also keeps the picture beside the program away.
        call(host.writeText, app::wallpaperSetting.name, std::wstring());
        InvalidateRect(host.mainWindow, nullptr, FALSE);
        break;
    case FollowUp::askMask:
        if (box(host, maskQuestion, MB_OKCANCEL | MB_ICONINFORMATION) == IDOK)
            apply(maskConfirmed(*host.preferences), host);
        break;
    case FollowUp::chooseFfmpeg:
        chooseFfmpeg(host);
        break;
    case FollowUp::openNotifications:
        if (reinterpret_cast<INT_PTR>(ShellExecuteW(host.mainWindow, L"open", notificationSettings, nullptr,
                                                    nullptr, SW_SHOWNORMAL)) <= 32) {
            // Every failure reaches the user, as any other open of the shell's does.
            box(host, (std::wstring(L"Не удалось открыть:\n") + notificationSettings).c_str(),
                MB_OK | MB_ICONWARNING);
        }
        break;
    }
}

void apply(const OptionsOutcome& outcome, const OptionsHost& host) {
    if (outcome.refusal) {
        box(host, outcome.refusal, MB_OK | MB_ICONINFORMATION);
        return;
    }
    *host.preferences = outcome.preferences;
    for (const app::PreferenceField* field : outcome.stores)
        storeField(host, *field);
    if (outcome.storeDarkMode) {
        call(host.writeFlag, app::darkModeSetting.name, outcome.darkMode);
        call(host.applyTheme);
    }
    if (outcome.hideRecordingIndicator) call(host.hideRecordingIndicator);
    if (outcome.hideNotice) call(host.hideNotice);
    if (outcome.stopGameKeys) call(host.stopGameKeys);
    if (outcome.forgetFfmpeg) chosen.clear();
    followUp(outcome.followUp, host);
}

}  // namespace

void showOptionsMenu(const OptionsHost& host) {
    if (!host.preferences) return;
    {
        call(host.setModalBusy, true);
        vexa::ScopeExit notBusy([&] { call(host.setModalBusy, false); });
        vexa::UniqueMenu menu(CreatePopupMenu());
        if (!menu || !appendEntries(menu.get(), optionsMenu(currentView(host)))) return;
        const POINT at = menuAnchor(host.mainWindow);
        const int id =
            TrackPopupMenu(menu.get(), TPM_RIGHTALIGN | TPM_BOTTOMALIGN | TPM_RETURNCMD | TPM_NONOTIFY, at.x,
                           at.y, 0, host.mainWindow, nullptr);
        menu.reset();
        if (id > 0) {
            // Read afresh: a recording may have ended while the menu was up.
            OptionsContext context;
            context.view = currentView(host);
            context.replayRunning = host.replayRunning && host.replayRunning();
            context.uiState = host.uiState ? host.uiState() : app::UiState::Idle;
            apply(decideOption(static_cast<uint32_t>(id), context), host);
        }
    }
    call(host.refreshUi);
}

const std::wstring& chosenFfmpeg() {
    return chosen;
}

void forgetChosenFfmpeg() {
    chosen.clear();
}

void useChosenPhoto(const std::wstring& path, const OptionsHost& host) {
    if (!acceptablePhoto(readPhotoFileHeader(path)) || !host.useBackgroundPhoto ||
        !host.useBackgroundPhoto(path)) {
        box(host, photoRefusal, MB_OK | MB_ICONWARNING);
        return;
    }
    call(host.writeText, app::wallpaperSetting.name, path);
    InvalidateRect(host.mainWindow, nullptr, FALSE);
}

void useChosenFfmpeg(const std::wstring& path, const OptionsHost& host) {
    if (!acceptableFfmpegPath(path)) return;
    vexa::FfmpegProcess test;
    // Nothing is fed to it: the input closes at once, as the command expects.
    const bool passed = vexa::launch(test, path, nvencTestArguments) && vexa::finish(test, nvencTestWaitMs);
    if (!passed) {
        box(host, nvencFailed, MB_OK | MB_ICONWARNING);
        return;
    }
    chosen = path;
    // For this run only: the stored value stays as the user left it.
    host.preferences->hardware = true;
}

}  // namespace tray
