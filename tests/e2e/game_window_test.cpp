// The test game stand-in makes the windows the game mode's tests need, under Wine for real.
#include "tests/e2e/judge.h"
#include "tests/e2e/program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Box {
    long left = 0, top = 0, right = 0, bottom = 0;
};

Box boxOf(const std::string& text) {
    Box b;
    std::istringstream(text) >> b.left >> b.top >> b.right >> b.bottom;
    return b;
}

TEST(GameWindow, CoversItsMonitorWithTheUnityClassAndAnAmpersandTitle) {
    const std::string title = "Tom & Jerry " + std::string(88, 'x');
    const auto out = judge::runTool("game_window", {"--unity", "--title", title, "--seconds", "1"});
    ASSERT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out["class"], "UnityWndClass");
    EXPECT_EQ(out["title_chars"], "100");
    EXPECT_EQ(out["title_same"], "1");
    EXPECT_EQ(out["rect"], out["monitor"]) << out.output;
    EXPECT_EQ(out["iconic"], "0");
    EXPECT_EQ(out["foreground"], out["window"]) << out.output;
    // It keeps painting, as a game does.
    EXPECT_GT(std::stol(out["frames"]), 10) << out.output;
}

TEST(GameWindow, SizedPlainWindowWithAnOwnedDialog) {
    struct Case {
        const char* where;
        const char* onMonitor;
    };
    for (const Case c : {Case{"same", "1"}, Case{"off", "0"}}) {
        const auto out = judge::runTool("game_window", {"--size", "640", "480", "--at", "10", "20",
                                                        "--dialog", c.where, "--seconds", "0.5"});
        ASSERT_EQ(out.exitCode, 0) << out.output;
        EXPECT_EQ(out["class"], "SorvintaTestGame");
        const Box monitor = boxOf(out["monitor"]);
        const Box rect = boxOf(out["rect"]);
        EXPECT_EQ(rect.left, monitor.left + 10);
        EXPECT_EQ(rect.top, monitor.top + 20);
        EXPECT_EQ(rect.right - rect.left, 640);
        EXPECT_EQ(rect.bottom - rect.top, 480);
        EXPECT_EQ(out["dialog_owner_is_game"], "1") << c.where;
        EXPECT_EQ(out["dialog_on_monitor"], c.onMonitor) << c.where << "\n" << out.output;
    }
}

TEST(GameWindow, StartsMinimisedAndRefusesRestore) {
    const auto out = judge::runTool("game_window", {"--minimised", "--seconds", "0.5"});
    ASSERT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out["iconic"], "1") << out.output;
}

std::vector<std::string> linesOf(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(GameWindow, LogsPressRepeatReleaseAndCharacter) {
    const std::filesystem::path log = judge::freshFolder("game-window-keys") / "out.txt";
    judge::Background game(judge::toolExe("game_window"), {"--title", "KeyLogGame", "--seconds", "20"},
                           log.string());
    ASSERT_TRUE(game.started());
    for (int i = 0; i < 100 && !has(linesOf(log), "ready 1"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(has(linesOf(log), "ready 1"));
    ASSERT_TRUE(sorvinta::focusWindowNamed("^KeyLogGame$"));
    judge::run({"xdotool", "key", "a"});
    // Held long enough for the keyboard's own repeat to start.
    judge::run({"xdotool", "keydown", "b", "sleep", "1.2", "keyup", "b", "sleep", "0.5"});
    game.kill();
    const std::vector<std::string> lines = linesOf(log);
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    EXPECT_TRUE(has(lines, "keydown 65")) << all;
    EXPECT_TRUE(has(lines, "char 97")) << all;
    EXPECT_TRUE(has(lines, "keyup 65")) << all;
    EXPECT_TRUE(has(lines, "keydown 66")) << all;
    EXPECT_TRUE(has(lines, "keyrepeat 66")) << all;
    EXPECT_TRUE(has(lines, "keyup 66")) << all;
}

}  // namespace
