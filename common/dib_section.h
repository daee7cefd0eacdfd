#pragma once
#include "common/handle.h"
#include "common/win32.h"

#include <cstddef>
#include <cstdint>

namespace vexa {

// A memory device context with a top-down DIB section selected into it: the context draws into
// the pixels and the program reads or writes them directly. Released in reverse order: the
// selection is undone, then the bitmap and the context go.
class DibSection {
public:
    DibSection() noexcept = default;
    // 24 or 32 bits per pixel; `compatibleWith` null means the screen. Empty (false) when the
    // context, the bitmap or the selection cannot be made, with nothing left behind.
    DibSection(int width, int height, int bitsPerPixel, HDC compatibleWith = nullptr) noexcept;
    DibSection(DibSection&& other) noexcept;
    DibSection& operator=(DibSection&& other) noexcept;
    DibSection(const DibSection&) = delete;
    DibSection& operator=(const DibSection&) = delete;
    ~DibSection() { reset(); }

    explicit operator bool() const noexcept { return bits_ != nullptr; }
    void reset() noexcept;

    HDC dc() const noexcept { return dc_.get(); }
    void* bits() const noexcept { return bits_; }
    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    // Bytes from one row to the next: rows are padded to whole 32-bit words.
    size_t stride() const noexcept;

private:
    UniqueDc dc_;
    UniqueGdiObject bitmap_;
    HGDIOBJ previous_ = nullptr;
    void* bits_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int bitsPerPixel_ = 0;
};

}  // namespace vexa
