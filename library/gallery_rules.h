#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The gallery's decisions: which recordings a search keeps, what the range fields mean, what the
// status line and the items say, where an item's parts go, and where an MJPEG AVI's first picture
// lies. No system calls: the dialog in gallery.h gathers the texts and bytes and applies these.
namespace library {

// Every text field the gallery reads is read up to this many characters.
inline constexpr size_t galleryFieldReadLimit = 129;

inline constexpr std::wstring_view noResultsText = L"Нет записей по этому запросу";
inline constexpr std::wstring_view rangeErrorText = L"Конец должен быть позже начала.";

// Upper and lower case of the Latin, Greek and Cyrillic alphabets made one; other characters stay.
wchar_t foldCase(wchar_t c);

// What the search reads of one recording, worked out once when the gallery opens so that a
// keystroke over thousands of recordings only compares texts.
struct GallerySearchKey {
    std::wstring foldedOrder;  // the order number, case folded; empty when it has none
    std::wstring date;         // "2025-03-14", or empty when the name has no date
    std::wstring dayFirst;     // "14.03.2025"
};
GallerySearchKey gallerySearchKey(std::wstring_view path);
std::vector<GallerySearchKey> gallerySearchKeys(const std::vector<std::wstring>& files);

// The indices into `keys` that pass both search fields' texts, in their order; an empty text
// passes everything.
std::vector<size_t> filterGallery(const std::vector<GallerySearchKey>& keys, std::wstring_view orderText,
                                  std::wstring_view dateText);

// "Нет записей по этому запросу", or "Найдено видео  ·  " and the count.
std::wstring galleryStatusText(size_t count);

// The export's range in seconds; `to` 0 means the end of the video.
struct GalleryRange {
    uint32_t from = 0;
    uint32_t to = 0;
    friend bool operator==(const GalleryRange&, const GalleryRange&) = default;
};
// The two range fields' texts; nothing when the range is refused.
std::optional<GalleryRange> galleryRange(std::wstring_view fromText, std::wstring_view toText);

// "Заказ " and the number, or "Без номера".
std::wstring galleryOrderLine(std::wstring_view path);

// Selection colours as 0xRRGGBB.
inline constexpr uint32_t darkSelection = 0x224669;
inline constexpr uint32_t lightSelection = 0xD9EDFF;
inline constexpr uint32_t placeholderColour = 0x263957;

int galleryItemHeight(float scale);

struct PixelBox {
    int left = 0, top = 0, width = 0, height = 0;
    friend bool operator==(const PixelBox&, const PixelBox&) = default;
};
// Where an item's pieces go, in the list box's pixels.
struct GalleryItemLayout {
    PixelBox thumbnail;
    int playIconLeft = 0, playIconTop = 0;  // the 24 × 24 icon box
    PixelBox orderLine;
    PixelBox nameLine;
    int orderTextSize = 0, nameTextSize = 0;
};
GalleryItemLayout galleryItemLayout(int left, int top, int right, int bottom, float scale);

// What an AVI's head is searched for, and the largest picture read.
inline constexpr size_t thumbnailSearchBytes = 4096;
inline constexpr uint32_t thumbnailFrameLimit = 4 * 1024 * 1024;

// A JPEG picture inside a file.
struct FrameSpan {
    uint64_t offset = 0;
    uint32_t size = 0;
    friend bool operator==(const FrameSpan&, const FrameSpan&) = default;
};
// The first "00dc" chunk of `head` (the file's first bytes) that starts a JPEG picture; nothing
// when there is none, its size is 0 or above the limit, or it runs past `fileSize`.
std::optional<FrameSpan> firstMjpegFrame(std::span<const uint8_t> head, uint64_t fileSize);

}  // namespace library
