#pragma once
#include "common/win32.h"

#include <functional>
#include <string>

// The order-number prompt: dialog 201 asks for the number and renames the recording on disk.
// User-interface thread only.
namespace library {

struct RenameRequest {
    std::wstring path;     // the existing recording
    std::wstring newPath;  // set when the dialog ends with Save
};

// Runs dialog 201 modally: IDOK after Save (the file renamed or its name unchanged), IDCANCEL,
// or 0 or less when the dialog could not be created.
INT_PTR runOrderDialog(HWND owner, RenameRequest& request);

// What the prompt needs of the main window, handed in once at its creation.
struct OrderLink {
    std::function<HWND()> mainWindow;  // owns the dialog and the clipboard copy
    // False while a modal window is up, the program exits or a recording is not idle.
    std::function<bool()> mayPrompt;
    std::function<void(bool busy)> setModalBusy;
    std::function<std::wstring()> lastSavedFile;
    std::function<void(const std::wstring& path)> setLastSavedFile;
    std::function<void()> hideNotice;
    std::function<void()> closeQuickPanel;
    std::function<void()> refreshUi;
    std::function<void()> refreshQuickPanel;  // with a rebuild of its list
    std::function<void(const std::wstring& title, const std::wstring& text, const std::wstring& file)>
        showNotice;
};
void connectOrderPrompt(OrderLink link);

// "№ заказа" of the notice, the quick panel and the gallery, for one existing recording.
void promptOrderNumber(const std::wstring& path);

}  // namespace library
