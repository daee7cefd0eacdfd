#pragma once
#include "common/win32.h"
#include "library/export_rules.h"

#include <cstdint>
#include <functional>
#include <string>

// Small MP4 copies of recordings for Telegram, optionally trimmed, made on a worker thread of
// their own next to the source, which is never changed. At most one export runs at a time; the
// user-interface thread starts it and takes its end.
namespace library {

// Posted by the worker as its last act: wParam the copy-when-done flag, lParam whether NVENC
// made the copy.
inline constexpr UINT exportFinishedMessage = WM_APP + 48;

// A healthy FFmpeg leaves its output unchanged for seconds (NVENC's start, the index moved to
// the front of a long copy); one that shows no work for this long is stuck.
inline constexpr DWORD exportStallLimit = 60'000;

// What the worker is given, copied into its thread.
struct ExportJob {
    std::wstring source;
    bool hardware = false;  // try NVENC, and let Media Foundation use hardware encoders
    std::wstring ffmpeg;    // empty when none is chosen
    int32_t from = 0;       // seconds; 0 = from the beginning
    int32_t to = 0;         // seconds of the source; 0 = to the end
    bool copyWhenDone = false;
    // Named before the thread starts, so that the recent list can leave it out meanwhile.
    std::wstring workFile;
    HWND window = nullptr;  // gets exportFinishedMessage
    DWORD stallLimit = exportStallLimit;
};

// The work file for a source, named for this process and this moment.
std::wstring exportWorkFileFor(const std::wstring& source);

struct ExportOutcome {
    std::wstring result;  // the finished copy; empty when there is none
    bool usedNvenc = false;
};
// The worker's work on the calling thread: the encoders in turn into the work file, then the
// move to the first free final name. Whatever fails leaves no work file behind.
ExportOutcome runExport(const ExportJob& job);

// One FFmpeg run. Success is exit code 0 and a copy with its index and data: FFmpeg also exits
// with 0 after writing an empty copy of a range past the end. A run that shows no progress for
// `stallLimit` is ended and has failed.
bool encodeWithFfmpeg(const std::wstring& ffmpeg, const std::wstring& source, const std::wstring& output,
                      int32_t from, int32_t to, bool nvenc, DWORD stallLimit = exportStallLimit);
// Media Foundation's reader and writer, with hardware transforms first when `hardware`, then
// once more without; the output of a failed attempt is deleted.
bool transcodeWithMediaFoundation(const std::wstring& source, const std::wstring& output, int32_t from,
                                  int32_t to, bool hardware);
// Moves the work file to the first of the final names that is free; empty when it cannot.
std::wstring moveToFinalName(const std::wstring& workFile, const ExportNames& names);

// Process-wide export state, user-interface thread. The worker writes exportResult once before
// it posts; onExportFinished reads it after the join.
extern std::wstring exportResult;
extern uint32_t exportClipboardSequence;
// From startExport until onExportFinished: the hint line and the exit refusal look at it.
bool exportRunning();

// What the export needs of the main window, handed in once at its creation.
struct ExportLink {
    std::function<HWND()> mainWindow;      // owns the boxes and the clipboard copy
    std::function<bool()> hardware;        // the "Hardware" setting now
    std::function<std::wstring()> ffmpeg;  // the ffmpeg.exe chosen in the options menu
    std::function<bool()> idle;            // the interface state is Idle
    std::function<void(const std::wstring& path)> setLastSavedFile;
    std::function<void(const std::wstring& title, const std::wstring& text, const std::wstring& file)>
        showNotice;
    std::function<void()> playFallingSound;
    std::function<void()> refreshUi;
};
void connectExport(ExportLink link);

// The gallery's "Сжать и обрезать" and the compressing Telegram copy.
void startExport(const std::wstring& source, int32_t from, int32_t to, bool copyWhenDone);
// The main window's handler of exportFinishedMessage, each parameter reduced to true or false.
void onExportFinished(bool copyWhenDone, bool usedNvenc);
// At shutdown: waits for a running export, whose end is then not reported.
void joinExport();

}  // namespace library
