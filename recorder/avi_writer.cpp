#include "recorder/avi_writer.h"

#include "common/error.h"

#include <algorithm>
#include <io.h>
#include <utility>

namespace vexa {
namespace {

constexpr wchar_t writeFailed[] = L"Ошибка записи AVI. Проверьте свободное место.";
constexpr wchar_t positionFailed[] = L"Ошибка позиции в файле AVI.";
constexpr wchar_t seekFailed[] = L"Ошибка сохранения AVI.";
constexpr wchar_t flushFailed[] = L"Не удалось записать видео на диск. Проверьте свободное место.";
constexpr wchar_t closeFailed[] = L"Не удалось завершить AVI.";

} // namespace

void AviWriter::open(const std::wstring& path, int32_t width, int32_t height, int32_t framesPerSecond,
                     bool sound) {
    // A second open must not leak the first file: it is finished like a destroyed writer's.
    close();
    const AviHeader header = buildAviHeader(width, height, framesPerSecond, sound);
    index_.clear();
    videoFrames = 0;
    audioFrames = 0;
    positions_ = {};
    width_ = width;
    height_ = height;

    file_ = _wfopen(path.c_str(), L"wb");
    if (!file_) fail(L"Не удалось открыть файл AVI.");
    positions_ = header.positions;
    writeBytes(header.bytes.data(), header.bytes.size());
}

void AviWriter::writeChunk(const char id[4], const void* bytes, uint32_t length) {
    const int64_t pos = position();
    uint8_t head[8] = {static_cast<uint8_t>(id[0]), static_cast<uint8_t>(id[1]), static_cast<uint8_t>(id[2]),
                       static_cast<uint8_t>(id[3])};
    putLe32(head + 4, length);
    writeBytes(head, sizeof head);
    writeBytes(bytes, length);
    if (length % 2 != 0) {
        const uint8_t pad = 0;
        writeBytes(&pad, 1);
    }
    // Listed only once written whole, so the index never points at a chunk cut short.
    index_.push_back(
        {{id[0], id[1], id[2], id[3]}, aviKeyFrame, static_cast<uint32_t>(pos - positions_.moviPos), length});
}

void AviWriter::patchCounts() {
    patch(positions_.totalFramesPos, videoFrames);
    patch(positions_.videoLengthPos, videoFrames);
    if (positions_.audioLengthPos != 0) patch(positions_.audioLengthPos, audioFrames);
}

void AviWriter::refresh() {
    if (videoFrames == 0) return;
    flushToDisk();
    patch(positions_.moviPos - 4, static_cast<uint32_t>(position() - positions_.moviPos));
    patchCounts();
    patch(4, static_cast<uint32_t>(position() - 8));
    flushToDisk();
}

void AviWriter::finish() {
    patch(positions_.moviPos - 4, static_cast<uint32_t>(position() - positions_.moviPos));

    std::vector<uint8_t> idx1(8 + indexBytes());
    idx1[0] = 'i';
    idx1[1] = 'd';
    idx1[2] = 'x';
    idx1[3] = '1';
    putLe32(idx1.data() + 4, static_cast<uint32_t>(indexBytes()));
    uint8_t* at = idx1.data() + 8;
    for (const AviIndexEntry& entry : index_) {
        const auto bytes = encodeIndexEntry(entry);
        std::copy(bytes.begin(), bytes.end(), at);
        at += bytes.size();
    }
    writeBytes(idx1.data(), idx1.size());

    patchCounts();
    patch(positions_.totalFramesPos - 4, aviFlagsIndexed);
    patch(4, static_cast<uint32_t>(position() - 8));
    flushToDisk();

    // The stream is gone whatever fclose reports.
    const int closed = std::fclose(std::exchange(file_, nullptr));
    if (closed != 0) fail(closeFailed);
}

void AviWriter::flushToDisk() {
    if (!file_ || std::fflush(file_) != 0 || _commit(_fileno(file_)) != 0) fail(flushFailed);
}

void AviWriter::close() noexcept {
    if (file_) {
        try {
            finish();
        } catch (...) {
            // Nobody is left to tell; the stream is released below all the same.
        }
        if (file_) std::fclose(std::exchange(file_, nullptr));
    }
    index_ = {};
}

int64_t AviWriter::position() {
    const int64_t pos = file_ ? _ftelli64(file_) : -1;
    if (pos < 0) fail(positionFailed);
    return pos;
}

void AviWriter::patch(int64_t at, uint32_t value) {
    const int64_t back = position();
    if (_fseeki64(file_, at, SEEK_SET) != 0) fail(seekFailed);
    uint8_t bytes[4];
    putLe32(bytes, value);
    writeBytes(bytes, sizeof bytes);
    if (_fseeki64(file_, back, SEEK_SET) != 0) fail(seekFailed);
}

void AviWriter::writeBytes(const void* bytes, size_t length) {
    if (!file_ || (length != 0 && std::fwrite(bytes, 1, length, file_) != length)) fail(writeFailed);
}

} // namespace vexa
