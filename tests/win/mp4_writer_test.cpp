#include "recorder/mp4_writer.h"

#include "recorder/frame_grid.h"
#include "recorder/nv12.h"
#include "recorder/recording_names.h"
#include "tests/common/utf8.h"
#include "tests/win/avi_read.h"
#include "tests/win/failure_of.h"
#include "tests/win/ffmpeg_bridge.h"
#include "tests/win/temp_folder.h"
#include "tests/win/test_sink_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace vexa {
namespace {

using test::AttributeText;
using test::ChosenTransform;
using test::TestMediaFoundation;
using test::TestSinkWriter;

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The sink writer's sound up to `target`, as the loop feeds it.
void writeSound(MixRing& ring, Mp4Output& output, int64_t target, bool final) {
    readSinkWriterSound(ring, target, final, [&](const SoundBlock& block, SampleTiming timing) {
        writeSoundSample(output, block, timing);
    });
}

// One recording's worth of state around the writer; the test table outlives everything else.
struct Mp4Fixture {
    TestMediaFoundation mf;
    TempFolder folder;
    Session session;
    Settings settings;
    bool mediaStarted = false;

    Mp4Fixture(Size size = {320, 180}, int32_t rate = 15, bool sound = true)
        : outputSize(size), sound(sound) {
        settings.frameRate = rate;
        settings.sound = sound;
        settings.hardware = false;
        session.outputPath = folder.file(L"Sorvinta 2025-03-14 21-07-33.partial.mp4");
        UniqueFile created(
            CreateFileW(session.outputPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    }
    ~Mp4Fixture() {
        if (mediaStarted) stopMediaFoundation();
    }
    void setUp(Mp4Output& output) { setUpMp4(output, session, settings, outputSize, sound, mediaStarted); }
    void openReserve(Mp4Output& output) {
        output.reserve.base = reserveBase(session.outputPath);
        output.reserve.size = outputSize;
        output.reserve.sound = sound;
        openReserveAvi(output.reserve);
    }

    Size outputSize;
    bool sound;
};

AttributeText h264Type(Size size, int32_t rate, uint32_t bitRate) {
    return {{"major type", "video"},
            {"sub-type", "H.264"},
            {"frame size", std::to_string(size.width) + "x" + std::to_string(size.height)},
            {"frame rate", std::to_string(rate) + "/1"},
            {"pixel aspect ratio", "1/1"},
            {"interlace mode", "2"},
            {"average bit rate", std::to_string(bitRate)}};
}

AttributeText nv12Type(Size size, int32_t rate) {
    return {{"major type", "video"},
            {"sub-type", "NV12"},
            {"frame size", std::to_string(size.width) + "x" + std::to_string(size.height)},
            {"frame rate", std::to_string(rate) + "/1"},
            {"pixel aspect ratio", "1/1"},
            {"interlace mode", "2"},
            {"default stride", std::to_string(size.width)}};
}

const AttributeText aacType = {{"major type", "audio"},   {"sub-type", "AAC"},
                               {"channels", "2"},         {"samples per second", "48000"},
                               {"bits per sample", "16"}, {"average bytes per second", "16000"},
                               {"AAC payload type", "0"}, {"AAC profile-level indication", "41"}};

const AttributeText pcmType = {{"major type", "audio"},   {"sub-type", "PCM"},
                               {"channels", "2"},         {"samples per second", "48000"},
                               {"bits per sample", "16"}, {"average bytes per second", "192000"},
                               {"block alignment", "4"}};

TEST(Mp4SetUp, SinkWriterGetsTheExactMediaTypesBitRatesAndStreams) {
    struct Case {
        Size size;
        int32_t rate;
        bool sound;
        uint32_t bitRate;
    };
    const Case cases[] = {
        {{1920, 1080}, 30, true, 8'294'400},
        {{1280, 720}, 30, true, 3'686'400},
        {{1280, 720}, 15, false, 2'764'800},
        {{960, 540}, 15, true, 1'555'200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height) + "@" +
                     std::to_string(c.rate) + (c.sound ? " with sound" : " silent"));
        Mp4Fixture f(c.size, c.rate, c.sound);
        {
            Mp4Output output;
            f.setUp(output);
            EXPECT_TRUE(f.mediaStarted);
            EXPECT_EQ(f.mf.startups.load(), 1);
            ASSERT_EQ(f.mf.writers.size(), 1u);
            TestSinkWriter& writer = f.mf.writer(0);
            EXPECT_EQ(writer.url, f.session.outputPath);
            EXPECT_EQ(writer.creationAttributes, (AttributeText{{"low latency", "1"}}));
            ASSERT_EQ(writer.outputTypes.size(), c.sound ? 2u : 1u);
            EXPECT_EQ(writer.outputTypes[0], h264Type(c.size, c.rate, c.bitRate));
            EXPECT_EQ(writer.inputTypes[0], nv12Type(c.size, c.rate));
            if (c.sound) {
                EXPECT_EQ(writer.outputTypes[1], aacType);
                EXPECT_EQ(writer.inputTypes[1], pcmType);
                EXPECT_EQ(writer.calls, (std::vector<std::string>{"Create", "AddStream#0", "AddStream#1",
                                                                  "SetInputMediaType#0",
                                                                  "SetInputMediaType#1", "BeginWriting"}));
                EXPECT_EQ(output.audioStream, 1u);
            } else {
                EXPECT_EQ(writer.inputTypes.size(), 1u);
                EXPECT_EQ(writer.calls, (std::vector<std::string>{"Create", "AddStream#0",
                                                                  "SetInputMediaType#0", "BeginWriting"}));
            }
            EXPECT_EQ(output.videoStream, 0u);
            EXPECT_TRUE(output.writingBegun);
            EXPECT_EQ(output.sinkWriter.get(), static_cast<IMFSinkWriter*>(&writer));
            EXPECT_EQ(f.session.encoderKind.load(), encoderCpu);
        }
        // A writer that began is finalised when the output goes, even without a single sample.
        EXPECT_EQ(f.mf.writer(0).finalizeCalls, 1);
        EXPECT_EQ(f.mf.writer(0).references(), 1u);
    }
}

TEST(Mp4SetUp, EncoderKindComesFromTheTransformWindowsChose) {
    const ChosenTransform nvidia{MFT_CATEGORY_VIDEO_ENCODER, true, L"", L"VEN_10DE",
                                 L"NVIDIA H.264 Encoder MFT"};
    const ChosenTransform intel{MFT_CATEGORY_VIDEO_ENCODER, true, L"{8f1b2b2f}", L"VEN_8086",
                                L"Intel Quick Sync"};
    const ChosenTransform amd{MFT_CATEGORY_VIDEO_ENCODER, true, L"", L"", L"AMDh264Encoder"};
    const ChosenTransform otherGpu{MFT_CATEGORY_VIDEO_ENCODER, true, L"{5e7a}", L"VEN_1AF4",
                                   L"H.264 Encoder"};
    const ChosenTransform software{MFT_CATEGORY_VIDEO_ENCODER, true, L"", L"",
                                   L"Microsoft H.264 Encoder MFT"};
    const ChosenTransform converter{MFT_CATEGORY_VIDEO_PROCESSOR, true, L"", L"VEN_10DE",
                                    L"NVIDIA converter"};
    const ChosenTransform noTransform{MFT_CATEGORY_VIDEO_ENCODER, false, L"", L"", L""};
    struct Case {
        const char* name;
        bool hardware;
        bool extended;
        std::vector<ChosenTransform> transforms;
        uint32_t kind;
    };
    const Case cases[] = {
        {"NVIDIA", true, true, {nvidia}, encoderNvidia},
        {"Intel", true, true, {intel}, encoderIntel},
        {"AMD", true, true, {amd}, encoderAmd},
        {"another GPU", true, true, {otherGpu}, encoderGpu},
        {"software", true, true, {software}, encoderCpu},
        {"converter first", true, true, {converter, noTransform, intel}, encoderIntel},
        {"no transform", true, true, {}, encoderWindows},
        {"no extended writer", true, false, {nvidia}, encoderWindows},
        {"without hardware transforms", false, true, {nvidia}, encoderCpu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mp4Fixture f;
        f.settings.hardware = c.hardware;
        f.mf.script.extended = c.extended;
        f.mf.script.transforms = c.transforms;
        Mp4Output output;
        f.setUp(output);
        EXPECT_EQ(f.session.encoderKind.load(), c.kind);
        TestSinkWriter& writer = f.mf.writer(0);
        EXPECT_EQ(writer.hardware, c.hardware);
        EXPECT_EQ(writer.creationAttributes.count("hardware transforms"), c.hardware ? 1u : 0u);
        const bool asked = std::find(writer.calls.begin(), writer.calls.end(), "GetTransformForStream#0.0") !=
                           writer.calls.end();
        EXPECT_EQ(asked, c.hardware && c.extended);
    }
}

TEST(Mp4SetUp, HardwareFailureRetriesWithoutHardwareAndReportsTheCpu) {
    for (const char* failing : {"Create", "AddStream#0", "AddStream#1", "SetInputMediaType#0",
                                "SetInputMediaType#1", "BeginWriting"}) {
        SCOPED_TRACE(failing);
        Mp4Fixture f;
        f.settings.hardware = true;
        f.mf.script.transforms = {
            {MFT_CATEGORY_VIDEO_ENCODER, true, L"", L"VEN_10DE", L"NVIDIA H.264 Encoder MFT"}};
        f.mf.script.result = [&](const TestSinkWriter& writer, const std::string& call) {
            return writer.hardware && call == failing ? MF_E_INVALIDMEDIATYPE : S_OK;
        };
        Mp4Output output;
        f.setUp(output);
        ASSERT_EQ(f.mf.writers.size(), 2u);
        EXPECT_TRUE(f.mf.writer(0).hardware);
        EXPECT_FALSE(f.mf.writer(1).hardware);
        EXPECT_EQ(f.mf.writer(1).creationAttributes, (AttributeText{{"low latency", "1"}}));
        // The failed attempt is let go without finalising; the retry is the one in use.
        EXPECT_EQ(f.mf.writer(0).references(), 1u);
        EXPECT_EQ(f.mf.writer(0).finalizeCalls, 0);
        EXPECT_EQ(output.sinkWriter.get(), static_cast<IMFSinkWriter*>(&f.mf.writer(1)));
        EXPECT_TRUE(f.mf.writer(1).began);
        EXPECT_TRUE(output.writingBegun);
        // Software, though the transforms would name NVIDIA.
        EXPECT_EQ(f.session.encoderKind.load(), encoderCpu);
    }
}

TEST(Mp4SetUp, EveryFailureCarriesItsOwnMessage) {
    struct Case {
        const char* failing;
        HRESULT code;
        bool hardware;
        const wchar_t* message;
        size_t writers;
    };
    const Case cases[] = {
        {"Create", E_ACCESSDENIED, false,
         L"Не удалось создать файл MP4. Проверьте папку и компоненты мультимедиа Windows. (0x80070005)", 1},
        {"AddStream#0", MF_E_INVALIDMEDIATYPE, false, L"Не удалось добавить дорожку H.264. (0xC00D36B4)", 1},
        {"AddStream#1", MF_E_INVALIDMEDIATYPE, false, L"Не удалось добавить дорожку AAC. (0xC00D36B4)", 1},
        {"SetInputMediaType#0", MF_E_INVALIDMEDIATYPE, false,
         L"Кодировщик H.264 недоступен. Проверьте компоненты мультимедиа Windows. (0xC00D36B4)", 1},
        {"SetInputMediaType#1", MF_E_INVALIDMEDIATYPE, false,
         L"Кодировщик AAC недоступен. Попробуйте отключить звук. (0xC00D36B4)", 1},
        {"BeginWriting", E_FAIL, false, L"Не удалось начать запись MP4. (0x80004005)", 1},
        // Both attempts fail: the software attempt's message is the one reported.
        {"BeginWriting", E_FAIL, true, L"Не удалось начать запись MP4. (0x80004005)", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.failing) + (c.hardware ? " with hardware" : ""));
        Mp4Fixture f;
        f.settings.hardware = c.hardware;
        f.mf.script.result = [&](const TestSinkWriter&, const std::string& call) {
            return call == c.failing ? c.code : S_OK;
        };
        {
            Mp4Output output;
            EXPECT_EQ(failureOf([&] { f.setUp(output); }), c.message);
            EXPECT_FALSE(output.writingBegun);
            EXPECT_TRUE(f.mediaStarted);
            EXPECT_EQ(f.session.encoderKind.load(), encoderPreparing);
        }
        EXPECT_EQ(f.mf.writers.size(), c.writers);
        for (size_t i = 0; i < f.mf.writers.size(); ++i) {
            EXPECT_EQ(f.mf.writer(i).finalizeCalls, 0);  // never began, so never finalised
            EXPECT_EQ(f.mf.writer(i).references(), 1u);
        }
    }
    {
        Mp4Fixture f;
        f.mf.startupResult = E_OUTOFMEMORY;
        Mp4Output output;
        EXPECT_EQ(failureOf([&] { f.setUp(output); }),
                  L"Не удалось открыть компоненты мультимедиа Windows. (0x8007000E)");
        EXPECT_FALSE(f.mediaStarted);
        EXPECT_TRUE(f.mf.writers.empty());
    }
    {
        Mp4Fixture f;
        f.mf.installMissing();
        Mp4Output output;
        EXPECT_EQ(failureOf([&] { f.setUp(output); }),
                  L"Не удалось открыть компоненты мультимедиа Windows. (0x80004001)");
        EXPECT_FALSE(f.mediaStarted);
        EXPECT_EQ(f.mf.startups.load(), 0);
    }
}

// A 24-bit top-down picture with padded rows, different for every seed.
struct TestPicture {
    TestPicture(Size size, int seed)
        : size(size), stride((size.width * 3 + 3) & ~3), bgr(size_t(stride) * size.height) {
        for (int32_t y = 0; y < size.height; ++y)
            for (int32_t x = 0; x < size.width * 3; ++x)
                bgr[size_t(y) * stride + x] = static_cast<uint8_t>(x + y * 3 + seed * 50);
    }
    PictureView view() const { return {bgr.data(), size.width, size.height, stride}; }
    std::vector<uint8_t> nv12() const {
        std::vector<uint8_t> out(nv12Size(size.width, size.height));
        toNv12(bgr.data(), out.data(), size.width, size.height);
        return out;
    }
    Size size;
    int32_t stride;
    std::vector<uint8_t> bgr;
};

TEST(Mp4Samples, PicturesAndSoundReachTheWriterWithTheirTimesAndMakeAFinishedMp4) {
    Mp4Fixture f({320, 180}, 15, true);
    Mp4Output output;
    std::vector<PendingFrame> pending;
    std::vector<SampleTiming> videoTimes;
    MixRing ring;
    {
        Mp4SetUpTask task;
        task.start([&] { f.setUp(output); });
        f.openReserve(output);

        // Pictures at 15 per second; the third comes late and stands for the slot it was taken in,
        // the last ones are taken at half rate.
        const std::vector<int64_t> takenAt = {0, 700'000, 2'100'000, 2'700'000, 3'400'000, 4'800'000};
        GridFrame frame = firstGridFrame(15, false);
        for (size_t i = 0; i < takenAt.size(); ++i) {
            if (i > 0) frame = nextGridFrame(takenAt[i], frame.nextSlot, 15, i >= 4);
            const SampleTiming timing = videoSampleTiming(frame);
            videoTimes.push_back(timing);
            const TestPicture picture(f.outputSize, static_cast<int>(i));
            if (i < 2) {
                // Captured while the writer was still being made.
                pending.push_back({timing.time, timing.duration, picture.nv12()});
                continue;
            }
            ASSERT_TRUE(flushPendingFrames(task, output, pending, true));
            EXPECT_TRUE(pending.empty());
            writeVideoSample(output, picture.view(), timing);
            writeSound(ring, output, sinkWriterSoundTarget(takenAt[i]), false);
        }
        writeSound(ring, output, soundPositionOfTime(frame.endTime), true);
        EXPECT_EQ(frame.endTime, 6'000'000);
    }

    TestSinkWriter& writer = f.mf.writer(0);
    const auto video = writer.samplesOf(output.videoStream);
    ASSERT_EQ(video.size(), videoTimes.size());
    for (size_t i = 0; i < video.size(); ++i) {
        EXPECT_EQ(video[i].time, videoTimes[i].time) << i;
        EXPECT_EQ(video[i].duration, videoTimes[i].duration) << i;
        EXPECT_TRUE(video[i].bytes == TestPicture(f.outputSize, static_cast<int>(i)).nv12()) << i;
    }
    EXPECT_EQ(videoTimes[2], (SampleTiming{2'000'000, 666'666}));
    EXPECT_EQ(videoTimes[5], (SampleTiming{4'666'666, 1'333'334}));

    // 0.6 s of sound at 48 kHz: 28 whole blocks and a rest of 128 frames, end to end.
    const auto sound = writer.samplesOf(output.audioStream);
    ASSERT_EQ(sound.size(), 29u);
    int64_t expectedTime = 0;
    for (size_t i = 0; i < sound.size(); ++i) {
        const uint32_t frames = i + 1 < sound.size() ? 1024 : 128;
        EXPECT_EQ(sound[i].bytes.size(), frames * 4u) << i;
        EXPECT_EQ(sound[i].time, expectedTime) << i;
        expectedTime = (int64_t(i) * 1024 + frames) * 10'000'000 / 48'000;
        EXPECT_EQ(sound[i].time + sound[i].duration, expectedTime) << i;
    }
    EXPECT_EQ(expectedTime, 6'000'000);

    finalizeMp4(output);
    EXPECT_FALSE(output.writingBegun);
    EXPECT_FALSE(output.sinkWriter);
    EXPECT_EQ(writer.finalizeCalls, 1);
    EXPECT_EQ(writer.references(), 1u);
    ASSERT_TRUE(isFinishedFile(f.session.outputPath)) << writer.ffmpegErrors;

    const std::wstring partial = f.session.outputPath;
    const std::wstring reserve = output.reserve.files.at(0);
    std::wstring path = partial;
    ASSERT_TRUE(keepFinishedMp4(output, path));
    EXPECT_EQ(path, finalMp4Path(partial));
    EXPECT_TRUE(exists(path));
    EXPECT_FALSE(exists(partial));
    EXPECT_FALSE(exists(reserve));
    const auto streams = test::probeStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].at("width"), "320");
    EXPECT_EQ(streams[0].at("height"), "180");
    EXPECT_EQ(streams[0].at("nb_read_frames"), std::to_string(video.size()));
    EXPECT_EQ(streams[1].at("codec_name"), "aac");
}

TEST(Mp4Samples, FailedWritesCarryTheDiskOrMediaMessage) {
    Mp4Fixture f;
    f.mf.script.result = [](const TestSinkWriter&, const std::string& call) {
        return call == "WriteSample#0" || call == "WriteSample#1" ? HRESULT(0x80070070) : S_OK;  // disk full
    };
    Mp4Output output;
    f.setUp(output);
    const TestPicture picture(f.outputSize, 1);
    EXPECT_EQ(failureOf([&] {
                  writeVideoSample(output, picture.view(), {0, 666'666});
              }),
              L"Ошибка записи. Проверьте свободное место на диске. (0x80070070)");
    MixRing ring;
    EXPECT_EQ(failureOf([&] { writeSound(ring, output, 2048, false); }),
              L"Ошибка записи. Проверьте свободное место на диске. (0x80070070)");
    Mp4Output empty;
    EXPECT_EQ(failureOf([&] {
                  writeVideoSample(empty, picture.view(), {0, 666'666});
              }),
              L"Ошибка обработки медиа. (0x80004003)");
}

TEST(Mp4Finish, FailedFinalisationIsReportedOnceAndKeepsTheReserve) {
    Mp4Fixture f;
    f.mf.script.result = [](const TestSinkWriter&, const std::string& call) {
        return call == "Finalize" ? E_UNEXPECTED : S_OK;
    };
    std::wstring path = f.session.outputPath;
    {
        Mp4Output output;
        f.setUp(output);
        f.openReserve(output);
        writeVideoSample(output, TestPicture(f.outputSize, 0).view(), {0, 666'666});
        EXPECT_EQ(failureOf([&] { finalizeMp4(output); }),
                  L"Не удалось завершить MP4. Файл может быть повреждён. (0x8000FFFF)");
        EXPECT_FALSE(output.writingBegun);
        EXPECT_FALSE(output.sinkWriter);
        // The file never became an MP4: it keeps its name and the reserve stays.
        EXPECT_FALSE(keepFinishedMp4(output, path));
        EXPECT_EQ(path, f.session.outputPath);
        EXPECT_TRUE(exists(output.reserve.files.at(0)));
        EXPECT_TRUE(readAvi(output.reserve.files.at(0)).hasIndex);
    }
    EXPECT_EQ(f.mf.writer(0).finalizeCalls, 1);
    EXPECT_TRUE(exists(f.session.outputPath));
}

TEST(Mp4Output, DestroyedAfterAFailureItFinalisesABegunWriterAndFinishesTheReserve) {
    for (const int frames : {0, 3}) {
        SCOPED_TRACE(frames);
        Mp4Fixture f;
        std::wstring reserve;
        {
            Mp4Output output;
            f.setUp(output);
            f.openReserve(output);
            reserve = output.reserve.files.at(0);
            for (int i = 0; i < frames; ++i)
                writeVideoSample(output, TestPicture(f.outputSize, i).view(), {i * 666'666, 666'667});
            // The recording fails here; its clean-up destroys the output.
        }
        EXPECT_EQ(f.mf.writer(0).finalizeCalls, 1);
        EXPECT_EQ(f.mf.writer(0).references(), 1u);
        if (frames == 0) {
            // Nothing to finalise: the writer's refusal is swallowed and the file stays empty, to be
            // deleted as a recording without frames.
            EXPECT_EQ(readFileBytes(f.session.outputPath).size(), 0u);
        } else {
            // A failed recording still leaves a playable partial MP4.
            EXPECT_TRUE(isFinishedFile(f.session.outputPath)) << f.mf.writer(0).ffmpegErrors;
            EXPECT_EQ(test::probeStreams(f.session.outputPath).at(0).at("nb_read_frames"), "3");
        }
        const AviRead avi = readAvi(reserve);
        EXPECT_TRUE(avi.hasIndex);
        EXPECT_EQ(avi.flags, 0x110u);
    }
}

TEST(Mp4SetUpTask, PollingDoesNotWaitAndQueuedPicturesGoOnceReady) {
    Mp4Fixture f;
    UniqueHandle gate(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    f.mf.script.creationGate = gate.get();
    Mp4Output output;
    Mp4SetUpTask task;
    task.start([&] { f.setUp(output); });

    std::vector<PendingFrame> pending;
    pending.push_back({0, 666'666, TestPicture(f.outputSize, 0).nv12()});
    pending.push_back({666'666, 666'667, TestPicture(f.outputSize, 1).nv12()});
    const ULONGLONG before = GetTickCount64();
    EXPECT_FALSE(task.ready(false));
    EXPECT_FALSE(flushPendingFrames(task, output, pending, false));
    EXPECT_LT(GetTickCount64() - before, 1'000u);
    EXPECT_EQ(pending.size(), 2u);

    SetEvent(gate.get());
    EXPECT_TRUE(flushPendingFrames(task, output, pending, true));
    EXPECT_TRUE(pending.empty());
    EXPECT_TRUE(task.ready(false));
    EXPECT_EQ(f.session.encoderKind.load(), encoderCpu);
    const auto video = f.mf.writer(0).samplesOf(0);
    ASSERT_EQ(video.size(), 2u);
    EXPECT_EQ(video[0].time, 0);
    EXPECT_EQ(video[1].time, 666'666);
    EXPECT_EQ(video[1].duration, 666'667);
    EXPECT_TRUE(video[1].bytes == TestPicture(f.outputSize, 1).nv12());
}

TEST(Mp4SetUpTask, SetUpFailureReachesTheLoopAsItsOwnMessage) {
    Mp4Fixture f;
    f.mf.script.result = [](const TestSinkWriter&, const std::string& call) {
        return call == "SetInputMediaType#0" ? MF_E_INVALIDMEDIATYPE : S_OK;
    };
    Mp4Output output;
    Mp4SetUpTask task;
    task.start([&] { f.setUp(output); });
    std::vector<PendingFrame> pending{{0, 666'666, TestPicture(f.outputSize, 0).nv12()}};
    const std::wstring message =
        L"Кодировщик H.264 недоступен. Проверьте компоненты мультимедиа Windows. (0xC00D36B4)";
    EXPECT_EQ(failureOf([&] { flushPendingFrames(task, output, pending, true); }), message);
    // Asked again, it is still a failure, never a ready writer.
    EXPECT_EQ(failureOf([&] { task.ready(false); }), message);
    EXPECT_TRUE(f.mediaStarted);

    // Nothing started: nothing to wait for.
    Mp4SetUpTask idle;
    EXPECT_TRUE(idle.ready(false));
}

// Every file below `folder`, as paths relative to it.
std::vector<std::wstring> filesUnder(const std::wstring& folder, const std::wstring& prefix = L"") {
    std::vector<std::wstring> files;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return files;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            for (const std::wstring& inner : filesUnder(folder + L"\\" + name, prefix + name + L"\\"))
                files.push_back(inner);
        } else {
            files.push_back(prefix + name);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(files.begin(), files.end());
    return files;
}

bool endsWith(const std::wstring& text, const std::wstring& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(Mp4Session, SetUpFailureEndsAlikeHoweverLateItComes) {
    // A set-up that fails while the first pictures wait for it has recorded nothing: the file
    // and the reserve go and the AVI mode is suggested, as when it fails at once. Only a frame
    // that reached the writer makes a partial recording worth keeping.
    const std::wstring aviHint = L"\n\nВ меню «Качество» можно выбрать запасной режим AVI.";
    const std::wstring partialHint = L"\n\nПроверьте частичную запись в папке сохранения.";
    struct Case {
        const char* name;
        const char* failing;
        DWORD lateMs;
        std::wstring error;
        bool filesKept;
    };
    const Case cases[] = {
        {"set-up fails at once", "Create", 0,
         L"Не удалось создать файл MP4. Проверьте папку и компоненты мультимедиа Windows. (0x80004005)" +
             aviHint,
         false},
        {"set-up fails 300 ms late", "Create", 300,
         L"Не удалось создать файл MP4. Проверьте папку и компоненты мультимедиа Windows. (0x80004005)" +
             aviHint,
         false},
        {"writing fails after 300 ms of pictures", "WriteSample#0", 300,
         L"Ошибка записи. Проверьте свободное место на диске. (0x80070070)" + partialHint, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestMediaFoundation mf;
        const ULONGLONG begun = GetTickCount64();
        mf.script.result = [&](const TestSinkWriter&, const std::string& call) -> HRESULT {
            if (call != c.failing) return S_OK;
            if (call == "Create") {
                Sleep(c.lateMs);
                return E_FAIL;
            }
            return GetTickCount64() - begun >= c.lateMs ? HRESULT(0x80070070) : S_OK;
        };
        TempFolder folder;
        Settings settings;
        settings.monitorRect = {0, 0, 320, 180};
        settings.saveFolder = folder.path();
        settings.frameRate = 15;
        settings.sound = false;
        settings.adaptive = false;
        settings.hardware = false;
        Session session;
        session.reset(settings, nullptr);
        // Should nothing fail, the recording still ends.
        std::thread stopper([&] {
            for (int i = 0; i < 80 && !session.ended; ++i)
                Sleep(50);
            session.stopRequested = true;
        });
        session.run(settings);
        stopper.join();

        EXPECT_EQ(session.errorText, c.error);
        EXPECT_TRUE(session.outputPath.empty());
        EXPECT_TRUE(session.ended);
        const std::vector<std::wstring> files = filesUnder(folder.path());
        if (c.filesKept) {
            ASSERT_EQ(files.size(), 2u);
            EXPECT_EQ(std::count_if(files.begin(), files.end(),
                                    [](const std::wstring& f) { return endsWith(f, L".partial.mp4"); }),
                      1);
            EXPECT_EQ(std::count_if(files.begin(), files.end(),
                                    [](const std::wstring& f) { return endsWith(f, L" \u2014 резерв.avi"); }),
                      1);
            EXPECT_NE(session.recordedTime.load(), 0);
        } else {
            EXPECT_TRUE(files.empty()) << toUtf8(files.front());
            EXPECT_EQ(session.recordedTime.load(), 0);
        }
    }
}

}  // namespace
}  // namespace vexa
