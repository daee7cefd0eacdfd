#include "library/clipboard.h"

#include "common/handle.h"
#include "library/export.h"

#include <shlobj.h>

#include <cstring>
#include <utility>

namespace library {

std::wstring lastClipboardFile;
uint32_t lastClipboardSequence = 0;

std::vector<uint8_t> fileDropBlock(const std::wstring& path) {
    static_assert(sizeof(DROPFILES) == 20);
    // Zero-filled: the path's terminating zero and the list's closing zero are already there.
    std::vector<uint8_t> block(sizeof(DROPFILES) + (path.size() + 2) * sizeof(wchar_t), 0);
    DROPFILES header{};
    // The list follows the header directly. An 8-character path makes a block of 20 + (8 + 2) × 2
    // = 40 bytes.
    header.pFiles = sizeof(DROPFILES);
    header.fWide = TRUE;
    std::memcpy(block.data(), &header, sizeof(header));
    std::memcpy(block.data() + sizeof(DROPFILES), path.data(), path.size() * sizeof(wchar_t));
    return block;
}

bool copyFileToClipboard(HWND owner, const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return false;

    const std::vector<uint8_t> content = fileDropBlock(path);
    // Clipboard data has to be in movable global memory, hence the copy out of the vector.
    vexa::UniqueGlobal block(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, content.size()));
    if (!block) return false;
    void* memory = GlobalLock(block.get());
    if (!memory) return false;
    std::memcpy(memory, content.data(), content.size());
    GlobalUnlock(block.get());

    // Only a failed open is retried, as another program may hold the clipboard for a moment.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) Sleep(12);
        if (!OpenClipboard(owner)) continue;
        // EmptyClipboard also makes `owner` the clipboard's owner, which clipboardHoldsOurCopy
        // relies on. If placing fails, the block is still ours and is freed on return.
        const bool placed = EmptyClipboard() && SetClipboardData(CF_HDROP, block.get());
        CloseClipboard();
        if (!placed) return false;
        // The system owns the block now.
        (void)block.release();
        lastClipboardFile = path;
        // Read after closing, so the number already includes this copy's own changes.
        lastClipboardSequence = GetClipboardSequenceNumber();
        return true;
    }
    return false;
}

bool clipboardHoldsOurCopy(HWND owner) {
    return !lastClipboardFile.empty() && GetClipboardSequenceNumber() == lastClipboardSequence &&
           GetClipboardOwner() == owner;
}

namespace {
CopyLink copyLink;
}

void connectCopy(CopyLink link) {
    copyLink = std::move(link);
}

void copyForTelegram(const std::wstring& path) {
    if (copyLink.hideNotice) copyLink.hideNotice();
    if (copyLink.autoCompress && copyLink.autoCompress() &&
        path.find(L" \u2014 Telegram") == std::wstring::npos) {
        startExport(path, 0, 0, true);
        return;
    }
    const HWND owner = copyLink.mainWindow ? copyLink.mainWindow() : nullptr;
    if (!copyFileToClipboard(owner, path)) {
        MessageBoxW(nullptr, L"Не удалось скопировать видео. Проверьте файл и повторите попытку.",
                    L"Sorvinta", MB_OK | MB_ICONWARNING | MB_TOPMOST);
        return;
    }
    if (copyLink.showNotice)
        copyLink.showNotice(L"Видео скопировано", L"Вставьте файл в Telegram через Ctrl + V", {});
}

}  // namespace library
