#pragma once
// Message pumping and synthetic mouse input for the Windows tests of windows and overlays.
#include "common/win32.h"

namespace vexa::test {

// Dispatches this thread's messages for at least `milliseconds`.
inline void pump(DWORD milliseconds) {
    const ULONGLONG end = GetTickCount64() + milliseconds;
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    } while (GetTickCount64() < end);
}

// One mouse event; a move goes to (x, y) on the primary screen. Gives the windows 60 ms to react.
inline void sendMouse(DWORD flags, int x = 0, int y = 0) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    if (flags & MOUSEEVENTF_MOVE) {
        // Absolute coordinates span the primary screen as 0 … 65535.
        input.mi.dwFlags |= MOUSEEVENTF_ABSOLUTE;
        input.mi.dx = MulDiv(x, 65536, GetSystemMetrics(SM_CXSCREEN)) + 1;
        input.mi.dy = MulDiv(y, 65536, GetSystemMetrics(SM_CYSCREEN)) + 1;
    }
    SendInput(1, &input, sizeof(input));
    pump(60);
}

inline void moveMouse(int x, int y) {
    sendMouse(MOUSEEVENTF_MOVE, x, y);
}

}  // namespace vexa::test
