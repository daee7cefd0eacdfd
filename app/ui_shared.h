#pragma once
#include "recorder/geometry.h"

#include <cstdint>
#include <string>

// What every window of the user interface shares with the main window: the interface state and
// the design units windows are laid out in. Nothing here knows the main window, its controller
// or the settings, so the overlays and the other window pieces can use it on their own.
namespace app {

enum class UiState : int32_t { Idle = 0, Preparing = 1, Recording = 2, Saving = 3 };

// Left, top, width, height in design units.
struct DesignRect {
    float left = 0;
    float top = 0;
    float width = 0;
    float height = 0;
    float right() const { return left + width; }
    float bottom() const { return top + height; }
    friend bool operator==(const DesignRect&, const DesignRect&) = default;
};

// Design length to pixels: multiplied by the factor, rounded to nearest, halves away from zero.
int toPixels(double design, float factor);
// Each of left, top, width and height scaled on its own (how the buttons are placed).
vexa::Placement toPixels(const DesignRect& rect, float factor);
// The two corners scaled (how an area is invalidated).
vexa::Rect toPixelCorners(const DesignRect& rect, float factor);

// hh:mm:ss, hours not limited to 24; a negative time reads as zero.
std::wstring clockText(int64_t seconds);
// What the record button says in each state, wherever the command is offered.
std::wstring recordButtonLabel(UiState state);

}  // namespace app
