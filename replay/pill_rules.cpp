#include "replay/pill_rules.h"

#include <algorithm>
#include <cmath>

namespace vexa {

namespace {

constexpr int32_t heldSlicesAtMost = 600;

// Design units to pixels, halves away from zero, as every window of the program scales.
int32_t scaled(double design, float scale) {
    return static_cast<int32_t>(std::round(design * static_cast<double>(scale)));
}

}  // namespace

int32_t replaySeconds(int32_t slices) {
    return (std::clamp(slices, 0, heldSlicesAtMost) + 9) / 10;
}

std::wstring replayIndicatorTitle(int32_t seconds, bool hotkeyRegistered) {
    return L"\u25CF  Буфер  " + std::to_wstring(seconds) + L" с   \u00B7   " +
           (hotkeyRegistered ? L"Ctrl + Shift + F8" : L"Сохранить");
}

Placement replayPillPlacement(const Rect& monitor, float scale) {
    Placement pill;
    pill.width = scaled(280, scale);
    pill.height = scaled(32, scale);
    pill.x = (monitor.left + monitor.right - pill.width) / 2;
    pill.y = monitor.top + scaled(12, scale);
    return pill;
}

int32_t replayPillTop(const Placement& pill, std::optional<Rect> recordingIndicator, float scale) {
    if (!recordingIndicator) return pill.y;
    const Rect& other = *recordingIndicator;
    const bool overlaps = std::max(pill.x, other.left) < std::min(pill.x + pill.width, other.right) &&
                          std::max(pill.y, other.top) < std::min(pill.y + pill.height, other.bottom);
    return overlaps ? other.bottom + scaled(8, scale) : pill.y;
}

}  // namespace vexa
