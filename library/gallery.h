#pragma once
#include "common/win32.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The gallery: dialog 300 lists every recording, newest first, filtered by order number and date,
// and hands the selected one to the shell, the order-number prompt, the clipboard copy or the
// export. Modal, on the user-interface thread only.
namespace library {

// The recordings shown, as indices into galleryFiles; item i of the list is galleryView[i]. Both
// lists exist only while the dialog is up.
extern std::vector<size_t> galleryView;

// What the gallery needs of the main window, handed in once at its creation. A missing action
// does nothing, except openWithShell, whose fallback is the gallery's own.
struct GalleryLink {
    std::function<HWND()> mainWindow;  // owns the dialog and its boxes
    std::function<float()> scale;      // the interface scale factor
    std::function<std::wstring()> recordingsFolder;
    std::function<void(bool busy)> setModalBusy;
    std::function<void()> hideNotice;
    std::function<void()> closeQuickPanel;
    std::function<void(const std::wstring& path)> openWithShell;
    std::function<void(const std::wstring& path)> promptOrderNumber;
    std::function<void(const std::wstring& path)> copyForTelegram;
    // The export of a copy, not for the clipboard; `to` 0 is the end of the video.
    std::function<void(const std::wstring& source, uint32_t from, uint32_t to)> startExport;
};
void connectGallery(GalleryLink link);

// Runs the dialog modally with modalBusy set, then does what its button asked for, modalBusy
// cleared. The callers check first that no recording runs and nothing modal is up.
void openGallery();

// The shell's "open" verb; on failure a warning box owned by `owner` names the path.
void openWithShell(HWND owner, const std::wstring& path);

}  // namespace library
