#include "app/layout.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace app {
namespace {

constexpr std::array<DesignRect, lastButton + 1> designRects{{
    {},
    {30, 137, 406, 40},   // 1 screen
    {30, 181, 406, 40},   // 2 quality
    {30, 225, 406, 40},   // 3 sound
    {30, 269, 406, 40},   // 4 microphone
    {30, 313, 406, 40},   // 5 cursor
    {30, 357, 406, 40},   // 6 autostart
    {30, 420, 310, 36},   // 7 folder
    {341, 420, 96, 36},   // 8 change folder
    {20, 474, 207, 48},   // 9 start key
    {239, 474, 207, 48},  // 10 stop key
    {20, 534, 268, 46},   // 11 main button
    {298, 534, 148, 46},  // 12 record game
    {398, 534, 48, 46},   // 13 open video
    {344, 647, 102, 28},  // 14 exit
    {230, 647, 110, 28},  // 15 updates
    {20, 605, 132, 34},   // 16 gallery
    {161, 605, 144, 34},  // 17 replay buffer
    {314, 605, 132, 34},  // 18 settings
    {20, 647, 210, 28},   // 19 quick panel
}};

const wchar_t* onOff(bool on) {
    return on ? L"Вкл." : L"Выкл.";
}

bool validId(int id) {
    return id >= firstButton && id <= lastButton;
}

}  // namespace

vexa::Size clientSize(float factor) {
    return {toPixels(designWidth, factor), toPixels(designHeight, factor)};
}

int waveHalfHeight(int i) {
    if (i <= 0) return 3;
    const double w = (10.0 * std::sin(0.67 * i) + 11.0) * std::sin(3.14159 * i / 23.0) + 3.0;
    return static_cast<int>(w);
}

ButtonLayout buttonLayout(int id, UiState state, bool hasLastSavedFile) {
    if (!validId(id)) return {{}, false};
    ButtonLayout layout{designRects[static_cast<std::size_t>(id)], true};
    const bool idle = state == UiState::Idle;
    const bool videoShown = idle && hasLastSavedFile;
    switch (id) {
    case MainButton:
        layout.rect.width = !idle ? 426.f : videoShown ? 210.f : 268.f;
        break;
    case GameButton:
        layout.shown = idle;
        layout.rect.left = videoShown ? 240.f : 298.f;
        break;
    case OpenVideoButton:
        layout.shown = videoShown;
        break;
    default:
        break;
    }
    return layout;
}

vexa::Placement buttonPlacement(int id, UiState state, bool hasLastSavedFile, float factor) {
    return toPixels(buttonLayout(id, state, hasLastSavedFile).rect, factor);
}

HotkeyChip hotkeyChip(float fieldWidth, std::size_t valueLength) {
    HotkeyChip chip;
    const float widest = fieldWidth - 74;
    chip.width = std::max(49.f, 8.f * static_cast<float>(valueLength) + 23.f);
    if (chip.width > widest) {
        chip.width = widest;
        chip.left = 64;
    } else {
        chip.left = fieldWidth - chip.width - 10;
    }
    chip.fontSize = valueLength >= 15 ? 11.f : 13.f;
    return chip;
}

float switchKnobLeft(float rowWidth, bool on, float eased) {
    const float off = rowWidth - 54;
    const float travel = 20 * std::clamp(eased, 0.f, 1.f);
    return on ? off + travel : off + 20 - travel;
}

std::wstring buttonLabel(int id, const MainView& view) {
    switch (id) {
    case ScreenRow:
        return L"Экран";
    case QualityRow:
        return L"Качество";
    case SoundRow:
        return L"Звук компьютера";
    case MicRow:
        return L"Микрофон";
    case CursorRow:
        return L"Показывать курсор";
    case AutostartRow:
        return L"Автозапуск с Windows";
    case FolderRow:
        return L"Открыть папку";
    case ChangeFolderButton:
        return L"Изменить";
    case StartKeyField:
        return L"Старт";
    case StopKeyField:
        return L"Стоп";
    case MainButton:
        return recordButtonLabel(view.state);
    case GameButton:
        if (!view.gameWaitPending) return L"Записать игру";
        return view.gameWaitAuto ? L"Выкл. авто" : L"Отменить";
    case OpenVideoButton:
        return L"Открыть видео";
    case ExitButton:
        return view.state == UiState::Idle ? L"Выйти" : L"Сохранить и выйти";
    case UpdatesButton:
        if (view.updateDownloading) return L"Загрузка…";
        if (view.updateChecking) return L"Проверяю…";
        return view.updateKnown ? L"Обновить" : L"Обновления";
    case GalleryButton:
        return L"Галерея";
    case ReplayButton:
        return view.replayRunning ? L"Выкл. буфер" : L"Буфер 60 с";
    case SettingsButton:
        return L"Настройки";
    case QuickPanelButton:
        if (view.panelKeyName.empty()) return L"Открыть панель  ·  Клавиши заняты";
        return L"Быстрая панель    " + view.panelKeyName;
    default:
        return {};
    }
}

bool switchOn(int id, const MainView& view) {
    switch (id) {
    case SoundRow:
        return view.sound && !view.soundMuted;
    case MicRow:
        return view.mic && !view.micMuted;
    case CursorRow:
        return view.cursor;
    case AutostartRow:
        return view.autostart;
    default:
        return false;
    }
}

std::wstring buttonValue(int id, const MainView& view) {
    switch (id) {
    case ScreenRow:
        return view.monitorLabel.empty() ? L"Нет экрана" : view.monitorLabel;
    case QualityRow:
        return view.qualityLabel;
    case SoundRow:
    case MicRow:
    case CursorRow:
    case AutostartRow:
        return onOff(switchOn(id, view));
    case FolderRow:
        return view.recordingsFolder;
    case StartKeyField:
        return view.captureMode == StartKeyField ? L"Нажмите…" : view.startKeyName;
    case StopKeyField:
        return view.captureMode == StopKeyField ? L"Нажмите…" : view.stopKeyName;
    default:
        return {};
    }
}

std::wstring buttonWindowText(int id, const MainView& view) {
    std::wstring text = buttonLabel(id, view);
    const std::wstring value = buttonValue(id, view);
    if (!value.empty()) text += L" " + value;
    return text;
}

std::wstring hintText(const MainView& view) {
    if (view.gameWaitPending)
        return view.gameWaitAuto ? L"Автозапись при каждом возврате в выбранное окно"
                                 : L"Перейдите в выбранное окно в течение 30 секунд";
    if (view.exportRunning) return L"Подготовка MP4 для Telegram…";
    switch (view.state) {
    case UiState::Idle: {
        if (!view.captureMessage.empty()) return view.captureMessage;
        if (view.captureMode != 0) return L"Нажмите клавишу или сочетание. Esc — отмена";
        if (view.startRegistered && view.stopRegistered) {
            if (view.gameShortcuts && view.exclusiveGameKey)
                return L"В игре клавиша закреплена за записью  ·  Нажмите поле для замены";
            if (view.startKey == view.stopKey)
                return L"Старт и стоп одной клавишей  ·  " + view.startKeyName +
                       L"  ·  Нажмите поле для замены";
            return L"Чтобы изменить клавишу, нажмите «Старт» или «Стоп»";
        }
        return view.spareRegistered ? L"Клавиша занята. Старт и стоп — Ctrl + Shift + F9"
                                    : L"Клавиша занята. Нажмите на неё, чтобы изменить";
    }
    default:
        break;
    }
    if (view.recordingBoundGame) return L"При переходе в другое окно запись сохранится";
    if (view.state == UiState::Saving) return L"Дождитесь сохранения файла";
    if (view.state == UiState::Preparing) return L"Подключение устройств…";
    if (view.stopRegistered) return L"Остановка записи   ·   " + view.stopKeyName;
    return L"Нажмите «Стоп» на панели записи";
}

bool hintInAccent(const MainView& view) {
    return view.captureMode != 0;
}

bool showsPadlock(int id, const MainView& view) {
    if (id != StartKeyField && id != StopKeyField) return false;
    if (!view.gameShortcuts || !view.exclusiveGameKey || view.captureMode == id) return false;
    const bool registered = id == StartKeyField ? view.startRegistered : view.stopRegistered;
    const std::wstring& name = id == StartKeyField ? view.startKeyName : view.stopKeyName;
    return registered && name.size() < 9;
}

}  // namespace app
