// The installer's dialogs: templates from its own resources, centring, the
// directory prompt DLGASKUSER, the About box and the loading dialog.
#include <cstring>

#include "gdi/gdi.h"
#include "installer/installer.h"
#include "kernel/memory.h"
#include "kernel/resource.h"
#include "user/user.h"

// Runs the installer's dialogs from templates in its own resource set. InsDialogTemplate copies a
// template into a global block, which InsDialogBox uses for a modal dialog and InsCreateDialog for
// a modeless one; both free it afterwards. InsAskUser hands its request to DLGASKUSER through a
// thread-local pointer, AskInit fills the prompt, and AskOk or AskCancel ends it. The dialog
// procedures share DialogColour and InsCenterWindow.
DECLARE_RESOURCE_SET(NXINS);

namespace nxins {

namespace {

// What one run of the directory prompt asks and where its answer goes.
struct AskRequest {
    // One of ASK_TEMPDIR to ASK_WINDIR; InsAskUser turns other values away.
    int16_t mode;
    DWORD kNeeded;
    LPSTR result;  // mode 1: the new self-copy path
    // Size of the result buffer, terminator included.
    size_t resultSize;
};

// The prompt that runs on this thread (prompts do not nest: each is modal).
thread_local AskRequest* askRequest = nullptr;

constexpr int16_t ASK_TEXT_ID = 3000;
constexpr int16_t ASK_EDIT_ID = 3001;
// The same length InsCheckDirectory accepts, so it does not cut what was typed.
constexpr WPARAM ASK_EDIT_LIMIT = 64;

// The file name part of a path.
LPCSTR FileNameOf(LPCSTR path) noexcept
{
    // The last backslash decides; a colon counts only without one. "C:\TMP\SETUP.EXE" and
    // "C:SETUP.EXE" both give "SETUP.EXE".
    const char* slash = std::strrchr(path, '\\');
    const char* colon = std::strchr(path, ':');
    return slash ? slash + 1 : colon ? colon + 1 : path;
}

void AskInit(HWND dialog, const AskRequest& request) noexcept
{
    char caption[64], text[256];
    InsAskTexts(request.mode, request.kNeeded, caption, sizeof caption, text, sizeof text);
    SetWindowText(dialog, caption);
    SetDlgItemText(dialog, ASK_TEXT_ID, text);
    SendDlgItemMessage(dialog, ASK_EDIT_ID, EM_LIMITTEXT, ASK_EDIT_LIMIT, 0);
    // Only the boot directory prompt proposes an earlier value; the others start empty.
    const LPCSTR boot = request.mode == ASK_BOOTDIR ? ScriptGetString("BOOTDIR") : nullptr;
    SetDlgItemText(dialog, ASK_EDIT_ID, boot ? boot : "");
    InsCenterWindow(dialog);
}

// OK: the entry is checked and stored by mode; a bad entry keeps the dialog open.
void AskOk(HWND dialog, const AskRequest& request) noexcept
{
    char entry[ASK_EDIT_LIMIT + 2] = {};
    GetDlgItemText(dialog, ASK_EDIT_ID, entry, int16_t(sizeof entry));
    char directory[128] = {};
    // InsCheckDirectory has already shown the error. On success the directory ends in a backslash,
    // so a file name can be appended directly.
    if (!InsCheckDirectory(dialog, entry, directory, sizeof directory)) {
        SetFocus(GetDlgItem(dialog, ASK_EDIT_ID));
        return;
    }
    switch (request.mode) {
        case ASK_TEMPDIR: {
            // Points into request.result, whose old file name is kept under the new directory.
            const LPCSTR name = FileNameOf(request.result);
            char joined[128];
            // The joined path must fit both buffers with its terminator: "D:\TMP\" and "SETUP.EXE"
            // need 7 + 9 + 1 = 17 bytes.
            if (std::strlen(directory) + std::strlen(name) + 1 > sizeof joined ||
                std::strlen(directory) + std::strlen(name) + 1 > request.resultSize) {
                ScriptError(dialog, ERRKIND_PLAIN, FALSE, ERR_INVALID_PATH, {directory});
                SetFocus(GetDlgItem(dialog, ASK_EDIT_ID));
                return;
            }
            // Joined in a separate buffer because name still lies inside request.result, and
            // writing there first would destroy it.
            lstrcpy(joined, directory);
            lstrcat(joined, name);
            lstrcpy(request.result, joined);
            break;
        }
        case ASK_BOOTDIR:
            // Returning here skips EndDialog, so the prompt stays open when the value could not be
            // stored.
            if (ScriptSetString("BOOTDIR", directory) < 0) return;
            break;
        case ASK_WINDIR:
            if (ScriptSetString("WINDIR", directory) < 0) return;
            break;
        default:
            break;
    }
    EndDialog(dialog, 1);
}

// Cancel: the temporary prompt gives up the copy; the others ask whether to abort.
void AskCancel(HWND dialog, const AskRequest& request) noexcept
{
    if (request.mode == ASK_TEMPDIR || ExitConfirm(dialog) == INS_IDYES) EndDialog(dialog, 0);
}

// The installer's dialogs are light gray behind their texts and buttons, as
// its main window is; entries and lists keep their own white.
BOOL DialogColour(WPARAM wParam, LPARAM lParam) noexcept
{
    // In 16-bit WM_CTLCOLOR the high word of lParam tells the control type, and wParam is the
    // device context.
    const WORD type = HIWORD(lParam);
    if (type != CTLCOLOR_DLG && type != CTLCOLOR_STATIC && type != CTLCOLOR_BTN) return FALSE;
    // Text is painted on its own background colour, which has to match the brush or each label
    // would show as a box.
    SetBkColor(HDC(WORD(wParam)), RGB(192, 192, 192));
    return BOOL(WORD(GetStockObject(LTGRAY_BRUSH)));
}

}  // namespace

// The caller owns the returned block and must free it. A null handle means that the resource, the
// memory or the lock failed.
HGLOBAL InsDialogTemplate(WORD id) noexcept
{
    const std::span<const BYTE> bytes = ResourceSetBytes(ResourceSet_NXINS(), MAKEINTRESOURCE(id), RT_DIALOG);
    if (bytes.empty()) return HGLOBAL{};
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, DWORD(bytes.size()));
    if (!block) return HGLOBAL{};
    if (void* p = GlobalLock(block)) {
        std::memcpy(p, bytes.data(), bytes.size());
        GlobalUnlock(block);
        return block;
    }
    GlobalFree(block);
    return HGLOBAL{};
}

// Returns -1 when there is no template, otherwise the dialog's own result. The block is kept until
// the modal dialog has ended.
int16_t InsDialogBox(WORD id, HWND owner, DLGPROC proc, LPARAM param) noexcept
{
    const HGLOBAL block = InsDialogTemplate(id);
    if (!block) return -1;
    const int16_t result = DialogBoxIndirectParam(Ins().instance, block, owner, proc, param);
    GlobalFree(block);
    return result;
}

HWND InsCreateDialog(WORD id, HWND owner, DLGPROC proc) noexcept
{
    const HGLOBAL block = InsDialogTemplate(id);
    if (!block) return HWND{};
    // This call takes a pointer, not a handle, so the block stays locked while the dialog is
    // created. The template is not needed after that.
    const void* bytes = GlobalLock(block);
    const HWND dialog = bytes ? CreateDialogIndirectParam(Ins().instance, bytes, owner, proc, 0) : HWND{};
    GlobalUnlock(block);
    GlobalFree(block);
    return dialog;
}

void InsCenterWindow(HWND window) noexcept
{
    RECT r{};
    GetWindowRect(window, &r);
    int16_t width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    // Falls back to 640 by 480 when the screen size is not available.
    if (width <= 0 || height <= 0) width = 640, height = 480;
    RECT over{0, 0, width, height};
    const HWND parent = GetParent(window);
    // A hidden or minimized parent has no useful position, so the dialog is then centred on the
    // screen.
    if (parent && IsWindowVisible(parent) && !IsIconic(parent)) GetWindowRect(parent, &over);
    InsCenterRect(r, over, width, height);
    SetWindowPos(window, HWND{}, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

BOOL DLGASKUSER(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    AskRequest* request = askRequest;
    // Without a running request there is nothing to fill or store, so messages get default
    // handling.
    if (!request) return FALSE;
    switch (message) {
        case WM_CTLCOLOR:
            return DialogColour(wParam, lParam);
        case WM_INITDIALOG:
            AskInit(dialog, *request);
            return TRUE;
        case WM_COMMAND:
            if (wParam == WPARAM(IDOK)) {
                AskOk(dialog, *request);
                return TRUE;
            }
            if (wParam == WPARAM(IDCANCEL)) {
                AskCancel(dialog, *request);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

int16_t InsAskUser(HWND owner, int16_t mode, DWORD kNeeded, LPSTR result, size_t resultSize) noexcept
{
    if (mode < ASK_TEMPDIR || mode > ASK_WINDIR) return 0;
    if (mode == ASK_TEMPDIR && (!result || resultSize == 0)) return 0;
    // The request lives on this stack frame, which is enough because the modal call returns before
    // the frame ends.
    AskRequest request{mode, kNeeded, result, resultSize};
    AskRequest* const outer = askRequest;
    askRequest = &request;
    const int16_t answer = InsDialogBox(1001, owner, DLGASKUSER, LPARAM(mode));
    // The previous pointer is put back, so askRequest does not keep the address of a dead request.
    askRequest = outer;
    // Cancel gives 0 and a dialog that could not be opened gives -1; both become 0.
    return answer == 1 ? int16_t(1) : int16_t(0);
}

// OK and Cancel close it alike, with result 1.
BOOL DLGABOUT(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_CTLCOLOR:
            return DialogColour(wParam, lParam);
        case WM_INITDIALOG:
            InsCenterWindow(dialog);
            return TRUE;
        case WM_COMMAND:
            if (wParam == WPARAM(IDOK) || wParam == WPARAM(IDCANCEL)) {
                EndDialog(dialog, 1);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

// Handles no commands, so the dialog does not close itself; whoever created it has to destroy it.
BOOL LOADMSGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_CTLCOLOR) return DialogColour(wParam, lParam);
    if (message != WM_INITDIALOG) return FALSE;
    InsCenterWindow(dialog);
    return TRUE;
}

}  // namespace nxins
