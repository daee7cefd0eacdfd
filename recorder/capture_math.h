#pragma once
#include "recorder/geometry.h"

#include <cstdint>

// The screen grabber's decisions and pixel copies, free of system calls.
namespace vexa {

// Bytes per row of the 24-bit picture: rows padded to a multiple of 4.
constexpr int32_t pictureStride(int32_t width) {
    return (width * 3 + 3) & ~3;
}

// number × numerator ÷ denominator through 64 bits, rounded to nearest with halves away from
// zero; -1 for a zero denominator or a result outside 32 bits (as the system's MulDiv).
int32_t mulDiv(int32_t number, int32_t numerator, int32_t denominator);

// Where a new monitor of `source` size goes in an `output` picture of fixed size: scaled with
// its aspect kept, centred, black borders around it.
Placement displayChangeDestination(Size output, Size source);

// The cursor is drawn only when showing and not suppressed, over the source, with a handle.
bool cursorShouldBeDrawn(uint32_t flags, int32_t x, int32_t y, const Rect& source, bool hasHandle);

// Monochrome cursors keep the AND and XOR masks one above the other in one bitmap.
int32_t cursorIconHeight(int32_t bitmapHeight, bool hasColourBitmap);

struct CursorShape {
    int32_t hotX = 0;
    int32_t hotY = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Where and how large the cursor at virtual-screen (x, y) is drawn into the picture.
Placement cursorPlacement(int32_t x, int32_t y, const CursorShape& shape, const Rect& source,
                          const Placement& destination);

// The black corner that hides the bottom-right 480 × 360 source pixels (system notifications).
Placement maskRectangle(const Placement& destination, Size source);

// Whether a mapped BGRA frame can be copied or stretched into the picture safely.
bool mappedFrameUsable(Size source, int64_t rowPitch, Size output, const Placement& destination);

// 1:1 copy of a BGRA frame into the 24-bit picture at the destination's offset. The caller has
// checked the frame with mappedFrameUsable and that the destination has the source's size.
void copyBgraToBgr(const uint8_t* frame, int64_t rowPitch, Size source, uint8_t* picture,
                   int32_t pictureStride, const Placement& destination);

// What the duplication needs to know about one display output.
struct OutputFacts {
    bool attachedToDesktop = false;
    Rect desktopCoordinates;
    bool identityRotation = false;
};

// Only an attached, unrotated output with exactly the source's coordinates is duplicated.
bool outputMatchesSource(const OutputFacts& output, const Rect& source);

}  // namespace vexa
