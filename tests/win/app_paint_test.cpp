#include "app/background.h"
#include "app/background_crop.h"
#include "app/drawing.h"
#include "app/layout.h"
#include "app/main_paint.h"
#include "app/ui_shared.h"
#include "common/dib_section.h"
#include "common/handle.h"
#include "common/wide.h"
#include "tests/common/utf8.h"
#include "tests/win/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace app {
namespace {

// ---- pixels ---------------------------------------------------------------------------------

struct Rgb {
    int r = 0, g = 0, b = 0;
};
Rgb rgbOf(uint32_t value) {
    return {int(value >> 16 & 0xFF), int(value >> 8 & 0xFF), int(value & 0xFF)};
}
int distance(Rgb a, Rgb b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}
std::string show(Rgb c) {
    char text[32];
    std::snprintf(text, sizeof(text), "#%02X%02X%02X", c.r, c.g, c.b);
    return text;
}

// A picture painted off screen, read back as 0xAARRGGBB.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;

    Rgb at(int x, int y) const { return rgbOf(argb[std::size_t(y) * width + x]); }
    // A design point of a picture painted at `factor`.
    Rgb atDesign(float x, float y, float factor) const {
        return at(std::min(width - 1, int(std::floor(x * factor))),
                  std::min(height - 1, int(std::floor(y * factor))));
    }
    // The pixel nearest to `want` inside a design box, by the largest channel difference.
    int closestIn(DesignRect box, float factor, Rgb want) const {
        int best = 1000;
        for (int y = int(box.top * factor); y < int(box.bottom() * factor) && y < height; ++y)
            for (int x = int(box.left * factor); x < int(box.right() * factor) && x < width; ++x)
                best = std::min(best, distance(at(x, y), want));
        return best;
    }
};

Picture readBack(Gdiplus::Bitmap& bitmap) {
    Picture picture;
    picture.width = int(bitmap.GetWidth());
    picture.height = int(bitmap.GetHeight());
    picture.argb.resize(std::size_t(picture.width) * picture.height);
    Gdiplus::BitmapData data{};
    Gdiplus::Rect all(0, 0, picture.width, picture.height);
    data.Width = UINT(picture.width);
    data.Height = UINT(picture.height);
    data.Stride = picture.width * 4;
    data.PixelFormat = PixelFormat32bppARGB;
    data.Scan0 = picture.argb.data();
    EXPECT_EQ(bitmap.LockBits(&all, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf,
                              PixelFormat32bppARGB, &data),
              Gdiplus::Ok);
    bitmap.UnlockBits(&data);
    return picture;
}

Picture fromDib(const uint32_t* bits, int width, int height) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.argb.assign(bits, bits + std::size_t(width) * height);
    return picture;
}

CLSID pngEncoder() {
    UINT count = 0, size = 0;
    Gdiplus::GetImageEncodersSize(&count, &size);
    std::vector<BYTE> buffer(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    Gdiplus::GetImageEncoders(count, size, codecs);
    for (UINT i = 0; i < count; ++i)
        if (std::wstring(codecs[i].MimeType) == L"image/png") return codecs[i].Clsid;
    ADD_FAILURE() << "no PNG encoder";
    return CLSID{};
}

void savePng(Gdiplus::Bitmap& bitmap, const std::wstring& path) {
    const CLSID png = pngEncoder();
    ASSERT_EQ(bitmap.Save(path.c_str(), &png, nullptr), Gdiplus::Ok);
}

// A photo of vertical (or horizontal) bands of solid colours, saved as PNG.
void makeBandedPhoto(const std::wstring& path, int width, int height, bool vertical,
                     const std::vector<std::pair<int, uint32_t>>& bands) {
    Gdiplus::Bitmap photo(width, height, PixelFormat24bppRGB);
    {
        Gdiplus::Graphics g(&photo);
        int start = 0;
        for (const auto& [length, colour] : bands) {
            Gdiplus::SolidBrush brush(opaque(colour));
            if (vertical)
                g.FillRectangle(&brush, start, 0, length, height);
            else
                g.FillRectangle(&brush, 0, start, width, length);
            start += length;
        }
    }
    savePng(photo, path);
}

// ---- registry and environment ---------------------------------------------------------------

void setWallpaper(const std::wstring* path) {
    if (path) {
        RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Vexa", L"Wallpaper", REG_SZ, path->c_str(),
                        DWORD((path->size() + 1) * sizeof(wchar_t)));
    } else {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Vexa", L"Wallpaper");
    }
    releaseBackgroundPicture();
}
void setNoWallpaper() {
    const std::wstring none;
    setWallpaper(&none);
}

std::wstring besideProgram(const wchar_t* name) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
}

class Paint : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    }
    static void TearDownTestSuite() {
        setWallpaper(nullptr);
        releaseBackgroundPicture();
        Gdiplus::GdiplusShutdown(token);
    }
    void SetUp() override {
        setNoWallpaper();
        setDarkTheme(false);
    }
    void TearDown() override { setDarkTheme(false); }

    static inline ULONG_PTR token = 0;
};

MainView sampleView() {
    MainView view;
    view.statusText = L"Готов к записи";
    view.monitorLabel = L"Экран 1  ·  1920 × 1080";
    view.qualityLabel = L"MP4  ·  1080p  ·  30 к/с";
    view.recordingsFolder = L"C:\\Users\\user\\Videos\\Sorvinta";
    view.panelKeyName = L"Alt + Z";
    view.hasLastSavedFile = true;
    return view;
}

// The whole client area as the user sees it, buttons included, put together from the window's
// own painters as WM_PAINT and WM_DRAWITEM place them. `states` is indexed by button id.
void renderMainWindow(Gdiplus::Graphics& target, float factor, const MainView& view,
                      const std::array<ButtonState, lastButton + 1>& states) {
    if (factor <= 0) return;
    prepareGraphics(target);
    const Gdiplus::GraphicsState outer = target.Save();
    target.ScaleTransform(factor, factor);
    paintMainWindow(target, view);
    for (int id = firstButton; id <= lastButton; ++id) {
        const ButtonLayout layout = buttonLayout(id, view.state, view.hasLastSavedFile);
        if (!layout.shown) continue;
        const vexa::Placement pixels = toPixels(layout.rect, factor);
        const float left = pixels.x / factor;
        const float top = pixels.y / factor;
        const Gdiplus::GraphicsState saved = target.Save();
        target.TranslateTransform(left, top);
        target.SetClip(Gdiplus::RectF(0, 0, pixels.width / factor, pixels.height / factor),
                       Gdiplus::CombineModeIntersect);
        paintButton(target, view, id, states[static_cast<std::size_t>(id)], std::round(pixels.width / factor),
                    std::round(pixels.height / factor), left, top);
        target.Restore(saved);
    }
    target.Restore(outer);
}

Picture render(float factor, const MainView& view, const std::array<ButtonState, lastButton + 1>& states = {},
               const wchar_t* savedAs = nullptr) {
    const vexa::Size size = clientSize(factor);
    Gdiplus::Bitmap bitmap(size.width, size.height, PixelFormat32bppARGB);
    {
        Gdiplus::Graphics g(&bitmap);
        renderMainWindow(g, factor, view, states);
    }
    if (savedAs) savePng(bitmap, savedAs);
    return readBack(bitmap);
}

// ---- the whole window -----------------------------------------------------------------------

TEST_F(Paint, WholeWindowShowsItsPartsInBothThemesAndScales) {
    struct Case {
        float factor;
        bool dark;
        Rgb backgroundStart, backgroundEnd;
    };
    const Case cases[] = {
        {1.0f, false, rgbOf(0xD9ECFF), rgbOf(0xFCE6F3)},
        {1.5f, false, rgbOf(0xD9ECFF), rgbOf(0xFCE6F3)},
        {1.0f, true, rgbOf(0x132344), rgbOf(0x281735)},
        {1.5f, true, rgbOf(0x132344), rgbOf(0x281735)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "factor " << c.factor << (c.dark ? " dark" : " light"));
        setDarkTheme(c.dark);
        const Palette& p = palette();
        // The light window at its normal size is also kept as a picture to look at.
        const bool keep = c.factor == 1.0f && !c.dark;
        const Picture shot = render(c.factor, sampleView(), {}, keep ? L"look-shot.png" : nullptr);
        ASSERT_EQ(shot.width, clientSize(c.factor).width);
        ASSERT_EQ(shot.height, clientSize(c.factor).height);

        // Background gradient runs from the top-left to the bottom-right corner.
        EXPECT_LE(distance(shot.at(0, 0), c.backgroundStart), 3) << show(shot.at(0, 0));
        EXPECT_LE(distance(shot.at(shot.width - 1, shot.height - 1), c.backgroundEnd), 3);

        // The settings card beside the rows, its separators, and the folder card.
        EXPECT_LE(distance(shot.atDesign(24, 270, c.factor), rgbOf(p.card)), 1);
        EXPECT_LE(shot.closestIn({200, 177.5f, 1, 3}, c.factor, rgbOf(p.line)), 2);
        EXPECT_LE(distance(shot.atDesign(24, 438, c.factor), rgbOf(p.card)), 1);

        // Header card: dark navy to violet along its diagonal, whatever the theme.
        EXPECT_LE(distance(shot.atDesign(240, 112, c.factor), Rgb{61, 58, 158}), 12)
            << show(shot.atDesign(240, 112, c.factor));
        EXPECT_LE(distance(shot.atDesign(48, 43, c.factor), rgbOf(0x34EE96)), 2);    // idle dot
        EXPECT_LE(shot.closestIn({280, 66, 20, 4}, c.factor, rgbOf(0x94DFFF)), 3);   // wave bars
        EXPECT_LE(shot.closestIn({39, 50, 239, 60}, c.factor, rgbOf(0xFFFFFF)), 8);  // the clock

        // The red main button, away from its text and icon.
        const Rgb red = shot.atDesign(20 + 8, 534 + 23, c.factor);
        EXPECT_LE(distance(red, Rgb{255, 58, 50}), 10) << show(red);
        // The accent colour in the quality value, and in the chip of the Start key.
        EXPECT_LE(shot.closestIn({126, 181, 406 - 37 - 126 + 30, 40}, c.factor, rgbOf(p.accent)), 30);
        EXPECT_LE(shot.closestIn({20, 474, 207, 48}, c.factor, rgbOf(p.accent)), 30);
        // The hint line has ink of the secondary colour.
        EXPECT_LE(shot.closestIn(hintBox, c.factor, rgbOf(p.secondary)), 40);
    }
}

TEST_F(Paint, StateChangesTheDotAndTheMainButton) {
    struct Case {
        UiState state;
        ButtonState button;
        Rgb dot;
        Rgb button_at_left;
    };
    const Case cases[] = {
        {UiState::Idle, {}, rgbOf(0x34EE96), {255, 58, 50}},
        {UiState::Idle, {.pressed = true}, rgbOf(0x34EE96), rgbOf(0xC72632)},
        {UiState::Recording, {}, rgbOf(0xFF4357), rgbOf(0x33333B)},
        {UiState::Preparing, {.pressed = true}, rgbOf(0xFF4357), rgbOf(0xB52440)},
        {UiState::Saving, {.disabled = true}, rgbOf(0xFF4357), rgbOf(0xA9AABE)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.state));
        MainView view = sampleView();
        view.state = c.state;
        std::array<ButtonState, lastButton + 1> states{};
        states[MainButton] = c.button;
        const Picture shot = render(1.0f, view, states);
        EXPECT_LE(distance(shot.at(48, 43), c.dot), 2);
        EXPECT_LE(distance(shot.at(28, 557), c.button_at_left), 10) << show(shot.at(28, 557));
        // Outside idle the main button spans the whole row.
        if (c.state != UiState::Idle) {
            EXPECT_LE(distance(shot.at(440, 557), c.button_at_left), 10);
        }
    }
}

// ---- single buttons -------------------------------------------------------------------------

Picture renderButton(int id, const MainView& view, ButtonState state, float factor = 1.0f) {
    const ButtonLayout layout = buttonLayout(id, view.state, view.hasLastSavedFile);
    const vexa::Placement pixels = toPixels(layout.rect, factor);
    Gdiplus::Bitmap bitmap(pixels.width, pixels.height, PixelFormat32bppARGB);
    {
        Gdiplus::Graphics g(&bitmap);
        prepareGraphics(g);
        g.ScaleTransform(factor, factor);
        paintButton(g, view, id, state, layout.rect.width, layout.rect.height, layout.rect.left,
                    layout.rect.top);
    }
    return readBack(bitmap);
}

// How many pixels of row y, between x0 and x1, are within 40 of the colour.
int countOnRow(const Picture& p, int y, int x0, int x1, Rgb colour) {
    int n = 0;
    for (int x = x0; x < x1; ++x)
        n += distance(p.at(x, y), colour) <= 40;
    return n;
}

TEST_F(Paint, PressedRowAndFocusRectangle) {
    const MainView view = sampleView();
    const Palette& p = palette();
    const Picture normal = renderButton(ScreenRow, view, {});
    const Picture pressed = renderButton(ScreenRow, view, {.pressed = true});
    EXPECT_LE(distance(normal.at(200, 3), rgbOf(p.card)), 1);
    EXPECT_LE(distance(pressed.at(200, 3), rgbOf(p.pressedRow)), 1);
    // The icon tile of the screen row: its blue gradient.
    EXPECT_GT(normal.at(20, 30).b, 200);
    EXPECT_LT(normal.at(20, 30).r, 120);

    // A dotted line 5 units in: about every other pixel in the accent colour.
    const Picture focused = renderButton(ScreenRow, view, {.focused = true});
    const int dots =
        countOnRow(focused, 5, 40, 366, rgbOf(p.accent)) + countOnRow(focused, 4, 40, 366, rgbOf(p.accent));
    EXPECT_GT(dots, 326 / 4);
    EXPECT_LT(dots, 326 * 3 / 4);
    const Picture hidden = renderButton(ScreenRow, view, {.focused = true, .hideFocus = true});
    EXPECT_EQ(
        countOnRow(hidden, 5, 40, 366, rgbOf(p.accent)) + countOnRow(hidden, 4, 40, 366, rgbOf(p.accent)), 0);

    // On the red main button the dots are white.
    const Picture main = renderButton(MainButton, view, {.focused = true});
    const int white =
        countOnRow(main, 5, 30, 180, {255, 255, 255}) + countOnRow(main, 4, 30, 180, {255, 255, 255});
    EXPECT_GT(white, 150 / 4);
    EXPECT_LT(white, 150 * 3 / 4);
}

TEST_F(Paint, SwitchShowsOnAndOffAndSlides) {
    MainView view = sampleView();
    view.mic = false;
    const Picture on = renderButton(SoundRow, view, {});
    const Picture off = renderButton(MicRow, view, {});
    const Picture disabledOn = renderButton(SoundRow, view, {.disabled = true});
    // Track colour beside the knob, knob white at its stop.
    EXPECT_LE(distance(on.at(406 - 50, 20), rgbOf(0x30D158)), 3) << show(on.at(356, 20));
    EXPECT_LE(distance(on.at(406 - 34 + 11, 20), {255, 255, 255}), 3);
    EXPECT_LE(distance(off.at(406 - 16, 20), rgbOf(0xD8D8DD)), 3);
    EXPECT_LE(distance(off.at(406 - 54 + 11, 20), {255, 255, 255}), 3);
    EXPECT_LE(distance(disabledOn.at(406 - 50, 20), rgbOf(0x9EDFB0)), 3);
    // Muted during a recording reads as off.
    view.soundMuted = true;
    EXPECT_LE(distance(renderButton(SoundRow, view, {}).at(406 - 16, 20), rgbOf(0xD8D8DD)), 3);
    // Half-way through the slide the knob sits in the middle of the track.
    view.soundMuted = false;
    view.switchProgress[0] = 0.5f;
    EXPECT_LE(distance(renderButton(SoundRow, view, {}).at(406 - 44 + 11, 20), {255, 255, 255}), 3);
}

TEST_F(Paint, HotkeyChipColoursFollowTheKeyState) {
    MainView view = sampleView();
    const Palette& p = palette();
    struct Case {
        const char* what;
        void (*change)(MainView&);
        Rgb chip;
    };
    const Case cases[] = {
        {"registered", [](MainView&) {}, rgbOf(0xF1F2F6)},
        {"taken", [](MainView& v) { v.startRegistered = false; }, rgbOf(0xFFE6EC)},
        {"choosing", [](MainView& v) { v.captureMode = 9; }, rgbOf(lightPalette.accent)},
    };
    for (const Case& c : cases) {
        MainView changed = view;
        c.change(changed);
        const Picture field = renderButton(StartKeyField, changed, {});
        const HotkeyChip chip = hotkeyChip(207, buttonValue(StartKeyField, changed).size());
        // Just inside the chip's left end, clear of its text.
        EXPECT_LE(distance(field.at(int(chip.left + 4), 24), c.chip), 3)
            << c.what << " " << show(field.at(int(chip.left + 4), 24));
    }
    // The field of the key being chosen is pale blue.
    MainView choosing = view;
    choosing.captureMode = 9;
    EXPECT_LE(distance(renderButton(StartKeyField, choosing, {}).at(100, 4), rgbOf(0xE0F0FF)), 2);
    EXPECT_LE(distance(renderButton(StartKeyField, view, {}).at(100, 4), rgbOf(p.card)), 2);
}

TEST_F(Paint, ReplayButtonTurnsOrangeWhileTheBufferRuns) {
    MainView view = sampleView();
    EXPECT_LE(distance(renderButton(ReplayButton, view, {}).at(8, 17), rgbOf(palette().card)), 2);
    view.replayRunning = true;
    EXPECT_LE(distance(renderButton(ReplayButton, view, {}).at(8, 17), rgbOf(0xFFAB29)), 2);
}

// ---- the Win32 paths: update rectangles and WM_DRAWITEM -------------------------------------

struct Dib {
    vexa::DibSection picture;
    uint32_t* bits = nullptr;

    Dib(int width, int height, uint32_t fill)
        : picture(width, height, 32), bits(static_cast<uint32_t*>(picture.bits())) {
        std::fill(bits, bits + std::size_t(width) * height, fill);
    }
    HDC dc() const { return picture.dc(); }
};

TEST_F(Paint, UpdateRectanglePaintsOnlyItsAreaAndMatchesTheWholePaint) {
    const float factor = 1.5f;
    const vexa::Size size = clientSize(factor);
    const MainView view = sampleView();
    Dib whole(size.width, size.height, 0);
    paintMainWindowArea(whole.dc(), RECT{0, 0, size.width, size.height}, factor, view);

    const vexa::Rect header = toPixelCorners(headerCard, factor);
    Dib part(size.width, size.height, 0x00FF00FF);
    paintMainWindowArea(part.dc(), RECT{header.left, header.top, header.right, header.bottom}, factor, view);
    paintMainWindowArea(part.dc(), RECT{5, 5, 5, 50}, factor, view);  // empty: nothing

    const Picture a = fromDib(whole.bits, size.width, size.height);
    const Picture b = fromDib(part.bits, size.width, size.height);
    int differing = 0;
    for (int y = header.top; y < header.bottom; ++y)
        for (int x = header.left; x < header.right; ++x)
            differing += distance(a.at(x, y), b.at(x, y)) > 2;
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(b.at(header.left - 1, header.top - 1).r, 0xFF);  // outside: untouched
    EXPECT_EQ(b.at(5, 40).g, 0x00);
    EXPECT_EQ(b.at(header.right, header.bottom).b, 0xFF);
}

TEST_F(Paint, DrawItemLinesTheButtonUpWithTheWindowBackground) {
    const float factor = 1.25f;
    const vexa::Size size = clientSize(factor);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    vexa::UniqueWindow parent(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, size.width, size.height,
                                              nullptr, nullptr, instance, nullptr));
    ASSERT_TRUE(parent);
    const vexa::Placement placed = buttonPlacement(GalleryButton, UiState::Idle, false, factor);
    HWND button =
        CreateWindowExW(0, L"BUTTON", L"Галерея", WS_CHILD | BS_OWNERDRAW, placed.x, placed.y, placed.width,
                        placed.height, parent.get(), HMENU(INT_PTR(GalleryButton)), instance, nullptr);
    ASSERT_NE(button, nullptr);

    MainView view = sampleView();
    Dib window(size.width, size.height, 0);
    paintMainWindowArea(window.dc(), RECT{0, 0, size.width, size.height}, factor, view);
    Dib item(placed.width, placed.height, 0);
    DRAWITEMSTRUCT draw{};
    draw.CtlType = ODT_BUTTON;
    draw.CtlID = GalleryButton;
    draw.itemAction = ODA_DRAWENTIRE;
    draw.itemState = ODS_FOCUS;
    draw.hwndItem = button;
    draw.hDC = item.dc();
    draw.rcItem = RECT{0, 0, placed.width, placed.height};
    paintButtonItem(draw, factor, view);

    const Picture w = fromDib(window.bits, size.width, size.height);
    const Picture b = fromDib(item.bits, placed.width, placed.height);
    // The rounded card leaves its corners to the background, which must continue the window's.
    EXPECT_LE(distance(b.at(0, 0), w.at(placed.x, placed.y)), 2);
    EXPECT_LE(distance(b.at(placed.width - 1, placed.height - 1),
                       w.at(placed.x + placed.width - 1, placed.y + placed.height - 1)),
              2);
    EXPECT_LE(distance(b.at(placed.width / 2, 3), rgbOf(palette().card)), 1);
    // Focused: the dotted accent rectangle.
    EXPECT_GT(countOnRow(b, int(5 * factor), 20, placed.width - 20, rgbOf(palette().accent)) +
                  countOnRow(b, int(5 * factor) - 1, 20, placed.width - 20, rgbOf(palette().accent)),
              10);
}

// ---- the first show, painted ahead ---------------------------------------------------------

int largestDifference(const Picture& a, const Picture& b) {
    int largest = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            largest = std::max(largest, distance(a.at(x, y), b.at(x, y)));
    return largest;
}

void setDarkModeValue(bool dark) {
    const DWORD value = dark ? 1 : 0;
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Vexa", L"DarkMode", REG_DWORD, &value, sizeof value);
}

// The window and a few buttons as the first show paints them, with or without the parts painted
// ahead on the other thread.
struct FirstShow {
    Picture window;
    std::vector<Picture> buttons;
};

FirstShow paintFirstShow(float factor, const MainView& view, bool ahead, bool darkAtPaint, UINT itemState) {
    const int ids[] = {SoundRow, StartKeyField, GalleryButton};
    const vexa::Size size = clientSize(factor);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    vexa::UniqueWindow parent(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, size.width, size.height,
                                              nullptr, nullptr, instance, nullptr));
    EXPECT_TRUE(parent);
    std::vector<HWND> buttons;
    for (const int id : ids) {
        const vexa::Placement at = buttonPlacement(id, UiState::Idle, false, factor);
        buttons.push_back(CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, at.x, at.y,
                                          at.width, at.height, parent.get(), HMENU(INT_PTR(id)), instance,
                                          nullptr));
    }
    releaseBackgroundPicture();
    if (ahead) {
        prepareFirstFrame(factor);
        prepareFirstButtons(parent.get(), factor, view);
    }
    setDarkTheme(darkAtPaint);

    FirstShow show;
    Dib window(size.width, size.height, 0);
    paintMainWindowArea(window.dc(), RECT{0, 0, size.width, size.height}, factor, view);
    show.window = fromDib(window.bits, size.width, size.height);
    for (size_t i = 0; i < buttons.size(); ++i) {
        const vexa::Placement at = buttonPlacement(ids[i], UiState::Idle, false, factor);
        Dib item(at.width, at.height, 0);
        DRAWITEMSTRUCT draw{};
        draw.CtlType = ODT_BUTTON;
        draw.CtlID = UINT(ids[i]);
        draw.itemAction = ODA_DRAWENTIRE;
        draw.itemState = itemState;
        draw.hwndItem = buttons[i];
        draw.hDC = item.dc();
        draw.rcItem = RECT{0, 0, at.width, at.height};
        paintButtonItem(draw, factor, view);
        show.buttons.push_back(fromDib(item.bits, at.width, at.height));
    }
    dropFirstFrame();
    return show;
}

TEST_F(Paint, TheFirstShowPaintedAheadLooksAsPaintedOnTheSpot) {
    const vexa::TempFolder folder;
    const std::wstring photo = folder.file(L"first-show.png");
    makeBandedPhoto(photo, 600, 900, true, {{200, 0xC03020}, {200, 0x20A040}, {200, 0x2040C0}});
    struct Case {
        const char* name;
        bool withPhoto;
        bool darkStored;   // what the thread painting ahead reads
        bool darkAtPaint;  // the theme when the window paints
        UINT itemState;
    };
    const Case cases[] = {
        {"light, gradient", false, false, false, 0},
        {"dark, photo", true, true, true, 0},
        {"theme switched meanwhile: the frame is not used", false, false, true, 0},
        {"a button focused since: painted anew", true, false, false, ODS_FOCUS},
        {"a button disabled since: painted anew", false, false, false, ODS_DISABLED},
    };
    const float factor = 1.25f;
    const MainView view = sampleView();
    for (const Case& c : cases) {
        if (c.withPhoto) {
            setWallpaper(&photo);
        } else {
            setNoWallpaper();
        }
        setDarkModeValue(c.darkStored);
        setDarkTheme(c.darkStored);
        const FirstShow ahead = paintFirstShow(factor, view, true, c.darkAtPaint, c.itemState);
        setDarkTheme(c.darkStored);
        const FirstShow onTheSpot = paintFirstShow(factor, view, false, c.darkAtPaint, c.itemState);
        EXPECT_LE(largestDifference(ahead.window, onTheSpot.window), 2) << c.name;
        ASSERT_EQ(ahead.buttons.size(), onTheSpot.buttons.size());
        for (size_t i = 0; i < ahead.buttons.size(); ++i)
            EXPECT_LE(largestDifference(ahead.buttons[i], onTheSpot.buttons[i]), 2)
                << c.name << ", button " << i;
    }
    RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Vexa", L"DarkMode");
    setNoWallpaper();
}

// ---- the background photo -------------------------------------------------------------------

Rgb cachedAt(const BackgroundPicture& picture, int x, int y) {
    return rgbOf(picture.pixels[std::size_t(y) * backgroundPictureWidth + x]);
}

TEST_F(Paint, PhotoIsCroppedToItsCentreAndShownBehindTheWindow) {
    vexa::TempFolder folder;
    struct Case {
        const char* what;
        int width, height;
        bool vertical;
        std::vector<std::pair<int, uint32_t>> bands;
    };
    const Case cases[] = {
        {"landscape", 600, 300, true, {{200, 0xFF0000}, {200, 0x00FF00}, {200, 0x0000FF}}},
        {"portrait", 300, 900, false, {{225, 0xFF0000}, {450, 0x00FF00}, {225, 0x0000FF}}},
        {"exact", 200, 300, true, {{200, 0x00FF00}}},
        {"tiny", 1, 1, true, {{1, 0x00FF00}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring path = folder.file(std::wstring(c.what, c.what + std::strlen(c.what)) + L".png");
        makeBandedPhoto(path, c.width, c.height, c.vertical, c.bands);
        setWallpaper(&path);
        const BackgroundPicture* picture = backgroundPicture();
        ASSERT_NE(picture, nullptr);
        ASSERT_EQ(picture->pixels.size(), std::size_t(320 * 480));
        for (auto [x, y] : {std::pair{4, 4}, {315, 4}, {160, 240}, {4, 475}, {315, 475}})
            EXPECT_LE(distance(cachedAt(*picture, x, y), {0, 255, 0}), 8) << x << "," << y;
        // The very edge resamples across the crop line, but stays mostly the centre band.
        for (auto [x, y] : {std::pair{0, 240}, {319, 240}, {160, 0}, {160, 479}}) {
            const Rgb edge = cachedAt(*picture, x, y);
            EXPECT_GT(edge.g, std::max(edge.r, edge.b)) << x << "," << y << " " << show(edge);
        }
        EXPECT_EQ(picture->pixels[0] >> 24, 0xFFu);  // opaque
    }

    // Behind the window: green under the light wash, and in the header's right part.
    struct Theme {
        bool dark;
        Rgb washed;
    };
    for (const Theme& theme : {Theme{false, {188, 247, 184}}, Theme{true, {6, 63, 15}}}) {
        setDarkTheme(theme.dark);
        const Picture shot = render(1.0f, sampleView());
        EXPECT_LE(distance(shot.at(1, 1), theme.washed), 4) << show(shot.at(1, 1));
        EXPECT_LE(distance(shot.at(465, 683), theme.washed), 4);
        const Rgb band = shot.at(430, 60);
        EXPECT_GT(band.g, 200) << show(band);
        EXPECT_LT(band.r, 60);
        EXPECT_LE(distance(shot.at(26, 100), rgbOf(0x181D35)), 3) << show(shot.at(26, 100));
    }
}

TEST_F(Paint, RefusedPhotosLeaveTheGradient) {
    vexa::TempFolder folder;
    const std::wstring huge = folder.file(L"huge.png");
    {
        // 8001 × 4000: one pixel column over the limit; two colours keep the file small.
        Gdiplus::Bitmap photo(8001, 4000, PixelFormat1bppIndexed);
        ASSERT_EQ(photo.GetLastStatus(), Gdiplus::Ok);
        savePng(photo, huge);
    }
    const std::wstring fine = folder.file(L"fine.png");
    makeBandedPhoto(fine, 40, 60, true, {{40, 0x00FF00}});
    const std::wstring corrupt = folder.file(L"corrupt.png");
    {
        vexa::UniqueFile file(
            CreateFileW(corrupt.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD written = 0;
        WriteFile(file.get(), "\x89PNG not really", 15, &written, nullptr);
    }
    const std::wstring missing = folder.file(L"missing.png");
    const std::wstring directory = folder.path();

    EXPECT_TRUE(loadBackgroundPicture(fine).has_value());
    for (const std::wstring* path : {&huge, &corrupt, &missing, &directory}) {
        SCOPED_TRACE(vexa::toUtf8(*path));
        EXPECT_FALSE(loadBackgroundPicture(*path).has_value());
        setWallpaper(path);
        EXPECT_EQ(backgroundPicture(), nullptr);
        const Picture shot = render(1.0f, sampleView());
        EXPECT_LE(distance(shot.at(0, 0), rgbOf(0xD9ECFF)), 3);
    }

    // The options menu's choice: a refused photo keeps the picture that is shown.
    setWallpaper(&fine);
    const BackgroundPicture* before = backgroundPicture();
    ASSERT_NE(before, nullptr);
    EXPECT_FALSE(useBackgroundPhoto(huge));
    EXPECT_EQ(backgroundPicture(), before);
    EXPECT_GT(cachedAt(*backgroundPicture(), 160, 240).g, 200);
}

TEST_F(Paint, PhotoComesFromTheSettingOrBesideTheProgram) {
    vexa::TempFolder folder;
    const std::wstring beside = besideProgram(L"Vexa-background.png");
    makeBandedPhoto(beside, 20, 30, true, {{20, 0xFF0000}});
    vexa::ScopeExit removeBeside([&] { DeleteFileW(beside.c_str()); });
    const std::wstring chosen = folder.file(L"chosen.png");
    makeBandedPhoto(chosen, 20, 30, true, {{20, 0x0000FF}});

    setWallpaper(nullptr);  // no value: the file beside the program
    EXPECT_EQ(backgroundPhotoPath(), beside);
    ASSERT_NE(backgroundPicture(), nullptr);
    EXPECT_GT(cachedAt(*backgroundPicture(), 160, 240).r, 200);

    setWallpaper(&chosen);
    ASSERT_NE(backgroundPicture(), nullptr);
    EXPECT_GT(cachedAt(*backgroundPicture(), 160, 240).b, 200);

    setNoWallpaper();  // empty: the user removed the picture
    EXPECT_EQ(backgroundPhotoPath(), L"");
    EXPECT_EQ(backgroundPicture(), nullptr);

    // Too long to read into the value's 260 characters: treated as unreadable.
    const std::wstring tooLong(300, L'x');
    setWallpaper(&tooLong);
    EXPECT_EQ(backgroundPhotoPath(), beside);
}

TEST_F(Paint, FailedLoadWaitsForTheNextRelease) {
    vexa::TempFolder folder;
    const std::wstring later = folder.file(L"later.png");
    setWallpaper(&later);
    EXPECT_EQ(backgroundPicture(), nullptr);
    makeBandedPhoto(later, 20, 30, true, {{20, 0x00FF00}});
    EXPECT_EQ(backgroundPicture(), nullptr);  // not retried on every paint
    releaseBackgroundPicture();
    EXPECT_NE(backgroundPicture(), nullptr);
    releaseBackgroundPicture();
}

// ---- theme and text -------------------------------------------------------------------------

TEST_F(Paint, ThemeFollowsTheDarkModeSetting) {
    vexa::UniqueWindow window(CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                              nullptr, GetModuleHandleW(nullptr), nullptr));
    ASSERT_TRUE(window);
    const DWORD on = 1, off = 0, other = 7;
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Vexa", L"DarkMode", REG_DWORD, &on, sizeof(on));
    applyTheme(window.get());
    EXPECT_TRUE(darkTheme());
    EXPECT_EQ(palette().card, 0x1D212Cu);
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Vexa", L"DarkMode", REG_DWORD, &off, sizeof(off));
    applyTheme(window.get());
    EXPECT_FALSE(darkTheme());
    EXPECT_EQ(palette().card, 0xFFFFFFu);
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Vexa", L"DarkMode", REG_DWORD, &other, sizeof(other));
    applyTheme(window.get());
    EXPECT_TRUE(darkTheme());
    RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Vexa", L"DarkMode");
    applyTheme(window.get());
    EXPECT_FALSE(darkTheme());
    applyTheme(nullptr);  // no window yet: the palette alone
}

TEST_F(Paint, TextStaysOnOneLineInsideItsBox) {
    EXPECT_EQ(chooseInterfaceFontFamily(), L"Liberation Sans");  // no Segoe UI in the test prefix
    Gdiplus::Bitmap bitmap(200, 60, PixelFormat32bppARGB);
    {
        Gdiplus::Graphics g(&bitmap);
        prepareGraphics(g);
        Gdiplus::SolidBrush clear(Gdiplus::Color(255, 255, 255, 255));
        g.FillRectangle(&clear, 0, 0, 200, 60);
        drawText(g, L"Ctrl+Alt+Shift+Scroll Lock очень длинное имя", 10, 10, 80, 20, 13, 0x000000, true);
    }
    const Picture text = readBack(bitmap);
    int inside = 0, outside = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) {
            const bool ink = text.at(x, y).r < 200;
            if (x >= 10 && x < 90 && y >= 10 && y < 30)
                inside += ink;
            else
                outside += ink;
        }
    EXPECT_GT(inside, 40);
    EXPECT_EQ(outside, 0);
}

}  // namespace
}  // namespace app
