// The real Sorvinta.exe with the test game in front: the keys read in games, the wait for a chosen
// game and the button over it, judged by what the program shows, what the game was sent and the
// files written.
#include "judge.h"
#include "program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace sorvinta;

void pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The test game, logging every keyboard message it gets.
class Game {
public:
    explicit Game(const std::string& title, std::vector<std::string> args = {"--unity"})
        : title_(title), log_(judge::freshFolder("game-" + title) / "log.txt") {
        args.insert(args.end(), {"--title", title, "--seconds", "120"});
        process_ = std::make_unique<judge::Background>(judge::toolExe("game_window"), args, log_.string());
    }
    ~Game() { process_->kill(); }

    bool ready() {
        for (int i = 0; i < 150; ++i) {
            if (logged("ready 1")) return true;
            pause(100);
        }
        return false;
    }
    // In front, and long enough for the program's 100-ms upkeep to start its key reader.
    bool focus() {
        if (!focusWindowNamed("^" + title_ + "$")) return false;
        pause(500);
        return true;
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> all;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);)
            all.push_back(line);
        return all;
    }
    bool logged(const std::string& line) const {
        const std::vector<std::string> all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    std::string value(const std::string& key) const {
        for (const std::string& line : lines())
            if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
        return {};
    }
    std::string keyLog() const {
        std::string text;
        for (const std::string& line : lines())
            if (line.rfind("key", 0) == 0 || line.rfind("char", 0) == 0) text += line + "\n";
        return text;
    }

private:
    std::string title_;
    fs::path log_;
    std::unique_ptr<judge::Background> process_;
};

bool recordingReached(const std::string& time = "●  00:00:01", int ms = 15'000) {
    return drive({"watch-titles", "t", std::to_string(ms), time})["t.reached"] == "1";
}

bool idleAgain(int ms = 20'000) {
    return drive({"watch-titles", "s", std::to_string(ms), caption})["s.reached"] == "1";
}

// The user switching windows, as Alt+Tab would.
bool activate(const std::string& windowTitle) {
    return drive({"activate", windowTitle})["activated"] == "1";
}

std::string title() {
    return drive({"window", "w"})["w.caption"];
}

size_t filesSaved(const fs::path& folder) {
    return judge::filesIn(folder / judge::localDate(), ".avi").size();
}

// Two middle-button presses `gapMs` apart, each held long enough for the reader's poll to see it,
// timed by one xdotool run so that starting a process between them cannot stretch the gap. Under
// Wine the button's state changes only when the window under the pointer reads its X events, which
// a busy X server (a recording grabs the screen) can hand over late and together: a press shorter
// than that delay is never seen down at all.
void doubleMiddleClick(int gapMs) {
    constexpr int holdMs = 120;
    const std::string rest = std::to_string((gapMs - holdMs) / 1000.0);
    const std::string hold = std::to_string(holdMs / 1000.0);
    judge::run({"xdotool", "mousedown", "2", "sleep", hold, "mouseup", "2", "sleep", rest, "mousedown", "2",
                "sleep", hold, "mouseup", "2"});
}

// ---- keys in games ----------------------------------------------------------------------------

TEST(GameKeys, BackslashInTheGameRecordsItsMonitorUnseenByTheGameWhenExclusive) {
    for (const bool exclusive : {true, false}) {
        SCOPED_TRACE(exclusive ? "exclusive" : "shared");
        const fs::path folder = judge::freshFolder("game-keys");
        recordingSettings(folder);
        resetHotkeys();
        drive({"reg-dword", "ExclusiveGameKey", exclusive ? "1" : "0"});
        Program program;
        ASSERT_TRUE(program.ready());
        Game game("KeysGame");
        ASSERT_TRUE(game.ready());
        ASSERT_TRUE(game.focus());

        pressKeys("backslash");
        ASSERT_TRUE(recordingReached()) << title();
        const judge::Outcome during = drive({"window", "w"});
        // Out of the game's way: the window went down and stays there.
        EXPECT_TRUE(during["w.minimised"] == "1" || during["w.visible"] == "0") << during.output;
        EXPECT_EQ(game.value("foreground"), game.value("window"));
        // Well past the toggle's 700 ms: Shift held, as when running in a game, still stops.
        pressKeys(exclusive ? "shift+backslash" : "backslash");
        ASSERT_TRUE(idleAgain()) << title();
        EXPECT_EQ(filesSaved(folder), 1u);
        pause(300);
        const std::string keys = game.keyLog();
        EXPECT_EQ(keys.find("keydown 220"), std::string::npos) << keys;
        if (exclusive) {
            EXPECT_EQ(keys.find("keyup 220"), std::string::npos) << keys;
        } else {
            // The system hotkey keeps the press itself; the release reaches the game.
            EXPECT_NE(keys.find("keyup 220"), std::string::npos) << keys;
        }
        EXPECT_EQ(program.exit(), 0);
    }
}

TEST(GameKeys, DoubleWheelTogglesInAGameButNeverInAMerelyFullScreenWindow) {
    const fs::path folder = judge::freshFolder("game-wheel");
    recordingSettings(folder);
    resetHotkeys();
    drive({"reg-dword", "DoubleWheel", "1"});
    Program program;
    ASSERT_TRUE(program.ready());
    size_t before = 0;  // files of tries that the X server's delays turned into double clicks
    {
        Game game("WheelGame");
        ASSERT_TRUE(game.ready());
        ASSERT_TRUE(game.focus());
        judge::run({"xdotool", "mousemove", "900", "500"});
        // A busy X server can hand the window its first press late, which brings a 500-ms pair
        // under the limit now and then; a program that takes the pair for a double click does so
        // every time. What such a try recorded is stopped and left out of the count below.
        std::string afterSlowPair;
        for (int attempt = 0; attempt < 3; ++attempt) {
            doubleMiddleClick(500);
            pause(1'000);
            afterSlowPair = title();
            if (afterSlowPair == caption) break;
            pressKeys("backslash");
            ASSERT_TRUE(idleAgain()) << title();
            pause(800);  // past the toggle's 700 ms
        }
        EXPECT_EQ(afterSlowPair, caption) << "two clicks 500 ms apart are no double click";
        before = filesSaved(folder);

        doubleMiddleClick(300);
        ASSERT_TRUE(recordingReached()) << title();
        pause(300);
        doubleMiddleClick(300);
        ASSERT_TRUE(idleAgain()) << title();
        EXPECT_EQ(filesSaved(folder), before + 1);
    }
    // A plain borderless window covering the screen: the key reader serves it, the wheel not.
    Game plain("PlainFullScreen", {});
    ASSERT_TRUE(plain.ready());
    ASSERT_TRUE(plain.focus());
    doubleMiddleClick(300);
    pause(1'000);
    EXPECT_EQ(title(), caption);
    pressKeys("backslash");
    ASSERT_TRUE(recordingReached()) << title();
    pressKeys("backslash");
    ASSERT_TRUE(idleAgain()) << title();
    pause(300);
    EXPECT_EQ(plain.keyLog().find("keydown 220"), std::string::npos) << plain.keyLog();
    EXPECT_EQ(plain.keyLog().find("keyup 220"), std::string::npos) << plain.keyLog();
    EXPECT_EQ(filesSaved(folder), before + 2);
    EXPECT_EQ(program.exit(), 0);
}

// ---- the wait for a chosen game ---------------------------------------------------------------

const char* const questionText =
    "Записывать при каждом возврате в выбранную игру?\\n\\nДа — новый ролик при каждом входе. Alt + Tab "
    "сохраняет его. Чтобы выключить режим, нажмите «Выкл. авто» в «Sorvinta».\\n\\nНет — один ролик до "
    "переключения окна.\\n\\nЗаписывается весь монитор, включая уведомления. Не вводите пароли во время "
    "записи.";

// Opens the game menu, takes the entry of the window titled `game` and answers the question
// (6 Yes, 7 No).
judge::Outcome chooseGame(const std::string& game, int answer) {
    const int position = std::atoi(drive({"game-menu-position", "p", game})["p"].c_str());
    if (position == 0) return {};
    std::string keys = "dd";
    for (int i = 0; i < position; ++i)
        keys += "d";
    return drive({"command", "12", "popup", "m", "5000", keys + "r", "question", "q", "5000",
                  std::to_string(answer), "sleep", "300", "buttons", "b"});
}

std::string gameButtonText() {
    return drive({"buttons", "b"})["b.12.text"];
}

TEST(GameWait, YesRecordsOnEveryReturnUntilStopEndsAutoMode) {
    const fs::path folder = judge::freshFolder("game-wait-auto");
    recordingSettings(folder);
    resetHotkeys();
    // Somewhere to switch to when leaving the game.
    OtherProgram other;
    ASSERT_TRUE(other.focused());
    // Not recognised as a game and not full screen: only the choice makes it one.
    Game game("ChosenWindow", {"--size", "800", "600", "--at", "100", "100"});
    ASSERT_TRUE(game.ready());
    Program program;
    ASSERT_TRUE(program.ready());
    drive({"foreground"});

    const std::vector<int> anchor = numbers(drive({"buttons", "a"})["a.12.screen"]);
    const judge::Outcome chosen = chooseGame("ChosenWindow", 6);
    ASSERT_EQ(chosen["m.found"], "1");
    // Anchored by its bottom-right corner at the button's top-right corner.
    const std::vector<int> menu = numbers(chosen["m.rect"]);
    ASSERT_EQ(menu.size(), 4u);
    ASSERT_EQ(anchor.size(), 4u);
    EXPECT_NEAR(menu[2], anchor[2], 2) << chosen["m.rect"] << " / " << chosen["a.12.screen"];
    EXPECT_NEAR(menu[3], anchor[1], 2) << chosen["m.rect"];
    ASSERT_EQ(chosen["q.found"], "1");
    EXPECT_EQ(chosen["q.caption"], "Sorvinta — запись игры");
    EXPECT_EQ(chosen["q.text"], questionText);
    EXPECT_EQ(chosen["q.buttons"], "6 7 2");
    EXPECT_EQ(chosen["q.default"], "7");

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // The game in front starts its monitor's recording within a tick or two; the choice
        // itself brings it to the front.
        if (round > 1) {
            ASSERT_TRUE(activate("ChosenWindow"));
        }
        ASSERT_TRUE(recordingReached("●  00:00:01", 6'000)) << title();
        EXPECT_EQ(drive({"front", "f"})["f"], "ChosenWindow");
        if (round == 1) {
            // Leaving the game saves; auto mode waits for the next return.
            ASSERT_TRUE(activate("e2e-other"));
            ASSERT_TRUE(idleAgain()) << title();
            EXPECT_EQ(filesSaved(folder), 1u);
            const judge::Outcome waiting = drive({"sleep", "300", "buttons", "b"});
            EXPECT_EQ(waiting["b.12.text"], "Выкл. авто");
            EXPECT_EQ(enabledButtons(waiting, "b"), "12 14 ");
        } else {
            // An explicit stop ends auto mode: no new wait.
            drive({"command", "11"});
            ASSERT_TRUE(idleAgain()) << title();
            EXPECT_EQ(filesSaved(folder), 2u);
            EXPECT_EQ(drive({"sleep", "300", "buttons", "b"})["b.12.text"], "Записать игру");
        }
    }
    ASSERT_TRUE(activate("ChosenWindow"));
    pause(1'000);
    EXPECT_EQ(title(), caption);
    EXPECT_EQ(filesSaved(folder), 2u);

    // «Выкл. авто» while it waits ends the cycle too.
    ASSERT_TRUE(activate("e2e-other"));
    drive({"foreground"});
    ASSERT_EQ(chooseGame("ChosenWindow", 6)["q.found"], "1");
    ASSERT_TRUE(recordingReached("●  00:00:01", 6'000)) << title();
    ASSERT_TRUE(activate("e2e-other"));
    ASSERT_TRUE(idleAgain()) << title();
    ASSERT_EQ(drive({"sleep", "300", "buttons", "b"})["b.12.text"], "Выкл. авто");
    EXPECT_EQ(drive({"command", "12", "sleep", "300", "buttons", "b"})["b.12.text"], "Записать игру");
    ASSERT_TRUE(activate("ChosenWindow"));
    pause(1'000);
    EXPECT_EQ(title(), caption);
    EXPECT_EQ(filesSaved(folder), 3u);
    EXPECT_EQ(program.exit(), 0);
}

TEST(GameWait, OneShotGivesUpAfterThirtySecondsAndAClosedGameEndsTheWaitSilently) {
    const fs::path folder = judge::freshFolder("game-wait-once");
    recordingSettings(folder);
    resetHotkeys();
    Program program;
    ASSERT_TRUE(program.ready());
    {
        // Minimised and refusing to come back: the wait can only run out.
        Game game("StaysDown", {"--size", "640", "480", "--minimised"});
        ASSERT_TRUE(game.ready());
        drive({"foreground"});
        const auto chosenAt = std::chrono::steady_clock::now();
        const judge::Outcome chosen = chooseGame("StaysDown", 7);
        ASSERT_EQ(chosen["q.found"], "1");
        EXPECT_EQ(chosen["b.12.text"], "Отменить");
        const judge::Outcome box = drive({"box", "x", "40000"});
        const double waited =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - chosenAt).count();
        ASSERT_EQ(box["x.found"], "1");
        EXPECT_EQ(box["x.caption"], caption);
        EXPECT_EQ(box["x.text"],
                  "Запись не началась. Окно игры не стало активным за 30 секунд. Выберите его ещё "
                  "раз и перейдите в него через Alt + Tab.");
        EXPECT_GT(waited, 29.5);
        EXPECT_LT(waited, 34.0);
        EXPECT_EQ(gameButtonText(), "Записать игру");
        EXPECT_EQ(filesSaved(folder), 0u);
    }
    for (const int answer : {6, 7}) {
        SCOPED_TRACE(answer);
        auto game = std::make_unique<Game>("ClosesSoon", std::vector<std::string>{"--size", "640", "480"});
        ASSERT_TRUE(game->ready());
        drive({"foreground"});
        ASSERT_EQ(chooseGame("ClosesSoon", answer)["q.found"], "1");
        // The wait brought the game to the front, which started its recording at once.
        ASSERT_TRUE(recordingReached("●", 6'000)) << title();
        drive({"command", "11"});
        ASSERT_TRUE(idleAgain());
        drive({"foreground"});
        ASSERT_EQ(chooseGame("ClosesSoon", answer)["q.found"], "1");
        drive({"foreground"});
        game.reset();
        const judge::Outcome after = drive({"sleep", "800", "boxes", "n", "buttons", "b"});
        EXPECT_EQ(after["n"], "0");
        EXPECT_EQ(after["b.12.text"], "Записать игру");
    }
    EXPECT_EQ(program.exit(), 0);
}

TEST(GameWait, TheGamesOwnDialogKeepsTheRecordingOnlyOnItsMonitor) {
    struct Case {
        const char* where;
        bool keeps;
    };
    for (const Case c : {Case{"same", true}, Case{"off", false}}) {
        SCOPED_TRACE(c.where);
        const fs::path folder = judge::freshFolder("game-wait-dialog");
        recordingSettings(folder);
        resetHotkeys();
        Game game("DialogGame", {"--size", "800", "600", "--dialog", c.where});
        ASSERT_TRUE(game.ready());
        Program program;
        ASSERT_TRUE(program.ready());
        drive({"foreground"});
        ASSERT_EQ(chooseGame("DialogGame", 7)["q.found"], "1");
        ASSERT_TRUE(focusWindowNamed("^DialogGame$"));
        ASSERT_TRUE(recordingReached("●  00:00:01", 6'000)) << title();
        pressKeys("d");
        pause(300);
        ASSERT_TRUE(game.logged("dialog_front 1")) << game.keyLog();
        if (c.keeps) {
            pause(1'500);
            EXPECT_EQ(title().rfind("●", 0), 0u) << title();
            drive({"command", "11"});
        }
        ASSERT_TRUE(idleAgain()) << title();
        EXPECT_EQ(filesSaved(folder), 1u);
        EXPECT_EQ(program.exit(), 0);
    }
}

// ---- the button over the game -----------------------------------------------------------------

struct Place {
    int left = 0, top = 0, width = 0, height = 0;
};

// The shown game button, or none.
std::optional<Place> buttonPlace(int ms = 3'000) {
    const judge::Outcome out = drive({"overlay", "g", "VexaGameButton", std::to_string(ms)});
    if (out["g.found"] != "1") return std::nullopt;
    const std::vector<int> r = numbers(out["g.rect"]);
    if (r.size() != 4) return std::nullopt;
    return Place{r[0], r[1], r[2] - r[0], r[3] - r[1]};
}

bool buttonHidden(int ms = 3'000) {
    return drive({"wait-hidden", "h", "VexaGameButton", std::to_string(ms)})["h"] == "1";
}

void clickAt(int x, int y, const char* button) {
    judge::run(
        {"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.1", "click", button});
}

TEST(GameButton, SitsOnTheGamesCornerRecordsOnAClickAndHidesMeanwhile) {
    const fs::path folder = judge::freshFolder("game-button");
    recordingSettings(folder);
    resetHotkeys();
    Program program;
    ASSERT_TRUE(program.ready());
    const float s = expectedFactor(drive({"window", "x"}), "x");
    OtherProgram other;
    ASSERT_TRUE(other.focused());
    Game game("ButtonGame", {"--unity", "--size", "800", "600", "--at", "200", "150"});
    ASSERT_TRUE(game.ready());
    const std::vector<int> rect = numbers(game.value("rect"));
    ASSERT_EQ(rect.size(), 4u);
    const int size = static_cast<int>(std::lround(34 * 100 * s)) / 100;
    const int margin = static_cast<int>(std::lround(16 * s));

    std::optional<Place> shown = buttonPlace();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->width, size);
    EXPECT_EQ(shown->height, size);
    EXPECT_EQ(shown->left, rect[2] - margin - size);
    EXPECT_EQ(shown->top, rect[1] + margin);

    // A right click sends it to the other top corner.
    clickAt(shown->left + size / 2, shown->top + size / 2, "3");
    pause(400);
    shown = buttonPlace();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->left, rect[0] + margin);
    EXPECT_EQ(shown->top, rect[1] + margin);

    // Pressed, then the user switches away before letting go: nothing.
    judge::run({"xdotool", "mousemove", std::to_string(shown->left + size / 2),
                std::to_string(shown->top + size / 2), "sleep", "0.1", "mousedown", "1"});
    ASSERT_TRUE(activate("e2e-other"));
    judge::run({"xdotool", "mouseup", "1"});
    pause(800);
    EXPECT_EQ(title(), caption);
    ASSERT_TRUE(activate("ButtonGame"));

    shown = buttonPlace();
    ASSERT_TRUE(shown);
    clickAt(shown->left + size / 2, shown->top + size / 2, "1");
    ASSERT_TRUE(recordingReached()) << title();
    // The game keeps the front; the button is gone while it records.
    EXPECT_EQ(drive({"front", "f"})["f"], "ButtonGame");
    EXPECT_TRUE(buttonHidden(0));
    drive({"command", "11"});
    ASSERT_TRUE(idleAgain()) << title();
    ASSERT_TRUE(activate("ButtonGame"));
    // The indicator's "done" display comes first: 1.9 s without the button.
    EXPECT_TRUE(buttonHidden(0));
    pause(900);
    EXPECT_TRUE(buttonHidden(0));
    EXPECT_TRUE(buttonPlace(3'000));
    EXPECT_EQ(filesSaved(folder), 1u);
    EXPECT_EQ(program.exit(), 0);
}

TEST(GameButton, ModeZeroShowsItNowhereAndModeTwoOnAnyWindow) {
    struct Case {
        const char* mode;
        bool onGame;
        bool onOrdinary;
    };
    for (const Case c : {Case{"0", false, false}, Case{"1", true, false}, Case{"2", true, true}}) {
        SCOPED_TRACE(c.mode);
        recordingSettings(judge::freshFolder("game-button-mode"));
        drive({"reg-dword", "GameButtonMode", c.mode});
        Program program;
        ASSERT_TRUE(program.ready());
        {
            Game game("ModeGame", {"--unity", "--size", "640", "480"});
            ASSERT_TRUE(game.ready());
            EXPECT_EQ(buttonPlace(c.onGame ? 3'000 : 1'000).has_value(), c.onGame);
        }
        Game ordinary("Ordinary window", {"--size", "640", "480"});
        ASSERT_TRUE(ordinary.ready());
        EXPECT_EQ(buttonPlace(c.onOrdinary ? 3'000 : 1'000).has_value(), c.onOrdinary);
        EXPECT_EQ(program.exit(), 0);
    }
}

}  // namespace
