// The real Sorvinta.exe under Wine, driven from outside by tests/tools/app_driver the way the
// user's clicks and the system's messages reach it, and judged by what its window shows, what
// it leaves in the registry and the files it writes.
#include "judge.h"
#include "program.h"
#include "tests/common/avi_parse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <thread>

namespace fs = std::filesystem;

namespace {

using namespace sorvinta;

void resetSettings() {
    drive({"reg-clear"});
}

// The registry as the program left it, one value per name.
std::map<std::string, std::string> readSettings(const std::vector<std::string>& names) {
    std::vector<std::string> steps;
    for (const auto& name : names)
        steps.insert(steps.end(), {"reg-read", name, name});
    const judge::Outcome out = drive(steps);
    std::map<std::string, std::string> values;
    for (const auto& name : names)
        values[name] = out[name];
    return values;
}

std::string videosFolder() {
    return drive({"known-folders"})["videos"];
}

// The screen's pixels of one rectangle, as RGB.
judge::Frame grabScreen(int x, int y, int width, int height, const fs::path& savedAs) {
    const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "+" +
                                 std::to_string(x) + "+" + std::to_string(y);
    judge::run({"import", "-window", "root", "-crop", geometry, "+repage", savedAs.string()});
    judge::Frame frame;
    const std::string command = "convert '" + savedAs.string() + "' -depth 8 rgb:-";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return frame;
    frame.rgb.resize(static_cast<size_t>(width) * height * 3);
    const size_t got = std::fread(frame.rgb.data(), 1, frame.rgb.size(), pipe);
    pclose(pipe);
    if (got != frame.rgb.size()) frame.rgb.clear();
    frame.width = width;
    frame.height = height;
    return frame;
}

const std::regex recordingTitle(
    "●  00:00:0[1-9]  ·  MJPEG · CPU  ·  15 к/с  ·  (— МБ|[0-9]+ КБ|[0-9]+\\.[0-9] МБ)  —  Sorvinta");

// The distinct titles a watch saw, in order.
std::vector<std::string> titles(const judge::Outcome& out, const std::string& label) {
    std::vector<std::string> seen;
    const int count = std::atoi(out[label + ".count"].c_str());
    for (int i = 0; i < count; ++i)
        seen.push_back(out[label + "." + std::to_string(i)]);
    return seen;
}

std::string shownButtons(const judge::Outcome& out, const std::string& label) {
    std::string ids;
    for (int id = 1; id <= 19; ++id)
        if (out[label + "." + std::to_string(id) + ".shown"] == "1") ids += std::to_string(id) + " ";
    return ids;
}

// ---- the window -------------------------------------------------------------------------------

TEST(ProgramWindow, AppearsCentredWithTheCaptionTheScaledLayoutAndItsPaint) {
    resetSettings();
    Program program;
    ASSERT_TRUE(program.ready());
    const judge::Outcome out = drive({"window", "w", "buttons", "b"});
    EXPECT_EQ(out["w.caption"], caption);
    EXPECT_EQ(out["w.visible"], "1");
    EXPECT_EQ(out["w.minimised"], "0");

    const float f = expectedFactor(out, "w");
    ASSERT_GT(f, 0);
    EXPECT_EQ(numbers(out["w.client"]), (std::vector<int>{designToPixels(466, f), designToPixels(684, f)}));
    const std::vector<int> rect = numbers(out["w.rect"]);
    const std::vector<int> work = numbers(out["w.work"]);
    ASSERT_EQ(rect.size(), 4u);
    EXPECT_EQ(rect[0], (work[0] + work[2] - (rect[2] - rect[0])) / 2);
    EXPECT_EQ(rect[1], (work[1] + work[3] - (rect[3] - rect[1])) / 2);

    // Caption, system menu, minimise box, clipped children; no sizing border, no maximise box.
    const long style = std::atol(out["w.style"].c_str());
    EXPECT_EQ(style & 0x00C00000L, 0x00C00000L);  // WS_CAPTION
    EXPECT_TRUE(style & 0x00080000L);             // WS_SYSMENU
    EXPECT_TRUE(style & 0x00020000L);             // WS_MINIMIZEBOX
    EXPECT_TRUE(style & 0x02000000L);             // WS_CLIPCHILDREN
    EXPECT_FALSE(style & 0x00040000L);            // WS_THICKFRAME
    EXPECT_FALSE(style & 0x00010000L);            // WS_MAXIMIZEBOX

    // Idle and nothing saved yet: everything pressable, "Открыть видео" away.
    EXPECT_EQ(enabledButtons(out, "b"), "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 ");
    EXPECT_EQ(shownButtons(out, "b"), "1 2 3 4 5 6 7 8 9 10 11 12 14 15 16 17 18 19 ");
    EXPECT_EQ(numbers(out["b.11.place"]), (std::vector<int>{designToPixels(20, f), designToPixels(534, f),
                                                            designToPixels(268, f), designToPixels(46, f)}));
    EXPECT_EQ(numbers(out["b.12.place"]), (std::vector<int>{designToPixels(298, f), designToPixels(534, f),
                                                            designToPixels(148, f), designToPixels(46, f)}));
    EXPECT_EQ(out["b.11.text"], "Начать запись");
    EXPECT_EQ(out["b.14.text"], "Выйти");
    EXPECT_EQ(out["b.19.text"].rfind("Быстрая панель    ", 0), 0u) << out["b.19.text"];

    // The client area as painted: frame offsets from the outer and client sizes.
    const std::vector<int> client = numbers(out["w.client"]);
    const int border = (rect[2] - rect[0] - client[0]) / 2;
    const int clientLeft = rect[0] + border;
    const int clientTop = rect[3] - border - client[1];
    const fs::path shot = judge::driveC() / "e2e" / "main-window.png";
    fs::create_directories(shot.parent_path());
    const judge::Frame picture = grabScreen(clientLeft, clientTop, client[0], client[1], shot);
    ASSERT_FALSE(picture.rgb.empty());
    auto at = [&](double x, double y) { return picture.at(designToPixels(x, f), designToPixels(y, f)); };
    const judge::Frame::Rgb header = at(30, 30);
    EXPECT_LT(header.r, 100);
    EXPECT_LT(header.g, 100);
    EXPECT_TRUE(judge::near(at(48, 43), {0x34, 0xEE, 0x96}, 60)) << "idle state dot";
    EXPECT_TRUE(judge::near(at(25, 300), {255, 255, 255}, 8)) << "settings card";
    const judge::Frame::Rgb background = at(6, 300);
    EXPECT_GT(std::min({background.r, background.g, background.b}), 200) << "light background";
    const judge::Frame::Rgb mainButton = at(60, 545);
    EXPECT_GT(mainButton.r, 200);
    EXPECT_LT(mainButton.g, 110);
    std::printf("screenshot %s\n", shot.c_str());

    EXPECT_EQ(program.exit(), 0);
}

// Wine's screen DPI for the programs started while it lives; the prefix gets its own back.
struct ScreenDpi {
    explicit ScreenDpi(int dpi) {
        judge::run({"env", "WINEDEBUG=-all", "wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v",
                    "LogPixels", "/t", "REG_DWORD", "/d", std::to_string(dpi), "/f"});
    }
    ~ScreenDpi() {
        judge::run({"env", "WINEDEBUG=-all", "wine", "reg", "delete", "HKCU\\Control Panel\\Desktop", "/v",
                    "LogPixels", "/f"});
    }
};

TEST(ProgramWindow, FollowsTheSystemDpiWithinTheWorkArea) {
    resetSettings();
    judge::Outcome out;
    {
        const ScreenDpi dpi(144);
        Program program;
        ASSERT_TRUE(program.ready());
        out = drive({"window", "w", "buttons", "b"});
        EXPECT_EQ(program.exit(), 0);
    }
    ASSERT_EQ(out["w.dpi"], "144");
    const float f = expectedFactor(out, "w");
    // 1.5 asked for, the work area's height allows less.
    EXPECT_LT(f, 1.5f);
    EXPECT_GT(f, 1.0f);
    EXPECT_EQ(numbers(out["w.client"]), (std::vector<int>{designToPixels(466, f), designToPixels(684, f)}));
    EXPECT_EQ(numbers(out["b.10.place"]), (std::vector<int>{designToPixels(239, f), designToPixels(474, f),
                                                            designToPixels(207, f), designToPixels(48, f)}));
}

// ---- settings ---------------------------------------------------------------------------------

TEST(ProgramSettings, AnEmptyRegistryGivesTheDefaultsAndExitWritesThem) {
    resetSettings();
    Program program;
    ASSERT_TRUE(program.ready());
    const judge::Outcome out = drive({"buttons", "b"});
    EXPECT_EQ(out["b.1.text"].rfind("Экран Основной  ·  ", 0), 0u) << out["b.1.text"];
    EXPECT_EQ(out["b.2.text"], "Качество MP4  ·  1080p  ·  30 к/с");
    EXPECT_EQ(out["b.3.text"], "Звук компьютера Вкл.");
    EXPECT_EQ(out["b.4.text"], "Микрофон Выкл.");
    EXPECT_EQ(out["b.5.text"], "Показывать курсор Вкл.");
    EXPECT_EQ(out["b.9.text"], "Старт \\");
    EXPECT_EQ(out["b.10.text"], "Стоп \\");
    // Nothing is stored while the program runs.
    EXPECT_EQ(readSettings({"Sound"})["Sound"], "none");
    ASSERT_EQ(program.exit(), 0);

    const auto stored = readSettings(
        {"Sound", "Mic", "Cursor", "Quality", "AutoUpdateCheck", "KeySounds", "Monitor", "Videos", "Eco"});
    EXPECT_EQ(stored.at("Sound"), "dword 1");
    EXPECT_EQ(stored.at("Mic"), "dword 0");
    EXPECT_EQ(stored.at("Cursor"), "dword 1");
    EXPECT_EQ(stored.at("Quality"), "dword 0");
    EXPECT_EQ(stored.at("AutoUpdateCheck"), "dword 1");
    EXPECT_EQ(stored.at("KeySounds"), "dword 1");
    EXPECT_EQ(stored.at("Monitor").rfind("text \\\\.\\", 0), 0u) << stored.at("Monitor");
    // The folder found at start is not written back; options are not the window's to write.
    EXPECT_EQ(stored.at("Videos"), "none");
    EXPECT_EQ(stored.at("Eco"), "none");
}

void wineRegAdd(const std::string& name, const std::string& type, const std::string& data) {
    judge::run({"env", "WINEDEBUG=-all", "wine", "reg", "add", "HKCU\\Software\\Vexa", "/v", name, "/t", type,
                "/d", data, "/f"});
}

TEST(ProgramSettings, StoredValuesAreReadWithTheirRangeRules) {
    struct Case {
        const char* name;
        std::vector<std::array<std::string, 3>> values;  // name, type, data
        std::map<int, std::string> texts;
    };
    const Case cases[] = {
        {"out of range, wrong type, unknown monitor",
         {{"Quality", "REG_DWORD", "9"},
          {"Sound", "REG_DWORD", "0"},
          {"Mic", "REG_DWORD", "7"},
          {"Cursor", "REG_SZ", "0"},
          {"Monitor", "REG_SZ", "\\\\.\\DISPLAY9"}},
         {{1, "Экран Основной  ·  "},
          {2, "Качество MP4  ·  1080p  ·  30 к/с"},
          {3, "Звук компьютера Выкл."},
          {4, "Микрофон Вкл."},
          {5, "Показывать курсор Вкл."}}},
        {"economy over an AVI preset",
         {{"Quality", "REG_DWORD", "3"}, {"Eco", "REG_DWORD", "1"}},
         {{2, "Качество Эко · AVI · 540p · 15 к/с"}}},
        {"a preset in range",
         {{"Quality", "REG_DWORD", "2"}, {"Cursor", "REG_DWORD", "0"}},
         {{2, "Качество MP4  ·  720p  ·  15 к/с"}, {5, "Показывать курсор Выкл."}}},
    };
    for (const Case& c : cases) {
        resetSettings();
        for (const auto& [name, type, data] : c.values)
            wineRegAdd(name, type, data);
        Program program;
        ASSERT_TRUE(program.ready()) << c.name;
        const judge::Outcome out = drive({"buttons", "b"});
        for (const auto& [id, text] : c.texts) {
            const std::string shown = out["b." + std::to_string(id) + ".text"];
            EXPECT_EQ(shown.substr(0, text.size()), text) << c.name << ": " << shown;
        }
        EXPECT_EQ(program.exit(), 0) << c.name;
    }
}

TEST(ProgramSettings, WindowChangesReachTheRegistryOnlyAtExit) {
    resetSettings();
    Program program;
    ASSERT_TRUE(program.ready());
    // Sound off, microphone on, cursor off, third quality preset from the menu.
    const judge::Outcome out = drive(
        {"command", "3",        "command", "4",       "command",  "5",       "command", "2",        "popup",
         "menu",    "3000",     "dddr",    "sleep",   "400",      "buttons", "b",       "reg-read", "sound",
         "Sound",   "reg-read", "quality", "Quality", "reg-read", "monitor", "Monitor"});
    EXPECT_EQ(out["menu.found"], "1");
    EXPECT_EQ(out["b.2.text"], "Качество MP4  ·  720p  ·  15 к/с");
    EXPECT_EQ(out["b.3.text"], "Звук компьютера Выкл.");
    EXPECT_EQ(out["b.4.text"], "Микрофон Вкл.");
    EXPECT_EQ(out["b.5.text"], "Показывать курсор Выкл.");
    EXPECT_EQ(out["sound"], "none");
    EXPECT_EQ(out["quality"], "none");
    EXPECT_EQ(out["monitor"], "none");
    ASSERT_EQ(program.exit(), 0);
    const auto stored = readSettings({"Sound", "Mic", "Cursor", "Quality"});
    EXPECT_EQ(stored.at("Sound"), "dword 0");
    EXPECT_EQ(stored.at("Mic"), "dword 1");
    EXPECT_EQ(stored.at("Cursor"), "dword 0");
    EXPECT_EQ(stored.at("Quality"), "dword 2");
}

// ---- recordings folder ------------------------------------------------------------------------

std::string folderRowOf(const std::vector<std::string>& setup) {
    std::vector<std::string> steps{"reg-clear"};
    steps.insert(steps.end(), setup.begin(), setup.end());
    drive(steps);
    Program program;
    if (!program.ready()) return "(no window)";
    const std::string row = drive({"buttons", "b"})["b.7.text"];
    program.exit();
    return row;
}

TEST(ProgramFolder, StoredFolderOrTheVideosDefaultWithTheLegacyRule) {
    const std::string videos = videosFolder();
    ASSERT_FALSE(videos.empty());
    const fs::path hostVideos = windowsToHost(videos);
    ASSERT_FALSE(hostVideos.empty());
    fs::remove_all(hostVideos / "Векса");
    const fs::path chosen = judge::freshFolder("app-chosen");

    EXPECT_EQ(folderRowOf({"reg-text", "Videos", judge::windowsPath(chosen)}),
              "Открыть папку " + judge::windowsPath(chosen));
    const std::string fallback = "Открыть папку " + videos + "\\Sorvinta";
    EXPECT_EQ(folderRowOf({"reg-text", "Videos", "e2e\\app-chosen"}), fallback) << "relative";
    EXPECT_EQ(folderRowOf({"reg-text", "Videos", "C:\\e2e\\app-missing-folder"}), fallback)
        << "no such folder";
    EXPECT_EQ(folderRowOf({}), fallback) << "not stored";
    EXPECT_TRUE(fs::is_directory(hostVideos / "Sorvinta"));

    // The folder of the earlier name goes on being used while the new one does not exist.
    const bool hadNew = fs::exists(hostVideos / "Sorvinta");
    const fs::path keep = hostVideos / "Sorvinta.kept";
    fs::remove_all(keep);
    if (hadNew) fs::rename(hostVideos / "Sorvinta", keep);
    fs::create_directories(hostVideos / "Векса");
    EXPECT_EQ(folderRowOf({}), "Открыть папку " + videos + "\\Векса");
    EXPECT_FALSE(fs::exists(hostVideos / "Sorvinta"));
    fs::remove_all(hostVideos / "Векса");
    if (hadNew) fs::rename(keep, hostVideos / "Sorvinta");
}

TEST(ProgramFolder, TheFolderDialogChoosesAndStoresAtOnce) {
    resetSettings();
    const fs::path picked = judge::freshFolder("app-picked");
    Program program;
    ASSERT_TRUE(program.ready());
    const std::string before = drive({"buttons", "b"})["b.7.text"];
    const judge::Outcome cancelled = drive({"command", "8", "folder-dialog", "d", "10000", "", "sleep", "300",
                                            "buttons", "b", "reg-read", "v", "Videos"});
    EXPECT_EQ(cancelled["d.found"], "1");
    EXPECT_EQ(cancelled["d.title"], "Папка для записей");
    EXPECT_EQ(cancelled["b.7.text"], before);
    EXPECT_EQ(cancelled["v"], "none");

    const judge::Outcome chosen =
        drive({"command", "8", "folder-dialog", "d", "10000", judge::windowsPath(picked), "sleep", "600",
               "buttons", "b", "reg-read", "v", "Videos"});
    EXPECT_EQ(chosen["b.7.text"], "Открыть папку " + judge::windowsPath(picked));
    EXPECT_EQ(chosen["v"], "text " + judge::windowsPath(picked));
    EXPECT_EQ(program.exit(), 0);
}

// ---- recording --------------------------------------------------------------------------------

// MJPEG AVI at 15 frames per second without system sound, which Wine cannot capture; the
// adaptive halving (to "7,5 к/с") is off so that a busy machine keeps the rate.
TEST(ProgramRecording, StartHidesTheWindowRecordsAndTheStopSavesTheFile) {
    const fs::path folder = judge::freshFolder("app-recording");
    recordingSettings(folder);
    Program program;
    ASSERT_TRUE(program.ready());
    const judge::Outcome started =
        drive({"command", "11", "watch-titles", "t", "15000", "●  00:00:02", "buttons", "r", "window", "w"});
    ASSERT_EQ(started["t.reached"], "1") << started.output;
    const std::vector<std::string> seen = titles(started, "t");
    ASSERT_GE(seen.size(), 3u);
    EXPECT_NE(std::find(seen.begin(), seen.end(), "Подготовка…   00:00:00  —  Sorvinta"), seen.end());
    int everySecond = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        if (seen[i] == caption) continue;  // the click not yet handled
        // Out of sight from the start: hidden, as the notification icon keeps the program.
        EXPECT_EQ(started["t." + std::to_string(i) + ".visible"], "0") << seen[i];
        if (seen[i].rfind("●", 0) == 0) {
            EXPECT_TRUE(std::regex_match(seen[i], recordingTitle)) << seen[i];
            ++everySecond;
        }
    }
    EXPECT_GE(everySecond, 2);
    // Only the main button, exit and the quick panel while recording; the row has one button.
    EXPECT_EQ(enabledButtons(started, "r"), "11 14 19 ");
    EXPECT_EQ(shownButtons(started, "r"), "1 2 3 4 5 6 7 8 9 10 11 14 15 16 17 18 19 ");
    EXPECT_EQ(started["r.11.text"], "Остановить запись");
    EXPECT_EQ(started["r.14.text"], "Сохранить и выйти");
    const float f = expectedFactor(drive({"window", "x"}), "x");
    EXPECT_EQ(numbers(started["r.11.place"])[2], designToPixels(426, f));

    const judge::Outcome stopped = drive({"command-sync", "11", "saving", "watch-titles", "s", "20000",
                                          caption, "sleep", "200", "buttons", "i", "window", "w"});
    // Saving a short AVI takes milliseconds: on a loaded machine it can be over before the
    // title is read, but never anything else.
    const std::string afterStop = stopped["saving"];
    EXPECT_TRUE(std::regex_match(afterStop, std::regex("Сохранение…   00:00:0[2-9]  —  Sorvinta")) ||
                afterStop == caption)
        << afterStop;
    ASSERT_EQ(stopped["s.reached"], "1") << stopped.output;
    // Saved: the window is back, idle, with the saved file's button beside a narrower main button.
    EXPECT_EQ(stopped["w.caption"], caption);
    EXPECT_EQ(stopped["w.minimised"], "0");
    EXPECT_EQ(stopped["w.visible"], "1");
    EXPECT_EQ(stopped["i.11.text"], "Начать запись");
    EXPECT_EQ(stopped["i.13.shown"], "1");
    EXPECT_EQ(numbers(stopped["i.11.place"])[2], designToPixels(210, f));
    EXPECT_EQ(numbers(stopped["i.12.place"])[0], designToPixels(240, f));
    EXPECT_EQ(enabledButtons(stopped, "i"), "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 ");

    const std::vector<fs::path> files = judge::filesIn(folder / judge::localDate(), ".avi");
    ASSERT_EQ(files.size(), 1u);
    const vexa::AviRead avi = vexa::parseAvi(judge::readFile(files[0]));
    EXPECT_TRUE(avi.hasIndex);
    EXPECT_EQ(avi.index.size(), avi.chunks.size());
    EXPECT_GE(avi.totalFrames, 20u);
    EXPECT_EQ(judge::probe(files[0]).codec, "mjpeg");
    EXPECT_EQ(program.exit(), 0);
}

TEST(ProgramRecording, ARecorderErrorIsShownInABoxAndTheWindowComesBack) {
    const fs::path folder = judge::freshFolder("app-error");
    // A file where today's folder should go: the recorder cannot file the recording.
    std::ofstream(folder / judge::localDate()) << "x";
    recordingSettings(folder);
    Program program;
    ASSERT_TRUE(program.ready());
    const judge::Outcome out =
        drive({"command", "11", "box", "b", "20000", "sleep", "300", "window", "w", "buttons", "i"});
    ASSERT_EQ(out["b.found"], "1");
    EXPECT_EQ(out["b.caption"], caption);
    EXPECT_EQ(out["b.text"], "Папка за этот день недоступна. Выберите другую папку.");
    EXPECT_EQ(out["b.owned"], "1");
    EXPECT_EQ(out["w.caption"], caption);
    EXPECT_EQ(out["w.minimised"], "0");
    // Nothing was kept: no "Открыть видео".
    EXPECT_EQ(out["i.13.shown"], "0");
    EXPECT_EQ(program.exit(), 0);
}

TEST(ProgramRecording, ExitDuringARecordingSavesTheFileAndEndsTheProgram) {
    const fs::path folder = judge::freshFolder("app-exit");
    recordingSettings(folder);
    Program program;
    ASSERT_TRUE(program.ready());
    const judge::Outcome out =
        drive({"command", "11", "watch-titles", "t", "15000", "●  00:00:01", "command-sync", "14", "saving"});
    ASSERT_EQ(out["t.reached"], "1");
    // The title is read after the command returned: a short AVI may be saved, and the window on its
    // way out, by then.
    EXPECT_TRUE(out["saving"].rfind("Сохранение…", 0) == 0 || out["saving"] == caption ||
                out["saving"].empty())
        << out["saving"];
    EXPECT_EQ(program.process().wait(20'000), 0);
    const std::vector<fs::path> files = judge::filesIn(folder, ".avi");
    ASSERT_EQ(files.size(), 1u);
    const vexa::AviRead avi = vexa::parseAvi(judge::readFile(files[0]));
    EXPECT_TRUE(avi.hasIndex);
    EXPECT_EQ(avi.index.size(), avi.chunks.size());
    EXPECT_GT(avi.totalFrames, 0u);
    // No notice on the way out, but the file is left on the clipboard after the program ended.
    const judge::Outcome clipboard = drive({"clipboard-files", "c"});
    EXPECT_EQ(clipboard["c.count"], "1");
    EXPECT_EQ(clipboard["c.0"], judge::windowsPath(files[0]));
}

TEST(ProgramRecording, AStraySessionEndMessageLeavesTheRecordingRunning) {
    const fs::path folder = judge::freshFolder("app-stray-end");
    recordingSettings(folder);
    Program program;
    ASSERT_TRUE(program.ready());
    // Any program may post the session's end message while the recording runs.
    const judge::Outcome out =
        drive({"command", "11", "watch-titles", "t", "15000", "●  00:00:01", "post", "32770", "0", "0",
               "sleep", "300", "responds", "answers", "3000", "watch-titles", "on", "15000", "●  00:00:03"});
    ASSERT_EQ(out["t.reached"], "1") << out.output;
    EXPECT_EQ(out["answers"], "1") << "the window hangs";
    EXPECT_EQ(out["on.reached"], "1") << "the recording stopped counting";

    const judge::Outcome stopped = drive({"command", "11", "watch-titles", "s", "20000", caption});
    ASSERT_EQ(stopped["s.reached"], "1") << stopped.output;
    const std::vector<fs::path> files = judge::filesIn(folder, ".avi");
    ASSERT_EQ(files.size(), 1u);
    const vexa::AviRead avi = vexa::parseAvi(judge::readFile(files[0]));
    EXPECT_TRUE(avi.hasIndex);
    EXPECT_GE(avi.totalFrames, 30u) << "three seconds at 15 frames per second";
    EXPECT_EQ(program.exit(), 0);
}

TEST(ProgramRecording, EnterTogglesTheRecordingOrClicksTheFocusedButton) {
    const fs::path folder = judge::freshFolder("app-enter");
    recordingSettings(folder);
    Program program;
    ASSERT_TRUE(program.ready());
    // An auto-repeated Enter and stray session messages while idle change nothing. (The
    // window takes the focus a moment after it is shown.)
    const judge::Outcome idle = drive({"sleep", "400", "key-repeat", "13", "post", "32769", "0", "0", "post",
                                       "32770", "0", "0", "sleep", "400", "window", "w", "focus", "focus"});
    EXPECT_EQ(idle["w.caption"], caption);
    ASSERT_EQ(idle["focus"], "0") << "the window itself has the focus at start";

    const judge::Outcome started = drive({"key", "13", "watch-titles", "t", "15000", "●  00:00:01"});
    ASSERT_EQ(started["t.reached"], "1");
    // The recording indicator's stop request ends it like the button.
    const judge::Outcome stopped = drive({"post", "32771", "0", "0", "watch-titles", "s", "20000", caption});
    ASSERT_EQ(stopped["s.reached"], "1");
    EXPECT_EQ(judge::filesIn(folder, ".avi").size(), 1u);

    // The arrows walk the buttons; Enter then clicks the one with the focus (the Sound switch,
    // eight buttons before the main one).
    std::vector<std::string> steps{"sleep", "300", "focus", "after"};
    for (int i = 0; i < 8; ++i)
        steps.insert(steps.end(), {"key", "38", "sleep", "40"});
    steps.insert(steps.end(), {"sleep", "200", "focus", "walked", "key", "13", "sleep", "300", "buttons", "b",
                               "window", "w"});
    const judge::Outcome clicked = drive(steps);
    EXPECT_EQ(clicked["after"], "11") << "the saved recording put the focus on the main button";
    EXPECT_EQ(clicked["walked"], "3");
    EXPECT_EQ(clicked["b.3.text"], "Звук компьютера Вкл.");
    EXPECT_EQ(clicked["w.caption"], caption) << "no recording from that Enter";
    EXPECT_EQ(program.exit(), 0);
}

// ---- hotkeys ----------------------------------------------------------------------------------

bool focusMainWindow() {
    return focusWindowNamed("Запись экрана$");
}

std::string fieldText(int id) {
    return drive({"sleep", "300", "buttons", "b"})["b." + std::to_string(id) + ".text"];
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(ProgramHotkeys, TheDefaultAndTheSpareKeyToggleARecordingFromAnotherProgram) {
    for (const char* key : {"backslash", "ctrl+shift+F9"}) {
        SCOPED_TRACE(key);
        const fs::path folder = judge::freshFolder("app-hotkey-toggle");
        recordingSettings(folder);
        resetHotkeys();
        Program program;
        ASSERT_TRUE(program.ready());
        OtherProgram other;
        ASSERT_TRUE(other.focused());
        pressKeys(key);
        const judge::Outcome started = drive({"watch-titles", "t", "15000", "●  00:00:01"});
        ASSERT_EQ(started["t.reached"], "1") << started.output;
        // Well past 700 ms after the real start: the same key now stops and saves.
        pressKeys(key);
        const judge::Outcome saved =
            drive({"watch-titles", "s", "20000", caption, "sleep", "300", "buttons", "i"});
        ASSERT_EQ(saved["s.reached"], "1") << saved.output;
        EXPECT_EQ(saved["i.11.text"], "Начать запись");
        EXPECT_EQ(judge::filesIn(folder / judge::localDate(), ".avi").size(), 1u);
        EXPECT_EQ(program.exit(), 0);
    }
}

TEST(ProgramHotkeys, ARebindThroughTheStartFieldIsStoredAndThenStartsWhileBackslashStops) {
    const fs::path folder = judge::freshFolder("app-hotkey-rebind");
    recordingSettings(folder);
    resetHotkeys();
    {
        Program program;
        ASSERT_TRUE(program.ready());
        drive({"command", "9"});
        EXPECT_TRUE(endsWith(fieldText(9), "Нажмите…")) << fieldText(9);
        ASSERT_TRUE(focusMainWindow());
        pressKeys("ctrl+F9");
        EXPECT_TRUE(endsWith(fieldText(9), "Ctrl+F9")) << fieldText(9);
        const std::string stored = fileText(hotkeysFile());
        EXPECT_NE(stored.find("Start=632"), std::string::npos) << stored;
        EXPECT_NE(stored.find("Stop=220"), std::string::npos) << stored;

        OtherProgram other;
        ASSERT_TRUE(other.focused());
        pressKeys("ctrl+F9");
        const judge::Outcome started = drive({"watch-titles", "t", "15000", "●  00:00:01"});
        ASSERT_EQ(started["t.reached"], "1") << started.output;
        // A separate Start key does not stop; the Stop key, still the backslash, does.
        pressKeys("ctrl+F9");
        const judge::Outcome still = drive({"sleep", "600", "window", "w"});
        EXPECT_EQ(still["w.caption"].rfind("●", 0), 0u) << still["w.caption"];
        pressKeys("backslash");
        const judge::Outcome saved = drive({"watch-titles", "s", "20000", caption});
        ASSERT_EQ(saved["s.reached"], "1") << saved.output;
        EXPECT_EQ(judge::filesIn(folder / judge::localDate(), ".avi").size(), 1u);
        EXPECT_EQ(program.exit(), 0);
    }
    // The next start reads the stored key.
    Program again;
    ASSERT_TRUE(again.ready());
    EXPECT_TRUE(endsWith(fieldText(9), "Ctrl+F9")) << fieldText(9);
    EXPECT_EQ(again.exit(), 0);
}

TEST(ProgramHotkeys, AKeyHeldByAnotherProgramKeepsTheCaptureGoingAndEscRestoresTheOldKey) {
    resetSettings();
    resetHotkeys();
    const fs::path heldOutput = judge::driveC() / "e2e" / "hotkey-holder.txt";
    fs::create_directories(heldOutput.parent_path());
    judge::Background holder(judge::toolExe("app_driver"), {"hold-hotkey", "631", "60000"},
                             heldOutput.string());
    Program program;
    ASSERT_TRUE(program.ready());
    ASSERT_TRUE(reported(heldOutput, "held 1")) << "Ctrl+F8 held by the other program";

    drive({"command", "9"});
    ASSERT_TRUE(focusMainWindow());
    pressKeys("ctrl+F8");
    // Refused: the field still waits for a key and nothing is stored.
    EXPECT_TRUE(endsWith(fieldText(9), "Нажмите…")) << fieldText(9);
    EXPECT_FALSE(fs::exists(hotkeysFile()));
    pressKeys("Escape");
    EXPECT_TRUE(endsWith(fieldText(9), "\\")) << fieldText(9);
    EXPECT_EQ(program.exit(), 0);
}

// ---- the recording indicator, the notice and the clipboard --------------------------------------

constexpr const char* savedTitle = "Запись сохранена";

bool inside(const std::vector<int>& inner, const std::vector<int>& outer) {
    return inner.size() == 4 && outer.size() == 4 && inner[0] >= outer[0] && inner[1] >= outer[1] &&
           inner[2] <= outer[2] && inner[3] <= outer[3] && inner[0] < inner[2] && inner[1] < inner[3];
}

// The one file of the recording the test made, as the program names it.
fs::path onlyRecording(const fs::path& folder) {
    const std::vector<fs::path> files = judge::filesIn(folder, ".avi");
    return files.size() == 1 ? files[0] : fs::path();
}

TEST(ProgramOverlays, AClickOnTheIndicatorSavesAndTheNoticeReportsTheFileOnTheClipboard) {
    const fs::path folder = judge::freshFolder("app-indicator");
    recordingSettings(folder);
    Program program;
    ASSERT_TRUE(program.ready());
    const judge::Outcome started = drive({"command", "11", "watch-titles", "t", "15000", "●  00:00:02",
                                          "overlay", "i", "VexaIndicator", "3000", "window", "w"});
    ASSERT_EQ(started["t.reached"], "1") << started.output;
    ASSERT_EQ(started["i.found"], "1") << "the indicator is shown while recording";
    EXPECT_EQ(started["i.topmost"], "1");
    EXPECT_EQ(started["i.foreground"], "0") << "it never takes the focus";
    const std::vector<int> island = numbers(started["i.rect"]);
    const std::vector<int> work = numbers(started["w.work"]);
    // The recorded monitor is the selected (primary) one: the island lies in its work area.
    EXPECT_TRUE(inside(island, work)) << started["i.rect"] << " in " << started["w.work"];
    ASSERT_EQ(island.size(), 4u);

    // A screenshot of the X screen shows the island in its recording state: the red dot.
    const fs::path shot = judge::driveC() / "e2e" / "indicator-shot.rgb";
    const std::string crop = std::to_string(island[2] - island[0]) + "x" +
                             std::to_string(island[3] - island[1]) + "+" + std::to_string(island[0]) + "+" +
                             std::to_string(island[1]);
    judge::run(
        {"sh", "-c", "import -window root png:- | convert png:- -crop " + crop + " rgb:" + shot.string()});
    const std::vector<uint8_t> pixels = judge::readFile(shot);
    size_t red = 0;
    for (size_t i = 0; i + 2 < pixels.size(); i += 3)
        red += pixels[i] > 180 && pixels[i + 1] < 100 && pixels[i + 2] < 100;
    EXPECT_GT(red, 20u) << "no red dot in the island (" << pixels.size() / 3 << " pixels read)";

    // A real click in the middle of the island, then the mouse out of the notice's way.
    const std::string x = std::to_string((island[0] + island[2]) / 2);
    const std::string y = std::to_string((island[1] + island[3]) / 2);
    judge::run(
        {"xdotool", "mousemove", x, y, "sleep", "0.2", "click", "1", "sleep", "0.2", "mousemove", "0", "0"});
    const judge::Outcome saved = drive({"watch-titles", "s", "20000", caption, "overlay", "n", "VexaNotice16",
                                        "5000", "sleep", "800", "clipboard-files", "c", "window", "w"});
    ASSERT_EQ(saved["s.reached"], "1") << "the click stopped the recording";
    const fs::path file = onlyRecording(folder);
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(vexa::parseAvi(judge::readFile(file)).hasIndex);

    ASSERT_EQ(saved["n.found"], "1") << saved.output;
    const std::vector<int> notice = numbers(saved["n.rect"]);
    const float f = expectedFactor(saved, "w");
    ASSERT_EQ(notice.size(), 4u);
    EXPECT_EQ(notice[2], work[2] - designToPixels(16, f)) << saved["n.rect"];
    EXPECT_LE(notice[3], work[3] - designToPixels(16, f)) << saved["n.rect"];
    EXPECT_GT(notice[1], (work[1] + work[3]) / 2) << "bottom right";
    EXPECT_EQ(saved["n.topmost"], "1");

    const std::string windowsFile = judge::windowsPath(file);
    const int right = noticeMatch(savedTitle, copiedText, windowsFile);
    EXPECT_GE(right, 990) << "the notice shows the title and the copied text";
    const int wrong = noticeMatch(savedTitle, "Не удалось скопировать файл", windowsFile);
    EXPECT_LT(wrong, right);
    std::printf("notice match %d, with the other text %d\n", right, wrong);

    // Another process finds exactly that file on the clipboard.
    EXPECT_EQ(saved["c.open"], "1");
    EXPECT_EQ(saved["c.count"], "1");
    EXPECT_EQ(saved["c.0"], windowsFile);
    EXPECT_EQ(program.exit(), 0);
}

// a × b ÷ c rounded to nearest as the system's MulDiv, for the non-negative values here.
int mulDiv(int a, int b, int c) {
    return static_cast<int>((2 * int64_t(a) * b + c) / (2 * int64_t(c)));
}

TEST(ProgramOverlays, TheIslandTakesItsStoredSizeAndPlaceAndADragIsKeptForTheNextStart) {
    const fs::path folder = judge::freshFolder("app-island");
    recordingSettings(folder);
    drive({"reg-dword", "IslandScale", "125", "reg-dword", "IslandPos", "4"});
    std::vector<int> dragged;
    {
        Program program;
        ASSERT_TRUE(program.ready());
        const judge::Outcome started = drive({"command", "11", "watch-titles", "t", "15000", "●  00:00:01",
                                              "overlay", "i", "VexaIndicator", "3000", "window", "w"});
        ASSERT_EQ(started["t.reached"], "1") << started.output;
        ASSERT_EQ(started["i.found"], "1");
        const std::vector<int> island = numbers(started["i.rect"]);
        const std::vector<int> work = numbers(started["w.work"]);
        const float f = expectedFactor(started, "w");
        ASSERT_EQ(island.size(), 4u);
        ASSERT_EQ(work.size(), 4u);
        // 125 %: 80 × 37 at factor 1, in the bottom-right corner 14 units from the edges.
        const int width = designToPixels(64 * 125 * f, 1) / 100,
                  height = designToPixels(30 * 125 * f, 1) / 100;
        EXPECT_EQ(island[2] - island[0], width) << started["i.rect"];
        EXPECT_EQ(island[3] - island[1], height) << started["i.rect"];
        EXPECT_EQ(island[2], work[2] - designToPixels(14, f)) << started["i.rect"];
        EXPECT_EQ(island[3], work[3] - designToPixels(14, f)) << started["i.rect"];

        // A real drag towards the upper left: pressed in the island, moved in steps, released.
        const int x = (island[0] + island[2]) / 2, y = (island[1] + island[3]) / 2;
        const int toX = work[0] + 300, toY = work[1] + 200;
        judge::run({"xdotool",
                    "mousemove",
                    std::to_string(x),
                    std::to_string(y),
                    "sleep",
                    "0.2",
                    "mousedown",
                    "1",
                    "sleep",
                    "0.2",
                    "mousemove",
                    std::to_string(x - 40),
                    std::to_string(y - 40),
                    "sleep",
                    "0.2",
                    "mousemove",
                    std::to_string(toX),
                    std::to_string(toY),
                    "sleep",
                    "0.3",
                    "mouseup",
                    "1",
                    "sleep",
                    "0.3",
                    "mousemove",
                    "0",
                    "0"});
        const judge::Outcome moved =
            drive({"overlay", "i", "VexaIndicator", "3000", "watch-titles", "r", "1500", "●", "reg-read",
                   "pos", "IslandPos", "reg-read", "x", "IslandX", "reg-read", "y", "IslandY"});
        dragged = numbers(moved["i.rect"]);
        ASSERT_EQ(dragged.size(), 4u);
        EXPECT_LT(std::abs(dragged[0] - (toX - (x - island[0]))), 3) << moved["i.rect"];
        EXPECT_LT(std::abs(dragged[1] - (toY - (y - island[1]))), 3) << moved["i.rect"];
        EXPECT_EQ(moved["r.reached"], "1") << "a drag never stops the recording";
        // Stored at once, while the recording still runs.
        EXPECT_EQ(moved["pos"], "dword 5");
        const int fx = work[2] - work[0] - width, fy = work[3] - work[1] - height;
        EXPECT_EQ(moved["x"], "dword " + std::to_string(mulDiv(dragged[0] - work[0], 1000, fx)));
        EXPECT_EQ(moved["y"], "dword " + std::to_string(mulDiv(dragged[1] - work[1], 1000, fy)));

        const judge::Outcome stopped = drive({"command", "11", "watch-titles", "s", "20000", caption});
        ASSERT_EQ(stopped["s.reached"], "1");
        EXPECT_EQ(program.exit(), 0);
    }
    // The next start shows the island where it was dropped, at the stored size.
    Program program;
    ASSERT_TRUE(program.ready());
    const judge::Outcome again = drive({"command", "11", "watch-titles", "t", "15000", "●  00:00:01",
                                        "overlay", "i", "VexaIndicator", "3000"});
    ASSERT_EQ(again["i.found"], "1") << again.output;
    const std::vector<int> island = numbers(again["i.rect"]);
    ASSERT_EQ(island.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_LE(std::abs(island[i] - dragged[i]), 1) << again["i.rect"] << " after " << i;
    drive({"command", "11", "watch-titles", "s", "20000", caption});
    EXPECT_EQ(program.exit(), 0);
}

TEST(ProgramOverlays, QuietShowsNoNoticeAndWithoutAutoCopyTheNoticeNamesTimeAndFile) {
    struct Case {
        const char* setting;
        const char* value;
        bool notice;
        bool copied;
    };
    const Case cases[] = {{"Quiet", "1", false, true}, {"AutoCopy", "0", true, false}};
    for (const Case& c : cases) {
        const fs::path folder = judge::freshFolder(std::string("app-notice-") + c.setting);
        recordingSettings(folder);
        drive({"reg-dword", c.setting, c.value});
        Program program;
        ASSERT_TRUE(program.ready()) << c.setting;
        const judge::Outcome out =
            drive({"command",         "11", "watch-titles", "t",    "15000", "●  00:00:01",
                   "command",         "11", "watch-titles", "s",    "20000", caption,
                   "overlay",         "n",  "VexaNotice16", "3000", "sleep", "800",
                   "clipboard-files", "c"});
        ASSERT_EQ(out["s.reached"], "1") << c.setting;
        const fs::path file = onlyRecording(folder);
        ASSERT_FALSE(file.empty()) << c.setting;
        const std::string windowsFile = judge::windowsPath(file);
        EXPECT_EQ(out["n.found"], c.notice ? "1" : "0") << c.setting;
        const bool onClipboard = out["c.count"] == "1" && out["c.0"] == windowsFile;
        EXPECT_EQ(onClipboard, c.copied) << c.setting << ": " << out["c.0"];
        if (c.notice) {
            // The recording's length as the program counted it, then the file's name.
            int best = 0;
            for (int seconds = 0; seconds <= 9; ++seconds) {
                const std::string text =
                    "00:00:0" + std::to_string(seconds) + "   ·   " + file.filename().string();
                best = std::max(best, noticeMatch(savedTitle, text, windowsFile));
            }
            EXPECT_GE(best, 990) << c.setting;
            const int wrong = noticeMatch(savedTitle, copiedText, windowsFile);
            EXPECT_LT(wrong, best) << c.setting;
            std::printf("notice match %d, with the copied text %d\n", best, wrong);
        }
        EXPECT_EQ(program.exit(), 0) << c.setting;
    }
}

// ---- the end of the user's session ------------------------------------------------------------

// A value as `wine reg query` shows it ("REG_DWORD    0x0"), empty when missing.
std::string registryValue(const std::string& name) {
    const judge::Outcome out =
        judge::run({"env", "WINEDEBUG=-all", "wine", "reg", "query", "HKCU\\Software\\Vexa", "/v", name});
    const std::regex line(name + "\\s+(REG_\\w+\\s+\\S+)");
    std::smatch found;
    if (!std::regex_search(out.output, found, line)) return {};
    return std::regex_replace(found[1].str(), std::regex("\\s+"), " ");
}

TEST(ProgramShutdown, EndingTheSessionFinishesTheRecordingAndStoresTheSettings) {
    for (const bool recording : {true, false}) {
        SCOPED_TRACE(recording ? "recording" : "idle");
        const fs::path folder = judge::freshFolder("app-end-session");
        recordingSettings(folder);
        Program program;
        ASSERT_TRUE(program.ready());
        // The cursor switch turned off: written only when the program ends.
        std::vector<std::string> steps{"command", "5", "sleep", "300"};
        if (recording)
            steps.insert(steps.end(), {"command", "11", "watch-titles", "t", "15000", "●  00:00:02"});
        const judge::Outcome before = drive(steps);
        if (recording) {
            ASSERT_EQ(before["t.reached"], "1") << before.output;
        }
        ASSERT_EQ(registryValue("Cursor"), "");

        const judge::Outcome ended =
            judge::run({"env", "WINEDEBUG=-all", "wine", "wineboot", "--end-session"});
        EXPECT_EQ(ended.exitCode, 0) << "the program refused to let the session end";
        program.process().wait(20'000);
        EXPECT_FALSE(program.process().running()) << "still running after the session ended";

        EXPECT_EQ(registryValue("Cursor"), "REG_DWORD 0x0");
        EXPECT_EQ(registryValue("Monitor").rfind("REG_SZ \\\\.\\", 0), 0u) << registryValue("Monitor");
        std::vector<fs::path> kept;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file()) kept.push_back(entry.path());
        if (!recording) {
            EXPECT_TRUE(kept.empty());
            continue;
        }
        ASSERT_EQ(kept.size(), 1u) << "one finished file, no reserve or partial file beside it";
        const fs::path file = kept[0];
        EXPECT_EQ(file.extension(), ".avi");
        EXPECT_EQ(file.filename().string().find(".partial"), std::string::npos) << file;
        const vexa::AviRead avi = vexa::parseAvi(judge::readFile(file));
        EXPECT_TRUE(avi.hasIndex) << "the file was never finished";
        EXPECT_EQ(avi.index.size(), avi.chunks.size());
        EXPECT_EQ(judge::probe(file).codec, "mjpeg");
        EXPECT_GE(judge::decodeAll(file), 20) << "two seconds at 15 frames per second";
    }
}

// ---- one copy at a time -----------------------------------------------------------------------

TEST(ProgramInstance, ASecondStartShowsTheRunningWindowOrStaysSilentWithTray) {
    resetSettings();
    Program first;
    ASSERT_TRUE(first.ready());
    // The close box puts the window away into the notification area.
    const judge::Outcome closed = drive({"post", "16", "0", "0", "sleep", "300", "window", "w"});
    EXPECT_EQ(closed["w.visible"], "0");

    judge::Background tray(judge::sorvintaExe(), {"--tray"});
    EXPECT_EQ(tray.wait(10'000), 0);
    EXPECT_EQ(drive({"sleep", "300", "window", "w"})["w.visible"], "0") << "--tray must leave it alone";

    // Another program in front: the second start hands the foreground on to the running copy.
    OtherProgram other;
    ASSERT_TRUE(other.focused());
    judge::Background second(judge::sorvintaExe(), {});
    EXPECT_EQ(second.wait(10'000), 0);
    const judge::Outcome shown = drive({"sleep", "300", "window", "w", "focus", "focus"});
    EXPECT_EQ(shown["w.minimised"], "0");
    EXPECT_EQ(shown["w.visible"], "1");
    EXPECT_EQ(shown["w.foreground"], "1");
    EXPECT_EQ(shown["focus"], "11");
    EXPECT_TRUE(first.process().running());
    EXPECT_EQ(first.exit(), 0);
}

// A window of another version's class, kept open by the driver for `ms` milliseconds.
struct OldVersion {
    explicit OldVersion(const std::string& className, int ms)
        : output(judge::driveC() / "e2e" / "old-version.out"),
          window(judge::toolExe("app_driver"), {"make-window", className, std::to_string(ms)},
                 output.string()) {
        for (int i = 0; i < 500 && !made(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bool made() const {
        std::ifstream in(output);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        return text.find("made 1") != std::string::npos;
    }
    fs::path output;
    judge::Background window;
};

TEST(ProgramInstance, AnOlderVersionRunningMakesAPlainStartExplainAndExit) {
    resetSettings();
    fs::create_directories(judge::driveC() / "e2e");
    OldVersion old("VexaRecorderWindow.1.13", 60'000);
    ASSERT_TRUE(old.made());

    judge::Background tray(judge::sorvintaExe(), {"--tray"});
    EXPECT_EQ(tray.wait(10'000), 0);

    judge::Background plain(judge::sorvintaExe(), {});
    const judge::Outcome box = drive({"box", "b", "10000", "window", "w"});
    ASSERT_EQ(box["b.found"], "1");
    EXPECT_EQ(box["b.caption"], caption);
    EXPECT_EQ(box["b.text"], "Сначала завершите прежнюю версию «Sorvinta» через значок возле часов. Выберите "
                             "«Выйти», затем снова откройте эту версию.");
    EXPECT_EQ(box["b.owned"], "0");
    EXPECT_EQ(box["w.found"], "0");
    EXPECT_EQ(plain.wait(10'000), 0);
    old.window.kill();
}

TEST(ProgramInstance, AnUpdatedStartWaitsForTheReplacedVersionToClose) {
    resetSettings();
    fs::create_directories(judge::driveC() / "e2e");
    OldVersion old("VexaRecorderWindow.1.22", 2500);
    ASSERT_TRUE(old.made());
    const auto start = std::chrono::steady_clock::now();
    Program updated({"--updated"});
    EXPECT_EQ(old.window.wait(20'000), 0);
    const auto oldGone = std::chrono::steady_clock::now();
    ASSERT_TRUE(updated.ready());
    const auto shown = std::chrono::steady_clock::now();
    EXPECT_TRUE(updated.process().running())
        << "it starts once the old window is gone instead of handing over";
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(shown - start).count(), 2000);
    EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(shown - oldGone).count(), 5000);
    EXPECT_EQ(updated.exit(), 0);
}

}  // namespace
