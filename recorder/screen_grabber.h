#pragma once
#include "common/dib_section.h"
#include "common/handle.h"
#include "common/win32.h"
#include "recorder/desktop_duplication.h"
#include "recorder/geometry.h"
#include "recorder/jpeg_encoder.h"
#include "recorder/settings.h"

#include <cstdint>
#include <memory>

namespace vexa {

// Puts one picture of a monitor into a fixed-size 24-bit top-down picture: desktop duplication
// when it can, GDI blits otherwise, with the cursor and the corner mask drawn in.
class ScreenGrabber {
public:
    ScreenGrabber() = default;
    ScreenGrabber(const ScreenGrabber&) = delete;
    ScreenGrabber& operator=(const ScreenGrabber&) = delete;
    ~ScreenGrabber() { release(); }

    // Memory context and DIB section of the output size, selected.
    // Throws "Не удалось подготовить захват экрана.".
    void createPicture(Size outputSize);
    // Source monitor; the destination becomes the whole picture.
    void setSource(const Rect& source);
    // (Re)starts capture for the source: duplication unless gdiOnly, else GDI on first grab.
    void prepare();
    // Throws "Экран недоступен. ..." when GDI cannot read the screen.
    void grab(bool withCursor, bool withMask);
    void release() noexcept;

    // Takes over a new monitor rectangle after a display change: black borders, new prepare.
    // Throws "Экран недоступен при смене видеорежима." for an empty rectangle.
    void changeSource(const Rect& source);

    HDC memoryDc() const { return picture_.dc(); }
    PictureView picture() const { return {pixels(), outputSize_.width, outputSize_.height, stride_}; }
    Size outputSize() const { return outputSize_; }
    const Rect& source() const { return source_; }
    const Placement& destination() const { return destination_; }
    bool usingDuplication() const { return duplication_ != nullptr; }
    // Desktop frames the duplication reported since the last call; 0 without duplication.
    uint32_t takeDuplicatedFrames();

    bool gdiOnly = false;

private:
    void grabWithGdi();
    void drawCursor();
    void drawMask();

    uint8_t* pixels() const { return static_cast<uint8_t*>(picture_.bits()); }

    WindowDc screenDc_;
    DibSection picture_;
    int32_t stride_ = 0;
    Size outputSize_;
    Rect source_;
    Placement destination_;
    std::unique_ptr<DesktopDuplication> duplication_;
    HCURSOR cachedCursor_ = nullptr;
    UniqueIcon cursorIcon_;
    int32_t hotX_ = 0, hotY_ = 0, iconWidth_ = 0, iconHeight_ = 0;
};

// The game-in-front test of a bound recording, on the windows as they are now.
bool isGameInFront(HWND gameWindow, uint32_t gameProcessId);

// One picture for a recording: takes over a moved monitor and refuses while the bound game
// window is not in front (false).
bool captureFrame(Session& session, ScreenGrabber& grabber, const Settings& settings);

}  // namespace vexa
