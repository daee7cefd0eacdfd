#include "tray/tray_icon.h"

#include "common/handle.h"
#include "tests/common/utf8.h"

#include <commctrl.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace tray {
namespace {

using app::UiState;

// ---- what the shell shows --------------------------------------------------------------------
// Wine's notification area (started by `explorer /desktop`) is a window of its own with one
// child per icon; each icon's tooltip, and a balloon, are tools of tooltip windows in the
// explorer process, read here through memory lent in that process.

constexpr const wchar_t* shellIconClass = L"__winex11_tray_icon";

std::vector<HWND> shownIcons() {
    std::vector<HWND> icons;
    for (HWND tray = FindWindowExW(nullptr, nullptr, L"__winex11_standalone_tray", nullptr); tray;
         tray = FindWindowExW(nullptr, tray, L"__winex11_standalone_tray", nullptr)) {
        for (HWND icon = FindWindowExW(tray, nullptr, shellIconClass, nullptr); icon;
             icon = FindWindowExW(tray, icon, shellIconClass, nullptr))
            icons.push_back(icon);
    }
    return icons;
}

// Memory in another process, freed on every path.
class RemoteMemory {
public:
    RemoteMemory(HANDLE process, size_t size)
        : process_(process),
          address_(static_cast<char*>(VirtualAllocEx(process, nullptr, size, MEM_COMMIT, PAGE_READWRITE))) {}
    RemoteMemory(const RemoteMemory&) = delete;
    RemoteMemory& operator=(const RemoteMemory&) = delete;
    ~RemoteMemory() {
        if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    }
    char* get() const { return address_; }
    bool write(size_t offset, const void* data, size_t size) const {
        return WriteProcessMemory(process_, address_ + offset, data, size, nullptr) != FALSE;
    }
    bool read(size_t offset, void* data, size_t size) const {
        return ReadProcessMemory(process_, address_ + offset, data, size, nullptr) != FALSE;
    }

private:
    HANDLE process_;
    char* address_;
};

// The text of the tool that tooltip window `tip` holds for `owner`; none when it holds none.
std::optional<std::wstring> toolText(HWND tip, HWND owner) {
    DWORD processId = 0;
    GetWindowThreadProcessId(tip, &processId);
    vexa::UniqueHandle process(
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId));
    if (!process) return std::nullopt;
    constexpr size_t textOffset = 1024;
    constexpr size_t textChars = 1024;
    RemoteMemory remote(process.get(), textOffset + textChars * sizeof(wchar_t));
    if (!remote.get()) return std::nullopt;
    const LRESULT count = SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        TTTOOLINFOW info{};
        info.cbSize = sizeof info;
        info.lpszText = reinterpret_cast<wchar_t*>(remote.get() + textOffset);
        const wchar_t empty = 0;
        if (!remote.write(0, &info, sizeof info) || !remote.write(textOffset, &empty, sizeof empty)) break;
        if (!SendMessageW(tip, TTM_ENUMTOOLSW, i, reinterpret_cast<LPARAM>(remote.get()))) continue;
        remote.read(0, &info, sizeof info);
        if (info.hwnd != owner) continue;
        std::wstring text(textChars, L'\0');
        remote.read(textOffset, text.data(), textChars * sizeof(wchar_t));
        text.resize(text.find(L'\0'));
        return text;
    }
    return std::nullopt;
}

// The tooltip or the visible balloon the shell keeps for `icon`.
std::optional<std::wstring> shellText(HWND icon, bool balloon) {
    for (HWND tip = FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr); tip;
         tip = FindWindowExW(nullptr, tip, TOOLTIPS_CLASSW, nullptr)) {
        const bool isBalloon = (GetWindowLongW(tip, GWL_STYLE) & TTS_BALLOON) != 0;
        if (isBalloon != balloon || (balloon && !IsWindowVisible(tip))) continue;
        if (auto text = toolText(tip, icon)) return text;
    }
    return std::nullopt;
}

void pump(DWORD milliseconds) {
    const ULONGLONG end = GetTickCount64() + milliseconds;
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        Sleep(10);
    } while (GetTickCount64() < end);
}

// Waits (pumping) until `done` holds; the shell works in its own process, at its own pace.
template <typename F> bool waitFor(F done, DWORD timeoutMs = 10'000) {
    for (const ULONGLONG end = GetTickCount64() + timeoutMs; GetTickCount64() < end;) {
        if (done()) return true;
        pump(20);
    }
    return done();
}

// ---- a main window of the test's own ---------------------------------------------------------

struct MainStandIn {
    TrayView view;
    std::vector<std::string> log;
    std::vector<std::pair<WPARAM, UINT>> callbacks;  // icon id, mouse message
    bool menuOnRightClick = false;
    TrayHost host;
};
MainStandIn* standIn = nullptr;

LRESULT CALLBACK standInProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == trayCallbackMessage && standIn) {
        standIn->callbacks.emplace_back(wParam, trayMouseMessage(lParam));
        if (standIn->menuOnRightClick && trayMouseMessage(lParam) == WM_RBUTTONUP)
            showTrayMenu(window, standIn->host);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

vexa::UniqueWindow makeWindow(const wchar_t* title) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = standInProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VexaTrayTest";
    RegisterClassW(&windowClass);
    return vexa::UniqueWindow(CreateWindowExW(0, L"VexaTrayTest", title, WS_POPUP | WS_VISIBLE, 100, 100, 500,
                                              400, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
}

TrayHost loggingHost(MainStandIn& main) {
    auto note = [&main](std::string what) { return [&main, what] { main.log.push_back(what); }; };
    auto noteValue = [&main](std::string what) {
        return [&main, what](auto value) { main.log.push_back(what + "(" + std::to_string(value) + ")"); };
    };
    TrayHost host;
    host.view = [&main] { return main.view; };
    host.readAutostart = [&main] {
        main.log.push_back("readAutostart");
        main.view.autostartOn = true;
    };
    host.endHotkeyCapture = [&main] {
        main.log.push_back("endHotkeyCapture");
        main.view.hotkeyCapture = false;
    };
    host.showMainWindow = note("showMainWindow");
    host.toggleQuickPanel = note("toggleQuickPanel");
    host.startRecording = note("startRecording");
    host.stopRecording = note("stopRecording");
    host.openRecordingsFolder = note("openRecordingsFolder");
    host.requestExit = note("requestExit");
    host.toggleAutostart = note("toggleAutostart");
    host.setKeySounds = noteValue("setKeySounds");
    host.setAutoUpdateCheck = noteValue("setAutoUpdateCheck");
    host.setGameShortcuts = noteValue("setGameShortcuts");
    host.setCompatibleCapture = noteValue("setCompatibleCapture");
    host.setGameButtonMode = noteValue("setGameButtonMode");
    host.scheduleUpdateCheck = noteValue("scheduleUpdateCheck");
    host.requestUpdate = note("requestUpdate");
    host.stopGameKeys = note("stopGameKeys");
    host.cancelGameWait = note("cancelGameWait");
    host.refresh = note("refresh");
    return host;
}

TrayView idleView() {
    TrayView view;
    view.startKeyName = L"F9";
    view.stopKeyName = L"F10";
    view.startRegistered = view.stopRegistered = true;
    view.panelKeyName = L"Alt + Z";
    return view;
}

HICON idlePicture() {
    return LoadIconW(nullptr, IDI_APPLICATION);
}
HICON recordingPicture() {
    return LoadIconW(nullptr, IDI_WARNING);
}

class TrayIconOnTheShell : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = makeWindow(L"Owner");
        ASSERT_TRUE(window_);
        standIn = &main_;
        main_.view = idleView();
        main_.host = loggingHost(main_);
        // An icon some other program left is not this test's.
        elsewhere_ = shownIcons();
    }
    void TearDown() override {
        standIn = nullptr;
        window_.reset();
        EXPECT_TRUE(waitFor([this] { return icons().empty(); })) << "an icon outlived its test";
    }
    HWND window() const { return window_.get(); }

    // The icons this test put there.
    std::vector<HWND> icons() const {
        std::vector<HWND> ours;
        for (HWND icon : shownIcons())
            if (std::find(elsewhere_.begin(), elsewhere_.end(), icon) == elsewhere_.end())
                ours.push_back(icon);
        return ours;
    }
    std::optional<std::wstring> onlyIconTip() const {
        const auto ours = icons();
        if (ours.size() != 1) return std::nullopt;
        return shellText(ours[0], false);
    }

    MainStandIn main_;

private:
    vexa::UniqueWindow window_;
    std::vector<HWND> elsewhere_;
};

TEST_F(TrayIconOnTheShell, AddedThenModifiedThenDeleted) {
    TrayIcon icon;
    icon.attach(window(), idlePicture(), recordingPicture());
    EXPECT_FALSE(icon.present());
    ASSERT_TRUE(icon.update(main_.view));
    EXPECT_TRUE(icon.present());
    EXPECT_TRUE(waitFor([this] { return onlyIconTip() == L"Sorvinta — Готов к записи\nСтарт  F9"; }))
        << vexa::toUtf8(onlyIconTip().value_or(L"(no single icon)"));

    TrayView recording = main_.view;
    recording.state = UiState::Recording;
    recording.statusText = L"Идёт запись";
    recording.shownSeconds = 65;
    EXPECT_TRUE(icon.update(recording));
    // The same icon changed: still one.
    EXPECT_TRUE(waitFor([this] { return onlyIconTip() == L"Sorvinta — Идёт запись  00:01:05\nСтоп  F10"; }))
        << vexa::toUtf8(onlyIconTip().value_or(L"(no single icon)"));

    icon.remove();
    EXPECT_FALSE(icon.present());
    EXPECT_TRUE(waitFor([this] { return icons().empty(); }));
    EXPECT_FALSE(icon.showBalloon(L"Доступно обновление «Sorvinta»", L"Версия 1.24.0."));
}

TEST_F(TrayIconOnTheShell, ALongTipIsCutNotRefused) {
    TrayIcon icon;
    icon.attach(window(), idlePicture(), recordingPicture());
    main_.view.startKeyName = std::wstring(200, L'Ж');
    ASSERT_TRUE(icon.update(main_.view));
    const std::wstring expected = L"Sorvinta — Готов к записи\nСтарт  " + std::wstring(94, L'Ж');
    ASSERT_EQ(expected.size(), 127u);
    EXPECT_TRUE(waitFor([&] { return onlyIconTip() == expected; }))
        << vexa::toUtf8(onlyIconTip().value_or(L"(no single icon)"));
}

TEST_F(TrayIconOnTheShell, AddedAgainWhenTheShellLostIt) {
    TrayIcon icon;
    icon.attach(window(), idlePicture(), recordingPicture());
    ASSERT_TRUE(icon.update(main_.view));
    ASSERT_TRUE(waitFor([this] { return icons().size() == 1; }));
    // Gone behind the program's back, as after a shell restart nobody announced.
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window();
    data.uID = trayIconId;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    ASSERT_TRUE(waitFor([this] { return icons().empty(); }));
    EXPECT_TRUE(icon.update(main_.view));
    EXPECT_TRUE(waitFor([this] { return icons().size() == 1; }));
    // And after the restart was announced.
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    icon.forget();
    EXPECT_FALSE(icon.present());
    EXPECT_TRUE(icon.update(main_.view));
    EXPECT_TRUE(waitFor([this] { return icons().size() == 1; }));
}

TEST_F(TrayIconOnTheShell, GoesWithItsOwner) {
    {
        TrayIcon icon;
        icon.attach(window(), idlePicture(), recordingPicture());
        ASSERT_TRUE(icon.update(main_.view));
        ASSERT_TRUE(waitFor([this] { return icons().size() == 1; }));
    }
    EXPECT_TRUE(waitFor([this] { return icons().empty(); }));
}

TEST_F(TrayIconOnTheShell, BalloonShowsItsTextCutTo255Characters) {
    TrayIcon icon;
    icon.attach(window(), idlePicture(), recordingPicture());
    ASSERT_TRUE(icon.update(main_.view));
    ASSERT_TRUE(waitFor([this] { return icons().size() == 1; }));
    std::wstring text = L"Версия 1.24.0. Откройте «Sorvinta» и нажмите «Обновить».";
    text += std::wstring(300 - text.size(), L'.');
    EXPECT_TRUE(icon.showBalloon(std::wstring(100, L'Т'), text));
    const HWND shown = icons().at(0);
    // Wine shows a balloon a moment after it is asked for.
    EXPECT_TRUE(waitFor([&] { return shellText(shown, true) == text.substr(0, 255); }))
        << vexa::toUtf8(shellText(shown, true).value_or(L"(no balloon)"));
    // The tooltip stays what it was.
    EXPECT_EQ(shellText(shown, false), L"Sorvinta — Готов к записи\nСтарт  F9");
}

TEST_F(TrayIconOnTheShell, ClicksReachTheWindowAsTheirMouseMessage) {
    TrayIcon icon;
    icon.attach(window(), idlePicture(), recordingPicture());
    ASSERT_TRUE(icon.update(main_.view));
    ASSERT_TRUE(waitFor([this] { return icons().size() == 1; }));
    const HWND shown = icons().at(0);
    PostMessageW(shown, WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5));
    PostMessageW(shown, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    PostMessageW(shown, WM_RBUTTONDOWN, 0, MAKELPARAM(5, 5));
    PostMessageW(shown, WM_RBUTTONUP, 0, MAKELPARAM(5, 5));
    const std::vector<std::pair<WPARAM, UINT>> expected = {
        {1, WM_LBUTTONDOWN}, {1, WM_LBUTTONUP}, {1, WM_RBUTTONDOWN}, {1, WM_RBUTTONUP}};
    std::vector<std::pair<WPARAM, UINT>> ups;
    EXPECT_TRUE(waitFor([&] {
        ups.clear();
        // Wine may add mouse moves of its own.
        for (const auto& callback : main_.callbacks)
            if (callback.second != WM_MOUSEMOVE) ups.push_back(callback);
        return ups == expected;
    }));
}

// ---- the menu --------------------------------------------------------------------------------

struct MenuRowSeen {
    UINT id = 0;
    std::wstring text;
    UINT state = 0;
    UINT type = 0;
    std::vector<MenuRowSeen> children;
};

std::vector<MenuRowSeen> readMenu(HMENU menu) {
    std::vector<MenuRowSeen> rows;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t text[256] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_STRING | MIIM_STATE | MIIM_ID | MIIM_FTYPE | MIIM_SUBMENU;
        info.dwTypeData = text;
        info.cch = 256;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        MenuRowSeen row{info.wID, text, info.fState, info.fType, {}};
        if (info.hSubMenu) row.children = readMenu(info.hSubMenu);
        rows.push_back(std::move(row));
    }
    return rows;
}

// What the menu showed, seen from inside its loop, and what the test did there.
struct MenuVisit {
    std::vector<WPARAM> keys;
    std::optional<UiState> stateWhileOpen;  // the main window's state changes meanwhile
    bool seen = false;
    bool foreground = false;
    std::vector<MenuRowSeen> rows;
    std::vector<std::string> logWhenSeen;
};
MenuVisit* visit = nullptr;
HWND visitOwner = nullptr;

void CALLBACK answerMenu(HWND, UINT, UINT_PTR timer, DWORD) {
    const HWND popup = FindWindowW(L"#32768", nullptr);
    if (!visit || !popup || !IsWindowVisible(popup) || visit->seen) return;
    KillTimer(nullptr, timer);
    visit->seen = true;
    visit->foreground = GetForegroundWindow() == visitOwner;
    visit->rows = readMenu(reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0)));
    if (standIn) {
        visit->logWhenSeen = standIn->log;
        if (visit->stateWhileOpen) standIn->view.state = *visit->stateWhileOpen;
    }
    for (const WPARAM key : visit->keys) {
        PostMessageW(popup, WM_KEYDOWN, key, 0);
        PostMessageW(popup, WM_KEYUP, key, 0xC0000000);
    }
}

class TrayMenuOnScreen : public TrayIconOnTheShell {
protected:
    // Opens the menu with another window in front and answers it with the visit's keys;
    // returns the id. The X server's focus reports come late and may close a menu at once: the
    // opening is tried again then, from where it started.
    uint32_t run(MenuVisit& seen, bool menuExpected = true) {
        const TrayView viewBefore = main_.view;
        const std::vector<std::string> logBefore = main_.log;
        const MenuVisit visitBefore = seen;
        for (int attempt = 1;; ++attempt) {
            const auto other = makeWindow(L"Other");
            SetForegroundWindow(other.get());
            pump(300);
            visit = &seen;
            visitOwner = window();
            const UINT_PTR timer = SetTimer(nullptr, 0, 50, answerMenu);
            const uint32_t chosen = showTrayMenu(window(), main_.host);
            KillTimer(nullptr, timer);
            visit = nullptr;
            nullPosted_ = false;
            MSG message;
            while (PeekMessageW(&message, window(), 0, 0, PM_REMOVE))
                if (message.message == WM_NULL) nullPosted_ = true;
            if (seen.seen || !menuExpected || attempt == 3) return chosen;
            main_.view = viewBefore;
            main_.log = logBefore;
            seen = visitBefore;
        }
    }
    bool nullPosted_ = false;
};

// Every row as the model has it: place, id, text, grey, disabled, check or radio, default.
void expectRowsAsModelled(const std::vector<MenuRowSeen>& seen, const std::vector<TrayMenuRow>& model) {
    ASSERT_EQ(seen.size(), model.size());
    for (size_t i = 0; i < model.size(); ++i) {
        const TrayMenuRow& want = model[i];
        const MenuRowSeen& got = seen[i];
        SCOPED_TRACE(testing::Message() << "row " << i << " " << vexa::toUtf8(want.text));
        EXPECT_EQ((got.type & MFT_SEPARATOR) != 0, want.kind == TrayMenuRow::separator);
        if (want.kind == TrayMenuRow::separator) continue;
        EXPECT_EQ(got.text, want.text);
        EXPECT_EQ(got.children.empty(), want.kind != TrayMenuRow::submenu);
        if (want.kind == TrayMenuRow::submenu) {
            expectRowsAsModelled(got.children, want.children);
            continue;
        }
        EXPECT_EQ(got.id, want.id);
        const UINT greyness = got.state & MFS_GRAYED;
        EXPECT_EQ(greyness, want.greyed ? UINT(MF_GRAYED) : want.disabled ? UINT(MF_DISABLED) : 0u);
        EXPECT_EQ((got.state & MFS_CHECKED) != 0, want.checked);
        EXPECT_EQ((got.type & MFT_RADIOCHECK) != 0, want.radio && want.checked);
        EXPECT_EQ((got.state & MFS_DEFAULT) != 0, want.isDefault);
    }
}

TEST_F(TrayMenuOnScreen, ShowsEveryRowAsModelledInFrontAndClosesCleanly) {
    struct Case {
        const char* what;
        UiState state;
        bool spare;
        bool autoMode;
        uint32_t buttonMode;
    };
    const Case cases[] = {
        {"idle", UiState::Idle, false, false, 1},
        {"saving, spare key, auto mode", UiState::Saving, true, true, 2},
        {"recording, button off", UiState::Recording, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        main_.log.clear();
        main_.view.state = c.state;
        main_.view.spareRegistered = c.spare;
        main_.view.gameAutoMode = c.autoMode;
        main_.view.gameButtonMode = c.buttonMode;
        MenuVisit seen;
        seen.keys = {VK_ESCAPE};
        EXPECT_EQ(run(seen), 0u);
        ASSERT_TRUE(seen.seen);
        TrayView shown = main_.view;
        shown.autostartOn = true;  // read afresh as the menu opened
        expectRowsAsModelled(seen.rows, trayMenu(shown));
        EXPECT_TRUE(seen.foreground);
        EXPECT_TRUE(nullPosted_);
        EXPECT_EQ(main_.log, std::vector<std::string>{"readAutostart"});
    }
}

TEST_F(TrayMenuOnScreen, EndsAHotkeyCaptureBeforeOpening) {
    main_.view.hotkeyCapture = true;
    MenuVisit seen;
    seen.keys = {VK_ESCAPE};
    run(seen);
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.logWhenSeen, (std::vector<std::string>{"endHotkeyCapture", "readAutostart"}));
}

TEST_F(TrayMenuOnScreen, DoesNotOpenForAUserWhoCannotAct) {
    struct Case {
        const char* what;
        bool exitRequested;
        bool modalBusy;
        bool windowEnabled;
    };
    const Case cases[] = {
        {"exit requested", true, false, true},
        {"a box is up", false, true, true},
        {"window disabled", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        main_.log.clear();
        main_.view.hotkeyCapture = true;
        main_.view.exitRequested = c.exitRequested;
        main_.view.modalBusy = c.modalBusy;
        EnableWindow(window(), c.windowEnabled);
        MenuVisit seen;
        seen.keys = {VK_ESCAPE};
        EXPECT_EQ(run(seen, false), 0u);
        EXPECT_FALSE(seen.seen);
        EXPECT_TRUE(main_.log.empty());
        EnableWindow(window(), TRUE);
    }
}

TEST_F(TrayMenuOnScreen, ChoicesReachTheHost) {
    struct Case {
        const char* what;
        UiState state;
        bool autoMode;
        bool bound;
        std::vector<WPARAM> keys;
        uint32_t id;
        std::vector<std::string> log;
    };
    // From the bottom up: "Выйти", "Проверить обновления…", the automatic check, the sounds.
    const Case cases[] = {
        {"open", UiState::Idle, false, false, {VK_DOWN, VK_RETURN}, 1, {"showMainWindow"}},
        {"quick panel", UiState::Idle, false, false, {VK_DOWN, VK_DOWN, VK_RETURN}, 5, {"toggleQuickPanel"}},
        {"folder",
         UiState::Idle,
         false,
         false,
         {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN},
         3,
         {"openRecordingsFolder"}},
        {"autostart",
         UiState::Idle,
         false,
         false,
         {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN},
         6,
         {"toggleAutostart"}},
        {"game keys off",
         UiState::Idle,
         false,
         false,
         {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN},
         10,
         {"setGameShortcuts(0)", "stopGameKeys"}},
        {"button in all windows",
         UiState::Idle,
         false,
         false,
         {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RIGHT, VK_DOWN, VK_RETURN},
         22,
         {"setGameButtonMode(2)", "refresh"}},
        {"GDI capture off",
         UiState::Idle,
         false,
         false,
         {VK_UP, VK_UP, VK_UP, VK_UP, VK_UP, VK_RETURN},
         11,
         {"setCompatibleCapture(0)"}},
        {"sounds off",
         UiState::Idle,
         false,
         false,
         {VK_UP, VK_UP, VK_UP, VK_UP, VK_RETURN},
         7,
         {"setKeySounds(0)"}},
        {"automatic checks off",
         UiState::Idle,
         false,
         false,
         {VK_UP, VK_UP, VK_UP, VK_RETURN},
         8,
         {"setAutoUpdateCheck(0)"}},
        {"check for updates",
         UiState::Idle,
         false,
         false,
         {VK_UP, VK_UP, VK_RETURN},
         9,
         {"showMainWindow", "requestUpdate"}},
        {"exit", UiState::Idle, false, false, {VK_UP, VK_RETURN}, 4, {"requestExit"}},
        {"auto mode off during a game's recording",
         UiState::Recording,
         true,
         true,
         {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN},
         23,
         {"cancelGameWait", "stopRecording", "refresh"}},
        {"auto mode off while waiting",
         UiState::Idle,
         true,
         false,
         {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN},
         23,
         {"cancelGameWait", "refresh"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        main_.view = idleView();
        main_.view.state = c.state;
        main_.view.gameAutoMode = c.autoMode;
        main_.view.recordingBoundGame = c.bound;
        main_.log.clear();
        MenuVisit seen;
        seen.keys = c.keys;
        EXPECT_EQ(run(seen), c.id);
        ASSERT_TRUE(seen.seen);
        std::vector<std::string> log = c.log;
        log.insert(log.begin(), "readAutostart");
        EXPECT_EQ(main_.log, log);
    }
    // Turned on, the automatic check comes soon.
    main_.view = idleView();
    main_.view.autoUpdateCheck = false;
    main_.log.clear();
    MenuVisit seen;
    seen.keys = {VK_UP, VK_UP, VK_UP, VK_RETURN};
    EXPECT_EQ(run(seen), 8u);
    EXPECT_EQ(main_.log, (std::vector<std::string>{"readAutostart", "setAutoUpdateCheck(1)",
                                                   "scheduleUpdateCheck(1000)"}));
}

TEST_F(TrayMenuOnScreen, TheRecordItemActsOnTheStateItOpenedIn) {
    struct Case {
        const char* what;
        UiState opened;
        std::optional<UiState> meanwhile;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"idle: start", UiState::Idle, std::nullopt, {"startRecording"}},
        {"recording: stop", UiState::Recording, std::nullopt, {"stopRecording"}},
        {"the recording ended on its own", UiState::Recording, UiState::Idle, {}},
        {"a hotkey started one", UiState::Idle, UiState::Recording, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        main_.view.state = c.opened;
        main_.log.clear();
        MenuVisit seen;
        seen.keys = {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN};
        seen.stateWhileOpen = c.meanwhile;
        EXPECT_EQ(run(seen), 2u);
        std::vector<std::string> log = c.log;
        log.insert(log.begin(), "readAutostart");
        EXPECT_EQ(main_.log, log);
    }
}

TEST_F(TrayMenuOnScreen, ARightClickOnTheIconOpensItAndTheChoiceIsCarriedOut) {
    TrayIcon icon;
    icon.attach(window(), idlePicture(), recordingPicture());
    ASSERT_TRUE(icon.update(main_.view));
    ASSERT_TRUE(waitFor([this] { return icons().size() == 1; }));
    main_.menuOnRightClick = true;
    MenuVisit seen;
    seen.keys = {VK_UP, VK_RETURN};
    visit = &seen;
    visitOwner = window();
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, answerMenu);
    PostMessageW(icons().at(0), WM_RBUTTONDOWN, 0, MAKELPARAM(5, 5));
    PostMessageW(icons().at(0), WM_RBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_TRUE(waitFor([&] { return !main_.log.empty() && main_.log.back() == "requestExit"; }));
    KillTimer(nullptr, timer);
    visit = nullptr;
    EXPECT_TRUE(seen.seen);
}

}  // namespace
}  // namespace tray
