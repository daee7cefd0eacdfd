#include "library/quick_panel.h"

#include "common/handle.h"
#include "library/catalogue.h"
#include "library/panel_rules.h"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

namespace library {

namespace {

constexpr UINT_PTR deactivationTimer = 1;
constexpr UINT deactivationDelayMs = 160;
constexpr const wchar_t* boxCaption = L"Sorvinta  \u2014  Запись экрана";

struct Panel {
    vexa::UniqueWindow window;
    PanelLink link;
    int hoverZone = 0;
    int focusZone = 0;
    int pressedZone = 0;
};
Panel panel;

PanelState state() {
    return panel.link.state ? panel.link.state() : PanelState{};
}

size_t rowCount() {
    return std::min(recentRecordings.size(), recentLimit);
}

PanelConditions conditions(const PanelState& s) {
    return {s.uiState, s.sound, s.mic, rowCount()};
}

bool enabled(int zone) {
    return panelZoneEnabled(zone, conditions(state()));
}

void clearZones() {
    panel.hoverZone = panel.focusZone = panel.pressedZone = 0;
}

void invalidate() {
    if (panel.window) InvalidateRect(panel.window.get(), nullptr, FALSE);
}

void rebuildRows() {
    const PanelState s = state();
    rebuildRecentList(s.recordingsFolder, s.recordingSince);
    clearZones();
}

void openWithShell(const std::wstring& path) {
    if (panel.link.openWithShell) {
        panel.link.openWithShell(path);
        return;
    }
    const HWND owner = state().mainWindow;
    const auto result =
        reinterpret_cast<INT_PTR>(ShellExecuteW(owner, L"open", path.c_str(), nullptr, nullptr, SW_SHOW));
    if (result <= 32)
        MessageBoxW(owner, (L"Не удалось открыть:\n" + path).c_str(), boxCaption, MB_OK | MB_ICONWARNING);
}

void showInExplorer(const std::wstring& path) {
    const PanelState s = state();
    wchar_t directory[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryW(directory, MAX_PATH);
    if (length == 0 || length > MAX_PATH - 1) {
        openWithShell(s.recordingsFolder);
        return;
    }
    const std::wstring explorer = std::wstring(directory, length) + L"\\explorer.exe";
    const std::wstring parameters = selectInExplorerParameters(path);
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(s.mainWindow, L"open", explorer.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL));
    if (result <= 32) openWithShell(s.recordingsFolder);
}

void runRowZone(int zone) {
    const size_t row = rowOfZone(zone);
    if (row >= rowCount()) return;
    // A copy: the actions below may rebuild the rows.
    const std::wstring path = recentRecordings[row].path;
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        refreshQuickPanel(true);
        return;
    }
    closeQuickPanel();
    switch (partOfZone(zone)) {
    case playPart:
        openWithShell(path);
        break;
    case orderPart:
        if (panel.link.promptOrderNumber) panel.link.promptOrderNumber(path);
        break;
    case copyPart:
        if (panel.link.copyForTelegram) panel.link.copyForTelegram(path);
        break;
    case folderPart:
        showInExplorer(path);
        break;
    }
}

void call(const std::function<void()>& action) {
    if (action) action();
}

vexa::Rect workAreaOf(HWND window) {
    const HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!monitor || !GetMonitorInfoW(monitor, &info)) {
        if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &info.rcWork, 0))
            info.rcWork = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    return {info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
}

int zoneAt(int x, int y) {
    return panelZoneAt(x, y, state().scale, rowCount());
}

int zoneUnderCursor(HWND window) {
    POINT cursor{};
    if (!GetCursorPos(&cursor) || !ScreenToClient(window, &cursor)) return 0;
    return zoneAt(cursor.x, cursor.y);
}

void setZoneCursor(int zone) {
    SetCursor(LoadCursorW(nullptr, enabled(zone) ? IDC_HAND : IDC_ARROW));
}

void onMouseMove(HWND window, int x, int y) {
    const int zone = zoneAt(x, y);
    if (zone != panel.hoverZone) {
        panel.hoverZone = zone;
        panel.focusZone = 0;
        invalidate();
    }
    TRACKMOUSEEVENT leave{sizeof(leave), TME_LEAVE, window, 0};
    TrackMouseEvent(&leave);
    // The capture keeps the set-cursor message away while the mouse is outside.
    if (GetCapture() == window) setZoneCursor(zone);
}

void onButtonDown(HWND window, int x, int y) {
    RECT client{};
    GetClientRect(window, &client);
    if (PtInRect(&client, POINT{x, y})) {
        panel.pressedZone = zoneAt(x, y);
    } else {
        closeQuickPanel();
    }
}

void onButtonUp(int x, int y) {
    const int zone = zoneAt(x, y);
    const int pressed = std::exchange(panel.pressedZone, 0);
    if (zone == pressed) runPanelZone(zone);
}

bool onKeyDown(WPARAM key, LPARAM flags) {
    const bool repeated = (flags & (1 << 30)) != 0;
    const auto move = [](bool forward) {
        panel.focusZone = nextFocusZone(panel.focusZone, forward, conditions(state()));
        panel.hoverZone = 0;
        invalidate();
    };
    switch (key) {
    case VK_TAB:
        move((GetKeyState(VK_SHIFT) & 0x8000) == 0);
        return true;
    case VK_UP:
        move(false);
        return true;
    case VK_DOWN:
        move(true);
        return true;
    case VK_RETURN:
    case VK_SPACE:
        if (!repeated) runPanelZone(panel.focusZone != 0 ? panel.focusZone : panel.hoverZone);
        return true;
    case VK_ESCAPE:
        closeQuickPanel();
        return true;
    case 'C':
        if ((GetKeyState(VK_CONTROL) & 0x8000) == 0 || rowCount() == 0) return false;
        if (!repeated) runPanelZone(copyZoneFor(panel.focusZone));
        return true;
    default:
        return false;
    }
}

void onActivate(HWND window, bool active) {
    if (!active && IsWindowVisible(window)) {
        SetTimer(window, deactivationTimer, deactivationDelayMs, nullptr);
    } else {
        KillTimer(window, deactivationTimer);
    }
}

void onDeactivationTimer(HWND window) {
    KillTimer(window, deactivationTimer);
    if (IsWindowVisible(window) && GetForegroundWindow() != window) closeQuickPanel();
}

LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        app::paintWindowBuffered(window, [](Gdiplus::Graphics& g, const RECT&) {
            paintQuickPanel(g, {state(), recentRecordings, panel.hoverZone, panel.focusZone});
        });
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_MOUSEMOVE:
        onMouseMove(window, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_MOUSELEAVE:
        panel.hoverZone = 0;
        invalidate();
        return 0;
    case WM_SETCURSOR:
        if (LOWORD(lParam) != HTCLIENT) break;
        setZoneCursor(zoneUnderCursor(window));
        return TRUE;
    case WM_LBUTTONDOWN:
        onButtonDown(window, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_LBUTTONUP:
        onButtonUp(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_RBUTTONDOWN:
        closeQuickPanel();
        return 0;
    case WM_KEYDOWN:
        if (onKeyDown(wParam, lParam)) return 0;
        break;
    case WM_ACTIVATE:
        onActivate(window, LOWORD(wParam) != WA_INACTIVE);
        break;
    case WM_TIMER:
        if (wParam != deactivationTimer) break;
        onDeactivationTimer(window);
        return 0;
    case WM_CLOSE:
        closeQuickPanel();
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK panelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        return handle(window, message, wParam, lParam);
    } catch (...) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

bool ensureWindow() {
    if (panel.window) return true;
    static const bool registered = app::registerOverlayClass(panelWindowClass, panelProc, IDC_ARROW);
    if (!registered) return false;
    const vexa::Size size = panelSize(rowCount(), state().scale);
    panel.window.reset(CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, panelWindowClass, panelWindowTitle,
                                       WS_POPUP, 0, 0, size.width, size.height, nullptr, nullptr,
                                       GetModuleHandleW(nullptr), nullptr));
    if (!panel.window) return false;
    app::excludeFromCapture(panel.window.get());
    return true;
}

}  // namespace

void connectQuickPanel(PanelLink link) {
    panel.link = std::move(link);
}

void toggleQuickPanel() {
    if (quickPanelVisible()) {
        closeQuickPanel();
        return;
    }
    const PanelState s = state();
    if (s.exitRequested || s.modalBusy) return;
    if (s.mainWindow && !IsWindowEnabled(s.mainWindow)) return;
    openQuickPanel();
}

void openQuickPanel() {
    if (state().hotkeyCapture) {
        call(panel.link.cancelHotkeyCapture);
        call(panel.link.refreshUi);
    }
    if (!ensureWindow()) {
        call(panel.link.showMainWindow);
        return;
    }
    call(panel.link.hideNotice);
    rebuildRows();
    fitQuickPanel();
    placeQuickPanel(true);

    const HWND window = panel.window.get();
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetFocus(window);
    // Only a foreground panel may keep the capture; it then hears a click anywhere on the screen.
    if (GetForegroundWindow() == window) SetCapture(window);
    refreshQuickPanel(false);
}

void closeQuickPanel() {
    if (const HWND window = panel.window.get()) {
        KillTimer(window, deactivationTimer);
        if (GetCapture() == window) ReleaseCapture();
        if (IsWindowVisible(window)) ShowWindow(window, SW_HIDE);
    }
    clearZones();
}

void placeQuickPanel(bool foreground) {
    if (!panel.window) return;
    const HWND window = panel.window.get();
    if (!foreground && !IsWindowVisible(window)) return;
    const vexa::Rect work = workAreaOf(foreground ? GetForegroundWindow() : window);
    const vexa::Placement at = panelPlacement(work, rowCount(), state().scale);
    SetWindowPos(window, HWND_TOPMOST, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

void fitQuickPanel() {
    if (!panel.window) return;
    const HWND window = panel.window.get();
    const float scale = state().scale;
    const vexa::Size size = panelSize(rowCount(), scale);
    SetWindowPos(window, nullptr, 0, 0, size.width, size.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const int diameter = panelCornerDiameter(scale);
    vexa::UniqueGdiObject region(
        CreateRoundRectRgn(0, 0, size.width + 1, size.height + 1, diameter, diameter));
    if (!region) return;
    // The window owns the region once it is set.
    if (SetWindowRgn(window, static_cast<HRGN>(region.get()), FALSE)) (void)region.release();
}

void refreshQuickPanel(bool rebuild) {
    if (!quickPanelVisible()) return;
    if (rebuild) {
        rebuildRows();
        fitQuickPanel();
    }
    invalidate();
}

void runPanelZone(int zone) {
    const PanelState s = state();
    if (s.exitRequested || !panelZoneEnabled(zone, conditions(s))) return;
    switch (zone) {
    case recordZone:
        closeQuickPanel();
        if (s.uiState == app::UiState::Idle) {
            call(panel.link.startRecording);
        } else if (s.uiState == app::UiState::Preparing || s.uiState == app::UiState::Recording) {
            call(panel.link.stopRecording);
        }
        return;
    case soundZone:
    case micZone: {
        const bool mic = zone == micZone;
        const auto& flip =
            s.uiState == app::UiState::Recording ? panel.link.flipSessionMute : panel.link.flipSourceSetting;
        if (flip) flip(mic);
        call(panel.link.refreshUi);
        invalidate();
        return;
    }
    case allRecordingsZone:
        closeQuickPanel();
        if (s.uiState != app::UiState::Idle) {
            openWithShell(s.recordingsFolder);
        } else if (!s.modalBusy && !s.gameWaitPending) {
            if (panel.link.openGallery) {
                panel.link.openGallery();
            } else {
                openWithShell(s.recordingsFolder);
            }
        }
        return;
    case settingsZone:
        closeQuickPanel();
        call(panel.link.showMainWindow);
        return;
    case panelCloseZone:
        closeQuickPanel();
        return;
    default:
        runRowZone(zone);
        return;
    }
}

void destroyQuickPanel() {
    closeQuickPanel();
    panel.window.reset();
}

bool quickPanelVisible() {
    return panel.window && IsWindowVisible(panel.window.get());
}

HWND quickPanelWindow() {
    return panel.window.get();
}

namespace {

enum class Icon { Sliders, Speaker, Microphone, Folder, Play };

void fillPolygon(Gdiplus::Graphics& g, const Gdiplus::Brush& brush,
                 std::initializer_list<Gdiplus::PointF> points) {
    const std::vector<Gdiplus::PointF> corners(points);
    g.FillPolygon(&brush, corners.data(), static_cast<INT>(corners.size()));
}

// In a 24 × 24 box at (x, y), one colour.
void drawIcon(Gdiplus::Graphics& g, Icon icon, float x, float y, uint32_t rgb) {
    using namespace Gdiplus;
    const GraphicsState before = g.Save();
    g.TranslateTransform(x, y);
    Pen pen(app::opaque(rgb), 1.75f);
    pen.SetLineJoin(LineJoinRound);
    pen.SetStartCap(LineCapRound);
    pen.SetEndCap(LineCapRound);
    SolidBrush brush(app::opaque(rgb));
    switch (icon) {
    case Icon::Sliders:
        for (float line : {5.0f, 12.0f, 19.0f}) {
            g.DrawLine(&pen, 3.0f, line, 21.0f, line);
            g.FillEllipse(&brush, line == 12.0f ? 15.0f : 6.0f, line - 3, 6.0f, 6.0f);
        }
        break;
    case Icon::Speaker:
        fillPolygon(g, brush, {{3, 9}, {7, 9}, {12, 5}, {12, 19}, {7, 15}, {3, 15}});
        g.DrawArc(&pen, 9.0f, 7.0f, 9.0f, 10.0f, -54.0f, 108.0f);
        g.DrawArc(&pen, 6.0f, 3.0f, 16.0f, 18.0f, -48.0f, 96.0f);
        break;
    case Icon::Microphone:
        app::fillRoundRect(g, brush, 8, 1, 8, 14, 4);
        g.DrawArc(&pen, 5.0f, 4.0f, 14.0f, 14.0f, 0.0f, 180.0f);
        g.DrawLine(&pen, 12.0f, 18.0f, 12.0f, 22.0f);
        g.DrawLine(&pen, 9.0f, 22.0f, 15.0f, 22.0f);
        break;
    case Icon::Folder:
        fillPolygon(g, brush, {{2, 19}, {2, 5}, {9, 5}, {12, 8}, {22, 8}, {22, 19}});
        break;
    case Icon::Play:
        fillPolygon(g, brush, {{7, 4}, {20, 12}, {7, 20}});
        break;
    }
    g.Restore(before);
}

constexpr uint32_t background = 0x111115;
constexpr uint32_t white = 0xFFFFFF;
constexpr uint32_t grey = 0xB0B0BB;
constexpr uint32_t blue = 0x64B5FF;
constexpr uint32_t tile = 0x242428;

void paintHeader(Gdiplus::Graphics& g, const PanelState& s, bool closeLit) {
    using namespace Gdiplus;
    SolidBrush whiteBrush(app::opaque(white));
    SolidBrush backgroundBrush(app::opaque(background));
    g.FillEllipse(&whiteBrush, 18.0f, 19.0f, 26.0f, 26.0f);
    g.FillEllipse(&backgroundBrush, 25.0f, 20.0f, 22.0f, 22.0f);
    g.FillEllipse(&whiteBrush, 31.0f, 26.0f, 10.0f, 10.0f);
    app::drawText(g, L"Sorvinta", 51, 9, 139, 45, 21, white, true);
    app::drawText(g, s.panelHotkeyName.empty() ? L"Панель" : s.panelHotkeyName, 185, 11, 133, 43, 13, grey,
                  false, app::TextAlign::Far);
    if (closeLit) app::fillRoundRect(g, 0x353838, 341, 15, 34, 34, 8);
    Pen cross(app::opaque(white), 1.8f);
    g.DrawLine(&cross, 351.0f, 25.0f, 365.0f, 39.0f);
    g.DrawLine(&cross, 365.0f, 25.0f, 351.0f, 39.0f);
}

void paintRecordButton(Gdiplus::Graphics& g, const PanelState& s, bool lit) {
    using namespace Gdiplus;
    const bool saving = s.uiState == app::UiState::Saving;
    const bool recording = s.uiState == app::UiState::Recording;
    app::fillRoundRect(g, saving ? 0x838981 : lit ? 0xB1FA61 : blue, 18, 64, 360, 68, 11);
    Pen ring(app::opaque(background), 2.3f);
    g.DrawEllipse(&ring, 36.0f, 84.0f, 28.0f, 28.0f);
    if (recording) {
        app::fillRoundRect(g, background, 44, 92, 12, 12, 2);
    } else {
        app::fillRoundRect(g, background, 43, 91, 14, 14, 7);
    }
    app::drawText(g, app::recordButtonLabel(s.uiState), 76, 70, 249, 30, 17, background, true);
    app::drawText(g, recording ? app::clockText(s.shownSeconds) : s.qualityLabel, 76, 98, 220, 25, 13,
                  0x273516, false);

    const std::wstring& hotkey = recording ? s.stopHotkeyName : s.startHotkeyName;
    if (hotkey.empty() || saving) return;
    const std::optional<float> width = badgeWidth(hotkey.size());
    if (!width) return;
    app::fillRoundRect(g, 0x243220, 362 - *width, 84, *width, 28, 6);
    app::drawText(g, hotkey, 362 - *width, 84, *width, 28, 14, white, true, app::TextAlign::Centre);
}

void paintSourceTile(Gdiplus::Graphics& g, const PanelView& view, bool mic) {
    const PanelState& s = view.state;
    const int zone = mic ? micZone : soundZone;
    const float x0 = mic ? 203.0f : 18.0f;
    const bool e = panelZoneEnabled(zone, {s.uiState, s.sound, s.mic, view.rows.size()});
    const bool lit = zone == view.hoverZone || zone == view.focusZone;
    const bool on =
        mic ? sourceLit(s.mic, s.micMuted, s.uiState) : sourceLit(s.sound, s.soundMuted, s.uiState);
    app::fillRoundRect(g, lit && e ? 0x363641 : tile, x0, 142, 175, 56, 10);
    drawIcon(g, mic ? Icon::Microphone : Icon::Speaker, x0 + 12, 158, on ? blue : grey);
    app::drawText(g, mic ? L"Микрофон" : L"Звук ПК", x0 + 44, 147, 120, 23, 14, e ? white : grey, true);
    app::drawText(g, sourceStateText(on, e), x0 + 44, 169, 121, 22, 13, on ? blue : grey, false);
}

void paintRow(Gdiplus::Graphics& g, const PanelView& view, size_t r) {
    const RecentEntry& entry = view.rows[r];
    const auto lit = [&](int zone) { return zone == view.hoverZone || zone == view.focusZone; };
    const PanelState& s = view.state;
    const float c = 273.0f + 64.0f * static_cast<float>(r);
    const int play = rowZone(r, playPart), order = rowZone(r, orderPart), copy = rowZone(r, copyPart),
              folder = rowZone(r, folderPart);

    app::fillRoundRect(g, lit(play) ? 0x34343B : tile, 18, c - 17, 360, 58, 9);
    app::fillRoundRect(g, lit(play) ? blue : 0x253958, 26, c - 8, 35, 40, 7);
    drawIcon(g, Icon::Play, 32, c, lit(play) ? background : blue);
    app::drawText(g, entry.whenText, 68, c - 14, 156, 25, 14, white, true);

    if (lit(order)) app::fillRoundRect(g, 0x414844, 65, c + 11, 157, 25, 5);
    const bool orderEnabled = panelZoneEnabled(order, {s.uiState, s.sound, s.mic, view.rows.size()});
    app::drawText(g, orderLine(entry.orderNumber), 68, c + 11, orderTextWidth(entry.orderNumber), 25, 13,
                  orderEnabled ? blue : grey, true);
    if (!orderNumberIsLong(entry.orderNumber))
        app::drawText(g, entry.sizeText, 157, c + 11, 63, 25, 12, grey, false, app::TextAlign::Far);

    app::fillRoundRect(g, lit(copy) ? blue : 0x263957, 226, c - 7, 107, 38, 7);
    app::drawText(g, L"Копировать", 226, c - 7, 107, 38, 13, lit(copy) ? background : blue, true,
                  app::TextAlign::Centre);

    if (lit(folder)) app::fillRoundRect(g, 0x424943, 335, c - 8, 37, 40, 8);
    drawIcon(g, Icon::Folder, 342, c, lit(folder) ? blue : grey);
}

}  // namespace

void paintQuickPanel(Gdiplus::Graphics& g, const PanelView& view) {
    using namespace Gdiplus;
    const PanelState& s = view.state;
    const auto lit = [&](int zone) {
        return zone != 0 && (zone == view.hoverZone || zone == view.focusZone);
    };
    app::prepareGraphics(g);
    g.Clear(app::opaque(background));
    g.ResetTransform();
    g.ScaleTransform(s.scale, s.scale);

    paintHeader(g, s, lit(panelCloseZone));
    paintRecordButton(g, s, lit(recordZone));
    paintSourceTile(g, view, false);
    paintSourceTile(g, view, true);
    app::drawText(g, L"Последние записи", 17, 207, 235, 44, 18, white, true);
    app::drawText(g, L"Все записи", 255, 207, 119, 44, 14, lit(allRecordingsZone) ? white : blue, true,
                  app::TextAlign::Far);

    const size_t rows = std::min(view.rows.size(), recentLimit);
    if (rows == 0) {
        app::fillRoundRect(g, tile, 18, 256, 360, 121, 12);
        drawIcon(g, Icon::Folder, 186, 275, blue);
        app::drawText(g, L"Здесь пока нет видео", 22, 300, 352, 34, 17, white, true, app::TextAlign::Centre);
        app::drawText(g, L"Сохранённые записи появятся в списке", 21, 333, 354, 26, 14, grey, false,
                      app::TextAlign::Centre);
        g.TranslateTransform(0, -128);
    } else {
        for (size_t r = 0; r < rows; ++r)
            paintRow(g, view, r);
        g.TranslateTransform(0, 64.0f * (static_cast<float>(rows) - 4));
    }

    app::fillRoundRect(g, lit(settingsZone) ? 0x353B39 : tile, 18, 525, 360, 46, 9);
    drawIcon(g, Icon::Sliders, 32, 536, white);
    app::drawText(g, L"Настройки записи", 66, 526, 266, 44, 15, white, true);
    Pen chevron(app::opaque(grey), 2.0f);
    const PointF corners[] = {{347, 542}, {353, 548}, {347, 554}};
    g.DrawLines(&chevron, corners, 3);
}

}  // namespace library
