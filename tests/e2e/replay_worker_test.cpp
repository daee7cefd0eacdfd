// The replay buffer's worker under Wine on the real X screen: what a save writes, as ffprobe and
// ffmpeg read it, and how every failure ends the buffer with its message and leaves nothing
// behind, neither a half-written replay nor a sealed segment.
#include "judge.h"
#include "tone_judge.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr int64_t sliceFrames = 4'800;

bool haveSoundServer() {
    return std::getenv("PULSE_SERVER") != nullptr;
}

// The store's sealed segments in the prefix's temporary folder.
std::vector<fs::path> segments() {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& user : fs::directory_iterator(judge::driveC() / "users", error)) {
        for (const auto& entry : fs::directory_iterator(user.path() / "Temp", error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("Vexa-", 0) == 0 && name.size() > 4 &&
                name.compare(name.size() - 4, 4, ".tmp") == 0)
                found.push_back(entry.path());
        }
    }
    return found;
}

// Moving pictures on the whole screen while the buffer runs.
class BusyScreen {
public:
    BusyScreen() : program_(judge::toolExe("busy_screen"), {"--seconds", "120"}) {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));  // its first pictures
    }
    bool started() { return program_.running(); }

private:
    judge::Background program_;
};

struct HarnessRun {
    judge::Outcome out;
    fs::path folder;
};

// The harness on a fresh folder of its own; `onLine` sees its lines as they come.
HarnessRun runHarness(const std::string& name, std::vector<std::string> args,
                      const std::function<void(const std::string&)>& onLine = {}) {
    HarnessRun run;
    run.folder = judge::freshFolder("replay-" + name);
    args.insert(args.end(), {"--folder", judge::windowsPath(run.folder)});
    run.out = judge::runTool("replay_worker", args, onLine);
    return run;
}

int64_t number(const judge::Outcome& out, const std::string& key) {
    return std::atoll(out[key].c_str());
}

// Distinct pictures among the file's video chunks.
size_t distinctPictures(const fs::path& file) {
    const vexa::AviRead avi = vexa::parseAvi(judge::readFile(file));
    std::set<std::vector<uint8_t>> pictures;
    for (const auto& chunk : avi.chunks) {
        if (chunk.id == "00dc") pictures.insert(chunk.payload);
    }
    return pictures.size();
}

TEST(ReplayWorker, SavesTheSlicesItHoldsAsMjpegAtTenFramesPerSecond) {
    BusyScreen busy;
    ASSERT_TRUE(busy.started());
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int width, height;
    };
    const Case cases[] = {
        {"full size", {"--eco", "0"}, 1280, 720},
        {"eco", {"--eco", "1"}, 960, 540},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--seconds", "2.5", "--during-save", "stop"});
        const HarnessRun run = runHarness("mjpeg", args);
        ASSERT_EQ(run.out.exitCode, 0) << run.out.output;
        ASSERT_EQ(run.out["during_save"], "stopped") << run.out.output;
        const fs::path file = run.out["unix_1"];
        ASSERT_TRUE(fs::exists(file)) << run.out.output;

        // Stopped while saving: the file holds exactly what the worker held at its end.
        const int64_t held = number(run.out, "buffered");
        EXPECT_NEAR(held, 25, 2) << "2.5 s of slices; without sound none waits";
        const judge::Probe p = judge::probe(file);
        EXPECT_EQ(p.codec, "mjpeg");
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_EQ(p.frameRate, "10/1");
        EXPECT_EQ(p.frames, held);
        EXPECT_EQ(judge::decodeAll(file), held);
        EXPECT_FALSE(p.hasAudio);
        // The screen moves: nearly every slice has a picture of its own.
        EXPECT_GE(distinctPictures(file), static_cast<size_t>(held * 3 / 4));
        EXPECT_TRUE(segments().empty());
    }
}

TEST(ReplayWorker, KeepsBufferingAfterASaveAndRefusesARequestWhileSaving) {
    BusyScreen busy;
    ASSERT_TRUE(busy.started());
    {
        const HarnessRun run = runHarness("second-save", {"--seconds", "1.5", "--second-save", "1"});
        ASSERT_EQ(run.out.exitCode, 0) << run.out.output;
        const fs::path first = run.out["unix_1"], second = run.out["unix_2"];
        ASSERT_TRUE(fs::exists(first)) << run.out.output;
        ASSERT_TRUE(fs::exists(second)) << run.out.output;
        EXPECT_NE(first, second);
        const judge::Probe a = judge::probe(first), b = judge::probe(second);
        EXPECT_EQ(judge::decodeAll(first), a.frames);
        EXPECT_EQ(judge::decodeAll(second), b.frames);
        // The second holds the first's slices and the second that followed.
        EXPECT_NEAR(b.frames - a.frames, 10 + number(run.out, "save_ms_1") / 100, 3)
            << a.frames << " then " << b.frames;
    }
    {
        const HarnessRun run = runHarness("ask-while-saving", {"--seconds", "1.5", "--during-save", "ask"});
        ASSERT_EQ(run.out.exitCode, 0) << run.out.output;
        EXPECT_EQ(run.out["during_save"], "refused") << run.out.output;
        EXPECT_TRUE(run.out.has("unix_1")) << run.out.output;
        EXPECT_FALSE(run.out.has("path_2")) << run.out.output;
        EXPECT_EQ(judge::filesIn(run.folder, ".avi").size(), 1u);
    }
    EXPECT_TRUE(segments().empty());
}

// The tone fills the replay, and arrived whole wherever the microphone was given it whole.
void expectToneWhole(const std::vector<int16_t>& samples, const std::vector<int16_t>& given) {
    const int64_t toneStart = judge::firstLoudFrame(samples, judge::loudTone);
    const int64_t toneEnd = judge::endOfLoudFrames(samples, judge::loudTone);
    ASSERT_GT(toneStart, 0) << "the tone's start is not in the replay";
    ASSERT_GT(toneEnd - toneStart, 50 * 48'000) << "the tone must fill most of the replay";
    judge::expectToneWhole(samples, toneStart, toneEnd, given);
}

TEST(ReplayWorker, AFullMinuteWithTheMicrophoneHoldsSixHundredSlicesAndTheToneWhole) {
    if (!haveSoundServer()) GTEST_SKIP() << "no sound server";
    const fs::path monitorFile = judge::freshFolder("replay-minute-monitor") / "monitor.raw";
    judge::MonitorCapture monitor(monitorFile);
    ASSERT_TRUE(monitor.started());
    const HarnessRun run =
        runHarness("minute", {"--mic", "1", "--sound", "0", "--tone", "3", "--seconds", "62"});
    const std::vector<int16_t> given = monitor.stop();
    ASSERT_EQ(run.out.exitCode, 0) << run.out.output;
    ASSERT_FALSE(run.out.has("tone")) << "no tone could be played: " << run.out.output;
    const fs::path file = run.out["unix_1"];
    ASSERT_TRUE(fs::exists(file)) << run.out.output;

    const judge::Probe p = judge::probe(file);
    EXPECT_EQ(p.frames, 600);
    EXPECT_EQ(p.audioCodec, "pcm_s16le");
    const std::vector<int16_t> samples = judge::soundSamples(file);
    EXPECT_EQ(static_cast<int64_t>(samples.size() / 2), 600 * sliceFrames);
    expectToneWhole(samples, given);
    EXPECT_TRUE(segments().empty());
}

TEST(ReplayWorker, AStalledWorkerFillsTheGapWithRepeatsAndKeepsSoundAndPictureTheSameLength) {
    if (!haveSoundServer()) GTEST_SKIP() << "no sound server";
    bool stalled = false;
    const HarnessRun run =
        runHarness("stall", {"--mic", "1", "--sound", "0", "--seconds", "5", "--during-save", "stop"},
                   [&](const std::string& line) {
                       if (stalled || line.rfind("slices ", 0) != 0 || std::atoi(line.c_str() + 7) < 10)
                           return;
                       const std::vector<pid_t> pids = judge::wineProcesses("replay_worker", "replay-stall");
                       for (pid_t pid : pids)
                           kill(pid, SIGSTOP);
                       std::this_thread::sleep_for(std::chrono::milliseconds(2'000));
                       for (pid_t pid : pids)
                           kill(pid, SIGCONT);
                       stalled = !pids.empty();
                   });
    ASSERT_TRUE(stalled) << "the harness's process was not found";
    ASSERT_EQ(run.out.exitCode, 0) << run.out.output;
    ASSERT_EQ(run.out["during_save"], "stopped") << run.out.output;
    const fs::path file = run.out["unix_1"];
    const int64_t held = number(run.out, "buffered");
    const judge::Probe p = judge::probe(file);
    EXPECT_EQ(p.frames, held);
    // 5 s of slices less the 300 ms a slice waits for its sound: the stall's slices are there.
    EXPECT_NEAR(held, 47, 3);
    EXPECT_EQ(static_cast<int64_t>(judge::soundSamples(file).size() / 2), held * sliceFrames);
    EXPECT_TRUE(segments().empty());
}

// Flips the first byte of every segment, so that reading back each one's first blob fails.
void tamperWithSegments(bool& tampered) {
    for (const fs::path& segment : segments()) {
        const int fd = open(segment.c_str(), O_RDWR);
        if (fd < 0) continue;
        unsigned char byte = 0;
        if (pread(fd, &byte, 1, 0) == 1) {
            byte ^= 0x5A;
            tampered |= pwrite(fd, &byte, 1, 0) == 1;
        }
        close(fd);
    }
}

TEST(ReplayWorker, AFailureEndsTheBufferWithItsMessageAndLeavesNoReplayAndNoSegment) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;  // the start of errorText
        std::string orMessage;
        bool tamper = false;
        bool dayFolderIsAFile = false;
        int fileLimitKiB = 0;  // ulimit -f for the harness
    };
    const Case cases[] = {
        {"a segment altered on disk",
         {"--seconds", "2"},
         "Не удалось защитить или проверить данные повтора.",
         "",
         true},
        {"today's folder is a file",
         {"--seconds", "1"},
         "Папка за этот день недоступна. Выберите другую папку.",
         "",
         false,
         true},
        // Segments of one repeated picture stay small; the replay of all its copies does not.
        {"a full disk at the save",
         {"--seconds", "3"},
         "Ошибка записи AVI. Проверьте свободное место.",
         "Ошибка позиции в файле AVI.",
         false,
         false,
         96},
        // This Wine refuses loopback capture, as a machine without an output device would.
        {"system sound unavailable",
         {"--sound", "1", "--seconds", "1"},
         "Системный звук недоступен. Проверьте устройство вывода или отключите звук компьютера. (0x88890003)",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = judge::freshFolder("replay-failure");
        if (c.dayFolderIsAFile) std::ofstream(folder / judge::localDate()) << "not a folder";
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--folder", judge::windowsPath(folder)});
        bool tampered = false;
        auto onLine = [&](const std::string& line) {
            if (c.tamper && !tampered && line.rfind("slices ", 0) == 0 && std::atoi(line.c_str() + 7) >= 10)
                tamperWithSegments(tampered);
        };
        judge::Outcome out;
        if (c.fileLimitKiB) {
            // Writes past the limit fail with "disk full" and the process lives on.
            const std::string command =
                "trap '' XFSZ; ulimit -f " + std::to_string(c.fileLimitKiB) + "; exec \"$0\" \"$@\"";
            std::vector<std::string> argv{"sh", "-c", command, std::getenv("SORVINTA_WINE_EXEC"),
                                          judge::toolExe("replay_worker")};
            argv.insert(argv.end(), args.begin(), args.end());
            out = judge::run(argv, onLine);
        } else {
            out = judge::runTool("replay_worker", args, onLine);
        }
        if (c.tamper) {
            ASSERT_TRUE(tampered) << out.output;
        }
        EXPECT_EQ(out.exitCode, 1) << out.output;
        const std::string error = out["error"];
        EXPECT_TRUE(error.substr(0, c.message.size()) == c.message ||
                    (!c.orMessage.empty() && error == c.orMessage))
            << out.output;
        EXPECT_EQ(out["finished"], "1");
        EXPECT_FALSE(out.has("path_1")) << out.output;
        EXPECT_TRUE(judge::filesIn(folder, ".avi").empty());
        EXPECT_TRUE(segments().empty());
    }
}

}  // namespace
