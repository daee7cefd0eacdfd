#pragma once
#include "app/drawing.h"
#include "common/win32.h"
#include "overlays/notice_rules.h"

#include <functional>
#include <string>

// The notice toast in the lower-right corner of the recorded monitor's work area: a check icon,
// a bold title, one line of text and, with a file attached, the buttons "№ заказа" and
// "Копировать". One window, replaced by each new notice; it never takes the focus and hides
// itself after a while. User-interface thread only.
namespace overlays {

struct NoticeContent {
    std::wstring title;
    std::wstring text;
    std::wstring file;  // full path; empty when no file is attached
};

// What the two file buttons do with the attached file; a button without an action does nothing.
struct NoticeActions {
    std::function<void(const std::wstring& file)> orderNumber;
    std::function<void(const std::wstring& file)> copyForTelegram;
};
void setNoticeActions(NoticeActions actions);

// Shows or replaces the notice, unless a recording is being prepared, runs or is saved, the
// program is exiting or "Quiet" is on (then nothing happens and nothing is queued).
void showNotice(const std::wstring& title, const std::wstring& text, const std::wstring& file = {});
// For a file just written: with "AutoCopy" on the file goes to the clipboard first and the text
// says whether that worked. The copy happens even when the notice itself is suppressed.
void notifyFileSaved(const std::wstring& path, const std::wstring& title, const std::wstring& text);
void hideNotice();
// At shutdown.
void destroyNotice();

bool noticeVisible();
// The main window's state animation moves the notice in: repaint it on each of its ticks.
void invalidateNotice();
HWND noticeWindow();

// Everything the notice draws, in window pixels at `scale`, with `zone` (a NoticeZone) under the
// mouse; `entrance` runs 0 → 1 as the notice slides in. WM_PAINT draws this into a buffer; tests
// draw it off screen.
void paintNotice(Gdiplus::Graphics& g, const NoticeContent& content, int zone, float scale, double entrance);

}  // namespace overlays
