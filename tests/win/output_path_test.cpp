#include "recorder/output_path.h"

#include "common/handle.h"
#include "common/wide.h"
#include "recorder/recording_names.h"
#include "tests/common/utf8.h"
#include "tests/win/avi_read.h"
#include "tests/win/failure_of.h"
#include "tests/win/temp_folder.h"

#include <gtest/gtest.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vexa {
namespace {

const std::wstring partial = L".partial.mp4";
const std::wstring reserve = L" \u2014 резерв.avi";

// The path made, or the message thrown.
std::wstring outcomeOf(const std::wstring& saveFolder, bool avi) {
    try {
        return makeOutputPath(saveFolder, avi);
    } catch (const std::wstring& message) {
        return message;
    }
}

uint64_t ticksOf(const SYSTEMTIME& time) {
    FILETIME file{};
    SystemTimeToFileTime(&time, &file);
    return (uint64_t{file.dwHighDateTime} << 32) | file.dwLowDateTime;
}

LocalStamp stampOf(const SYSTEMTIME& time) {
    return {time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond};
}

SYSTEMTIME secondsLater(SYSTEMTIME time, int seconds) {
    time.wMilliseconds = 0;
    const uint64_t ticks = ticksOf(time) + uint64_t(seconds) * 10'000'000;
    const FILETIME file{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME later{};
    FileTimeToSystemTime(&file, &later);
    return later;
}

std::wstring stemAt(const std::wstring& saveFolder, const LocalStamp& stamp) {
    return recordingStem(dayFolderPath(saveFolder, stamp), stamp);
}

void createFile(const std::wstring& path, size_t size = 0) {
    UniqueFile file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file) << "cannot create the fixture file";
    std::vector<uint8_t> bytes(size, 0x5A);
    DWORD written = 0;
    if (size > 0) {
        ASSERT_TRUE(WriteFile(file.get(), bytes.data(), static_cast<DWORD>(size), &written, nullptr));
    }
}

bool isEmptyFile(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) &&
           !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && data.nFileSizeLow == 0 &&
           data.nFileSizeHigh == 0;
}

size_t entriesIn(const std::wstring& folder) {
    size_t count = 0;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") ++count;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return count;
}

struct ClockRun {
    LocalStamp stamp;         // the local time throughout the run
    std::wstring saveFolder;  // made fresh for the run
    std::wstring outcome;
};

uint64_t secondOf(const SYSTEMTIME& time) {
    return ticksOf(time) / 10'000'000;
}

// The names depend on the clock, which may tick in the middle of a run. prepare(saveFolder,
// stamp) makes the fixture for the second `lead` seconds ahead; act(saveFolder) runs once that
// second has come. The run is repeated in a fresh save folder until all of act falls into it.
template <typename Prepare, typename Act>
ClockRun runOnSteadyClock(const TempFolder& temp, int lead, Prepare prepare, Act act) {
    static int runs = 0;
    for (int attempt = 0; attempt < 10; ++attempt) {
        const std::wstring saveFolder = temp.file(L"Видео " + std::to_wstring(++runs));
        if (!CreateDirectoryW(saveFolder.c_str(), nullptr)) break;
        SYSTEMTIME now{};
        GetLocalTime(&now);
        const SYSTEMTIME due = secondsLater(now, lead);
        prepare(saveFolder, stampOf(due));
        for (GetLocalTime(&now); secondOf(now) < secondOf(due); GetLocalTime(&now))
            Sleep(5);
        if (secondOf(now) != secondOf(due)) continue;
        std::wstring outcome = act(saveFolder);
        GetLocalTime(&now);
        if (secondOf(now) == secondOf(due)) return {stampOf(due), saveFolder, std::move(outcome)};
    }
    ADD_FAILURE() << "the clock never held still";
    return {};
}

template <typename Act> ClockRun runOnSteadyClock(const TempFolder& temp, Act act) {
    return runOnSteadyClock(
        temp, 0, [](const std::wstring&, const LocalStamp&) {}, act);
}

TEST(MakeOutputPath, TwoRecordingsInOneSecondGetNumberedEmptyFiles) {
    TempFolder temp;
    std::wstring second;
    const ClockRun run = runOnSteadyClock(temp, [&](const std::wstring& saveFolder) {
        const std::wstring first = outcomeOf(saveFolder, false);
        second = outcomeOf(saveFolder, false);
        return first;
    });
    const std::wstring dayFolder = run.saveFolder + L"\\" + dateText(run.stamp);
    const std::wstring stem = stemAt(run.saveFolder, run.stamp);
    EXPECT_EQ(run.outcome, stem + partial);
    EXPECT_EQ(second, stem + L" (2)" + partial);
    EXPECT_TRUE(isEmptyFile(run.outcome));
    EXPECT_TRUE(isEmptyFile(second));
    EXPECT_EQ(entriesIn(dayFolder), 2u);
}

TEST(MakeOutputPath, SkipsCandidatesWhoseNamesAreTaken) {
    struct Case {
        const char* what;
        bool avi;
        std::vector<std::wstring> taken;  // suffixes after the stem; a trailing "\\" makes a folder
        std::wstring expected;            // suffix after the stem
        bool saveFolderEndsWithBackslash = false;
    };
    const Case cases[] = {
        {"nothing taken", false, {}, partial},
        {"nothing taken, AVI", true, {}, L".avi"},
        {"save folder with a trailing backslash", false, {}, partial, true},
        {"finished MP4 of an earlier run", false, {L".mp4"}, L" (2)" + partial},
        {"only its reserve left", false, {reserve}, L" (2)" + partial},
        {"a folder under the final name", false, {L".mp4\\"}, L" (2)" + partial},
        {"partial file of a running recording", false, {partial}, L" (2)" + partial},
        {"final and numbered reserve", false, {L".mp4", L" (2)" + reserve, L" (3).mp4"}, L" (4)" + partial},
        {"a second reserve does not block", false, {L" \u2014 резерв 2.avi"}, partial},
        {"AVI looks only at its own name", true, {L".mp4", reserve, partial}, L".avi"},
        {"AVI name taken", true, {L".avi", L" (2).mp4"}, L" (2).avi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        const ClockRun run = runOnSteadyClock(
            temp, 0,
            [&](const std::wstring& saveFolder, const LocalStamp& stamp) {
                if (c.taken.empty()) return;
                CreateDirectoryW(dayFolderPath(saveFolder, stamp).c_str(), nullptr);
                for (const std::wstring& suffix : c.taken) {
                    const std::wstring path = stemAt(saveFolder, stamp) + suffix;
                    if (path.back() == L'\\')
                        CreateDirectoryW(path.c_str(), nullptr);
                    else
                        createFile(path);
                }
            },
            [&](const std::wstring& saveFolder) {
                return outcomeOf(c.saveFolderEndsWithBackslash ? saveFolder + L"\\" : saveFolder, c.avi);
            });
        EXPECT_EQ(run.outcome, stemAt(run.saveFolder, run.stamp) + c.expected);
        EXPECT_TRUE(isEmptyFile(run.outcome));
    }
}

TEST(MakeOutputPath, GivesUpAfterAThousandCandidates) {
    struct Case {
        bool avi;
        std::wstring taken;
    };
    // With a thousand names in the folder, Wine takes about a millisecond to find that a name
    // is free, so the MP4 case takes the first name it checks.
    const Case cases[] = {{false, L".mp4"}, {true, L".avi"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.avi ? "AVI" : "MP4");
        TempFolder temp;
        // Making the files takes most of a second: they are made for a second still to come.
        const ClockRun run = runOnSteadyClock(
            temp, 2,
            [&](const std::wstring& saveFolder, const LocalStamp& stamp) {
                CreateDirectoryW(dayFolderPath(saveFolder, stamp).c_str(), nullptr);
                for (int i = 0; i < 1000; ++i)
                    createFile(candidateName(stemAt(saveFolder, stamp), i) + c.taken);
            },
            [&](const std::wstring& saveFolder) { return outcomeOf(saveFolder, c.avi); });
        EXPECT_EQ(run.outcome, L"Не удалось подобрать имя записи.");
        EXPECT_EQ(entriesIn(dayFolderPath(run.saveFolder, run.stamp)), 1000u);
    }
}

TEST(MakeOutputPath, RefusesAPathLongerThan259Characters) {
    TempFolder temp;
    // The day folder and the stem add 40 characters to the save folder, the extension 12.
    const size_t saveLength = 259 - 40 - partial.size();
    const std::wstring base = temp.path() + L"\\";
    ASSERT_LT(base.size() + 2, saveLength);
    // ASCII: a Unix file name holds at most 255 bytes, a Cyrillic letter takes two.
    const std::wstring fitting = base + std::wstring(saveLength - base.size(), L'f');
    const std::wstring tooLong = base + std::wstring(saveLength + 1 - base.size(), L'l');
    ASSERT_TRUE(CreateDirectoryW(fitting.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(tooLong.c_str(), nullptr));

    const ClockRun longRun =
        runOnSteadyClock(temp, [&](const std::wstring&) { return outcomeOf(tooLong, false); });
    EXPECT_EQ(longRun.outcome, L"Слишком длинный путь. Выберите папку ближе к корню диска.");
    EXPECT_EQ(entriesIn(dayFolderPath(tooLong, longRun.stamp)), 0u);  // the day folder stays, empty

    // The same folder still takes the shorter AVI name.
    const std::wstring avi = outcomeOf(tooLong, true);
    EXPECT_EQ(avi.size(), 260u - partial.size() + 4);
    EXPECT_TRUE(isEmptyFile(avi));

    const std::wstring path = outcomeOf(fitting, false);
    ASSERT_EQ(path.size(), 259u);
    EXPECT_TRUE(isEmptyFile(path));
    // Its reserve name is one character longer than the MP4's and no longer fits.
    ReserveAvi reserveAvi;
    reserveAvi.base = reserveBase(path);
    reserveAvi.size = {64, 32};
    EXPECT_EQ(failureOf([&] { openReserveAvi(reserveAvi); }),
              L"Слишком длинный путь. Выберите папку ближе к корню диска.");
    EXPECT_TRUE(reserveAvi.files.empty());
}

TEST(MakeOutputPath, ReportsASaveFolderItCannotCreateIn) {
    TempFolder temp;
    createFile(temp.file(L"файл"));
    wchar_t unusedDrive = 0;
    const DWORD drives = GetLogicalDrives();
    for (wchar_t letter = L'Y'; letter > L'D' && !unusedDrive; --letter)
        if (!(drives & (1u << (letter - L'A')))) unusedDrive = letter;
    ASSERT_NE(unusedDrive, 0);

    const std::wstring folders[] = {
        temp.file(L"файл\\Видео"),                   // under a file
        std::wstring(1, unusedDrive) + L":\\Видео",  // on a drive that does not exist
        temp.file(L"нет\\такой"),                    // the save folder itself is missing
    };
    for (const std::wstring& folder : folders) {
        const ClockRun run =
            runOnSteadyClock(temp, [&](const std::wstring&) { return outcomeOf(folder, false); });
        EXPECT_EQ(run.outcome,
                  L"Не удаётся создать папку за " + dateText(run.stamp) + L". Выберите другую папку.")
            << toUtf8(folder);
    }
}

// Runs a Unix program under Wine, which starts it but hands out no process handle: done(),
// polled for up to 5 s, tells when it has finished. False on Windows or when done() never holds.
template <typename Done>
bool runUnixProgram(const wchar_t* program, const std::wstring& arguments, Done done) {
    if (!GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) return false;
    std::wstring command = std::wstring(program) + L" " + arguments;
    std::vector<wchar_t> commandLine(command.begin(), command.end());
    commandLine.push_back(0);
    // Z: is the Unix root.
    std::wstring windowsImage = std::wstring(L"Z:") + program;
    std::replace(windowsImage.begin(), windowsImage.end(), L'/', L'\\');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(windowsImage.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process))
        return false;
    UniqueHandle thread(process.hThread);
    UniqueHandle handle(process.hProcess);
    for (int i = 0; i < 250; ++i, Sleep(20))
        if (done()) return true;
    return false;
}

std::wstring unixPathOf(const std::wstring& path) {
    using UnixFileName = char*(CDECL*)(const wchar_t*);
    const auto unixFileName = reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* const name = unixFileName ? unixFileName(path.c_str()) : nullptr;
    const std::wstring result = name ? fromUtf8(name) : L"";
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A link to another folder, removed at scope end (before a temporary folder's clean-up could
// walk into it). Windows makes it a junction. Wine cannot, but it shows a Unix symbolic link as
// a reparse point, so there the link is made and removed by the Unix ln and rm.
class DirectoryLink {
public:
    DirectoryLink(const std::wstring& link, const std::wstring& target) : link_(link) {
        if (makeJunction(target)) {
            kind_ = Kind::junction;
        } else if (runUnixProgram(L"/bin/ln",
                                  L"-s \"" + unixPathOf(target) + L"\" \"" + unixPathOf(link) + L"\"",
                                  [&] { return exists(link); })) {
            kind_ = Kind::unixLink;
        }
    }
    DirectoryLink(const DirectoryLink&) = delete;
    DirectoryLink& operator=(const DirectoryLink&) = delete;
    ~DirectoryLink() {
        if (kind_ == Kind::junction) RemoveDirectoryW(link_.c_str());
        if (kind_ == Kind::unixLink)
            runUnixProgram(L"/bin/rm", L"\"" + unixPathOf(link_) + L"\"", [&] { return !exists(link_); });
    }
    bool made() const { return kind_ != Kind::none; }

private:
    enum class Kind { none, junction, unixLink };

    bool makeJunction(const std::wstring& target) {
        if (!CreateDirectoryW(link_.c_str(), nullptr)) return false;
        UniqueFile folder(CreateFileW(link_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        // REPARSE_DATA_BUFFER for a mount point: the NT target, then the name to show.
        const std::wstring substitute = L"\\??\\" + target;
        const size_t substituteBytes = (substitute.size() + 1) * sizeof(wchar_t);
        const size_t printBytes = (target.size() + 1) * sizeof(wchar_t);
        std::vector<uint8_t> buffer(16 + substituteBytes + printBytes);
        const auto put16 = [&](size_t at, size_t value) {
            const uint16_t v = static_cast<uint16_t>(value);
            std::memcpy(buffer.data() + at, &v, 2);
        };
        const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
        std::memcpy(buffer.data(), &tag, 4);
        put16(4, buffer.size() - 8);  // reparse data length
        put16(8, 0);                  // substitute name offset and length
        put16(10, substituteBytes - sizeof(wchar_t));
        put16(12, substituteBytes);  // print name offset and length
        put16(14, printBytes - sizeof(wchar_t));
        std::memcpy(buffer.data() + 16, substitute.c_str(), substituteBytes);
        std::memcpy(buffer.data() + 16 + substituteBytes, target.c_str(), printBytes);
        DWORD returned = 0;
        if (folder && DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, buffer.data(),
                                      static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr))
            return true;
        folder.reset();
        RemoveDirectoryW(link_.c_str());
        return false;
    }

    std::wstring link_;
    Kind kind_ = Kind::none;
};

TEST(MakeOutputPath, RefusesADayFolderThatIsNoFolderOfItsOwn) {
    TempFolder temp;
    const std::wstring elsewhere = temp.file(L"другой диск");
    ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
    std::unique_ptr<DirectoryLink> link;
    for (const bool isLink : {false, true}) {
        SCOPED_TRACE(isLink ? "a junction" : "a file");
        const ClockRun run = runOnSteadyClock(
            temp, 0,
            [&](const std::wstring& saveFolder, const LocalStamp& stamp) {
                const std::wstring dayFolder = dayFolderPath(saveFolder, stamp);
                if (!isLink) return createFile(dayFolder);
                link.reset();
                link = std::make_unique<DirectoryLink>(dayFolder, elsewhere);
                ASSERT_TRUE(link->made());
                ASSERT_NE(GetFileAttributesW(dayFolder.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
            },
            [&](const std::wstring& saveFolder) { return outcomeOf(saveFolder, false); });
        EXPECT_EQ(run.outcome, L"Папка за этот день недоступна. Выберите другую папку.");
    }
    EXPECT_EQ(entriesIn(elsewhere), 0u);
}

TEST(OpenReserveAvi, NumbersTheReserveFilesOfARecording) {
    TempFolder temp;
    const std::wstring base = temp.file(L"Sorvinta 2025-03-14 21-07-33");
    ReserveAvi reserveAvi;
    reserveAvi.base = base;
    reserveAvi.size = {320, 180};
    reserveAvi.sound = true;

    openReserveAvi(reserveAvi);
    ASSERT_EQ(reserveAvi.files, std::vector<std::wstring>{base + reserve});
    ASSERT_TRUE(reserveAvi.writer.isOpen());
    reserveAvi.writer.finish();
    openReserveAvi(reserveAvi);
    const std::vector<std::wstring> both{base + reserve, base + L" \u2014 резерв 2.avi"};
    ASSERT_EQ(reserveAvi.files, both);
    reserveAvi.writer.close();

    for (const std::wstring& path : both) {
        const AviRead avi = readAvi(path);
        EXPECT_EQ(avi.microsPerFrame, 500'000u);
        EXPECT_EQ(avi.videoRate, 2u);
        EXPECT_EQ(avi.width, 320u);
        EXPECT_EQ(avi.height, 180u);
        EXPECT_TRUE(avi.hasSound);
    }
}

TEST(OpenReserveAvi, RefusesATakenName) {
    TempFolder temp;
    const std::wstring base = temp.file(L"Sorvinta 2025-03-14 21-07-33");
    createFile(base + reserve, 5);
    ReserveAvi reserveAvi;
    reserveAvi.base = base;
    reserveAvi.size = {320, 180};
    EXPECT_EQ(failureOf([&] { openReserveAvi(reserveAvi); }),
              L"Файл резерва уже существует. Повторите запись.");
    EXPECT_TRUE(reserveAvi.files.empty());
    EXPECT_FALSE(reserveAvi.writer.isOpen());
    EXPECT_EQ(readFileBytes(base + reserve).size(), 5u);  // the other file is left alone

    reserveAvi.base = temp.file(L"нет\\такой");
    EXPECT_EQ(failureOf([&] { openReserveAvi(reserveAvi); }),
              L"Не удаётся создать видео. Проверьте папку и свободное место.");
    EXPECT_TRUE(reserveAvi.files.empty());
}

using Bytes = std::vector<uint8_t>;

Bytes box(const char* type, uint32_t payload) {
    const uint32_t size = 8 + payload;
    Bytes out(size, 0x11);
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(size >> (24 - 8 * i));
        out[4 + i] = static_cast<uint8_t>(type[i]);
    }
    return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

void writeFile(const std::wstring& path, const Bytes& bytes) {
    UniqueFile file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
}

TEST(IsFinishedFile, ChecksSizeAndTheBoxesOfAPartialMp4) {
    struct Case {
        const char* what;
        std::wstring name;
        Bytes bytes;
        bool expected;
    };
    const Bytes complete = join({box("ftyp", 16), box("mdat", 200), box("moov", 60)});
    const Case cases[] = {
        {"empty AVI", L"a.avi", {}, false},
        {"224-byte AVI", L"a.avi", Bytes(224, 1), false},
        {"225-byte AVI", L"a.avi", Bytes(225, 1), true},
        {"finished MP4 name is not scanned", L"a.mp4", Bytes(300, 1), true},
        {"complete partial MP4", L"a.partial.mp4", complete, true},
        {"moov first", L"b.partial.mp4", join({box("ftyp", 16), box("moov", 60), box("mdat", 200)}), true},
        {"no moov", L"a.partial.mp4", join({box("ftyp", 16), box("mdat", 260)}), false},
        {"moov and mdat but too small", L"a.partial.mp4", join({box("moov", 60), box("mdat", 100)}), false},
        {"cut off inside mdat", L"a.partial.mp4", Bytes(complete.begin(), complete.end() - 61), false},
        {"the name test is case-sensitive", L"a.PARTIAL.MP4", Bytes(300, 1), true},
    };
    for (const Case& c : cases) {
        TempFolder temp;
        writeFile(temp.file(c.name), c.bytes);
        EXPECT_EQ(isFinishedFile(temp.file(c.name)), c.expected) << c.what;
    }
    TempFolder temp;
    EXPECT_FALSE(isFinishedFile(temp.file(L"нет.avi")));
    ASSERT_TRUE(CreateDirectoryW(temp.file(L"папка.avi").c_str(), nullptr));
    EXPECT_FALSE(isFinishedFile(temp.file(L"папка.avi")));
}

TEST(IsFinishedFile, WaitsBrieflyForAFileOthersStillWrite) {
    struct Case {
        const char* what;
        DWORD access, share;
        bool expected;
    };
    const Case cases[] = {
        {"held without sharing", GENERIC_READ | GENERIC_WRITE, 0, false},
        {"still open for writing", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
         false},
        {"only read by another program", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
    };
    TempFolder temp;
    const std::wstring path = temp.file(L"a.avi");
    writeFile(path, Bytes(1000, 1));
    for (const Case& c : cases) {
        UniqueFile holder(CreateFileW(path.c_str(), c.access, c.share, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder) << c.what;
        const ULONGLONG start = GetTickCount64();
        EXPECT_EQ(isFinishedFile(path), c.expected) << c.what;
        if (!c.expected) {
            EXPECT_GE(GetTickCount64() - start, 250u) << c.what;  // five waits of 60 ms
        }
    }

    // Released while the check waits.
    UniqueFile holder(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    std::thread release([&] {
        Sleep(100);
        holder.reset();
    });
    EXPECT_TRUE(isFinishedFile(path));
    release.join();
}

}  // namespace
}  // namespace vexa
