#pragma once
#include "app/preferences.h"
#include "app/ui_shared.h"
#include "common/win32.h"

#include <functional>
#include <string>

// The options menu of the main window's Settings button: every setting without a row of its
// own, the background photo and the trusted ffmpeg.exe for NVENC. User-interface thread only.
namespace tray {

// What the menu needs of the main window. The main window owns the settings: the menu changes
// `preferences` in memory and stores each change through the writers.
struct OptionsHost {
    // Owns the menu, the dialogs and the boxes; its Settings button anchors the menu.
    HWND mainWindow = nullptr;
    app::Preferences* preferences = nullptr;
    std::function<bool(const wchar_t* name, bool value)> writeFlag;
    std::function<bool(const wchar_t* name, uint32_t value)> writeNumber;
    std::function<bool(const wchar_t* name, const std::wstring& text)> writeText;

    std::function<bool()> replayRunning;
    std::function<app::UiState()> uiState;
    // Whether a background picture is loaded (loading it first when that is still to be tried).
    std::function<bool()> photoLoaded;
    // Loads the photo as the background picture, replacing the old one, and marks the background
    // for repainting; false when it is refused and nothing changed.
    std::function<bool(const std::wstring& path)> useBackgroundPhoto;
    // Releases the picture and marks the background for repainting.
    std::function<void()> releaseBackgroundPhoto;
    // Reads "DarkMode" back and applies it.
    std::function<void()> applyTheme;
    std::function<void()> hideRecordingIndicator;
    std::function<void()> hideNotice;
    // The in-game key reader starts again with the new settings.
    std::function<void()> stopGameKeys;
    std::function<void(bool busy)> setModalBusy;
    std::function<void()> refreshUi;
};

// Builds, shows and acts on the menu; `modalBusy` is on from its opening until the action has
// finished, then the user interface is refreshed.
void showOptionsMenu(const OptionsHost& host);

// The ffmpeg.exe that passed the NVENC test in this run, never stored; empty when NVENC through
// FFmpeg is off. Recordings and exports take it as their FFmpeg path.
const std::wstring& chosenFfmpeg();
void forgetChosenFfmpeg();

// What follows the open-file dialogs, for a path the user picked there.
// The photo is checked, used and stored, or refused with a warning.
void useChosenPhoto(const std::wstring& path, const OptionsHost& host);
// An ffmpeg.exe by name and place is tested; it becomes the chosen one or is warned about.
void useChosenFfmpeg(const std::wstring& path, const OptionsHost& host);

}  // namespace tray
