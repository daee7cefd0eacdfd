/*
 * Checks the tray icon's rules through plain values: the tooltip, the menu's rows, whether the
 * menu may open, and what a chosen id leads to. The first three are worked out from a TrayView. A
 * choice is judged by its id, the state in which the menu opened and a second view of the moment
 * of choosing, so the tests vary those two apart. The describe functions flatten rows into
 * strings, which lets one comparison cover a whole menu with its order, ids, texts and marks.
 */
#include "tray/tray_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tray {
namespace {

using app::UiState;

// Fills in the state and both record keys and leaves the rest at TrayView's defaults, so a test
// sets just the fields it is about. The menu tests rely on those defaults: the sound, update
// check, in-game key and GDI capture switches start out on.
TrayView keysRegistered(UiState state) {
    TrayView view;
    view.state = state;
    view.startKeyName = L"F9";
    view.stopKeyName = L"Ctrl + F10";
    // The registered flags are separate from the names. A test that clears a flag leaves the name
    // in place, which shows that the flag decides whether the key is mentioned.
    view.startRegistered = true;
    view.stopRegistered = true;
    return view;
}

// The second line names the Start key when idle and the Stop key when recording. It is left out,
// together with its line break, when that key is not registered.
TEST(TrayTooltip, StatusTimeAndTheKeyThatActsNext) {
    struct Case {
        const char* what;
        TrayView view;
        std::wstring tip;
    };
    TrayView recording = keysRegistered(UiState::Recording);
    recording.statusText = L"Идёт запись";
    // 65 s is one minute and 5 s, shown as 00:01:05.
    recording.shownSeconds = 65;
    TrayView recordingNoStop = recording;
    recordingNoStop.stopRegistered = false;
    TrayView longRecording = recording;
    // 360,059 s: the hours run on past 24 and may take three digits, giving 100:00:59 and not
    // 04:00:59.
    longRecording.shownSeconds = 100 * 3600 + 59;
    TrayView idle = keysRegistered(UiState::Idle);
    // With no status text set, an idle tip falls back to its own "ready" wording; the saved case
    // below shows that a status text replaces it.
    TrayView idleNoStart = idle;
    idleNoStart.startRegistered = false;
    TrayView saved = idle;
    saved.statusText = L"Запись сохранена";
    TrayView preparing = keysRegistered(UiState::Preparing);
    preparing.statusText = L"Подготовка…";
    // A time is set here and in the saving view on purpose: the expected tips lack it, so the
    // state must be what hides it.
    preparing.shownSeconds = 3;
    TrayView saving = keysRegistered(UiState::Saving);
    saving.statusText = L"Сохранение…";
    saving.shownSeconds = 65;
    const Case cases[] = {
        {"recording 65 s", recording, L"Sorvinta — Идёт запись  00:01:05\nСтоп  Ctrl + F10"},
        {"recording without a Stop key", recordingNoStop, L"Sorvinta — Идёт запись  00:01:05"},
        {"hours beyond a day", longRecording, L"Sorvinta — Идёт запись  100:00:59\nСтоп  Ctrl + F10"},
        {"idle", idle, L"Sorvinta — Готов к записи\nСтарт  F9"},
        {"idle without a Start key", idleNoStart, L"Sorvinta — Готов к записи"},
        {"idle after a save", saved, L"Sorvinta — Запись сохранена\nСтарт  F9"},
        // Neither key acts in these states, and the time belongs to the recording only.
        {"preparing", preparing, L"Sorvinta — Подготовка…"},
        {"saving", saving, L"Sorvinta — Сохранение…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(trayTooltip(c.view), c.tip);
    }
}

// The limit is met from both sides: a tip of exactly 127 characters stays whole, and a longer one
// loses its end.
TEST(TrayTooltip, ALongTipIsCutTo127Characters) {
    TrayView view = keysRegistered(UiState::Idle);
    const std::wstring head = L"Sorvinta — Готов к записи\nСтарт  ";
    // The head has 33 characters, the line break included, so 94 more reach 127 exactly.
    view.startKeyName = std::wstring(127 - head.size(), L'x');
    EXPECT_EQ(trayTooltip(view), head + view.startKeyName);
    // Now 129 characters. The cut drops "yz" and nothing else, which leaves the same text as the
    // full tip above.
    view.startKeyName += L"yz";
    const std::wstring tip = trayTooltip(view);
    EXPECT_EQ(tip.size(), 127u);
    EXPECT_EQ(tip, head + std::wstring(127 - head.size(), L'x'));
    // Text shorter than the limit is not padded, and empty input stays empty.
    EXPECT_EQ(cutText(L"", 5), L"");
}

// What the tests look at in a row: its place, id, text and marks in one line.
std::wstring describe(const TrayMenuRow& row) {
    // Returns before the id and text are read, so whatever a separator holds in them does not
    // matter to the comparison.
    if (row.kind == TrayMenuRow::separator) return L"---";
    std::wstring text = std::to_wstring(row.id) + L" " + row.text;
    // A submenu's own id is left out of its line, and its children are described by the same
    // function inside the brackets.
    if (row.kind == TrayMenuRow::submenu) {
        text = L"> " + row.text + L" [";
        for (const TrayMenuRow& child : row.children)
            text += L" " + describe(child);
        text += L" ]";
    }
    if (row.greyed) text += L" (grey)";
    if (row.disabled) text += L" (disabled)";
    // An unchecked radio row looks like a plain item here. The test of the game button modes
    // therefore looks at the radio flag itself.
    if (row.checked) text += row.radio ? L" (radio)" : L" (check)";
    if (row.isDefault) text += L" (default)";
    return text;
}

// One string per top-level row, so a missing, extra or misplaced row makes the lists differ.
std::vector<std::wstring> describe(const std::vector<TrayMenuRow>& rows) {
    std::vector<std::wstring> lines;
    for (const TrayMenuRow& row : rows)
        lines.push_back(describe(row));
    return lines;
}

// The spare key's row is disabled but not grey and carries id 0, an id that decideTrayChoice
// answers with no action.
TEST(TrayMenu, IdleWithEverythingOnAndEveryKeyRegistered) {
    TrayView view = keysRegistered(UiState::Idle);
    view.spareRegistered = true;
    // The key name follows a tab in the row's text. The panel row keeps its tab even when the name
    // is empty, as the next test expects, while the record row drops the tab along with an
    // unregistered key.
    view.panelKeyName = L"Alt + Z";
    view.autostartOn = true;
    const std::vector<std::wstring> expected = {
        L"1 Открыть Sorvinta 1.23 (default)",
        L"5 Быстрая панель\tAlt + Z",
        L"---",
        L"2 Начать запись\tF9",
        L"0 Запасная клавиша записи\tCtrl + Shift + F9 (disabled)",
        L"3 Папка с записями",
        L"6 Автозапуск с Windows (check)",
        L"10 Дополнительная обработка клавиш в играх (check)",
        L"> Кнопка поверх игры [ 21 В играх (radio) 22 Во всех окнах 20 Выключить ]",
        L"11 Совместимый захват (GDI) (check)",
        L"7 Звук старта и сохранения (check)",
        L"---",
        L"8 Проверять обновления автоматически (check)",
        L"9 Проверить обновления…",
        L"---",
        L"4 Выйти",
    };
    EXPECT_EQ(describe(trayMenu(view)), expected);
}

// The switches are cleared one by one because their defaults are on. Recording itself greys the
// capture and update rows and changes the wording of the record and exit rows.
TEST(TrayMenu, RecordingWithEverythingOffAndNoKeys) {
    TrayView view;
    view.state = UiState::Recording;
    // Together with the recording state this brings in row 23, which ends the automatic mode.
    view.gameAutoMode = true;
    view.gameShortcuts = false;
    view.compatibleCapture = false;
    view.keySounds = false;
    view.autoUpdateCheck = false;
    // Mode 0 is item 20, which stands last in the submenu: the rows run 21, 22, 20, so the mode is
    // not a position in the list.
    view.gameButtonMode = 0;
    view.updateAvailable = true;
    const std::vector<std::wstring> expected = {
        L"1 Открыть Sorvinta 1.23 (default)",
        L"5 Быстрая панель\t",
        L"---",
        L"2 Остановить запись",
        L"23 Отключить автозапись игры",
        L"3 Папка с записями",
        L"6 Автозапуск с Windows",
        L"10 Дополнительная обработка клавиш в играх",
        L"> Кнопка поверх игры [ 21 В играх 22 Во всех окнах 20 Выключить (radio) ]",
        L"11 Совместимый захват (GDI) (grey)",
        L"7 Звук старта и сохранения",
        L"---",
        L"8 Проверять обновления автоматически",
        L"9 Обновить… (grey)",
        L"---",
        L"4 Сохранить и выйти",
    };
    EXPECT_EQ(describe(trayMenu(view)), expected);
}

// Looks through the top-level rows only. The kind is compared as well as the id, so a separator or
// submenu that happens to hold the same number is passed over.
TrayMenuRow row(const std::vector<TrayMenuRow>& rows, TrayItem id) {
    for (const TrayMenuRow& r : rows)
        if (r.kind == TrayMenuRow::item && r.id == static_cast<uint32_t>(id)) return r;
    // The ASSERT macros cannot be used in a function that returns a value. This records the
    // failure and hands back a default row, so the caller's expectations still run.
    ADD_FAILURE() << "no item " << static_cast<uint32_t>(id);
    return {};
}

TEST(TrayMenu, RowsThatFollowTheState) {
    struct Case {
        const char* what;
        UiState state;
        // A pending game greys the capture row alone, and an update job the update row alone. Both
        // flags stay false in the preparing, recording and saving cases, where the state by itself
        // greys both rows.
        bool gameWait;
        bool updateJob;
        std::wstring record;
        bool recordGrey;
        bool captureGrey;
        bool updateGrey;
        std::wstring exit;
    };
    const Case cases[] = {
        {"idle", UiState::Idle, false, false, L"Начать запись\tF9", false, false, false, L"Выйти"},
        {"idle, game awaited", UiState::Idle, true, false, L"Начать запись\tF9", false, true, false,
         L"Выйти"},
        {"idle, update job", UiState::Idle, false, true, L"Начать запись\tF9", false, false, true, L"Выйти"},
        {"preparing", UiState::Preparing, false, false, L"Отменить", false, true, true, L"Сохранить и выйти"},
        {"recording", UiState::Recording, false, false, L"Остановить запись\tCtrl + F10", false, true, true,
         L"Сохранить и выйти"},
        {"saving", UiState::Saving, false, false, L"Сохранение…", true, true, true, L"Сохранить и выйти"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrayView view = keysRegistered(c.state);
        view.gameWaitPending = c.gameWait;
        view.updateJobExists = c.updateJob;
        const auto rows = trayMenu(view);
        EXPECT_EQ(row(rows, TrayItem::record).text, c.record);
        EXPECT_EQ(row(rows, TrayItem::record).greyed, c.recordGrey);
        EXPECT_EQ(row(rows, TrayItem::compatibleCapture).greyed, c.captureGrey);
        EXPECT_EQ(row(rows, TrayItem::update).greyed, c.updateGrey);
        EXPECT_EQ(row(rows, TrayItem::exit).text, c.exit);
        // Only the items named here ever go grey.
        for (const TrayMenuRow& r : rows) {
            // These are the record, capture and update items, whose grey marks are compared above.
            // The loop does not go into submenu children.
            if (r.id != 2 && r.id != 11 && r.id != 9) {
                EXPECT_FALSE(r.greyed) << r.id;
            }
        }
    }
}

// Item ids are 20 plus the mode, so mode 2 must check item 22 and leave 20 and 21 unchecked,
// though all three are radio rows.
TEST(TrayMenu, GameButtonModeMarksOneChoice) {
    for (uint32_t mode : {0u, 1u, 2u}) {
        TrayView view;
        view.gameButtonMode = mode;
        for (const TrayMenuRow& r : trayMenu(view)) {
            if (r.kind != TrayMenuRow::submenu) continue;
            for (const TrayMenuRow& child : r.children) {
                EXPECT_TRUE(child.radio);
                EXPECT_EQ(child.checked, child.id == 20 + mode) << mode << " " << child.id;
            }
        }
    }
}

// The second argument and the two flags of the view can each keep the menu shut alone.
TEST(TrayMenu, OpensOnlyForAUserWhoCanAct) {
    TrayView view;
    EXPECT_TRUE(trayMenuAllowed(view, true));
    EXPECT_FALSE(trayMenuAllowed(view, false));
    view.modalBusy = true;
    EXPECT_FALSE(trayMenuAllowed(view, true));
    // Cleared again so that the exit request is the sole reason for the next refusal.
    view.modalBusy = false;
    view.exitRequested = true;
    EXPECT_FALSE(trayMenuAllowed(view, true));
}

// The action needs both states to agree on its meaning: idle then and now starts a recording,
// while preparing or recording at opening stops one that is still preparing or recording. Other
// pairs in the table do nothing.
TEST(TrayChoice, TheRecordItemDoesWhatTheMenuShowedWhileItStillMakesSense) {
    struct Case {
        UiState opened;
        UiState now;
        TrayAction action;
    };
    const Case cases[] = {
        {UiState::Idle, UiState::Idle, TrayAction::startRecording},
        {UiState::Recording, UiState::Recording, TrayAction::stopRecording},
        {UiState::Preparing, UiState::Preparing, TrayAction::stopRecording},
        // "Отменить" chosen just as the first picture came: the recording is stopped anyway.
        {UiState::Preparing, UiState::Recording, TrayAction::stopRecording},
        // The recording ended on its own while the menu was open.
        {UiState::Recording, UiState::Idle, TrayAction::none},
        {UiState::Preparing, UiState::Idle, TrayAction::none},
        // A hotkey started one while the menu was open: "Начать запись" must not stop it.
        {UiState::Idle, UiState::Preparing, TrayAction::none},
        {UiState::Idle, UiState::Recording, TrayAction::none},
    };
    for (const Case& c : cases) {
        TrayView now;
        now.state = c.now;
        EXPECT_EQ(decideTrayChoice(2, c.opened, now).action, c.action)
            << int(c.opened) << " → " << int(c.now);
    }
}

TEST(TrayChoice, SwitchesFlipTheirSettingWithTheirFollowUps) {
    // Relies on the four switches being on by default; the copy below turns them all off.
    TrayView on;
    TrayView off = on;
    off.keySounds = off.autoUpdateCheck = off.gameShortcuts = off.compatibleCapture = false;
    struct Case {
        const char* what;
        uint32_t id;
        // A reference, so the two views must outlive the table; they are declared before it in the
        // same scope.
        const TrayView& now;
        TrayAction action;
        // The value to store, which is the opposite of what the current view holds.
        bool value;
        // The follow-ups go one way: a check soon comes only with update checks turned on, and the
        // game key reader stops only with the in-game keys turned off.
        bool checkSoon;
        bool stopGameKeys;
    };
    const Case cases[] = {
        {"sounds off", 7, on, TrayAction::setKeySounds, false, false, false},
        {"sounds on", 7, off, TrayAction::setKeySounds, true, false, false},
        {"update checks off", 8, on, TrayAction::setAutoUpdateCheck, false, false, false},
        {"update checks on: a check soon", 8, off, TrayAction::setAutoUpdateCheck, true, true, false},
        {"game keys off: the reader stops", 10, on, TrayAction::setGameShortcuts, false, false, true},
        {"game keys on", 10, off, TrayAction::setGameShortcuts, true, false, false},
        {"GDI capture off", 11, on, TrayAction::setCompatibleCapture, false, false, false},
        {"GDI capture on", 11, off, TrayAction::setCompatibleCapture, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TrayChoice choice = decideTrayChoice(c.id, UiState::Idle, c.now);
        EXPECT_EQ(choice.action, c.action);
        EXPECT_EQ(choice.value, c.value);
        EXPECT_EQ(choice.checkUpdatesSoon, c.checkSoon);
        EXPECT_EQ(choice.stopGameKeys, c.stopGameKeys);
    }
    EXPECT_EQ(updateCheckDelayMs, 1000u);
}

TEST(TrayChoice, CompatibleCaptureStaysWhileRecordingOrAwaitingAGame) {
    // The menu may have opened idle; what counts is the moment of the choice.
    for (UiState busy : {UiState::Preparing, UiState::Recording, UiState::Saving}) {
        // The state at opening is passed as idle while the current view is busy, so a rule that
        // looked at the opening state alone would fail.
        TrayView now;
        now.state = busy;
        EXPECT_EQ(decideTrayChoice(11, UiState::Idle, now).action, TrayAction::none) << int(busy);
    }
    TrayView waiting;
    // The state is left at its default, in which the previous test lets the same item through; the
    // awaited game alone blocks it here.
    waiting.gameWaitPending = true;
    EXPECT_EQ(decideTrayChoice(11, UiState::Idle, waiting).action, TrayAction::none);
}

TEST(TrayChoice, CommandsAndModes) {
    struct Case {
        uint32_t id;
        TrayAction action;
    };
    // The last four ids carry no command: 0, then 12 and 19 inside the gap between the switches
    // and the modes, and 24 just past the last item.
    const Case cases[] = {
        {1, TrayAction::showWindow},
        {5, TrayAction::toggleQuickPanel},
        {3, TrayAction::openFolder},
        {4, TrayAction::exit},
        {6, TrayAction::toggleAutostart},
        {9, TrayAction::showWindowAndUpdate},
        {0, TrayAction::none},
        {12, TrayAction::none},
        {19, TrayAction::none},
        {24, TrayAction::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decideTrayChoice(c.id, UiState::Idle, TrayView{}).action, c.action) << c.id;
    for (uint32_t id : {20u, 21u, 22u}) {
        const TrayChoice choice = decideTrayChoice(id, UiState::Idle, TrayView{});
        EXPECT_EQ(choice.action, TrayAction::setGameButtonMode);
        // Reverses the numbering of the menu: 22 gives mode 2.
        EXPECT_EQ(choice.gameButtonMode, id - 20);
    }
    TrayView bound;
    bound.state = UiState::Recording;
    bound.gameAutoMode = true;
    bound.recordingBoundGame = true;
    // Ending the automatic mode also ends a recording that is bound to the game. One that is not
    // bound goes on, as the second choice shows.
    EXPECT_TRUE(decideTrayChoice(23, UiState::Recording, bound).stopRecording);
    bound.recordingBoundGame = false;
    const TrayChoice plain = decideTrayChoice(23, UiState::Recording, bound);
    EXPECT_EQ(plain.action, TrayAction::endGameAutoMode);
    EXPECT_FALSE(plain.stopRecording);
}

}  // namespace
}  // namespace tray
