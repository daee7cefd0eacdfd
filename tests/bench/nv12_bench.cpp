// BGR24 → NV12: our kernels against libyuv (RGB24ToI420, then MergeUVPlane into NV12) at the
// two common recording sizes. Prints the median milliseconds per frame, checks that every
// kernel is bit-exact with the plain one, and says how far libyuv's picture is from ours.
//
//   nv12_bench [runs]
#include "recorder/capture_math.h"
#include "recorder/nv12.h"

#include <libyuv/convert.h>
#include <libyuv/planar_functions.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace vexa;

double medianMs(int runs, const std::function<void()>& work) {
    work();  // warm caches and page in the destination
    std::vector<double> times;
    times.reserve(runs);
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
    return times[runs / 2];
}

// A screen-like picture: flat areas, gradients, and noisy detail.
std::vector<uint8_t> makePicture(int32_t w, int32_t h) {
    std::vector<uint8_t> picture(size_t(pictureStride(w)) * h);
    std::mt19937 random(1);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = picture.data() + size_t(pictureStride(w)) * y;
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = row + 3 * x;
            if (y < h / 3) {
                p[0] = 240, p[1] = 240, p[2] = 240;
            } else if (y < 2 * h / 3) {
                p[0] = uint8_t(x * 255 / w), p[1] = uint8_t(y * 255 / h), p[2] = uint8_t(x ^ y);
            } else {
                const uint32_t r = random();
                p[0] = uint8_t(r), p[1] = uint8_t(r >> 8), p[2] = uint8_t(r >> 16);
            }
        }
    }
    return picture;
}

struct Difference {
    size_t differing = 0;
    int largest = 0;
};

Difference compare(const uint8_t* a, const uint8_t* b, size_t n) {
    Difference d;
    for (size_t i = 0; i < n; ++i) {
        const int delta = std::abs(int(a[i]) - int(b[i]));
        if (delta) ++d.differing;
        d.largest = std::max(d.largest, delta);
    }
    return d;
}

struct SizeResult {
    std::vector<double> kernelMs;  // per available kernel, in the order of `kernels`
    double defaultMs = 0, libyuvMs = 0;
    bool exact = true;
    Difference lumaDiff, chromaDiff;
    size_t lumaBytes = 0, chromaBytes = 0;
};

SizeResult measure(int32_t w, int32_t h, const std::vector<Nv12Kernel>& kernels, int runs) {
    SizeResult result;
    const std::vector<uint8_t> picture = makePicture(w, h);
    const size_t size = nv12Size(w, h);
    std::vector<uint8_t> reference(size), ours(size), theirs(size);
    toNv12With(Nv12Kernel::plain, picture.data(), reference.data(), w, h);

    for (Nv12Kernel kernel : kernels) {
        // The plain kernel takes ~10× longer: fewer runs keep the whole benchmark short.
        const int n = kernel == Nv12Kernel::plain ? std::max(11, runs / 10) : runs;
        std::fill(ours.begin(), ours.end(), 0);
        result.kernelMs.push_back(
            medianMs(n, [&] { toNv12With(kernel, picture.data(), ours.data(), w, h); }));
        if (ours != reference) {
            std::printf("%s is NOT bit-exact with the plain kernel at %dx%d\n", nv12KernelName(kernel), w, h);
            result.exact = false;
        }
    }
    result.defaultMs = medianMs(runs, [&] { toNv12(picture.data(), ours.data(), w, h); });
    result.exact = result.exact && ours == reference;

    // libyuv's "RGB24" is B, G, R in memory, the order of our picture.
    std::vector<uint8_t> u(size_t(w / 2) * (h / 2)), v(u.size());
    uint8_t* luma = theirs.data();
    uint8_t* chroma = theirs.data() + size_t(w) * h;
    result.libyuvMs = medianMs(runs, [&] {
        libyuv::RGB24ToI420(picture.data(), pictureStride(w), luma, w, u.data(), w / 2, v.data(), w / 2, w,
                            h);
        libyuv::MergeUVPlane(u.data(), w / 2, v.data(), w / 2, chroma, w, w / 2, h / 2);
    });
    result.lumaBytes = size_t(w) * h;
    result.chromaBytes = size - result.lumaBytes;
    result.lumaDiff = compare(reference.data(), theirs.data(), result.lumaBytes);
    result.chromaDiff =
        compare(reference.data() + result.lumaBytes, theirs.data() + result.lumaBytes, result.chromaBytes);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 301;
    std::vector<Nv12Kernel> kernels;
    for (Nv12Kernel k : {Nv12Kernel::plain, Nv12Kernel::sse2, Nv12Kernel::ssse3, Nv12Kernel::avx2})
        if (nv12KernelAvailable(k)) kernels.push_back(k);

    struct Named {
        const char* name;
        int32_t w, h;
    };
    const Named sizes[] = {{"1920x1080", 1920, 1080}, {"1280x720", 1280, 720}};
    std::vector<SizeResult> results;
    for (const auto& s : sizes)
        results.push_back(measure(s.w, s.h, kernels, runs));

    std::printf("BGR24 -> NV12, median ms per frame (%d runs; plain: %d)\n", runs, std::max(11, runs / 10));
    std::printf("%-40s %12s %12s\n", "", sizes[0].name, sizes[1].name);
    for (size_t k = 0; k < kernels.size(); ++k)
        std::printf("%-40s %12.3f %12.3f\n", (std::string("ours, ") + nv12KernelName(kernels[k])).c_str(),
                    results[0].kernelMs[k], results[1].kernelMs[k]);
    std::printf("%-40s %12.3f %12.3f\n",
                (std::string("ours, toNv12 (") + nv12KernelName(bestNv12Kernel()) + ")").c_str(),
                results[0].defaultMs, results[1].defaultMs);
    std::printf("%-40s %12.3f %12.3f\n", "libyuv RGB24ToI420 + MergeUVPlane", results[0].libyuvMs,
                results[1].libyuvMs);
    std::printf("%-40s %12.2f %12.2f\n", "ratio ours / libyuv", results[0].defaultMs / results[0].libyuvMs,
                results[1].defaultMs / results[1].libyuvMs);

    bool exact = true;
    for (size_t i = 0; i < results.size(); ++i) {
        const SizeResult& r = results[i];
        exact = exact && r.exact;
        std::printf("%s: libyuv against our formula: luma %zu of %zu bytes differ (at most by %d), "
                    "chroma %zu of %zu (at most by %d)\n",
                    sizes[i].name, r.lumaDiff.differing, r.lumaBytes, r.lumaDiff.largest,
                    r.chromaDiff.differing, r.chromaBytes, r.chromaDiff.largest);
    }
    std::printf("every kernel bit-exact with the plain one: %s\n", exact ? "yes" : "NO");
    const double worst =
        std::max(results[0].defaultMs / results[0].libyuvMs, results[1].defaultMs / results[1].libyuvMs);
    std::printf("target ours <= 1.1 x libyuv: %.2f x (%s)\n", worst, worst <= 1.1 ? "met" : "NOT met");
    return exact ? 0 : 1;
}
