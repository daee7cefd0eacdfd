#include "app/controller_rules.h"
#include "app/layout.h"
#include "app/update_rules.h"
#include "tray/tray_rules.h"
#include "updates/install_rules.h"
#include "updates/manifest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace app {
namespace {

updates::AvailableUpdate newer(const wchar_t* version = L"1.24.0") {
    return {version, 1000, std::vector<std::uint8_t>(32, 7)};
}

// ---- when checks run ---------------------------------------------------------------------------

// The main window's schedule driven tick by tick: the first check at start + 15 s, the next a
// day after a check started, an hour after one that failed, and none while a job runs.
struct Timeline {
    UpdateSchedule schedule;
    bool jobRunning = false;
    std::vector<uint64_t> checksStarted;

    explicit Timeline(uint64_t start) { schedule.nextCheck = start + firstUpdateCheckDelayMs; }
    void runUntil(uint64_t end, uint64_t step = 100) {
        for (uint64_t now = 0; now <= end; now += step)
            tick(now);
    }
    void tick(uint64_t now) {
        if (!automaticCheckDue(jobRunning, true, now, schedule.nextCheck)) return;
        checkStarted(schedule, now);
        checksStarted.push_back(now);
        jobRunning = true;
    }
    void finish(uint64_t now, const std::wstring& error) {
        jobRunning = false;
        afterUpdateJob(schedule, {false, false, error, {}}, true, now);
    }
};

TEST(UpdateSchedule, FifteenSecondsThenADayOrAnHourAfterAFailure) {
    constexpr uint64_t hour = 3'600'000, day = 86'400'000;
    struct Case {
        const char* name;
        std::wstring error;
        uint64_t finishedAfter;  // ms after the first check started
        uint64_t expectedSecond;
    };
    const Case cases[] = {
        {"a check that found nothing", L"", 2'000, 15'000 + day},
        {"a check that failed", updates::serverFailure, 2'000, 15'000 + 2'000 + hour},
        {"a check that hung 15 s and failed", updates::serverFailure, 15'000, 15'000 + 15'000 + hour},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Timeline line(0);
        line.runUntil(14'900);
        EXPECT_TRUE(line.checksStarted.empty());
        line.tick(15'000);
        ASSERT_EQ(line.checksStarted, std::vector<uint64_t>{15'000});
        // A job in flight is never joined by another, however late it is.
        line.tick(15'000 + day + hour);
        line.finish(15'000 + c.finishedAfter, c.error);
        for (uint64_t now = 15'000 + c.finishedAfter; line.checksStarted.size() < 2 && now < 3 * day;
             now += 100)
            line.tick(now);
        ASSERT_EQ(line.checksStarted.size(), 2u);
        EXPECT_EQ(line.checksStarted[1], c.expectedSecond);
    }
}

TEST(UpdateSchedule, AutomaticChecksOnlyWhenSwitchedOnAndNoJobRuns) {
    EXPECT_TRUE(automaticCheckDue(false, true, 1000, 1000));
    EXPECT_FALSE(automaticCheckDue(false, true, 999, 1000));
    EXPECT_FALSE(automaticCheckDue(false, false, 5000, 1000));
    EXPECT_FALSE(automaticCheckDue(true, true, 5000, 1000));
}

// ---- starting a job ---------------------------------------------------------------------------

TEST(UpdateRequestDecision, ByManualKnownVersionAndTheShellsState) {
    using R = UpdateRequest;
    struct Case {
        const char* name;
        void (*change)(UpdateConditions&);
        R manualUnknown, manualKnown, automatic;
    };
    const Case cases[] = {
        {"idle", [](UpdateConditions&) {}, R::startCheck, R::askToInstall, R::startCheck},
        {"replay buffer", [](UpdateConditions& c) { c.replayRunning = true; }, R::busyBox, R::busyBox,
         R::nothing},
        {"export", [](UpdateConditions& c) { c.exportRunning = true; }, R::busyBox, R::busyBox, R::nothing},
        // The buffer's box comes before every other reason to stay quiet.
        {"export while exiting",
         [](UpdateConditions& c) {
             c.exportRunning = true;
             c.exiting = true;
         },
         R::busyBox, R::busyBox, R::nothing},
        {"game wait", [](UpdateConditions& c) { c.gameWaitPending = true; }, R::nothing, R::nothing,
         R::nothing},
        {"a job exists", [](UpdateConditions& c) { c.jobExists = true; }, R::nothing, R::nothing, R::nothing},
        {"exiting", [](UpdateConditions& c) { c.exiting = true; }, R::nothing, R::nothing, R::nothing},
        {"modal", [](UpdateConditions& c) { c.modalBusy = true; }, R::nothing, R::nothing, R::nothing},
        {"recording", [](UpdateConditions& c) { c.idle = false; }, R::nothing, R::nothing, R::nothing},
        {"hotkey capture", [](UpdateConditions& c) { c.hotkeyCapture = true; }, R::nothing, R::nothing,
         R::nothing},
        {"window disabled", [](UpdateConditions& c) { c.windowEnabled = false; }, R::nothing, R::nothing,
         R::nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateConditions shell;
        c.change(shell);
        EXPECT_EQ(decideUpdateRequest(true, false, shell), c.manualUnknown);
        EXPECT_EQ(decideUpdateRequest(true, true, shell), c.manualKnown);
        // The schedule never asks, even with a version known: it only checks again.
        EXPECT_EQ(decideUpdateRequest(false, true, shell), c.automatic);
        EXPECT_EQ(decideUpdateRequest(false, false, shell), c.automatic);
    }
}

TEST(UpdatePoll, WaitsForAQuietIdleWindow) {
    EXPECT_TRUE(updatePollAllowed({}));
    const std::pair<const char*, void (*)(UpdateConditions&)> blocked[] = {
        {"replay", [](UpdateConditions& c) { c.replayRunning = true; }},
        {"export", [](UpdateConditions& c) { c.exportRunning = true; }},
        {"exiting", [](UpdateConditions& c) { c.exiting = true; }},
        {"modal", [](UpdateConditions& c) { c.modalBusy = true; }},
        {"not idle", [](UpdateConditions& c) { c.idle = false; }},
        {"capture", [](UpdateConditions& c) { c.hotkeyCapture = true; }},
        {"disabled", [](UpdateConditions& c) { c.windowEnabled = false; }},
    };
    for (const auto& [name, change] : blocked) {
        SCOPED_TRACE(name);
        UpdateConditions shell;
        change(shell);
        EXPECT_FALSE(updatePollAllowed(shell));
    }
    // A finished job is taken even though it still counts as existing.
    UpdateConditions withJob;
    withJob.jobExists = true;
    EXPECT_TRUE(updatePollAllowed(withJob));
}

// ---- a finished job ---------------------------------------------------------------------------

TEST(UpdateJobTaken, BoxesQuestionBalloonAndTheVersionKeptOrForgotten) {
    constexpr uint64_t now = 50'000'000, planned = now + 86'000'000;
    const std::wstring installFailed = updates::startFailedText;
    struct Case {
        const char* name;
        TakenJob job;
        bool knownBefore;
        bool autoCheck;
        UpdateBox box;
        std::wstring text;
        bool ask, announce;
        std::optional<std::wstring> knownAfter;  // the version then known; none = empty
        uint64_t nextCheck;
    };
    const Case cases[] = {
        {"manual check finds a version",
         {false, true, L"", newer()},
         false,
         true,
         UpdateBox::none,
         L"",
         true,
         false,
         L"1.24.0",
         planned},
        {"automatic check finds a version",
         {false, false, L"", newer()},
         false,
         true,
         UpdateBox::none,
         L"",
         false,
         true,
         L"1.24.0",
         planned},
        {"automatic check finds one, switched off meanwhile",
         {false, false, L"", newer()},
         false,
         false,
         UpdateBox::none,
         L"",
         false,
         false,
         L"1.24.0",
         planned},
        {"manual check finds none",
         {false, true, L"", {}},
         false,
         true,
         UpdateBox::latestVersion,
         L"",
         false,
         false,
         std::nullopt,
         planned},
        {"automatic check finds none",
         {false, false, L"", {}},
         false,
         true,
         UpdateBox::none,
         L"",
         false,
         false,
         std::nullopt,
         planned},
        // A newer answer replaces what an older check found, even with nothing newer.
        {"check finds none where one was known",
         {false, false, L"", {}},
         true,
         true,
         UpdateBox::none,
         L"",
         false,
         false,
         std::nullopt,
         planned},
        {"manual check fails",
         {false, true, updates::signatureFailure, {}},
         true,
         true,
         UpdateBox::warning,
         updates::signatureFailure,
         false,
         false,
         std::nullopt,
         now + 3'600'000},
        {"automatic check fails",
         {false, false, updates::serverFailure, {}},
         true,
         true,
         UpdateBox::none,
         L"",
         false,
         false,
         L"1.24.0",
         now + 3'600'000},
        {"download fails",
         {true, true, updates::payloadFailure, {}},
         true,
         true,
         UpdateBox::warning,
         updates::payloadFailure,
         false,
         false,
         std::nullopt,
         now + 3'600'000},
        {"installation fails",
         {true, true, installFailed, {}},
         true,
         true,
         UpdateBox::warning,
         installFailed,
         false,
         false,
         std::nullopt,
         now + 3'600'000},
        {"installation fails without a word",
         {true, true, L"", {}},
         true,
         true,
         UpdateBox::warning,
         updates::installErrorText,
         false,
         false,
         std::nullopt,
         now + 3'600'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateSchedule schedule;
        schedule.nextCheck = planned;
        if (c.knownBefore) schedule.available = newer();
        const UpdateFollowUp next = afterUpdateJob(schedule, c.job, c.autoCheck, now);
        EXPECT_EQ(next.box, c.box);
        EXPECT_EQ(next.text, c.text);
        EXPECT_EQ(next.askToInstall, c.ask);
        EXPECT_EQ(next.announce, c.announce);
        EXPECT_EQ(schedule.available.version, c.knownAfter.value_or(L""));
        if (c.knownAfter) {
            EXPECT_EQ(schedule.available.size, 1000u);
            EXPECT_EQ(schedule.available.digest, newer().digest);
        } else {
            EXPECT_TRUE(schedule.available.digest.empty());
        }
        EXPECT_EQ(schedule.nextCheck, c.nextCheck);
    }
}

// ---- what the user sees -----------------------------------------------------------------------

TEST(UpdateButton, LabelAndPressableByJobAndKnownVersion) {
    struct Case {
        UpdateJobKind job;
        bool known;
        const wchar_t* label;
        bool pill;
    };
    const Case cases[] = {
        {UpdateJobKind::none, false, L"Обновления", false},  {UpdateJobKind::none, true, L"Обновить", true},
        {UpdateJobKind::check, false, L"Проверяю…", false},  {UpdateJobKind::check, true, L"Проверяю…", true},
        {UpdateJobKind::download, true, L"Загрузка…", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.job) << " " << c.known);
        const UpdateButtonFlags flags =
            updateButtonFlags(c.job, c.known ? newer() : updates::AvailableUpdate{});
        MainView view;
        view.updateDownloading = flags.downloading;
        view.updateChecking = flags.checking;
        view.updateKnown = flags.known;
        EXPECT_EQ(buttonLabel(UpdatesButton, view), c.label);
        EXPECT_EQ(view.updateKnown, c.pill);
        ButtonRules rules;
        rules.updateJobExists = c.job != UpdateJobKind::none;
        EXPECT_EQ(buttonEnabled(UpdatesButton, rules), c.job == UpdateJobKind::none);
    }
}

TEST(UpdateTexts, QuestionAndBalloonFitTheShellForTheLongestVersion) {
    EXPECT_EQ(installQuestion(L"1.24.0"),
              L"Установить «Sorvinta» 1.24.0?\n\nПрограмма скачает обновление, проверит его подпись и "
              L"перезапустится. Записи и настройки сохранятся.");
    EXPECT_EQ(updateBalloonText(L"999.999.999"),
              L"Версия 999.999.999. Откройте «Sorvinta» и нажмите «Обновить».");
    EXPECT_LE(std::wstring(updateBalloonTitle).size(), tray::balloonTitleLength);
    EXPECT_LE(updateBalloonText(L"999.999.999").size(), tray::balloonTextLength);
}

}  // namespace
}  // namespace app
