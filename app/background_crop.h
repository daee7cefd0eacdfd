#pragma once
#include <cstdint>

// The background photo's rules: a size limit that keeps decoding cheap, and a central 2 : 3
// portrait crop that is scaled into the small picture the window keeps.
namespace app {

constexpr uint64_t maxBackgroundPixels = 32'000'000;
constexpr int backgroundPictureWidth = 320;
constexpr int backgroundPictureHeight = 480;

// Width × height within the limit (computed in 64 bits) and neither side zero.
bool acceptableBackgroundSize(uint64_t width, uint64_t height);

// Source rectangle in the photo's pixels; fractional so that even a one-pixel photo keeps a
// non-empty crop.
struct SourceRect {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};

// The largest centred 2 : 3 (width : height) rectangle of a photo.
SourceRect portraitCrop(uint32_t width, uint32_t height);

}  // namespace app
