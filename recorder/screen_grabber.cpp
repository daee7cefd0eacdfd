#include "recorder/screen_grabber.h"

#include "common/error.h"
#include "recorder/capture_math.h"
#include "recorder/game_front.h"

#include <utility>

namespace vexa {

namespace {

constexpr wchar_t pictureMessage[] = L"Не удалось подготовить захват экрана.";
constexpr wchar_t screenMessage[] =
    L"Экран недоступен. Проверьте подключение монитора или выберите в игре режим «Без рамки».";
constexpr wchar_t displayChangeMessage[] = L"Экран недоступен при смене видеорежима.";

struct CursorIcon {
    UniqueIcon icon;
    CursorShape shape;
};

// Our own copy of a cursor with its hot spot and drawn size; no icon when it is unusable.
CursorIcon copyCursorIcon(HCURSOR cursor) {
    CursorIcon result;
    UniqueIcon copy(CopyIcon(cursor));
    if (!copy) return result;
    ICONINFO info{};
    if (!GetIconInfo(copy.get(), &info)) return result;
    UniqueGdiObject colour(info.hbmColor);
    UniqueGdiObject mask(info.hbmMask);
    BITMAP bitmap{};
    const HGDIOBJ described = colour ? colour.get() : mask.get();
    if (!described || GetObjectW(described, sizeof(bitmap), &bitmap) == 0) return result;
    const int32_t width = bitmap.bmWidth;
    const int32_t height = cursorIconHeight(bitmap.bmHeight, static_cast<bool>(colour));
    if (width <= 0 || height <= 0) return result;
    result.icon = std::move(copy);
    result.shape = {static_cast<int32_t>(info.xHotspot), static_cast<int32_t>(info.yHotspot), width, height};
    return result;
}

}  // namespace

void ScreenGrabber::createPicture(Size outputSize) {
    release();
    picture_ = DibSection(outputSize.width, outputSize.height, 24);
    if (!picture_) fail(pictureMessage);
    outputSize_ = outputSize;
    stride_ = pictureStride(outputSize.width);
    destination_ = {0, 0, outputSize.width, outputSize.height};
}

void ScreenGrabber::setSource(const Rect& source) {
    source_ = source;
    destination_ = {0, 0, outputSize_.width, outputSize_.height};
}

void ScreenGrabber::prepare() {
    duplication_.reset();
    cursorIcon_.reset();
    cachedCursor_ = nullptr;
    screenDc_.reset();
    if (gdiOnly) return;
    auto duplication = std::make_unique<DesktopDuplication>();
    if (duplication->open(source_)) duplication_ = std::move(duplication);
}

void ScreenGrabber::grab(bool withCursor, bool withMask) {
    bool cursorWanted = withCursor;
    bool duplicated = false;
    if (duplication_) {
        duplicated = duplication_->grab(picture_.dc(), pixels(), outputSize_, destination_);
        if (duplicated) {
            cursorWanted = withCursor && duplication_->pointerVisible;
        } else {
            duplication_.reset();  // GDI from now on, until the next prepare
        }
    }
    if (!duplicated) grabWithGdi();
    if (cursorWanted) drawCursor();
    if (withMask) drawMask();
    GdiFlush();
}

void ScreenGrabber::grabWithGdi() {
    if (!screenDc_) screenDc_ = WindowDc(nullptr);
    if (!screenDc_) fail(screenMessage);
    const int32_t sourceWidth = source_.width();
    const int32_t sourceHeight = source_.height();
    BOOL copied;
    if (outputSize_.width == sourceWidth && outputSize_.height == sourceHeight) {
        copied = BitBlt(picture_.dc(), 0, 0, sourceWidth, sourceHeight, screenDc_.get(), source_.left,
                        source_.top, SRCCOPY);
    } else {
        // The stretch mode is the caller's: halftone, or colour-on-colour in economy mode.
        copied =
            StretchBlt(picture_.dc(), destination_.x, destination_.y, destination_.width, destination_.height,
                       screenDc_.get(), source_.left, source_.top, sourceWidth, sourceHeight, SRCCOPY);
    }
    if (!copied) fail(screenMessage);
}

void ScreenGrabber::drawCursor() {
    CURSORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetCursorInfo(&info)) return;
    if (!cursorShouldBeDrawn(info.flags, info.ptScreenPos.x, info.ptScreenPos.y, source_,
                             info.hCursor != nullptr)) {
        return;
    }
    if (info.hCursor != cachedCursor_ || !cursorIcon_) {
        CursorIcon copy = copyCursorIcon(info.hCursor);
        if (!copy.icon) copy = copyCursorIcon(LoadCursorW(nullptr, IDC_ARROW));
        if (!copy.icon) return;
        // Kept under the reported handle even for the arrow, so that an unusable cursor is
        // not copied again on every picture.
        cursorIcon_ = std::move(copy.icon);
        cachedCursor_ = info.hCursor;
        hotX_ = copy.shape.hotX;
        hotY_ = copy.shape.hotY;
        iconWidth_ = copy.shape.width;
        iconHeight_ = copy.shape.height;
    }
    const Placement placed = cursorPlacement(info.ptScreenPos.x, info.ptScreenPos.y,
                                             {hotX_, hotY_, iconWidth_, iconHeight_}, source_, destination_);
    DrawIconEx(picture_.dc(), placed.x, placed.y, cursorIcon_.get(), placed.width, placed.height, 0, nullptr,
               DI_NORMAL);
}

void ScreenGrabber::drawMask() {
    const Placement mask = maskRectangle(destination_, {source_.width(), source_.height()});
    if (mask.width > 0 && mask.height > 0)
        PatBlt(picture_.dc(), mask.x, mask.y, mask.width, mask.height, BLACKNESS);
}

void ScreenGrabber::release() noexcept {
    picture_.reset();
    screenDc_.reset();
    cursorIcon_.reset();
    cachedCursor_ = nullptr;
    duplication_.reset();
}

void ScreenGrabber::changeSource(const Rect& source) {
    if (source.empty()) fail(displayChangeMessage);
    source_ = source;
    destination_ = displayChangeDestination(outputSize_, {source.width(), source.height()});
    PatBlt(picture_.dc(), 0, 0, outputSize_.width, outputSize_.height, BLACKNESS);
    GdiFlush();
    prepare();
}

uint32_t ScreenGrabber::takeDuplicatedFrames() {
    if (!duplication_) return 0;
    return std::exchange(duplication_->accumulatedFrames, 0u);
}

namespace {

GameFrontFacts gameFrontFacts(HWND gameWindow) {
    const auto identity = [](const void* handle) {
        return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
    };
    GameFrontFacts facts;
    const HWND foreground = GetForegroundWindow();
    facts.foreground = identity(foreground);
    facts.game = identity(gameWindow);
    if (!foreground || !gameWindow) return facts;
    DWORD process = 0;
    GetWindowThreadProcessId(foreground, &process);
    facts.foregroundProcess = process;
    facts.foregroundRootOwner = identity(GetAncestor(foreground, GA_ROOTOWNER));
    facts.foregroundMonitor = identity(MonitorFromWindow(foreground, MONITOR_DEFAULTTONULL));
    process = 0;
    GetWindowThreadProcessId(gameWindow, &process);
    facts.gameProcess = process;
    facts.gameVisible = IsWindowVisible(gameWindow) != FALSE;
    facts.gameMinimised = IsIconic(gameWindow) != FALSE;
    facts.gameMonitor = identity(MonitorFromWindow(gameWindow, MONITOR_DEFAULTTONULL));
    return facts;
}

}  // namespace

bool isGameInFront(HWND gameWindow, uint32_t gameProcessId) {
    return gameInFront(gameFrontFacts(gameWindow), gameProcessId);
}

bool captureFrame(Session& session, ScreenGrabber& grabber, const Settings& settings) {
    if (session.monitorChanged) {
        Rect monitor;
        {
            std::lock_guard lock(session.displayLock);
            monitor = session.newMonitorRect;
            session.monitorChanged = false;
        }
        grabber.changeSource(monitor);
    }
    if (settings.gameWindow && !isGameInFront(settings.gameWindow, settings.gameProcessId)) return false;
    grabber.grab(settings.cursor, settings.mask);
    if (settings.gameWindow) return isGameInFront(settings.gameWindow, settings.gameProcessId);
    return true;
}

}  // namespace vexa
