#include "game/game_wait.h"

#include "game/game_detection.h"

#include <iterator>

namespace app {

uint32_t processOf(HWND window) {
    DWORD process = 0;
    if (!window || !GetWindowThreadProcessId(window, &process)) return 0;
    return process;
}

namespace {

struct Walk {
    uint32_t ownProcessId;
    std::vector<GameMenuEntry>* entries;
};

BOOL CALLBACK collect(HWND window, LPARAM context) {
    const Walk& walk = *reinterpret_cast<const Walk*>(context);
    wchar_t title[150] = {};
    GetWindowTextW(window, title, static_cast<int>(std::size(title)));
    wchar_t className[64] = {};
    GetClassNameW(window, className, static_cast<int>(std::size(className)));
    RECT client{};
    GetClientRect(window, &client);
    MenuCandidate candidate;
    candidate.visible = IsWindowVisible(window) != FALSE;
    candidate.shellOrDesktop = window == GetShellWindow() || window == GetDesktopWindow();
    candidate.toolWindow = (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0;
    candidate.processId = processOf(window);
    candidate.title = title;
    candidate.className = className;
    candidate.clientWidth = client.right - client.left;
    candidate.clientHeight = client.bottom - client.top;
    if (std::optional<std::wstring> label = gameMenuEntry(candidate, walk.ownProcessId))
        walk.entries->push_back({window, candidate.processId, std::move(*label)});
    return TRUE;
}

}  // namespace

std::vector<GameMenuEntry> gameMenuEntries(uint32_t ownProcessId) {
    std::vector<GameMenuEntry> entries;
    Walk walk{ownProcessId, &entries};
    EnumWindows(collect, reinterpret_cast<LPARAM>(&walk));
    return entries;
}

vexa::UniqueMenu buildGameMenu(const std::vector<GameMenuEntry>& entries) {
    vexa::UniqueMenu menu(CreatePopupMenu());
    if (!menu) return menu;
    HMENU m = menu.get();
    AppendMenuW(m, MF_STRING | MF_DISABLED | MF_GRAYED, 0, L"Выберите окно игры для записи всего экрана");
    AppendMenuW(m, MF_STRING | MF_DISABLED | MF_GRAYED, 0, L"При переходе в другое окно запись сохранится");
    AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
    for (size_t i = 0; i < entries.size(); ++i)
        AppendMenuW(m, MF_STRING, i + 1, menuItemText(entries[i].label).c_str());
    if (entries.empty()) AppendMenuW(m, MF_STRING | MF_DISABLED | MF_GRAYED, 0, L"Сначала откройте игру");
    AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(m, MF_STRING, entries.size() + 1, L"Отмена");
    return menu;
}

void checkGameWait(GameWait& wait, const GameWaitHost& host) {
    HWND game = static_cast<HWND>(const_cast<void*>(wait.window));
    WaitCheck check;
    check.exiting = host.exiting();
    check.modal = host.modal();
    check.windowProcess = wait.pending() ? processOf(game) : 0;
    check.now = host.now();
    // Only worth asking once the window is known to be the game's still.
    check.gameActive =
        check.windowProcess != 0 && check.windowProcess == wait.process && isGameActive(game, wait.process);
    const auto cancel = [&] {
        wait = cancelledWait();
        host.refresh();
    };
    switch (checkWait(wait, check)) {
    case WaitOutcome::nothing:
    case WaitOutcome::keepWaiting:
        return;
    case WaitOutcome::timedOut:
        cancel();
        host.message(L"Запись не началась. Окно игры не стало активным за 30 секунд. Выберите его ещё раз и "
                     L"перейдите в него через Alt + Tab.",
                     MB_ICONINFORMATION);
        return;
    case WaitOutcome::timedOutSilently:
    case WaitOutcome::gameClosed:
        cancel();
        return;
    case WaitOutcome::startRecording: {
        const uint32_t process = wait.process;
        const bool started = host.startGameRecording(game);
        if (failedStartEndsWait(started, isGameActive(game, process))) {
            cancel();
            host.message(L"Не удалось определить экран игры. Проверьте подключение монитора.",
                         MB_ICONWARNING);
        }
        return;
    }
    }
}

}  // namespace app
