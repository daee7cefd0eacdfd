#include "app/screen_list.h"
#include "app/settings.h"
#include "common/wide.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

namespace app {
namespace {

void deleteSettingsKey() {
    RegDeleteTreeW(HKEY_CURRENT_USER, settingsKeyPath);
}

void storeRaw(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, settingsKeyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
}

void storeDword(const wchar_t* name, DWORD value) {
    storeRaw(name, REG_DWORD, &value, sizeof value);
}

void storeString(const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ) {
    storeRaw(name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

struct RawValue {
    bool present = false;
    DWORD type = 0;
    std::vector<BYTE> data;
};

RawValue fetchRaw(const wchar_t* name) {
    RawValue value;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, settingsKeyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return value;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
        value.data.resize(size);
        value.present =
            RegQueryValueExW(key, name, nullptr, &value.type, value.data.data(), &size) == ERROR_SUCCESS;
        value.data.resize(size);
    }
    RegCloseKey(key);
    return value;
}

void expectDword(const wchar_t* name, DWORD expected) {
    const RawValue value = fetchRaw(name);
    const std::string label = vexa::toUtf8(name);
    ASSERT_TRUE(value.present) << label;
    EXPECT_EQ(value.type, static_cast<DWORD>(REG_DWORD)) << label;
    ASSERT_EQ(value.data.size(), 4u) << label;
    DWORD stored = 0;
    std::memcpy(&stored, value.data.data(), 4);
    EXPECT_EQ(stored, expected) << label;
}

MonitorEntry entry(const wchar_t* label, const wchar_t* deviceName) {
    return {{0, 0, 1920, 1080}, label, deviceName};
}

// Every test starts and ends with no "Software\Vexa" key and with the opposite of every default
// in memory, so that a value loadSettings forgets to set shows.
class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override {
        deleteSettingsKey();
        DoubleWheel = true;
        ExclusiveGameKey = false;
        GameShortcuts = false;
        GameButtonMode = 2;
        AutoUpdateCheck = false;
        KeySounds = false;
        Eco = true;
        Adaptive = false;
        IslandScale = 80;
        IslandAlpha = 55;
        IslandPos = 3;
        IslandX = 1;
        IslandY = 999;
        Sound = false;
        Mic = true;
        CompatibleCapture = false;
        Cursor = false;
        Quality = 2;
        AutoCopy = false;
        Quiet = true;
        AutoCompress = true;
        Hardware = false;
        Mask = true;
        monitors = {entry(L"Основной  ·  1920 × 1080", L"\\\\.\\DISPLAY1"),
                    entry(L"Экран 2  ·  2560 × 1440", L"\\\\.\\DISPLAY2")};
        selectedMonitor = 0;
    }
    void TearDown() override {
        deleteSettingsKey();
        monitors.clear();
        selectedMonitor = 0;
    }
};

TEST_F(SettingsStore, EmptyRegistryGivesTheDefaults) {
    loadSettings();
    loadWindowSettings();
    EXPECT_TRUE(Sound);
    EXPECT_FALSE(Mic);
    EXPECT_TRUE(Cursor);
    EXPECT_EQ(Quality, 0u);
    EXPECT_TRUE(AutoUpdateCheck);
    EXPECT_TRUE(KeySounds);
    EXPECT_TRUE(GameShortcuts);
    EXPECT_TRUE(ExclusiveGameKey);
    EXPECT_FALSE(DoubleWheel);
    EXPECT_EQ(GameButtonMode, 1u);
    EXPECT_FALSE(Eco);
    EXPECT_TRUE(Adaptive);
    EXPECT_EQ(IslandScale, 100u);
    EXPECT_EQ(IslandAlpha, 95u);
    EXPECT_EQ(IslandPos, 0u);
    EXPECT_EQ(IslandX, 500u);
    EXPECT_EQ(IslandY, 0u);
    EXPECT_TRUE(CompatibleCapture);
    EXPECT_TRUE(AutoCopy);
    EXPECT_FALSE(Quiet);
    EXPECT_FALSE(AutoCompress);
    EXPECT_TRUE(Hardware);
    EXPECT_FALSE(Mask);
    EXPECT_FALSE(readFlag(darkModeSetting));
    EXPECT_EQ(readText(wallpaperSetting), std::nullopt);
    EXPECT_EQ(readText(videosSetting), std::nullopt);
    EXPECT_EQ(selectedMonitor, 0u);
    // Reading never creates the key.
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, settingsKeyPath, 0, KEY_READ, &key), ERROR_SUCCESS);
}

TEST_F(SettingsStore, StoredNumbersPassTheirRangeRules) {
    storeDword(L"IslandScale", 300);
    storeDword(L"IslandAlpha", 10);
    storeDword(L"GameButtonMode", 7);
    storeDword(L"Quality", 9);
    storeDword(L"IslandPos", 6);
    storeDword(L"IslandX", 1500);
    storeDword(L"IslandY", 250);
    storeDword(L"Mic", 5);
    storeDword(L"Sound", 0);
    storeDword(L"DoubleWheel", 0xFFFFFFFF);
    loadSettings();
    EXPECT_EQ(IslandScale, 125u);
    EXPECT_EQ(IslandAlpha, 55u);
    EXPECT_EQ(GameButtonMode, 1u);
    EXPECT_EQ(Quality, 0u);
    EXPECT_EQ(IslandPos, 5u);
    EXPECT_EQ(IslandX, 1000u);
    EXPECT_EQ(IslandY, 250u);
    EXPECT_TRUE(Mic);
    EXPECT_FALSE(Sound);
    EXPECT_TRUE(DoubleWheel);
    // An out-of-range number is never written back.
    expectDword(L"IslandScale", 300);
    expectDword(L"Quality", 9);
}

TEST_F(SettingsStore, ValuesOfAnotherTypeCountAsMissing) {
    const BYTE zeros[8] = {};
    storeString(L"Cursor", L"0");                  // text
    storeRaw(L"KeySounds", REG_BINARY, zeros, 4);  // 4 bytes, but not a REG_DWORD
    storeRaw(L"AutoUpdateCheck", REG_QWORD, zeros, 8);
    storeRaw(L"Adaptive", REG_DWORD, zeros, 2);  // a truncated REG_DWORD
    storeRaw(L"IslandScale", REG_DWORD_BIG_ENDIAN, zeros, 4);
    storeString(L"Quality", L"3");
    storeString(L"AutoCopy", L"", REG_SZ);
    storeDword(L"Monitor", 1);
    loadSettings();
    loadWindowSettings();
    EXPECT_TRUE(Cursor);
    EXPECT_TRUE(KeySounds);
    EXPECT_TRUE(AutoUpdateCheck);
    EXPECT_TRUE(Adaptive);
    EXPECT_EQ(IslandScale, 100u);
    EXPECT_EQ(Quality, 0u);
    EXPECT_TRUE(AutoCopy);
    EXPECT_EQ(selectedMonitor, 0u);
}

TEST_F(SettingsStore, MonitorIsChosenByExactDeviceName) {
    struct Case {
        std::wstring stored;
        DWORD type;
        size_t selected;
    };
    const Case cases[] = {
        {L"\\\\.\\DISPLAY2", REG_SZ, 1},        {L"\\\\.\\DISPLAY1", REG_SZ, 0},
        {L"\\\\.\\display2", REG_SZ, 0},  // case-sensitive
        {L"\\\\.\\DISPLAY9", REG_SZ, 0},  // disconnected: the primary stays
        {L"\\\\.\\DISPLAY2", REG_EXPAND_SZ, 0}, {L"", REG_SZ, 0},
    };
    for (const Case& c : cases) {
        selectedMonitor = 0;
        storeString(L"Monitor", c.stored, c.type);
        loadSettings();
        EXPECT_EQ(selectedMonitor, c.selected) << vexa::toUtf8(c.stored);
    }
}

TEST_F(SettingsStore, MonitorNameMustFitItsBuffer) {
    const std::wstring fits(63, L'M');
    const std::wstring tooLong(64, L'L');
    monitors.push_back(entry(L"Экран 3", fits.c_str()));
    monitors.push_back(entry(L"Экран 4", tooLong.c_str()));
    storeString(L"Monitor", fits);
    loadSettings();
    EXPECT_EQ(selectedMonitor, 2u);
    selectedMonitor = 0;
    storeString(L"Monitor", tooLong);
    loadSettings();
    EXPECT_EQ(selectedMonitor, 0u);
}

TEST_F(SettingsStore, SaveWritesTheExitValuesWithTheirTypes) {
    AutoUpdateCheck = false;
    KeySounds = true;
    Sound = false;
    Mic = true;
    Cursor = true;
    Quality = 3;
    selectedMonitor = 1;
    saveSettings();
    expectDword(L"AutoUpdateCheck", 0);
    expectDword(L"KeySounds", 1);
    expectDword(L"Sound", 0);
    expectDword(L"Mic", 1);
    expectDword(L"Cursor", 1);
    expectDword(L"Quality", 3);
    const RawValue monitor = fetchRaw(L"Monitor");
    ASSERT_TRUE(monitor.present);
    EXPECT_EQ(monitor.type, static_cast<DWORD>(REG_SZ));
    const std::wstring name = L"\\\\.\\DISPLAY2";
    ASSERT_EQ(monitor.data.size(), (name.size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(std::memcmp(monitor.data.data(), name.c_str(), monitor.data.size()), 0);  // with its zero
    // Values written elsewhere, at once, are not touched at exit.
    for (const wchar_t* other :
         {L"DoubleWheel", L"Eco", L"IslandScale", L"GameButtonMode", L"AutoCopy", L"Mask"})
        EXPECT_FALSE(fetchRaw(other).present) << vexa::toUtf8(other);

    // What was saved is what the next start reads.
    Sound = true;
    Mic = false;
    Quality = 0;
    selectedMonitor = 0;
    loadSettings();
    EXPECT_FALSE(Sound);
    EXPECT_TRUE(Mic);
    EXPECT_EQ(Quality, 3u);
    EXPECT_EQ(selectedMonitor, 1u);
}

TEST_F(SettingsStore, WithoutMonitorsNoMonitorIsSaved) {
    monitors.clear();
    saveSettings();
    EXPECT_FALSE(fetchRaw(L"Monitor").present);
    expectDword(L"Sound", 0);
}

TEST_F(SettingsStore, SingleValueHelpersRoundTrip) {
    EXPECT_TRUE(writeFlag(L"Quiet", true));
    EXPECT_TRUE(readFlag(L"Quiet", false));
    EXPECT_TRUE(writeFlag(L"Quiet", false));
    EXPECT_FALSE(readFlag(L"Quiet", true));
    expectDword(L"Quiet", 0);
    EXPECT_TRUE(writeNumber(L"IslandPos", 5));
    EXPECT_EQ(readNumber(islandPosSetting), 5u);

    // Removing the background picture stores an empty text, which is not the same as none.
    EXPECT_TRUE(writeText(L"Wallpaper", L""));
    EXPECT_EQ(readText(wallpaperSetting), std::wstring());
    const RawValue wallpaper = fetchRaw(L"Wallpaper");
    EXPECT_EQ(wallpaper.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(wallpaper.data.size(), sizeof(wchar_t));

    const std::wstring folder = L"C:\\Записи\\Игры";
    EXPECT_TRUE(writeText(L"Videos", folder));
    EXPECT_EQ(readText(videosSetting), folder);
    EXPECT_TRUE(writeText(L"Videos", std::wstring(261, L'x')));
    EXPECT_EQ(readText(videosSetting), std::nullopt);
    EXPECT_TRUE(writeText(L"Videos", std::wstring(260, L'x')));
    EXPECT_EQ(readText(videosSetting), std::wstring(260, L'x'));
}

std::wstring profileText(const std::wstring& path, const wchar_t* key) {
    wchar_t text[64] = {};
    GetPrivateProfileStringW(L"Hotkeys", key, L"<none>", text, 64, path.c_str());
    return text;
}

TEST(HotkeysFile, RoundTripAndDefaults) {
    vexa::TempFolder folder;
    const std::wstring path = folder.file(L"hotkeys-1.2.ini");
    const HotkeyCodes missing = loadHotkeys(path);
    EXPECT_EQ(missing.start, 220u);
    EXPECT_EQ(missing.stop, 220u);

    ASSERT_TRUE(saveHotkeys(path, {602, 1656}));
    EXPECT_EQ(profileText(path, L"Start"), L"602");
    EXPECT_EQ(profileText(path, L"Stop"), L"1656");
    const HotkeyCodes loaded = loadHotkeys(path);
    EXPECT_EQ(loaded.start, 602u);
    EXPECT_EQ(loaded.stop, 1656u);
}

TEST(HotkeysFile, InvalidCodesLeaveTheBuiltInKey) {
    vexa::TempFolder folder;
    const std::wstring path = folder.file(L"hotkeys-1.2.ini");
    struct Case {
        const wchar_t* text;
        uint32_t expected;
    };
    const Case cases[] = {
        {L"123", 220},   // F12 alone
        {L"602", 602},   // Ctrl+Z
        {L"65", 220},    // A alone
        {L"1089", 220},  // Shift+A
        {L"2268", 220},  // backslash with a bit above the modifiers
        {L"0", 220},    {L"abc", 220}, {L"-1", 220}, {L"", 220}, {L"112", 112},  // F1
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WritePrivateProfileStringW(L"Hotkeys", L"Start", c.text, path.c_str()));
        ASSERT_TRUE(WritePrivateProfileStringW(L"Hotkeys", L"Stop", c.text, path.c_str()));
        const HotkeyCodes loaded = loadHotkeys(path);
        EXPECT_EQ(loaded.start, c.expected) << vexa::toUtf8(c.text);
        EXPECT_EQ(loaded.stop, c.expected) << vexa::toUtf8(c.text);
    }
}

TEST(HotkeysFile, SavingNeedsAWritablePath) {
    vexa::TempFolder folder;
    EXPECT_FALSE(saveHotkeys(L"", {602, 602}));
    EXPECT_FALSE(saveHotkeys(folder.file(L"missing\\hotkeys-1.2.ini"), {602, 602}));
    const HotkeyCodes none = loadHotkeys(L"");
    EXPECT_EQ(none.start, 220u);
    EXPECT_EQ(none.stop, 220u);
}

TEST(HotkeysFile, LivesUnderLocalAppData) {
    PWSTR localAppData = nullptr;
    ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &localAppData), S_OK);
    const std::wstring folder = std::wstring(localAppData) + L"\\Vexa";
    CoTaskMemFree(localAppData);
    const bool existed = GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES;

    EXPECT_EQ(hotkeysFilePath(), folder + L"\\hotkeys-1.2.ini");
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (!existed) RemoveDirectoryW(folder.c_str());
}

}  // namespace
}  // namespace app
