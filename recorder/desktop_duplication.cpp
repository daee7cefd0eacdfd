#include "recorder/desktop_duplication.h"

#include "common/handle.h"
#include "recorder/capture_math.h"

namespace vexa {

namespace {

using CreateFactoryFunction = HRESULT(WINAPI*)(REFIID, void**);

// DXGI and Direct3D 11 come from the system directory only, once per process, and stay
// loaded: a DLL of the same name beside the program is never picked up.
struct GraphicsApi {
    HMODULE dxgi = nullptr;
    HMODULE d3d11 = nullptr;
    CreateFactoryFunction createFactory = nullptr;
    PFN_D3D11_CREATE_DEVICE createDevice = nullptr;
};

template <typename Function> Function lookUp(HMODULE module, const char* name) {
    if (!module) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const GraphicsApi& graphicsApi() {
    static const GraphicsApi api = [] {
        GraphicsApi loaded;
        loaded.dxgi = LoadLibraryExW(L"dxgi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        loaded.d3d11 = LoadLibraryExW(L"d3d11.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        loaded.createFactory = lookUp<CreateFactoryFunction>(loaded.dxgi, "CreateDXGIFactory1");
        loaded.createDevice = lookUp<PFN_D3D11_CREATE_DEVICE>(loaded.d3d11, "D3D11CreateDevice");
        return loaded;
    }();
    return api;
}

Rect toRect(const RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}

}  // namespace

bool DesktopDuplication::open(const Rect& source) {
    staging_.reset();
    duplication_.reset();
    context_.reset();
    device_.reset();

    const GraphicsApi& api = graphicsApi();
    if (!api.createFactory || !api.createDevice) return false;

    ComPtr<IDXGIFactory1> factory;
    if (FAILED(api.createFactory(__uuidof(IDXGIFactory1), factory.putVoid()))) return false;

    for (UINT a = 0;; ++a) {
        ComPtr<IDXGIAdapter1> adapter;
        if (FAILED(factory->EnumAdapters1(a, adapter.put()))) break;
        for (UINT o = 0;; ++o) {
            ComPtr<IDXGIOutput> output;
            if (FAILED(adapter->EnumOutputs(o, output.put()))) break;
            DXGI_OUTPUT_DESC description{};
            if (FAILED(output->GetDesc(&description))) continue;
            const OutputFacts facts{description.AttachedToDesktop != FALSE,
                                    toRect(description.DesktopCoordinates),
                                    description.Rotation == DXGI_MODE_ROTATION_IDENTITY};
            if (!outputMatchesSource(facts, source)) continue;
            ComPtr<IDXGIOutput1> output1;
            if (FAILED(output.as(output1))) continue;
            return openOutput(adapter.get(), output1.get(), source);
        }
    }
    return false;
}

bool DesktopDuplication::openOutput(IDXGIAdapter1* adapter, IDXGIOutput1* output, const Rect& source) {
    HRESULT hr = graphicsApi().createDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr,
                                            D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0, D3D11_SDK_VERSION,
                                            device_.put(), nullptr, context_.put());
    if (SUCCEEDED(hr)) hr = output->DuplicateOutput(device_.get(), duplication_.put());
    if (FAILED(hr)) {
        duplication_.reset();
        context_.reset();
        device_.reset();
        return false;
    }
    width_ = source.width();
    height_ = source.height();
    return true;
}

bool DesktopDuplication::grab(HDC memoryDc, uint8_t* pixels, Size outputSize, const Placement& destination) {
    if (!duplication_) return false;

    DXGI_OUTDUPL_FRAME_INFO info{};
    ComPtr<IDXGIResource> resource;
    // The first frame is worth a short wait; later a missing frame just means nothing changed.
    const HRESULT acquired = duplication_->AcquireNextFrame(staging_ ? 0 : 80, &info, resource.put());
    if (SUCCEEDED(acquired)) {
        accumulatedFrames += info.AccumulatedFrames;
        if (info.LastMouseUpdateTime.QuadPart != 0) pointerVisible = info.PointerPosition.Visible != FALSE;
        bool copied = true;
        if (!staging_ || info.LastPresentTime.QuadPart != 0) copied = copyToStaging(resource.get());
        resource.reset();
        const HRESULT released = duplication_->ReleaseFrame();
        if (FAILED(released) || !copied) return false;
    } else if (acquired != DXGI_ERROR_WAIT_TIMEOUT || !staging_) {
        return false;
    }

    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context_->Map(staging_.get(), 0, D3D11_MAP_READ, 0, &mapped))) return false;
    ScopeExit unmap([&] { context_->Unmap(staging_.get(), 0); });

    const Size source{width_, height_};
    if (!mapped.pData || !mappedFrameUsable(source, mapped.RowPitch, outputSize, destination)) return false;

    const auto* frame = static_cast<const uint8_t*>(mapped.pData);
    if (destination.width == source.width && destination.height == source.height) {
        copyBgraToBgr(frame, mapped.RowPitch, source, pixels, pictureStride(outputSize.width), destination);
        return true;
    }

    BITMAPINFO frameInfo{};
    frameInfo.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    frameInfo.bmiHeader.biWidth = static_cast<LONG>(mapped.RowPitch / 4);
    frameInfo.bmiHeader.biHeight = -height_;  // top-down
    frameInfo.bmiHeader.biPlanes = 1;
    frameInfo.bmiHeader.biBitCount = 32;
    frameInfo.bmiHeader.biCompression = BI_RGB;
    const int lines =
        StretchDIBits(memoryDc, destination.x, destination.y, destination.width, destination.height, 0, 0,
                      width_, height_, frame, &frameInfo, DIB_RGB_COLORS, SRCCOPY);
    GdiFlush();
    return lines > 0;
}

bool DesktopDuplication::copyToStaging(IDXGIResource* resource) {
    if (!resource) return false;
    ComPtr<ID3D11Texture2D> texture;
    if (FAILED(resource->QueryInterface(__uuidof(ID3D11Texture2D), texture.putVoid()))) return false;
    D3D11_TEXTURE2D_DESC description{};
    texture->GetDesc(&description);
    if (description.Width != static_cast<UINT>(width_) || description.Height != static_cast<UINT>(height_) ||
        description.Format != DXGI_FORMAT_B8G8R8A8_UNORM || description.SampleDesc.Count != 1) {
        return false;
    }
    if (!staging_) {
        description.Usage = D3D11_USAGE_STAGING;
        description.BindFlags = 0;
        description.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        description.MiscFlags = 0;
        if (FAILED(device_->CreateTexture2D(&description, nullptr, staging_.put()))) return false;
    }
    context_->CopyResource(staging_.get(), texture.get());
    return true;
}

}  // namespace vexa
