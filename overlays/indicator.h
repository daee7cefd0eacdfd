#pragma once
#include "common/dib_section.h"
#include "common/handle.h"
#include "common/win32.h"
#include "overlays/indicator_pixels.h"
#include "overlays/shell_link.h"

#include <cstdint>
#include <optional>
#include <span>

// The recording island: a per-pixel-alpha layered window on the recorded monitor that shows the
// state, never takes the focus, can be dragged within the work area and asks the main window to
// stop the recording when clicked. User-interface thread only.
namespace overlays {

inline constexpr const wchar_t* indicatorWindowClass = L"VexaIndicator";
inline constexpr const wchar_t* indicatorWindowTitle = L"Sorvinta \u2014 Индикатор записи";
// Posted to the main window: stop the recording.
inline constexpr UINT indicatorStopMessage = WM_APP + 3;

// A 32-bit top-down premultiplied bitmap in a memory device context, kept between paints and
// pushed to a layered window (the game button keeps one of its own).
class PixelCache {
public:
    PixelCache() = default;
    PixelCache(const PixelCache&) = delete;
    PixelCache& operator=(const PixelCache&) = delete;
    ~PixelCache() { release(); }

    // Rebuilds the bitmap when the size changed. False, with everything released, when the
    // device context or the bitmap cannot be made; the next call tries again.
    bool fit(int width, int height);
    void release() { picture_.reset(); }
    std::span<uint32_t> pixels() const {
        return {static_cast<uint32_t*>(picture_.bits()),
                static_cast<size_t>(width()) * static_cast<size_t>(height())};
    }
    int width() const { return picture_.width(); }
    int height() const { return picture_.height(); }
    // The window keeps its position and takes the bitmap's size.
    bool present(HWND window) const;

private:
    vexa::DibSection picture_;
};

// Shows, repaints or hides the island to match the state: hidden when idle after the "done"
// display; placed anew (size, "IslandPos") whenever it comes out of hiding. Creates the window
// on first use.
void updateRecordingIndicator();
// Draws the current state into the window (animation progress, hover, level bars).
void repaintRecordingIndicator();
// For the main tick while recording: repaints only when no state animation runs and the level
// bars' phase changed since the last paint.
void tickRecordingIndicator();
// Out of sight until the next update shows it again at a fresh place (display change, new size,
// opacity or position in the options menu).
void hideRecordingIndicator();
// At shutdown.
void destroyRecordingIndicator();

bool recordingIndicatorVisible();
// The window's rectangle on screen while it is visible.
std::optional<vexa::Rect> recordingIndicatorRect();

}  // namespace overlays
