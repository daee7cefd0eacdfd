#pragma once
#include "common/win32.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The clipboard as the program uses it: one video file in the standard file-drop format, so
// that Ctrl + V in a messenger or Explorer pastes the file itself. User-interface thread only.
namespace library {

// What this program put on the clipboard last and the clipboard's sequence number right after;
// together with the clipboard's owner they tell whether that copy is still there.
extern std::wstring lastClipboardFile;
extern uint32_t lastClipboardSequence;

// The CF_HDROP block for one file: a wide DROPFILES header (list at offset 20), the path with
// its terminating zero and a second zero ending the list; 2 × length + 24 bytes.
std::vector<uint8_t> fileDropBlock(const std::wstring& path);

// Puts one existing file (not a folder or reparse point) on the clipboard, owned by `owner`,
// and nothing else. Fails when the clipboard stays busy for five tries about 12 ms apart.
bool copyFileToClipboard(HWND owner, const std::wstring& path);
// The clipboard still holds this program's last copy: nothing was put there since and the copy's
// owner is still `owner`.
bool clipboardHoldsOurCopy(HWND owner);

// What "Копировать" needs of the main window, handed in once at its creation.
struct CopyLink {
    std::function<HWND()> mainWindow;  // owns the clipboard copy
    std::function<void()> hideNotice;
    std::function<void(const std::wstring& title, const std::wstring& text, const std::wstring& file)>
        showNotice;
    std::function<bool()> autoCompress = {};  // the "AutoCompress" setting now
};
void connectCopy(CopyLink link);
// "Копировать" of the quick panel, the gallery and the notice: puts the recording on the
// clipboard and says so, or warns when it cannot. With "AutoCompress" on it exports a compressed
// copy instead, which goes to the clipboard when it is ready; a copy already exported (its name
// carries " — Telegram") is copied as it is.
void copyForTelegram(const std::wstring& path);

}  // namespace library
