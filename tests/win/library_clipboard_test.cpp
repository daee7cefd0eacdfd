#include "library/clipboard.h"

#include "common/handle.h"
#include "common/wide.h"
#include "tests/common/utf8.h"
#include "tests/win/temp_folder.h"

#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// The clipboard is read back by a second copy of this program, started with a flag, because a
// paste happens in another process: what counts is what that process receives.
namespace {

std::vector<std::wstring> arguments() {
    int count = 0;
    LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> result(list, list + count);
    LocalFree(list);
    return result;
}

bool openClipboardPatiently() {
    for (int i = 0; i < 200; ++i) {
        if (OpenClipboard(nullptr)) return true;
        Sleep(10);
    }
    return false;
}

void writeFile(const std::wstring& path, const std::string& bytes) {
    vexa::UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    if (file) WriteFile(file.get(), bytes.data(), DWORD(bytes.size()), &written, nullptr);
}

std::string readFile(const std::wstring& path) {
    vexa::UniqueFile file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    std::string bytes;
    if (!file) return bytes;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file.get(), chunk, sizeof(chunk), &got, nullptr) && got > 0)
        bytes.append(chunk, got);
    return bytes;
}

// Report: the formats on the clipboard, the files DragQueryFileW sees (UTF-8, one a line) and
// the raw CF_HDROP block in a file of its own.
int readClipboard(const std::wstring& report) {
    if (!openClipboardPatiently()) return 2;
    std::string text = "formats";
    for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format))
        text += " " + std::to_string(format);
    text += "\n";
    std::string block;
    if (const HANDLE drop = GetClipboardData(CF_HDROP)) {
        const UINT files = DragQueryFileW(static_cast<HDROP>(drop), 0xFFFFFFFF, nullptr, 0);
        text += "count " + std::to_string(files) + "\n";
        for (UINT i = 0; i < files; ++i) {
            std::wstring name(DragQueryFileW(static_cast<HDROP>(drop), i, nullptr, 0) + 1, L'\0');
            name.resize(DragQueryFileW(static_cast<HDROP>(drop), i, name.data(), UINT(name.size())));
            text += "file " + vexa::toUtf8(name) + "\n";
        }
        if (const void* bytes = GlobalLock(drop)) {
            block.assign(static_cast<const char*>(bytes), GlobalSize(drop));
            GlobalUnlock(drop);
        }
    }
    CloseClipboard();
    writeFile(report, text);
    writeFile(report + L".block", block);
    return 0;
}

// Opens the clipboard, signals the named event and keeps it open for a while.
int holdClipboard(const std::wstring& eventName, DWORD milliseconds) {
    vexa::UniqueHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName.c_str()));
    if (!ready || !openClipboardPatiently()) return 2;
    SetEvent(ready.get());
    Sleep(milliseconds);
    CloseClipboard();
    return 0;
}

std::wstring ownPath() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, length);
}

vexa::UniqueHandle startSelf(const std::wstring& tail) {
    std::wstring command = L"\"" + ownPath() + L"\" " + tail;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return {};
    CloseHandle(process.hThread);
    return vexa::UniqueHandle(process.hProcess);
}

// Waits as the program's user-interface thread would: answering messages meanwhile, since the
// system may ask the clipboard's owner window for something.
bool waitPumping(HANDLE process, DWORD milliseconds) {
    const ULONGLONG end = GetTickCount64() + milliseconds;
    while (GetTickCount64() < end) {
        const DWORD woke = MsgWaitForMultipleObjects(1, &process, FALSE, 50, QS_ALLINPUT);
        if (woke == WAIT_OBJECT_0) return true;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
    return false;
}

struct ReadBack {
    std::string report;
    std::string block;
};

ReadBack readInAnotherProcess(const vexa::TempFolder& folder) {
    const std::wstring report = folder.file(L"report.txt");
    vexa::UniqueHandle reader = startSelf(L"--read-clipboard \"" + report + L"\"");
    EXPECT_TRUE(reader);
    if (!reader) return {};
    EXPECT_TRUE(waitPumping(reader.get(), 30'000));
    DWORD code = 1;
    GetExitCodeProcess(reader.get(), &code);
    EXPECT_EQ(code, 0u);
    return {readFile(report), readFile(report + L".block")};
}

class Clipboard : public ::testing::Test {
protected:
    void SetUp() override {
        owner_.reset(CreateWindowExW(0, L"STATIC", L"clipboard owner", WS_POPUP, 0, 0, 10, 10, nullptr,
                                     nullptr, GetModuleHandleW(nullptr), nullptr));
        ASSERT_TRUE(owner_);
    }
    HWND owner() const { return owner_.get(); }

    vexa::TempFolder folder_;
    vexa::UniqueWindow owner_;
};

std::wstring makeFile(const vexa::TempFolder& folder, const std::wstring& name) {
    const std::wstring path = folder.file(name);
    writeFile(path, "video");
    return path;
}

TEST_F(Clipboard, AnotherProcessPastesExactlyTheOneFile) {
    const std::wstring path = makeFile(folder_, L"Sorvinta 2025-03-14 09-05-33 — Заказ 1234.mp4");
    ASSERT_TRUE(library::copyFileToClipboard(owner(), path));
    EXPECT_EQ(library::lastClipboardFile, path);
    EXPECT_EQ(library::lastClipboardSequence, GetClipboardSequenceNumber());
    EXPECT_EQ(GetClipboardOwner(), owner());

    const ReadBack back = readInAnotherProcess(folder_);
    EXPECT_EQ(back.report,
              "formats " + std::to_string(CF_HDROP) + "\ncount 1\nfile " + vexa::toUtf8(path) + "\n");

    // The block as laid out for the paste: header, path, its zero and the list's zero.
    const size_t expectedSize = 2 * path.size() + 24;
    ASSERT_GE(back.block.size(), expectedSize);
    DROPFILES header{};
    std::memcpy(&header, back.block.data(), sizeof(header));
    EXPECT_EQ(header.pFiles, 20u);
    EXPECT_EQ(header.pt.x, 0);
    EXPECT_EQ(header.pt.y, 0);
    EXPECT_FALSE(header.fNC);
    EXPECT_TRUE(header.fWide);
    EXPECT_EQ(std::memcmp(back.block.data() + 20, path.data(), path.size() * 2), 0);
    EXPECT_EQ(back.block.substr(expectedSize - 4, 4), std::string(4, '\0'));
}

TEST(ClipboardBlock, IsTwiceTheLengthPlus24Bytes) {
    for (const std::wstring& path : {std::wstring(L"C:\\a.mp4"), std::wstring(300, L'я')}) {
        const std::vector<uint8_t> block = library::fileDropBlock(path);
        ASSERT_EQ(block.size(), 2 * path.size() + 24);
        EXPECT_EQ(std::vector<uint8_t>(block.end() - 4, block.end()), std::vector<uint8_t>(4, 0));
        EXPECT_EQ(std::memcmp(block.data() + 20, path.data(), path.size() * 2), 0);
    }
}

TEST_F(Clipboard, MissingFilesAndFoldersAreRefusedAndTheClipboardIsLeftAlone) {
    const std::wstring kept = makeFile(folder_, L"kept.avi");
    ASSERT_TRUE(library::copyFileToClipboard(owner(), kept));
    const DWORD sequence = GetClipboardSequenceNumber();

    const std::wstring folder = folder_.file(L"day");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    for (const std::wstring& refused : {folder_.file(L"missing.mp4"), folder, std::wstring()}) {
        SCOPED_TRACE(vexa::toUtf8(refused));
        EXPECT_FALSE(library::copyFileToClipboard(owner(), refused));
    }
    EXPECT_EQ(GetClipboardSequenceNumber(), sequence);
    EXPECT_EQ(library::lastClipboardFile, kept);
    EXPECT_NE(readInAnotherProcess(folder_).report.find("file " + vexa::toUtf8(kept)), std::string::npos);
}

TEST_F(Clipboard, AClipboardHeldByAnotherProgramMakesTheCopyFail) {
    const std::wstring path = makeFile(folder_, L"busy.mp4");
    const std::wstring eventName = L"VexaTestClipboardHeld-" + std::to_wstring(GetCurrentProcessId());
    vexa::UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
    ASSERT_TRUE(ready);
    const std::wstring before = library::lastClipboardFile;

    vexa::UniqueHandle holder = startSelf(L"--hold-clipboard " + eventName + L" 600");
    ASSERT_TRUE(holder);
    ASSERT_EQ(WaitForSingleObject(ready.get(), 30'000), WAIT_OBJECT_0);
    const ULONGLONG start = GetTickCount64();
    EXPECT_FALSE(library::copyFileToClipboard(owner(), path));
    const ULONGLONG waited = GetTickCount64() - start;
    EXPECT_GE(waited, 40u);  // five tries, 12 ms apart
    EXPECT_LT(waited, 500u);
    EXPECT_EQ(library::lastClipboardFile, before);

    ASSERT_TRUE(waitPumping(holder.get(), 30'000));
    EXPECT_TRUE(library::copyFileToClipboard(owner(), path));
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::wstring> args = arguments();
    if (args.size() == 3 && args[1] == L"--read-clipboard") return readClipboard(args[2]);
    if (args.size() == 4 && args[1] == L"--hold-clipboard")
        return holdClipboard(args[2], DWORD(std::stoul(args[3])));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
