#pragma once
#include "recorder/avi_split.h"
#include "recorder/avi_writer.h"
#include "recorder/geometry.h"
#include "recorder/settings.h"

#include <cstdint>
#include <string>

namespace vexa {

// Process-wide so that tests can make the split happen after a few seconds.
extern AviSplitLimits aviSplitLimits;

// Size of a file being written, as the file system reports it now.
uint64_t currentFileSize(const std::wstring& path);

// Opens the next part of an AVI recording under a new name once the previous part is finished.
// outputPath moves to the new part only once it is open; a part that cannot be opened is
// deleted, so that a failure leaves the finished part named and no empty file beside it.
void openNextAviPart(AviWriter& avi, std::wstring& outputPath, const std::wstring& saveFolder, Size size,
                     int32_t frameRate, bool sound);

}  // namespace vexa
