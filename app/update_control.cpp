#include "app/update_control.h"

#include "app/controller_rules.h"
#include "app/game_control.h"
#include "app/hotkeys.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/replay_control.h"
#include "app/settings.h"
#include "common/handle.h"
#include "library/export.h"
#include "updates/job.h"

#include <memory>
#include <optional>
#include <utility>

namespace app {
namespace {

std::shared_ptr<updates::Job> currentJob;
bool manualUpdate = false;
// The version known; its next check is the main window's own.
UpdateSchedule updateSchedule;

UpdateConditions conditions() {
    UpdateConditions shell;
    shell.replayRunning = replayRunning();
    shell.exportRunning = library::exportRunning();
    shell.gameWaitPending = gameWaitPending();
    shell.jobExists = currentJob != nullptr;
    shell.exiting = controller.exitRequested;
    shell.modalBusy = controller.modalBusy;
    shell.idle = controller.uiState == UiState::Idle;
    shell.hotkeyCapture = hotkeyState.captureMode != 0;
    shell.windowEnabled = mainWindow && IsWindowEnabled(mainWindow);
    return shell;
}

int modalBox(const std::wstring& text, const wchar_t* caption, UINT style) {
    controller.modalBusy = true;
    vexa::ScopeExit notBusy([] { controller.modalBusy = false; });
    return MessageBoxW(mainWindow, text.c_str(), caption, style);
}

void askToInstall() {
    const std::wstring version = updateSchedule.available.version;
    const int answer =
        modalBox(installQuestion(version), updateCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    if (answer != IDYES || controller.uiState != UiState::Idle || controller.exitRequested) return;
    currentJob = updates::startUpdateJob(updateSchedule.available);
    manualUpdate = true;
    refreshUi();
}

// A finished download: true when the new version runs and this one is closing.
bool install(const updates::Job& job, std::wstring& message) {
    // Written now: the new version reads them as soon as this one has gone.
    saveSettings();
    controller.modalBusy = true;
    vexa::ScopeExit notBusy([] { controller.modalBusy = false; });
    return updates::installUpdate(job, message);
}

}  // namespace

void requestUpdate(bool manual) {
    switch (decideUpdateRequest(manual, !updateSchedule.available.version.empty(), conditions())) {
    case UpdateRequest::busyBox:
        MessageBoxW(mainWindow, updateBusyText, appCaption, MB_OK | MB_ICONINFORMATION);
        break;
    case UpdateRequest::askToInstall:
        askToInstall();
        break;
    case UpdateRequest::startCheck:
        checkStarted(updateSchedule, GetTickCount64());
        controller.nextUpdateCheck = updateSchedule.nextCheck;
        currentJob = updates::startUpdateJob(std::nullopt);
        manualUpdate = manual;
        refreshUi();
        break;
    case UpdateRequest::nothing:
        break;
    }
}

void pollUpdates(const std::function<void(const std::wstring& version)>& announce) {
    if (!updatePollAllowed(conditions())) return;
    if (currentJob && currentJob->done.load()) {
        const std::shared_ptr<updates::Job> job = std::exchange(currentJob, nullptr);
        TakenJob taken;
        taken.download = job->install;
        taken.manual = manualUpdate;
        manualUpdate = false;
        taken.failure = job->error;
        if (taken.download && taken.failure.empty()) {
            if (install(*job, taken.failure)) {
                requestExit();
                return;
            }
        } else if (!taken.download) {
            taken.found = updates::foundUpdate(*job);
        }
        updateSchedule.nextCheck = controller.nextUpdateCheck;
        const UpdateFollowUp next =
            afterUpdateJob(updateSchedule, taken, preferences.autoUpdateCheck, GetTickCount64());
        controller.nextUpdateCheck = updateSchedule.nextCheck;
        refreshUi();
        switch (next.box) {
        case UpdateBox::warning:
            MessageBoxW(mainWindow, next.text.c_str(), updateCaption, MB_OK | MB_ICONWARNING);
            break;
        case UpdateBox::latestVersion:
            MessageBoxW(mainWindow, latestVersionText, updateCaption, MB_OK | MB_ICONINFORMATION);
            break;
        case UpdateBox::none:
            break;
        }
        if (next.askToInstall) requestUpdate(true);
        if (next.announce && announce) announce(updateSchedule.available.version);
        return;
    }
    if (automaticCheckDue(currentJob != nullptr, preferences.autoUpdateCheck, GetTickCount64(),
                          controller.nextUpdateCheck))
        requestUpdate(false);
}

bool updateJobExists() {
    return currentJob != nullptr;
}

UpdateButtonFlags updateButton() {
    const UpdateJobKind job = !currentJob           ? UpdateJobKind::none
                              : currentJob->install ? UpdateJobKind::download
                                                    : UpdateJobKind::check;
    return updateButtonFlags(job, updateSchedule.available);
}

}  // namespace app
