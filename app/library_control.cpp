#include "app/library_control.h"

#include "app/game_control.h"
#include "app/hotkeys.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/recording_control.h"
#include "app/settings.h"
#include "app/settings_ranges.h"
#include "library/clipboard.h"
#include "library/export.h"
#include "library/gallery.h"
#include "library/order_prompt.h"
#include "library/quick_panel.h"
#include "overlays/notice.h"
#include "tray/options_menu.h"

#include <atomic>

namespace app {
namespace {

library::PanelState panelState() {
    library::PanelState state;
    state.mainWindow = mainWindow;
    state.uiState = controller.uiState;
    state.exitRequested = controller.exitRequested;
    state.modalBusy = controller.modalBusy;
    state.gameWaitPending = gameWaitPending();
    state.hotkeyCapture = hotkeyState.captureMode != 0;
    state.scale = interfaceScale;
    state.sound = preferences.sound;
    state.mic = preferences.mic;
    if (controller.uiState != UiState::Idle) {
        state.soundMuted = session.soundMuted;
        state.micMuted = session.micMuted;
        state.recordingSince = recordingStartTime;
    }
    state.shownSeconds = controller.shownSeconds;
    state.qualityLabel = qualityPreset(preferences.quality).label;
    state.panelHotkeyName = hotkeyState.panelKeyName;
    if (hotkeyState.startRegistered) state.startHotkeyName = keyName(hotkeyState.startKey);
    if (hotkeyState.stopRegistered) state.stopHotkeyName = keyName(hotkeyState.stopKey);
    state.recordingsFolder = recordingsFolder;
    return state;
}

void flipSessionMute(bool mic) {
    // The session thread reads the flag while it mixes.
    std::atomic<bool>& flag = mic ? session.micMuted : session.soundMuted;
    bool was = flag.load();
    while (!flag.compare_exchange_weak(was, !was)) {
    }
}

void flipSourceSetting(bool mic) {
    bool& setting = mic ? preferences.mic : preferences.sound;
    setting = !setting;
}

void showNotice(const std::wstring& title, const std::wstring& text, const std::wstring& file) {
    overlays::showNotice(title, text, file);
}

}  // namespace

void connectLibrary() {
    library::PanelLink panel;
    panel.state = panelState;
    panel.cancelHotkeyCapture = cancelCapture;
    panel.refreshUi = refreshUi;
    panel.hideNotice = overlays::hideNotice;
    panel.flipSessionMute = flipSessionMute;
    panel.flipSourceSetting = flipSourceSetting;
    panel.startRecording = startRecording;
    panel.stopRecording = stopRecording;
    panel.showMainWindow = showMainWindow;
    panel.openGallery = library::openGallery;
    panel.openWithShell = openWithShell;
    panel.promptOrderNumber = library::promptOrderNumber;
    panel.copyForTelegram = library::copyForTelegram;
    library::connectQuickPanel(std::move(panel));

    library::OrderLink order;
    order.mainWindow = [] { return mainWindow; };
    order.mayPrompt = [] {
        return !controller.modalBusy && !controller.exitRequested && controller.uiState == UiState::Idle;
    };
    order.setModalBusy = [](bool busy) { controller.modalBusy = busy; };
    order.lastSavedFile = [] { return controller.lastSavedFile; };
    order.setLastSavedFile = [](const std::wstring& path) { controller.lastSavedFile = path; };
    order.hideNotice = overlays::hideNotice;
    order.closeQuickPanel = library::closeQuickPanel;
    order.refreshUi = refreshUi;
    order.refreshQuickPanel = [] { library::refreshQuickPanel(true); };
    order.showNotice = showNotice;
    library::connectOrderPrompt(std::move(order));

    library::CopyLink copy;
    copy.mainWindow = [] { return mainWindow; };
    copy.hideNotice = overlays::hideNotice;
    copy.showNotice = showNotice;
    copy.autoCompress = [] { return preferences.autoCompress; };
    library::connectCopy(std::move(copy));

    library::ExportLink exporting;
    exporting.mainWindow = [] { return mainWindow; };
    exporting.hardware = [] { return preferences.hardware; };
    exporting.ffmpeg = [] { return tray::chosenFfmpeg(); };
    exporting.idle = [] { return controller.uiState == UiState::Idle; };
    exporting.setLastSavedFile = [](const std::wstring& path) { controller.lastSavedFile = path; };
    exporting.showNotice = showNotice;
    exporting.playFallingSound = [] { playFeedbackSound(FeedbackSound::Falling); };
    exporting.refreshUi = refreshUi;
    library::connectExport(std::move(exporting));

    library::GalleryLink gallery;
    gallery.mainWindow = [] { return mainWindow; };
    gallery.scale = [] { return interfaceScale; };
    gallery.recordingsFolder = [] { return recordingsFolder; };
    gallery.setModalBusy = [](bool busy) { controller.modalBusy = busy; };
    gallery.hideNotice = overlays::hideNotice;
    gallery.closeQuickPanel = library::closeQuickPanel;
    gallery.openWithShell = openWithShell;
    gallery.promptOrderNumber = library::promptOrderNumber;
    gallery.copyForTelegram = library::copyForTelegram;
    gallery.startExport = [](const std::wstring& source, uint32_t from, uint32_t to) {
        library::startExport(source, static_cast<int32_t>(from), static_cast<int32_t>(to), false);
    };
    library::connectGallery(std::move(gallery));

    overlays::setNoticeActions({library::promptOrderNumber, library::copyForTelegram});
}

}  // namespace app
