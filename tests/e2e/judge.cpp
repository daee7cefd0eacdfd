#include "judge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>

#include <chrono>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

namespace judge {

namespace {

std::string quote(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

std::string env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) throw std::runtime_error(std::string("environment variable missing: ") + name);
    return v;
}

}  // namespace

Outcome run(const std::vector<std::string>& argv, const std::function<void(const std::string&)>& onLine) {
    std::string command;
    for (const auto& a : argv)
        command += quote(a) + " ";
    command += "2>/dev/null";
    Outcome outcome;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return outcome;
    char buffer[8192];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        std::string line = buffer;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        outcome.output += line + "\n";
        const auto space = line.find(' ');
        if (space != std::string::npos) outcome.facts[line.substr(0, space)] = line.substr(space + 1);
        if (onLine) onLine(line);
    }
    const int status = pclose(pipe);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

Outcome runTool(const std::string& tool, const std::vector<std::string>& args,
                const std::function<void(const std::string&)>& onLine,
                const std::vector<std::string>& environment) {
    std::vector<std::string> argv{"env"};
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.push_back(env("SORVINTA_WINE_EXEC"));
    argv.push_back(env("SORVINTA_WIN_BUILD") + "/tests/tools/" + tool + ".exe");
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, onLine);
}

std::string sorvintaExe() {
    return env("SORVINTA_WIN_BUILD") + "/app/Sorvinta.exe";
}
std::string toolExe(const std::string& tool) {
    return env("SORVINTA_WIN_BUILD") + "/tests/tools/" + tool + ".exe";
}

namespace {

// Starts argv (searched on PATH) with stdin from /dev/null, stdout into `output` and stderr
// thrown away; -1 when it cannot be started.
pid_t spawnQuietly(std::vector<std::string> argv, const std::string& output) {
    std::vector<char*> pointers;
    for (auto& a : argv)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace

Background::Background(const std::string& exe, const std::vector<std::string>& args,
                       const std::string& outputFile) {
    std::vector<std::string> argv{env("SORVINTA_WINE_EXEC"), exe};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = spawnQuietly(std::move(argv), outputFile.empty() ? "/dev/null" : outputFile);
}

Background::~Background() {
    kill();
}

int Background::wait(int ms) {
    if (pid_ <= 0) return -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!ended_) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            ended_ = true;
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ended_ ? exitCode_ : -1;
}

bool Background::running() {
    wait(0);
    return pid_ > 0 && !ended_;
}

void Background::kill() {
    if (!running()) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    ended_ = true;
}

std::filesystem::path driveC() {
    return std::filesystem::path(env("WINEPREFIX")) / "drive_c";
}

std::string windowsPath(const std::filesystem::path& insideDriveC) {
    std::string relative = std::filesystem::relative(insideDriveC, driveC()).string();
    for (char& c : relative) {
        if (c == '/') c = '\\';
    }
    return "C:\\" + relative;
}

std::string hostPathForWine(const std::filesystem::path& path) {
    std::string text = "Z:" + std::filesystem::absolute(path).string();
    for (char& c : text) {
        if (c == '/') c = '\\';
    }
    return text;
}

std::filesystem::path freshFolder(const std::string& name) {
    const auto folder = driveC() / "e2e" / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder, const std::string& ending) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.size() >= ending.size() &&
            name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<pid_t> wineProcesses(const std::string& tool, const std::string& folderName) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        const std::string dir = std::string("/proc/") + entry->d_name;
        std::ifstream in(dir + "/cmdline", std::ios::binary);
        std::string line((std::istreambuf_iterator<char>(in)), {});
        for (char& c : line) {
            if (c == '\0') c = ' ';
        }
        std::error_code error;
        const std::string exe = std::filesystem::read_symlink(dir + "/exe", error).string();
        if (exe.find("wine") == std::string::npos) continue;  // not the shell that started it
        if (line.find(tool + ".exe") != std::string::npos && line.find(folderName) != std::string::npos)
            found.push_back(pid);
    }
    closedir(proc);
    return found;
}

std::string localDate(int64_t offsetSeconds) {
    std::time_t now = std::time(nullptr) + offsetSeconds;
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

Probe probe(const std::filesystem::path& file) {
    Probe p;
    const Outcome video =
        run({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
             "stream=codec_name,width,height,r_frame_rate,nb_read_packets:format=duration", "-of",
             "default=noprint_wrappers=1", file.string()});
    auto value = [](const std::string& text, const std::string& key) {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
        }
        return std::string();
    };
    p.codec = value(video.output, "codec_name");
    p.width = std::atoi(value(video.output, "width").c_str());
    p.height = std::atoi(value(video.output, "height").c_str());
    p.frameRate = value(video.output, "r_frame_rate");
    p.frames = std::atoll(value(video.output, "nb_read_packets").c_str());
    p.duration = std::atof(value(video.output, "duration").c_str());
    const Outcome audio =
        run({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "a:0", "-show_entries",
             "stream=codec_name,duration_ts", "-of", "default=noprint_wrappers=1", file.string()});
    p.audioCodec = value(audio.output, "codec_name");
    p.hasAudio = !p.audioCodec.empty();
    p.audioSamples = std::atoll(value(audio.output, "duration_ts").c_str());
    return p;
}

int64_t decodeAll(const std::filesystem::path& file) {
    const Outcome out = run({"sh", "-c",
                             "ffmpeg -nostdin -v error -i " + quote(file.string()) +
                                 " -map 0:v -f framecrc - 2>&1 | grep -vc '^#'"});
    if (out.output.empty()) return -1;
    const Outcome errors =
        run({"sh", "-c", "ffmpeg -nostdin -v error -i " + quote(file.string()) + " -f null - 2>&1 | wc -l"});
    if (std::atoi(errors.output.c_str()) != 0) return -1;
    return std::atoll(out.output.c_str());
}

Frame frameAt(const std::filesystem::path& file, int index, int width, int height) {
    Frame frame;
    frame.width = width;
    frame.height = height;
    const std::string command = "ffmpeg -nostdin -v error -i " + quote(file.string()) + " -vf " +
                                quote("select=eq(n\\," + std::to_string(index) + ")") +
                                " -frames:v 1 -f rawvideo -pix_fmt rgb24 -";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return frame;
    frame.rgb.resize(static_cast<size_t>(width) * height * 3);
    const size_t got = std::fread(frame.rgb.data(), 1, frame.rgb.size(), pipe);
    pclose(pipe);
    if (got != frame.rgb.size()) frame.rgb.clear();
    return frame;
}

bool near(Frame::Rgb a, Frame::Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

std::vector<int16_t> soundSamples(const std::filesystem::path& file) {
    const std::string command = "ffmpeg -nostdin -v error -i " + quote(file.string()) +
                                " -map 0:a:0 -f s16le -acodec pcm_s16le -ar 48000 -ac 2 -";
    std::vector<int16_t> samples;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return samples;
    int16_t buffer[8192];
    size_t got;
    while ((got = std::fread(buffer, sizeof(int16_t), 8192, pipe)) > 0)
        samples.insert(samples.end(), buffer, buffer + got);
    pclose(pipe);
    return samples;
}

std::vector<uint8_t> readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<Frame::Rgb> pixelPerFrame(const std::filesystem::path& file, int x, int y) {
    const std::string command =
        "ffmpeg -nostdin -v error -i " + quote(file.string()) + " -map 0:v:0 -vf " +
        quote("format=rgb24,crop=1:1:" + std::to_string(x) + ":" + std::to_string(y)) +
        " -vsync passthrough -f rawvideo -pix_fmt rgb24 -";
    std::vector<Frame::Rgb> pixels;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return pixels;
    uint8_t rgb[3];
    while (std::fread(rgb, 1, 3, pipe) == 3)
        pixels.push_back({rgb[0], rgb[1], rgb[2]});
    pclose(pipe);
    return pixels;
}

namespace {

// The tone's phase in a window, as a 1 kHz sine's: windows hold whole periods, so a tone
// that runs on unbroken has the same phase in every window.
double phaseOf(const std::vector<int16_t>& samples, int channel, int64_t begin, int64_t window) {
    double c = 0, s = 0;
    for (int64_t k = 0; k < window; ++k) {
        const double v = samples[2 * (begin + k) + channel];
        const double angle = 2 * M_PI * static_cast<double>(k) / 48;
        c += v * std::cos(angle);
        s += v * std::sin(angle);
    }
    return std::atan2(c, s);  // of sin(angle + phase)
}

}  // namespace

std::string BrokenStretch::kind() const {
    if (lowest < 0.1) return "silent";
    if (highest > 1.1) return "doubled or too loud";
    if (lowest < 0.9) return "too quiet";
    return "phase jump";
}

ToneWholeness toneWholeness(const std::vector<int16_t>& samples, int channel, int64_t from, int64_t to,
                            double band) {
    constexpr int64_t window = 240;
    // Sound lost or added without a change of level still moves the tone's phase: more than
    // 2 of its 48 samples is no rounding.
    constexpr double phaseLimit = 2.0 / 48 * 2 * M_PI;
    const int64_t frames = static_cast<int64_t>(samples.size() / 2);
    from = std::max<int64_t>(from, 0);
    to = std::min(to, frames);
    std::vector<double> rms, phase;
    for (int64_t begin = from; begin + window <= to; begin += window) {
        double sum = 0;
        for (int64_t k = begin; k < begin + window; ++k) {
            const double v = samples[2 * k + channel];
            sum += v * v;
        }
        rms.push_back(std::sqrt(sum / window));
        phase.push_back(phaseOf(samples, channel, begin, window));
    }
    ToneWholeness result;
    result.windows = static_cast<int64_t>(rms.size());
    if (rms.empty()) return result;
    std::vector<double> sorted = rms;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    result.toneRms = sorted[sorted.size() / 2];

    // A window is broken by its level, or by a phase other than the last whole window's; after
    // a jump the tone's new phase is the one to keep.
    std::vector<bool> broken(rms.size());
    std::optional<double> lastPhase;
    for (size_t i = 0; i < rms.size(); ++i) {
        broken[i] = std::abs(rms[i] - result.toneRms) > band * result.toneRms;
        if (broken[i]) continue;
        broken[i] = lastPhase && std::abs(std::remainder(phase[i] - *lastPhase, 2 * M_PI)) > phaseLimit;
        lastPhase = phase[i];
    }
    auto startOf = [&](size_t i) { return from + static_cast<int64_t>(i) * window; };
    for (size_t i = 0; i < rms.size();) {
        if (!broken[i]) {
            ++i;
            continue;
        }
        size_t end = i;
        BrokenStretch stretch{startOf(i), 0, rms[i] / result.toneRms, rms[i] / result.toneRms, 0};
        for (; end < rms.size() && broken[end]; ++end) {
            stretch.lowest = std::min(stretch.lowest, rms[end] / result.toneRms);
            stretch.highest = std::max(stretch.highest, rms[end] / result.toneRms);
        }
        stretch.windows = static_cast<int64_t>(end - i);
        if (i > 0 && end < rms.size())
            stretch.phaseShift = std::remainder(phase[end] - phase[i - 1], 2 * M_PI) / (2 * M_PI) * 48;
        if (result.firstBroken < 0) result.firstBroken = stretch.start;
        result.broken += stretch.windows;
        result.stretches.push_back(stretch);
        i = end;
    }
    return result;
}

std::string describe(const std::vector<BrokenStretch>& stretches, size_t most) {
    std::string text;
    char line[160];
    for (size_t i = 0; i < stretches.size() && i < most; ++i) {
        const BrokenStretch& s = stretches[i];
        std::snprintf(line, sizeof line, "%s%s %lld ms at %.3f s (RMS %.2f to %.2f), phase %+.1f samples",
                      text.empty() ? "" : "; ", s.kind().c_str(), static_cast<long long>(s.windows * 5),
                      static_cast<double>(s.start) / 48'000, s.lowest, s.highest, s.phaseShift);
        text += line;
    }
    if (stretches.size() > most) text += "; " + std::to_string(stretches.size() - most) + " more";
    return text;
}

std::vector<BrokenStretch> notIn(const std::vector<BrokenStretch>& recording,
                                 const std::vector<BrokenStretch>& reference, int64_t offset,
                                 int64_t tolerance) {
    std::vector<BrokenStretch> left;
    for (const BrokenStretch& r : recording) {
        const int64_t begin = r.start - tolerance, end = r.start + r.windows * 240 + tolerance;
        const bool shown = std::any_of(reference.begin(), reference.end(), [&](const BrokenStretch& m) {
            return m.start + offset < end && m.start + offset + m.windows * 240 > begin;
        });
        if (!shown) left.push_back(r);
    }
    return left;
}

MonitorCapture::MonitorCapture(const std::filesystem::path& file) : file_(file) {
    pid_ = spawnQuietly({"parec", "--raw", "--format=s16le", "--rate=48000", "--channels=2",
                         "--latency-msec=20", "-d", "rec_sink.monitor"},
                        file.string());
}

MonitorCapture::~MonitorCapture() {
    stop();
}

std::vector<int16_t> MonitorCapture::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    const std::vector<uint8_t> bytes = readFile(file_);
    std::vector<int16_t> samples(bytes.size() / 4 * 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(int16_t));
    return samples;
}

namespace {

int blockPeak(const std::vector<int16_t>& samples, int64_t first) {
    int peak = 0;
    for (int64_t k = first; k < first + 48; ++k)
        peak = std::max(peak, std::abs(static_cast<int>(samples[2 * k])));
    return peak;
}

}  // namespace

int64_t firstLoudFrame(const std::vector<int16_t>& samples, int threshold, int64_t from) {
    const int64_t frames = static_cast<int64_t>(samples.size() / 2);
    for (int64_t f = std::max<int64_t>(from, 0); f + 48 <= frames; f += 48)
        if (blockPeak(samples, f) > threshold) return f;
    return -1;
}

int64_t endOfLoudFrames(const std::vector<int16_t>& samples, int threshold) {
    for (int64_t f = static_cast<int64_t>(samples.size() / 2) - 48; f >= 0; f -= 48)
        if (blockPeak(samples, f) > threshold) return f + 48;
    return -1;
}

}  // namespace judge
