// MP4 recordings under Wine. Wine has no Media Foundation encoders, so the Media Foundation
// path runs with the tests' sink writer (it turns what it is given into a real MP4 with the
// host's FFmpeg), and the NVENC path with the tests' ffmpeg.exe bridge to the host's FFmpeg.
#include "judge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    return files;
}

std::string bridge() {
    return judge::hostPathForWine(fs::path(std::getenv("SORVINTA_WIN_BUILD")) / "tests/tools/ffmpeg.exe");
}

bool haveSoundServer() {
    return std::getenv("PULSE_SERVER") != nullptr;
}

TEST(Mp4Recording, EachEncoderLeavesOnlyTheFinishedMp4) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int rate;
        std::string encoder;
        bool samplePerSlot;  // a late picture repeats as chunks (pipe) or lasts longer (sink writer)
    };
    const Case cases[] = {
        {"Media Foundation", {"--quality", "2", "--test-media-foundation"}, 15, "2", false},
        {"NVENC through FFmpeg", {"--quality", "1", "--ffmpeg", bridge()}, 30, "5", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = judge::freshFolder("mp4");
        std::vector<std::string> args{"--test-window", "--seconds", "3", "--folder",
                                      judge::windowsPath(folder)};
        if (haveSoundServer()) args.insert(args.end(), {"--mic", "1", "--sound", "0"});
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto out = judge::runTool("record_screen", args);
        ASSERT_EQ(out.exitCode, 0) << out.output;
        EXPECT_EQ(out["encoder"], c.encoder);

        const std::regex name(
            R"(C:\\e2e\\mp4\\\d{4}-\d{2}-\d{2}\\Sorvinta \d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2}\.mp4)");
        EXPECT_TRUE(std::regex_match(out["path"], name)) << out["path"];
        // No ".partial.mp4" and no reserve AVI stay behind.
        const auto files = filesIn(folder);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(fs::canonical(files.front()), fs::canonical(out["unix"]));

        const judge::Probe p = judge::probe(files.front());
        EXPECT_EQ(p.codec, "h264");
        EXPECT_EQ(p.width, 1280);
        EXPECT_EQ(p.height, 720);
        const int64_t recorded = std::atoll(out["recorded"].c_str());
        const int64_t slots = (recorded * c.rate + 5'000'000) / 10'000'000;
        if (c.samplePerSlot) {
            EXPECT_EQ(p.frames, slots);
        } else {
            EXPECT_LE(p.frames, slots);
            EXPECT_GE(p.frames, slots * 3 / 4);
        }
        if (haveSoundServer()) {
            EXPECT_EQ(p.audioCodec, "aac");
        }
        const judge::Frame f = judge::frameAt(files.front(), c.rate, 1280, 720);
        ASSERT_FALSE(f.rgb.empty());
        EXPECT_TRUE(judge::near(f.at((320 + 100) * 2 / 3, (180 + 60) * 2 / 3), {255, 0, 0}, 60));
        EXPECT_TRUE(judge::near(f.at((320 + 540) * 2 / 3, (180 + 300) * 2 / 3), {255, 255, 255}, 60));
    }
}

TEST(Mp4Recording, WithoutWindowsEncodersTheFileGoesAndAviIsSuggested) {
    const fs::path folder = judge::freshFolder("mp4-none");
    const auto out = judge::runTool(
        "record_screen", {"--quality", "2", "--seconds", "2", "--folder", judge::windowsPath(folder)});
    EXPECT_EQ(out.exitCode, 1) << out.output;
    EXPECT_EQ(out["error"],
              "Не удалось создать файл MP4. Проверьте папку и компоненты мультимедиа Windows. (0x80070057)"
              "\\n\\nВ меню «Качество» можно выбрать запасной режим AVI.");
    EXPECT_TRUE(filesIn(folder).empty());
}

TEST(Mp4Recording, FfmpegThatCannotStartFallsBackToWindowsSilently) {
    const fs::path folder = judge::freshFolder("nvenc-missing");
    const auto out =
        judge::runTool("record_screen", {"--test-window", "--quality", "1", "--seconds", "2", "--ffmpeg",
                                         "C:\\no\\such\\ffmpeg.exe", "--test-media-foundation", "--folder",
                                         judge::windowsPath(folder)});
    ASSERT_EQ(out.exitCode, 0) << out.output;
    EXPECT_NE(out["encoder"], "5");
    EXPECT_EQ(judge::probe(out["unix"]).codec, "h264");
}

TEST(Mp4Recording, FfmpegFailingAtTheEndKeepsTheReserve) {
    const fs::path folder = judge::freshFolder("nvenc-fails");
    const fs::path capture = judge::freshFolder("nvenc-capture");
    std::vector<std::string> args{"--test-window", "--quality", "1",
                                  "--seconds",     "3",         "--ffmpeg",
                                  bridge(),        "--folder",  judge::windowsPath(folder)};
    // The reserve takes the same sound the pipe does.
    const bool sound = haveSoundServer();
    if (sound) args.insert(args.end(), {"--mic", "1", "--sound", "0"});
    const auto out = judge::runTool(
        "record_screen", args, {},
        {"VEXA_TEST_FFMPEG_CAPTURE=" + judge::windowsPath(capture), "VEXA_TEST_FFMPEG_EXIT=1"});
    EXPECT_EQ(out.exitCode, 1) << out.output;
    EXPECT_EQ(out["error"], "Ошибка NVENC. Проверьте резервное видео AVI в папке за сегодня."
                            "\\n\\nПроверьте частичную запись в папке сохранения.");
    fs::path reserve;
    for (const auto& file : filesIn(folder)) {
        if (file.filename().string().find(" — резерв.avi") != std::string::npos) reserve = file;
    }
    ASSERT_FALSE(reserve.empty()) << "the reserve AVI is gone";
    const judge::Probe p = judge::probe(reserve);
    EXPECT_EQ(p.codec, "mjpeg");
    EXPECT_EQ(p.frameRate, "2/1");
    EXPECT_GE(p.frames, 6);
    const auto avi = vexa::parseAvi(judge::readFile(reserve));
    EXPECT_EQ(avi.flags, 0x110u);
    if (sound) {
        const double seconds = static_cast<double>(judge::soundSamples(reserve).size() / 2) / 48'000;
        EXPECT_NEAR(seconds, std::atoll(out["recorded"].c_str()) / 1e7, 0.01);
    }
}

// FFmpeg that lives on but stops reading after 64 KiB: the pipe fills and a write waits. The
// recording must still end with the NVENC message soon after the stop, keep a playable reserve
// and let the process end.
TEST(Mp4Recording, StuckFfmpegEndsTheRecordingInTimeAndKeepsTheReserve) {
    constexpr auto stallLimit = std::chrono::seconds(8);  // the recorder's limit for one pipe write
    struct Case {
        const char* name;
        const char* height;
    };
    const Case cases[] = {
        {"the first picture waits", "720"},
        {"a few pictures reach FFmpeg first", "180"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = judge::freshFolder("nvenc-stuck");
        std::chrono::steady_clock::time_point started;
        const auto out = judge::runTool("record_screen",
                                        {"--test-window", "--quality", "1", "--height", c.height, "--seconds",
                                         "2", "--kill-after", "40", "--ffmpeg", bridge(), "--folder",
                                         judge::windowsPath(folder)},
                                        [&](const std::string& line) {
                                            if (line.rfind("started ", 0) == 0)
                                                started = std::chrono::steady_clock::now();
                                        },
                                        {"VEXA_TEST_FFMPEG_STALL=65536"});
        const auto ended = std::chrono::steady_clock::now();
        ASSERT_NE(started, std::chrono::steady_clock::time_point{}) << out.output;
        EXPECT_EQ(out.exitCode, 1) << "a process that had to be killed ends with 9\n" << out.output;
        EXPECT_LT(ended - started, stallLimit + std::chrono::seconds(4))
            << "the stop waited on the stuck pipe";
        const std::string stopped = "NVENC остановился. Проверьте драйвер NVIDIA и резервную запись AVI.";
        EXPECT_EQ(out["error"].substr(0, stopped.size()), stopped) << out["error"];

        fs::path reserve;
        for (const auto& file : filesIn(folder)) {
            if (file.filename().string().find(" — резерв.avi") != std::string::npos) reserve = file;
        }
        ASSERT_FALSE(reserve.empty()) << "the reserve AVI is gone";
        EXPECT_EQ(judge::probe(reserve).codec, "mjpeg");
        EXPECT_GE(judge::decodeAll(reserve), 1) << "the reserve does not decode cleanly";
    }
}

}  // namespace
