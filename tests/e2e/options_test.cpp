// The real Sorvinta.exe's options menu (the Settings button): each choice stored at once and seen
// to act, the background photo's dialog and refusal, and the trusted ffmpeg.exe for NVENC tested
// with the tests' ffmpeg.exe, which bridges to the host's FFmpeg or, in its capture mode, fails
// or hangs as told.
#include "judge.h"
#include "program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace sorvinta;

// The menu opened from the Settings button and answered with keys (rows counted without the
// separators; "u" from the bottom, "d" from the top, ">" into a submenu).
judge::Outcome optionsMenu(const std::string& keys, std::vector<std::string> then = {}) {
    std::vector<std::string> steps{"command", "18", "popup", "m", "5000", keys, "sleep", "400"};
    steps.insert(steps.end(), then.begin(), then.end());
    return drive(steps);
}

constexpr const char* ecoRow = "dr";
constexpr const char* darkRow = "ddddr";
// "Индикатор записи" → "Размер" → "Маленький · 80%".
constexpr const char* smallIsland = "ddd>>r";
constexpr const char* photoRow = "dddddr";
constexpr const char* removePhotoRow = "ddddddr";  // only while a photo is loaded
constexpr const char* hardwareRow = "uuuuur";
constexpr const char* nvencRow = "uuuur";
constexpr const char* maskRow = "uur";

constexpr const char* maskQuestion = "Чёрная маска закроет нижние 480 × 360 пикселей справа, включая часть "
                                     "игры. Уведомления в других местах могут остаться видны.";
constexpr const char* nvencQuestion =
    "Для прямого вызова NVENC выберите доверенный ffmpeg.exe с поддержкой h264_nvenc. Программа проверит "
    "кодирование тестового кадра. До выхода из «Sorvinta» FFmpeg будет получать видео и выбранный звук при "
    "записи MP4 и работать при экспорте.";
constexpr const char* nvencFailed =
    "Тест NVENC не пройден. Проверьте драйвер NVIDIA и поддержку h264_nvenc в "
    "FFmpeg. Для MP4 остаётся кодировщик Windows.";
constexpr const char* nvencArguments = "-f lavfi -i color=black:s=640x360:r=15 -frames:v 1 -pix_fmt nv12 "
                                       "-c:v h264_nvenc -preset p3 -tune ll -f null -";

std::string stored(const std::string& name) {
    return drive({"reg-read", "v", name})["v"];
}

// The tests' ffmpeg.exe under its own name in `folder`, as the program's dialog would find it.
std::string placeFfmpeg(const fs::path& folder) {
    const fs::path copy = folder / "ffmpeg.exe";
    fs::copy_file(fs::path(std::getenv("SORVINTA_WIN_BUILD")) / "tests/tools/ffmpeg.exe", copy,
                  fs::copy_options::overwrite_existing);
    return judge::windowsPath(copy);
}

// The test ffmpeg.exe's switches, for the program started while this lives.
class FfmpegSwitches {
public:
    FfmpegSwitches(const std::vector<std::pair<std::string, std::string>>& values) {
        for (const auto& [name, value] : values) {
            setenv(name.c_str(), value.c_str(), 1);
            names_.push_back(name);
        }
    }
    FfmpegSwitches(const FfmpegSwitches&) = delete;
    FfmpegSwitches& operator=(const FfmpegSwitches&) = delete;
    ~FfmpegSwitches() {
        for (const std::string& name : names_)
            unsetenv(name.c_str());
    }

private:
    std::vector<std::string> names_;
};

std::vector<int> pixel(const std::string& label, double x, double y, float factor) {
    return numbers(drive({"client-pixel", label, std::to_string(designToPixels(x, factor)),
                          std::to_string(designToPixels(y, factor))})[label]);
}

// The choices that need no working FFmpeg, in one run; its ffmpeg.exe fails with exit code 1.
TEST(ProgramOptions, EachChoiceIsStoredAtOnceAndActsAndTheRefusalsChangeNothing) {
    const fs::path folder = judge::freshFolder("options");
    const fs::path capture = judge::freshFolder("options-capture");
    recordingSettings(folder);
    const std::string ffmpeg = placeFfmpeg(folder);
    const FfmpegSwitches failing(
        {{"VEXA_TEST_FFMPEG_CAPTURE", judge::windowsPath(capture)}, {"VEXA_TEST_FFMPEG_EXIT", "1"}});
    Program program;
    ASSERT_TRUE(program.ready());
    const float f = expectedFactor(drive({"window", "w"}), "w");
    ASSERT_GT(f, 0);

    // Economy: stored, and the quality row tells it.
    ASSERT_EQ(optionsMenu(ecoRow)["m.found"], "1");
    EXPECT_EQ(stored("Eco"), "dword 1");
    EXPECT_EQ(drive({"buttons", "b"})["b.2.text"], "Качество Эко · AVI · 540p · 15 к/с");

    // The dark theme: stored, and the window repainted in the dark palette.
    const std::vector<int> lightCard = pixel("p", 25, 300, f);
    ASSERT_EQ(lightCard.size(), 3u);
    EXPECT_GT(std::min({lightCard[0], lightCard[1], lightCard[2]}), 240) << "the light card";
    ASSERT_EQ(optionsMenu(darkRow)["m.found"], "1");
    EXPECT_EQ(stored("DarkMode"), "dword 1");
    drive({"sleep", "300"});
    const std::vector<int> darkCard = pixel("p", 25, 300, f);
    ASSERT_EQ(darkCard.size(), 3u);
    EXPECT_TRUE(judge::near({darkCard[0], darkCard[1], darkCard[2]}, {0x1D, 0x21, 0x2C}, 12))
        << darkCard[0] << " " << darkCard[1] << " " << darkCard[2];
    const std::vector<int> background = pixel("p", 6, 300, f);
    ASSERT_EQ(background.size(), 3u);
    EXPECT_LT(std::max({background[0], background[1], background[2]}), 100) << "a dark background";

    // The indicator's small size: stored, and the next recording's indicator has it.
    ASSERT_EQ(optionsMenu(smallIsland)["m.found"], "1");
    EXPECT_EQ(stored("IslandScale"), "dword 80");
    const judge::Outcome recording = drive({"command", "11", "watch-titles", "t", "15000", "●  00:00:01",
                                            "overlay", "i", "VexaIndicator", "3000"});
    ASSERT_EQ(recording["t.reached"], "1") << recording.output;
    ASSERT_EQ(recording["i.found"], "1");
    const std::vector<int> island = numbers(recording["i.rect"]);
    ASSERT_EQ(island.size(), 4u);
    EXPECT_EQ(island[2] - island[0], designToPixels(64 * 80 * f, 1) / 100) << recording["i.rect"];
    EXPECT_EQ(island[3] - island[1], designToPixels(30 * 80 * f, 1) / 100) << recording["i.rect"];
    ASSERT_EQ(drive({"command", "11", "watch-titles", "s", "20000", caption})["s.reached"], "1");

    // The mask asks before it goes on, never before it goes off.
    const judge::Outcome cancelled = optionsMenu(maskRow, {"question", "q", "5000", "2"});
    ASSERT_EQ(cancelled["q.found"], "1");
    EXPECT_EQ(cancelled["q.caption"], caption);
    EXPECT_EQ(cancelled["q.text"], maskQuestion);
    EXPECT_EQ(cancelled["q.buttons"], "1 2") << "OK and Cancel";
    EXPECT_EQ(cancelled["q.owned"], "1");
    EXPECT_EQ(stored("Mask"), "none");
    ASSERT_EQ(optionsMenu(maskRow, {"question", "q", "5000", "1"})["q.found"], "1");
    EXPECT_EQ(stored("Mask"), "dword 1");
    EXPECT_EQ(optionsMenu(maskRow, {"sleep", "500", "boxes", "n"})["n"], "0");
    EXPECT_EQ(stored("Mask"), "dword 0");

    // A photo of 36 megapixels is refused with the warning; a small one is used and stored, then
    // removed.
    const fs::path huge = folder / "огромное.png";
    const fs::path small = folder / "фото.png";
    judge::run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "color=white:s=6000x6000",
                "-frames:v", "1", "-pix_fmt", "monob", huge.string()});
    judge::run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "color=0x3366CC:s=320x200",
                "-frames:v", "1", small.string()});
    ASSERT_TRUE(fs::exists(huge) && fs::exists(small));
    const judge::Outcome refused = optionsMenu(
        photoRow, {"open-file", "d", "10000", judge::windowsPath(huge), "question", "q", "10000", "1"});
    ASSERT_EQ(refused["d.found"], "1");
    EXPECT_EQ(refused["d.filter"], "Фото (*.jpg, *.jpeg, *.png)");
    EXPECT_EQ(refused["d.owned"], "1");
    ASSERT_EQ(refused["q.found"], "1");
    EXPECT_EQ(refused["q.caption"], caption);
    EXPECT_EQ(refused["q.text"], "Выберите фото JPG или PNG до 32 мегапикселей.");
    EXPECT_EQ(stored("Wallpaper"), "none");
    const judge::Outcome used = optionsMenu(
        photoRow, {"open-file", "d", "10000", judge::windowsPath(small), "sleep", "800", "boxes", "n"});
    ASSERT_EQ(used["d.found"], "1");
    EXPECT_EQ(used["n"], "0");
    EXPECT_EQ(stored("Wallpaper"), "text " + judge::windowsPath(small));
    ASSERT_EQ(optionsMenu(removePhotoRow)["m.found"], "1");
    EXPECT_EQ(stored("Wallpaper"), "text ");

    // An ffmpeg.exe that fails the NVENC test: asked, chosen, started as the test command, warned.
    const judge::Outcome nvenc = optionsMenu(nvencRow, {"question", "q", "5000", "1", "open-file", "d",
                                                        "10000", ffmpeg, "question", "w", "20000", "1"});
    ASSERT_EQ(nvenc["q.found"], "1");
    EXPECT_EQ(nvenc["q.text"], nvencQuestion);
    EXPECT_EQ(nvenc["q.buttons"], "1 2");
    ASSERT_EQ(nvenc["d.found"], "1");
    EXPECT_EQ(nvenc["d.filter"], "FFmpeg");
    ASSERT_EQ(nvenc["w.found"], "1");
    EXPECT_EQ(nvenc["w.caption"], caption);
    EXPECT_EQ(nvenc["w.text"], nvencFailed);
    const std::string commandLine = fileText(capture / "command-line.txt");
    EXPECT_NE(commandLine.find(nvencArguments), std::string::npos) << commandLine;
    EXPECT_EQ(stored("Hardware"), "none") << "the test stores nothing";
    EXPECT_EQ(program.exit(), 0);
}

TEST(ProgramOptions, AnFfmpegThatPassesTheTestRecordsTheNextMp4UntilHardwareGoesOff) {
    const fs::path folder = judge::freshFolder("options-nvenc");
    recordingSettings(folder);
    drive({"reg-dword", "Quality", "2"});  // MP4, 720p, 15 frames per second
    const std::string ffmpeg = placeFfmpeg(judge::freshFolder("options-nvenc-bin"));
    Program program;
    ASSERT_TRUE(program.ready());
    // The test's run holds the window until the frame is encoded.
    const judge::Outcome chosen =
        optionsMenu(nvencRow, {"question", "q", "5000", "1", "open-file", "d", "10000", ffmpeg, "sleep",
                               "500", "responds", "r", "20000", "boxes", "n"});
    ASSERT_EQ(chosen["d.found"], "1");
    ASSERT_EQ(chosen["r"], "1");
    ASSERT_EQ(chosen["n"], "0") << "passed without a warning";

    const judge::Outcome recorded =
        drive({"command", "11", "watch-titles", "t", "20000", "●  00:00:02  ·  NVIDIA NVENC", "command", "11",
               "watch-titles", "s", "20000", caption});
    ASSERT_EQ(recorded["t.reached"], "1") << recorded.output;
    ASSERT_EQ(recorded["s.reached"], "1");
    const std::vector<fs::path> files = judge::filesIn(folder, ".mp4");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string().find(".partial"), std::string::npos) << files[0];
    const judge::Probe probe = judge::probe(files[0]);
    EXPECT_EQ(probe.codec, "h264");
    EXPECT_EQ(probe.height, 720);
    EXPECT_GE(probe.frames, 20);
    EXPECT_TRUE(judge::filesIn(folder, ".avi").empty()) << "the reserve goes with success";

    // Hardware encoding off forgets the chosen program: choosing NVENC asks from the start again.
    ASSERT_EQ(optionsMenu(hardwareRow)["m.found"], "1");
    EXPECT_EQ(stored("Hardware"), "dword 0");
    const judge::Outcome again = optionsMenu(nvencRow, {"question", "q", "5000", "2"});
    EXPECT_EQ(again["q.found"], "1");
    EXPECT_EQ(again["q.text"], nvencQuestion);
    EXPECT_EQ(program.exit(), 0);
}

// The one slow judge: the program waits its full ten seconds.
TEST(ProgramOptions, AnFfmpegThatHangsIsKilledAfterTenSecondsAndWarnedAbout) {
    const fs::path folder = judge::freshFolder("options-hang");
    const fs::path capture = judge::freshFolder("options-hang-capture");
    drive({"reg-clear"});
    const std::string ffmpeg = placeFfmpeg(folder);
    const FfmpegSwitches hanging(
        {{"VEXA_TEST_FFMPEG_CAPTURE", judge::windowsPath(capture)}, {"VEXA_TEST_FFMPEG_HANG", "1"}});
    Program program;
    ASSERT_TRUE(program.ready());
    const judge::Outcome chosen =
        optionsMenu(nvencRow, {"question", "q", "5000", "1", "open-file", "d", "10000", ffmpeg});
    ASSERT_EQ(chosen["d.found"], "1");
    const auto start = std::chrono::steady_clock::now();
    bool started = false;
    for (int i = 0; i < 30 && !(started = !judge::wineProcesses("ffmpeg", "options-hang").empty()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(started) << "the test's ffmpeg.exe runs";
    const judge::Outcome warned = drive({"question", "w", "40000", "1"});
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    ASSERT_EQ(warned["w.found"], "1");
    EXPECT_EQ(warned["w.text"], nvencFailed);
    EXPECT_GE(waited, 9'000);
    EXPECT_LT(waited, 30'000);
    // Termination is asynchronous: the process may take a moment to leave the list.
    bool killed = false;
    for (int i = 0; i < 30 && !(killed = judge::wineProcesses("ffmpeg", "options-hang").empty()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(killed);
    EXPECT_EQ(program.exit(), 0);
}

}  // namespace
