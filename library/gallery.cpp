/*
 * Shows the recordings in a modal dialog where they can be searched, opened, or picked for an
 * action that runs after the dialog has closed. Opening it fills galleryFiles and one search key
 * for each file; every edit of a search field rebuilds galleryView, whose entries tie a list row
 * to a file. Rows are painted into bitmaps that are kept and reused until the file, the selection
 * or the size changes. A button that ends the dialog leaves its request in gallery.pending, and
 * openGallery carries it out once the shared state has been released. All of this state is global,
 * so one gallery can be open at a time.
 */
#include "library/gallery.h"

#include "app/drawing.h"
#include "app/ui_shared.h"
#include "common/com_ptr.h"
#include "common/dib_section.h"
#include "common/handle.h"
#include "library/catalogue.h"
#include "library/gallery_ids.h"
#include "library/gallery_rules.h"

#include <shellapi.h>
#include <shobjidl.h>
#include <wincodec.h>

#include <deque>
#include <optional>
#include <utility>

namespace library {

// Row n of the list shows galleryFiles[galleryView[n]]. With files 0 to 4 and matches 1 and 3, row
// 1 is file 3.
std::vector<size_t> galleryView;

namespace {

constexpr const wchar_t* boxCaption = L"Sorvinta  \u2014  Запись экрана";

enum class Action { none, orderNumber, copy, exportCopy };

// What a button asked for; it runs once the dialog is gone and modalBusy is clear.
struct Pending {
    Action action = Action::none;
    std::wstring path;
    // Read only for Action::exportCopy; the other actions leave it at its default.
    GalleryRange range;
};

struct FileState {
    bool present = false;
    // The write time is a raw FILETIME joined into one number, used only to notice a change.
    uint64_t size = 0, written = 0;
    friend bool operator==(const FileState&, const FileState&) = default;
};

// An item as last painted. Typing in a search field repaints the same few items over and over,
// and the shell's pictures and GDI+ text are what each paint costs.
struct PaintedItem {
    // An index into galleryFiles, not a list row, so pictures stay usable when a search moves the
    // file to another row.
    size_t file = 0;
    bool selected = false;
    FileState state;  // the file as painted: a file changed or gone since is painted anew
    vexa::DibSection picture;
};
// A screenful or two of items at any scale.
constexpr size_t paintedItemLimit = 24;

// The link lasts from connectGallery on; the brush, the search keys and the painted items live
// only while the dialog is open.
struct Gallery {
    GalleryLink link;
    vexa::UniqueGdiObject brush;
    float scale = 1;
    Pending pending;
    std::vector<GallerySearchKey> searchKeys;  // one for each of galleryFiles
    std::deque<PaintedItem> painted;           // oldest first
};
Gallery gallery;

// Calling an empty std::function throws, so a callback that was not supplied is skipped here and
// in the helpers below.
void call(const std::function<void()>& action) {
    if (action) action();
}

void setModalBusy(bool busy) {
    if (gallery.link.setModalBusy) gallery.link.setModalBusy(busy);
}

HWND mainWindow() {
    return gallery.link.mainWindow ? gallery.link.mainWindow() : nullptr;
}

void openPath(const std::wstring& path) {
    if (gallery.link.openWithShell)
        gallery.link.openWithShell(path);
    else
        openWithShell(mainWindow(), path);
}

// The palette holds 0xRRGGBB while a COLORREF is 0x00BBGGRR: 0x112233 becomes 0x332211.
COLORREF colorRef(uint32_t rgb) {
    return RGB(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
}

// Text beyond galleryFieldReadLimit characters is cut off; the extra element holds the terminating
// zero.
std::wstring fieldText(HWND dialog, int id) {
    wchar_t text[galleryFieldReadLimit + 1] = {};
    const UINT length = GetDlgItemTextW(dialog, id, text, galleryFieldReadLimit + 1);
    return std::wstring(text, length);
}

// Returns a copy of the path, which stays valid after openGallery has emptied galleryFiles.
std::optional<std::wstring> selectedRecording(HWND dialog) {
    const LRESULT item = SendDlgItemMessageW(dialog, GALLERY_LIST, LB_GETCURSEL, 0, 0);
    // LB_GETCURSEL gives a negative LB_ERR when no row is selected, and an empty list ends here
    // too.
    if (item < 0 || size_t(item) >= galleryView.size()) return std::nullopt;
    return galleryFiles[galleryView[size_t(item)]];
}

void filterGalleryList(HWND dialog) {
    const std::wstring order = fieldText(dialog, GALLERY_ORDER_SEARCH);
    const std::wstring date = fieldText(dialog, GALLERY_DATE_SEARCH);
    const HWND list = GetDlgItem(dialog, GALLERY_LIST);
    // Without this the list would repaint while thousands of rows are added. It must be switched
    // on again below, and the list then invalidated, because what changed meanwhile was not drawn.
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    // The strings must be added in this same order, since painting and selection use the row
    // number as an index into galleryView.
    galleryView = filterGallery(gallery.searchKeys, order, date);
    // A file name is the end of its path, so it is already terminated.
    for (const size_t file : galleryView)
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(fileNameOf(galleryFiles[file]).data()));
    if (!galleryView.empty()) SendMessageW(list, LB_SETCURSEL, 0, 0);
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
    SetDlgItemTextW(dialog, GALLERY_STATUS, galleryStatusText(galleryView.size()).c_str());
    // Walks the button ids as numbers, so the ids from GALLERY_OPEN_BUTTON to
    // GALLERY_EXPORT_BUTTON must stay consecutive and hold only buttons that need a selected
    // recording.
    for (int button = GALLERY_OPEN_BUTTON; button <= GALLERY_EXPORT_BUTTON; ++button)
        EnableWindow(GetDlgItem(dialog, button), !galleryView.empty());
}

// The dialog's window procedure before listOwnerProc took its place. Other messages go on to it,
// and it is what calls galleryDialogProc.
WNDPROC dialogManager = nullptr;

// A refill deletes every item and the list tells its owner of each one; the dialog manager's own
// handling of that message cost more than the rest of a refill of thousands of items.
LRESULT CALLBACK listOwnerProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DELETEITEM && wParam == GALLERY_LIST) return TRUE;
    return CallWindowProcW(dialogManager, dialog, message, wParam, lParam);
}

INT_PTR onInitDialog(HWND dialog) {
    // Installed before the first fill, so that listOwnerProc sees the messages of every later
    // refill.
    dialogManager = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(listOwnerProc)));
    // The order of these steps matters: search keys are matched to files by index, so the list has
    // to be collected and sorted before the keys are made, and must not be reordered afterwards
    // while the dialog is open.
    galleryFiles.clear();
    const std::wstring folder =
        gallery.link.recordingsFolder ? gallery.link.recordingsFolder() : std::wstring();
    if (!folder.empty()) {
        collectRecordings(folder, true);
        sortGalleryFiles();
    }
    gallery.searchKeys = gallerySearchKeys(galleryFiles);
    filterGalleryList(dialog);
    return TRUE;  // the focus goes to the first tab stop, the order-number search
}

// EndDialog only marks the dialog for closing, which happens after the current message returns.
// The request is therefore stored by value and not carried out here.
void endWith(HWND dialog, Action action, std::wstring path, GalleryRange range = {}) {
    gallery.pending = {action, std::move(path), range};
    EndDialog(dialog, IDOK);
}

void onButton(HWND dialog, int id) {
    const std::optional<std::wstring> path = selectedRecording(dialog);
    // A click can do nothing without a selection; this also covers a list that became empty.
    if (!path) return;
    switch (id) {
    case GALLERY_OPEN_BUTTON:
        openPath(*path);
        break;
    case GALLERY_ORDER_BUTTON:
        endWith(dialog, Action::orderNumber, *path);
        break;
    case GALLERY_COPY_BUTTON:
        endWith(dialog, Action::copy, *path);
        break;
    case GALLERY_EXPORT_BUTTON:
        // A range that cannot be read leaves the dialog open with the error in the status line, so
        // the user can correct the fields.
        if (const auto range =
                galleryRange(fieldText(dialog, GALLERY_FROM_FIELD), fieldText(dialog, GALLERY_TO_FIELD)))
            endWith(dialog, Action::exportCopy, *path, *range);
        else
            SetDlgItemTextW(dialog, GALLERY_STATUS, std::wstring(rangeErrorText).c_str());
        break;
    }
}

void onCommand(HWND dialog, int id, int code) {
    switch (id) {
    case GALLERY_ORDER_SEARCH:
    case GALLERY_DATE_SEARCH:
        if (code == EN_CHANGE) filterGalleryList(dialog);
        break;
    case GALLERY_LIST:
        // The two times belong to the recording that was selected before, so another choice clears
        // them. The edit fields report this as EN_CHANGE under their own ids, which no case here
        // handles.
        if (code == LBN_SELCHANGE) {
            SetDlgItemTextW(dialog, GALLERY_FROM_FIELD, L"");
            SetDlgItemTextW(dialog, GALLERY_TO_FIELD, L"");
        } else if (code == LBN_DBLCLK) {
            if (const auto path = selectedRecording(dialog)) openPath(*path);
        }
        break;
    case GALLERY_OPEN_BUTTON:
    case GALLERY_ORDER_BUTTON:
    case GALLERY_COPY_BUTTON:
    case GALLERY_EXPORT_BUTTON:
        if (code == BN_CLICKED) onButton(dialog, id);
        break;
    case IDCANCEL:
        // Leaves gallery.pending at Action::none, so nothing runs after the dialog.
        EndDialog(dialog, IDCANCEL);
        break;
    }
}

void fillPlayIcon(Gdiplus::Graphics& g, float x, float y) {
    Gdiplus::SolidBrush white(app::opaque(0xFFFFFF));
    const Gdiplus::PointF corners[] = {{x + 7, y + 4}, {x + 20, y + 12}, {x + 7, y + 20}};
    g.FillPolygon(&white, corners, 3);
}

void drawPixels(Gdiplus::Graphics& g, const PixelBox& box, int width, int height, int stride, BYTE* pixels) {
    // The bitmap refers to the caller's pixels without copying them, so they must stay alive until
    // the drawing is done. They have to be premultiplied BGRA; a negative stride means that
    // `pixels` points at the top row of a bottom-up picture.
    Gdiplus::Bitmap picture(width, height, stride, PixelFormat32bppPARGB, pixels);
    if (picture.GetLastStatus() != Gdiplus::Ok) return;
    g.DrawImage(&picture, Gdiplus::Rect(box.left, box.top, box.width, box.height), 0, 0, width, height,
                Gdiplus::UnitPixel);
}

// The shell's picture of the file, stretched into the box; false when none came.
bool drawShellImage(Gdiplus::Graphics& g, const std::wstring& path, const PixelBox& box) {
    vexa::ComPtr<IShellItemImageFactory> factory;
    if (FAILED(SHCreateItemFromParsingName(path.c_str(), nullptr, __uuidof(IShellItemImageFactory),
                                           factory.putVoid())))
        return false;
    HBITMAP handle = nullptr;
    // SIIGBF_BIGGERSIZEOK allows a picture larger than asked for, so both drawing paths below
    // scale it to the box.
    if (FAILED(factory->GetImage(SIZE{box.width, box.height}, SIIGBF_BIGGERSIZEOK, &handle)) || !handle)
        return false;
    // The caller of GetImage owns the bitmap; this deletes it on every way out.
    const vexa::UniqueGdiObject bitmap(handle);
    DIBSECTION section{};
    // GetObjectW fills a whole DIBSECTION only for a DIB section. For another bitmap it returns a
    // smaller size, and the GDI+ copy below is used.
    if (GetObjectW(handle, sizeof(section), &section) == sizeof(section) && section.dsBm.bmBitsPixel == 32 &&
        section.dsBm.bmBits) {
        // 32-bit shell pictures carry alpha, which a GDI+ copy of the handle would drop.
        const int height = section.dsBm.bmHeight;
        int stride = section.dsBm.bmWidthBytes;
        auto* rows = static_cast<BYTE*>(section.dsBm.bmBits);
        // A positive biHeight means that the bottom row comes first in memory. The top row is then
        // the last one, and the stride runs backwards: with 3 rows of 400 bytes drawing starts at
        // byte 800 with stride -400.
        if (section.dsBmih.biHeight > 0) {
            rows += size_t(height - 1) * size_t(stride);
            stride = -stride;
        }
        drawPixels(g, box, section.dsBm.bmWidth, height, stride, rows);
        return true;
    }
    Gdiplus::Bitmap picture(static_cast<HBITMAP>(handle), nullptr);
    if (picture.GetLastStatus() != Gdiplus::Ok) return false;
    g.DrawImage(&picture, Gdiplus::Rect(box.left, box.top, box.width, box.height));
    return true;
}

// The bytes of the AVI's first MJPEG picture; empty when there is none or the file is cut short.
std::vector<uint8_t> firstFrameBytes(const std::wstring& path) {
    // Sharing everything lets a file be read while another program has it open for writing, and
    // does not block its renaming or deletion meanwhile.
    const vexa::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.get(), &size)) return {};
    std::vector<uint8_t> bytes(thumbnailSearchBytes);
    DWORD got = 0;
    // Only the beginning of the file is searched. The picture found there may reach past the bytes
    // read, which is why it is read again by its own offset and size.
    if (!ReadFile(file.get(), bytes.data(), DWORD(bytes.size()), &got, nullptr)) return {};
    const auto frame = firstMjpegFrame(std::span(bytes.data(), got), uint64_t(size.QuadPart));
    if (!frame) return {};
    LARGE_INTEGER at{};
    at.QuadPart = LONGLONG(frame->offset);
    bytes.assign(frame->size, 0);
    // ReadFile succeeds with fewer bytes at the end of a file, so the count is compared as well.
    if (!SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN) ||
        !ReadFile(file.get(), bytes.data(), frame->size, &got, nullptr) || got != frame->size)
        return {};
    return bytes;
}

// Decoded and scaled to the box by WIC before anything is drawn, so a broken picture leaves
// the box to the placeholder, and a picture claiming a huge size never takes its memory here.
bool drawFirstFrame(Gdiplus::Graphics& g, const std::wstring& path, const PixelBox& box) {
    // The WIC stream uses this buffer in place. Declared before the WIC objects, it is destroyed
    // after them.
    std::vector<uint8_t> jpeg = firstFrameBytes(path);
    if (jpeg.empty() || box.width <= 0 || box.height <= 0) return false;
    vexa::ComPtr<IWICImagingFactory> factory;
    vexa::ComPtr<IWICStream> stream;
    vexa::ComPtr<IWICBitmapDecoder> decoder;
    vexa::ComPtr<IWICBitmapFrameDecode> frame;
    vexa::ComPtr<IWICBitmapScaler> scaler;
    vexa::ComPtr<IWICFormatConverter> converter;
    // Each step takes the result of the one before, and the first failure skips the rest.
    // CoCreateInstance also fails when COM is not initialised on this thread, which leads to the
    // placeholder like any other failure.
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IWICImagingFactory), factory.putVoid())) ||
        FAILED(factory->CreateStream(stream.put())) ||
        FAILED(stream->InitializeFromMemory(jpeg.data(), DWORD(jpeg.size()))) ||
        FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                decoder.put())) ||
        FAILED(decoder->GetFrame(0, frame.put())) || FAILED(factory->CreateBitmapScaler(scaler.put())) ||
        FAILED(scaler->Initialize(frame.get(), UINT(box.width), UINT(box.height),
                                  WICBitmapInterpolationModeFant)) ||
        FAILED(factory->CreateFormatConverter(converter.put())) ||
        FAILED(converter->Initialize(scaler.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone,
                                     nullptr, 0, WICBitmapPaletteTypeCustom)))
        return false;
    // Four bytes for each pixel: a box of 96 by 54 gives a stride of 384 and a buffer of 20,736
    // bytes.
    const UINT stride = UINT(box.width) * 4;
    std::vector<BYTE> pixels(size_t(stride) * size_t(box.height));
    // The decoder, scaler and converter are only linked until now; this call pulls the pixels
    // through them, so damaged picture data can still fail here.
    if (FAILED(converter->CopyPixels(nullptr, stride, UINT(pixels.size()), pixels.data()))) return false;
    drawPixels(g, box, box.width, box.height, int(stride), pixels.data());
    return true;
}

void drawItem(Gdiplus::Graphics& g, const std::wstring& path, bool selected, int width, int height) {
    const app::Palette& colours = app::palette();
    const uint32_t background = selected ? (app::darkTheme() ? darkSelection : lightSelection) : colours.card;
    Gdiplus::SolidBrush fill(app::opaque(background));
    g.FillRectangle(&fill, 0, 0, width, height);

    // Laid out from 0, 0 because the item is painted into a bitmap of its own; its place in the
    // list matters only to the final BitBlt.
    const GalleryItemLayout layout = galleryItemLayout(0, 0, width, height, gallery.scale);
    const PixelBox& box = layout.thumbnail;
    const bool drawn = path.ends_with(L".avi") ? drawFirstFrame(g, path, box) : drawShellImage(g, path, box);
    if (!drawn) {
        app::fillRoundRect(g, placeholderColour, float(box.left), float(box.top), float(box.width),
                           float(box.height), 7);
        fillPlayIcon(g, float(layout.playIconLeft), float(layout.playIconTop));
    }

    const PixelBox& first = layout.orderLine;
    app::drawText(g, galleryOrderLine(path), float(first.left), float(first.top), float(first.width),
                  float(first.height), float(layout.orderTextSize), colours.primary, true);
    const PixelBox& second = layout.nameLine;
    app::drawText(g, fileNameOf(path), float(second.left), float(second.top), float(second.width),
                  float(second.height), float(layout.nameTextSize), colours.secondary, false);
}

FileState fileState(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // A file that cannot be queried gets the default state. Two such states are equal, so the
    // painting of a missing file is reused too.
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return {};
    // Both values come as 32-bit halves: a high part of 1 with a low part of 0 is 4,294,967,296
    // bytes.
    return {true, uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow,
            uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime};
}

// The item's picture as painted before, or painted now and kept; null when it cannot be made.
const vexa::DibSection* paintedItem(HDC target, size_t file, bool selected, int width, int height) {
    // Taken before the file is read for painting. If the file changes in between, the kept state
    // is already out of date and the next paint makes the picture anew.
    const FileState state = fileState(galleryFiles[file]);
    for (const PaintedItem& item : gallery.painted)
        if (item.file == file && item.selected == selected && item.state == state &&
            item.picture.width() == width && item.picture.height() == height)
            return &item.picture;
    vexa::DibSection picture(width, height, 32, target);
    if (!picture) return nullptr;
    {
        // The Graphics lives in a block of its own so that it is gone before the bitmap it draws
        // on is moved into the cache.
        Gdiplus::Graphics g(picture.dc());
        if (g.GetLastStatus() != Gdiplus::Ok) return nullptr;
        app::prepareGraphics(g);
        drawItem(g, galleryFiles[file], selected, width, height);
        // GDI+ may still hold drawing back, while BitBlt reads the pixels directly; the
        // synchronous flush makes them complete first.
        g.Flush(Gdiplus::FlushIntentionSync);
    }
    // Drops the outdated picture of the same file and selection, so a changed file does not fill
    // the cache with versions that no lookup can match.
    std::erase_if(gallery.painted,
                  [&](const PaintedItem& item) { return item.file == file && item.selected == selected; });
    // Making room before adding keeps the cache at paintedItemLimit or fewer. The picture painted
    // longest ago goes first, however recently it was reused.
    if (gallery.painted.size() >= paintedItemLimit) gallery.painted.pop_front();
    gallery.painted.push_back({file, selected, state, std::move(picture)});
    return &gallery.painted.back().picture;
}

void drawItem(const DRAWITEMSTRUCT& item) {
    // Windows sends item -1 when an empty list gets the focus. The second test keeps a row number
    // beyond the current galleryView from being used as an index.
    if (item.itemID == UINT(-1) || item.itemID >= galleryView.size()) return;
    const RECT& area = item.rcItem;
    const int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0) return;
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    if (const vexa::DibSection* picture =
            paintedItem(item.hDC, galleryView[item.itemID], selected, width, height))
        BitBlt(item.hDC, area.left, area.top, width, height, picture->dc(), 0, 0, SRCCOPY);
}

INT_PTR onControlColour(HDC dc) {
    SetTextColor(dc, colorRef(app::palette().primary));
    SetBkColor(dc, colorRef(app::palette().card));
    // The list, fields and labels paint their backgrounds with this brush. It stays owned by the
    // gallery and must not be deleted before the dialog is gone.
    return reinterpret_cast<INT_PTR>(gallery.brush.get());
}

INT_PTR CALLBACK galleryDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // An exception must not pass through the window manager that called this procedure, so none
    // leaves it.
    try {
        switch (message) {
        case WM_INITDIALOG:
            return onInitDialog(dialog);
        // Can arrive before WM_INITDIALOG, while the list is being created; openGallery therefore
        // sets the scale before it starts the dialog.
        case WM_MEASUREITEM: {
            auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            if (measure->CtlID != GALLERY_LIST) break;
            measure->itemHeight = UINT(galleryItemHeight(gallery.scale));
            return TRUE;
        }
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (item->CtlID != GALLERY_LIST) break;
            drawItem(*item);
            return TRUE;
        }
        case WM_COMMAND:
            onCommand(dialog, LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
            // Without a brush the message stays unhandled, and the controls get the system's
            // colours.
            if (!gallery.brush) break;
            return onControlColour(reinterpret_cast<HDC>(wParam));
        }
    } catch (...) {
        // Out of memory mid-message: the dialog stays as it was.
    }
    return FALSE;
}

// Works from the request alone, since the file list it came from has been released by now. An
// action whose callback was not supplied does nothing.
void runPending(const Pending& pending) {
    const GalleryLink& link = gallery.link;
    switch (pending.action) {
    case Action::none:
        break;
    case Action::orderNumber:
        if (link.promptOrderNumber) link.promptOrderNumber(pending.path);
        break;
    case Action::copy:
        if (link.copyForTelegram) link.copyForTelegram(pending.path);
        break;
    case Action::exportCopy:
        if (link.startExport) link.startExport(pending.path, pending.range.from, pending.range.to);
        break;
    }
}

}  // namespace

void connectGallery(GalleryLink link) {
    gallery.link = std::move(link);
}

void openGallery() {
    call(gallery.link.hideNotice);
    call(gallery.link.closeQuickPanel);
    gallery.pending = {};
    gallery.scale = gallery.link.scale ? gallery.link.scale() : 1.0f;
    {
        // The clean-up has to run before runPending, so that the action finds modalBusy clear and
        // can open dialogs of its own. This block ends its scope in time.
        setModalBusy(true);
        gallery.brush.reset(CreateSolidBrush(colorRef(app::palette().card)));
        // Runs however the dialog ends, also when it could not be created. Swapping with an empty
        // vector gives the memory back, where clear() would keep the capacity for thousands of
        // paths.
        vexa::ScopeExit cleanUp([] {
            gallery.brush.reset();
            setModalBusy(false);
            std::vector<size_t>().swap(galleryView);
            std::vector<GallerySearchKey>().swap(gallery.searchKeys);
            gallery.painted.clear();
            std::vector<std::wstring>().swap(galleryFiles);
        });
        // Returns only after the dialog has closed; until then it handles the thread's messages
        // itself.
        DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(GALLERY_DIALOG), mainWindow(),
                        galleryDialogProc, 0);
    }
    // Moved out first: the action may open the gallery again.
    const Pending pending = std::exchange(gallery.pending, {});
    runPending(pending);
}

void openWithShell(HWND owner, const std::wstring& path) {
    const auto result =
        reinterpret_cast<INT_PTR>(ShellExecuteW(owner, L"open", path.c_str(), nullptr, nullptr, SW_SHOW));
    // ShellExecuteW reports success by a value above 32; the result is a number in the form of a
    // handle, so there is nothing to close.
    if (result <= 32)
        MessageBoxW(owner, (L"Не удалось открыть:\n" + path).c_str(), boxCaption, MB_OK | MB_ICONWARNING);
}

}  // namespace library
