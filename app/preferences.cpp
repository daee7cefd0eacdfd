#include "app/preferences.h"

#include <iterator>

namespace app {

namespace {

using enum ReadMoment;
using enum WriteMoment;

// The moments follow what users' machines already hold: the main window's own switches, the
// quality and the update and sound choices are saved at exit; everything a menu or a drag
// changes is written at once.
constexpr PreferenceField fields[] = {
    {doubleWheelSetting, &Preferences::doubleWheel, atStart, atOnce},
    {exclusiveGameKeySetting, &Preferences::exclusiveGameKey, atStart, atOnce},
    {gameShortcutsSetting, &Preferences::gameShortcuts, atStart, atOnce},
    {gameButtonModeSetting, &Preferences::gameButtonMode, atStart, atOnce},
    {autoUpdateCheckSetting, &Preferences::autoUpdateCheck, atStart, atExit},
    {keySoundsSetting, &Preferences::keySounds, atStart, atExit},
    {ecoSetting, &Preferences::eco, atStart, atOnce},
    {adaptiveSetting, &Preferences::adaptive, atStart, atOnce},
    {islandScaleSetting, &Preferences::islandScale, atStart, atOnce},
    {islandAlphaSetting, &Preferences::islandAlpha, atStart, atOnce},
    {islandPosSetting, &Preferences::islandPos, atStart, atOnce},
    {islandXSetting, &Preferences::islandX, atStart, atOnce},
    {islandYSetting, &Preferences::islandY, atStart, atOnce},
    {soundSetting, &Preferences::sound, atStart, atExit},
    {micSetting, &Preferences::mic, atStart, atExit},
    {compatibleCaptureSetting, &Preferences::compatibleCapture, atStart, atOnce},
    {cursorSetting, &Preferences::cursor, atStart, atExit},
    {qualitySetting, &Preferences::quality, atStart, atExit},
    {autoCopySetting, &Preferences::autoCopy, withWindow, atOnce},
    {quietSetting, &Preferences::quiet, withWindow, atOnce},
    {autoCompressSetting, &Preferences::autoCompress, withWindow, atOnce},
    {hardwareSetting, &Preferences::hardware, withWindow, atOnce},
    {maskSetting, &Preferences::mask, withWindow, atOnce},
};

}  // namespace

std::span<const PreferenceField> preferenceFields() {
    return fields;
}

const PreferenceField* preferenceField(bool Preferences::*member) {
    for (const PreferenceField& field : fields) {
        if (field.flag && field.flagMember == member) return &field;
    }
    return nullptr;
}

const PreferenceField* preferenceField(uint32_t Preferences::*member) {
    for (const PreferenceField& field : fields) {
        if (field.number && field.numberMember == member) return &field;
    }
    return nullptr;
}

uint32_t storedValue(const Preferences& preferences, const PreferenceField& field) {
    if (field.flag) return preferences.*field.flagMember ? 1 : 0;
    return preferences.*field.numberMember;
}

}  // namespace app
