#pragma once
#include "common/cng_handle.h"
#include "common/handle.h"
#include "common/win32.h"
#include "replay/replay_rules.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace vexa {

// The last minute of the replay buffer on disk, sealed with AES-256-GCM under a key that lives
// only in this process: segment files of ten slices each, delete-on-close, holding nothing but
// ciphertext; where each blob lies, its nonce and its tag are kept only in memory.
// Replay thread only. Every failure is thrown as the user's sentence.
class ReplayStore {
public:
    // One temporary file, shared by the slices that point into it; closing it deletes it.
    struct Segment {
        UniqueFile file;
        uint32_t bytesWritten = 0;
    };

    struct BlobRef {
        std::shared_ptr<Segment> segment;  // none for an empty sound reference
        uint32_t offset = 0;
        uint32_t length = 0;  // 0: no blob
        std::array<uint8_t, 12> nonce{};
        std::array<uint8_t, 16> tag{};
    };

    struct Slice {
        BlobRef video;
        BlobRef audio;
    };

    static constexpr int slicesPerSegment = 10;  // one second of buffer per file

    ReplayStore() = default;
    ReplayStore(const ReplayStore&) = delete;
    ReplayStore& operator=(const ReplayStore&) = delete;
    ~ReplayStore() { close(); }

    // Makes the key. Throws "Windows не смогла включить шифрование буфера.".
    void open();
    // Seals one slice; audioBytes 0 = no sound. A failure leaves the slices held intact.
    void append(const uint8_t* frame, uint32_t frameBytes, const uint8_t* audio, uint32_t audioBytes);
    size_t size() const { return slices_.size(); }
    // Oldest first.
    std::deque<Slice>::const_iterator begin() const { return slices_.begin(); }
    std::deque<Slice>::const_iterator end() const { return slices_.end(); }
    // Reads the blob back and checks its tag; `buffer` then holds the plain bytes (nothing for
    // an empty reference).
    void unseal(const BlobRef& blob, std::vector<uint8_t>& buffer);
    // Drops every slice; the next append starts a new segment. Key and nonce counter stay.
    void clear();
    // Destroys the key and drops every slice, so every segment file goes. Never throws.
    void close() noexcept;

private:
    BlobRef seal(const std::shared_ptr<Segment>& segment, const uint8_t* plain, uint32_t length);

    std::deque<Slice> slices_;
    UniqueCngAlgorithm algorithm_;
    UniqueCngKey key_;
    uint64_t nonceCounter_ = 0;
    std::vector<uint8_t> scratch_;
    std::vector<uint8_t> lastFrame_;
    // Receives the new last frame before the slice is committed, so a failed append leaves
    // lastFrame_ describing the newest slice still.
    std::vector<uint8_t> nextFrame_;
    std::shared_ptr<Segment> current_;
    int rotationCountdown_ = 0;
};

}  // namespace vexa
