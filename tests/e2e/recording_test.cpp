// Whole recordings through the same session the user interface starts, judged by ffprobe,
// ffmpeg and the file's own bytes.
#include "judge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using judge::Frame;

namespace {

// The test picture of record_screen: quadrants red, green, blue, white; a centre block
// stepping through black, yellow, cyan, magenta every 200 ms.
constexpr Frame::Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255}, black{0, 0, 0};
const Frame::Rgb centreColours[] = {{0, 0, 0}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};

std::vector<fs::path> aviFilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().extension() == ".avi") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

int64_t expectedFrames(const judge::Outcome& out, int rate) {
    const int64_t recorded = std::atoll(out["recorded"].c_str());
    return (recorded * rate + 5'000'000) / 10'000'000;
}

// The layout every finished AVI of ours has: complete counts, an index naming every chunk.
void expectFinishedLayout(const fs::path& file, int width, int height, int rate) {
    const vexa::AviRead avi = vexa::parseAvi(judge::readFile(file));
    EXPECT_EQ(avi.riffSize, avi.bytes.size() - 8);
    EXPECT_EQ(avi.flags, 0x110u);
    EXPECT_EQ(avi.microsPerFrame, 1'000'000u / rate);
    EXPECT_EQ(avi.width, static_cast<uint32_t>(width));
    EXPECT_EQ(avi.height, static_cast<uint32_t>(height));
    EXPECT_EQ(avi.streams, 1u);
    EXPECT_EQ(avi.moviPos(), 220u);
    ASSERT_FALSE(avi.chunks.empty());
    EXPECT_EQ(avi.chunks.front().position, 224u);
    EXPECT_EQ(avi.totalFrames, avi.chunks.size());
    EXPECT_EQ(avi.videoLength, avi.chunks.size());
    ASSERT_EQ(avi.index.size(), avi.chunks.size());
    for (size_t i = 0; i < avi.chunks.size(); ++i) {
        EXPECT_EQ(avi.chunks[i].id, "00dc");
        EXPECT_EQ(avi.index[i].id, "00dc");
        EXPECT_EQ(avi.index[i].flags, 0x10u);
        EXPECT_EQ(avi.index[i].offset, avi.chunks[i].position - avi.moviPos());
        EXPECT_EQ(avi.index[i].size, avi.chunks[i].payload.size());
    }
    const auto& last = avi.chunks.back();
    const uint64_t idx1 = last.position + 8 + last.payload.size() + (last.payload.size() & 1);
    EXPECT_EQ(avi.moviSize, idx1 - avi.moviPos());
    EXPECT_EQ(avi.bytes.size(), idx1 + 8 + 16 * avi.index.size());
}

struct Quality {
    const char* name;
    std::vector<std::string> args;
    int width, height, rate;
};

TEST(Recording, TestWindowIsRecordedInTodaysFolderAtEachQuality) {
    const Quality qualities[] = {
        {"q720p15", {"--quality", "3"}, 1280, 720, 15},
        {"q1080p30", {"--quality", "3", "--height", "1080", "--rate", "30"}, 1920, 1080, 30},
    };
    for (const auto& q : qualities) {
        SCOPED_TRACE(q.name);
        const fs::path folder = judge::freshFolder(std::string("quality-") + q.name);
        std::vector<std::string> args{"--test-window",
                                      "--window-at",
                                      "320,180",
                                      "--cursor",
                                      "0",
                                      "--seconds",
                                      "3",
                                      "--folder",
                                      judge::windowsPath(folder)};
        args.insert(args.end(), q.args.begin(), q.args.end());
        const std::string before = judge::localDate();
        const auto out = judge::runTool("record_screen", args);
        ASSERT_EQ(out.exitCode, 0) << out.output;
        EXPECT_EQ(out["encoder"], "1");

        // C:\e2e\quality-…\2025-03-14\Sorvinta 2025-03-14 21-07-33.avi
        const std::string date = judge::localDate();
        ASSERT_TRUE(date == before) << "the test ran across midnight";
        const std::regex name(
            R"(C:\\e2e\\quality-\w+\\(\d{4}-\d{2}-\d{2})\\Sorvinta (\d{4}-\d{2}-\d{2}) \d{2}-\d{2}-\d{2}\.avi)");
        std::smatch m;
        const std::string path = out["path"];
        ASSERT_TRUE(std::regex_match(path, m, name)) << path;
        EXPECT_EQ(m[1], date);
        EXPECT_EQ(m[2], date);
        const fs::path file = out["unix"];
        ASSERT_TRUE(fs::exists(file));
        EXPECT_EQ(aviFilesIn(folder).size(), 1u);

        const judge::Probe p = judge::probe(file);
        EXPECT_EQ(p.codec, "mjpeg");
        EXPECT_EQ(p.width, q.width);
        EXPECT_EQ(p.height, q.height);
        EXPECT_EQ(p.frameRate, std::to_string(q.rate) + "/1");
        EXPECT_FALSE(p.hasAudio);
        const int64_t frames = expectedFrames(out, q.rate);
        EXPECT_GE(frames, 3 * q.rate);
        EXPECT_EQ(p.frames, frames);
        EXPECT_EQ(judge::decodeAll(file), frames);
        expectFinishedLayout(file, q.width, q.height, q.rate);

        // The quadrants at their scaled places, a second into the recording.
        const double s = q.width / 1920.0;
        const Frame f = judge::frameAt(file, q.rate, q.width, q.height);
        ASSERT_FALSE(f.rgb.empty());
        auto at = [&](int x, int y) { return f.at(static_cast<int>(x * s), static_cast<int>(y * s)); };
        EXPECT_TRUE(judge::near(at(320 + 100, 180 + 60), red));
        EXPECT_TRUE(judge::near(at(320 + 540, 180 + 60), green));
        EXPECT_TRUE(judge::near(at(320 + 100, 180 + 300), blue));
        EXPECT_TRUE(judge::near(at(320 + 540, 180 + 300), white));
        EXPECT_TRUE(judge::near(at(320 + 320, 180 + 180), black) ||
                    !judge::near(at(320 + 320, 180 + 180), red));

        // The picture changes: the centre block runs through its colours over the recording.
        std::set<int> seen;
        for (int i = 0; i < frames; i += std::max(1, q.rate / 10)) {
            const Frame g = judge::frameAt(file, i, q.width, q.height);
            if (g.rgb.empty()) continue;
            const auto c = g.at(static_cast<int>(640 * s), static_cast<int>(360 * s));
            for (int k = 0; k < 4; ++k) {
                if (judge::near(c, centreColours[k])) seen.insert(k);
            }
            if (seen.size() == 4) break;
        }
        EXPECT_EQ(seen.size(), 4u);
    }
}

TEST(Recording, CursorAndMaskAreDrawnOnlyWhenAsked) {
    // The window sits in the bottom-right corner, where the mask covers the last 480 x 360
    // pixels; the cursor rests on its blue quadrant, outside the mask. 1:1 capture.
    struct Case {
        bool cursor, mask;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(std::string("cursor ") + (c.cursor ? "on" : "off") + ", mask " +
                     (c.mask ? "on" : "off"));
        const fs::path folder = judge::freshFolder("cursor-mask");
        const auto out =
            judge::runTool("record_screen",
                           {"--test-window", "--window-at", "1280,720", "--cursor-at", "1340,990", "--cursor",
                            c.cursor ? "1" : "0", "--mask", c.mask ? "1" : "0", "--quality", "3", "--height",
                            "1080", "--seconds", "2", "--folder", judge::windowsPath(folder)});
        ASSERT_EQ(out.exitCode, 0) << out.output;
        const Frame f = judge::frameAt(out["unix"], 10, 1920, 1080);
        ASSERT_FALSE(f.rgb.empty());
        EXPECT_TRUE(judge::near(f.at(1300, 1060), blue));  // left of the mask
        EXPECT_TRUE(judge::near(f.at(1500, 760), c.mask ? black : red));
        EXPECT_TRUE(judge::near(f.at(1900, 1060), c.mask ? black : white));
        // The arrow's outline and fill differ from the blue under it, just right of the hot spot.
        int changed = 0;
        for (int y = 992; y < 1004; ++y) {
            for (int x = 1341; x < 1346; ++x)
                changed += !judge::near(f.at(x, y), blue, 60);
        }
        if (c.cursor) {
            EXPECT_GT(changed, 10);
        } else {
            EXPECT_EQ(changed, 0);
        }
    }
}

struct Failure {
    const char* name;
    std::function<std::vector<std::string>(const fs::path& folder)> prepare;  // returns extra args
    std::function<std::string(const std::string& date)> message;
};

TEST(RecordingFailures, GiveTheirMessageAndLeaveNoFile) {
    const Failure failures[] = {
        {"folder under a file",
         [](const fs::path& folder) {
             std::ofstream(folder / "blocker") << "x";
             return std::vector<std::string>{"--folder", judge::windowsPath(folder / "blocker") + "\\sub"};
         },
         [](const std::string& date) {
             return "Не удаётся создать папку за " + date + ". Выберите другую папку.";
         }},
        {"day folder is a link",
         [](const fs::path& folder) {
             fs::create_directories(folder / "elsewhere");
             fs::create_directory_symlink(folder / "elsewhere", folder / judge::localDate());
             return std::vector<std::string>{"--folder", judge::windowsPath(folder)};
         },
         [](const std::string&) {
             return std::string("Папка за этот день недоступна. Выберите другую папку.");
         }},
        {"path too long",
         [](const fs::path& folder) {
             const fs::path deep = folder / std::string(210, 'a');
             fs::create_directories(deep);
             return std::vector<std::string>{"--folder", judge::windowsPath(deep)};
         },
         [](const std::string&) {
             return std::string("Слишком длинный путь. Выберите папку ближе к корню диска.");
         }},
        {"every name taken",
         [](const fs::path& folder) {
             // Every candidate for the next half minute, so the clock cannot outrun the test.
             const std::time_t now = std::time(nullptr);
             for (int offset = -2; offset < 30; ++offset) {
                 std::time_t t = now + offset;
                 std::tm local{};
                 localtime_r(&t, &local);
                 char date[16], stem[64];
                 std::strftime(date, sizeof date, "%Y-%m-%d", &local);
                 std::strftime(stem, sizeof stem, "Sorvinta %Y-%m-%d %H-%M-%S", &local);
                 fs::create_directories(folder / date);
                 for (int i = 0; i < 1000; ++i) {
                     const std::string suffix = i == 0 ? "" : " (" + std::to_string(i + 1) + ")";
                     std::ofstream(folder / date / (std::string(stem) + suffix + ".avi"));
                 }
             }
             return std::vector<std::string>{"--folder", judge::windowsPath(folder)};
         },
         [](const std::string&) { return std::string("Не удалось подобрать имя записи."); }},
        {"bound game not in front",
         [](const fs::path& folder) {
             return std::vector<std::string>{"--bound-hidden-game", "--folder", judge::windowsPath(folder)};
         },
         [](const std::string&) { return std::string("Игра свернулась до начала записи."); }},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        const fs::path folder = judge::freshFolder("failure");
        std::vector<std::string> args = f.prepare(folder);
        const size_t before = aviFilesIn(folder).size();
        args.insert(args.end(), {"--quality", "3", "--seconds", "1"});
        const auto out = judge::runTool("record_screen", args);
        EXPECT_EQ(out.exitCode, 1) << out.output;
        EXPECT_EQ(out["error"], f.message(judge::localDate())) << out.output;
        EXPECT_FALSE(out.has("path"));
        EXPECT_EQ(aviFilesIn(folder).size(), before);
        fs::remove_all(folder);
    }
}

TEST(RecordingFailures, StopBeforeTheStartMakesNoFileAndNoError) {
    const fs::path folder = judge::freshFolder("stop-early");
    const auto out = judge::runTool(
        "record_screen", {"--stop-early", "--quality", "3", "--folder", judge::windowsPath(folder)});
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_FALSE(out.has("error"));
    EXPECT_FALSE(out.has("started"));
    EXPECT_EQ(out["recorded"], "0");
    EXPECT_TRUE(aviFilesIn(folder).empty());
}

TEST(RecordingFailures, AFailureAfterTheFirstFramesKeepsWhatWasRecorded) {
    // The day folder is taken away while recording: the next split cannot make its file.
    const fs::path folder = judge::freshFolder("late-failure");
    const std::string date = judge::localDate();
    const auto out = judge::runTool("record_screen",
                                    {"--test-window", "--quality", "3", "--seconds", "20", "--split-bytes",
                                     "1500000", "--folder", judge::windowsPath(folder)},
                                    [&](const std::string& line) {
                                        if (line.rfind("started", 0) != 0) return;
                                        std::this_thread::sleep_for(std::chrono::milliseconds(800));
                                        fs::rename(folder / date, folder / "moved");
                                        std::ofstream(folder / date) << "not a folder";
                                    });
    EXPECT_EQ(out.exitCode, 1) << out.output;
    EXPECT_EQ(out["error"], "Папка за этот день недоступна. Выберите другую папку.\\n\\n"
                            "Проверьте частичную запись в папке сохранения.");
    EXPECT_FALSE(out.has("path"));
    const auto kept = aviFilesIn(folder / "moved");
    ASSERT_EQ(kept.size(), 1u);
    expectFinishedLayout(kept.front(), 1280, 720, 15);
    EXPECT_GT(judge::decodeAll(kept.front()), 0);
}

TEST(Recording, AHardKillLeavesAFilePlayableUpToTheLastRefresh) {
    const fs::path folder = judge::freshFolder("killed");
    const auto out =
        judge::runTool("record_screen", {"--test-window", "--quality", "3", "--seconds", "60", "--kill-after",
                                         "12", "--folder", judge::windowsPath(folder)});
    EXPECT_EQ(out.exitCode, 9) << out.output;
    const auto files = aviFilesIn(folder);
    ASSERT_EQ(files.size(), 1u);
    const auto avi = vexa::parseAvi(judge::readFile(files.front()));
    EXPECT_EQ(avi.flags, 0x100u);
    EXPECT_FALSE(avi.hasIndex);
    EXPECT_GE(avi.totalFrames, 10u * 15);
    EXPECT_EQ(avi.videoLength, avi.totalFrames);
    const judge::Probe p = judge::probe(files.front());
    EXPECT_EQ(p.codec, "mjpeg");
    EXPECT_GE(p.frames, 10 * 15);
    EXPECT_GE(judge::decodeAll(files.front()), 10 * 15);
}

TEST(Recording, SplitGivesConsecutiveCompleteFiles) {
    const fs::path folder = judge::freshFolder("split");
    const auto out =
        judge::runTool("record_screen", {"--test-window", "--quality", "3", "--seconds", "6", "--split-bytes",
                                         "600000", "--folder", judge::windowsPath(folder)});
    ASSERT_EQ(out.exitCode, 0) << out.output;
    auto files = aviFilesIn(folder);
    ASSERT_GE(files.size(), 2u);
    // Creation order: by time in the name, then by collision number.
    const std::regex name(R"(Sorvinta \d{4}-\d{2}-\d{2} (\d{2})-(\d{2})-(\d{2})(?: \((\d+)\))?\.avi)");
    auto key = [&](const fs::path& p) {
        std::smatch m;
        const std::string n = p.filename().string();
        EXPECT_TRUE(std::regex_match(n, m, name)) << n;
        const int suffix = m[4].matched ? std::stoi(m[4]) : 1;
        return std::make_pair(std::stoi(m[1]) * 3600 + std::stoi(m[2]) * 60 + std::stoi(m[3]), suffix);
    };
    std::sort(files.begin(), files.end(),
              [&](const fs::path& a, const fs::path& b) { return key(a) < key(b); });
    int64_t frames = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].filename().string());
        if (i > 0) {
            const auto [t0, n0] = key(files[i - 1]);
            const auto [t1, n1] = key(files[i]);
            EXPECT_TRUE(t1 > t0 || (t1 == t0 && n1 == n0 + 1));
        }
        expectFinishedLayout(files[i], 1280, 720, 15);
        frames += judge::probe(files[i]).frames;
    }
    EXPECT_EQ(fs::canonical(out["unix"]), fs::canonical(files.back()));
    EXPECT_EQ(frames, expectedFrames(out, 15));
}

}  // namespace
