// One export as the program makes it from the gallery, timed: the worker's own work on this
// thread (hardware on, so NVENC through FFmpeg comes first) with the FFmpeg given, into the work
// file and on to its final name beside the source.
//
//   export_bench SOURCE FFMPEG FROM TO
//
// Prints "export_ms" (wall time of the worker's work), "result" (the copy, as the host sees it,
// empty when the export failed), "used_nvenc", and "linux_arg" lines: the arguments the test
// FFmpeg hands the Linux ffmpeg for the same run (the work file as the output), so that the
// benchmark can time the Linux ffmpeg on the very same command.
#include "common/win32.h"
#include "library/export.h"
#include "library/export_rules.h"
#include "recorder/mp4_types.h"
#include "tests/tools/recordings_tree.h"
#include "tests/tools/tool_output.h"

#include <shellapi.h>

#include <cwchar>
#include <string>

namespace {

bool isDrivePath(const std::wstring& text) {
    return text.size() >= 3 && iswalpha(text[0]) && text[1] == L':' && text[2] == L'\\';
}

// The command line the product starts, split and translated as the test FFmpeg does it: no GPU
// here, so NVENC becomes x264.
void printLinuxArguments(const std::wstring& commandLine) {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(commandLine.c_str(), &count);
    if (!argv) return;
    for (int i = 1; i < count; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"h264_nvenc")
            vexa::say("linux_arg", L"libx264");
        else if (isDrivePath(arg))
            vexa::say("linux_arg", vexa::unixPath(arg));
        else
            vexa::say("linux_arg", arg);
    }
    LocalFree(argv);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 5) {
        vexa::say("error", L"usage: export_bench SOURCE FFMPEG FROM TO");
        return 2;
    }
    library::ExportJob job;
    job.source = argv[1];
    job.ffmpeg = argv[2];
    job.hardware = true;
    job.from = _wtoi(argv[3]);
    job.to = _wtoi(argv[4]);
    job.workFile = library::exportWorkFileFor(job.source);
    printLinuxArguments(vexa::ffmpegCommandLine(
        job.ffmpeg, library::exportFfmpegArguments(job.source, job.workFile, job.from, job.to, true)));

    const double start = vexa::nowMs();
    const library::ExportOutcome outcome = library::runExport(job);
    const double elapsed = vexa::nowMs() - start;
    vexa::say("export_ms", std::to_wstring(static_cast<long long>(elapsed + 0.5)));
    vexa::say("result", outcome.result.empty() ? std::wstring() : vexa::unixPath(outcome.result));
    vexa::say("used_nvenc", outcome.usedNvenc ? L"1" : L"0");
    return outcome.result.empty() ? 1 : 0;
}
