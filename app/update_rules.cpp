#include "app/update_rules.h"

#include "updates/install_rules.h"

namespace app {

std::wstring installQuestion(const std::wstring& version) {
    return L"Установить «Sorvinta» " + version +
           L"?\n\nПрограмма скачает обновление, проверит его подпись и перезапустится. Записи и "
           L"настройки сохранятся.";
}

std::wstring updateBalloonText(const std::wstring& version) {
    return L"Версия " + version + L". Откройте «Sorvinta» и нажмите «Обновить».";
}

UpdateRequest decideUpdateRequest(bool manual, bool updateKnown, const UpdateConditions& shell) {
    if (shell.replayRunning || shell.exportRunning)
        return manual ? UpdateRequest::busyBox : UpdateRequest::nothing;
    if (shell.gameWaitPending || shell.jobExists || shell.exiting || shell.modalBusy)
        return UpdateRequest::nothing;
    if (!shell.idle || shell.hotkeyCapture || !shell.windowEnabled) return UpdateRequest::nothing;
    return manual && updateKnown ? UpdateRequest::askToInstall : UpdateRequest::startCheck;
}

bool updatePollAllowed(const UpdateConditions& shell) {
    return !shell.exportRunning && !shell.replayRunning && !shell.exiting && !shell.modalBusy && shell.idle &&
           !shell.hotkeyCapture && shell.windowEnabled;
}

bool automaticCheckDue(bool jobExists, bool autoUpdateCheck, uint64_t now, uint64_t nextCheck) {
    return !jobExists && autoUpdateCheck && now >= nextCheck;
}

UpdateButtonFlags updateButtonFlags(UpdateJobKind job, const updates::AvailableUpdate& available) {
    return {job == UpdateJobKind::download, job == UpdateJobKind::check, !available.version.empty()};
}

void checkStarted(UpdateSchedule& schedule, uint64_t now) {
    schedule.nextCheck = now + updateCheckIntervalMs;
}

UpdateFollowUp afterUpdateJob(UpdateSchedule& schedule, const TakenJob& job, bool autoUpdateCheck,
                              uint64_t now) {
    UpdateFollowUp next;
    // A download that came back without starting the new version is a failure even without a
    // word: what it holds is no check's answer.
    const std::wstring failure =
        job.download && job.failure.empty() ? std::wstring(updates::installErrorText) : job.failure;
    if (!failure.empty()) {
        schedule.nextCheck = now + failedUpdateRetryMs;
        if (job.manual) {
            schedule.available = {};
            next.box = UpdateBox::warning;
            next.text = failure;
        }
        return next;
    }
    schedule.available = job.found;
    if (!schedule.available.version.empty()) {
        if (job.manual) {
            next.askToInstall = true;
        } else {
            next.announce = autoUpdateCheck;
        }
    } else if (job.manual) {
        next.box = UpdateBox::latestVersion;
    }
    return next;
}

}  // namespace app
