#include "overlays/game_button_rules.h"

#include "overlays/indicator_pixels.h"

#include <algorithm>

namespace overlays {

int gameButtonSize(uint32_t islandScale, float scale) {
    return roundHalfAway(34.0 * static_cast<double>(islandScale) * static_cast<double>(scale)) / 100;
}

std::optional<vexa::Rect> gameButtonPlace(const vexa::Rect& client, const vexa::Rect& monitor, int size,
                                          float scale, bool onLeft) {
    const vexa::Rect area{std::max(client.left, monitor.left), std::max(client.top, monitor.top),
                          std::min(client.right, monitor.right), std::min(client.bottom, monitor.bottom)};
    if (area.empty()) return std::nullopt;
    if (area.width() < roundHalfAway(66.0 * scale) || area.height() < roundHalfAway(84.0 * scale))
        return std::nullopt;
    const int margin = roundHalfAway(16.0 * scale);
    const int left = onLeft ? area.left + margin : area.right - size - margin;
    const int top = area.top + margin;
    return vexa::Rect{left, top, left + size, top + size};
}

bool gameButtonMayShow(const GameButtonConditions& c) {
    return c.uiState == app::UiState::Idle && c.tick >= c.indicatorDelayUntil &&
           (c.mode == gameButtonOnGames || c.mode == gameButtonOnAnyWindow) && !c.exitRequested &&
           !c.modalBusy && !c.hotkeyCapture && !c.gameWaitPending && c.mainEnabled;
}

bool gameButtonAnyWindow(uint32_t mode) {
    return mode == gameButtonOnAnyWindow;
}

bool targetCheck(const TargetFacts& f) {
    return f.isTarget && f.foreground && f.targetProcess && f.visible && !f.minimised && !f.gameWaitPending &&
           !f.exitRequested && !f.modalBusy && !f.hotkeyCapture && f.mainEnabled && f.mode != gameButtonOff &&
           f.buttonVisible;
}

bool releasePosts(bool insideButton, bool targetHolds, app::UiState atPress, app::UiState now) {
    return insideButton && targetHolds && now == atPress &&
           (now == app::UiState::Idle || now == app::UiState::Recording);
}

}  // namespace overlays
