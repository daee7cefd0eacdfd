#include "app/ui_shared.h"

#include <cmath>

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

}  // namespace app
