#pragma once
#include "app/hotkey_rules.h"
#include "app/preferences.h"
#include "app/settings_ranges.h"

#include <cstdint>
#include <optional>
#include <string>

// The settings of the user-interface thread. Workers get copies inside vexa::Settings; only the
// user-interface thread reads or writes them.
namespace app {

extern Preferences preferences;

// Single values under HKEY_CURRENT_USER "Software\Vexa". Any read failure (no key, no value,
// another type than REG_DWORD or REG_SZ) gives the default; writes create the key and report
// success.
bool readFlag(const wchar_t* name, bool defaultValue);
bool readFlag(const FlagSetting& setting);
bool writeFlag(const wchar_t* name, bool value);
uint32_t readNumber(const NumberSetting& setting);
bool writeNumber(const wchar_t* name, uint32_t value);
std::optional<std::wstring> readText(const TextSetting& setting);
bool writeText(const wchar_t* name, const std::wstring& text);

// The members read at start, and the monitor named by "Monitor" in the current monitor list
// (which must already be built).
void loadSettings();
// The members read while the main window is created: "AutoCopy", "Quiet", "AutoCompress",
// "Hardware" and "Mask".
void loadWindowSettings();
// The members written at exit, and the monitor (only when a monitor exists). Called once at exit.
void saveSettings();
// Writes one member now, under its registry name; false when the write failed.
bool storePreference(bool Preferences::*member);
bool storePreference(uint32_t Preferences::*member);

// The recording indicator was dragged to a place in thousandths of the free space: "IslandPos"
// becomes 5 in memory. Stored only when the drag ends.
void moveIsland(uint32_t islandX, uint32_t islandY);
void storeIslandPlace();

struct HotkeyCodes {
    uint32_t start = defaultHotkey;
    uint32_t stop = defaultHotkey;
};

// Local application data + "\Vexa\hotkeys-1.2.ini", creating the folder; empty when the
// folder does not exist and cannot be made.
std::wstring hotkeysFilePath();
// A stored code is taken only when it is a valid hotkey; otherwise the built-in key stays.
HotkeyCodes loadHotkeys(const std::wstring& iniPath);
// False when the path is empty or either write fails.
bool saveHotkeys(const std::wstring& iniPath, HotkeyCodes codes);

}  // namespace app
