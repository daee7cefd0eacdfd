#include "common/dib_section.h"

#include <utility>

namespace vexa {

DibSection::DibSection(int width, int height, int bitsPerPixel, HDC compatibleWith) noexcept {
    if (width <= 0 || height <= 0 || (bitsPerPixel != 24 && bitsPerPixel != 32)) return;
    dc_.reset(CreateCompatibleDC(compatibleWith));
    if (!dc_) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = static_cast<WORD>(bitsPerPixel);
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_.reset(CreateDIBSection(dc_.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap_ || !bits) {
        reset();
        return;
    }
    const HGDIOBJ previous = SelectObject(dc_.get(), bitmap_.get());
    if (!previous || previous == HGDI_ERROR) {
        reset();
        return;
    }
    previous_ = previous;
    bits_ = bits;
    width_ = width;
    height_ = height;
    bitsPerPixel_ = bitsPerPixel;
}

DibSection::DibSection(DibSection&& other) noexcept
    : dc_(std::move(other.dc_)), bitmap_(std::move(other.bitmap_)),
      previous_(std::exchange(other.previous_, nullptr)), bits_(std::exchange(other.bits_, nullptr)),
      width_(std::exchange(other.width_, 0)), height_(std::exchange(other.height_, 0)),
      bitsPerPixel_(std::exchange(other.bitsPerPixel_, 0)) {}

DibSection& DibSection::operator=(DibSection&& other) noexcept {
    if (this != &other) {
        reset();
        dc_ = std::move(other.dc_);
        bitmap_ = std::move(other.bitmap_);
        previous_ = std::exchange(other.previous_, nullptr);
        bits_ = std::exchange(other.bits_, nullptr);
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
        bitsPerPixel_ = std::exchange(other.bitsPerPixel_, 0);
    }
    return *this;
}

void DibSection::reset() noexcept {
    // A bitmap still selected into a context cannot be deleted: it leaves the context first.
    if (previous_) {
        const DWORD error = GetLastError();
        SelectObject(dc_.get(), previous_);
        SetLastError(error);
    }
    previous_ = nullptr;
    bits_ = nullptr;
    width_ = height_ = bitsPerPixel_ = 0;
    bitmap_.reset();
    dc_.reset();
}

size_t DibSection::stride() const noexcept {
    return (static_cast<size_t>(width_) * static_cast<size_t>(bitsPerPixel_) + 31) / 32 * 4;
}

}  // namespace vexa
