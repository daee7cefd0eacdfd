#pragma once
#include "app/layout.h"

#include <cstdint>
#include <string>
#include <string_view>

// What the main window says and allows in each state: its titles, the progress labels of a
// running recording and which buttons may be pressed.
namespace app {

// The main window's caption, and the caption of every message box of the program.
inline constexpr const wchar_t* appCaption = L"Sorvinta  \u2014  Запись экрана";

std::wstring statusText(UiState state, bool gameWaitPending, bool hasLastSavedFile);

// By the session's encoder kind; "Подготовка" until the output is open.
std::wstring encoderLabel(uint32_t encoderKind);
// 8 stands for 7.5 frames per second.
std::wstring rateLabel(int32_t frameRate);
// Decimal units, the C runtime's decimal point.
std::wstring sizeLabel(uint64_t bytes);

// The title refreshed every second while recording.
std::wstring recordingTitle(int64_t seconds, uint32_t encoderKind, int32_t frameRate, uint64_t bytes);
// The title of any state: the caption when idle, else the status and the shown time.
std::wstring stateTitle(UiState state, std::wstring_view status, int64_t shownSeconds);

// Whole seconds of a recorded time in 100-ns units.
constexpr int64_t wholeSeconds(int64_t recordedTime) {
    return recordedTime / 10'000'000;
}

struct ButtonRules {
    UiState state = UiState::Idle;
    bool gameWaitPending = false;
    bool replayRunning = false;
    bool updateJobExists = false;
    bool exitRequested = false;
};
bool buttonEnabled(int id, const ButtonRules& rules);

// What the window applies to one button on every refresh.
struct ButtonDecision {
    bool enabled = false;
    bool shown = false;
    vexa::Placement placement;
};
ButtonDecision buttonDecision(int id, const ButtonRules& rules, bool hasLastSavedFile, float factor);

// Animations: 470 ms for the state, 190 ms for a switch; eased 1 − (1 − p)³.
inline constexpr uint32_t stateAnimationMs = 470;
inline constexpr uint32_t switchAnimationMs = 190;
float easedProgress(uint32_t elapsedMs, uint32_t durationMs);

}  // namespace app
