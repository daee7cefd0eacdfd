#pragma once
#include "common/com_ptr.h"
#include "common/win32.h"
#include "recorder/geometry.h"

#include <d3d11.h>
#include <dxgi1_2.h>

#include <cstdint>

namespace vexa {

// DXGI 1.1 output duplication of one monitor on Direct3D 11.
class DesktopDuplication {
public:
    // False when the monitor cannot be duplicated (no DXGI, rotated, refused ...).
    bool open(const Rect& source);
    // Reads the desktop frame and puts it 1:1 or stretched into the destination of the picture;
    // false on any failure (the caller falls back to GDI for good).
    bool grab(HDC memoryDc, uint8_t* pixels, Size outputSize, const Placement& destination);

    bool pointerVisible = false;
    uint32_t accumulatedFrames = 0;

private:
    bool openOutput(IDXGIAdapter1* adapter, IDXGIOutput1* output, const Rect& source);
    bool copyToStaging(IDXGIResource* resource);

    ComPtr<ID3D11Device> device_;
    ComPtr<ID3D11DeviceContext> context_;
    ComPtr<IDXGIOutputDuplication> duplication_;
    ComPtr<ID3D11Texture2D> staging_;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

}  // namespace vexa
