#include "replay/replay_store.h"

#include "common/error.h"

#include <objbase.h>

#include <cstring>
#include <string>

namespace vexa {
namespace {

constexpr wchar_t cipherMessage[] = L"Windows не смогла включить шифрование буфера.";
constexpr wchar_t folderMessage[] = L"Буферу нужна локальная временная папка.";
constexpr wchar_t mediaMessage[] = L"Ошибка обработки медиа.";
constexpr wchar_t fileMessage[] = L"Не удалось открыть временный файл повтора.";
constexpr wchar_t sealMessage[] = L"Не удалось защитить или проверить данные повтора.";
constexpr wchar_t diskMessage[] = L"Ошибка буфера повтора. Проверьте свободное место на диске.";

bool succeeded(NTSTATUS status) {
    return status >= 0;
}

std::shared_ptr<ReplayStore::Segment> createSegment() {
    wchar_t folder[260];
    const DWORD length = GetTempPathW(260, folder);
    if (length < 1 || length > 259) fail(folderMessage);
    // RAM disks report themselves as removable or unknown; only a fixed disk keeps the
    // buffer where it is meant to be.
    const std::wstring root(folder, length < 3 ? length : 3);
    if (GetDriveTypeW(root.c_str()) != DRIVE_FIXED) fail(folderMessage);

    GUID guid;
    checkResult(CoCreateGuid(&guid), mediaMessage);
    wchar_t guidText[48];
    if (StringFromGUID2(guid, guidText, 48) == 0) fail(mediaMessage);
    const std::wstring path = std::wstring(folder, length) + L"Vexa-" + guidText + L".tmp";

    auto segment = std::make_shared<ReplayStore::Segment>();
    segment->file.reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                    CREATE_NEW,
                                    FILE_FLAG_DELETE_ON_CLOSE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr));
    if (!segment->file) fail(fileMessage);
    return segment;
}

BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO cipherInfo(const std::array<uint8_t, 12>& nonce,
                                                 const std::array<uint8_t, 16>& tag) {
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
    BCRYPT_INIT_AUTH_MODE_INFO(info);
    info.pbNonce = const_cast<PUCHAR>(nonce.data());
    info.cbNonce = static_cast<ULONG>(nonce.size());
    info.pbTag = const_cast<PUCHAR>(tag.data());
    info.cbTag = static_cast<ULONG>(tag.size());
    return info;
}

void seekTo(HANDLE file, uint32_t offset) {
    LARGE_INTEGER position;
    position.QuadPart = offset;
    if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN)) fail(diskMessage);
}

}  // namespace

void ReplayStore::open() {
    uint8_t keyBytes[32];
    ScopeExit wipe([&] { SecureZeroMemory(keyBytes, sizeof keyBytes); });
    UniqueCngAlgorithm algorithm;
    if (!succeeded(BCryptOpenAlgorithmProvider(algorithm.put(), BCRYPT_AES_ALGORITHM, nullptr, 0)))
        fail(cipherMessage);
    if (!succeeded(BCryptSetProperty(algorithm.get(), BCRYPT_CHAINING_MODE,
                                     reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM)),
                                     sizeof BCRYPT_CHAIN_MODE_GCM, 0)))
        fail(cipherMessage);
    if (!succeeded(BCryptGenRandom(nullptr, keyBytes, sizeof keyBytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        fail(cipherMessage);
    UniqueCngKey key;
    if (!succeeded(
            BCryptGenerateSymmetricKey(algorithm.get(), key.put(), nullptr, 0, keyBytes, sizeof keyBytes, 0)))
        fail(cipherMessage);
    algorithm_ = std::move(algorithm);
    key_ = std::move(key);
}

ReplayStore::BlobRef ReplayStore::seal(const std::shared_ptr<Segment>& segment, const uint8_t* plain,
                                       uint32_t length) {
    BlobRef blob;
    blob.segment = segment;
    blob.offset = segment->bytesWritten;
    blob.length = length;
    // A segment holds ten slices and never comes near 4 GB, but an offset must never wrap.
    if (length > UINT32_MAX - blob.offset) fail(diskMessage);

    // Counted up before use and never rolled back, so no nonce ever seals twice under one key.
    ++nonceCounter_;
    for (int i = 0; i < 8; ++i)
        blob.nonce[i] = static_cast<uint8_t>(nonceCounter_ >> (8 * i));

    scratch_.resize(length);
    // One call per blob: Wine's chained GCM calls report success with wrong data.
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = cipherInfo(blob.nonce, blob.tag);
    ULONG sealed = 0;
    const NTSTATUS status = BCryptEncrypt(key_.get(), const_cast<PUCHAR>(plain), length, &info, nullptr, 0,
                                          scratch_.data(), length, &sealed, 0);
    if (!succeeded(status) || sealed != length) fail(sealMessage);

    seekTo(segment->file.get(), blob.offset);
    DWORD written = 0;
    if (!WriteFile(segment->file.get(), scratch_.data(), length, &written, nullptr) || written != length)
        fail(diskMessage);
    segment->bytesWritten += length;
    return blob;
}

void ReplayStore::append(const uint8_t* frame, uint32_t frameBytes, const uint8_t* audio,
                         uint32_t audioBytes) {
    // Everything is built aside and committed at the end, so a failure leaves the store as the
    // last successful append left it; a segment made here goes with the half-built slice.
    const bool rotate = rotationCountdown_ == 0;
    std::shared_ptr<Segment> segment = rotate ? createSegment() : current_;

    Slice slice;
    // A repeat is shared only within its segment: the first slice of each file carries its own
    // frame, so a file is never kept alive just for one picture.
    const bool repeat = !rotate && !slices_.empty() && frameBytes == lastFrame_.size() &&
                        (frameBytes == 0 || std::memcmp(frame, lastFrame_.data(), frameBytes) == 0);
    if (repeat) {
        slice.video = slices_.back().video;
    } else {
        slice.video = seal(segment, frame, frameBytes);
        nextFrame_.assign(frame, frame + frameBytes);
    }
    if (audioBytes != 0) slice.audio = seal(segment, audio, audioBytes);

    slices_.push_back(std::move(slice));
    if (slices_.size() > replayMaxSlices) slices_.pop_front();
    current_ = std::move(segment);
    rotationCountdown_ = rotate ? slicesPerSegment - 1 : rotationCountdown_ - 1;
    if (rotate) lastFrame_.clear();
    if (!repeat) lastFrame_.swap(nextFrame_);
}

void ReplayStore::unseal(const BlobRef& blob, std::vector<uint8_t>& buffer) {
    buffer.resize(blob.length);
    if (blob.length == 0 || !blob.segment) {
        buffer.clear();
        return;
    }
    HANDLE file = blob.segment->file.get();
    seekTo(file, blob.offset);
    DWORD read = 0;
    if (!ReadFile(file, buffer.data(), blob.length, &read, nullptr) || read != blob.length) fail(diskMessage);

    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = cipherInfo(blob.nonce, blob.tag);
    ULONG opened = 0;
    const NTSTATUS status = BCryptDecrypt(key_.get(), buffer.data(), blob.length, &info, nullptr, 0,
                                          buffer.data(), blob.length, &opened, 0);
    if (!succeeded(status) || opened != blob.length) {
        // Whatever a rejected decryption left behind is not the user's picture.
        std::memset(buffer.data(), 0, buffer.size());
        buffer.clear();
        fail(sealMessage);
    }
}

void ReplayStore::clear() {
    slices_.clear();
    lastFrame_.clear();
    current_.reset();
    rotationCountdown_ = 0;
}

void ReplayStore::close() noexcept {
    slices_.clear();
    current_.reset();
    key_.reset();
    algorithm_.reset();
    std::vector<uint8_t>().swap(scratch_);
    std::vector<uint8_t>().swap(lastFrame_);
    std::vector<uint8_t>().swap(nextFrame_);
    rotationCountdown_ = 0;
}

}  // namespace vexa
