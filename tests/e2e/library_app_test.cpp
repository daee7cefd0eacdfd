// The recordings library inside the real Sorvinta.exe: the quick panel opened by its key from
// another program, its rows' copies, and the order number given through the notice after a real
// recording, judged by the panel's window, the clipboard and the files on disk.
#include "program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace sorvinta;

// Three small recordings, newest first in the returned list: one in the folder itself, two in
// a day folder, an hour apart.
std::vector<fs::path> recordingsFixture(const fs::path& folder) {
    const std::vector<fs::path> files = {
        folder / "2025-11-02" / "Sorvinta 2025-11-02 12-00-00.avi",
        folder / "Sorvinta 2025-11-01 09-30-00 — Заказ 77.mp4",
        folder / "2025-11-02" / "Sorvinta 2025-11-02 08-15-00.avi",
    };
    fs::create_directories(folder / "2025-11-02");
    const auto now = fs::file_time_type::clock::now();
    for (size_t i = 0; i < files.size(); ++i) {
        std::ofstream(files[i], std::ios::binary) << std::string(4096, 'x');
        fs::last_write_time(files[i], now - std::chrono::hours(1 + i));
    }
    return files;
}

void librarySettings(const fs::path& folder) {
    drive({"reg-clear", "reg-dword", "Quality", "3", "reg-dword", "Sound", "0", "reg-dword", "Adaptive", "0",
           "reg-text", "Videos", judge::windowsPath(folder)});
}

// The panel's rectangle must be the work area's top-left corner, 18 units in, at the size for
// `rows` rows.
void expectPanelPlace(const judge::Outcome& out, const std::string& panel, const std::string& window,
                      int rows) {
    const float f = expectedFactor(out, window);
    const std::vector<int> work = numbers(out[window + ".work"]);
    const std::vector<int> rect = numbers(out[panel + ".rect"]);
    ASSERT_EQ(work.size(), 4u);
    ASSERT_EQ(rect.size(), 4u) << out.output;
    const int height = rows == 0 ? 460 : 332 + 64 * rows;
    EXPECT_EQ(rect[0], work[0] + designToPixels(18, f)) << out[panel + ".rect"];
    EXPECT_EQ(rect[1], work[1] + designToPixels(18, f)) << out[panel + ".rect"];
    EXPECT_EQ(rect[2] - rect[0], designToPixels(396, f)) << out[panel + ".rect"];
    EXPECT_EQ(rect[3] - rect[1], designToPixels(height, f)) << out[panel + ".rect"];
}

// Zone of a row's part: 10 + 4 × row + part (1 order number, 2 copy).
std::string rowZone(size_t row, int part) {
    return std::to_string(10 + 4 * row + part);
}

TEST(LibraryPanel, AltZFromAnotherProgramOpensItInTheCornerAndEachRowCopiesItsOwnFile) {
    const fs::path folder = judge::freshFolder("library-panel");
    const std::vector<fs::path> files = recordingsFixture(folder);
    librarySettings(folder);
    Program program;
    ASSERT_TRUE(program.ready());
    {
        OtherProgram other;
        ASSERT_TRUE(other.focused());
        judge::run({"xdotool", "key", "alt+z"});
        const judge::Outcome opened = drive({"overlay", "p", "VexaPanel14", "5000", "window", "w"});
        ASSERT_EQ(opened["p.found"], "1") << "Alt+Z opened no panel: " << opened.output;
        EXPECT_EQ(opened["p.topmost"], "1");
        expectPanelPlace(opened, "p", "w", 3);
        // The X server's focus can follow the earlier focus request late, and a panel that loses
        // the activation closes itself after 160 ms, as it must; such a panel is opened again
        // before the key is asked to close it.
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            if (drive({"overlay", "s", "VexaPanel14", "0"})["s.found"] == "1") break;
            judge::run({"xdotool", "key", "alt+z"});
            ASSERT_EQ(drive({"overlay", "s", "VexaPanel14", "5000"})["s.found"], "1");
        }
        // The same key closes it again.
        judge::run({"xdotool", "key", "alt+z"});
        EXPECT_EQ(drive({"wait-hidden", "g", "VexaPanel14", "3000"})["g"], "1");
    }

    for (size_t row = 0; row < files.size(); ++row) {
        SCOPED_TRACE(row);
        const judge::Outcome copied =
            drive({"command", "19", "overlay", "p", "VexaPanel14", "5000", "panel-click", "c",
                   rowZone(row, 2), "clipboard-wait", "k", "5000", judge::windowsPath(files[row])});
        ASSERT_EQ(copied["c.found"], "1") << copied.output;
        EXPECT_EQ(copied["c.rows"], "3");
        ASSERT_FALSE(copied["c.point"].empty()) << copied.output;
        EXPECT_EQ(copied["k.count"], "1") << copied.output;
        EXPECT_EQ(copied["k.0"], judge::windowsPath(files[row]));
    }
    EXPECT_EQ(program.exit(), 0);
}

TEST(LibraryPanel, ItsKeysGoToThePanelSoEnterRunsItsFocusedZoneNotTheMainButton) {
    const fs::path folder = judge::freshFolder("library-keys");
    recordingsFixture(folder);
    librarySettings(folder);
    Program program;
    ASSERT_TRUE(program.ready());
    OtherProgram other;
    ASSERT_TRUE(other.focused());
    judge::run({"xdotool", "key", "alt+z"});
    ASSERT_EQ(drive({"overlay", "p", "VexaPanel14", "5000"})["p.found"], "1");
    // Nothing has the panel's focus yet: Enter does nothing, where the main window would record.
    judge::run({"xdotool", "key", "Return"});
    const judge::Outcome still =
        drive({"sleep", "700", "window", "w", "overlay", "p", "VexaPanel14", "1000"});
    EXPECT_EQ(still["w.caption"], caption);
    EXPECT_EQ(still["p.found"], "1");
    // Tab reaches the record button; Enter closes the panel and starts the recording.
    judge::run({"xdotool", "key", "Tab", "Return"});
    const judge::Outcome started =
        drive({"watch-titles", "t", "15000", "●  00:00:01", "wait-hidden", "g", "VexaPanel14", "2000"});
    EXPECT_EQ(started["t.reached"], "1") << started.output;
    EXPECT_EQ(started["g"], "1");
    drive({"command", "11", "watch-titles", "s", "20000", caption});
    EXPECT_EQ(program.exit(), 0);
}

TEST(LibraryPanel, WhileRecordingTheNewFileIsNotListedAndNumbersWaitThenTheNoticeNumbersTheSavedFile) {
    const fs::path folder = judge::freshFolder("library-order");
    const std::vector<fs::path> fixture = recordingsFixture(folder);
    librarySettings(folder);
    Program program;
    ASSERT_TRUE(program.ready());

    const judge::Outcome recording = drive({"command", "11",          "watch-titles",
                                            "t",       "15000",       "●  00:00:02",
                                            "command", "19",          "overlay",
                                            "p",       "VexaPanel14", "5000",
                                            "window",  "w",           "panel-click",
                                            "c",       rowZone(0, 1), "order-dialog",
                                            "d",       "1500",        "-"});
    ASSERT_EQ(recording["t.reached"], "1") << recording.output;
    ASSERT_EQ(recording["p.found"], "1") << recording.output;
    // The file being written is on disk and big enough, yet the panel keeps to the three old ones.
    const std::vector<fs::path> written = judge::filesIn(folder / judge::localDate(), ".avi");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_GT(fs::file_size(written[0]), 1024u);
    expectPanelPlace(recording, "p", "w", 3);
    EXPECT_EQ(recording["c.rows"], "3");
    EXPECT_EQ(recording["d.found"], "0") << "no order number while recording";
    EXPECT_TRUE(fs::exists(fixture[0]));

    const judge::Outcome saved = drive({"command", "19", "command", "11", "watch-titles", "s", "20000",
                                        caption, "overlay", "n", "VexaNotice16", "5000", "sleep", "500"});
    ASSERT_EQ(saved["s.reached"], "1") << saved.output;
    ASSERT_EQ(saved["n.found"], "1") << saved.output;
    const std::vector<fs::path> files = judge::filesIn(folder / judge::localDate(), ".avi");
    ASSERT_EQ(files.size(), 1u);
    const fs::path recorded = files[0];
    // AutoCopy is on by default: the saved file is on the clipboard.
    EXPECT_EQ(drive({"clipboard-files", "k"})["k.0"], judge::windowsPath(recorded));

    const fs::path renamed = recorded.parent_path() / (recorded.stem().string() + " — Заказ 4471-B.avi");
    const judge::Outcome numbered = drive({"notice-click", "b", "1", "order-dialog", "d", "5000", "4471-B",
                                           "clipboard-wait", "k", "5000", judge::windowsPath(renamed)});
    ASSERT_EQ(numbered["b.found"], "1") << numbered.output;
    ASSERT_EQ(numbered["d.found"], "1") << numbered.output;
    EXPECT_EQ(numbered["d.owned"], "1");
    EXPECT_FALSE(fs::exists(recorded));
    ASSERT_TRUE(fs::exists(renamed)) << numbered.output;
    EXPECT_EQ(numbered["k.count"], "1");
    EXPECT_EQ(numbered["k.0"], judge::windowsPath(renamed)) << "the clipboard follows the new name";

    // The panel now lists the numbered recording first, four rows in all.
    drive({"clipboard-clear"});
    const judge::Outcome listed = drive({"command", "19", "panel-click", "c", rowZone(0, 2), "clipboard-wait",
                                         "k", "5000", judge::windowsPath(renamed)});
    EXPECT_EQ(listed["c.rows"], "4");
    EXPECT_EQ(listed["k.0"], judge::windowsPath(renamed));
    EXPECT_EQ(program.exit(), 0);
}

}  // namespace
