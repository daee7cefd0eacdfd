#pragma once
// The test-only ffmpeg.exe (tests/tools/ffmpeg.cpp) that forwards to the Linux FFmpeg, and a
// way to run it (or its ffprobe copy) and read what it prints.
#include "common/handle.h"
#include "common/wide.h"
#include "common/win32.h"
#include "tests/win/test_files.h"

#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vexa::test {

// Beside the test executables' folder: build/.../tests/win → build/.../tests/tools.
inline std::wstring bridgeFfmpeg() {
    const std::wstring path = toolPath(L"ffmpeg.exe");
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        throw std::runtime_error("the bridge tests/tools/ffmpeg.exe is not built");
    return path;
}

// The same program under the name ffprobe.exe runs the Linux ffprobe. The copy goes when the
// test program ends.
inline std::wstring bridgeFfprobe() {
    struct Copy {
        std::wstring folder;
        std::wstring path;
        Copy() {
            wchar_t temp[MAX_PATH + 1];
            GetTempPathW(MAX_PATH + 1, temp);
            folder = std::wstring(temp) + L"VexaBridge-" + std::to_wstring(GetCurrentProcessId());
            CreateDirectoryW(folder.c_str(), nullptr);
            path = folder + L"\\ffprobe.exe";
            if (!CopyFileW(bridgeFfmpeg().c_str(), path.c_str(), FALSE))
                throw std::runtime_error("cannot copy the bridge as ffprobe.exe");
        }
        ~Copy() {
            DeleteFileW(path.c_str());
            RemoveDirectoryW(folder.c_str());
        }
    };
    static const Copy copy;
    return copy.path;
}

struct BridgeRun {
    DWORD exitCode = 1;
    std::string output;  // standard output
    std::string errors;  // standard error
};

// Runs `exe` with `arguments` (standard input empty) and waits for it.
inline BridgeRun runBridge(const std::wstring& exe, const std::wstring& arguments,
                           DWORD timeoutMs = 120'000) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    UniqueHandle outRead, outWrite, errRead, errWrite;
    if (!CreatePipe(outRead.put(), outWrite.put(), &inheritable, 0) ||
        !CreatePipe(errRead.put(), errWrite.put(), &inheritable, 0))
        throw std::runtime_error("CreatePipe failed");
    SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead.get(), HANDLE_FLAG_INHERIT, 0);
    UniqueFile nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                               OPEN_EXISTING, 0, nullptr));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul.get();
    startup.hStdOutput = outWrite.get();
    startup.hStdError = errWrite.get();
    std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &info))
        throw std::runtime_error("cannot start the bridge");
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
    outWrite.reset();
    errWrite.reset();

    BridgeRun run;
    auto drain = [](HANDLE from, std::string& into) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0)
            into.append(buffer, got);
    };
    std::thread errors([&] { drain(errRead.get(), run.errors); });
    drain(outRead.get(), run.output);
    errors.join();
    if (WaitForSingleObject(process.get(), timeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(process.get(), 1);
        throw std::runtime_error("the bridge did not end");
    }
    GetExitCodeProcess(process.get(), &run.exitCode);
    return run;
}

// "key=value" lines of ffprobe's default output, one map per section ([STREAM] ... [/STREAM]).
inline std::vector<std::map<std::string, std::string>> probeStreams(const std::wstring& file) {
    const BridgeRun run =
        runBridge(bridgeFfprobe(), L"-v error -count_frames -show_entries "
                                   L"stream=codec_type,codec_name,width,height,nb_read_frames,"
                                   L"sample_rate,channels \"" +
                                       file + L"\"");
    if (run.exitCode != 0) throw std::runtime_error("ffprobe failed: " + run.errors);
    std::vector<std::map<std::string, std::string>> streams;
    size_t at = 0;
    while (at < run.output.size()) {
        size_t end = run.output.find('\n', at);
        if (end == std::string::npos) end = run.output.size();
        std::string line = run.output.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "[STREAM]") {
            streams.emplace_back();
        } else if (!streams.empty() && line.find('=') != std::string::npos) {
            const size_t eq = line.find('=');
            streams.back()[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return streams;
}

// Makes the bridge record how it was started and end as told (an exit code, or hanging) for the
// processes started while it lives.
class CaptureMode {
public:
    explicit CaptureMode(const std::wstring& folder, const wchar_t* exitCode = nullptr, bool hang = false) {
        SetEnvironmentVariableW(L"VEXA_TEST_FFMPEG_CAPTURE", folder.c_str());
        SetEnvironmentVariableW(L"VEXA_TEST_FFMPEG_EXIT", exitCode);
        SetEnvironmentVariableW(L"VEXA_TEST_FFMPEG_HANG", hang ? L"1" : nullptr);
    }
    CaptureMode(const CaptureMode&) = delete;
    CaptureMode& operator=(const CaptureMode&) = delete;
    ~CaptureMode() {
        SetEnvironmentVariableW(L"VEXA_TEST_FFMPEG_CAPTURE", nullptr);
        SetEnvironmentVariableW(L"VEXA_TEST_FFMPEG_EXIT", nullptr);
        SetEnvironmentVariableW(L"VEXA_TEST_FFMPEG_HANG", nullptr);
    }
};

}  // namespace vexa::test
