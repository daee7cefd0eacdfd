#pragma once
#include "app/settings_ranges.h"

#include <cstdint>
#include <optional>
#include <span>

// The stored settings the user-interface thread keeps in memory, as one record, and the one
// table that ties each member to its registry value, its default, its rule and the moments it is
// read and written. Defaults, loading and saving walk the table, so a new setting is a member and
// a row.
namespace app {

// Named after the registry values ("IslandScale" is islandScale). The defaults are the table's:
// start from defaultPreferences(), never from Preferences{}.
struct Preferences {
    bool doubleWheel;
    bool exclusiveGameKey;
    bool gameShortcuts;
    uint32_t gameButtonMode;
    bool autoUpdateCheck;
    bool keySounds;
    bool eco;
    bool adaptive;
    uint32_t islandScale;
    uint32_t islandAlpha;
    uint32_t islandPos;
    uint32_t islandX;
    uint32_t islandY;
    bool sound;
    bool mic;
    bool compatibleCapture;
    bool cursor;
    uint32_t quality;

    bool autoCopy;
    bool quiet;
    bool autoCompress;
    bool hardware;
    bool mask;

    friend bool operator==(const Preferences&, const Preferences&) = default;
};

// With the rest at start (loadSettings), or while the main window is created.
enum class ReadMoment { atStart, withWindow };
// Once at a normal exit (saveSettings; a crash loses the change), or at once by whatever
// changes it (a menu, the folder dialog, the indicator drag).
enum class WriteMoment { atExit, atOnce };

// One row: a flag or a number, never both; the member's type picks which.
struct PreferenceField {
    FlagSetting flag{};
    bool Preferences::*flagMember = nullptr;
    NumberSetting number{};
    uint32_t Preferences::*numberMember = nullptr;
    ReadMoment read = ReadMoment::atStart;
    WriteMoment write = WriteMoment::atOnce;

    constexpr PreferenceField(FlagSetting setting, bool Preferences::*member, ReadMoment read,
                              WriteMoment write)
        : flag(setting), flagMember(member), read(read), write(write) {}
    constexpr PreferenceField(NumberSetting setting, uint32_t Preferences::*member, ReadMoment read,
                              WriteMoment write)
        : number(setting), numberMember(member), read(read), write(write) {}

    constexpr bool isFlag() const { return flagMember != nullptr; }
    constexpr const wchar_t* name() const { return isFlag() ? flag.name : number.name; }
};

namespace preference_rows {

using enum ReadMoment;
using enum WriteMoment;
using P = Preferences;
using enum NumberSetting::Outside;

// In reading order. Names, defaults, ranges and moments are what users' machines already hold:
// the main window's own switches, the quality and the update and sound choices are saved at
// exit; everything a menu or a drag changes is written at once.
inline constexpr PreferenceField fields[] = {
    {{L"DoubleWheel", false}, &P::doubleWheel, atStart, atOnce},
    {{L"ExclusiveGameKey", true}, &P::exclusiveGameKey, atStart, atOnce},
    {{L"GameShortcuts", true}, &P::gameShortcuts, atStart, atOnce},
    {{L"GameButtonMode", 1, 0, 2, useDefault}, &P::gameButtonMode, atStart, atOnce},
    {{L"AutoUpdateCheck", true}, &P::autoUpdateCheck, atStart, atExit},
    {{L"KeySounds", true}, &P::keySounds, atStart, atExit},
    {{L"Eco", false}, &P::eco, atStart, atOnce},
    {{L"Adaptive", true}, &P::adaptive, atStart, atOnce},
    {{L"IslandScale", 100, 80, 125, clamp}, &P::islandScale, atStart, atOnce},
    {{L"IslandAlpha", 95, 55, 100, clamp}, &P::islandAlpha, atStart, atOnce},
    {{L"IslandPos", 0, 0, 5, clamp}, &P::islandPos, atStart, atOnce},
    {{L"IslandX", 500, 0, 1000, clamp}, &P::islandX, atStart, atOnce},
    {{L"IslandY", 0, 0, 1000, clamp}, &P::islandY, atStart, atOnce},
    {{L"Sound", true}, &P::sound, atStart, atExit},
    {{L"Mic", false}, &P::mic, atStart, atExit},
    {{L"CompatibleCapture", true}, &P::compatibleCapture, atStart, atOnce},
    {{L"Cursor", true}, &P::cursor, atStart, atExit},
    {{L"Quality", 0, 0, 3, useDefault}, &P::quality, atStart, atExit},
    {{L"AutoCopy", true}, &P::autoCopy, withWindow, atOnce},
    {{L"Quiet", false}, &P::quiet, withWindow, atOnce},
    {{L"AutoCompress", false}, &P::autoCompress, withWindow, atOnce},
    {{L"Hardware", true}, &P::hardware, withWindow, atOnce},
    {{L"Mask", false}, &P::mask, withWindow, atOnce},
};

}  // namespace preference_rows

// Every member of Preferences exactly once, in reading order.
constexpr std::span<const PreferenceField> preferenceFields() {
    return preference_rows::fields;
}

// Every member at its row's default.
constexpr Preferences defaultPreferences() {
    Preferences preferences{};
    for (const PreferenceField& field : preferenceFields()) {
        if (field.isFlag()) {
            preferences.*field.flagMember = field.flag.defaultValue;
        } else {
            preferences.*field.numberMember = field.number.defaultValue;
        }
    }
    return preferences;
}

// The row of a member; null only for a member the table lacks (a programming error).
constexpr const PreferenceField* preferenceField(bool Preferences::*member) {
    for (const PreferenceField& field : preferenceFields()) {
        if (field.isFlag() && field.flagMember == member) return &field;
    }
    return nullptr;
}
constexpr const PreferenceField* preferenceField(uint32_t Preferences::*member) {
    for (const PreferenceField& field : preferenceFields()) {
        if (!field.isFlag() && field.numberMember == member) return &field;
    }
    return nullptr;
}

// What the registry holds for a member: a flag as 0 or 1, a number as it is.
constexpr uint32_t storedValue(const Preferences& preferences, const PreferenceField& field) {
    if (field.isFlag()) return preferences.*field.flagMember ? 1 : 0;
    return preferences.*field.numberMember;
}

// Sets every member read at `moment` from `read(name)`: the raw REG_DWORD, or nullopt for
// anything unusable (missing key or value, another type), which gives the default. Range rules
// apply; nothing is written back.
template <typename Read> void loadPreferences(Preferences& preferences, ReadMoment moment, Read&& read) {
    for (const PreferenceField& field : preferenceFields()) {
        if (field.read != moment) continue;
        const std::optional<uint32_t> stored = read(field.name());
        if (field.isFlag()) {
            preferences.*field.flagMember = acceptFlag(field.flag, stored);
        } else {
            preferences.*field.numberMember = acceptNumber(field.number, stored);
        }
    }
}

// Calls `write(name, value)` for every member written at `moment`, in table order.
template <typename Write>
void savePreferences(const Preferences& preferences, WriteMoment moment, Write&& write) {
    for (const PreferenceField& field : preferenceFields()) {
        if (field.write == moment) write(field.name(), storedValue(preferences, field));
    }
}

}  // namespace app
