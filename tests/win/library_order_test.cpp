/*
 * Runs the order-number dialog, the prompt around it and the clipboard copy against real windows,
 * files and a real clipboard, and checks the outcome. A test makes a recording in a temporary
 * folder and then calls the library on its own thread, while a `User` on a second thread finds the
 * dialog, types, saves or cancels, and answers boxes. The second thread stores what it saw in the
 * test's local variables, which are read after it has been joined. `OrderPrompt` adds callbacks
 * that log their calls, so the order of the steps can be compared too. For the case of a file in
 * use, the program starts itself again as a child that keeps the file open, with two named events
 * to keep both sides in step.
 */
#include "library/clipboard.h"
#include "library/order_dialog_ids.h"
#include "library/order_prompt.h"

#include "common/handle.h"
#include "common/wide.h"
#include "tests/common/utf8.h"
#include "tests/win/temp_folder.h"
#include "tests/win/test_windows.h"

#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// The dialog runs modally on the test's thread, as on the program's user-interface thread; a
// second thread plays the user, with messages, and answers the message boxes it raises. What
// the user sees is gathered there and judged after the dialog has ended.
namespace {

using vexa::test::className;
using vexa::test::windowText;

// Expected in the box for a number with a character outside the allowed set.
const wchar_t* const grammarText = L"Используйте буквы, цифры, пробелы, дефис или подчёркивание.";
// Expected when the renamed file's full path would become too long.
const wchar_t* const tooLongText = L"Слишком длинное имя. Сократите номер заказа.";
// Expected for two causes alike: the target name is already taken, or another program holds the
// file.
const wchar_t* const moveFailedText =
    L"Не удалось изменить имя. Закройте видео в плеере и проверьте, нет ли файла с таким именем.";

// Takes the arguments from the wide command line, since the narrow `argv` of `main` can lose
// characters of a path that the system code page lacks. The strings are copied before `LocalFree`
// releases the one block that holds them.
std::vector<std::wstring> arguments() {
    int count = 0;
    LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> result(list, list + count);
    LocalFree(list);
    return result;
}

std::wstring ownPath() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, length);
}

// Holds the file open the way a player does, reading and letting others read and write but not
// delete or rename, until the release event is set.
int holdFile(const std::wstring& path, const std::wstring& readyName, const std::wstring& releaseName) {
    // The parent must have created both events already, because this side only opens them by name.
    // Each is opened with just the right it needs: to set the one, to wait on the other.
    vexa::UniqueHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, readyName.c_str()));
    vexa::UniqueHandle release(OpenEventW(SYNCHRONIZE, FALSE, releaseName.c_str()));
    vexa::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    // Leaves without setting `ready`, so the parent's wait for it runs out and its test stops
    // there.
    if (!ready || !release || !file) return 2;
    // Set only once the file is open; earlier, the parent could try its rename before anything
    // stood in the way.
    SetEvent(ready.get());
    // The exit code tells the parent how the hold ended: 0 when it was released, 3 when 60 s
    // passed first. The limit keeps a child from staying behind if its parent dies.
    return WaitForSingleObject(release.get(), 60'000) == WAIT_OBJECT_0 ? 0 : 3;
}

void writeFile(const std::wstring& path, const std::string& bytes) {
    vexa::UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    if (file) WriteFile(file.get(), bytes.data(), DWORD(bytes.size()), &written, nullptr);
}

// Gives "(missing)" for a file that cannot be opened, so that it never compares equal to an empty
// one, which gives "".
std::string readFile(const std::wstring& path) {
    vexa::UniqueFile file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    std::string bytes = "(missing)";
    if (!file) return bytes;
    bytes.clear();
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file.get(), chunk, sizeof(chunk), &got, nullptr) && got > 0)
        bytes.append(chunk, got);
    return bytes;
}

// True for a folder as well as a file, since only the attributes are asked for.
bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The user, on a thread of its own.
class User {
public:
    explicit User(DWORD uiThread) : uiThread_(uiThread) {}

    // A dialog-class window of the user-interface thread that `accept` picks, within 10 s.
    HWND waitFor(const std::function<bool(HWND)>& accept, DWORD milliseconds = 10'000) const {
        // Lists the thread's top-level windows afresh every 20 ms, because the dialog or box may
        // not exist yet. Message boxes share the class #32770 with dialogs, so `accept` has to
        // tell them apart. It runs on the user's thread, and null comes back when time runs out.
        const ULONGLONG end = GetTickCount64() + milliseconds;
        while (GetTickCount64() < end) {
            std::vector<HWND> windows;
            EnumThreadWindows(
                uiThread_,
                [](HWND window, LPARAM list) {
                    // The callback captures nothing, as a Windows callback must, so the vector
                    // comes in through the `LPARAM`. TRUE keeps the enumeration going.
                    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&windows));
            for (const HWND window : windows)
                if (IsWindowVisible(window) && className(window) == L"#32770" && accept(window))
                    return window;
            Sleep(20);
        }
        return nullptr;
    }
    HWND waitForDialog() {
        // Keeps the window for the other methods, which all work on `dialog_`; call this first and
        // go on only if it is not null.
        dialog_ = waitFor([](HWND w) { return windowText(w) == L"Sorvinta — Номер заказа"; });
        return dialog_;
    }
    HWND field() const { return GetDlgItem(dialog_, ORDER_NUMBER_FIELD); }
    // Sent, not posted: the call returns when the field has taken the text, so a following save
    // reads the new text and the pointer stays valid throughout. WM_SETTEXT is not held to the
    // field's typing limit, which lets a test put in 70 characters where the limit is 64.
    void type(const std::wstring& text) const { SendMessageW(field(), WM_SETTEXT, 0, LPARAM(text.c_str())); }
    // Posted, because Save may raise a message box. A sent message would not return until that box
    // was answered, and this same thread is the one that answers it.
    void save() const { PostMessageW(dialog_, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }
    // The keys go through the message queue, where a dialog's message loop turns Enter and Escape
    // into its default and cancel commands. Sent straight to the field they would bypass that
    // loop.
    void press(WPARAM key) const {
        PostMessageW(field(), WM_KEYDOWN, key, 1);
        PostMessageW(field(), WM_KEYUP, key, 0xC0000001);
    }

    // The box the dialog raised, as "caption: text", answered with OK; then whether the focus
    // went back into the field and the dialog stayed.
    std::wstring answerBox() {
        // Picked by its owner: a box raised by the dialog is owned by it, while the dialog itself
        // is owned by the main window and so does not match.
        const HWND box = waitFor([&](HWND w) { return GetWindow(w, GW_OWNER) == dialog_; });
        if (!box) return L"(no box)";
        const std::wstring seen = windowText(box) + L": " + windowText(GetDlgItem(box, 0xFFFF));
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        // One limit of 5 s covers both waits below, the closing of the box and the return of the
        // focus.
        const ULONGLONG end = GetTickCount64() + 5'000;
        while (IsWindow(box) && GetTickCount64() < end)
            Sleep(10);
        // The focus is looked at only after the box is gone, since an open box would hold it.
        GUITHREADINFO info{};
        info.cbSize = sizeof(info);
        bool focused = false;
        // The focus may come back a moment after the box closes, so it is polled. `focused` keeps
        // the last answer for the text below.
        while (GetTickCount64() < end &&
               !(focused = GetGUIThreadInfo(uiThread_, &info) && info.hwndFocus == field()))
            Sleep(10);
        // Remarks are added only when something is off, so a caller checks text, focus and dialog
        // with one comparison against the plain message.
        return seen + (focused ? L"" : L" (focus elsewhere)") +
               (IsWindowVisible(dialog_) ? L"" : L" (dialog gone)");
    }

private:
    DWORD uiThread_;
    HWND dialog_ = nullptr;
};

// Runs `play` on the user's thread while `run` shows the dialog here.
template <typename Run> auto withUser(const std::function<void(User&)>& play, Run run) {
    // The id must be taken here, on the thread that will show the dialog, and not inside the new
    // thread.
    User user(GetCurrentThreadId());
    std::thread thread([&] { play(user); });
    auto result = run();
    // Joining before the return is what lets `play` and its captured variables be used by
    // reference, and lets the test read what `play` wrote without a lock.
    thread.join();
    return result;
}

class OrderDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // A small visible window stands in as the main window, to own the dialog and the
        // clipboard.
        owner_.reset(CreateWindowExW(0, L"STATIC", L"main window", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10,
                                     nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
        ASSERT_TRUE(owner_);
    }
    HWND owner() const { return owner_.get(); }
    // The content is made from the name given at creation, so after a rename it still shows which
    // recording a file is.
    std::wstring recording(const std::wstring& name, const std::wstring& folder = {}) const {
        const std::wstring path = (folder.empty() ? folder_.path() : folder) + L"\\" + name;
        writeFile(path, "video of " + vexa::toUtf8(name));
        return path;
    }
    INT_PTR run(library::RenameRequest& request, const std::function<void(User&)>& play) {
        return withUser(play, [&] { return library::runOrderDialog(owner(), request); });
    }

    vexa::TempFolder folder_;
    vexa::UniqueWindow owner_;
};

TEST_F(OrderDialog, OpensOwnedTopmostWithTheCurrentNumberSelected) {
    const std::wstring path = recording(L"Sorvinta 2025-03-14 09-05-33 — Заказ 4471-B.mp4");
    library::RenameRequest request{path, {}};
    struct Seen {
        HWND owner = nullptr;
        LONG exStyle = 0;
        std::wstring text;
        // Start values that are wrong on purpose: if the selection were never read, 1 and 0 would
        // not match the expected 0 and 6.
        DWORD selStart = 1, selEnd = 0;
        LRESULT limit = 0;
        bool focused = false;
        RECT client{}, expected{};
        std::wstring save, cancel;
    } seen;
    const INT_PTR result = run(request, [&](User& user) {
        const HWND dialog = user.waitForDialog();
        if (!dialog) return;
        seen.owner = GetWindow(dialog, GW_OWNER);
        seen.exStyle = GetWindowLongW(dialog, GWL_EXSTYLE);
        seen.text = windowText(user.field());
        SendMessageW(user.field(), EM_GETSEL, WPARAM(&seen.selStart), LPARAM(&seen.selEnd));
        seen.limit = SendMessageW(user.field(), EM_GETLIMITTEXT, 0, 0);
        GUITHREADINFO info{};
        // `GetGUIThreadInfo` fails unless the size is filled in first.
        info.cbSize = sizeof(info);
        seen.focused = GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info) &&
                       info.hwndFocus == user.field();
        GetClientRect(dialog, &seen.client);
        // The expected size is in dialog units; `MapDialogRect` turns it into pixels with the
        // dialog's own font, so the check holds at any font size or scaling.
        seen.expected = {0, 0, 254, 104};
        MapDialogRect(dialog, &seen.expected);
        seen.save = windowText(GetDlgItem(dialog, IDOK));
        seen.cancel = windowText(GetDlgItem(dialog, IDCANCEL));
        user.press(VK_ESCAPE);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(seen.owner, owner());
    EXPECT_TRUE(seen.exStyle & WS_EX_TOPMOST);
    EXPECT_EQ(seen.text, L"4471-B");
    EXPECT_EQ(seen.selStart, 0u);
    // "4471-B" has 6 characters, so a selection from 0 to 6 covers the whole number.
    EXPECT_EQ(seen.selEnd, 6u);
    EXPECT_EQ(seen.limit, 64);
    EXPECT_TRUE(seen.focused);
    EXPECT_EQ(seen.client.right, seen.expected.right);
    EXPECT_EQ(seen.client.bottom, seen.expected.bottom);
    EXPECT_EQ(seen.save, L"Сохранить");
    EXPECT_EQ(seen.cancel, L"Отмена");
    EXPECT_TRUE(request.newPath.empty());
    EXPECT_TRUE(exists(path));
}

TEST_F(OrderDialog, CancelEscapeAndTheCloseBoxLeaveTheFileAlone) {
    const std::wstring path = recording(L"Sorvinta 2025-03-14 09-05-33.mp4");
    const std::vector<std::pair<const char*, std::function<void(User&)>>> ways = {
        {"cancel button", [](User& u) { PostMessageW(GetParent(u.field()), WM_COMMAND, IDCANCEL, 0); }},
        {"escape", [](User& u) { u.press(VK_ESCAPE); }},
        {"close box", [](User& u) { PostMessageW(GetParent(u.field()), WM_SYSCOMMAND, SC_CLOSE, 0); }},
    };
    for (const auto& [name, way] : ways) {
        SCOPED_TRACE(name);
        library::RenameRequest request{path, {}};
        const INT_PTR result = run(request, [&](User& user) {
            if (!user.waitForDialog()) return;
            // A number is typed before each way out, so that a cancel which saved after all would
            // show as a renamed file.
            user.type(L"77");
            way(user);
        });
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_TRUE(request.newPath.empty());
        EXPECT_TRUE(exists(path));
    }
}

TEST_F(OrderDialog, SaveTrimsTheNumberAndRenamesTheFile) {
    const std::wstring plain = recording(L"Sorvinta 2025-03-14 09-05-33.mp4");
    const std::string content = readFile(plain);
    const std::wstring numbered = folder_.file(L"Sorvinta 2025-03-14 09-05-33 — Заказ A-17.mp4");
    struct Step {
        const char* name;
        std::wstring from, typed, to;
        bool enter;
    };
    // The steps build on each other and must keep their order: each starts from the file the one
    // before left. The plain name gets A-17, keeps it, loses it again, and then gets the overlong
    // number.
    const Step steps[] = {
        {"add, by Enter", plain, L"  A-17  ", numbered, true},
        {"unchanged", numbered, L"A-17", numbered, false},
        {"clear", numbered, L"", plain, false},
        // A number longer than the field's limit, as one given outside the program shows: Save
        // reads 65 characters of it.
        {"overlong", plain, std::wstring(70, L'x'),
         folder_.file(L"Sorvinta 2025-03-14 09-05-33 — Заказ " + std::wstring(65, L'x') + L".mp4"), false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        library::RenameRequest request{step.from, {}};
        const INT_PTR result = run(request, [&](User& user) {
            if (!user.waitForDialog()) return;
            user.type(step.typed);
            if (step.enter)
                user.press(VK_RETURN);
            else
                user.save();
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(request.newPath, step.to);
        // `content` was read once, before the first step, so this shows that the same recording
        // moved through every name.
        EXPECT_EQ(readFile(step.to), content);
        // In the "unchanged" step both names are the same file, which must of course still exist.
        if (step.from != step.to) {
            EXPECT_FALSE(exists(step.from));
        }
    }
}

TEST_F(OrderDialog, RefusedNumbersAndAnExistingTargetKeepTheDialogAndTheFiles) {
    // A folder deep enough that a number of a few dozen characters reaches 260; ASCII, since
    // the host's file system counts a name's bytes.
    const std::wstring root = folder_.path() + L"\\";
    const std::wstring name = L"Sorvinta 2025-03-14 09-05-33.mp4";
    // Pads the folder so that the recording's path has 216 characters: 215 for root, padding and
    // name, and 1 for the backslash between. A number adds 9 characters plus its own length, so 35
    // sevens give 216 + 9 + 35 = 260 and are refused, while "5" gives 226 and fits.
    const std::wstring deep = root + std::wstring(215 - root.size() - name.size(), L'd');
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
    const std::wstring path = recording(name, deep);
    ASSERT_EQ(path.size(), 216u);
    // Occupies the very name that the number 5 would lead to.
    const std::wstring taken = recording(L"Sorvinta 2025-03-14 09-05-33 — Заказ 5.mp4", deep);
    const std::string content = readFile(path), takenContent = readFile(taken);

    std::vector<std::wstring> boxes;
    library::RenameRequest request{path, {}};
    const INT_PTR result = run(request, [&](User& user) {
        if (!user.waitForDialog()) return;
        for (const std::wstring& typed :
             {std::wstring(L"1/2"), std::wstring(L" 1\t2"), std::wstring(L"\u202Eabc"),
              std::wstring(35, L'7'), std::wstring(L"5")}) {
            user.type(typed);
            user.save();
            // Waits until the box is closed before the next number is typed. The boxes are
            // gathered in order: three for characters (slash, inner tab, direction mark), one for
            // length, one for the taken name.
            boxes.push_back(user.answerBox());
        }
        user.press(VK_ESCAPE);
    });
    EXPECT_EQ(result, IDCANCEL);
    const std::wstring grammar = std::wstring(L"Номер заказа: ") + grammarText;
    EXPECT_EQ(boxes, (std::vector<std::wstring>{grammar, grammar, grammar,
                                                std::wstring(L"Номер заказа: ") + tooLongText,
                                                std::wstring(L"Номер заказа: ") + moveFailedText}));
    EXPECT_EQ(readFile(path), content);
    EXPECT_EQ(readFile(taken), takenContent);
}

TEST_F(OrderDialog, AFileHeldOpenByAnotherProgramKeepsItsNameUntilReleased) {
    const std::wstring path = recording(L"Sorvinta 2025-03-14 09-05-33.mp4");
    const std::wstring numbered = folder_.file(L"Sorvinta 2025-03-14 09-05-33 — Заказ 9.mp4");
    // The process id keeps the event names of two runs at the same time apart.
    const std::wstring tag = std::to_wstring(GetCurrentProcessId());
    const std::wstring readyName = L"VexaTestHeld-" + tag, releaseName = L"VexaTestRelease-" + tag;
    // Both events are manual-reset and start unset, and they must exist before the child starts,
    // since it only opens them.
    vexa::UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, readyName.c_str()));
    vexa::UniqueHandle release(CreateEventW(nullptr, TRUE, FALSE, releaseName.c_str()));
    ASSERT_TRUE(ready && release);

    // The paths are quoted because the recording's name has spaces; the event names have none. The
    // child thus sees five arguments, its own program included, which is what `main` tests for.
    std::wstring command =
        L"\"" + ownPath() + L"\" --hold-file \"" + path + L"\" " + readyName + L" " + releaseName;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // `CreateProcessW` may write into the command line, hence the modifiable buffer from `data()`.
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
    vexa::UniqueHandle holder(process.hProcess);
    CloseHandle(process.hThread);
    // From here on the file is known to be held; a child that could not open it fails the test at
    // this point.
    ASSERT_EQ(WaitForSingleObject(ready.get(), 30'000), WAIT_OBJECT_0);

    std::wstring box;
    bool keptWhileHeld = false;
    DWORD holderCode = 1;
    library::RenameRequest request{path, {}};
    const INT_PTR result = run(request, [&](User& user) {
        if (!user.waitForDialog()) return;
        user.type(L"9");
        user.save();
        box = user.answerBox();
        // Must be looked at before the release event is set, while the child still has the file.
        keptWhileHeld = exists(path) && !exists(numbered);
        SetEvent(release.get());
        // Waits for the process to end, not just for the event to be set: only then is its handle
        // surely closed and its exit code final.
        WaitForSingleObject(holder.get(), 30'000);
        GetExitCodeProcess(holder.get(), &holderCode);
        // Nothing is typed again: the field must still hold the 9 after the refusal for this
        // second save to succeed.
        user.save();
    });
    EXPECT_EQ(box, std::wstring(L"Номер заказа: ") + moveFailedText);
    EXPECT_TRUE(keptWhileHeld);
    EXPECT_EQ(holderCode, 0u);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(request.newPath, numbered);
    EXPECT_TRUE(exists(numbered));
}

// The prompt with a main window that records what it was asked to do.
class OrderPrompt : public OrderDialog {
protected:
    void SetUp() override {
        // Comes first, because the main window handed out by the callbacks is made there.
        OrderDialog::SetUp();
        library::OrderLink link;
        link.mainWindow = [this] { return owner(); };
        // The callbacks read the fixture's fields when called, so a test can change `mayPrompt_`
        // or `lastSaved_` after the setup.
        link.mayPrompt = [this] { return mayPrompt_; };
        link.setModalBusy = [this](bool busy) { log_.push_back(busy ? L"busy" : L"free"); };
        link.lastSavedFile = [this] { return lastSaved_; };
        link.setLastSavedFile = [this](const std::wstring& path) { lastSaved_ = path; };
        link.hideNotice = [this] { log_.push_back(L"hide notice"); };
        link.closeQuickPanel = [this] { log_.push_back(L"close panel"); };
        link.refreshUi = [this] { log_.push_back(L"refresh"); };
        link.refreshQuickPanel = [this] { log_.push_back(L"panel"); };
        link.showNotice = [this](const std::wstring& title, const std::wstring& text,
                                 const std::wstring& file) {
            log_.push_back(L"notice " + title + L" | " + text + L" | " + file);
        };
        library::connectOrderPrompt(std::move(link));
    }
    // The callbacks hold a pointer to this fixture, so they are replaced by an empty link before
    // it is destroyed.
    void TearDown() override { library::connectOrderPrompt({}); }

    // Prompts for `path`, the user typing `typed` and saving it or pressing Escape.
    void prompt(const std::wstring& path, const std::wstring& typed, bool save = true) {
        withUser(
            [&](User& user) {
                if (!user.waitForDialog()) return;
                user.type(typed);
                if (save)
                    user.save();
                else
                    user.press(VK_ESCAPE);
            },
            [&] {
                library::promptOrderNumber(path);
                // `withUser` stores what `run` returns, which cannot be void, so a value nobody
                // uses is given back.
                return 0;
            });
    }

    bool mayPrompt_ = true;
    std::wstring lastSaved_;
    std::vector<std::wstring> log_;
};

TEST_F(OrderPrompt, RenamesFollowsWithTheLastSavedFileAndShowsTheNumber) {
    const std::wstring path = recording(L"Sorvinta 2025-03-14 09-05-33.mp4");
    const std::wstring numbered = folder_.file(L"Sorvinta 2025-03-14 09-05-33 — Заказ 12.5.mp4");
    lastSaved_ = path;
    prompt(path, L"12.5");
    EXPECT_EQ(lastSaved_, numbered);
    EXPECT_EQ(log_,
              (std::vector<std::wstring>{
                  L"hide notice", L"close panel", L"busy", L"free", L"refresh", L"panel",
                  L"notice Заказ № 12.5 | Sorvinta 2025-03-14 09-05-33 — Заказ 12.5.mp4 | " + numbered}));

    // Another file was saved since: the number goes, the last saved file stays.
    log_.clear();
    // This file is never created; only the remembered path matters here.
    lastSaved_ = folder_.file(L"other.mp4");
    prompt(numbered, L"");
    EXPECT_EQ(lastSaved_, folder_.file(L"other.mp4"));
    ASSERT_FALSE(log_.empty());
    EXPECT_EQ(log_.back(), L"notice Видео без номера | Sorvinta 2025-03-14 09-05-33.mp4 | " + path);
    EXPECT_TRUE(exists(path));

    // Cancelled: nothing follows.
    log_.clear();
    prompt(path, L"3", false);
    // Busy is still followed by free after a cancel, but the refreshes and the notice are left
    // out.
    EXPECT_EQ(log_, (std::vector<std::wstring>{L"hide notice", L"close panel", L"busy", L"free"}));
    EXPECT_EQ(lastSaved_, folder_.file(L"other.mp4"));
}

TEST_F(OrderPrompt, DoesNothingWhileTheMainWindowForbidsIt) {
    const std::wstring path = recording(L"Sorvinta 2025-03-14 09-05-33.mp4");
    mayPrompt_ = false;
    // Starts as true so that the test passes only if the search really ran and found nothing.
    bool opened = true;
    withUser(
        [&](User& user) {
            // Accepts any visible dialog or box for one second, so an unexpected message would
            // count as well.
            opened = user.waitFor([](HWND) { return true; }, 1'000) != nullptr;
            // Closes a dialog that should not be there; otherwise the modal call on the test's
            // thread would not return.
            if (opened) PostMessageW(user.waitForDialog(), WM_COMMAND, IDCANCEL, 0);
        },
        [&] {
            library::promptOrderNumber(path);
            return 0;
        });
    EXPECT_FALSE(opened);
    EXPECT_TRUE(log_.empty());
}

std::wstring fileOnClipboard() {
    std::wstring file;
    // Another program may have the clipboard open at that moment, so opening is tried for about 2
    // s.
    for (int i = 0; i < 200 && !OpenClipboard(nullptr); ++i)
        Sleep(10);
    if (const HANDLE drop = GetClipboardData(CF_HDROP)) {
        // The first call gives the length without the terminating zero, so one is added for it;
        // the second returns the characters copied, and the resize drops the zero again. A path of
        // 40 characters goes to 41 and back to 40. With no file list on the clipboard the result
        // stays empty.
        file.resize(DragQueryFileW(static_cast<HDROP>(drop), 0, nullptr, 0) + 1);
        file.resize(DragQueryFileW(static_cast<HDROP>(drop), 0, file.data(), UINT(file.size())));
    }
    CloseClipboard();
    return file;
}

void putTextOnClipboard(HWND owner) {
    ASSERT_TRUE(OpenClipboard(owner));
    // Emptying also makes `owner` the clipboard's owner, so the text counts as copied in this
    // program's own window.
    EmptyClipboard();
    const wchar_t text[] = L"скопировано в другом месте";
    // `SetClipboardData` needs movable memory. `sizeof(text)` includes the terminating zero that
    // the text format requires.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(text));
    std::memcpy(GlobalLock(block), text, sizeof(text));
    GlobalUnlock(block);
    // The block now belongs to the system and must not be freed here.
    SetClipboardData(CF_UNICODETEXT, block);
    CloseClipboard();
}

TEST_F(OrderPrompt, TheFileJustCopiedFollowsToTheClipboardUnderItsNewName) {
    const std::wstring path = recording(L"Sorvinta 2025-03-14 09-05-33.mp4");
    const std::wstring numbered = folder_.file(L"Sorvinta 2025-03-14 09-05-33 — Заказ 7.mp4");
    ASSERT_TRUE(library::copyFileToClipboard(owner(), path));
    prompt(path, L"7");
    EXPECT_EQ(fileOnClipboard(), numbered);
    EXPECT_EQ(library::lastClipboardFile, numbered);
    EXPECT_TRUE(library::clipboardHoldsOurCopy(owner()));

    // Something copied since, in this program's window or elsewhere: the clipboard is theirs.
    putTextOnClipboard(owner());
    // The file is still renamed from 7 to 8, but the clipboard keeps the text, and
    // `lastClipboardFile` stays at the older name.
    prompt(numbered, L"8");
    EXPECT_EQ(fileOnClipboard(), L"");
    EXPECT_EQ(library::lastClipboardFile, numbered);

    // The copy was of another recording: it stays on the clipboard.
    const std::wstring other = recording(L"Sorvinta 2025-03-15 10-00-00.mp4");
    ASSERT_TRUE(library::copyFileToClipboard(owner(), other));
    prompt(folder_.file(L"Sorvinta 2025-03-14 09-05-33 — Заказ 8.mp4"), L"9");
    EXPECT_EQ(fileOnClipboard(), other);
    EXPECT_TRUE(exists(folder_.file(L"Sorvinta 2025-03-14 09-05-33 — Заказ 9.mp4")));
}

TEST_F(OrderPrompt, CopyForTelegramWarnsOnAMissingFileAndSaysSoOnSuccess) {
    // These callbacks also point to the fixture, so the test disconnects them itself at its end.
    library::connectCopy(
        {[this] { return owner(); }, [this] { log_.push_back(L"hide notice"); },
         [this](const std::wstring& title, const std::wstring& text, const std::wstring& file) {
             log_.push_back(L"notice " + title + L" | " + text + L" | " + file);
         }});
    std::wstring box;
    // Starts as a real window, so the null expected below can only come from having looked at the
    // box.
    HWND boxOwner = owner();
    withUser(
        [&](User& user) {
            const HWND found = user.waitFor([](HWND w) { return windowText(w) == L"Sorvinta"; });
            if (!found) return;
            box = windowText(GetDlgItem(found, 0xFFFF));
            boxOwner = GetWindow(found, GW_OWNER);
            PostMessageW(found, WM_COMMAND, IDOK, 0);
        },
        [&] {
            library::copyForTelegram(folder_.file(L"missing.mp4"));
            return 0;
        });
    EXPECT_EQ(box, L"Не удалось скопировать видео. Проверьте файл и повторите попытку.");
    EXPECT_EQ(boxOwner, nullptr);
    // Only the old notice was hidden: a failed copy must not announce success.
    EXPECT_EQ(log_, std::vector<std::wstring>{L"hide notice"});

    log_.clear();
    const std::wstring path = recording(L"Sorvinta 2025-03-14 09-05-33 — Заказ 1.mp4");
    library::copyForTelegram(path);
    EXPECT_EQ(fileOnClipboard(), path);
    EXPECT_EQ(log_,
              (std::vector<std::wstring>{
                  L"hide notice", L"notice Видео скопировано | Вставьте файл в Telegram через Ctrl + V | "}));
    library::connectCopy({});
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::wstring> args = arguments();
    // Checked before GoogleTest sees the arguments, so the child runs no tests, and the result of
    // `holdFile` becomes its exit code.
    if (args.size() == 5 && args[1] == L"--hold-file") return holdFile(args[2], args[3], args[4]);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
