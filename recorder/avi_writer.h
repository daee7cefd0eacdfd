#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "recorder/avi_layout.h"

namespace vexa {

// An AVI 1.0 file with one MJPEG stream and optionally 48 kHz 16-bit stereo PCM. The header is
// written at open with placeholder counts and refreshed in place, so a file cut off by a crash
// stays readable up to the last refresh; "idx1" is written at finish. The header never claims
// more than has reached the disk: after a failed write nothing more is written, and finishing
// cuts the file back to its whole chunks and says so in the header.
class AviWriter {
public:
    AviWriter() = default;
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;
    ~AviWriter() { close(); }

    void open(const std::wstring& path, int32_t width, int32_t height, int32_t framesPerSecond, bool sound);
    // Appends an index entry and the chunk; the caller counts frames.
    void writeChunk(const char id[4], const void* bytes, uint32_t length);
    void refresh();
    // Writes the index and the final counts and closes the file. On failure the file is still
    // closed, readable up to what reached the disk, and the first failure is thrown.
    void finish();
    void flushToDisk();
    // Finishes an open file swallowing failures, then releases everything. Never throws.
    void close() noexcept;

    bool isOpen() const { return file_ != nullptr; }
    int64_t position();  // throws "Ошибка позиции в файле AVI."
    size_t indexBytes() const { return index_.size() * aviIndexEntrySize; }

    uint32_t videoFrames = 0;  // callers add 1 per video chunk
    uint32_t audioFrames = 0;  // callers add the sample frames of each sound chunk

private:
    [[noreturn]] void failWith(const wchar_t* message);
    void patch(int64_t position, uint32_t value);
    void patchCounts();
    void writeBytes(const void* bytes, size_t length);
    void salvage() noexcept;

    std::vector<AviIndexEntry> index_;
    std::FILE* file_ = nullptr;
    AviPositions positions_{};
    int32_t width_ = 0;
    int32_t height_ = 0;
    const wchar_t* failure_ = nullptr;  // the first failure since open: the stream holds only a prefix
    bool indexWritten_ = false;
};

}  // namespace vexa
