#include "app/settings.h"

#include "app/screen_list.h"
#include "common/handle.h"
#include "common/wide.h"
#include "common/win32.h"

#include <shlobj.h>

#include <vector>

namespace app {

constinit Preferences preferences = defaultPreferences();

namespace {

using vexa::UniqueRegistryKey;

UniqueRegistryKey openForReading() {
    return vexa::openRegistryKey(HKEY_CURRENT_USER, settingsKeyPath, KEY_QUERY_VALUE);
}

// The key is made by the first write.
bool writeValue(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    const UniqueRegistryKey key = vexa::createRegistryKey(HKEY_CURRENT_USER, settingsKeyPath, KEY_SET_VALUE);
    if (!key) return false;
    return RegSetValueExW(key.get(), name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

// Only a REG_DWORD of exactly 4 bytes counts; anything else is as good as missing.
std::optional<uint32_t> readDword(const UniqueRegistryKey& key, const wchar_t* name) {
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

std::optional<uint32_t> readDword(const wchar_t* name) {
    return readDword(openForReading(), name);
}

// Walks the table for one moment with the key opened once.
void loadAt(ReadMoment moment) {
    const UniqueRegistryKey key = openForReading();
    loadPreferences(preferences, moment, [&](const wchar_t* name) { return readDword(key, name); });
}

bool store(const PreferenceField* field) {
    return field && writeNumber(field->name(), storedValue(preferences, *field));
}

std::wstring localAppDataFolder() {
    vexa::UniqueCoTaskString path;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, path.put());
    return SUCCEEDED(result) && path ? std::wstring(path.get()) : std::wstring();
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
    loadAt(ReadMoment::atStart);
    // Without a match the monitor list's own choice, the primary monitor, stays.
    if (const auto monitor = readText(monitorSetting)) selectMonitorByDeviceName(*monitor);
}

void loadWindowSettings() {
    loadAt(ReadMoment::withWindow);
}

void saveSettings() {
    // A failed write is ignored: the value simply stays as it was stored.
    savePreferences(preferences, WriteMoment::atExit,
                    [](const wchar_t* name, uint32_t value) { writeNumber(name, value); });
    if (!monitors.empty()) writeText(monitorSetting.name, selectedMonitorEntry().deviceName);
}

bool storePreference(bool Preferences::*member) {
    return store(preferenceField(member));
}

bool storePreference(uint32_t Preferences::*member) {
    return store(preferenceField(member));
}

void moveIsland(uint32_t islandX, uint32_t islandY) {
    preferences.islandX = islandX;
    preferences.islandY = islandY;
    preferences.islandPos = islandPosDragged;
}

void storeIslandPlace() {
    storePreference(&Preferences::islandX);
    storePreference(&Preferences::islandY);
    storePreference(&Preferences::islandPos);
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
