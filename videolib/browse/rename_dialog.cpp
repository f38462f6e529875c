// The Rename dialog (101) and the window helpers the library's dialogs share: centring, the
// abbreviated path, focus with selection and closing a dropped-down combo box.
#include <cstring>

#include "browse_internal.h"

namespace nbrowse {
namespace {

// Runs the Rename dialog and lends window helpers to the library's other dialogs. RENAMEDLGPROC
// passes the found-file record from WM_INITDIALOG to InitRename, which keeps its pointer, old path
// and extension in the BrowseState; OK then has RenameTo build the new path from them. Success
// leaves that path in sharedPath and ends the dialog with 1, Cancel ends it with 2, and a failed
// rename shows a message and keeps it open. The record must outlive the dialog, since its pointer
// is used again on OK.
constexpr int16_t NEW_NAME_LIMIT = 12;

// The brush handle goes back as the BOOL result, which is how a dialog procedure answers
// WM_CTLCOLOR. FALSE leaves other controls, such as edit fields, their default colours.
BOOL LightGrey(HDC dc, WORD type) noexcept
{
    if (type != CTLCOLOR_DLG && type != CTLCOLOR_STATIC && type != CTLCOLOR_BTN) return FALSE;
    SetBkColor(dc, RGB(192, 192, 192));
    SetTextColor(dc, RGB(0, 0, 0));
    return BOOL(WORD(GetStockObject(LTGRAY_BRUSH)));
}

void InitRename(HWND dialog, BrowseFoundFile* record) noexcept
{
    BrowseState* s = Browse();
    if (!s || !record) return;
    s->renameRecord = record;
    BrowseFullPathOf(*record, s->renameOldPath, sizeof s->renameOldPath);
    lstrcpyn(s->renameOldExt, record->extension, sizeof s->renameOldExt);
    CentreWindow(dialog);
    char directory[NB_PATH_BYTES];
    lstrcpyn(directory, record->directory, sizeof directory);
    if (std::strlen(directory) > 3) PathStripSlash(directory);
    ShowPathAbbreviated(dialog, IDC_RENAME_DIR, directory);
    char name[16];
    wsprintf(name, "%s%s%s", record->name, record->extension[0] ? "." : "", record->extension);
    SetDlgItemText(dialog, IDC_RENAME_OLD, name);
    SendDlgItemMessage(dialog, IDC_RENAME_NEW, EM_LIMITTEXT, NEW_NAME_LIMIT, 0);
    SetDlgItemText(dialog, IDC_RENAME_NEW, "");
    EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
}

// The new name made a path beside the old one and the file renamed; false when it cannot be.
bool RenameTo(HWND dialog, BrowseState& s) noexcept
{
    char name[NEW_NAME_LIMIT + 1 + 4] = {};
    GetDlgItemText(dialog, IDC_RENAME_NEW, name, NEW_NAME_LIMIT + 1);
    AnsiLower(name);
    // The check comes before the name is used: it refuses wildcards and holds the base to 8
    // characters, which bounds the copies below.
    if (!NameCheck(name, FALSE, FALSE, NAME_CHECK_NAME) || !s.renameRecord) return false;
    // A name without a dot keeps the old extension.
    if (!std::strchr(name, '.') && s.renameOldExt[0]) {
        // So "final" becomes "final.avi", while a typed "final." has its dot already and ends up
        // without an extension.
        lstrcat(name, ".");
        lstrcat(name, s.renameOldExt);
    }
    // The new path joins as a record's full path does, so a scanned
    // directory's own backslash is not doubled.
    BrowseFoundFile renamed = *s.renameRecord;
    const char* dot = std::strchr(name, '.');
    const size_t base = dot ? size_t(dot - name) : std::strlen(name);
    std::memcpy(renamed.name, name, base);
    renamed.name[base] = '\0';
    lstrcpyn(renamed.extension, dot ? dot + 1 : "", sizeof renamed.extension);
    char newPath[NB_PATH_BYTES];
    BrowseFullPathOf(renamed, newPath, sizeof newPath);
    char oldDos[NB_PATH_BYTES], newDos[NB_PATH_BYTES];
    lstrcpy(oldDos, s.renameOldPath);
    lstrcpy(newDos, newPath);
    // AnsiUpper works on ANSI text, so the capitals come before the change to the OEM set that DOS
    // expects.
    AnsiUpper(oldDos);
    AnsiUpper(newDos);
    AnsiToOem(oldDos, oldDos);
    AnsiToOem(newDos, newDos);
    if (dos_rename(oldDos, newDos) != 0) return false;
    // The new path is handed on in ANSI and lower case, the form the dialog shows.
    OemToAnsi(newDos, s.sharedPath);
    AnsiLower(s.sharedPath);
    return true;
}

}  // namespace

void CentreWindow(HWND window) noexcept
{
    if (!IsWindow(window)) return;
    RECT own, around;
    GetWindowRect(window, &own);
    const HWND parent = GetParent(window);
    GetWindowRect(parent ? parent : GetDesktopWindow(), &around);
    const int w = own.right - own.left, h = own.bottom - own.top;
    int x = around.left + ((around.right - around.left) - w) / 2;
    int y = around.top + ((around.bottom - around.top) - h) / 2;
    const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
    // Right and bottom are pulled in before left and top, so a window larger than the screen still
    // shows its upper left corner. On a screen 640 wide, a 300 wide dialog centred on 600 starts
    // at 450 and moves to 340.
    if (x + w > screenW) x = screenW - w;
    if (y + h > screenH) y = screenH - h;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    SetWindowPos(window, HWND{}, int16_t(x), int16_t(y), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ShowPathAbbreviated(HWND dialog, int16_t control, LPCSTR path) noexcept
{
    const HWND label = GetDlgItem(dialog, control);
    if (!label || !path) return;
    RECT client;
    GetClientRect(label, &client);
    int width = 0;
    if (const HDC dc = GetDC(label)) {
        // A fresh DC carries the system font, so the label's own font is selected for measuring,
        // and the old one goes back before the release.
        const HFONT font = HFONT(WORD(SendMessage(label, WM_GETFONT, 0, 0)));
        const HGDIOBJ old = font ? SelectObject(dc, font) : HGDIOBJ{};
        width = LOWORD(GetTextExtent(dc, path, int16_t(std::strlen(path))));
        if (old) SelectObject(dc, old);
        ReleaseDC(label, dc);
    }
    // The drive, "..." and the last two components, from the second-to-last backslash on.
    const char* last = std::strrchr(path, '\\');
    const char* secondLast = nullptr;
    // Ends at the second-to-last backslash: a "c:\clips\sub\deep" that is too wide becomes
    // "c:\...\sub\deep".
    for (const char* p = path; last && p < last; ++p)
        if (*p == '\\') secondLast = p;
    if (width <= client.right || !secondLast || std::strlen(path) < 3) {
        SetWindowText(label, path);
        return;
    }
    char shown[NB_PATH_BYTES + 8];
    std::memcpy(shown, path, 3);
    shown[3] = '\0';
    lstrcat(shown, "...");
    lstrcpyn(shown + 6, secondLast, int16_t(sizeof shown - 6));
    SetWindowText(label, shown);
}

void FocusAndSelect(HWND dialog, int16_t control) noexcept
{
    const HWND field = GetDlgItem(dialog, control);
    if (!field) return;
    SetFocus(field);
    // 32000 as the end reaches past the field's short text, so typing replaces the whole.
    SendMessage(field, EM_SETSEL, 0, MAKELPARAM(0, 32000));
}

void CloseComboDropDown() noexcept
{
    const HWND focus = GetFocus();
    if (!focus) return;
    char name[32] = {};
    GetClassName(focus, name, sizeof name);
    // A class name with the prefix "NX_" is compared without it, so "NX_ComboBox" counts as a
    // combo box too.
    const char* bare = (AnsiUpperChar(name[0]) == 'N' && AnsiUpperChar(name[1]) == 'X' && name[2] == '_') ? name + 3
                                                                                                            : name;
    if (lstrcmpi(bare, "ComboBox") == 0) SendMessage(focus, CB_SHOWDROPDOWN, FALSE, 0);
}

BOOL CALLBACK RENAMEDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    BrowseState* s = Browse();
    switch (message) {
    case WM_INITDIALOG:
        InitRename(dialog, LParamToPtr<BrowseFoundFile>(lParam));
        return TRUE;
    case WM_CTLCOLOR:
        return LightGrey(HDC(wParam), HIWORD(lParam));
    case WM_COMMAND:
        switch (int16_t(wParam)) {
        case IDC_RENAME_NEW:
            if (HIWORD(lParam) == EN_CHANGE)
                EnableWindow(GetDlgItem(dialog, IDOK), GetWindowTextLength(GetDlgItem(dialog, IDC_RENAME_NEW)) > 0);
            return TRUE;
        case IDOK:
            if (!s) return TRUE;
            if (RenameTo(dialog, *s)) {
                EndDialog(dialog, 1);
            } else {
                // BrowseMessage puts the old path into the message, and the typed name is then
                // selected for another try.
                BrowseMessage(dialog, STR_RENAME_FAILED, s->renameOldPath, MB_OK | MB_ICONSTOP);
                FocusAndSelect(dialog, IDC_RENAME_NEW);
            }
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, 2);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

}  // namespace nbrowse
