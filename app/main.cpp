// The program's entry until the main window exists: records the primary monitor as an MJPEG
// AVI into Videos\Sorvinta until the user closes the box, then tells where the file went.
#include "common/win32.h"
#include "recorder/settings.h"

#include <shlobj.h>

#include <string>
#include <thread>

namespace {

constexpr wchar_t caption[] = L"Sorvinta  \u2014  Запись экрана";

std::wstring recordingsFolder() {
    PWSTR videos = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Videos, KF_FLAG_CREATE, nullptr, &videos))) folder = videos;
    CoTaskMemFree(videos);
    folder += L"\\Sorvinta";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    vexa::Settings settings;
    MONITORINFO info{sizeof(info)};
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    settings.monitorRect = {info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom};
    settings.saveFolder = recordingsFolder();
    settings.targetHeight = 720;
    settings.frameRate = 15;
    settings.avi = true;
    settings.sound = false;

    // The session posts its two messages to this thread.
    vexa::Session session;
    session.reset(settings, nullptr);
    const DWORD uiThread = GetCurrentThreadId();
    std::thread worker([&] {
        session.run(settings);
        PostThreadMessageW(uiThread, WM_QUIT, 0, 0);
    });
    MessageBoxW(nullptr, L"Идёт запись экрана. Нажмите «ОК», чтобы остановить и сохранить запись.", caption,
                MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
    session.stopRequested = true;
    worker.join();

    if (session.errorText.empty()) {
        MessageBoxW(nullptr, (L"Запись сохранена\n" + session.outputPath).c_str(), caption, MB_OK | MB_ICONINFORMATION);
    } else {
        MessageBoxW(nullptr, session.errorText.c_str(), caption, MB_OK | MB_ICONERROR);
    }
    CoUninitialize();
    return session.errorText.empty() ? 0 : 1;
}
