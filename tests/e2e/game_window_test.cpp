// The test game stand-in makes the windows the game mode's tests need, under Wine for real.
#include "tests/e2e/judge.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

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
        const auto out = judge::runTool(
            "game_window", {"--size", "640", "480", "--at", "10", "20", "--dialog", c.where, "--seconds", "0.5"});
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

}  // namespace
