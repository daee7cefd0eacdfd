/*
 * Drives the real gallery dialog from end to end and checks what it shows, what it asks of the
 * main window and what it leaves behind. openGallery blocks the test's thread in the dialog's
 * loop, so a gallery test hands a script to the fixture's run, which plays it on a second thread
 * through a User that wraps the dialog's handle. The dialog's requests come back through the
 * GalleryLink callbacks, which append to one event list in the order they happen. What the script
 * sees is copied into the test's locals and mostly compared after run has joined the thread.
 * Recordings must be in the temporary folder, and the link and theme set, before run is called.
 */
#include "library/gallery.h"

#include "app/drawing.h"
#include "common/com_ptr.h"
#include "common/dib_section.h"
#include "common/handle.h"
#include "library/catalogue.h"
#include "library/gallery_ids.h"
#include "recorder/avi_writer.h"
#include "recorder/jpeg_encoder.h"
#include "tests/common/utf8.h"
#include "tests/win/temp_folder.h"
#include "tests/win/test_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// The gallery runs modally on the test's thread, as on the program's user-interface thread; a
// second thread plays the user with messages. Sent messages are handled before they return, so
// what the user sees right after one is what the dialog did with it.
namespace library {
namespace {

using vexa::test::className;
using vexa::test::windowText;

using vexa::toUtf8;

// run finds the dialog by this exact title, so a change of the title without a change here ends in
// "no gallery" after the 10 s wait.
const wchar_t* const galleryCaption = L"Sorvinta — Галерея";

// Replaces an existing file. A failed assertion records the failure and leaves only this function;
// the calling test goes on.
void writeFile(const std::wstring& path, const std::vector<uint8_t>& bytes) {
    vexa::UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    ASSERT_TRUE(file && WriteFile(file.get(), bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
                written == bytes.size());
}

// Gives an empty vector when the file cannot be opened.
std::vector<uint8_t> readFile(const std::wstring& path) {
    vexa::UniqueFile file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    DWORD got = 0;
    // The handle is tested first, so nothing is read through a bad one. At the end of the file
    // ReadFile succeeds with 0 bytes, which ends the loop.
    while (file && ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr) && got > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    return bytes;
}

// The first visible dialog of `thread` that `accept` picks, within 10 s.
HWND waitForDialog(DWORD thread, const std::function<bool(HWND)>& accept) {
    const ULONGLONG end = GetTickCount64() + 10'000;
    while (GetTickCount64() < end) {
        // A new list on each pass, since windows come and go between polls.
        std::vector<HWND> windows;
        EnumThreadWindows(
            thread,
            [](HWND window, LPARAM list) {
                // A callback for Windows cannot capture, so the vector travels through the LPARAM.
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&windows));
        // #32770 is the system's class for dialogs and message boxes alike, so this finds both the
        // gallery and the shell's warning.
        for (const HWND window : windows)
            if (IsWindowVisible(window) && className(window) == L"#32770" && accept(window)) return window;
        Sleep(20);
    }
    // Null after the timeout; callers must check it.
    return nullptr;
}

// The user at the open gallery.
class User {
public:
    // Keeps the handle without owning it. The methods run on the user's thread, so each
    // SendMessageW here waits until the dialog's thread has handled the message.
    explicit User(HWND dialog) : dialog_(dialog) {}
    HWND dialog() const { return dialog_; }
    HWND item(int id) const { return GetDlgItem(dialog_, id); }
    HWND list() const { return item(GALLERY_LIST); }

    // Replaces the whole text of the field. The edit control tells the dialog about the change
    // before this returns, so the list can be read right after typing in a search field.
    void type(int field, const std::wstring& text) const {
        SendMessageW(item(field), WM_SETTEXT, 0, LPARAM(text.c_str()));
    }
    std::wstring text(int id) const { return windowText(item(id)); }
    // The command has been handled on return, but a dialog that ends itself on it may still exist
    // for a moment; wait with closes().
    void click(int button) const { SendMessageW(item(button), BM_CLICK, 0, 0); }
    // Posted, unlike the other actions, so it returns before the key is handled. A test must wait
    // for the effect.
    void key(HWND window, WPARAM key) const {
        // Through the dialog's own loop, which turns Enter and Escape into its commands.
        PostMessageW(window, WM_KEYDOWN, key, 1);
        // The LPARAM of a released key: repeat count 1, with the two top bits saying that the key
        // was down and is now going up.
        PostMessageW(window, WM_KEYUP, key, 0xC0000001);
    }
    // The mouse on an item of the list, as the list box itself receives it.
    void clickItem(int index, bool twice = false) const {
        RECT r{};
        // The rectangle is in the list box's client coordinates, the same as those a mouse message
        // carries.
        SendMessageW(list(), LB_GETITEMRECT, WPARAM(index), LPARAM(&r));
        // The middle of the item: at the scale of 1, with 70-pixel items and the list not
        // scrolled, item 1 spans 70 to 140 and is hit at y = 105.
        const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        SendMessageW(list(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(list(), WM_LBUTTONUP, 0, at);
        // Windows sends a double click as down, up, double click, up. Sent messages are not paired
        // into one by their timing, so the double click has to be sent by name.
        if (twice) {
            SendMessageW(list(), WM_LBUTTONDBLCLK, MK_LBUTTON, at);
            SendMessageW(list(), WM_LBUTTONUP, 0, at);
        }
    }

    std::vector<std::wstring> items() const {
        std::vector<std::wstring> names;
        const LRESULT count = SendMessageW(list(), LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            // The length leaves out the terminating null that LB_GETTEXT writes, hence one more
            // character. For "a.avi" that is a buffer of 6, cut back to 5 by the resize below.
            std::wstring name(size_t(SendMessageW(list(), LB_GETTEXTLEN, WPARAM(i), 0)) + 1, L'\0');
            name.resize(size_t(SendMessageW(list(), LB_GETTEXT, WPARAM(i), LPARAM(name.data()))));
            names.push_back(name);
        }
        return names;
    }
    // LB_ERR when nothing is selected.
    LRESULT selection() const { return SendMessageW(list(), LB_GETCURSEL, 0, 0); }
    // Which of "Открыть", "№ заказа", "Копировать", "Сжать и обрезать" can be pressed.
    std::vector<bool> buttons() const {
        std::vector<bool> enabled;
        // Relies on the four button ids being consecutive and in this order; the result is in the
        // same order.
        for (int id = GALLERY_OPEN_BUTTON; id <= GALLERY_EXPORT_BUTTON; ++id)
            enabled.push_back(IsWindowEnabled(item(id)) != FALSE);
        return enabled;
    }
    // False as soon as the window is hidden, even if it still exists.
    bool open() const { return IsWindow(dialog_) && IsWindowVisible(dialog_); }
    // Polls for up to 5 s, since the window is destroyed on the other thread, some time after the
    // command that ends it.
    bool closes() const {
        const ULONGLONG end = GetTickCount64() + 5'000;
        while (IsWindow(dialog_) && GetTickCount64() < end)
            Sleep(10);
        return !IsWindow(dialog_);
    }

private:
    HWND dialog_;
};

// A COLORREF has red in its lowest byte, while the tests write colours as 0xRRGGBB: RGB(1, 2, 3)
// is 0x030201 and becomes 0x010203.
uint32_t rgbOf(COLORREF c) {
    return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
}

// Compares channel by channel: 0xF01010 and 0xFF0000 differ by 15, 16 and 16, so they are similar
// at a tolerance of 16 but not of 15. A tolerance of 0 asks for equality.
bool similar(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > tolerance) return false;
    return true;
}

// Colours as text make a failed comparison readable: blue shows as 0000FF, not 255.
std::string hex(uint32_t rgb) {
    char text[16];
    std::snprintf(text, sizeof text, "%06X", unsigned(rgb));
    return text;
}

// What the main window would see of the gallery.
struct Seen {
    // In the order they happened, requests and changes of the busy flag together, so that a test
    // can check what came before what.
    std::vector<std::string> events;
    bool busy = false;
};

class Gallery : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
        // The JPEG encoder and the thumbnails' decoder are COM objects.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    }
    static void TearDownTestSuite() {
        // In the reverse order of the start.
        CoUninitialize();
        Gdiplus::GdiplusShutdown(token);
    }

    void SetUp() override {
        owner_.reset(CreateWindowExW(0, L"STATIC", L"main window", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10,
                                     nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
        ASSERT_TRUE(owner_);
        // The theme outlives a test, so it is set here and again in TearDown, which keeps a dark
        // test from colouring the next one.
        app::setDarkTheme(false);
        // A test that needs another scale calls connect again before run.
        connect(1.0f);
    }
    void TearDown() override {
        // The callbacks hold a pointer to this fixture, which is destroyed after the test, so they
        // must not stay connected.
        connectGallery({});
        app::setDarkTheme(false);
    }

    // Replaces the whole link. The scale is copied into its callback; the others reach the fixture
    // through this.
    void connect(float scale) {
        GalleryLink link;
        link.mainWindow = [this] { return owner_.get(); };
        link.scale = [scale] { return scale; };
        link.recordingsFolder = [this] { return folder_.path(); };
        link.setModalBusy = [this](bool busy) {
            seen_.busy = busy;
            seen_.events.push_back(busy ? "busy" : "not busy");
        };
        link.hideNotice = [this] { seen_.events.push_back("hide notice"); };
        link.closeQuickPanel = [this] { seen_.events.push_back("close panel"); };
        // The returned callback keeps only the pointer to the name, so the name must outlive the
        // link, as a string literal does.
        const auto action = [this](const char* name) {
            return [this, name](const std::wstring& path) { note(name, path); };
        };
        link.openWithShell = action("open");
        link.promptOrderNumber = action("order number");
        link.copyForTelegram = action("copy");
        // The two numbers are joined as they come: a start of 30 with an empty end field gives
        // "export 30-0".
        link.startExport = [this](const std::wstring& path, uint32_t from, uint32_t to) {
            note("export " + std::to_string(from) + "-" + std::to_string(to), path);
        };
        connectGallery(std::move(link));
    }
    // Adds "(busy)" when the request comes while the dialog still holds the program busy, so one
    // string shows both the request and its moment.
    void note(const std::string& action, const std::wstring& path) {
        seen_.events.push_back(action + " " + toUtf8(fileNameOf(path)) + (seen_.busy ? " (busy)" : ""));
    }

    // A recording of more than 1024 bytes, in a day folder when `day` is given.
    std::wstring recording(const std::wstring& name, const std::wstring& day = {}) const {
        std::wstring folder = folder_.path();
        if (!day.empty()) {
            folder += L"\\" + day;
            // Fails without harm when an earlier recording of the same day has made the folder.
            CreateDirectoryW(folder.c_str(), nullptr);
        }
        const std::wstring path = folder + L"\\" + name;
        // Not a playable video: these tests need only a name and a size above 1024 bytes.
        writeFile(path, std::vector<uint8_t>(2048, 0x11));
        return path;
    }

    // Opens the gallery here while `play` acts on it from another thread.
    void run(const std::function<void(User&)>& play) {
        // Taken here because on the second thread the call would give that thread's own id, and
        // the search would look among the wrong windows.
        const DWORD thread = GetCurrentThreadId();
        // Started before openGallery, which does not return while the dialog is open. Capturing by
        // reference works because the thread is joined before this function ends.
        std::thread user([&] {
            const HWND dialog = waitForDialog(thread, [](HWND w) { return windowText(w) == galleryCaption; });
            if (!dialog) {
                ADD_FAILURE() << "no gallery";
                return;
            }
            User u(dialog);
            play(u);
            // A script may leave the dialog open; without this openGallery would never return.
            if (u.open()) SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        openGallery();
        // From here on the test can read what the script stored without racing it.
        user.join();
    }
    // After the dialog: nothing of it is left but what it asked for.
    void expectCleanedUp() const {
        // The busy flag, the list of files and its filtered view live outside the dialog, so
        // leftovers would reach the next opening.
        EXPECT_FALSE(seen_.busy);
        EXPECT_TRUE(galleryFiles.empty());
        EXPECT_TRUE(galleryView.empty());
    }

    // Written by the start of GDI+ and needed again for its shutdown, hence shared by the whole
    // suite.
    static inline ULONG_PTR token = 0;
    vexa::TempFolder folder_;
    vexa::UniqueWindow owner_;
    Seen seen_;
};

// The files are created out of order, in and outside day folders and with two name prefixes, so
// only the date and time in the names explain the expected order. The partial one would come first
// if it were listed.
TEST_F(Gallery, ListsEveryRecordingNewestFirstAndLeavesNothingBehind) {
    recording(L"Sorvinta 2025-03-14 09-05-33 — Заказ A-177.mp4", L"2025-03-14");
    recording(L"Sorvinta 2025-03-14 18-00-00.avi", L"2025-03-14");
    recording(L"Векса 2025-03-15 10-00-00.mp4");
    recording(L"Sorvinta 2024-12-31 23-59-59 — Заказ 77.mp4", L"2024-12-31");
    recording(L"Sorvinta 2025-03-16 00-00-00.partial.mp4", L"2025-03-16");  // still being written

    // Collected while the dialog is open, because its controls are gone by the time of the checks.
    struct {
        HWND owner = nullptr;
        std::vector<std::wstring> items;
        LRESULT selection = -1, itemHeight = 0;
        LONG listStyle = 0;
        std::wstring status;
        std::vector<bool> buttons;
        bool focusOnOrderSearch = false;
        bool busy = false;
        RECT client{}, expected{};
    } at;
    connect(1.5f);
    run([&](User& user) {
        at.owner = GetWindow(user.dialog(), GW_OWNER);
        at.items = user.items();
        at.selection = user.selection();
        at.itemHeight = SendMessageW(user.list(), LB_GETITEMHEIGHT, 0, 0);
        at.listStyle = GetWindowLongW(user.list(), GWL_STYLE);
        at.status = user.text(GALLERY_STATUS);
        at.buttons = user.buttons();
        GUITHREADINFO info{};
        // GetGUIThreadInfo fails unless the size is filled in.
        info.cbSize = sizeof(info);
        // GetFocus would answer for the calling thread only, so the dialog's thread is asked about
        // its focus.
        at.focusOnOrderSearch = GetGUIThreadInfo(GetWindowThreadProcessId(user.dialog(), nullptr), &info) &&
                                info.hwndFocus == user.item(GALLERY_ORDER_SEARCH);
        at.busy = seen_.busy;
        GetClientRect(user.dialog(), &at.client);
        // In dialog units. MapDialogRect turns them into pixels by the dialog's own font, so the
        // check does not depend on the font's size.
        at.expected = {0, 0, 410, 322};
        MapDialogRect(user.dialog(), &at.expected);
        user.key(user.item(GALLERY_ORDER_SEARCH), VK_ESCAPE);
        EXPECT_TRUE(user.closes());
    });
    EXPECT_EQ(at.owner, owner_.get());
    EXPECT_EQ(at.items, (std::vector<std::wstring>{
                            L"Векса 2025-03-15 10-00-00.mp4",
                            L"Sorvinta 2025-03-14 18-00-00.avi",
                            L"Sorvinta 2025-03-14 09-05-33 — Заказ A-177.mp4",
                            L"Sorvinta 2024-12-31 23-59-59 — Заказ 77.mp4",
                        }));
    EXPECT_EQ(at.selection, 0);
    EXPECT_EQ(at.itemHeight, 105);  // 70 at the scale of 1.5
    // A sorting list box would put the names in alphabetical order and lose the newest-first one.
    EXPECT_FALSE(at.listStyle & LBS_SORT);
    // An owner-drawn list box keeps its texts only with LBS_HASSTRINGS, which User::items needs,
    // and reports selections and double clicks only with LBS_NOTIFY.
    EXPECT_EQ(at.listStyle & (LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY),
              LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY);
    EXPECT_EQ(at.status, L"Найдено видео  ·  4");
    EXPECT_EQ(at.buttons, (std::vector<bool>{true, true, true, true}));
    EXPECT_TRUE(at.focusOnOrderSearch);
    EXPECT_TRUE(at.busy);
    EXPECT_EQ(at.client.right, at.expected.right);
    EXPECT_EQ(at.client.bottom, at.expected.bottom);
    EXPECT_EQ(seen_.events, (std::vector<std::string>{"hide notice", "close panel", "busy", "not busy"}));
    expectCleanedUp();
}

TEST_F(Gallery, CloseButtonAndCloseBoxEndItAndAnEmptyFolderOffersNothing) {
    const std::vector<std::pair<const char*, std::function<void(User&)>>> ways = {
        {"close button", [](User& u) { u.click(IDCANCEL); }},
        {"close box", [](User& u) { SendMessageW(u.dialog(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
    };
    for (const auto& [name, way] : ways) {
        SCOPED_TRACE(name);
        // One fixture serves every way of closing, so the events of the previous one are dropped.
        seen_ = {};
        std::wstring status;
        std::vector<bool> buttons;
        bool closed = false;
        run([&](User& user) {
            status = user.text(GALLERY_STATUS);
            buttons = user.buttons();
            // Acting with nothing selected does nothing.
            for (int id = GALLERY_OPEN_BUTTON; id <= GALLERY_EXPORT_BUTTON; ++id)
                SendMessageW(user.dialog(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
            way(user);
            closed = user.closes();
        });
        EXPECT_TRUE(closed);
        EXPECT_EQ(status, L"Нет записей по этому запросу");
        EXPECT_EQ(buttons, (std::vector<bool>{false, false, false, false}));
        // A command carried out without a selection would add its event here. The script sends the
        // commands straight to the dialog because a disabled button would ignore a click.
        EXPECT_EQ(seen_.events, (std::vector<std::string>{"hide notice", "close panel", "busy", "not busy"}));
        expectCleanedUp();
    }
}

// An order matches anywhere in the number and in either case, Cyrillic included: "77" finds A-177,
// 77 and 778. A date may be a day and month of any year, a year, or a month written either way
// round. Both fields must match, and a recording without a date is left out by any date.
TEST_F(Gallery, SearchFieldsFilterAsTheUserTypes) {
    recording(L"Sorvinta 2025-03-14 09-05-33 — Заказ A-177.mp4", L"2025-03-14");
    recording(L"Sorvinta 2025-03-14 18-00-00.avi", L"2025-03-14");
    recording(L"Sorvinta 2025-03-02 12-00-00 — Заказ ЗАК-5б.mp4", L"2025-03-02");
    recording(L"Sorvinta 2024-03-14 08-00-00 — Заказ 77.mp4", L"2024-03-14");
    recording(L"Sorvinta клип — Заказ 778.mp4");

    struct Step {
        std::wstring order, date;
        std::vector<std::wstring> items;
    };
    const std::wstring a177 = L"Sorvinta 2025-03-14 09-05-33 — Заказ A-177.mp4";
    const std::wstring avi = L"Sorvinta 2025-03-14 18-00-00.avi";
    const std::wstring zak = L"Sorvinta 2025-03-02 12-00-00 — Заказ ЗАК-5б.mp4";
    const std::wstring n77 = L"Sorvinta 2024-03-14 08-00-00 — Заказ 77.mp4";
    const std::wstring undated = L"Sorvinta клип — Заказ 778.mp4";
    const Step steps[] = {
        {L"77", L"", {undated, a177, n77}},  // "клип" sorts after every date
        {L"a-1", L"", {a177}},
        {L"зак-5Б", L"", {zak}},
        {L"", L"14.03", {avi, a177, n77}},
        {L"", L"2025-03", {avi, a177, zak}},
        {L"", L"03.2025", {avi, a177, zak}},
        {L"77", L"14.03", {a177, n77}},
        {L"77", L"2025", {a177}},
        {L"zzz", L"2025", {}},
        {L"", L"", {undated, avi, a177, zak, n77}},
    };
    struct Shown {
        std::vector<std::wstring> items;
        LRESULT selection;
        std::wstring status;
        std::vector<bool> buttons;
    };
    std::vector<Shown> shown;
    run([&](User& user) {
        // Each step types over the last one, so the list has to grow again as well as shrink. Only
        // the state after both fields are set is recorded.
        for (const Step& step : steps) {
            user.type(GALLERY_ORDER_SEARCH, step.order);
            user.type(GALLERY_DATE_SEARCH, step.date);
            shown.push_back({user.items(), user.selection(), user.text(GALLERY_STATUS), user.buttons()});
        }
    });
    // Stops here if the gallery never opened, when there is nothing to compare.
    ASSERT_EQ(shown.size(), std::size(steps));
    for (size_t i = 0; i < shown.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE("order \"" + toUtf8(step.order) + "\", date \"" + toUtf8(step.date) + "\"");
        const bool any = !step.items.empty();
        EXPECT_EQ(shown[i].items, step.items);
        // Each filtering selects the first item found, or nothing when the list is empty.
        EXPECT_EQ(shown[i].selection, any ? 0 : LB_ERR);
        EXPECT_EQ(shown[i].status, any ? L"Найдено видео  ·  " + std::to_wstring(step.items.size())
                                       : L"Нет записей по этому запросу");
        EXPECT_EQ(shown[i].buttons, std::vector<bool>(4, any));
    }
    expectCleanedUp();
}

TEST_F(Gallery, ButtonsAndDoubleClickActOnTheSelectedRecording) {
    recording(L"Sorvinta 2025-03-15 10-00-00.mp4");
    recording(L"Sorvinta 2025-03-14 09-05-33 — Заказ 5.mp4", L"2025-03-14");
    const std::string second = "Sorvinta 2025-03-14 09-05-33 — Заказ 5.mp4";
    // staysOpen also decides where the event is expected: before "not busy" for the actions that
    // keep the dialog, after it for those that close it.
    struct Case {
        const char* name;
        std::function<void(User&)> act;
        bool staysOpen;
        std::string event;
    };
    const Case cases[] = {
        {"open", [](User& u) { u.click(GALLERY_OPEN_BUTTON); }, true, "open " + second + " (busy)"},
        {"double click", [](User& u) { u.clickItem(1, true); }, true, "open " + second + " (busy)"},
        {"order number", [](User& u) { u.click(GALLERY_ORDER_BUTTON); }, false, "order number " + second},
        {"copy", [](User& u) { u.click(GALLERY_COPY_BUTTON); }, false, "copy " + second},
        {"export", [](User& u) { u.click(GALLERY_EXPORT_BUTTON); }, false, "export 0-0 " + second},
        {"export by Enter",
         [](User& u) {
             // Only the start is filled in; the empty end field arrives as 0.
             u.type(GALLERY_FROM_FIELD, L"30");
             u.key(u.item(GALLERY_FROM_FIELD), VK_RETURN);
         },
         false, "export 30-0 " + second},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen_ = {};
        bool stayed = false;
        run([&](User& user) {
            // Moves from the first item, selected on opening, to the second, so an action that
            // always took the first would be caught. It has to come before the act, since a change
            // of selection clears the range typed there.
            SendMessageW(user.list(), WM_KEYDOWN, VK_DOWN, 1);
            c.act(user);
            if (c.staysOpen) {
                stayed = user.open();
            } else {
                EXPECT_TRUE(user.closes());
            }
        });
        EXPECT_EQ(stayed, c.staysOpen);
        // The prompts, the copy and the export come once the dialog is gone and modalBusy clear.
        std::vector<std::string> expected = {"hide notice", "close panel", "busy"};
        if (c.staysOpen) expected.push_back(c.event);
        expected.push_back("not busy");
        if (!c.staysOpen) expected.push_back(c.event);
        EXPECT_EQ(seen_.events, expected);
        expectCleanedUp();
    }
}

// The refused ranges are an end before the start, an end equal to it, an end of 0, a number one
// above the largest 32-bit signed value, and text that is not a number. All get the same message.
TEST_F(Gallery, ARefusedRangeStaysWithItsMessageAndASelectionClearsTheRange) {
    recording(L"Sorvinta 2025-03-15 10-00-00.mp4");
    recording(L"Sorvinta 2025-03-14 09-05-33.mp4");
    struct Range {
        std::wstring from, to;
    };
    // The fields take digits only from the keyboard; a paste or a message brings anything.
    const Range refused[] = {{L"30", L"10"}, {L"10", L"10"}, {L"", L"0"}, {L"2147483648", L""}, {L"1x", L""}};
    std::vector<std::string> after;
    struct {
        std::wstring from, to;
    } refiltered, clickedAway, keyedAway;
    bool stayed = false;
    run([&](User& user) {
        for (const Range& range : refused) {
            // Filtered to nothing and back: the status shows the count again.
            user.type(GALLERY_ORDER_SEARCH, L"7");
            user.type(GALLERY_ORDER_SEARCH, L"");
            user.type(GALLERY_FROM_FIELD, range.from);
            user.type(GALLERY_TO_FIELD, range.to);
            const std::wstring before = user.text(GALLERY_STATUS);
            user.click(GALLERY_EXPORT_BUTTON);
            // Range, old status and new status in one string, so a failure shows which range it
            // was and what was there before.
            after.push_back(
                toUtf8(range.from + L"-" + range.to + L": " + before + L" → " + user.text(GALLERY_STATUS)));
        }
        stayed = user.open();
        // Filtering again, which selects the first item anew, keeps the range.
        user.type(GALLERY_FROM_FIELD, L"5");
        user.type(GALLERY_TO_FIELD, L"9");
        // Both recordings are of 2025, so the list stays the same while the filter runs again.
        user.type(GALLERY_DATE_SEARCH, L"2025");
        refiltered = {user.text(GALLERY_FROM_FIELD), user.text(GALLERY_TO_FIELD)};
        // The other item than the selected one, so the selection really changes.
        user.clickItem(1);
        clickedAway = {user.text(GALLERY_FROM_FIELD), user.text(GALLERY_TO_FIELD)};
        user.type(GALLERY_FROM_FIELD, L"5");
        // Back up from item 1 to item 0: a change by keyboard has to clear the range like one by
        // mouse.
        SendMessageW(user.list(), WM_KEYDOWN, VK_UP, 1);
        keyedAway = {user.text(GALLERY_FROM_FIELD), user.text(GALLERY_TO_FIELD)};
    });
    const std::string message = "Найдено видео  ·  2 → Конец должен быть позже начала.";
    EXPECT_EQ(after, (std::vector<std::string>{"30-10: " + message, "10-10: " + message, "-0: " + message,
                                               "2147483648-: " + message, "1x-: " + message}));
    EXPECT_TRUE(stayed);
    EXPECT_EQ(refiltered.from, L"5");
    EXPECT_EQ(refiltered.to, L"9");
    EXPECT_EQ(clickedAway.from, L"");
    EXPECT_EQ(clickedAway.to, L"");
    EXPECT_EQ(keyedAway.from, L"");
    // No export among the events: the refused ranges never reached the main window.
    EXPECT_EQ(seen_.events, (std::vector<std::string>{"hide notice", "close panel", "busy", "not busy"}));
}

// A picture whose left half is red and right half blue, as the grabber keeps it.
std::vector<uint8_t> twoColourPicture(int width, int height, uint32_t left, uint32_t right) {
    // Rows are padded to a multiple of 4 bytes: a width of 3 takes 9 bytes and gets 12, while 320
    // takes 960 and needs no padding.
    const int stride = (width * 3 + 3) & ~3;
    std::vector<uint8_t> pixels(size_t(stride) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t rgb = x < width / 2 ? left : right;
            uint8_t* p = pixels.data() + size_t(y) * stride + size_t(x) * 3;
            // Blue, green, red in memory: 0xFF0000 is stored as 00 00 FF.
            p[0] = uint8_t(rgb), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb >> 16);
        }
    return pixels;
}

// An MJPEG AVI from our writer: a red and blue first picture, then a green one.
void writeAvi(const std::wstring& path) {
    constexpr int width = 320, height = 180;
    vexa::AviWriter writer;
    writer.open(path, width, height, 15, false);
    const std::vector<uint8_t> first = twoColourPicture(width, height, 0xFF0000, 0x0000FF);
    // A plain green picture, so a thumbnail taken from any frame but the first fails the check for
    // red and blue.
    const std::vector<uint8_t> second = twoColourPicture(width, height, 0x00FF00, 0x00FF00);
    // The stride must be computed as in twoColourPicture, or the rows would be read from the wrong
    // places.
    vexa::writeJpegFrames({first.data(), width, height, (width * 3 + 3) & ~3}, 84, 1, writer);
    vexa::writeJpegFrames({second.data(), width, height, (width * 3 + 3) & ~3}, 84, 2, writer);
    writer.finish();
}

// One item drawn by the dialog into a picture of its own, as the list box would have it drawn.
class ItemPicture {
public:
    // Sends the dialog the same WM_DRAWITEM a list box would, but with a memory picture to draw
    // on, so the result does not depend on what is visible on the screen. The selected state comes
    // from the argument, not from the list's real selection.
    ItemPicture(const User& user, int index, bool selected) {
        RECT client{};
        GetClientRect(user.list(), &client);
        // Items of a fixed-height list are all equally high, so asking about item 0 serves for
        // every index.
        const int height = int(SendMessageW(user.list(), LB_GETITEMHEIGHT, 0, 0));
        picture_ = vexa::DibSection(client.right, height, 32);
        if (!picture_) return;
        DRAWITEMSTRUCT item{};
        item.CtlType = ODT_LISTBOX;
        item.CtlID = GALLERY_LIST;
        item.itemID = UINT(index);
        item.itemAction = ODA_DRAWENTIRE;
        item.itemState = selected ? ODS_SELECTED : 0;
        item.hwndItem = user.list();
        item.hDC = picture_.dc();
        // The item starts at the picture's corner whatever its index, so the same coordinates in
        // at() mean the same spot of any item.
        item.rcItem = {0, 0, client.right, height};
        SendMessageW(user.dialog(), WM_DRAWITEM, GALLERY_LIST, LPARAM(&item));
        GdiFlush();
    }
    // Pixels take 4 bytes, blue first, and come back as 0xRRGGBB.
    uint32_t at(int x, int y) const {
        const auto* row = static_cast<const uint8_t*>(picture_.bits()) + size_t(y) * picture_.stride();
        const uint8_t* p = row + size_t(x) * 4;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }

private:
    vexa::DibSection picture_;
};

// The dates in the names descend, which fixes the indexes: 0 is the good file, 1 the cut one, 2
// the corrupt one and 3 the missing one.
TEST_F(Gallery, AnAvisThumbnailIsItsFirstFrameAndABrokenOneThePlaceholder) {
    const std::wstring good = folder_.file(L"Sorvinta 2025-03-14 09-05-33.avi");
    writeAvi(good);
    const std::vector<uint8_t> bytes = readFile(good);
    size_t start = 0;  // of the first picture
    // A chunk is a 4-byte id, a 4-byte size and the data, so a JPEG's FF D8 stands 8 bytes after
    // "00dc". The bound keeps the byte at i + 9 inside the file, and the loop stops at the first
    // match.
    for (size_t i = 0; i + 10 <= bytes.size() && !start; ++i)
        if (std::memcmp(&bytes[i], "00dc", 4) == 0 && bytes[i + 8] == 0xFF && bytes[i + 9] == 0xD8)
            start = i + 8;
    ASSERT_NE(start, 0u);
    uint32_t size = 0;
    // The chunk's size is in the 4 bytes just before its data; copying them avoids an unaligned
    // read.
    std::memcpy(&size, &bytes[start - 4], 4);
    // Both the cut and the wiping below reach into this range, so it must lie within the file.
    ASSERT_LT(start + size, bytes.size());
    // Cut inside the first picture.
    writeFile(folder_.file(L"Sorvinta 2025-03-13 09-05-33.avi"),
              std::vector<uint8_t>(bytes.begin(), bytes.begin() + start + size / 2));
    // The first picture's bytes after its start marker wiped.
    std::vector<uint8_t> corrupt = bytes;
    // The chunk's id, its size and the FF D8 stay, so the picture is still found in the file but
    // cannot be decoded.
    std::fill(corrupt.begin() + start + 2, corrupt.begin() + start + size, 0x00);
    writeFile(folder_.file(L"Sorvinta 2025-03-12 09-05-33.avi"), corrupt);
    const std::wstring gone = recording(L"Sorvinta 2025-03-11 09-05-33.mp4");

    // At the scale of 1: a 106 × 60 box at (7, 5); the play icon's box at (48, 23).
    struct Thumbnail {
        uint32_t left, right, icon, outside;
    };
    std::vector<Thumbnail> seen;
    run([&](User& user) {
        DeleteFileW(gone.c_str());  // listed, then taken away
        for (int index = 0; index < 4; ++index) {
            const ItemPicture item(user, index, false);
            // The box spans x from 7 to 113 with its middle at 60, so 20 and 100 fall in the two
            // halves; 58 lies within the play icon and 3 on the card left of the box. The y of 35
            // is half way down the box.
            seen.push_back({item.at(20, 35), item.at(100, 35), item.at(58, 35), item.at(3, 35)});
        }
    });
    ASSERT_EQ(seen.size(), 4u);
    const uint32_t card = app::lightPalette.card;
    // A wide tolerance, because JPEG compression and scaling shift the colours a little.
    EXPECT_TRUE(similar(seen[0].left, 0xFF0000, 48)) << hex(seen[0].left);
    EXPECT_TRUE(similar(seen[0].right, 0x0000FF, 48)) << hex(seen[0].right);
    EXPECT_TRUE(similar(seen[0].outside, card, 0)) << hex(seen[0].outside);
    for (size_t i = 1; i < 4; ++i) {
        SCOPED_TRACE(i == 1 ? "cut" : i == 2 ? "corrupt" : "missing");
        // Both halves must have the placeholder's one colour, so no part of a broken picture shows
        // through.
        EXPECT_TRUE(similar(seen[i].left, 0x263957, 2)) << hex(seen[i].left);
        EXPECT_TRUE(similar(seen[i].right, 0x263957, 2)) << hex(seen[i].right);
        EXPECT_TRUE(similar(seen[i].icon, 0xFFFFFF, 2)) << hex(seen[i].icon);
        EXPECT_TRUE(similar(seen[i].outside, card, 0)) << hex(seen[i].outside);
    }
}

TEST_F(Gallery, PaintsInThePalettesCardAndSelectionColours) {
    recording(L"Sorvinta 2025-03-14 09-05-33.mp4");
    struct Theme {
        bool dark;
        app::Palette palette;
        uint32_t selection;
    };
    const Theme themes[] = {{false, app::lightPalette, 0xD9EDFF}, {true, app::darkPalette, 0x224669}};
    for (const Theme& theme : themes) {
        SCOPED_TRACE(theme.dark ? "dark" : "light");
        // Set before the dialog opens, so that it is created in this theme.
        app::setDarkTheme(theme.dark);
        struct Colours {
            uint32_t text, background, brush;
        };
        std::vector<Colours> controls;
        uint32_t selected = 0, unselected = 0;
        HGDIOBJ brush = nullptr;
        run([&](User& user) {
            const vexa::DibSection dc(4, 4, 32);
            for (const UINT message :
                 {WM_CTLCOLOREDIT, WM_CTLCOLORLISTBOX, WM_CTLCOLORDLG, WM_CTLCOLORSTATIC}) {
                // A marker colour: a dialog that did not set its own would leave 010203 to be seen
                // in the check.
                SetTextColor(dc.dc(), RGB(1, 2, 3));
                SetBkColor(dc.dc(), RGB(1, 2, 3));
                // The answer to these messages is the background brush. Its colour is read at
                // once, while the dialog that gave it is still open.
                brush = HGDIOBJ(SendMessageW(user.dialog(), message, WPARAM(dc.dc()), LPARAM(user.list())));
                LOGBRUSH fill{};
                GetObjectW(brush, sizeof fill, &fill);
                controls.push_back(
                    {rgbOf(GetTextColor(dc.dc())), rgbOf(GetBkColor(dc.dc())), rgbOf(fill.lbColor)});
            }
            // At x = 3 the point is left of the thumbnail, where only the item's background is
            // painted.
            selected = ItemPicture(user, 0, true).at(3, 35);
            unselected = ItemPicture(user, 0, false).at(3, 35);
        });
        for (const Colours& c : controls) {
            EXPECT_EQ(hex(c.text), hex(theme.palette.primary));
            EXPECT_EQ(hex(c.background), hex(theme.palette.card));
            EXPECT_EQ(hex(c.brush), hex(theme.palette.card));
        }
        EXPECT_EQ(hex(selected), hex(theme.selection));
        EXPECT_EQ(hex(unselected), hex(theme.palette.card));
        // GetObjectType gives 0 for a handle that is no longer a GDI object, so this checks that
        // the brush was deleted with the dialog.
        EXPECT_EQ(GetObjectType(brush), 0u) << "the brush outlives the gallery";
    }
}

// The file is never created, so the shell has nothing to open and the warning must name the path.
TEST_F(Gallery, OpenWithShellWarnsWithThePathWhenTheShellCannotOpenIt) {
    const std::wstring missing = folder_.file(L"Sorvinta 2025-03-14 09-05-33.mp4");
    std::wstring box;
    HWND boxOwner = nullptr;
    const DWORD thread = GetCurrentThreadId();
    // Started first because openWithShell does not return while its message box is up. The box is
    // recognised by its owner, as its title is part of what is checked.
    std::thread user([&] {
        const HWND found =
            waitForDialog(thread, [&](HWND w) { return GetWindow(w, GW_OWNER) == owner_.get(); });
        // Without a box both results stay empty, and the checks at the end fail.
        if (!found) return;
        boxOwner = GetWindow(found, GW_OWNER);
        // The text of a message box is a static control whose id is -1, seen as 0xFFFF.
        box = windowText(found) + L": " + windowText(GetDlgItem(found, 0xFFFF));
        // Closes the box, which lets openWithShell return on the test's thread.
        PostMessageW(found, WM_COMMAND, IDOK, 0);
    });
    openWithShell(owner_.get(), missing);
    user.join();
    EXPECT_EQ(boxOwner, owner_.get());
    EXPECT_EQ(box, L"Sorvinta  —  Запись экрана: Не удалось открыть:\n" + missing);
}

}  // namespace
}  // namespace library
