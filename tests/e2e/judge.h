#pragma once
// Host-side helpers of the end-to-end judges: start a Windows program of the Windows build
// under Wine, and read its files back with ffprobe and ffmpeg.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/common/avi_parse.h"

#include <sys/types.h>

namespace judge {

struct Outcome {
    int exitCode = -1;
    std::map<std::string, std::string> facts;  // "key value" lines
    std::string output;
    bool has(const std::string& key) const { return facts.count(key) != 0; }
    std::string operator[](const std::string& key) const {
        auto it = facts.find(key);
        return it == facts.end() ? std::string() : it->second;
    }
};

// Runs a shell-free command line; `onLine` sees every output line as it arrives.
Outcome run(const std::vector<std::string>& argv, const std::function<void(const std::string&)>& onLine = {});

// A program of the Windows build's tests/tools folder, under Wine; `environment` entries
// ("NAME=value") are set for it alone.
Outcome runTool(const std::string& tool, const std::vector<std::string>& args,
                const std::function<void(const std::string&)>& onLine = {},
                const std::vector<std::string>& environment = {});

// A Windows program of the Windows build started under Wine without waiting for it; killed
// when still running at destruction. Output goes to `outputFile` (or nowhere).
class Background {
public:
    Background(const std::string& exe, const std::vector<std::string>& args,
               const std::string& outputFile = {});
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    ~Background();

    bool started() const { return pid_ > 0; }
    // The exit code once the program has ended within `ms`; -1 while it still runs (or was
    // killed by a signal).
    int wait(int ms);
    bool running();
    void kill();

private:
    int pid_ = -1;
    int exitCode_ = -1;
    bool ended_ = false;
};

// Sorvinta.exe of the Windows build ($SORVINTA_WIN_BUILD/app/Sorvinta.exe).
std::string sorvintaExe();
// A program of the Windows build's tests/tools folder.
std::string toolExe(const std::string& tool);

// The prefix's C: drive as a host folder, and a Windows path inside it.
std::filesystem::path driveC();
std::string windowsPath(const std::filesystem::path& insideDriveC);
// Any host path as Wine's Z: drive shows it.
std::string hostPathForWine(const std::filesystem::path& path);

// A fresh, empty folder under C:\e2e for one test.
std::filesystem::path freshFolder(const std::string& name);

// The files below `folder` whose names end in `ending`, sorted; none when it does not exist.
std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder, const std::string& ending);

// The Wine processes running `tool` (say "replay_worker") for one test: its command line names
// the tool and the test's own folder, which no other run uses.
std::vector<pid_t> wineProcesses(const std::string& tool, const std::string& folderName);

// Host local date as YYYY-MM-DD, the same clock Wine gives its programs.
std::string localDate(int64_t offsetSeconds = 0);

struct Probe {
    std::string codec;
    int width = 0;
    int height = 0;
    std::string frameRate;  // "15/1"
    int64_t frames = 0;     // packets read
    double duration = 0;
    bool hasAudio = false;
    std::string audioCodec;
    int64_t audioSamples = 0;
};
Probe probe(const std::filesystem::path& file);

// All decodable frames without error messages; returns the count, -1 when ffmpeg failed.
int64_t decodeAll(const std::filesystem::path& file);

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    struct Rgb {
        int r, g, b;
    };
    Rgb at(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};
// Frame number `index` (0-based) decoded to RGB.
Frame frameAt(const std::filesystem::path& file, int index, int width, int height);

bool near(Frame::Rgb a, Frame::Rgb b, int tolerance = 40);

// The first sound stream as interleaved 16-bit stereo at 48 kHz.
std::vector<int16_t> soundSamples(const std::filesystem::path& file);

std::vector<uint8_t> readFile(const std::filesystem::path& file);

// One pixel of every frame in decoding order, in one pass over the file.
std::vector<Frame::Rgb> pixelPerFrame(const std::filesystem::path& file, int x, int y);

// A steady tone cut into 5-ms windows (240 frames, whole periods of a 1 kHz tone): a window
// whose RMS strays from the tone's own (the median window) by more than `band` is broken,
// as a gap or the same sound laid twice over itself makes it; so is one whose tone has
// moved in phase, as sound dropped or inserted without a change of level makes it.
struct BrokenStretch {
    int64_t start = 0;  // sample frame where its first window starts
    int64_t windows = 0;
    double lowest = 0, highest = 0;  // window RMS against the tone's
    double phaseShift = 0;           // samples the tone moved on across it: > 0 lost, < 0 added
    std::string kind() const;        // silent, too quiet, doubled or too loud, phase jump
};
struct ToneWholeness {
    int64_t windows = 0;
    int64_t broken = 0;
    double toneRms = 0;
    int64_t firstBroken = -1;  // sample frame where the first broken window starts
    std::vector<BrokenStretch> stretches;
    double brokenShare() const { return windows ? static_cast<double>(broken) / windows : 0; }
};
ToneWholeness toneWholeness(const std::vector<int16_t>& samples, int channel, int64_t from, int64_t to,
                            double band = 0.1);

// "silent 85 ms at 23.597 s (RMS 0.00 to 0.45), phase +12.0 samples; ..." for the first
// `most` stretches.
std::string describe(const std::vector<BrokenStretch>& stretches, size_t most = 8);

// The stretches of `recording` that `reference` has no break near: `offset` is where the
// reference's frame 0 lies in the recording, `tolerance` how far apart the two may be placed.
std::vector<BrokenStretch> notIn(const std::vector<BrokenStretch>& recording,
                                 const std::vector<BrokenStretch>& reference, int64_t offset,
                                 int64_t tolerance);

// The sound server's monitor of the recording sink, captured on the host while a test runs:
// the sound exactly as the recorder's microphone was given it, breaks of the player included.
class MonitorCapture {
public:
    explicit MonitorCapture(const std::filesystem::path& file);
    MonitorCapture(const MonitorCapture&) = delete;
    MonitorCapture& operator=(const MonitorCapture&) = delete;
    ~MonitorCapture();

    bool started() const { return pid_ > 0; }
    // Ends the capture; its sound as interleaved 16-bit stereo at 48 kHz.
    std::vector<int16_t> stop();

private:
    std::filesystem::path file_;
    int pid_ = -1;
};

// The first sample frame of the first 1-ms block louder than `threshold` from `from` on, and
// the frame after the last such block; -1 when there is none.
int64_t firstLoudFrame(const std::vector<int16_t>& samples, int threshold, int64_t from = 0);
int64_t endOfLoudFrames(const std::vector<int16_t>& samples, int threshold);

}  // namespace judge
