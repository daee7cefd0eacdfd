// The sealed replay store under Wine: real CNG, real delete-on-close files in the temporary
// folder, and the segment bytes looked at from the host side, as someone with the disk would.
#include "common/handle.h"
#include "common/wide.h"
#include "replay/replay_store.h"
#include "tests/win/failure_of.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vexa {
namespace {

const std::wstring sealMessage = L"Не удалось защитить или проверить данные повтора.";
const std::wstring folderMessage = L"Буферу нужна локальная временная папка.";
const std::wstring diskMessage = L"Ошибка буфера повтора. Проверьте свободное место на диске.";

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

// Bytes no two calls with different seeds share at any position.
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

TEST_F(ReplayStoreTest, RefusesATemporaryFolderOffALocalFixedDrive) {
    const std::wstring cases[] = {
        L"\\\\vexa-nowhere\\share\\",               // network share
        L"C:\\" + std::wstring(270, L'a') + L"\\",  // too long for the query's buffer
        L"C:\\" + std::wstring(256, L'b') + L"\\",  // 260 characters: one too many
    };
    for (const std::wstring& folder : cases) {
        SCOPED_TRACE(narrow(folder).substr(0, 40));
        ReplayStore store;
        store.open();
        std::wstring failure;
        {
            TempVariables temp(folder);
            failure = failureOf([&] { append(store, bytesOf(1, 100)); });
        }
        EXPECT_EQ(failure, folderMessage) << narrow(failure);
        EXPECT_EQ(store.size(), 0u);
        // The refusal leaves the store usable once the folder is a local one again.
        append(store, bytesOf(2, 100));
        EXPECT_EQ(unsealed(store, store.begin()->video), bytesOf(2, 100));
    }
}

}  // namespace
}  // namespace vexa
