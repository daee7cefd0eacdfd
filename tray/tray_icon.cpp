#include "tray/tray_icon.h"

#include "common/handle.h"

#include <shellapi.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tray {

namespace {

template <std::size_t N> void copyInto(wchar_t (&field)[N], std::wstring_view text) {
    const std::size_t length = std::min(text.size(), N - 1);
    std::copy_n(text.data(), length, field);
    field[length] = L'\0';
}

template <typename F, typename... Args> void call(const F& f, Args&&... args) {
    if (f) f(std::forward<Args>(args)...);
}

vexa::UniqueMenu buildMenu(const std::vector<TrayMenuRow>& rows) {
    vexa::UniqueMenu menu(CreatePopupMenu());
    if (!menu) return menu;
    UINT position = 0;
    std::optional<UINT> radioMark;
    for (const TrayMenuRow& row : rows) {
        bool appended = false;
        switch (row.kind) {
        case TrayMenuRow::separator:
            appended = AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr) != FALSE;
            break;
        case TrayMenuRow::item: {
            UINT flags = MF_STRING;
            if (row.greyed) flags |= MF_GRAYED;
            if (row.disabled) flags |= MF_DISABLED;
            if (row.checked && !row.radio) flags |= MF_CHECKED;
            appended = AppendMenuW(menu.get(), flags, row.id, row.text.c_str()) != FALSE;
            if (appended && row.isDefault) SetMenuDefaultItem(menu.get(), row.id, FALSE);
            if (appended && row.radio && row.checked) radioMark = position;
            break;
        }
        case TrayMenuRow::submenu: {
            // A submenu that cannot be made or appended is left out; the rest of the menu stands.
            vexa::UniqueMenu child = buildMenu(row.children);
            if (!child) break;
            appended = AppendMenuW(menu.get(), MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(child.get()),
                                   row.text.c_str()) != FALSE;
            if (appended) static_cast<void>(child.release());
            break;
        }
        }
        if (appended) ++position;
    }
    // By position: the choices are not in the order of their ids.
    if (radioMark) CheckMenuRadioItem(menu.get(), 0, position - 1, *radioMark, MF_BYPOSITION);
    return menu;
}

void apply(const TrayChoice& choice, const TrayHost& host) {
    switch (choice.action) {
    case TrayAction::none:
        break;
    case TrayAction::showWindow:
        call(host.showMainWindow);
        break;
    case TrayAction::toggleQuickPanel:
        call(host.toggleQuickPanel);
        break;
    case TrayAction::startRecording:
        call(host.startRecording);
        break;
    case TrayAction::stopRecording:
        call(host.stopRecording);
        break;
    case TrayAction::openFolder:
        call(host.openRecordingsFolder);
        break;
    case TrayAction::exit:
        call(host.requestExit);
        break;
    case TrayAction::toggleAutostart:
        call(host.toggleAutostart);
        break;
    case TrayAction::setKeySounds:
        call(host.setKeySounds, choice.value);
        break;
    case TrayAction::setAutoUpdateCheck:
        call(host.setAutoUpdateCheck, choice.value);
        if (choice.checkUpdatesSoon) call(host.scheduleUpdateCheck, updateCheckDelayMs);
        break;
    case TrayAction::showWindowAndUpdate:
        call(host.showMainWindow);
        call(host.requestUpdate);
        break;
    case TrayAction::setGameShortcuts:
        call(host.setGameShortcuts, choice.value);
        if (choice.stopGameKeys) call(host.stopGameKeys);
        break;
    case TrayAction::setCompatibleCapture:
        call(host.setCompatibleCapture, choice.value);
        break;
    case TrayAction::setGameButtonMode:
        call(host.setGameButtonMode, choice.gameButtonMode);
        call(host.refresh);
        break;
    case TrayAction::endGameAutoMode:
        call(host.cancelGameWait);
        if (choice.stopRecording) call(host.stopRecording);
        call(host.refresh);
        break;
    }
}

}  // namespace

void TrayIcon::attach(HWND window, HICON idleIcon, HICON recordingIcon) noexcept {
    window_ = window;
    idleIcon_ = idleIcon;
    recordingIcon_ = recordingIcon;
}

bool TrayIcon::update(const TrayView& view) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = trayIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = trayCallbackMessage;
    data.hIcon = view.state == app::UiState::Recording ? recordingIcon_ : idleIcon_;
    copyInto(data.szTip, trayTooltip(view));
    if (present_ && Shell_NotifyIconW(NIM_MODIFY, &data)) return true;
    // Also after a shell restart nobody announced: the icon is simply added again.
    present_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    return present_;
}

bool TrayIcon::showBalloon(std::wstring_view title, std::wstring_view text) {
    if (!present_) return false;
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = trayIconId;
    data.uFlags = NIF_INFO;
    data.dwInfoFlags = NIIF_INFO;
    copyInto(data.szInfoTitle, title.substr(0, balloonTitleLength));
    copyInto(data.szInfo, text.substr(0, balloonTextLength));
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

void TrayIcon::remove() noexcept {
    if (!window_) return;
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = trayIconId;
    // Whether or not it was known to be there: a shell that failed to answer may still show it.
    Shell_NotifyIconW(NIM_DELETE, &data);
    present_ = false;
}

uint32_t showTrayMenu(HWND window, const TrayHost& host) {
    if (!host.view) return 0;
    TrayView view = host.view();
    if (!trayMenuAllowed(view, IsWindowEnabled(window) != FALSE)) return 0;
    if (view.hotkeyCapture) call(host.endHotkeyCapture);
    call(host.readAutostart);
    view = host.view();
    const app::UiState stateAtOpening = view.state;

    vexa::UniqueMenu menu = buildMenu(trayMenu(view));
    if (!menu) return 0;
    // Without the foreground the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(window);
    POINT cursor{};
    GetCursorPos(&cursor);
    const auto chosen = static_cast<uint32_t>(TrackPopupMenu(
        menu.get(), TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, cursor.x, cursor.y, 0, window, nullptr));
    menu.reset();
    // Lets the menu's own closing finish; without it a second right click may open nothing.
    PostMessageW(window, WM_NULL, 0, 0);
    if (chosen == 0) return 0;
    apply(decideTrayChoice(chosen, stateAtOpening, host.view()), host);
    return chosen;
}

}  // namespace tray
