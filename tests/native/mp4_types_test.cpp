#include "recorder/mp4_types.h"

#include "common/wide.h"
#include "recorder/nv12.h"
#include "tests/common/utf8.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace vexa {
namespace {

TEST(Mp4BitRates, MediaFoundationAndNvencRatesFollowSizeRateAndLimits) {
    struct Case {
        int32_t w, h, fps;
        uint32_t mp4, nvenc;
    };
    const Case cases[] = {
        {1920, 1080, 30, 8'294'400, 8'294'400},  // 1080-class
        {1280, 720, 30, 3'686'400, 3'686'400},   // 720 at 30
        {1280, 720, 15, 2'764'800, 3'686'400},   // 720 at 15: 3 bits per pixel for Media Foundation
        {960, 540, 15, 1'555'200, 2'073'600},    // economy
        {1920, 1080, 15, 6'220'800, 8'294'400},  // 3 bits per pixel below 30 frames per second
        {640, 360, 30, 1'500'000, 1'200'000},    // the lower limits
        {640, 360, 15, 1'500'000, 1'200'000},    // the lower limits
        {2560, 1440, 30, 8'500'000, 8'500'000},  // the upper limit
        {1080, 1920, 30, 8'294'400, 8'294'400},  // portrait
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "@" + std::to_string(c.fps));
        EXPECT_EQ(mp4VideoBitRate(c.w, c.h, c.fps), c.mp4);
        EXPECT_EQ(nvencVideoBitRate(c.w, c.h), c.nvenc);
    }
}

TEST(Mp4SampleTimes, VideoSamplesTileTheGridAtFullAndHalfRate) {
    struct Case {
        int32_t fps;
        bool halfRate;
        std::vector<int64_t> elapsed;  // when each later picture is taken
        std::vector<SampleTiming> expected;
    };
    const Case cases[] = {
        // 30 frames per second, one picture late by two slots: it starts at its own slot.
        {30, false, {333'333, 1'400'000}, {{0, 333'333}, {333'333, 333'333}, {1'333'333, 333'333}}},
        // Half rate at 15: every picture lasts two slots of the 15-per-second grid.
        {15, true, {1'333'333, 2'700'000}, {{0, 1'333'333}, {1'333'333, 1'333'333}, {2'666'666, 1'333'334}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        std::vector<GridFrame> frames{firstGridFrame(c.fps, c.halfRate)};
        for (int64_t at : c.elapsed)
            frames.push_back(nextGridFrame(at, frames.back().nextSlot, c.fps, c.halfRate));
        ASSERT_EQ(frames.size(), c.expected.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            const SampleTiming timing = videoSampleTiming(frames[i]);
            EXPECT_EQ(timing, c.expected[i]) << i << ": " << timing.time << " +" << timing.duration;
            // Each sample ends where the recorded time stands after it.
            EXPECT_EQ(timing.time + timing.duration, frames[i].endTime) << i;
        }
    }
}

struct WrittenBlock {
    int64_t position;
    uint32_t frames;
    SampleTiming timing;
};

TEST(Mp4SampleTimes, SoundGoesInWholeBlocksWhileRecordingAndTheShortRestAtTheEnd) {
    MixRing ring;
    std::vector<WrittenBlock> written;
    auto collect = [&](const SoundBlock& block, SampleTiming timing) {
        written.push_back({block.position, block.frames, timing});
    };

    // Within the first 62.5 ms nothing is due.
    readSinkWriterSound(ring, sinkWriterSoundTarget(600'000), false, collect);
    EXPECT_TRUE(written.empty());
    // At 100 ms: 1800 frames are due, one whole block goes, the rest waits.
    readSinkWriterSound(ring, sinkWriterSoundTarget(1'000'000), false, collect);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(ring.readPosition(), 1024);
    // The recording ends at 100 ms: everything up to its end, the last block shorter.
    readSinkWriterSound(ring, soundPositionOfTime(1'000'000), true, collect);

    const std::vector<std::pair<int64_t, uint32_t>> blocks = {
        {0, 1024}, {1024, 1024}, {2048, 1024}, {3072, 1024}, {4096, 704}};
    ASSERT_EQ(written.size(), blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(written[i].position, blocks[i].first) << i;
        EXPECT_EQ(written[i].frames, blocks[i].second) << i;
        EXPECT_EQ(written[i].timing.time, written[i].position * 10'000'000 / 48'000) << i;
        if (i > 0) {
            const SampleTiming& before = written[i - 1].timing;
            EXPECT_EQ(before.time + before.duration, written[i].timing.time) << "gap before " << i;
        }
    }
    EXPECT_EQ(written[1].timing, (SampleTiming{213'333, 213'333}));
    EXPECT_EQ(written[2].timing, (SampleTiming{426'666, 213'334}));
    EXPECT_EQ(written.back().timing, (SampleTiming{853'333, 146'667}));
    EXPECT_EQ(written.back().timing.time + written.back().timing.duration, 1'000'000);
}

TEST(Mp4PendingFrames, QueueHoldsAbout3MiBUnlessEco) {
    const size_t frame1080 = nv12Size(1920, 1080);  // 3,110,400
    const size_t frame720 = nv12Size(1280, 720);    // 1,382,400
    struct Case {
        bool eco;
        size_t pending, frameBytes;
        bool wait;
    };
    const Case cases[] = {
        {false, 0, frame1080, false},         // one 1080-class picture may wait
        {false, 1, frame1080, true},          // a second one may not
        {false, 0, frame720, false},          // two 720-class pictures may wait
        {false, 1, frame720, false},          // the second
        {false, 2, frame720, true},           // a third may not
        {true, 0, nv12Size(960, 540), true},  // economy never queues
        {false, 3, 786'432, false},           // exactly 3 MiB with the new one is still allowed
        {false, 4, 786'432, true},            // one more is too much
    };
    for (const Case& c : cases)
        EXPECT_EQ(mustWaitForWriter(c.eco, c.pending, c.frameBytes), c.wait)
            << c.eco << " " << c.pending << " x " << c.frameBytes;
}

TEST(IdentifyEncoder, OneTransformsNamesGiveTheKind) {
    struct Case {
        const wchar_t* url;
        bool hasUrl;
        const wchar_t* vendor;
        const wchar_t* name;
        uint32_t kind;
    };
    const Case cases[] = {
        {L"", false, L"", L"NVIDIA H.264 Encoder MFT", 5},
        {L"", false, L"VEN_10DE", L"", 5},
        {L"", false, L"", L"nvidia h.264 encoder", 5},  // upper-cased before the comparison
        {L"", false, L"VEN_8086", L"Intel\u00ae Quick Sync Video H.264 Encoder MFT", 6},
        {L"", false, L"ven_8086", L"", 6},
        {L"", false, L"VEN_1002", L"", 7},
        {L"", false, L"", L"AMDh264Encoder", 7},
        {L"AMD\\h264", true, L"", L"", 7},                       // the URL's own text counts too
        {L"", false, L"VEN_10DE", L"Intel AMD NVIDIA", 5},       // NVIDIA is looked for first
        {L"", false, L"", L"Intel and AMD", 6},                  // then Intel
        {L"{1234-5678}", true, L"VEN_1AF4", L"Other H.264", 4},  // a hardware encoder of another vendor
        {L"{1234}", true, L"", L"Microsoft H.264 Encoder MFT", 4},
        {L"", false, L"", L"Microsoft H.264 Encoder MFT", 3},
        {L"", false, L"", L"microsoft h.264 video encoder", 3},
        {L"", true, L"", L"", 4},  // present with a length, though unreadable
        {L"", false, L"", L"Some Encoder", 0},
        {L"", false, L"", L"", 0},
    };
    for (const Case& c : cases) {
        TransformNames names{c.url, c.hasUrl, c.vendor, c.name};
        EXPECT_EQ(encoderKindOfTransform(names), c.kind) << toUtf8(c.name);
    }
}

TEST(IdentifyEncoder, SearchSkipsOtherTransformsAndEndsAtAFailureOrAfterTwelve) {
    const TransformProbe failed{true, false, {}};
    const TransformProbe empty{false, false, {}};  // no transform at this index
    const TransformProbe colourConverter{false, false, {L"", false, L"VEN_10DE", L"NVIDIA colour converter"}};
    const TransformProbe undecided{false, true, {L"", false, L"", L"Some Encoder"}};
    const TransformProbe intel{false, true, {L"", false, L"VEN_8086", L""}};
    const TransformProbe software{false, true, {L"", false, L"", L"Microsoft H.264 Encoder MFT"}};
    struct Case {
        const char* name;
        std::vector<TransformProbe> transforms;  // beyond them the probe fails
        uint32_t kind;
        uint32_t probed;
    };
    const Case cases[] = {
        {"encoder after a converter", {colourConverter, empty, intel, software}, 6, 3},
        {"software after an unknown encoder", {undecided, software}, 3, 2},
        {"failure before a decision", {undecided, failed, intel}, 2, 2},
        {"failure at once", {}, 2, 1},
        {"nothing decides", std::vector<TransformProbe>(14, undecided), 2, 12},
        {"a decision at the last index",
         [&] {
             std::vector<TransformProbe> list(11, undecided);
             list.push_back(intel);
             return list;
         }(),
         6, 12},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> asked;
        const uint32_t kind = identifyEncoderKind([&](uint32_t index) {
            asked.push_back(index);
            return index < c.transforms.size() ? c.transforms[index] : failed;
        });
        EXPECT_EQ(kind, c.kind) << c.name;
        ASSERT_EQ(asked.size(), c.probed) << c.name;
        for (uint32_t i = 0; i < asked.size(); ++i)
            EXPECT_EQ(asked[i], i) << c.name;
    }
}

struct Chunk {
    std::string id;
    std::vector<uint8_t> payload;
};

std::vector<Chunk> parseChunks(const std::vector<uint8_t>& bytes) {
    std::vector<Chunk> chunks;
    size_t at = 0;
    while (at + 8 <= bytes.size()) {
        const uint32_t size =
            bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | uint32_t{bytes[at + 7]} << 24;
        if (at + 8 + size > bytes.size()) break;
        chunks.push_back({std::string(bytes.begin() + at, bytes.begin() + at + 4),
                          std::vector<uint8_t>(bytes.begin() + at + 8, bytes.begin() + at + 8 + size)});
        at += 8 + size;
    }
    EXPECT_EQ(at, bytes.size()) << "trailing bytes";
    return chunks;
}

std::vector<uint8_t> testPicture(int32_t w, int32_t h) {
    const int32_t stride = (w * 3 + 3) & ~3;
    std::vector<uint8_t> bgr(size_t(stride) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = &bgr[size_t(y) * stride + size_t(x) * 3];
            p[0] = static_cast<uint8_t>(x * 255 / w);
            p[1] = static_cast<uint8_t>(y * 255 / h);
            p[2] = static_cast<uint8_t>((x + y) * 7);
        }
    std::vector<uint8_t> nv12(nv12Size(w, h));
    toNv12(bgr.data(), nv12.data(), w, h);
    return nv12;
}

TEST(PipeStream, PictureForThreeSlotsGoesAsThreeChunksInTwoWritesEach) {
    const std::vector<uint8_t> nv12 = testPicture(64, 32);
    // Two slots passed over at 30 frames per second: the picture stands for three.
    const GridFrame frame = nextGridFrame(1'000'000, 1, 30, false);
    ASSERT_EQ(frame.copies, 3u);

    std::vector<size_t> writes;
    std::vector<uint8_t> stream;
    const bool ok = writePipeVideoChunks(nv12.data(), static_cast<uint32_t>(nv12.size()), frame.copies,
                                         [&](const void* bytes, size_t length) {
                                             writes.push_back(length);
                                             auto* from = static_cast<const uint8_t*>(bytes);
                                             stream.insert(stream.end(), from, from + length);
                                             return true;
                                         });
    EXPECT_TRUE(ok);
    EXPECT_EQ(writes, (std::vector<size_t>{8, 3072, 8, 3072, 8, 3072}));
    const std::vector<Chunk> chunks = parseChunks(stream);
    ASSERT_EQ(chunks.size(), 3u);
    for (const Chunk& chunk : chunks) {
        EXPECT_EQ(chunk.id, "00db");
        EXPECT_EQ(chunk.payload, nv12);
    }
    EXPECT_EQ(pipeChunkHeader("00db", 1'382'400),
              (std::array<uint8_t, 8>{'0', '0', 'd', 'b', 0x00, 0x18, 0x15, 0}));

    // A failed write stops the picture at once.
    int calls = 0;
    EXPECT_FALSE(writePipeVideoChunks(nv12.data(), static_cast<uint32_t>(nv12.size()), 3,
                                      [&](const void*, size_t) { return ++calls < 4; }));
    EXPECT_EQ(calls, 4);
}

std::vector<uint8_t> run(const std::string& command) {
    std::vector<uint8_t> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.insert(out.end(), buffer, buffer + got);
    pclose(pipe);
    return out;
}

TEST(PipeStream, FfmpegReadsPicturesAndSoundBackExactly) {
    if (access("/usr/bin/ffmpeg", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/ffmpeg";
    const int32_t w = 64, h = 32;
    const std::vector<uint8_t> first = testPicture(w, h);
    std::vector<uint8_t> second = first;
    for (uint8_t& b : second)
        b = static_cast<uint8_t>(255 - b);
    std::vector<int16_t> sound(2 * 3000);
    for (size_t i = 0; i < sound.size(); ++i)
        sound[i] = static_cast<int16_t>(i * 37 - 20'000);

    std::vector<uint8_t> stream = buildPipeStreamHeader(w, h, 15, true);
    auto append = [&](const void* bytes, size_t length) {
        auto* from = static_cast<const uint8_t*>(bytes);
        stream.insert(stream.end(), from, from + length);
        return true;
    };
    const auto n = static_cast<uint32_t>(first.size());
    writePipeVideoChunks(first.data(), n, 2, append);
    const std::array<uint8_t, 8> soundHeader = pipeChunkHeader("01wb", 2048 * 4);
    append(soundHeader.data(), 8);
    append(sound.data(), 2048 * 4);
    writePipeVideoChunks(second.data(), n, 1, append);
    const std::array<uint8_t, 8> restHeader = pipeChunkHeader("01wb", 952 * 4);
    append(restHeader.data(), 8);
    append(sound.data() + 2 * 2048, 952 * 4);

    const std::string path =
        std::filesystem::temp_directory_path() / ("vexa-pipe-" + std::to_string(getpid()) + ".avi");
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(stream.data(), 1, stream.size(), file);
    fclose(file);

    // Through a pipe, as FFmpeg gets it from the recorder.
    const std::string input =
        "cat '" + path +
        "' | ffmpeg -nostdin -loglevel error -f avi -probesize 32 -analyzeduration 0 -i pipe:0 ";
    const std::vector<uint8_t> pictures = run(input + "-map 0:v:0 -f rawvideo -pix_fmt nv12 -");
    const std::vector<uint8_t> samples = run(input + "-map 0:a:0 -f s16le -");
    std::filesystem::remove(path);

    std::vector<uint8_t> expectedPictures = first;
    expectedPictures.insert(expectedPictures.end(), first.begin(), first.end());
    expectedPictures.insert(expectedPictures.end(), second.begin(), second.end());
    EXPECT_EQ(pictures.size(), expectedPictures.size());
    EXPECT_TRUE(pictures == expectedPictures) << "pictures differ (rows flipped or planes swapped?)";
    const auto* soundBytes = reinterpret_cast<const uint8_t*>(sound.data());
    EXPECT_EQ(samples, std::vector<uint8_t>(soundBytes, soundBytes + sound.size() * 2));
}

TEST(FfmpegCommandLine, RecordingCommandIsExact) {
    const std::wstring exe = L"C:\\Tools\\ffmpeg.exe";
    const std::wstring output =
        L"D:\\\u0412\u0438\u0434\u0435\u043e\\2025-03-14\\Sorvinta 2025-03-14 21-07-33.partial.mp4";
    EXPECT_EQ(
        ffmpegCommandLine(exe, ffmpegRecordingArguments(output, nvencVideoBitRate(1920, 1080), true)),
        L"\"C:\\Tools\\ffmpeg.exe\" -nostdin -loglevel error -y -f avi -probesize 32 -analyzeduration 0 "
        L"-i pipe:0 -map 0:v:0 -map 0:a:0 -c:a aac -b:a 128k -c:v h264_nvenc -preset p3 -tune ll -bf 0 "
        L"-b:v 8294400 -flush_packets 1 -f mp4 \"D:\\\u0412\u0438\u0434\u0435\u043e\\2025-03-14\\Sorvinta "
        L"2025-03-14 21-07-33.partial.mp4\"");
    EXPECT_EQ(
        ffmpegRecordingArguments(L"C:\\a b\\x.partial.mp4", nvencVideoBitRate(960, 540), false),
        L"-y -f avi -probesize 32 -analyzeduration 0 -i pipe:0 -map 0:v:0 -an -c:v h264_nvenc -preset p3 "
        L"-tune ll -bf 0 -b:v 2073600 -flush_packets 1 -f mp4 \"C:\\a b\\x.partial.mp4\"");
    EXPECT_EQ(ffmpegCommandLine(L"C:\\Program Files\\ff\\ffmpeg.exe", L"-f null -"),
              L"\"C:\\Program Files\\ff\\ffmpeg.exe\" -nostdin -loglevel error -f null -");
}

TEST(FfmpegOutput, NvencCountsAsStartedPast48Bytes) {
    EXPECT_FALSE(nvencHasStarted(0));
    EXPECT_FALSE(nvencHasStarted(48));
    EXPECT_TRUE(nvencHasStarted(49));
}

}  // namespace
}  // namespace vexa
