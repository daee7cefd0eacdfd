#pragma once
#include "app/settings_ranges.h"

#include <cstdint>
#include <optional>
#include <span>

// The stored settings the user-interface thread keeps in memory, as one record, and the one
// table that ties each member to its registry value, its rule and the moments it is read and
// written. Loading and saving walk the table, so a new setting is a member and a row.
namespace app {

// Named after the registry values ("IslandScale" is islandScale), in the order they are read.
struct Preferences {
    bool doubleWheel = doubleWheelSetting.defaultValue;
    bool exclusiveGameKey = exclusiveGameKeySetting.defaultValue;
    bool gameShortcuts = gameShortcutsSetting.defaultValue;
    uint32_t gameButtonMode = gameButtonModeSetting.defaultValue;
    bool autoUpdateCheck = autoUpdateCheckSetting.defaultValue;
    bool keySounds = keySoundsSetting.defaultValue;
    bool eco = ecoSetting.defaultValue;
    bool adaptive = adaptiveSetting.defaultValue;
    uint32_t islandScale = islandScaleSetting.defaultValue;
    uint32_t islandAlpha = islandAlphaSetting.defaultValue;
    uint32_t islandPos = islandPosSetting.defaultValue;
    uint32_t islandX = islandXSetting.defaultValue;
    uint32_t islandY = islandYSetting.defaultValue;
    bool sound = soundSetting.defaultValue;
    bool mic = micSetting.defaultValue;
    bool compatibleCapture = compatibleCaptureSetting.defaultValue;
    bool cursor = cursorSetting.defaultValue;
    uint32_t quality = qualitySetting.defaultValue;

    bool autoCopy = autoCopySetting.defaultValue;
    bool quiet = quietSetting.defaultValue;
    bool autoCompress = autoCompressSetting.defaultValue;
    bool hardware = hardwareSetting.defaultValue;
    bool mask = maskSetting.defaultValue;

    friend bool operator==(const Preferences&, const Preferences&) = default;
};

// With the rest at start (loadSettings), or while the main window is created.
enum class ReadMoment { atStart, withWindow };
// Once at a normal exit (saveSettings; a crash loses the change), or at once by whatever
// changes it (a menu, the folder dialog, the indicator drag).
enum class WriteMoment { atExit, atOnce };

// One row: a flag or a number, never both.
struct PreferenceField {
    const FlagSetting* flag = nullptr;
    bool Preferences::*flagMember = nullptr;
    const NumberSetting* number = nullptr;
    uint32_t Preferences::*numberMember = nullptr;
    ReadMoment read = ReadMoment::atStart;
    WriteMoment write = WriteMoment::atOnce;

    constexpr PreferenceField(const FlagSetting& setting, bool Preferences::*member, ReadMoment read,
                              WriteMoment write)
        : flag(&setting), flagMember(member), read(read), write(write) {}
    constexpr PreferenceField(const NumberSetting& setting, uint32_t Preferences::*member, ReadMoment read,
                              WriteMoment write)
        : number(&setting), numberMember(member), read(read), write(write) {}

    const wchar_t* name() const { return flag ? flag->name : number->name; }
};

// Every member of Preferences exactly once, in reading order.
std::span<const PreferenceField> preferenceFields();

// The row of a member; null only for a member the table lacks (a programming error).
const PreferenceField* preferenceField(bool Preferences::*member);
const PreferenceField* preferenceField(uint32_t Preferences::*member);

// What the registry holds for a member: a flag as 0 or 1, a number as it is.
uint32_t storedValue(const Preferences& preferences, const PreferenceField& field);

// Sets every member read at `moment` from `read(name)`: the raw REG_DWORD, or nullopt for
// anything unusable (missing key or value, another type), which gives the default. Range rules
// apply; nothing is written back.
template <typename Read> void loadPreferences(Preferences& preferences, ReadMoment moment, Read&& read) {
    for (const PreferenceField& field : preferenceFields()) {
        if (field.read != moment) continue;
        const std::optional<uint32_t> stored = read(field.name());
        if (field.flag) {
            preferences.*field.flagMember = acceptFlag(*field.flag, stored);
        } else {
            preferences.*field.numberMember = acceptNumber(*field.number, stored);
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
