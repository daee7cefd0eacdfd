#include "recorder/output_size.h"

#include <algorithm>

namespace vexa {

namespace {

int32_t evenSide(int32_t side, double scale) {
    auto scaled = static_cast<int32_t>(side * scale + 0.5);
    return std::max(scaled & ~1, 2);
}

}  // namespace

Size outputSize(const Rect& monitor, int32_t targetHeight) {
    const int32_t w = monitor.width();
    const int32_t h = monitor.height();
    const double shorter = std::max(1, std::min(w, h));
    const double longer = std::max(1, std::max(w, h));
    const double height = targetHeight;
    const double scale = std::min({1.0, height / shorter, (height * 16.0 / 9.0) / longer});
    return {evenSide(w, scale), evenSide(h, scale)};
}

}  // namespace vexa
