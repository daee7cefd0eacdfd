#include "app/hotkey_rules.h"
#include "app/monitor_labels.h"
#include "app/preferences.h"
#include "app/settings_ranges.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace app {
namespace {

using std::nullopt;

using P = Preferences;

std::string narrow(const wchar_t* name) {
    return std::string(name, name + std::wcslen(name));
}

TEST(StoredNumbers, FollowTheirRangeRules) {
    struct Case {
        uint32_t Preferences::*member;
        std::optional<uint32_t> stored;
        uint32_t expected;
    };
    const Case cases[] = {
        {&P::quality, nullopt, 0},
        {&P::quality, 3, 3},
        {&P::quality, 4, 0},
        {&P::quality, 9, 0},
        {&P::quality, 0xFFFFFFFF, 0},
        {&P::gameButtonMode, nullopt, 1},
        {&P::gameButtonMode, 0, 0},
        {&P::gameButtonMode, 2, 2},
        {&P::gameButtonMode, 3, 1},
        {&P::gameButtonMode, 7, 1},
        {&P::islandScale, nullopt, 100},
        {&P::islandScale, 300, 125},
        {&P::islandScale, 79, 80},
        {&P::islandScale, 0, 80},
        {&P::islandScale, 80, 80},
        {&P::islandScale, 125, 125},
        {&P::islandScale, 0xFFFFFFFF, 125},
        {&P::islandAlpha, nullopt, 95},
        {&P::islandAlpha, 10, 55},
        {&P::islandAlpha, 101, 100},
        {&P::islandAlpha, 75, 75},
        {&P::islandPos, nullopt, 0},
        {&P::islandPos, 5, 5},
        {&P::islandPos, 6, 5},
        {&P::islandPos, 0xFFFFFFFF, 5},
        {&P::islandX, nullopt, 500},
        {&P::islandX, 0, 0},
        {&P::islandX, 1001, 1000},
        {&P::islandY, nullopt, 0},
        {&P::islandY, 1000, 1000},
        {&P::islandY, 0x80000000, 1000},
    };
    for (const Case& c : cases) {
        const PreferenceField* row = preferenceField(c.member);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(acceptNumber(row->number, c.stored), c.expected)
            << narrow(row->name()) << " " << (c.stored ? std::to_string(*c.stored) : "missing");
    }
}

TEST(StoredFlags, AnyNonZeroIsOnAndMissingIsTheDefault) {
    const FlagSetting& sound = preferenceField(&P::sound)->flag;
    const FlagSetting& mic = preferenceField(&P::mic)->flag;
    EXPECT_TRUE(acceptFlag(sound, nullopt));
    EXPECT_FALSE(acceptFlag(mic, nullopt));
    EXPECT_FALSE(acceptFlag(sound, 0));
    EXPECT_TRUE(acceptFlag(mic, 1));
    EXPECT_TRUE(acceptFlag(mic, 0xFFFFFFFF));
    EXPECT_TRUE(acceptFlag(mic, 2));
}

TEST(StoredFlags, EmptyRegistryGivesTheDocumentedDefaults) {
    struct Case {
        bool Preferences::*member;
        bool expected;
    };
    const Case cases[] = {
        {&P::sound, true},
        {&P::mic, false},
        {&P::cursor, true},
        {&P::autoUpdateCheck, true},
        {&P::keySounds, true},
        {&P::gameShortcuts, true},
        {&P::exclusiveGameKey, true},
        {&P::doubleWheel, false},
        {&P::eco, false},
        {&P::adaptive, true},
        {&P::compatibleCapture, true},
        {&P::autoCopy, true},
        {&P::quiet, false},
        {&P::autoCompress, false},
        {&P::hardware, true},
        {&P::mask, false},
    };
    const Preferences defaults = defaultPreferences();
    for (const Case& c : cases) {
        const PreferenceField* row = preferenceField(c.member);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(acceptFlag(row->flag, nullopt), c.expected) << narrow(row->name());
        EXPECT_EQ(defaults.*c.member, c.expected) << narrow(row->name());
    }
    // Read by the theme, outside the record.
    EXPECT_FALSE(acceptFlag(darkModeSetting, nullopt));
}

TEST(StoredTexts, StopAtTheFirstZeroAndRefuseTooLong) {
    using namespace std::string_literals;
    EXPECT_EQ(acceptText(monitorSetting, L"\\\\.\\DISPLAY2"s), L"\\\\.\\DISPLAY2");
    EXPECT_EQ(acceptText(monitorSetting, L"\\\\.\\DISPLAY2\0"s), L"\\\\.\\DISPLAY2");
    EXPECT_EQ(acceptText(monitorSetting, L"A\0B"s), L"A");
    EXPECT_EQ(acceptText(wallpaperSetting, L"\0"s), L"");
    EXPECT_EQ(acceptText(wallpaperSetting, L""s), L"");
    // 63 characters fit the 64-character buffer with its zero; 64 do not.
    EXPECT_EQ(acceptText(monitorSetting, std::wstring(63, L'x')), std::wstring(63, L'x'));
    EXPECT_EQ(acceptText(monitorSetting, std::wstring(64, L'x')), nullopt);
    EXPECT_EQ(acceptText(monitorSetting, std::wstring(63, L'x') + L'\0'), std::wstring(63, L'x'));
    EXPECT_EQ(acceptText(videosSetting, std::wstring(260, L'x')), std::wstring(260, L'x'));
    EXPECT_EQ(acceptText(videosSetting, std::wstring(261, L'x')), nullopt);
}

// A registry of raw REG_DWORD values, as the reader and the writer of the walk see it.
using Store = std::map<std::wstring, uint32_t>;

auto readerOf(const Store& store) {
    return [&store](const wchar_t* name) -> std::optional<uint32_t> {
        const auto found = store.find(name);
        if (found == store.end()) return nullopt;
        return found->second;
    };
}

// The registry values users' machines already hold, each with the member it fills, an accepted
// stored value other than the default, and when it is read and written.
struct StoredValue {
    const wchar_t* name;
    bool Preferences::*flag = nullptr;
    uint32_t Preferences::*number = nullptr;
    uint32_t stored = 0;
    ReadMoment read = ReadMoment::atStart;
    WriteMoment write = WriteMoment::atOnce;

    uint32_t in(const Preferences& p) const { return flag ? uint32_t(p.*flag) : p.*number; }
};

StoredValue flagValue(const wchar_t* name, bool Preferences::*member, ReadMoment read, WriteMoment write) {
    return {name, member, nullptr, defaultPreferences().*member ? 0u : 1u, read, write};
}
StoredValue numberValue(const wchar_t* name, uint32_t Preferences::*member, uint32_t stored, ReadMoment read,
                        WriteMoment write) {
    return {name, nullptr, member, stored, read, write};
}

std::vector<StoredValue> storedValues() {
    constexpr ReadMoment start = ReadMoment::atStart, window = ReadMoment::withWindow;
    constexpr WriteMoment exit = WriteMoment::atExit, once = WriteMoment::atOnce;
    return {
        flagValue(L"AutoUpdateCheck", &P::autoUpdateCheck, start, exit),
        flagValue(L"KeySounds", &P::keySounds, start, exit),
        flagValue(L"Sound", &P::sound, start, exit),
        flagValue(L"Mic", &P::mic, start, exit),
        flagValue(L"Cursor", &P::cursor, start, exit),
        numberValue(L"Quality", &P::quality, 3, start, exit),
        flagValue(L"DoubleWheel", &P::doubleWheel, start, once),
        flagValue(L"ExclusiveGameKey", &P::exclusiveGameKey, start, once),
        flagValue(L"GameShortcuts", &P::gameShortcuts, start, once),
        numberValue(L"GameButtonMode", &P::gameButtonMode, 2, start, once),
        flagValue(L"Eco", &P::eco, start, once),
        flagValue(L"Adaptive", &P::adaptive, start, once),
        numberValue(L"IslandScale", &P::islandScale, 125, start, once),
        numberValue(L"IslandAlpha", &P::islandAlpha, 55, start, once),
        numberValue(L"IslandPos", &P::islandPos, 5, start, once),
        numberValue(L"IslandX", &P::islandX, 1000, start, once),
        numberValue(L"IslandY", &P::islandY, 250, start, once),
        flagValue(L"CompatibleCapture", &P::compatibleCapture, start, once),
        flagValue(L"AutoCopy", &P::autoCopy, window, once),
        flagValue(L"Quiet", &P::quiet, window, once),
        flagValue(L"AutoCompress", &P::autoCompress, window, once),
        flagValue(L"Hardware", &P::hardware, window, once),
        flagValue(L"Mask", &P::mask, window, once),
    };
}

TEST(PreferenceTable, EveryStoredValueFillsItsMemberAtItsMoment) {
    Store store;
    for (const StoredValue& v : storedValues())
        store[v.name] = v.stored;
    const Preferences defaults = defaultPreferences();

    Preferences p = defaultPreferences();
    loadPreferences(p, ReadMoment::atStart, readerOf(store));
    for (const StoredValue& v : storedValues()) {
        const std::string name(v.name, v.name + std::wcslen(v.name));
        EXPECT_EQ(v.in(p), v.read == ReadMoment::atStart ? v.stored : v.in(defaults)) << name;
    }
    loadPreferences(p, ReadMoment::withWindow, readerOf(store));
    for (const StoredValue& v : storedValues()) {
        const std::string name(v.name, v.name + std::wcslen(v.name));
        EXPECT_EQ(v.in(p), v.stored) << name;
        // The single writers find the member's row by its member.
        const PreferenceField* field = v.flag ? preferenceField(v.flag) : preferenceField(v.number);
        ASSERT_NE(field, nullptr) << name;
        EXPECT_EQ(std::wstring(field->name()), v.name);
        EXPECT_EQ(storedValue(p, *field), v.stored) << name;
    }
    // Nothing but these values is in the table, and each only once.
    std::map<std::wstring, int> rows;
    for (const PreferenceField& field : preferenceFields())
        ++rows[field.name()];
    EXPECT_EQ(rows.size(), storedValues().size());
    for (const auto& [name, count] : rows) {
        EXPECT_EQ(count, 1);
        EXPECT_TRUE(store.contains(name));
    }
}

TEST(PreferenceTable, LoadAppliesDefaultsAndRangesAndSaveWritesOnlyTheExitValues) {
    // An empty registry gives the defaults, whatever was in memory before.
    Preferences p = defaultPreferences();
    for (const StoredValue& v : storedValues()) {
        if (v.flag) p.*v.flag = !(p.*v.flag);
        if (v.number) p.*v.number = v.stored;
    }
    const Store empty;
    loadPreferences(p, ReadMoment::atStart, readerOf(empty));
    loadPreferences(p, ReadMoment::withWindow, readerOf(empty));
    EXPECT_EQ(p, defaultPreferences());

    const Store outside{{L"IslandScale", 300}, {L"IslandAlpha", 10}, {L"GameButtonMode", 7},
                        {L"Quality", 9},       {L"Mic", 7},          {L"Sound", 0}};
    loadPreferences(p, ReadMoment::atStart, readerOf(outside));
    EXPECT_EQ(p.islandScale, 125u);
    EXPECT_EQ(p.islandAlpha, 55u);
    EXPECT_EQ(p.gameButtonMode, 1u);
    EXPECT_EQ(p.quality, 0u);
    EXPECT_TRUE(p.mic);
    EXPECT_FALSE(p.sound);

    Preferences changed = defaultPreferences();
    for (const StoredValue& v : storedValues()) {
        if (v.flag) changed.*v.flag = v.stored != 0;
        if (v.number) changed.*v.number = v.stored;
    }
    Store written;
    savePreferences(changed, WriteMoment::atExit, [&](const wchar_t* name, uint32_t value) {
        EXPECT_FALSE(written.contains(name));
        written[name] = value;
    });
    Store expected;
    for (const StoredValue& v : storedValues())
        if (v.write == WriteMoment::atExit) expected[v.name] = v.stored;
    EXPECT_EQ(written, expected);
}

TEST(QualityPresets, LabelsAndFormats) {
    EXPECT_EQ(qualityRowText(0, false), L"MP4  ·  1080p  ·  30 к/с");
    EXPECT_EQ(qualityRowText(1, false), L"MP4  ·  720p  ·  30 к/с");
    EXPECT_EQ(qualityRowText(2, false), L"MP4  ·  720p  ·  15 к/с");
    EXPECT_EQ(qualityRowText(3, false), L"AVI  ·  720p  ·  15 к/с");
    EXPECT_EQ(qualityRowText(0, true), L"Эко · MP4 · 540p · 15 к/с");
    EXPECT_EQ(qualityRowText(2, true), L"Эко · MP4 · 540p · 15 к/с");
    EXPECT_EQ(qualityRowText(3, true), L"Эко · AVI · 540p · 15 к/с");
    EXPECT_EQ(qualityPreset(0).lines, 1080);
    EXPECT_EQ(qualityPreset(2).frameRate, 15);
    EXPECT_TRUE(qualityPreset(3).avi);
    EXPECT_EQ(&qualityPreset(9), &qualityPreset(0));
}

TEST(HotkeyCodes, ValidityRule) {
    struct Case {
        uint32_t code;
        bool valid;
    };
    const uint32_t ctrl = hotkeyCtrl, alt = hotkeyAlt, shift = hotkeyShift;
    const Case cases[] = {
        {220, true},          // backslash alone, the default
        {123, false},         // F12 alone
        {123 | ctrl, false},  // F12 never
        {123 | alt | shift, false},
        {112, true},                 // F1
        {112 | alt, true},           // Alt+F1
        {122, true},                 // F11
        {124, true},                 // F13
        {135, true},                 // F24
        {136, false},                // past F24
        {120 | ctrl | shift, true},  // Ctrl+Shift+F9, the spare combination
        {19, true},                  // Pause
        {45, true},                  // Insert
        {96, true},                  // Num 0
        {111, true},                 // Num divide
        {145, true},                 // Scroll Lock
        {226, true},                 // ISO extra key
        {226 | shift, true},
        {65, false},          // A alone
        {65 | shift, false},  // Shift+A
        {65 | ctrl, true},    // Ctrl+A
        {65 | alt, true},
        {90 | ctrl, true},  // Ctrl+Z
        {90 | ctrl | alt | shift, true},
        {48 | ctrl, true},  // Ctrl+0
        {57, false},
        {32, false},  // Space alone
        {32 | alt, true},
        {8 | ctrl, true},    // Ctrl+Backspace
        {33 | ctrl, true},   // Ctrl+Page Up
        {40 | alt, true},    // Alt+Down
        {46 | ctrl, true},   // Ctrl+Delete
        {186 | ctrl, true},  // Ctrl+;
        {192 | alt, true},
        {193 | ctrl, false},
        {219 | ctrl, true},
        {222 | ctrl, true},
        {223 | ctrl, false},
        {13, false},  // Enter
        {13 | ctrl, false},
        {27 | ctrl, false},  // Esc
        {9 | alt, false},    // Tab
        {41 | ctrl, false},
        {91 | ctrl, false},  // Windows key
        {0, false},
        {0 | ctrl, false},
        {16 | ctrl, false},  // a modifier as the key
    };
    for (const Case& c : cases)
        EXPECT_EQ(isValidHotkey(c.code), c.valid) << c.code;
}

TEST(HotkeyCodes, StoredCodesMustFitElevenBits) {
    EXPECT_TRUE(isValidStoredHotkey(220));
    EXPECT_TRUE(isValidStoredHotkey(602));          // Ctrl+Z
    EXPECT_FALSE(isValidStoredHotkey(123));         // F12
    EXPECT_TRUE(isValidStoredHotkey(1656));         // Ctrl+Shift+F9
    EXPECT_TRUE(isValidStoredHotkey(0x700 | 220));  // every modifier with backslash
    // Bit 11 would pass the key rule but is no modifier.
    EXPECT_FALSE(isValidStoredHotkey(0x800 | 220));
    EXPECT_FALSE(isValidStoredHotkey(0xFFFFFFFF));
}

TEST(HotkeyCodes, Layout) {
    EXPECT_EQ(makeHotkey(0x5A, hotkeyCtrl), 602u);
    EXPECT_EQ(makeHotkey(0x78, hotkeyCtrl | hotkeyShift), 1656u);
    EXPECT_EQ(makeHotkey(0x5A, hotkeyAlt | hotkeyShift), 1370u);
    EXPECT_EQ(makeHotkey(0x79, hotkeyCtrl | hotkeyAlt), 889u);
    EXPECT_EQ(hotkeyVirtualKey(1656), 0x78u);
    EXPECT_EQ(hotkeyModifiers(1656), hotkeyCtrl | hotkeyShift);
    // MOD_ALT 1, MOD_CONTROL 2, MOD_SHIFT 4.
    EXPECT_EQ(registerModifiers(346), 1u);
    EXPECT_EQ(registerModifiers(602), 2u);
    EXPECT_EQ(registerModifiers(1656), 6u);
    EXPECT_EQ(registerModifiers(220), 0u);
}

FoundMonitor found(int32_t left, int32_t top, int32_t right, int32_t bottom, const wchar_t* name,
                   bool primary = false) {
    return FoundMonitor{{left, top, right, bottom}, name, primary};
}

TEST(MonitorList, OneMonitorIsThePrimary) {
    const auto monitors = arrangeMonitors({found(0, 0, 1920, 1080, L"\\\\.\\DISPLAY1", true)});
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].label, L"Основной  ·  1920 × 1080");
    EXPECT_EQ(monitors[0].deviceName, L"\\\\.\\DISPLAY1");
    EXPECT_EQ(monitors[0].rect, (vexa::Rect{0, 0, 1920, 1080}));
}

TEST(MonitorList, PrimaryFirstThenTheSystemOrderWithPositions) {
    // The system lists the primary last; one monitor lies left of it.
    const auto monitors = arrangeMonitors({
        found(-1280, 0, 0, 1024, L"\\\\.\\DISPLAY3"),
        found(1920, 0, 4480, 1440, L"\\\\.\\DISPLAY2"),
        found(0, 0, 1920, 1080, L"\\\\.\\DISPLAY1", true),
    });
    ASSERT_EQ(monitors.size(), 3u);
    EXPECT_EQ(monitors[0].label, L"Основной  ·  1920 × 1080");
    EXPECT_EQ(monitors[1].label, L"Экран 2  ·  1280 × 1024");
    EXPECT_EQ(monitors[1].rect, (vexa::Rect{-1280, 0, 0, 1024}));
    EXPECT_EQ(monitors[1].deviceName, L"\\\\.\\DISPLAY3");
    EXPECT_EQ(monitors[2].label, L"Экран 3  ·  2560 × 1440");
    EXPECT_EQ(monitors[2].deviceName, L"\\\\.\\DISPLAY2");
}

TEST(MonitorList, WithoutAPrimaryTheFirstEntryHasNoPosition) {
    const auto monitors = arrangeMonitors(
        {found(0, 0, 800, 600, L"\\\\.\\DISPLAY1"), found(800, 0, 1600, 600, L"\\\\.\\DISPLAY2")});
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0].label, L"800 × 600");
    EXPECT_EQ(monitors[1].label, L"Экран 2  ·  800 × 600");
}

TEST(MonitorList, ChoiceByExactDeviceName) {
    const auto monitors = arrangeMonitors({
        found(1920, 0, 4480, 1440, L"\\\\.\\DISPLAY2"),
        found(0, 0, 1920, 1080, L"\\\\.\\DISPLAY1", true),
    });
    EXPECT_EQ(findMonitor(monitors, L"\\\\.\\DISPLAY2"), 1u);
    EXPECT_EQ(findMonitor(monitors, L"\\\\.\\DISPLAY1"), 0u);
    EXPECT_EQ(findMonitor(monitors, L"\\\\.\\display2"), nullopt);
    EXPECT_EQ(findMonitor(monitors, L"\\\\.\\DISPLAY"), nullopt);
    EXPECT_EQ(findMonitor(monitors, L"\\\\.\\DISPLAY22"), nullopt);
    EXPECT_EQ(findMonitor(monitors, L"\\\\.\\DISPLAY9"), nullopt);
    EXPECT_EQ(findMonitor(monitors, L""), nullopt);
    EXPECT_EQ(findMonitor({}, L"\\\\.\\DISPLAY1"), nullopt);
}

TEST(MonitorList, ResolutionChangeKeepsTheMonitorWithANewLabel) {
    const auto before = arrangeMonitors(
        {found(0, 0, 1920, 1080, L"\\\\.\\DISPLAY1", true), found(1920, 0, 4480, 1440, L"\\\\.\\DISPLAY2")});
    const auto after = arrangeMonitors(
        {found(0, 0, 1920, 1080, L"\\\\.\\DISPLAY1", true), found(1920, 0, 3200, 720, L"\\\\.\\DISPLAY2")});
    const auto index = findMonitor(after, before[1].deviceName);
    ASSERT_EQ(index, 1u);
    EXPECT_EQ(after[*index].label, L"Экран 2  ·  1280 × 720");
    EXPECT_EQ(after[*index].rect, (vexa::Rect{1920, 0, 3200, 720}));
}

TEST(MonitorList, ScreenRowText) {
    EXPECT_EQ(screenRowText({}, 0), L"Нет экрана");
    const auto monitors = arrangeMonitors(
        {found(0, 0, 1920, 1080, L"\\\\.\\DISPLAY1", true), found(1920, 0, 4480, 1440, L"\\\\.\\DISPLAY2")});
    EXPECT_EQ(screenRowText(monitors, 1), L"Экран 2  ·  2560 × 1440");
    EXPECT_EQ(screenRowText(monitors, 7), L"Основной  ·  1920 × 1080");
}

}  // namespace
}  // namespace app
