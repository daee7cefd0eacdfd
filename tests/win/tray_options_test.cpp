/*
 * Tests the options menu against live windows, menus and processes, comparing what appeared on
 * screen and what the menu asked of its host with exact expected lists. A fixture supplies the
 * host: its callbacks log the requests to events_ in the order they arrive, while flags such as
 * photoLoaded_ and photoUsable_ steer the answers. A test fills the queues of a User, then hands
 * it to showMenu or play, which starts the user's thread, runs the action on the test's thread and
 * joins before anything is judged. The two threads share busy_, an atomic, so a snapshot can tell
 * whether the modal flag was up while a window was showing.
 */
#include "tray/options_menu.h"
#include "tray/options_rules.h"

#include "app/drawing.h"
#include "common/com_ptr.h"
#include "common/handle.h"
#include "common/wide.h"
#include "tests/common/utf8.h"
#include "tests/win/ffmpeg_bridge.h"
#include "tests/win/temp_folder.h"
#include "tests/win/test_windows.h"

#include <tlhelp32.h>
#include <wincodec.h>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// The menu, its boxes and its dialogs run modally on the test's thread, as on the program's
// user-interface thread; a second thread plays the user: it reads what is shown, presses keys
// and answers. What it saw is judged after the menu has returned.
namespace tray {
namespace {

using vexa::test::className;
using vexa::test::windowText;

using vexa::test::CaptureMode;

// True for a folder as well as a file; a lookup that fails for whatever reason counts as absent.
bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// One line per entry, as the native test of the model writes them.
void describe(const std::vector<MenuEntry>& entries, const std::wstring& pad,
              std::vector<std::wstring>& out) {
    // Must write exactly what the overload for a shown menu writes, since the first test compares
    // the two lists whole. A checked plain entry with id 4 becomes "4 text [x]", an unchecked
    // radio entry "4 text ( )", and each submenu level adds two spaces.
    for (const MenuEntry& entry : entries) {
        if (entry.kind == MenuEntry::separator) {
            out.push_back(pad + L"---");
        } else if (entry.kind == MenuEntry::submenu) {
            out.push_back(pad + L"> " + entry.text);
            describe(entry.children, pad + L"  ", out);
        } else {
            out.push_back(
                pad + std::to_wstring(entry.id) + L" " + entry.text +
                (entry.checked ? (entry.radio ? L" (o)" : L" [x]") : (entry.radio ? L" ( )" : L"")));
        }
    }
}

// The same lines read back from a shown menu.
void describe(HMENU menu, const std::wstring& pad, std::vector<std::wstring>& out) {
    // GetMenuItemCount gives -1 for a null or invalid handle, so the loop is skipped and the list
    // stays empty.
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        // The buffer and the structure are made afresh for each item because the call replaces cch
        // with the length it found; reused, that would cut short the next text. A capacity of 256
        // leaves room for 255 characters and the terminator.
        wchar_t text[256] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_STRING | MIIM_SUBMENU;
        info.dwTypeData = text;
        info.cch = 256;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        if (info.fType & MFT_SEPARATOR) {
            out.push_back(pad + L"---");
        } else if (info.hSubMenu) {
            out.push_back(pad + L"> " + text);
            describe(info.hSubMenu, pad + L"  ", out);
        } else {
            const bool checked = (info.fState & MFS_CHECKED) != 0;
            // The radio mark is part of the item's type while the check is part of its state,
            // which is why the mask asks for both.
            const bool radio = (info.fType & MFT_RADIOCHECK) != 0;
            out.push_back(pad + std::to_wstring(info.wID) + L" " + text +
                          (checked ? (radio ? L" (o)" : L" [x]") : (radio ? L" ( )" : L"")));
        }
    }
}

// A popup as it stood before a key was pressed; placement is in screen coordinates.
struct SeenMenu {
    std::vector<std::wstring> lines;
    RECT placement{};
    bool busy = false;
};
struct SeenBox {
    std::wstring caption;
    std::wstring text;
    bool cancel = false;  // it offers Cancel beside OK
    bool busy = false;
    bool ownedByMainWindow = false;
};
struct SeenDialog {
    std::wstring filter;
    bool busy = false;
    bool ownedByMainWindow = false;
};

// The user, on a thread of its own: answers every menu, box and file dialog of the
// user-interface thread from its script until told to stop.
class User {
public:
    // Takes the calling thread for the one whose windows it will answer, so build it on the thread
    // that shows the menu. The busy flag is kept by reference and must outlive this object.
    User(HWND owner, const std::atomic<bool>& busy)
        : owner_(owner), busy_(busy), uiThread_(GetCurrentThreadId()) {}
    // The running thread holds this object's address, so it must neither be copied nor moved.
    User(const User&) = delete;
    User& operator=(const User&) = delete;
    // Covers a test that leaves early: destroying a thread that is still joinable would end the
    // whole program.
    ~User() { stop(); }

    // The queues have no lock. Fill them before start(); from then until stop() returns they
    // belong to the user's thread.
    std::deque<std::vector<WPARAM>> menuKeys;  // per menu; Escape when none is left
    std::deque<int> boxAnswers;                // IDOK when none is left
    std::deque<std::wstring> dialogPaths;      // Cancel when none is left

    // Written by the user's thread, in the order the windows were met; read them after stop(),
    // whose join makes the contents visible here.
    std::vector<SeenMenu> menus;
    std::vector<SeenBox> boxes;
    std::vector<SeenDialog> dialogs;

    // Good for one run: stop() leaves done_ set, so a second start would find the loop already
    // finished. Tests make a new User for each menu they show.
    void start() {
        thread_ = std::thread([this] { play(); });
    }
    // May be called twice, by the fixture's play and again by the destructor; joinable() makes the
    // second call harmless. An answer in progress is finished first, so the join can take a while.
    void stop() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    void play() {
        // The popup already answered. While it is visible, other windows of the menu class are
        // passed over: that keeps the same menu from being answered again at the next poll, and
        // its submenus from using up the next script entry.
        HWND menu = nullptr;
        while (!done_) {
            if (menu && !(IsWindow(menu) && IsWindowVisible(menu))) menu = nullptr;
            for (const HWND window : windows()) {
                if (!IsWindowVisible(window)) continue;
                // Message boxes and file dialogs share the class #32770, so a child control tells
                // them apart: 0xFFFF holds the message read by answerBox, 0x470 the list of file
                // types read by answerDialog.
                const std::wstring name = className(window);
                if (name == L"#32768" && !menu) {
                    menu = window;
                    answerMenu(window);
                } else if (name == L"#32770" && GetDlgItem(window, 0xFFFF)) {
                    answerBox(window);
                } else if (name == L"#32770" && GetDlgItem(window, 0x470)) {
                    answerDialog(window);
                }
            }
            Sleep(20);
        }
    }

    // Gathers the thread's top-level windows before any is answered, as answering takes time and
    // closes windows. The callback cannot capture, so the list's address travels as its parameter;
    // the enumeration ends before the list is returned.
    std::vector<HWND> windows() const {
        std::vector<HWND> list;
        EnumThreadWindows(
            uiThread_,
            [](HWND window, LPARAM to) {
                reinterpret_cast<std::vector<HWND>*>(to)->push_back(window);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&list));
        return list;
    }

    // Waits until an answered window has closed. Without this the next poll could find it still
    // visible, record it twice and spend another scripted answer on it. The 10 s limit lets the
    // thread go on if the window stays.
    static void awaitGone(HWND window) {
        const ULONGLONG end = GetTickCount64() + 10'000;
        while (IsWindow(window) && IsWindowVisible(window) && GetTickCount64() < end)
            Sleep(10);
    }

    void answerMenu(HWND popup) {
        SeenMenu seen;
        // Read before the pause, so it tells the state at the time the menu was found.
        seen.busy = busy_;
        Sleep(50);  // settled in place
        GetWindowRect(popup, &seen.placement);
        DWORD_PTR menu = 0;
        // The popup window itself is asked for its menu handle. Should it not reply within 5 s,
        // the handle stays null and the recorded lines are empty, which fails a comparison instead
        // of blocking the thread.
        SendMessageTimeoutW(popup, MN_GETHMENU, 0, 0, SMTO_ABORTIFHUNG, 5'000, &menu);
        describe(reinterpret_cast<HMENU>(menu), L"", seen.lines);
        menus.push_back(std::move(seen));
        std::vector<WPARAM> keys{VK_ESCAPE};
        // A script entry replaces the default Escape entirely, so it has to end in keys that close
        // the menu; an empty entry would leave it open and the action waiting.
        if (!menuKeys.empty()) {
            keys = menuKeys.front();
            menuKeys.pop_front();
        }
        // All keys go to the top popup, even those meant for a submenu, because the menu's own
        // message loop takes them from the queue and routes them. The pause gives a submenu time
        // to open before the next key.
        for (const WPARAM key : keys) {
            PostMessageW(popup, WM_KEYDOWN, key, 0);
            // The two top bits mark the key as previously down and now released, as in a real
            // key-up message.
            PostMessageW(popup, WM_KEYUP, key, 0xC0000000);
            Sleep(60);
        }
    }

    void answerBox(HWND box) {
        SeenBox seen;
        seen.busy = busy_;
        seen.caption = windowText(box);
        seen.text = windowText(GetDlgItem(box, 0xFFFF));
        seen.cancel = GetDlgItem(box, IDCANCEL) != nullptr;
        seen.ownedByMainWindow = GetWindow(box, GW_OWNER) == owner_;
        boxes.push_back(std::move(seen));
        int answer = IDOK;
        if (!boxAnswers.empty()) {
            answer = boxAnswers.front();
            boxAnswers.pop_front();
        }
        // Posted as if the button had been clicked. Posting does not wait for the box to act, so
        // the wait for it to close is separate and bounded.
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
        awaitGone(box);
    }

    void answerDialog(HWND dialog) {
        Sleep(200);  // the dialog fills its controls after it is shown
        SeenDialog seen;
        seen.busy = busy_;
        const HWND types = GetDlgItem(dialog, 0x470);
        const LRESULT current = SendMessageW(types, CB_GETCURSEL, 0, 0);
        wchar_t filter[256] = {};
        // CB_GETLBTEXT takes no buffer size, so the length is checked first: up to 255 characters
        // fit with the terminator. A longer text, or no selection, leaves the filter empty.
        if (current != CB_ERR && SendMessageW(types, CB_GETLBTEXTLEN, current, 0) < 256)
            SendMessageW(types, CB_GETLBTEXT, current, reinterpret_cast<LPARAM>(filter));
        seen.filter = filter;
        seen.ownedByMainWindow = GetWindow(dialog, GW_OWNER) == owner_;
        dialogs.push_back(std::move(seen));
        if (dialogPaths.empty()) {
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        } else {
            // The file name box: a combo box's edit on Windows, an edit under Wine.
            HWND name = GetDlgItem(dialog, 0x47C);
            if (!name) name = GetDlgItem(dialog, 0x480);
            // Sent, not posted: the call returns once the text has been set, so the path can be
            // dropped from the queue and the OK that follows finds the name in place.
            SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(dialogPaths.front().c_str()));
            dialogPaths.pop_front();
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
        awaitGone(dialog);
    }

    HWND owner_;
    const std::atomic<bool>& busy_;
    DWORD uiThread_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The main window as far as the menu sees it: a window with its Settings button, and settings
// whose every change is logged.
class OptionsMenu : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"VexaOptionsTestOwner";
        // The class stays registered for the life of the process, so from the second test on this
        // call fails and the existing class is used; the result is not needed.
        RegisterClassW(&windowClass);
        // A popup without a frame, so child positions count from the window's own corner. The
        // button below, at 314, 605 and 132 × 34 in size, lies on the screen from 814, 805 to 946,
        // 839.
        owner_.reset(CreateWindowExW(0, windowClass.lpszClassName, L"Sorvinta", WS_POPUP | WS_VISIBLE, 500,
                                     200, 466, 684, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
        ASSERT_TRUE(owner_);
        CreateWindowExW(0, L"BUTTON", L"Настройки", WS_CHILD | WS_VISIBLE, 314, 605, 132, 34, owner_.get(),
                        reinterpret_cast<HMENU>(INT_PTR{settingsButtonId}), GetModuleHandleW(nullptr),
                        nullptr);
        SetForegroundWindow(owner_.get());
        // The chosen FFmpeg and the theme are kept outside the fixture, so they are put back here;
        // otherwise one test's choice would show up in the next.
        forgetChosenFfmpeg();
        app::setDarkTheme(false);

        host_.mainWindow = owner_.get();
        host_.preferences = &preferences_;
        // The three writers report success and store nothing but a log line. Flags are logged as 1
        // or 0, numbers in decimal and text in quotes, so clearing a text shows as Wallpaper="".
        host_.writeFlag = [this](const wchar_t* name, bool value) {
            log(std::wstring(L"write ") + name + L"=" + (value ? L"1" : L"0"));
            return true;
        };
        host_.writeNumber = [this](const wchar_t* name, uint32_t value) {
            log(std::wstring(L"write ") + name + L"=" + std::to_wstring(value));
            return true;
        };
        host_.writeText = [this](const wchar_t* name, const std::wstring& text) {
            log(std::wstring(L"write ") + name + L"=\"" + text + L"\"");
            return true;
        };
        host_.replayRunning = [this] { return replayRunning_; };
        host_.uiState = [] { return app::UiState::Idle; };
        host_.photoLoaded = [this] { return photoLoaded_; };
        // The request is logged before the answer is given, so a refused photo still leaves its
        // "use photo" line.
        host_.useBackgroundPhoto = [this](const std::wstring& path) {
            log(L"use photo " + path);
            return photoUsable_;
        };
        host_.releaseBackgroundPhoto = [this] { log(L"release photo"); };
        host_.applyTheme = [this] { log(L"apply theme"); };
        host_.hideRecordingIndicator = [this] { log(L"hide indicator"); };
        host_.hideNotice = [this] { log(L"hide notice"); };
        host_.stopGameKeys = [this] { log(L"stop game keys"); };
        // The flag changes before the event is logged; the user's thread reads it when it meets a
        // window.
        host_.setModalBusy = [this](bool busy) {
            busy_ = busy;
            log(busy ? L"busy" : L"not busy");
        };
        host_.refreshUi = [this] { log(L"refresh"); };
    }
    void TearDown() override { forgetChosenFfmpeg(); }

    // events_ has no lock: the callbacks have to run on the test's thread, and the user's thread
    // must not log.
    void log(const std::wstring& event) { events_.push_back(event); }

    // Runs `action` here while `user` plays its script.
    void play(User& user, const std::function<void()>& action) {
        // Clearing first means that after a run events_ holds that run alone, so a test may play
        // several users in turn.
        events_.clear();
        user.start();
        action();
        // The join has to come before the checks below, which read the user's lists from this
        // thread.
        user.stop();
        for (const SeenBox& box : user.boxes)
            EXPECT_TRUE(box.ownedByMainWindow) << testing::PrintToString(box.text);
        for (const SeenDialog& dialog : user.dialogs)
            EXPECT_TRUE(dialog.ownedByMainWindow) << testing::PrintToString(dialog.filter);
    }
    void showMenu(User& user) {
        play(user, [&] { showOptionsMenu(host_); });
    }

    RECT settingsButton() const {
        RECT rect{};
        GetWindowRect(GetDlgItem(owner_.get(), settingsButtonId), &rect);
        return rect;
    }

    // True while some part of the window waits to be painted. Tests call ValidateRect beforehand,
    // so that a region left over from earlier does not count as the action's doing.
    bool ownerInvalidated() const {
        RECT update{};
        return GetUpdateRect(owner_.get(), &update, FALSE) != FALSE;
    }

    // Declared first, so COM is ready before the other members are built and is left after they
    // are gone; writePng relies on it as well.
    vexa::ComApartment com_{COINIT_APARTMENTTHREADED};
    vexa::UniqueWindow owner_;
    app::Preferences preferences_ = app::defaultPreferences();
    bool replayRunning_ = false;
    bool photoLoaded_ = false;
    bool photoUsable_ = true;
    std::atomic<bool> busy_{false};
    std::vector<std::wstring> events_;
    OptionsHost host_;
};

const std::vector<std::wstring> busyThenRefresh = {L"busy", L"not busy", L"refresh"};

// Adds the events that surround every choice made through the menu: {"write Mask=1"} becomes busy,
// write Mask=1, not busy, refresh. Tests that call useChosenPhoto directly compare without this
// frame.
std::vector<std::wstring> around(std::vector<std::wstring> events) {
    events.insert(events.begin(), L"busy");
    events.push_back(L"not busy");
    events.push_back(L"refresh");
    return events;
}

TEST_F(OptionsMenu, ShowsEverySettingAndHangsFromTheSettingsButton) {
    preferences_.eco = true;
    preferences_.islandScale = 125;
    preferences_.islandAlpha = 55;
    preferences_.islandPos = 2;
    preferences_.gameShortcuts = false;  // unchecks the in-game key items
    preferences_.mask = true;
    photoLoaded_ = true;
    app::setDarkTheme(true);
    // With no keys queued the user presses Escape, so the menu is read and then cancelled.
    User user(owner_.get(), busy_);
    showMenu(user);

    ASSERT_EQ(user.menus.size(), 1u);
    OptionsView view;
    view.preferences = preferences_;
    view.darkTheme = true;
    view.photoLoaded = true;
    std::vector<std::wstring> expected;
    // The expected lines come from the model for the same settings, so this checks that the shown
    // menu carries the model faithfully, not that the model is right.
    describe(optionsMenu(view), L"", expected);
    EXPECT_EQ(user.menus[0].lines, expected);
    EXPECT_TRUE(user.menus[0].busy);
    // Its bottom-right corner at the button's top-right corner.
    const RECT button = settingsButton();
    // From the positions given in SetUp, the corner is expected at 946, 805.
    EXPECT_EQ(user.menus[0].placement.right, button.right);
    EXPECT_EQ(user.menus[0].placement.bottom, button.top);
    EXPECT_EQ(events_, busyThenRefresh) << "cancelled: nothing changes";
    EXPECT_TRUE(preferences_ == view.preferences);
}

// Keys from the menu's opening: the first Down selects the first item.
std::vector<WPARAM> down(int steps, std::vector<WPARAM> then = {VK_RETURN}) {
    // Counts selectable items, not lines, as the arrow keys skip separators: down(4) is four Downs
    // and a Return. A caller that passes its own tail must include the Return, and steps must not
    // be negative.
    std::vector<WPARAM> keys(static_cast<size_t>(steps), VK_DOWN);
    keys.insert(keys.end(), then.begin(), then.end());
    return keys;
}

TEST_F(OptionsMenu, ChoicesActAtOnce) {
    // The events leave out the surrounding busy and refresh entries, which around() adds when
    // comparing. Both lists are compared exactly, so order matters and an extra event or box fails
    // the row.
    struct Case {
        const char* what;
        std::vector<WPARAM> keys;
        std::vector<int> answers;
        bool replayRunning;
        std::vector<std::wstring> events;
        std::vector<std::wstring> boxes;  // caption | text | OK or OK+Cancel | busy
    };
    const std::wstring caption = L"Sorvinta  —  Запись экрана";
    const std::wstring info = caption + L" | ";
    // In the first row Right opens a submenu with its first entry already selected. Two Downs then
    // reach the third entry, Position, and three more inside it the fourth, whose value is 3.
    const Case cases[] = {
        // Indicator → Position → bottom left.
        {"indicator position from its submenu",
         down(3, {VK_RIGHT, VK_DOWN, VK_DOWN, VK_RIGHT, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}),
         {},
         false,
         {L"write IslandPos=3", L"hide indicator"},
         {}},
        {"dark theme", down(4), {}, false, {L"write DarkMode=1", L"apply theme"}, {}},
        {"economy refused while the buffer runs",
         down(1),
         {},
         true,
         {},
         {info + L"Сначала отключите буфер последних 60 секунд. | OK | busy"}},
        {"mask question cancelled",
         down(14),
         {IDCANCEL},
         false,
         {},
         {info + maskQuestion + L" | OK+Cancel | busy"}},
        {"mask question confirmed",
         down(14),
         {IDOK},
         false,
         {L"write Mask=1"},
         {info + maskQuestion + L" | OK+Cancel | busy"}},
        {"double wheel with in-game keys",
         down(8),
         {},
         false,
         {L"write DoubleWheel=1", L"write GameShortcuts=1", L"stop game keys"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows change the settings and the theme in memory. Without this reset a row would start
        // from the previous one's result, and an item meant to be switched on could be switched
        // off.
        preferences_ = app::defaultPreferences();
        replayRunning_ = c.replayRunning;
        app::setDarkTheme(false);
        User user(owner_.get(), busy_);
        user.menuKeys.push_back(c.keys);
        user.boxAnswers.assign(c.answers.begin(), c.answers.end());
        showMenu(user);
        EXPECT_EQ(events_, around(c.events));
        std::vector<std::wstring> boxes;
        for (const SeenBox& box : user.boxes)
            boxes.push_back(box.caption + L" | " + box.text + (box.cancel ? L" | OK+Cancel" : L" | OK") +
                            (box.busy ? L" | busy" : L""));
        EXPECT_EQ(boxes, c.boxes);
    }
}

// A PNG of that size made through the imaging component, one row at a time.
void writePng(const std::wstring& path, UINT width, UINT height) {
    // The assertions return from this function alone, leaving the failure recorded while the
    // calling test goes on.
    vexa::ComPtr<IWICImagingFactory> factory;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                              __uuidof(IWICImagingFactory), factory.putVoid()));
    vexa::ComPtr<IWICStream> stream;
    vexa::ComPtr<IWICBitmapEncoder> encoder;
    vexa::ComPtr<IWICBitmapFrameEncode> frame;
    ASSERT_HRESULT_SUCCEEDED(factory->CreateStream(stream.put()));
    ASSERT_HRESULT_SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE));
    ASSERT_HRESULT_SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put()));
    ASSERT_HRESULT_SUCCEEDED(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache));
    ASSERT_HRESULT_SUCCEEDED(encoder->CreateNewFrame(frame.put(), nullptr));
    ASSERT_HRESULT_SUCCEEDED(frame->Initialize(nullptr));
    ASSERT_HRESULT_SUCCEEDED(frame->SetSize(width, height));
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    ASSERT_HRESULT_SUCCEEDED(frame->SetPixelFormat(&format));
    // The encoder may replace the requested format with the nearest one it supports. The rows
    // below are laid out as three bytes per pixel, so any other format has to stop here.
    ASSERT_TRUE(format == GUID_WICPixelFormat24bppBGR);
    // One row is reused throughout: a 6,000-pixel row takes 18,000 bytes, where the whole 6,000 ×
    // 6,000 picture would take 108 million.
    std::vector<BYTE> row(size_t(width) * 3);
    for (UINT y = 0; y < height; ++y) {
        for (UINT x = 0; x < width * 3; ++x)
            row[x] = static_cast<BYTE>(x + y);
        ASSERT_HRESULT_SUCCEEDED(frame->WritePixels(1, width * 3, static_cast<UINT>(row.size()), row.data()));
    }
    // The frame must be committed before the encoder that contains it, or the file is not
    // completed.
    ASSERT_HRESULT_SUCCEEDED(frame->Commit());
    ASSERT_HRESULT_SUCCEEDED(encoder->Commit());
}

void writeBytes(const std::wstring& path, const std::string& bytes) {
    // Replaces an existing file and shares it with nobody while open; the handle closes on return,
    // so the code under test can then read it.
    vexa::UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    ASSERT_TRUE(file && WriteFile(file.get(), bytes.data(), DWORD(bytes.size()), &written, nullptr));
}

std::wstring currentDirectory() {
    wchar_t path[MAX_PATH + 1] = {};
    GetCurrentDirectoryW(MAX_PATH + 1, path);
    return path;
}

TEST_F(OptionsMenu, PhotoChosenInTheDialogBecomesTheBackgroundAndCanBeRemoved) {
    vexa::TempFolder photos;
    vexa::TempFolder elsewhere;
    const std::wstring photo = photos.file(L"кот.png");
    writePng(photo, 300, 200);
    // The process starts in a folder other than the photo's, so a dialog that moved the working
    // directory to the photo would be noticed.
    ASSERT_TRUE(SetCurrentDirectoryW(elsewhere.path().c_str()));
    // Read back from the system so that both sides of the later comparison have the system's
    // spelling of the path.
    const std::wstring before = currentDirectory();

    ValidateRect(owner_.get(), nullptr);
    User user(owner_.get(), busy_);
    user.menuKeys.push_back(down(5));
    user.dialogPaths.push_back(photo);
    showMenu(user);
    ASSERT_EQ(user.dialogs.size(), 1u);
    EXPECT_EQ(user.dialogs[0].filter, L"Фото (*.jpg, *.jpeg, *.png)");
    EXPECT_TRUE(user.dialogs[0].busy);
    // The order is part of the check: the photo is put to use before its path is stored.
    EXPECT_EQ(events_, around({L"use photo " + photo, L"write Wallpaper=\"" + photo + L"\""}));
    EXPECT_TRUE(ownerInvalidated());
    EXPECT_TRUE(user.boxes.empty());
    EXPECT_EQ(currentDirectory(), before) << "the working directory stays";

    // Cancelled: nothing.
    User cancels(owner_.get(), busy_);
    // No path is queued for this user, so the dialog is answered with Cancel.
    cancels.menuKeys.push_back(down(5));
    showMenu(cancels);
    EXPECT_EQ(cancels.dialogs.size(), 1u);
    EXPECT_EQ(events_, busyThenRefresh);

    // With a photo the item after it removes it.
    photoLoaded_ = true;
    ValidateRect(owner_.get(), nullptr);
    User removes(owner_.get(), busy_);
    removes.menuKeys.push_back(down(6));
    showMenu(removes);
    EXPECT_EQ(events_, around({L"release photo", L"write Wallpaper=\"\""}));
    EXPECT_TRUE(ownerInvalidated());
    SetCurrentDirectoryW(photos.path().c_str());  // so the folders can go
}

TEST_F(OptionsMenu, RefusedPhotoIsWarnedAboutAndChangesNothing) {
    vexa::TempFolder folder;
    const std::wstring huge = folder.file(L"огромное.png");
    // 36 million pixels, above the 32 megapixels named in the warning.
    writePng(huge, 6000, 6000);
    // The content has zero bytes in it, so its length is passed along; taken as an ordinary C
    // string it would end at the first of them.
    const std::wstring bmp = folder.file(L"фото.bmp");
    // A 1 × 1 BMP, which the picture decoder would take.
    writeBytes(
        bmp, std::string("BM\x3A\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\1\0\0\0\1\0\0\0\1\0\x18\0\0\0\0\0\4\0\0\0"
                         "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\xFF\xFF\xFF\0",
                         58));
    const std::wstring text = folder.file(L"заметки.jpg");
    writeBytes(text, "not a photo at all");
    const std::wstring good = folder.file(L"хорошее.png");
    // Acceptable in type and size, so its refusal in the last row can come from the host's
    // callback alone.
    writePng(good, 64, 96);

    struct Case {
        const char* what;
        std::wstring path;
        bool decoderTakesIt;
        std::vector<std::wstring> events;
    };
    // In the first four rows the host would accept the photo, yet no event is expected: the file
    // must be refused before the host is asked. In the last row the host is asked and refuses, and
    // nothing is written.
    const Case cases[] = {
        {"6,000 × 6,000 PNG", huge, true, {}},
        {"BMP", bmp, true, {}},
        {"text named .jpg", text, true, {}},
        {"missing file", folder.file(L"нет.png"), true, {}},
        {"a PNG the picture loader refuses", good, false, {L"use photo " + good}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        photoUsable_ = c.decoderTakesIt;
        ValidateRect(owner_.get(), nullptr);
        User user(owner_.get(), busy_);
        play(user, [&] { useChosenPhoto(c.path, host_); });
        EXPECT_EQ(events_, c.events);
        ASSERT_EQ(user.boxes.size(), 1u);
        EXPECT_EQ(user.boxes[0].caption, L"Sorvinta  —  Запись экрана");
        EXPECT_EQ(user.boxes[0].text, L"Выберите фото JPG или PNG до 32 мегапикселей.");
        EXPECT_FALSE(user.boxes[0].cancel);
        EXPECT_FALSE(ownerInvalidated());
    }
}

std::string readText(const std::wstring& path) {
    vexa::UniqueFile file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    // A file that cannot be opened gives an empty string, the same as an empty file; a read of
    // zero bytes marks the end.
    while (file && ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr) && got > 0)
        bytes.append(chunk, got);
    return bytes;
}

// Our children still alive under that executable name.
int runningChildren(const wchar_t* exeName) {
    vexa::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    // Gives -1 on failure, so a missing snapshot is not mistaken for no children left.
    if (!snapshot || snapshot.get() == INVALID_HANDLE_VALUE) return -1;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is filled in.
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ParentProcessID == GetCurrentProcessId() && _wcsicmp(entry.szExeFile, exeName) == 0)
            ++count;
    }
    return count;
}

const std::wstring nvencFailedText =
    L"Тест NVENC не пройден. Проверьте драйвер NVIDIA и поддержку h264_nvenc в FFmpeg. Для MP4 остаётся "
    L"кодировщик Windows.";

TEST_F(OptionsMenu, WorkingFfmpegPassesTheTestForThisRunOnly) {
    const std::wstring ffmpeg = vexa::test::bridgeFfmpeg();
    // Starts with hardware encoding off, so that finding it on afterwards shows the passed test
    // switched it on.
    preferences_.hardware = false;
    User user(owner_.get(), busy_);
    // No box answer is queued, so the question gets OK and the dialog then receives the path.
    user.menuKeys.push_back(down(12));
    user.dialogPaths.push_back(ffmpeg);
    showMenu(user);
    // The real FFmpeg behind the test program encodes the frame.
    EXPECT_EQ(chosenFfmpeg(), ffmpeg);
    EXPECT_TRUE(preferences_.hardware) << "on in memory";
    EXPECT_EQ(events_, busyThenRefresh) << "nothing stored";
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].text, nvencQuestion);
    EXPECT_TRUE(user.boxes[0].cancel);
    ASSERT_EQ(user.dialogs.size(), 1u);
    EXPECT_EQ(user.dialogs[0].filter, L"FFmpeg");

    // Shown checked; chosen again it is switched off without a question.
    User again(owner_.get(), busy_);
    again.menuKeys.push_back(down(12));
    showMenu(again);
    ASSERT_EQ(again.menus.size(), 1u);
    EXPECT_NE(std::find(again.menus[0].lines.begin(), again.menus[0].lines.end(),
                        L"4 NVIDIA NVENC · запись и экспорт… [x]"),
              again.menus[0].lines.end());
    EXPECT_TRUE(again.boxes.empty());
    EXPECT_TRUE(again.dialogs.empty());
    EXPECT_TRUE(chosenFfmpeg().empty());

    // Cancelling the question stops before the dialog.
    User cancels(owner_.get(), busy_);
    cancels.menuKeys.push_back(down(12));
    // The user before this one switched the encoder off, so the item asks its question again.
    cancels.boxAnswers.push_back(IDCANCEL);
    showMenu(cancels);
    EXPECT_EQ(cancels.boxes.size(), 1u);
    EXPECT_TRUE(cancels.dialogs.empty());
    EXPECT_TRUE(chosenFfmpeg().empty());
}

TEST_F(OptionsMenu, FfmpegNameDecidesWhetherItIsTriedAndHardwareOffForgetsIt) {
    vexa::TempFolder folder;
    vexa::TempFolder capture;
    const std::wstring upper = folder.file(L"FFMPEG.EXE");
    // A copy of the same program as the accepted one, so the name is what makes the difference.
    const std::wstring other = folder.file(L"ffmpeg64.exe");
    ASSERT_TRUE(CopyFileW(vexa::test::bridgeFfmpeg().c_str(), upper.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(vexa::test::bridgeFfmpeg().c_str(), other.c_str(), FALSE));
    CaptureMode mode(capture.path(), L"0");
    {
        // The refused name goes first: the capture file must still be absent here, and the
        // accepted run below creates it.
        User user(owner_.get(), busy_);
        play(user, [&] { useChosenFfmpeg(other, host_); });
        EXPECT_TRUE(user.boxes.empty()) << "ignored without a message";
        EXPECT_FALSE(exists(capture.file(L"command-line.txt"))) << "never started";
        EXPECT_TRUE(chosenFfmpeg().empty());
    }
    {
        User user(owner_.get(), busy_);
        play(user, [&] { useChosenFfmpeg(upper, host_); });
        EXPECT_TRUE(user.boxes.empty());
        EXPECT_EQ(chosenFfmpeg(), upper);
        // Compares the whole command line, including the quotes around the path, which keep a
        // folder name with spaces in one piece.
        EXPECT_EQ(readText(capture.file(L"command-line.txt")),
                  vexa::toUtf8(L"\"" + upper + L"\" -nostdin -loglevel error " + nvencTestArguments));
        EXPECT_EQ(readText(capture.file(L"stdio.txt")), "input=pipe output=char error=char");
    }
    // Hardware encoding switched off forgets the chosen program.
    User user(owner_.get(), busy_);
    // Starts with a program chosen by the block above; the item sits directly before the NVENC
    // one, reached with 12 steps.
    user.menuKeys.push_back(down(11));
    showMenu(user);
    EXPECT_EQ(events_, around({L"write Hardware=0"}));
    EXPECT_TRUE(chosenFfmpeg().empty());
}

TEST_F(OptionsMenu, FailingOrHangingFfmpegIsWarnedAbout) {
    vexa::TempFolder capture;
    struct Case {
        const char* what;
        std::wstring path;
        const wchar_t* exitCode;
        bool hang;
    };
    const Case cases[] = {
        {"exit code 1", vexa::test::bridgeFfmpeg(), L"1", false},
        {"cannot start", L"C:\\nowhere\\ffmpeg.exe", nullptr, false},
        // The one slow case: the test waits its full 10 s.
        {"hangs", vexa::test::bridgeFfmpeg(), nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaptureMode mode(capture.path(), c.exitCode, c.hang);
        User user(owner_.get(), busy_);
        // The measured time covers the warning and its answer as well as the test of the program,
        // hence the generous upper limit below.
        const ULONGLONG start = GetTickCount64();
        play(user, [&] { useChosenFfmpeg(c.path, host_); });
        const ULONGLONG took = GetTickCount64() - start;
        EXPECT_TRUE(chosenFfmpeg().empty());
        EXPECT_TRUE(preferences_.hardware);
        ASSERT_EQ(user.boxes.size(), 1u);
        EXPECT_EQ(user.boxes[0].caption, L"Sorvinta  —  Запись экрана");
        EXPECT_EQ(user.boxes[0].text, nvencFailedText);
        if (c.hang) {
            // Set 100 ms under the full wait because the tick count advances in steps of some 10
            // to 16 ms and may read slightly short.
            EXPECT_GE(took, 9'900u);
            EXPECT_LT(took, 60'000u);
            // Checked right after the call, so the hung program must already be gone by the time
            // the warning has been answered.
            EXPECT_EQ(runningChildren(L"ffmpeg.exe"), 0) << "killed";
        }
    }
}

}  // namespace
}  // namespace tray
