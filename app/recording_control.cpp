#include "app/recording_control.h"

#include "app/controller_rules.h"
#include "app/game_control.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/recording_rules.h"
#include "app/screen_list.h"
#include "app/settings.h"
#include "game/game_detection.h"
#include "library/clipboard.h"
#include "library/quick_panel.h"
#include "overlays/game_button.h"
#include "overlays/notice.h"
#include "recorder/ffmpeg_process.h"
#include "tray/options_menu.h"

#include <mmsystem.h>

#include <thread>
#include <vector>

namespace app {

vexa::Session session;
FILETIME recordingStartTime{};

namespace {

std::thread sessionThread;

vexa::Settings recordingSettings(const RecordingFormat& format, const vexa::Rect& monitorRect,
                                 uint32_t trackedProcessId) {
    vexa::Settings settings;
    settings.eco = preferences.eco;
    settings.adaptive = preferences.adaptive;
    settings.trackedProcessId = trackedProcessId;
    settings.monitorRect = monitorRect;
    settings.saveFolder = recordingsFolder;
    settings.targetHeight = format.targetHeight;
    settings.frameRate = format.frameRate;
    settings.sound = preferences.sound;
    settings.mic = preferences.mic;
    settings.cursor = preferences.cursor;
    settings.avi = format.avi;
    settings.compatibleCapture = format.compatibleCapture;
    settings.hardware = preferences.hardware;
    settings.mask = preferences.mask;
    // Only an FFmpeg that passed its test in this run is asked for NVENC.
    settings.ffmpegPath = tray::chosenFfmpeg();
    return settings;
}

void showError(const std::wstring& text) {
    MessageBoxW(mainWindow, text.c_str(), appCaption, MB_OK | MB_ICONERROR);
}

// The longest the recorder itself waits to finish a file is FFmpeg's end; a little more for the
// rest of its clean-up.
constexpr ULONGLONG shutdownWait = vexa::ffmpegEndWait + 5'000;

// Joins the thread, which has posted its last message, and does what its outcome calls for.
void finishSession(bool systemEnding) {
    sessionThread.join();

    controller.lastSavedFile = session.outputPath;
    controller.shownSeconds = wholeSeconds(session.recordedTime);
    const std::wstring error = session.errorText;
    afterGameRecording(!error.empty(), !controller.lastSavedFile.empty());
    SessionEnd end;
    end.saved = !controller.lastSavedFile.empty();
    end.failed = !error.empty();
    end.exitRequested = controller.exitRequested;
    end.systemEnding = systemEnding;
    end.startedHidden = startedHidden;
    end.gameButtonVisible = overlays::gameButtonVisible();
    end.quiet = preferences.quiet;
    end.autoCopy = preferences.autoCopy;
    const SessionEndActions actions = sessionEndActions(end);

    if (actions.delayIndicator) controller.indicatorDelayUntil = GetTickCount64() + 1900;
    controller.uiState = UiState::Idle;
    refreshUi();
    library::refreshQuickPanel(true);
    if (actions.copyBeforeExit) library::copyFileToClipboard(mainWindow, controller.lastSavedFile);
    if (actions.showWindow) showMainWindow();
    if (actions.showError) showError(error);
    if (actions.destroyWindow) {
        DestroyWindow(mainWindow);
        return;
    }
    if (actions.announceSaved) {
        playFeedbackSound(FeedbackSound::Falling);
        overlays::notifyFileSaved(controller.lastSavedFile, overlays::recordingSavedTitle,
                                  savedNoticeText(controller.shownSeconds, controller.lastSavedFile));
    }
}

}  // namespace

bool sessionThreadExists() {
    return sessionThread.joinable();
}

void endSessionThread() {
    if (!sessionThread.joinable()) return;
    session.stopRequested = true;
    sessionThread.join();
}

vexa::Settings settingsForMonitor(const vexa::Rect& monitorRect) {
    return recordingSettings(
        recordingFormat(preferences.quality, preferences.eco, preferences.compatibleCapture), monitorRect, 0);
}

std::wstring statusText() {
    return statusText(controller.uiState, gameWaitPending(), !controller.lastSavedFile.empty());
}

void startRecording() {
    if (gameWaitPending()) {
        // The button that starts a recording gives up the wait instead.
        cancelGameWait();
        return;
    }
    if (monitors.empty() || recordingsFolder.empty()) {
        showMainWindow();
        MessageBoxW(mainWindow, L"Проверьте выбранный экран и папку для сохранения.", appCaption,
                    MB_OK | MB_ICONWARNING);
        return;
    }
    const vexa::Rect monitorRect = selectedMonitorEntry().rect;
    const RecordingFormat format =
        recordingFormat(preferences.quality, preferences.eco, preferences.compatibleCapture);
    if (controller.exitRequested || sessionThreadExists() || controller.uiState != UiState::Idle) return;

    const HWND game = findForegroundGame(false, true);
    vexa::Settings settings = recordingSettings(format, monitorRect, trackedGameProcess());
    settings.gameWindow = boundGameWindow();
    settings.gameProcessId = boundGameProcess();
    controller.indicatorDelayUntil = 0;
    startedHidden =
        !IsWindowVisible(mainWindow) || IsIconic(mainWindow) || (controller.trayIconPresent && game);
    controller.recordingMonitorRect = monitorRect;
    overlays::hideNotice();
    controller.lastSavedFile.clear();
    controller.shownSeconds = 0;
    GetSystemTimeAsFileTime(&recordingStartTime);
    // Counters, requests, the mute flags and the outcome strings all start afresh.
    session.reset(settings, mainWindow);
    controller.uiState = UiState::Preparing;

    if (IsWindowVisible(mainWindow) && !IsIconic(mainWindow))
        ShowWindow(mainWindow, controller.trayIconPresent ? SW_HIDE : SW_MINIMIZE);

    try {
        sessionThread = std::thread([settings] { session.run(settings); });
    } catch (...) {
        controller.uiState = UiState::Idle;
        refreshUi();
        showMainWindow();
        showError(L"Не удалось запустить запись.");
        return;
    }
    refreshUi();
}

void stopRecording() {
    if (controller.uiState != UiState::Preparing && controller.uiState != UiState::Recording) return;
    endAutoMode();
    controller.uiState = UiState::Saving;
    session.stopRequested = true;
    refreshUi();
}

void onRecordingStarted() {
    if (controller.uiState != UiState::Preparing) return;
    controller.uiState = UiState::Recording;
    controller.recordStartTick = controller.lastTogglePress = GetTickCount();
    refreshUi();
}

void onSessionEnded() {
    // Any process can post this message: only the thread's own, its last act, lets us join.
    if (!sessionThread.joinable() || !session.ended) return;
    finishSession(false);
}

bool finishRecordingForShutdown() {
    if (!sessionThread.joinable()) return true;
    stopRecording();
    session.stopRequested = true;
    const ULONGLONG deadline = GetTickCount64() + shutdownWait;
    while (sessionThread.joinable() && !session.ended && GetTickCount64() < deadline) {
        // Messages sent to this thread, the system's among them, are still answered meanwhile;
        // posted ones wait, so nothing else runs in the middle of this.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_SENDMESSAGE);
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    // A second question from the system, answered meanwhile, may have finished it already.
    if (!sessionThread.joinable()) return true;
    if (!session.ended) return false;
    finishSession(true);
    return true;
}

void playFeedbackSound(FeedbackSound sound) {
    if (!preferences.keySounds) return;
    // Built on first use and kept until exit: an asynchronous play reads from them.
    static const std::vector<uint8_t> rising = feedbackWave(risingTones);
    static const std::vector<uint8_t> falling = feedbackWave(fallingTones);
    const std::vector<uint8_t>& wave = sound == FeedbackSound::Rising ? rising : falling;
    PlaySoundW(reinterpret_cast<LPCWSTR>(wave.data()), nullptr, SND_MEMORY | SND_ASYNC | SND_NODEFAULT);
}

}  // namespace app
