// What the in-game key reader adds to every key of the system: the time from SendInput to the
// WM_KEYDOWN in the focused window, with the reader serving that window (four slots, none of
// them the key pressed, so each key only passes through its hook and its poll) or with a bare
// low-level hook that only passes the key on, on a thread of its own with a message loop.
//
//   game_keys_bench --mode gamekeys|bare [--keys N]
//
// Presses and releases A N times (2,000 unless told) after 50 untimed presses. Prints "mode",
// "keys", "lost" (presses that never arrived), "median_us", "p99_us", "mean_us", "max_us",
// "samples_us" (every press, in order) and "hook_live": 1 when the hook was seen at work (the
// bare hook saw every key; the reader kept a slot key pressed afterwards from the window and
// reported it). "error ..." and exit code 1 when the window cannot be made the foreground one
// or no hook runs.
#include "common/handle.h"
#include "common/win32.h"
#include "game/game_keys.h"
#include "tests/tools/tool_output.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace vexa;

constexpr WORD pressedKey = 'A';
constexpr WORD pressedScan = 0x1E;
constexpr int warmUpKeys = 50;
// A key that never arrives is lost, not waited for: the run must end.
constexpr DWORD arrivalTimeoutMs = 2000;

// Start, Stop, quick panel and the spare key, as the main window would fill them.
constexpr app::GameKeyCodes slotCodes{220, 0x200 | VK_F10, 0x100 | 'Z', 1656};

LARGE_INTEGER frequency;

struct Arrivals {
    int64_t keyDownAt = 0;  // performance counter at the press's WM_KEYDOWN
    bool keyUp = false;
    bool slotKeySeen = false;
};
Arrivals arrivals;
int reports = 0;

int64_t now() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

LRESULT CALLBACK focusedProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_KEYDOWN:
        if (wParam == pressedKey && arrivals.keyDownAt == 0) arrivals.keyDownAt = now();
        if (wParam == VK_OEM_5) arrivals.slotKeySeen = true;
        return 0;
    case WM_KEYUP:
        if (wParam == pressedKey) arrivals.keyUp = true;
        if (wParam == VK_OEM_5) arrivals.slotKeySeen = true;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK reportsProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == app::gameKeysMessage) {
        ++reports;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

template <typename Done> bool pumpUntil(Done done, DWORD timeoutMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        if (done()) return true;
        const ULONGLONG at = GetTickCount64();
        if (at >= end) return false;
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(end - at), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }
}

void sendKey(WORD virtualKey, WORD scan, bool release) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.wScan = scan;
    input.ki.dwFlags = release ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof input);
}

// One press and release of A; the press's latency in counter ticks, -1 when it was lost.
int64_t pressOnce() {
    arrivals.keyDownAt = 0;
    arrivals.keyUp = false;
    const int64_t sent = now();
    sendKey(pressedKey, pressedScan, false);
    const bool arrived = pumpUntil([] { return arrivals.keyDownAt != 0; }, arrivalTimeoutMs);
    const int64_t latency = arrived ? arrivals.keyDownAt - sent : -1;
    sendKey(pressedKey, pressedScan, true);
    pumpUntil([] { return arrivals.keyUp; }, arrivalTimeoutMs);
    return latency;
}

std::atomic<int> bareHookCalls{0};

LRESULT CALLBACK bareHook(int code, WPARAM message, LPARAM data) {
    if (code == HC_ACTION) bareHookCalls.fetch_add(1, std::memory_order_relaxed);
    return CallNextHookEx(nullptr, code, message, data);
}

struct BareHookThread {
    UniqueHandle installed{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::atomic<bool> hooked{false};
    DWORD id = 0;
    UniqueHandle thread;

    static DWORD WINAPI run(void* self) {
        auto& bare = *static_cast<BareHookThread*>(self);
        HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, bareHook, GetModuleHandleW(nullptr), 0);
        bare.hooked = hook != nullptr;
        SetEvent(bare.installed.get());
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0)
            DispatchMessageW(&message);
        if (hook) UnhookWindowsHookEx(hook);
        return 0;
    }
    bool start() {
        thread.reset(CreateThread(nullptr, 0, &run, this, 0, &id));
        return thread && WaitForSingleObject(installed.get(), 5000) == WAIT_OBJECT_0 && hooked;
    }
    void stop() {
        if (!thread) return;
        PostThreadMessageW(id, WM_QUIT, 0, 0);
        WaitForSingleObject(thread.get(), INFINITE);
        thread.reset();
    }
};

std::string microseconds(double us) {
    char text[32];
    snprintf(text, sizeof text, "%.1f", us);
    return text;
}

int fail(const std::wstring& why) {
    say("error", why);
    return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring mode;
    int keys = 2000;
    bool understood = true;
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        if (a == L"--mode" && i + 1 < argc)
            mode = argv[++i];
        else if (a == L"--keys" && i + 1 < argc)
            keys = _wtoi(argv[++i]);
        else
            understood = false;
    }
    if (!understood || (mode != L"gamekeys" && mode != L"bare") || keys <= 0) {
        say("usage", L"game_keys_bench --mode gamekeys|bare [--keys N]");
        return 2;
    }
    QueryPerformanceFrequency(&frequency);

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW focusedClass{};
    focusedClass.lpfnWndProc = focusedProc;
    focusedClass.hInstance = instance;
    focusedClass.lpszClassName = L"SorvintaKeyLatency";
    focusedClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RegisterClassW(&focusedClass);
    WNDCLASSW reportsClass{};
    reportsClass.lpfnWndProc = reportsProc;
    reportsClass.hInstance = instance;
    reportsClass.lpszClassName = L"SorvintaKeyLatencyReports";
    RegisterClassW(&reportsClass);
    const UniqueWindow focused(CreateWindowExW(0, focusedClass.lpszClassName, L"Key latency",
                                               WS_POPUP | WS_VISIBLE, 100, 100, 320, 240, nullptr, nullptr,
                                               instance, nullptr));
    const UniqueWindow reportsWindow(CreateWindowExW(0, reportsClass.lpszClassName, L"", 0, 0, 0, 0, 0,
                                                     HWND_MESSAGE, nullptr, instance, nullptr));
    if (!focused || !reportsWindow) return fail(L"no window");
    SetForegroundWindow(focused.get());
    SetFocus(focused.get());
    if (!pumpUntil([&] { return GetForegroundWindow() == focused.get(); }, 5000))
        return fail(L"the window did not become the foreground window");

    app::GameKeys reader;
    BareHookThread bare;
    if (mode == L"gamekeys") {
        if (!app::startGameKeys(reader, focused.get(), slotCodes, true, false, reportsWindow.get()))
            return fail(L"the key reader did not start");
    } else if (!bare.start()) {
        return fail(L"the bare hook was not installed");
    }
    // The reader has no signal for its hook being in place.
    pumpUntil([] { return false; }, 200);

    for (int i = 0; i < warmUpKeys; ++i)
        pressOnce();
    std::vector<double> samples;
    samples.reserve(static_cast<size_t>(keys));
    int lost = 0;
    for (int i = 0; i < keys; ++i) {
        const int64_t ticks = pressOnce();
        if (ticks < 0)
            ++lost;
        else
            samples.push_back(static_cast<double>(ticks) * 1e6 / static_cast<double>(frequency.QuadPart));
    }

    bool hookLive = false;
    if (mode == L"gamekeys") {
        // With the exclusive setting the hook keeps a slot key from the window; the poll
        // alone could report it but never hold it back.
        arrivals.slotKeySeen = false;
        sendKey(VK_OEM_5, 0x2B, false);
        pumpUntil([] { return reports > 0; }, arrivalTimeoutMs);
        sendKey(VK_OEM_5, 0x2B, true);
        pumpUntil([] { return false; }, 200);
        hookLive = reports > 0 && !arrivals.slotKeySeen;
        app::stopGameKeys(reader);
    } else {
        hookLive = bareHookCalls.load() >= 2 * (warmUpKeys + keys);
        bare.stop();
    }

    say("mode", mode);
    say("keys", std::to_wstring(keys));
    say("lost", std::to_wstring(lost));
    say("hook_live", hookLive ? L"1" : L"0");
    if (samples.empty()) return fail(L"no key arrived");
    std::string all;
    for (double us : samples)
        all += (all.empty() ? "" : " ") + microseconds(us);
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    // Nearest rank: the smallest sample with at least 99 % of them at or below it.
    const size_t p99 = (n * 99 + 99) / 100 - 1;
    double sum = 0;
    for (double us : samples)
        sum += us;
    const double median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    say("median_us", fromUtf8(microseconds(median)));
    say("p99_us", fromUtf8(microseconds(samples[p99])));
    say("mean_us", fromUtf8(microseconds(sum / static_cast<double>(n))));
    say("max_us", fromUtf8(microseconds(samples.back())));
    say("samples_us", fromUtf8(all));
    if (!hookLive) return fail(L"the hook was not seen at work");
    return 0;
}
