// The update server's GET against a real HTTPS server on localhost (tests/tools/update_server.py),
// whose certificate comes from a CA made for the run and trusted through the machine's root
// store. WinHTTP checks the certificate's DNS name, so the server is reached as "localhost".
#include "common/handle.h"
#include "common/wide.h"
#include "common/win32.h"
#include "tests/tools/tool_output.h"
#include "tests/win/temp_folder.h"
#include "tests/win/test_files.h"
#include "updates/https.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace updates {
namespace {

using vexa::test::folderOf;
using vexa::test::toolPath;

using Bytes = std::vector<std::uint8_t>;

std::wstring serverScript() {
    std::string source = __FILE__;
    const std::string tail = "tests/win/updates_https_test.cpp";
    source.replace(source.size() - tail.size(), tail.size(), "tests/tools/update_server.py");
    return vexa::fromUtf8(source);
}

std::string readText(const std::wstring& path) {
    vexa::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (file && ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    return text;
}

void writeFile(const std::wstring& path, const Bytes& bytes) {
    vexa::UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    if (!file || !WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        throw std::runtime_error("cannot write a served file");
}

DWORD runTool(const std::wstring& exe, const std::wstring& arguments) {
    std::wstring line = L"\"" + exe + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info))
        return 1000;
    vexa::UniqueHandle process(info.hProcess), thread(info.hThread);
    DWORD code = 1001;
    if (WaitForSingleObject(process.get(), 30000) == WAIT_OBJECT_0) GetExitCodeProcess(process.get(), &code);
    return code;
}

Bytes pattern(size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 9));
    return bytes;
}

// The Python server runs as a host program, which Wine starts without a handle: it ends when
// its stop file appears (or after its lifetime).
class TestServer {
public:
    TestServer() {
        CreateDirectoryW(root().c_str(), nullptr);
        const std::wstring line = L"/usr/bin/python3 \"" + serverScript() + L"\" --root \"" + unix(root()) +
                                  L"\" --state \"" + unix(state()) + L"\" --lifetime 600";
        std::wstring command = line;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &info))
            throw std::runtime_error("cannot start the update server");
        if (info.hThread) CloseHandle(info.hThread);
        if (info.hProcess) CloseHandle(info.hProcess);
        for (int i = 0; i < 600 && port_ == 0; ++i) {
            port_ = static_cast<std::uint16_t>(std::atoi(readText(folder_.file(L"state\\port")).c_str()));
            if (port_ == 0) Sleep(50);
        }
        if (port_ == 0) throw std::runtime_error("the update server did not start");
    }
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;
    ~TestServer() {
        if (trusted_)
            runTool(toolPath(L"cert_store.exe"), L"remove \"" + folder_.file(L"state\\ca.der") + L"\"");
        vexa::UniqueFile(CreateFileW(folder_.file(L"state\\stop").c_str(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_ALWAYS, 0, nullptr));
        Sleep(500);  // the server's poll, before the folder goes
    }

    bool trust() {
        trusted_ =
            runTool(toolPath(L"cert_store.exe"), L"add \"" + folder_.file(L"state\\ca.der") + L"\"") == 0;
        return trusted_;
    }
    UpdateServer address() const { return {L"localhost", port_}; }
    void put(const std::wstring& name, const Bytes& bytes) const { writeFile(root() + L"\\" + name, bytes); }
    // One "path<TAB>agent" line per request, in order.
    std::string log() const { return readText(folder_.file(L"state\\log")); }

private:
    std::wstring root() const { return folder_.file(L"root"); }
    std::wstring state() const { return folder_.file(L"state"); }
    static std::wstring unix(const std::wstring& path) { return vexa::fromUtf8(vexa::unixPathUtf8(path)); }

    vexa::TempFolder folder_;
    std::uint16_t port_ = 0;
    bool trusted_ = false;
};

std::wstring failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const wchar_t* message) {
        return message;
    }
    return L"(no failure)";
}

const Bytes manifest = pattern(2048, 1);
const Bytes tooLong = pattern(2049, 2);
const Bytes installer = pattern(100000, 3);  // several of the 32,768-byte pieces

class UpdatesHttps : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new TestServer;
        ASSERT_TRUE(server->trust());
        server->put(L"latest.txt", manifest);
        server->put(L"too-long.txt", tooLong);
        server->put(L"Vexa-1.24.0.exe", installer);
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    static Bytes get(const std::wstring& path, size_t limit) {
        return httpsGet(server->address(), path, limit);
    }

    static TestServer* server;
};
TestServer* UpdatesHttps::server = nullptr;

TEST_F(UpdatesHttps, ReadsTheBodyUnderItsOwnName) {
    EXPECT_EQ(get(L"/latest.txt?check=4711", 2048), manifest);
    EXPECT_NE(server->log().find("/latest.txt?check=4711\tVexa Windows Update/1\n"), std::string::npos)
        << server->log();
    EXPECT_EQ(get(L"/Vexa-1.24.0.exe", installer.size()), installer);
}

TEST_F(UpdatesHttps, RefusalsAndErrorsGiveTheServerMessage) {
    const struct {
        const char* name;
        UpdateServer server;
        std::wstring path;
        size_t limit;
    } cases[] = {
        {"404", server->address(), L"/nothing.txt", 2048},
        {"404 for a file that exists", server->address(), L"/missing/latest.txt", 2048},
        {"302 is not followed", server->address(), L"/redirect/latest.txt?followed=1", 2048},
        {"2,049 bytes over a limit of 2,048", server->address(), L"/too-long.txt", 2048},
        {"nobody listening", {L"localhost", 1}, L"/latest.txt", 2048},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureOf([&] { httpsGet(c.server, c.path, c.limit); }), serverFailure) << c.name;
    EXPECT_NE(server->log().find("\n/redirect/latest.txt?followed=1\t"), std::string::npos) << server->log();
    EXPECT_EQ(server->log().find("\n/latest.txt?followed=1\t"), std::string::npos)
        << "the redirect was followed";
}

TEST_F(UpdatesHttps, InstallerIsReadUpToItsSignedSize) {
    EXPECT_EQ(downloadInstaller(server->address(), L"1.24.0", 100000), installer);
    // One byte longer than signed: refused here. One byte short: left to the payload check.
    EXPECT_EQ(failureOf([&] { downloadInstaller(server->address(), L"1.24.0", 99999); }), serverFailure);
    EXPECT_EQ(downloadInstaller(server->address(), L"1.24.0", 100001), installer);
    EXPECT_NE(server->log().find("/Vexa-1.24.0.exe\tVexa Windows Update/1"), std::string::npos);
}

// Each of these waits for the 15-second time-out once.
TEST_F(UpdatesHttps, ServerThatNeverAnswersTimesOut) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failureOf([] { get(L"/hang/latest.txt", 2048); }), serverFailure);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST_F(UpdatesHttps, ServerThatStallsMidwayTimesOut) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failureOf([] { get(L"/stall/Vexa-1.24.0.exe", installer.size()); }), serverFailure);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

// Windows reports the cut; Wine hands over the part that came. Either way nothing but a
// prefix of the file can arrive.
TEST_F(UpdatesHttps, ConnectionClosedMidwayNeverLooksWhole) {
    Bytes body;
    const std::wstring failure = failureOf([&] { body = get(L"/close/Vexa-1.24.0.exe", installer.size()); });
    if (failure == serverFailure) return;
    ASSERT_LT(body.size(), installer.size());
    EXPECT_TRUE(std::equal(body.begin(), body.end(), installer.begin()));
}

// The same server is reached once its authority is trusted (the suite above); Wine reads the
// root store once per process, so the two cannot follow each other in one test.
TEST(UpdatesHttpsTrust, CertificateOfAnUntrustedAuthorityIsRefused) {
    TestServer untrusted;
    untrusted.put(L"latest.txt", manifest);
    EXPECT_EQ(failureOf([&] { httpsGet(untrusted.address(), L"/latest.txt", 2048); }), serverFailure);
    // The server notes the dropped connection on its own thread.
    for (int i = 0; i < 100 && untrusted.log().empty(); ++i)
        Sleep(50);
    EXPECT_EQ(untrusted.log().substr(0, 12), "(no request)") << untrusted.log();
}

}  // namespace
}  // namespace updates
