#include "overlays/notice.h"

#include "app/drawing.h"
#include "common/dib_section.h"
#include "common/handle.h"
#include "library/clipboard.h"
#include "overlays/indicator.h"
#include "tests/win/temp_folder.h"
#include "tests/win/ui_input.h"

#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace overlays {
namespace {

using vexa::test::moveMouse;
using vexa::test::pump;
using vexa::test::sendMouse;

void click() {
    sendMouse(MOUSEEVENTF_LEFTDOWN);
    sendMouse(MOUSEEVENTF_LEFTUP);
}

vexa::Rect primaryWork() {
    RECT r{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    return {r.left, r.top, r.right, r.bottom};
}

vexa::Rect windowRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return {r.left, r.top, r.right, r.bottom};
}

// 0x00RRGGBB pixels of a 32-bit top-down DIB section.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> rgb;
    uint32_t at(int x, int y) const { return rgb[size_t(y) * width + x] & 0xFFFFFF; }
};

class Dib {
public:
    Dib(int width, int height) : picture_(width, height, 32) {}
    HDC dc() const { return picture_.dc(); }
    Pixels pixels() const {
        GdiFlush();
        const auto* first = static_cast<const uint32_t*>(picture_.bits());
        const int width = picture_.width(), height = picture_.height();
        return {width, height, std::vector<uint32_t>(first, first + size_t(width) * height)};
    }

private:
    vexa::DibSection picture_;
};

Pixels screenArea(const vexa::Rect& area) {
    Dib dib(area.width(), area.height());
    const vexa::WindowDc screen(nullptr);
    BitBlt(dib.dc(), 0, 0, area.width(), area.height(), screen.get(), area.left, area.top, SRCCOPY);
    return dib.pixels();
}

// The notice drawn off screen the way its window paints it.
Pixels offScreen(const NoticeContent& content, int width, int height) {
    Dib dib(width, height);
    const RECT all{0, 0, width, height};
    app::PaintBuffer buffer(dib.dc(), all);
    paintNotice(buffer.graphics(), content, noZone, 1, 1);
    buffer.present();
    return dib.pixels();
}

// Largest channel difference over the inside of the notice (the rounded corners left out).
int difference(const Pixels& a, const Pixels& b) {
    int worst = 0;
    for (int y = 8; y < a.height - 8; ++y)
        for (int x = 20; x < a.width - 20; ++x) {
            const uint32_t p = a.at(x, y), q = b.at(x, y);
            for (int shift : {0, 8, 16})
                worst = std::max(worst, std::abs(int(p >> shift & 0xFF) - int(q >> shift & 0xFF)));
        }
    return worst;
}

bool noticeOnScreen() {
    const HWND window = noticeWindow();
    return window && IsWindowVisible(window);
}

// The notice as the user sees it: on screen, and its pixels those `content` paints (the file
// shows only as the buttons).
::testing::AssertionResult shows(const NoticeContent& content) {
    if (!noticeOnScreen()) return ::testing::AssertionFailure() << "no notice on screen";
    pump(50);
    const vexa::Size size = noticeSize(!content.file.empty(), 1);
    const vexa::Rect at = windowRect(noticeWindow());
    if (at.width() != size.width || at.height() != size.height)
        return ::testing::AssertionFailure() << "a notice of " << at.width() << " x " << at.height();
    const int off = difference(screenArea(at), offScreen(content, size.width, size.height));
    if (off > 2) return ::testing::AssertionFailure() << "the notice shows something else (" << off << ")";
    return ::testing::AssertionSuccess();
}

class Notice : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
        app::setInterfaceFontFamily(app::chooseInterfaceFontFamily());
    }
    static void TearDownTestSuite() { Gdiplus::GdiplusShutdown(token); }

    void SetUp() override {
        main_.reset(CreateWindowExW(0, L"STATIC", L"main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300,
                                    200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
        ASSERT_TRUE(main_);
        SetForegroundWindow(main_.get());
        SetFocus(main_.get());
        pump(50);
        state_.mainWindow = main_.get();
        state_.recordingMonitor = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        connectOverlays({[this] { return state_; }, [this] { ++animationsStarted_; }, {}, {}});
        state_.autoCopy = true;
        state_.quiet = false;
        state_.island = {100, 95, 0, 500, 0};
        file_ = folder_.file(L"Sorvinta 2025-03-14 09-05-33.mp4");
        vexa::UniqueFile made(
            CreateFileW(file_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        moveMouse(5, 5);
    }
    void TearDown() override {
        destroyNotice();
        destroyRecordingIndicator();
        setNoticeActions({});
        connectOverlays({});
    }

    void expectFocusKept() {
        EXPECT_EQ(GetForegroundWindow(), main_.get());
        EXPECT_EQ(GetFocus(), main_.get());
    }

    static inline ULONG_PTR token = 0;
    vexa::TempFolder folder_;
    std::wstring file_;
    vexa::UniqueWindow main_;
    ShellState state_;
    int animationsStarted_ = 0;
};

const std::wstring savedText = L"00:01:05   ·   Sorvinta 2025-03-14 09-05-33.mp4";

TEST_F(Notice, SavedRecordingIsCopiedAndAnnouncedBottomRight) {
    std::vector<std::wstring> numbered;
    setNoticeActions({[&](const std::wstring& f) { numbered.push_back(f); }, {}});
    notifyFileSaved(file_, L"Запись сохранена", savedText);
    pump(100);
    ASSERT_TRUE(noticeOnScreen());
    const NoticeContent shown{L"Запись сохранена", L"Файл скопирован  ·  Ctrl + V", file_};
    EXPECT_EQ(animationsStarted_, 1);
    EXPECT_EQ(library::lastClipboardFile, file_);
    EXPECT_EQ(GetClipboardOwner(), main_.get());

    const HWND window = noticeWindow();
    const vexa::Rect work = primaryWork();
    EXPECT_EQ(windowRect(window),
              (vexa::Rect{work.right - 376, work.bottom - 139, work.right - 16, work.bottom - 16}));
    wchar_t text[64] = {};
    GetClassNameW(window, text, 64);
    EXPECT_STREQ(text, L"VexaNotice16");
    GetWindowTextW(window, text, 64);
    EXPECT_STREQ(text, L"Sorvinta — Уведомление");
    const LONG_PTR extended = GetWindowLongPtrW(window, GWL_EXSTYLE);
    for (LONG_PTR style : {LONG_PTR(WS_EX_TOPMOST), LONG_PTR(WS_EX_TOOLWINDOW), LONG_PTR(WS_EX_NOACTIVATE)})
        EXPECT_EQ(extended & style, style) << std::hex << style;
    expectFocusKept();

    // What is on the screen is the notice with these texts, not with others.
    const Pixels screen = screenArea(windowRect(window));
    EXPECT_LE(difference(screen, offScreen(shown, 360, 123)), 2);
    EXPECT_GT(difference(screen, offScreen({shown.title, savedText, file_}, 360, 123)), 60);
    EXPECT_GT(difference(screen, offScreen({L"Повтор сохранён", shown.text, file_}, 360, 123)), 60);
    EXPECT_GT(difference(screen, offScreen({shown.title, shown.text, L""}, 360, 123)), 60);  // the buttons

    // The buttons act on the saved file.
    const vexa::Rect at = windowRect(window);
    moveMouse(at.left + 90, at.top + 92);  // "№ заказа"
    click();
    EXPECT_EQ(numbered, std::vector<std::wstring>{file_});
    expectFocusKept();
}

TEST_F(Notice, WithoutAutoCopyTheTextIsTheDurationAndTheName) {
    const DWORD sequence = GetClipboardSequenceNumber();
    state_.autoCopy = false;
    notifyFileSaved(file_, L"Запись сохранена", savedText);
    EXPECT_EQ(GetClipboardSequenceNumber(), sequence);
    pump(100);
    EXPECT_TRUE(shows({L"Запись сохранена", savedText, file_}));
}

TEST_F(Notice, AFailedCopySaysSo) {
    const std::wstring gone = folder_.file(L"gone.mp4");
    notifyFileSaved(gone, L"Запись сохранена", savedText);
    EXPECT_TRUE(shows({L"Запись сохранена", L"Не удалось скопировать файл", gone}));
}

TEST_F(Notice, QuietSuppressesTheNoticeButNotTheCopy) {
    state_.quiet = true;
    const DWORD sequence = GetClipboardSequenceNumber();
    notifyFileSaved(file_, L"Запись сохранена", savedText);
    pump(50);
    EXPECT_FALSE(noticeOnScreen());
    EXPECT_NE(GetClipboardSequenceNumber(), sequence);
    EXPECT_EQ(library::lastClipboardFile, file_);
    EXPECT_EQ(animationsStarted_, 0);
}

TEST_F(Notice, DroppedWhileBusyOrExiting) {
    for (app::UiState busy : {app::UiState::Preparing, app::UiState::Recording, app::UiState::Saving}) {
        state_.uiState = busy;
        showNotice(L"Повтор сохранён", L"a.avi", file_);
        EXPECT_FALSE(noticeOnScreen()) << int(busy);
    }
    state_.uiState = app::UiState::Idle;
    state_.exitRequested = true;
    showNotice(L"Повтор сохранён", L"a.avi", file_);
    EXPECT_FALSE(noticeOnScreen());
    state_.exitRequested = false;
    pump(50);
    EXPECT_FALSE(noticeOnScreen());  // nothing was queued
}

TEST_F(Notice, ANewNoticeReplacesTheOldOne) {
    showNotice(L"Запись сохранена", L"first", file_);
    const HWND window = noticeWindow();
    showNotice(L"Видео скопировано", L"Вставьте файл в Telegram через Ctrl + V");
    EXPECT_EQ(noticeWindow(), window);
    EXPECT_TRUE(shows({L"Видео скопировано", L"Вставьте файл в Telegram через Ctrl + V", L""}));
    const vexa::Rect work = primaryWork();
    EXPECT_EQ(windowRect(window),
              (vexa::Rect{work.right - 376, work.bottom - 92, work.right - 16, work.bottom - 16}));
    hideNotice();
    EXPECT_FALSE(noticeOnScreen());
}

TEST_F(Notice, GoesAboveTheIndicatorWhileItShowsTheCheck) {
    state_.island.pos = 4;  // bottom right, where the notice would go
    state_.uiState = app::UiState::Idle;
    state_.indicatorDelayUntil = GetTickCount64() + 60'000;
    updateRecordingIndicator();
    const std::optional<vexa::Rect> indicator = recordingIndicatorRect();
    ASSERT_TRUE(indicator);
    showNotice(L"Повтор сохранён", L"a.avi", file_);
    const vexa::Rect notice = windowRect(noticeWindow());
    EXPECT_EQ(notice.top, indicator->top - 133);
    EXPECT_LE(notice.bottom, indicator->top);
}

TEST_F(Notice, ButtonsAndCrossAnswerClicksOutsideTheZonesDoNothing) {
    std::vector<std::wstring> copied, numbered;
    setNoticeActions({[&](const std::wstring& f) { numbered.push_back(f); },
                      [&](const std::wstring& f) { copied.push_back(f); }});
    showNotice(L"Запись сохранена", L"text", file_);
    pump(50);
    const vexa::Rect at = windowRect(noticeWindow());

    moveMouse(at.left + 180, at.top + 20);  // the title: no zone
    click();
    EXPECT_TRUE(noticeOnScreen());
    moveMouse(at.left + 260, at.top + 92);  // "Копировать"
    click();
    moveMouse(at.left + 90, at.top + 92);  // "№ заказа"
    click();
    EXPECT_EQ(copied, std::vector<std::wstring>{file_});
    EXPECT_EQ(numbered, std::vector<std::wstring>{file_});
    expectFocusKept();
    moveMouse(at.left + 331, at.top + 26);  // the cross
    click();
    EXPECT_FALSE(noticeOnScreen());
    expectFocusKept();
}

TEST_F(Notice, HidesAfterFourSecondsUnlessTheMouseMovesOverIt) {
    showNotice(L"Видео скопировано", L"Вставьте файл в Telegram через Ctrl + V");
    pump(3'000);
    ASSERT_TRUE(noticeOnScreen());
    const vexa::Rect at = windowRect(noticeWindow());
    moveMouse(at.left + 100, at.top + 40);  // starts the 4 seconds again
    pump(2'000);
    EXPECT_TRUE(noticeOnScreen());
    pump(2'500);
    EXPECT_FALSE(noticeOnScreen());
}

}  // namespace
}  // namespace overlays
