#include "library/export.h"

#include "common/com_ptr.h"
#include "common/handle.h"
#include "library/catalogue.h"
#include "library/clipboard.h"
#include "recorder/ffmpeg_process.h"
#include "recorder/media_foundation.h"
#include "recorder/output_path.h"

#include <mferror.h>

#include <optional>
#include <thread>
#include <utility>

namespace library {

std::wstring exportResult;
uint32_t exportClipboardSequence = 0;

namespace {

constexpr wchar_t caption[] = L"Sorvinta  —  Запись экрана";
constexpr wchar_t failedMessage[] =
    L"Не удалось подготовить MP4. Проверьте длительность, свободное место и поддержку кодека. Исходник "
    L"сохранён.";
constexpr DWORD ffmpegPollMs = 250;

std::thread exportThread;
ExportLink exportLink;

using vexa::ComPtr;

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

FfmpegProgress progressOf(const std::wstring& output, HANDLE process) {
    FfmpegProgress progress;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(output.c_str(), GetFileExInfoStandard, &data))
        progress.fileSize = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    IO_COUNTERS io{};
    if (GetProcessIoCounters(process, &io))
        progress.transferred = io.ReadTransferCount + io.WriteTransferCount;
    return progress;
}

// The copy has its index and some data: what FFmpeg's exit code alone does not promise.
bool hasMoovAndMdat(const std::wstring& path) {
    vexa::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.get(), &size)) return false;
    return vexa::fileHasMoovAndMdat(file.get(), static_cast<uint64_t>(size.QuadPart));
}

}  // namespace

bool encodeWithFfmpeg(const std::wstring& ffmpeg, const std::wstring& source, const std::wstring& output,
                      int32_t from, int32_t to, bool nvenc, DWORD stallLimit) {
    vexa::FfmpegProcess run;
    if (!vexa::launch(run, ffmpeg, exportFfmpegArguments(source, output, from, to, nvenc))) return false;
    // With -nostdin nothing is read from it, and an input at its end can hold nothing up.
    run.pipe.reset();
    const HANDLE process = run.process.get();
    StallWatch watch(stallLimit, GetTickCount64());
    while (WaitForSingleObject(process, ffmpegPollMs) == WAIT_TIMEOUT) {
        if (watch.stalled(progressOf(output, process), GetTickCount64())) break;
    }
    // A child still running is ended here with exit code 1.
    if (!vexa::finish(run, 0)) return false;
    return hasMoovAndMdat(output);
}

namespace {

// One chosen stream of the source and its stream in the copy.
struct Track {
    DWORD source = 0;
    DWORD sink = 0;
    ComPtr<IMFMediaType> readerType;  // the reader's current output, the writer's input
    bool finished = false;
};

Track trackOf(DWORD source) {
    Track track;
    track.source = source;
    return track;
}

constexpr UINT64 packed(UINT32 high, UINT32 low) {
    return (UINT64{high} << 32) | low;
}

ComPtr<IMFMediaType> mediaType(const vexa::MediaFoundationTable& mf, const GUID& major, const GUID& subtype) {
    ComPtr<IMFMediaType> type;
    if (FAILED(mf.MFCreateMediaType(type.put())) || FAILED(type->SetGUID(MF_MT_MAJOR_TYPE, major)) ||
        FAILED(type->SetGUID(MF_MT_SUBTYPE, subtype)))
        return {};
    return type;
}

// Selects the stream, gives it an uncompressed output and adds the copy's H.264 stream.
bool addVideo(const vexa::MediaFoundationTable& mf, IMFSourceReader* reader, IMFSinkWriter* writer,
              Track& track) {
    if (FAILED(reader->SetStreamSelection(track.source, TRUE))) return false;
    ComPtr<IMFMediaType> output = mediaType(mf, MFMediaType_Video, MFVideoFormat_NV12);
    ComPtr<IMFMediaType> copy = mediaType(mf, MFMediaType_Video, MFVideoFormat_H264);
    if (!output || !copy) return false;
    if (FAILED(reader->SetCurrentMediaType(track.source, nullptr, output.get()))) {
        if (FAILED(output->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_RGB32)) ||
            FAILED(reader->SetCurrentMediaType(track.source, nullptr, output.get())))
            return false;
    }
    if (FAILED(reader->GetCurrentMediaType(track.source, track.readerType.put()))) return false;
    UINT64 size = 0;
    UINT64 rate = 0;
    if (FAILED(track.readerType->GetUINT64(MF_MT_FRAME_SIZE, &size))) return false;
    if (FAILED(track.readerType->GetUINT64(MF_MT_FRAME_RATE, &rate))) rate = packed(30, 1);
    if (FAILED(copy->SetUINT64(MF_MT_FRAME_SIZE, size)) || FAILED(copy->SetUINT64(MF_MT_FRAME_RATE, rate)) ||
        FAILED(copy->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, packed(1, 1))) ||
        FAILED(copy->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive)) ||
        FAILED(copy->SetUINT32(MF_MT_AVG_BITRATE, exportVideoBitRate)))
        return false;
    return SUCCEEDED(writer->AddStream(copy.get(), &track.sink));
}

bool addAudio(const vexa::MediaFoundationTable& mf, IMFSourceReader* reader, IMFSinkWriter* writer,
              Track& track) {
    if (FAILED(reader->SetStreamSelection(track.source, TRUE))) return false;
    ComPtr<IMFMediaType> output = mediaType(mf, MFMediaType_Audio, MFAudioFormat_PCM);
    ComPtr<IMFMediaType> copy = mediaType(mf, MFMediaType_Audio, MFAudioFormat_AAC);
    if (!output || !copy || FAILED(output->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16)) ||
        FAILED(reader->SetCurrentMediaType(track.source, nullptr, output.get())) ||
        FAILED(reader->GetCurrentMediaType(track.source, track.readerType.put())))
        return false;
    UINT32 channels = 0;
    UINT32 rate = 0;
    if (FAILED(track.readerType->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels))) channels = 2;
    if (FAILED(track.readerType->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate))) rate = 48'000;
    if (FAILED(copy->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels)) ||
        FAILED(copy->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate)) ||
        FAILED(copy->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16)) ||
        FAILED(copy->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, exportAudioBytesPerSecond)) ||
        FAILED(copy->SetUINT32(MF_MT_AAC_PAYLOAD_TYPE, 0)))
        return false;
    return SUCCEEDED(writer->AddStream(copy.get(), &track.sink));
}

// Everything made here is released on return, before Media Foundation shuts down.
bool transcodeStarted(const vexa::MediaFoundationTable& mf, const std::wstring& source,
                      const std::wstring& output, const ExportRange& range, bool seek, bool hardwareAttempt) {
    ComPtr<IMFAttributes> attributes;
    if (FAILED(mf.MFCreateAttributes(attributes.put(), 2))) return false;
    if (hardwareAttempt && FAILED(attributes->SetUINT32(MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS, TRUE)))
        return false;
    ComPtr<IMFSourceReader> reader;
    if (FAILED(mf.MFCreateSourceReaderFromURL(source.c_str(), nullptr, reader.put())) ||
        FAILED(reader->SetStreamSelection(MF_SOURCE_READER_ALL_STREAMS, FALSE)))
        return false;
    ComPtr<IMFSinkWriter> writer;
    if (FAILED(mf.MFCreateSinkWriterFromURL(output.c_str(), nullptr, attributes.get(), writer.put())))
        return false;

    std::optional<Track> video;
    std::optional<Track> audio;
    for (DWORD index = 0; index < 32; ++index) {
        ComPtr<IMFMediaType> native;
        if (FAILED(reader->GetNativeMediaType(index, 0, native.put()))) break;
        GUID major{};
        if (FAILED(native->GetGUID(MF_MT_MAJOR_TYPE, &major))) continue;
        if (!video && IsEqualGUID(major, MFMediaType_Video)) video = trackOf(index);
        if (!audio && IsEqualGUID(major, MFMediaType_Audio)) audio = trackOf(index);
    }
    if (!video || !addVideo(mf, reader.get(), writer.get(), *video)) return false;
    if (audio && !addAudio(mf, reader.get(), writer.get(), *audio)) return false;
    for (Track* track : {&*video, audio ? &*audio : nullptr}) {
        if (track && FAILED(writer->SetInputMediaType(track->sink, track->readerType.get(), nullptr)))
            return false;
    }
    if (FAILED(writer->BeginWriting())) return false;

    if (seek) {
        PROPVARIANT position;
        PropVariantInit(&position);
        position.vt = VT_I8;
        position.hVal.QuadPart = range.start;
        if (FAILED(reader->SetCurrentPosition(GUID_NULL, position))) return false;
    }

    bool wroteVideo = false;
    // Without sound: a stream already finished, which no sample names.
    if (!audio) {
        audio = trackOf(MF_SOURCE_READER_INVALID_STREAM_INDEX);
        audio->finished = true;
    }
    while (!video->finished || !audio->finished) {
        DWORD stream = 0;
        DWORD flags = 0;
        LONGLONG time = 0;
        ComPtr<IMFSample> sample;
        const HRESULT read =
            reader->ReadSample(MF_SOURCE_READER_ANY_STREAM, 0, &stream, &flags, &time, sample.put());
        if (read == MF_E_END_OF_STREAM) break;
        if (FAILED(read) || (flags & MF_SOURCE_READERF_ERROR)) return false;
        Track* track = stream == video->source ? &*video : stream == audio->source ? &*audio : nullptr;
        if (!track) return false;
        if (track->finished) continue;
        if ((flags & MF_SOURCE_READERF_ENDOFSTREAM) ||
            (sample && sampleStep(range, time) == SampleStep::Finish)) {
            track->finished = true;
            if (FAILED(reader->SetStreamSelection(track->source, FALSE))) return false;
            continue;
        }
        // A gap or a change of format comes without a sample.
        if (!sample || sampleStep(range, time) == SampleStep::Drop) continue;
        if (FAILED(sample->SetSampleTime(time - range.start)) ||
            FAILED(writer->WriteSample(track->sink, sample.get())))
            return false;
        if (track == &*video) wroteVideo = true;
    }
    return SUCCEEDED(writer->Finalize()) && wroteVideo;
}

bool transcodeAttempt(const std::wstring& source, const std::wstring& output, int32_t from, int32_t to,
                      bool hardwareAttempt) {
    vexa::MediaFoundationTable* mf = vexa::mediaFoundation();
    if (!mf || !mf->MFCreateSourceReaderFromURL) return false;
    if (FAILED(mf->MFStartup(MF_VERSION, MFSTARTUP_FULL))) return false;
    const vexa::ScopeExit shutdown([mf] { mf->MFShutdown(); });
    return transcodeStarted(*mf, source, output, exportRange(from, to), from != 0, hardwareAttempt);
}

}  // namespace

bool transcodeWithMediaFoundation(const std::wstring& source, const std::wstring& output, int32_t from,
                                  int32_t to, bool hardware) {
    const vexa::ComApartment com(COINIT_MULTITHREADED);
    if (FAILED(com.result())) return false;
    bool made = transcodeAttempt(source, output, from, to, hardware);
    if (!made) DeleteFileW(output.c_str());
    if (!made && hardware) {
        made = transcodeAttempt(source, output, from, to, false);
        if (!made) DeleteFileW(output.c_str());
    }
    return made;
}

std::wstring moveToFinalName(const std::wstring& workFile, const ExportNames& names) {
    for (int attempt = 1; attempt <= finalNameAttempts; ++attempt) {
        std::wstring target = exportFinalName(names, attempt);
        const bool moved = MoveFileExW(workFile.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
        switch (moveStep(moved ? 0 : GetLastError())) {
        case MoveStep::Moved:
            return target;
        case MoveStep::NextName:
            continue;
        case MoveStep::GiveUp:
            return {};
        }
    }
    return {};
}

std::wstring exportWorkFileFor(const std::wstring& source) {
    return exportWorkFile(exportNames(source), GetCurrentProcessId(), GetTickCount64());
}

ExportOutcome runExport(const ExportJob& job) {
    ExportOutcome outcome;
    const std::wstring& work = job.workFile;
    if (work.empty() || work.size() > longestWorkFile || exists(work)) return outcome;
    bool made = false;
    bool first = true;
    for (const ExportEncoder encoder : exportEncoders(job.hardware, !job.ffmpeg.empty())) {
        // What a failed run left; -n would make FFmpeg refuse it.
        if (!first) DeleteFileW(work.c_str());
        first = false;
        if (encoder == ExportEncoder::MediaFoundation)
            made = transcodeWithMediaFoundation(job.source, work, job.from, job.to, job.hardware);
        else
            made = encodeWithFfmpeg(job.ffmpeg, job.source, work, job.from, job.to,
                                    encoder == ExportEncoder::Nvenc, job.stallLimit);
        if (made) {
            outcome.usedNvenc = encoder == ExportEncoder::Nvenc;
            break;
        }
    }
    if (made && exists(work)) outcome.result = moveToFinalName(work, exportNames(job.source));
    DeleteFileW(work.c_str());
    return outcome;
}

namespace {

void exportWorker(ExportJob job) {
    ExportOutcome outcome;
    try {
        outcome = runExport(job);
    } catch (...) {
        outcome = {};
        DeleteFileW(job.workFile.c_str());
    }
    exportResult = std::move(outcome.result);
    PostMessageW(job.window, exportFinishedMessage, job.copyWhenDone, outcome.usedNvenc);
}

HWND mainWindow() {
    return exportLink.mainWindow ? exportLink.mainWindow() : nullptr;
}

void refreshUi() {
    if (exportLink.refreshUi) exportLink.refreshUi();
}

void showNotice(const std::wstring& title, const std::wstring& text, const std::wstring& file) {
    if (exportLink.showNotice) exportLink.showNotice(title, text, file);
}

}  // namespace

bool exportRunning() {
    return exportThread.joinable();
}

void connectExport(ExportLink link) {
    exportLink = std::move(link);
}

void startExport(const std::wstring& source, int32_t from, int32_t to, bool copyWhenDone) {
    const HWND window = mainWindow();
    if (exportThread.joinable()) {
        MessageBoxW(window, L"Дождитесь окончания обработки текущего видео.", caption,
                    MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (source.empty() || !isFile(source)) return;
    exportClipboardSequence = GetClipboardSequenceNumber();
    showNotice(L"Подготовка MP4", L"Дождитесь сообщения о завершении.", {});

    ExportJob job;
    job.source = source;
    job.hardware = exportLink.hardware && exportLink.hardware();
    if (exportLink.ffmpeg) job.ffmpeg = exportLink.ffmpeg();
    job.from = from;
    job.to = to;
    job.copyWhenDone = copyWhenDone;
    job.workFile = exportWorkFileFor(source);
    job.window = window;
    try {
        runningExportFile = job.workFile;
        exportThread = std::thread(exportWorker, std::move(job));
    } catch (...) {
        runningExportFile.clear();
        MessageBoxW(window, L"Не удалось запустить обработку.", caption, MB_OK | MB_ICONERROR);
    }
    refreshUi();
}

void onExportFinished(bool copyWhenDone, bool usedNvenc) {
    if (!exportThread.joinable()) return;
    exportThread.join();
    runningExportFile.clear();
    const std::wstring result = std::exchange(exportResult, {});
    const HWND window = mainWindow();
    if (!result.empty()) {
        const bool copied =
            copiesWhenFinished(copyWhenDone, GetClipboardSequenceNumber(), exportClipboardSequence) &&
            copyFileToClipboard(window, result);
        if (exportLink.idle && exportLink.idle() && exportLink.setLastSavedFile)
            exportLink.setLastSavedFile(result);
        const ExportNotice notice = finishedNotice(copied, usedNvenc);
        showNotice(notice.title, notice.text, result);
        if (notice.fallingSound && exportLink.playFallingSound) exportLink.playFallingSound();
    } else {
        MessageBoxW(window, failedMessage, caption, MB_OK | MB_ICONWARNING);
    }
    refreshUi();
}

void joinExport() {
    if (exportThread.joinable()) exportThread.join();
    runningExportFile.clear();
}

}  // namespace library
