// The sealed replay store under Wine: real CNG, real delete-on-close files in the temporary
// folder, and the segment bytes looked at from the host side, as someone with the disk would.
#include "common/handle.h"
#include "common/wide.h"
#include "replay/replay_store.h"
#include "tests/common/utf8.h"
#include "tests/win/failure_of.h"
#include "tests/win/host_shell.h"
#include "tests/win/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vexa {
namespace {

const std::wstring sealMessage = L"Не удалось защитить или проверить данные повтора.";
const std::wstring folderMessage = L"Буферу нужна локальная временная папка.";
const std::wstring diskMessage = L"Ошибка буфера повтора. Проверьте свободное место на диске.";
const std::wstring fileMessage = L"Не удалось открыть временный файл повтора.";

std::string narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

std::wstring tempFolder() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    return std::wstring(folder, length);
}

// Names of the store's files in the temporary folder.
std::vector<std::wstring> segmentFiles() {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((tempFolder() + L"Vexa-*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do
        names.push_back(found.cFileName);
    while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

uint64_t fileLength(const ReplayStore::Segment& segment) {
    LARGE_INTEGER size{};
    GetFileSizeEx(segment.file.get(), &size);
    return static_cast<uint64_t>(size.QuadPart);
}

uint64_t nonceOf(const ReplayStore::BlobRef& blob) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | blob.nonce[i];
    return value;
}

// Bytes that differ from seed to seed.
std::vector<uint8_t> bytesOf(uint32_t seed, size_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed * 2654435761u + 12345;
    for (auto& b : bytes) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return bytes;
}

void append(ReplayStore& store, const std::vector<uint8_t>& frame, const std::vector<uint8_t>& sound = {}) {
    store.append(frame.data(), static_cast<uint32_t>(frame.size()), sound.empty() ? nullptr : sound.data(),
                 static_cast<uint32_t>(sound.size()));
}

std::vector<uint8_t> unsealed(ReplayStore& store, const ReplayStore::BlobRef& blob) {
    std::vector<uint8_t> buffer(3, 0xAA);
    store.unseal(blob, buffer);
    return buffer;
}

// "Vexa-{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.tmp", upper-case hexadecimal.
bool isSegmentName(const std::wstring& name) {
    const std::wstring form = L"Vexa-{########-####-####-####-############}.tmp";
    if (name.size() != form.size()) return false;
    for (size_t i = 0; i < form.size(); ++i) {
        const wchar_t c = name[i];
        const bool hex = (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F');
        if (form[i] == L'#' ? !hex : c != form[i]) return false;
    }
    return true;
}

class ReplayStoreTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(segmentFiles().size(), 0u) << "left over from before"; }
    void TearDown() override { EXPECT_EQ(segmentFiles().size(), 0u) << "a segment file outlived its store"; }
};

TEST_F(ReplayStoreTest, HoldsTheLastMinuteInFilesOfTenSlices) {
    constexpr uint32_t soundBytes = 19200;
    ReplayStore store;
    store.open();
    std::wstring firstFile;
    size_t mostFiles = 0;
    for (uint32_t i = 1; i <= 610; ++i) {
        append(store, bytesOf(i, 900 + i % 7), bytesOf(100000 + i, soundBytes));
        const auto files = segmentFiles();
        mostFiles = std::max(mostFiles, files.size());
        if (i == 1) {
            ASSERT_EQ(files.size(), 1u);
            firstFile = files[0];
            EXPECT_TRUE(isSegmentName(firstFile)) << narrow(firstFile);
        }
        const bool firstFileThere = std::find(files.begin(), files.end(), firstFile) != files.end();
        // The first file goes with its last slice, the 10th, evicted by the 610th append.
        ASSERT_EQ(firstFileThere, i < 610) << "append " << i;
        ASSERT_EQ(store.size(), std::min<size_t>(i, 600)) << "append " << i;
    }
    EXPECT_EQ(mostFiles, 61u);

    // Oldest first, each slice gives back exactly what it was given.
    uint32_t i = 11;
    for (const ReplayStore::Slice& slice : store) {
        EXPECT_EQ(unsealed(store, slice.video), bytesOf(i, 900 + i % 7)) << i;
        EXPECT_EQ(unsealed(store, slice.audio), bytesOf(100000 + i, soundBytes)) << i;
        ++i;
    }
    EXPECT_EQ(i, 611u);
    store.close();
    EXPECT_EQ(store.size(), 0u);
    EXPECT_EQ(segmentFiles().size(), 0u);
}

TEST_F(ReplayStoreTest, RepeatedPicturesShareOneBlobWithinTheirSegment) {
    const auto a = bytesOf(1, 5000), b = bytesOf(2, 5000);
    auto aChanged = a;
    aChanged[4999] ^= 1;  // same length, one byte apart
    struct Step {
        const std::vector<uint8_t>* frame;
        bool sealed;  // a new blob in the file
    };
    // Ten slices: one segment.
    const Step steps[] = {{&a, true}, {&a, false},       {&a, false},        {&b, true}, {&b, false},
                          {&a, true}, {&aChanged, true}, {&aChanged, false}, {&a, true}, {&a, false}};
    ReplayStore store;
    store.open();
    uint64_t expectedLength = 0;
    for (size_t i = 0; i < std::size(steps); ++i) {
        append(store, *steps[i].frame);
        if (steps[i].sealed) expectedLength += steps[i].frame->size();
        const ReplayStore::Slice& newest = *(store.end() - 1);
        EXPECT_EQ(fileLength(*newest.video.segment), expectedLength) << "step " << i;
        EXPECT_EQ(newest.audio.length, 0u);
        EXPECT_FALSE(newest.audio.segment);
        if (!steps[i].sealed) {
            EXPECT_EQ(nonceOf(newest.video), nonceOf((store.end() - 2)->video));
        }
    }
    EXPECT_EQ(segmentFiles().size(), 1u);

    // The 11th, the same picture again, starts a file of its own and is sealed into it.
    append(store, a);
    const ReplayStore::Slice& eleventh = *(store.end() - 1);
    const ReplayStore::Slice& tenth = *(store.end() - 2);
    EXPECT_NE(eleventh.video.segment, tenth.video.segment);
    EXPECT_EQ(fileLength(*eleventh.video.segment), a.size());
    EXPECT_GT(nonceOf(eleventh.video), nonceOf(tenth.video));
    EXPECT_EQ(segmentFiles().size(), 2u);

    size_t i = 0;
    for (const ReplayStore::Slice& slice : store) {
        const auto& expected = i < std::size(steps) ? *steps[i].frame : a;
        EXPECT_EQ(unsealed(store, slice.video), expected) << i;
        EXPECT_TRUE(unsealed(store, slice.audio).empty()) << i;
        ++i;
    }
}

TEST_F(ReplayStoreTest, ClearStartsAFreshFileAndKeepsCountingNonces) {
    ReplayStore store;
    store.open();
    for (uint32_t i = 0; i < 3; ++i)
        append(store, bytesOf(i, 700), bytesOf(50 + i, 1000));
    const auto before = segmentFiles();
    ASSERT_EQ(before.size(), 1u);
    const uint64_t lastNonce = nonceOf((store.end() - 1)->audio);
    EXPECT_EQ(nonceOf(store.begin()->video), 1u);
    EXPECT_EQ(lastNonce, 6u);

    store.clear();
    EXPECT_EQ(store.size(), 0u);
    EXPECT_EQ(segmentFiles().size(), 0u);
    // The same picture as the newest before the clear: nothing left to share it with.
    append(store, bytesOf(2, 700), bytesOf(60, 1000));
    const auto after = segmentFiles();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0], before[0]);
    const ReplayStore::Slice& slice = *store.begin();
    EXPECT_EQ(nonceOf(slice.video), lastNonce + 1);
    EXPECT_EQ(nonceOf(slice.audio), lastNonce + 2);
    EXPECT_EQ(slice.video.offset, 0u);
    EXPECT_EQ(unsealed(store, slice.video), bytesOf(2, 700));
    EXPECT_EQ(unsealed(store, slice.audio), bytesOf(60, 1000));
}

TEST_F(ReplayStoreTest, DestructionLetsEveryFileGo) {
    {
        ReplayStore store;
        store.open();
        for (uint32_t i = 0; i < 35; ++i)
            append(store, bytesOf(i, 300));
        EXPECT_EQ(segmentFiles().size(), 4u);
    }
    EXPECT_EQ(segmentFiles().size(), 0u);
}

// TMP and TEMP of this process, replaced for a scope.
class TempVariables {
public:
    explicit TempVariables(const std::wstring& folder) {
        for (const wchar_t* name : {L"TMP", L"TEMP"}) {
            wchar_t value[32768];
            const DWORD length = GetEnvironmentVariableW(name, value, 32768);
            saved_.push_back({name, std::wstring(value, length), length != 0});
            SetEnvironmentVariableW(name, folder.c_str());
        }
    }
    TempVariables(const TempVariables&) = delete;
    TempVariables& operator=(const TempVariables&) = delete;
    ~TempVariables() {
        for (const Saved& s : saved_)
            SetEnvironmentVariableW(s.name, s.had ? s.value.c_str() : nullptr);
    }

private:
    struct Saved {
        const wchar_t* name;
        std::wstring value;
        bool had;
    };
    std::vector<Saved> saved_;
};

TEST_F(ReplayStoreTest, NamesWhyNoSegmentFileCanBeMade) {
    struct Case {
        std::wstring folder;
        const std::wstring& failure;
    };
    const Case cases[] = {
        {L"\\\\vexa-nowhere\\share\\", folderMessage},               // network share
        {L"C:\\" + std::wstring(270, L'a') + L"\\", folderMessage},  // too long for the query's buffer
        {L"C:\\" + std::wstring(256, L'b') + L"\\", folderMessage},  // 260 characters: one too many
        {L"C:\\vexa-no-such-folder\\", fileMessage},                 // local, but nowhere to make the file
    };
    for (const auto& [folder, expected] : cases) {
        SCOPED_TRACE(narrow(folder).substr(0, 40));
        ReplayStore store;
        store.open();
        std::wstring failure;
        {
            TempVariables temp(folder);
            failure = failureOf([&] { append(store, bytesOf(1, 100)); });
        }
        EXPECT_EQ(failure, expected) << narrow(failure);
        EXPECT_EQ(store.size(), 0u);
        // The refusal leaves the store usable once the folder is a local one again.
        append(store, bytesOf(2, 100));
        EXPECT_EQ(unsealed(store, store.begin()->video), bytesOf(2, 100));
    }
}

std::wstring pathOf(const ReplayStore::Segment& segment) {
    wchar_t path[1024];
    const DWORD length = GetFinalPathNameByHandleW(segment.file.get(), path, 1024, FILE_NAME_NORMALIZED);
    std::wstring text(path, length < 1024 ? length : 0);
    if (text.rfind(L"\\\\?\\", 0) == 0) text.erase(0, 4);
    return text;
}

std::vector<uint8_t> readWhole(const std::wstring& path) {
    UniqueFile file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.get(), &size)) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!bytes.empty() &&
        !ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
        return {};
    bytes.resize(read);
    return bytes;
}

// A segment's bytes as the disk holds them: the file admits no one else under Windows, so the
// host copies it out.
std::vector<uint8_t> bytesOnDisk(const ReplayStore::Segment& segment, const TempFolder& work) {
    const std::wstring copy = work.file(L"copy.bin");
    DeleteFileW(copy.c_str());
    const int status = runHostShell("cp '" + unixPathOf(pathOf(segment)) + "' '" + unixPathOf(copy) + "'",
                                    work.file(L"status"));
    EXPECT_EQ(status, 0);
    return readWhole(copy);
}

// Overwrites one byte of a segment on disk, from the host.
void overwriteOnDisk(const ReplayStore::Segment& segment, uint32_t offset, uint8_t value,
                     const TempFolder& work) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%03o", value);
    const std::string script = "printf '\\" + std::string(octal) + "' | dd of='" +
                               unixPathOf(pathOf(segment)) + "' bs=1 seek=" + std::to_string(offset) +
                               " count=1 conv=notrunc 2>/dev/null";
    EXPECT_EQ(runHostShell(script, work.file(L"status")), 0);
}

TEST_F(ReplayStoreTest, DiskHoldsOnlyCiphertextAndAnyChangeIsCaught) {
    if (!underWine()) GTEST_SKIP() << "reads the disk from the host's side";
    TempFolder work;
    ReplayStore store;
    store.open();
    std::vector<std::vector<uint8_t>> frames, sounds;
    for (uint32_t i = 0; i < 12; ++i) {
        frames.push_back(bytesOf(i, 3000 + 100 * i));
        sounds.push_back(bytesOf(1000 + i, 19200));
        // Plain text that would show through a cipher that ignored it: long runs of one byte.
        if (i == 4) std::fill(frames.back().begin(), frames.back().end(), uint8_t{0});
        append(store, frames.back(), sounds.back());
    }
    std::map<ReplayStore::Segment*, std::vector<uint8_t>> disk;
    for (const ReplayStore::Slice& slice : store)
        if (!disk.count(slice.video.segment.get()))
            disk[slice.video.segment.get()] = bytesOnDisk(*slice.video.segment, work);
    ASSERT_EQ(disk.size(), 2u);
    // Nobody else opens a segment while the store holds it.
    const std::wstring first = pathOf(*store.begin()->video.segment);
    EXPECT_FALSE(UniqueFile(CreateFileW(first.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, 0, nullptr)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

    size_t i = 0;
    for (const ReplayStore::Slice& slice : store) {
        for (const auto& [blob, plain] :
             {std::pair{&slice.video, &frames[i]}, std::pair{&slice.audio, &sounds[i]}}) {
            const std::vector<uint8_t>& file = disk[blob->segment.get()];
            ASSERT_LE(uint64_t{blob->offset} + blob->length, file.size());
            const std::vector<uint8_t> onDisk(file.begin() + blob->offset,
                                              file.begin() + blob->offset + blob->length);
            EXPECT_NE(onDisk, *plain) << i;
            // Not even a stretch of the plain text shows anywhere in the file.
            EXPECT_EQ(std::search(file.begin(), file.end(), plain->begin(), plain->begin() + 32), file.end())
                << i;
            EXPECT_EQ(unsealed(store, *blob), *plain) << i;
        }
        ++i;
    }

    // One byte changed on disk: that blob is refused, its neighbours are not; put back, it reads again.
    const ReplayStore::Slice& sixth = *(store.begin() + 5);
    struct Flip {
        const char* what;
        const ReplayStore::BlobRef* blob;
        uint32_t at;
    };
    const Flip flips[] = {
        {"first byte of a picture", &sixth.video, 0},
        {"last byte of a sound", &sixth.audio, sixth.audio.length - 1},
    };
    for (const Flip& flip : flips) {
        SCOPED_TRACE(flip.what);
        const uint32_t offset = flip.blob->offset + flip.at;
        const uint8_t original = disk[flip.blob->segment.get()][offset];
        overwriteOnDisk(*flip.blob->segment, offset, static_cast<uint8_t>(original ^ 0x20), work);
        std::vector<uint8_t> buffer;
        EXPECT_EQ(failureOf([&] { store.unseal(*flip.blob, buffer); }), sealMessage);
        EXPECT_EQ(unsealed(store, (store.begin() + 4)->audio), sounds[4]);
        EXPECT_EQ(unsealed(store, (store.begin() + 6)->video), frames[6]);
        overwriteOnDisk(*flip.blob->segment, offset, original, work);
        EXPECT_EQ(unsealed(store, *flip.blob), flip.blob == &sixth.video ? frames[5] : sounds[5]);
    }

    // The disk intact but the reference wrong: what is kept in memory is what proves a blob.
    struct Forgery {
        const char* what;
        void (*change)(ReplayStore::BlobRef&);
    };
    const Forgery forgeries[] = {
        {"tag", [](ReplayStore::BlobRef& b) { b.tag[15] ^= 1; }},
        {"nonce of another blob", [](ReplayStore::BlobRef& b) { b.nonce[0] ^= 1; }},
        {"offset one further", [](ReplayStore::BlobRef& b) { ++b.offset; }},
        {"length one shorter", [](ReplayStore::BlobRef& b) { --b.length; }},
    };
    for (const Forgery& forgery : forgeries) {
        SCOPED_TRACE(forgery.what);
        ReplayStore::BlobRef forged = sixth.video;
        forgery.change(forged);
        std::vector<uint8_t> buffer;
        EXPECT_EQ(failureOf([&] { store.unseal(forged, buffer); }), sealMessage);
    }
}

// Cases run by a child of this program on the host's shell, for what only the host can do to a
// process: cap the size of its files, kill it outright. The child reports facts, one
// "name value" line each, into the file the parent names; the parent judges them.
constexpr wchar_t childRoleVariable[] = L"VEXA_STORE_CHILD";
constexpr wchar_t childReportVariable[] = L"VEXA_STORE_REPORT";

std::wstring variable(const wchar_t* name) {
    wchar_t value[1024];
    const DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length < 1024 ? std::wstring(value, length) : std::wstring();
}

class Report {
public:
    void add(const std::string& name, const std::string& value) { text_ += name + " " + value + "\n"; }
    void add(const std::string& name, const std::wstring& value) { add(name, toUtf8(value)); }
    void add(const std::string& name, size_t value) { add(name, std::to_string(value)); }
    // Whole or not at all: written aside, then renamed.
    void write(const std::wstring& path) const {
        const std::wstring part = path + L".part";
        {
            UniqueFile file(CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
            DWORD written = 0;
            WriteFile(file.get(), text_.data(), static_cast<DWORD>(text_.size()), &written, nullptr);
        }
        MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
    }

private:
    std::string text_;
};

std::map<std::string, std::string> readReport(const std::wstring& path) {
    const std::vector<uint8_t> bytes = readWhole(path);
    std::istringstream lines(std::string(bytes.begin(), bytes.end()));
    std::map<std::string, std::string> facts;
    for (std::string line; std::getline(lines, line);) {
        const size_t space = line.find(' ');
        if (space != std::string::npos) facts[line.substr(0, space)] = line.substr(space + 1);
    }
    return facts;
}

bool allIntact(ReplayStore& store, const std::vector<std::vector<uint8_t>>& frames,
               const std::vector<std::vector<uint8_t>>& sounds) {
    size_t i = 0;
    for (const ReplayStore::Slice& slice : store) {
        std::vector<uint8_t> buffer;
        if (failureOf([&] { store.unseal(slice.video, buffer); }) != L"(no failure)" || buffer != frames[i])
            return false;
        if (failureOf([&] { store.unseal(slice.audio, buffer); }) != L"(no failure)" || buffer != sounds[i])
            return false;
        ++i;
    }
    return i == frames.size();
}

// Under a cap on file sizes (the disk as good as full for this process): sound blobs large
// against pictures, so the cap falls inside a sound write whatever the shell's block size.
void fullDiskChild(Report& report) {
    constexpr size_t picture = 512, sound = 8192;
    std::vector<std::vector<uint8_t>> frames, sounds;
    {
        ReplayStore store;
        store.open();
        std::wstring failure;
        for (uint32_t i = 0; i < 40 && failure.empty(); ++i) {
            const auto frame = bytesOf(i, picture), noise = bytesOf(500 + i, sound);
            failure = failureOf([&] { append(store, frame, noise); });
            if (failure == L"(no failure)") {
                frames.push_back(frame);
                sounds.push_back(noise);
                failure.clear();
            }
        }
        report.add("failure", failure);
        report.add("held", store.size());
        report.add("intact", std::string(allIntact(store, frames, sounds) ? "yes" : "no"));
        // The picture of the failed slice again, without sound: it was sealed before its sound
        // failed, but no slice holds it, so it must not pass for a repeat of the newest.
        const auto failedFrame = bytesOf(static_cast<uint32_t>(frames.size()), picture);
        const std::wstring again = failureOf([&] { append(store, failedFrame, {}); });
        report.add("again", again);
        if (again == L"(no failure)") {
            frames.push_back(failedFrame);
            sounds.emplace_back();
        }
        report.add("again_intact", std::string(allIntact(store, frames, sounds) ? "yes" : "no"));
    }
    report.add("files_after_first_store", segmentFiles().size());

    // A first slice that does not fit: the file made for it goes with it, and the next append
    // starts cleanly in a file of its own.
    ReplayStore store;
    store.open();
    const auto frame = bytesOf(7, picture), tooMuch = bytesOf(8, 65536), little = bytesOf(9, 512);
    report.add("first_failure", failureOf([&] { append(store, frame, tooMuch); }));
    report.add("first_held", store.size());
    report.add("first_files", segmentFiles().size());
    report.add("next", failureOf([&] { append(store, frame, little); }));
    report.add("next_intact", std::string(allIntact(store, {frame}, {little}) ? "yes" : "no"));
    report.add("next_files", segmentFiles().size());
}

// Holds three segment files until the host kills it.
void holdingChild(Report& report, const std::wstring& reportPath) {
    static ReplayStore store;
    store.open();
    for (uint32_t i = 0; i < 25; ++i)
        append(store, bytesOf(i, 2000), bytesOf(100 + i, 19200));
    report.add("files", segmentFiles().size());
    report.write(reportPath);
    Sleep(60000);
}

// Before the test runner starts: a child does its one case and leaves.
const bool ranAsChild = [] {
    const std::wstring role = variable(childRoleVariable), reportPath = variable(childReportVariable);
    if (role.empty() || reportPath.empty()) return false;
    Report report;
    try {
        if (role == L"full-disk") fullDiskChild(report);
        if (role == L"hold") holdingChild(report, reportPath);
    } catch (const std::wstring& message) {
        report.add("thrown", message);
    }
    report.add("done", std::string("yes"));
    report.write(reportPath);
    ExitProcess(0);
}();

std::string shellQuoted(const std::string& text) {
    return "'" + text + "'";
}

std::string thisProgram() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return unixPathOf(std::wstring(path, length));
}

// The shell words that start this program again as the child playing `role`.
std::string childCommand(const char* role, const std::wstring& reportPath) {
    return "VEXA_STORE_CHILD=" + std::string(role) + " VEXA_STORE_REPORT=" + shellQuoted(toUtf8(reportPath)) +
           " wine " + shellQuoted(thisProgram()) + " >/dev/null 2>&1";
}

TEST_F(ReplayStoreTest, FullDiskFailsTheAppendAndKeepsWhatIsHeld) {
    if (!underWine()) GTEST_SKIP() << "needs the host's shell to cap the file size";
    TempFolder work;
    const std::wstring reportPath = work.file(L"report.txt");
    // 40 blocks: 20 KiB with a shell that counts 512 bytes, 40 KiB with one that counts 1 KiB.
    const std::string script = "ulimit -f 40; trap '' XFSZ; " + childCommand("full-disk", reportPath);
    ASSERT_EQ(runHostShell(script, work.file(L"status"), 60000), 0);
    auto facts = readReport(reportPath);
    ASSERT_EQ(facts["done"], "yes");
    EXPECT_EQ(facts["thrown"], "");
    EXPECT_EQ(facts["failure"], toUtf8(diskMessage));
    EXPECT_GE(std::stoi("0" + facts["held"]), 2);
    EXPECT_EQ(facts["intact"], "yes");
    // Either the disk is still full for it, or the picture is sealed again for its own slice.
    EXPECT_TRUE(facts["again"] == toUtf8(diskMessage) || facts["again"] == "(no failure)") << facts["again"];
    EXPECT_EQ(facts["again_intact"], "yes");
    EXPECT_EQ(facts["files_after_first_store"], "0");

    EXPECT_EQ(facts["first_failure"], toUtf8(diskMessage));
    EXPECT_EQ(facts["first_held"], "0");
    EXPECT_EQ(facts["first_files"], "0");
    EXPECT_EQ(facts["next"], "(no failure)");
    EXPECT_EQ(facts["next_intact"], "yes");
    EXPECT_EQ(facts["next_files"], "1");
}

TEST_F(ReplayStoreTest, KilledProcessLeavesNoSegmentFile) {
    if (!underWine()) GTEST_SKIP() << "needs the host's shell to kill a process outright";
    TempFolder work;
    const std::wstring reportPath = work.file(L"report.txt");
    const std::string report = shellQuoted(unixPathOf(reportPath));
    const std::string script =
        childCommand("hold", reportPath) + " & child=$!; n=0; while [ ! -e " + report +
        " ] && [ $n -lt 300 ]; do sleep 0.1; n=$((n+1)); done; kill -9 $child; wait $child; " + "[ -e " +
        report + " ]";
    ASSERT_EQ(runHostShell(script, work.file(L"status"), 60000), 0);
    auto facts = readReport(reportPath);
    EXPECT_EQ(facts["files"], "3");
    EXPECT_EQ(facts["done"], "");  // killed before it could finish
    // The server closes a killed process's handles a moment after it dies.
    for (int i = 0; i < 100 && !segmentFiles().empty(); ++i)
        Sleep(50);
    EXPECT_EQ(segmentFiles().size(), 0u);
}

}  // namespace
}  // namespace vexa
