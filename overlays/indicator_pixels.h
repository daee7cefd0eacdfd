#pragma once
#include "app/ui_shared.h"
#include "recorder/capture_math.h"
#include "recorder/geometry.h"

#include <cstdint>
#include <span>

// The recording island drawn in software: every pixel from distance functions, anti-aliased
// over about one pixel, premultiplied for a per-pixel-alpha layered window. Also where the
// island sits and how a drag moves it. The game button draws with the same renderer.
namespace overlays {

// What the island shows; 0 is the game button's look.
enum IndicatorCode : int {
    gameButtonCode = 0,
    preparingCode = 1,
    recordingCode = 2,
    savingCode = 3,
    doneCode = 4,  // idle, only during the short "done" display after a save
};
int indicatorCode(app::UiState state);

struct IndicatorLook {
    int code = recordingCode;
    double progress = 1;         // of the state animation, 0 … 1
    bool hover = false;          // under the mouse and not pressed
    uint32_t minimumAlpha = 95;  // per cent ("IslandAlpha"); the dark body never gets fainter
    int blinkPhase = -1;         // 0 … 7 while the level bars follow the microphone, else −1
};

// width × height pixels, rows top-down, each 0xAARRGGBB premultiplied (B, G, R, A in memory).
// Writes nothing when the span is smaller than the picture.
void renderIndicator(const IndicatorLook& look, int width, int height, std::span<uint32_t> pixels);

// Steps every 100 ms while recording with a live, unmuted microphone and the system's
// client-area animations on; −1 otherwise, and the bars stand still.
int blinkPhase(bool recording, bool animations, bool micLive, uint64_t tickMs);

// The state animation lasts 470 ms, eased as 1 − (1 − t)³; 1 when no animation runs
// (start tick 0) or the system's animations are off.
inline constexpr uint32_t stateAnimationMs = 470;
double stateProgress(bool animations, uint32_t startTick, uint32_t nowTick);

// Rounded to nearest, halves away from zero.
int roundHalfAway(double value);
// a × b ÷ c rounded to nearest as the system's MulDiv; −1 when c is 0.
using vexa::mulDiv;

// round(64 × IslandScale × s) ÷ 100 by round(30 × IslandScale × s) ÷ 100.
vexa::Size indicatorSize(uint32_t islandScale, float scale);

// Where the island is shown: a preset of "IslandPos" (0 top centre, 1 top left, 2 top right,
// 3 bottom left, 4 bottom right) 14 scaled units from the edges, or 5, the dragged place in
// thousandths of the free space. Always inside the work area when it fits.
vexa::Placement indicatorPlacement(const vexa::Rect& workArea, vexa::Size size, float scale,
                                   uint32_t islandPos, uint32_t islandX, uint32_t islandY);

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// A press turns into a drag once the pointer has moved round(4 × s) pixels either way.
bool dragStarted(Point press, Point now, float scale);

struct DragPosition {
    Point topLeft;         // on screen, inside the work area
    uint32_t islandX = 0;  // thousandths of the free space
    uint32_t islandY = 0;
};
// The island follows the cursor with the press point (client coordinates) kept under it.
DragPosition dragPosition(Point cursor, Point press, const vexa::Rect& workArea, vexa::Size size);

}  // namespace overlays
