// A disk that fills up while a recording writes: the files left must claim in their headers
// only what reached the disk, and the failure must reach the user.
#include "common/handle.h"
#include "recorder/avi_writer.h"
#include "recorder/mp4_writer.h"
#include "recorder/output_path.h"
#include "tests/win/avi_read.h"
#include "tests/win/failure_of.h"
#include "tests/win/small_drive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexa {
namespace {

constexpr uint32_t soundBytes = 6400;  // 1600 sample frames
constexpr uint64_t page = 4096;

const std::wstring writeMessage = L"Ошибка записи AVI. Проверьте свободное место.";
const std::wstring flushMessage = L"Не удалось записать видео на диск. Проверьте свободное место.";

std::string narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

uint8_t patternByte(size_t chunk, size_t i) {
    return static_cast<uint8_t>(chunk * 31 + i * 7 + 1);
}

std::vector<uint8_t> pattern(size_t chunk, size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = patternByte(chunk, i);
    return bytes;
}

// Pair i: a picture and a sound block, each of its own pattern.
void writePair(AviWriter& writer, int i, uint32_t pictureBytes) {
    const auto picture = pattern(2 * i, pictureBytes);
    writer.writeChunk("00dc", picture.data(), pictureBytes);
    ++writer.videoFrames;
    const auto sound = pattern(2 * i + 1, soundBytes);
    writer.writeChunk("01wb", sound.data(), soundBytes);
    writer.audioFrames += soundBytes / 4;
}

// Pairs as a recording writes them, refreshed every five pairs; the first failure ends it as it
// ends a recording: the writer goes with it.
std::wstring record(AviWriter& writer, int pairs, uint32_t pictureBytes) {
    try {
        for (int i = 0; i < pairs; ++i) {
            writePair(writer, i, pictureBytes);
            if (i % 5 == 4) writer.refresh();
        }
        writer.finish();
    } catch (const std::wstring& message) {
        writer.close();
        return message;
    }
    return {};
}

// File bytes from the header to the end of `pairs` pairs, and with the index after them.
uint64_t dataBytes(int pairs, uint32_t pictureBytes) {
    return 324 + uint64_t(pairs) * (8 + pictureBytes + (pictureBytes & 1) + 8 + soundBytes);
}
uint64_t indexedBytes(int pairs, uint32_t pictureBytes) {
    return dataBytes(pairs, pictureBytes) + 8 + 16 * 2 * uint64_t(pairs);
}

// What a player relies on: sizes inside the file, the index flag only with a whole index, the
// counts of the chunks there, and the chunks holding the bytes that were written into them.
struct Honest {
    size_t pairs = 0;  // whole on disk
    bool indexed = false;
};
Honest expectHonest(const std::wstring& path, uint32_t pictureBytes) {
    AviRead avi;
    try {
        avi = readAvi(path);
    } catch (const std::exception& error) {
        ADD_FAILURE() << "unreadable: " << error.what();
        return {};
    }
    EXPECT_EQ(avi.riffSize, avi.bytes.size() - 8);
    EXPECT_LE(uint64_t{avi.moviPos()} + avi.moviSize, avi.bytes.size());
    EXPECT_EQ(avi.flags == 0x110, avi.hasIndex) << "flags " << avi.flags;
    uint32_t pictures = 0, soundFrames = 0;
    for (size_t i = 0; i < avi.chunks.size(); ++i) {
        const AviChunkRead& chunk = avi.chunks[i];
        const bool picture = i % 2 == 0;
        EXPECT_EQ(chunk.id, picture ? "00dc" : "01wb") << i;
        EXPECT_EQ(chunk.payload, pattern(i, picture ? pictureBytes : soundBytes)) << "chunk " << i;
        if (picture)
            ++pictures;
        else
            soundFrames += static_cast<uint32_t>(chunk.payload.size() / 4);
    }
    EXPECT_EQ(avi.totalFrames, pictures);
    EXPECT_EQ(avi.videoLength, pictures);
    EXPECT_EQ(avi.soundLength, soundFrames);
    if (avi.hasIndex) {
        EXPECT_EQ(avi.index.size(), avi.chunks.size());
        EXPECT_EQ(avi.bytes.size(), avi.moviPos() + avi.moviSize + 8 + 16 * avi.index.size());
    }
    return {avi.chunks.size() / 2, avi.hasIndex};
}

TEST(FullDisk, AviClaimsOnlyWhatReachedTheDisk) {
    constexpr uint32_t picture = 2151;  // odd: padded
    constexpr int pairs = 20;
    // Exactly the chunks fit, the index after them does not.
    const uint64_t roomForChunks = (dataBytes(pairs, picture) + page - 1) / page * page;
    ASSERT_LT(roomForChunks, indexedBytes(pairs, picture));
    struct Case {
        const char* what;
        uint64_t room;
        int pairs;
        bool finished;
        size_t minimumPairs;  // whole on disk at least
    };
    const Case cases[] = {
        {"room for everything", 1024 * 1024, pairs, true, pairs},
        {"full among the chunks", 16 * page, 100, false, 7},
        {"full at the index", roomForChunks, pairs, false, pairs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmallDrive drive(2048);
        if (!drive.ready()) GTEST_SKIP() << "no small drive: mounting a tmpfs needs root";
        drive.fill(c.room);
        const std::wstring path = drive.file(L"full.avi");
        AviWriter writer;
        writer.open(path, 64, 48, 10, true);
        const std::wstring failure = record(writer, c.pairs, picture);
        EXPECT_FALSE(writer.isOpen());
        if (c.finished) {
            EXPECT_EQ(failure, L"");
        } else {
            EXPECT_TRUE(failure == writeMessage || failure == flushMessage) << narrow(failure);
        }
        const Honest honest = expectHonest(path, picture);
        EXPECT_GE(honest.pairs, c.minimumPairs);
        EXPECT_EQ(honest.indexed, c.finished);
    }
}

TEST(FullDisk, RefreshAfterAFailedWriteClaimsNothingMore) {
    constexpr uint32_t picture = 2151;
    SmallDrive drive(512);
    if (!drive.ready()) GTEST_SKIP() << "no small drive: mounting a tmpfs needs root";
    drive.fill(6 * page);
    const std::wstring path = drive.file(L"cut.avi");
    AviWriter writer;
    writer.open(path, 64, 48, 10, true);
    std::wstring failure;
    for (size_t i = 0; failure.empty() && i < 100; ++i) {
        const auto bytes = pattern(i, i % 2 == 0 ? picture : soundBytes);
        try {
            writer.writeChunk(i % 2 == 0 ? "00dc" : "01wb", bytes.data(),
                              static_cast<uint32_t>(bytes.size()));
        } catch (const std::wstring& message) {
            failure = message;
        }
        if (i % 2 == 0) ++writer.videoFrames;
    }
    ASSERT_FALSE(failure.empty());
    // A caller that carries on gets the failure again, and the header on disk, which is what a
    // crash now would leave, still speaks only of what is there.
    EXPECT_EQ(failureOf([&] { writer.refresh(); }), flushMessage);
    const std::vector<uint8_t> bytes = readFileBytes(path);
    const AviRead avi = parseAvi(bytes);
    EXPECT_LE(avi.riffSize + 8ull, bytes.size());
    EXPECT_LE(uint64_t{avi.moviPos()} + avi.moviSize, bytes.size());
    EXPECT_EQ(avi.flags, 0x100u);
    writer.close();
    EXPECT_GE(expectHonest(path, picture).pairs, 2u);
}

TEST(FullDisk, AviWhoseHeaderCannotBeWrittenFailsAtOpenAndLetsTheFileGo) {
    SmallDrive drive(256);
    if (!drive.ready()) GTEST_SKIP() << "no small drive: mounting a tmpfs needs root";
    drive.fill(0);
    const std::wstring path = drive.file(L"next part.avi");
    AviWriter writer;
    std::wstring failure;
    try {
        writer.open(path, 64, 48, 10, true);
    } catch (const std::wstring& message) {
        failure = message;
    }
    EXPECT_EQ(failure, writeMessage);
    EXPECT_FALSE(writer.isOpen());
    EXPECT_TRUE(DeleteFileW(path.c_str())) << GetLastError();
}

void writeFile(const std::wstring& path, const std::vector<uint8_t>& bytes) {
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
}

std::vector<uint8_t> box(const char* type, uint32_t size) {
    std::vector<uint8_t> bytes(size);
    bytes[0] = static_cast<uint8_t>(size >> 24);
    bytes[1] = static_cast<uint8_t>(size >> 16);
    bytes[2] = static_cast<uint8_t>(size >> 8);
    bytes[3] = static_cast<uint8_t>(size);
    std::copy(type, type + 4, bytes.begin() + 4);
    return bytes;
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(FullDisk, Mp4FinishKeepsTheReserveUnlessTheMp4IsWhole) {
    constexpr uint32_t picture = 2151;
    constexpr int pairs = 10;
    struct Case {
        const char* what;
        bool mp4Whole;
        bool roomForIndex;
        const wchar_t* outcome;  // "kept", "not kept" or the failure
        bool reserveStays;
    };
    const Case cases[] = {
        {"whole MP4", true, true, L"kept", false},
        {"MP4 without moov", false, true, L"not kept", true},
        {"reserve full at its index", true, false, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmallDrive drive(2048);
        if (!drive.ready()) GTEST_SKIP() << "no small drive: mounting a tmpfs needs root";
        std::vector<uint8_t> mp4 = box("ftyp", 24);
        const auto mdat = box("mdat", 400);
        mp4.insert(mp4.end(), mdat.begin(), mdat.end());
        if (c.mp4Whole) {
            const auto moov = box("moov", 100);
            mp4.insert(mp4.end(), moov.begin(), moov.end());
        }
        std::wstring outputPath = drive.file(L"rec.partial.mp4");
        writeFile(outputPath, mp4);

        Mp4Output output;
        output.reserve.base = drive.file(L"rec");
        output.reserve.size = {64, 48};
        output.reserve.sound = true;
        const uint64_t room = (dataBytes(pairs, picture) + page - 1) / page * page;
        ASSERT_LT(room, indexedBytes(pairs, picture));
        drive.fill(c.roomForIndex ? room + page : room);
        openReserveAvi(output.reserve);
        const std::wstring reserve = output.reserve.files.at(0);
        AviWriter& writer = output.reserve.writer;
        for (int i = 0; i < pairs; ++i)
            writePair(writer, i, picture);

        std::wstring outcome;
        try {
            outcome = keepFinishedMp4(output, outputPath) ? L"kept" : L"not kept";
        } catch (const std::wstring& message) {
            outcome = message;
        }
        if (c.outcome) {
            EXPECT_EQ(outcome, c.outcome) << narrow(outcome);
        } else {
            EXPECT_TRUE(outcome == writeMessage || outcome == flushMessage) << narrow(outcome);
        }
        EXPECT_FALSE(writer.isOpen());
        EXPECT_EQ(outputPath, drive.file(outcome == L"kept" ? L"rec.mp4" : L"rec.partial.mp4"));
        EXPECT_TRUE(exists(outputPath));
        EXPECT_EQ(exists(reserve), c.reserveStays);
        if (c.reserveStays) {
            const Honest honest = expectHonest(reserve, picture);
            EXPECT_EQ(honest.pairs, size_t{pairs});
            EXPECT_EQ(honest.indexed, c.roomForIndex);
        }
    }
}

}  // namespace
}  // namespace vexa
