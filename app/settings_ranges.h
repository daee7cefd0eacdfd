#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The kinds of stored setting with the rules that accept what was read back. The registry reader
// only fetches raw values; whatever it could not fetch (missing key or value, wrong type,
// unreadable) arrives here as nullopt and becomes the default. The flags and numbers kept in
// memory have their rows in app/preferences.h; the settings read elsewhere are here.
namespace app {

// A REG_DWORD flag: 0 is off, any other number is on.
struct FlagSetting {
    const wchar_t* name;
    bool defaultValue;
};

// A REG_DWORD number accepted in low … high; outside that it is clamped or replaced by the default.
struct NumberSetting {
    enum Outside { clamp, useDefault };
    const wchar_t* name;
    uint32_t defaultValue;
    uint32_t low;
    uint32_t high;
    Outside outside;
};

// A REG_SZ text of at most maxLength characters; longer is a read failure.
struct TextSetting {
    const wchar_t* name;
    size_t maxLength;
};

inline constexpr FlagSetting darkModeSetting{L"DarkMode", false};

// "Monitor" is read into a buffer of 64 characters, its terminating zero included.
inline constexpr TextSetting monitorSetting{L"Monitor", 63};
inline constexpr TextSetting wallpaperSetting{L"Wallpaper", 260};
inline constexpr TextSetting videosSetting{L"Videos", 260};

// The registry key under HKEY_CURRENT_USER.
inline constexpr const wchar_t* settingsKeyPath = L"Software\\Vexa";

// Values "GameButtonMode" can take.
inline constexpr uint32_t gameButtonOff = 0;
inline constexpr uint32_t gameButtonInGames = 1;
inline constexpr uint32_t gameButtonEverywhere = 2;

// "IslandPos" 5: the indicator stays where the user dragged it.
inline constexpr uint32_t islandPosDragged = 5;

bool acceptFlag(const FlagSetting& setting, std::optional<uint32_t> stored);
uint32_t acceptNumber(const NumberSetting& setting, std::optional<uint32_t> stored);

// Text of a REG_SZ value from its raw data (wide characters as stored, possibly without the
// terminating zero): the characters before the first zero, or nullopt when they are too many.
std::optional<std::wstring> acceptText(const TextSetting& setting, std::wstring_view stored);

// Quality presets, by the value of "Quality".
struct QualityPreset {
    const wchar_t* label;
    bool avi;
    int32_t lines;
    int32_t frameRate;
};
inline constexpr QualityPreset qualityPresets[4] = {
    {L"MP4  ·  1080p  ·  30 к/с", false, 1080, 30},
    {L"MP4  ·  720p  ·  30 к/с", false, 720, 30},
    {L"MP4  ·  720p  ·  15 к/с", false, 720, 15},
    {L"AVI  ·  720p  ·  15 к/с", true, 720, 15},
};

// Economy mode records 540 lines at 15 frames per second whatever the preset.
inline constexpr int32_t ecoLines = 540;
inline constexpr int32_t ecoFrameRate = 15;

// The preset a quality value stands for; anything outside 0 … 3 is preset 0.
const QualityPreset& qualityPreset(uint32_t quality);

// What the Quality row shows.
std::wstring_view qualityRowText(uint32_t quality, bool eco);

}  // namespace app
