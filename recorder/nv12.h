#pragma once
#include <cstddef>
#include <cstdint>

// The 24-bit screen picture as the H.264 encoders take it: NV12 in studio range, luma per
// pixel, chroma per 2 × 2 block.
namespace vexa {

// Bytes of an NV12 picture: the luma plane and half as much interleaved chroma after it.
constexpr size_t nv12Size(int32_t width, int32_t height) {
    return size_t(width) * size_t(height) * 3 / 2;
}

// The same conversion, bit for bit, on different instruction sets.
enum class Nv12Kernel { plain, sse2, ssse3, avx2 };

bool nv12KernelAvailable(Nv12Kernel kernel);
const char* nv12KernelName(Nv12Kernel kernel);
// The fastest kernel this processor runs, decided once.
Nv12Kernel bestNv12Kernel();

// picture: rows top-down, blue, green, red per pixel, rows (width × 3 + 3) & ~3 bytes apart;
// only the pixels are read, never a row's padding. nv12: nv12Size(width, height) bytes.
// Width and height must be positive and even; any other size converts nothing.
void toNv12(const uint8_t* picture, uint8_t* nv12, int32_t width, int32_t height);

// With a chosen kernel; one this processor lacks converts with the plain kernel.
void toNv12With(Nv12Kernel kernel, const uint8_t* picture, uint8_t* nv12, int32_t width, int32_t height);

}  // namespace vexa
