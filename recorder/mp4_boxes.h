#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace vexa {

// Reads `length` bytes at `offset`; false when the read fails.
using ReadAt = std::function<bool(uint64_t offset, void* into, size_t length)>;

// Walks the top-level boxes of an MP4 of `fileSize` bytes; true once a non-empty "moov" and a
// non-empty "mdat" have both been seen.
bool hasMoovAndMdat(uint64_t fileSize, const ReadAt& read);

}  // namespace vexa
