#include "judge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <chrono>
#include <thread>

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

Background::Background(const std::string& exe, const std::vector<std::string>& args,
                       const std::string& outputFile) {
    std::vector<std::string> argv{env("SORVINTA_WINE_EXEC"), exe};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (auto& a : argv)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string output = outputFile.empty() ? "/dev/null" : outputFile;
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    pid_ = pid;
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

ToneWholeness toneWholeness(const std::vector<int16_t>& samples, int channel, int64_t from, int64_t to,
                            double band) {
    constexpr int64_t window = 240;
    const int64_t frames = static_cast<int64_t>(samples.size() / 2);
    from = std::max<int64_t>(from, 0);
    to = std::min(to, frames);
    std::vector<double> rms;
    for (int64_t begin = from; begin + window <= to; begin += window) {
        double sum = 0;
        for (int64_t k = begin; k < begin + window; ++k) {
            const double v = samples[2 * k + channel];
            sum += v * v;
        }
        rms.push_back(std::sqrt(sum / window));
    }
    ToneWholeness result;
    result.windows = static_cast<int64_t>(rms.size());
    if (rms.empty()) return result;
    std::vector<double> sorted = rms;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    result.toneRms = sorted[sorted.size() / 2];
    for (size_t i = 0; i < rms.size(); ++i) {
        if (std::abs(rms[i] - result.toneRms) <= band * result.toneRms) continue;
        if (result.firstBroken < 0) result.firstBroken = from + static_cast<int64_t>(i) * window;
        ++result.broken;
    }
    return result;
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
