#include "app/program.h"

#include "app/entry_rules.h"
#include "app/layout.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "common/handle.h"

namespace app {

float interfaceScale = 1.0f;
std::wstring recordingsFolder;
bool startedHidden = false;
HWND mainWindow = nullptr;

namespace {

bool isDirectory(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::optional<std::wstring> knownFolderPath(REFKNOWNFOLDERID id, DWORD flags) {
    vexa::UniqueCoTaskString path;
    const HRESULT result = SHGetKnownFolderPath(id, flags, nullptr, path.put());
    if (FAILED(result) || !path) return std::nullopt;
    return std::wstring(path.get());
}

void showMainWindow() {
    startedHidden = false;
    if (!mainWindow) return;
    ShowWindow(mainWindow, SW_RESTORE);
    // The buttons were left alone while the window was away during the preparation.
    if (controller.uiState == UiState::Preparing) refreshUi();
    // Refused unless the foreground program allowed it (a second start does): then the
    // taskbar button flashes until the user comes.
    if (!SetForegroundWindow(mainWindow) && GetForegroundWindow() != mainWindow) {
        FLASHWINFO flash{};
        flash.cbSize = sizeof flash;
        flash.hwnd = mainWindow;
        flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
        FlashWindowEx(&flash);
    }
    const HWND button = GetDlgItem(mainWindow, MainButton);
    if (button && IsWindowEnabled(button)) SetFocus(button);
}

std::wstring findRecordingsFolder() {
    const FolderProbe probe{
        isDirectory,
        [](const std::wstring& path) { return CreateDirectoryW(path.c_str(), nullptr) != 0; },
        [] {
            if (auto videos = knownFolderPath(FOLDERID_Videos, KF_FLAG_CREATE)) return videos;
            return knownFolderPath(FOLDERID_Documents, KF_FLAG_DEFAULT);
        },
    };
    return chooseRecordingsFolder(readText(videosSetting), probe);
}

vexa::Rect primaryWorkArea() {
    RECT work{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
        work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    return {work.left, work.top, work.right, work.bottom};
}

float measureInterfaceScale() {
    const vexa::WindowDc screen(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen.get(), LOGPIXELSX) : 96;
    return interfaceScaleFactor(dpi, primaryWorkArea());
}

}  // namespace app
