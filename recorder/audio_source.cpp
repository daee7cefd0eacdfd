#include "recorder/audio_source.h"

#include "common/error.h"
#include "common/handle.h"
#include "common/steady_clock.h"

#include <mmdeviceapi.h>
#include <mmreg.h>

#include <cstddef>
#include <cstring>

namespace vexa {

namespace {

constexpr wchar_t systemSoundMessage[] =
    L"Системный звук недоступен. Проверьте устройство вывода или отключите звук компьютера.";
constexpr wchar_t microphoneMessage[] =
    L"Микрофон недоступен. Проверьте разрешения Windows для классических приложений или отключите микрофон.";
constexpr wchar_t unsupportedFormatMessage[] =
    L"Формат звука не поддерживается. Выберите стерео 48 кГц в параметрах Windows.";

// The loop polls every few milliseconds, but a header refresh's flushes alone can hold it for
// a second on a busy disk: the device keeps as much as the ring can take in, so such a stall
// loses no sound.
constexpr REFERENCE_TIME deviceBufferDuration = 20'000'000;  // 2 s

MixFormatFields fieldsOf(const WAVEFORMATEX& format) {
    MixFormatFields fields{format.wFormatTag,
                           format.nChannels,
                           format.nSamplesPerSec,
                           format.nBlockAlign,
                           format.wBitsPerSample,
                           format.cbSize,
                           {}};
    if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && format.cbSize >= 22) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&format);
        std::memcpy(fields.subFormat.data(), bytes + offsetof(WAVEFORMATEXTENSIBLE, SubFormat),
                    fields.subFormat.size());
    }
    return fields;
}

}  // namespace

void AudioSource::open(bool loopback) {
    stop();
    message_ = loopback ? systemSoundMessage : microphoneMessage;

    ComPtr<IMMDeviceEnumerator> enumerator;
    checkResult(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                 __uuidof(IMMDeviceEnumerator), enumerator.putVoid()),
                message_);
    ComPtr<IMMDevice> device;
    checkResult(enumerator->GetDefaultAudioEndpoint(loopback ? eRender : eCapture, eConsole, device.put()),
                message_);
    ComPtr<IAudioClient> client;
    checkResult(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.putVoid()), message_);

    WAVEFORMATEX* mixFormat = nullptr;
    checkResult(client->GetMixFormat(&mixFormat), message_);
    const UniqueCoTaskMem<WAVEFORMATEX> ownedMixFormat(mixFormat);
    if (!mixFormat) fail(message_);

    const std::optional<SampleFormat> accepted = acceptMixFormat(fieldsOf(*mixFormat));
    if (!accepted) fail(unsupportedFormatMessage);

    // The device's own format: the mixer resamples, Windows converts nothing.
    checkResult(client->Initialize(AUDCLNT_SHAREMODE_SHARED, loopback ? AUDCLNT_STREAMFLAGS_LOOPBACK : 0,
                                   deviceBufferDuration, 0, mixFormat, nullptr),
                message_);
    ComPtr<IAudioCaptureClient> capture;
    checkResult(client->GetService(__uuidof(IAudioCaptureClient), capture.putVoid()), message_);

    format_ = *accepted;
    track_ = {};
    audioClient_ = std::move(client);
    captureClient_ = std::move(capture);
}

void AudioSource::openAndStart(bool loopback) {
    open(loopback);
    checkResult(start(), message_);
}

HRESULT AudioSource::start() {
    return audioClient_ ? audioClient_->Start() : E_POINTER;
}

void AudioSource::poll(MixRing& ring, int64_t timeOrigin, bool muted) {
    if (!captureClient_) return;
    for (;;) {
        UINT32 packetFrames = 0;
        checkResult(captureClient_->GetNextPacketSize(&packetFrames), message_);
        if (packetFrames == 0) break;

        BYTE* data = nullptr;
        UINT32 frames = 0;
        DWORD flags = 0;
        UINT64 devicePosition = 0;
        UINT64 counterPosition = 0;
        const HRESULT got =
            captureClient_->GetBuffer(&data, &frames, &flags, &devicePosition, &counterPosition);
        checkResult(got, message_);
        if (got == AUDCLNT_S_BUFFER_EMPTY) break;

        const CapturedPacket packet{data, frames, flags, counterPosition, devicePosition};
        takePacket(ring, format_, packet, timeOrigin, steadyNow(), track_, muted);
        checkResult(captureClient_->ReleaseBuffer(frames), message_);
    }
    track_.lastPoll = steadyNow();
}

void AudioSource::stop() noexcept {
    if (audioClient_) audioClient_->Stop();
    captureClient_.reset();
    audioClient_.reset();
}

}  // namespace vexa
