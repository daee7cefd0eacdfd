#include "recorder/avi_writer.h"
#include "tests/win/avi_read.h"
#include "tests/win/failure_of.h"
#include "tests/win/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vexa {
namespace {

std::vector<uint8_t> filled(size_t size, uint8_t first) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

// Every chunk is listed once, in file order, at its own offset and with its unpadded size.
void expectIndexMatchesChunks(const AviRead& avi) {
    ASSERT_EQ(avi.index.size(), avi.chunks.size());
    for (size_t i = 0; i < avi.chunks.size(); ++i) {
        EXPECT_EQ(avi.index[i].id, avi.chunks[i].id) << i;
        EXPECT_EQ(avi.index[i].flags, 0x10u) << i;
        EXPECT_EQ(avi.index[i].offset, avi.chunks[i].position - avi.moviPos()) << i;
        EXPECT_EQ(avi.index[i].size, avi.chunks[i].payload.size()) << i;
    }
}

TEST(AviWriter, FinishedFileHasTheLayoutChunksPaddingAndIndex) {
    struct Chunk {
        const char* id;
        std::vector<uint8_t> bytes;
        uint32_t soundFrames;
    };
    struct Case {
        int32_t w, h, fps;
        bool sound;
        std::vector<Chunk> chunks;
        uint32_t moviList, videoFrames, soundFrames;
        std::vector<uint32_t> offsets;
    };
    const Case cases[] = {
        // A recording with sound stopped right after its first frame: an odd-length JPEG, then
        // 1600 sample frames.
        {1280,
         720,
         30,
         true,
         {{"00dc", filled(7, 1), 0}, {"01wb", filled(6400, 9), 1600}},
         312,
         1,
         1600,
         {4, 20}},
        {1920,
         1080,
         15,
         false,
         {{"00dc", filled(6, 1), 0}, {"00dc", filled(9, 50), 0}, {"00dc", {}, 0}},
         212,
         3,
         0,
         {4, 18, 36}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sound ? "with sound" : "silent");
        TempFolder folder;
        const std::wstring path = folder.file(L"finished.avi");
        {
            AviWriter writer;
            writer.open(path, c.w, c.h, c.fps, c.sound);
            EXPECT_TRUE(writer.isOpen());
            for (const Chunk& chunk : c.chunks) {
                writer.writeChunk(chunk.id, chunk.bytes.data(), static_cast<uint32_t>(chunk.bytes.size()));
                if (chunk.soundFrames == 0) ++writer.videoFrames;
                writer.audioFrames += chunk.soundFrames;
            }
            EXPECT_EQ(writer.indexBytes(), 16 * c.chunks.size());
            writer.finish();
            EXPECT_FALSE(writer.isOpen());
        }
        const AviRead avi = readAvi(path);

        EXPECT_EQ(avi.riffSize, avi.bytes.size() - 8);
        EXPECT_EQ(avi.flags, 0x110u);
        EXPECT_EQ(avi.totalFrames, c.videoFrames);
        EXPECT_EQ(avi.videoLength, c.videoFrames);
        EXPECT_EQ(avi.hasSound, c.sound);
        EXPECT_EQ(avi.soundLength, c.soundFrames);
        EXPECT_EQ(avi.moviListPos, c.moviList);
        ASSERT_TRUE(avi.hasIndex);

        // Everything before the chunks is the layout's header with only the counts filled in.
        const uint32_t moviPos = c.moviList + 8;
        AviHeader expected = buildAviHeader(c.w, c.h, c.fps, c.sound);
        putLe32(&expected.bytes[4], avi.riffSize);
        putLe32(&expected.bytes[44], 0x110);
        putLe32(&expected.bytes[48], c.videoFrames);
        putLe32(&expected.bytes[140], c.videoFrames);
        if (c.sound) putLe32(&expected.bytes[264], c.soundFrames);
        putLe32(&expected.bytes[moviPos - 4], avi.moviSize);
        EXPECT_EQ(std::vector<uint8_t>(avi.bytes.begin(), avi.bytes.begin() + expected.bytes.size()),
                  expected.bytes);

        ASSERT_EQ(avi.chunks.size(), c.chunks.size());
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            EXPECT_EQ(avi.chunks[i].id, c.chunks[i].id) << i;
            EXPECT_EQ(avi.chunks[i].payload, c.chunks[i].bytes) << i;
            EXPECT_EQ(avi.chunks[i].position - moviPos, c.offsets[i]) << i;
            const size_t end = avi.chunks[i].position + 8 + c.chunks[i].bytes.size();
            if (c.chunks[i].bytes.size() % 2 != 0) {
                EXPECT_EQ(avi.bytes[end], 0) << "pad byte after chunk " << i;
            }
        }
        expectIndexMatchesChunks(avi);

        // "idx1" follows the movi list directly and ends the file.
        const size_t idx1 = moviPos + avi.moviSize;
        EXPECT_EQ(std::string(avi.bytes.begin() + idx1, avi.bytes.begin() + idx1 + 4), "idx1");
        EXPECT_EQ(avi.bytes.size(), idx1 + 8 + 16 * c.chunks.size());
    }
}

TEST(AviWriter, RefreshKeepsAFileCutOffLaterReadableUpToIt) {
    TempFolder folder;
    const std::wstring path = folder.file(L"refreshed.avi");
    AviWriter writer;
    writer.open(path, 64, 48, 10, true);

    const auto sound = filled(400, 3);
    writer.writeChunk("01wb", sound.data(), 400);
    writer.audioFrames += 100;
    writer.refresh();  // no picture yet: leaves the placeholders
    writer.flushToDisk();
    AviRead avi = readAvi(path);
    EXPECT_EQ(avi.riffSize, 0u);
    EXPECT_EQ(avi.moviSize, 0u);
    EXPECT_EQ(avi.soundLength, 0u);
    EXPECT_EQ(avi.bytes.size(), 324u + 408u);

    const auto picture = filled(5, 7);
    writer.writeChunk("00dc", picture.data(), 5);
    ++writer.videoFrames;
    writer.refresh();
    writer.writeChunk("00dc", picture.data(), 3);  // after the refresh: what a crash would cut off
    ++writer.videoFrames;
    writer.flushToDisk();

    avi = readAvi(path);
    EXPECT_EQ(avi.flags, 0x100u);
    EXPECT_FALSE(avi.hasIndex);
    EXPECT_EQ(avi.riffSize, 746u - 8u);
    EXPECT_EQ(avi.moviSize, 746u - 320u);
    EXPECT_EQ(avi.totalFrames, 1u);
    EXPECT_EQ(avi.videoLength, 1u);
    EXPECT_EQ(avi.soundLength, 100u);
    ASSERT_EQ(avi.chunks.size(), 2u);
    EXPECT_EQ(avi.chunks[1].payload, picture);
    EXPECT_EQ(avi.bytes.size(), 746u + 8u + 4u);  // the later chunk, with its pad byte

    writer.finish();
    avi = readAvi(path);
    EXPECT_EQ(avi.flags, 0x110u);
    EXPECT_EQ(avi.totalFrames, 2u);
    EXPECT_EQ(avi.videoLength, 2u);
    EXPECT_EQ(avi.soundLength, 100u);
    EXPECT_EQ(avi.riffSize, avi.bytes.size() - 8);
    ASSERT_EQ(avi.chunks.size(), 3u);
    expectIndexMatchesChunks(avi);
}

TEST(AviWriter, ReopenedOrDestroyedWriterFinishesItsFile) {
    TempFolder folder;
    const auto picture = filled(11, 1);
    {
        AviWriter writer;
        writer.open(folder.file(L"first.avi"), 320, 200, 2, false);
        writer.writeChunk("00dc", picture.data(), 11);
        ++writer.videoFrames;
        writer.open(folder.file(L"second.avi"), 320, 200, 2, true);
        EXPECT_EQ(writer.videoFrames, 0u);
        EXPECT_EQ(writer.indexBytes(), 0u);
        writer.writeChunk("00dc", picture.data(), 11);
        writer.writeChunk("00dc", picture.data(), 11);
        writer.videoFrames += 2;
    }
    for (const auto& [name, frames] : {std::pair{L"first.avi", 1u}, std::pair{L"second.avi", 2u}}) {
        const AviRead avi = readAvi(folder.file(name));
        EXPECT_EQ(avi.flags, 0x110u) << name;
        EXPECT_EQ(avi.totalFrames, frames) << name;
        EXPECT_EQ(avi.riffSize, avi.bytes.size() - 8) << name;
        ASSERT_EQ(avi.chunks.size(), frames);
        expectIndexMatchesChunks(avi);
    }

    // Closing twice, or a writer that never opened, does nothing.
    AviWriter writer;
    writer.close();
    writer.open(folder.file(L"third.avi"), 320, 200, 2, false);
    writer.close();
    writer.close();
    EXPECT_FALSE(writer.isOpen());
    EXPECT_TRUE(readAvi(folder.file(L"third.avi")).hasIndex);
}

TEST(AviWriter, FailuresCarryTheirMessages) {
    TempFolder folder;
    AviWriter writer;
    EXPECT_EQ(failureOf([&] { writer.open(folder.file(L"missing\\x.avi"), 64, 48, 10, false); }),
              L"Не удалось открыть файл AVI.");
    EXPECT_FALSE(writer.isOpen());

    // A writer whose file is closed refuses every operation with that operation's message.
    const uint8_t byte = 1;
    EXPECT_EQ(failureOf([&] { writer.position(); }), L"Ошибка позиции в файле AVI.");
    EXPECT_EQ(failureOf([&] { writer.writeChunk("00dc", &byte, 1); }), L"Ошибка позиции в файле AVI.");
    EXPECT_EQ(failureOf([&] { writer.finish(); }), L"Ошибка позиции в файле AVI.");
    EXPECT_EQ(failureOf([&] { writer.flushToDisk(); }),
              L"Не удалось записать видео на диск. Проверьте свободное место.");
    writer.videoFrames = 1;
    EXPECT_EQ(failureOf([&] { writer.refresh(); }),
              L"Не удалось записать видео на диск. Проверьте свободное место.");
}

TEST(AviWriter, FullDiskFailsWithItsMessagesAndTheFileIsStillReleased) {
    // Wine's Z: drive is the Linux root, whose /dev/full refuses every write like a full disk.
    if (std::FILE* probe = _wfopen(L"Z:\\dev\\full", L"wb")) {
        std::fclose(probe);
    } else {
        GTEST_SKIP() << "no /dev/full here";
    }
    AviWriter writer;
    // Not even the header gets there: the open fails rather than a later frame.
    EXPECT_EQ(failureOf([&] { writer.open(L"Z:\\dev\\full", 64, 48, 10, true); }),
              L"Ошибка записи AVI. Проверьте свободное место.");
    EXPECT_FALSE(writer.isOpen());
    const uint8_t byte = 1;
    EXPECT_EQ(failureOf([&] { writer.writeChunk("00dc", &byte, 1); }), L"Ошибка позиции в файле AVI.");
    EXPECT_EQ(writer.indexBytes(), 0u);
    writer.close();
}

}  // namespace
}  // namespace vexa
