// The small file-name dialog 123 of the colour-table editor's Load and Save:
// the file and directory lists, wildcards, the default extension, the
// checks before a name is accepted, and the file finder behind Browse.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "edit.h"
#include "edit_internal.h"
#include "editor/files/files.h"
#include "outside/outside.h"
#include "windows.h"

namespace fotrel {

using namespace editinternal;

namespace {

// DlgDirList writes the current directory into the static text IDC_DIRECTORY; IDC_DIRS and
// IDC_FILES are the two list boxes.
enum : int16_t { IDC_NAME = 21, IDC_DIRECTORY = 22, IDC_DIRS = 23, IDC_FILES = 24, IDC_BROWSE = 101 };
constexpr int16_t NAME_TYPED_MAX = 80;
// The bytes above the 80 that can be typed leave room for a pattern or an extension joined to the
// name.
constexpr size_t NAME_BYTES = 128;
constexpr WORD HELP_CONTEXT_FIND_FILE = 32887;
constexpr WORD IDS_FILE_NOT_FOUND = 3995, IDS_ILLEGAL_NAME = 507, IDS_ALREADY_OPEN = 254, IDS_OVERWRITE = 129;
constexpr int16_t ERR_CANNOT_CREATE = -7;

struct LoadSaveState {
    LoadSaveParams params;
    char path[NAME_BYTES];
    char pattern[NAME_BYTES];
    char defExt[NAME_BYTES];
};
// One copy per thread, started afresh at WM_INITDIALOG. Two of these dialogs open at once on one
// thread would share it.
thread_local LoadSaveState ls{};

void EnableItem(HWND dialog, int16_t id, bool on) noexcept
{
    EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE);
}

// Returns a pointer into path, not a copy: "C:\PAL\SKY" gives "SKY", and a path that ends in a
// separator gives the empty string.
const char* FileNameOf(const char* path) noexcept
{
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == ':') name = p + 1;
    return name;
}

void ShowPattern(HWND dialog) noexcept
{
    SetDlgItemText(dialog, IDC_NAME, ls.pattern);
    SendDlgItemMessage(dialog, IDC_NAME, EM_SETSEL, 0, MAKELONG(0, 32767));
}

// DlgDirList moves to a directory named in the pattern and cuts the path off its buffer, so
// "C:\PAL\*.PAL" makes C:\PAL current and leaves "*.PAL" in ls.pattern. False means that both
// tries failed and ls.pattern is unchanged.
bool FillLists(HWND dialog) noexcept
{
    char buffer[NAME_BYTES];
    std::snprintf(buffer, sizeof buffer, "%s", ls.pattern);
    if (!DlgDirList(dialog, buffer, IDC_FILES, IDC_DIRECTORY, 0)) {
        DriveLeaveRemovable();
        // The first try may have altered the buffer, so the second starts from the pattern again.
        std::snprintf(buffer, sizeof buffer, "%s", ls.pattern);
        if (!DlgDirList(dialog, buffer, IDC_FILES, IDC_DIRECTORY, 0)) return false;
    }
    std::snprintf(ls.pattern, sizeof ls.pattern, "%s", buffer);
    char dirs[] = "*.$$$";
    // DDL_EXCLUSIVE keeps ordinary files out of this list.
    DlgDirList(dialog, dirs, IDC_DIRS, 0, DDL_EXCLUSIVE | DDL_DRIVES | DDL_DIRECTORY);
    return true;
}

// Takes the text after the dot. "PAL" passes but "*" does not, so the pattern "*.*" leaves the
// default extension as it was.
bool PlainExtension(const char* ext) noexcept
{
    const size_t n = std::strlen(ext);
    if (n == 0 || n > 3) return false;
    for (const char* p = ext; *p; ++p)
        if (*p == '*' || *p == '?' || *p == '.' || *p == '\\' || *p == ':') return false;
    return true;
}

// Only a dot in the file name counts: with ".PAL", "A.B\SKY" becomes "A.B\SKY.PAL". A name too
// long for the extension and its terminator stays as it is.
void AddDefaultExtension(char* name, size_t size) noexcept
{
    if (std::strchr(FileNameOf(name), '.')) return;
    if (std::strlen(name) + std::strlen(ls.defExt) < size) std::strcat(name, ls.defExt);
}

// An open document holds this file.
bool NameIsOpen(const char* path) noexcept
{
    int16_t docs[TABLE_SLOTS_DOCUMENTS + 1] = {};
    const int16_t n = DocList(docs);
    for (int16_t i = 0; i < n; ++i) {
        DocScope d(docs[i]);
        // Documents without a path are passed over. The comparison ignores case, since Accept has
        // turned its name to lower case.
        if (d && d->path[0] && lstrcmpi(d->path, path) == 0) return true;
    }
    return false;
}

// The checks of a name to load or save; true when the dialog may end with it.
bool Accept(HWND dialog, char* name) noexcept
{
    OFSTRUCT ofs{};
    if (!ls.params.save) {
        // OF_EXIST opens the file and closes it again, leaving the full path in ofs, so ls.path
        // still fits after a later change of directory.
        if (OpenFile(name, &ofs, OF_EXIST) != HFILE_ERROR) {
            std::snprintf(ls.path, sizeof ls.path, "%s", ofs.szPathName);
            return true;
        }
        char withExt[NAME_BYTES];
        std::snprintf(withExt, sizeof withExt, "%s", name);
        AddDefaultExtension(withExt, sizeof withExt);
        if (OpenFile(withExt, &ofs, OF_EXIST) != HFILE_ERROR) {
            std::snprintf(ls.path, sizeof ls.path, "%s", ofs.szPathName);
            return true;
        }
        ShowMessage(dialog, IDS_FILE_NOT_FOUND, name);
        return false;
    }
    // OF_PARSE opens nothing; it only turns the name into a full path.
    if (OpenFile(name, &ofs, OF_PARSE) == HFILE_ERROR) {
        ShowMessage(dialog, IDS_ILLEGAL_NAME, name);
        return false;
    }
    char full[NAME_BYTES];
    std::snprintf(full, sizeof full, "%s", ofs.szPathName);
    AddDefaultExtension(full, sizeof full);
    for (char* p = full; *p; ++p) *p = char(std::tolower(static_cast<unsigned char>(*p)));
    if (OpenFile(full, &ofs, OF_EXIST) == HFILE_ERROR) {
        // A new file must be creatable: made, closed and removed again.
        const HFILE f = OpenFile(full, &ofs, OF_CREATE);
        if (f == HFILE_ERROR) {
            ShowErrorCode(dialog, ERR_CANNOT_CREATE, full);
            return false;
        }
        _lclose(f);
        OpenFile(full, &ofs, OF_DELETE);
    } else {
        // Opening for writing shows that the file can be replaced without emptying it, as
        // OF_CREATE would before the user has agreed.
        const HFILE f = OpenFile(full, &ofs, OF_WRITE);
        if (f == HFILE_ERROR) {
            ShowErrorCode(dialog, ERR_CANNOT_CREATE, full);
            return false;
        }
        _lclose(f);
        if (NameIsOpen(full)) {
            ShowMessage(dialog, IDS_ALREADY_OPEN, DWORD(0), DWORD(0));
            return false;
        }
        if (ShowMessage(dialog, IDS_OVERWRITE, full) == IDNO) return false;
    }
    std::snprintf(ls.path, sizeof ls.path, "%s", full);
    return true;
}

// OnOk may have changed the drive or directory before the name was refused, so the lists are read
// again.
void Refuse(HWND dialog) noexcept
{
    FillLists(dialog);
    DlgFocusEdit(dialog, IDC_NAME);
}

// Takes the text first as a pattern, then as a directory and last as a file name. The first two
// only refresh the lists; a file name that Accept passes ends the dialog with 1.
void OnOk(HWND dialog) noexcept
{
    char text[NAME_BYTES] = {};
    GetDlgItemText(dialog, IDC_NAME, text, NAME_TYPED_MAX + 1);
    DriveSelectFromPath(text);
    size_t length = std::strlen(text);
    // "C:\PAL\" with the pattern "*.PAL" becomes "C:\PAL\*.PAL" and so goes through the wildcard
    // branch below.
    if (length && (text[length - 1] == '\\' || text[length - 1] == ':') &&
        length + std::strlen(ls.pattern) < sizeof text)
        std::strcat(text, ls.pattern);
    if (std::strpbrk(text, "*?")) {
        char old[NAME_BYTES];
        // FillLists reads its pattern from ls, so the new one must be stored before the try and
        // the old one kept for a failure.
        std::snprintf(old, sizeof old, "%s", ls.pattern);
        std::snprintf(ls.pattern, sizeof ls.pattern, "%s", text);
        if (!FillLists(dialog)) {
            std::snprintf(ls.pattern, sizeof ls.pattern, "%s", old);
            MessageBeep(0);
            return;
        }
        const char* dot = std::strrchr(FileNameOf(ls.pattern), '.');
        if (dot && PlainExtension(dot + 1)) std::snprintf(ls.defExt, sizeof ls.defExt, "%s", dot);
        ShowPattern(dialog);
        // This must follow ShowPattern: setting the text sends EN_CHANGE, and its handler turns OK
        // on again.
        EnableItem(dialog, IDOK, false);
        return;
    }
    length = std::strlen(text);
    if (length > 2 && text[1] == ':' && !std::strchr(text, '\\')) {
        char drive[3] = {text[0], ':', '\0'};
        if (_chdir(drive) != 0) {
            DlgFocusEdit(dialog, IDC_NAME);
            return;
        }
    }
    // The call is both the test and the move: a name that is a directory is entered and never
    // reaches the file checks.
    if (text[0] && _chdir(text) == 0) {
        FillLists(dialog);
        ShowPattern(dialog);
        EnableItem(dialog, IDOK, false);
        return;
    }
    AddDefaultExtension(text, sizeof text);
    if (!Accept(dialog, text)) return Refuse(dialog);
    EndDialog(dialog, 1);
}

void OnBrowse(HWND dialog) noexcept
{
    BrowseForFile(dialog, IDC_NAME);
}

}  // namespace

// The pointer leads into the thread's own state. It is empty after Cancel, and the next dialog on
// the thread clears it, so a caller that needs the path longer must copy it.
const char* LoadSavePath() noexcept
{
    return ls.path;
}

BOOL DLGPROCLOADSAVE(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_INITDIALOG: {
            const auto* p = LParamToPtr<const LoadSaveParams>(lParam);
            ls.params = p ? *p : LoadSaveParams{};
            ls.path[0] = '\0';
            char text[80] = {};
            if (LoadString(Shell().instance, ls.params.titleId, text, sizeof text)) SetWindowText(dialog, text);
            if (LoadString(Shell().instance, ls.params.okTextId, text, sizeof text)) SetDlgItemText(dialog, IDOK, text);
            SendDlgItemMessage(dialog, IDC_NAME, EM_LIMITTEXT, NAME_TYPED_MAX, 0);
            if (!LoadString(Shell().instance, ls.params.patternId, ls.pattern, sizeof ls.pattern))
                std::snprintf(ls.pattern, sizeof ls.pattern, "*.*");
            // The pattern's text after its first character is the default extension (".PAL").
            const char* ext = ls.pattern[0] ? ls.pattern + 1 : "";
            const size_t n = std::min(std::strlen(ext), sizeof ls.defExt - 1);
            std::memcpy(ls.defExt, ext, n);
            ls.defExt[n] = '\0';
            FillLists(dialog);
            ShowPattern(dialog);
            EnableItem(dialog, IDOK, false);
            PlaceWindow(dialog, 1);
            return TRUE;
        }
        case WM_COMMAND: {
            const WORD id = WORD(wParam);
            // In the 16-bit message layout the notification code is the high word of lParam.
            const WORD notification = HIWORD(lParam);
            char text[NAME_BYTES] = {};
            switch (id) {
                case IDC_NAME:
                    if (notification == EN_CHANGE)
                        EnableItem(dialog, IDOK, GetWindowTextLength(GetDlgItem(dialog, IDC_NAME)) > 0);
                    return TRUE;
                case IDC_FILES:
                    if (notification == LBN_SELCHANGE || notification == LBN_DBLCLK) {
                        DlgDirSelect(dialog, text, IDC_FILES);
                        SetDlgItemText(dialog, IDC_NAME, text);
                        // OnOk reads the name back from the edit field, so the field has to be set
                        // first.
                        if (notification == LBN_DBLCLK) OnOk(dialog);
                    }
                    return TRUE;
                case IDC_DIRS:
                    if (notification == LBN_SELCHANGE) {
                        // DlgDirSelect returns nonzero for a directory or drive and ends it with
                        // its separator, as in "SUB\", so the pattern can follow directly.
                        if (DlgDirSelect(dialog, text, IDC_DIRS) &&
                            std::strlen(text) + std::strlen(ls.pattern) < sizeof text)
                            std::strcat(text, ls.pattern);
                        SetDlgItemText(dialog, IDC_NAME, text);
                    } else if (notification == LBN_DBLCLK) {
                        if (DlgDirSelect(dialog, text, IDC_DIRS)) {
                            if (std::strlen(text) + std::strlen(ls.pattern) < sizeof text) std::strcat(text, ls.pattern);
                            // This call moves into the chosen directory; FillLists then reads from
                            // there and also refills the directory list.
                            DlgDirList(dialog, text, IDC_FILES, IDC_DIRECTORY, 0);
                            FillLists(dialog);
                            ShowPattern(dialog);
                            EnableItem(dialog, IDOK, false);
                        } else {
                            SetDlgItemText(dialog, IDC_NAME, text);
                            OnOk(dialog);
                        }
                    }
                    return TRUE;
                case IDOK:
                    OnOk(dialog);
                    return TRUE;
                case IDCANCEL:
                    Shell().saveFailed = true;
                    EndDialog(dialog, 0);
                    return TRUE;
                case IDC_BROWSE:
                    OnBrowse(dialog);
                    return TRUE;
                default:
                    return FALSE;
            }
        }
        default:
            return FALSE;
    }
}

// Looks only at the file name, from its end: '.' in "A.B\SKY" gives 0. The character is compared
// before the separators, so a search for '\' itself can succeed.
int16_t PathNameHasChar(const char* path, char c) noexcept
{
    if (!path) return 0;
    for (size_t i = std::strlen(path); i-- > 0;) {
        if (path[i] == c) return 1;
        if (path[i] == '\\' || path[i] == ':') return 0;
    }
    return 0;
}

}  // namespace fotrel
