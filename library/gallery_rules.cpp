/*
 * Works out the gallery's answers from plain texts, numbers and bytes, without touching a window
 * or a file. Search runs in two stages: gallerySearchKeys prepares one key per path, and
 * filterGallery compares the typed texts with those keys and returns their positions, so the keys
 * must stay in the order of the file list. The other public functions stand apart from that: they
 * read the export range, compose texts, place an item's parts and find the first picture in an
 * AVI's head.
 */
#include "library/gallery_rules.h"

#include "app/ui_shared.h"
#include "common/wide.h"
#include "library/catalogue_rules.h"

#include <algorithm>

namespace library {
namespace {

// Cyrillic supplements keep upper case at even code points from these starts on.
bool evenUpperPair(wchar_t c) {
    return (c >= 0x0460 && c <= 0x0481) || (c >= 0x048A && c <= 0x04BF) || (c >= 0x04D0 && c <= 0x052F);
}

// A field's value must stay below this; checked after each digit, so no run of digits wraps.
constexpr uint64_t rangeLimit = 2'147'483'648;

// An empty text gives 0, which galleryRange relies on for a blank field; a sign, a space or
// another non-digit refuses the whole text.
std::optional<uint32_t> rangeValue(std::wstring_view text) {
    uint64_t value = 0;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9') return std::nullopt;
        value = value * 10 + uint64_t(c - L'0');
        if (value >= rangeLimit) return std::nullopt;
    }
    return uint32_t(value);
}

uint32_t le32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

}  // namespace

wchar_t foldCase(wchar_t c) {
    if (c >= L'A' && c <= L'Z') return wchar_t(c + 32);
    if (c < 0x00C0) return c;
    // U+00D7 is the multiplication sign, sitting among the capitals without a lower case; U+03A2
    // below is an unassigned gap in the Greek capitals.
    if (c <= 0x00DE) return c == 0x00D7 ? c : wchar_t(c + 32);
    if (c >= 0x0391 && c <= 0x03AB && c != 0x03A2) return wchar_t(c + 32);
    if (c >= 0x0400 && c <= 0x040F) return wchar_t(c + 80);
    if (c >= 0x0410 && c <= 0x042F) return wchar_t(c + 32);
    if (evenUpperPair(c)) return (c & 1) == 0 ? wchar_t(c + 1) : c;
    if (c == 0x04C0) return 0x04CF;
    // Here the capitals are the odd code points, the reverse of evenUpperPair: U+04C1 becomes
    // U+04C2.
    if (c >= 0x04C1 && c <= 0x04CE) return (c & 1) == 1 ? wchar_t(c + 1) : c;
    return c;
}

GallerySearchKey gallerySearchKey(std::wstring_view path) {
    GallerySearchKey key;
    key.foldedOrder = orderNumberOf(path);
    for (wchar_t& c : key.foldedOrder)
        c = foldCase(c);
    key.date = recordingDateOf(path);
    // The cuts rely on the ten-character form: "2025-03-14" gives "14", "03" and "2025". An empty
    // date is skipped because substr(8, 2) on it would throw.
    if (!key.date.empty())
        key.dayFirst = key.date.substr(8, 2) + L'.' + key.date.substr(5, 2) + L'.' + key.date.substr(0, 4);
    return key;
}

std::vector<GallerySearchKey> gallerySearchKeys(const std::vector<std::wstring>& files) {
    std::vector<GallerySearchKey> keys;
    keys.reserve(files.size());
    for (const std::wstring& file : files)
        keys.push_back(gallerySearchKey(file));
    return keys;
}

namespace {

// Both fields must match, each anywhere inside its text; a date may match in either form, so
// "14.03" and "03-14" both find 2025-03-14.
bool matchesFolded(const GallerySearchKey& key, std::wstring_view foldedOrderText,
                   std::wstring_view dateText) {
    if (!foldedOrderText.empty() &&
        (key.foldedOrder.empty() || key.foldedOrder.find(foldedOrderText) == std::wstring::npos))
        return false;
    if (!dateText.empty() && (key.date.empty() || (key.dayFirst.find(dateText) == std::wstring::npos &&
                                                   key.date.find(dateText) == std::wstring::npos)))
        return false;
    return true;
}

std::wstring folded(std::wstring_view text) {
    std::wstring result(text);
    for (wchar_t& c : result)
        c = foldCase(c);
    return result;
}

}  // namespace

std::vector<size_t> filterGallery(const std::vector<GallerySearchKey>& keys, std::wstring_view orderText,
                                  std::wstring_view dateText) {
    const std::wstring order = folded(orderText);
    std::vector<size_t> view;
    for (size_t i = 0; i < keys.size(); ++i)
        if (matchesFolded(keys[i], order, dateText)) view.push_back(i);
    return view;
}

std::wstring galleryStatusText(size_t count) {
    if (count == 0) return std::wstring(noResultsText);
    return L"Найдено видео  \u00B7  " + vexa::decimal(static_cast<long long>(count));
}

std::optional<GalleryRange> galleryRange(std::wstring_view fromText, std::wstring_view toText) {
    const std::optional<uint32_t> from = rangeValue(fromText), to = rangeValue(toText);
    if (!from || !to) return std::nullopt;
    // A blank end is 0 and skips this test, so "10" and "" give {10, 0}. A typed "0" is refused,
    // as no start lies below it.
    if (!toText.empty() && *from >= *to) return std::nullopt;
    return GalleryRange{*from, *to};
}

std::wstring galleryOrderLine(std::wstring_view path) {
    const std::wstring number = orderNumberOf(path);
    return number.empty() ? std::wstring(L"Без номера") : L"Заказ " + number;
}

int galleryItemHeight(float scale) {
    return app::toPixels(70, scale);
}

GalleryItemLayout galleryItemLayout(int left, int top, int right, int bottom, float scale) {
    // An item 70 pixels high gives h = 60 and w = 106; the icon box then starts at left + 48 and
    // top + 23, which centres its 24 pixels on the thumbnail.
    const int h = std::max(bottom - top - 10, 0);
    const int w = h * 16 / 9;
    const int textLeft = left + w + 18;
    const int textWidth = std::max(right - w - 26, 0);
    GalleryItemLayout layout;
    layout.thumbnail = {left + 7, top + 5, w, h};
    layout.playIconLeft = left + 8 * h / 9 - 5;
    layout.playIconTop = top + h / 2 - 7;
    layout.orderLine = {textLeft, top + 2, textWidth, h / 2 + 2};
    layout.nameLine = {textLeft, top + h / 2 + 5, textWidth, h / 2};
    layout.orderTextSize = app::toPixels(15, scale);
    layout.nameTextSize = app::toPixels(13, scale);
    return layout;
}

std::optional<FrameSpan> firstMjpegFrame(std::span<const uint8_t> head, uint64_t fileSize) {
    head = head.first(std::min(head.size(), thumbnailSearchBytes));
    // Also keeps size() - 11 below from wrapping on a short head.
    if (head.size() < 11) return std::nullopt;
    for (size_t i = 0; i <= head.size() - 11; ++i) {
        const uint8_t* at = head.data() + i;
        // Bytes 4 to 7 hold the chunk's size, so the JPEG start marker FF D8 is looked for right
        // after them; a "00dc" without it is passed over.
        if (at[0] != '0' || at[1] != '0' || at[2] != 'd' || at[3] != 'c' || at[8] != 0xFF || at[9] != 0xD8)
            continue;
        const uint32_t size = le32(at + 4);
        const uint64_t offset = i + 8;
        // Testing size > fileSize first keeps fileSize - size from wrapping. A chunk that fails
        // here ends the search; later ones are not tried.
        if (size == 0 || size > thumbnailFrameLimit || size > fileSize || offset > fileSize - size)
            return std::nullopt;
        return FrameSpan{offset, size};
    }
    return std::nullopt;
}

}  // namespace library
