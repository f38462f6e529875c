// GetOpenFileName and GetSaveFileName: the dialog procedure, its hook, navigation and the checks of OK.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "commdlg_internal.h"
#include "dos/dos.h"

namespace commdlg {
namespace {

// The dialogs that are up, by window; one task runs at a time.
std::unordered_map<WORD, FileDialog*>& Running() noexcept
{
    // OnInitDialog's caller adds an entry and WM_NCDESTROY removes it. The records are not owned
    // here: each lives on the stack of RunFileDialog.
    static std::unordered_map<WORD, FileDialog*> running;
    return running;
}

// Null for a window that has not had WM_INITDIALOG yet or is past WM_NCDESTROY.
FileDialog* Find(HWND dialog) noexcept
{
    const auto it = Running().find(WORD(dialog));
    return it == Running().end() ? nullptr : it->second;
}

constexpr int16_t NAME_LIMIT = 127;   // a DOS path and its pattern
constexpr size_t TITLE_MAX = 13;      // an 8.3 name and its terminator

// Returns 0, "not handled", until OnInitDialog sets hooked, so the messages caused by filling the
// lists do not reach the hook.
UINT CallHook(FileDialog& d, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (!d.hooked || !(d.ofn->Flags & OFN_ENABLEHOOK) || !d.ofn->lpfnHook) return 0;
    return d.ofn->lpfnHook(d.dialog, message, wParam, lParam);
}

std::string FieldText(HWND dialog) noexcept
{
    const HWND edit = GetDlgItem(dialog, FILEDLG_NAME);
    if (!edit) return {};
    const int16_t length = GetWindowTextLength(edit);
    // One byte more than the text leaves room for the terminator; the resize below cuts the string
    // to what was really copied.
    std::string text(size_t(std::max<int16_t>(length, 0)) + 1, '\0');
    const int16_t n = GetWindowText(edit, text.data(), int16_t(text.size()));
    text.resize(size_t(std::max<int16_t>(n, 0)));
    return text;
}

std::string Trimmed(std::string s)
{
    // In a string of blanks nothing is found, so this erases it all; the next line then gets npos
    // + 1, which is 0, and erases nothing more.
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

std::vector<std::string> Tokens(const std::string& text)
{
    std::vector<std::string> out;
    size_t from = 0;
    while ((from = text.find_first_not_of(' ', from)) != std::string::npos) {
        // The last name has no blank after it; min turns npos into the text's end. "a.c  b.c"
        // gives 0 to 3, then 5 to 8.
        const size_t cut = std::min(text.find(' ', from), text.size());
        out.push_back(text.substr(from, cut - from));
        from = cut;
    }
    return out;
}

// The name after the last backslash or colon.
size_t LeafStart(const std::string& path) noexcept
{
    // "c:\dir\a.txt" gives 7 and "a:x" gives 2; a result equal to the size means that the path
    // ends in a separator.
    const size_t cut = path.find_last_of("\\:");
    return cut == std::string::npos ? 0 : cut + 1;
}

// An 8.3 name of characters DOS allows.
bool ValidLeaf(const std::string& leaf) noexcept
{
    if (leaf.empty() || leaf.size() > 12) return false;
    const size_t dot = leaf.find('.');
    // The first and last dot differ only when there are several; without a dot both are npos and
    // the name passes.
    if (dot != leaf.rfind('.')) return false;
    const size_t base = dot == std::string::npos ? leaf.size() : dot;
    if (base < 1 || base > 8 || (dot != std::string::npos && leaf.size() - dot - 1 > 3)) return false;
    // The BYTE cast keeps characters from 0x80 up from counting as negative, so accented letters
    // pass the control character test.
    for (const char c : leaf)
        if (BYTE(c) < 0x20 || std::strchr(" \"*+,/:;<=>?[\\]|", c)) return false;
    return true;
}

bool IsDirectory(const std::string& dosPath) noexcept
{
    // A root such as "C:\" has no directory entry whose attributes could be read, so its drive is
    // asked for instead. The index counts from 0 for A, which needs the upper case that FullDos
    // provides.
    if (dosPath.size() == 3 && dosPath[1] == ':') return GetDriveType(int16_t(dosPath[0] - 'A')) != 0;
    WORD attributes = 0;
    return _dos_getfileattr(dosPath.c_str(), &attributes) == 0 && (attributes & _A_SUBDIR);
}

bool IsFile(const std::string& dosPath) noexcept
{
    WORD attributes = 0;
    return _dos_getfileattr(dosPath.c_str(), &attributes) == 0 && !(attributes & _A_SUBDIR);
}

// The full DOS form of a typed name, or "" when it names no valid drive or does not fit.
std::string FullDos(const std::string& typed) noexcept
{
    char full[128];
    // The buffer holds 127 characters and the terminator, which matches NAME_LIMIT.
    return _fullpath(full, ToDos(typed).c_str(), sizeof full) ? std::string(full) : std::string();
}

std::string DirOf(const std::string& full)
{
    const size_t leaf = LeafStart(full);
    // A root keeps its backslash and other directories lose it: "C:\A.TXT" gives "C:\",
    // "C:\DIR\A.TXT" gives "C:\DIR".
    return leaf <= 3 ? full.substr(0, 3) : full.substr(0, leaf - 1);
}

// The result does not fit: the size needed goes into the buffer's first word, and the dialog fails.
void BufferTooSmall(FileDialog& d, size_t needed) noexcept
{
    OPENFILENAME& ofn = *d.ofn;
    if (ofn.lpstrFile && ofn.nMaxFile >= 2) {
        // The size goes in low byte first and is capped at 0xFFFF: 300 is stored as 0x2C, 0x01.
        const WORD size = WORD(std::min<size_t>(needed, 0xFFFF));
        ofn.lpstrFile[0] = char(LOBYTE(size));
        ofn.lpstrFile[1] = char(HIBYTE(size));
    }
    SetError(FNERR_BUFFERTOOSMALL);
    EndDialog(d.dialog, 0);
}

void StoreTypedPattern(FileDialog& d, const std::string& pattern) noexcept
{
    OPENFILENAME& ofn = *d.ofn;
    if (!ofn.lpstrCustomFilter || ofn.nMaxCustFilter < 2) return;
    const size_t description = strnlen(ofn.lpstrCustomFilter, ofn.nMaxCustFilter);
    // The buffer must take the description, its NUL, the pattern and two NULs. "Mine" with "*.c"
    // needs 4 + 1 + 3 + 2 = 10 bytes: the pattern starts at 5 and the NULs are at 8 and 9. A
    // description without a terminator has the length of the whole buffer and fails here too, so
    // nothing is written.
    if (description + 1 + pattern.size() + 2 > ofn.nMaxCustFilter) return;
    std::memcpy(ofn.lpstrCustomFilter + description + 1, pattern.c_str(), pattern.size() + 1);
    ofn.lpstrCustomFilter[description + 1 + pattern.size() + 1] = '\0';
}

void SetCommonResults(FileDialog& d) noexcept
{
    OPENFILENAME& ofn = *d.ofn;
    if (const HWND types = GetDlgItem(d.dialog, FILEDLG_TYPES)) {
        const LRESULT row = SendMessage(types, CB_GETCURSEL, 0, 0);
        // Rows count from 0 and nFilterIndex from 1. With no row selected the result is negative
        // and the caller's index stays.
        if (row >= 0) ofn.nFilterIndex = DWORD(row + 1);
    }
    if (GetDlgItem(d.dialog, FILEDLG_READONLY) && !(ofn.Flags & OFN_HIDEREADONLY)) {
        if (IsDlgButtonChecked(d.dialog, FILEDLG_READONLY)) ofn.Flags |= OFN_READONLY;
        else ofn.Flags &= ~OFN_READONLY;
    }
}

// ---- OK ---------------------------------------------------------------------

// A pattern, with a directory to go to first when one is given.
void TakePattern(FileDialog& d, const std::string& text) noexcept
{
    const size_t leaf = LeafStart(text);
    // The trailing backslash is dropped except in a root: "c:\dir\*.txt" goes to "c:\dir",
    // "c:\*.txt" to "c:\" and "a:*.txt" to "a:". If the change fails, the old pattern and lists
    // stay as they are.
    if (leaf > 0 && !FileChangeDir(d, text.substr(0, leaf > 3 && text[leaf - 1] == '\\' ? leaf - 1 : leaf)))
        return;
    d.pattern = text.substr(leaf);
    StoreTypedPattern(d, d.pattern);
    SetDlgItemText(d.dialog, FILEDLG_NAME, d.pattern.c_str());
    FileRelist(d);
}

// The checks a chosen file passes; false when the dialog stays.
bool CheckFile(FileDialog& d, const std::string& full, bool asked) noexcept
{
    const OPENFILENAME& ofn = *d.ofn;
    const std::string shown = ToShown(full);
    // OFN_FILEMUSTEXIST implies the path check, so a missing directory is reported as such and not
    // as a missing file.
    if ((ofn.Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !IsDirectory(DirOf(full))) {
        Message(d.dialog, STR_PATH_NOT_FOUND, shown, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    const bool exists = IsFile(full);
    if (!exists && (ofn.Flags & OFN_FILEMUSTEXIST)) {
        Message(d.dialog, STR_FILE_NOT_FOUND, shown, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // OkMultiple passes false and stops here: its names get the existence checks but neither the
    // prompts nor the sharing probe below.
    if (!asked) return true;
    if (!exists && !d.save && (ofn.Flags & OFN_CREATEPROMPT) &&
        Message(d.dialog, STR_CREATE, shown, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
    if (exists && d.save && (ofn.Flags & OFN_OVERWRITEPROMPT) &&
        Message(d.dialog, STR_REPLACE, shown, MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
        return false;
    if (exists && !(ofn.Flags & OFN_SHAREAWARE)) {
        // Opening the file is the only way here to learn that it is in use. Only a sharing
        // violation refuses the name; after other failures it is still returned. The error must be
        // read before another DOS call replaces it.
        const HFILE probe = _lopen(full.c_str(), READ | OF_SHARE_DENY_WRITE);
        if (probe == HFILE_ERROR && DosLastError() == DOSERR_SHARING_VIOLATION) {
            Message(d.dialog, STR_IN_USE, shown, MB_OK | MB_ICONEXCLAMATION);
            return false;
        }
        if (probe != HFILE_ERROR) _lclose(probe);
    }
    return true;
}

void OkSingle(FileDialog& d, const std::string& text) noexcept
{
    OPENFILENAME& ofn = *d.ofn;
    // Wildcards are handled first because ValidLeaf would refuse them as a bad name.
    if (HasWildcard(text)) {
        TakePattern(d, text);
        return;
    }
    std::string full = FullDos(text);
    // Typing a directory moves the lists there and keeps the dialog open; the name field then
    // shows the pattern again, even if the change failed.
    if (!full.empty() && IsDirectory(full)) {
        if (FileChangeDir(d, ToShown(full))) FileRelist(d);
        SetDlgItemText(d.dialog, FILEDLG_NAME, d.pattern.c_str());
        return;
    }
    std::string leaf = full.empty() ? std::string() : full.substr(LeafStart(full));
    // "report" with the default "txt" becomes "REPORT.TXT". At most three characters are taken,
    // and a leaf that already has a dot is left alone. The leaf is cut out again so that the
    // checks below see the final name.
    if (!full.empty() && leaf.find('.') == std::string::npos && ofn.lpstrDefExt && *ofn.lpstrDefExt) {
        full += "." + ToDos(std::string(ofn.lpstrDefExt, strnlen(ofn.lpstrDefExt, 3)));
        leaf = full.substr(LeafStart(full));
    }
    if (!(ofn.Flags & OFN_NOVALIDATE) && (full.empty() || !ValidLeaf(leaf))) {
        Message(d.dialog, STR_BAD_NAME, text, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (!(ofn.Flags & OFN_NOVALIDATE) && !CheckFile(d, full, true)) return;

    // full can be empty here only with OFN_NOVALIDATE; the typed text then stands in for the path.
    const std::string shown = ToShown(full.empty() ? text : full);
    if (!ofn.lpstrFile || shown.size() + 1 > ofn.nMaxFile) {
        BufferTooSmall(d, shown.size() + 1);
        return;
    }
    const std::string title = shown.substr(LeafStart(shown));
    if (ofn.lpstrFileTitle && ofn.nMaxFileTitle > 0) {
        // Both sizes are checked before either copy is made, so a title that does not fit leaves
        // no half-filled result.
        if (title.size() + 1 > std::min<size_t>(ofn.nMaxFileTitle, TITLE_MAX)) {
            BufferTooSmall(d, shown.size() + 1);
            return;
        }
        std::memcpy(ofn.lpstrFileTitle, title.c_str(), title.size() + 1);
    }
    std::memcpy(ofn.lpstrFile, shown.c_str(), shown.size() + 1);
    ofn.nFileOffset = UINT(LeafStart(shown));
    const size_t dot = title.find('.');
    // In "c:\dir\a.txt" the name starts at 7 and its dot is at 1 in the title, so the extension
    // starts at 7 + 1 + 1 = 9. Without a dot the offset points at the terminator.
    ofn.nFileExtension = UINT(dot == std::string::npos ? shown.size() : ofn.nFileOffset + dot + 1);
    // The flag is cleared first because the caller may pass in the same record with the flag still
    // set from an earlier call.
    ofn.Flags &= ~OFN_EXTENSIONDIFFERENT;
    if (ofn.lpstrDefExt && *ofn.lpstrDefExt &&
        lstrcmpi(shown.c_str() + ofn.nFileExtension, ToShown(ofn.lpstrDefExt).c_str()) != 0)
        ofn.Flags |= OFN_EXTENSIONDIFFERENT;
    SetCommonResults(d);
    // The current directory follows the choice.
    if (!full.empty()) {
        const std::string dir = DirOf(full);
        // _chdir does not switch drives, so _chdrive has to. It counts from 1 for A, while
        // GetDriveType above counts from 0. RunFileDialog undoes both with OFN_NOCHANGEDIR.
        _chdrive(int16_t(dir[0] - 'A' + 1));
        _chdir(dir.c_str());
    }
    EndDialog(d.dialog, IDOK);
}

// Several names: each relative to the current directory, which leads the result.
void OkMultiple(FileDialog& d, const std::vector<std::string>& names) noexcept
{
    OPENFILENAME& ofn = *d.ofn;
    std::string result = CurrentDirShown();
    // The 1 skips the blank after the directory: "c:\dir" has 6 characters, so name1 starts at 7.
    const size_t offset = result.size() + 1;
    for (const std::string& name : names) {
        // The full path serves only the checks; the result takes the name as typed, in lower case.
        // One bad name stops the whole choice before the request is touched.
        const std::string full = FullDos(name);
        if (HasWildcard(name) || full.empty() ||
            (!(ofn.Flags & OFN_NOVALIDATE) && !ValidLeaf(full.substr(LeafStart(full))))) {
            Message(d.dialog, STR_BAD_NAME, name, MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        if (!CheckFile(d, full, false)) return;
        std::string shown = name;
        AnsiLower(shown.data());
        result += " " + shown;
    }
    if (!ofn.lpstrFile || result.size() + 1 > ofn.nMaxFile) {
        BufferTooSmall(d, result.size() + 1);
        return;
    }
    std::memcpy(ofn.lpstrFile, result.c_str(), result.size() + 1);
    ofn.nFileOffset = UINT(offset);
    // Several names have no single extension to point at.
    ofn.nFileExtension = 0;
    SetCommonResults(d);
    EndDialog(d.dialog, IDOK);
}

void OnOk(FileDialog& d) noexcept
{
    // Enter in the directories list opens the directory selected there.
    const HWND dirs = GetDlgItem(d.dialog, FILEDLG_DIRS);
    if (dirs && GetFocus() == dirs) {
        const int16_t row = int16_t(SendMessage(dirs, LB_GETCURSEL, 0, 0));
        if (row >= 0 && FileChangeDir(d, FileDirOfRow(d, row))) FileRelist(d);
        // Returns even when nothing is selected or the change failed, so Enter in this list never
        // closes the dialog.
        return;
    }
    const std::string text = Trimmed(FieldText(d.dialog));
    if (text.empty()) {
        MessageBeep(0);
        return;
    }
    const std::vector<std::string> names = Tokens(text);
    // A single name goes through OkSingle even when several are allowed, so the caller gets a
    // plain path without a blank-separated list. Without the flag, text with blanks goes there
    // whole.
    if ((d.ofn->Flags & OFN_ALLOWMULTISELECT) && names.size() > 1) OkMultiple(d, names);
    else OkSingle(d, text);
}

// ---- Lists --------------------------------------------------------------------

void FilesSelectionChanged(FileDialog& d) noexcept
{
    const HWND files = GetDlgItem(d.dialog, FILEDLG_FILES);
    auto text = [files](int16_t row) {
        char name[80] = {};
        // The length excludes the terminator, so it must be below 80; a longer row yields an empty
        // name instead of overrunning the buffer.
        if (SendMessage(files, LB_GETTEXTLEN, WPARAM(row), 0) < LRESULT(sizeof name))
            SendMessage(files, LB_GETTEXT, WPARAM(row), PtrToLParam(name));
        return std::string(name);
    };
    std::string field;
    // The control's own style decides, not the request's flag, since a caller's template may set
    // either list style itself.
    if (DWORD(GetWindowLong(files, GWL_STYLE)) & (LBS_EXTENDEDSEL | LBS_MULTIPLESEL)) {
        const LRESULT count = SendMessage(files, LB_GETSELCOUNT, 0, 0);
        // With nothing selected the name field keeps its text.
        if (count <= 0) return;
        std::vector<int16_t> rows(static_cast<size_t>(count));
        SendMessage(files, LB_GETSELITEMS, WPARAM(count), PtrToLParam(rows.data()));
        // The blanks put between the names are what Tokens splits at when OK is pressed.
        for (int16_t row : rows) field += (field.empty() ? "" : " ") + text(row);
    } else {
        const LRESULT row = SendMessage(files, LB_GETCURSEL, 0, 0);
        if (row < 0) return;
        field = text(int16_t(row));
    }
    SetDlgItemText(d.dialog, FILEDLG_NAME, field.c_str());
}

void OnCommand(FileDialog& d, WPARAM id, WORD code, LPARAM lParam) noexcept
{
    switch (int16_t(id)) {
    case IDOK:
        OnOk(d);
        return;
    case IDCANCEL:
        EndDialog(d.dialog, 0);
        return;
    case IDABORT:
        // A hook ends the dialog with a value of its own.
        EndDialog(d.dialog, int16_t(LOWORD(lParam)));
        return;
    case FILEDLG_FILES:
        // A double click can go straight to OnOk because the selection change before it has
        // already put the name in the field that OnOk reads.
        if (code == LBN_SELCHANGE) FilesSelectionChanged(d);
        else if (code == LBN_DBLCLK) OnOk(d);
        return;
    case FILEDLG_DIRS:
        if (code == LBN_DBLCLK) {
            const int16_t row = int16_t(SendDlgItemMessage(d.dialog, FILEDLG_DIRS, LB_GETCURSEL, 0, 0));
            if (row >= 0 && FileChangeDir(d, FileDirOfRow(d, row))) FileRelist(d);
        }
        return;
    case FILEDLG_DRIVES:
        if (code == CBN_SELCHANGE) {
            if (FileChangeDir(d, FileSelectedDrive(d))) FileRelist(d);
            else FileRelist(d);   // back to the drive that was current
        }
        return;
    case FILEDLG_TYPES:
        if (code == CBN_SELCHANGE) {
            const LRESULT row = SendDlgItemMessage(d.dialog, FILEDLG_TYPES, CB_GETCURSEL, 0, 0);
            // Guards the index below: the box may have no selection or more rows than there are
            // patterns.
            if (row < 0 || size_t(row) >= d.types.size()) return;
            d.pattern = d.types[size_t(row)];
            const std::string field = Trimmed(FieldText(d.dialog));
            // The new pattern replaces only an empty field or another pattern, so a file name
            // already typed survives a change of type.
            if (field.empty() || HasWildcard(field)) SetDlgItemText(d.dialog, FILEDLG_NAME, d.pattern.c_str());
            FileRelist(d);
        }
        return;
    case FILEDLG_READONLY:
        // Only a plain BS_CHECKBOX is toggled by hand. An automatic check box in a caller's
        // template has already changed itself, and a second toggle would undo the click. The low
        // four bits of the style hold the button type.
        if (code == BN_CLICKED && (DWORD(GetWindowLong(HWND(LOWORD(lParam)), GWL_STYLE)) & 0x0F) == BS_CHECKBOX)
            CheckDlgButton(d.dialog, FILEDLG_READONLY, !IsDlgButtonChecked(d.dialog, FILEDLG_READONLY));
        return;
    default:
        return;   // other controls and notifications (a hook's own) need nothing here
    }
}

// The first name in the request's buffer: a pattern becomes the list's,
// a directory before it the starting directory.
void TakeInitialName(FileDialog& d) noexcept
{
    const OPENFILENAME& ofn = *d.ofn;
    std::string name;
    if (ofn.lpstrFile && ofn.nMaxFile > 0) name = Trimmed(std::string(ofn.lpstrFile, strnlen(ofn.lpstrFile, ofn.nMaxFile)));
    // Text over the limit is dropped whole, since a cut path could name something else.
    if (name.size() > size_t(NAME_LIMIT)) name.clear();
    const size_t leaf = LeafStart(name);
    // A buffer still holding an earlier multiple choice is not split: in "c:\dir a.txt" the last
    // backslash stands before "dir", so the cut would give "c:\" and "dir a.txt".
    if (leaf > 0 && !(ofn.Flags & OFN_ALLOWMULTISELECT && name.find(' ') != std::string::npos)) {
        const std::string dir = name.substr(0, leaf > 3 && name[leaf - 1] == '\\' ? leaf - 1 : leaf);
        // If the directory does not exist, the name stays whole in the field and the current
        // directory is kept.
        if (IsDirectory(FullDos(dir))) {
            FileChangeDir(d, dir);
            name.erase(0, leaf);
        }
    }
    if (HasWildcard(name)) d.pattern = name;
    SetDlgItemText(d.dialog, FILEDLG_NAME, name.empty() ? d.pattern.c_str() : name.c_str());
}

// The order matters: lpstrInitialDir is applied first, then a directory or pattern in lpstrFile
// can override it, and the lists are filled last, from the directory and pattern that result.
BOOL OnInitDialog(FileDialog& d, WPARAM wParam) noexcept
{
    OPENFILENAME& ofn = *d.ofn;
    if (ofn.lpstrTitle) SetWindowText(d.dialog, ofn.lpstrTitle);
    if (ofn.lpstrInitialDir && *ofn.lpstrInitialDir && IsDirectory(FullDos(ofn.lpstrInitialDir)))
        FileChangeDir(d, ofn.lpstrInitialDir);
    FileFillTypes(d);
    // For an edit control 0 means its largest limit, which a long multiple selection needs.
    SendDlgItemMessage(d.dialog, FILEDLG_NAME, EM_LIMITTEXT, (ofn.Flags & OFN_ALLOWMULTISELECT) ? 0 : NAME_LIMIT, 0);
    TakeInitialName(d);
    if (const HWND readOnly = GetDlgItem(d.dialog, FILEDLG_READONLY)) {
        if (ofn.Flags & OFN_HIDEREADONLY) ShowWindow(readOnly, SW_HIDE);
        CheckDlgButton(d.dialog, FILEDLG_READONLY, (ofn.Flags & OFN_READONLY) ? 1 : 0);
    }
    if (!(ofn.Flags & OFN_SHOWHELP))
        if (const HWND help = GetDlgItem(d.dialog, FILEDLG_HELP)) ShowWindow(help, SW_HIDE);
    // FilesSelectionChanged reads this style back to decide whether to collect several rows.
    if (ofn.Flags & OFN_ALLOWMULTISELECT)
        if (const HWND files = GetDlgItem(d.dialog, FILEDLG_FILES))
            SetWindowLong(files, GWL_STYLE, GetWindowLong(files, GWL_STYLE) | LONG(LBS_EXTENDEDSEL));
    FileFillDrives(d);
    FileRelist(d);
    // The hook's turn comes once the lists are filled; it sees every message from then on.
    d.hooked = true;
    if ((ofn.Flags & OFN_ENABLEHOOK) && ofn.lpfnHook)
        return BOOL(CallHook(d, WM_INITDIALOG, wParam, PtrToLParam(d.ofn)));
    return TRUE;
}

BOOL FileDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_INITDIALOG) {
        FileDialog* d = LParamToPtr<FileDialog>(lParam);
        if (!d) return TRUE;
        d->dialog = dialog;
        // The record is registered before the set-up starts, because filling the controls sends
        // messages back to this procedure, which looks it up with Find.
        Running()[WORD(dialog)] = d;
        return OnInitDialog(*d, wParam);
    }
    // Owner-drawn controls ask for their size while they are being created, before WM_INITDIALOG
    // has registered a record. This message is therefore answered without one, from the window
    // alone.
    if (message == WM_MEASUREITEM) {
        FileDialog* d = Find(dialog);
        if (d) {
            if (const UINT hooked = CallHook(*d, message, wParam, lParam)) return BOOL(hooked);
        }
        return FileMeasureItem(dialog, LParamToPtr<MEASUREITEMSTRUCT>(lParam));
    }
    FileDialog* d = Find(dialog);
    if (!d) return FALSE;
    if (message == WM_NCDESTROY) {
        // The hook gets this last message too, but its answer is ignored: the entry must go, or a
        // later window with the same handle would find a dead record.
        CallHook(*d, message, wParam, lParam);
        Running().erase(WORD(dialog));
        return FALSE;
    }
    if (const UINT hooked = CallHook(*d, message, wParam, lParam)) return BOOL(hooked);
    switch (message) {
    case WM_COMMAND:
        // In the 16-bit layout of WM_COMMAND, wParam is the control's id, and lParam holds the
        // notification code in its high word and the control's window in its low word.
        OnCommand(*d, wParam, HIWORD(lParam), lParam);
        return TRUE;
    case WM_DRAWITEM:
        return FileDrawItem(*d, LParamToPtr<const DRAWITEMSTRUCT>(lParam));
    default:
        return FALSE;
    }
}

BOOL RunFileDialog(OPENFILENAME* ofn, bool save) noexcept
{
    // Clearing first lets the caller tell Cancel (0) from a failure when the result is FALSE.
    SetError(0);
    if (!ofn) {
        SetError(CDERR_INITIALIZATION);
        return FALSE;
    }
    if (ofn->lStructSize != sizeof(OPENFILENAME) && ofn->lStructSize != OPENFILENAME_SIZE_16) {
        SetError(CDERR_STRUCTSIZE);
        return FALSE;
    }
    if (!ofn->lpstrFile || ofn->nMaxFile == 0) {
        SetError(CDERR_INITIALIZATION);
        return FALSE;
    }
    if ((ofn->Flags & OFN_ENABLEHOOK) && !ofn->lpfnHook) {
        SetError(CDERR_NOHOOK);
        return FALSE;
    }
    // Saved before anything can navigate, for OFN_NOCHANGEDIR below.
    const int16_t drive = _getdrive();
    char dir[80] = {};
    _getcwd(dir, sizeof dir);

    if ((ofn->Flags & OFN_ENABLETEMPLATE) && !(ofn->Flags & OFN_ENABLETEMPLATEHANDLE) && !ofn->lpTemplateName) {
        SetError(CDERR_NOTEMPLATE);
        return FALSE;
    }
    // The record can live on the stack because RunTemplate returns only after the dialog has
    // ended.
    FileDialog d;
    d.ofn = ofn;
    d.save = save;
    const bool fromHandle = ofn->Flags & OFN_ENABLETEMPLATEHANDLE;
    // When both template flags are set the handle wins and the name is ignored; with neither, name
    // is null and RunTemplate uses the desktop's own template.
    const LPCSTR name = !fromHandle && (ofn->Flags & OFN_ENABLETEMPLATE) ? ofn->lpTemplateName : nullptr;
    const int16_t result = RunTemplate(ofn->hInstance, name, fromHandle, save ? DLG_FILE_SAVE : DLG_FILE_OPEN,
                                       ofn->hwndOwner, FileDlgProc, PtrToLParam(&d));
    // Done after Cancel as well, since browsing alone changes the directory. The drive comes
    // first.
    if (ofn->Flags & OFN_NOCHANGEDIR) {
        _chdrive(drive);
        _chdir(dir);
    }
    // -1 is a hook's value once the dialog was up; before, no dialog could be made.
    if (!d.dialog) {
        if (CommDlgExtendedError() == 0) SetError(CDERR_DIALOGFAILURE);
        return FALSE;
    }
    // The value passes through unchanged: IDOK is 1 and so equals TRUE, Cancel and a buffer too
    // small give 0, and a hook's own value reaches the caller as it is.
    return BOOL(result);
}

}  // namespace
}  // namespace commdlg

BOOL GetOpenFileName(OPENFILENAME* ofn) noexcept { return commdlg::RunFileDialog(ofn, false); }

BOOL GetSaveFileName(OPENFILENAME* ofn) noexcept { return commdlg::RunFileDialog(ofn, true); }
