#pragma once
#include <array>
#include <cstdint>
#include <vector>

// The bytes of our MJPEG AVI file, without any file system call.
namespace vexa {

constexpr uint32_t aviIndexEntrySize = 16;
constexpr uint32_t aviKeyFrame = 0x10;
constexpr uint32_t aviFlagsInterleaved = 0x100;
constexpr uint32_t aviFlagsIndexed = 0x110;

struct AviIndexEntry {
    std::array<char, 4> id{};
    uint32_t flags = aviKeyFrame;
    uint32_t offset = 0;  // chunk position - moviPos
    uint32_t size = 0;    // payload bytes without padding
};

// File positions of the fields that are only known later.
struct AviPositions {
    uint32_t moviPos = 0;         // of the "movi" list type
    uint32_t totalFramesPos = 0;  // main header total frames
    uint32_t videoLengthPos = 0;  // video stream header length
    uint32_t audioLengthPos = 0;  // sound stream header length; 0 = no sound stream
};

struct AviHeader {
    std::vector<uint8_t> bytes;  // everything up to and including "movi"
    AviPositions positions;
};

// What differs between the headers we write: our MJPEG file and the NV12 stream FFmpeg reads
// on its pipe. Both have one video stream and, with `sound`, the 48 kHz 16-bit stereo stream.
struct AviHeaderLayout {
    int32_t width = 0;
    int32_t height = 0;
    int32_t framesPerSecond = 0;
    bool sound = false;
    std::array<char, 4> videoCodec{};  // stream handler and bitmap compression
    uint16_t bitsPerPixel = 0;         // of the uncompressed picture; it sizes the buffers
    bool unknownLength = false;        // a stream: RIFF and "movi" sizes 0xFFFFFFFF, never patched
};

// Throws std::invalid_argument for a size or rate the header's fields cannot hold.
AviHeader buildRiffAviHeader(const AviHeaderLayout& layout);

// Our MJPEG file's header; the sizes and counts are patched on refresh and finish.
AviHeader buildAviHeader(int32_t width, int32_t height, int32_t framesPerSecond, bool sound);

// One index entry's 16 little-endian bytes.
std::array<uint8_t, 16> encodeIndexEntry(const AviIndexEntry& entry);

void putLe32(uint8_t* at, uint32_t value);
void putLe16(uint8_t* at, uint16_t value);

}  // namespace vexa
