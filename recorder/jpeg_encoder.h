#pragma once
#include <cstdint>
#include <vector>

#include "recorder/avi_writer.h"

namespace vexa {

// A 24-bit top-down BGR picture as the screen grabber keeps it (rows padded to 4 bytes).
struct PictureView {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;  // (width * 3 + 3) & ~3
};

// Baseline JPEG through the Windows Imaging Component. Needs COM on the calling thread.
std::vector<uint8_t> encodeJpeg(const PictureView& picture, int quality);

// Encodes once and writes the image `copies` times as "00dc" chunks, counting videoFrames.
void writeJpegFrames(const PictureView& picture, int quality, uint32_t copies, AviWriter& writer);

}  // namespace vexa
