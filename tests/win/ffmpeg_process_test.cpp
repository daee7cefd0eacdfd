#include "recorder/ffmpeg_process.h"

#include "common/wide.h"
#include "recorder/mix_ring.h"
#include "recorder/mp4_types.h"
#include "recorder/nv12.h"
#include "recorder/output_path.h"
#include "tests/common/utf8.h"
#include "tests/win/avi_read.h"
#include "tests/win/failure_of.h"
#include "tests/win/ffmpeg_bridge.h"
#include "tests/win/temp_folder.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace vexa {
namespace {

using vexa::test::CaptureMode;

constexpr wchar_t nvencStopped[] = L"NVENC остановился. Проверьте драйвер NVIDIA и резервную запись AVI.";

// Makes the bridge read `bytes` of its input and then stop reading: for `pauseMs`, or for good.
class StallMode {
public:
    explicit StallMode(uint64_t bytes, DWORD pauseMs = 0) {
        SetEnvironmentVariableW(L"VEXA_TEST_FFMPEG_STALL", std::to_wstring(bytes).c_str());
        SetEnvironmentVariableW(L"VEXA_TEST_FFMPEG_STALL_MS",
                                pauseMs ? std::to_wstring(pauseMs).c_str() : nullptr);
    }
    StallMode(const StallMode&) = delete;
    StallMode& operator=(const StallMode&) = delete;
    ~StallMode() {
        SetEnvironmentVariableW(L"VEXA_TEST_FFMPEG_STALL", nullptr);
        SetEnvironmentVariableW(L"VEXA_TEST_FFMPEG_STALL_MS", nullptr);
    }
};

UniqueHandle watchProcess(const FfmpegProcess& ffmpeg) {
    UniqueHandle watch;
    DuplicateHandle(GetCurrentProcess(), ffmpeg.process.get(), GetCurrentProcess(), watch.put(), 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    return watch;
}

std::string readText(const std::wstring& path) {
    const std::vector<uint8_t> bytes = readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The child writes its report at start; wait for it rather than for the child's end.
std::string awaitText(const std::wstring& path) {
    for (int i = 0; i < 200 && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(25);
    Sleep(50);
    return readText(path);
}

// True when `value`, a handle of ours, names the same object inside `process` (it was inherited).
bool inheritedInto(HANDLE process, HANDLE event) {
    UniqueHandle copy;
    if (!DuplicateHandle(process, event, GetCurrentProcess(), copy.put(), 0, FALSE, DUPLICATE_SAME_ACCESS))
        return false;
    ResetEvent(event);
    if (!SetEvent(copy.get())) return false;
    const bool same = WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
    ResetEvent(event);
    return same;
}

std::vector<uint8_t> picture(int32_t w, int32_t h, uint8_t seed) {
    const int32_t stride = (w * 3 + 3) & ~3;
    std::vector<uint8_t> bgr(size_t(stride) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w * 3; ++x)
            bgr[size_t(y) * stride + x] = static_cast<uint8_t>(x * 3 + y * 5 + seed * 40);
    std::vector<uint8_t> nv12(nv12Size(w, h));
    toNv12(bgr.data(), nv12.data(), w, h);
    return nv12;
}

TEST(FfmpegLaunch, HandsTheExactCommandLineAndOnlyThePipeAndNul) {
    TempFolder folder;
    CaptureMode capture(folder.path());
    const std::wstring exe = test::bridgeFfmpeg();
    const std::wstring output = folder.file(L"Sorvinta 2025-03-14 21-07-33.partial.mp4");

    // Inheritable, as any handle of the recorder might be; the handle list must keep it out.
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    SetHandleInformation(event.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

    FfmpegProcess ffmpeg;
    ASSERT_TRUE(startFfmpeg(ffmpeg, exe, output, nvencVideoBitRate(1920, 1080), true));
    ASSERT_TRUE(ffmpeg.process);
    ASSERT_TRUE(ffmpeg.pipe);
    EXPECT_EQ(
        awaitText(folder.file(L"command-line.txt")),
        toUtf8(L"\"" + exe +
               L"\" -nostdin -loglevel error -y -f avi -probesize 32 -analyzeduration 0 -i pipe:0 -map 0:v:0 "
               L"-map 0:a:0 -c:a aac -b:a 128k -c:v h264_nvenc -preset p3 -tune ll -bf 0 -b:v 8294400 "
               L"-flush_packets 1 -f mp4 \"" +
               output + L"\""));
    EXPECT_EQ(awaitText(folder.file(L"stdio.txt")), "input=pipe output=char error=char");
    EXPECT_FALSE(inheritedInto(ffmpeg.process.get(), event.get()));
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(ffmpeg.pipe.get(), &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u) << "the write end must stay ours";

    // What the pipe carries arrives unchanged: the header in one piece, then the chunks.
    const std::vector<uint8_t> nv12 = picture(64, 32, 1);
    writePipeHeader(ffmpeg, {64, 32}, 30, true);
    writePipeVideo(ffmpeg, nv12, 3);
    EXPECT_TRUE(finish(ffmpeg, ffmpegEndWait));
    EXPECT_FALSE(ffmpeg.process);
    EXPECT_FALSE(ffmpeg.pipe);
    std::vector<uint8_t> expected = buildPipeStreamHeader(64, 32, 30, true);
    for (int i = 0; i < 3; ++i) {
        const auto header = pipeChunkHeader("00db", static_cast<uint32_t>(nv12.size()));
        expected.insert(expected.end(), header.begin(), header.end());
        expected.insert(expected.end(), nv12.begin(), nv12.end());
    }
    EXPECT_TRUE(readFileBytes(folder.file(L"stdin.bin")) == expected);
}

TEST(FfmpegLaunch, InheritanceCheckSeesAPlainlyInheritedHandle) {
    // The check above means something only if it notices a handle that was inherited.
    TempFolder folder;
    CaptureMode capture(folder.path(), nullptr, true);  // kept alive for the check
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    SetHandleInformation(event.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    const std::wstring exe = test::bridgeFfmpeg();
    std::wstring commandLine = L"\"" + exe + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, &info));
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
    EXPECT_TRUE(inheritedInto(process.get(), event.get()));
    TerminateProcess(process.get(), 0);
    WaitForSingleObject(process.get(), 5'000);
}

TEST(FfmpegLaunch, NonZeroExitHangAndMissingProgramCountAsFailure) {
    TempFolder folder;
    const std::wstring exe = test::bridgeFfmpeg();
    {
        CaptureMode capture(folder.path(), L"3");
        FfmpegProcess ffmpeg;
        ASSERT_TRUE(launch(ffmpeg, exe, L"-f null -"));
        EXPECT_FALSE(finish(ffmpeg, ffmpegEndWait));
    }
    {
        // Still running when the wait ends: terminated with exit code 1.
        CaptureMode capture(folder.path(), nullptr, true);
        FfmpegProcess ffmpeg;
        ASSERT_TRUE(launch(ffmpeg, exe, L"-f null -"));
        UniqueHandle watch;
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), ffmpeg.process.get(), GetCurrentProcess(),
                                    watch.put(), 0, FALSE, DUPLICATE_SAME_ACCESS));
        const ULONGLONG before = GetTickCount64();
        EXPECT_FALSE(finish(ffmpeg, 300));
        EXPECT_LT(GetTickCount64() - before, 5'000u);
        EXPECT_EQ(WaitForSingleObject(watch.get(), 5'000), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeProcess(watch.get(), &code);
        EXPECT_EQ(code, 1u);
    }
    {
        // The real FFmpeg behind the bridge finds no stream on its input and says so by its code.
        FfmpegProcess ffmpeg;
        ASSERT_TRUE(startFfmpeg(ffmpeg, exe, folder.file(L"none.partial.mp4"), 1'200'000, false));
        EXPECT_FALSE(finish(ffmpeg, ffmpegEndWait));
    }
    for (const wchar_t* missing : {L"C:\\nowhere\\ffmpeg.exe", L""}) {
        // The recording falls back to Media Foundation without a message.
        FfmpegProcess ffmpeg;
        EXPECT_FALSE(startFfmpeg(ffmpeg, missing, folder.file(L"x.partial.mp4"), 1'200'000, true));
        EXPECT_FALSE(ffmpeg.process);
        EXPECT_FALSE(ffmpeg.pipe);
        EXPECT_FALSE(finish(ffmpeg, 100));
    }
}

TEST(FfmpegPipe, WritesAfterFfmpegStoppedThrowTheNvencMessage) {
    TempFolder folder;
    FfmpegProcess ffmpeg;
    // An option FFmpeg does not know: it ends at once, without reading its input.
    ASSERT_TRUE(launch(ffmpeg, test::bridgeFfmpeg(), L"-no_such_option_here -i pipe:0 -f null -"));
    const std::vector<uint8_t> nv12 = picture(320, 180, 2);
    const std::wstring message = failureOf([&] {
        writePipeHeader(ffmpeg, {320, 180}, 15, false);
        for (int i = 0; i < 2'000; ++i)
            writePipeVideo(ffmpeg, nv12, 1);
    });
    EXPECT_EQ(message, nvencStopped);
    EXPECT_FALSE(finish(ffmpeg, ffmpegEndWait));

    // Nothing to write to any more.
    EXPECT_EQ(failureOf([&] { writePipeVideo(ffmpeg, nv12, 1); }), nvencStopped);
}

TEST(FfmpegPipe, AStuckFfmpegIsEndedAndTheWriteFailsWithinTheLimit) {
    TempFolder folder;
    StallMode stuck(64 * 1024);
    FfmpegProcess ffmpeg;
    ASSERT_TRUE(startFfmpeg(ffmpeg, test::bridgeFfmpeg(), folder.file(L"x.partial.mp4"), 1'200'000, false));
    const UniqueHandle watch = watchProcess(ffmpeg);
    ASSERT_TRUE(watch);

    // A few pictures fill what FFmpeg read and the pipe's buffer; the next write waits.
    const std::vector<uint8_t> nv12 = picture(320, 180, 3);
    int pictures = 0;
    const ULONGLONG before = GetTickCount64();
    const std::wstring message = failureOf([&] {
        writePipeHeader(ffmpeg, {320, 180}, 15, false);
        for (; pictures < 1'000; ++pictures)
            writePipeVideo(ffmpeg, nv12, 1);
    });
    const ULONGLONG took = GetTickCount64() - before;
    EXPECT_EQ(message, nvencStopped);
    EXPECT_LT(pictures, 10);
    EXPECT_GE(took, pipeStallLimit - 500u) << "ended before the limit";
    EXPECT_LT(took, pipeStallLimit + 3'000u);

    // FFmpeg was ended as a failed run; nothing waits on it any more.
    ASSERT_EQ(WaitForSingleObject(watch.get(), 5'000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(watch.get(), &code);
    EXPECT_EQ(code, 1u);
    const ULONGLONG end = GetTickCount64();
    EXPECT_EQ(failureOf([&] { writePipeVideo(ffmpeg, nv12, 1); }), nvencStopped);
    EXPECT_FALSE(finish(ffmpeg, ffmpegEndWait));
    EXPECT_LT(GetTickCount64() - end, 2'000u);
}

TEST(FfmpegPipe, AnFfmpegBusyForAlmostTheLimitIsWaitedFor) {
    TempFolder folder;
    const DWORD pause = pipeStallLimit - 2'000;
    StallMode busy(64 * 1024, pause);
    FfmpegProcess ffmpeg;
    ASSERT_TRUE(startFfmpeg(ffmpeg, test::bridgeFfmpeg(), folder.file(L"x.partial.mp4"), 1'200'000, false));
    const std::vector<uint8_t> nv12 = picture(320, 180, 4);
    const ULONGLONG before = GetTickCount64();
    const std::wstring message = failureOf([&] {
        writePipeHeader(ffmpeg, {320, 180}, 15, false);
        for (int i = 0; i < 30; ++i)
            writePipeVideo(ffmpeg, nv12, 1);
    });
    EXPECT_EQ(message, L"(no failure)");
    EXPECT_GE(GetTickCount64() - before, pause - 500u) << "the writes never waited";
    EXPECT_TRUE(finish(ffmpeg, ffmpegEndWait));
}

// Sound chunks in the pipe's own framing, as the recording loop sends them.
void writeSound(MixRing& ring, FfmpegProcess& ffmpeg, int64_t targetTime) {
    readSoundBlocks(ring, soundPositionOfTime(targetTime), pipeSoundBlockFrames,
                    [&](const SoundBlock& block) {
                        const std::array<uint8_t, 8> header = pipeSoundChunkHeader(block.frames);
                        writeToPipe(ffmpeg, header.data(), header.size());
                        writeToPipe(ffmpeg, block.samples, block.bytes());
                    });
}

TEST(FfmpegBridge, RecordingThroughThePipeGivesAnMp4FfprobeReads) {
    struct Case {
        bool sound;
        size_t streams;
    };
    for (const Case c : {Case{true, 2}, Case{false, 1}}) {
        SCOPED_TRACE(c.sound ? "with sound" : "silent");
        TempFolder folder;
        const std::wstring output = folder.file(L"Запись 1.partial.mp4");
        const Size size{320, 180};
        const int32_t rate = 15;

        FfmpegProcess ffmpeg;
        ASSERT_TRUE(startFfmpeg(ffmpeg, test::bridgeFfmpeg(), output,
                                nvencVideoBitRate(size.width, size.height), c.sound));
        writePipeHeader(ffmpeg, size, rate, c.sound);
        MixRing ring;
        uint32_t chunks = 0;
        for (int i = 0; i < 10; ++i) {
            const uint32_t copies = i == 4 ? 3 : 1;  // a late picture stands for three slots
            writePipeVideo(ffmpeg, picture(size.width, size.height, static_cast<uint8_t>(i)), copies);
            chunks += copies;
            if (c.sound) writeSound(ring, ffmpeg, slotStart(chunks, rate) - soundLagTime);
        }
        if (c.sound) writeSound(ring, ffmpeg, slotStart(chunks, rate));
        ASSERT_TRUE(finish(ffmpeg, ffmpegEndWait));

        EXPECT_TRUE(isFinishedFile(output));
        const auto streams = test::probeStreams(output);
        ASSERT_EQ(streams.size(), c.streams);
        EXPECT_EQ(streams[0].at("codec_type"), "video");
        EXPECT_EQ(streams[0].at("codec_name"), "h264");
        EXPECT_EQ(streams[0].at("width"), "320");
        EXPECT_EQ(streams[0].at("height"), "180");
        EXPECT_EQ(streams[0].at("nb_read_frames"), std::to_string(chunks));
        if (c.sound) {
            EXPECT_EQ(streams[1].at("codec_type"), "audio");
            EXPECT_EQ(streams[1].at("codec_name"), "aac");
            EXPECT_EQ(streams[1].at("sample_rate"), "48000");
            EXPECT_EQ(streams[1].at("channels"), "2");
        }
    }
}

}  // namespace
}  // namespace vexa
