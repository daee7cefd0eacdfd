#include "tray/options_rules.h"

#include "app/background_crop.h"

#include <algorithm>
#include <iterator>

namespace tray {
namespace {

using app::Preferences;

template <size_t N> uint32_t markOf(const FixedChoice (&choices)[N], uint32_t value) {
    for (const FixedChoice& choice : choices) {
        if (choice.value == value) return choice.id;
    }
    return choices[N - 1].id;
}

template <size_t N> const FixedChoice* choiceOf(const FixedChoice (&choices)[N], uint32_t id) {
    for (const FixedChoice& choice : choices) {
        if (choice.id == id) return &choice;
    }
    return nullptr;
}

MenuEntry item(uint32_t id, const wchar_t* text, bool checked = false) {
    MenuEntry entry;
    entry.id = id;
    entry.text = text;
    entry.checked = checked;
    return entry;
}

MenuEntry separator() {
    MenuEntry entry;
    entry.kind = MenuEntry::separator;
    return entry;
}

template <size_t N> MenuEntry radioMenu(const wchar_t* text, const FixedChoice (&choices)[N], uint32_t mark) {
    MenuEntry menu;
    menu.kind = MenuEntry::submenu;
    menu.text = text;
    for (const FixedChoice& choice : choices) {
        MenuEntry entry = item(choice.id, choice.text, choice.id == mark);
        entry.radio = true;
        menu.children.push_back(std::move(entry));
    }
    return menu;
}

void flip(OptionsOutcome& outcome, bool Preferences::*member) {
    outcome.preferences.*member = !(outcome.preferences.*member);
    outcome.stores.push_back(app::preferenceField(member));
}

void set(OptionsOutcome& outcome, uint32_t Preferences::*member, uint32_t value) {
    outcome.preferences.*member = value;
    outcome.stores.push_back(app::preferenceField(member));
}

// The in-game key switches count as on only while in-game keys are on at all; turning one on
// turns those on too.
void switchGameKey(OptionsOutcome& outcome, bool Preferences::*member) {
    Preferences& p = outcome.preferences;
    p.*member = !(p.*member && p.gameShortcuts);
    outcome.stores.push_back(app::preferenceField(member));
    if (p.*member) {
        p.gameShortcuts = true;
        outcome.stores.push_back(app::preferenceField(&Preferences::gameShortcuts));
    }
    outcome.stopGameKeys = true;
}

bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

wchar_t asciiLower(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

uint32_t bigEndian(std::span<const uint8_t> bytes, size_t at, size_t count) {
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value = (value << 8) | bytes[at + i];
    return value;
}

PhotoHeader readPng(std::span<const uint8_t> bytes) {
    static constexpr uint8_t signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    static constexpr uint8_t header[] = {'I', 'H', 'D', 'R'};
    if (bytes.size() < 24) return {};
    if (!std::equal(std::begin(signature), std::end(signature), bytes.begin())) return {};
    if (!std::equal(std::begin(header), std::end(header), bytes.begin() + 12)) return {};
    return {PhotoKind::png, bigEndian(bytes, 16, 4), bigEndian(bytes, 20, 4)};
}

// Walks the marker segments up to the first frame header, which holds the size.
PhotoHeader readJpeg(std::span<const uint8_t> bytes) {
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return {};
    size_t at = 2;
    while (at + 1 < bytes.size()) {
        if (bytes[at] != 0xFF) return {};
        const uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length follows
            at += 2;
            continue;
        }
        // The image data or its end before any frame header: no size to be had.
        if (marker == 0xD9 || marker == 0xDA) return {};
        if (at + 4 > bytes.size()) return {};
        const uint32_t length = bigEndian(bytes, at + 2, 2);
        if (length < 2) return {};
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 8 || at + 9 > bytes.size()) return {};
            return {PhotoKind::jpeg, bigEndian(bytes, at + 7, 2), bigEndian(bytes, at + 5, 2)};
        }
        at += 2 + length;
    }
    return {};
}

}  // namespace

uint32_t sizeMark(uint32_t islandScale) {
    return markOf(sizeChoices, islandScale);
}
uint32_t opacityMark(uint32_t islandAlpha) {
    return markOf(opacityChoices, islandAlpha);
}
uint32_t positionMark(uint32_t islandPos) {
    return markOf(positionChoices, islandPos);
}

std::vector<MenuEntry> optionsMenu(const OptionsView& view) {
    const Preferences& p = view.preferences;
    MenuEntry indicator;
    indicator.kind = MenuEntry::submenu;
    indicator.text = L"Индикатор записи";
    indicator.children = {radioMenu(L"Размер", sizeChoices, sizeMark(p.islandScale)),
                          radioMenu(L"Прозрачность", opacityChoices, opacityMark(p.islandAlpha)),
                          radioMenu(L"Положение", positionChoices, positionMark(p.islandPos))};

    std::vector<MenuEntry> menu;
    menu.push_back(item(ecoItem, L"Экорежим · GDI, 540p, 15 к/с", p.eco));
    menu.push_back(item(adaptiveItem, L"Снижать нагрузку при падении FPS", p.adaptive));
    menu.push_back(std::move(indicator));
    menu.push_back(separator());
    menu.push_back(item(darkModeItem, L"Тёмная тема", view.darkTheme));
    menu.push_back(item(photoItem, L"Фото на фоне…", view.photoLoaded));
    if (view.photoLoaded) menu.push_back(item(removePhotoItem, L"Убрать фото"));
    menu.push_back(item(autoCopyItem, L"Копировать файл после записи", p.autoCopy));
    menu.push_back(item(autoCompressItem, L"Сжимать при копировании в Telegram", p.autoCompress));
    menu.push_back(
        item(doubleWheelItem, L"Двойное нажатие колеса в игре — запись", p.doubleWheel && p.gameShortcuts));
    menu.push_back(item(exclusiveGameKeyItem, L"Клавиша записи только для «Sorvinta» в играх",
                        p.exclusiveGameKey && p.gameShortcuts));
    menu.push_back(item(compatibleCaptureItem, L"Экономия памяти при захвате (GDI)", p.compatibleCapture));
    menu.push_back(item(hardwareItem, L"Аппаратное кодирование MP4 (Windows)", p.hardware));
    menu.push_back(item(nvencItem, L"NVIDIA NVENC · запись и экспорт…", view.nvencChosen));
    menu.push_back(separator());
    menu.push_back(item(quietItem, L"Скрывать уведомления «Sorvinta»", p.quiet));
    menu.push_back(item(maskItem, L"Закрывать правый нижний угол в видео", p.mask));
    menu.push_back(item(doNotDisturbItem, L"«Не беспокоить» в Windows…"));
    return menu;
}

OptionsOutcome decideOption(uint32_t id, const OptionsContext& context) {
    OptionsOutcome outcome;
    outcome.preferences = context.view.preferences;
    Preferences& p = outcome.preferences;
    if (const FixedChoice* size = choiceOf(sizeChoices, id)) {
        set(outcome, &Preferences::islandScale, size->value);
        outcome.hideRecordingIndicator = true;
        return outcome;
    }
    if (const FixedChoice* opacity = choiceOf(opacityChoices, id)) {
        set(outcome, &Preferences::islandAlpha, opacity->value);
        outcome.hideRecordingIndicator = true;
        return outcome;
    }
    if (const FixedChoice* position = choiceOf(positionChoices, id)) {
        set(outcome, &Preferences::islandPos, position->value);
        outcome.hideRecordingIndicator = true;
        return outcome;
    }
    switch (id) {
    case ecoItem:
        if (context.replayRunning) {
            outcome.refusal = ecoRefusal;
        } else {
            flip(outcome, &Preferences::eco);
        }
        break;
    case adaptiveItem:
        flip(outcome, &Preferences::adaptive);
        break;
    case darkModeItem:
        outcome.storeDarkMode = true;
        outcome.darkMode = !context.view.darkTheme;
        break;
    case photoItem:
        outcome.followUp = FollowUp::pickPhoto;
        break;
    case removePhotoItem:
        outcome.followUp = FollowUp::removePhoto;
        break;
    case autoCopyItem:
        flip(outcome, &Preferences::autoCopy);
        break;
    case autoCompressItem:
        flip(outcome, &Preferences::autoCompress);
        break;
    case doubleWheelItem:
        switchGameKey(outcome, &Preferences::doubleWheel);
        break;
    case exclusiveGameKeyItem:
        switchGameKey(outcome, &Preferences::exclusiveGameKey);
        break;
    case compatibleCaptureItem:
        if (context.replayRunning || context.uiState != app::UiState::Idle) {
            outcome.refusal = captureRefusal;
        } else {
            flip(outcome, &Preferences::compatibleCapture);
        }
        break;
    case hardwareItem:
        flip(outcome, &Preferences::hardware);
        outcome.forgetFfmpeg = !p.hardware;
        break;
    case nvencItem:
        // A second choice of the item switches NVENC off without asking.
        if (context.view.nvencChosen) {
            outcome.forgetFfmpeg = true;
        } else {
            outcome.followUp = FollowUp::chooseFfmpeg;
        }
        break;
    case quietItem:
        flip(outcome, &Preferences::quiet);
        outcome.hideNotice = p.quiet;
        break;
    case maskItem:
        if (context.replayRunning) {
            outcome.refusal = maskRefusal;
        } else if (p.mask) {
            flip(outcome, &Preferences::mask);
        } else {
            outcome.followUp = FollowUp::askMask;
        }
        break;
    case doNotDisturbItem:
        outcome.followUp = FollowUp::openNotifications;
        break;
    default:
        break;
    }
    return outcome;
}

OptionsOutcome maskConfirmed(const Preferences& preferences) {
    OptionsOutcome outcome;
    outcome.preferences = preferences;
    outcome.preferences.mask = true;
    outcome.stores.push_back(app::preferenceField(&Preferences::mask));
    return outcome;
}

bool isNetworkPath(std::wstring_view path) {
    if (path.size() < 2 || !isSeparator(path[0]) || !isSeparator(path[1])) return false;
    // "\\?\C:\…" and "\\.\C:\…" name a local drive; "\\?\UNC\…" and "\\server\…" do not.
    const bool deviceForm = path.size() >= 4 && (path[2] == L'?' || path[2] == L'.') && isSeparator(path[3]);
    if (!deviceForm) return true;
    const std::wstring_view rest = path.substr(4);
    const bool drive = rest.size() >= 2 &&
                       ((rest[0] >= L'A' && rest[0] <= L'Z') || (rest[0] >= L'a' && rest[0] <= L'z')) &&
                       rest[1] == L':';
    return !drive;
}

bool acceptableFfmpegPath(std::wstring_view path) {
    if (isNetworkPath(path)) return false;
    const size_t slash = path.find_last_of(L"\\/");
    const std::wstring_view name = slash == std::wstring_view::npos ? path : path.substr(slash + 1);
    constexpr std::wstring_view wanted = L"ffmpeg.exe";
    if (name.size() != wanted.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (asciiLower(name[i]) != wanted[i]) return false;
    }
    return true;
}

PhotoHeader readPhotoHeader(std::span<const uint8_t> bytes) {
    const PhotoHeader png = readPng(bytes);
    return png.kind != PhotoKind::unknown ? png : readJpeg(bytes);
}

bool acceptablePhoto(const PhotoHeader& header) {
    return header.kind != PhotoKind::unknown && app::acceptableBackgroundSize(header.width, header.height);
}

}  // namespace tray
