#pragma once
#include "updates/manifest.h"

#include <cstdint>
#include <string>

// When the program looks for updates and what it tells the user, without the system: the
// schedule, the Updates button's flags, and what a finished job leaves behind.
namespace app {

inline constexpr uint64_t firstUpdateCheckDelayMs = 15'000;
inline constexpr uint64_t updateCheckIntervalMs = 86'400'000;
inline constexpr uint64_t failedUpdateRetryMs = 3'600'000;

inline constexpr const wchar_t* updateCaption = L"Sorvinta 1.23 \u2014 обновления";
inline constexpr const wchar_t* updateBusyText =
    L"Перед обновлением отключите буфер и дождитесь завершения экспорта.";
inline constexpr const wchar_t* latestVersionText = L"Установлена последняя версия «Sorvinta» 1.23.0.";
inline constexpr const wchar_t* updateBalloonTitle = L"Доступно обновление «Sorvinta»";

std::wstring installQuestion(const std::wstring& version);
std::wstring updateBalloonText(const std::wstring& version);

// The shell as an update request or the poll finds it.
struct UpdateConditions {
    bool replayRunning = false;
    bool exportRunning = false;
    bool gameWaitPending = false;
    bool jobExists = false;
    bool exiting = false;
    bool modalBusy = false;
    bool idle = true;
    bool hotkeyCapture = false;
    bool windowEnabled = true;
};

enum class UpdateRequest {
    nothing,
    busyBox,       // the buffer or an export runs: the information box
    askToInstall,  // the question, then a download job
    startCheck,
};
UpdateRequest decideUpdateRequest(bool manual, bool updateKnown, const UpdateConditions& shell);

// Whether the poll may touch the job or start one now.
bool updatePollAllowed(const UpdateConditions& shell);
bool automaticCheckDue(bool jobExists, bool autoUpdateCheck, uint64_t now, uint64_t nextCheck);

// The Updates button while a job exists or a version is known.
struct UpdateButtonFlags {
    bool downloading = false;
    bool checking = false;
    bool known = false;
};
enum class UpdateJobKind { none, check, download };
UpdateButtonFlags updateButtonFlags(UpdateJobKind job, const updates::AvailableUpdate& available);

// What the user interface keeps between jobs.
struct UpdateSchedule {
    updates::AvailableUpdate available;
    uint64_t nextCheck = 0;
};

// Starting any check puts the next automatic one a day off.
void checkStarted(UpdateSchedule& schedule, uint64_t now);

enum class UpdateBox { none, warning, latestVersion };
struct UpdateFollowUp {
    UpdateBox box = UpdateBox::none;
    std::wstring text;  // the warning's message
    bool askToInstall = false;
    bool announce = false;
};

// A finished job once taken: a check with what it found or its error, or a download whose
// installation did not start the new version, with its message.
struct TakenJob {
    bool download = false;
    bool manual = false;
    std::wstring failure;  // the job's error, else the installation's message
    updates::AvailableUpdate found;
};
// A failure retries an hour later and, when the user asked, forgets the version known.
UpdateFollowUp afterUpdateJob(UpdateSchedule& schedule, const TakenJob& job, bool autoUpdateCheck,
                              uint64_t now);

}  // namespace app
