#pragma once
#include "app/drawing.h"
#include "app/ui_shared.h"
#include "common/win32.h"
#include "library/catalogue_rules.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The quick panel: a small dark topmost window in the top-left corner of the work area that
// starts and stops a recording, switches the two sound sources and acts on the newest
// recordings. Created on first open, then only shown and hidden. User-interface thread only.
namespace library {

// The rows are the catalogue's recentRecordings, re-read on each open and rebuild.

// What the panel shows of the main window, read afresh for every decision.
struct PanelState {
    HWND mainWindow = nullptr;  // owns the panel's message boxes
    app::UiState uiState = app::UiState::Idle;
    bool exitRequested = false;
    bool modalBusy = false;
    bool gameWaitPending = false;
    bool hotkeyCapture = false;  // a hotkey field is capturing keys
    float scale = 1;
    bool sound = false;  // the "Sound" and "Mic" settings
    bool mic = false;
    bool soundMuted = false;  // the running session's flags; only meaningful while recording
    bool micMuted = false;
    int64_t shownSeconds = 0;
    std::wstring qualityLabel;
    std::wstring panelHotkeyName;  // display names; empty when that hotkey is not registered
    std::wstring startHotkeyName;
    std::wstring stopHotkeyName;
    std::wstring recordingsFolder;
    // The start of the recording under way: its file is not listed.
    std::optional<FILETIME> recordingSince;
};

// What the panel may ask of the main window. Each action that is missing does nothing, except
// those with a stated fallback.
struct PanelLink {
    std::function<PanelState()> state;
    std::function<void()> cancelHotkeyCapture;
    std::function<void()> refreshUi;
    std::function<void()> hideNotice;
    // Atomic flips of the running session's muted flag, and flips of the stored setting.
    std::function<void(bool mic)> flipSessionMute;
    std::function<void(bool mic)> flipSourceSetting;
    std::function<void()> startRecording;
    std::function<void()> stopRecording;
    std::function<void()> showMainWindow;
    // Missing until the gallery exists: the recordings folder opens instead.
    std::function<void()> openGallery;
    // The shell's open verb with the warning box on failure; missing: the panel's own.
    std::function<void(const std::wstring& path)> openWithShell;
    std::function<void(const std::wstring& file)> promptOrderNumber;
    std::function<void(const std::wstring& file)> copyForTelegram;
};

void connectQuickPanel(PanelLink link);

void toggleQuickPanel();
void openQuickPanel();
void closeQuickPanel();
// With `foreground` the monitor of the foreground window, else the panel's own; without it
// nothing happens while the panel is hidden.
void placeQuickPanel(bool foreground);
void fitQuickPanel();
// Repaints a visible panel; with `rebuild` it re-reads the rows first and resizes for them.
void refreshQuickPanel(bool rebuild);
void runPanelZone(int zone);
// At shutdown.
void destroyQuickPanel();

bool quickPanelVisible();
HWND quickPanelWindow();
// Everything one paint shows.
struct PanelView {
    PanelState state;
    std::vector<RecentEntry> rows;
    int hoverZone = 0;
    int focusZone = 0;
};
// Draws the whole panel at the view's scale into `g` (window pixels). WM_PAINT draws this into a
// buffer; tests draw it off screen.
void paintQuickPanel(Gdiplus::Graphics& g, const PanelView& view);

}  // namespace library
