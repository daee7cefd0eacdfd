#pragma once
#include "common/dib_section.h"
#include "common/win32.h"

// GDI+ needs the COM declarations that the lean Windows header leaves out.
#include <objidl.h>

#include <gdiplus.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Colours and GDI+ helpers shared by every window the program paints. It knows nothing of any
// particular window nor of the settings, so the overlays can use it as well as the main window.
namespace app {

// Colours as 0xRRGGBB, drawn fully opaque.
struct Palette {
    uint32_t line;        // separators
    uint32_t accent;      // values, link-like texts, focus
    uint32_t secondary;   // hints, disabled accent
    uint32_t primary;     // texts
    uint32_t pressedRow;  // a row while pressed
    uint32_t card;
};
inline constexpr Palette lightPalette{0xE5E5EA, 0x0071E3, 0x64646D, 0x17171C, 0xEFF3FA, 0xFFFFFF};
inline constexpr Palette darkPalette{0x353B47, 0x77BAFF, 0xABB5CA, 0xF5F6FF, 0x0D1018, 0x1D212C};

const Palette& palette();
bool darkTheme();
// Chooses the palette only.
void setDarkTheme(bool dark);
// Gives the window's frame the theme where the window manager offers it (dark title bar,
// transient backdrop).
void setFrameTheme(HWND window, bool dark);

// The system's client-area animations setting, read afresh.
bool clientAreaAnimations();

// Leaves an overlay out of screen captures (ours included) where the system can; older systems
// would black it out instead, so they are not asked, and a refusal only leaves it visible.
void excludeFromCapture(HWND window);

// The family every painter asks for; until one is set it is chosen on first use.
const std::wstring& interfaceFontFamily();
void setInterfaceFontFamily(std::wstring family);
// "Segoe UI", or "Liberation Sans" where that family cannot be created.
std::wstring chooseInterfaceFontFamily();

inline Gdiplus::Color opaque(uint32_t rgb) {
    return Gdiplus::Color(255, static_cast<BYTE>(rgb >> 16), static_cast<BYTE>(rgb >> 8),
                          static_cast<BYTE>(rgb));
}
inline Gdiplus::Color fromArgb(uint32_t argb) {
    return Gdiplus::Color(static_cast<Gdiplus::ARGB>(argb));
}

// Anti-aliased shapes and anti-aliased grid-fitted text.
void prepareGraphics(Gdiplus::Graphics& g);

enum class TextAlign { Near, Centre, Far };

// One line, vertically centred in the box, never wrapped; too long a text ends in an ellipsis
// (or, for paths, loses its middle). Size in pixels of the current world units.
void drawText(Gdiplus::Graphics& g, std::wstring_view text, float left, float top, float width, float height,
              float size, uint32_t rgb, bool bold, TextAlign align = TextAlign::Near,
              bool pathEllipsis = false);
// Width the text takes when drawn by drawText, in world units.
float measureText(Gdiplus::Graphics& g, std::wstring_view text, float size, bool bold);

// A rectangle with four quarter-circle corners; the radius is capped at half the shorter side.
void addRoundRect(Gdiplus::GraphicsPath& path, float left, float top, float width, float height,
                  float radius);
void fillRoundRect(Gdiplus::Graphics& g, uint32_t rgb, float left, float top, float width, float height,
                   float radius);
void fillRoundRect(Gdiplus::Graphics& g, const Gdiplus::Brush& brush, float left, float top, float width,
                   float height, float radius);
// Gradient from the top-left to the bottom-right corner, colours as 0xAARRGGBB.
void fillDiagonalGradient(Gdiplus::Graphics& g, uint32_t fromArgb, uint32_t toArgb, float left, float top,
                          float width, float height, float radius);
// Dotted, one device pixel wide, whatever the world scale.
void drawFocusRect(Gdiplus::Graphics& g, uint32_t rgb, float left, float top, float width, float height);

// An off-screen 32-bit picture of one area of a target for a single paint: draw into
// graphics() (device pixels, origin at the area's corner), then present() copies it over.
class PaintBuffer {
public:
    PaintBuffer(HDC target, const RECT& area);
    PaintBuffer(const PaintBuffer&) = delete;
    PaintBuffer& operator=(const PaintBuffer&) = delete;

    bool ok() const { return graphics_.has_value(); }
    Gdiplus::Graphics& graphics() { return *graphics_; }
    void present();

private:
    HDC target_;
    RECT area_;
    vexa::DibSection picture_;
    std::optional<Gdiplus::Graphics> graphics_;
};

// WM_PAINT of a small window drawn whole each time: `draw(graphics, client)` paints into a
// buffer that is then copied over, so the window never shows a half-drawn state.
template <typename Draw> void paintWindowBuffered(HWND window, Draw&& draw) {
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(window, &ps);
    if (!dc) return;
    RECT client{};
    GetClientRect(window, &client);
    {
        PaintBuffer buffer(dc, client);
        if (buffer.ok()) {
            draw(buffer.graphics(), client);
            buffer.present();
        }
    }
    EndPaint(window, &ps);
}

// Registers a small window's class once (no background; `cursor` a system cursor such as
// IDC_ARROW); true when it exists.
bool registerOverlayClass(const wchar_t* className, WNDPROC procedure, const wchar_t* cursor);

}  // namespace app
