// FRFIND.DLL, the file finder behind the Browse buttons: its Find File
// dialog searches the current drive for files matching a name or pattern
// and hands the one the user picks back in the caller's 128-byte buffer.
#include <cstdio>
#include <cstring>

#include "dos/dos.h"
#include "kernel/module.h"
#include "kernel/resource.h"
#include "outside.h"

const ResourceSet* ResourceSet_FRFIND() noexcept;

namespace outside {
namespace {

enum : int16_t { IDC_FIND_NAME = 10, IDC_FIND_LIST = 11, IDC_FIND_SEARCH = 12 };
constexpr WORD FIND_DIALOG = 1;
constexpr int FIND_DEPTH_MAX = 8;       // directory levels searched below the root
constexpr LRESULT FIND_RESULTS_MAX = 500;
constexpr size_t FIND_PATH_MAX = 80;    // a DOS path, terminator included

// The library's one record: its instance, and the request of the dialog that is up.
struct FinderData {
    HINSTANCE instance;
    char* name;   // the caller's buffer of FRFIND_NAME_BYTES
};
FinderData* Data() noexcept
{
    const HINSTANCE library = GetModuleHandle("FRFIND");
    return library ? ModuleInstanceData<FinderData>(library) : nullptr;
}

// Adds the files of directory dir (with a trailing "\") that match pattern,
// then searches its subdirectories.
void SearchDirectory(HWND list, const char* dir, const char* pattern, int depth) noexcept
{
    if (SendMessage(list, LB_GETCOUNT, 0, 0) >= FIND_RESULTS_MAX) return;
    char search[FIND_PATH_MAX * 2];
    find_t found{};
    std::snprintf(search, sizeof search, "%s%s", dir, pattern);
    for (WORD r = _dos_findfirst(search, _A_NORMAL | _A_RDONLY | _A_ARCH, &found); r == 0; r = _dos_findnext(&found)) {
        char path[FIND_PATH_MAX * 2];
        std::snprintf(path, sizeof path, "%s%s", dir, found.name);
        if (std::strlen(path) < FIND_PATH_MAX) SendMessage(list, LB_ADDSTRING, 0, PtrToLParam(path));
    }
    if (depth >= FIND_DEPTH_MAX) return;
    std::snprintf(search, sizeof search, "%s*.*", dir);
    for (WORD r = _dos_findfirst(search, _A_SUBDIR, &found); r == 0; r = _dos_findnext(&found)) {
        if (!(found.attrib & _A_SUBDIR) || found.name[0] == '.') continue;
        char sub[FIND_PATH_MAX * 2];
        std::snprintf(sub, sizeof sub, "%s%s\\", dir, found.name);
        if (std::strlen(sub) < FIND_PATH_MAX) SearchDirectory(list, sub, pattern, depth + 1);
    }
}

void Search(HWND dialog) noexcept
{
    char pattern[FRFIND_NAME_BYTES];
    GetDlgItemText(dialog, IDC_FIND_NAME, pattern, sizeof pattern);
    // Only the file part is looked for, on the whole current drive.
    const char* file = pattern;
    for (const char* p = pattern; *p; ++p)
        if (*p == '\\' || *p == ':') file = p + 1;
    if (!*file) file = "*.*";
    const HWND list = GetDlgItem(dialog, IDC_FIND_LIST);
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    char root[4] = {char('A' + _getdrive() - 1), ':', '\\', 0};
    SearchDirectory(list, root, file, 0);
    if (SendMessage(list, LB_GETCOUNT, 0, 0) > 0) SendMessage(list, LB_SETCURSEL, 0, 0);
}

// The picked path into the caller's buffer: true when one is selected.
bool Pick(HWND dialog) noexcept
{
    FinderData* d = Data();
    const LRESULT i = SendDlgItemMessage(dialog, IDC_FIND_LIST, LB_GETCURSEL, 0, 0);
    if (!d || !d->name || i < 0) return false;
    char path[FIND_PATH_MAX * 2] = {};
    if (SendDlgItemMessage(dialog, IDC_FIND_LIST, LB_GETTEXTLEN, WPARAM(i), 0) >= LRESULT(FRFIND_NAME_BYTES))
        return false;
    SendDlgItemMessage(dialog, IDC_FIND_LIST, LB_GETTEXT, WPARAM(i), PtrToLParam(path));
    std::snprintf(d->name, FRFIND_NAME_BYTES, "%s", path);
    return true;
}

BOOL FindDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
    case WM_INITDIALOG: {
        const FinderData* d = Data();
        SendDlgItemMessage(dialog, IDC_FIND_NAME, EM_LIMITTEXT, FRFIND_NAME_BYTES - 1, 0);
        SetDlgItemText(dialog, IDC_FIND_NAME, d && d->name && d->name[0] ? d->name : "*.*");
        Search(dialog);
        return TRUE;
    }
    case WM_COMMAND:
        switch (wParam) {
        case IDC_FIND_SEARCH:
            Search(dialog);
            return TRUE;
        case IDC_FIND_LIST:
            if (HIWORD(DWORD(lParam)) == LBN_DBLCLK && Pick(dialog)) EndDialog(dialog, 1);
            return TRUE;
        case IDOK:
            if (Pick(dialog)) EndDialog(dialog, 1);
            else MessageBeep(0);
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

// Ordinal 2: (instance of the caller, owner window, name buffer of 128
// bytes, mode 1). Non-zero with the picked file's full path in the buffer.
int16_t FINDFILE(HINSTANCE, HWND owner, char* name, WORD) noexcept
{
    FinderData* d = Data();
    if (!d || !name || d->name) return 0;   // one dialog at a time
    d->name = name;
    const int16_t r = DialogBox(d->instance, MAKEINTRESOURCE(FIND_DIALOG), owner, FindDialogProc);
    d->name = nullptr;
    return r == 1 ? 1 : 0;
}

int LibMain(HINSTANCE instance, WORD, WORD, LPSTR) noexcept
{
    FinderData* d = ModuleInstanceData<FinderData>(instance);
    if (!d) return 0;
    d->instance = instance;
    return 1;
}

const ModuleExport EXPORTS[] = {
    {"FINDFILE", FRFIND_ORD_FINDFILE, ModuleExportProc(FINDFILE)},
};

const ModuleDesc FRFIND_MODULE{"FRFIND.DLL", "FRFIND", MODULE_LIBRARY, nullptr, LibMain, nullptr, EXPORTS,
                               ResourceSet_FRFIND(), sizeof(FinderData)};
const ModuleRegistration registration(FRFIND_MODULE);

}  // namespace

void RegisterFrfind() noexcept { ModuleRegisterBuiltin(FRFIND_MODULE); }

}  // namespace outside
