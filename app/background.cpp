#include "app/background.h"

#include "app/background_crop.h"
#include "app/settings.h"
#include "common/win32.h"

// GDI+ needs the COM declarations that the lean Windows header leaves out.
#include <objidl.h>

#include <gdiplus.h>

namespace app {
namespace {

struct Cache {
    std::optional<BackgroundPicture> picture;
    bool tried = false;
};
Cache cache;

std::wstring programFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring{} : path.substr(0, slash + 1);
}

}  // namespace

std::wstring backgroundPhotoPath() {
    // An empty value is the user's choice of no picture at all.
    if (std::optional<std::wstring> chosen = readText(wallpaperSetting)) return *chosen;
    const std::wstring folder = programFolder();
    return folder.empty() ? std::wstring{} : folder + L"Vexa-background.png";
}

std::optional<BackgroundPicture> loadBackgroundPicture(const std::wstring& path) {
    if (path.empty()) return std::nullopt;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;

    Gdiplus::Bitmap photo(path.c_str(), FALSE);
    if (photo.GetLastStatus() != Gdiplus::Ok) return std::nullopt;
    const UINT width = photo.GetWidth();
    const UINT height = photo.GetHeight();
    if (!acceptableBackgroundSize(width, height)) return std::nullopt;

    BackgroundPicture picture;
    picture.pixels.assign(std::size_t{backgroundPictureWidth} * backgroundPictureHeight, 0);
    Gdiplus::Bitmap target(backgroundPictureWidth, backgroundPictureHeight, backgroundPictureWidth * 4,
                           PixelFormat32bppPARGB, reinterpret_cast<BYTE*>(picture.pixels.data()));
    if (target.GetLastStatus() != Gdiplus::Ok) return std::nullopt;
    {
        Gdiplus::Graphics g(&target);
        if (g.GetLastStatus() != Gdiplus::Ok) return std::nullopt;
        g.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
        g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
        g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
        // Mirrored edges keep the border pixels from fading into transparency.
        Gdiplus::ImageAttributes edges;
        edges.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
        const SourceRect crop = portraitCrop(width, height);
        const Gdiplus::Status drawn =
            g.DrawImage(&photo, Gdiplus::RectF(0, 0, backgroundPictureWidth, backgroundPictureHeight),
                        static_cast<Gdiplus::REAL>(crop.left), static_cast<Gdiplus::REAL>(crop.top),
                        static_cast<Gdiplus::REAL>(crop.width), static_cast<Gdiplus::REAL>(crop.height),
                        Gdiplus::UnitPixel, &edges);
        if (drawn != Gdiplus::Ok) return std::nullopt;
        g.Flush(Gdiplus::FlushIntentionSync);
    }
    return picture;
}

const BackgroundPicture* backgroundPicture() {
    if (!cache.tried) {
        cache.tried = true;
        cache.picture = loadBackgroundPicture(backgroundPhotoPath());
    }
    return cache.picture ? &*cache.picture : nullptr;
}

void releaseBackgroundPicture() {
    cache.picture.reset();
    cache.tried = false;
}

bool adoptBackgroundPicture(std::optional<BackgroundPicture> picture) {
    if (cache.tried) return false;
    cache.picture = std::move(picture);
    cache.tried = true;
    return true;
}

bool useBackgroundPhoto(const std::wstring& path) {
    std::optional<BackgroundPicture> picture = loadBackgroundPicture(path);
    if (!picture) return false;
    cache.picture = std::move(picture);
    cache.tried = true;
    return true;
}

}  // namespace app
