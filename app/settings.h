#pragma once
#include "app/hotkey_rules.h"
#include "app/settings_ranges.h"

#include <cstdint>
#include <optional>
#include <string>

// The settings of the user-interface thread, named after their registry values. Workers get
// copies inside vexa::Settings; only the user-interface thread reads or writes these.
namespace app {

// Read by loadSettings.
extern bool DoubleWheel;
extern bool ExclusiveGameKey;
extern bool GameShortcuts;
extern uint32_t GameButtonMode;
extern bool AutoUpdateCheck;
extern bool KeySounds;
extern bool Eco;
extern bool Adaptive;
extern uint32_t IslandScale;
extern uint32_t IslandAlpha;
extern uint32_t IslandPos;
extern uint32_t IslandX;
extern uint32_t IslandY;
extern bool Sound;
extern bool Mic;
extern bool CompatibleCapture;
extern bool Cursor;
extern uint32_t Quality;

// Read by loadWindowSettings while the main window is created.
extern bool AutoCopy;
extern bool Quiet;
extern bool AutoCompress;
extern bool Hardware;
extern bool Mask;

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

// Every flag and number above except the window's own five, and the monitor named by "Monitor"
// in the current monitor list (which must already be built).
void loadSettings();
// "AutoCopy", "Quiet", "AutoCompress", "Hardware" and "Mask".
void loadWindowSettings();
// What the main window changes without writing at once: the three switches, the quality and
// the monitor (only when a monitor exists). Called once at exit.
void saveSettings();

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
