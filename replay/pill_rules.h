#pragma once
#include "recorder/geometry.h"

#include <cstdint>
#include <optional>
#include <string>

// What the replay buffer's pill shows and where it sits. No system calls.
namespace vexa {

// Whole seconds held, rounded up; never more than the minute the buffer holds.
int32_t replaySeconds(int32_t slices);
// "●  Буфер  N с   ·   Ctrl + Shift + F8", or "Сохранить" at the end when the key is not ours.
std::wstring replayIndicatorTitle(int32_t seconds, bool hotkeyRegistered);

// The pill centred at the top of the monitor: 280 × 32 design units, 12 below the top.
Placement replayPillPlacement(const Rect& monitor, float scale);
// Where the pill wants to be: at its own top, or 8 units below the recording indicator when
// that is shown and the pill at its own top would overlap it.
int32_t replayPillTop(const Placement& pill, std::optional<Rect> recordingIndicator, float scale);

}  // namespace vexa
