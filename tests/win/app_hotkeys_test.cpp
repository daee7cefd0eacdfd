#include "app/hotkeys.h"
#include "common/win32.h"
#include "tests/win/ui_input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace app {
namespace {

struct Recorded {
    std::vector<HotkeyResponse> responses;
    int refreshes = 0;
    int hotkeyMessages = 0;
    int rawKeyDowns = 0;
    bool polledHeld = false;
};
Recorded recorded;

// Which channels the test window forwards to the module.
struct Channels {
    bool system = true;
    bool raw = true;
    bool poll = true;
    bool systemAfterRaw = false;  // hold a hotkey message back until raw input saw the press
};
Channels forwarding;
std::vector<std::pair<WPARAM, LPARAM>> heldBack;
HotkeyContext hostContext;  // idle, no game wait unless a test says otherwise

LRESULT CALLBACK testWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_HOTKEY:
        ++recorded.hotkeyMessages;
        if (forwarding.systemAfterRaw && recorded.rawKeyDowns == 0) {
            heldBack.emplace_back(wParam, lParam);
        } else if (forwarding.system) {
            onHotkeyMessage(wParam, lParam);
        }
        return 0;
    case WM_INPUT: {
        RAWINPUT input{};
        UINT size = sizeof input;
        if (GetRawInputData(reinterpret_cast<HRAWINPUT>(lParam), RID_INPUT, &input, &size,
                            sizeof(RAWINPUTHEADER)) != static_cast<UINT>(-1) &&
            input.header.dwType == RIM_TYPEKEYBOARD && input.data.keyboard.VKey == VK_OEM_5 &&
            !(input.data.keyboard.Flags & RI_KEY_BREAK))
            ++recorded.rawKeyDowns;
        if (forwarding.raw) onRawInput(reinterpret_cast<HRAWINPUT>(lParam));
        if (recorded.rawKeyDowns > 0) {
            for (const auto& [id, keys] : heldBack)
                onHotkeyMessage(id, keys);
            heldBack.clear();
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
    case WM_TIMER:
        if (GetAsyncKeyState(VK_OEM_5) & 0x8000) recorded.polledHeld = true;
        if (forwarding.poll) pollKeys();
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

std::string toUtf8Narrow(const wchar_t* text) {
    std::string narrow;
    for (; *text; ++text)
        narrow += static_cast<char>(*text);
    return narrow;
}

HotkeyHost testHost() {
    HotkeyHost host;
    host.actionsAllowed = [] { return true; };
    host.context = [] { return hostContext; };
    host.apply = [](const HotkeyDecision& decision, uint32_t) {
        recorded.responses.push_back(decision.response);
    };
    host.refresh = [] { ++recorded.refreshes; };
    return host;
}

using vexa::test::pump;

template <typename Done> bool pumpUntil(Done done, DWORD timeout) {
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeout) return false;
        pump(10);
    }
    return true;
}

// Wine starts a Linux program by its Z: path; there is no process handle to wait on, so the
// caller waits for the effect.
bool runXdotool(const std::wstring& arguments) {
    std::wstring command = L"Z:\\usr\\bin\\xdotool " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    if (process.hThread) CloseHandle(process.hThread);
    if (process.hProcess) CloseHandle(process.hProcess);
    return true;
}

class Hotkeys : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = testWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"VexaHotkeysTest";
        RegisterClassW(&windowClass);
        window = CreateWindowExW(0, windowClass.lpszClassName, L"keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100,
                                 100, 300, 200, nullptr, nullptr, windowClass.hInstance, nullptr);
        ASSERT_NE(window, nullptr);
        recorded = {};
        forwarding = {};
        heldBack.clear();
        hostContext = {};
        hotkeyState = {};
        initHotkeys(window, L"", testHost());
    }
    void TearDown() override {
        unregisterHotkeys();
        if (window) DestroyWindow(window);
        pump(20);
    }

    // Keyboard raw input as the main window registers it: delivered in the background too.
    bool listenRaw() {
        RAWINPUTDEVICE device{};
        device.usUsagePage = 1;
        device.usUsage = 6;
        device.dwFlags = RIDEV_INPUTSINK;
        device.hwndTarget = window;
        return RegisterRawInputDevices(&device, 1, sizeof device) != FALSE;
    }
    bool takeFocus() {
        SetForegroundWindow(window);
        SetFocus(window);
        return pumpUntil([&] { return GetForegroundWindow() == window; }, 3000);
    }

    HWND window = nullptr;
};

TEST_F(Hotkeys, KeyNamesAreThoseOfTheSystem) {
    struct NameCase {
        uint32_t code;
        const wchar_t* name;
    };
    const NameCase names[] = {
        {123, L"F12"},
        {220, L"\\"},
        {makeHotkey('A', hotkeyCtrl), L"Ctrl+A"},
        {makeHotkey(VK_F1, hotkeyAlt), L"Alt+F1"},
        {spareHotkey, L"Ctrl+Shift+F9"},
        {602, L"Ctrl+Z"},
        {makeHotkey('Z', hotkeyCtrl | hotkeyAlt | hotkeyShift), L"Ctrl+Alt+Shift+Z"},
        {makeHotkey(VK_NUMPAD5, hotkeyAlt), L"Alt+Num 5"},
    };
    for (const NameCase& c : names)
        EXPECT_EQ(keyName(c.code), c.name) << c.code;

    // Keys the program does not name itself take the system's text; the navigation keys and
    // keypad divide need the extended bit, or the system names their keypad twins.
    struct SystemCase {
        uint32_t key;
        bool extended;
    };
    for (const SystemCase c :
         {SystemCase{VK_PRIOR, true}, SystemCase{VK_LEFT, true}, SystemCase{VK_DIVIDE, true},
          SystemCase{VK_OEM_1, false}, SystemCase{VK_BACK, false}}) {
        wchar_t expected[65] = {};
        const LONG data =
            static_cast<LONG>(MapVirtualKeyW(c.key, MAPVK_VK_TO_VSC) << 16) | (c.extended ? 1 << 24 : 0);
        ASSERT_GT(GetKeyNameTextW(data, expected, 65), 0) << c.key;
        EXPECT_EQ(keyName(makeHotkey(c.key, hotkeyCtrl)), std::wstring(L"Ctrl+") + expected) << c.key;
    }
    wchar_t pageUp[65] = {}, keypad9[65] = {};
    GetKeyNameTextW(static_cast<LONG>(MapVirtualKeyW(VK_PRIOR, MAPVK_VK_TO_VSC) << 16) | (1 << 24), pageUp,
                    65);
    GetKeyNameTextW(static_cast<LONG>(MapVirtualKeyW(VK_PRIOR, MAPVK_VK_TO_VSC) << 16), keypad9, 65);
    EXPECT_NE(std::wstring(pageUp), std::wstring(keypad9)) << "the extended bit changes the name";
}

TEST_F(Hotkeys, RegistrationHoldsTheKeysAndReleasesThem) {
    registerHotkeys();
    EXPECT_TRUE(hotkeyState.startRegistered);
    EXPECT_TRUE(hotkeyState.stopRegistered) << "one key for both counts as registered with Start";
    EXPECT_TRUE(hotkeyState.spareRegistered);
    EXPECT_FALSE(RegisterHotKey(nullptr, 1, MOD_NOREPEAT, VK_OEM_5)) << "backslash is ours";
    EXPECT_FALSE(RegisterHotKey(nullptr, 2, MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT, VK_F9))
        << "the spare key is ours";

    unregisterHotkeys();
    EXPECT_FALSE(hotkeyState.startRegistered || hotkeyState.stopRegistered || hotkeyState.spareRegistered);
    EXPECT_TRUE(RegisterHotKey(nullptr, 1, MOD_NOREPEAT, VK_OEM_5));
    EXPECT_TRUE(RegisterHotKey(nullptr, 2, MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT, VK_F9));
    UnregisterHotKey(nullptr, 1);
    UnregisterHotKey(nullptr, 2);

    // Separate keys: 102 holds the Stop key; the spare key stays free when it is chosen.
    hotkeyState.startKey = makeHotkey(VK_F9, hotkeyCtrl);
    hotkeyState.stopKey = spareHotkey;
    registerHotkeys();
    EXPECT_TRUE(hotkeyState.startRegistered && hotkeyState.stopRegistered);
    EXPECT_FALSE(hotkeyState.spareRegistered);
    EXPECT_FALSE(RegisterHotKey(nullptr, 3, MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT, VK_F9))
        << "held as the Stop key";
    unregisterHotkeys();
    EXPECT_TRUE(RegisterHotKey(nullptr, 3, MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT, VK_F9));
    UnregisterHotKey(nullptr, 3);
}

// The thread's key state as the capture reads it.
void holdModifiers(bool ctrl, bool shift) {
    BYTE state[256] = {};
    GetKeyboardState(state);
    state[VK_CONTROL] = ctrl ? 0x80 : 0;
    state[VK_SHIFT] = shift ? 0x80 : 0;
    state[VK_MENU] = 0;
    SetKeyboardState(state);
}

TEST_F(Hotkeys, CaptureRejectsTakenAndInvalidKeysAndSavesAcceptedOnes) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / L"vexa-hotkeys-test";
    std::filesystem::create_directories(folder);
    const std::wstring ini = (folder / L"hotkeys-1.2.ini").wstring();
    std::filesystem::remove(ini);
    hotkeyState.iniPath = ini;
    registerHotkeys();

    beginCapture(StartKeyField);
    EXPECT_EQ(hotkeyState.captureMode, StartKeyField);
    EXPECT_FALSE(hotkeyState.startRegistered || hotkeyState.spareRegistered) << "the keys reach the capture";
    EXPECT_TRUE(RegisterHotKey(nullptr, 1, MOD_NOREPEAT, VK_OEM_5)) << "backslash was freed";
    UnregisterHotKey(nullptr, 1);

    holdModifiers(false, true);
    captureKey('A', 0);  // Shift+A would type
    EXPECT_EQ(hotkeyState.captureMessage, captureRejectedMessage);
    EXPECT_EQ(hotkeyState.captureMode, StartKeyField);

    // Another program holds Ctrl+F10.
    ASSERT_TRUE(RegisterHotKey(nullptr, 7, MOD_CONTROL | MOD_NOREPEAT, VK_F10));
    holdModifiers(true, false);
    captureKey(VK_F10, 0);
    EXPECT_EQ(hotkeyState.captureMessage, captureTakenMessage);
    EXPECT_EQ(hotkeyState.captureMode, StartKeyField);
    EXPECT_EQ(hotkeyState.startKey, defaultHotkey) << "the old key is back";
    EXPECT_FALSE(hotkeyState.startRegistered || hotkeyState.spareRegistered);
    UnregisterHotKey(nullptr, 7);

    captureKey(VK_F10, 1 << 30);  // an auto-repeat
    EXPECT_EQ(hotkeyState.captureMode, StartKeyField);
    captureKey(VK_F10, 0);
    EXPECT_EQ(hotkeyState.captureMode, 0);
    EXPECT_EQ(hotkeyState.captureMessage, L"");
    EXPECT_EQ(hotkeyState.startKey, makeHotkey(VK_F10, hotkeyCtrl));
    EXPECT_TRUE(hotkeyState.startRegistered && hotkeyState.stopRegistered && hotkeyState.spareRegistered);
    EXPECT_EQ(GetPrivateProfileIntW(L"Hotkeys", L"Start", 0, ini.c_str()), 0x200 + VK_F10);
    EXPECT_EQ(GetPrivateProfileIntW(L"Hotkeys", L"Stop", 0, ini.c_str()), 220);

    // Esc gives back the keys as they were; a second click of the same field cancels too.
    beginCapture(StopKeyField);
    holdModifiers(false, false);
    captureKey(VK_ESCAPE, 0);
    EXPECT_EQ(hotkeyState.captureMode, 0);
    EXPECT_TRUE(hotkeyState.startRegistered && hotkeyState.stopRegistered && hotkeyState.spareRegistered);
    EXPECT_EQ(hotkeyState.stopKey, defaultHotkey);
    beginCapture(StopKeyField);
    beginCapture(StopKeyField);
    EXPECT_EQ(hotkeyState.captureMode, 0);
    EXPECT_TRUE(hotkeyState.stopRegistered);

    // Without a hotkeys file the new key works until exit.
    hotkeyState.iniPath.clear();
    beginCapture(StopKeyField);
    holdModifiers(true, true);
    captureKey(VK_F9, 0);
    EXPECT_EQ(hotkeyState.captureMode, 0);
    EXPECT_EQ(hotkeyState.captureMessage, captureNotSavedMessage);
    EXPECT_EQ(hotkeyState.stopKey, spareHotkey);
    EXPECT_TRUE(hotkeyState.stopRegistered);
    EXPECT_FALSE(hotkeyState.spareRegistered);
    holdModifiers(false, false);
    EXPECT_GT(recorded.refreshes, 0);
    std::filesystem::remove_all(folder);
}

TEST_F(Hotkeys, ForeignOrMismatchedHotkeyMessagesDoNothing) {
    registerHotkeys();
    EXPECT_FALSE(onHotkeyMessage(105, MAKELPARAM(MOD_CONTROL | MOD_SHIFT, VK_F8)))
        << "the replay key is not ours";
    EXPECT_TRUE(onHotkeyMessage(hotkeyStartId, MAKELPARAM(MOD_SHIFT, VK_OEM_5)));
    EXPECT_TRUE(onHotkeyMessage(hotkeyStopId, MAKELPARAM(0, VK_OEM_5))) << "no 102 with one key for both";
    EXPECT_TRUE(recorded.responses.empty());
    EXPECT_TRUE(onHotkeyMessage(hotkeyStartId, MAKELPARAM(0, VK_OEM_5)));
    EXPECT_TRUE(onHotkeyMessage(hotkeyStartId, MAKELPARAM(0, VK_OEM_5)));  // within 220 ms
    EXPECT_TRUE(onHotkeyMessage(hotkeySpareId, MAKELPARAM(MOD_CONTROL | MOD_SHIFT, VK_F9)));
    ASSERT_EQ(recorded.responses.size(), 2u);
    EXPECT_EQ(recorded.responses[0], HotkeyResponse::StartRecording);
}

class RealKeys : public Hotkeys {
protected:
    void SetUp() override {
        Hotkeys::SetUp();
        ASSERT_TRUE(listenRaw());
        ASSERT_TRUE(takeFocus()) << "the test window needs the X focus for injected keys";
        SetTimer(window, 17, 16, nullptr);
        registerHotkeys();
        ASSERT_TRUE(hotkeyState.startRegistered);
    }
    // One press of backslash, held long enough for polling to see it.
    bool pressBackslash() {
        recorded.responses.clear();
        recorded.hotkeyMessages = recorded.rawKeyDowns = 0;
        recorded.polledHeld = false;
        if (!runXdotool(L"keydown backslash sleep 0.15 keyup backslash")) return false;
        // Wait until the key is up again and every channel had its chance.
        pumpUntil([] { return recorded.polledHeld && !(GetAsyncKeyState(VK_OEM_5) & 0x8000); }, 5000);
        pump(250);
        return true;
    }
};

TEST_F(RealKeys, EachChannelSeesAPressAndTogetherTheyFireOnce) {
    struct ChannelCase {
        const char* name;
        Channels channels;
    };
    const ChannelCase cases[] = {
        {"system hotkey alone", {true, false, false}}, {"raw input alone", {false, true, false}},
        {"polling alone", {false, false, true}},       {"all three", {true, true, true}},
        {"all three, next press", {true, true, true}},
    };
    for (const ChannelCase& c : cases) {
        forwarding = c.channels;
        // A channel left out also misses the release that would end the previous press.
        hotkeyState.startLatch = {};
        ASSERT_TRUE(pressBackslash()) << "xdotool could not be started";
        EXPECT_EQ(recorded.hotkeyMessages, 1) << c.name;
        EXPECT_EQ(recorded.rawKeyDowns, 1) << c.name;
        EXPECT_TRUE(recorded.polledHeld) << c.name;
        ASSERT_EQ(recorded.responses.size(), 1u) << c.name;
        EXPECT_EQ(recorded.responses[0], HotkeyResponse::StartRecording) << c.name;
    }
}

TEST_F(RealKeys, KeyHeldWhileRegisteringFiresOnlyAfterRelease) {
    unregisterHotkeys();
    ASSERT_TRUE(runXdotool(L"keydown backslash"));
    ASSERT_TRUE(pumpUntil([] { return (GetAsyncKeyState(VK_OEM_5) & 0x8000) != 0; }, 5000));
    registerHotkeys();
    recorded.responses.clear();
    recorded.hotkeyMessages = 0;
    pump(900);  // past the X server's auto-repeat delay
    ASSERT_TRUE(runXdotool(L"keyup backslash"));
    ASSERT_TRUE(pumpUntil([] { return (GetAsyncKeyState(VK_OEM_5) & 0x8000) == 0; }, 5000));
    pump(200);
    EXPECT_TRUE(recorded.responses.empty()) << "the held press must not start a recording";

    ASSERT_TRUE(pressBackslash());
    EXPECT_EQ(recorded.responses.size(), 1u) << "a new press fires";
}

TEST_F(RealKeys, HeldKeyFiresOnceThroughItsRepeats) {
    for (const bool rawFirst : {false, true}) {
        recorded = {};
        forwarding.systemAfterRaw = rawFirst;
        ASSERT_TRUE(runXdotool(L"keydown backslash"));
        ASSERT_TRUE(pumpUntil([] { return (GetAsyncKeyState(VK_OEM_5) & 0x8000) != 0; }, 5000));
        pump(1500);  // the X server repeats the key; Wine turns each repeat into a hotkey message
        ASSERT_TRUE(runXdotool(L"keyup backslash"));
        ASSERT_TRUE(pumpUntil([] { return (GetAsyncKeyState(VK_OEM_5) & 0x8000) == 0; }, 5000));
        pump(200);
        EXPECT_EQ(recorded.responses.size(), 1u)
            << recorded.hotkeyMessages << " hotkey messages, raw first: " << rawFirst;
        pump(300);  // past the 220 ms of the system channel before the next round
    }
}

TEST_F(RealKeys, PressRawInputRefusesForAStaleModifierStillFiresThroughTheSystemHotkey) {
    // Polling would fire on its own and hide the fault, and so would a hotkey message that
    // arrives before the raw one (this order is not fixed).
    forwarding = {true, true, false, true};
    for (int press = 0; press < 2; ++press) {
        // Raw input missed a Ctrl release (made while an elevated window or the secure desktop
        // had the keyboard) and believes Ctrl still held.
        hotkeyState.rawModifiers = rawCtrl;
        ASSERT_TRUE(pressBackslash());
        EXPECT_EQ(recorded.rawKeyDowns, 1) << "press " << press;
        ASSERT_EQ(recorded.responses.size(), 1u)
            << "press " << press << ", " << recorded.hotkeyMessages << " hotkey messages";
        EXPECT_EQ(recorded.responses[0], HotkeyResponse::StartRecording);
    }
}

TEST_F(RealKeys, ModifiersDecideWhichKeyFires) {
    unregisterHotkeys();
    hotkeyState.startKey = makeHotkey(VK_F6, hotkeyCtrl);
    hotkeyState.stopKey = makeHotkey(VK_F7, hotkeyCtrl);
    registerHotkeys();
    ASSERT_TRUE(hotkeyState.startRegistered && hotkeyState.stopRegistered);
    // F10 would open the window menu: keys without a meaning in the test window.
    hostContext.state = UiState::Recording;
    hostContext.recordStartTick = GetTickCount() - 10'000;
    hostContext.lastTogglePress = hostContext.recordStartTick;

    struct PressCase {
        const wchar_t* keys;
        size_t responses;
        HotkeyResponse response;
    };
    const PressCase presses[] = {
        {L"keydown ctrl keydown F7 sleep 0.15 keyup F7 keyup ctrl", 1, HotkeyResponse::StopRecording},
        {L"keydown ctrl keydown F6 sleep 0.15 keyup F6 keyup ctrl", 1,
         HotkeyResponse::Nothing},  // a separate Start key
        {L"keydown F7 sleep 0.15 keyup F7", 0, HotkeyResponse::Nothing},
        {L"keydown shift keydown ctrl keydown F7 sleep 0.15 keyup F7 keyup ctrl keyup shift", 0,
         HotkeyResponse::Nothing},
    };
    for (const PressCase& c : presses) {
        recorded.responses.clear();
        ASSERT_TRUE(runXdotool(c.keys));
        pumpUntil(
            [] {
                return (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0 ||
                       (GetAsyncKeyState(VK_F7) & 0x8000) != 0;
            },
            2000);
        pumpUntil(
            [] {
                return !(GetAsyncKeyState(VK_CONTROL) & 0x8000) && !(GetAsyncKeyState(VK_SHIFT) & 0x8000) &&
                       !(GetAsyncKeyState(VK_F6) & 0x8000) && !(GetAsyncKeyState(VK_F7) & 0x8000);
            },
            5000);
        pump(250);
        ASSERT_EQ(recorded.responses.size(), c.responses) << toUtf8Narrow(c.keys);
        if (c.responses) {
            EXPECT_EQ(recorded.responses[0], c.response) << toUtf8Narrow(c.keys);
        }
    }
}

}  // namespace
}  // namespace app
