#include "recorder/mp4_writer.h"

#include "common/error.h"
#include "recorder/nv12.h"
#include "recorder/recording_names.h"

#include <mftransform.h>

#include <cstring>
#include <system_error>

namespace vexa {
namespace {

constexpr wchar_t mediaMessage[] = L"Ошибка обработки медиа.";
constexpr wchar_t writeMessage[] = L"Ошибка записи. Проверьте свободное место на диске.";
constexpr ULONG mediaFoundationVersion = 0x20070;

// Missing from MinGW's headers; its value is fixed by the platform.
constexpr GUID hardwareVendorIdAttribute = {
    0x3aecb0cc, 0x035b, 0x4bcc, {0x81, 0x85, 0x2b, 0x8d, 0x55, 0x1e, 0xf3, 0xaf}};

static_assert(encoderWindows == 2 && encoderCpu == 3 && encoderGpu == 4 && encoderNvidia == 5 &&
                  encoderIntel == 6 && encoderAmd == 7,
              "identifyEncoderKind speaks in these numbers");

constexpr UINT64 packed(uint32_t high, uint32_t low) {
    return (UINT64{high} << 32) | low;
}

// A media type whose every failing call raises the media-processing message.
class MediaType {
public:
    MediaType(MediaFoundationTable& mf, const GUID& major, const GUID& subtype) {
        checkResult(mf.MFCreateMediaType(type_.put()), mediaMessage);
        guid(MF_MT_MAJOR_TYPE, major);
        guid(MF_MT_SUBTYPE, subtype);
    }
    MediaType& guid(const GUID& key, const GUID& value) {
        checkResult(type_->SetGUID(key, value), mediaMessage);
        return *this;
    }
    MediaType& u32(const GUID& key, uint32_t value) {
        checkResult(type_->SetUINT32(key, value), mediaMessage);
        return *this;
    }
    MediaType& pair(const GUID& key, uint32_t high, uint32_t low) {
        checkResult(type_->SetUINT64(key, packed(high, low)), mediaMessage);
        return *this;
    }
    IMFMediaType* get() const { return type_.get(); }

private:
    ComPtr<IMFMediaType> type_;
};

MediaType videoType(MediaFoundationTable& mf, const GUID& subtype, Size size, int32_t frameRate) {
    MediaType type(mf, MFMediaType_Video, subtype);
    type.pair(MF_MT_FRAME_SIZE, size.width, size.height)
        .pair(MF_MT_FRAME_RATE, frameRate, 1)
        .pair(MF_MT_PIXEL_ASPECT_RATIO, 1, 1)
        .u32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
    return type;
}

MediaType audioType(MediaFoundationTable& mf, const GUID& subtype) {
    MediaType type(mf, MFMediaType_Audio, subtype);
    type.u32(MF_MT_AUDIO_NUM_CHANNELS, 2)
        .u32(MF_MT_AUDIO_SAMPLES_PER_SECOND, 48'000)
        .u32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
    return type;
}

MediaFoundationTable& loadedTable() {
    MediaFoundationTable* mf = mediaFoundation();
    if (!mf) throw withResultCode(mediaMessage, static_cast<int32_t>(E_NOTIMPL));
    return *mf;
}

// Buffer, sample, times, write: `fill` puts `bytes` bytes into the locked buffer.
template <typename Fill>
void writeSample(Mp4Output& output, DWORD stream, size_t bytes, SampleTiming timing, Fill&& fill) {
    MediaFoundationTable& mf = loadedTable();
    if (!output.sinkWriter) throw withResultCode(mediaMessage, static_cast<int32_t>(E_POINTER));
    const DWORD length = static_cast<DWORD>(bytes);
    ComPtr<IMFMediaBuffer> buffer;
    checkResult(mf.MFCreateMemoryBuffer(length, buffer.put()), mediaMessage);
    BYTE* data = nullptr;
    checkResult(buffer->Lock(&data, nullptr, nullptr), mediaMessage);
    fill(data);
    checkResult(buffer->Unlock(), mediaMessage);
    checkResult(buffer->SetCurrentLength(length), mediaMessage);
    ComPtr<IMFSample> sample;
    checkResult(mf.MFCreateSample(sample.put()), mediaMessage);
    checkResult(sample->AddBuffer(buffer.get()), mediaMessage);
    checkResult(sample->SetSampleTime(timing.time), mediaMessage);
    checkResult(sample->SetSampleDuration(timing.duration), mediaMessage);
    checkResult(output.sinkWriter->WriteSample(stream, sample.get()), writeMessage);
}

std::wstring readString(IMFAttributes* attributes, const GUID& key) {
    wchar_t text[512];
    UINT32 length = 0;
    if (FAILED(attributes->GetString(key, text, 512, &length))) return {};
    return std::wstring(text, length);
}

TransformProbe probeTransform(IMFSinkWriterEx* writer, DWORD stream, DWORD index) {
    TransformProbe probe;
    GUID category{};
    ComPtr<IMFTransform> transform;
    if (FAILED(writer->GetTransformForStream(stream, index, &category, transform.put()))) {
        probe.failed = true;
        return probe;
    }
    if (!transform || !IsEqualGUID(category, MFT_CATEGORY_VIDEO_ENCODER)) return probe;
    probe.videoEncoder = true;
    ComPtr<IMFAttributes> attributes;
    if (FAILED(transform->GetAttributes(attributes.put())) || !attributes) return probe;
    UINT32 urlLength = 0;
    probe.names.hasHardwareUrl =
        SUCCEEDED(attributes->GetStringLength(MFT_ENUM_HARDWARE_URL_Attribute, &urlLength)) && urlLength > 0;
    probe.names.hardwareUrl = readString(attributes.get(), MFT_ENUM_HARDWARE_URL_Attribute);
    probe.names.vendorId = readString(attributes.get(), hardwareVendorIdAttribute);
    probe.names.friendlyName = readString(attributes.get(), MFT_FRIENDLY_NAME_Attribute);
    return probe;
}

}  // namespace

Mp4Output::~Mp4Output() {
    if (writingBegun && sinkWriter) {
        writingBegun = false;
        sinkWriter->Finalize();
    }
    sinkWriter.reset();
    reserve.writer.close();
}

void createSinkWriter(Mp4Output& output, const std::wstring& path, Size size, int32_t frameRate, bool sound,
                      bool hardware) {
    MediaFoundationTable& mf = loadedTable();
    ComPtr<IMFAttributes> attributes;
    if (SUCCEEDED(mf.MFCreateAttributes(attributes.put(), 2)) && attributes) {
        attributes->SetUINT32(MF_LOW_LATENCY, 1);
        if (hardware) attributes->SetUINT32(MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS, 1);
    } else {
        attributes.reset();
    }

    output.writingBegun = false;
    output.sinkWriter.reset();
    output.videoStream = output.audioStream = 0;
    checkResult(
        mf.MFCreateSinkWriterFromURL(path.c_str(), nullptr, attributes.get(), output.sinkWriter.put()),
        L"Не удалось создать файл MP4. Проверьте папку и компоненты мультимедиа Windows.");
    if (!output.sinkWriter)
        throw withResultCode(
            L"Не удалось создать файл MP4. Проверьте папку и компоненты мультимедиа Windows.",
            static_cast<int32_t>(E_POINTER));
    IMFSinkWriter* writer = output.sinkWriter.get();

    MediaType h264 = videoType(mf, MFVideoFormat_H264, size, frameRate);
    h264.u32(MF_MT_AVG_BITRATE, mp4VideoBitRate(size.width, size.height, frameRate));
    checkResult(writer->AddStream(h264.get(), &output.videoStream), L"Не удалось добавить дорожку H.264.");

    if (sound) {
        MediaType aac = audioType(mf, MFAudioFormat_AAC);
        aac.u32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, 16'000)
            .u32(MF_MT_AAC_PAYLOAD_TYPE, 0)
            .u32(MF_MT_AAC_AUDIO_PROFILE_LEVEL_INDICATION, 0x29);
        checkResult(writer->AddStream(aac.get(), &output.audioStream), L"Не удалось добавить дорожку AAC.");
    }

    MediaType nv12 = videoType(mf, MFVideoFormat_NV12, size, frameRate);
    nv12.u32(MF_MT_DEFAULT_STRIDE, static_cast<uint32_t>(size.width));
    checkResult(writer->SetInputMediaType(output.videoStream, nv12.get(), nullptr),
                L"Кодировщик H.264 недоступен. Проверьте компоненты мультимедиа Windows.");

    if (sound) {
        MediaType pcm = audioType(mf, MFAudioFormat_PCM);
        pcm.u32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, 192'000).u32(MF_MT_AUDIO_BLOCK_ALIGNMENT, 4);
        checkResult(writer->SetInputMediaType(output.audioStream, pcm.get(), nullptr),
                    L"Кодировщик AAC недоступен. Попробуйте отключить звук.");
    }

    checkResult(writer->BeginWriting(), L"Не удалось начать запись MP4.");
    output.writingBegun = true;
}

uint32_t identifyEncoder(const Mp4Output& output) {
    if (!output.sinkWriter) return encoderWindows;
    ComPtr<IMFSinkWriterEx> extended;
    if (FAILED(output.sinkWriter.as(extended)) || !extended) return encoderWindows;
    return identifyEncoderKind(
        [&](uint32_t index) { return probeTransform(extended.get(), output.videoStream, index); });
}

void setUpMp4(Mp4Output& output, Session& session, const Settings& settings, Size size, bool sound,
              bool& mediaStarted) {
    ComApartment com(COINIT_MULTITHREADED);
    checkResult(com.result(), mediaMessage);
    MediaFoundationTable* mf = mediaFoundation();
    checkResult(mf ? mf->MFStartup(mediaFoundationVersion, MFSTARTUP_FULL) : E_NOTIMPL,
                L"Не удалось открыть компоненты мультимедиа Windows.");
    mediaStarted = true;

    const std::wstring path = session.outputPath;
    try {
        createSinkWriter(output, path, size, settings.frameRate, sound, settings.hardware);
        session.encoderKind = settings.hardware ? identifyEncoder(output) : encoderCpu;
    } catch (const std::wstring&) {
        // Hardware encoders may refuse the types or fail to start: the software one is tried.
        if (!settings.hardware || output.writingBegun) throw;
        output.sinkWriter.reset();
        createSinkWriter(output, path, size, settings.frameRate, sound, false);
        session.encoderKind = encoderCpu;
    }
}

void writeVideoSample(Mp4Output& output, const PictureView& picture, SampleTiming timing) {
    writeSample(output, output.videoStream, nv12Size(picture.width, picture.height), timing,
                [&](BYTE* data) { toNv12(picture.pixels, data, picture.width, picture.height); });
}

void writeVideoSample(Mp4Output& output, const std::vector<uint8_t>& nv12, SampleTiming timing) {
    writeSample(output, output.videoStream, nv12.size(), timing,
                [&](BYTE* data) { std::memcpy(data, nv12.data(), nv12.size()); });
}

void writeSoundSample(Mp4Output& output, const SoundBlock& block, SampleTiming timing) {
    writeSample(output, output.audioStream, block.bytes(), timing,
                [&](BYTE* data) { std::memcpy(data, block.samples, block.bytes()); });
}

void finalizeMp4(Mp4Output& output) {
    output.writingBegun = false;
    const HRESULT result = output.sinkWriter ? output.sinkWriter->Finalize() : E_POINTER;
    output.sinkWriter.reset();
    checkResult(result, L"Не удалось завершить MP4. Файл может быть повреждён.");
}

bool keepFinishedMp4(Mp4Output& output, std::wstring& outputPath) {
    // A reserve that cannot be finished (a full disk) fails the recording with its own message
    // before anything is moved or deleted: the MP4 and the reserve, which then claims only what
    // reached the disk, both stay.
    if (output.reserve.writer.isOpen()) output.reserve.writer.finish();
    const std::wstring finalPath = finalMp4Path(outputPath);
    if (!isFinishedFile(outputPath) ||
        !MoveFileExW(outputPath.c_str(), finalPath.c_str(), MOVEFILE_WRITE_THROUGH))
        return false;
    outputPath = finalPath;
    for (const std::wstring& file : output.reserve.files)
        DeleteFileW(file.c_str());
    output.reserve.files.clear();
    return true;
}

Mp4SetUpTask::~Mp4SetUpTask() {
    if (thread_.joinable()) thread_.join();
}

void Mp4SetUpTask::start(std::function<void()> body) {
    if (thread_.joinable()) thread_.join();
    failure_ = nullptr;
    finished_ = false;
    body_ = std::move(body);
    try {
        thread_ = std::thread([this] {
            try {
                body_();
            } catch (...) {
                failure_ = std::current_exception();
            }
            finished_ = true;
        });
    } catch (const std::system_error&) {
        body_();
    }
}

bool Mp4SetUpTask::ready(bool wait) {
    if (thread_.joinable()) {
        if (!wait && !finished_) return false;
        thread_.join();
    }
    if (failure_) std::rethrow_exception(failure_);
    return true;
}

bool flushPendingFrames(Mp4SetUpTask& task, Mp4Output& output, std::vector<PendingFrame>& pending,
                        bool wait) {
    if (!task.ready(wait)) return false;
    for (const PendingFrame& frame : pending)
        writeVideoSample(output, frame.nv12, {frame.timestamp, frame.duration});
    pending.clear();
    pending.shrink_to_fit();
    return true;
}

}  // namespace vexa
