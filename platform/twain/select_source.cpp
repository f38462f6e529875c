// The source manager's Select Source dialog: the sources by product name,
// the current one selected; Select (or a double click) picks one.
#include <cstring>

#include "twain_internal.h"
#include "user/user.h"

namespace twain {
namespace {

constexpr WORD SELECT_DIALOG = 1;

struct SelectRequest {
    const DsmSource* sources;
    WORD count;
    int16_t initial;
};

// The request of the dialog that is up (the dialog is modal: one at a time per task).
thread_local const SelectRequest* request = nullptr;

void Fill(HWND dialog) noexcept
{
    const HWND list = GetDlgItem(dialog, TWAIN_SELECT_LIST);
    for (WORD i = 0; i < request->count; ++i) {
        const LRESULT at =
            SendMessage(list, LB_ADDSTRING, 0, PtrToLParam(request->sources[i].identity.ProductName));
        if (at >= 0) SendMessage(list, LB_SETITEMDATA, WPARAM(at), LPARAM(i));
    }
    // The list is sorted: find where the initial source landed.
    const LRESULT n = SendMessage(list, LB_GETCOUNT, 0, 0);
    for (LRESULT at = 0; at < n; ++at)
        if (SendMessage(list, LB_GETITEMDATA, WPARAM(at), 0) == request->initial)
            SendMessage(list, LB_SETCURSEL, WPARAM(at), 0);
}

// The index of the selected source, or -1.
int16_t Chosen(HWND dialog) noexcept
{
    const HWND list = GetDlgItem(dialog, TWAIN_SELECT_LIST);
    const LRESULT at = SendMessage(list, LB_GETCURSEL, 0, 0);
    if (at < 0) return -1;
    const LRESULT i = SendMessage(list, LB_GETITEMDATA, WPARAM(at), 0);
    return i >= 0 && i < request->count ? int16_t(i) : int16_t(-1);
}

void Pick(HWND dialog) noexcept
{
    const int16_t i = Chosen(dialog);
    if (i < 0) {
        MessageBeep(0);
        return;
    }
    EndDialog(dialog, int16_t(i + 1));
}

BOOL SelectDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_INITDIALOG: {
            Fill(dialog);
            // Centred over the screen, as the manager's own window has none to follow.
            RECT r{};
            GetWindowRect(dialog, &r);
            const int16_t w = int16_t(r.right - r.left), h = int16_t(r.bottom - r.top);
            SetWindowPos(dialog, HWND{}, int16_t((GetSystemMetrics(SM_CXSCREEN) - w) / 2),
                         int16_t((GetSystemMetrics(SM_CYSCREEN) - h) / 3), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            SetFocus(GetDlgItem(dialog, TWAIN_SELECT_LIST));
            return FALSE;
        }
        case WM_COMMAND:
            switch (wParam) {
                case TWAIN_SELECT_LIST:
                    if (HIWORD(DWORD(lParam)) == LBN_DBLCLK) Pick(dialog);
                    return TRUE;
                case IDOK:
                    Pick(dialog);
                    return TRUE;
                case IDCANCEL:
                    EndDialog(dialog, 0);
                    return TRUE;
                default:
                    return FALSE;
            }
        default:
            return FALSE;
    }
}

}  // namespace

int16_t DsmSelectSource(HINSTANCE dsm, HWND parent, const DsmSource* sources, WORD count,
                        const TW_IDENTITY* current) noexcept
{
    if (request || count == 0) return -1;
    SelectRequest r{sources, count, DsmDefaultSource(sources, count)};
    if (current) {
        char name[sizeof current->ProductName];
        std::memcpy(name, current->ProductName, sizeof name);
        name[sizeof name - 1] = 0;
        for (WORD i = 0; i < count && name[0]; ++i)
            if (lstrcmpi(sources[i].identity.ProductName, name) == 0) r.initial = int16_t(i);
    }
    request = &r;
    const int16_t result = DialogBox(dsm, MAKEINTRESOURCE(SELECT_DIALOG),
                                     parent && IsWindow(parent) ? parent : HWND{}, SelectDialogProc);
    request = nullptr;
    return result >= 1 && result <= count ? int16_t(result - 1) : int16_t(-1);
}

}  // namespace twain
