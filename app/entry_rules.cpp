#include "app/entry_rules.h"

#include <algorithm>
#include <cmath>

namespace app {

StartWord startWord(const wchar_t* commandTail) {
    if (!commandTail) return StartWord::Plain;
    const std::wstring_view tail(commandTail);
    if (tail == L"--tray") return StartWord::Tray;
    if (tail == L"--updated") return StartWord::Updated;
    return StartWord::Plain;
}

float interfaceScaleFactor(int dpi, const vexa::Rect& workArea) {
    const float factor = std::min({static_cast<float>(dpi) / 96.0f, (workArea.height() - 80) / 684.0f,
                                   (workArea.width() - 32) / 466.0f});
    // A screen that reports no DPI or a work area smaller than the margins would give a window
    // without size; the design size is the only sensible one left.
    return std::isfinite(factor) && factor > 0 ? factor : 1.0f;
}

vexa::Rect centredWindow(const vexa::Rect& workArea, int width, int height) {
    const int left = (workArea.left + workArea.right - width) / 2;
    const int top = (workArea.top + workArea.bottom - height) / 2;
    return {left, top, left + width, top + height};
}

namespace {

bool isDriveLetter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

}  // namespace

bool isAbsolutePath(std::wstring_view path) {
    if (path.size() >= 3 && isDriveLetter(path[0]) && path[1] == L':' &&
        (path[2] == L'\\' || path[2] == L'/'))
        return true;
    return path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'\\';
}

std::wstring chooseRecordingsFolder(const std::optional<std::wstring>& stored, const FolderProbe& probe) {
    if (stored && !stored->empty() && isAbsolutePath(*stored) && probe.isDirectory(*stored)) return *stored;
    const std::optional<std::wstring> base = probe.knownFolder();
    if (!base) return {};
    std::wstring candidate = *base + L"\\Sorvinta";
    const std::wstring legacy = *base + L"\\Векса";
    if (!probe.isDirectory(candidate) && probe.isDirectory(legacy)) candidate = legacy;
    if (probe.createDirectory(candidate) || probe.isDirectory(candidate)) return candidate;
    return *base;
}

}  // namespace app
