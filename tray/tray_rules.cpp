/*
 * Turns a TrayView snapshot into the icon's tooltip, the rows of its menu and the action that a
 * chosen row stands for, without calling the system or changing the snapshot. trayTooltip and
 * trayMenu work from one view. decideTrayChoice takes the state in which the menu opened plus a
 * fresh view, because the two may differ by the time the user picks. Rows carry TrayItem values as
 * ids and decideTrayChoice reads the same values back, so a new row needs a case there too. The
 * compatible capture row is greyed in the menu and refused in the decision by one shared test,
 * settled.
 */
#include "tray/tray_rules.h"

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <utility>

namespace tray {

using app::UiState;

// The limit counts wchar_t units, so on Windows a character stored as a surrogate pair uses up
// two. Text within the limit comes back unchanged.
std::wstring cutText(std::wstring text, std::size_t limit) {
    if (text.size() > limit) text.resize(limit);
    return text;
}

std::wstring trayTooltip(const TrayView& view) {
    std::wstring tip = L"Sorvinta \u2014 " + view.statusText;
    // A state that is neither Recording nor Idle, such as Saving, shows the status alone. A key is
    // named only when its registered flag is set, so the tooltip does not offer one that would not
    // respond.
    if (view.state == UiState::Recording) {
        tip += L"  " + app::clockText(view.shownSeconds);
        if (view.stopRegistered) tip += L"\nСтоп  " + view.stopKeyName;
    } else if (view.state == UiState::Idle && view.startRegistered) {
        tip += L"\nСтарт  " + view.startKeyName;
    }
    // The cut comes last and covers the whole text, so an overlong status costs the key hint at
    // the end before anything at the start.
    return cutText(std::move(tip), tooltipLength);
}

namespace {

TrayMenuRow item(TrayItem id, std::wstring text) {
    TrayMenuRow row;
    row.id = static_cast<uint32_t>(id);
    row.text = std::move(text);
    return row;
}

TrayMenuRow checkItem(TrayItem id, std::wstring text, bool checked) {
    TrayMenuRow row = item(id, std::move(text));
    row.checked = checked;
    return row;
}

// The id stays 0, which is also spareKey's id; decideTrayChoice answers it with no action.
TrayMenuRow separator() {
    TrayMenuRow row;
    row.kind = TrayMenuRow::separator;
    return row;
}

std::wstring recordText(const TrayView& view) {
    std::wstring text = app::recordButtonLabel(view.state);
    // Windows menus draw the text after a tab as a separate shortcut column, so the key name must
    // follow the tab and not a space.
    if (view.state == UiState::Idle && view.startRegistered) text += L"\t" + view.startKeyName;
    if (view.state == UiState::Recording && view.stopRegistered) text += L"\t" + view.stopKeyName;
    return text;
}

// The popup row itself keeps id 0; the three children carry the ids that can be chosen.
TrayMenuRow gameButtonMenu(uint32_t mode) {
    TrayMenuRow popup;
    popup.kind = TrayMenuRow::submenu;
    popup.text = L"Кнопка поверх игры";
    const std::pair<TrayItem, const wchar_t*> choices[] = {
        {TrayItem::gameButtonInGames, L"В играх"},
        {TrayItem::gameButtonEverywhere, L"Во всех окнах"},
        {TrayItem::gameButtonOff, L"Выключить"},
    };
    for (const auto& [id, text] : choices) {
        // The ids 20 to 22 are the mode plus 20: mode 1 gives 21, so the gameButtonInGames row
        // gets the mark although it stands first in the list. A mode above 2 marks none of the
        // three.
        TrayMenuRow row = checkItem(id, text, static_cast<uint32_t>(id) == 20 + mode);
        row.radio = true;
        popup.children.push_back(std::move(row));
    }
    return popup;
}

// True when nothing is recording or saving and no game is being waited for. trayMenu and
// decideTrayChoice both rely on it, so a change here moves the greying and the refusal together.
bool settled(const TrayView& view) {
    return view.state == UiState::Idle && !view.gameWaitPending;
}

}  // namespace

std::vector<TrayMenuRow> trayMenu(const TrayView& view) {
    std::vector<TrayMenuRow> rows;
    TrayMenuRow open = item(TrayItem::open, L"Открыть Sorvinta 1.23");
    open.isDefault = true;
    rows.push_back(std::move(open));
    rows.push_back(item(TrayItem::quickPanel, L"Быстрая панель\t" + view.panelKeyName));
    rows.push_back(separator());

    TrayMenuRow record = item(TrayItem::record, recordText(view));
    // While saving there is nothing left to stop and nothing can start yet, so the row stays
    // visible but cannot be chosen.
    record.greyed = view.state == UiState::Saving;
    rows.push_back(std::move(record));
    if (view.spareRegistered) {
        TrayMenuRow spare = item(TrayItem::spareKey, L"Запасная клавиша записи\tCtrl + Shift + F9");
        // Disabled rather than greyed: the row is information and should look normal, but it has
        // no command behind it.
        spare.disabled = true;
        rows.push_back(std::move(spare));
    }
    if (view.gameAutoMode) rows.push_back(item(TrayItem::endGameAutoMode, L"Отключить автозапись игры"));
    rows.push_back(item(TrayItem::folder, L"Папка с записями"));
    rows.push_back(checkItem(TrayItem::autostart, L"Автозапуск с Windows", view.autostartOn));
    rows.push_back(
        checkItem(TrayItem::gameShortcuts, L"Дополнительная обработка клавиш в играх", view.gameShortcuts));
    rows.push_back(gameButtonMenu(view.gameButtonMode));
    TrayMenuRow capture =
        checkItem(TrayItem::compatibleCapture, L"Совместимый захват (GDI)", view.compatibleCapture);
    // The greying reflects the moment of opening; decideTrayChoice tests the same condition again
    // when the row is chosen.
    capture.greyed = !settled(view);
    rows.push_back(std::move(capture));
    rows.push_back(checkItem(TrayItem::keySounds, L"Звук старта и сохранения", view.keySounds));
    rows.push_back(separator());

    rows.push_back(
        checkItem(TrayItem::autoUpdateCheck, L"Проверять обновления автоматически", view.autoUpdateCheck));
    TrayMenuRow update =
        item(TrayItem::update, view.updateAvailable ? L"Обновить…" : L"Проверить обновления…");
    // An update is offered only from Idle and while no other job exists, so a second check or
    // download cannot be started from here.
    update.greyed = view.state != UiState::Idle || view.updateJobExists;
    rows.push_back(std::move(update));
    rows.push_back(separator());

    // Leaving while a recording runs saves it first.
    rows.push_back(item(TrayItem::exit, view.state == UiState::Idle ? L"Выйти" : L"Сохранить и выйти"));
    return rows;
}

bool trayMenuAllowed(const TrayView& view, bool windowEnabled) {
    return !view.exitRequested && !view.modalBusy && windowEnabled;
}

// An id without a case, like spareKey's 0, leaves the default choice with TrayAction::none.
// Toggles take the opposite of the fresh view, not of the check mark the user saw, so a setting
// changed while the menu was open is flipped from its current value.
TrayChoice decideTrayChoice(uint32_t id, UiState stateAtOpening, const TrayView& now) {
    TrayChoice choice;
    switch (static_cast<TrayItem>(id)) {
    case TrayItem::open:
        choice.action = TrayAction::showWindow;
        break;
    case TrayItem::quickPanel:
        choice.action = TrayAction::toggleQuickPanel;
        break;
    case TrayItem::record:
        // The menu may have stayed open while the recording ended or began on its own: only
        // what the user saw is done, and only while it still makes sense.
        if (stateAtOpening != UiState::Idle && now.state != UiState::Idle)
            choice.action = TrayAction::stopRecording;
        // If the menu opened in Idle and a recording has begun since, neither test holds and
        // nothing happens. If it opened in Recording and the state is now Saving, the test above
        // still yields stopRecording.
        if (stateAtOpening == UiState::Idle && now.state == UiState::Idle)
            choice.action = TrayAction::startRecording;
        break;
    case TrayItem::folder:
        choice.action = TrayAction::openFolder;
        break;
    case TrayItem::exit:
        choice.action = TrayAction::exit;
        break;
    case TrayItem::autostart:
        choice.action = TrayAction::toggleAutostart;
        break;
    case TrayItem::keySounds:
        choice.action = TrayAction::setKeySounds;
        choice.value = !now.keySounds;
        break;
    case TrayItem::autoUpdateCheck:
        choice.action = TrayAction::setAutoUpdateCheck;
        choice.value = !now.autoUpdateCheck;
        // True only when the checks are being switched on; switching them off asks for nothing
        // further.
        choice.checkUpdatesSoon = choice.value;
        break;
    case TrayItem::update:
        choice.action = TrayAction::showWindowAndUpdate;
        break;
    case TrayItem::gameShortcuts:
        choice.action = TrayAction::setGameShortcuts;
        choice.value = !now.gameShortcuts;
        // Switching the option off also asks for the game keys already in use to be stopped;
        // switching it on leaves this false.
        choice.stopGameKeys = !choice.value;
        break;
    case TrayItem::compatibleCapture:
        // The capture path of a running recording or an awaited game is already chosen.
        if (settled(now)) {
            // Reached only if the fresh view is settled. Otherwise the action stays none, even if
            // the row was enabled when the menu opened.
            choice.action = TrayAction::setCompatibleCapture;
            choice.value = !now.compatibleCapture;
        }
        break;
    case TrayItem::gameButtonOff:
    case TrayItem::gameButtonInGames:
    case TrayItem::gameButtonEverywhere:
        choice.action = TrayAction::setGameButtonMode;
        // Reverses the sum in gameButtonMenu: 20, 21 and 22 become modes 0, 1 and 2. The three ids
        // must stay consecutive and in this order.
        choice.gameButtonMode = id - 20;
        break;
    case TrayItem::endGameAutoMode:
        choice.action = TrayAction::endGameAutoMode;
        choice.stopRecording = now.recordingBoundGame;
        break;
    case TrayItem::spareKey:
        break;
    }
    return choice;
}

}  // namespace tray
