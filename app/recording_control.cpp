#include "app/recording_control.h"

#include "app/controller_rules.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/recording_rules.h"
#include "app/screen_list.h"
#include "app/settings.h"
#include "game/game_detection.h"
#include "library/clipboard.h"
#include "overlays/notice.h"

#include <mmsystem.h>

#include <thread>
#include <vector>

namespace app {

vexa::Session session;
FILETIME recordingStartTime{};

namespace {

std::thread sessionThread;

uint32_t processOf(HWND window) {
    DWORD processId = 0;
    if (window) GetWindowThreadProcessId(window, &processId);
    return processId;
}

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
    return settings;
}

void showError(const std::wstring& text) {
    MessageBoxW(mainWindow, text.c_str(), appCaption, MB_OK | MB_ICONERROR);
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

std::wstring statusText() {
    return statusText(controller.uiState, false, !controller.lastSavedFile.empty());
}

void startRecording() {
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
    const vexa::Settings settings = recordingSettings(format, monitorRect, processOf(game));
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
    if (!sessionThread.joinable()) return;
    // The thread posted this message as its last act: the join is immediate.
    sessionThread.join();

    controller.lastSavedFile = session.outputPath;
    controller.shownSeconds = wholeSeconds(session.recordedTime);
    const std::wstring error = session.errorText;
    const bool saved = !controller.lastSavedFile.empty();
    if (!controller.exitRequested && !preferences.quiet && saved && error.empty())
        controller.indicatorDelayUntil = GetTickCount64() + 1900;

    controller.uiState = UiState::Idle;
    refreshUi();

    if (controller.exitRequested) {
        if (preferences.autoCopy && saved && error.empty())
            library::copyFileToClipboard(mainWindow, controller.lastSavedFile);
        if (!error.empty()) showError(error);
        DestroyWindow(mainWindow);
        return;
    }
    if (!startedHidden || !error.empty()) {
        showMainWindow();
    } else if (!saved) {
        return;
    }
    if (!error.empty()) {
        showError(error);
        return;
    }
    if (!saved) return;
    playFeedbackSound(FeedbackSound::Falling);
    overlays::notifyFileSaved(controller.lastSavedFile, overlays::recordingSavedTitle,
                              savedNoticeText(controller.shownSeconds, controller.lastSavedFile));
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
