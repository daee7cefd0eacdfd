#pragma once
// Reads an AVI back independently of the writer: the header fields the tests care about, the
// chunks inside the "movi" list's recorded size and the "idx1" index. No system calls, so the
// Windows tests and the host-side judges share it.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexa {

struct AviChunkRead {
    std::string id;
    uint32_t position = 0;  // of the chunk id in the file
    std::vector<uint8_t> payload;
};

struct AviIndexRead {
    std::string id;
    uint32_t flags = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
};

struct AviRead {
    std::vector<uint8_t> bytes;
    uint32_t riffSize = 0;
    uint32_t headerListSize = 0;
    uint32_t microsPerFrame = 0;
    uint32_t maxBytesPerSecond = 0;
    uint32_t flags = 0;
    uint32_t totalFrames = 0;
    uint32_t streams = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t videoRate = 0;
    uint32_t videoLength = 0;
    bool hasSound = false;
    uint32_t soundLength = 0;
    uint32_t moviListPos = 0;  // of its "LIST"
    uint32_t moviSize = 0;
    std::vector<AviChunkRead> chunks;
    bool hasIndex = false;
    std::vector<AviIndexRead> index;

    uint32_t moviPos() const { return moviListPos + 8; }
};

namespace aviread {

inline uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    if (at + 4 > b.size())
        throw std::runtime_error("AVI field beyond the end of the file at " + std::to_string(at));
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}

inline std::string fourcc(const std::vector<uint8_t>& b, size_t at) {
    if (at + 4 > b.size())
        throw std::runtime_error("AVI id beyond the end of the file at " + std::to_string(at));
    return std::string(b.begin() + at, b.begin() + at + 4);
}

inline size_t padded(uint32_t size) {
    return size + (size & 1);
}

inline void readStreamList(AviRead& avi, size_t at, size_t end) {
    const auto& b = avi.bytes;
    for (; at + 8 <= end; at += 8 + padded(le32(b, at + 4))) {
        if (fourcc(b, at) != "strh") continue;
        const std::string type = fourcc(b, at + 8);
        const uint32_t length = le32(b, at + 8 + 32);
        if (type == "vids") {
            avi.videoRate = le32(b, at + 8 + 24);
            avi.videoLength = length;
        } else if (type == "auds") {
            avi.hasSound = true;
            avi.soundLength = length;
        }
    }
}

inline void readHeaderList(AviRead& avi, size_t at, size_t end) {
    const auto& b = avi.bytes;
    for (; at + 8 <= end; at += 8 + padded(le32(b, at + 4))) {
        const std::string id = fourcc(b, at);
        if (id == "avih") {
            avi.microsPerFrame = le32(b, at + 8);
            avi.maxBytesPerSecond = le32(b, at + 12);
            avi.flags = le32(b, at + 20);
            avi.totalFrames = le32(b, at + 24);
            avi.streams = le32(b, at + 32);
            avi.width = le32(b, at + 40);
            avi.height = le32(b, at + 44);
        } else if (id == "LIST" && fourcc(b, at + 8) == "strl") {
            readStreamList(avi, at + 12, at + 8 + le32(b, at + 4));
        }
    }
}

inline void readMovi(AviRead& avi, size_t at, size_t end) {
    const auto& b = avi.bytes;
    while (at + 8 <= end) {
        const uint32_t size = le32(b, at + 4);
        if (at + 8 + size > end)
            throw std::runtime_error("chunk beyond the movi list at " + std::to_string(at));
        avi.chunks.push_back({fourcc(b, at), static_cast<uint32_t>(at),
                              std::vector<uint8_t>(b.begin() + at + 8, b.begin() + at + 8 + size)});
        at += 8 + padded(size);
    }
    if (at != end) throw std::runtime_error("movi list does not end on a chunk boundary");
}

}  // namespace aviread

// Throws std::runtime_error when the bytes are not an AVI this program could have written.
inline AviRead parseAvi(std::vector<uint8_t> bytes) {
    using namespace aviread;
    AviRead avi;
    avi.bytes = std::move(bytes);
    const auto& b = avi.bytes;
    if (fourcc(b, 0) != "RIFF" || fourcc(b, 8) != "AVI ") throw std::runtime_error("not a RIFF AVI file");
    avi.riffSize = le32(b, 4);
    for (size_t at = 12; at + 8 <= b.size();) {
        const std::string id = fourcc(b, at);
        const uint32_t size = le32(b, at + 4);
        if (id == "LIST" && fourcc(b, at + 8) == "hdrl") {
            avi.headerListSize = size;
            readHeaderList(avi, at + 12, at + 8 + size);
        } else if (id == "LIST" && fourcc(b, at + 8) == "movi") {
            avi.moviListPos = static_cast<uint32_t>(at);
            avi.moviSize = size;
            // Until the first refresh the list size is 0: nothing after it is readable yet.
            if (size < 4) break;
            readMovi(avi, at + 12, std::min(b.size(), at + 8 + size));
        } else if (id == "idx1") {
            avi.hasIndex = true;
            for (size_t e = at + 8; e + 16 <= at + 8 + size; e += 16)
                avi.index.push_back({fourcc(b, e), le32(b, e + 4), le32(b, e + 8), le32(b, e + 12)});
        }
        at += 8 + padded(size);
    }
    return avi;
}

}  // namespace vexa
