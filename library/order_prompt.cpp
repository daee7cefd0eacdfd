/*
 * Asks for an order number, renames the recording to carry it and brings the rest of the program
 * in line. promptOrderNumber keeps a RenameRequest on its stack while the modal dialog runs; the
 * dialog holds a pointer to it, and onSave fills in newPath before ending with IDOK. Only after
 * IDOK are the last saved file, the clipboard copy, the views and the notice updated from newPath.
 * connectOrderPrompt has to come first, because without a mayPrompt callback no dialog opens.
 */
#include "library/order_prompt.h"

#include "common/handle.h"
#include "library/catalogue_rules.h"
#include "library/clipboard.h"
#include "library/order_dialog_ids.h"
#include "library/order_rules.h"

#include <utility>

namespace library {
namespace {

OrderLink orderLink;

void warn(HWND dialog, const wchar_t* text) {
    MessageBoxW(dialog, text, L"Номер заказа", MB_OK | MB_ICONWARNING);
    // Moves the focus through the dialog manager, which also keeps the default button right; a
    // plain SetFocus would not.
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, ORDER_NUMBER_FIELD)),
                 TRUE);
}

INT_PTR onInitDialog(HWND dialog, RenameRequest* request) {
    // Kept with the dialog because WM_COMMAND, which triggers the save, does not carry the
    // request.
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(request));
    const HWND field = GetDlgItem(dialog, ORDER_NUMBER_FIELD);
    SendMessageW(field, EM_LIMITTEXT, orderNumberLimit, 0);
    // The limit binds typing only: a longer number given outside the program shows whole.
    SetWindowTextW(field, orderNumberOf(request->path).c_str());
    // Selects the whole number, so typing replaces it.
    SendMessageW(field, EM_SETSEL, 0, -1);
    return TRUE;
}

void onSave(HWND dialog) {
    auto* request = reinterpret_cast<RenameRequest*>(GetWindowLongPtrW(dialog, DWLP_USER));
    // One character more than the read limit, for the terminating zero; the returned length leaves
    // that zero out.
    wchar_t field[orderFieldReadLimit + 1] = {};
    const UINT length = GetDlgItemTextW(dialog, ORDER_NUMBER_FIELD, field, orderFieldReadLimit + 1);
    const OrderSaveDecision decision = decideOrderSave(request->path, std::wstring_view(field, length));
    switch (decision.action) {
    case OrderSave::badCharacter:
        warn(dialog, L"Используйте буквы, цифры, пробелы, дефис или подчёркивание.");
        // Returning without EndDialog keeps the dialog open, so the user can correct the number.
        return;
    case OrderSave::tooLong:
        warn(dialog, L"Слишком длинное имя. Сократите номер заказа.");
        return;
    // There is no file to move, but the dialog still ends with IDOK, so the caller refreshes and
    // shows its notice as after a rename.
    case OrderSave::unchanged:
        break;
    case OrderSave::rename:
        // No replacing: a file already under the new name is someone's other recording.
        if (!MoveFileExW(request->path.c_str(), decision.newPath.c_str(), MOVEFILE_WRITE_THROUGH)) {
            warn(dialog, L"Не удалось изменить имя. Закройте видео в плеере и проверьте, нет ли файла с "
                         L"таким именем.");
            return;
        }
        break;
    }
    // Reached only when nothing had to move or the move succeeded, so after IDOK the caller can
    // take newPath as the outcome.
    request->newPath = decision.newPath;
    EndDialog(dialog, IDOK);
}

INT_PTR CALLBACK orderDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // An exception must not leave a dialog procedure, since its caller is system code.
    try {
        switch (message) {
        case WM_INITDIALOG:
            return onInitDialog(dialog, reinterpret_cast<RenameRequest*>(lParam));
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
            case IDOK:
                onSave(dialog);
                return TRUE;
            case IDCANCEL:
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            break;
        }
    } catch (...) {
        // Out of memory mid-save: the dialog stays and the file keeps its name.
    }
    return FALSE;
}

std::wstring fileNameIn(const std::wstring& path) {
    const size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

INT_PTR runOrderDialog(HWND owner, RenameRequest& request) {
    // The call returns only once the dialog has ended, so the address of the caller's request
    // stays valid for the dialog's whole life.
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(ORDER_DIALOG), owner, orderDialogProc,
                           reinterpret_cast<LPARAM>(&request));
}

void connectOrderPrompt(OrderLink link) {
    orderLink = std::move(link);
}

void promptOrderNumber(const std::wstring& path) {
    const OrderLink& link = orderLink;
    if (!link.mayPrompt || !link.mayPrompt()) return;
    if (link.hideNotice) link.hideNotice();
    if (link.closeQuickPanel) link.closeQuickPanel();

    const HWND owner = link.mainWindow ? link.mainWindow() : nullptr;
    RenameRequest request{path, {}};
    INT_PTR result = 0;
    {
        if (link.setModalBusy) link.setModalBusy(true);
        // Clears the busy state even when an exception passes through. The inner block ends it
        // before the messages and refreshes that follow.
        vexa::ScopeExit notBusy([&] {
            if (link.setModalBusy) link.setModalBusy(false);
        });
        result = runOrderDialog(owner, request);
    }
    // DialogBoxParamW reports its own failure as 0 or -1, while IDOK is 1 and IDCANCEL is 2, so
    // cancelling goes on to the next check and ends quietly.
    if (result <= 0) {
        MessageBoxW(nullptr, L"Не удалось открыть поле номера заказа.", L"Sorvinta", MB_OK | MB_ICONWARNING);
        return;
    }
    if (result != IDOK) return;

    // Only a last saved file that is this very recording moves to the new name; another
    // recording's path is left alone.
    if (link.lastSavedFile && link.setLastSavedFile && link.lastSavedFile() == path)
        link.setLastSavedFile(request.newPath);
    // A paste after the rename must find the file under its new name.
    if (lastClipboardFile == path && clipboardHoldsOurCopy(owner))
        copyFileToClipboard(owner, request.newPath);
    if (link.refreshUi) link.refreshUi();
    if (link.refreshQuickPanel) link.refreshQuickPanel();

    // Read back from the new file name, not from the dialog's field, so the notice shows what the
    // file now carries.
    const std::wstring number = orderNumberOf(request.newPath);
    if (link.showNotice)
        link.showNotice(number.empty() ? L"Видео без номера" : L"Заказ № " + number,
                        fileNameIn(request.newPath), request.newPath);
}

}  // namespace library
