#include "overlays/game_button_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace overlays {
namespace {

using app::UiState;

TEST(GameButtonRules, SizeFollowsIslandScaleAndInterfaceScale) {
    struct Case {
        uint32_t islandScale;
        float scale;
        int size;
    };
    for (const Case& c : std::vector<Case>{{100, 1.0f, 34},
                                           {80, 1.0f, 27},
                                           {125, 1.0f, 42},
                                           {100, 1.25f, 42},
                                           {100, 1.5f, 51},
                                           {150, 1.75f, 89},
                                           {50, 1.0f, 17},
                                           {200, 2.0f, 136}}) {
        EXPECT_EQ(gameButtonSize(c.islandScale, c.scale), c.size) << c.islandScale << " % at " << c.scale;
    }
}

TEST(GameButtonRules, SitsSixteenScaledPixelsInFromTheChosenTopCornerOfTheVisibleClientArea) {
    const vexa::Rect monitor{0, 0, 1920, 1080};
    struct Case {
        std::string name;
        vexa::Rect client;
        int size;
        float scale;
        bool onLeft;
        vexa::Rect place;
    };
    for (const Case& c : std::vector<Case>{
             {"right corner", {100, 200, 900, 800}, 34, 1.0f, false, {850, 216, 884, 250}},
             {"left corner", {100, 200, 900, 800}, 34, 1.0f, true, {116, 216, 150, 250}},
             {"scaled margin", {100, 200, 900, 800}, 51, 1.5f, false, {825, 224, 876, 275}},
             {"client runs off the monitor's right edge",
              {1800, 100, 2600, 700},
              34,
              1.0f,
              false,
              {1870, 116, 1904, 150}},
             {"client starts above the monitor", {100, -300, 900, 600}, 34, 1.0f, false, {850, 16, 884, 50}},
             {"client starts left of the monitor", {-500, 100, 400, 700}, 34, 1.0f, true, {16, 116, 50, 150}},
         }) {
        const std::optional<vexa::Rect> place = gameButtonPlace(c.client, monitor, c.size, c.scale, c.onLeft);
        ASSERT_TRUE(place) << c.name;
        EXPECT_EQ(*place, c.place) << c.name;
    }
}

TEST(GameButtonRules, NoButtonOnLessThanSixtySixByEightyFourScaledPixels) {
    const vexa::Rect monitor{0, 0, 1920, 1080};
    struct Case {
        vexa::Rect client;
        float scale;
        bool shown;
    };
    for (const Case& c : std::vector<Case>{
             {{0, 0, 66, 84}, 1.0f, true},
             {{0, 0, 65, 84}, 1.0f, false},
             {{0, 0, 66, 83}, 1.0f, false},
             {{0, 0, 99, 126}, 1.5f, true},
             {{0, 0, 98, 126}, 1.5f, false},
             {{0, 0, 99, 125}, 1.5f, false},
             // Large, but only a sliver of it lies on this monitor.
             {{1880, 0, 2900, 900}, 1.0f, false},
             {{1854, 0, 2900, 900}, 1.0f, true},
             {{2000, 0, 2900, 900}, 1.0f, false},  // on another monitor entirely
             {{0, 0, 0, 0}, 1.0f, false},
         }) {
        EXPECT_EQ(gameButtonPlace(c.client, monitor, 34, c.scale, false).has_value(), c.shown)
            << c.client.left << "," << c.client.top << " " << c.client.width() << "x" << c.client.height()
            << " at " << c.scale;
    }
}

TEST(GameButtonRules, ShowsOnlyWhileIdleAfterTheDoneDisplayAndNothingElseClaimsTheUser) {
    GameButtonConditions ready;
    ready.tick = 10'000;
    ready.indicatorDelayUntil = 0;
    ASSERT_TRUE(gameButtonMayShow(ready));
    struct Case {
        std::string name;
        std::function<void(GameButtonConditions&)> change;
        bool shows;
    };
    for (const Case& c : std::vector<Case>{
             {"preparing", [](auto& s) { s.uiState = UiState::Preparing; }, false},
             {"recording", [](auto& s) { s.uiState = UiState::Recording; }, false},
             {"saving", [](auto& s) { s.uiState = UiState::Saving; }, false},
             {"during the done display", [](auto& s) { s.indicatorDelayUntil = 10'001; }, false},
             {"the done display just ended", [](auto& s) { s.indicatorDelayUntil = 10'000; }, true},
             {"mode 0", [](auto& s) { s.mode = 0; }, false},
             {"mode 1", [](auto& s) { s.mode = 1; }, true},
             {"mode 2", [](auto& s) { s.mode = 2; }, true},
             {"unknown mode", [](auto& s) { s.mode = 3; }, false},
             {"exit requested", [](auto& s) { s.exitRequested = true; }, false},
             {"modal busy", [](auto& s) { s.modalBusy = true; }, false},
             {"hotkey capture", [](auto& s) { s.hotkeyCapture = true; }, false},
             {"game wait pending", [](auto& s) { s.gameWaitPending = true; }, false},
             {"main window disabled", [](auto& s) { s.mainEnabled = false; }, false},
         }) {
        GameButtonConditions conditions = ready;
        c.change(conditions);
        EXPECT_EQ(gameButtonMayShow(conditions), c.shows) << c.name;
    }
    EXPECT_TRUE(gameButtonAnyWindow(2));
    EXPECT_FALSE(gameButtonAnyWindow(1));
    EXPECT_FALSE(gameButtonAnyWindow(0));
}

TEST(GameButtonRules, TargetCheckFailsOnAnySingleUnfitFact) {
    TargetFacts fit;
    fit.isTarget = fit.foreground = fit.targetProcess = fit.visible = fit.mainEnabled = fit.buttonVisible =
        true;
    fit.mode = 2;
    ASSERT_TRUE(targetCheck(fit));
    fit.mode = 1;
    ASSERT_TRUE(targetCheck(fit));
    struct Case {
        std::string name;
        std::function<void(TargetFacts&)> change;
    };
    for (const Case& c : std::vector<Case>{
             {"another window", [](auto& f) { f.isTarget = false; }},
             {"not in front", [](auto& f) { f.foreground = false; }},
             {"another process", [](auto& f) { f.targetProcess = false; }},
             {"hidden", [](auto& f) { f.visible = false; }},
             {"minimised", [](auto& f) { f.minimised = true; }},
             {"game wait pending", [](auto& f) { f.gameWaitPending = true; }},
             {"exit requested", [](auto& f) { f.exitRequested = true; }},
             {"modal busy", [](auto& f) { f.modalBusy = true; }},
             {"hotkey capture", [](auto& f) { f.hotkeyCapture = true; }},
             {"main window disabled", [](auto& f) { f.mainEnabled = false; }},
             {"mode 0", [](auto& f) { f.mode = 0; }},
             {"button hidden", [](auto& f) { f.buttonVisible = false; }},
         }) {
        TargetFacts facts = fit;
        c.change(facts);
        EXPECT_FALSE(targetCheck(facts)) << c.name;
    }
}

TEST(GameButtonRules, ReleasePostsOnlyOverTheButtonOnAFitTargetInTheStateOfThePress) {
    struct Case {
        bool inside;
        bool target;
        UiState atPress;
        UiState now;
        bool posts;
    };
    for (const Case& c : std::vector<Case>{
             {true, true, UiState::Idle, UiState::Idle, true},
             {true, true, UiState::Recording, UiState::Recording, true},
             {false, true, UiState::Idle, UiState::Idle, false},  // moved off before releasing
             {true, false, UiState::Idle, UiState::Idle, false},  // switched windows while pressed
             {true, true, UiState::Idle, UiState::Preparing, false},
             {true, true, UiState::Idle, UiState::Recording, false},
             {true, true, UiState::Preparing, UiState::Preparing, false},
             {true, true, UiState::Saving, UiState::Saving, false},
         }) {
        EXPECT_EQ(releasePosts(c.inside, c.target, c.atPress, c.now), c.posts)
            << c.inside << c.target << int(c.atPress) << int(c.now);
    }
}

}  // namespace
}  // namespace overlays
