// The replay buffer in the real Sorvinta.exe under Wine: asked for, shown as the pill at the top
// of the monitor, saved by the key and by a click, and ended in every way the user or the system
// can end it. Driven from outside by tests/tools/app_driver; the saved files judged by ffprobe.
#include "judge.h"
#include "program.h"
#include "tests/common/avi_parse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

namespace fs = std::filesystem;

namespace {

using namespace sorvinta;

// As the driver reports it: line breaks as "\n".
constexpr const char* question =
    "Хранить последние 60 секунд экрана и включённых источников звука в зашифрованных временных "
    "файлах на диске? Они удаляются автоматически. Буфер работает и в фоне до отключения или выхода."
    "\\n\\nЛевый клик по индикатору сохраняет видео, правый выключает буфер.";
// The window class the tests give to wait-no-window; once no such window is left, the buffer
// counts as ended and the buttons and segments can be read.
constexpr const char* pillClass = "VexaReplay";
constexpr const char* savedTitle = "Повтор сохранён";
// Ctrl (0x200) + Shift (0x400) + F8 (0x77).
constexpr const char* saveKeyCode = "1655";

// The replay's segment files in the temporary folder of the program's prefix.
size_t segmentFiles() {
    // Asked of the driver once per test process and kept, as each call would otherwise run the
    // driver again. Every test looks in this same folder, so a segment left behind by one test
    // would also be counted in the next.
    static const fs::path temp = windowsToHost(drive({"temp-folder"})["temp"]);
    size_t count = 0;
    // A temporary folder that does not exist holds no segments, and iterating over it would throw.
    if (!fs::exists(temp)) return 0;
    for (const auto& entry : fs::directory_iterator(temp)) {
        const std::string name = entry.path().filename().string();
        // `rfind` with position 0 looks only at the start of the name, so this is a prefix test.
        // Prefix and extension must both fit, which keeps other temporary files out of the count.
        if (name.rfind("Vexa-", 0) == 0 && entry.path().extension() == ".tmp") ++count;
    }
    return count;
}

// A fresh save folder for one test, made the program's with the settings of a few seconds of
// the buffer: the AVI of a replay without sound (system sound cannot be captured under Wine,
// the microphone is off by default).
fs::path replayFolder(const std::string& name) {
    const fs::path folder = judge::freshFolder(name);
    // The tests call this before they construct `Program`, so the settings are in place when it
    // starts. The clearing comes first in the list; placed later it would wipe the values just
    // written.
    drive({"reg-clear", "reg-dword", "Sound", "0", "reg-dword", "Quality", "3", "reg-dword", "Adaptive", "0",
           "reg-text", "Videos", judge::windowsPath(folder)});
    return folder;
}

// Command 17 and Yes to the question; true once the pill holds at least `seconds`.
bool startBuffer(int seconds = 1) {
    // 6 is the answer Yes. The two spaces before the number are those of the pill's title: waiting
    // for "  3 с" cannot be satisfied by "13 с", where a digit stands before the 3.
    const judge::Outcome out = drive({"command", "17", "question", "q", "10000", "6", "pill-titles", "p",
                                      "15000", "  " + std::to_string(seconds) + " с"});
    // Both are needed: the question must have come up, and the pill must have counted far enough
    // within 15 seconds.
    return out["q.found"] == "1" && out["p.reached"] == "1";
}

// The program's window up, then the buffer started and holding at least `seconds`.
testing::AssertionResult bufferHolds(Program& program, int seconds) {
    // An `AssertionResult` rather than a bool, so that a failed ASSERT_TRUE prints which of the
    // two stages was not reached.
    if (!program.ready()) return testing::AssertionFailure() << "the window did not appear";
    if (!startBuffer(seconds))
        return testing::AssertionFailure() << "the buffer did not reach " << seconds << " s";
    return testing::AssertionSuccess();
}

// The first group is the seconds held, the second the hint: the key combination while the program
// owns the key, or the word for saving when another program has it.
const std::regex pillTitle("●  Буфер  ([0-9]+) с   ·   (Ctrl \\+ Shift \\+ F8|Сохранить)");

// The fewest slices behind a title of that many seconds (they are rounded up).
int64_t heldAtLeast(int seconds) {
    // A slice is a tenth of a second. A title of 3 seconds appears from 2.1 seconds on, so (3 - 1)
    // * 10 + 1 = 21 slices are certain; a title of 1 second promises just one.
    return (seconds - 1) * 10 + 1;
}

// The whole title must fit the pattern. Anything else gives -1, which no real title can give, so
// comparing the result with a lower bound also checks the wording.
int secondsOf(const std::string& title) {
    std::smatch match;
    return std::regex_match(title, match, pillTitle) ? std::stoi(match[1]) : -1;
}

// Waits until `folder` holds `count` AVIs, then a little longer to see that no more come.
size_t settledFiles(const fs::path& folder, size_t count) {
    // Polls for about ten seconds at most and stops early once enough files are there. A caller
    // that expects no file still asks for 1, so that it waits the full time before believing in 0.
    for (int i = 0; i < 100 && judge::filesIn(folder, ".avi").size() < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // Counted afresh after the pause, so the result can be above `count` when something was saved
    // twice, or below it when the wait ran out.
    return judge::filesIn(folder, ".avi").size();
}

// Left, top, right and bottom in pixels, asked for once and then reused by every test in the
// process.
std::vector<int> primaryMonitor() {
    static const std::vector<int> monitor = numbers(drive({"primary-monitor"})["monitor"]);
    return monitor;
}

// The monitor fitted into 1280 × 720 by its long side, never enlarged, in even sizes.
std::pair<int, int> replayFrameSize() {
    const std::vector<int> m = primaryMonitor();
    // Without four numbers there is nothing to compute; 0 × 0 matches no real video, so the size
    // check fails instead of reading past the end.
    if (m.size() != 4) return {0, 0};
    const double w = m[2] - m[0], h = m[3] - m[1];
    // The short side is held to 720 and the long one to 1280, whichever way the monitor stands.
    // 1920 × 1080 gives 0.667 and so 1280 × 720; 1024 × 768 gives min(1, 0.9375, 1.25) and so 960
    // × 720; 800 × 600 stays as it is.
    const double scale = std::min({1.0, 720 / std::min(w, h), 1280 / std::max(w, h)});
    // Rounds to the nearest whole number, then drops an odd one to the even number below: 853.4
    // becomes 853, then 852. The result is never under 2.
    const auto even = [](double v) { return std::max(2, static_cast<int>(v + 0.5) / 2 * 2); };
    return {even(w * scale), even(h * scale)};
}

// A replay as the buffer writes it: a finished MJPEG AVI at 10 frames per second of the
// fitted monitor, every frame decodable.
void expectReplayFile(const fs::path& file, int64_t atLeastFrames) {
    SCOPED_TRACE(file.string());
    const vexa::AviRead avi = vexa::parseAvi(judge::readFile(file));
    EXPECT_TRUE(avi.hasIndex);
    // Each chunk found in the file needs its entry in the index; a missing entry would leave the
    // counts unequal.
    EXPECT_EQ(avi.index.size(), avi.chunks.size());
    const judge::Probe probed = judge::probe(file);
    EXPECT_EQ(probed.codec, "mjpeg");
    EXPECT_EQ(probed.frameRate, "10/1");
    EXPECT_EQ(std::make_pair(probed.width, probed.height), replayFrameSize());
    EXPECT_FALSE(probed.hasAudio) << "no sound source is on";
    EXPECT_GE(probed.frames, atLeastFrames);
    // 60 seconds at 10 frames per second: older frames must have been dropped by the time of the
    // save.
    EXPECT_LE(probed.frames, 600);
    // The frame count reported by the probe is not enough, so the file is decoded to the end and
    // must yield just as many frames.
    EXPECT_EQ(judge::decodeAll(file), probed.frames);
}

void clickAt(const std::vector<int>& rect, int button) {
    // A fatal assertion leaves only this function, not the test that called it: without a
    // rectangle no click is made, and the caller goes on to its own checks.
    ASSERT_EQ(rect.size(), 4u);
    // Aims at the middle of the rectangle and pauses so the pointer has arrived before the click.
    // Afterwards the pointer is parked at 0, 700, away from the pill at the top. Button 1 is the
    // left one, 3 the right.
    judge::run({"xdotool", "mousemove", std::to_string((rect[0] + rect[2]) / 2),
                std::to_string((rect[1] + rect[3]) / 2), "sleep", "0.2", "click", std::to_string(button),
                "sleep", "0.2", "mousemove", "0", "700"});
}

// ---- asking and the pill ----------------------------------------------------------------------

TEST(ReplayBuffer, AsksFirstNoKeepsItOffYesShowsTheCountingPillAtTheTopCentre) {
    const fs::path folder = replayFolder("replay-ask");
    Program program;
    ASSERT_TRUE(program.ready());

    // 7 is the answer No. The half second before looking gives a pill that was started by mistake
    // time to show itself; the look itself does not wait.
    const judge::Outcome no = drive(
        {"command", "17", "question", "q", "10000", "7", "sleep", "500", "pill", "p", "0", "buttons", "b"});
    ASSERT_EQ(no["q.found"], "1");
    EXPECT_EQ(no["q.caption"], caption);
    EXPECT_EQ(no["q.text"], question);
    EXPECT_EQ(no["q.owned"], "1");
    EXPECT_EQ(no["q.buttons"], "6 7") << "Yes and No";
    EXPECT_EQ(no["q.default"], "7") << "No is the default";
    EXPECT_EQ(no["p.found"], "0") << "No starts nothing";
    EXPECT_EQ(no["b.17.text"], "Буфер 60 с");
    EXPECT_EQ(segmentFiles(), 0u);

    const judge::Outcome yes = drive({"command", "17", "question", "q", "10000", "6", "pill-titles", "t",
                                      "15000", "  3 с", "pill", "p", "2000", "window", "w", "buttons", "b"});
    ASSERT_EQ(yes["q.found"], "1");
    ASSERT_EQ(yes["t.reached"], "1") << yes.output;
    // -1 means no title seen yet. The first may say 0 or 1, and each later one must be exactly one
    // higher, so 0, 1, 2, 3 passes while a skipped second or a step back fails.
    int last = -1;
    for (int i = 0; i < std::atoi(yes["t.count"].c_str()); ++i) {
        const std::string title = yes["t." + std::to_string(i)];
        const int seconds = secondsOf(title);
        ASSERT_GE(seconds, 0) << title;
        EXPECT_TRUE(title.find("Ctrl + Shift + F8") != std::string::npos) << title;
        if (last < 0)
            EXPECT_LE(seconds, 1) << "counts from the start: " << title;
        else
            EXPECT_EQ(seconds, last + 1) << "one second at a time: " << title;
        last = seconds;
    }

    // 280 × 32 design units, centred at the top of the selected (primary) monitor, 12 down.
    const float f = expectedFactor(yes, "w");
    ASSERT_GT(f, 0);
    const std::vector<int> pill = numbers(yes["p.rect"]);
    const std::vector<int> screen = primaryMonitor();
    ASSERT_EQ(pill.size(), 4u);
    ASSERT_EQ(screen.size(), 4u);
    const int width = designToPixels(280, f), height = designToPixels(32, f);
    EXPECT_EQ(pill[2] - pill[0], width);
    EXPECT_EQ(pill[3] - pill[1], height);
    EXPECT_EQ(pill[1], screen[1] + designToPixels(12, f));
    // Left and right are added, not subtracted, so the centre is also right on a monitor that does
    // not begin at 0. From 0 to 1920 with a pill 280 wide, the left edge is at 820.
    EXPECT_EQ(pill[0], (screen[0] + screen[2] - width) / 2);
    EXPECT_EQ(yes["p.topmost"], "1");
    EXPECT_EQ(yes["p.foreground"], "0") << "it never takes the focus";

    // Running: its button turns it off, and what it records from stays as it is.
    EXPECT_EQ(yes["b.17.text"], "Выкл. буфер");
    // Against the full list checked after the stop, 1, 3, 4, 5 and 8 are off while the buffer
    // runs. 17 has to stay on to end it, and 11 to start a recording beside it.
    EXPECT_EQ(enabledButtons(yes, "b"), "2 6 7 9 10 11 12 13 14 15 16 17 18 19 ");
    EXPECT_EQ(yes["w.caption"], caption) << "the window stays idle";
    EXPECT_GT(segmentFiles(), 0u) << "the held seconds are on disk while it runs";

    // Command 17 is a switch: with the buffer on it ends it and no question has to be answered.
    // The buttons are read only after the pill is gone, as they may change no earlier than that.
    const judge::Outcome off =
        drive({"command", "17", "wait-no-window", "gone", pillClass, "5000", "sleep", "200", "buttons", "b"});
    EXPECT_EQ(off["gone"], "1");
    EXPECT_EQ(off["b.17.text"], "Буфер 60 с");
    EXPECT_EQ(enabledButtons(off, "b"), "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 ");
    EXPECT_EQ(segmentFiles(), 0u);
    EXPECT_EQ(judge::filesIn(folder, ".avi").size(), 0u) << "turning it off saves nothing";

    // Turning it off gave the key back: on again, the key is ours again.
    ASSERT_TRUE(startBuffer(1));
    EXPECT_TRUE(drive({"pill", "p", "1000"})["p.title"].find("Ctrl + Shift + F8") != std::string::npos);
    EXPECT_EQ(program.exit(), 0);
    EXPECT_EQ(segmentFiles(), 0u);
}

TEST(ReplayBuffer, ASecondClickWhileTheQuestionIsUpAsksNothingMoreAndStartsOneBuffer) {
    const fs::path folder = replayFolder("replay-ask-twice");
    Program program;
    ASSERT_TRUE(program.ready());
    // The second click reaches the window while the question holds it.
    const judge::Outcome asked =
        drive({"command", "17",    "question", "q",        "10000", "0",        "command", "17",   "sleep",
               "700",     "boxes", "n",        "question", "q",     "1000",     "6",       "pill", "p",
               "5000",    "sleep", "300",      "boxes",    "after", "responds", "answers", "3000"});
    // The first question step answers 0, neither Yes nor No, so the box stays up for the second
    // command. The later question step finds that same box and gives it the 6.
    ASSERT_EQ(asked["q.found"], "1");
    EXPECT_EQ(asked["n"], "1") << "one question";
    EXPECT_EQ(asked["p.found"], "1");
    EXPECT_EQ(asked["after"], "0");
    EXPECT_EQ(asked["answers"], "1");
    EXPECT_TRUE(program.process().running());
    const judge::Outcome off =
        drive({"command", "17", "wait-no-window", "gone", pillClass, "5000", "sleep", "200", "buttons", "b"});
    // Had two buffers started, this one command would leave a pill of the same class standing and
    // the wait would run out.
    EXPECT_EQ(off["gone"], "1") << "one click turns the one buffer off";
    EXPECT_EQ(off["b.17.text"], "Буфер 60 с");
    EXPECT_EQ(segmentFiles(), 0u);
    EXPECT_EQ(program.exit(), 0);
}

// ---- saving -----------------------------------------------------------------------------------

TEST(ReplayBuffer, TheKeyFromAnotherProgramAndALeftClickEachSaveOnceAndAnnounceTheFile) {
    // Replays are filed in a folder named after the day inside the save folder, so that is where
    // the saved files are looked for.
    const fs::path today = replayFolder("replay-save") / judge::localDate();
    Program program;
    ASSERT_TRUE(bufferHolds(program, 3));

    OtherProgram other;
    // With the focus in another program, the key press can reach ours only as a system-wide
    // hotkey.
    ASSERT_TRUE(other.focused());
    judge::run({"xdotool", "key", "ctrl+shift+F8"});
    ASSERT_EQ(settledFiles(today, 1), 1u) << "the key saves exactly once";
    const judge::Outcome first =
        drive({"overlay", "n", "VexaNotice16", "3000", "clipboard-files", "c", "buttons", "b"});
    // Kept so that the second save can be told from this one.
    const fs::path keyed = judge::filesIn(today, ".avi").at(0);
    expectReplayFile(keyed, heldAtLeast(3));
    EXPECT_EQ(first["n.found"], "1");
    EXPECT_GE(noticeMatch(savedTitle, copiedText, judge::windowsPath(keyed)), 990)
        << "the notice names the replay and the copy";
    EXPECT_EQ(first["c.count"], "1");
    EXPECT_EQ(first["c.0"], judge::windowsPath(keyed));
    EXPECT_EQ(first["b.13.shown"], "1") << "the replay is the last saved file";

    // The buffer goes on; a real click in the middle of the pill saves again.
    const judge::Outcome pill = drive({"sleep", "1200", "pill", "p", "2000"});
    ASSERT_EQ(pill["p.found"], "1");
    EXPECT_GE(secondsOf(pill["p.title"]), 4) << pill["p.title"];
    clickAt(numbers(pill["p.rect"]), 1);
    ASSERT_EQ(settledFiles(today, 2), 2u) << "the click saves exactly once";
    const std::vector<fs::path> files = judge::filesIn(today, ".avi");
    // The order of the listing is not relied on: of the two files, the new one is the one that is
    // not `keyed`.
    const fs::path clicked = files[0] == keyed ? files[1] : files[0];
    expectReplayFile(clicked, heldAtLeast(4));
    const judge::Outcome second = drive({"clipboard-files", "c", "pill", "p", "0"});
    EXPECT_EQ(second["c.0"], judge::windowsPath(clicked));
    EXPECT_EQ(second["p.found"], "1") << "saving leaves the buffer on";
    EXPECT_EQ(program.exit(), 0);
    EXPECT_EQ(segmentFiles(), 0u);
}

TEST(ReplayBuffer, WithTheKeyHeldElsewhereThePillSaysSaveAndOnlyTheClickSaves) {
    const fs::path today = replayFolder("replay-key-held") / judge::localDate();
    const fs::path holderOutput = judge::driveC() / "e2e" / "replay-holder.txt";
    fs::create_directories(holderOutput.parent_path());
    // An old output file could already contain "held 1" and let the test go on before the key is
    // really taken.
    fs::remove(holderOutput);
    // The holder must own the key before the buffer starts and tries to take it. 1655 is 512 +
    // 1024 + 119, the two modifiers and F8 in one number.
    judge::Background holder(judge::toolExe("app_driver"), {"hold-hotkey", saveKeyCode, "60000"},
                             holderOutput.string());
    ASSERT_TRUE(reported(holderOutput, "held 1"));
    Program program;
    ASSERT_TRUE(bufferHolds(program, 2));
    const judge::Outcome shown = drive({"pill", "p", "1000"});
    // Compares the end of the title. The length is taken from a `std::string`, so it is in bytes
    // like the title's own size; counting the Cyrillic letters instead would cut in the wrong
    // place.
    EXPECT_EQ(shown["p.title"].substr(shown["p.title"].size() - std::string("Сохранить").size()), "Сохранить")
        << shown["p.title"];

    OtherProgram other;
    ASSERT_TRUE(other.focused());
    judge::run({"xdotool", "key", "ctrl+shift+F8"});
    EXPECT_EQ(settledFiles(today, 1), 0u) << "the key belongs to the other program";

    // Posted straight to the pill, so this save depends on neither the pointer nor the hotkey.
    drive({"pill-post", "514", "0", "0"});  // the left button up
    ASSERT_EQ(settledFiles(today, 1), 1u);
    expectReplayFile(judge::filesIn(today, ".avi").at(0), heldAtLeast(2));
    EXPECT_EQ(program.exit(), 0);
}

TEST(ReplayBuffer, AStopWhileSavingLetsTheFileFinishAndBeAnnounced) {
    const fs::path today = replayFolder("replay-stop-saving") / judge::localDate();
    Program program;
    ASSERT_TRUE(bufferHolds(program, 5));
    fs::create_directories(today);
    const judge::Outcome out = drive({"save-and-stop", judge::windowsPath(today), "5000", "wait-no-window",
                                      "gone", pillClass, "10000", "overlay", "n", "VexaNotice16", "5000",
                                      "sleep", "300", "clipboard-files", "c", "buttons", "b"});
    // Without this the stop might have come before any file existed, and the checks below would
    // say nothing about a stop in the middle of a save.
    ASSERT_EQ(out["stop.file_seen"], "1") << out.output;
    // The moment of the stop differs from run to run; the log shows how far the file had got in
    // this one.
    std::printf("stop posted %s ms after the save was asked for, with %s bytes of the file written\n",
                out["stop.after_ms"].c_str(), out["stop.bytes_then"].c_str());
    EXPECT_EQ(out["gone"], "1");
    const std::vector<fs::path> files = judge::filesIn(today, ".avi");
    ASSERT_EQ(files.size(), 1u);
    // At least (5 - 1) * 10 + 1 = 41 frames: the stop must not cut the replay short.
    expectReplayFile(files[0], heldAtLeast(5));
    EXPECT_EQ(out["n.found"], "1") << "the saved replay is announced after the stop";
    EXPECT_EQ(out["c.0"], judge::windowsPath(files[0]));
    EXPECT_EQ(out["b.17.text"], "Буфер 60 с");
    EXPECT_EQ(segmentFiles(), 0u);
    EXPECT_EQ(program.exit(), 0);
}

TEST(ReplayBuffer, ASaveThatCannotBeFiledEndsTheBufferWithItsMessage) {
    const fs::path folder = replayFolder("replay-unfiled");
    // A file where today's folder should go.
    std::ofstream(folder / judge::localDate()) << "x";
    Program program;
    ASSERT_TRUE(bufferHolds(program, 1));
    const judge::Outcome out = drive({"pill-post", "514", "0", "0", "box", "b", "10000", "wait-no-window",
                                      "gone", pillClass, "5000", "sleep", "300", "buttons", "i"});
    ASSERT_EQ(out["b.found"], "1") << out.output;
    EXPECT_EQ(out["b.caption"], "Sorvinta — Буфер остановлен");
    EXPECT_EQ(out["b.text"], "Папка за этот день недоступна. Выберите другую папку.");
    EXPECT_EQ(out["b.owned"], "1");
    // After a good save the buffer goes on; after this failure the pill has to go and button 17
    // must offer to start the buffer again.
    EXPECT_EQ(out["gone"], "1");
    EXPECT_EQ(out["i.17.text"], "Буфер 60 с");
    EXPECT_EQ(judge::filesIn(folder, ".avi").size(), 0u);
    EXPECT_EQ(segmentFiles(), 0u);
    EXPECT_EQ(program.exit(), 0);
}

// ---- ending -----------------------------------------------------------------------------------

TEST(ReplayBuffer, EveryWayOfEndingItLeavesNoSegmentAndNoPill) {
    // One way of ending the buffer: its name for the failure trace, the driver's steps, and
    // whether the program itself goes away with it.
    struct Case {
        const char* what;
        std::vector<std::string> steps;  // none: a right click on the pill
        bool exits;
    };
    // 16 and 126 are the Windows messages for closing a window and for a changed display; the
    // first goes to the pill, the second is posted without naming it.
    const Case cases[] = {
        {"a right click on the pill", {}, false},
        {"the pill is closed", {"pill-post", "16", "0", "0"}, false},
        {"the display changes", {"post", "126", "32", "0"}, false},
        {"the program exits", {"command", "14"}, true},
    };
    // Each round has its own `Program`, made after the settings and destroyed at the end of the
    // body, so no case inherits the buffer of the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = replayFolder("replay-end");
        Program program;
        ASSERT_TRUE(bufferHolds(program, 1));
        // Segments must exist first, or finding none at the end would prove nothing.
        ASSERT_GT(segmentFiles(), 0u);
        // The pill's place is known only once it is up, so this click cannot be written into the
        // table as steps.
        if (c.steps.empty()) {
            clickAt(numbers(drive({"pill", "p", "1000"})["p.rect"]), 3);
        } else {
            drive(c.steps);
        }
        if (c.exits) {
            // Nothing is left to ask about windows or buttons after an exit; the process must end
            // by itself within 15 seconds with code 0.
            EXPECT_EQ(program.process().wait(15'000), 0);
        } else {
            const judge::Outcome out = drive({"wait-no-window", "gone", pillClass, "5000", "box", "b", "1000",
                                              "sleep", "200", "buttons", "i"});
            EXPECT_EQ(out["gone"], "1");
            EXPECT_EQ(out["b.found"], "0") << "ended without a word";
            EXPECT_EQ(out["i.17.text"], "Буфер 60 с");
        }
        EXPECT_EQ(segmentFiles(), 0u);
        EXPECT_EQ(judge::filesIn(folder, ".avi").size(), 0u);
    }

    // Killed, the system still deletes the segments: they were opened to go when closed.
    replayFolder("replay-killed");
    Program program;
    ASSERT_TRUE(bufferHolds(program, 1));
    ASSERT_GT(segmentFiles(), 0u);
    program.process().kill();
    // The deletion may lag a little behind the kill, so it is given up to about five seconds.
    for (int i = 0; i < 50 && segmentFiles() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(segmentFiles(), 0u);
}

// ---- beside a recording -----------------------------------------------------------------------

TEST(ReplayBuffer, ARecordingRunsBesideTheBufferAndBothFilesComeOutRight) {
    const fs::path today = replayFolder("replay-beside") / judge::localDate();
    Program program;
    ASSERT_TRUE(program.ready());

    // A recording under way: the buffer cannot start and nothing is asked.
    const judge::Outcome recording = drive({"command", "11", "watch-titles", "t", "15000", "●  00:00:01",
                                            "command", "17", "question", "q", "1000", "7", "pill", "p", "0"});
    ASSERT_EQ(recording["t.reached"], "1") << recording.output;
    EXPECT_EQ(recording["q.found"], "0");
    EXPECT_EQ(recording["p.found"], "0");
    // The same command 11 ends the recording. The title returning to the plain caption marks the
    // program as idle again, which must come before the buffer is started below.
    drive({"command", "11", "watch-titles", "s", "20000", caption});
    ASSERT_EQ(settledFiles(today, 1), 1u);
    // Remembered so that this first recording can be left out when the later files are sorted.
    const fs::path alone = judge::filesIn(today, ".avi").at(0);

    // The buffer first, then a recording beside it: the pill steps below the recording island.
    ASSERT_TRUE(startBuffer(2));
    const judge::Outcome both =
        drive({"command", "11", "watch-titles", "t", "15000", "●  00:00:02", "overlay", "i", "VexaIndicator",
               "3000", "sleep", "300", "pill", "p", "1000", "window", "w", "buttons", "b"});
    ASSERT_EQ(both["t.reached"], "1") << both.output;
    // While both run, 11 can still stop the recording and 17 the buffer.
    EXPECT_EQ(enabledButtons(both, "b"), "11 14 17 19 ");
    const std::vector<int> island = numbers(both["i.rect"]), pill = numbers(both["p.rect"]);
    ASSERT_EQ(island.size(), 4u);
    ASSERT_EQ(pill.size(), 4u);
    const float f = expectedFactor(both, "w");
    // They meet when their horizontal spans overlap and the island begins above the pill's usual
    // lower edge, 12 + 32 = 44 design units down. Then the pill must sit 8 units under the island;
    // otherwise it keeps its place at 12.
    const bool meet = island[0] < pill[2] && pill[0] < island[2] && island[1] < designToPixels(44, f);
    if (meet)
        EXPECT_EQ(pill[1], island[3] + designToPixels(8, f)) << both["i.rect"] << " / " << both["p.rect"];
    else
        EXPECT_EQ(pill[1], designToPixels(12, f)) << both["i.rect"] << " / " << both["p.rect"];
    std::printf("island %s, pill %s\n", both["i.rect"].c_str(), both["p.rect"].c_str());

    // The recording's own file is there from its start.
    drive({"pill-post", "514", "0", "0"});
    // Three files: the earlier recording, the one now being written, and the replay just saved.
    ASSERT_EQ(settledFiles(today, 3), 3u) << "a replay is saved while the recording runs";
    const judge::Outcome stopped =
        drive({"command", "11", "watch-titles", "s", "20000", caption, "sleep", "2500", "pill", "p", "1000"});
    ASSERT_EQ(stopped["s.reached"], "1");
    EXPECT_EQ(numbers(stopped["p.rect"]).at(1), designToPixels(12, f)) << "back up once the island is gone";
    // Still three: stopping completes the recording's file that was already counted and adds none.
    ASSERT_EQ(settledFiles(today, 3), 3u);

    fs::path replayFile, recordingFile;
    // The frame rate tells the two apart: 10 per second is the replay, anything else the
    // recording. If both had the same rate, one path would stay empty and the assertions after the
    // loop would catch it.
    for (const fs::path& file : judge::filesIn(today, ".avi")) {
        if (file == alone) continue;
        (judge::probe(file).frameRate == "10/1" ? replayFile : recordingFile) = file;
    }
    ASSERT_FALSE(replayFile.empty());
    ASSERT_FALSE(recordingFile.empty());
    expectReplayFile(replayFile, heldAtLeast(2));
    const judge::Probe recorded = judge::probe(recordingFile);
    EXPECT_EQ(recorded.codec, "mjpeg");
    EXPECT_EQ(recorded.frameRate, "15/1");
    // The recording was seen at 2 seconds in its title, and 2 × 15 frames makes 30.
    EXPECT_GE(recorded.frames, 30);
    EXPECT_EQ(judge::decodeAll(recordingFile), recorded.frames);
    EXPECT_TRUE(vexa::parseAvi(judge::readFile(recordingFile)).hasIndex);
    EXPECT_EQ(program.exit(), 0);
    EXPECT_EQ(segmentFiles(), 0u);
}

}  // namespace
