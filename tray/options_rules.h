#pragma once
#include "app/preferences.h"
#include "app/ui_shared.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The options menu without the system: what it shows, what each choice changes, and the checks
// a chosen photo or ffmpeg.exe must pass.
namespace tray {

// Item ids; the submenus' items follow from their first id.
enum OptionsItem : uint32_t {
    darkModeItem = 1,
    autoCompressItem = 2,
    hardwareItem = 3,
    nvencItem = 4,
    quietItem = 5,
    maskItem = 6,
    doNotDisturbItem = 7,
    autoCopyItem = 8,
    compatibleCaptureItem = 9,
    exclusiveGameKeyItem = 10,
    doubleWheelItem = 11,
    ecoItem = 12,
    adaptiveItem = 13,
    photoItem = 14,
    removePhotoItem = 15,
    firstSizeItem = 20,
    firstOpacityItem = 30,
    firstPositionItem = 40,
};

// The main window's Settings button, whose top-right corner the menu hangs from.
inline constexpr int settingsButtonId = 18;

struct FixedChoice {
    uint32_t id;
    const wchar_t* text;
    uint32_t value;
};
inline constexpr FixedChoice sizeChoices[] = {
    {20, L"Маленький · 80%", 80},
    {21, L"Обычный · 100%", 100},
    {22, L"Большой · 125%", 125},
};
inline constexpr FixedChoice opacityChoices[] = {
    {30, L"0%", 100},
    {31, L"5%", 95},
    {32, L"25%", 75},
    {33, L"45%", 55},
};
inline constexpr FixedChoice positionChoices[] = {
    {40, L"Сверху по центру", 0}, {41, L"Слева вверху", 1}, {42, L"Справа вверху", 2},
    {43, L"Слева внизу", 3},      {44, L"Справа внизу", 4}, {45, L"Как после перетаскивания", 5},
};

// The item of each submenu that carries the radio mark. A value the choices do not name falls
// to the last one; a stored value is already in range (app/preferences.h).
uint32_t sizeMark(uint32_t islandScale);
uint32_t opacityMark(uint32_t islandAlpha);
uint32_t positionMark(uint32_t islandPos);

inline constexpr const wchar_t* boxCaption = L"Sorvinta  \u2014  Запись экрана";
inline constexpr const wchar_t* ecoRefusal = L"Сначала отключите буфер последних 60 секунд.";
inline constexpr const wchar_t* captureRefusal = L"Сначала завершите запись и отключите буфер.";
inline constexpr const wchar_t* maskRefusal = L"Сначала отключите буфер.";
inline constexpr const wchar_t* maskQuestion =
    L"Чёрная маска закроет нижние 480 × 360 пикселей справа, включая часть игры. Уведомления в "
    L"других местах могут остаться видны.";
inline constexpr const wchar_t* photoRefusal = L"Выберите фото JPG или PNG до 32 мегапикселей.";
inline constexpr const wchar_t* nvencQuestion =
    L"Для прямого вызова NVENC выберите доверенный ffmpeg.exe с поддержкой h264_nvenc. Программа "
    L"проверит кодирование тестового кадра. До выхода из «Sorvinta» FFmpeg будет получать видео и "
    L"выбранный звук при записи MP4 и работать при экспорте.";
inline constexpr const wchar_t* nvencFailed = L"Тест NVENC не пройден. Проверьте драйвер NVIDIA и поддержку "
                                              L"h264_nvenc в FFmpeg. Для MP4 остаётся кодировщик Windows.";
inline constexpr const wchar_t* notificationSettings = L"ms-settings:notifications";

// One black frame encoded by NVENC into nothing: it passes only where NVENC really works.
inline constexpr const wchar_t* nvencTestArguments =
    L"-f lavfi -i color=black:s=640x360:r=15 -frames:v 1 -pix_fmt nv12 -c:v h264_nvenc -preset p3 "
    L"-tune ll -f null -";
inline constexpr uint32_t nvencTestWaitMs = 10'000;
// The open-file dialogs' path buffer, in characters with the terminating zero.
inline constexpr uint32_t pathBufferLength = 260;

// What the menu shows besides the stored settings.
struct OptionsView {
    app::Preferences preferences = app::defaultPreferences();
    bool darkTheme = false;    // the theme in use
    bool photoLoaded = false;  // a background picture is loaded
    bool nvencChosen = false;  // an ffmpeg.exe passed the NVENC test in this run
};

struct MenuEntry {
    enum Kind { item, separator, submenu };
    Kind kind = item;
    uint32_t id = 0;  // items only
    std::wstring text;
    bool checked = false;
    bool radio = false;  // drawn as a radio mark rather than a check
    std::vector<MenuEntry> children;
};

// The menu top to bottom, submenus with their items.
std::vector<MenuEntry> optionsMenu(const OptionsView& view);

// What a choice asks of the system once the settings are changed.
enum class FollowUp { none, pickPhoto, removePhoto, askMask, chooseFfmpeg, openNotifications };

struct OptionsContext {
    OptionsView view;
    bool replayRunning = false;
    app::UiState uiState = app::UiState::Idle;
};

struct OptionsOutcome {
    // An information box instead of any change.
    const wchar_t* refusal = nullptr;
    // The settings after the choice, and the rows to store, in order.
    app::Preferences preferences = app::defaultPreferences();
    std::vector<const app::PreferenceField*> stores;
    bool storeDarkMode = false;  // store "DarkMode" = darkMode, then apply the theme
    bool darkMode = false;
    bool hideRecordingIndicator = false;
    bool hideNotice = false;
    bool stopGameKeys = false;
    bool forgetFfmpeg = false;
    FollowUp followUp = FollowUp::none;
};

// The effect of choosing `id` (0 and unknown ids change nothing).
OptionsOutcome decideOption(uint32_t id, const OptionsContext& context);

// The question about the mask was answered with OK.
OptionsOutcome maskConfirmed(const app::Preferences& preferences);

// A chosen ffmpeg.exe: the file name is "ffmpeg.exe" in any case and the path is not a network
// one.
bool isNetworkPath(std::wstring_view path);
bool acceptableFfmpegPath(std::wstring_view path);

enum class PhotoKind { unknown, png, jpeg };
struct PhotoHeader {
    PhotoKind kind = PhotoKind::unknown;
    uint32_t width = 0;
    uint32_t height = 0;
};

// The kind and size a file's bytes declare; unknown when they are neither a PNG nor a JPEG with
// a frame header.
PhotoHeader readPhotoHeader(std::span<const uint8_t> bytes);
// A JPEG or PNG of at most 32,000,000 pixels, neither side zero.
bool acceptablePhoto(const PhotoHeader& header);

}  // namespace tray
