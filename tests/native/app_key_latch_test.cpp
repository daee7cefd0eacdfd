#include "app/hotkey_rules.h"
#include "app/key_latch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app {
namespace {

// One press of one key as each channel reports it, on the shared latch.
// RawStale: raw input sees the press with modifiers it wrongly believes held. SystemOff and
// PollOff: the channel sees the key while actions are not enabled (a menu is up).
enum class Channel { System, SystemOff, RawDown, RawStale, RawUp, PollHeld, PollOff, PollUp };
struct Event {
    Channel channel;
    uint32_t at;
    bool expectFire;
};

bool feed(KeyLatch& latch, const Event& event) {
    switch (event.channel) {
    case Channel::System:
        return fireFromSystem(latch, true, event.at);
    case Channel::SystemOff:
        return fireFromSystem(latch, false, event.at);
    case Channel::RawDown:
        return fireFromRaw(latch, true, true, event.at);
    case Channel::RawStale:
        return fireFromRaw(latch, true, false, event.at);
    case Channel::RawUp:
        return fireFromRaw(latch, false, true, event.at);
    case Channel::PollHeld:
        return fireFromPoll(latch, true, true, true, event.at);
    case Channel::PollOff:
        return fireFromPoll(latch, true, false, true, event.at);
    case Channel::PollUp:
        return fireFromPoll(latch, false, true, true, event.at);
    }
    return false;
}

struct LatchCase {
    const char* name;
    bool heldAtRegistration;
    std::vector<Event> events;
};

TEST(KeyLatch, OnePressFiresOnceWhateverChannelsSeeIt) {
    using enum Channel;
    const uint32_t t = 0xFFFFFF00u;  // close to the tick wrap on purpose
    const LatchCase cases[] = {
        {"raw first, then system and poll",
         false,
         {{RawDown, t, true}, {System, t + 5, false}, {PollHeld, t + 30, false}}},
        {"system first, then raw and poll",
         false,
         {{System, t, true}, {RawDown, t + 3, false}, {PollHeld, t + 40, false}}},
        {"poll first, then raw and system",
         false,
         {{PollHeld, t, true}, {RawDown, t + 10, false}, {System, t + 12, false}}},
        {"late system message of the same press is refused within 220 ms",
         false,
         {{RawDown, t, true}, {RawUp, t + 80, false}, {System, t + 219, false}}},
        {"system refires after 220 ms and a release",
         false,
         {{System, t, true}, {PollUp, t + 100, false}, {System, t + 220, true}}},
        {"a system press within 220 ms is refused, and so are its repeats",
         false,
         {{System, t, true},
          {PollUp, t + 100, false},
          {System, t + 219, false},
          {System, t + 400, false},
          {PollUp, t + 450, false},
          {System, t + 500, true}}},
        {"a press that began while actions were off stays refused once they are on",
         false,
         {{PollOff, t, false},
          {SystemOff, t + 2, false},
          {System, t + 300, false},
          {PollHeld, t + 350, false},
          {PollUp, t + 400, false},
          {System, t + 500, true}}},
        {"raw refuses stale modifiers: the exact system hotkey still fires, once a press",
         false,
         {{RawStale, t, false},
          {System, t + 4, true},
          {PollHeld, t + 30, false},
          {System, t + 500, false},
          {System, t + 565, false},
          {RawUp, t + 600, false},
          {RawStale, t + 800, false},
          {System, t + 803, true}}},
        {"held after raw fired: the system repeats never fire",
         false,
         {{RawDown, t, true},
          {System, t + 5, false},
          {PollHeld, t + 40, false},
          {System, t + 250, false},
          {System, t + 1500, false},
          {RawUp, t + 1510, false},
          {RawDown, t + 1700, true}}},
        {"system auto-repeat of a fired press",
         false,
         {{System, t, true}, {System, t + 500, false}, {System, t + 530, false}}},
        {"held at registration: system fires only after release",
         true,
         {{System, t, false}, {System, t + 400, false}, {RawUp, t + 450, false}, {System, t + 500, true}}},
        {"auto-repeat through raw does not fire",
         false,
         {{RawDown, t, true}, {RawDown, t + 500, false}, {RawDown, t + 530, false}}},
        {"a new raw press within 160 ms is refused",
         false,
         {{RawDown, t, true},
          {RawUp, t + 50, false},
          {RawDown, t + 159, false},
          {RawUp, t + 170, false},
          {RawDown, t + 330, true}}},
        {"a new polled press after 160 ms fires",
         false,
         {{PollHeld, t, true},
          {PollUp, t + 50, false},
          {PollHeld, t + 100, false},
          {PollUp, t + 150, false},
          {PollHeld, t + 200, true}}},
        {"polling needs a release in between", false, {{PollHeld, t, true}, {PollHeld, t + 400, false}}},
        {"held at registration: raw fires only after release",
         true,
         {{RawDown, t, false}, {PollHeld, t + 50, false}, {RawUp, t + 90, false}, {RawDown, t + 120, true}}},
        {"held at registration: poll fires only after release",
         true,
         {{PollHeld, t, false},
          {PollHeld, t + 50, false},
          {PollUp, t + 100, false},
          {PollHeld, t + 150, true}}},
    };
    for (const LatchCase& c : cases) {
        KeyLatch latch;
        latch.fired = true;  // left over from before the registration
        latch.lastFire = t - 10;
        resetLatch(latch, c.heldAtRegistration);
        for (size_t i = 0; i < c.events.size(); ++i)
            EXPECT_EQ(feed(latch, c.events[i]), c.events[i].expectFire) << c.name << ", event " << i;
    }
}

TEST(KeyLatch, PressWithWrongModifiersOrActionsOffStaysBlockedUntilRelease) {
    KeyLatch latch;
    EXPECT_FALSE(fireFromRaw(latch, true, false, 1000));
    EXPECT_TRUE(latch.blocked);
    // Fixing the modifiers in the middle of the press does not make it fire.
    EXPECT_FALSE(fireFromPoll(latch, true, true, true, 1050));
    EXPECT_FALSE(fireFromRaw(latch, false, true, 1100));
    EXPECT_TRUE(fireFromRaw(latch, true, true, 1200));

    KeyLatch polled;
    EXPECT_FALSE(fireFromPoll(polled, true, false, true, 0));  // a menu is up
    EXPECT_TRUE(polled.down && polled.blocked);
    EXPECT_FALSE(fireFromPoll(polled, true, true, true, 50));  // the menu closed, key still held
    EXPECT_FALSE(fireFromPoll(polled, false, true, true, 100));
    EXPECT_TRUE(fireFromPoll(polled, true, true, true, 150));
    EXPECT_TRUE(polled.fired);
    EXPECT_EQ(polled.lastFire, 150u);
}

TEST(RawKeys, ModifierTrackingAndMatching) {
    uint32_t held = 0;
    for (const uint32_t key : {160u, 17u, 165u, 92u}) {
        ASSERT_NE(rawModifierBit(key), 0u);
        held |= rawModifierBit(key);
    }
    EXPECT_EQ(held, rawShift | rawCtrl | rawAlt | rawWin);
    for (const uint32_t key : {220u, 65u, 90u, 120u, 0u, 255u})
        EXPECT_EQ(rawModifierBit(key), 0u) << key;

    struct MatchCase {
        uint32_t code, virtualKey, scanCode;
        bool prefixed, matches;
    };
    const MatchCase keys[] = {
        {220, 220, 0x2B, false, true},
        {220, 191, 0x2B, false, true},  // another layout gives the backslash key another code
        {220, 191, 0x2B, true, false},  // …but not an extended key with that scan code
        {226, 220, 0x56, false, true},
        {makeHotkey('Z', hotkeyAlt), 89, 0x2C, false, true},  // Z on a QWERTZ layout
        {makeHotkey('Y', hotkeyCtrl), 90, 0x2C, false, false},
        {120, 120, 0x43, false, true},
        {120, 121, 0x44, false, false},
    };
    for (const MatchCase& c : keys)
        EXPECT_EQ(rawKeyMatches(c.code, c.virtualKey, c.scanCode, c.prefixed), c.matches)
            << c.code << " " << c.virtualKey;

    const uint32_t ctrlShiftF9 = makeHotkey(120, hotkeyCtrl | hotkeyShift);
    EXPECT_TRUE(rawModifiersMatch(ctrlShiftF9, rawCtrl | rawShift, 0));
    EXPECT_TRUE(rawModifiersMatch(ctrlShiftF9, rawCtrl, rawShift));  // one side saw each
    EXPECT_FALSE(rawModifiersMatch(ctrlShiftF9, rawCtrl, 0));
    EXPECT_FALSE(rawModifiersMatch(220, rawWin, 0));  // the Windows key spoils any code
    EXPECT_TRUE(rawModifiersMatch(220, 0, 0));
    EXPECT_FALSE(rawModifiersMatch(220, 0, rawShift));
}

TEST(Capture, StepForEachKeyDown) {
    struct StepCase {
        CaptureInput input;
        CaptureStep step;
    };
    const StepCase steps[] = {
        {{115, false, hotkeyAlt}, CaptureStep::CancelAndClose},
        {{115, true, hotkeyAlt}, CaptureStep::CancelAndClose},
        {{'A', true, hotkeyCtrl}, CaptureStep::Ignore},
        {{27, false, 0}, CaptureStep::Cancel},
        {{17, false, hotkeyCtrl}, CaptureStep::Composing},
        {{91, false, 0}, CaptureStep::Composing},
        {{123, false, 0}, CaptureStep::Rejected},  // F12
        {{'A', false, 0}, CaptureStep::Rejected},
        {{'A', false, hotkeyShift}, CaptureStep::Rejected},
        {{'A', false, hotkeyCtrl}, CaptureStep::Try},
        {{112, false, hotkeyAlt}, CaptureStep::Try},  // Alt+F1
        {{120, false, hotkeyCtrl | hotkeyShift}, CaptureStep::Try},
        {{220, false, 0}, CaptureStep::Try},
        {{115, false, 0}, CaptureStep::Try},  // F4 alone is an ordinary key
    };
    for (const StepCase& c : steps)
        EXPECT_EQ(captureStep(c.input), c.step) << c.input.virtualKey << " " << c.input.modifiers;
    EXPECT_EQ(capturedCode({120, false, hotkeyCtrl | hotkeyShift}), spareHotkey);
}

TEST(KeyNames, FixedNamesAndPrefix) {
    struct NameCase {
        uint32_t key;
        const wchar_t* name;
    };
    const NameCase names[] = {
        {19, L"Pause"}, {32, L"Space"},        {45, L"Ins"},    {46, L"Del"},       {'0', L"0"},
        {'Z', L"Z"},    {96, L"Num 0"},        {105, L"Num 9"}, {112, L"F1"},       {123, L"F12"},
        {135, L"F24"},  {145, L"Scroll Lock"}, {220, L"\\"},    {226, L"\\ (ISO)"},
    };
    for (const NameCase& c : names) {
        const auto name = fixedKeyName(c.key);
        ASSERT_TRUE(name.has_value()) << c.key;
        EXPECT_EQ(*name, c.name);
    }
    for (const uint32_t key : {8u, 33u, 106u, 111u, 186u, 191u})
        EXPECT_FALSE(fixedKeyName(key).has_value()) << key;
    EXPECT_EQ(modifierPrefix(makeHotkey('Z', hotkeyAlt | hotkeyCtrl)), L"Ctrl+Alt+");
    EXPECT_EQ(modifierPrefix(spareHotkey), L"Ctrl+Shift+");
    EXPECT_EQ(modifierPrefix(220), L"");
    EXPECT_TRUE(namedAsExtended(33) && namedAsExtended(40) && namedAsExtended(111));
    EXPECT_FALSE(namedAsExtended(45) || namedAsExtended(110) || namedAsExtended(32));
}

TEST(HotkeyAction, DecisionPerStateAndAction) {
    using enum HotkeyResponse;
    using enum UiState;
    struct ActionCase {
        const char* name;
        int action;
        HotkeyContext context;
        HotkeyDecision decision;
    };
    // Recording began at 10'000; the previous toggle press was at the start.
    const auto at = [](UiState state, uint32_t now, bool same = true, uint32_t lastPress = 10'000) {
        return HotkeyContext{state, false, same, now, 10'000, lastPress};
    };
    const auto waiting = [](UiState state) { return HotkeyContext{state, true, true, 50'000, 0, 0}; };
    const ActionCase cases[] = {
        {"nothing", 0, at(Idle, 1), {Nothing, false, false}},
        {"replay key is not ours", 105, at(Recording, 20'000), {Nothing, false, false}},
        {"start when idle", 101, at(Idle, 1), {StartRecording, true, false}},
        {"spare starts when idle", 104, at(Idle, 1), {StartRecording, true, false}},
        {"start waits for the awaited game", 101, waiting(Idle), {CheckGameWait, false, false}},
        {"spare waits for the awaited game", 104, waiting(Idle), {CheckGameWait, false, false}},
        {"stop cancels the game wait", 102, waiting(Idle), {CancelGameWait, false, false}},
        {"panel does nothing while waiting", 103, waiting(Idle), {Nothing, false, false}},
        {"panel toggles", 103, at(Recording, 20'000), {ToggleQuickPanel, false, false}},
        {"toggle stops after 700 ms", 101, at(Recording, 10'700), {StopRecording, true, true}},
        {"toggle too soon after the start", 101, at(Recording, 10'699), {Nothing, true, true}},
        {"toggle within 400 ms of the previous press",
         101,
         at(Recording, 12'000, true, 11'601),
         {Nothing, true, true}},
        {"toggle 400 ms after the previous press",
         101,
         at(Recording, 12'000, true, 11'600),
         {StopRecording, true, true}},
        {"separate start key does not stop", 101, at(Recording, 20'000, false), {Nothing, true, false}},
        {"spare toggles with separate keys", 104, at(Recording, 20'000, false), {StopRecording, true, true}},
        {"start while preparing", 101, at(Preparing, 20'000), {Nothing, true, false}},
        {"start while saving", 101, at(Saving, 20'000), {Nothing, true, false}},
        {"stop while preparing", 102, at(Preparing, 20'000), {StopRecording, true, false}},
        {"stop while recording, at once", 102, at(Recording, 10'001), {StopRecording, true, false}},
        {"stop when idle", 102, at(Idle, 20'000), {Nothing, true, false}},
        {"stop while saving", 102, at(Saving, 20'000), {Nothing, true, false}},
        {"toggle across the tick wrap",
         101,
         HotkeyContext{Recording, false, true, 500, 0xFFFFFF00u, 0xFFFFFF00u},
         {StopRecording, true, true}},
    };
    for (const ActionCase& c : cases) {
        const HotkeyDecision d = decideHotkeyAction(c.action, c.context);
        EXPECT_EQ(d.response, c.decision.response) << c.name;
        EXPECT_EQ(d.closeQuickPanel, c.decision.closeQuickPanel) << c.name;
        EXPECT_EQ(d.markTogglePress, c.decision.markTogglePress) << c.name;
    }
}

}  // namespace
}  // namespace app
