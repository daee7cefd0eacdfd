#include "recorder/capture_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vexa {

namespace {

int32_t scaledSide(int32_t side, double scale, int32_t limit) {
    const double scaled = std::floor(side * scale + 0.5);
    return static_cast<int32_t>(std::clamp(scaled, 1.0, static_cast<double>(std::max(limit, 1))));
}

}  // namespace

int32_t mulDiv(int32_t number, int32_t numerator, int32_t denominator) {
    if (denominator == 0) return -1;
    int64_t product = static_cast<int64_t>(number) * numerator;
    int64_t divisor = denominator;
    if (divisor < 0) {
        product = -product;
        divisor = -divisor;
    }
    // |product| < 2^62, so adding half the divisor cannot overflow.
    const int64_t half = divisor / 2;
    const int64_t result = product >= 0 ? (product + half) / divisor : -((-product + half) / divisor);
    if (result > std::numeric_limits<int32_t>::max() || result < -std::numeric_limits<int32_t>::max())
        return -1;
    return static_cast<int32_t>(result);
}

Placement displayChangeDestination(Size output, Size source) {
    if (source.width <= 0 || source.height <= 0) return {0, 0, output.width, output.height};
    const double scale = std::min(static_cast<double>(output.height) / source.height,
                                  static_cast<double>(output.width) / source.width);
    Placement destination;
    destination.height = scaledSide(source.height, scale, output.height);
    destination.width = scaledSide(source.width, scale, output.width);
    destination.x = (output.width - destination.width) / 2;
    destination.y = (output.height - destination.height) / 2;
    return destination;
}

bool cursorShouldBeDrawn(uint32_t flags, int32_t x, int32_t y, const Rect& source, bool hasHandle) {
    const bool showing = (flags & 3u) == 1u;  // showing, not suppressed
    const bool over = x >= source.left && x < source.right && y >= source.top && y < source.bottom;
    return showing && over && hasHandle;
}

int32_t cursorIconHeight(int32_t bitmapHeight, bool hasColourBitmap) {
    return hasColourBitmap ? bitmapHeight : bitmapHeight / 2;
}

Placement cursorPlacement(int32_t x, int32_t y, const CursorShape& shape, const Rect& source,
                          const Placement& destination) {
    const int32_t sourceWidth = source.width();
    const int32_t sourceHeight = source.height();
    Placement placed;
    placed.x = destination.x + mulDiv(x - source.left - shape.hotX, destination.width, sourceWidth);
    placed.y = destination.y + mulDiv(y - source.top - shape.hotY, destination.height, sourceHeight);
    placed.width = std::max(1, mulDiv(shape.width, destination.width, sourceWidth));
    placed.height = std::max(1, mulDiv(shape.height, destination.height, sourceHeight));
    return placed;
}

Placement maskRectangle(const Placement& destination, Size source) {
    const int32_t w =
        std::clamp(mulDiv(480, destination.width, source.width), 0, std::max(destination.width, 0));
    const int32_t h =
        std::clamp(mulDiv(360, destination.height, source.height), 0, std::max(destination.height, 0));
    return {destination.x + destination.width - w, destination.y + destination.height - h, w, h};
}

bool mappedFrameUsable(Size source, int64_t rowPitch, Size output, const Placement& destination) {
    if (source.width < 1 || source.height < 1) return false;
    if (rowPitch % 4 != 0 || rowPitch < 4 * static_cast<int64_t>(source.width)) return false;
    if (destination.width <= 0 || destination.height <= 0) return false;
    if (destination.x < 0 || destination.y < 0) return false;
    if (static_cast<int64_t>(destination.x) + destination.width > output.width) return false;
    if (static_cast<int64_t>(destination.y) + destination.height > output.height) return false;
    return true;
}

void copyBgraToBgr(const uint8_t* frame, int64_t rowPitch, Size source, uint8_t* picture,
                   int32_t pictureStride, const Placement& destination) {
    for (int32_t row = 0; row < source.height; ++row) {
        const uint8_t* from = frame + row * rowPitch;
        uint8_t* to = picture + static_cast<int64_t>(destination.y + row) * pictureStride +
                      static_cast<int64_t>(destination.x) * 3;
        for (int32_t column = 0; column < source.width; ++column) {
            std::memcpy(to, from, 3);  // blue, green, red; the fourth byte is dropped
            from += 4;
            to += 3;
        }
    }
}

bool outputMatchesSource(const OutputFacts& output, const Rect& source) {
    return output.attachedToDesktop && output.desktopCoordinates == source && output.identityRotation;
}

}  // namespace vexa
