// Recordings whose process is stopped for seconds (SIGSTOP, SIGCONT), as a machine that freezes
// would stall it: picture and sound must still come out the same length.
#include "judge.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

bool haveSoundServer() {
    return std::getenv("PULSE_SERVER") != nullptr;
}

std::string bridge() {
    return judge::hostPathForWine(fs::path(std::getenv("SORVINTA_WIN_BUILD")) / "tests/tools/ffmpeg.exe");
}

// Records with `args`; `afterMs` after the start the recorder is stopped for `stallMs`.
judge::Outcome recordWithStall(const std::string& folderName, std::vector<std::string> args, int afterMs,
                               int stallMs, bool& stalled) {
    const fs::path folder = judge::freshFolder(folderName);
    args.insert(args.end(), {"--folder", judge::windowsPath(folder)});
    stalled = false;
    return judge::runTool("record_screen", args, [&](const std::string& line) {
        if (line.rfind("started", 0) != 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
        const std::vector<pid_t> pids = judge::wineProcesses("record_screen", folderName);
        for (pid_t pid : pids)
            kill(pid, SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
        for (pid_t pid : pids)
            kill(pid, SIGCONT);
        stalled = !pids.empty();
    });
}

double soundSeconds(const fs::path& file) {
    return static_cast<double>(judge::soundSamples(file).size() / 2) / 48'000;
}

int64_t recordedSlots(const judge::Outcome& out, int rate) {
    return (std::atoll(out["recorded"].c_str()) * rate + 5'000'000) / 10'000'000;
}

// Past the split size nothing but the copies of the picture already begun and, where a part
// ends with all of its pictures' sound, at most `soundFrames` of it.
void expectNothingPastTheSplit(const fs::path& part, int64_t splitBytes, int64_t soundFrames = 0) {
    const vexa::AviRead avi = vexa::parseAvi(judge::readFile(part));
    const vexa::AviChunkRead* first = nullptr;
    int64_t soundBytes = 0;
    for (const auto& chunk : avi.chunks) {
        if (chunk.position <= splitBytes) continue;
        if (chunk.id == "01wb") {
            soundBytes += static_cast<int64_t>(chunk.payload.size());
            continue;
        }
        EXPECT_EQ(chunk.id, "00dc") << "at " << chunk.position;
        if (!first) first = &chunk;
        EXPECT_TRUE(chunk.payload == first->payload) << "at " << chunk.position;
    }
    EXPECT_LE(soundBytes, soundFrames * 4) << "sound past the split size";
}

TEST(Stall, AviPictureAndSoundStayTheSameLength) {
    if (!haveSoundServer()) GTEST_SKIP() << "needs the PulseAudio null sink for a sound stream";
    struct Case {
        const char* name;
        int rate;
        int64_t splitBytes;  // 0: no split
    };
    const Case cases[] = {
        {"30 fps", 30, 0},
        // The stall's sound alone crosses the split size: the part must end before the limit.
        {"15 fps, split every 500 kB", 15, 500'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{
            "--test-window", "--quality", "3",       "--rate", std::to_string(c.rate), "--seconds", "9",
            "--mic",         "1",         "--sound", "0"};
        if (c.splitBytes) args.insert(args.end(), {"--split-bytes", std::to_string(c.splitBytes)});
        bool stalled = false;
        const auto out = recordWithStall("stall-avi", args, c.splitBytes ? 300 : 1'500, 5'000, stalled);
        ASSERT_TRUE(stalled) << "the recorder's process was not found";
        ASSERT_EQ(out.exitCode, 0) << out.output;

        const auto parts = judge::filesIn(judge::driveC() / "e2e" / "stall-avi", ".avi");
        ASSERT_FALSE(parts.empty());
        if (c.splitBytes) {
            EXPECT_GE(parts.size(), 2u);
        }
        int64_t frames = 0;
        double sound = 0;
        for (const fs::path& part : parts) {
            SCOPED_TRACE(part.filename().string());
            const judge::Probe p = judge::probe(part);
            frames += p.frames;
            sound += soundSeconds(part);
            if (!c.splitBytes) continue;
            // An AVI part ends with its pictures' sound: one picture's 60 slots and the 200 ms
            // the sound is read behind the pictures at the most.
            expectNothingPastTheSplit(part, c.splitBytes, 9'600 + 60 * 48'000 / c.rate);
        }
        // A 5 s stall is more than 60 slots: some slots are not written, picture and sound alike.
        EXPECT_LT(frames, recordedSlots(out, c.rate) - 10);
        EXPECT_NEAR(static_cast<double>(frames) / c.rate, sound, 1.0 / c.rate);
    }
}

TEST(Stall, ReserveOfAnMp4RecordingStaysTheSameLength) {
    if (!haveSoundServer()) GTEST_SKIP() << "needs the PulseAudio null sink for a sound stream";
    // The finished MP4 cannot be made, so the reserve stays to be judged; 7 s is more than the
    // 8 half seconds a reserve picture may fill.
    for (const int64_t splitBytes : {int64_t{0}, int64_t{500'000}}) {
        SCOPED_TRACE(splitBytes ? "reserve split every 500 kB" : "one reserve file");
        std::vector<std::string> args{"--test-window",
                                      "--quality",
                                      "2",
                                      "--test-media-foundation",
                                      "--sink-writer-fails",
                                      "Finalize",
                                      "--seconds",
                                      "11",
                                      "--mic",
                                      "1",
                                      "--sound",
                                      "0"};
        if (splitBytes) args.insert(args.end(), {"--split-bytes", std::to_string(splitBytes)});
        bool stalled = false;
        const auto out = recordWithStall("stall-reserve", args, splitBytes ? 300 : 1'500, 7'000, stalled);
        ASSERT_TRUE(stalled) << "the recorder's process was not found";
        EXPECT_EQ(out.exitCode, 1) << out.output;
        EXPECT_EQ(out["error"], "Не удалось завершить MP4. Файл может быть повреждён. (0x80004005)"
                                "\\n\\nПроверьте частичную запись в папке сохранения.");
        std::vector<fs::path> reserves;
        for (const fs::path& file : judge::filesIn(judge::driveC() / "e2e" / "stall-reserve", ".avi")) {
            if (file.filename().string().find(" — резерв") != std::string::npos) reserves.push_back(file);
        }
        ASSERT_FALSE(reserves.empty());
        if (splitBytes) {
            EXPECT_GE(reserves.size(), 2u);
        } else {
            EXPECT_EQ(reserves.size(), 1u);
        }
        double picture = 0, sound = 0;
        for (const fs::path& part : reserves) {
            SCOPED_TRACE(part.filename().string());
            const judge::Probe p = judge::probe(part);
            EXPECT_EQ(p.frameRate, "2/1");
            picture += p.frames / 2.0;
            sound += soundSeconds(part);
            if (splitBytes) expectNothingPastTheSplit(part, splitBytes);
        }
        EXPECT_LT(picture, std::atoll(out["recorded"].c_str()) / 1e7 - 2);
        // One reserve picture is half a second.
        EXPECT_NEAR(picture, sound, 0.5);
    }
}

TEST(Stall, NvencPipeStaysTheSameLength) {
    if (!haveSoundServer()) GTEST_SKIP() << "needs the PulseAudio null sink for a sound stream";
    bool stalled = false;
    const auto out = recordWithStall("stall-nvenc",
                                     {"--test-window", "--quality", "1", "--ffmpeg", bridge(), "--seconds",
                                      "9", "--mic", "1", "--sound", "0"},
                                     1'500, 5'000, stalled);
    ASSERT_TRUE(stalled) << "the recorder's process was not found";
    ASSERT_EQ(out.exitCode, 0) << out.output;
    const judge::Probe p = judge::probe(out["unix"]);
    EXPECT_EQ(p.codec, "h264");
    EXPECT_LT(p.frames, recordedSlots(out, 30) - 10);
    // AAC comes in frames of 1024 samples: the encoder may pad the last one.
    EXPECT_NEAR(p.frames / 30.0, soundSeconds(out["unix"]), 1.0 / 30 + 1024.0 / 48'000);
}

}  // namespace
