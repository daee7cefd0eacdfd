/*
 * Checks the rules that turn found files into a library listing, with names, sizes and times built
 * in memory and no file touched. The name tests take a path apart into order number, date and
 * prefix, the rule tests decide which files are listed, and the text tests word a time and a size
 * for display. The order tests build the newest-first list insertion by insertion, and the final
 * one fills a row from a candidate through the name and text rules together.
 */
#include "library/catalogue_rules.h"

#include "tests/common/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace library {
namespace {

using vexa::toUtf8;

// The folder is left out, and the number is what lies between the end of the first marker and the
// last dot. In "— Заказ 12.5.mp4" the dot inside the number is not the last one, so 12.5 comes
// back whole. If the last dot precedes the marker there is no such range, and the result is empty.
TEST(LibraryNames, OrderNumberRunsFromTheMarkerToTheLastDotOfTheFileName) {
    struct Case {
        std::wstring path, expected;
    };
    const Case cases[] = {
        {L"C:\\Видео\\2025-03-14\\Sorvinta 2025-03-14 09-05-33 — Заказ 4471-B.mp4", L"4471-B"},
        {L"Sorvinta 2025-03-14 09-05-33 — Заказ 12.5.mp4", L"12.5"},  // only the last dot ends it
        {L"Sorvinta 2025-03-14 09-05-33 — Заказ 77", L""},            // marker, no dot
        {L"Sorvinta 2025-03-14 09-05-33.v2 — Заказ 77", L""},         // marker after the last dot
        {L"Sorvinta 2025-03-14 09-05-33 — Заказ .mp4", L""},          // marker ends at the dot
        {L"Sorvinta 2025-03-14 09-05-33.mp4", L""},
        {L"Sorvinta 2025-03-14 09-05-33 - Заказ 5.mp4", L""},                       // hyphen, not em dash
        {L"Sorvinta 2025-03-14 — резерв — Заказ 5 — Заказ 6.avi", L"5 — Заказ 6"},  // first marker
        {L"C:\\Заказы — Заказ 9.x\\Sorvinta 2025-03-14 09-05-33.mp4", L""},         // marker in a folder
    };
    for (const auto& c : cases)
        EXPECT_EQ(orderNumberOf(c.path), c.expected) << toUtf8(c.path);
}

// The ten characters after the space must have the shape of a date. For "2024-1-31 23-59-59" they
// are "2024-1-31 ", with a hyphen where a month digit belongs, so the result is empty. Nothing
// needs to follow the ten.
TEST(LibraryNames, RecordingDateNeedsThePrefixAndTenDateCharactersAfterTheFirstSpace) {
    struct Case {
        std::wstring path, expected;
    };
    const Case cases[] = {
        {L"Векса 2024-12-31 23-59-59.avi", L"2024-12-31"},
        {L"D:\\rec\\Sorvinta 2025-03-14 09-05-33 — Заказ 1.mp4", L"2025-03-14"},
        {L"Sorvinta 2025-03-14", L"2025-03-14"},
        {L"Clip 2024-12-31.mp4", L""},
        {L"sorvinta 2024-12-31 23-59-59.mp4", L""},  // prefix is case-sensitive
        {L"Sorvinta 2024-1-31 23-59-59.mp4", L""},
        {L"Sorvinta 2025-03", L""},                   // fewer than ten characters
        {L"C:\\Sorvinta 2025-03-14\\Clip.mp4", L""},  // the folder's name is not the file's
    };
    for (const auto& c : cases)
        EXPECT_EQ(recordingDateOf(c.path), c.expected) << toUtf8(c.path);
}

// Length, hyphens and ASCII digits are checked, not the calendar, so 9999-99-99 passes. The
// full-width ２ is a digit in Unicode and still has to be refused.
TEST(LibraryNames, DayFoldersArePatternOnlyAndPrefixesExact) {
    struct Case {
        std::wstring name;
        bool day;
    };
    const Case days[] = {
        {L"2025-03-14", true},   {L"9999-99-99", true},  {L"2025-3-14", false},
        {L"2025-03-14a", false}, {L"2025_03-14", false}, {L"２025-03-14", false},  // full-width digit
        {L".", false},           {L"..", false},         {L"", false},
    };
    for (const auto& c : days)
        EXPECT_EQ(isDayFolderName(c.name), c.day) << toUtf8(c.name);

    EXPECT_TRUE(hasRecordingPrefix(L"Sorvinta 2025"));
    EXPECT_TRUE(hasRecordingPrefix(L"Векса 2025"));
    EXPECT_FALSE(hasRecordingPrefix(L"Sorvinta2025"));
    EXPECT_FALSE(hasRecordingPrefix(L"SORVINTA 2025"));
    EXPECT_FALSE(hasRecordingPrefix(L"векса 2025"));

    EXPECT_EQ(joinPath(L"C:\\Видео", L"a.mp4"), L"C:\\Видео\\a.mp4");
    EXPECT_EQ(joinPath(L"C:\\", L"a.mp4"), L"C:\\a.mp4");
    // The folder "x y" has a space of its own, so cutting the whole path at its first space would
    // return the wrong tail.
    EXPECT_EQ(nameTail(L"C:\\x y\\Векса 2024-12-31 23-59-59.avi"), L"2024-12-31 23-59-59.avi");
    EXPECT_EQ(nameTail(L"C:\\x y\\Clip.mp4"), L"Clip.mp4");
}

// The 64-bit type is needed for the multiples below: 4 * gib is 2^32, which no 32-bit size can
// hold.
constexpr uint64_t gib = uint64_t(1) << 30;

// While a recording runs, a file counts as part of it if its creation or its last write is at or
// after the start. Both times matter: the copied file has an old write time and a new creation
// time, and the file written at the start has an older creation time.
TEST(LibraryRecentRules, SkipsByKindSizeSuffixExtensionAndTheRecordingUnderWay) {
    struct Case {
        // The values are name, folder flag, reparse-point flag, size, creation time and last write
        // time; short rows leave both times at their defaults.
        FoundEntry entry;
        RecordingInProgress recording;
        bool skipped;
        const char* why;
    };
    const uint64_t start = 1'000'000;
    // The two cases at and past 4 GiB need a full 64-bit size. The low 32 bits of 4 * gib are 0
    // and those of 4 * gib + 5 are 5, so a truncated size would hide both files as too small.
    const Case cases[] = {
        {{L"Sorvinta a.mp4", false, false, 1025}, {}, false, "smallest listed size"},
        {{L"Sorvinta a.mp4", false, false, 1024}, {}, true, "a header without frames"},
        {{L"Sorvinta a.mp4", false, false, 0}, {}, true, "empty"},
        {{L"Sorvinta a.mp4", false, false, 4 * gib}, {}, false, "4 GiB: low half is zero"},
        {{L"Sorvinta a.mp4", false, false, 4 * gib + 5}, {}, false, "past 4 GiB: low half small"},
        {{L"Sorvinta a.mp4", true, false, 5000}, {}, true, "a folder matching the pattern"},
        {{L"Sorvinta a.mp4", false, true, 5000}, {}, true, "a reparse point"},
        {{L"Sorvinta a.partial.mp4", false, false, 5000}, {}, true, "still being written"},
        {{L"Sorvinta a.partial.MP4", false, false, 5000}, {}, false, "partial suffix is case-sensitive"},
        {{L"Sorvinta a.MP4", false, false, 5000}, {}, false, "extension is case-insensitive"},
        {{L"Sorvinta a.Avi", false, false, 5000}, {}, false, "avi"},
        {{L"Sorvinta a.export.mp4", false, false, 5000}, {}, false, "exports are listed here"},
        {{L"Sorvinta a.mkv", false, false, 5000}, {}, true, "other extension"},
        {{L"Sorvinta a.mp4.txt", false, false, 5000}, {}, true, "extension is after the last dot"},
        {{L"Sorvinta amp4", false, false, 5000}, {}, true, "no dot"},
        {{L"Sorvinta a.mp4", false, false, 5000, start - 2, start - 1},
         {true, start},
         false,
         "before the start"},
        {{L"Sorvinta a.mp4", false, false, 5000, start - 2, start},
         {true, start},
         true,
         "written at the start"},
        {{L"Sorvinta a.mp4", false, false, 5000, start, start + 9}, {true, start}, true, "created since"},
        {{L"Sorvinta a.mp4", false, false, 5000, start + 1, start - 1},
         {true, start},
         true,
         "copied in since"},
        {{L"Sorvinta a.mp4", false, false, 5000, start, start + 9},
         {false, start},
         false,
         "idle: times ignored"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(skippedFromRecent(c.entry, c.recording), c.skipped) << c.why;
}

// The gallery is stricter about names than the recent list: .MP4 and .export.mp4 are left out
// here, while skippedFromRecent lets both through. The smallest listed size, 1025 bytes, is the
// same in both.
TEST(LibraryGalleryRules, SuffixesAndPrefixAreCaseSensitiveAndExportsLeftOut) {
    struct Case {
        FoundEntry entry;
        bool listed;
    };
    const Case cases[] = {
        {{L"Sorvinta 2025-03-14 09-05-33.mp4", false, false, 1025}, true},
        {{L"Векса 2025-03-14 09-05-33.avi", false, false, 1025}, true},
        {{L"Sorvinta 2025-03-14 09-05-33.mp4", false, false, 1024}, false},
        {{L"Sorvinta 2025-03-14 09-05-33.mp4", false, false, 5 * gib}, true},
        {{L"Sorvinta 2025-03-14 09-05-33.MP4", false, false, 5000}, false},
        {{L"sorvinta 2025-03-14 09-05-33.mp4", false, false, 5000}, false},
        {{L"Sorvinta 2025-03-14 09-05-33.partial.mp4", false, false, 5000}, false},
        {{L"Sorvinta 2025-03-14 09-05-33 — Telegram.export.mp4", false, false, 5000}, false},
        {{L"Sorvinta 2025-03-14 09-05-33 — Telegram.mp4", false, false, 5000}, true},
        {{L"Sorvinta 2025-03-14.mp4", true, false, 0}, false},
        {{L"Sorvinta 2025-03-14.mp4", false, true, 5000}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isGalleryRecording(c.entry), c.listed) << toUtf8(c.entry.name);
}

// Date and clock come from the write time, not the name, so "Sorvinta x.mp4" gets a date too.
// Reserve wins over today, as the marked file written on 2025-11-03 shows. The reserve marker must
// stand before the order marker, with its spaces complete.
TEST(LibraryRecentTexts, DateLineSaysTodayTheDateOrReserve) {
    const CalendarTime now{2025, 11, 3, 18, 0, 0};
    struct Case {
        std::wstring name;
        CalendarTime written;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"Sorvinta 2025-11-03 09-05-33.mp4", {2025, 11, 3, 9, 5, 33}, L"Сегодня   09:05:33"},
        {L"Sorvinta 2025-11-02 09-05-33.mp4", {2025, 11, 2, 9, 5, 33}, L"02.11.2025   09:05:33"},
        {L"Sorvinta x.mp4", {2024, 11, 3, 0, 0, 0}, L"03.11.2024   00:00:00"},  // same day, other year
        {L"Sorvinta x.mp4", {2025, 10, 3, 23, 59, 59}, L"03.10.2025   23:59:59"},
        {L"Sorvinta 2025-11-02 09-05-33 — резерв.mp4", {2025, 11, 2, 9, 5, 33}, L"Резерв   09:05:33"},
        {L"Sorvinta 2025-11-03 — резерв — Заказ 7.mp4", {2025, 11, 3, 9, 5, 33}, L"Резерв   09:05:33"},
        // The user's order number may say anything; it does not make a reserve file.
        {L"Sorvinta 2025-11-02 — Заказ 7 — резерв.mp4", {2025, 11, 2, 9, 5, 33}, L"02.11.2025   09:05:33"},
        {L"Sorvinta 2025-11-02 —резерв.mp4", {2025, 11, 2, 9, 5, 33}, L"02.11.2025   09:05:33"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(whenText(c.name, c.written, now), c.expected) << toUtf8(c.name);
}

// The unit is chosen from the exact byte count before rounding, which is why gib - 1 prints as
// 1024.0 МБ. In the second case 210'000 / 1'048'576 is 0.2003, hence 734.2. Nothing larger than
// the gigabyte is used.
TEST(LibraryRecentTexts, SizeInMegabytesUntilAGigabyteOneDecimalWithADot) {
    struct Case {
        uint64_t bytes;
        std::wstring expected;
    };
    const Case cases[] = {
        {1025, L"0.0 МБ"},       {(uint64_t(1) << 20) * 734 + 210'000, L"734.2 МБ"},
        {gib - 1, L"1024.0 МБ"},  // rounds up in print, still under a gigabyte
        {gib, L"1.0 ГБ"},        {gib * 14 / 10, L"1.4 ГБ"},
        {4 * gib, L"4.0 ГБ"},    {uint64_t(5000) * gib, L"5000.0 ГБ"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sizeText(c.bytes), c.expected) << c.bytes;
}

RecentEntry row(std::wstring path, uint64_t lastWrite) {
    RecentEntry entry;
    entry.path = std::move(path);
    entry.lastWrite = lastWrite;
    return entry;
}

std::vector<std::wstring> paths(const std::vector<RecentEntry>& list) {
    std::vector<std::wstring> result;
    for (const auto& entry : list)
        result.push_back(entry.path);
    return result;
}

TEST(LibraryRecentOrder, KeepsTheFourNewestWhateverTheInsertionOrder) {
    const std::vector<RecentEntry> found = {
        row(L"a", 10), row(L"b", 60), row(L"c", 30), row(L"d", 50), row(L"e", 20), row(L"f", 40),
    };
    // The indices start sorted, so next_permutation runs through all 720 orders before it returns
    // false. Times 20 and 10 must drop out even when they were inserted first.
    std::vector<size_t> order = {0, 1, 2, 3, 4, 5};
    do {
        std::vector<RecentEntry> list;
        for (size_t i : order)
            insertRecent(list, found[i]);
        ASSERT_EQ(paths(list), (std::vector<std::wstring>{L"b", L"d", L"f", L"c"}));
    } while (std::next_permutation(order.begin(), order.end()));
}

// Five entries share time 7 and four places exist, so the smallest path, Sorvinta 0, falls out.
// Sorvinta 9 loses although its path is greater, because its time is 6 and time is compared first.
// The tie rule keeps the result independent of the order of discovery.
TEST(LibraryRecentOrder, EqualTimesPutTheGreaterPathFirstAndTheLongerOnACommonPrefix) {
    const std::vector<RecentEntry> found = {
        row(L"C:\\v\\Sorvinta 1.mp4", 7), row(L"C:\\v\\Sorvinta 1.mp4x", 7), row(L"C:\\v\\Sorvinta 2.mp4", 7),
        row(L"C:\\v\\Sorvinta 0.mp4", 7), row(L"C:\\v\\sorvinta 0.mp4", 7),  // lower case is greater
        row(L"C:\\v\\Sorvinta 9.mp4", 6),
    };
    std::vector<size_t> order = {0, 1, 2, 3, 4, 5};
    do {
        std::vector<RecentEntry> list;
        for (size_t i : order)
            insertRecent(list, found[i]);
        ASSERT_EQ(paths(list),
                  (std::vector<std::wstring>{L"C:\\v\\sorvinta 0.mp4", L"C:\\v\\Sorvinta 2.mp4",
                                             L"C:\\v\\Sorvinta 1.mp4x", L"C:\\v\\Sorvinta 1.mp4"}));
    } while (std::next_permutation(order.begin(), order.end()));
}

RecentCandidate candidate(std::wstring path, uint64_t lastWrite) {
    return {row(std::move(path), lastWrite), 0, {}};
}

// fallsPastLimit answers from time and path alone and must agree with a real insertion. The last
// entry of the full list is m at 50: a file at 49 falls past it, at 50 the path decides (l falls,
// n stays), and at 51 it stays.
TEST(LibraryRecentOrder, ACandidateIsPassedOverExactlyWhenInsertingWouldDropItAtOnce) {
    const std::vector<RecentCandidate> full = {candidate(L"d", 90), candidate(L"c", 80), candidate(L"b", 70),
                                               candidate(L"m", 50)};
    for (uint64_t lastWrite : {49, 50, 51, 95})
        for (const wchar_t* path : {L"l", L"m", L"mm", L"n"}) {
            std::vector<RecentCandidate> list = full;
            RecentCandidate fresh = candidate(path, lastWrite);
            // The four entries already there have size 0, so size 1 finds the new one even when
            // its path and time equal those of m.
            fresh.size = 1;
            insertCandidate(list, fresh);
            ASSERT_EQ(list.size(), recentLimit);
            const bool dropped =
                std::none_of(list.begin(), list.end(), [](const RecentCandidate& c) { return c.size == 1; });
            EXPECT_EQ(fallsPastLimit(full, lastWrite, path), dropped) << lastWrite << " " << toUtf8(path);
        }
    const std::vector<RecentCandidate> three(full.begin(), full.begin() + 3);
    // With a place still free nothing falls out, not even time 0 with an empty path.
    EXPECT_FALSE(fallsPastLimit(three, 0, L""));
}

// The folder's name holds a reserve marker, an order marker and a dot. A search of the whole path
// would meet those first and return a wrong number and the reserve wording.
TEST(LibraryRecentOrder, RowsMadeFromACandidateTakeTheirTextsFromTheFileNameAlone) {
    RecentCandidate found =
        candidate(L"C:\\Заказ — резерв — Заказ 3.x\\Sorvinta 2025-11-02 — Заказ 12.5.mp4", 5);
    found.size = uint64_t(1) << 30;
    found.written = {2025, 11, 2, 9, 5, 33};
    const RecentEntry made = withTexts(found, {2025, 11, 3, 0, 0, 0});
    EXPECT_EQ(made.path, found.entry.path);
    EXPECT_EQ(made.lastWrite, 5u);
    EXPECT_EQ(made.whenText, L"02.11.2025   09:05:33");  // the folder's reserve marker is not the file's
    EXPECT_EQ(made.sizeText, L"1.0 ГБ");
    EXPECT_EQ(made.orderNumber, L"12.5");
}

}  // namespace
}  // namespace library
