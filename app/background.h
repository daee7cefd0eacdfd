#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The photo behind the main window: decoded once into a small portrait picture and kept until
// the window is hidden, minimised or the user changes the photo.
namespace app {

// 320 × 480 premultiplied 32-bit pixels (BGRA in memory), rows top-down.
struct BackgroundPicture {
    std::vector<uint32_t> pixels;
};

// The cached picture, loaded on first use from "Wallpaper" or the file beside the program;
// nullptr when there is none. A load that fails is not tried again until the cache is released.
const BackgroundPicture* backgroundPicture();
void releaseBackgroundPicture();

// A picture loaded elsewhere (on another thread) becomes the cached one, unless the cache
// was filled or tried meanwhile; false then.
bool adoptBackgroundPicture(std::optional<BackgroundPicture> picture);

// The user chose a photo: it replaces the cached picture when it loads, otherwise nothing
// changes and false comes back.
bool useBackgroundPhoto(const std::wstring& path);

// Where the picture comes from: the "Wallpaper" value, or "Vexa-background.png" in the
// program's folder when that value is missing or unreadable; empty when there is to be none.
std::wstring backgroundPhotoPath();

// The file must exist, decode and hold at most 32,000,000 pixels; it is cropped centrally to
// 2 : 3 and scaled into the picture.
std::optional<BackgroundPicture> loadBackgroundPicture(const std::wstring& path);

}  // namespace app
