#include "app/main_paint.h"

#include "app/background.h"
#include "app/background_crop.h"
#include "app/settings.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <initializer_list>
#include <memory>
#include <thread>
#include <vector>

namespace app {
namespace {

constexpr uint32_t white = 0xFFFFFF;
constexpr uint32_t disabledLabel = 0x969AAD;

void roundEnds(Gdiplus::Pen& pen) {
    pen.SetLineCap(Gdiplus::LineCapRound, Gdiplus::LineCapRound, Gdiplus::DashCapRound);
    pen.SetLineJoin(Gdiplus::LineJoinRound);
}

// Draws on a 24 × 24 grid placed at (x, y) with side s, so that icon shapes read as numbers.
struct IconGrid {
    Gdiplus::Graphics& g;
    float x;
    float y;
    float s;

    Gdiplus::PointF at(float u, float v) const { return {x + u * s / 24, y + v * s / 24}; }
    float len(float u) const { return u * s / 24; }

    void line(uint32_t rgb, float width, float u1, float v1, float u2, float v2) const {
        Gdiplus::Pen p(opaque(rgb), len(width));
        roundEnds(p);
        g.DrawLine(&p, at(u1, v1), at(u2, v2));
    }
    void polygon(uint32_t rgb, std::initializer_list<Gdiplus::PointF> grid) const {
        Gdiplus::PointF points[12];
        int n = 0;
        for (const Gdiplus::PointF& p : grid)
            points[n++] = at(p.X, p.Y);
        Gdiplus::SolidBrush brush(opaque(rgb));
        g.FillPolygon(&brush, points, n);
    }
    void disc(uint32_t rgb, float cu, float cv, float r) const {
        Gdiplus::SolidBrush brush(opaque(rgb));
        const Gdiplus::PointF c = at(cu - r, cv - r);
        g.FillEllipse(&brush, c.X, c.Y, len(2 * r), len(2 * r));
    }
    void arc(uint32_t rgb, float width, float cu, float cv, float r, float start, float sweep) const {
        Gdiplus::Pen p(opaque(rgb), len(width));
        roundEnds(p);
        const Gdiplus::PointF c = at(cu - r, cv - r);
        g.DrawArc(&p, c.X, c.Y, len(2 * r), len(2 * r), start, sweep);
    }
    void roundRect(uint32_t rgb, float u, float v, float w, float h, float r) const {
        const Gdiplus::PointF c = at(u, v);
        fillRoundRect(g, rgb, c.X, c.Y, len(w), len(h), len(r));
    }
    void outline(uint32_t rgb, float width, float u, float v, float w, float h, float r) const {
        Gdiplus::GraphicsPath path;
        const Gdiplus::PointF c = at(u, v);
        addRoundRect(path, c.X, c.Y, len(w), len(h), len(r));
        Gdiplus::Pen p(opaque(rgb), len(width));
        roundEnds(p);
        g.DrawPath(&p, &path);
    }
};

void drawRowIcon(const IconGrid& icon, int id) {
    switch (id) {
    case ScreenRow:  // monitor on a stand
        icon.outline(white, 1.9f, 3.5f, 4.5f, 17, 12, 2);
        icon.line(white, 1.9f, 12, 16.5f, 12, 19);
        icon.line(white, 1.9f, 8, 19.5f, 16, 19.5f);
        break;
    case QualityRow:  // three sliders
        for (const auto& [v, knob] : {std::pair{6.5f, 15.f}, {12.f, 8.5f}, {17.5f, 13.f}}) {
            icon.line(white, 1.7f, 4, v, 20, v);
            icon.disc(white, knob, v, 2.6f);
        }
        break;
    case SoundRow:  // speaker with two waves
        icon.polygon(white, {{3.5f, 9}, {7.5f, 9}, {12.5f, 4.5f}, {12.5f, 19.5f}, {7.5f, 15}, {3.5f, 15}});
        icon.arc(white, 1.7f, 12.5f, 12, 4, -50, 100);
        icon.arc(white, 1.7f, 12.5f, 12, 7.5f, -50, 100);
        break;
    case MicRow:  // capsule on a stand
        icon.roundRect(white, 9, 2.5f, 6, 11.5f, 3);
        icon.arc(white, 1.8f, 12, 9.5f, 6, 0, 180);
        icon.line(white, 1.8f, 12, 15.5f, 12, 19.5f);
        icon.line(white, 1.8f, 8.5f, 20, 15.5f, 20);
        break;
    case CursorRow:  // pointer arrow
        icon.polygon(white, {{6.5f, 3},
                             {6.5f, 19.5f},
                             {10.5f, 15.5f},
                             {13.2f, 21},
                             {15.8f, 19.8f},
                             {13.2f, 14.4f},
                             {18.8f, 14.2f}});
        break;
    case AutostartRow:  // power sign
        icon.arc(white, 2, 12, 13, 7.5f, -55, 290);
        icon.line(white, 2, 12, 3.5f, 12, 11.5f);
        break;
    case FolderRow:  // folder with its tab
        icon.polygon(white, {{3, 6.5f}, {9.5f, 6.5f}, {11.5f, 8.5f}, {21, 8.5f}, {21, 18.5f}, {3, 18.5f}});
        break;
    default:
        break;
    }
}

struct TileColours {
    uint32_t light;
    uint32_t full;
};

TileColours tileColours(int id) {
    switch (id) {
    case ScreenRow:
        return {0x55CBFF, 0x007AFF};
    case QualityRow:
        return {0xA48AFF, 0x5856D6};
    case SoundRow:
        return {0xFFCB43, 0xFF9500};
    case MicRow:
        return {0xFF7796, 0xFF375F};
    case CursorRow:
        return {0x68A1FF, 0x007AFF};
    case AutostartRow:
        return {0x6EED86, 0x34C759};
    default:
        return {0x50E4FC, 0x5AC8FA};
    }
}

void drawIconTile(Gdiplus::Graphics& g, int id, float height, bool disabled) {
    const float left = 5;
    const float top = height / 2 - 15;
    const TileColours colours = disabled ? TileColours{0xCED0D9, 0x999CAA} : tileColours(id);
    fillDiagonalGradient(g, 0xFF000000 | colours.light, 0xFF000000 | colours.full, left, top, 30, 30, 9);
    // A faint light edge along the tile's top, inside its rounded outline.
    Gdiplus::GraphicsPath tile;
    addRoundRect(tile, left, top, 30, 30, 9);
    Gdiplus::Region clip(&tile);
    const Gdiplus::GraphicsState saved = g.Save();
    g.SetClip(&clip, Gdiplus::CombineModeIntersect);
    Gdiplus::SolidBrush shine(fromArgb(0x41FFFFFF));
    g.FillRectangle(&shine, left, top, 30.f, 1.f);
    g.Restore(saved);
    const float side = 30 * 0.84f;
    drawRowIcon(IconGrid{g, left + (30 - side) / 2, top + (30 - side) / 2, side}, id);
}

void drawChevron(Gdiplus::Graphics& g, float width, float height, uint32_t rgb) {
    Gdiplus::Pen pen(opaque(rgb), 1.8f);
    roundEnds(pen);
    const float x = width - 24;
    const float y = height / 2;
    const Gdiplus::PointF points[] = {{x, y - 5}, {x + 5, y}, {x, y + 5}};
    g.DrawLines(&pen, points, 3);
}

void drawSwitch(Gdiplus::Graphics& g, const MainView& view, int id, float width, float height,
                bool disabled) {
    const bool on = switchOn(id, view);
    const uint32_t track = on ? (disabled ? 0x9EDFB0 : 0x30D158) : (darkTheme() ? 0x454553 : 0xD8D8DD);
    fillRoundRect(g, track, width - 56, height / 2 - 13, 46, 26, 13);
    const float eased = view.switchProgress[static_cast<std::size_t>(id - SoundRow)];
    const float knob = switchKnobLeft(width, on, eased);
    Gdiplus::SolidBrush shadow(fromArgb(0x26000000));
    g.FillEllipse(&shadow, knob, height / 2 - 11 + 0.8f, 22.f, 22.f);
    Gdiplus::SolidBrush brush(opaque(white));
    g.FillEllipse(&brush, knob, height / 2 - 11, 22.f, 22.f);
}

void paintRow(Gdiplus::Graphics& g, const MainView& view, int id, ButtonState state, float width,
              float height) {
    const Palette& p = palette();
    Gdiplus::SolidBrush card(opaque(p.card));
    g.FillRectangle(&card, 0.f, 0.f, width, height);
    if (state.pressed) fillRoundRect(g, p.pressedRow, 0, 0, width, height, 8);
    const uint32_t label = state.disabled ? disabledLabel : p.primary;
    const uint32_t accent = state.disabled ? p.secondary : p.accent;

    if (id == ChangeFolderButton) {
        drawText(g, buttonLabel(id, view), 0, 0, width, height, 14, accent, true, TextAlign::Centre);
        return;
    }
    drawIconTile(g, id, height, state.disabled);
    if (id == FolderRow) {
        const std::wstring shown =
            view.recordingsFolder.empty() ? buttonLabel(id, view) : view.recordingsFolder;
        drawText(g, shown, 42, 0, width - 42 - 10, height, 14, label, false, TextAlign::Near, true);
        return;
    }
    if (id == ScreenRow || id == QualityRow) {
        drawText(g, buttonLabel(id, view), 42, 0, 126 - 42, height, 15, label, false);
        drawText(g, buttonValue(id, view), 126, 0, width - 37 - 126, height, 14, accent, false,
                 TextAlign::Far);
        drawChevron(g, width, height, p.secondary);
        return;
    }
    drawText(g, buttonLabel(id, view), 42, 0, width - 56 - 8 - 42, height, 15, label, false);
    drawSwitch(g, view, id, width, height, state.disabled);
}

void drawPadlock(Gdiplus::Graphics& g, float left, float centreY, uint32_t rgb) {
    const float top = centreY - 6.5f;
    Gdiplus::Pen shackle(opaque(rgb), 1.5f);
    g.DrawArc(&shackle, left + 1.8f, top, 6.4f, 8.f, 180, 180);
    g.DrawLine(&shackle, left + 1.8f, top + 4, left + 1.8f, top + 6);
    g.DrawLine(&shackle, left + 8.2f, top + 4, left + 8.2f, top + 6);
    fillRoundRect(g, rgb, left, top + 5.5f, 10, 7.5f, 1.8f);
}

void paintKeyField(Gdiplus::Graphics& g, const MainView& view, int id, ButtonState state, float width,
                   float height) {
    const Palette& p = palette();
    const bool choosing = view.captureMode == id;
    const bool registered = id == StartKeyField ? view.startRegistered : view.stopRegistered;
    constexpr uint32_t choosingField = 0xE0F0FF;
    fillRoundRect(g, choosing ? choosingField : p.card, 0, 0, width, height, 18);

    const std::wstring value = buttonValue(id, view);
    const HotkeyChip chip = hotkeyChip(width, value.size());
    // The pale field of a key being chosen needs the dark text of the light theme in both.
    const uint32_t label = state.disabled ? disabledLabel : choosing ? lightPalette.primary : p.primary;
    drawText(g, buttonLabel(id, view), 12, 0, chip.left - 12 - 4, height, 15, label, false);

    uint32_t chipColour = 0xFFE6EC;
    uint32_t textColour = state.disabled ? p.secondary : 0xF1323A;
    if (choosing) {
        chipColour = p.accent;
        textColour = white;
    } else if (registered) {
        chipColour = darkTheme() ? 0x33394C : 0xF1F2F6;
        textColour = state.disabled ? p.secondary : p.accent;
    }
    fillRoundRect(g, chipColour, chip.left, 9, chip.width, height - 18, 8);
    drawText(g, value, chip.left + 2, 9, chip.width - 4, height - 18, chip.fontSize, textColour, true,
             TextAlign::Centre);
    if (showsPadlock(id, view)) drawPadlock(g, chip.left - 17, height / 2, p.secondary);
}

void paintMainButton(Gdiplus::Graphics& g, const MainView& view, ButtonState state, float width,
                     float height) {
    const bool idle = view.state == UiState::Idle;
    if (state.disabled)
        fillRoundRect(g, 0xA9AABE, 0, 0, width, height, 23);
    else if (idle && !state.pressed)
        fillDiagonalGradient(g, 0xFFFF3B30, 0xFFF31755, 0, 0, width, height, 23);
    else
        fillRoundRect(g, idle ? 0xC72632 : state.pressed ? 0xB52440 : 0x33333B, 0, 0, width, height, 23);

    const std::wstring label = buttonLabel(MainButton, view);
    if (state.disabled) {
        drawText(g, label, 0, 0, width, height, 17, white, true, TextAlign::Centre);
        return;
    }
    drawText(g, label, 24, 0, width - 24, height, 17, white, true, TextAlign::Centre);
    const float textWidth = measureText(g, label, 17, true);
    const float textLeft = 24 + (width - 24 - textWidth) / 2;
    const float iconSize = idle ? 18.f : 14.f;
    const float iconLeft = std::max(8.f, textLeft - 6 - iconSize);
    const float middle = height / 2;
    if (idle) {
        Gdiplus::Pen ring(opaque(white), 2.f);
        g.DrawEllipse(&ring, iconLeft + 1, middle - 8, 16.f, 16.f);
        Gdiplus::SolidBrush dot(opaque(white));
        g.FillEllipse(&dot, iconLeft + 4, middle - 5, 10.f, 10.f);
    } else {
        fillRoundRect(g, white, iconLeft, middle - 7, 14, 14, 3);
    }
}

void paintOpenVideo(Gdiplus::Graphics& g, ButtonState state, float width, float height) {
    const Palette& p = palette();
    const uint32_t fill = state.disabled  ? 0xA9AABE
                          : state.pressed ? 0xBFDCFF
                          : darkTheme()   ? 0x243650
                                          : 0xDDEAFF;
    fillRoundRect(g, fill, 0, 0, width, height, 23);
    const float cx = width / 2 + 1.5f;
    const float cy = height / 2;
    IconGrid icon{g, cx - 12, cy - 12, 24};
    icon.polygon(state.disabled ? p.secondary : p.accent, {{7.5f, 5}, {7.5f, 19}, {19, 12}});
}

void paintTextButton(Gdiplus::Graphics& g, const MainView& view, int id, ButtonState state, float width,
                     float height) {
    const Palette& p = palette();
    const uint32_t accent = state.disabled ? p.secondary : p.accent;
    const std::wstring label = buttonLabel(id, view);
    switch (id) {
    case ExitButton:
        drawText(g, label, 0, 0, width, height, 13, accent, true, TextAlign::Far);
        break;
    case UpdatesButton:
        if (view.updateKnown) {
            const float pill = std::min(width, measureText(g, label, 13, true) + 14);
            fillRoundRect(g, 0xDCEAFF, (width - pill) / 2, 3, pill, height - 6, (height - 6) / 2);
        }
        // On the pale pill the dark theme's light accent would all but vanish.
        drawText(g, label, 0, 0, width, height, 13,
                 view.updateKnown && !state.disabled ? lightPalette.accent : accent, true, TextAlign::Centre);
        break;
    case QuickPanelButton:
        drawText(g, label, 0, 0, width, height, 13, accent, true, TextAlign::Near);
        break;
    default:
        break;
    }
}

void paintSmallCard(Gdiplus::Graphics& g, const MainView& view, int id, ButtonState state, float width,
                    float height) {
    const Palette& p = palette();
    const bool buffering = id == ReplayButton && view.replayRunning;
    fillRoundRect(g, buffering ? 0xFFAB29 : p.card, 0, 0, width, height, 16);
    const uint32_t text = buffering ? 0x13131A : state.disabled ? p.secondary : p.accent;
    drawText(g, buttonLabel(id, view), 0, 0, width, height, 14, text, true, TextAlign::Centre);
}

void paintHeaderCard(Gdiplus::Graphics& g, const BackgroundPicture* picture) {
    const DesignRect& card = headerCard;
    fillDiagonalGradient(g, 0xFF111D40, 0xFF6353EE, card.left, card.top, card.width, card.height,
                         headerRadius);
    if (picture) {
        Gdiplus::GraphicsPath outline;
        addRoundRect(outline, card.left, card.top, card.width, card.height, headerRadius);
        Gdiplus::Region clip(&outline);
        const Gdiplus::GraphicsState saved = g.Save();
        g.SetClip(&clip, Gdiplus::CombineModeIntersect);
        Gdiplus::Bitmap band(backgroundPictureWidth, backgroundPictureHeight, backgroundPictureWidth * 4,
                             PixelFormat32bppPARGB,
                             reinterpret_cast<BYTE*>(const_cast<uint32_t*>(picture->pixels.data())));
        Gdiplus::ImageAttributes edges;
        edges.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
        g.DrawImage(&band,
                    Gdiplus::RectF(headerPhoto.left, headerPhoto.top, headerPhoto.width, headerPhoto.height),
                    headerPhotoSource.left, headerPhotoSource.top, headerPhotoSource.width,
                    headerPhotoSource.height, Gdiplus::UnitPixel, &edges);
        Gdiplus::SolidBrush shade(fromArgb(0xFF181D35));
        g.FillRectangle(&shade, headerShade.left, headerShade.top, headerShade.width, headerShade.height);
        Gdiplus::LinearGradientBrush fade(Gdiplus::PointF(headerFade.left, 0),
                                          Gdiplus::PointF(headerFade.right(), 0), fromArgb(0xFF181D35),
                                          fromArgb(0x00181D35));
        fade.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
        g.FillRectangle(&fade, headerFade.left, headerFade.top, headerFade.width, headerFade.height);
        g.Restore(saved);
    } else {
        for (int i = 0; i < waveBars; ++i) {
            const float w = static_cast<float>(waveHalfHeight(i));
            fillRoundRect(g, i % 3 == 0 ? 0xE6C6FF : 0x94DFFF, waveFirstX + waveStep * i, waveCentreY - w,
                          waveBarWidth, 2 * w, 2);
        }
    }
}

void paintHeaderText(Gdiplus::Graphics& g, const MainView& view) {
    Gdiplus::SolidBrush dot(opaque(view.state == UiState::Idle ? 0x34EE96 : 0xFF4357));
    g.FillEllipse(&dot, stateDot.left, stateDot.top, stateDot.width, stateDot.height);
    drawText(g, view.statusText, statusBox.left, statusBox.top, statusBox.width, statusBox.height, 14, white,
             true);
    drawText(g, clockText(view.shownSeconds), clockBox.left, clockBox.top, clockBox.width, clockBox.height,
             42, white, true);
}

void paintBackgroundWith(Gdiplus::Graphics& g, const BackgroundPicture* picture, bool dark) {
    const Gdiplus::RectF all(0, 0, designWidth, designHeight);
    if (picture) {
        Gdiplus::Bitmap photo(backgroundPictureWidth, backgroundPictureHeight, backgroundPictureWidth * 4,
                              PixelFormat32bppPARGB,
                              reinterpret_cast<BYTE*>(const_cast<uint32_t*>(picture->pixels.data())));
        Gdiplus::ImageAttributes edges;
        edges.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
        g.DrawImage(&photo, all, 0, 0, backgroundPictureWidth, backgroundPictureHeight, Gdiplus::UnitPixel,
                    &edges);
        Gdiplus::SolidBrush wash(fromArgb(dark ? 0xC8080A13 : 0xC3F6F4F1));
        g.FillRectangle(&wash, all);
        return;
    }
    Gdiplus::LinearGradientBrush gradient(Gdiplus::PointF(0, 0), Gdiplus::PointF(designWidth, designHeight),
                                          fromArgb(dark ? 0xFF132344 : 0xFFD9ECFF),
                                          fromArgb(dark ? 0xFF281735 : 0xFFFCE6F3));
    gradient.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
    g.FillRectangle(&gradient, all);
}

// The parts that depend only on the theme, the photo and the factor, back to front; none of
// them overlaps the live parts.
void paintStillParts(Gdiplus::Graphics& g, const BackgroundPicture* picture, bool dark) {
    const Palette& p = dark ? darkPalette : lightPalette;
    paintBackgroundWith(g, picture, dark);
    paintHeaderCard(g, picture);
    fillRoundRect(g, p.card, settingsCard.left, settingsCard.top, settingsCard.width, settingsCard.height,
                  settingsCardRadius);
    Gdiplus::SolidBrush line(opaque(p.line));
    for (float top : separatorTops)
        g.FillRectangle(&line, separatorLeft, top, separatorWidth, 1.f);
    fillRoundRect(g, p.card, folderCard.left, folderCard.top, folderCard.width, folderCard.height,
                  folderCardRadius);
}

void paintLiveParts(Gdiplus::Graphics& g, const MainView& view) {
    const Palette& p = palette();
    paintHeaderText(g, view);
    drawText(g, hintText(view), hintBox.left, hintBox.top, hintBox.width, hintBox.height, 13,
             hintInAccent(view) ? p.accent : p.secondary, false, TextAlign::Centre);
}

BITMAPINFO topDownInfo(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// Off-screen pixels in our own memory: GDI+ paints into them without a device context, so a
// thread painting here does not wait for the window being created on the other.
class PixelBuffer {
public:
    PixelBuffer(int width, int height)
        : width_(std::max(width, 0)), height_(std::max(height, 0)),
          pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)) {
        if (width_ == 0 || height_ == 0) return;
        bitmap_.emplace(width_, height_, width_ * 4, PixelFormat32bppPARGB,
                        reinterpret_cast<BYTE*>(pixels_.data()));
        if (bitmap_->GetLastStatus() != Gdiplus::Ok) return;
        graphics_.emplace(&*bitmap_);
        if (graphics_->GetLastStatus() != Gdiplus::Ok) {
            graphics_.reset();
            return;
        }
        prepareGraphics(*graphics_);
    }
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    bool ok() const { return graphics_.has_value(); }
    Gdiplus::Graphics& graphics() { return *graphics_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // `source` of a picture of `sourceWidth` pixels a row, at the buffer's origin.
    bool copyFrom(const std::vector<uint32_t>& picture, int sourceWidth, const RECT& source) {
        const int sourceHeight = sourceWidth > 0 ? static_cast<int>(picture.size()) / sourceWidth : 0;
        if (source.left < 0 || source.top < 0 || source.right > sourceWidth || source.bottom > sourceHeight ||
            source.right - source.left != width_ || source.bottom - source.top != height_)
            return false;
        for (int row = 0; row < height_; ++row) {
            const auto from =
                picture.begin() + static_cast<std::ptrdiff_t>(source.top + row) * sourceWidth + source.left;
            std::copy(from, from + width_, pixels_.begin() + static_cast<std::ptrdiff_t>(row) * width_);
        }
        return true;
    }

    // Finished painting: the pixels, top-down rows.
    std::vector<uint32_t> take() {
        if (graphics_) graphics_->Flush(Gdiplus::FlushIntentionSync);
        graphics_.reset();
        bitmap_.reset();
        return std::move(pixels_);
    }

    void present(HDC target, int left, int top) {
        if (!graphics_) return;
        graphics_->Flush(Gdiplus::FlushIntentionSync);
        presentPixels(target, left, top, width_, height_, pixels_);
    }

    static void presentPixels(HDC target, int left, int top, int width, int height,
                              const std::vector<uint32_t>& pixels) {
        const BITMAPINFO info = topDownInfo(width, height);
        SetDIBitsToDevice(target, left, top, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                          static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
    }

private:
    int width_;
    int height_;
    std::vector<uint32_t> pixels_;
    std::optional<Gdiplus::Bitmap> bitmap_;
    std::optional<Gdiplus::Graphics> graphics_;
};

void paintButtonParts(Gdiplus::Graphics& g, const MainView& view, int id, ButtonState state, float width,
                      float height, float left, float top, bool withBackground);

// The first show, painted ahead on another thread while the window is being created and
// shown: on this platform GDI+ painting is the largest part of the start. The still parts come
// first; the buttons follow once the window has told how they look.
struct FirstFrame {
    float factor = 0;
    bool dark = false;
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

struct AheadButton {
    int id = 0;
    ButtonState state;
    RECT placed{};  // in the window's client pixels
    std::vector<uint32_t> pixels;
};

struct AheadButtons {
    float factor = 0;
    bool dark = false;
    MainView view;
    std::vector<AheadButton> buttons;
};

struct FrameAndPicture {
    std::shared_ptr<const FirstFrame> frame;
    std::optional<BackgroundPicture> picture;
};

std::shared_ptr<const FirstFrame> paintFirstFrame(float factor, std::optional<BackgroundPicture>& picture) {
    auto frame = std::make_shared<FirstFrame>();
    frame->factor = factor;
    frame->dark = readFlag(darkModeSetting);
    picture = loadBackgroundPicture(backgroundPhotoPath());
    const vexa::Size client = clientSize(factor);
    PixelBuffer buffer(client.width, client.height);
    if (!buffer.ok()) return nullptr;
    Gdiplus::Graphics& g = buffer.graphics();
    g.ScaleTransform(factor, factor);
    paintStillParts(g, picture ? &*picture : nullptr, frame->dark);
    if (g.GetLastStatus() != Gdiplus::Ok) return nullptr;
    frame->width = buffer.width();
    frame->height = buffer.height();
    frame->pixels = buffer.take();
    return frame;
}

void paintAheadButtons(const FirstFrame& frame, AheadButtons& order) {
    for (AheadButton& button : order.buttons) {
        const RECT& at = button.placed;
        PixelBuffer buffer(at.right - at.left, at.bottom - at.top);
        if (!buffer.ok()) continue;
        Gdiplus::Graphics& g = buffer.graphics();
        // The background under a button comes from the frame: the picture cache is not this
        // thread's to touch.
        if (button.id >= StartKeyField && !buffer.copyFrom(frame.pixels, frame.width, at)) continue;
        g.ScaleTransform(order.factor, order.factor);
        paintButtonParts(g, order.view, button.id, button.state, std::round(buffer.width() / order.factor),
                         std::round(buffer.height() / order.factor), at.left / order.factor,
                         at.top / order.factor, false);
        button.pixels = buffer.take();
    }
}

struct Ahead {
    Ahead() = default;
    Ahead(const Ahead&) = delete;
    Ahead& operator=(const Ahead&) = delete;
    // The worker waits for the buttons' order: it gets an empty one if none came.
    ~Ahead() {
        if (!ordered) order.set_value(std::nullopt);
        if (worker.joinable()) worker.join();
    }

    std::thread worker;
    std::future<FrameAndPicture> frame;
    std::promise<std::optional<AheadButtons>> order;
    bool ordered = false;
    std::future<std::optional<AheadButtons>> buttons;

    std::shared_ptr<const FirstFrame> frameTaken;
    bool frameJoined = false;
    std::optional<AheadButtons> buttonsTaken;
    bool buttonsJoined = false;
};
std::optional<Ahead> ahead;

void paintAhead(float factor, std::promise<FrameAndPicture> framePromise,
                std::future<std::optional<AheadButtons>> order,
                std::promise<std::optional<AheadButtons>> done) {
    std::shared_ptr<const FirstFrame> frame;
    try {
        FrameAndPicture result;
        frame = result.frame = paintFirstFrame(factor, result.picture);
        framePromise.set_value(std::move(result));
    } catch (...) {
        framePromise.set_value({});
    }
    std::optional<AheadButtons> buttons;
    try {
        buttons = order.get();
        if (buttons && frame) paintAheadButtons(*frame, *buttons);
    } catch (...) {
        buttons.reset();
    }
    done.set_value(std::move(buttons));
}

// The frame, once it is there and still shows what the window would paint.
const FirstFrame* usableFirstFrame(float factor) {
    if (!ahead) return nullptr;
    if (!ahead->frameJoined) {
        ahead->frameJoined = true;
        FrameAndPicture result = ahead->frame.get();
        // Its photo becomes the cached one, so the file is decoded once; a cache loaded
        // meanwhile wins, and the frame is then not used.
        if (result.frame && adoptBackgroundPicture(std::move(result.picture)))
            ahead->frameTaken = result.frame;
    }
    const FirstFrame* frame = ahead->frameTaken.get();
    if (!frame || frame->factor != factor || frame->dark != darkTheme()) return nullptr;
    return frame;
}

// The button painted ahead, when it would look the same painted now.
const AheadButton* usableAheadButton(int id, ButtonState state, const RECT& placed, float factor,
                                     const MainView& view) {
    if (!ahead || !ahead->ordered || !usableFirstFrame(factor)) return nullptr;
    if (!ahead->buttonsJoined) {
        ahead->buttonsJoined = true;
        ahead->buttonsTaken = ahead->buttons.get();
    }
    const std::optional<AheadButtons>& painted = ahead->buttonsTaken;
    if (!painted || painted->factor != factor || painted->dark != darkTheme() || !(painted->view == view))
        return nullptr;
    for (const AheadButton& button : painted->buttons) {
        if (button.id != id) continue;
        // The focus rectangle is the only use of the hidden-focus flag.
        const bool sameState = button.state.pressed == state.pressed &&
                               button.state.disabled == state.disabled &&
                               button.state.focused == state.focused &&
                               (!state.focused || button.state.hideFocus == state.hideFocus);
        const bool samePlace = EqualRect(&button.placed, &placed) != FALSE;
        return sameState && samePlace && !button.pixels.empty() ? &button : nullptr;
    }
    return nullptr;
}

}  // namespace

void applyTheme(HWND window) {
    const bool dark = readFlag(darkModeSetting);
    setDarkTheme(dark);
    setFrameTheme(window, dark);
}

void prepareFirstFrame(float factor) {
    dropFirstFrame();
    // Chosen on this thread: the painters on the other one only read it.
    interfaceFontFamily();
    try {
        Ahead& started = ahead.emplace();
        std::promise<FrameAndPicture> frame;
        started.frame = frame.get_future();
        std::promise<std::optional<AheadButtons>> done;
        started.buttons = done.get_future();
        started.worker =
            std::thread(paintAhead, factor, std::move(frame), started.order.get_future(), std::move(done));
    } catch (...) {
        // No thread: the first paint paints everything itself.
        if (ahead) ahead->ordered = true;
        ahead.reset();
    }
}

void prepareFirstButtons(HWND window, float factor, const MainView& view) {
    if (!ahead || ahead->ordered) return;
    AheadButtons order;
    order.factor = factor;
    order.dark = darkTheme();
    order.view = view;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const int id = GetDlgCtrlID(child);
        if (id < firstButton || id > lastButton || !(GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE)) continue;
        AheadButton button;
        button.id = id;
        // As the button reports itself on the first show: nothing pressed or focused yet.
        button.state.disabled = !IsWindowEnabled(child);
        GetWindowRect(child, &button.placed);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&button.placed), 2);
        order.buttons.push_back(std::move(button));
    }
    ahead->ordered = true;
    ahead->order.set_value(std::move(order));
}

void dropFirstFrame() {
    ahead.reset();
}

ButtonState buttonStateOf(UINT itemState) {
    return {(itemState & ODS_SELECTED) != 0, (itemState & ODS_DISABLED) != 0, (itemState & ODS_FOCUS) != 0,
            (itemState & ODS_NOFOCUSRECT) != 0};
}

void paintBackground(Gdiplus::Graphics& g) {
    paintBackgroundWith(g, backgroundPicture(), darkTheme());
}

void paintMainWindow(Gdiplus::Graphics& g, const MainView& view) {
    paintStillParts(g, backgroundPicture(), darkTheme());
    paintLiveParts(g, view);
}

void paintButton(Gdiplus::Graphics& g, const MainView& view, int id, ButtonState state, float width,
                 float height, float left, float top) {
    paintButtonParts(g, view, id, state, width, height, left, top, true);
}

namespace {

void paintButtonParts(Gdiplus::Graphics& g, const MainView& view, int id, ButtonState state, float width,
                      float height, float left, float top, bool withBackground) {
    if (id < firstButton || id > lastButton || width <= 0 || height <= 0) return;
    if (id >= StartKeyField && withBackground) {
        // The button sits on the window's background, which must line up with its surroundings.
        const Gdiplus::GraphicsState saved = g.Save();
        g.SetClip(Gdiplus::RectF(0, 0, width, height), Gdiplus::CombineModeIntersect);
        g.TranslateTransform(-left, -top);
        paintBackground(g);
        g.Restore(saved);
    }
    switch (id) {
    case StartKeyField:
    case StopKeyField:
        paintKeyField(g, view, id, state, width, height);
        break;
    case MainButton:
        paintMainButton(g, view, state, width, height);
        break;
    case GameButton: {
        const Palette& p = palette();
        fillRoundRect(g,
                      state.pressed ? 0xB6D8FF
                      : darkTheme() ? 0x243650
                                    : 0xDDEAFF,
                      0, 0, width, height, 18);
        drawText(g, buttonLabel(id, view), 0, 0, width, height, 15, state.disabled ? p.secondary : p.accent,
                 true, TextAlign::Centre);
        break;
    }
    case OpenVideoButton:
        paintOpenVideo(g, state, width, height);
        break;
    case ExitButton:
    case UpdatesButton:
    case QuickPanelButton:
        paintTextButton(g, view, id, state, width, height);
        break;
    case GalleryButton:
    case ReplayButton:
    case SettingsButton:
        paintSmallCard(g, view, id, state, width, height);
        break;
    default:
        paintRow(g, view, id, state, width, height);
        break;
    }
    if (state.focused && !state.hideFocus)
        drawFocusRect(g, id == MainButton ? white : palette().accent, 5, 5, width - 10, height - 10);
}

}  // namespace

void paintMainWindowArea(HDC target, const RECT& update, float factor, const MainView& view) {
    if (update.right <= update.left || update.bottom <= update.top || factor <= 0) return;
    PixelBuffer buffer(update.right - update.left, update.bottom - update.top);
    if (!buffer.ok()) return;
    Gdiplus::Graphics& g = buffer.graphics();
    const FirstFrame* frame = usableFirstFrame(factor);
    const bool copied = frame && buffer.copyFrom(frame->pixels, frame->width, update);
    g.ScaleTransform(factor, factor);
    g.TranslateTransform(-update.left / factor, -update.top / factor);
    if (copied) {
        paintLiveParts(g, view);
    } else {
        paintMainWindow(g, view);
    }
    buffer.present(target, update.left, update.top);
}

void paintButtonItem(const DRAWITEMSTRUCT& item, float factor, const MainView& view) {
    const RECT& area = item.rcItem;
    if (area.right <= area.left || area.bottom <= area.top || factor <= 0) return;
    RECT placed{};
    GetWindowRect(item.hwndItem, &placed);
    MapWindowPoints(nullptr, GetParent(item.hwndItem), reinterpret_cast<POINT*>(&placed), 2);
    const int id = static_cast<int>(item.CtlID);
    const ButtonState state = buttonStateOf(item.itemState);
    const RECT under{placed.left + area.left, placed.top + area.top, placed.left + area.right,
                     placed.top + area.bottom};
    if (const AheadButton* painted = usableAheadButton(id, state, under, factor, view)) {
        PixelBuffer::presentPixels(item.hDC, area.left, area.top, area.right - area.left,
                                   area.bottom - area.top, painted->pixels);
        return;
    }
    PixelBuffer buffer(area.right - area.left, area.bottom - area.top);
    if (!buffer.ok()) return;
    Gdiplus::Graphics& g = buffer.graphics();
    // The frame holds the window's background under the button, but nothing of the buttons.
    const FirstFrame* frame = id >= StartKeyField ? usableFirstFrame(factor) : nullptr;
    const bool copied = frame && buffer.copyFrom(frame->pixels, frame->width, under);
    g.ScaleTransform(factor, factor);
    const float width = std::round((area.right - area.left) / factor);
    const float height = std::round((area.bottom - area.top) / factor);
    paintButtonParts(g, view, id, state, width, height, placed.left / factor, placed.top / factor, !copied);
    buffer.present(item.hDC, area.left, area.top);
}

}  // namespace app
