#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/win32.h"
#include "recorder/avi_writer.h"
#include "recorder/geometry.h"

namespace vexa {

// Makes today's folder and creates a new, empty file under a unique time-based name.
// avi: ".avi", else ".partial.mp4". Throws the user's message on failure.
std::wstring makeOutputPath(const std::wstring& saveFolder, bool avi);

// The low-rate MJPEG companion of an MP4 recording.
struct ReserveAvi {
    std::wstring base;                // the recording's path less ".partial.mp4"
    std::vector<std::wstring> files;  // every reserve file made for this recording
    AviWriter writer;
    Size size;
    bool sound = false;
};

// Names the next reserve file, creates it and opens the writer on it at 2 frames per second.
void openReserveAvi(ReserveAvi& reserve);

// The file exists, is complete on disk and, for ".partial.mp4", has top-level "moov" and "mdat".
bool isFinishedFile(const std::wstring& path);

// An MP4 open for reading, `fileSize` bytes long, has top-level "moov" and "mdat".
bool fileHasMoovAndMdat(HANDLE file, uint64_t fileSize);

}  // namespace vexa
