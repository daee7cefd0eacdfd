#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The export's decisions and names, without system calls: what the copy of a recording is
// called, how FFmpeg is asked for it, which samples of the source it keeps, and what the end of
// an export tells the user.
namespace library {

// A source's name split where the copy's marker goes in: the order number stays at the end,
// where the catalogue reads it.
struct ExportNames {
    std::wstring stem;  // the source up to the cut point, then " — Telegram"
    std::wstring tail;  // the order-number part (may be empty), then ".mp4"
};

// The first " — Заказ " of the file name, else the file name's last ".", else the end.
size_t exportCutPoint(std::wstring_view source);
ExportNames exportNames(std::wstring_view source);
// Unique to this process and moment; the catalogue knows the ".export.mp4" ending.
std::wstring exportWorkFile(const ExportNames& names, uint32_t processId, uint64_t tickCount);

inline constexpr int finalNameAttempts = 1000;
inline constexpr size_t longestWorkFile = 259;  // MAX_PATH less the terminating zero
// Attempt 1 is stem + tail, attempt k ≥ 2 stem + " (k)" + tail.
std::wstring exportFinalName(const ExportNames& names, int attempt);

enum class ExportEncoder { Nvenc, MediaFoundation, X264 };
// The encoders in the order they are tried: FFmpeg with NVENC only with "Hardware" on, and the
// software x264 only after Media Foundation failed.
std::vector<ExportEncoder> exportEncoders(bool hardware, bool haveFfmpeg);

// FFmpeg's arguments after the options every run gets: the start before the input so that
// FFmpeg seeks, the length after it, and "-n" so that nothing is overwritten.
std::wstring exportFfmpegArguments(std::wstring_view source, std::wstring_view output, int32_t from,
                                   int32_t to, bool nvenc);

inline constexpr uint32_t exportVideoBitRate = 1'250'000;
inline constexpr uint32_t exportAudioBytesPerSecond = 12'000;  // 96 kbit/s

// The range on the media time line, 100-ns units; `to` 0 leaves the end open.
struct ExportRange {
    int64_t start = 0;
    int64_t end = INT64_MAX;
};
ExportRange exportRange(int32_t from, int32_t to);

enum class SampleStep { Write, Drop, Finish };
// A sample at or after the end finishes its stream; one before the start is dropped.
SampleStep sampleStep(const ExportRange& range, int64_t time);

// What a failed move to a final name means: the name is taken (try the next) or the move
// cannot work at all.
enum class MoveStep { Moved, NextName, GiveUp };
MoveStep moveStep(uint32_t error);

// What a running FFmpeg shows of its work.
struct FfmpegProgress {
    uint64_t fileSize = 0;     // of its output
    uint64_t transferred = 0;  // its own reads and writes, where the system counts them
    friend bool operator==(const FfmpegProgress&, const FfmpegProgress&) = default;
};

// Tells a stuck FFmpeg from a slow one: stuck once nothing has moved for the limit. Moving the
// index to the front rewrites the file without growing it, so its reads and writes count too.
class StallWatch {
public:
    StallWatch(uint64_t limitMs, uint64_t nowMs) : limit_(limitMs), since_(nowMs) {}
    bool stalled(const FfmpegProgress& progress, uint64_t nowMs);

private:
    uint64_t limit_;
    uint64_t since_;
    FfmpegProgress last_;
};

// The finished copy goes to the clipboard only when it was asked for and nothing was copied
// since the export started.
bool copiesWhenFinished(bool copyWhenDone, uint32_t sequenceNow, uint32_t sequenceAtStart);

struct ExportNotice {
    std::wstring title;
    std::wstring text;
    bool fallingSound = false;
};
ExportNotice finishedNotice(bool copied, bool usedNvenc);

}  // namespace library
