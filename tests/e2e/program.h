#pragma once
// The real Sorvinta.exe under Wine as the program judges see it: started and ended, driven by
// tests/tools/app_driver, and its window's reports read back.
#include "judge.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace sorvinta {

inline constexpr const char* caption = "Sorvinta  —  Запись экрана";
inline constexpr const char* copiedText = "Файл скопирован  ·  Ctrl + V";

inline judge::Outcome drive(const std::vector<std::string>& steps) {
    return judge::runTool("app_driver", steps);
}

// The window's own numbers as "a b c d".
inline std::vector<int> numbers(const std::string& text) {
    std::vector<int> values;
    std::istringstream in(text);
    int v = 0;
    while (in >> v)
        values.push_back(v);
    return values;
}

inline int designToPixels(double design, float factor) {
    return static_cast<int>(std::round(design * factor));
}

// The interface factor the program must derive from what the system reports.
inline float expectedFactor(const judge::Outcome& window, const std::string& label) {
    const int dpi = std::atoi(window[label + ".dpi"].c_str());
    const std::vector<int> work = numbers(window[label + ".work"]);
    if (work.size() != 4) return 0;
    return std::min({dpi / 96.0f, (work[3] - work[1] - 80) / 684.0f, (work[2] - work[0] - 32) / 466.0f});
}

// One running copy of the program; asked to exit (and killed if it does not) at the end.
class Program {
public:
    explicit Program(const std::vector<std::string>& args = {})
        : process_(std::make_unique<judge::Background>(judge::sorvintaExe(), args)) {}
    ~Program() {
        if (process_->running()) {
            drive({"command", "14"});
            process_->wait(10'000);
        }
    }
    judge::Background& process() { return *process_; }
    // Waits for the window; false when it did not appear.
    bool ready(int ms = 20'000) { return drive({"wait-window", std::to_string(ms)})["window.found"] == "1"; }
    // The exit command and the process's exit code.
    int exit() {
        drive({"command", "14"});
        return process_->wait(15'000);
    }

private:
    std::unique_ptr<judge::Background> process_;
};

// A Windows path on the C: drive whose host folder is `driveC`, as a host path; empty for
// any other drive.
inline std::filesystem::path hostPath(const std::filesystem::path& driveC, const std::string& windowsPath) {
    if (windowsPath.size() < 3 || (windowsPath[0] != 'C' && windowsPath[0] != 'c')) return {};
    std::string relative = windowsPath.substr(3);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return driveC / relative;
}

inline std::filesystem::path windowsToHost(const std::string& windowsPath) {
    return hostPath(judge::driveC(), windowsPath);
}

// The ids of the buttons the driver reported enabled under `label`, as "1 2 3 ".
inline std::string enabledButtons(const judge::Outcome& out, const std::string& label) {
    std::string ids;
    for (int id = 1; id <= 19; ++id)
        if (out[label + "." + std::to_string(id) + ".enabled"] == "1") ids += std::to_string(id) + " ";
    return ids;
}

// How much of the shown notice is the notice drawn with this content, in thousandths.
inline int noticeMatch(const std::string& title, const std::string& text, const std::string& file) {
    return std::atoi(drive({"notice-match", "m", title, text, file})["m.match"].c_str());
}

inline std::string fileText(const std::filesystem::path& file) {
    if (!std::filesystem::exists(file)) return {};
    const std::vector<uint8_t> bytes = judge::readFile(file);
    return std::string(bytes.begin(), bytes.end());
}

// Waits up to 10 s for a background program's report line.
inline bool reported(const std::filesystem::path& output, const std::string& line) {
    for (int i = 0; i < 100; ++i) {
        if (fileText(output).find(line) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Keys injected from the host reach Wine only while a Wine window has the X focus.
inline bool focusWindowNamed(const std::string& pattern) {
    for (int i = 0; i < 100; ++i) {
        const judge::Outcome found = judge::run({"xdotool", "search", "--name", pattern});
        std::istringstream ids(found.output);
        std::string id;
        if (ids >> id) {
            judge::run({"xdotool", "windowfocus", "--sync", id});
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Fresh settings for a recording into `folder`: the preset Wine can record (AVI 720p 15, no
// system sound), without the adaptive rate.
inline void recordingSettings(const std::filesystem::path& folder) {
    drive({"reg-clear", "reg-dword", "Quality", "3", "reg-dword", "Sound", "0", "reg-dword", "Adaptive", "0",
           "reg-text", "Videos", judge::windowsPath(folder)});
}

// The hotkeys file the program keeps under the local application data folder, as a host path.
inline std::filesystem::path hotkeysFile() {
    return windowsToHost(drive({"known-folders"})["local"] + "\\Vexa\\hotkeys-1.2.ini");
}

inline void resetHotkeys() {
    std::error_code ignored;
    std::filesystem::remove(hotkeysFile(), ignored);
}

// Keys typed through X into whichever Wine window has the focus.
inline void pressKeys(const std::string& keys) {
    judge::run({"xdotool", "key", keys});
}

// Another program, a game say, in front of Sorvinta while keys are pressed.
class OtherProgram {
public:
    OtherProgram() : process_(judge::toolExe("app_driver"), {"other-window", "60000"}) {}
    bool focused() { return focusWindowNamed("^e2e-other$"); }

private:
    judge::Background process_;
};

}  // namespace sorvinta
