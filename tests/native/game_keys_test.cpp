#include "game/game_keys_rules.h"

#include <gtest/gtest.h>

namespace app {
namespace {

constexpr uint32_t backslash = 220;
constexpr uint32_t iso = 226;
constexpr uint32_t shiftBackslash = 1244;
constexpr uint32_t shiftIso = 1250;
constexpr uint32_t altZ = 0x100 | 'Z';
constexpr uint32_t ctrlR = 0x200 | 'R';

TEST(GameKeySlots, CodesFollowRegistrationAndExclusiveMode) {
    struct Case {
        GameKeySources sources;
        GameKeyCodes codes;
    };
    const Case cases[] = {
        // One key for both: only slot 0 watches it.
        {{backslash, backslash, true, true, altZ, true, false}, {backslash, 0, altZ, 1656}},
        {{backslash, ctrlR, true, true, 0, false, false}, {backslash, ctrlR, 0, 0}},
        // Unregistered keys are watched only in exclusive mode.
        {{backslash, ctrlR, false, false, altZ, false, false}, {0, 0, altZ, 0}},
        {{backslash, ctrlR, false, false, altZ, false, true}, {backslash, ctrlR, altZ, 0}},
        {{backslash, backslash, false, false, 0, false, true}, {backslash, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gameKeyCodes(c.sources), c.codes) << c.sources.startKey << " " << c.sources.stopKey;
}

TEST(GameKeyIdentity, VirtualKeyOrScanCodeOfTheSamePhysicalKey) {
    struct Case {
        uint32_t code;
        uint32_t virtualKey;
        uint32_t scanCode;
        bool extended;
        bool belongs;
    };
    const Case cases[] = {
        {backslash, 220, 0x2B, false, true},
        {backslash, 0xBF, 0x2B, false, true},  // another layout's virtual key on the same key
        {backslash, 0xBF, 0x2B, true, false},  // an extended key with that scan code is another key
        {shiftBackslash, 0xBF, 0x2B, false, true},
        {iso, 0xE2, 0x56, false, true},
        {iso, 0x41, 0x56, false, true},
        {iso, 0x41, 0x2B, false, false},
        {altZ, 'Z', 0x2C, false, true},
        {altZ, 'Y', 0x2C, false, true},  // German layout: Z and Y change places
        {altZ, 'Y', 0x15, false, false},
        {ctrlR, 'R', 0x13, false, true},
        {ctrlR, 'T', 0x2C, false, false},  // only the three named keys go by scan code
        {0, 0, 0, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gameKeyIdentity(c.code, c.virtualKey, c.scanCode, c.extended), c.belongs)
            << c.code << " vk " << c.virtualKey << " scan " << c.scanCode;
}

TEST(GameKeyMatch, ModifiersAltFlagAndWindowsKey) {
    struct Case {
        GameKeyCodes codes;
        int slot;
        uint32_t held;
        bool altFlag;
        bool matches;
    };
    const Case cases[] = {
        {{ctrlR, 0, 0, 0}, 0, keysCtrl, false, true},
        {{ctrlR, 0, 0, 0}, 0, keysCtrl | keysShift, false, false},
        {{ctrlR, 0, 0, 0}, 0, 0, false, false},
        // Alt+Z: the hook's Alt flag stands for Alt even when the key state does not show it yet.
        {{0, 0, altZ, 0}, 2, 0, true, true},
        {{0, 0, altZ, 0}, 2, keysAlt, true, true},
        {{0, 0, altZ, 0}, 2, keysAlt, false, true},
        {{0, 0, 'Z', 0}, 2, 0, true, false},
        {{0, 0, altZ, 0}, 2, keysAlt | keysShift, true, false},
        // A held Windows key never matches, whatever else is held.
        {{ctrlR, 0, 0, 0}, 0, keysCtrl | keysWin, false, false},
        {{backslash, 0, 0, 0}, 0, keysWin, false, false},
        {{0, 0, altZ, 0}, 2, keysWin, true, false},
        {{0, 0, 0, 0}, 0, 0, false, false},
        {{0, 0, 0, 1656}, 3, keysCtrl | keysShift, false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gameKeyPressMatches(c.codes, c.slot, c.held, c.altFlag), c.matches)
            << c.codes[static_cast<std::size_t>(c.slot)] << " held " << c.held << " alt " << c.altFlag;
}

TEST(GameKeyMatch, ShiftWithBareBackslashOrIsoKey) {
    struct Case {
        GameKeyCodes codes;
        int slot;
        uint32_t held;
        bool matches;
    };
    const Case cases[] = {
        {{backslash, 0, 0, 0}, 0, keysShift, true},
        {{0, backslash, 0, 0}, 1, keysShift, true},
        {{iso, 0, 0, 0}, 0, keysShift, true},
        // Only Shift: running with Ctrl as well is another combination.
        {{backslash, 0, 0, 0}, 0, keysShift | keysCtrl, false},
        {{backslash, 0, 0, 0}, 0, keysAlt, false},
        // The other slot owns Shift plus the same key.
        {{backslash, shiftBackslash, 0, 0}, 0, keysShift, false},
        {{backslash, shiftBackslash, 0, 0}, 1, keysShift, true},
        {{shiftIso, iso, 0, 0}, 1, keysShift, false},
        // Shift plus the other key does not take it away.
        {{backslash, shiftIso, 0, 0}, 0, keysShift, true},
        {{iso, shiftBackslash, 0, 0}, 0, keysShift, true},
        // Slots 2 and 3 and other keys have no such rule.
        {{0, 0, backslash, 0}, 2, keysShift, false},
        {{ctrlR, 0, 0, 0}, 0, keysShift, false},
        {{'Z', 0, 0, 0}, 0, keysShift, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gameKeyPressMatches(c.codes, c.slot, c.held, false), c.matches)
            << c.codes[0] << "/" << c.codes[1] << " slot " << c.slot << " held " << c.held;
}

TEST(GameKeyRaw, OnePressFiresOnceAndOnlyWithTheSlotsModifiers) {
    const GameKeyCodes codes{backslash, ctrlR, 0, 0};
    struct Step {
        int slot;
        bool pressed;
        uint32_t held;
        bool fires;
    };
    const Step steps[] = {
        {0, true, keysShift, true},   // Shift held for running: still the bare backslash
        {0, true, keysShift, false},  // auto-repeat
        {0, false, 0, false},        {0, true, keysCtrl, false},  // a new press with the wrong modifiers…
        {0, true, 0, false},                                      // …and its repeat does not fire either
        {0, false, 0, false},        {0, true, 0, true},         {1, true, keysCtrl | keysWin, false},
        {1, false, 0, false},        {1, true, keysCtrl, true},
    };
    bool slotDown[2] = {false, false};
    int index = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(gameRawPress(slotDown[static_cast<std::size_t>(s.slot)], codes, s.slot, s.pressed, s.held),
                  s.fires)
            << "step " << index;
        ++index;
    }
}

TEST(GameMiddleButton, SecondPressSoonerThan451MsIsADoubleClick) {
    struct Case {
        uint32_t gap;
        bool doubleClick;
    };
    const Case cases[] = {{300, true}, {450, true}, {451, false}, {500, false}};
    for (const Case& c : cases) {
        MiddleClicks clicks;
        const uint32_t first = 0xFFFFFF00;  // the second click lands after the tick wraps
        EXPECT_FALSE(pollMiddleButton(clicks, true, first));
        EXPECT_FALSE(pollMiddleButton(clicks, true, first + 20));  // still held: no new press
        EXPECT_FALSE(pollMiddleButton(clicks, false, first + 40));
        EXPECT_EQ(pollMiddleButton(clicks, true, first + c.gap), c.doubleClick) << c.gap;
    }
}

TEST(GameMiddleButton, ClicksPairUpAndALateClickStartsAnewPair) {
    MiddleClicks clicks;
    const auto click = [&](uint32_t at) {
        const bool result = pollMiddleButton(clicks, true, at);
        pollMiddleButton(clicks, false, at + 30);
        return result;
    };
    EXPECT_FALSE(click(1000));
    EXPECT_TRUE(click(1300));
    // The pair is used up: a third click only starts the next pair.
    EXPECT_FALSE(click(1500));
    EXPECT_FALSE(click(2100));  // 600 ms after the previous first: starts anew
    EXPECT_TRUE(click(2400));
    // A first click at tick 0 still counts as recorded.
    MiddleClicks atZero;
    EXPECT_FALSE(pollMiddleButton(atZero, true, 0));
    pollMiddleButton(atZero, false, 30);
    EXPECT_TRUE(pollMiddleButton(atZero, true, 300));
}

TEST(GameKeysChoice, OrderAndTheRefireRule) {
    const uint32_t now = 10000;
    GameKeysReport all;
    all.pending = 0x1F;
    all.doubleWheel = true;
    all.startSlotHoldsStartKey = all.stopSlotHoldsStopKey = all.spareRegistered = all.panelSlotHoldsPanelKey =
        true;
    all.now = now;
    const GameLatchView recent{true, now - 219, false, false};
    const GameLatchView old{true, now - 220, false, false};

    struct Case {
        const char* name;
        GameKeysReport report;
        int action;
        bool fireLatch;
    };
    auto with = [&](auto change) {
        GameKeysReport r = all;
        change(r);
        return r;
    };
    const Case cases[] = {
        {"double click first", all, 104, false},
        {"double click needs the setting", with([](GameKeysReport& r) { r.doubleWheel = false; }), 101, true},
        {"start", with([](GameKeysReport& r) { r.pending = 0x0F; }), 101, true},
        {"start fired 219 ms ago", with([&](GameKeysReport& r) { r.pending = 0x0F, r.start = recent; }), 102,
         true},
        {"start fired 220 ms ago", with([&](GameKeysReport& r) { r.pending = 0x0F, r.start = old; }), 101,
         true},
        {"start slot changed",
         with([](GameKeysReport& r) { r.pending = 0x0F, r.startSlotHoldsStartKey = false; }), 102, true},
        {"stop before spare", with([](GameKeysReport& r) { r.pending = 0x0E; }), 102, true},
        {"spare before panel", with([](GameKeysReport& r) { r.pending = 0x0C; }), 104, true},
        {"spare unregistered", with([](GameKeysReport& r) { r.pending = 0x0C, r.spareRegistered = false; }),
         103, true},
        {"panel", with([](GameKeysReport& r) { r.pending = 0x04; }), 103, true},
        {"panel held and blocked", with([](GameKeysReport& r) {
             r.pending = 0x04, r.panel = {false, 0, true, true};
         }),
         0, false},
        {"panel held only", with([](GameKeysReport& r) {
             r.pending = 0x04, r.panel = {false, 0, true, false};
         }),
         103, true},
        {"panel fired recently", with([&](GameKeysReport& r) { r.pending = 0x04, r.panel = recent; }), 0,
         false},
        {"nothing pending", with([](GameKeysReport& r) { r.pending = 0; }), 0, false},
        {"stop fired recently alone", with([&](GameKeysReport& r) { r.pending = 0x02, r.stop = recent; }), 0,
         false},
    };
    for (const Case& c : cases) {
        const GameKeysChoice choice = chooseGameKeysAction(c.report);
        EXPECT_EQ(choice.action, c.action) << c.name;
        EXPECT_EQ(choice.fireLatch, c.fireLatch) << c.name;
    }
}

TEST(GameKeysChoice, RefireRuleAcrossTheTickWrap) {
    EXPECT_TRUE(latchFiredRecently({true, 0xFFFFFFF0, false, false}, 100));
    EXPECT_FALSE(latchFiredRecently({true, 0xFFFFFFF0, false, false}, 300));
    // A latch that never fired has no last firing.
    EXPECT_FALSE(latchFiredRecently({false, 0, false, false}, 100));
}

}  // namespace
}  // namespace app
