#pragma once
// Media Foundation cannot encode under Wine. The recorder reaches the sink writer only through
// its table of looked-up functions, so a test puts its own MFCreateSinkWriterFromURL there: it
// hands out a TestSinkWriter, which records every call and, at Finalize, turns the pictures and
// sound it received into a real MP4 at its URL with the Linux FFmpeg (through the bridge), so
// that the finished-file check and the rename run on a real file.
#include "common/com_ptr.h"
#include "common/handle.h"
#include "common/wide.h"
#include "common/win32.h"
#include "recorder/media_foundation.h"
#include "tests/common/utf8.h"
#include "tests/win/ffmpeg_bridge.h"

#include <mferror.h>
#include <mftransform.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vexa::test {

// An attribute store as text, name -> value, so that a whole media type compares at once.
using AttributeText = std::map<std::string, std::string>;

inline std::string guidText(const GUID& g) {
    struct Name {
        const GUID& guid;
        const char* name;
    };
    static const Name names[] = {
        {MFMediaType_Video, "video"}, {MFMediaType_Audio, "audio"}, {MFVideoFormat_H264, "H.264"},
        {MFVideoFormat_NV12, "NV12"}, {MFAudioFormat_AAC, "AAC"},   {MFAudioFormat_PCM, "PCM"},
    };
    for (const Name& n : names)
        if (IsEqualGUID(n.guid, g)) return n.name;
    wchar_t text[40];
    StringFromGUID2(g, text, 40);
    return toUtf8(text);
}

inline std::string attributeName(const GUID& key) {
    struct Name {
        const GUID& guid;
        const char* name;
    };
    static const Name names[] = {
        {MF_MT_MAJOR_TYPE, "major type"},
        {MF_MT_SUBTYPE, "sub-type"},
        {MF_MT_FRAME_SIZE, "frame size"},
        {MF_MT_FRAME_RATE, "frame rate"},
        {MF_MT_PIXEL_ASPECT_RATIO, "pixel aspect ratio"},
        {MF_MT_INTERLACE_MODE, "interlace mode"},
        {MF_MT_AVG_BITRATE, "average bit rate"},
        {MF_MT_DEFAULT_STRIDE, "default stride"},
        {MF_MT_AUDIO_NUM_CHANNELS, "channels"},
        {MF_MT_AUDIO_SAMPLES_PER_SECOND, "samples per second"},
        {MF_MT_AUDIO_BITS_PER_SAMPLE, "bits per sample"},
        {MF_MT_AUDIO_AVG_BYTES_PER_SECOND, "average bytes per second"},
        {MF_MT_AUDIO_BLOCK_ALIGNMENT, "block alignment"},
        {MF_MT_AAC_PAYLOAD_TYPE, "AAC payload type"},
        {MF_MT_AAC_AUDIO_PROFILE_LEVEL_INDICATION, "AAC profile-level indication"},
        {MF_LOW_LATENCY, "low latency"},
        {MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS, "hardware transforms"},
    };
    for (const Name& n : names)
        if (IsEqualGUID(n.guid, key)) return n.name;
    return guidText(key);
}

inline AttributeText describe(IMFAttributes* attributes) {
    AttributeText text;
    UINT32 count = 0;
    if (!attributes || FAILED(attributes->GetCount(&count))) return text;
    for (UINT32 i = 0; i < count; ++i) {
        GUID key{};
        PROPVARIANT value;
        PropVariantInit(&value);
        if (FAILED(attributes->GetItemByIndex(i, &key, &value))) continue;
        std::string shown;
        switch (value.vt) {
        case VT_UI4:
            shown = std::to_string(value.ulVal);
            break;
        case VT_UI8: {
            // Sizes and ratios are packed as two 32-bit halves.
            const uint64_t v = value.uhVal.QuadPart;
            const char* between = IsEqualGUID(key, MF_MT_FRAME_SIZE) ? "x" : "/";
            shown = std::to_string(v >> 32) + between + std::to_string(v & 0xFFFFFFFF);
            break;
        }
        case VT_CLSID:
            shown = guidText(*value.puuid);
            break;
        case VT_LPWSTR:
            shown = toUtf8(value.pwszVal);
            break;
        default:
            shown = "(type " + std::to_string(value.vt) + ")";
        }
        PropVariantClear(&value);
        text[attributeName(key)] = shown;
    }
    return text;
}

// A transform the test writer names for the video stream; empty strings are left unset.
struct ChosenTransform {
    GUID category = MFT_CATEGORY_VIDEO_ENCODER;
    bool exists = true;
    std::wstring hardwareUrl;
    std::wstring vendorId;
    std::wstring friendlyName;
};

// Only its attributes matter: they say which encoder Windows chose.
class TestTransform : public IMFTransform {
public:
    explicit TestTransform(ComPtr<IMFAttributes> attributes) : attributes_(std::move(attributes)) {}
    virtual ~TestTransform() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMFTransform)) {
            *object = static_cast<IMFTransform*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetAttributes(IMFAttributes** attributes) override {
        if (!attributes) return E_POINTER;
        *attributes = attributes_.get();
        if (*attributes) (*attributes)->AddRef();
        return attributes_ ? S_OK : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetStreamLimits(DWORD*, DWORD*, DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStreamIDs(DWORD, DWORD*, DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInputStreamInfo(DWORD, MFT_INPUT_STREAM_INFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetOutputStreamInfo(DWORD, MFT_OUTPUT_STREAM_INFO*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetInputStreamAttributes(DWORD, IMFAttributes**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetOutputStreamAttributes(DWORD, IMFAttributes**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteInputStream(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddInputStreams(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInputAvailableType(DWORD, DWORD, IMFMediaType**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetOutputAvailableType(DWORD, DWORD, IMFMediaType**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetInputType(DWORD, IMFMediaType*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetOutputType(DWORD, IMFMediaType*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInputCurrentType(DWORD, IMFMediaType**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetOutputCurrentType(DWORD, IMFMediaType**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInputStatus(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetOutputStatus(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetOutputBounds(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ProcessEvent(DWORD, IMFMediaEvent*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ProcessMessage(MFT_MESSAGE_TYPE, ULONG_PTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ProcessInput(DWORD, IMFSample*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD, DWORD, MFT_OUTPUT_DATA_BUFFER*, DWORD*) override {
        return E_NOTIMPL;
    }

private:
    std::atomic<ULONG> references_{1};
    ComPtr<IMFAttributes> attributes_;
};

struct WrittenSample {
    DWORD stream = 0;
    int64_t time = 0;
    int64_t duration = 0;
    std::vector<uint8_t> bytes;
};

class TestSinkWriter;

// How writers made from now on behave.
struct SinkWriterScript {
    // The result of a call, S_OK to let it succeed. Calls are named "Create", "AddStream#0",
    // "AddStream#1", "SetInputMediaType#0", "BeginWriting", "WriteSample#1", "Finalize" …
    std::function<HRESULT(const TestSinkWriter& writer, const std::string& call)> result;
    bool extended = true;  // offers IMFSinkWriterEx
    std::vector<ChosenTransform> transforms;
    bool makeMp4 = true;            // Finalize writes a real MP4 at the URL
    HANDLE creationGate = nullptr;  // creation waits for this event first
};

// The platform's sink writer, as the recorder uses it.
class TestSinkWriter : public IMFSinkWriterEx {
public:
    TestSinkWriter(const SinkWriterScript& script, const wchar_t* url, IMFAttributes* attributes)
        : url(url ? url : L""), script_(script) {
        gotAttributes = attributes != nullptr;
        creationAttributes = describe(attributes);
        UINT32 value = 0;
        hardware = attributes &&
                   SUCCEEDED(attributes->GetUINT32(MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS, &value)) &&
                   value == 1;
    }
    virtual ~TestSinkWriter() { removeRawFiles(); }

    // What the writer was made with and told, in order.
    std::wstring url;
    bool gotAttributes = false;
    AttributeText creationAttributes;
    bool hardware = false;
    std::vector<AttributeText> outputTypes;  // by stream index
    std::map<DWORD, AttributeText> inputTypes;
    bool began = false;
    int finalizeCalls = 0;
    std::vector<WrittenSample> samples;
    std::vector<std::string> calls;
    std::string ffmpegErrors;  // of the MP4 run at Finalize

    ULONG references() const { return references_; }
    std::vector<WrittenSample> samplesOf(DWORD stream) const {
        std::vector<WrittenSample> of;
        for (const WrittenSample& s : samples)
            if (s.stream == stream) of.push_back(s);
        return of;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMFSinkWriter) ||
            (script_.extended && IsEqualIID(riid, IID_IMFSinkWriterEx))) {
            *object = static_cast<IMFSinkWriterEx*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE AddStream(IMFMediaType* type, DWORD* index) override {
        const DWORD next = static_cast<DWORD>(outputTypes.size());
        if (const HRESULT r = call("AddStream#" + std::to_string(next)); FAILED(r)) return r;
        if (!type || !index) return E_POINTER;
        outputTypes.push_back(describe(type));
        *index = next;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetInputMediaType(DWORD index, IMFMediaType* type, IMFAttributes*) override {
        if (const HRESULT r = call("SetInputMediaType#" + std::to_string(index)); FAILED(r)) return r;
        if (!type) return E_POINTER;
        if (index >= outputTypes.size()) return MF_E_INVALIDSTREAMNUMBER;
        inputTypes[index] = describe(type);
        GUID major{};
        type->GetGUID(MF_MT_MAJOR_TYPE, &major);
        if (IsEqualGUID(major, MFMediaType_Video)) {
            videoStream_ = static_cast<int>(index);
            UINT64 packed = 0;
            type->GetUINT64(MF_MT_FRAME_SIZE, &packed);
            width_ = static_cast<uint32_t>(packed >> 32);
            height_ = static_cast<uint32_t>(packed);
            type->GetUINT64(MF_MT_FRAME_RATE, &packed);
            rate_ = static_cast<uint32_t>(packed >> 32);
        } else {
            audioStream_ = static_cast<int>(index);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE BeginWriting() override {
        if (const HRESULT r = call("BeginWriting"); FAILED(r)) return r;
        began = true;
        if (script_.makeMp4) openRawFiles();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE WriteSample(DWORD index, IMFSample* sample) override {
        if (const HRESULT r = call("WriteSample#" + std::to_string(index)); FAILED(r)) return r;
        if (!began) return MF_E_INVALIDREQUEST;
        if (!sample) return E_POINTER;
        WrittenSample written;
        written.stream = index;
        sample->GetSampleTime(&written.time);
        sample->GetSampleDuration(&written.duration);
        ComPtr<IMFMediaBuffer> buffer;
        if (FAILED(sample->ConvertToContiguousBuffer(buffer.put()))) return E_FAIL;
        BYTE* data = nullptr;
        DWORD length = 0;
        if (FAILED(buffer->Lock(&data, nullptr, &length))) return E_FAIL;
        written.bytes.assign(data, data + length);
        buffer->Unlock();
        appendRaw(index, written.bytes);
        samples.push_back(std::move(written));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Finalize() override {
        ++finalizeCalls;
        if (const HRESULT r = call("Finalize"); FAILED(r)) return r;
        if (!began) return MF_E_INVALIDREQUEST;
        if (videoStream_ < 0 || samplesOf(static_cast<DWORD>(videoStream_)).empty())
            return MF_E_SINK_NO_SAMPLES_PROCESSED;
        return script_.makeMp4 ? makeMp4() : S_OK;
    }
    HRESULT STDMETHODCALLTYPE SendStreamTick(DWORD, LONGLONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PlaceMarker(DWORD, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NotifyEndOfSegment(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Flush(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetServiceForStream(DWORD, REFGUID, REFIID, void**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetStatistics(DWORD, MF_SINK_WRITER_STATISTICS*) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE GetTransformForStream(DWORD index, DWORD transformIndex, GUID* category,
                                                    IMFTransform** transform) override {
        calls.push_back("GetTransformForStream#" + std::to_string(index) + "." +
                        std::to_string(transformIndex));
        if (!category || !transform) return E_POINTER;
        *transform = nullptr;
        if (static_cast<int>(index) != videoStream_ || transformIndex >= script_.transforms.size())
            return MF_E_INVALIDINDEX;
        const ChosenTransform& chosen = script_.transforms[transformIndex];
        *category = chosen.category;
        if (!chosen.exists) return S_OK;
        MediaFoundationTable* mf = mediaFoundation();
        ComPtr<IMFAttributes> attributes;
        if (!mf || FAILED(mf->MFCreateAttributes(attributes.put(), 3))) return E_FAIL;
        if (!chosen.hardwareUrl.empty())
            attributes->SetString(MFT_ENUM_HARDWARE_URL_Attribute, chosen.hardwareUrl.c_str());
        if (!chosen.vendorId.empty()) attributes->SetString(vendorIdAttribute(), chosen.vendorId.c_str());
        if (!chosen.friendlyName.empty())
            attributes->SetString(MFT_FRIENDLY_NAME_Attribute, chosen.friendlyName.c_str());
        *transform = new TestTransform(attributes);
        return S_OK;
    }

    static const GUID& vendorIdAttribute() {
        static const GUID id = {0x3aecb0cc, 0x035b, 0x4bcc, {0x81, 0x85, 0x2b, 0x8d, 0x55, 0x1e, 0xf3, 0xaf}};
        return id;
    }

private:
    HRESULT call(const std::string& name) {
        calls.push_back(name);
        return script_.result ? script_.result(*this, name) : S_OK;
    }

    std::wstring rawPath(const wchar_t* extension) const {
        wchar_t temp[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, temp);
        return std::wstring(temp) + L"VexaSink-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(reinterpret_cast<uintptr_t>(this)) + extension;
    }
    void openRawFiles() {
        videoRaw_ = rawPath(L".nv12");
        audioRaw_ = rawPath(L".pcm");
        video_.reset(CreateFileW(videoRaw_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        audio_.reset(CreateFileW(audioRaw_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    }
    void appendRaw(DWORD index, const std::vector<uint8_t>& bytes) {
        HANDLE file = static_cast<int>(index) == videoStream_ ? video_.get() : audio_.get();
        DWORD written = 0;
        if (file != INVALID_HANDLE_VALUE && !bytes.empty()) {
            WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
            if (file == audio_.get()) audioBytes_ += written;
        }
    }
    void removeRawFiles() {
        video_.reset();
        audio_.reset();
        if (!videoRaw_.empty()) DeleteFileW(videoRaw_.c_str());
        if (!audioRaw_.empty()) DeleteFileW(audioRaw_.c_str());
    }
    HRESULT makeMp4() {
        video_.reset();
        audio_.reset();
        std::wstring arguments = L"-nostdin -loglevel error -y -f rawvideo -pix_fmt nv12 -s " +
                                 std::to_wstring(width_) + L"x" + std::to_wstring(height_) + L" -r " +
                                 std::to_wstring(rate_) + L" -i \"" + videoRaw_ + L"\" ";
        const bool sound = audioStream_ >= 0 && audioBytes_ > 0;
        if (sound)
            arguments += L"-f s16le -ar 48000 -ac 2 -i \"" + audioRaw_ + L"\" -map 0:v -map 1:a -c:a aac ";
        arguments += L"-c:v libx264 -preset ultrafast -pix_fmt yuv420p -f mp4 \"" + url + L"\"";
        const BridgeRun run = runBridge(bridgeFfmpeg(), arguments);
        ffmpegErrors = run.errors;
        removeRawFiles();
        return run.exitCode == 0 ? S_OK : E_FAIL;
    }

    const SinkWriterScript& script_;
    std::atomic<ULONG> references_{1};
    int videoStream_ = -1;
    int audioStream_ = -1;
    uint32_t width_ = 0, height_ = 0, rate_ = 0;
    std::wstring videoRaw_, audioRaw_;
    UniqueFile video_, audio_;
    uint64_t audioBytes_ = 0;
};

// Puts the test writer into the process-wide table for its lifetime; the other functions stay
// Wine's real ones.
class TestMediaFoundation {
public:
    TestMediaFoundation() {
        MediaFoundationTable table = real();
        if (!table.loaded) throw std::runtime_error("Media Foundation's own library is not there");
        table.MFStartup = &startup;
        table.MFCreateSinkWriterFromURL = &createSinkWriter;
        current() = this;
        installMediaFoundation(table);
    }
    TestMediaFoundation(const TestMediaFoundation&) = delete;
    TestMediaFoundation& operator=(const TestMediaFoundation&) = delete;
    ~TestMediaFoundation() {
        installMediaFoundation(real());
        current() = nullptr;
    }

    // Libraries missing, until this object ends: the table reports nothing loaded.
    void installMissing() { installMediaFoundation(MediaFoundationTable{}); }

    SinkWriterScript script;
    HRESULT startupResult = S_OK;
    std::atomic<int> startups{0};
    std::vector<ComPtr<TestSinkWriter>> writers;  // every writer made, in order

    TestSinkWriter& writer(size_t i) { return *writers.at(i).get(); }

private:
    static TestMediaFoundation*& current() {
        static TestMediaFoundation* self = nullptr;
        return self;
    }
    static MediaFoundationTable real() {
        static const MediaFoundationTable table = [] {
            MediaFoundationTable* loaded = mediaFoundation();
            return loaded ? *loaded : MediaFoundationTable{};
        }();
        return table;
    }
    static HRESULT WINAPI startup(ULONG version, DWORD flags) {
        TestMediaFoundation* self = current();
        ++self->startups;
        if (FAILED(self->startupResult)) return self->startupResult;
        return real().MFStartup(version, flags);
    }
    static HRESULT WINAPI createSinkWriter(LPCWSTR url, IMFByteStream* stream, IMFAttributes* attributes,
                                           IMFSinkWriter** writer) {
        TestMediaFoundation* self = current();
        if (!writer || stream) return E_INVALIDARG;
        *writer = nullptr;
        if (self->script.creationGate) WaitForSingleObject(self->script.creationGate, 30'000);
        ComPtr<TestSinkWriter> made =
            ComPtr<TestSinkWriter>::attach(new TestSinkWriter(self->script, url, attributes));
        {
            std::lock_guard<std::mutex> lock(self->lock_);
            self->writers.push_back(made);
        }
        const HRESULT result = self->script.result ? self->script.result(*made.get(), "Create") : S_OK;
        if (FAILED(result)) return result;
        made->calls.push_back("Create");
        *writer = made.detach();
        return S_OK;
    }

    std::mutex lock_;
};

}  // namespace vexa::test
