#include "app/drawing.h"

#include <algorithm>

namespace app {
namespace {

bool darkSelected = false;
std::wstring fontFamily;

using SetWindowAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);

// The window manager is optional: looked up once, from the system directory only.
SetWindowAttribute windowManagerSetAttribute() {
    static vexa::UniqueModule library(LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    static const SetWindowAttribute function =
        library ? reinterpret_cast<SetWindowAttribute>(GetProcAddress(library.get(), "DwmSetWindowAttribute"))
                : nullptr;
    return function;
}

bool familyExists(const wchar_t* name) {
    Gdiplus::FontFamily family(name);
    return family.GetLastStatus() == Gdiplus::Ok && family.IsAvailable();
}

}  // namespace

const Palette& palette() {
    return darkSelected ? darkPalette : lightPalette;
}
bool darkTheme() {
    return darkSelected;
}
void setDarkTheme(bool dark) {
    darkSelected = dark;
}

bool clientAreaAnimations() {
    BOOL on = TRUE;
    if (!SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &on, 0)) on = TRUE;
    return on != FALSE;
}

namespace {

using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);

// The real build number: GetVersionEx answers according to the program's manifest.
DWORD windowsBuild() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return 0;
    const auto getVersion = reinterpret_cast<RtlGetVersionFunction>(GetProcAddress(ntdll, "RtlGetVersion"));
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!getVersion || getVersion(&version) != 0) return 0;
    return version.dwMajorVersion >= 10 ? version.dwBuildNumber : 0;
}

}  // namespace

// Windows 10 2004 (build 19041) is the first to leave a window out of captures entirely.
void excludeFromCapture(HWND window) {
    if (windowsBuild() >= 19041) SetWindowDisplayAffinity(window, WDA_EXCLUDEFROMCAPTURE);
}

bool registerOverlayClass(const wchar_t* className, WNDPROC procedure, const wchar_t* cursor) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, cursor);
    windowClass.lpszClassName = className;
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void setFrameTheme(HWND window, bool dark) {
    const SetWindowAttribute set = windowManagerSetAttribute();
    if (!set || !window) return;
    constexpr DWORD immersiveDarkMode = 20;
    constexpr DWORD systemBackdropType = 38;
    const BOOL darkFrame = dark ? TRUE : FALSE;
    const int transientWindow = 3;
    // Older systems refuse either attribute; the frame then simply keeps its look.
    set(window, immersiveDarkMode, &darkFrame, sizeof(darkFrame));
    set(window, systemBackdropType, &transientWindow, sizeof(transientWindow));
}

std::wstring chooseInterfaceFontFamily() {
    return familyExists(L"Segoe UI") ? L"Segoe UI" : L"Liberation Sans";
}

const std::wstring& interfaceFontFamily() {
    if (fontFamily.empty()) fontFamily = chooseInterfaceFontFamily();
    return fontFamily;
}

void setInterfaceFontFamily(std::wstring family) {
    fontFamily = std::move(family);
}

void prepareGraphics(Gdiplus::Graphics& g) {
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
    g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBilinear);
}

namespace {

// The interface family, else "Arial"; nothing when neither can be made.
template <typename F> void withFont(float size, bool bold, F&& use) {
    const int style = bold ? Gdiplus::FontStyleBold : Gdiplus::FontStyleRegular;
    Gdiplus::FontFamily family(interfaceFontFamily().c_str());
    if (family.GetLastStatus() == Gdiplus::Ok) {
        Gdiplus::Font font(&family, size, style, Gdiplus::UnitPixel);
        if (font.GetLastStatus() == Gdiplus::Ok) return use(font);
    }
    Gdiplus::FontFamily fallback(L"Arial");
    if (fallback.GetLastStatus() != Gdiplus::Ok) return;
    Gdiplus::Font font(&fallback, size, style, Gdiplus::UnitPixel);
    if (font.GetLastStatus() == Gdiplus::Ok) use(font);
}

void setUpFormat(Gdiplus::StringFormat& format, TextAlign align, bool pathEllipsis) {
    format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
    format.SetTrimming(pathEllipsis ? Gdiplus::StringTrimmingEllipsisPath
                                    : Gdiplus::StringTrimmingEllipsisCharacter);
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    format.SetAlignment(align == TextAlign::Centre ? Gdiplus::StringAlignmentCenter
                        : align == TextAlign::Far  ? Gdiplus::StringAlignmentFar
                                                   : Gdiplus::StringAlignmentNear);
}

}  // namespace

void drawText(Gdiplus::Graphics& g, std::wstring_view text, float left, float top, float width, float height,
              float size, uint32_t rgb, bool bold, TextAlign align, bool pathEllipsis) {
    if (text.empty() || width <= 0 || height <= 0) return;
    withFont(size, bold, [&](const Gdiplus::Font& font) {
        Gdiplus::StringFormat format;
        setUpFormat(format, align, pathEllipsis);
        Gdiplus::SolidBrush brush(opaque(rgb));
        g.DrawString(text.data(), static_cast<INT>(text.size()), &font,
                     Gdiplus::RectF(left, top, width, height), &format, &brush);
    });
}

float measureText(Gdiplus::Graphics& g, std::wstring_view text, float size, bool bold) {
    float width = 0;
    if (text.empty()) return width;
    withFont(size, bold, [&](const Gdiplus::Font& font) {
        Gdiplus::StringFormat format;
        setUpFormat(format, TextAlign::Near, false);
        Gdiplus::RectF bounds;
        if (g.MeasureString(text.data(), static_cast<INT>(text.size()), &font, Gdiplus::PointF(0, 0), &format,
                            &bounds) == Gdiplus::Ok)
            width = bounds.Width;
    });
    return width;
}

void addRoundRect(Gdiplus::GraphicsPath& path, float left, float top, float width, float height,
                  float radius) {
    radius = std::clamp(radius, 0.f, std::min(width, height) / 2);
    if (radius <= 0) {
        path.AddRectangle(Gdiplus::RectF(left, top, width, height));
        return;
    }
    const float d = 2 * radius;
    path.AddArc(left, top, d, d, 180, 90);
    path.AddArc(left + width - d, top, d, d, 270, 90);
    path.AddArc(left + width - d, top + height - d, d, d, 0, 90);
    path.AddArc(left, top + height - d, d, d, 90, 90);
    path.CloseFigure();
}

void fillRoundRect(Gdiplus::Graphics& g, const Gdiplus::Brush& brush, float left, float top, float width,
                   float height, float radius) {
    if (width <= 0 || height <= 0) return;
    Gdiplus::GraphicsPath path;
    addRoundRect(path, left, top, width, height, radius);
    g.FillPath(&brush, &path);
}

void fillRoundRect(Gdiplus::Graphics& g, uint32_t rgb, float left, float top, float width, float height,
                   float radius) {
    Gdiplus::SolidBrush brush(opaque(rgb));
    fillRoundRect(g, brush, left, top, width, height, radius);
}

void fillDiagonalGradient(Gdiplus::Graphics& g, uint32_t fromArgb_, uint32_t toArgb, float left, float top,
                          float width, float height, float radius) {
    if (width <= 0 || height <= 0) return;
    Gdiplus::LinearGradientBrush brush(Gdiplus::PointF(left, top),
                                       Gdiplus::PointF(left + width, top + height), fromArgb(fromArgb_),
                                       fromArgb(toArgb));
    // Tiling would wrap the far colour onto the near edge's anti-aliased pixels.
    brush.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
    fillRoundRect(g, brush, left, top, width, height, radius);
}

void drawFocusRect(Gdiplus::Graphics& g, uint32_t rgb, float left, float top, float width, float height) {
    Gdiplus::Matrix transform;
    g.GetTransform(&transform);
    Gdiplus::REAL m[6] = {};
    transform.GetElements(m);
    const float scale = m[0] > 0 ? m[0] : 1.f;
    Gdiplus::Pen pen(opaque(rgb), 1.f / scale);
    pen.SetDashStyle(Gdiplus::DashStyleDot);
    const Gdiplus::SmoothingMode smoothing = g.GetSmoothingMode();
    g.SetSmoothingMode(Gdiplus::SmoothingModeNone);
    g.DrawRectangle(&pen, left, top, width, height);
    g.SetSmoothingMode(smoothing);
}

PaintBuffer::PaintBuffer(HDC target, const RECT& area) : target_(target), area_(area) {
    if (!target) return;
    picture_ = vexa::DibSection(area.right - area.left, area.bottom - area.top, 32, target);
    if (!picture_) return;
    graphics_.emplace(picture_.dc());
    if (graphics_->GetLastStatus() != Gdiplus::Ok) {
        graphics_.reset();
        return;
    }
    prepareGraphics(*graphics_);
}

void PaintBuffer::present() {
    if (!graphics_) return;
    graphics_->Flush(Gdiplus::FlushIntentionSync);
    BitBlt(target_, area_.left, area_.top, area_.right - area_.left, area_.bottom - area_.top, picture_.dc(),
           0, 0, SRCCOPY);
}

}  // namespace app
