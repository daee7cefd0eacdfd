#include "overlays/notice_rules.h"

#include "overlays/indicator_pixels.h"

#include <algorithm>

namespace overlays {

bool noticeAllowed(app::UiState state, bool exitRequested, bool quiet) {
    return state == app::UiState::Idle && !exitRequested && !quiet;
}

int noticeDesignHeight(bool fileAttached) {
    return fileAttached ? 123 : 76;
}

vexa::Size noticeSize(bool fileAttached, float scale) {
    return {roundHalfAway(noticeDesignWidth * static_cast<double>(scale)),
            roundHalfAway(noticeDesignHeight(fileAttached) * static_cast<double>(scale))};
}

int noticeCornerDiameter(float scale) {
    return roundHalfAway(38.0 * scale);
}

uint32_t noticeTimeoutMs(bool fileAttached) {
    return fileAttached ? 12'000 : 4'000;
}

vexa::Placement noticePlacement(const vexa::Rect& workArea, bool fileAttached, float scale,
                                const std::optional<vexa::Rect>& doneIndicator) {
    const vexa::Size size = noticeSize(fileAttached, scale);
    const int height = noticeDesignHeight(fileAttached);
    const int left = workArea.right - roundHalfAway(376.0 * scale);
    int top = workArea.bottom - roundHalfAway((height + 16) * static_cast<double>(scale));
    if (doneIndicator && doneIndicator->bottom > top)
        top = std::max(workArea.top,
                       doneIndicator->top - roundHalfAway((height + 10) * static_cast<double>(scale)));
    return {left, top, size.width, size.height};
}

int noticeZoneAt(int x, int y, float scale, bool fileAttached) {
    const double dx = x / static_cast<double>(scale);
    const double dy = y / static_cast<double>(scale);
    if (dx > 314 && dy < 40) return closeZone;
    if (!fileAttached || dy < 75 || dy > 110) return noZone;
    if (dx >= 16 && dx <= 173) return orderNumberZone;
    if (dx >= 184 && dx <= 343) return copyZone;
    return noZone;
}

std::wstring savedFileText(bool autoCopy, bool copied, const std::wstring& text) {
    if (!autoCopy) return text;
    return copied ? fileCopiedText : fileNotCopiedText;
}

}  // namespace overlays
