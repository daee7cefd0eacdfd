#include "library/export.h"

#include "library/catalogue.h"
#include "library/clipboard.h"
#include "recorder/mp4_types.h"
#include "tests/common/utf8.h"
#include "tests/win/avi_read.h"
#include "tests/win/ffmpeg_bridge.h"
#include "tests/win/small_drive.h"
#include "tests/win/temp_folder.h"
#include "tests/win/test_files.h"
#include "tests/win/test_sink_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Sources are a few seconds of small video made by the Linux FFmpeg; copies are judged by
// ffprobe. Media Foundation cannot encode under Wine: its writer is the test sink writer, its
// reader Wine's real one.
namespace library {
namespace {

using vexa::test::namesIn;

using vexa::TempFolder;
using vexa::toUtf8;
using vexa::test::AttributeText;
using vexa::test::CaptureMode;
using vexa::test::TestMediaFoundation;
using vexa::test::TestSinkWriter;

// In 100-nanosecond units, as Media Foundation counts sample times.
constexpr int64_t second = 10'000'000;
// Expected frame counts and times are worked out from these two values, but the "10/1" in h264Copy
// is written out and must be changed along with the rate.
constexpr int fixtureRate = 10;
constexpr int fixtureSeconds = 4;

// True for a folder as well as a file; any failure to read the attributes counts as absent.
bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Replaces whatever the file held. Empty `bytes` leave an empty file, which is how the tests
// occupy a name.
void writeBytes(const std::wstring& path, const std::string& bytes) {
    // Share mode 0 makes the open fail while another handle to the file is open; the handle is
    // closed on return, so the code under test can open the file afterwards.
    vexa::UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    if (!file || !WriteFile(file.get(), bytes.data(), DWORD(bytes.size()), &written, nullptr))
        throw std::runtime_error("cannot write a test file");
}

// Joins a log into one string, so that a mismatch shows the whole sequence and not just one
// differing entry.
std::wstring lines(const std::vector<std::wstring>& log) {
    std::wstring text;
    for (const std::wstring& line : log)
        text += line + L"\n";
    return text;
}

// The top-level boxes of an MP4, in file order.
std::vector<std::string> topLevelBoxes(const std::wstring& path) {
    const std::vector<uint8_t> bytes = vexa::readFileBytes(path);
    std::vector<std::string> boxes;
    // A box begins with a four-byte big-endian size and a four-byte type, so at least 8 bytes must
    // remain to read one.
    for (size_t at = 0; at + 8 <= bytes.size();) {
        const uint64_t size =
            (uint64_t{bytes[at]} << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
        boxes.emplace_back(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        // The size counts the 8-byte header, so a smaller one gives no way to the next box: 0
        // would loop forever on the same spot. The type has been recorded by then, and the walk
        // ends there.
        if (size < 8) break;
        at += size;
    }
    return boxes;
}

// One line for all streams in ffprobe's order, such as "h264 160x120, aac 2 channels". A key that
// ffprobe did not report shows as "?", so the comparison fails with readable text instead of an
// exception.
std::string summary(const std::wstring& copy) {
    std::string text;
    for (const auto& stream : vexa::test::probeStreams(copy)) {
        const auto value = [&](const char* key) {
            const auto found = stream.find(key);
            return found == stream.end() ? std::string("?") : found->second;
        };
        if (!text.empty()) text += ", ";
        text += value("codec_type") == "video"
                    ? value("codec_name") + " " + value("width") + "x" + value("height")
                    : value("codec_name") + " " + value("channels") + " channels";
    }
    return text;
}

// Uses the number of frames ffprobe actually read, not one the container claims. Gives 0 when
// there is no video stream; a missing key or a value that is not a number throws and fails the
// test.
int videoFrames(const std::wstring& copy) {
    for (const auto& stream : vexa::test::probeStreams(copy))
        if (stream.at("codec_type") == "video") return std::stoi(stream.at("nb_read_frames"));
    return 0;
}

// The sources, made once per test program.
struct Fixtures {
    TempFolder folder;
    std::wstring mp4;     // H.264 and AAC, a key frame every half second
    std::wstring avi;     // MJPEG and PCM, as the recorder writes
    std::wstring silent;  // H.264 only
    std::wstring sound;   // AAC only

    Fixtures() {
        // With 10 pictures a second, -g 5 puts a key frame at least every 0.5 s, and -bf 0 rules
        // out B-frames, so pictures are stored in the order they are shown.
        mp4 = make(L"with sound.mp4", L"-c:v libx264 -g 5 -bf 0 -pix_fmt yuv420p -c:a aac -ac 2", true);
        avi = make(L"mjpeg.avi", L"-c:v mjpeg -q:v 5 -pix_fmt yuvj420p -c:a pcm_s16le -ac 2", true);
        silent = make(L"silent.mp4", L"-c:v libx264 -g 5 -bf 0 -pix_fmt yuv420p", false);
        sound = folder.file(L"sound only.m4a");
        // Has no picture stream at all, for the case where an export must refuse its source.
        run(L"-f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 -c:a aac \"" + sound + L"\"");
    }
    // Both generated inputs are endless; the -t after them limits the output, so each file has 4 s
    // x 10 = 40 pictures. The sound input has to be added before the output options, since FFmpeg
    // applies options to the next file named.
    std::wstring make(const std::wstring& name, const std::wstring& codecs, bool withSound) {
        const std::wstring path = folder.file(name);
        std::wstring arguments = L"-f lavfi -i testsrc=size=160x120:rate=" + std::to_wstring(fixtureRate);
        if (withSound) arguments += L" -f lavfi -i sine=frequency=1000:sample_rate=48000";
        arguments += L" -t " + std::to_wstring(fixtureSeconds) + L" " + codecs + L" \"" + path + L"\"";
        run(arguments);
        return path;
    }
    // Static, so that a test can make a source of its own without building the whole set. -y
    // overwrites an existing file, and -nostdin keeps FFmpeg from waiting for input.
    static void run(const std::wstring& arguments) {
        const vexa::test::BridgeRun made =
            vexa::test::runBridge(vexa::test::bridgeFfmpeg(), L"-nostdin -loglevel error -y " + arguments);
        // Thrown from the constructor, this leaves the static in fixtures() unbuilt, so the next
        // test to ask tries again.
        if (made.exitCode != 0) throw std::runtime_error("the fixture was not made: " + made.errors);
    }
};

// Built on first use, so a run filtered to tests that need no fixture does not pay for the
// encoding. The files are shared: tests that could change a source work on a copy from
// recordingFrom.
const Fixtures& fixtures() {
    static const Fixtures made;
    return made;
}

// A copy of a fixture under a recording's name, in a folder of its own.
std::wstring recordingFrom(const std::wstring& fixture, const TempFolder& folder,
                           const std::wstring& name = L"Sorvinta 2025-03-14 09-05-33 — Заказ 77.mp4") {
    const std::wstring path = folder.file(name);
    // TRUE refuses to replace an existing file, so two recordings of the same name in one folder
    // are an error in the test and not a silent overwrite.
    if (!CopyFileW(fixture.c_str(), path.c_str(), TRUE)) throw std::runtime_error("cannot copy the fixture");
    return path;
}

// In capture mode the bridge leaves the command line it was given in this file, as UTF-8; a later
// captured run replaces what is read here.
std::string capturedCommandLine(const TempFolder& capture) {
    const std::vector<uint8_t> bytes = vexa::readFileBytes(capture.file(L"command-line.txt"));
    return std::string(bytes.begin(), bytes.end());
}

// Media Foundation's run on the calling thread, with COM as the worker has it.
struct MfRun {
    // What the transcode returned. The output path is kept even when this is false, so that a test
    // can check that nothing was left there.
    bool made = false;
    std::wstring output;
};
// `from` and `to` are whole seconds of the source; a `to` of 0 means up to the end, so 0, 0 asks
// for the whole recording.
MfRun transcode(const std::wstring& source, const TempFolder& folder, int32_t from, int32_t to,
                bool hardware) {
    MfRun run;
    run.output = folder.file(L"copy.export.mp4");
    run.made = transcodeWithMediaFoundation(source, run.output, from, to, hardware);
    return run;
}

// What the writer must be told for the 160x120 fixtures at 10 pictures a second. Both maps are
// compared whole, so an attribute that is added, lost or changed fails the test.
const AttributeText h264Copy = {{"major type", "video"},        {"sub-type", "H.264"},
                                {"frame size", "160x120"},      {"frame rate", "10/1"},
                                {"pixel aspect ratio", "1/1"},  {"interlace mode", "2"},
                                {"average bit rate", "1250000"}};
// 12000 bytes per second is 96,000 bits per second of AAC. The same type is expected whether the
// source sound was AAC or PCM.
const AttributeText aacCopy = {{"major type", "audio"},   {"sub-type", "AAC"},
                               {"channels", "2"},         {"samples per second", "48000"},
                               {"bits per sample", "16"}, {"average bytes per second", "12000"},
                               {"AAC payload type", "0"}};

TEST(ExportMediaFoundation, TheWriterGetsTheCopysTypesFromTheReadersUncompressedOutput) {
    struct Case {
        const char* what;
        std::wstring source;
        bool sound;
    };
    const Case cases[] = {
        {"H.264 and AAC", fixtures().mp4, true},
        {"MJPEG and PCM", fixtures().avi, true},
        {"no sound", fixtures().silent, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new one for each case, so that `writers` holds only what this run created.
        TestMediaFoundation mf;
        TempFolder folder;
        const MfRun run = transcode(c.source, folder, 0, 0, false);
        ASSERT_TRUE(run.made);
        // Must be an ASSERT: writer(0) below needs the writer to exist. A software run that
        // succeeds makes exactly one.
        ASSERT_EQ(mf.writers.size(), 1u);
        TestSinkWriter& writer = mf.writer(0);
        EXPECT_EQ(writer.url, run.output);
        EXPECT_FALSE(writer.hardware);
        ASSERT_EQ(writer.outputTypes.size(), c.sound ? 2u : 1u);
        // Stream 0 is the video and stream 1 the sound; the other tests rely on the same order.
        EXPECT_EQ(writer.outputTypes[0], h264Copy);
        // Input types are checked by single keys, because the reader's decoder may add attributes
        // of its own.
        EXPECT_EQ(writer.inputTypes[0].at("sub-type"), "NV12");
        EXPECT_EQ(writer.inputTypes[0].at("frame size"), "160x120");
        if (c.sound) {
            EXPECT_EQ(writer.outputTypes[1], aacCopy);
            EXPECT_EQ(writer.inputTypes[1].at("sub-type"), "PCM");
            EXPECT_EQ(writer.inputTypes[1].at("bits per sample"), "16");
        }
        // Without exactly one finalize the file would be either unfinished or closed twice.
        EXPECT_EQ(writer.finalizeCalls, 1);
        EXPECT_EQ(summary(run.output), c.sound ? "h264 160x120, aac 2 channels" : "h264 160x120");
    }
}

// Checks sample times as the writer received them, which is more exact than probing the finished
// file.
TEST(ExportMediaFoundation, TheRangeStartsTheCopyAtZeroDropsWhatIsBeforeAndEndsAtTo) {
    struct Case {
        const char* what;
        std::wstring source;
        int32_t from, to;
        // The range on the source's time line, in 100-nanosecond units; a `to` of 0 is written out
        // here as the real end, 4 s.
        int64_t start, end;
    };
    const Case cases[] = {
        {"MP4 1 to 3", fixtures().mp4, 1, 3, 1 * second, 3 * second},
        {"AVI 1 to 3", fixtures().avi, 1, 3, 1 * second, 3 * second},
        {"MP4 2 to the end", fixtures().mp4, 2, 0, 2 * second, fixtureSeconds * second},
        {"AVI whole", fixtures().avi, 0, 0, 0, fixtureSeconds * second},
    };
    // One picture lasts 10,000,000 / 10 = 1,000,000 units, or 100 ms.
    constexpr int64_t frame = second / fixtureRate;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestMediaFoundation mf;
        TempFolder folder;
        ASSERT_TRUE(transcode(c.source, folder, c.from, c.to, false).made);
        TestSinkWriter& writer = mf.writer(0);
        const std::vector<vexa::test::WrittenSample> video = writer.samplesOf(0);
        const std::vector<vexa::test::WrittenSample> sound = writer.samplesOf(1);
        const int64_t length = c.end - c.start;
        ASSERT_FALSE(video.empty());
        ASSERT_FALSE(sound.empty());
        // Every picture of the range, shifted by the start: none from before it, none at the end.
        EXPECT_EQ(int64_t(video.size()), length / frame);
        EXPECT_EQ(video.front().time, 0);
        // For 1 to 3 the length is 20,000,000 units: 20 pictures, the first at 0 and the last at
        // 19,000,000. A picture at 20,000,000 would belong to the time after the range.
        EXPECT_EQ(video.back().time, length - frame);
        for (const auto* samples : {&video, &sound}) {
            for (const auto& s : *samples) {
                EXPECT_GE(s.time, 0);
                EXPECT_LT(s.time, length);
            }
        }
        // Sound comes in blocks that do not line up with pictures, so its start and end are each
        // allowed to be off by less than one picture.
        EXPECT_LT(sound.front().time, frame);
        EXPECT_GT(sound.back().time + sound.back().duration, length - frame);
    }
}

// A hardware request gets a second try in software, while a software request that fails is not
// repeated.
TEST(ExportMediaFoundation, AFailedHardwareAttemptIsDeletedAndTriedOnceWithoutHardware) {
    struct Case {
        bool hardware;
        bool softwareFails;
        std::vector<bool> attempts;  // hardware transforms asked for, per writer
        bool made;
    };
    const Case cases[] = {
        {true, false, {true, false}, true},
        {true, true, {true, false}, false},
        {false, true, {false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hardware ? "hardware" : "software") +
                     (c.softwareFails ? ", all fail" : ""));
        TestMediaFoundation mf;
        TempFolder folder;
        std::vector<bool> outputThereAtNextAttempt;
        // Called for each step of each writer with the step's name, and its result becomes that
        // step's result. This makes it possible to look at the disk between two attempts.
        mf.script.result = [&](const TestSinkWriter& writer, const std::string& call) -> HRESULT {
            // Noted when a writer is created, before that attempt has written anything: true would
            // mean that the previous attempt's file is still there.
            if (call == "Create") outputThereAtNextAttempt.push_back(exists(writer.url));
            // A hardware writer always fails to begin; a software one only when `softwareFails` is
            // set. In the first case writer one fails here, and writer two gets S_OK and makes the
            // copy.
            if (call != "BeginWriting" || (!writer.hardware && !c.softwareFails)) return S_OK;
            // As a real writer would leave it: a started file.
            writeBytes(writer.url, std::string(4096, 'x'));
            return E_FAIL;
        };
        const MfRun run = transcode(fixtures().mp4, folder, 0, 0, c.hardware);
        EXPECT_EQ(run.made, c.made);
        std::vector<bool> attempts;
        for (auto& writer : mf.writers)
            attempts.push_back(writer->hardware);
        EXPECT_EQ(attempts, c.attempts);
        // One false for each attempt: the first finds nothing, and the second finds the 4096 bytes
        // of the first already deleted.
        EXPECT_EQ(outputThereAtNextAttempt, std::vector<bool>(c.attempts.size(), false));
        // When the last attempt fails too, its started file must also be gone.
        EXPECT_EQ(exists(run.output), c.made);
    }
}

TEST(ExportMediaFoundation, NoVideoNoSampleInTheRangeOrNoReaderFails) {
    TempFolder folder;
    const std::wstring garbage = folder.file(L"not a video.mp4");
    // 50,000 equal bytes form no header that a reader could recognise.
    writeBytes(garbage, std::string(50'000, 'g'));
    struct Case {
        const char* what;
        std::wstring source;
        int32_t from;
    };
    // The second case starts at 4 + 6 = 10 s in a 4 s file: it opens normally, and only reading
    // shows that the range is empty.
    const Case cases[] = {
        {"sound only", fixtures().sound, 0},
        {"start past the end", fixtures().mp4, fixtureSeconds + 6},
        {"not a video", garbage, 0},
        {"missing", folder.file(L"missing.mp4"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestMediaFoundation mf;
        TempFolder out;
        const MfRun run = transcode(c.source, out, c.from, 0, false);
        EXPECT_FALSE(run.made);
        EXPECT_FALSE(exists(run.output));
        // A writer may have been created before the lack of samples was noticed, so the number of
        // writers is not checked, only that none was given a picture.
        for (auto& writer : mf.writers)
            EXPECT_TRUE(writer->samplesOf(0).empty());
    }
    // The platform's own writer (which cannot encode here) and libraries that are not there.
    EXPECT_FALSE(transcode(fixtures().mp4, folder, 0, 0, true).made);
    // Declared only now, so that the call before it reached the platform's writer and not the test
    // one.
    TestMediaFoundation mf;
    mf.installMissing();
    EXPECT_FALSE(transcode(fixtures().mp4, folder, 0, 0, false).made);
    // Without the libraries the attempt must end before it gets as far as a writer.
    EXPECT_TRUE(mf.writers.empty());
}

TEST(ExportFfmpeg, TheBridgeGetsTheExactCommandLineAndOnlyACompleteCopyCounts) {
    TempFolder capture;
    TempFolder folder;
    const std::wstring ffmpeg = vexa::test::bridgeFfmpeg();
    const std::wstring source = recordingFrom(fixtures().mp4, folder);
    const std::wstring output = folder.file(L"copy.export.mp4");
    // The two encoders differ in their arguments, so both command lines are compared.
    for (const bool nvenc : {true, false}) {
        SCOPED_TRACE(nvenc ? "NVENC" : "x264");
        // Exit code 0 but no copy at all: a failure.
        CaptureMode mode(capture.path(), L"0");
        // The range 10 to 25 lies beyond the 4 s source, which does not matter here: the captured
        // run encodes nothing, and only the arguments count.
        EXPECT_FALSE(encodeWithFfmpeg(ffmpeg, source, output, 10, 25, nvenc));
        // The source name has Cyrillic letters and a dash, so a command line damaged on its way to
        // the process would show up here.
        EXPECT_EQ(
            capturedCommandLine(capture),
            toUtf8(vexa::ffmpegCommandLine(ffmpeg, exportFfmpegArguments(source, output, 10, 25, nvenc))));
    }
    // The loop's capture mode ended with its last round; this one makes the run exit with 3, an
    // ordinary failure.
    CaptureMode failing(capture.path(), L"3");
    EXPECT_FALSE(encodeWithFfmpeg(ffmpeg, source, output, 0, 0, false));
    // Here no process can start at all, which must give the same false as a failed run.
    EXPECT_FALSE(encodeWithFfmpeg(folder.file(L"no such ffmpeg.exe"), source, output, 0, 0, false));
}

TEST(ExportFfmpeg, RealRunsMakeAFastStartCopyOfTheRange) {
    struct Case {
        const char* what;
        std::wstring fixture;
        int32_t from, to;
        bool nvenc;
        std::string streams;
        int frames;
    };
    // Frame counts follow from the range: 1 to 3 and 2 to the end of 4 s are both 2 x 10 = 20
    // pictures, the whole is 40.
    const Case cases[] = {
        {"NVENC 1 to 3", fixtures().mp4, 1, 3, true, "h264 160x120, aac 2 channels", 2 * fixtureRate},
        {"x264 of an AVI, whole", fixtures().avi, 0, 0, false, "h264 160x120, aac 2 channels",
         fixtureSeconds * fixtureRate},
        {"no sound, 2 to the end", fixtures().silent, 2, 0, false, "h264 160x120", 2 * fixtureRate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::wstring source = recordingFrom(c.fixture, folder);
        const std::wstring output = folder.file(L"copy.export.mp4");
        ASSERT_TRUE(encodeWithFfmpeg(vexa::test::bridgeFfmpeg(), source, output, c.from, c.to, c.nvenc));
        EXPECT_EQ(summary(output), c.streams);
        // One picture of slack, since a cut at a range's edge may keep or drop the picture on the
        // boundary.
        EXPECT_NEAR(videoFrames(output), c.frames, 1);
        const std::vector<std::string> boxes = topLevelBoxes(output);
        // Fast start means that the index (moov) comes before the media data (mdat), so a player
        // can begin before it has the whole file. If moov is missing, the search gives the end of
        // the list, which is less than nothing, and the check fails.
        const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
        EXPECT_LT(moov, std::find(boxes.begin(), boxes.end(), "mdat"));
    }
}

TEST(ExportFfmpeg, AStartPastTheEndAnExistingOutputAndAStuckRunFail) {
    TempFolder folder;
    const std::wstring ffmpeg = vexa::test::bridgeFfmpeg();
    const std::wstring source = recordingFrom(fixtures().mp4, folder);
    const std::wstring output = folder.file(L"copy.export.mp4");

    // FFmpeg exits 0 and leaves an empty copy.
    EXPECT_FALSE(encodeWithFfmpeg(ffmpeg, source, output, fixtureSeconds + 6, 0, false));
    // encodeWithFfmpeg leaves the useless file where it is; removing it is up to the caller.
    ASSERT_TRUE(exists(output));
    // Shows that the false above was not about the exit code or a missing file: a copy exists but
    // holds next to nothing.
    EXPECT_LT(vexa::readFileBytes(output).size(), 1024u);
    DeleteFileW(output.c_str());

    writeBytes(output, "someone else's");
    // An output that exists already must make the run fail with its contents untouched.
    EXPECT_FALSE(encodeWithFfmpeg(ffmpeg, source, output, 0, 0, false));
    const std::vector<uint8_t> kept = vexa::readFileBytes(output);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "someone else's");
    // The next run must fail for being stuck, not because its output exists.
    DeleteFileW(output.c_str());

    TempFolder capture;
    // No exit code and `true` for hanging: the bridge does not end by itself.
    CaptureMode hang(capture.path(), nullptr, true);
    const ULONGLONG start = GetTickCount64();
    EXPECT_FALSE(encodeWithFfmpeg(ffmpeg, source, output, 0, 0, true, 1'500));
    const ULONGLONG waited = GetTickCount64() - start;
    // The lower bound shows that the limit was waited out and the run did not simply fail to
    // start; the upper one is wide, to allow for a slow machine while still catching a wait
    // without a limit.
    EXPECT_GE(waited, 1'500u);
    EXPECT_LT(waited, 30'000u);
}

// Fills a job as the flow would; the default range 0, 0 is the whole recording.
ExportJob jobFor(const std::wstring& source, bool hardware, const std::wstring& ffmpeg, int32_t from = 0,
                 int32_t to = 0) {
    ExportJob job;
    job.source = source;
    job.hardware = hardware;
    job.ffmpeg = ffmpeg;
    job.from = from;
    job.to = to;
    job.workFile = exportWorkFileFor(source);
    // Short, so that the case with a hanging FFmpeg ends soon.
    job.stallLimit = 1'500;
    return job;
}

TEST(ExportWorker, NvencComesFirstAndEachExportTakesTheNextFreeName) {
    TempFolder folder;
    const std::wstring source = recordingFrom(fixtures().mp4, folder);
    const std::vector<uint8_t> original = vexa::readFileBytes(source);
    const std::wstring first = folder.file(L"Sorvinta 2025-03-14 09-05-33 — Telegram — Заказ 77.mp4");
    // The counter goes after the word Telegram and before the recording's own label, so the label
    // stays last. This local `second` is a path and hides the time constant of that name.
    const std::wstring second = folder.file(L"Sorvinta 2025-03-14 09-05-33 — Telegram (2) — Заказ 77.mp4");

    const ExportOutcome one = runExport(jobFor(source, true, vexa::test::bridgeFfmpeg(), 1, 3));
    EXPECT_EQ(toUtf8(one.result), toUtf8(first));
    // `usedNvenc` tells which encoder made the copy; the notice shown to the user depends on it.
    EXPECT_TRUE(one.usedNvenc);
    EXPECT_NEAR(videoFrames(first), 2 * fixtureRate, 1);
    const ExportOutcome two = runExport(jobFor(source, true, vexa::test::bridgeFfmpeg()));
    EXPECT_EQ(toUtf8(two.result), toUtf8(second));
    EXPECT_EQ(summary(second), "h264 160x120, aac 2 channels");

    // Comparing the exact set of names also proves that neither export left its work file behind.
    EXPECT_EQ(namesIn(folder.path()),
              (std::set<std::wstring>{L"Sorvinta 2025-03-14 09-05-33 — Заказ 77.mp4",
                                      fileNameOf(first).data(), fileNameOf(second).data()}));
    EXPECT_EQ(vexa::readFileBytes(source), original);
}

// The order is NVENC through FFmpeg, then Media Foundation, then x264 through FFmpeg; each step is
// reached only when the one before has failed.
TEST(ExportWorker, MediaFoundationAfterAFailedNvencRunAndX264OnlyAfterBoth) {
    TempFolder folder;
    TempFolder capture;
    const std::wstring source = recordingFrom(fixtures().avi, folder, L"Sorvinta 2025-03-14 09-05-33.avi");
    const std::wstring copy = folder.file(L"Sorvinta 2025-03-14 09-05-33 — Telegram.mp4");
    {
        TestMediaFoundation mf;
        // Held by pointer so that it can be ended in the middle of the export: the NVENC run must
        // fail, but FFmpeg has to work again straight after.
        auto nvencFails = std::make_unique<CaptureMode>(capture.path(), L"1");
        // The test writer makes its MP4 with the real FFmpeg.
        mf.script.result = [&](const TestSinkWriter&, const std::string& call) {
            // Creating the writer means that the NVENC run is over, so capture ends here. If it
            // went on, the test writer's own FFmpeg run would be captured too and would make no
            // file.
            if (call == "Create") nvencFails.reset();
            return S_OK;
        };
        const ExportOutcome outcome = runExport(jobFor(source, true, vexa::test::bridgeFfmpeg()));
        EXPECT_EQ(toUtf8(outcome.result), toUtf8(copy));
        EXPECT_FALSE(outcome.usedNvenc);
        ASSERT_EQ(mf.writers.size(), 1u);
        EXPECT_TRUE(mf.writer(0).hardware);
        // The NVENC run was the last FFmpeg run: x264 never started.
        EXPECT_NE(capturedCommandLine(capture).find("h264_nvenc"), std::string::npos);
    }
    // Frees the first name, or the next export would be called "Telegram (2)". The test Media
    // Foundation has ended with the block above.
    ASSERT_TRUE(DeleteFileW(copy.c_str()));
    // Wine's own writer fails: the software FFmpeg run makes the copy.
    const ExportOutcome outcome = runExport(jobFor(source, false, vexa::test::bridgeFfmpeg()));
    EXPECT_EQ(toUtf8(outcome.result), toUtf8(copy));
    // FFmpeg made this copy, but with x264, so the flag must stay false.
    EXPECT_FALSE(outcome.usedNvenc);
    EXPECT_EQ(summary(copy), "h264 160x120, aac 2 channels");
}

TEST(ExportWorker, EveryFailureLeavesTheSourceAloneAndNothingElse) {
    TempFolder capture;
    struct Case {
        const char* what;
        std::wstring ffmpegExit;  // capture mode's exit code; empty for the real FFmpeg
        bool hang;
        int32_t from;
        // Applied to the finished job before the folder is listed, to prepare the obstacle the
        // case is about; empty when there is none.
        std::function<void(ExportJob&)> change;
    };
    const Case cases[] = {
        {"every encoder fails", L"1", false, 0, {}},
        {"FFmpeg hangs", L"0", true, 0, {}},
        {"the start lies past the end", L"", false, fixtureSeconds + 6, {}},
        {"the work file is there already", L"", false, 0,
         [](ExportJob& job) { writeBytes(job.workFile, "left over"); }},
        {"the work file's path is too long", L"", false, 0,
         [](ExportJob& job) {
             // Pads the name with x just before the ".export.mp4" ending, so the path becomes
             // exactly one character longer than allowed while still looking like a work file. The
             // path must not be longer than that already, or the unsigned count would wrap round.
             job.workFile.insert(job.workFile.size() - std::wstring(L".export.mp4").size(),
                                 longestWorkFile + 1 - job.workFile.size(), L'x');
         }},
        {"all 1000 names are taken", L"", false, 0,
         [](ExportJob& job) {
             // Empty files take each name the export could choose, from attempt 1 up to and
             // including the last. The encoding can still succeed, but the copy then has no name
             // to go to.
             const ExportNames names = exportNames(job.source);
             for (int attempt = 1; attempt <= finalNameAttempts; ++attempt)
                 writeBytes(exportFinalName(names, attempt), "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::wstring source = recordingFrom(fixtures().mp4, folder);
        const std::vector<uint8_t> original = vexa::readFileBytes(source);
        // No test Media Foundation is installed in this test, so that step goes to the platform's
        // own writer, which cannot encode here, and the job goes on to its last encoder.
        ExportJob job = jobFor(source, true, vexa::test::bridgeFfmpeg(), c.from);
        if (c.change) c.change(job);
        // Listed after `change`, so files that a case put there belong to what must remain.
        const std::set<std::wstring> before = namesIn(folder.path());
        std::unique_ptr<CaptureMode> mode;
        // Capture mode ends with each round; without it the real FFmpeg runs.
        if (!c.ffmpegExit.empty())
            mode = std::make_unique<CaptureMode>(capture.path(), c.ffmpegExit.c_str(), c.hang);
        const ExportOutcome outcome = runExport(job);
        EXPECT_EQ(outcome.result, L"");
        // A work file that was there before is not this export's to delete.
        EXPECT_EQ(namesIn(folder.path()), before);
        // Compared byte by byte, since a correct name alone would not show that the source was
        // left unchanged.
        EXPECT_EQ(vexa::readFileBytes(source), original);
    }
}

TEST(ExportWorker, AFullDiskLeavesNoWorkFileAndNoCopy) {
    vexa::SmallDrive drive(768);
    // Setting up such a drive needs rights that not every machine gives, so the test is skipped
    // and not failed.
    if (!drive.ready()) GTEST_SKIP() << "no small drive here (needs root)";
    // A source that leaves too little room for its copy.
    const std::wstring source = drive.file(L"Sorvinta 2025-03-14 09-05-33.avi");
    std::wstring arguments =
        L"-f lavfi -i testsrc=size=320x240:rate=25 -t 3 -c:v mjpeg -q:v 2 \"" + source + L"\"";
    Fixtures::run(arguments);
    const std::vector<uint8_t> original = vexa::readFileBytes(source);
    // Guards the test itself: with more room the copy might fit, and the checks below would prove
    // nothing.
    ASSERT_LT(drive.freeBytes(), 300'000u);
    const ExportOutcome outcome = runExport(jobFor(source, true, vexa::test::bridgeFfmpeg()));
    EXPECT_EQ(outcome.result, L"");
    EXPECT_EQ(vexa::readFileBytes(source), original);
    EXPECT_EQ(namesIn(source.substr(0, source.rfind(L'\\'))),
              (std::set<std::wstring>{L"Sorvinta 2025-03-14 09-05-33.avi"}));
}

// The main window as the export sees it: it takes the worker's message and answers boxes.
class ExportFlow : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"VexaExportTestWindow";
        // The class stays registered after the first test, so later calls fail and the result is
        // ignored; the window is then made from the class that exists, with the same static
        // procedure.
        RegisterClassW(&windowClass);
        window_.reset(CreateWindowExW(0, windowClass.lpszClassName, L"main window", WS_POPUP, 0, 0, 10, 10,
                                      nullptr, nullptr, windowClass.hInstance, nullptr));
        ASSERT_TRUE(window_);
        ExportLink link;
        // The functions in the link hold `this`, so the link must be replaced before the fixture
        // is destroyed, as TearDown does. They read the members at the time of the call, which
        // lets a test change `ffmpeg_` between exports.
        link.mainWindow = [this] { return window_.get(); };
        link.hardware = [this] { return hardware_; };
        link.ffmpeg = [this] { return ffmpeg_; };
        link.idle = [] { return true; };
        link.setLastSavedFile = [this](const std::wstring& path) { log_.push_back(L"last saved " + path); };
        link.showNotice = [this](const std::wstring& title, const std::wstring& text,
                                 const std::wstring& file) {
            log_.push_back(L"notice " + title + L" | " + text + L" | " + file);
        };
        link.playFallingSound = [this] { log_.push_back(L"falling sound"); };
        link.refreshUi = [this] { log_.push_back(L"refresh"); };
        connectExport(std::move(link));
        // The counter is static and would otherwise keep the previous test's value, making
        // waitForTheEnd return at once.
        finished_ = 0;
    }
    void TearDown() override {
        // The worker is joined first, since it may still use the link and the window; only then
        // are the link's functions dropped.
        joinExport();
        connectExport({});
    }

    // A window procedure has no `this`, which is why the counter it changes is static.
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == exportFinishedMessage) {
            onExportFinished(wParam != 0, lParam != 0);
            // Counted after onExportFinished returns, so a test that sees the count also sees the
            // complete log, even when a message box was shown in between.
            ++finished_;
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    // Runs the message loop until the export has been reported.
    bool waitForTheEnd(DWORD milliseconds = 90'000) {
        // Gives up after 90 s by default and returns false, so a lost message fails the test
        // instead of hanging it.
        const ULONGLONG end = GetTickCount64() + milliseconds;
        while (finished_ == 0 && GetTickCount64() < end) {
            // Wakes for a message or after 50 ms, whichever is first, so the time limit is checked
            // even when nothing arrives.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
        }
        return finished_ > 0;
    }

    // The next message box of this thread, as "caption: text", answered with OK (on a thread of
    // its own, for the box blocks this one).
    std::thread answerBox(std::wstring& seen) {
        // Both are taken here, on the window's thread: inside the new thread GetCurrentThreadId
        // would name that thread, which has no box. `seen` is held by reference, so it must
        // outlive the thread and be read only after the join.
        const DWORD thread = GetCurrentThreadId();
        const HWND owner = window_.get();
        return std::thread([thread, owner, &seen] {
            const ULONGLONG end = GetTickCount64() + 20'000;
            while (GetTickCount64() < end) {
                HWND box = nullptr;
                EnumThreadWindows(
                    thread,
                    [](HWND window, LPARAM found) {
                        wchar_t name[16] = {};
                        GetClassNameW(window, name, 16);
                        // #32770 is the window class of system dialogs, message boxes included.
                        // TRUE continues the search and FALSE ends it with the box found; a box
                        // not yet visible is left for the next round.
                        if (std::wstring(name) != L"#32770" || !IsWindowVisible(window)) return TRUE;
                        *reinterpret_cast<HWND*>(found) = window;
                        return FALSE;
                    },
                    reinterpret_cast<LPARAM>(&box));
                if (box) {
                    wchar_t caption[128] = {}, text[512] = {};
                    GetWindowTextW(box, caption, 128);
                    GetWindowTextW(GetDlgItem(box, 0xFFFF), text, 512);
                    // A box without the main window as its owner gets a suffix, so that the plain
                    // text comparison in the test fails.
                    seen = std::wstring(caption) + L": " + text +
                           (GetWindow(box, GW_OWNER) == owner ? L"" : L" (not owned)");
                    // Posted and not sent, so this thread does not wait while the box's own thread
                    // closes it.
                    PostMessageW(box, WM_COMMAND, IDOK, 0);
                    return;
                }
                Sleep(20);
            }
            // Set after 20 s without a box, so the test fails on a readable text.
            seen = L"(no box)";
        });
    }

    vexa::UniqueWindow window_;
    bool hardware_ = true;
    std::wstring ffmpeg_ = vexa::test::bridgeFfmpeg();
    std::vector<std::wstring> log_;
    static inline std::atomic<int> finished_{0};
    TempFolder folder_;
};

TEST_F(ExportFlow, TheCopyGoesToTheClipboardAndIsAnnouncedWithTheFallingSound) {
    const std::wstring source = recordingFrom(fixtures().mp4, folder_);
    const std::wstring copy = folder_.file(L"Sorvinta 2025-03-14 09-05-33 — Telegram — Заказ 77.mp4");
    startExport(source, 0, 0, true);
    // True as soon as startExport returns, before the worker can have reported anything.
    EXPECT_TRUE(exportRunning());
    ASSERT_TRUE(waitForTheEnd());
    EXPECT_FALSE(exportRunning());
    // The first two entries come from the start and the rest from the end. The file is noted as
    // last saved before the notice that names it.
    const std::vector<std::wstring> expected = {
        L"notice Подготовка MP4 | Дождитесь сообщения о завершении. | ",
        L"refresh",
        L"last saved " + copy,
        L"notice MP4 скопирован | Вставьте файл в Telegram через Ctrl + V | " + copy,
        L"falling sound",
        L"refresh",
    };
    EXPECT_EQ(toUtf8(lines(log_)), toUtf8(lines(expected)));
    EXPECT_EQ(toUtf8(lastClipboardFile), toUtf8(copy));
    EXPECT_TRUE(clipboardHoldsOurCopy(window_.get()));
    // The result is handed over and cleared once the end has been handled.
    EXPECT_EQ(exportResult, L"");
}

TEST_F(ExportFlow, AnotherCopyMeanwhileKeepsTheClipboardAndTheNoticeSaysTheCopyIsReady) {
    const std::wstring source = recordingFrom(fixtures().mp4, folder_);
    const std::wstring other = folder_.file(L"other.mp4");
    writeBytes(other, "other");
    const std::wstring copy = folder_.file(L"Sorvinta 2025-03-14 09-05-33 — Telegram — Заказ 77.mp4");
    startExport(source, 1, 2, true);
    // The end of the export is handled by the message loop in waitForTheEnd, so this copy takes
    // the clipboard after the start and before the end. The export must then leave it alone.
    ASSERT_TRUE(copyFileToClipboard(window_.get(), other));
    ASSERT_TRUE(waitForTheEnd());
    // One entry fewer than when the copy goes to the clipboard; the fourth is again the notice
    // about the finished copy.
    ASSERT_EQ(log_.size(), 5u);
    EXPECT_EQ(toUtf8(log_[3]), toUtf8(L"notice Копия MP4 готова | Кодировщик NVIDIA NVENC | " + copy));
    EXPECT_EQ(toUtf8(lastClipboardFile), toUtf8(other));

    // Not for copying, and without FFmpeg: the other text.
    log_.clear();
    // Must be reset, or the next waitForTheEnd would see the first export's end and return at
    // once.
    finished_ = 0;
    // With no FFmpeg path the copy has to come from Media Foundation, so the notice no longer
    // names NVENC.
    ffmpeg_.clear();
    TestMediaFoundation mf;
    startExport(source, 0, 0, false);
    ASSERT_TRUE(waitForTheEnd());
    const std::wstring second = folder_.file(L"Sorvinta 2025-03-14 09-05-33 — Telegram (2) — Заказ 77.mp4");
    ASSERT_EQ(log_.size(), 5u);
    EXPECT_EQ(toUtf8(log_[3]),
              toUtf8(L"notice Копия MP4 готова | Копия лежит рядом с оригиналом | " + second));
    EXPECT_EQ(toUtf8(lastClipboardFile), toUtf8(other));
}

TEST_F(ExportFlow, ASecondExportWaitsTheRunningWorkFileIsNotOfferedAndAFailureIsReported) {
    const std::wstring source = recordingFrom(fixtures().mp4, folder_, L"Sorvinta 2025-03-14 09-05-33.mp4");
    ffmpeg_.clear();
    TestMediaFoundation mf;
    // Manual reset and not signalled: the worker is held when it creates a writer, and once the
    // event is set it stays set for later attempts too.
    vexa::UniqueHandle gate(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    mf.script.creationGate = gate.get();
    // Every writer fails to begin and there is no FFmpeg to fall back on, so this export is sure
    // to fail once the gate opens.
    mf.script.result = [](const TestSinkWriter&, const std::string& call) {
        return call == "BeginWriting" ? E_FAIL : S_OK;
    };
    startExport(source, 0, 0, false);
    ASSERT_TRUE(exportRunning());
    // A copy, because the global is emptied when the export ends.
    const std::wstring work = runningExportFile;
    EXPECT_TRUE(work.ends_with(L".export.mp4"));
    // Once the worker is inside Media Foundation: a half-written copy, and a leftover of an earlier run.
    for (int i = 0; i < 1000 && mf.startups == 0; ++i)
        Sleep(10);
    // The loop above waits for at most 1000 x 10 ms = 10 s; without this check the rest would test
    // a worker that never got there.
    ASSERT_GT(mf.startups, 0);
    writeBytes(work, std::string(4096, 'w'));
    // Ends like a work file but belongs to no running export, so the list must show it, while the
    // running one stays hidden.
    const std::wstring leftover = folder_.file(L"Sorvinta 2025-03-14 09-05-33 — Telegram.1.2.export.mp4");
    writeBytes(leftover, std::string(4096, 'l'));
    rebuildRecentList(folder_.path(), std::nullopt);
    std::set<std::wstring> listed;
    for (const RecentEntry& entry : recentRecordings)
        listed.insert(entry.path);
    EXPECT_EQ(listed, (std::set<std::wstring>{source, leftover}));

    std::wstring box;
    // Started before startExport, because the message box holds up this thread until someone
    // answers it.
    std::thread user = answerBox(box);
    startExport(source, 0, 0, false);
    user.join();
    EXPECT_EQ(toUtf8(box),
              toUtf8(L"Sorvinta  —  Запись экрана: Дождитесь окончания обработки текущего видео."));
    // The refused second start must not have replaced the running export's work file.
    EXPECT_EQ(runningExportFile, work);

    log_.clear();
    // Only now can the worker go on and fail. The log was cleared first, so it holds just what the
    // end brings.
    SetEvent(gate.get());
    user = answerBox(box);
    ASSERT_TRUE(waitForTheEnd());
    user.join();
    EXPECT_EQ(toUtf8(box),
              toUtf8(L"Sorvinta  —  Запись экрана: Не удалось подготовить MP4. Проверьте длительность, "
                     L"свободное место и поддержку кодека. Исходник сохранён."));
    // A failure gives a box and a refresh, but no notice, no sound and no last saved file.
    EXPECT_EQ(toUtf8(lines(log_)), "refresh\n");
    EXPECT_FALSE(exportRunning());
    EXPECT_EQ(runningExportFile, L"");
    // The running export's work file is deleted, though the test wrote its contents; the leftover
    // of another run stays.
    EXPECT_EQ(namesIn(folder_.path()), (std::set<std::wstring>{L"Sorvinta 2025-03-14 09-05-33.mp4",
                                                               std::wstring(fileNameOf(leftover))}));
    // A missing source starts nothing and says nothing.
    log_.clear();
    startExport(folder_.file(L"gone.mp4"), 0, 0, false);
    EXPECT_FALSE(exportRunning());
    EXPECT_TRUE(log_.empty());
}

TEST_F(ExportFlow, CompressingTelegramCopyExportsButACopyAlreadyExportedIsCopiedAsItIs) {
    const std::wstring source = recordingFrom(fixtures().mp4, folder_);
    // A real copy under the name an export would give, so the name is what sets it apart from the
    // source.
    const std::wstring exported =
        recordingFrom(fixtures().mp4, folder_, L"Sorvinta 2025-03-14 09-05-33 — Telegram — Заказ 77.mp4");
    CopyLink copy;
    copy.mainWindow = [this] { return window_.get(); };
    copy.hideNotice = [this] { log_.push_back(L"hide notice"); };
    copy.showNotice = [this](const std::wstring& title, const std::wstring& text, const std::wstring&) {
        log_.push_back(L"notice " + title + L" | " + text);
    };
    // Compressing is switched on, so an ordinary recording is exported first and then copied.
    copy.autoCompress = [] { return true; };
    connectCopy(std::move(copy));

    copyForTelegram(exported);
    EXPECT_FALSE(exportRunning());
    EXPECT_EQ(toUtf8(lastClipboardFile), toUtf8(exported));
    copyForTelegram(source);
    EXPECT_TRUE(exportRunning());
    ASSERT_TRUE(waitForTheEnd());
    // The already exported file holds the first name, so the new copy gets the second.
    const std::wstring second = folder_.file(L"Sorvinta 2025-03-14 09-05-33 — Telegram (2) — Заказ 77.mp4");
    EXPECT_EQ(toUtf8(lastClipboardFile), toUtf8(second));
    // The first two entries belong to the exported file, which goes straight to the clipboard; the
    // others to the source. Notices with a third part came through the export's link, those with
    // two through the copy's.
    const std::vector<std::wstring> expected = {
        L"hide notice",
        L"notice Видео скопировано | Вставьте файл в Telegram через Ctrl + V",
        L"hide notice",
        L"notice Подготовка MP4 | Дождитесь сообщения о завершении. | ",
        L"refresh",
        L"last saved " + second,
        L"notice MP4 скопирован | Вставьте файл в Telegram через Ctrl + V | " + second,
        L"falling sound",
        L"refresh",
    };
    EXPECT_EQ(toUtf8(lines(log_)), toUtf8(lines(expected)));
    // These functions hold `this` as well, and TearDown replaces only the export's link.
    connectCopy({});
}

}  // namespace
}  // namespace library
