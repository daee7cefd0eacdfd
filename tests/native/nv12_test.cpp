#include "recorder/nv12.h"

#include "recorder/capture_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace vexa {
namespace {

constexpr Nv12Kernel allKernels[] = {Nv12Kernel::plain, Nv12Kernel::sse2, Nv12Kernel::ssse3,
                                     Nv12Kernel::avx2};

// A 24-bit picture that ends exactly at its allocation after the last pixel (the last row's
// padding is not there), starting `offset` bytes into it, so that any read past the pixels
// is an address-sanitizer error and unaligned loads get exercised.
struct Picture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> storage;
    size_t offset = 0;

    Picture(int32_t w, int32_t h, size_t startOffset)
        : width(w), height(h), storage(startOffset + size_t(pictureStride(w)) * (h - 1) + size_t(w) * 3),
          offset(startOffset) {}

    uint8_t* pixels() { return storage.data() + offset; }
    uint8_t* at(int32_t x, int32_t y) { return pixels() + size_t(pictureStride(width)) * y + 3 * x; }
};

enum class Fill { anyByte, extremes };

// Random pixels; padding bytes get random values too, so a kernel that reads them as pixels
// gives a different result. The extremes (0, 1, 254, 255 per channel) probe 16-bit overflow.
Picture randomPicture(int32_t w, int32_t h, size_t offset, Fill fill, std::mt19937& random) {
    Picture picture(w, h, offset);
    const uint8_t extremes[] = {0, 1, 254, 255};
    for (auto& byte : picture.storage)
        byte = fill == Fill::anyByte ? uint8_t(random()) : extremes[random() % 4];
    return picture;
}

// The conversion written out plane by plane, straight from its definition.
std::vector<uint8_t> expectedNv12(Picture& picture) {
    const int32_t w = picture.width, h = picture.height;
    std::vector<uint8_t> out(nv12Size(w, h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* p = picture.at(x, y);
            out[size_t(y) * w + x] = uint8_t(((66 * p[2] + 129 * p[1] + 25 * p[0] + 128) >> 8) + 16);
        }
    for (int32_t by = 0; by < h / 2; ++by)
        for (int32_t bx = 0; bx < w / 2; ++bx) {
            int sb = 0, sg = 0, sr = 0;
            for (int32_t dy = 0; dy < 2; ++dy)
                for (int32_t dx = 0; dx < 2; ++dx) {
                    const uint8_t* p = picture.at(2 * bx + dx, 2 * by + dy);
                    sb += p[0];
                    sg += p[1];
                    sr += p[2];
                }
            uint8_t* uv = out.data() + size_t(w) * h + size_t(by) * w + 2 * bx;
            uv[0] = uint8_t((112 * sb - 74 * sg - 38 * sr + 131584) >> 10);
            uv[1] = uint8_t((112 * sr - 94 * sg - 18 * sb + 131584) >> 10);
        }
    return out;
}

// The destination with sentinel bytes on both sides.
struct Destination {
    static constexpr size_t guard = 64;
    static constexpr uint8_t sentinel = 0xA5;
    std::vector<uint8_t> bytes;
    size_t size;

    explicit Destination(size_t n) : bytes(n + 2 * guard, sentinel), size(n) {}
    uint8_t* data() { return bytes.data() + guard; }
    std::vector<uint8_t> picture() const { return {bytes.begin() + guard, bytes.begin() + guard + size}; }
    bool guardsIntact() const {
        for (size_t i = 0; i < guard; ++i)
            if (bytes[i] != sentinel || bytes[guard + size + i] != sentinel) return false;
        return true;
    }
};

// The kernels to compare, and toNv12 itself (the one the recorder calls).
struct Converter {
    std::string name;
    std::function<void(const uint8_t*, uint8_t*, int32_t, int32_t)> convert;
};

std::vector<Converter> availableConverters() {
    std::vector<Converter> list;
    for (Nv12Kernel kernel : allKernels) {
        if (!nv12KernelAvailable(kernel)) {
            std::cout << "this processor lacks " << nv12KernelName(kernel) << ", not tested\n";
            continue;
        }
        list.push_back({nv12KernelName(kernel), [kernel](const uint8_t* p, uint8_t* d, int32_t w, int32_t h) {
                            toNv12With(kernel, p, d, w, h);
                        }});
    }
    list.push_back({"toNv12", toNv12});
    return list;
}

size_t firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) return i;
    return a.size() == b.size() ? a.size() : std::min(a.size(), b.size());
}

TEST(ToNv12, UniformColoursGiveTheirStudioRangeValues) {
    struct Case {
        const char* name;
        uint8_t b, g, r;
        uint8_t y, u, v;
    };
    const Case cases[] = {
        {"white", 255, 255, 255, 235, 128, 128}, {"black", 0, 0, 0, 16, 128, 128},
        {"red", 0, 0, 255, 82, 90, 240},         {"green", 0, 255, 0, 144, 54, 34},
        {"blue", 255, 0, 0, 41, 240, 110},       {"mid grey", 128, 128, 128, 126, 128, 128},
    };
    const int32_t w = 66, h = 4;  // two 32-pixel runs and a tail of 2
    for (const auto& converter : availableConverters())
        for (const auto& c : cases) {
            Picture picture(w, h, 0);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    uint8_t* p = picture.at(x, y);
                    p[0] = c.b, p[1] = c.g, p[2] = c.r;
                }
            Destination out(nv12Size(w, h));
            converter.convert(picture.pixels(), out.data(), w, h);
            const std::vector<uint8_t> nv12 = out.picture();
            const size_t luma = size_t(w) * h;
            for (size_t i = 0; i < luma; ++i)
                ASSERT_EQ(nv12[i], c.y) << converter.name << ", " << c.name << ", luma " << i;
            for (size_t i = luma; i < nv12.size(); i += 2) {
                ASSERT_EQ(nv12[i], c.u) << converter.name << ", " << c.name << ", U at " << i;
                ASSERT_EQ(nv12[i + 1], c.v) << converter.name << ", " << c.name << ", V at " << i;
            }
        }
}

TEST(ToNv12, EveryKernelIsBitExactWithTheFormulaAndStaysInsideItsBuffers) {
    struct Size2 {
        int32_t w, h;
    };
    // Widths below, at and around the 16- and 32-pixel runs; widths of 2 mod 4 have 2 bytes
    // of row padding.
    const Size2 sizes[] = {{2, 2},   {6, 2},   {14, 4},  {16, 2},     {18, 6},  {30, 2}, {32, 4},
                           {34, 2},  {46, 8},  {48, 2},  {62, 4},     {64, 6},  {66, 2}, {98, 10},
                           {126, 2}, {130, 4}, {642, 6}, {1280, 720}, {1922, 4}};
    const size_t offsets[] = {0, 1, 3};
    const auto converters = availableConverters();
    std::mt19937 random(20240611);
    for (Fill fill : {Fill::anyByte, Fill::extremes})
        for (const auto& size : sizes)
            for (size_t offset : offsets) {
                if (size.w * size.h > 100'000 && offset != 1) continue;
                Picture picture = randomPicture(size.w, size.h, offset, fill, random);
                const std::vector<uint8_t> expected = expectedNv12(picture);
                for (const auto& converter : converters) {
                    Destination out(expected.size());
                    converter.convert(picture.pixels(), out.data(), size.w, size.h);
                    const std::vector<uint8_t> got = out.picture();
                    EXPECT_EQ(firstDifference(got, expected), expected.size())
                        << converter.name << " " << size.w << "x" << size.h << " offset " << offset
                        << (fill == Fill::extremes ? " extremes" : " random");
                    EXPECT_TRUE(out.guardsIntact())
                        << converter.name << " " << size.w << "x" << size.h << " wrote outside";
                }
            }
}

TEST(ToNv12, SizesThatAreNotPositiveAndEvenConvertNothing) {
    struct Size2 {
        int32_t w, h;
    };
    const Size2 sizes[] = {{3, 2}, {2, 3}, {33, 5}, {0, 2}, {2, 0}, {-2, 2}, {2, -2}};
    std::mt19937 random(7);
    Picture picture = randomPicture(40, 6, 0, Fill::anyByte, random);
    for (const auto& converter : availableConverters())
        for (const auto& size : sizes) {
            Destination out(256);
            converter.convert(picture.pixels(), out.data(), size.w, size.h);
            EXPECT_EQ(out.bytes, std::vector<uint8_t>(out.bytes.size(), Destination::sentinel))
                << converter.name << " " << size.w << "x" << size.h;
        }
}

TEST(ToNv12, TheDefaultIsTheBestKernelThisProcessorHas) {
    const Nv12Kernel best = bestNv12Kernel();
    EXPECT_TRUE(nv12KernelAvailable(best));
    for (Nv12Kernel kernel : allKernels)
        if (kernel > best) {
            EXPECT_FALSE(nv12KernelAvailable(kernel)) << nv12KernelName(kernel);
        }
    // An x86-64 processor has at least SSE2.
    EXPECT_NE(best, Nv12Kernel::plain);
}

}  // namespace
}  // namespace vexa
