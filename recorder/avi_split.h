#pragma once
#include <cstddef>
#include <cstdint>

namespace vexa {

// Where an AVI file is closed and the next one begun: all sizes in the file are 32-bit.
struct AviSplitLimits {
    int64_t fileBytes = 1'800'000'000;
    size_t indexBytes = 8'000'000;
};

// Asked before every write to an AVI, sound included: a stall's worth of sound alone must not
// carry a file past the limit.
constexpr bool mustSplit(int64_t filePosition, size_t indexBytes, const AviSplitLimits& limits) {
    return filePosition > limits.fileBytes || indexBytes > limits.indexBytes;
}

}  // namespace vexa
