#pragma once
#include <string>

// How a recording's end is told to the user and what happens to its file.
namespace vexa {

inline constexpr wchar_t aviFallbackHint[] = L"\n\nВ меню «Качество» можно выбрать запасной режим AVI.";
inline constexpr wchar_t partialFileHint[] = L"\n\nПроверьте частичную запись в папке сохранения.";

struct SessionEnd {
    bool mp4ThroughWindows = false;  // neither AVI nor FFmpeg: Media Foundation was planned
    bool failed = false;             // errorText is not empty
    bool haveFile = false;           // outputPath is not empty
    bool comFailed = false;
    bool framesRecorded = false;  // a frame reached the writer
    bool mediaStarted = false;
};

struct SessionOutcome {
    std::wstring hints;       // appended to errorText
    bool deleteFile = false;  // the file at outputPath holds nothing worth keeping
    bool clearPath = false;   // a failed recording names no file
};

SessionOutcome sessionOutcome(const SessionEnd& end);

}  // namespace vexa
