#include "recorder/jpeg_encoder.h"

#include "common/com_ptr.h"
#include "common/error.h"
#include "common/handle.h"
#include "common/win32.h"

#include <objidl.h>
#include <oleauto.h>
#include <wincodec.h>

namespace vexa {
namespace {

constexpr wchar_t mediaFailed[] = L"Ошибка обработки медиа.";

// Encodes the picture into a growable stream on global memory, freed with the stream.
ComPtr<IStream> encodeToStream(const PictureView& picture, int quality) {
    ComPtr<IStream> stream;
    checkResult(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), mediaFailed);

    ComPtr<IWICImagingFactory> factory;
    checkResult(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                 __uuidof(IWICImagingFactory), factory.putVoid()),
                mediaFailed);
    ComPtr<IWICBitmapEncoder> encoder;
    checkResult(factory->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, encoder.put()), mediaFailed);
    checkResult(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), mediaFailed);

    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IPropertyBag2> options;
    checkResult(encoder->CreateNewFrame(frame.put(), options.put()), mediaFailed);
    if (options) {
        wchar_t name[] = L"ImageQuality";
        PROPBAG2 option{};
        option.pstrName = name;
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_R4;
        value.fltVal = static_cast<float>(quality) / 100.0f;
        checkResult(options->Write(1, &option, &value), mediaFailed);
    }
    checkResult(frame->Initialize(options.get()), mediaFailed);
    checkResult(frame->SetSize(static_cast<UINT>(picture.width), static_cast<UINT>(picture.height)),
                mediaFailed);
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    checkResult(frame->SetPixelFormat(&format), mediaFailed);
    if (!IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) fail(L"Формат JPEG не поддерживается.");

    const UINT stride = static_cast<UINT>(picture.stride);
    const UINT height = static_cast<UINT>(picture.height);
    checkResult(frame->WritePixels(height, stride, stride * height, const_cast<BYTE*>(picture.pixels)),
                mediaFailed);
    checkResult(frame->Commit(), mediaFailed);
    checkResult(encoder->Commit(), mediaFailed);
    return stream;
}

// Encodes once and hands the image to `use` while the stream's memory is locked.
template <typename Use> void withJpeg(const PictureView& picture, int quality, Use use) {
    const ComPtr<IStream> stream = encodeToStream(picture, quality);
    STATSTG stat{};
    checkResult(stream->Stat(&stat, STATFLAG_NONAME), mediaFailed);
    HGLOBAL memory = nullptr;
    checkResult(GetHGlobalFromStream(stream.get(), &memory), mediaFailed);

    const void* bytes = GlobalLock(memory);
    if (!bytes) fail(L"Не удалось получить кадр AVI.");
    const ScopeExit unlock([memory] { GlobalUnlock(memory); });
    use(static_cast<const uint8_t*>(bytes), static_cast<uint32_t>(stat.cbSize.QuadPart));
}

}  // namespace

std::vector<uint8_t> encodeJpeg(const PictureView& picture, int quality) {
    std::vector<uint8_t> jpeg;
    withJpeg(picture, quality,
             [&](const uint8_t* bytes, uint32_t size) { jpeg.assign(bytes, bytes + size); });
    return jpeg;
}

void writeJpegFrames(const PictureView& picture, int quality, uint32_t copies, AviWriter& writer) {
    withJpeg(picture, quality, [&](const uint8_t* bytes, uint32_t size) {
        for (uint32_t i = 0; i < copies; ++i) {
            writer.writeChunk("00dc", bytes, size);
            ++writer.videoFrames;
        }
    });
}

}  // namespace vexa
