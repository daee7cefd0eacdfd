/*
 * Checks how the gallery finds recordings, reads a typed time range, words its lines and locates a
 * preview picture inside an AVI. The search tests run a fixed list of paths through
 * gallerySearchKeys and filterGallery and compare the indices that remain. The picture tests build
 * AVI bytes in memory, then cut or damage them and hand the head to firstMjpegFrame together with
 * a separate file size. That size may be smaller or larger than the bytes at hand, which lets a
 * test imitate a cut copy or a huge chunk without creating either.
 */
#include "library/gallery_rules.h"

#include "recorder/avi_layout.h"
#include "tests/common/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace library {
namespace {

using vexa::toUtf8;

// The expected results below are indices into this list, so inserting or reordering a path changes
// their meaning. Add new paths at the end and recheck the searches they match.
const std::vector<std::wstring> recordings = {
    L"C:\\Видео\\2025-03-14\\Sorvinta 2025-03-14 09-05-33 — Заказ A-177.mp4",   // 0
    L"C:\\Видео\\2025-03-14\\Sorvinta 2025-03-14 08-00-00.avi",                 // 1: no number
    L"C:\\Видео\\2024-03-14\\Векса 2024-03-14 20-00-00 — Заказ 77.mp4",         // 2
    L"C:\\Видео\\2025-03-02\\Sorvinta 2025-03-02 12-00-00 — Заказ ЗАК-5б.mp4",  // 3
    L"C:\\Видео\\Sorvinta клип — Заказ 770.mp4",                                // 4: no date
    L"C:\\Видео\\2025-04-01\\Sorvinta 2025-04-01 07-00-00 — Заказ Ёлка-1.avi",  // 5
    L"C:\\2025-03-14 — Заказ 77\\Sorvinta запись.mp4",                          // 6: both only in the folder
};

// Each recording is searched by its number and by its date in two spellings, 2025-03-14 and
// 14.03.2025. That is why "2025-03" and "03.2025" find the same three recordings, while "14.3"
// finds none: the month is written with two digits. An empty text sets no condition, and two
// filled texts must both match. Recordings 4 and 6 have no date in the file name, so they drop out
// as soon as a date is typed.
TEST(GallerySearch, KeepsTheRecordingsWhoseNumberAndDateContainTheTexts) {
    struct Case {
        std::wstring order, date;
        std::vector<size_t> expected;
    };
    const Case cases[] = {
        {L"", L"", {0, 1, 2, 3, 4, 5, 6}},
        {L"77", L"", {0, 2, 4}},
        {L"a-1", L"", {0}},
        {L"A-177", L"", {0}},
        {L"зак-5Б", L"", {3}},  // Cyrillic case
        {L"ёЛКА", L"", {5}},
        {L"Заказ", L"", {}},  // the marker is not part of the number
        {L" 77", L"", {}},    // no trimming
        {L"", L"14.03", {0, 1, 2}},
        {L"", L"2025-03", {0, 1, 3}},
        {L"", L"03.2025", {0, 1, 3}},
        {L"", L"14.03.2025", {0, 1}},
        {L"", L"2024", {2}},
        {L"", L"1", {0, 1, 2, 5}},  // 02.03.2025 and 2025-03-02 have none
        {L"", L"14.3", {}},
        {L"", L"2025-03-14 09", {}},  // only the date is searched, not the time
        {L"", L" ", {}},
        {L"77", L"2025", {0}},  // both fields
        {L"77", L"14.03", {0, 2}},
        {L"ЗАК", L"14.03", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filterGallery(gallerySearchKeys(recordings), c.order, c.date), c.expected)
            << "order \"" << toUtf8(c.order) << "\", date \"" << toUtf8(c.date) << "\"";
    EXPECT_TRUE(filterGallery({}, L"77", L"").empty());
}

bool containsIgnoringCase(std::wstring_view text, std::wstring_view part) {
    // Needed for an empty text: std::search would return its beginning, which is also its end, and
    // the comparison below would read that as not found.
    if (part.empty()) return true;
    const auto same = [](wchar_t a, wchar_t b) { return foldCase(a) == foldCase(b); };
    return std::search(text.begin(), text.end(), part.begin(), part.end(), same) != text.end();
}

// Letter pairs lie at different distances: Latin and basic Cyrillic capitals are 32 code points
// from their small letters, while Ґ and Ӂ stand right next to theirs. The pairs × and ÷, [ and {,
// @ and ` are also 32 apart without being letters, so folding by distance alone would join them
// wrongly.
TEST(GallerySearch, CaseFoldingJoinsTheAlphabetsPairsOnly) {
    struct Case {
        std::wstring text, part;
        bool found;
    };
    const Case cases[] = {
        {L"ABCXYZ", L"abcxyz", true}, {L"АБВЭЮЯ", L"абвэюя", true},
        {L"ЁЇЎЂ", L"ёїўђ", true},     {L"ÉÀÞ", L"éàþ", true},
        {L"ΣΩ", L"σω", true},         {L"ҐӁ", L"ґӂ", true},
        {L"×", L"÷", false},  // the multiplication sign is no letter
        {L"[", L"{", false},          {L"@", L"`", false},
        {L"ab", L"ac", false},        {L"", L"", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(containsIgnoringCase(c.text, c.part), c.found) << toUtf8(c.text) << " / " << toUtf8(c.part);
        // The same pair the other way round, as folding must not depend on which side holds the
        // capital.
        EXPECT_EQ(containsIgnoringCase(c.part, c.text), c.found) << toUtf8(c.part) << " / " << toUtf8(c.text);
    }
}

// In the result an end of 0 stands for no end, so a typed 0 has to be refused there, while a start
// of 0 is fine. A given end must be greater than the start: 10 to 10 is refused. Both values must
// fit a signed 32-bit number, and the whole text must be plain ASCII digits; leading zeros are
// accepted, so "007" is 7.
TEST(GalleryRange, EmptyEndMeansTheEndAndEveryRefusalIsTheSame) {
    struct Case {
        std::wstring from, to;
        std::optional<GalleryRange> expected;
    };
    const Case cases[] = {
        {L"", L"", GalleryRange{0, 0}},
        {L"30", L"", GalleryRange{30, 0}},
        {L"", L"5", GalleryRange{0, 5}},
        {L"10", L"25", GalleryRange{10, 25}},
        {L"007", L"010", GalleryRange{7, 10}},
        {L"0", L"", GalleryRange{0, 0}},
        {L"2147483646", L"2147483647", GalleryRange{2147483646, 2147483647}},
        {L"2147483647", L"", GalleryRange{2147483647, 0}},
        {L"30", L"10", std::nullopt},
        {L"10", L"10", std::nullopt},
        {L"", L"0", std::nullopt},  // a typed 0 is no end
        {L"0", L"0", std::nullopt},
        {L"2147483648", L"", std::nullopt},
        {L"", L"2147483648", std::nullopt},
        {L"1", L"4294967297", std::nullopt},  // wraps to 1 in 32 bits
        {L"99999999999999999999999999", L"", std::nullopt},
        {L"-1", L"", std::nullopt},
        {L"+1", L"", std::nullopt},
        {L" 1", L"", std::nullopt},
        {L"1 ", L"", std::nullopt},
        {L"1e3", L"", std::nullopt},
        {L"", L"１２", std::nullopt},  // full-width digits
        {L"", L"x", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(galleryRange(c.from, c.to), c.expected) << toUtf8(c.from) << " … " << toUtf8(c.to);
}

TEST(GalleryTexts, StatusLineItemLinesAndItemHeight) {
    EXPECT_EQ(galleryStatusText(0), L"Нет записей по этому запросу");
    EXPECT_EQ(galleryStatusText(1), L"Найдено видео  ·  1");
    EXPECT_EQ(galleryStatusText(1234), L"Найдено видео  ·  1234");
    EXPECT_EQ(galleryOrderLine(recordings[0]), L"Заказ A-177");
    EXPECT_EQ(galleryOrderLine(recordings[1]), L"Без номера");
    // The folder holds both a marker and a dot, yet the line must come from the file name alone.
    EXPECT_EQ(galleryOrderLine(L"C:\\2025-03-14 — Заказ 77.x\\Sorvinta 2025-03-14 08-00-00.avi"),
              L"Без номера");
    // Halves away from zero, as every scaled size.
    EXPECT_EQ(galleryItemHeight(1.0f), 70);
    // 70 × 1.25 is 87.5 and gives 88; 70 × 0.75 is 52.5 and gives 53. The second case tells this
    // rounding from rounding halves to even, which would give 52.
    EXPECT_EQ(galleryItemHeight(1.25f), 88);
    EXPECT_EQ(galleryItemHeight(0.75f), 53);
}

// An AVI's first bytes as our writer lays them out: its header, then chunks padded to even sizes.
class AviBytes {
public:
    explicit AviBytes(bool sound) : bytes_(vexa::buildAviHeader(320, 180, 15, sound).bytes) {}
    // Returns the offset of the chunk's id. The payload starts 8 bytes later, after the id and the
    // size, hence the "first + 8" in the tests. The size field leaves out the padding: a payload
    // of 1001 bytes is recorded as 1001 but takes 1010 bytes with head and pad.
    size_t chunk(const char id[4], const std::vector<uint8_t>& payload) {
        const size_t at = bytes_.size();
        bytes_.insert(bytes_.end(), id, id + 4);
        uint8_t size[4];
        vexa::putLe32(size, uint32_t(payload.size()));
        bytes_.insert(bytes_.end(), size, size + 4);
        bytes_.insert(bytes_.end(), payload.begin(), payload.end());
        if (payload.size() % 2) bytes_.push_back(0);
        return at;
    }
    // Lets a test overwrite a size field in place. A pointer taken from here must not be kept
    // across another chunk() call, since growth may move the bytes.
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Carries just the JPEG start mark FF D8 and end mark FF D9 around filler, so it can be located
// but not decoded. The size must be at least 4 for the two marks not to overlap.
std::vector<uint8_t> jpegLike(size_t size) {
    std::vector<uint8_t> bytes(size, 0x5A);
    bytes[0] = 0xFF;
    bytes[1] = 0xD8;
    bytes[size - 2] = 0xFF;
    bytes[size - 1] = 0xD9;
    return bytes;
}

// The head as the gallery reads it, in an allocation that ends where the bytes end.
std::optional<FrameSpan> findIn(const std::vector<uint8_t>& file, size_t fileSize, size_t readLimit = 4096) {
    // fileSize shortens the head for a cut copy, but it may also exceed the bytes at hand; the
    // smallest of the three keeps the copy inside the source.
    const size_t n = std::min({file.size(), fileSize, readLimit});
    auto head = std::make_unique<uint8_t[]>(n);
    // An empty vector may give a null pointer, which memcpy must not receive even for zero bytes.
    if (n) std::memcpy(head.get(), file.data(), n);
    return firstMjpegFrame(std::span<const uint8_t>(head.get(), n), fileSize);
}

TEST(GalleryFirstFrame, FindsTheFirstPictureOfOurAviAfterItsHeaderAndSound) {
    for (const bool sound : {false, true}) {
        AviBytes avi(sound);
        if (sound) avi.chunk("01wb", std::vector<uint8_t>(400, 0));
        // An odd size, so a span that counted the pad byte would be caught.
        const size_t first = avi.chunk("00dc", jpegLike(1001));
        avi.chunk("00dc", jpegLike(600));
        const auto frame = findIn(avi.bytes(), avi.bytes().size());
        ASSERT_TRUE(frame) << "sound " << sound;
        EXPECT_EQ(*frame, (FrameSpan{first + 8, 1001})) << "sound " << sound;
    }
}

TEST(GalleryFirstFrame, ACutCopyGivesThePictureOnlyWhenItIsWhole) {
    AviBytes avi(true);
    const size_t first = avi.chunk("00dc", jpegLike(777));
    const size_t end = first + 8 + 777;
    // Each length from nothing to the whole file is tried. The payload of 777 bytes is followed by
    // one pad byte, so a cut at "end" loses only the padding and must still give the picture.
    for (size_t cut = 0; cut <= avi.bytes().size(); ++cut) {
        const auto frame = findIn(avi.bytes(), cut);
        const std::optional<FrameSpan> expected =
            cut >= end ? std::optional(FrameSpan{first + 8, 777}) : std::nullopt;
        EXPECT_EQ(frame, expected) << "cut at " << cut;
    }
}

// A size from 1 byte to 4 MiB inclusive is accepted. The large sizes check that offsets are added
// in more than 32 bits: 0xFFFFFFFF + 8 would wrap to 7 and look as if it fitted.
TEST(GalleryFirstFrame, CorruptChunksGiveNone) {
    struct Case {
        const char* what;
        uint32_t size;
        bool found;
    };
    const Case cases[] = {
        {"size 0", 0, false},
        {"one byte", 1, true},
        {"4 MiB", 4 * 1024 * 1024, true},
        {"4 MiB and one byte", 4 * 1024 * 1024 + 1, false},
        {"size that wraps an offset", 0xFFFFFFFF, false},
        {"size that wraps with the offset", 0xFFFFFFFF - 100, false},
    };
    for (const auto& c : cases) {
        AviBytes avi(false);
        const size_t first = avi.chunk("00dc", jpegLike(16));
        // The size field follows the four bytes of the id. Only the claim changes; the payload
        // stays 16 bytes.
        vexa::putLe32(avi.bytes().data() + first + 4, c.size);
        // As if the file held every byte the size claims.
        const auto frame =
            findIn(avi.bytes(), std::max<uint64_t>(avi.bytes().size(), first + 8 + uint64_t(c.size)));
        EXPECT_EQ(frame.has_value(), c.found) << c.what;
        if (frame) {
            EXPECT_EQ(*frame, (FrameSpan{first + 8, c.size})) << c.what;
        }
    }

    // Not a JPEG start: the search goes on to the next video chunk.
    AviBytes avi(false);
    std::vector<uint8_t> notJpeg = jpegLike(20);
    // The first byte still fits a JPEG start and the second does not, so both have to be compared.
    notJpeg[1] = 0xD9;
    avi.chunk("00dc", notJpeg);
    avi.chunk("01wb", std::vector<uint8_t>(10, 0xD8));
    const size_t second = avi.chunk("00dc", jpegLike(30));
    EXPECT_EQ(findIn(avi.bytes(), avi.bytes().size()), (FrameSpan{second + 8, 30}));

    // The first match decides, even when its size is refused.
    AviBytes refused(false);
    const size_t bad = refused.chunk("00dc", jpegLike(20));
    vexa::putLe32(refused.bytes().data() + bad + 4, 0);
    refused.chunk("00dc", jpegLike(30));
    EXPECT_FALSE(findIn(refused.bytes(), refused.bytes().size()));

    const std::vector<uint8_t> garbage(4096, 0xFF);
    EXPECT_FALSE(findIn(garbage, garbage.size()));
    EXPECT_FALSE(findIn({}, 0));
}

// The head is ten bytes: id, size and the two JPEG start bytes. At 4085 it ends at 4094 and is
// found; at 4086 it ends at 4095, the last byte read, and is not. In the found case the picture
// runs on past byte 4096, so its end is judged by the file size and not by what was read.
TEST(GalleryFirstFrame, OnlyTheFirst4096BytesAreSearched) {
    // A chunk head's ten bytes must start at least eleven before the end of what was read.
    for (const size_t start : {4096u - 11, 4096u - 10, 4096u}) {
        std::vector<uint8_t> file(start, 0);
        const std::vector<uint8_t> picture = jpegLike(64);
        file.insert(file.end(), {'0', '0', 'd', 'c', 64, 0, 0, 0});
        file.insert(file.end(), picture.begin(), picture.end());
        const auto frame = findIn(file, file.size());
        EXPECT_EQ(frame.has_value(), start == 4096 - 11) << "chunk at " << start;
        // The search never looks past the first 4096 bytes, however many it is given.
        EXPECT_EQ(findIn(file, file.size(), file.size()).has_value(), start == 4096 - 11)
            << "chunk at " << start;
    }
}

}  // namespace
}  // namespace library
