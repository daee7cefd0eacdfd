#pragma once
#include "app/drawing.h"
#include "app/layout.h"
#include "common/win32.h"

// Painting of the main window and of its owner-drawn buttons. The painters work in design units
// (466 × 684): the caller's world transform scales them by the interface factor.
namespace app {

struct ButtonState {
    bool pressed = false;
    bool disabled = false;
    bool focused = false;
    bool hideFocus = false;  // the system hides focus rectangles until the keyboard is used
};
// Reads "DarkMode", chooses the palette and gives the window's frame the same theme.
void applyTheme(HWND window);

// From a WM_DRAWITEM item state.
ButtonState buttonStateOf(UINT itemState);

// The window's background layer: the photo under its wash, or the gradient.
void paintBackground(Gdiplus::Graphics& g);
// Everything except the buttons, back to front.
void paintMainWindow(Gdiplus::Graphics& g, const MainView& view);
// One button at the origin, `width` × `height` design units; `left` and `top` are where it
// sits in the window, so that buttons on the background line up with it.
void paintButton(Gdiplus::Graphics& g, const MainView& view, int id, ButtonState state, float width,
                 float height, float left, float top);

// WM_PAINT: double-buffered over the update rectangle (client pixels). Nothing happens for an
// empty rectangle; the caller skips a minimised window.
void paintMainWindowArea(HDC target, const RECT& update, float factor, const MainView& view);
// WM_DRAWITEM: double-buffered over the button, placed by its position in the parent.
void paintButtonItem(const DRAWITEMSTRUCT& item, float factor, const MainView& view);

// Paints the parts of the window that do not change with its state on another thread, for
// the first paint to copy; the window's start calls it before creating the window and drops
// the result after the first show (or when the window is not shown).
void prepareFirstFrame(float factor);
// Once the window is created and before it is shown: the buttons as they will first appear,
// painted ahead on the same thread.
void prepareFirstButtons(HWND window, float factor, const MainView& view);
void dropFirstFrame();

}  // namespace app
