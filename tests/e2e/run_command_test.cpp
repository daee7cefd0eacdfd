// The README's run command, scripts/run.sh, as a new user runs it: on a prefix it makes itself
// it must record a playable file with the program's own buttons, and on a prefix that exists it
// must leave the user's choices alone.
#include "judge.h"
#include "program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// The repository the test binary was built from: the first folder upwards holding the script.
fs::path repositoryRoot() {
    std::vector<fs::path> starts{fs::read_symlink("/proc/self/exe").parent_path()};
    if (const char* build = std::getenv("SORVINTA_WIN_BUILD")) starts.emplace_back(build);
    for (fs::path dir : starts) {
        for (; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
            if (fs::exists(dir / "scripts" / "run.sh") && fs::exists(dir / "CMakeLists.txt")) return dir;
        }
    }
    return {};
}

std::string readText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t linesContaining(const std::string& text, const std::string& what) {
    std::istringstream in(text);
    size_t count = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find(what) != std::string::npos) ++count;
    return count;
}

// scripts/run.sh in its own process group, so that a test that gives up ends all it started.
class RunCommand {
public:
    RunCommand(const fs::path& root, const fs::path& prefix, const fs::path& logs) : prefix_(prefix) {
        out_ = logs / "run.out";
        err_ = logs / "run.err";
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "SORVINTA_RUN_PREFIX=", 20) != 0) env.emplace_back(*e);
        env.push_back("SORVINTA_RUN_PREFIX=" + prefix.string());
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string script = (root / "scripts" / "run.sh").string();
        char* argv[] = {script.data(), nullptr};

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        if (posix_spawn(&pid_, script.c_str(), &actions, &attributes, argv, envp.data()) != 0) pid_ = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    RunCommand(const RunCommand&) = delete;
    RunCommand& operator=(const RunCommand&) = delete;
    ~RunCommand() {
        if (pid_ > 0 && !ended_) {
            ::kill(-pid_, SIGTERM);
            if (wait(20'000) == -1) {
                ::kill(-pid_, SIGKILL);
                wait(5'000);
            }
        }
        // Whatever Wine left of this prefix goes with it.
        judge::run({"env", "WINEPREFIX=" + prefix_.string(), "wineserver", "-k"});
    }

    bool started() const { return pid_ > 0; }
    // The script's exit code once it ended within `ms`; -1 while it runs.
    int wait(int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!ended_ && pid_ > 0) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() >= until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return ended_ ? exitCode_ : -1;
    }
    std::string output() const { return readText(out_); }
    std::string errors() const { return readText(err_); }

private:
    fs::path prefix_, out_, err_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int exitCode_ = -1;
};

// Wine as scripts/wine-env.sh sets it up for the run prefix.
std::vector<std::string> prefixEnvironment(const fs::path& prefix) {
    return {"WINEPREFIX=" + prefix.string(),
            "WINEARCH=win64",
            "WINEDEBUG=-all",
            "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d",
            "LANG=C.UTF-8",
            "LC_ALL=C.UTF-8",
            "HOME=" + prefix.string() + ".home"};
}

judge::Outcome drive(const fs::path& prefix, const std::vector<std::string>& steps) {
    return judge::runTool("app_driver", steps, {}, prefixEnvironment(prefix));
}

// Whether a Sorvinta.exe of this prefix runs: before it does, the script may still restart the
// prefix's Wine server, which would take a driver started now down with it.
bool programRuns(const fs::path& prefix) {
    const std::string wanted = "WINEPREFIX=" + prefix.string();
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string command = readText(entry.path() / "cmdline");
        if (command.find("Sorvinta.exe") == std::string::npos) continue;
        std::istringstream environment(readText(entry.path() / "environ"));
        for (std::string item; std::getline(environment, item, '\0');)
            if (item == wanted) return true;
    }
    return false;
}

// Waits for the program's main window; false when the script ended first or time ran out.
bool waitForWindow(RunCommand& run, const fs::path& prefix, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!programRuns(prefix)) {
        if (run.wait(0) != -1 || std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return drive(prefix, {"wait-window", "30000"})["window.found"] == "1";
}

struct ScratchFolder {
    ScratchFolder() {
        char name[] = "/tmp/sorvinta-runcmd.XXXXXX";
        if (mkdtemp(name)) path = name;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
    fs::path path;
};

TEST(RunCommand, RecordsAPlayableAviOnAFreshPrefixAndLeavesAnExistingPrefixAlone) {
    const fs::path root = repositoryRoot();
    ASSERT_FALSE(root.empty()) << "scripts/run.sh not found above the test binary";
    const ScratchFolder scratch;
    ASSERT_FALSE(scratch.path.empty());
    // The prefix does not exist yet: nothing of an earlier run can help.
    const fs::path prefix = scratch.path / "prefix";

    fs::path videos;
    {
        RunCommand run(root, prefix, scratch.path);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(waitForWindow(run, prefix, 240)) << run.output() << run.errors();
        const std::string errors = run.errors();
        EXPECT_EQ(linesContaining(errors, "New Wine prefix"), 1u) << errors;
        EXPECT_EQ(linesContaining(errors, "No X display"), 0u) << "the given display was not used:\n"
                                                               << errors;

        const judge::Outcome before = drive(prefix, {"reg-read", "quality", "Quality", "reg-read", "sound",
                                                     "Sound", "buttons", "b", "known-folders"});
        EXPECT_EQ(before["quality"], "dword 3");
        EXPECT_EQ(before["sound"], "dword 0");
        EXPECT_NE(before["b.2.text"].find("AVI  ·  720p  ·  15 к/с"), std::string::npos)
            << before["b.2.text"];
        videos = sorvinta::hostPath(prefix / "drive_c", before["videos"]);
        ASSERT_FALSE(videos.empty()) << before["videos"];

        // «Начать запись» as the user clicks it, a few seconds, then the same button stops it.
        const judge::Outcome started =
            drive(prefix, {"click", "11", "watch-titles", "t", "15000", "●  00:00:03"});
        if (started["t.reached"] != "1") {
            const judge::Outcome box = drive(prefix, {"box", "m", "2000"});
            FAIL() << "the recording did not run: " << box["m.text"] << "\n" << started.output;
        }
        const judge::Outcome saved =
            drive(prefix, {"click", "11", "watch-titles", "s", "30000", sorvinta::caption});
        ASSERT_EQ(saved["s.reached"], "1") << saved.output;
        const judge::Outcome box = drive(prefix, {"box", "m", "1000"});
        EXPECT_EQ(box["m.found"], "0") << box["m.text"];

        drive(prefix, {"command", "14"});
        EXPECT_EQ(run.wait(60'000), 0) << "«Выйти» must end the run command\n" << run.errors();
    }

    // The recording, in the Wine user's Videos\Sorvinta day folder, as a player reads it.
    std::vector<fs::path> recordings;
    const fs::path day = videos / "Sorvinta" / judge::localDate();
    if (fs::exists(day))
        for (const auto& entry : fs::directory_iterator(day))
            if (entry.path().extension() == ".avi") recordings.push_back(entry.path());
    ASSERT_EQ(recordings.size(), 1u) << day;
    const judge::Probe probe = judge::probe(recordings[0]);
    EXPECT_EQ(probe.codec, "mjpeg");
    EXPECT_EQ(probe.width, 1280);
    EXPECT_EQ(probe.height, 720);
    EXPECT_EQ(probe.frameRate, "15/1");
    EXPECT_FALSE(probe.hasAudio) << "system sound and microphone are off";
    EXPECT_GE(probe.duration, 3.0);
    EXPECT_GE(probe.frames, 45);
    EXPECT_EQ(judge::decodeAll(recordings[0]), probe.frames) << "every frame decodes without an error";

    // The user picks MP4 and system sound again; the next run must not take that back.
    drive(prefix, {"reg-dword", "Quality", "1", "reg-dword", "Sound", "1"});
    judge::run({"env", "WINEPREFIX=" + prefix.string(), "wineserver", "-w"});
    {
        RunCommand run(root, prefix, scratch.path);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(waitForWindow(run, prefix, 120)) << run.output() << run.errors();
        EXPECT_EQ(linesContaining(run.errors(), "New Wine prefix"), 0u) << run.errors();
        const judge::Outcome again =
            drive(prefix, {"reg-read", "quality", "Quality", "reg-read", "sound", "Sound"});
        EXPECT_EQ(again["quality"], "dword 1");
        EXPECT_EQ(again["sound"], "dword 1");
        drive(prefix, {"command", "14"});
        EXPECT_EQ(run.wait(60'000), 0) << run.errors();
    }
}

}  // namespace
