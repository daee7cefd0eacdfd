#include "recorder/avi_salvage.h"

#include <cstddef>

namespace vexa {
namespace {

constexpr uint32_t chunkHeaderBytes = 8;
constexpr uint32_t soundBytesPerFrame = 4;  // 16-bit stereo

bool isVideo(const AviIndexEntry& entry) {
    return entry.id == std::array<char, 4>{'0', '0', 'd', 'c'};
}

bool isSound(const AviIndexEntry& entry) {
    return entry.id == std::array<char, 4>{'0', '1', 'w', 'b'};
}

}  // namespace

AviSalvage salvageAvi(const std::vector<AviIndexEntry>& index, const AviPositions& positions,
                      uint64_t fileBytes, bool indexWritten) {
    AviSalvage salvage;
    const uint64_t firstChunk = uint64_t{positions.moviPos} + 4;
    if (positions.moviPos < 4 || positions.totalFramesPos < 4 || fileBytes < firstChunk) return salvage;
    salvage.readable = true;

    uint64_t moviEnd = firstChunk;
    uint32_t videoFrames = 0;
    uint32_t soundFrames = 0;
    std::size_t whole = 0;
    for (const AviIndexEntry& entry : index) {
        const uint64_t end =
            uint64_t{positions.moviPos} + entry.offset + chunkHeaderBytes + entry.size + (entry.size & 1);
        if (end > fileBytes) break;
        moviEnd = end;
        if (isVideo(entry)) ++videoFrames;
        if (isSound(entry)) soundFrames += entry.size / soundBytesPerFrame;
        ++whole;
    }
    const uint64_t indexEnd = moviEnd + chunkHeaderBytes + uint64_t{aviIndexEntrySize} * index.size();
    const bool indexed = indexWritten && whole == index.size() && fileBytes >= indexEnd;
    salvage.fileBytes = indexed ? indexEnd : moviEnd;

    const uint32_t flagsPos = positions.totalFramesPos - 4;
    auto& patches = salvage.patches;
    patches.push_back({flagsPos, aviFlagsInterleaved});
    patches.push_back({positions.moviPos - 4, static_cast<uint32_t>(moviEnd - positions.moviPos)});
    patches.push_back({positions.totalFramesPos, videoFrames});
    patches.push_back({positions.videoLengthPos, videoFrames});
    if (positions.audioLengthPos != 0) patches.push_back({positions.audioLengthPos, soundFrames});
    patches.push_back({4, static_cast<uint32_t>(salvage.fileBytes - 8)});
    if (indexed) patches.push_back({flagsPos, aviFlagsIndexed});
    return salvage;
}

}  // namespace vexa
