#include "app/ui_shared.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace app {

int toPixels(double design, float factor) {
    return static_cast<int>(std::round(design * static_cast<double>(factor)));
}

vexa::Placement toPixels(const DesignRect& rect, float factor) {
    return {toPixels(rect.left, factor), toPixels(rect.top, factor), toPixels(rect.width, factor),
            toPixels(rect.height, factor)};
}

vexa::Rect toPixelCorners(const DesignRect& rect, float factor) {
    return {toPixels(rect.left, factor), toPixels(rect.top, factor), toPixels(rect.right(), factor),
            toPixels(rect.bottom(), factor)};
}

std::wstring clockText(int64_t seconds) {
    seconds = std::max<int64_t>(seconds, 0);
    wchar_t text[48];
    std::swprintf(text, std::size(text), L"%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

std::wstring recordButtonLabel(UiState state) {
    switch (state) {
    case UiState::Idle:
        return L"Начать запись";
    case UiState::Preparing:
        return L"Отменить";
    case UiState::Recording:
        return L"Остановить запись";
    case UiState::Saving:
        return L"Сохранение…";
    }
    return L"Начать запись";
}

}  // namespace app
