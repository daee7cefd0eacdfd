#pragma once
#include "recorder/settings.h"

#include <cstddef>
#include <cstdint>

namespace vexa {

// Where an AVI file is closed and the next one begun: all sizes in the file are 32-bit.
struct AviSplitLimits {
    int64_t fileBytes = 1'800'000'000;
    size_t indexBytes = 8'000'000;
};

// Process-wide so that tests can make the split happen after a few seconds.
extern AviSplitLimits aviSplitLimits;

// Size of a file being written, as the file system reports it now.
uint64_t currentFileSize(const std::wstring& path);

} // namespace vexa
