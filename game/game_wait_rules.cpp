#include "game/game_wait_rules.h"

#include "game/game_rules.h"

#include <cwchar>

namespace app {

std::optional<std::wstring> gameMenuEntry(const MenuCandidate& window, uint32_t ownProcessId) {
    if (!window.visible || window.shellOrDesktop || window.toolWindow) return std::nullopt;
    if (window.processId == 0 || window.processId == ownProcessId) return std::nullopt;
    if (!window.title.empty()) return std::wstring(window.title);
    if (!isEngineClass(window.className)) return std::nullopt;
    if (window.clientWidth < untitledMinWidth || window.clientHeight < untitledMinHeight) return std::nullopt;
    std::wstring label = L"Игра без названия · ";
    label += window.className;
    label += L" · ";
    label += std::to_wstring(window.processId);
    return label;
}

std::wstring menuItemText(std::wstring_view label) {
    std::wstring text;
    for (const wchar_t c : label) {
        if (c == L'&')
            text += L"&&";
        else
            text += c < 32 ? L' ' : c;
        if (text.size() > menuLabelLimit) {
            text += L'…';
            break;
        }
    }
    return text;
}

GameWait armedWait(const void* window, uint32_t process, bool autoMode, uint64_t now) {
    return {window, process, autoMode ? 0 : now + oneShotWaitMs, autoMode};
}

WaitOutcome checkWait(const GameWait& wait, const WaitCheck& check) {
    if (!wait.pending() || check.exiting || check.modal) return WaitOutcome::nothing;
    const bool stillThere = check.windowProcess == wait.process;
    if (wait.deadline != 0 && check.now >= wait.deadline)
        return stillThere ? WaitOutcome::timedOut : WaitOutcome::timedOutSilently;
    if (!stillThere) return WaitOutcome::gameClosed;
    return check.gameActive ? WaitOutcome::startRecording : WaitOutcome::keepWaiting;
}

std::optional<size_t> monitorEntryForGame(const vexa::Rect& gameMonitor,
                                          std::span<const vexa::Rect> entries) {
    for (size_t i = 0; i < entries.size(); ++i) {
        const vexa::Rect& e = entries[i];
        if (!e.empty() && e.left >= gameMonitor.left && e.top >= gameMonitor.top &&
            e.right <= gameMonitor.right && e.bottom <= gameMonitor.bottom)
            return i;
    }
    return std::nullopt;
}

std::optional<size_t> monitorEntryNamed(std::wstring_view deviceName, std::span<const std::wstring> names) {
    if (deviceName.empty()) return std::nullopt;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == deviceName) return i;
    return std::nullopt;
}

bool rearmsAfterRecording(const BoundRecordingEnd& end) {
    return end.autoMode && !end.exiting && !end.error && end.savedFile && end.boundProcess != 0 &&
           end.gameWindowProcess == end.boundProcess;
}

ButtonAction buttonRequestAction(const ButtonRequest& r) {
    const bool windowFit = r.window != nullptr && r.window == r.buttonTarget && r.window == r.foreground &&
                           r.targetProcess != 0 && r.windowProcess == r.targetProcess && r.visible &&
                           !r.minimised;
    const bool programFit = !r.waitPending && !r.exiting && !r.modal && !r.capturing && r.mainEnabled &&
                            r.buttonMode != 0 && r.buttonVisible;
    if (!windowFit || !programFit || r.stateAtClick != r.stateNow) return ButtonAction::ignore;
    if (r.idle) return ButtonAction::startGameRecording;
    if (r.recording) return ButtonAction::stopRecording;
    return ButtonAction::ignore;
}

}  // namespace app
