#include "app/background_crop.h"

namespace app {

bool acceptableBackgroundSize(uint64_t width, uint64_t height) {
    if (width == 0 || height == 0) return false;
    // Both factors fit in 32 bits for any decoder's answer; guard the product anyway.
    if (width > maxBackgroundPixels || height > maxBackgroundPixels) return false;
    return width * height <= maxBackgroundPixels;
}

SourceRect portraitCrop(uint32_t width, uint32_t height) {
    const double w = width;
    const double h = height;
    // Compared in integers so that an exact 2 : 3 photo is kept whole.
    const uint64_t wide = uint64_t{width} * 3;
    const uint64_t tall = uint64_t{height} * 2;
    if (wide > tall) {
        const double cropWidth = h * 2.0 / 3.0;
        return {(w - cropWidth) / 2.0, 0, cropWidth, h};
    }
    if (wide < tall) {
        const double cropHeight = w * 3.0 / 2.0;
        return {0, (h - cropHeight) / 2.0, w, cropHeight};
    }
    return {0, 0, w, h};
}

}  // namespace app
