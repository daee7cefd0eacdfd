#include "recorder/avi_writer.h"

#include "common/error.h"
#include "recorder/avi_salvage.h"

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

}  // namespace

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
    failure_ = nullptr;
    indexWritten_ = false;

    file_ = _wfopen(path.c_str(), L"wb");
    if (!file_) fail(L"Не удалось открыть файл AVI.");
    positions_ = header.positions;
    try {
        writeBytes(header.bytes.data(), header.bytes.size());
        // A file whose header cannot reach the disk fails here, not frames later as an
        // unreadable file, and is let go so that the caller can delete it.
        if (std::fflush(file_) != 0) failWith(writeFailed);
    } catch (...) {
        salvage();
        throw;
    }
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
    // Only what is already on the disk is described.
    flushToDisk();
    patch(positions_.moviPos - 4, static_cast<uint32_t>(position() - positions_.moviPos));
    patchCounts();
    patch(4, static_cast<uint32_t>(position() - 8));
    flushToDisk();
}

void AviWriter::finish() {
    if (!file_) fail(positionFailed);
    try {
        if (failure_) fail(failure_);
        const int64_t moviEnd = position();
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
        indexWritten_ = true;
        // The chunks and the index are on the disk before the header speaks of them, and the
        // "has index" flag comes last.
        flushToDisk();
        patch(positions_.moviPos - 4, static_cast<uint32_t>(moviEnd - positions_.moviPos));
        patchCounts();
        patch(4, static_cast<uint32_t>(position() - 8));
        patch(positions_.totalFramesPos - 4, aviFlagsIndexed);
        flushToDisk();
    } catch (...) {
        salvage();
        throw;
    }
    // The stream is gone whatever fclose reports.
    const int closed = std::fclose(std::exchange(file_, nullptr));
    if (closed != 0) fail(closeFailed);
}

void AviWriter::salvage() noexcept {
    std::FILE* file = std::exchange(file_, nullptr);
    // A failed flush drops the stream's buffer: after this call the stream holds nothing more to
    // write, and the file's length on disk tells what got there.
    std::fflush(file);
    std::clearerr(file);
    const int descriptor = _fileno(file);
    const int64_t length = _filelengthi64(descriptor);
    if (length >= 0) {
        const AviSalvage claim = salvageAvi(index_, positions_, static_cast<uint64_t>(length), indexWritten_);
        if (claim.readable) {
            // Cutting back frees space, so it works on a full disk; so do the patches, which
            // overwrite bytes already there.
            if (claim.fileBytes < static_cast<uint64_t>(length))
                _chsize_s(descriptor, static_cast<int64_t>(claim.fileBytes));
            for (const AviPatch& p : claim.patches) {
                uint8_t bytes[4];
                putLe32(bytes, p.value);
                if (_fseeki64(file, p.position, SEEK_SET) != 0 || std::fwrite(bytes, 1, 4, file) != 4 ||
                    std::fflush(file) != 0)
                    break;
            }
            _commit(descriptor);
        }
    }
    std::fclose(file);
}

void AviWriter::flushToDisk() {
    if (!file_ || failure_ || std::fflush(file_) != 0 || _commit(_fileno(file_)) != 0) failWith(flushFailed);
}

void AviWriter::close() noexcept {
    if (file_) {
        try {
            finish();
        } catch (...) {
            // Nobody is left to tell; finish has released the stream all the same.
        }
    }
    index_ = {};
}

int64_t AviWriter::position() {
    const int64_t pos = file_ ? _ftelli64(file_) : -1;
    if (pos < 0) failWith(positionFailed);
    return pos;
}

void AviWriter::failWith(const wchar_t* message) {
    // Once a write has failed the stream may have dropped bytes: nothing may follow them.
    if (file_ && !failure_) failure_ = message;
    fail(message);
}

void AviWriter::patch(int64_t at, uint32_t value) {
    const int64_t back = position();
    if (_fseeki64(file_, at, SEEK_SET) != 0) failWith(seekFailed);
    uint8_t bytes[4];
    putLe32(bytes, value);
    writeBytes(bytes, sizeof bytes);
    // Seeking back would flush the value without telling whether it got there.
    if (std::fflush(file_) != 0) failWith(writeFailed);
    if (_fseeki64(file_, back, SEEK_SET) != 0) failWith(seekFailed);
}

void AviWriter::writeBytes(const void* bytes, size_t length) {
    if (!file_ || failure_) failWith(failure_ ? failure_ : writeFailed);
    if (length != 0 && std::fwrite(bytes, 1, length, file_) != length) failWith(writeFailed);
}

}  // namespace vexa
