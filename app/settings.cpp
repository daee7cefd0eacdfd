#include "app/settings.h"

#include "app/screen_list.h"
#include "common/handle.h"
#include "common/wide.h"
#include "common/win32.h"

#include <shlobj.h>

#include <vector>

namespace app {

bool DoubleWheel = doubleWheelSetting.defaultValue;
bool ExclusiveGameKey = exclusiveGameKeySetting.defaultValue;
bool GameShortcuts = gameShortcutsSetting.defaultValue;
uint32_t GameButtonMode = gameButtonModeSetting.defaultValue;
bool AutoUpdateCheck = autoUpdateCheckSetting.defaultValue;
bool KeySounds = keySoundsSetting.defaultValue;
bool Eco = ecoSetting.defaultValue;
bool Adaptive = adaptiveSetting.defaultValue;
uint32_t IslandScale = islandScaleSetting.defaultValue;
uint32_t IslandAlpha = islandAlphaSetting.defaultValue;
uint32_t IslandPos = islandPosSetting.defaultValue;
uint32_t IslandX = islandXSetting.defaultValue;
uint32_t IslandY = islandYSetting.defaultValue;
bool Sound = soundSetting.defaultValue;
bool Mic = micSetting.defaultValue;
bool CompatibleCapture = compatibleCaptureSetting.defaultValue;
bool Cursor = cursorSetting.defaultValue;
uint32_t Quality = qualitySetting.defaultValue;

bool AutoCopy = autoCopySetting.defaultValue;
bool Quiet = quietSetting.defaultValue;
bool AutoCompress = autoCompressSetting.defaultValue;
bool Hardware = hardwareSetting.defaultValue;
bool Mask = maskSetting.defaultValue;

namespace {

struct RegistryKeyTraits {
    using Type = HKEY;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type key) noexcept { RegCloseKey(key); }
};
using UniqueRegistryKey = vexa::Unique<RegistryKeyTraits>;

UniqueRegistryKey openForReading() {
    UniqueRegistryKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, settingsKeyPath, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        key.reset();
    return key;
}

// The key is made by the first write.
bool writeValue(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    UniqueRegistryKey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, settingsKeyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(),
                        nullptr) != ERROR_SUCCESS) {
        key.reset();
        return false;
    }
    return RegSetValueExW(key.get(), name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

// Only a REG_DWORD of exactly 4 bytes counts; anything else is as good as missing.
std::optional<uint32_t> readDword(const wchar_t* name) {
    const UniqueRegistryKey key = openForReading();
    if (!key) return std::nullopt;
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return std::nullopt;
    return value;
}

std::wstring localAppDataFolder() {
    PWSTR path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &path);
    vexa::ScopeExit freePath([&] { CoTaskMemFree(path); });
    return SUCCEEDED(result) && path ? std::wstring(path) : std::wstring();
}

bool isDirectory(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

uint32_t readStoredHotkey(const wchar_t* key, const std::wstring& iniPath) {
    const uint32_t code = GetPrivateProfileIntW(L"Hotkeys", key, defaultHotkey, iniPath.c_str());
    return isValidStoredHotkey(code) ? code : defaultHotkey;
}

}  // namespace

bool readFlag(const wchar_t* name, bool defaultValue) {
    return acceptFlag({name, defaultValue}, readDword(name));
}
bool readFlag(const FlagSetting& setting) {
    return acceptFlag(setting, readDword(setting.name));
}

bool writeFlag(const wchar_t* name, bool value) {
    return writeNumber(name, value ? 1 : 0);
}

uint32_t readNumber(const NumberSetting& setting) {
    return acceptNumber(setting, readDword(setting.name));
}

bool writeNumber(const wchar_t* name, uint32_t value) {
    const DWORD data = value;
    return writeValue(name, REG_DWORD, &data, sizeof data);
}

std::optional<std::wstring> readText(const TextSetting& setting) {
    const UniqueRegistryKey key = openForReading();
    if (!key) return std::nullopt;
    // Room for the terminating zero; a longer value fails with ERROR_MORE_DATA.
    std::vector<wchar_t> buffer(setting.maxLength + 1);
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key.get(), setting.name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                         &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return std::nullopt;
    return acceptText(setting, std::wstring_view(buffer.data(), size / sizeof(wchar_t)));
}

bool writeText(const wchar_t* name, const std::wstring& text) {
    // The size includes the terminating zero.
    return writeValue(name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void loadSettings() {
    DoubleWheel = readFlag(doubleWheelSetting);
    ExclusiveGameKey = readFlag(exclusiveGameKeySetting);
    GameShortcuts = readFlag(gameShortcutsSetting);
    GameButtonMode = readNumber(gameButtonModeSetting);
    AutoUpdateCheck = readFlag(autoUpdateCheckSetting);
    KeySounds = readFlag(keySoundsSetting);
    Eco = readFlag(ecoSetting);
    Adaptive = readFlag(adaptiveSetting);
    IslandScale = readNumber(islandScaleSetting);
    IslandAlpha = readNumber(islandAlphaSetting);
    IslandPos = readNumber(islandPosSetting);
    IslandX = readNumber(islandXSetting);
    IslandY = readNumber(islandYSetting);
    Sound = readFlag(soundSetting);
    Mic = readFlag(micSetting);
    CompatibleCapture = readFlag(compatibleCaptureSetting);
    Cursor = readFlag(cursorSetting);
    Quality = readNumber(qualitySetting);
    // Without a match the monitor list's own choice, the primary monitor, stays.
    if (const auto monitor = readText(monitorSetting)) selectMonitorByDeviceName(*monitor);
}

void loadWindowSettings() {
    AutoCopy = readFlag(autoCopySetting);
    Quiet = readFlag(quietSetting);
    AutoCompress = readFlag(autoCompressSetting);
    Hardware = readFlag(hardwareSetting);
    Mask = readFlag(maskSetting);
}

void saveSettings() {
    writeFlag(autoUpdateCheckSetting.name, AutoUpdateCheck);
    writeFlag(keySoundsSetting.name, KeySounds);
    writeFlag(soundSetting.name, Sound);
    writeFlag(micSetting.name, Mic);
    writeFlag(cursorSetting.name, Cursor);
    writeNumber(qualitySetting.name, Quality);
    if (!monitors.empty()) writeText(monitorSetting.name, selectedMonitorEntry().deviceName);
}

std::wstring hotkeysFilePath() {
    const std::wstring localAppData = localAppDataFolder();
    if (localAppData.empty()) return {};
    const std::wstring folder = localAppData + L"\\Vexa";
    CreateDirectoryW(folder.c_str(), nullptr);
    return isDirectory(folder) ? folder + L"\\hotkeys-1.2.ini" : std::wstring();
}

HotkeyCodes loadHotkeys(const std::wstring& iniPath) {
    if (iniPath.empty()) return {};
    return {readStoredHotkey(L"Start", iniPath), readStoredHotkey(L"Stop", iniPath)};
}

bool saveHotkeys(const std::wstring& iniPath, HotkeyCodes codes) {
    if (iniPath.empty()) return false;
    return WritePrivateProfileStringW(L"Hotkeys", L"Start", vexa::decimal(codes.start).c_str(),
                                      iniPath.c_str()) &&
           WritePrivateProfileStringW(L"Hotkeys", L"Stop", vexa::decimal(codes.stop).c_str(),
                                      iniPath.c_str());
}

}  // namespace app
