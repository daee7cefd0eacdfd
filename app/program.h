#pragma once
#include "common/win32.h"
#include "recorder/geometry.h"

#include <optional>
#include <string>

#include <shlobj.h>

// Values the program's start establishes and every window reads. User-interface thread only.
namespace app {

// Multiplies every design coordinate of every window; 1 until the start has measured it.
extern float interfaceScale;
// Where recordings are written and listed; empty when no folder could be found.
extern std::wstring recordingsFolder;
// The window was not shown at start or was put away; a finished recording then stays quiet.
extern bool startedHidden;
// Target of every private message; null before creation and after destruction.
extern HWND mainWindow;

// Restores and activates the main window, with the focus on the recording button when it can
// take it.
void showMainWindow();

// A known folder's path; none when the shell cannot give it.
std::optional<std::wstring> knownFolderPath(REFKNOWNFOLDERID id, DWORD flags);

// The stored "Videos" folder, or the known-folder default.
std::wstring findRecordingsFolder();

vexa::Rect primaryWorkArea();
// From the screen's DPI and the primary work area.
float measureInterfaceScale();

}  // namespace app
