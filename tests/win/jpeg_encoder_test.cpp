#include "common/com_ptr.h"
#include "recorder/jpeg_encoder.h"
#include "tests/win/avi_read.h"
#include "tests/win/temp_folder.h"

#include <wincodec.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace vexa {
namespace {

// A DIB as the screen grabber keeps it: rows padded to 4 bytes, padding filled with junk.
struct Picture {
    int32_t width, height, stride;
    std::vector<uint8_t> bytes;

    Picture(int32_t w, int32_t h)
        : width(w), height(h), stride((w * 3 + 3) & ~3), bytes(size_t(stride) * h, 0xEE) {}
    void set(int32_t x, int32_t y, uint8_t b, uint8_t g, uint8_t r) {
        uint8_t* p = &bytes[size_t(y) * stride + size_t(x) * 3];
        p[0] = b;
        p[1] = g;
        p[2] = r;
    }
    PictureView view() const { return {bytes.data(), width, height, stride}; }
};

Picture gradient(int32_t w, int32_t h) {
    Picture picture(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            picture.set(x, y, uint8_t(x), uint8_t(y), uint8_t((x / 64 + y / 64) % 2 ? 200 : 40));
    return picture;
}

struct JpegMarkers {
    bool startsWithSoi = false;
    bool endsWithEoi = false;
    bool baseline = false;  // SOF0
    bool otherFrameType = false;
    int width = 0, height = 0, components = 0;
};

JpegMarkers readMarkers(const std::vector<uint8_t>& b) {
    JpegMarkers m;
    const size_t n = b.size();
    m.startsWithSoi = n >= 4 && b[0] == 0xFF && b[1] == 0xD8;
    m.endsWithEoi = n >= 4 && b[n - 2] == 0xFF && b[n - 1] == 0xD9;
    for (size_t at = 2; at + 4 <= n && b[at] == 0xFF;) {
        const uint8_t marker = b[at + 1];
        if (marker == 0xDA) break;  // entropy-coded data follows
        const size_t length = size_t(b[at + 2]) << 8 | b[at + 3];
        if (marker == 0xC0 && at + 10 <= n) {
            m.baseline = true;
            m.height = b[at + 5] << 8 | b[at + 6];
            m.width = b[at + 7] << 8 | b[at + 8];
            m.components = b[at + 9];
        } else if (marker >= 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            m.otherFrameType = true;
        }
        at += 2 + length;
    }
    return m;
}

// Decodes through the imaging component into 24-bit BGR rows of width * 3 bytes.
std::vector<uint8_t> decodeBgr(const std::vector<uint8_t>& jpeg, UINT& width, UINT& height) {
    ComPtr<IWICImagingFactory> factory;
    EXPECT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                              __uuidof(IWICImagingFactory), factory.putVoid()));
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    std::vector<uint8_t> pixels;
    if (!factory || FAILED(factory->CreateStream(stream.put())) ||
        FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(jpeg.data()), DWORD(jpeg.size()))) ||
        FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                decoder.put())) ||
        FAILED(decoder->GetFrame(0, frame.put())) ||
        FAILED(factory->CreateFormatConverter(converter.put())) ||
        FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone,
                                     nullptr, 0, WICBitmapPaletteTypeCustom)) ||
        FAILED(converter->GetSize(&width, &height))) {
        ADD_FAILURE() << "cannot decode the JPEG";
        return pixels;
    }
    pixels.resize(size_t(width) * height * 3);
    EXPECT_HRESULT_SUCCEEDED(converter->CopyPixels(nullptr, width * 3, UINT(pixels.size()), pixels.data()));
    return pixels;
}

TEST(JpegEncoder, EncodesABaselineJpegOfThePictureSize) {
    const ComApartment com(COINIT_MULTITHREADED);
    const Picture picture = gradient(1280, 720);
    const std::vector<uint8_t> jpeg = encodeJpeg(picture.view(), 84);
    const JpegMarkers m = readMarkers(jpeg);
    EXPECT_TRUE(m.startsWithSoi);
    EXPECT_TRUE(m.endsWithEoi);
    EXPECT_TRUE(m.baseline);
    EXPECT_FALSE(m.otherFrameType);
    EXPECT_EQ(m.width, 1280);
    EXPECT_EQ(m.height, 720);
    EXPECT_EQ(m.components, 3);
}

TEST(JpegEncoder, PaddedRowsOfAnOddWidthKeepThePictureStraight) {
    const ComApartment com(COINIT_MULTITHREADED);
    // 333 pixels take 999 bytes, so every row carries one junk byte; reading rows at the wrong
    // stride would shift the colours channel by channel down the picture.
    Picture picture(333, 101);
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x) {
            if (x < 166)
                picture.set(x, y, 255, 0, 0);
            else
                picture.set(x, y, 0, 0, 255);
        }
    ASSERT_EQ(picture.stride, 1000);

    const std::vector<uint8_t> jpeg = encodeJpeg(picture.view(), 84);
    const JpegMarkers m = readMarkers(jpeg);
    EXPECT_EQ(m.width, 333);
    EXPECT_EQ(m.height, 101);

    UINT width = 0, height = 0;
    const std::vector<uint8_t> decoded = decodeBgr(jpeg, width, height);
    ASSERT_EQ(width, 333u);
    ASSERT_EQ(height, 101u);
    struct Probe {
        UINT x, y;
        uint8_t b, g, r;
    };
    const Probe probes[] = {{40, 0, 255, 0, 0},  {40, 50, 255, 0, 0},  {40, 100, 255, 0, 0},
                            {290, 0, 0, 0, 255}, {290, 50, 0, 0, 255}, {290, 100, 0, 0, 255}};
    for (const Probe& p : probes) {
        const uint8_t* px = &decoded[(size_t(p.y) * width + p.x) * 3];
        EXPECT_LE(std::abs(px[0] - p.b), 40) << p.x << "," << p.y;
        EXPECT_LE(std::abs(px[1] - p.g), 40) << p.x << "," << p.y;
        EXPECT_LE(std::abs(px[2] - p.r), 40) << p.x << "," << p.y;
    }
}

TEST(JpegEncoder, WritesOneEncodedImageAsManyFramesAsCopies) {
    const ComApartment com(COINIT_MULTITHREADED);
    TempFolder folder;
    const std::wstring path = folder.file(L"frames.avi");
    const Picture picture = gradient(1280, 720);
    const std::vector<uint8_t> jpeg = encodeJpeg(picture.view(), 84);
    {
        AviWriter writer;
        writer.open(path, 1280, 720, 30, true);
        writeJpegFrames(picture.view(), 84, 1, writer);
        EXPECT_EQ(writer.videoFrames, 1u);
        writeJpegFrames(picture.view(), 84, 3, writer);
        EXPECT_EQ(writer.videoFrames, 4u);
        writer.finish();
    }
    const AviRead avi = readAvi(path);
    EXPECT_EQ(avi.totalFrames, 4u);
    ASSERT_EQ(avi.chunks.size(), 4u);
    ASSERT_EQ(avi.index.size(), 4u);
    for (size_t i = 0; i < avi.chunks.size(); ++i) {
        EXPECT_EQ(avi.chunks[i].id, "00dc");
        // The payload is the JPEG itself, ending at its EOI: any padding is the writer's.
        EXPECT_EQ(avi.chunks[i].payload, jpeg) << i;
        EXPECT_EQ(avi.index[i].size, jpeg.size()) << i;
    }
}

TEST(JpegEncoder, FailuresCarryTheirMessages) {
    const ComApartment com(COINIT_MULTITHREADED);
    const Picture picture = gradient(64, 48);
    AviWriter closed;
    try {
        writeJpegFrames(picture.view(), 84, 2, closed);
        ADD_FAILURE() << "wrote into a closed writer";
    } catch (const std::wstring& message) {
        EXPECT_EQ(message, L"Ошибка позиции в файле AVI.");
    }
    EXPECT_EQ(closed.videoFrames, 0u);

    try {
        encodeJpeg({nullptr, 64, 48, picture.stride}, 84);
        ADD_FAILURE() << "encoded a picture without pixels";
    } catch (const std::wstring& message) {
        EXPECT_EQ(message.rfind(L"Ошибка обработки медиа. (0x", 0), 0u);
    }
}

}  // namespace
}  // namespace vexa
