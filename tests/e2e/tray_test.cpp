// The real Sorvinta.exe in the notification area: started hidden, hidden again by its close box,
// shown by a click on its icon and driven by the icon's menu; and its start-up shortcut, switched
// from the window's row and from the menu. Every shortcut lands in the prefix's own Startup
// folder, which wineboot runs: each judge removes it again.
#include "judge.h"
#include "program.h"
#include "tests/common/avi_parse.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace sorvinta;

constexpr const char* trayCallback = "32772";  // WM_APP + 4
constexpr const char* leftButtonUp = "514";
constexpr const char* rightButtonUp = "517";

// A right click on the icon and the keys for the menu it opens (rows counted without the
// separators; "u" from the bottom, "d" from the top).
judge::Outcome trayMenu(const std::string& keys, std::vector<std::string> then = {}) {
    std::vector<std::string> steps{"post", trayCallback, "1",  rightButtonUp, "popup",
                                   "m",    "5000",       keys, "sleep",       "400"};
    steps.insert(steps.end(), then.begin(), then.end());
    return drive(steps);
}

// From the bottom of the menu, the same in every state.
constexpr const char* exitRow = "ur";
constexpr const char* keySoundsRow = "uuuur";
constexpr const char* autostartRow = "uuuuuuuur";
// The button's submenu, its second choice: "Во всех окнах".
constexpr const char* buttonEverywhere = "uuuuuu>dr";
// From the top: open, quick panel, then the record row.
constexpr const char* recordRow = "dddr";

bool reached(const std::string& title, int ms) {
    return drive({"watch-titles", "t", std::to_string(ms), title})["t.reached"] == "1";
}

std::vector<fs::path> finishedAvis(const fs::path& folder) {
    return judge::filesIn(folder, ".avi");
}

TEST(ProgramTray, StartsHiddenTheCloseBoxHidesAClickShowsAndTheMenuRecordsAndSwitches) {
    const fs::path folder = judge::freshFolder("tray-menu");
    recordingSettings(folder);
    resetHotkeys();
    Program program({"--tray"});
    ASSERT_EQ(drive({"wait-created", "20000"})["created"], "1");
    const judge::Outcome hidden = drive({"sleep", "1000", "window", "w"});
    EXPECT_EQ(hidden["w.visible"], "0") << "--tray keeps the window away";

    const judge::Outcome shown =
        drive({"post", trayCallback, "1", leftButtonUp, "sleep", "500", "window", "w"});
    EXPECT_EQ(shown["w.visible"], "1");
    EXPECT_EQ(shown["w.minimised"], "0");
    // With the icon there the close box hides the window rather than minimising it.
    const judge::Outcome closed = drive({"post", "16", "0", "0", "sleep", "500", "window", "w"});
    EXPECT_EQ(closed["w.visible"], "0");
    EXPECT_EQ(closed["w.minimised"], "0");
    EXPECT_TRUE(program.process().running());

    // Settings switched in the menu are stored while the program runs.
    ASSERT_EQ(trayMenu(keySoundsRow)["m.found"], "1");
    ASSERT_EQ(trayMenu(buttonEverywhere)["m.found"], "1");
    const judge::Outcome stored =
        drive({"reg-read", "sounds", "KeySounds", "reg-read", "button", "GameButtonMode"});
    EXPECT_EQ(stored["sounds"], "dword 0");
    EXPECT_EQ(stored["button"], "dword 2");

    // Started and stopped from the menu, the window staying away.
    ASSERT_EQ(trayMenu(recordRow)["m.found"], "1");
    ASSERT_TRUE(reached("●  00:00:01", 15'000)) << drive({"window", "w"}).output;
    EXPECT_EQ(drive({"window", "w"})["w.visible"], "0");
    ASSERT_EQ(trayMenu(recordRow)["m.found"], "1");
    ASSERT_TRUE(reached(caption, 20'000));
    const std::vector<fs::path> first = finishedAvis(folder);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(vexa::parseAvi(judge::readFile(first[0])).hasIndex);

    // "Сохранить и выйти" during a recording: the file is finished, then the program ends.
    ASSERT_EQ(trayMenu(recordRow)["m.found"], "1");
    ASSERT_TRUE(reached("●  00:00:02", 15'000));
    ASSERT_EQ(trayMenu(exitRow)["m.found"], "1");
    EXPECT_EQ(program.process().wait(20'000), 0) << "still running after the exit row";
    const std::vector<fs::path> both = finishedAvis(folder);
    ASSERT_EQ(both.size(), 2u);
    for (const fs::path& file : both) {
        EXPECT_EQ(file.filename().string().find(".partial"), std::string::npos) << file;
        EXPECT_TRUE(vexa::parseAvi(judge::readFile(file)).hasIndex) << file;
    }
    EXPECT_GE(judge::decodeAll(both[1]), 20) << "two seconds at 15 frames per second";
    // The program's exit writes the settings; the menu's values were there already.
    EXPECT_EQ(drive({"reg-read", "sounds", "KeySounds"})["sounds"], "dword 0");
}

// ---- the start-up shortcut --------------------------------------------------------------------

// The prefix's "Vexa Recorder.lnk", absent before and after the judge.
class StartupShortcut {
public:
    StartupShortcut()
        : windowsPath_(drive({"startup-folder"})["startup"] + "\\Vexa Recorder.lnk"),
          file_(windowsToHost(windowsPath_)) {
        remove();
    }
    StartupShortcut(const StartupShortcut&) = delete;
    StartupShortcut& operator=(const StartupShortcut&) = delete;
    ~StartupShortcut() { remove(); }

    const std::string& windowsPath() const { return windowsPath_; }
    const fs::path& file() const { return file_; }
    bool exists() const { return fs::exists(file_); }
    void remove() {
        std::error_code ignored;
        if (!file_.empty()) fs::remove(file_, ignored);
    }

private:
    std::string windowsPath_;
    fs::path file_;
};

std::string autostartRowText() {
    return drive({"sleep", "300", "buttons", "b"})["b.6.text"];
}

constexpr const char* rowOn = "Автозапуск с Windows Вкл.";
constexpr const char* rowOff = "Автозапуск с Windows Выкл.";
constexpr const char* occupiedText =
    "В папке автозагрузки уже есть другой файл Vexa Recorder.lnk. Он оставлен без изменений.";

TEST(ProgramAutostart, TheRowAndTheTrayMenuSwitchTheProgramsOwnShortcutOnly) {
    drive({"reg-clear"});
    StartupShortcut shortcut;
    ASSERT_FALSE(shortcut.file().empty()) << "no Startup folder";
    Program program;
    ASSERT_TRUE(program.ready());
    EXPECT_EQ(autostartRowText(), rowOff);

    // The row: on, with the shortcut as the program writes it.
    drive({"command", "6"});
    EXPECT_EQ(autostartRowText(), rowOn);
    ASSERT_TRUE(shortcut.exists());
    const std::string exe = judge::hostPathForWine(judge::sorvintaExe());
    const std::string exeFolder = exe.substr(0, exe.find_last_of('\\') + 1);
    const judge::Outcome link = drive({"link", "l", shortcut.windowsPath()});
    ASSERT_EQ(link["l.loaded"], "1");
    EXPECT_EQ(link["l.target"], exe);
    EXPECT_EQ(link["l.arguments"], "--tray");
    EXPECT_EQ(link["l.folder"], exeFolder);
    EXPECT_EQ(link["l.description"], "Sorvinta — запуск в трее без записи");
    EXPECT_EQ(link["l.icon"], exe);
    EXPECT_EQ(link["l.icon_index"], "0");

    // The menu's row switches the same shortcut off and on again.
    ASSERT_EQ(trayMenu(autostartRow)["m.found"], "1");
    EXPECT_FALSE(shortcut.exists());
    EXPECT_EQ(autostartRowText(), rowOff);
    ASSERT_EQ(trayMenu(autostartRow)["m.found"], "1");
    EXPECT_TRUE(shortcut.exists());
    EXPECT_EQ(autostartRowText(), rowOn);
    drive({"command", "6"});
    EXPECT_FALSE(shortcut.exists());
    EXPECT_EQ(autostartRowText(), rowOff);

    // The user's own shortcut of that name: left byte for byte, the user told, from both places.
    ASSERT_EQ(drive({"make-link", shortcut.windowsPath(), "C:\\windows\\notepad.exe", "--tray",
                     "Мой блокнот"})["made_link"],
              "1");
    const std::vector<uint8_t> users = judge::readFile(shortcut.file());
    ASSERT_FALSE(users.empty());
    const judge::Outcome fromRow = drive({"command", "6", "question", "q", "5000", "1"});
    ASSERT_EQ(fromRow["q.found"], "1");
    EXPECT_EQ(fromRow["q.caption"], "Sorvinta — автозапуск");
    EXPECT_EQ(fromRow["q.text"], occupiedText);
    EXPECT_EQ(fromRow["q.buttons"], "1") << "OK alone";
    const judge::Outcome fromMenu = trayMenu(autostartRow, {"question", "q", "5000", "1"});
    ASSERT_EQ(fromMenu["q.found"], "1");
    EXPECT_EQ(fromMenu["q.text"], occupiedText);
    EXPECT_EQ(judge::readFile(shortcut.file()), users);
    EXPECT_EQ(autostartRowText(), rowOff);

    // A shortcut of the program with the older description, put there while the program runs,
    // is seen as on when the window is next activated, and switched off by the row.
    shortcut.remove();
    ASSERT_EQ(drive({"make-link", shortcut.windowsPath(), exe, "--tray",
                     "Векса — запуск в трее без записи"})["made_link"],
              "1");
    {
        OtherProgram other;
        ASSERT_TRUE(other.focused());
        EXPECT_EQ(drive({"foreground"})["foreground"], "1");
    }
    EXPECT_EQ(autostartRowText(), rowOn);
    drive({"command", "6"});
    EXPECT_FALSE(shortcut.exists());
    EXPECT_EQ(autostartRowText(), rowOff);
    EXPECT_EQ(program.exit(), 0);
}

}  // namespace
