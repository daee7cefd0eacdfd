// Recordings with sound under Wine: the microphone is the null sink's monitor, so a tone the
// recording harness plays comes back through the whole capture path.
#include "judge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool haveSoundServer() {
    return std::getenv("PULSE_SERVER") != nullptr;
}

double medianRisingPeriod(const std::vector<int16_t>& s, int64_t from, int64_t to) {
    std::vector<double> periods;
    double last = -1;
    for (int64_t f = from + 1; f < to && 2 * f < static_cast<int64_t>(s.size()); ++f) {
        const int a = s[2 * (f - 1)], b = s[2 * f];
        if (a < 0 && b >= 0) {
            const double crossing = static_cast<double>(f - 1) + static_cast<double>(-a) / (b - a);
            if (last >= 0) periods.push_back(crossing - last);
            last = crossing;
        }
    }
    if (periods.empty()) return 0;
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    return periods[periods.size() / 2];
}

constexpr int loud = 6000;        // the tone plays at half scale
constexpr int64_t margin = 4800;  // 100 ms kept away from the tone's ends

// The first frame from `from` on whose marker pixel matches `colour`, or -1.
int firstFrameShowing(const std::vector<judge::Frame::Rgb>& pixels, judge::Frame::Rgb colour, int from = 0) {
    for (int i = std::max(from, 0); i < static_cast<int>(pixels.size()); ++i)
        if (judge::near(pixels[i], colour, 30)) return i;
    return -1;
}

// The harness's window at 320,180 on a 1920 x 1080 screen, recorded at 1280 x 720.
constexpr int markerX = (320 + 100) * 2 / 3, markerY = (180 + 60) * 2 / 3;

TEST(SoundRecording, MicrophoneToneArrivesWholeAndInStepWithThePicture) {
    if (!haveSoundServer()) GTEST_SKIP() << "no sound server";
    const fs::path folder = judge::freshFolder("microphone");
    const auto out = judge::runTool("record_screen", {"--test-window", "--quality", "3", "--mic", "1",
                                                      "--sound", "0", "--seconds", "4", "--tone-flash", "1.5",
                                                      "--folder", judge::windowsPath(folder)});
    ASSERT_EQ(out.exitCode, 0) << out.output;
    ASSERT_EQ(out["flash"].find("no tone"), std::string::npos) << out.output;
    const fs::path file = out["unix"];

    const judge::Probe p = judge::probe(file);
    EXPECT_EQ(p.audioCodec, "pcm_s16le");
    const auto samples = judge::soundSamples(file);
    const int64_t soundFrames = static_cast<int64_t>(samples.size() / 2);
    const int64_t recorded = std::atoll(out["recorded"].c_str());
    // The sound covers the recorded time within one picture.
    EXPECT_NEAR(static_cast<double>(soundFrames), recorded * 48'000.0 / 10'000'000, 48'000.0 / 15);

    const int64_t toneStart = judge::firstLoudFrame(samples, loud);
    ASSERT_GT(toneStart, 0) << "no tone in the recording";
    EXPECT_NEAR(medianRisingPeriod(samples, toneStart + 4800, soundFrames), 48.0, 0.5);  // 1 kHz

    // Every 5 ms of the tone carries it once: no gap, no stretch laid over itself.
    const int64_t toneEnd = judge::endOfLoudFrames(samples, loud);
    ASSERT_GT(toneEnd - toneStart, 48'000) << "the tone must last most of the recording";
    for (int channel : {0, 1}) {
        const judge::ToneWholeness whole =
            judge::toneWholeness(samples, channel, toneStart + margin, toneEnd - margin);
        EXPECT_EQ(whole.broken, 0) << "channel " << channel << ": " << whole.broken << " of " << whole.windows
                                   << " windows broken, the first at frame " << whole.firstBroken
                                   << ", tone RMS " << whole.toneRms;
    }

    const int flashFrame = firstFrameShowing(judge::pixelPerFrame(file, markerX, markerY), {255, 255, 255});
    ASSERT_GE(flashFrame, 0) << "the flash was not recorded";
    const double pictureSeconds = flashFrame / 15.0;
    const double soundSeconds = toneStart / 48'000.0;
    EXPECT_NEAR(soundSeconds, pictureSeconds, 2.0 / 15)
        << "picture " << flashFrame << ", sound " << toneStart;
}

TEST(SoundRecording, LongRecordingKeepsTheToneWholeAndAlignedToTheEnd) {
    if (!haveSoundServer()) GTEST_SKIP() << "no sound server";
    const fs::path folder = judge::freshFolder("microphone-long");
    const auto out =
        judge::runTool("record_screen",
                       {"--test-window", "--quality", "3", "--mic", "1", "--sound", "0", "--seconds", "64",
                        "--tone-flash", "1.5", "--tone-stop", "62", "--folder", judge::windowsPath(folder)});
    ASSERT_EQ(out.exitCode, 0) << out.output;
    ASSERT_EQ(out["flash"].find("no tone"), std::string::npos) << out.output;
    ASSERT_TRUE(out.has("stop")) << out.output;
    const fs::path file = out["unix"];

    const auto samples = judge::soundSamples(file);
    const int64_t toneStart = judge::firstLoudFrame(samples, loud);
    const int64_t toneEnd = judge::endOfLoudFrames(samples, loud);
    ASSERT_GT(toneStart, 0) << "no tone in the recording";
    ASSERT_GT(toneEnd - toneStart, 58 * 48'000) << "the tone must run from the flash to its stop";
    for (int channel : {0, 1}) {
        const judge::ToneWholeness whole =
            judge::toneWholeness(samples, channel, toneStart + margin, toneEnd - margin);
        EXPECT_EQ(whole.broken, 0) << "channel " << channel << ": " << whole.broken << " of " << whole.windows
                                   << " windows broken, the first at frame " << whole.firstBroken;
    }

    // Both markers: the picture turns white as the tone starts and black as it stops, a minute later.
    const std::vector<judge::Frame::Rgb> pixels = judge::pixelPerFrame(file, markerX, markerY);
    const int flashFrame = firstFrameShowing(pixels, {255, 255, 255});
    ASSERT_GE(flashFrame, 0) << "the flash was not recorded";
    const int darkFrame = firstFrameShowing(pixels, {0, 0, 0}, flashFrame);
    ASSERT_GE(darkFrame, 0) << "the second marker was not recorded";
    EXPECT_NEAR(toneStart / 48'000.0, flashFrame / 15.0, 2.0 / 15)
        << "picture " << flashFrame << ", sound " << toneStart;
    EXPECT_NEAR(toneEnd / 48'000.0, darkFrame / 15.0, 2.0 / 15)
        << "picture " << darkFrame << ", sound " << toneEnd;
}

TEST(SoundRecording, UnavailableSourcesEndWithTheirMessageAndNoFile) {
    if (!haveSoundServer()) GTEST_SKIP() << "no sound server";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> environment;
        std::string message;
    };
    const Case cases[] = {
        // This Wine refuses loopback capture, as a machine without an output device would.
        {"system sound",
         {"--sound", "1"},
         {},
         "Системный звук недоступен. Проверьте устройство вывода или отключите звук компьютера. "
         "(0x88890003)"},
        {"microphone without a sound server",
         {"--sound", "0", "--mic", "1"},
         {"PULSE_SERVER=unix:/nonexistent/socket"},
         "Микрофон недоступен. Проверьте разрешения Windows для классических приложений или отключите "
         "микрофон. (0x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = judge::freshFolder("sound-failure");
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--quality", "3", "--seconds", "1", "--folder", judge::windowsPath(folder)});
        const auto out = judge::runTool("record_screen", args, {}, c.environment);
        EXPECT_EQ(out.exitCode, 1) << out.output;
        EXPECT_EQ(out["error"].substr(0, c.message.size()), c.message) << out.output;
        bool anyFile = false;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            anyFile |= entry.is_regular_file();
        EXPECT_FALSE(anyFile);
    }
}

}  // namespace
