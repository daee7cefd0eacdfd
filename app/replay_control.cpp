#include "app/replay_control.h"

#include "app/controller_rules.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/recording_control.h"
#include "app/screen_list.h"
#include "common/handle.h"
#include "overlays/indicator.h"
#include "overlays/notice.h"
#include "replay/pill_rules.h"
#include "replay/replay.h"
#include "replay/replay_pill.h"

#include <thread>

namespace app {

static_assert(vexa::messageReplaySaved == messageReplaySaved);
static_assert(vexa::replayPillStopMessage == messageReplayStop);

namespace {

constexpr const wchar_t* question =
    L"Хранить последние 60 секунд экрана и включённых источников звука в зашифрованных временных "
    L"файлах на диске? Они удаляются автоматически. Буфер работает и в фоне до отключения или выхода."
    L"\n\nЛевый клик по индикатору сохраняет видео, правый выключает буфер.";
constexpr const wchar_t* stoppedCaption = L"Sorvinta \u2014 Буфер остановлен";
constexpr const wchar_t* savedTitle = L"Повтор сохранён";

vexa::Replay replay;
std::thread worker;

// What the user interface keeps beside the buffer while it runs.
struct ReplayUi {
    vexa::ReplayPill pill;
    vexa::Placement place;  // left and top where it was made, its size
    int shownSeconds = -1;  // -1: nothing shown yet
    bool hotkeyRegistered = false;
    bool asking = false;  // the question is up
};
ReplayUi ui;

std::wstring fileNamePart(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool mayStart() {
    return !monitors.empty() && controller.uiState == UiState::Idle && !controller.exitRequested &&
           !worker.joinable();
}

bool ask() {
    controller.modalBusy = true;
    ui.asking = true;
    vexa::ScopeExit done([] {
        controller.modalBusy = false;
        ui.asking = false;
    });
    return MessageBoxW(mainWindow, question, appCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void startReplayBuffer() {
    const vexa::Rect monitor = selectedMonitorEntry().rect;
    const vexa::Settings settings = settingsForMonitor(monitor);

    ui.place = vexa::replayPillPlacement(monitor, interfaceScale);
    ui.shownSeconds = -1;
    ui.pill.create(ui.place, interfaceScale, {mainWindow, requestReplaySave});
    ui.hotkeyRegistered =
        RegisterHotKey(mainWindow, replayHotkeyId, MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT, VK_F8) != FALSE;

    replay.reset();
    updateReplayIndicator();
    const HWND notify = mainWindow;
    try {
        worker = std::thread([settings, notify] { replay.run(settings, notify); });
    } catch (...) {
        stopReplayBuffer();
    }
}

}  // namespace

bool replayRunning() {
    return worker.joinable();
}

void toggleReplayBuffer() {
    if (worker.joinable()) {
        stopReplayBuffer();
        refreshUi();
        return;
    }
    if (ui.asking || !mayStart()) return;
    if (!ask()) return;
    // Anything may have happened while the question was up, another answer included.
    if (!mayStart()) return;
    startReplayBuffer();
    refreshUi();
}

void stopReplayBuffer() {
    replay.stopRequested = true;
    if (worker.joinable()) worker.join();
    if (ui.hotkeyRegistered) UnregisterHotKey(mainWindow, replayHotkeyId);
    ui.hotkeyRegistered = false;
    ui.pill.destroy();
    ui.shownSeconds = -1;
    replay.bufferedSlices = 0;
}

void requestReplaySave() {
    if (!worker.joinable() || replay.finished || replay.bufferedSlices == 0) return;
    replay.requestSave();
}

void onReplaySaved() {
    const std::wstring path = replay.takeSavedPath();
    if (!path.empty()) {
        if (controller.uiState == UiState::Idle) controller.lastSavedFile = path;
        playFeedbackSound(FeedbackSound::Falling);
        overlays::notifyFileSaved(path, savedTitle, fileNamePart(path));
    }
    if (replay.finished && worker.joinable()) {
        stopReplayBuffer();
        // Read only now: the worker wrote it before it ended and has been joined.
        if (!replay.errorText.empty())
            MessageBoxW(mainWindow, replay.errorText.c_str(), stoppedCaption, MB_OK | MB_ICONWARNING);
    }
    refreshUi();
}

void updateReplayIndicator() {
    if (!ui.pill) return;
    vexa::Placement current = ui.place;
    RECT frame{};
    if (GetWindowRect(ui.pill.window(), &frame)) {
        current.width = frame.right - frame.left;
        current.height = frame.bottom - frame.top;
    }
    const int top = vexa::replayPillTop(current, overlays::recordingIndicatorRect(), interfaceScale);
    if (top != ui.pill.top()) ui.pill.moveTop(top);

    const int seconds = vexa::replaySeconds(replay.bufferedSlices);
    if (seconds == ui.shownSeconds && ui.pill.visible()) return;
    ui.shownSeconds = seconds;
    ui.pill.show(vexa::replayIndicatorTitle(seconds, ui.hotkeyRegistered));
}

void onReplayHotkey() {
    if (ui.hotkeyRegistered) requestReplaySave();
}

}  // namespace app
