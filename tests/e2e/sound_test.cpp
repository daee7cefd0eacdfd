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

bool haveSoundServer() { return std::getenv("PULSE_SERVER") != nullptr; }

// First sample frame from which the left channel stays loud for a millisecond.
int64_t firstLoudFrame(const std::vector<int16_t>& s, int threshold) {
    const int64_t frames = static_cast<int64_t>(s.size() / 2);
    for (int64_t f = 0; f + 48 <= frames; f += 48) {
        int peak = 0;
        for (int64_t k = f; k < f + 48; ++k) peak = std::max(peak, std::abs(static_cast<int>(s[2 * k])));
        if (peak > threshold) return f;
    }
    return -1;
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

TEST(SoundRecording, MicrophoneToneArrivesInStepWithThePicture) {
    if (!haveSoundServer()) GTEST_SKIP() << "no sound server";
    const fs::path folder = judge::freshFolder("microphone");
    const auto out = judge::runTool("record_screen", {"--test-window", "--quality", "3", "--mic", "1", "--sound", "0",
                                                      "--seconds", "4", "--tone-flash", "1.5", "--folder",
                                                      judge::windowsPath(folder)});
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

    const int64_t toneStart = firstLoudFrame(samples, 6000);
    ASSERT_GT(toneStart, 0) << "no tone in the recording";
    EXPECT_NEAR(medianRisingPeriod(samples, toneStart + 4800, soundFrames), 48.0, 0.5);  // 1 kHz

    // The first picture showing the flash.
    int flashFrame = -1;
    for (int i = 0; i < p.frames && flashFrame < 0; ++i) {
        const judge::Frame f = judge::frameAt(file, i, 1280, 720);
        if (!f.rgb.empty() && judge::near(f.at((320 + 100) * 2 / 3, (180 + 60) * 2 / 3), {255, 255, 255}, 30))
            flashFrame = i;
    }
    ASSERT_GE(flashFrame, 0) << "the flash was not recorded";
    const double pictureSeconds = flashFrame / 15.0;
    const double soundSeconds = toneStart / 48'000.0;
    EXPECT_NEAR(soundSeconds, pictureSeconds, 2.0 / 15) << "picture " << flashFrame << ", sound " << toneStart;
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
        {"system sound", {"--sound", "1"}, {}, "Системный звук недоступен. Проверьте устройство вывода или отключите звук компьютера. (0x88890003)"},
        {"microphone without a sound server",
         {"--sound", "0", "--mic", "1"},
         {"PULSE_SERVER=unix:/nonexistent/socket"},
         "Микрофон недоступен. Проверьте разрешения Windows для классических приложений или отключите микрофон. (0x"},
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
        for (const auto& entry : fs::recursive_directory_iterator(folder)) anyFile |= entry.is_regular_file();
        EXPECT_FALSE(anyFile);
    }
}

} // namespace
