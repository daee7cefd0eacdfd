// The self-update of the real program: Sorvinta.exe built a second time for an update server on
// localhost and a key made here, talking to tests/tools/update_server.py over real HTTPS, with
// every answer and the hand-over to the new version judged from outside.
#include "program.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// Expected on the question and on the answer boxes of a manual check. It carries the running
// version in two parts, 1.23, while the box texts below give three, 1.23.0.
constexpr const char* updateCaption = "Sorvinta 1.23 — обновления";
// The two failures are told apart by what was altered: this one for a manifest whose text no
// longer fits its signature, the next for a genuine manifest whose installer has other bytes.
constexpr const char* signatureFailure = "Не удалось подтвердить подпись обновления. Файл не установлен.";
constexpr const char* payloadFailure =
    "Содержимое обновления не совпадает с подписанными данными. Файл не установлен.";

// Scripts, test tools and the toolchain file are found from here, so the judges do not depend on
// the directory they are started in.
const fs::path sourceRoot = SORVINTA_SOURCE_DIR;

// Makes one shell word of any text by wrapping it in single quotes. A quote inside closes the
// word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// True when the command ran and exited with 0. The command reaches the shell as it stands, so
// callers quote their own arguments; output and errors are appended, which lets one log collect
// several commands in order.
bool shell(const std::string& command, const fs::path& log) {
    return std::system((command + " >>" + shellQuote(log.string()) + " 2>&1").c_str()) == 0;
}

// Binary mode keeps the bytes as given and truncation drops a longer older content. The stream is
// closed on return, so another process can read the whole file from then on.
void writeFile(const fs::path& file, const Bytes& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// An empty text still creates the file, which is how the server's stop file is made.
void writeText(const fs::path& file, const std::string& text) {
    writeFile(file, Bytes(text.begin(), text.end()));
}

// Lets the kernel choose: binding to port 0 assigns a free one and getsockname reads it back.
// Returns 0 when either call fails, a value configureAndBuild refuses. The port is free at the
// moment of the call but not reserved.
int freePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // The zeroed structure leaves sin_port at 0, which is the request for a port of the kernel's
    // choice.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    // Closed before the number is used, or the server could not bind the same port.
    close(s);
    return port;
}

// ---- the program built for the test server ---------------------------------------------------

// A Windows build of its own beside the test build, for host "localhost", a port free on this
// machine and a key pair made here the first time; rebuilt with another port when that one is
// taken.
class UpdateBuild {
public:
    // Built at the first call and shared by every judge in the process, because the build is slow.
    // A failed build is remembered as well, so each judge asserts made() before it goes on.
    static UpdateBuild& get() {
        static UpdateBuild build;
        return build;
    }
    bool made() const { return made_; }
    // The port compiled into the program; the server has to listen on exactly this one to be
    // found.
    int port() const { return port_; }
    fs::path exe() const { return dir_ / "app" / "Sorvinta.exe"; }
    fs::path privateKey() const { return dir_ / "judge-key" / "key.pem"; }
    fs::path log() const { return dir_ / "judge-build.log"; }
    // For when the port has been taken since it was chosen.
    bool rebuildOnAnotherPort() { return configureAndBuild(freePort()); }

private:
    // Appends "-update" to the test build's path, so /b/win gives /b/win-update.
    // SORVINTA_WIN_BUILD must be set. Returning early when the key cannot be made leaves made_
    // false.
    UpdateBuild() : dir_(fs::path(std::getenv("SORVINTA_WIN_BUILD")).string() + "-update") {
        // Creates dir_ itself too, which must exist before the first command appends to the log
        // inside it.
        fs::create_directories(dir_ / "judge-key");
        std::error_code ignored;
        // shell() appends, so the log of an earlier run is dropped here once.
        fs::remove(log(), ignored);
        // The key pair outlives the run: the program contains the public half and sign() uses the
        // private one, so both must come from the same keygen. A public key left without its
        // private half is therefore removed first.
        if (!fs::exists(privateKey())) {
            fs::remove(dir_ / "judge-key" / "public.pem", ignored);
            if (!shell(shellQuote((sourceRoot / "scripts" / "publish-update.sh").string()) + " keygen " +
                           shellQuote(privateKey().string()) + " " +
                           shellQuote((dir_ / "judge-key" / "public.pem").string()),
                       log()))
                return;
        }
        // Reusing the stored port keeps the CMake values unchanged and the build incremental. Text
        // without a number turns into 0, and a free port is taken instead.
        const int stored = std::atoi(sorvinta::fileText(dir_ / "judge-port").c_str());
        made_ = configureAndBuild(stored > 0 ? stored : freePort());
    }

    // Configures and builds for `port`, stopping at the first step that fails: a port of 0 never
    // reaches CMake, and a failed configuration is not built. port_ is set even on failure, so
    // made_ must be looked at before the port is used.
    bool configureAndBuild(int port) {
        port_ = port;
        std::string launcher;
        // Without ccache the launcher option stays out of the command altogether.
        if (std::system("command -v ccache >/dev/null 2>&1") == 0)
            launcher = " -DCMAKE_CXX_COMPILER_LAUNCHER=ccache";
        made_ = port > 0 &&
                shell(std::string(SORVINTA_CMAKE) + " -S " + shellQuote(sourceRoot.string()) + " -B " +
                          shellQuote(dir_.string()) +
                          " -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE=" +
                          shellQuote((sourceRoot / "cmake" / "mingw-w64-x86_64.cmake").string()) +
                          " -DSORVINTA_TESTS=OFF -DSORVINTA_UPDATE_HOST=localhost -DSORVINTA_UPDATE_PORT=" +
                          std::to_string(port) + " -DSORVINTA_UPDATE_KEY=" +
                          shellQuote((dir_ / "judge-key" / "public.pem").string()) + launcher,
                      log()) &&
                shell(std::string(SORVINTA_CMAKE) + " --build " + shellQuote(dir_.string()) +
                          " --target Sorvinta -j " +
                          std::to_string(std::max(1u, std::thread::hardware_concurrency())),
                      log());
        // Stored after a successful build alone, so the next run does not pick up a port that no
        // program was built for.
        if (made_) writeText(dir_ / "judge-port", std::to_string(port));
        return made_;
    }

    fs::path dir_;
    int port_ = 0;
    bool made_ = false;
};

// ---- the server ------------------------------------------------------------------------------

// tests/tools/update_server.py on the port the program was built for, its CA trusted by the
// prefix while it runs. It picks a port of its own, so the judge pins it from outside.
class TestServer {
public:
    // Starts the server, waits until it listens and then has the prefix trust its CA. Nothing is
    // thrown on failure: ready() tells whether both steps worked, and the caller has to ask.
    TestServer(const fs::path& folder, int port, const std::string& mode)
        : root_(folder / "served"), state_(folder / "server") {
        fs::create_directories(root_);
        fs::create_directories(state_);
        // With -c, sys.argv[1] is the tools folder, sys.argv[2] the port and the rest the server's
        // own options. The subclass keeps the host it is given but replaces the port; it must take
        // the place of u.Server before main() runs, and sys.argv is rewritten so that main() sees
        // its own options alone.
        const std::string program = "import sys\n"
                                    "sys.path.insert(0, sys.argv[1])\n"
                                    "import update_server as u\n"
                                    "port = int(sys.argv[2])\n"
                                    "class Pinned(u.Server):\n"
                                    "    def __init__(self, address, handler):\n"
                                    "        super().__init__((address[0], port), handler)\n"
                                    "u.Server = Pinned\n"
                                    "sys.argv = ['update_server.py'] + sys.argv[3:]\n"
                                    "sys.exit(u.main())\n";
        std::vector<std::string> argv{"python3",
                                      "-c",
                                      program,
                                      (sourceRoot / "tests" / "tools").string(),
                                      std::to_string(port),
                                      "--root",
                                      root_.string(),
                                      "--state",
                                      state_.string(),
                                      "--mode",
                                      mode,
                                      "--lifetime",
                                      "600"};
        // posix_spawnp wants writable pointers ending in a null one. They point into the strings
        // of `argv`, which must stay unchanged until the spawn is done.
        std::vector<char*> pointers;
        for (auto& a : argv)
            pointers.push_back(a.data());
        pointers.push_back(nullptr);
        // The child gets no input and its standard output is dropped; its errors go to a file in
        // the state folder, where they can be read after a failed start.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, (state_ / "stderr").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Returns an error number, not -1, on failure. A pid_ of -1 then stands for "no child" in
        // the wait below and in the destructor.
        if (posix_spawnp(&pid_, "python3", &actions, nullptr, pointers.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // At most 600 rounds of 50 ms, so 30 s, cut short when the port file appears or the server
        // has ended.
        for (int i = 0; i < 600 && pid_ > 0 && !listening(); ++i) {
            int status = 0;
            // A server that ended early is reaped by this call. Its number may then belong to
            // another process, so pid_ is cleared and the destructor leaves it alone.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
        // trusted_ records that the certificate really was added, so that the destructor takes
        // back no more than was done here.
        if (listening())
            trusted_ =
                judge::runTool("cert_store", {"add", judge::hostPathForWine(state_ / "ca.der")}).exitCode ==
                0;
    }
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;
    // The certificate goes first, while ca.der is there to name it. Then the server is asked to
    // end through the stop file, given 50 rounds of 100 ms, so 5 s, and killed if it is still
    // there.
    ~TestServer() {
        if (trusted_) judge::runTool("cert_store", {"remove", judge::hostPathForWine(state_ / "ca.der")});
        // Without a child there is nothing to stop, and kill() with -1 would signal every process
        // this user may signal.
        if (pid_ <= 0) return;
        writeText(state_ / "stop", "");
        for (int i = 0; i < 50; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(100ms);
        }
        ::kill(pid_, SIGKILL);
        // Blocks until the killed child is collected, so that no zombie stays behind.
        waitpid(pid_, nullptr, 0);
    }

    // Goes by the file's existence alone: it tells that the server got as far as writing it, not
    // that it is still running.
    bool listening() const { return fs::exists(state_ / "port"); }
    bool ready() const { return listening() && trusted_; }
    // Replaces a file of the same name, so a judge changes the server's next answer by putting
    // latest.txt again while the server runs.
    void put(const std::string& name, const Bytes& bytes) const { writeFile(root_ / name, bytes); }
    // "path<TAB>agent" per request.
    std::vector<std::string> requests() const {
        // Read anew from the log at each call and counted from the server's start: a judge with
        // several checks sees the earlier requests as well.
        std::vector<std::string> lines;
        std::istringstream in(sorvinta::fileText(state_ / "log"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Polls every 50 ms until `count` requests have come or the time is over. The log is read once
    // more at the end, so a request that arrives during the last pause still counts.
    bool requested(size_t count, std::chrono::milliseconds within) const {
        const auto until = std::chrono::steady_clock::now() + within;
        while (requests().size() < count && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(50ms);
        return requests().size() >= count;
    }

private:
    // What the server hands out, kept apart from state_, which holds its port, log, CA, stop file
    // and errors.
    fs::path root_;
    fs::path state_;
    pid_t pid_ = -1;
    bool trusted_ = false;
};

// ---- the program under test ------------------------------------------------------------------

// The update build's program copied into a fresh folder (the update replaces this copy), its
// versions signed with the build's key, and the copies of it that run.
class Installation {
public:
    // Needs a finished UpdateBuild to copy from. `name` is both the folder and the word by which
    // the Wine processes of this copy are found, so each judge uses its own.
    explicit Installation(const std::string& name)
        : root_(judge::freshFolder(name)), folder_(root_ / "program"), name_(name) {
        fs::create_directories(folder_);
        // Without its debugging sections: the build's own file is larger than any installer may be.
        shell("x86_64-w64-mingw32-strip -o " + shellQuote(exe().string()) + " " +
                  shellQuote(UpdateBuild::get().exe().string()),
              root_ / "strip.log");
        // Read after stripping, because the later comparisons are with the installed file and not
        // with the larger one in the build folder.
        original_ = judge::readFile(exe());
        // The new version is this program with bytes appended: it runs, and it differs.
        newVersion_ = original_;
        // 4096 bytes of a fixed pattern, cut to 8 bits: i = 0 gives 7, i = 1 gives 38, i = 9 gives
        // 286 - 256 = 30. Every run therefore signs the same addition.
        for (int i = 0; i < 4096; ++i)
            newVersion_.push_back(static_cast<uint8_t>(i * 31 + 7));
    }
    // Also reached when an assertion ends a judge early. A program left running would be found by
    // the next judge's drive calls.
    ~Installation() {
        // The hand-over's new version is no child of ours: ended by its own exit command, else
        // by its process ids.
        if (!judge::wineProcesses("Sorvinta", name_).empty()) {
            sorvinta::drive({"command", "14", "wait-gone", "10000"});
            for (int i = 0; i < 50 && !judge::wineProcesses("Sorvinta", name_).empty(); ++i)
                std::this_thread::sleep_for(100ms);
            // The list is taken again, since the processes may have changed while waiting.
            for (const pid_t pid : judge::wineProcesses("Sorvinta", name_))
                ::kill(pid, SIGKILL);
        }
    }

    // Beside the program's folder, for the server's files.
    fs::path root() const { return root_; }
    fs::path folder() const { return folder_; }
    fs::path exe() const { return folder_ / "Sorvinta.exe"; }
    const Bytes& original() const { return original_; }
    const Bytes& newVersion() const { return newVersion_; }

    // latest.txt and Vexa-VERSION.exe for `installer`, as the publisher's command writes them.
    std::string sign(const std::string& version, const Bytes& installer) const {
        // Signs in a scratch folder made anew for each call and returns the manifest's text alone,
        // empty on failure, which the judges assert against. The installer is not published here,
        // so a judge may serve other bytes than the signed ones. `version` goes into the shell
        // line unquoted and has to be plain, such as 1.24.0.
        const fs::path work = root_ / "signing";
        fs::remove_all(work);
        fs::create_directories(work);
        writeFile(work / "installer.exe", installer);
        const bool signedOk =
            shell(shellQuote((sourceRoot / "scripts" / "publish-update.sh").string()) + " sign " +
                      shellQuote(UpdateBuild::get().privateKey().string()) + " " + version + " " +
                      shellQuote((work / "installer.exe").string()) + " " + shellQuote(work.string()),
                  work / "log");
        // Has to be read before the folder is removed.
        const std::string manifest = signedOk ? sorvinta::fileText(work / "latest.txt") : std::string();
        fs::remove_all(work);
        return manifest;
    }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        // Directory order is unspecified; sorting makes the list comparable with a literal one.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<judge::Background> start() const {
        return std::make_unique<judge::Background>(judge::windowsPath(exe()), std::vector<std::string>{});
    }

private:
    // Declared before folder_, which is initialised from it.
    fs::path root_;
    fs::path folder_;
    std::string name_;
    Bytes original_;
    Bytes newVersion_;
};

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The server on the port the program was built for; when another program has taken that port
// meanwhile, the program is built again for a free one.
std::unique_ptr<TestServer> startServer(const Installation& installation, const std::string& mode) {
    auto server = std::make_unique<TestServer>(installation.root(), UpdateBuild::get().port(), mode);
    if (!server->listening() && UpdateBuild::get().rebuildOnAnotherPort()) {
        // The old server must be gone before the new one is made. Assigning directly would build
        // the new one first and destroy the old one after it, and that destructor may write the
        // stop file into the state folder both share.
        server.reset();
        server = std::make_unique<TestServer>(installation.root(), UpdateBuild::get().port(), mode);
    }
    return server;
}

// Clears the stored settings first, so nothing from an earlier judge remains. Each judge calls it
// before the program starts.
void settingsWithAutomaticChecks(bool on) {
    sorvinta::drive({"reg-clear", "reg-dword", "AutoUpdateCheck", on ? "1" : "0"});
}

// The texts button 15 showed, in order.
std::vector<std::string> buttonTexts(const judge::Outcome& out, const std::string& label) {
    // The driver numbers the texts from 0 under the label: a count of 3 is read from b.0, b.1 and
    // b.2.
    std::vector<std::string> texts;
    const int count = std::atoi(out[label + ".count"].c_str());
    for (int i = 0; i < count; ++i)
        texts.push_back(out[label + "." + std::to_string(i)]);
    return texts;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// ---- the judges ------------------------------------------------------------------------------

TEST(ProgramUpdateAutomatic, OneSignedCheckAfterFifteenSecondsShowsTheNewVersionAndInstallsNothing) {
    ASSERT_TRUE(UpdateBuild::get().made()) << "the update build failed: " << UpdateBuild::get().log();
    Installation installation("update-automatic");
    const auto server = startServer(installation, "serve");
    ASSERT_TRUE(server->ready()) << "the test server did not start or its CA is not trusted";
    // 1.24.0 is above the running 1.23, so this manifest has something to offer.
    const std::string manifest = installation.sign("1.24.0", installation.newVersion());
    ASSERT_FALSE(manifest.empty());
    server->put("latest.txt", bytesOf(manifest));
    server->put("Vexa-1.24.0.exe", installation.newVersion());

    settingsWithAutomaticChecks(true);
    const auto program = installation.start();
    ASSERT_TRUE(sorvinta::drive({"wait-window", "20000"})["window.found"] == "1");
    const auto shown = std::chrono::steady_clock::now();
    const judge::Outcome watched = sorvinta::drive({"watch-button", "b", "15", "40000", "Обновить"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - shown).count();

    ASSERT_EQ(watched["b.reached"], "1") << watched.output;
    const std::vector<std::string> texts = buttonTexts(watched, "b");
    // The resting text comes first, which shows that the watch began before the check did.
    EXPECT_EQ(texts.front(), "Обновления");
    EXPECT_TRUE(contains(texts, "Проверяю…")) << watched.output;
    // Due 15 s after the window was made, which is a moment before it is shown.
    EXPECT_GT(seconds, 12.0);
    // Stricter than the 40 s the watch allows, so a late check still fails here, with its time
    // shown.
    EXPECT_LT(seconds, 30.0);

    // Time for a question or a download, which must not come.
    std::this_thread::sleep_for(2s);
    // Read after the pause: a second check or a download of the installer would have added a line.
    const std::vector<std::string> requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    // The whole line must match: the path, a number of any length after check=, a tab and the
    // agent.
    EXPECT_TRUE(
        std::regex_match(requests[0], std::regex(R"(/latest\.txt\?check=[0-9]+\tVexa Windows Update/1)")))
        << requests[0];
    const judge::Outcome after = sorvinta::drive({"boxes", "boxes", "buttons", "a"});
    EXPECT_EQ(after["boxes"], "0");
    EXPECT_EQ(after["a.15.text"], "Обновить");
    EXPECT_EQ(after["a.15.enabled"], "1");
    // Neither replaced nor joined by a downloaded file: the bytes and the folder's list are both
    // as installed.
    EXPECT_EQ(judge::readFile(installation.exe()), installation.original());
    EXPECT_EQ(installation.files(), std::vector<std::string>{"Sorvinta.exe"});

    EXPECT_EQ(sorvinta::drive({"command", "14", "wait-gone", "10000"})["gone"], "1");
    EXPECT_EQ(program->wait(15'000), 0);
}

// Automatic checks off, then every answer of a manual check in turn, and last the installation
// with the new version taking over from this one.
TEST(ProgramUpdateManual, EachAnswerItsBoxThenTheNewVersionTakesOver) {
    // The order of the blocks matters: the first one counts requests from zero, the failures need
    // the program still unchanged, and the last one replaces it.
    ASSERT_TRUE(UpdateBuild::get().made()) << "the update build failed: " << UpdateBuild::get().log();
    Installation installation("update-manual");
    const auto server = startServer(installation, "serve");
    ASSERT_TRUE(server->ready()) << "the test server did not start or its CA is not trusted";
    // Both manifests sign the same bytes and differ in the version alone, so the answers below
    // depend on nothing else.
    const std::string current = installation.sign("1.23.0", installation.newVersion());
    const std::string newer = installation.sign("1.24.0", installation.newVersion());
    ASSERT_FALSE(current.empty());
    ASSERT_FALSE(newer.empty());

    settingsWithAutomaticChecks(false);
    const auto program = installation.start();
    ASSERT_EQ(sorvinta::drive({"wait-window", "20000"})["window.found"], "1");

    // Off: nothing is fetched once the first check would have been due.
    std::this_thread::sleep_for(20s);
    EXPECT_TRUE(server->requests().empty());

    {
        SCOPED_TRACE("the installed version is the latest");
        server->put("latest.txt", bytesOf(current));
        // One drive call for all steps: the watch starts right after the command, and the
        // short-lived text is not missed between two calls. The closing 1 presses OK.
        const judge::Outcome out = sorvinta::drive({"command", "15", "watch-button", "c", "15", "5000",
                                                    "Проверяю…", "question", "box", "15000", "1"});
        EXPECT_EQ(out["c.reached"], "1");
        ASSERT_EQ(out["box.found"], "1");
        EXPECT_EQ(out["box.caption"], updateCaption);
        EXPECT_EQ(out["box.text"], "Установлена последняя версия «Sorvinta» 1.23.0.");
        EXPECT_EQ(out["box.owned"], "1");
        ASSERT_EQ(server->requests().size(), 1u);
        EXPECT_TRUE(std::regex_match(server->requests()[0],
                                     std::regex(R"(/latest\.txt\?check=[0-9]+\tVexa Windows Update/1)")));
    }
    {
        SCOPED_TRACE("a manifest changed after signing");
        // The new version has the same length and is still above 1.23, so the refusal can come
        // neither from a shifted text nor from the version comparison. The search must succeed, as
        // replace() throws on a position past the end.
        std::string tampered = newer;
        tampered.replace(tampered.find("1.24.0"), 6, "1.25.0");
        server->put("latest.txt", bytesOf(tampered));
        const judge::Outcome out = sorvinta::drive({"command", "15", "question", "box", "15000", "1"});
        ASSERT_EQ(out["box.found"], "1");
        EXPECT_EQ(out["box.caption"], updateCaption);
        EXPECT_EQ(out["box.text"], signatureFailure);
    }
    // The driver prints a line break as a backslash and an n, hence the doubled backslashes.
    const std::string question =
        "Установить «Sorvinta» 1.24.0?\\n\\nПрограмма скачает обновление, проверит его "
        "подпись и перезапустится. Записи и настройки сохранятся.";
    {
        SCOPED_TRACE("an installer other than the signed one");
        // One byte differs and the length does not: the last one, 4095 * 31 + 7 cut to 8 bits, is
        // 0xE8 and becomes 0xB2. A comparison of sizes would not notice it.
        Bytes other = installation.newVersion();
        other.back() ^= 0x5A;
        server->put("latest.txt", bytesOf(newer));
        server->put("Vexa-1.24.0.exe", other);
        const judge::Outcome out = sorvinta::drive(
            {"command", "15", "question", "ask", "15000", "6", "watch-button", "d", "15", "5000", "Загрузка…",
             "question", "box", "15000", "1", "sleep", "300", "buttons", "after"});
        ASSERT_EQ(out["ask.found"], "1");
        EXPECT_EQ(out["ask.caption"], updateCaption);
        EXPECT_EQ(out["ask.text"], question);
        // 6 is the answer that starts the download here; the default is the other button, so
        // accepting takes a deliberate choice.
        EXPECT_EQ(out["ask.buttons"], "6 7");
        EXPECT_EQ(out["ask.default"], "7");
        EXPECT_EQ(out["d.reached"], "1") << out.output;
        ASSERT_EQ(out["box.found"], "1");
        EXPECT_EQ(out["box.text"], payloadFailure);
        // The version is forgotten after a failed installation.
        EXPECT_EQ(out["after.15.text"], "Обновления");
        EXPECT_EQ(judge::readFile(installation.exe()), installation.original());
        EXPECT_EQ(installation.files(), std::vector<std::string>{"Sorvinta.exe"});
        // The last request being the installer's shows that it was fetched and then refused, not
        // turned down beforehand.
        const std::vector<std::string> requests = server->requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back(), "/Vexa-1.24.0.exe\tVexa Windows Update/1");
    }
    {
        SCOPED_TRACE("the signed installer: the new version takes over");
        // Replaces the altered installer. latest.txt still holds the genuine 1.24.0 manifest from
        // the block before.
        server->put("Vexa-1.24.0.exe", installation.newVersion());
        // Answer 0 leaves the question open. The old window can so be put up first, and the later
        // drive call answers the same question with 6.
        ASSERT_EQ(sorvinta::drive({"command", "15", "question", "ask", "15000", "0"})["ask.found"], "1");
        // An older version's window for a few seconds: the new version must wait for it, or it
        // would end with the box that asks to close the old version first.
        judge::Background oldWindow(judge::toolExe("app_driver"),
                                    {"make-window", "VexaRecorderWindow.1.22", "3500"});
        // Lets the old window appear before the update is accepted; about 3 of its 3.5 s remain
        // for the download and the hand-over.
        std::this_thread::sleep_for(500ms);
        const judge::Outcome out =
            sorvinta::drive({"question", "ask", "5000", "6", "watch-button", "d", "15", "5000", "Загрузка…"});
        EXPECT_EQ(out["d.reached"], "1") << out.output;
        // The running program has to end by itself, with 0, to make room for the new one.
        EXPECT_EQ(program->wait(15'000), 0);
        bool newVersionWaited = false;
        // Looks at the command lines of this folder's copies for as long as the old window's
        // process lives. One sighting is enough and is kept by |=, whatever later rounds find.
        while (oldWindow.running()) {
            for (const pid_t pid : judge::wineProcesses("Sorvinta", "update-manual"))
                newVersionWaited |=
                    sorvinta::fileText("/proc/" + std::to_string(pid) + "/cmdline").find("--updated") !=
                    std::string::npos;
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_TRUE(newVersionWaited) << "no copy started with --updated ran while the old window was there";
        const judge::Outcome shown =
            sorvinta::drive({"wait-window", "10000", "window", "w", "boxes", "boxes"});
        ASSERT_EQ(shown["window.found"], "1");
        EXPECT_EQ(shown["w.caption"], sorvinta::caption);
        EXPECT_EQ(shown["boxes"], "0");

        // The new bytes are under the program's own name and the replaced ones beside it, under a
        // name with their version.
        EXPECT_EQ(judge::readFile(installation.exe()), installation.newVersion());
        EXPECT_EQ(judge::readFile(installation.folder() / "Sorvinta.exe.v1.23.0.old"),
                  installation.original());
        for (const std::string& name : installation.files())
            EXPECT_FALSE(name.ends_with(".new")) << name;
        EXPECT_EQ(sorvinta::drive({"command", "14", "wait-gone", "10000"})["gone"], "1");
    }
}

TEST(ProgramUpdateHang, ExitWhileACheckHangsEndsAtOnce) {
    ASSERT_TRUE(UpdateBuild::get().made()) << "the update build failed: " << UpdateBuild::get().log();
    Installation installation("update-hang");
    const auto server = startServer(installation, "hang");
    ASSERT_TRUE(server->ready()) << "the test server did not start or its CA is not trusted";
    settingsWithAutomaticChecks(false);
    const auto program = installation.start();
    ASSERT_EQ(sorvinta::drive({"wait-window", "20000"})["window.found"], "1");
    const judge::Outcome out =
        sorvinta::drive({"command", "15", "watch-button", "c", "15", "5000", "Проверяю…"});
    EXPECT_EQ(out["c.reached"], "1");
    // Without a request known to be at the server the exit could come before the check had begun,
    // and would prove nothing about a hanging one.
    ASSERT_TRUE(server->requested(1, 10s));

    // Taken before the exit command, so the measured time covers both the command and the
    // program's ending.
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(sorvinta::drive({"command", "14"}).exitCode, 0);
    EXPECT_EQ(program->wait(10'000), 0);
    // Well before the request's own 15-s time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
    // No copy may live on behind the ended one, held by the open request.
    EXPECT_TRUE(judge::wineProcesses("Sorvinta", "update-hang").empty());
    EXPECT_EQ(judge::readFile(installation.exe()), installation.original());
}

}  // namespace
