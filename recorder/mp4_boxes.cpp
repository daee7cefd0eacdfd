#include "recorder/mp4_boxes.h"

#include <cstring>

namespace vexa {

namespace {

constexpr int maxBoxes = 65'536;

uint64_t bigEndian(const uint8_t* bytes, size_t count) {
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

}  // namespace

bool hasMoovAndMdat(uint64_t fileSize, const ReadAt& read) {
    bool moov = false;
    bool mdat = false;
    uint64_t offset = 0;
    for (int box = 0; box < maxBoxes && fileSize - offset >= 8; ++box) {
        const uint64_t remaining = fileSize - offset;
        uint8_t header[8];
        if (!read(offset, header, sizeof header)) return false;
        uint64_t size = bigEndian(header, 4);
        uint64_t headerSize = 8;
        if (size == 1) {
            // A 64-bit size follows; a box too short to hold it is as bad as one that says so.
            if (remaining < 16) return false;
            uint8_t large[8];
            if (!read(offset + 8, large, sizeof large)) return false;
            size = bigEndian(large, 8);
            headerSize = 16;
            if (size < 16 || size > remaining) return false;
        } else if (size == 0) {
            size = remaining;
        } else if (size < 8 || size > remaining) {
            return false;
        }
        if (size > headerSize) {
            if (std::memcmp(header + 4, "moov", 4) == 0) moov = true;
            if (std::memcmp(header + 4, "mdat", 4) == 0) mdat = true;
            if (moov && mdat) return true;
        }
        offset += size;
    }
    return false;
}

}  // namespace vexa
