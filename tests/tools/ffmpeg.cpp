// A test-only ffmpeg.exe. Wine cannot give a Linux program a Windows pipe, so this Windows
// program stands in for the user's FFmpeg: it translates its arguments (X:\ paths to Unix
// paths; h264_nvenc and its options to libx264, for there is no GPU here), listens on
// 127.0.0.1, starts scripts/ffmpeg-relay.sh, which connects back and runs the Linux
// /usr/bin/ffmpeg, and relays its standard input, output and error and the exit code.
// Copied under the name ffprobe.exe it runs /usr/bin/ffprobe the same way.
//
// With VEXA_TEST_FFMPEG_CAPTURE set to a folder it runs no FFmpeg: it writes its command line
// (command-line.txt, UTF-8) and the kinds of its standard handles (stdio.txt) there, copies its
// standard input to stdin.bin, then exits with VEXA_TEST_FFMPEG_EXIT (default 0), or never
// exits when VEXA_TEST_FFMPEG_HANG is set.
//
// With VEXA_TEST_FFMPEG_STALL set to a byte count it runs no FFmpeg either: it reads that much
// of its standard input and then stops reading, as an FFmpeg that lives on but is stuck. With
// VEXA_TEST_FFMPEG_STALL_MS it stops only that long, then reads the rest and exits with 0, as a
// healthy FFmpeg that was busy for a moment.
#include "common/handle.h"
#include "common/wide.h"
#include "common/win32.h"
#include "tests/common/utf8.h"
#include "tests/tools/tool_output.h"

#include <shellapi.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr DWORD connectTimeoutMs = 30'000;
constexpr DWORD pumpEndWaitMs = 10'000;
constexpr int relayFailed = 255;

void complain(const char* text) {
    DWORD written = 0;
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err && err != INVALID_HANDLE_VALUE)
        WriteFile(err, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
}

std::wstring environment(const wchar_t* name) {
    wchar_t value[32768];
    const DWORD length = GetEnvironmentVariableW(name, value, 32768);
    return length > 0 && length < 32768 ? std::wstring(value, length) : std::wstring();
}

bool writeFile(const std::wstring& path, const std::string& bytes) {
    vexa::UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    return file && WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

const char* handleKind(DWORD which) {
    HANDLE h = GetStdHandle(which);
    if (!h || h == INVALID_HANDLE_VALUE) return "none";
    switch (GetFileType(h)) {
    case FILE_TYPE_PIPE:
        return "pipe";
    case FILE_TYPE_CHAR:
        return "char";
    case FILE_TYPE_DISK:
        return "disk";
    default:
        return "unknown";
    }
}

int capture(const std::wstring& folder) {
    writeFile(folder + L"\\command-line.txt", vexa::toUtf8(GetCommandLineW()));
    writeFile(folder + L"\\stdio.txt", std::string("input=") + handleKind(STD_INPUT_HANDLE) +
                                           " output=" + handleKind(STD_OUTPUT_HANDLE) +
                                           " error=" + handleKind(STD_ERROR_HANDLE));
    vexa::UniqueFile copy(
        CreateFileW((folder + L"\\stdin.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    std::vector<char> buffer(1 << 16);
    DWORD got = 0;
    while (in && in != INVALID_HANDLE_VALUE &&
           ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got > 0) {
        DWORD written = 0;
        WriteFile(copy.get(), buffer.data(), got, &written, nullptr);
    }
    copy.reset();
    if (!environment(L"VEXA_TEST_FFMPEG_HANG").empty()) Sleep(INFINITE);
    const std::wstring code = environment(L"VEXA_TEST_FFMPEG_EXIT");
    return code.empty() ? 0 : _wtoi(code.c_str());
}

// Bounded, so that a stuck copy cannot outlive the tests that made it.
constexpr DWORD stallMostMs = 120'000;

int stall(uint64_t bytesBeforeStall, DWORD pauseMs) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    std::vector<char> buffer(1 << 16);
    auto read = [&](uint64_t most) {
        DWORD got = 0;
        const DWORD wanted = static_cast<DWORD>(std::min<uint64_t>(most, buffer.size()));
        return ReadFile(in, buffer.data(), wanted, &got, nullptr) && got > 0 ? got : 0;
    };
    for (uint64_t left = bytesBeforeStall; left > 0;) {
        const DWORD got = read(left);
        if (got == 0) break;
        left -= got;
    }
    if (pauseMs == 0) {
        Sleep(stallMostMs);
        return 1;
    }
    Sleep(pauseMs);
    while (read(buffer.size()) > 0) {
    }
    return 0;
}

// The Linux program this copy stands for, by its own file name.
std::string linuxProgram() {
    wchar_t path[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
    std::wstring name(path, length);
    name = name.substr(name.find_last_of(L"\\/") + 1);
    for (wchar_t& c : name)
        c = static_cast<wchar_t>(towlower(c));
    if (name == L"ffprobe.exe") return "/usr/bin/ffprobe";
    return "/usr/bin/ffmpeg";
}

bool isDrivePath(const std::wstring& text) {
    return text.size() >= 3 && iswalpha(text[0]) && text[1] == L':' && text[2] == L'\\';
}

// NVENC's options as the software encoder knows them.
std::vector<std::string> translateArguments(int argc, wchar_t** argv) {
    std::vector<std::string> out;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        const std::wstring before = i > 1 ? argv[i - 1] : L"";
        if (arg == L"h264_nvenc")
            out.push_back("libx264");
        else if (before == L"-preset" && arg.size() == 2 && arg[0] == L'p' && arg[1] >= L'1' &&
                 arg[1] <= L'7')
            out.push_back("ultrafast");
        else if (before == L"-tune" && (arg == L"ll" || arg == L"ull"))
            out.push_back("zerolatency");
        else if (isDrivePath(arg))
            out.push_back(vexa::unixPathUtf8(arg));
        else
            out.push_back(vexa::toUtf8(arg));
    }
    return out;
}

// The relay script of the source tree this program was built from, as a Unix path.
// Set by the build: __FILE__ can be relative when the compiler runs through a cache.
std::wstring relayScript() {
    return vexa::fromUtf8(SORVINTA_RELAY_SCRIPT);
}

struct Socket {
    SOCKET s = INVALID_SOCKET;
    Socket() = default;
    explicit Socket(SOCKET value) : s(value) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (s != INVALID_SOCKET) closesocket(s);
    }
};

bool sendAll(SOCKET s, const char* bytes, size_t length) {
    while (length > 0) {
        const int sent = send(s, bytes, static_cast<int>(std::min<size_t>(length, 1 << 20)), 0);
        if (sent <= 0) return false;
        bytes += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

SOCKET acceptWithin(SOCKET listener, DWORD milliseconds) {
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(listener, &ready);
    timeval limit{static_cast<long>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000};
    if (select(0, &ready, nullptr, nullptr, &limit) != 1) return INVALID_SOCKET;
    return accept(listener, nullptr, nullptr);
}

struct Pump {
    SOCKET socket;
    HANDLE file;
};

// Our standard input to the relay; the end of input becomes the end of the socket's sending side.
DWORD WINAPI pumpInput(void* context) {
    const Pump& pump = *static_cast<Pump*>(context);
    std::vector<char> buffer(1 << 16);
    DWORD got = 0;
    while (pump.file && pump.file != INVALID_HANDLE_VALUE &&
           ReadFile(pump.file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got > 0) {
        if (!sendAll(pump.socket, buffer.data(), got)) return 0;
    }
    shutdown(pump.socket, SD_SEND);
    return 0;
}

// One of the program's outputs to ours (output that cannot be written is dropped).
DWORD WINAPI pumpOutput(void* context) {
    const Pump& pump = *static_cast<Pump*>(context);
    char buffer[1 << 14];
    int got;
    while ((got = recv(pump.socket, buffer, sizeof buffer, 0)) > 0) {
        DWORD written = 0;
        if (pump.file && pump.file != INVALID_HANDLE_VALUE)
            WriteFile(pump.file, buffer, static_cast<DWORD>(got), &written, nullptr);
    }
    return 0;
}

bool startRelay(unsigned short port, const std::string& program) {
    std::wstring commandLine =
        L"/bin/bash \"" + relayScript() + L"\" " + std::to_wstring(port) + L" " + vexa::fromUtf8(program);
    SECURITY_ATTRIBUTES plain{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    vexa::UniqueFile nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &plain, OPEN_EXISTING, 0, nullptr));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nul.get();
    PROCESS_INFORMATION info{};
    // Wine starts a Unix program as a process of its own and gives us no handle to it.
    if (!CreateProcessW(L"Z:\\bin\\bash", commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return false;
    if (info.hProcess) CloseHandle(info.hProcess);
    if (info.hThread) CloseHandle(info.hThread);
    return true;
}

int bridge(int argc, wchar_t** argv) {
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return relayFailed;
    Socket listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int addressLength = sizeof address;
    if (listener.s == INVALID_SOCKET ||
        bind(listener.s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener.s, 4) != 0 ||
        getsockname(listener.s, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0) {
        complain("ffmpeg bridge: cannot listen on 127.0.0.1\n");
        return relayFailed;
    }
    const std::string program = linuxProgram();
    if (!startRelay(ntohs(address.sin_port), program)) {
        complain("ffmpeg bridge: cannot start the relay\n");
        return relayFailed;
    }
    Socket control(acceptWithin(listener.s, connectTimeoutMs));
    Socket output(acceptWithin(listener.s, connectTimeoutMs));
    Socket error(acceptWithin(listener.s, connectTimeoutMs));
    if (control.s == INVALID_SOCKET || output.s == INVALID_SOCKET || error.s == INVALID_SOCKET) {
        complain("ffmpeg bridge: the relay did not connect\n");
        return relayFailed;
    }

    const std::vector<std::string> arguments = translateArguments(argc, argv);
    std::string header = std::to_string(arguments.size());
    header += '\0';
    for (const std::string& argument : arguments) {
        header += argument;
        header += '\0';
    }
    if (!sendAll(control.s, header.data(), header.size())) return relayFailed;

    Pump input{control.s, GetStdHandle(STD_INPUT_HANDLE)};
    Pump out{output.s, GetStdHandle(STD_OUTPUT_HANDLE)};
    Pump err{error.s, GetStdHandle(STD_ERROR_HANDLE)};
    vexa::UniqueHandle inputThread(CreateThread(nullptr, 0, pumpInput, &input, 0, nullptr));
    vexa::UniqueHandle outThread(CreateThread(nullptr, 0, pumpOutput, &out, 0, nullptr));
    vexa::UniqueHandle errThread(CreateThread(nullptr, 0, pumpOutput, &err, 0, nullptr));
    if (!inputThread || !outThread || !errThread) return relayFailed;

    std::string code;
    char c;
    while (recv(control.s, &c, 1, 0) == 1 && c != '\0')
        code += c;
    if (code.empty()) {
        complain("ffmpeg bridge: the relay ended without an exit code\n");
        return relayFailed;
    }
    HANDLE outputs[2] = {outThread.get(), errThread.get()};
    WaitForMultipleObjects(2, outputs, TRUE, pumpEndWaitMs);
    std::fflush(nullptr);
    // The input thread may still wait for our standard input; the process ends regardless.
    ExitProcess(static_cast<UINT>(std::atoi(code.c_str())));
}

}  // namespace

int wmain() {
    const std::wstring stallBytes = environment(L"VEXA_TEST_FFMPEG_STALL");
    if (!stallBytes.empty())
        return stall(_wtoi64(stallBytes.c_str()), _wtoi(environment(L"VEXA_TEST_FFMPEG_STALL_MS").c_str()));
    const std::wstring captureFolder = environment(L"VEXA_TEST_FFMPEG_CAPTURE");
    if (!captureFolder.empty()) return capture(captureFolder);
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return relayFailed;
    return bridge(argc, argv);
}
