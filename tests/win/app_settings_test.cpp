#include "app/screen_list.h"
#include "app/settings.h"
#include "common/handle.h"
#include "common/wide.h"
#include "temp_folder.h"
#include "tests/common/utf8.h"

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
    const vexa::UniqueRegistryKey key =
        vexa::createRegistryKey(HKEY_CURRENT_USER, settingsKeyPath, KEY_SET_VALUE);
    ASSERT_TRUE(key);
    EXPECT_EQ(RegSetValueExW(key.get(), name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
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
    const vexa::UniqueRegistryKey key =
        vexa::openRegistryKey(HKEY_CURRENT_USER, settingsKeyPath, KEY_QUERY_VALUE);
    if (!key) return value;
    DWORD size = 0;
    if (RegQueryValueExW(key.get(), name, nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
        value.data.resize(size);
        value.present = RegQueryValueExW(key.get(), name, nullptr, &value.type, value.data.data(), &size) ==
                        ERROR_SUCCESS;
        value.data.resize(size);
    }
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
        preferences.doubleWheel = true;
        preferences.exclusiveGameKey = false;
        preferences.gameShortcuts = false;
        preferences.gameButtonMode = 2;
        preferences.autoUpdateCheck = false;
        preferences.keySounds = false;
        preferences.eco = true;
        preferences.adaptive = false;
        preferences.islandScale = 80;
        preferences.islandAlpha = 55;
        preferences.islandPos = 3;
        preferences.islandX = 1;
        preferences.islandY = 999;
        preferences.sound = false;
        preferences.mic = true;
        preferences.compatibleCapture = false;
        preferences.cursor = false;
        preferences.quality = 2;
        preferences.autoCopy = false;
        preferences.quiet = true;
        preferences.autoCompress = true;
        preferences.hardware = false;
        preferences.mask = true;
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
    EXPECT_TRUE(preferences.sound);
    EXPECT_FALSE(preferences.mic);
    EXPECT_TRUE(preferences.cursor);
    EXPECT_EQ(preferences.quality, 0u);
    EXPECT_TRUE(preferences.autoUpdateCheck);
    EXPECT_TRUE(preferences.keySounds);
    EXPECT_TRUE(preferences.gameShortcuts);
    EXPECT_TRUE(preferences.exclusiveGameKey);
    EXPECT_FALSE(preferences.doubleWheel);
    EXPECT_EQ(preferences.gameButtonMode, 1u);
    EXPECT_FALSE(preferences.eco);
    EXPECT_TRUE(preferences.adaptive);
    EXPECT_EQ(preferences.islandScale, 100u);
    EXPECT_EQ(preferences.islandAlpha, 95u);
    EXPECT_EQ(preferences.islandPos, 0u);
    EXPECT_EQ(preferences.islandX, 500u);
    EXPECT_EQ(preferences.islandY, 0u);
    EXPECT_TRUE(preferences.compatibleCapture);
    EXPECT_TRUE(preferences.autoCopy);
    EXPECT_FALSE(preferences.quiet);
    EXPECT_FALSE(preferences.autoCompress);
    EXPECT_TRUE(preferences.hardware);
    EXPECT_FALSE(preferences.mask);
    EXPECT_FALSE(readFlag(darkModeSetting));
    EXPECT_EQ(readText(wallpaperSetting), std::nullopt);
    EXPECT_EQ(readText(videosSetting), std::nullopt);
    EXPECT_EQ(selectedMonitor, 0u);
    // Reading never creates the key.
    EXPECT_FALSE(vexa::openRegistryKey(HKEY_CURRENT_USER, settingsKeyPath, KEY_READ));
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
    EXPECT_EQ(preferences.islandScale, 125u);
    EXPECT_EQ(preferences.islandAlpha, 55u);
    EXPECT_EQ(preferences.gameButtonMode, 1u);
    EXPECT_EQ(preferences.quality, 0u);
    EXPECT_EQ(preferences.islandPos, 5u);
    EXPECT_EQ(preferences.islandX, 1000u);
    EXPECT_EQ(preferences.islandY, 250u);
    EXPECT_TRUE(preferences.mic);
    EXPECT_FALSE(preferences.sound);
    EXPECT_TRUE(preferences.doubleWheel);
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
    EXPECT_TRUE(preferences.cursor);
    EXPECT_TRUE(preferences.keySounds);
    EXPECT_TRUE(preferences.autoUpdateCheck);
    EXPECT_TRUE(preferences.adaptive);
    EXPECT_EQ(preferences.islandScale, 100u);
    EXPECT_EQ(preferences.quality, 0u);
    EXPECT_TRUE(preferences.autoCopy);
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
    preferences.autoUpdateCheck = false;
    preferences.keySounds = true;
    preferences.sound = false;
    preferences.mic = true;
    preferences.cursor = true;
    preferences.quality = 3;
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
    preferences.sound = true;
    preferences.mic = false;
    preferences.quality = 0;
    selectedMonitor = 0;
    loadSettings();
    EXPECT_FALSE(preferences.sound);
    EXPECT_TRUE(preferences.mic);
    EXPECT_EQ(preferences.quality, 3u);
    EXPECT_EQ(selectedMonitor, 1u);
}

TEST_F(SettingsStore, WithoutMonitorsNoMonitorIsSaved) {
    monitors.clear();
    saveSettings();
    EXPECT_FALSE(fetchRaw(L"Monitor").present);
    expectDword(L"Sound", 0);
}

TEST_F(SettingsStore, AtOnceWritesStoreOneMemberUnderItsName) {
    preferences.quiet = true;
    preferences.gameButtonMode = 2;
    EXPECT_TRUE(storePreference(&Preferences::quiet));
    EXPECT_TRUE(storePreference(&Preferences::gameButtonMode));
    expectDword(L"Quiet", 1);
    expectDword(L"GameButtonMode", 2);
    EXPECT_FALSE(fetchRaw(L"Sound").present);

    // A drag of the indicator: in memory while it lasts, all three values once it ends, and the
    // next start places the island there.
    moveIsland(1000, 250);
    EXPECT_EQ(preferences.islandPos, 5u);
    EXPECT_FALSE(fetchRaw(L"IslandPos").present);
    storeIslandPlace();
    expectDword(L"IslandX", 1000);
    expectDword(L"IslandY", 250);
    expectDword(L"IslandPos", 5);
    preferences = defaultPreferences();
    loadSettings();
    loadWindowSettings();
    EXPECT_EQ(preferences.islandX, 1000u);
    EXPECT_EQ(preferences.islandY, 250u);
    EXPECT_EQ(preferences.islandPos, 5u);
    EXPECT_TRUE(preferences.quiet);
    EXPECT_EQ(preferences.gameButtonMode, 2u);
}

TEST_F(SettingsStore, SingleValueHelpersRoundTrip) {
    EXPECT_TRUE(writeFlag(L"Quiet", true));
    EXPECT_TRUE(readFlag(L"Quiet", false));
    EXPECT_TRUE(writeFlag(L"Quiet", false));
    EXPECT_FALSE(readFlag(L"Quiet", true));
    expectDword(L"Quiet", 0);
    EXPECT_TRUE(writeNumber(L"IslandPos", 5));
    EXPECT_EQ(readNumber(preferenceField(&Preferences::islandPos)->number), 5u);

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
    vexa::UniqueCoTaskString localAppData;
    ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, localAppData.put()), S_OK);
    const std::wstring folder = std::wstring(localAppData.get()) + L"\\Vexa";
    const bool existed = GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES;

    EXPECT_EQ(hotkeysFilePath(), folder + L"\\hotkeys-1.2.ini");
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (!existed) RemoveDirectoryW(folder.c_str());
}

}  // namespace
}  // namespace app
