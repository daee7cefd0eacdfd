// Recordings with sound under Wine: the microphone is the null sink's monitor, so a tone the
// recording harness plays comes back through the whole capture path.
#include "judge.h"
#include "tone_judge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Looks only at whether the variable is set, without connecting to anything. An unset variable
// makes the recording tests skip rather than fail.
bool haveSoundServer() {
    return std::getenv("PULSE_SERVER") != nullptr;
}

// Measures the tone's period in sample frames from the left channel's upward zero crossings. The
// median keeps a few odd gaps, such as one at a break in the tone, from moving the result. `from`
// must not be negative, since the loop reads frame `from` first; fewer than two crossings give 0.
double medianRisingPeriod(const std::vector<int16_t>& s, int64_t from, int64_t to) {
    std::vector<double> periods;
    double last = -1;
    for (int64_t f = from + 1; f < to && 2 * f < static_cast<int64_t>(s.size()); ++f) {
        const int a = s[2 * (f - 1)], b = s[2 * f];
        if (a < 0 && b >= 0) {
            // Places the crossing between the two samples by a straight line: a = -300 and b = 100
            // give 300 / 400, so 0.75 of a frame after f - 1. The test above keeps b - a positive,
            // so the division is defined.
            const double crossing = static_cast<double>(f - 1) + static_cast<double>(-a) / (b - a);
            if (last >= 0) periods.push_back(crossing - last);
            last = crossing;
        }
    }
    if (periods.empty()) return 0;
    // Only the middle element has to be in place, so a full sort is not needed. With an even count
    // this picks the upper of the two middle periods.
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    return periods[periods.size() / 2];
}

// The first frame from `from` on whose marker pixel matches `colour`, or -1.
int firstFrameShowing(const std::vector<judge::Frame::Rgb>& pixels, judge::Frame::Rgb colour, int from = 0) {
    for (int i = std::max(from, 0); i < static_cast<int>(pixels.size()); ++i)
        if (judge::near(pixels[i], colour, 30)) return i;
    return -1;
}

// The harness's window at 320,180 on a 1920 x 1080 screen, recorded at 1280 x 720.
constexpr int markerX = (320 + 100) * 2 / 3, markerY = (180 + 60) * 2 / 3;

// The judge on a made tone: it must name each break, and excuse only those the microphone
// was given, where it was given them.
TEST(ToneJudge, NamesEachBreakAndExcusesOnlyThoseTheMicrophoneWasGiven) {
    // Two seconds of tone and 100 ms of lead at 48,000 frames a second.
    constexpr int64_t frames = 96'000, lead = 4'800;
    // Makes a stereo tone of 48 frames a period; `shift` moves the phase on by that many samples
    // from frame k, which imitates dropped samples. The peak of 16,000 leaves room to double it to
    // 32,000 within 16 bits.
    auto tone = [](int64_t length, const auto& shift) {
        std::vector<int16_t> s(2 * length);
        for (int64_t k = 0; k < length; ++k)
            s[2 * k] = s[2 * k + 1] = static_cast<int16_t>(16'000 * std::sin(2 * M_PI * (k + shift(k)) / 48));
        return s;
    };
    // The player lost 10 samples at 0.3 s; the recording starts 100 ms before the tone, carries
    // that loss, and adds its own: 20 ms of silence, 10 ms laid twice, 7 samples dropped.
    const std::vector<int16_t> given = tone(frames, [](int64_t k) { return k >= 14'400 ? 10 : 0; });
    std::vector<int16_t> recorded(2 * lead);
    // The 7-sample drop is placed in the recording's own frames: k + lead reaches 72,000 at tone
    // frame 67,200. From there the total shift is 17, as the player's 10 stay lost.
    const std::vector<int16_t> carried =
        tone(frames, [](int64_t k) { return (k >= 14'400 ? 10 : 0) + (k + lead >= 72'000 ? 7 : 0); });
    // From here on tone frame k sits at recorded frame k + 4,800, so the player's break at 14,400
    // is found at 19,200.
    recorded.insert(recorded.end(), carried.begin(), carried.end());
    for (int64_t k = 24'000; k < 24'960; ++k)
        recorded[2 * k] = recorded[2 * k + 1] = 0;
    for (int64_t k = 48'000; k < 48'480; ++k)
        recorded[2 * k] = recorded[2 * k + 1] = static_cast<int16_t>(2 * recorded[2 * k]);

    const judge::ToneWholeness source = judge::toneWholeness(given, 0, 0, frames);
    ASSERT_EQ(source.stretches.size(), 1u) << judge::describe(source.stretches);
    EXPECT_EQ(source.stretches[0].kind(), "phase jump");
    EXPECT_NEAR(source.stretches[0].phaseShift, 10, 0.5);

    // The breaks are expected in time order: 19,200, 24,000, 48,000 and 72,000.
    const judge::ToneWholeness whole = judge::toneWholeness(recorded, 0, lead, lead + frames);
    std::vector<std::string> kinds;
    for (const auto& stretch : whole.stretches)
        kinds.push_back(stretch.kind());
    EXPECT_EQ(kinds, (std::vector<std::string>{"phase jump", "silent", "doubled or too loud", "phase jump"}))
        << judge::describe(whole.stretches);

    // The offset `lead` turns the player's 14,400 into 19,200, which matches the first recorded
    // break and removes it. The other three have no counterpart and must remain.
    const auto own = judge::notIn(whole.stretches, source.stretches, lead, 1'200);
    ASSERT_EQ(own.size(), 3u) << judge::describe(own);
    EXPECT_EQ(own[0].start, 24'000);
    EXPECT_EQ(own[0].windows, 4);
    EXPECT_EQ(own[1].start, 48'000);
    EXPECT_EQ(own[2].start, 72'000);
    // Lined up wrongly, the player's break excuses nothing.
    EXPECT_EQ(judge::notIn(whole.stretches, source.stretches, 0, 1'200).size(), 4u);
}

TEST(SoundRecording, MicrophoneToneArrivesWholeAndInStepWithThePicture) {
    if (!haveSoundServer()) GTEST_SKIP() << "no sound server";
    const fs::path folder = judge::freshFolder("microphone");
    // The monitor runs from before the harness starts until after it ends, so `given` spans the
    // whole tone and can tell the player's breaks from the recorder's.
    judge::MonitorCapture monitor(folder / "monitor.raw");
    ASSERT_TRUE(monitor.started());
    const auto out = judge::runTool("record_screen", {"--test-window", "--quality", "3", "--mic", "1",
                                                      "--sound", "0", "--seconds", "4", "--tone-flash", "1.5",
                                                      "--folder", judge::windowsPath(folder)});
    const std::vector<int16_t> given = monitor.stop();
    ASSERT_EQ(out.exitCode, 0) << out.output;
    // Checked apart from the exit code, so that a tone that could not be played is not taken for a
    // fault in the recorded sound.
    ASSERT_EQ(out["flash"].find("no tone"), std::string::npos) << out.output;
    const fs::path file = out["unix"];

    const judge::Probe p = judge::probe(file);
    EXPECT_EQ(p.audioCodec, "pcm_s16le");
    const auto samples = judge::soundSamples(file);
    const int64_t soundFrames = static_cast<int64_t>(samples.size() / 2);
    // `recorded` counts units of 100 ns: 40,000,000 is 4 s and calls for 192,000 sound frames,
    // give or take 3,200.
    const int64_t recorded = std::atoll(out["recorded"].c_str());
    // The sound covers the recorded time within one picture.
    EXPECT_NEAR(static_cast<double>(soundFrames), recorded * 48'000.0 / 10'000'000, 48'000.0 / 15);

    const int64_t toneStart = judge::firstLoudFrame(samples, judge::loudTone);
    ASSERT_GT(toneStart, 0) << "no tone in the recording";
    // Starts 100 ms into the tone, clear of its onset. The tolerance admits about 990 to 1,010 Hz.
    EXPECT_NEAR(medianRisingPeriod(samples, toneStart + 4800, soundFrames), 48.0, 0.5);  // 1 kHz

    const int64_t toneEnd = judge::endOfLoudFrames(samples, judge::loudTone);
    ASSERT_GT(toneEnd - toneStart, 48'000) << "the tone must last most of the recording";
    judge::expectToneWhole(samples, toneStart, toneEnd, given);

    // The marker is read at 280,160 in the recorded picture, which is 420,240 on the screen scaled
    // by 2/3.
    const int flashFrame = firstFrameShowing(judge::pixelPerFrame(file, markerX, markerY), {255, 255, 255});
    ASSERT_GE(flashFrame, 0) << "the flash was not recorded";
    // Both times come from positions in the file, not from clocks: picture 24 and sound frame
    // 76,800 both mean 1.6 s. Pictures or sound missing before the marker would therefore pull
    // them apart.
    const double pictureSeconds = flashFrame / 15.0;
    const double soundSeconds = toneStart / 48'000.0;
    EXPECT_NEAR(soundSeconds, pictureSeconds, 2.0 / 15)
        << "picture " << flashFrame << ", sound " << toneStart;
}

// Comparing both ends of a minute-long tone exposes drift that a short recording hides: sound
// running 0.5 % off would be about 0.3 s out by the stop, beyond the two pictures allowed.
TEST(SoundRecording, LongRecordingKeepsTheToneWholeAndAlignedToTheEnd) {
    if (!haveSoundServer()) GTEST_SKIP() << "no sound server";
    const fs::path folder = judge::freshFolder("microphone-long");
    judge::MonitorCapture monitor(folder / "monitor.raw");
    ASSERT_TRUE(monitor.started());
    const auto out =
        judge::runTool("record_screen",
                       {"--test-window", "--quality", "3", "--mic", "1", "--sound", "0", "--seconds", "64",
                        "--tone-flash", "1.5", "--tone-stop", "62", "--folder", judge::windowsPath(folder)});
    const std::vector<int16_t> given = monitor.stop();
    ASSERT_EQ(out.exitCode, 0) << out.output;
    ASSERT_EQ(out["flash"].find("no tone"), std::string::npos) << out.output;
    // Without the harness's stop line there is no second marker to compare the tone's end with.
    ASSERT_TRUE(out.has("stop")) << out.output;
    const fs::path file = out["unix"];

    const auto samples = judge::soundSamples(file);
    const int64_t toneStart = judge::firstLoudFrame(samples, judge::loudTone);
    const int64_t toneEnd = judge::endOfLoudFrames(samples, judge::loudTone);
    ASSERT_GT(toneStart, 0) << "no tone in the recording";
    // From 1.5 s to 62 s is 60.5 s of tone, so 58 s leaves some slack at the ends.
    ASSERT_GT(toneEnd - toneStart, 58 * 48'000) << "the tone must run from the flash to its stop";
    judge::expectToneWhole(samples, toneStart, toneEnd, given);

    // Both markers: the picture turns white as the tone starts and black as it stops, a minute later.
    const std::vector<judge::Frame::Rgb> pixels = judge::pixelPerFrame(file, markerX, markerY);
    const int flashFrame = firstFrameShowing(pixels, {255, 255, 255});
    ASSERT_GE(flashFrame, 0) << "the flash was not recorded";
    // The search starts at the flash, so that a black pixel before it is not taken for the stop
    // marker.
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
    // The second case points only its own harness run at a socket that does not exist; the other
    // keeps the real server.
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
        // Compares only the beginning, because the microphone's message is listed up to "(0x" and
        // its error code is left open.
        EXPECT_EQ(out["error"].substr(0, c.message.size()), c.message) << out.output;
        // The search goes into subfolders, where a day folder could hold a leftover. Only regular
        // files count, so an empty folder left behind does not fail the test.
        bool anyFile = false;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            anyFile |= entry.is_regular_file();
        EXPECT_FALSE(anyFile);
    }
}

}  // namespace
