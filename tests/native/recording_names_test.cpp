#include "recorder/recording_names.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

const LocalStamp evening{2025, 3, 14, 21, 7, 33};

TEST(RecordingNames, DayFolderAndStem) {
    struct Case {
        std::wstring saveFolder, dayFolder;
    };
    const Case cases[] = {
        {L"D:\\Видео", L"D:\\Видео\\2025-03-14"},
        {L"D:\\", L"D:\\2025-03-14"},  // a drive root keeps its single backslash
        {L"C:\\Users\\Аня\\Videos\\Sorvinta\\", L"C:\\Users\\Аня\\Videos\\Sorvinta\\2025-03-14"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dayFolderPath(c.saveFolder, evening), c.dayFolder);
        EXPECT_EQ(recordingStem(c.dayFolder, evening), c.dayFolder + L"\\Sorvinta 2025-03-14 21-07-33");
    }
    // Every field is zero-padded, so names sort by time.
    const LocalStamp newYear{2026, 1, 2, 0, 5, 9};
    EXPECT_EQ(dateText(newYear), L"2026-01-02");
    EXPECT_EQ(recordingStem(L"D:\\2026-01-02", newYear), L"D:\\2026-01-02\\Sorvinta 2026-01-02 00-05-09");
}

TEST(RecordingNames, CollisionCandidatesRunFromTwoToAThousand) {
    const std::wstring stem = L"D:\\Видео\\2025-03-14\\Sorvinta 2025-03-14 21-07-33";
    EXPECT_EQ(candidateName(stem, 0), stem);
    EXPECT_EQ(candidateName(stem, 1), stem + L" (2)");
    EXPECT_EQ(candidateName(stem, 9), stem + L" (10)");
    EXPECT_EQ(candidateName(stem, 999), stem + L" (1000)");
}

TEST(RecordingNames, ReserveAndFinalNamesFollowThePartialName) {
    const std::wstring stem = L"D:\\Видео\\2025-03-14\\Sorvinta 2025-03-14 21-07-33 (2)";
    const std::wstring partial = stem + L".partial.mp4";
    EXPECT_EQ(reserveBase(partial), stem);
    EXPECT_EQ(finalMp4Path(partial), stem + L".mp4");
    EXPECT_EQ(reservePath(stem, 0), stem + L" \u2014 резерв.avi");
    EXPECT_EQ(reservePath(stem, 1), stem + L" \u2014 резерв 2.avi");
    EXPECT_EQ(reservePath(stem, 2), stem + L" \u2014 резерв 3.avi");
    EXPECT_EQ(reservePath(stem, 11), stem + L" \u2014 резерв 12.avi");
    // The base simply drops the last 12 characters; a path shorter than that stays whole.
    EXPECT_EQ(reserveBase(L"a.mp4"), L"a.mp4");
    EXPECT_EQ(reserveBase(L".partial.mp4"), L"");
}

}  // namespace
}  // namespace vexa
