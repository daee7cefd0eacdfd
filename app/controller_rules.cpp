#include "app/controller_rules.h"

#include "common/wide.h"

#include <algorithm>
#include <cwchar>
#include <iterator>

namespace app {

std::wstring statusText(UiState state, bool gameWaitPending, bool hasLastSavedFile) {
    switch (state) {
    case UiState::Idle:
        if (gameWaitPending) return L"Жду окно игры";
        return hasLastSavedFile ? L"Запись сохранена" : L"Готов к записи";
    case UiState::Preparing:
        return L"Подготовка…";
    case UiState::Recording:
        return L"Идёт запись";
    case UiState::Saving:
        return L"Сохранение…";
    }
    return L"Готов к записи";
}

std::wstring encoderLabel(uint32_t encoderKind) {
    switch (encoderKind) {
    case 1:
        return L"MJPEG · CPU";
    case 2:
        return L"H.264 · Windows";
    case 3:
        return L"H.264 · CPU";
    case 4:
        return L"H.264 · GPU";
    case 5:
        return L"NVIDIA NVENC";
    case 6:
        return L"Intel H.264";
    case 7:
        return L"AMD H.264";
    default:
        return L"Подготовка";
    }
}

std::wstring rateLabel(int32_t frameRate) {
    if (frameRate == 8) return L"7,5 к/с";
    return vexa::decimal(frameRate) + L" к/с";
}

std::wstring sizeLabel(uint64_t bytes) {
    if (bytes == 0) return L"— МБ";
    wchar_t text[64];
    if (bytes > 999'999'999)
        std::swprintf(text, std::size(text), L"%.2f ГБ", static_cast<double>(bytes) / 1e9);
    else if (bytes > 99'999)
        std::swprintf(text, std::size(text), L"%.1f МБ", static_cast<double>(bytes) / 1e6);
    else
        std::swprintf(text, std::size(text), L"%llu КБ", static_cast<unsigned long long>(bytes / 1000));
    return text;
}

std::wstring recordingTitle(int64_t seconds, uint32_t encoderKind, int32_t frameRate, uint64_t bytes) {
    return L"●  " + clockText(seconds) + L"  ·  " + encoderLabel(encoderKind) + L"  ·  " +
           rateLabel(frameRate) + L"  ·  " + sizeLabel(bytes) + L"  —  Sorvinta";
}

std::wstring stateTitle(UiState state, std::wstring_view status, int64_t shownSeconds) {
    if (state == UiState::Idle) return appCaption;
    return std::wstring(status) + L"   " + clockText(shownSeconds) + L"  —  Sorvinta";
}

bool buttonEnabled(int id, const ButtonRules& rules) {
    if (id < firstButton || id > lastButton) return false;
    const bool idle = rules.state == UiState::Idle;
    bool enabled = false;
    if (rules.gameWaitPending) {
        enabled = id == GameButton || id == ExitButton;
    } else {
        switch (id) {
        case UpdatesButton:
            enabled = idle && !rules.updateJobExists && !rules.exitRequested;
            break;
        case ExitButton:
        case QuickPanelButton:
            enabled = !rules.exitRequested;
            break;
        case MainButton:
            enabled = rules.state != UiState::Saving;
            break;
        default:
            enabled = idle;
            break;
        }
    }
    if (rules.replayRunning) {
        switch (id) {
        case ScreenRow:
        case SoundRow:
        case MicRow:
        case CursorRow:
        case ChangeFolderButton:
            enabled = false;
            break;
        case ReplayButton:
            enabled = true;
            break;
        default:
            break;
        }
    }
    return enabled;
}

ButtonDecision buttonDecision(int id, const ButtonRules& rules, bool hasLastSavedFile, float factor) {
    const ButtonLayout layout = buttonLayout(id, rules.state, hasLastSavedFile);
    return {buttonEnabled(id, rules), layout.shown, toPixels(layout.rect, factor)};
}

float easedProgress(uint32_t elapsedMs, uint32_t durationMs) {
    if (durationMs == 0) return 1.0f;
    const float p = std::min(1.0f, static_cast<float>(elapsedMs) / static_cast<float>(durationMs));
    const float rest = 1.0f - p;
    return 1.0f - rest * rest * rest;
}

}  // namespace app
