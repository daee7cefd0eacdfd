#pragma once
// Plays a sine into the default output through shared-mode WASAPI, topped up on each feed():
// the sound the tests record back through the null sink's monitor.
#include "common/com_ptr.h"
#include "common/handle.h"
#include "common/win32.h"

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <cmath>
#include <cstdint>
#include <numbers>

namespace vexa {

class TonePlayer {
public:
    TonePlayer() = default;
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;
    ~TonePlayer() {
        if (client_) client_->Stop();
    }

    // False when the default output cannot play 32-bit float stereo.
    bool open(double frequency, float amplitude) {
        frequency_ = frequency;
        amplitude_ = amplitude;
        ComPtr<IMMDeviceEnumerator> enumerator;
        if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                    __uuidof(IMMDeviceEnumerator), enumerator.putVoid())))
            return false;
        ComPtr<IMMDevice> device;
        if (FAILED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.put()))) return false;
        if (FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client_.putVoid())))
            return false;
        WAVEFORMATEX* format = nullptr;
        if (FAILED(client_->GetMixFormat(&format))) return false;
        const UniqueCoTaskMem<WAVEFORMATEX> ownedFormat(format);
        if (format->nChannels != 2 || format->wBitsPerSample != 32) return false;  // the sink's float mix
        rate_ = format->nSamplesPerSec;
        // Half a second ahead, so that a busy moment of the feeding thread leaves no gap in the tone.
        if (FAILED(client_->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 5'000'000, 0, format, nullptr)))
            return false;
        if (FAILED(client_->GetBufferSize(&bufferFrames_))) return false;
        if (FAILED(client_->GetService(__uuidof(IAudioRenderClient), render_.putVoid()))) return false;
        feed();
        return SUCCEEDED(client_->Start());
    }

    void feed() {
        UINT32 padding = 0;
        if (FAILED(client_->GetCurrentPadding(&padding))) return;
        // Written in 10-ms pieces that never straddle the end of the buffer: this Wine loses
        // part of a write that wraps round, which the wholeness judges would blame on the recorder.
        const UINT32 piece = rate_ / 100;
        for (UINT32 free = bufferFrames_ - padding; free >= piece; free -= piece) {
            BYTE* data = nullptr;
            if (FAILED(render_->GetBuffer(piece, &data))) return;
            auto* samples = reinterpret_cast<float*>(data);
            for (UINT32 i = 0; i < piece; ++i, ++played_) {
                const float v =
                    amplitude_ *
                    static_cast<float>(std::sin(2 * std::numbers::pi * frequency_ * played_ / rate_));
                samples[2 * i] = v;
                samples[2 * i + 1] = v;
            }
            render_->ReleaseBuffer(piece, 0);
        }
    }

private:
    ComPtr<IAudioClient> client_;
    ComPtr<IAudioRenderClient> render_;
    UINT32 bufferFrames_ = 0;
    uint32_t rate_ = 48'000;
    uint64_t played_ = 0;
    double frequency_ = 0;
    float amplitude_ = 0;
};

}  // namespace vexa
