#include "library/catalogue.h"

#include "common/handle.h"
#include "tests/common/utf8.h"
#include "tests/win/host_shell.h"
#include "tests/win/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The lists read back from a real folder tree, through the system's own directory listings.
namespace library {
namespace {

FILETIME fileTimeOf(uint64_t ticks) {
    return {DWORD(ticks), DWORD(ticks >> 32)};
}
uint64_t ticksOf(FILETIME time) {
    return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// A local wall-clock moment as the UTC FILETIME the file system keeps.
uint64_t localMoment(SYSTEMTIME local) {
    FILETIME localTime, utc;
    EXPECT_TRUE(SystemTimeToFileTime(&local, &localTime));
    EXPECT_TRUE(LocalFileTimeToFileTime(&localTime, &utc));
    return ticksOf(utc);
}
uint64_t localMoment(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
    SYSTEMTIME local{};
    local.wYear = year;
    local.wMonth = month;
    local.wDay = day;
    local.wHour = hour;
    local.wMinute = minute;
    local.wSecond = second;
    return localMoment(local);
}

// A file of `size` bytes (never written: the catalogue reads only directory entries).
void makeFile(const std::wstring& path, uint64_t size, uint64_t lastWrite, uint64_t creation = 0) {
    vexa::UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(file) << vexa::toUtf8(path);
    LARGE_INTEGER end;
    end.QuadPart = LONGLONG(size);
    ASSERT_TRUE(SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(file.get()));
    const FILETIME written = fileTimeOf(lastWrite), created = fileTimeOf(creation ? creation : lastWrite);
    ASSERT_TRUE(SetFileTime(file.get(), &created, nullptr, &written));
}

void makeFolder(const std::wstring& path) {
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
}

std::vector<std::wstring> recentPaths() {
    std::vector<std::wstring> paths;
    for (const auto& entry : recentRecordings)
        paths.push_back(entry.path);
    return paths;
}

std::string listed(const std::vector<std::wstring>& paths) {
    std::string text;
    for (const auto& path : paths)
        text += vexa::toUtf8(path) + "\n";
    return text;
}

// Recordings in the root, in day folders and in folders that only look like them, plus files
// that must stay out; the newest times belong to the files that must stay out of both lists.
struct Tree {
    vexa::TempFolder root;
    uint64_t day(int d) const { return localMoment(2025, 11, WORD(d), 9, 5, 33); }

    std::wstring rootOld = root.file(L"Sorvinta 2025-03-20 10-00-00.mp4");
    std::wstring reserve = root.file(L"2025-03-14\\Векса 2025-03-14 09-05-33 — резерв.avi");
    std::wstring upperCase = root.file(L"2025-03-14\\Sorvinta 2025-03-14 09-05-33 — Заказ 4471-B.MP4");
    std::wstring farDay = root.file(L"9999-99-99\\Sorvinta 9999-99-99 00-00-00.mp4");
    std::wstring exported = root.file(L"9999-99-99\\Sorvinta 9999-99-99 00-00-00 — Telegram.export.mp4");
    std::wstring lowerCase = root.file(L"sorvinta 2025-03-13 08-00-00.mp4");

    Tree() {
        makeFolder(root.file(L"2025-03-14"));
        makeFolder(root.file(L"9999-99-99"));
        makeFolder(root.file(L"2025-3-14"));
        makeFolder(root.file(L"2025-03-14a"));
        makeFolder(root.file(L"2025-03-14\\2025-03-15"));

        makeFile(rootOld, 2000, day(1));
        makeFile(farDay, 5000, day(2));
        makeFile(reserve, 1025, day(3));
        makeFile(upperCase, 3 << 20, day(4));
        makeFile(exported, 5000, day(5));
        SYSTEMTIME today;
        GetLocalTime(&today);
        today.wHour = 0;
        today.wMinute = 0;
        today.wSecond = 7;
        today.wMilliseconds = 0;
        makeFile(lowerCase, (uint64_t(1) << 30), localMoment(today));

        const uint64_t newest = localMoment(2026, 12, 1, 12, 0, 0);
        makeFile(root.file(L"Sorvinta 2025-03-21 10-00-00.mp4"), 1024, newest);
        makeFile(root.file(L"Sorvinta 2025-03-21 10-00-01.partial.mp4"), 5000, newest);
        makeFile(root.file(L"Sorvinta 2025-03-21 10-00-02.mkv"), 5000, newest);
        makeFile(root.file(L"Clip 2025-03-21 10-00-03.mp4"), 5000, newest);
        makeFile(root.file(L"2025-3-14\\Sorvinta 2025-03-14 10-00-00.mp4"), 5000, newest);
        makeFile(root.file(L"2025-03-14a\\Sorvinta 2025-03-14 10-00-00.mp4"), 5000, newest);
        makeFile(root.file(L"2025-03-14\\2025-03-15\\Sorvinta 2025-03-15 10-00-00.mp4"), 5000, newest);
        makeFolder(root.file(L"Sorvinta 2025-03-21 10-00-04.mp4"));
    }
};

TEST(LibraryCatalogue, RecentListHoldsTheFourNewestOfRootAndDayFoldersWithTheirTexts) {
    const Tree tree;
    rebuildRecentList(tree.root.path(), std::nullopt);
    ASSERT_EQ(recentPaths(),
              (std::vector<std::wstring>{tree.lowerCase, tree.exported, tree.upperCase, tree.reserve}))
        << listed(recentPaths());

    EXPECT_EQ(recentRecordings[0].whenText, L"Сегодня   00:00:07");
    EXPECT_EQ(recentRecordings[0].sizeText, L"1.0 ГБ");
    EXPECT_EQ(recentRecordings[1].whenText, L"05.11.2025   09:05:33");
    EXPECT_EQ(recentRecordings[2].orderNumber, L"4471-B");
    EXPECT_EQ(recentRecordings[2].sizeText, L"3.0 МБ");
    EXPECT_EQ(recentRecordings[3].whenText, L"Резерв   09:05:33");
    EXPECT_EQ(recentRecordings[3].sizeText, L"0.0 МБ");
    EXPECT_EQ(recentRecordings[3].orderNumber, L"");
    EXPECT_EQ(recentRecordings[3].lastWrite, tree.day(3));

    // A rebuild starts over rather than adding to what is there.
    ASSERT_TRUE(DeleteFileW(tree.lowerCase.c_str()));
    rebuildRecentList(tree.root.path() + L"\\", std::nullopt);
    EXPECT_EQ(recentPaths(),
              (std::vector<std::wstring>{tree.exported, tree.upperCase, tree.reserve, tree.farDay}))
        << listed(recentPaths());
}

TEST(LibraryCatalogue, GalleryTakesExactNamesOnlyAndPutsTheNewestNameFirstWhateverThePrefix) {
    const Tree tree;
    galleryFiles.clear();
    collectRecordings(tree.root.path(), true);
    sortGalleryFiles();
    // Left out here but in the recent list: the upper-case extension, the export, the prefix in
    // lower case.
    EXPECT_EQ(galleryFiles, (std::vector<std::wstring>{tree.farDay, tree.rootOld, tree.reserve}))
        << listed(galleryFiles);

    galleryFiles.clear();
    collectRecordings(tree.root.path(), false);
    EXPECT_EQ(galleryFiles, std::vector<std::wstring>{tree.rootOld});
    galleryFiles.clear();
    collectRecordings(tree.root.file(L"missing"), true);
    EXPECT_TRUE(galleryFiles.empty());
}

TEST(LibraryCatalogue, GalleryOrderIgnoresCase) {
    // Code-unit order would put "a" above "B".
    EXPECT_TRUE(nameTailGreater(L"C:\\v\\Sorvinta 2025-03-14 B.mp4", L"D:\\Векса 2025-03-14 a.mp4"));
    EXPECT_FALSE(nameTailGreater(L"D:\\Векса 2025-03-14 a.mp4", L"C:\\v\\Sorvinta 2025-03-14 B.mp4"));
    EXPECT_FALSE(nameTailGreater(L"C:\\Sorvinta 2025-03-14 A.mp4", L"C:\\Векса 2025-03-14 a.mp4"));
    EXPECT_TRUE(nameTailGreater(L"C:\\b.mp4", L"C:\\x y\\Sorvinta a.mp4"));  // no space: the whole name
}

TEST(LibraryCatalogue, RecordingUnderWayHidesFilesCreatedOrWrittenSinceItsStart) {
    vexa::TempFolder root;
    FILETIME nowTime;
    GetSystemTimeAsFileTime(&nowTime);
    const uint64_t start = ticksOf(nowTime), second = 10'000'000;
    const std::wstring before = root.file(L"Sorvinta 2025-03-14 09-00-00.mp4");
    const std::wstring writing = root.file(L"Sorvinta 2025-03-14 10-00-00.mp4");
    const std::wstring reopened = root.file(L"Sorvinta 2025-03-14 08-00-00.avi");
    makeFile(before, 5000, start - second, start - 2 * second);
    makeFile(writing, 5000, start + 2 * second, start + second);
    makeFile(reopened, 5000, start, start - 3600 * second);

    rebuildRecentList(root.path(), fileTimeOf(start));
    EXPECT_EQ(recentPaths(), std::vector<std::wstring>{before}) << listed(recentPaths());
    rebuildRecentList(root.path(), std::nullopt);
    EXPECT_EQ(recentPaths(), (std::vector<std::wstring>{writing, reopened, before})) << listed(recentPaths());
}

TEST(LibraryCatalogue, NoFolderAnEmptyOneOrAMissingOneGiveAnEmptyList) {
    vexa::TempFolder root;
    makeFile(root.file(L"Sorvinta 2025-03-14 09-00-00.mp4"), 5000, localMoment(2025, 3, 14, 9, 0, 0));
    rebuildRecentList(root.path(), std::nullopt);
    ASSERT_EQ(recentRecordings.size(), 1u);
    rebuildRecentList(L"", std::nullopt);
    EXPECT_TRUE(recentRecordings.empty());

    vexa::TempFolder empty;
    rebuildRecentList(empty.path(), std::nullopt);
    EXPECT_TRUE(recentRecordings.empty());
    rebuildRecentList(empty.file(L"gone"), std::nullopt);
    EXPECT_TRUE(recentRecordings.empty());
}

TEST(LibraryCatalogue, DayFolderThatIsALinkIsNeverEntered) {
    if (!vexa::underWine()) GTEST_SKIP() << "the link is made by the host's shell";
    vexa::TempFolder root, elsewhere;
    const std::wstring inside = root.file(L"Sorvinta 2025-03-14 09-00-00.mp4");
    makeFile(inside, 5000, localMoment(2025, 3, 14, 9, 0, 0));
    makeFile(elsewhere.file(L"Sorvinta 2025-05-05 09-00-00.mp4"), 5000, localMoment(2025, 5, 5, 9, 0, 0));
    const std::wstring link = root.file(L"2025-05-05");
    const std::string unixLink = vexa::unixPathOf(link);
    ASSERT_EQ(vexa::runHostShell("ln -s '" + vexa::unixPathOf(elsewhere.path()) + "' '" + unixLink + "'",
                                 elsewhere.file(L"status")),
              0);
    // Removed by the host too: deleting through the link would empty the other folder.
    vexa::ScopeExit unlink([&] { vexa::runHostShell("rm '" + unixLink + "'", elsewhere.file(L"status")); });
    const DWORD attributes = GetFileAttributesW(link.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
    ASSERT_TRUE(attributes & FILE_ATTRIBUTE_REPARSE_POINT);

    rebuildRecentList(root.path(), std::nullopt);
    EXPECT_EQ(recentPaths(), std::vector<std::wstring>{inside}) << listed(recentPaths());
    galleryFiles.clear();
    collectRecordings(root.path(), true);
    EXPECT_EQ(galleryFiles, std::vector<std::wstring>{inside}) << listed(galleryFiles);
}

}  // namespace
}  // namespace library
