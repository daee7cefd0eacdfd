#include "recorder/nv12.h"

#include "recorder/capture_math.h"

#include <cstring>
#include <initializer_list>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vexa {
namespace {

// BT.601 studio range in integers. The chroma offset 131,584 = 128 × 1024 + 512 is the 128
// bias plus the rounding of the block sum ÷ 4 ÷ 256.
inline uint8_t lumaOf(int b, int g, int r) {
    return uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}
inline uint8_t blueDifferenceOf(int sumB, int sumG, int sumR) {
    return uint8_t((112 * sumB - 74 * sumG - 38 * sumR + 131584) >> 10);
}
inline uint8_t redDifferenceOf(int sumB, int sumG, int sumR) {
    return uint8_t((112 * sumR - 94 * sumG - 18 * sumB + 131584) >> 10);
}

// Two picture rows and what they become: two luma rows and one chroma row.
struct RowPair {
    const uint8_t* top;
    const uint8_t* bottom;
    uint8_t* lumaTop;
    uint8_t* lumaBottom;
    uint8_t* chroma;
};

// Pixels from … width − 1 of a row pair, from even: the reference, and every kernel's tail.
void convertPlain(const RowPair& rows, int32_t from, int32_t width) {
    for (int32_t x = from; x < width; x += 2) {
        const uint8_t* a = rows.top + 3 * ptrdiff_t(x);
        const uint8_t* b = rows.bottom + 3 * ptrdiff_t(x);
        rows.lumaTop[x] = lumaOf(a[0], a[1], a[2]);
        rows.lumaTop[x + 1] = lumaOf(a[3], a[4], a[5]);
        rows.lumaBottom[x] = lumaOf(b[0], b[1], b[2]);
        rows.lumaBottom[x + 1] = lumaOf(b[3], b[4], b[5]);
        const int sumB = a[0] + a[3] + b[0] + b[3];
        const int sumG = a[1] + a[4] + b[1] + b[4];
        const int sumR = a[2] + a[5] + b[2] + b[5];
        rows.chroma[x] = blueDifferenceOf(sumB, sumG, sumR);
        rows.chroma[x + 1] = redDifferenceOf(sumB, sumG, sumR);
    }
}

void plainPair(const RowPair& rows, int32_t width) {
    convertPlain(rows, 0, width);
}

#if defined(__x86_64__)
// The SIMD kernels stay exact in 16-bit lanes:
// - luma: 66 R + 129 G + 25 B ≤ 56,100 fits unsigned 16 bits, and adding 16 × 256 + 128 before
//   the shift is the same as adding 128 before it and 16 after;
// - chroma: the coefficients are even, so U = (Σ(56 B − 37 G − 19 R) + 65,792) >> 9 over the
//   block (V alike with 56 R − 47 G − 9 B). One pixel's term is within ±14,280, a column of
//   two within ±28,560; the sum over the block's two columns is widened to 32 bits by pmaddwd.
constexpr int16_t lumaBias = 16 * 256 + 128;
constexpr int32_t chromaBias = 65792;

// Four block values from the per-pixel terms of 8 pixels in the top and bottom rows.
inline __m128i blockValues(__m128i top, __m128i bottom) {
    const __m128i sums = _mm_madd_epi16(_mm_add_epi16(top, bottom), _mm_set1_epi16(1));
    return _mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(chromaBias)), 9);
}

// U and V of 8 blocks as U, V byte pairs (all values are within 16 … 240).
inline __m128i interleaveChroma(__m128i u0, __m128i u1, __m128i v0, __m128i v1) {
    return _mm_or_si128(_mm_packs_epi32(u0, u1), _mm_slli_epi16(_mm_packs_epi32(v0, v1), 8));
}

inline __m128i loadBytes(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void storeBytes(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// SSE2: 8 pixels as blue, green and red 16-bit lanes.
struct Channels {
    __m128i b, g, r;
};

inline __m128i pixelAt(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(int(v));
}

// Four pixels as B, G, R, x in 32-bit lanes. The last one is read from a byte earlier and
// shifted down, so nothing past the group's 12 bytes is read.
inline __m128i quadOf(const uint8_t* p) {
    const __m128i first = _mm_unpacklo_epi32(pixelAt(p), pixelAt(p + 3));
    const __m128i second = _mm_unpacklo_epi32(pixelAt(p + 6), _mm_srli_epi32(pixelAt(p + 8), 8));
    return _mm_unpacklo_epi64(first, second);
}

inline Channels channelsOf(const uint8_t* p) {
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m128i q0 = quadOf(p);
    const __m128i q1 = quadOf(p + 12);
    auto channel = [&](int shift) {
        return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(q0, shift), byteMask),
                               _mm_and_si128(_mm_srli_epi32(q1, shift), byteMask));
    };
    return {channel(0), channel(8), channel(16)};
}

inline __m128i weighted(const Channels& c, int16_t b, int16_t g, int16_t r) {
    return _mm_add_epi16(
        _mm_add_epi16(_mm_mullo_epi16(c.b, _mm_set1_epi16(b)), _mm_mullo_epi16(c.g, _mm_set1_epi16(g))),
        _mm_mullo_epi16(c.r, _mm_set1_epi16(r)));
}

inline __m128i lumaWords(const Channels& c) {
    return _mm_srli_epi16(_mm_add_epi16(weighted(c, 25, 129, 66), _mm_set1_epi16(lumaBias)), 8);
}

void sse2Pair(const RowPair& rows, int32_t width) {
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const uint8_t* top = rows.top + 3 * ptrdiff_t(x);
        const uint8_t* bottom = rows.bottom + 3 * ptrdiff_t(x);
        const Channels t0 = channelsOf(top), t1 = channelsOf(top + 24);
        const Channels b0 = channelsOf(bottom), b1 = channelsOf(bottom + 24);
        storeBytes(rows.lumaTop + x, _mm_packus_epi16(lumaWords(t0), lumaWords(t1)));
        storeBytes(rows.lumaBottom + x, _mm_packus_epi16(lumaWords(b0), lumaWords(b1)));
        const __m128i u0 = blockValues(weighted(t0, 56, -37, -19), weighted(b0, 56, -37, -19));
        const __m128i u1 = blockValues(weighted(t1, 56, -37, -19), weighted(b1, 56, -37, -19));
        const __m128i v0 = blockValues(weighted(t0, -9, -47, 56), weighted(b0, -9, -47, 56));
        const __m128i v1 = blockValues(weighted(t1, -9, -47, 56), weighted(b1, -9, -47, 56));
        storeBytes(rows.chroma + x, interleaveChroma(u0, u1, v0, v1));
    }
    convertPlain(rows, x, width);
}

// SSSE3 and AVX2: pixels as (B, G) and (R, G) byte pairs, weighted by pmaddubsw. The green
// weight is split between the pairs so that no pair sum passes 32,767 (129 = 96 + 33).
struct PixelPairs {
    __m128i blueGreen, redGreen;
};
struct PixelPairs256 {
    __m256i blueGreen, redGreen;
};

inline int16_t bytePair(int8_t first, int8_t second) {
    return int16_t(uint8_t(first) | uint8_t(second) << 8);
}

// Shuffles that make of 4 pixels [B0 G0 B1 G1 B2 G2 B3 G3 | R0 G0 R1 G1 R2 G2 R3 G3], from
// the first byte of a load or from its fifth; twice, for both AVX2 lanes.
alignas(32) constexpr uint8_t pairsFromFirst[32] = {
    0, 1, 3, 4, 6, 7, 9, 10, 2, 1, 5, 4, 8, 7, 11, 10,  // low lane
    0, 1, 3, 4, 6, 7, 9, 10, 2, 1, 5, 4, 8, 7, 11, 10,  // high lane
};
alignas(32) constexpr uint8_t pairsFromFifth[32] = {
    4, 5, 7, 8, 10, 11, 13, 14, 6, 5, 9, 8, 12, 11, 15, 14,  // low lane
    4, 5, 7, 8, 10, 11, 13, 14, 6, 5, 9, 8, 12, 11, 15, 14,  // high lane
};

__attribute__((target("ssse3"))) inline void sixteenPairs(const uint8_t* p, PixelPairs& low,
                                                          PixelPairs& high) {
    const __m128i fromFirst = _mm_load_si128(reinterpret_cast<const __m128i*>(pairsFromFirst));
    const __m128i fromFifth = _mm_load_si128(reinterpret_cast<const __m128i*>(pairsFromFifth));
    // Four loads of 16 bytes at 0, 12, 24 and 32 cover the 48 bytes and nothing beyond.
    const __m128i q0 = _mm_shuffle_epi8(loadBytes(p), fromFirst);
    const __m128i q1 = _mm_shuffle_epi8(loadBytes(p + 12), fromFirst);
    const __m128i q2 = _mm_shuffle_epi8(loadBytes(p + 24), fromFirst);
    const __m128i q3 = _mm_shuffle_epi8(loadBytes(p + 32), fromFifth);
    low = {_mm_unpacklo_epi64(q0, q1), _mm_unpackhi_epi64(q0, q1)};
    high = {_mm_unpacklo_epi64(q2, q3), _mm_unpackhi_epi64(q2, q3)};
}

__attribute__((target("ssse3"))) inline __m128i weighted(const PixelPairs& p, int16_t blueGreen,
                                                         int16_t redGreen) {
    return _mm_add_epi16(_mm_maddubs_epi16(p.blueGreen, _mm_set1_epi16(blueGreen)),
                         _mm_maddubs_epi16(p.redGreen, _mm_set1_epi16(redGreen)));
}

__attribute__((target("ssse3"))) inline __m128i lumaWords(const PixelPairs& p) {
    const __m128i sum = weighted(p, bytePair(25, 96), bytePair(66, 33));
    return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(lumaBias)), 8);
}

__attribute__((target("ssse3"))) void ssse3Pair(const RowPair& rows, int32_t width) {
    const int16_t blueBG = bytePair(56, -37), blueRG = bytePair(-19, 0);
    const int16_t redBG = bytePair(-9, -47), redRG = bytePair(56, 0);
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        PixelPairs t0, t1, b0, b1;
        sixteenPairs(rows.top + 3 * ptrdiff_t(x), t0, t1);
        sixteenPairs(rows.bottom + 3 * ptrdiff_t(x), b0, b1);
        storeBytes(rows.lumaTop + x, _mm_packus_epi16(lumaWords(t0), lumaWords(t1)));
        storeBytes(rows.lumaBottom + x, _mm_packus_epi16(lumaWords(b0), lumaWords(b1)));
        const __m128i u0 = blockValues(weighted(t0, blueBG, blueRG), weighted(b0, blueBG, blueRG));
        const __m128i u1 = blockValues(weighted(t1, blueBG, blueRG), weighted(b1, blueBG, blueRG));
        const __m128i v0 = blockValues(weighted(t0, redBG, redRG), weighted(b0, redBG, redRG));
        const __m128i v1 = blockValues(weighted(t1, redBG, redRG), weighted(b1, redBG, redRG));
        storeBytes(rows.chroma + x, interleaveChroma(u0, u1, v0, v1));
    }
    convertPlain(rows, x, width);
}

// AVX2 runs the SSSE3 scheme in both 128-bit lanes at once: the low lane on pixels 0 … 15,
// the high lane on pixels 16 … 31, so that the in-lane packs leave everything in order.
__attribute__((target("avx2"))) inline __m256i twoLanes(const uint8_t* p) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(loadBytes(p)), loadBytes(p + 48), 1);
}

__attribute__((target("avx2"))) inline void thirtyTwoPairs(const uint8_t* p, PixelPairs256& low,
                                                           PixelPairs256& high) {
    const __m256i fromFirst = _mm256_load_si256(reinterpret_cast<const __m256i*>(pairsFromFirst));
    const __m256i fromFifth = _mm256_load_si256(reinterpret_cast<const __m256i*>(pairsFromFifth));
    const __m256i q0 = _mm256_shuffle_epi8(twoLanes(p), fromFirst);
    const __m256i q1 = _mm256_shuffle_epi8(twoLanes(p + 12), fromFirst);
    const __m256i q2 = _mm256_shuffle_epi8(twoLanes(p + 24), fromFirst);
    const __m256i q3 = _mm256_shuffle_epi8(twoLanes(p + 32), fromFifth);
    low = {_mm256_unpacklo_epi64(q0, q1), _mm256_unpackhi_epi64(q0, q1)};
    high = {_mm256_unpacklo_epi64(q2, q3), _mm256_unpackhi_epi64(q2, q3)};
}

__attribute__((target("avx2"))) inline __m256i weighted(const PixelPairs256& p, int16_t blueGreen,
                                                        int16_t redGreen) {
    return _mm256_add_epi16(_mm256_maddubs_epi16(p.blueGreen, _mm256_set1_epi16(blueGreen)),
                            _mm256_maddubs_epi16(p.redGreen, _mm256_set1_epi16(redGreen)));
}

__attribute__((target("avx2"))) inline __m256i lumaWords(const PixelPairs256& p) {
    const __m256i sum = weighted(p, bytePair(25, 96), bytePair(66, 33));
    return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(lumaBias)), 8);
}

__attribute__((target("avx2"))) inline __m256i blockValues(__m256i top, __m256i bottom) {
    const __m256i sums = _mm256_madd_epi16(_mm256_add_epi16(top, bottom), _mm256_set1_epi16(1));
    return _mm256_srai_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32(chromaBias)), 9);
}

__attribute__((target("avx2"))) inline __m256i interleaveChroma(__m256i u0, __m256i u1, __m256i v0,
                                                                __m256i v1) {
    return _mm256_or_si256(_mm256_packs_epi32(u0, u1), _mm256_slli_epi16(_mm256_packs_epi32(v0, v1), 8));
}

__attribute__((target("avx2"))) void avx2Pair(const RowPair& rows, int32_t width) {
    const int16_t blueBG = bytePair(56, -37), blueRG = bytePair(-19, 0);
    const int16_t redBG = bytePair(-9, -47), redRG = bytePair(56, 0);
    int32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        PixelPairs256 t0, t1, b0, b1;
        thirtyTwoPairs(rows.top + 3 * ptrdiff_t(x), t0, t1);
        thirtyTwoPairs(rows.bottom + 3 * ptrdiff_t(x), b0, b1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows.lumaTop + x),
                            _mm256_packus_epi16(lumaWords(t0), lumaWords(t1)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows.lumaBottom + x),
                            _mm256_packus_epi16(lumaWords(b0), lumaWords(b1)));
        const __m256i u0 = blockValues(weighted(t0, blueBG, blueRG), weighted(b0, blueBG, blueRG));
        const __m256i u1 = blockValues(weighted(t1, blueBG, blueRG), weighted(b1, blueBG, blueRG));
        const __m256i v0 = blockValues(weighted(t0, redBG, redRG), weighted(b0, redBG, redRG));
        const __m256i v1 = blockValues(weighted(t1, redBG, redRG), weighted(b1, redBG, redRG));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows.chroma + x), interleaveChroma(u0, u1, v0, v1));
    }
    convertPlain(rows, x, width);
}
#endif

using PairKernel = void (*)(const RowPair&, int32_t);

PairKernel pairKernelOf(Nv12Kernel kernel) {
    if (!nv12KernelAvailable(kernel)) return plainPair;
    switch (kernel) {
#if defined(__x86_64__)
    case Nv12Kernel::sse2:
        return sse2Pair;
    case Nv12Kernel::ssse3:
        return ssse3Pair;
    case Nv12Kernel::avx2:
        return avx2Pair;
#endif
    default:
        return plainPair;
    }
}

void convertPicture(PairKernel kernel, const uint8_t* picture, uint8_t* nv12, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0) return;
    const ptrdiff_t stride = pictureStride(width);
    const ptrdiff_t lumaStride = width;
    uint8_t* const chroma = nv12 + lumaStride * height;
    for (int32_t y = 0; y < height; y += 2) {
        const uint8_t* top = picture + stride * y;
        uint8_t* luma = nv12 + lumaStride * y;
        kernel({top, top + stride, luma, luma + lumaStride, chroma + lumaStride * (y / 2)}, width);
    }
}

}  // namespace

bool nv12KernelAvailable(Nv12Kernel kernel) {
    switch (kernel) {
    case Nv12Kernel::plain:
        return true;
#if defined(__x86_64__)
    case Nv12Kernel::sse2:
        return true;  // part of x86-64 itself
    case Nv12Kernel::ssse3:
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3");
    case Nv12Kernel::avx2:
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
#endif
    default:
        return false;
    }
}

const char* nv12KernelName(Nv12Kernel kernel) {
    switch (kernel) {
    case Nv12Kernel::plain:
        return "plain";
    case Nv12Kernel::sse2:
        return "SSE2";
    case Nv12Kernel::ssse3:
        return "SSSE3";
    case Nv12Kernel::avx2:
        return "AVX2";
    }
    return "?";
}

Nv12Kernel bestNv12Kernel() {
    static const Nv12Kernel best = [] {
        for (Nv12Kernel k : {Nv12Kernel::avx2, Nv12Kernel::ssse3, Nv12Kernel::sse2})
            if (nv12KernelAvailable(k)) return k;
        return Nv12Kernel::plain;
    }();
    return best;
}

void toNv12(const uint8_t* picture, uint8_t* nv12, int32_t width, int32_t height) {
    static const PairKernel kernel = pairKernelOf(bestNv12Kernel());
    convertPicture(kernel, picture, nv12, width, height);
}

void toNv12With(Nv12Kernel kernel, const uint8_t* picture, uint8_t* nv12, int32_t width, int32_t height) {
    convertPicture(pairKernelOf(kernel), picture, nv12, width, height);
}

}  // namespace vexa
