#pragma once
#include "common/com_ptr.h"
#include "common/win32.h"
#include "recorder/mix_ring.h"

// audioclient.h stubs types that strmif.h defines; Media Foundation headers need the real ones.
// clang-format off
#include <strmif.h>
#include <audioclient.h>
// clang-format on

#include <cstdint>
#include <string>

namespace vexa {

// One shared-mode endpoint: the default output's loopback (system sound) or the default
// capture device (microphone). Polled from its owner's loop; there is no audio thread.
// Needs COM on the calling thread.
class AudioSource {
public:
    AudioSource() = default;
    AudioSource(const AudioSource&) = delete;
    AudioSource& operator=(const AudioSource&) = delete;
    ~AudioSource() { stop(); }

    // Throws this source's message with the result code, or the unsupported-format message.
    void open(bool loopback);
    // The caller reports a failure with checkResult and message().
    HRESULT start();
    // open and start; a failure of either is thrown as this source's message.
    void openAndStart(bool loopback);
    // Moves every available packet into the ring; a source that is not open does nothing.
    void poll(MixRing& ring, int64_t timeOrigin, bool muted);
    void stop() noexcept;

    bool isOpen() const { return static_cast<bool>(captureClient_); }
    const SampleFormat& format() const { return format_; }
    const std::wstring& message() const { return message_; }

private:
    ComPtr<IAudioClient> audioClient_;
    ComPtr<IAudioCaptureClient> captureClient_;
    SampleFormat format_;
    SourceTrack track_;
    std::wstring message_;
};

// How far the AVI's sound is read behind its pictures while recording: a packet still on its
// way when its place is read would be lost as silence.
constexpr int64_t aviSoundLagFrames = 9'600;  // 200 ms

}  // namespace vexa
