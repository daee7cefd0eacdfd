/*
 * Turns a source path, the chosen seconds and the outcome of system calls into the values that
 * steer an export, without touching a file or a process. The path is split once into stem and
 * tail; the work file and the numbered final names are both built on that stem, so they land in
 * the same folder. Only StallWatch keeps state between calls, and it needs a clock that never runs
 * backwards.
 */
#include "library/export_rules.h"

namespace library {
namespace {

constexpr std::wstring_view orderMarker = L" \u2014 Заказ ";
constexpr std::wstring_view telegramMarker = L" \u2014 Telegram";

size_t fileNameStart(std::wstring_view path) {
    const size_t slash = path.rfind(L'\\');
    return slash == std::wstring_view::npos ? 0 : slash + 1;
}

// The file name's last ".", or the end when the name has none (a dot in a folder never counts).
size_t extensionStart(std::wstring_view path) {
    const size_t dot = path.rfind(L'.');
    return dot == std::wstring_view::npos || dot < fileNameStart(path) ? path.size() : dot;
}

}  // namespace

size_t exportCutPoint(std::wstring_view source) {
    const size_t marker = source.find(orderMarker, fileNameStart(source));
    return marker != std::wstring_view::npos ? marker : extensionStart(source);
}

// For "C:\r\a — Заказ 7.avi" the stem is "C:\r\a — Telegram" and the tail " — Заказ 7.mp4".
ExportNames exportNames(std::wstring_view source) {
    const size_t cut = exportCutPoint(source);
    // An order number with no extension after it keeps all of its text.
    size_t extension = extensionStart(source);
    // In "1.5 — Заказ 7" the last dot lies before the cut, and extension - cut would wrap round to
    // a huge length.
    if (extension < cut) extension = source.size();
    ExportNames names;
    names.stem = std::wstring(source.substr(0, cut)) + std::wstring(telegramMarker);
    names.tail = std::wstring(source.substr(cut, extension - cut)) + L".mp4";
    return names;
}

std::wstring exportWorkFile(const ExportNames& names, uint32_t processId, uint64_t tickCount) {
    return names.stem + L"." + std::to_wstring(processId) + L"." + std::to_wstring(tickCount) +
           L".export.mp4";
}

std::wstring exportFinalName(const ExportNames& names, int attempt) {
    if (attempt <= 1) return names.stem + names.tail;
    return names.stem + L" (" + std::to_wstring(attempt) + L")" + names.tail;
}

std::vector<ExportEncoder> exportEncoders(bool hardware, bool haveFfmpeg) {
    std::vector<ExportEncoder> encoders;
    if (hardware && haveFfmpeg) encoders.push_back(ExportEncoder::Nvenc);
    encoders.push_back(ExportEncoder::MediaFoundation);
    if (haveFfmpeg) encoders.push_back(ExportEncoder::X264);
    return encoders;
}

std::wstring exportFfmpegArguments(std::wstring_view source, std::wstring_view output, int32_t from,
                                   int32_t to, bool nvenc) {
    std::wstring arguments = L"-n -ss " + std::to_wstring(from) + L" -i \"" + std::wstring(source) + L"\" ";
    // -t takes a length, not an end: from 10 and to 25 give "-t 15".
    if (to != 0) arguments += L"-t " + std::to_wstring(int64_t{to} - from) + L" ";
    // The "?" makes the sound optional; without it FFmpeg fails on a source that has none.
    arguments += L"-map 0:v:0 -map 0:a:0? -c:v ";
    arguments += nvenc ? L"h264_nvenc" : L"libx264 -preset veryfast";
    arguments += L" -b:v 1250k -pix_fmt yuv420p -c:a aac -b:a 96k -movflags +faststart \"";
    arguments += output;
    arguments += L"\"";
    return arguments;
}

ExportRange exportRange(int32_t from, int32_t to) {
    ExportRange range;
    // Widened before multiplying, since 215 seconds in these units already exceed 32 bits.
    range.start = int64_t{from} * 10'000'000;
    if (to != 0) range.end = int64_t{to} * 10'000'000;
    return range;
}

SampleStep sampleStep(const ExportRange& range, int64_t time) {
    if (time >= range.end) return SampleStep::Finish;
    if (time < range.start) return SampleStep::Drop;
    return SampleStep::Write;
}

MoveStep moveStep(uint32_t error) {
    constexpr uint32_t fileExists = 80, alreadyExists = 183;
    if (error == 0) return MoveStep::Moved;
    return error == fileExists || error == alreadyExists ? MoveStep::NextName : MoveStep::GiveUp;
}

bool StallWatch::stalled(const FfmpegProgress& progress, uint64_t nowMs) {
    // Any difference restarts the wait, a smaller value included. A first reading of zeros equals
    // the initial last_, so the time since construction counts against the limit.
    if (progress != last_) {
        last_ = progress;
        since_ = nowMs;
        return false;
    }
    return nowMs - since_ >= limit_;
}

bool copiesWhenFinished(bool copyWhenDone, uint32_t sequenceNow, uint32_t sequenceAtStart) {
    return copyWhenDone && sequenceNow == sequenceAtStart;
}

ExportNotice finishedNotice(bool copied, bool usedNvenc) {
    if (copied) return {L"MP4 скопирован", L"Вставьте файл в Telegram через Ctrl + V", true};
    return {L"Копия MP4 готова", usedNvenc ? L"Кодировщик NVIDIA NVENC" : L"Копия лежит рядом с оригиналом",
            false};
}

}  // namespace library
