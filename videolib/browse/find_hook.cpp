// The Browse dialog's hook: its set-up, the found-file list in place of the system's, the
// selection display, sorting, scanning, deleting, renaming and directory mode, and the
// subclass of the hidden file list.
#include <cstring>
#include <string>
#include <vector>

#include "browse_internal.h"

namespace nbrowse {
namespace {

// Error record function numbers and places of the dialog.
enum : WORD { FN_DIALOG = 2, FN_LISTING = 3 };
enum : WORD { AT_SELECTION = 1, AT_SELECTION_LOCK = 2, AT_SCAN_RECORDS = 3, AT_DELETE_TEXT = 5, AT_DELETE_SELECTION = 6 };

constexpr int16_t LIST_EXTENT = 480;       // pixels
constexpr int16_t LIST_TAB_STOP = 56;      // dialog units
// This is an average, not a limit for one path: ten selected entries share 800 bytes, and a long
// path may use what short ones leave.
constexpr DWORD SELECTED_PATH_BYTES = 80;  // text room per selected entry

// Dereferences without a test. The dialog hook checks Browse() at the start of each message, and
// the helpers here run beneath it.
BrowseState& S() noexcept { return *Browse(); }

// Depends on listId, which OnInitDialog has to set before its first use of the list.
HWND FoundList(HWND dialog) noexcept { return GetDlgItem(dialog, S().listId); }

// Ends the dialog with value as its result. Posting lets the running handler finish first. The
// value travels in the low word, so NB_ERROR goes as 0xFFFF.
void PostAbort(HWND dialog, int16_t value) noexcept
{
    PostMessage(dialog, WM_COMMAND, IDABORT, LPARAM(WORD(value)));
}

std::string FieldText(HWND dialog) noexcept
{
    const HWND field = GetDlgItem(dialog, FILEDLG_NAME);
    const int16_t length = field ? GetWindowTextLength(field) : int16_t(0);
    std::string text(size_t(length > 0 ? length : 0) + 1, '\0');
    if (field) GetWindowText(field, text.data(), int16_t(text.size()));
    // The string was sized with one byte for the terminator. Cutting it at the first zero makes
    // size() the true text length, which callers compare with buffer sizes.
    text.resize(std::strlen(text.c_str()));
    return text;
}

void SetFoundCount(HWND dialog) noexcept
{
    char format[64], text[80];
    BrowseString(STR_FOUND_COUNT, format, sizeof format);
    const WsArg args[] = {WsArg(S().count)};
    wvsprintfn(text, sizeof text, format, std::span<const WsArg>(args, 1));
    SetDlgItemText(dialog, IDC_FOUND_COUNT, text);
}

// The position is a display position, mapped through the index. The caller must have checked that
// the lock is Ok and that the position is below count.
std::string FullPathAt(const RecordsLock& lock, WORD position)
{
    char path[NB_PATH_BYTES];
    BrowseFullPathOf(lock.At(position), path, sizeof path);
    return path;
}

// Returns list rows, which equal display positions because FillList adds entries in index order.
// In multiple selection they come in ascending order, and DeleteMany relies on that.
std::vector<int16_t> SelectedPositions(HWND dialog)
{
    const HWND list = FoundList(dialog);
    std::vector<int16_t> positions;
    if (S().multiSelect) {
        const LRESULT n = SendMessage(list, LB_GETSELCOUNT, 0, 0);
        // LB_GETSELCOUNT answers LB_ERR, a negative number, on failure; that and zero both leave
        // the result empty.
        if (n > 0) {
            positions.resize(static_cast<size_t>(n));
            SendMessage(list, LB_GETSELITEMS, WPARAM(n), PtrToLParam(positions.data()));
        }
    } else {
        const LRESULT cur = SendMessage(list, LB_GETCURSEL, 0, 0);
        if (cur >= 0) positions.push_back(int16_t(cur));
    }
    return positions;
}

// ---- The list ---------------------------------------------------------------------------

void FillList(HWND dialog) noexcept
{
    BrowseState& s = S();
    const HWND list = FoundList(dialog);
    // Drawing is off while the rows are replaced, so the list does not flicker; the InvalidateRect
    // below then paints it once.
    SendMessage(list, WM_SETREDRAW, FALSE, 0);
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    {
        RecordsLock lock;
        // When the list box runs out of room it sends LBN_ERRSPACE from inside LB_ADDSTRING.
        // OnCommand then sets listFull, and this test stops the loop before another row is tried.
        for (WORD p = 0; lock.Ok() && p < s.count && !s.listFull; ++p) {
            char text[NB_PATH_BYTES + 16];
            BrowseDisplayText(lock.At(p), text, sizeof text);
            SendMessage(list, LB_ADDSTRING, 0, PtrToLParam(text));
        }
    }
    // Cleared after use so that the next fill starts afresh.
    s.listFull = false;
    SendMessage(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
    SetFoundCount(dialog);
}

void ShowSelection(HWND dialog) noexcept
{
    const BrowseState& s = S();
    const bool several = s.count > 1;
    for (const int16_t id : {IDC_SORT_KEY, IDC_ASCENDING, IDC_DESCENDING})
        EnableWindow(GetDlgItem(dialog, id), several);
    const std::vector<int16_t> selected = SelectedPositions(dialog);
    char size[FORMAT_TEXT_BYTES] = "", date[FORMAT_TEXT_BYTES] = "";
    const bool one = selected.size() == 1;
    if (one) {
        RecordsLock lock;
        // The cast turns a negative position into a large number (-1 becomes 65535), so one
        // comparison rejects both ends.
        if (lock.Ok() && WORD(selected[0]) < s.count) {
            const BrowseFoundFile& r = lock.At(WORD(selected[0]));
            FormatSize(r.size, size, sizeof size);
            FormatDateTime(date, r.date, r.time, sizeof date);
        }
    }
    SetDlgItemText(dialog, IDC_SIZE_TEXT, size);
    SetDlgItemText(dialog, IDC_DATE_TEXT, date);
    EnableWindow(GetDlgItem(dialog, IDC_SIZE_LABEL), one);
    EnableWindow(GetDlgItem(dialog, IDC_DATE_LABEL), one);
    // Delete needs at least one entry, Rename exactly one; Rename tests the same condition again
    // itself.
    EnableWindow(GetDlgItem(dialog, IDC_DELETE), !selected.empty());
    EnableWindow(GetDlgItem(dialog, IDC_RENAME), one);
}

// Takes the names from the common dialog's own file list, which has already applied the filter,
// and reads size and time for each. False means no memory for the records, with the error record
// set; callers then end the dialog.
bool ListCurrentDirectory(HWND dialog) noexcept
{
    BrowseState& s = S();
    const HCURSOR old = SetCursor(LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT)));
    BrowseFreeRecords();
    const HWND files = GetDlgItem(dialog, FILEDLG_FILES);
    const LRESULT n = files ? SendMessage(files, LB_GETCOUNT, 0, 0) : 0;
    if (n > 0) {
        WORD place = 1;
        if (!BrowseAllocRecords(WORD(n), &place)) {
            BrowseError(FN_LISTING, place, STR_NO_MEMORY);
            SetCursor(old);
            return false;
        }
        char directory[NB_PATH_BYTES] = {};
        _getcwd(directory, sizeof directory);
        // The run time gives the directory in the OEM character set, while the records hold
        // lower-case ANSI text.
        OemToAnsi(directory, directory);
        AnsiLower(directory);
        RecordsLock lock;
        WORD made = 0;
        for (LRESULT i = 0; lock.Ok() && i < n; ++i) {
            char name[NB_PATH_BYTES] = {};
            if (SendMessage(files, LB_GETTEXTLEN, WPARAM(i), 0) >= LRESULT(sizeof name)) continue;
            SendMessage(files, LB_GETTEXT, WPARAM(i), PtrToLParam(name));
            // The name goes the other way, to upper case and then OEM, for the file lookup.
            // AnsiUpper works on ANSI text, so it has to come before the conversion.
            AnsiUpper(name);
            AnsiToOem(name, name);
            // A file that cannot be recorded leaves made unchanged, and the next name reuses its
            // slot. Records and index stay without gaps: 12 names with one failure give positions
            // 0 to 10.
            if (!BrowseRecordFromFile(&lock.Records()[made], name, directory)) continue;
            lock.Index()[made] = made;
            ++made;
        }
        s.count = made;
    }
    // The second argument is the last position, inclusive. With no records, count - 1 would wrap
    // to 65535, so the test for more than one is needed as well as quick.
    if (s.count > 1) SortFileRecords(0, WORD(s.count - 1));
    FillList(dialog);
    SetCursor(old);
    return true;
}

// Refilling drops the selection, so ShowSelection follows to blank the size and date and to
// disable Delete and Rename.
void Resort(HWND dialog) noexcept
{
    if (S().count > 1) SortFileRecords(0, WORD(S().count - 1));
    FillList(dialog);
    ShowSelection(dialog);
}

// ---- Set-up ------------------------------------------------------------------------------

void OnInitDialog(HWND dialog, OPENFILENAME* ofn) noexcept
{
    BrowseState& s = S();
    s.dialog = dialog;
    if (ofn) s.ofn = ofn;
    CentreWindow(dialog);
    s.listId = s.multiSelect ? IDC_FOUND_MULTI : IDC_FOUND_LIST;
    const HWND other = GetDlgItem(dialog, s.multiSelect ? IDC_FOUND_LIST : IDC_FOUND_MULTI);
    ShowWindow(other, SW_HIDE);
    EnableWindow(other, FALSE);
    // Zero lifts the field's limit to the most the control can hold. A multiple selection writes
    // many full paths into it.
    SendDlgItemMessage(dialog, FILEDLG_NAME, EM_LIMITTEXT, 0, 0);
    const HWND list = FoundList(dialog);
    SendMessage(list, LB_SETHORIZONTALEXTENT, LIST_EXTENT, 0);
    SendMessage(list, WM_SETFONT, WPARAM(WORD(s.listFont)), FALSE);
    // One stop suffices, because the display text holds one tab, between the name and the
    // directory.
    const int16_t stop = LIST_TAB_STOP;
    SendMessage(list, LB_SETTABSTOPS, 1, PtrToLParam(&stop));
    // The scan note lies exactly over the list.
    RECT r;
    GetWindowRect(list, &r);
    // GetWindowRect gives screen coordinates, but MoveWindow wants a child's position relative to
    // the dialog, so both corners are converted before the width and height are taken.
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(dialog, &a);
    ScreenToClient(dialog, &b);
    MoveWindow(GetDlgItem(dialog, IDC_SCAN_NOTE), a.x, a.y, int16_t(b.x - a.x), int16_t(b.y - a.y), FALSE);
    // The first sort is the one the controls show.
    s.sortKey = STR_KEY_NAME;
    s.sortOrder = IDC_ASCENDING;
    // The dialog cannot be ended from within its own set-up message, so the failure is posted and
    // the rest of the set-up skipped.
    if (!ListCurrentDirectory(dialog)) {
        PostAbort(dialog, NB_ERROR);
        return;
    }
    const HWND keys = GetDlgItem(dialog, IDC_SORT_KEY);
    SendMessage(keys, CB_RESETCONTENT, 0, 0);
    // The keys are added in id order so that a row number plus STR_KEY_NAME gives the key: row 2
    // is 2003, the size. OnCommand depends on this order.
    for (WORD id = STR_KEY_NAME; id <= STR_KEY_DATE; ++id) {
        char text[32];
        BrowseString(id, text, sizeof text);
        SendMessage(keys, CB_ADDSTRING, 0, PtrToLParam(text));
    }
    SendMessage(keys, CB_SETCURSEL, 0, 0);
    CheckRadioButton(dialog, IDC_ASCENDING, IDC_DESCENDING, IDC_ASCENDING);
    ShowSelection(dialog);
    EnableWindow(GetDlgItem(dialog, IDC_SCAN), !FieldText(dialog).empty());
    // The subclass goes in after the first listing, so that only later refills of the hidden list
    // ask for a new one.
    const auto subclass = reinterpret_cast<WNDPROC>(GetProcAddress(s.instance, MAKEINTRESOURCE(NBROWSE_ORD_HOOK_LST1_PROC)));
    if (const HWND files = GetDlgItem(dialog, FILEDLG_FILES); files && subclass)
        s.listProc = SubclassWindow(files, subclass);
    if (s.directoryMode) {
        char text[80];
        // A string missing from the table gives length 0, and the template's own text then stays.
        if (BrowseString(STR_DIR_CAPTION, text, sizeof text) > 0) SetWindowText(dialog, text);
        if (BrowseString(STR_DIR_LABEL, text, sizeof text) > 0) SetDlgItemText(dialog, FILEDLG_NAME_LABEL, text);
    }
}

// ---- Selection and the name field ---------------------------------------------------------------

void SingleSelectionChanged(HWND dialog) noexcept
{
    const std::vector<int16_t> selected = SelectedPositions(dialog);
    std::string field;
    if (!selected.empty()) {
        RecordsLock lock;
        if (lock.Ok() && WORD(selected[0]) < S().count) {
            // In directory mode the choice is the directory that holds the selected file. It is
            // copied first, because PathStripSlash edits its argument and the record must keep its
            // own form.
            if (S().directoryMode) {
                char directory[sizeof BrowseFoundFile::directory];
                lstrcpyn(directory, lock.At(WORD(selected[0])).directory, sizeof directory);
                PathStripSlash(directory);
                field = directory;
            } else {
                field = FullPathAt(lock, WORD(selected[0]));
            }
        }
    }
    // Without a valid selection field is still empty, so this also clears a path left by an
    // earlier one.
    SetDlgItemText(dialog, FILEDLG_NAME, field.c_str());
    ShowSelection(dialog);
}

// The full paths of the selected entries, separated by blanks, into the field.
bool FieldFromSelection(HWND dialog, const int16_t* positions, size_t count) noexcept
{
    if (count == 0) {
        SetDlgItemText(dialog, FILEDLG_NAME, "");
        return true;
    }
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(count) * SELECTED_PATH_BYTES);
    if (!block) {
        BrowseError(FN_DIALOG, AT_SELECTION, STR_NO_MEMORY);
        return false;
    }
    char* text = static_cast<char*>(GlobalLock(block));
    if (!text) {
        GlobalFree(block);
        BrowseError(FN_DIALOG, AT_SELECTION_LOCK, STR_NO_MEMORY);
        return false;
    }
    size_t used = 0;
    {
        RecordsLock lock;
        for (size_t k = 0; lock.Ok() && k < count; ++k) {
            // A position beyond the records is passed over, not treated as an error.
            if (WORD(positions[k]) >= S().count) continue;
            const std::string path = FullPathAt(lock, WORD(positions[k]));
            // The 2 covers the separating blank and the terminator. When the room is used up, the
            // remaining paths are left out of the field.
            if (used + path.size() + 2 > count * SELECTED_PATH_BYTES) break;
            // A blank goes before each path but the first. Two paths of 8 characters take bytes
            // 0-7 and 9-16, with the terminator at 17.
            if (used) text[used++] = ' ';
            std::memcpy(text + used, path.c_str(), path.size() + 1);
            used += path.size();
        }
    }
    SetDlgItemText(dialog, FILEDLG_NAME, text);
    GlobalUnlock(block);
    GlobalFree(block);
    return true;
}

void MultiSelectionChanged(HWND dialog) noexcept
{
    const std::vector<int16_t> selected = SelectedPositions(dialog);
    if (!FieldFromSelection(dialog, selected.data(), selected.size())) {
        PostAbort(dialog, NB_ERROR);
        return;
    }
    ShowSelection(dialog);
}

// OK with a text longer than the file buffer: the buffer grows, and the request with it.
void GrowFileBuffer(HWND dialog) noexcept
{
    BrowseState& s = S();
    const DWORD length = DWORD(FieldText(dialog).size());
    // The buffer must hold the text and its terminator, so equal lengths already count as too
    // small: 1024 characters against 1024 bytes grow the block to 1104.
    if (!s.fileBuffer || !s.ofn || length < GlobalSize(s.fileBuffer)) return;
    // NBFINDFILE holds the buffer locked, and a locked block cannot move to grow. From here until
    // the new lock the request's old pointer must not be used.
    GlobalUnlock(s.fileBuffer);
    const HGLOBAL grown = GlobalReAlloc(s.fileBuffer, length + 80, GMEM_MOVEABLE | GMEM_ZEROINIT);
    // On failure the old block is still valid and is simply locked again, with its old size.
    if (grown) s.fileBuffer = grown;
    s.ofn->lpstrFile = static_cast<LPSTR>(GlobalLock(s.fileBuffer));
    s.ofn->nMaxFile = GlobalSize(s.fileBuffer);
}

void DirectoryOk(HWND dialog) noexcept
{
    BrowseState& s = S();
    std::string text = FieldText(dialog);
    char path[NB_PATH_BYTES] = {};
    // A text that is too long leaves path empty but text filled, which leads to the length test
    // and the message below and not to the current directory.
    if (text.size() < NB_PATH_BYTES) lstrcpy(path, text.c_str());
    TrimBlanks(path);
    // A field of blanks only counts as empty, and so means the current directory.
    if (!text.empty() && !path[0]) text.clear();
    if (!text.empty() || path[0]) {
        char full[NB_PATH_BYTES] = {};
        if (text.size() >= NB_PATH_BYTES || !BrowseFullPath(path, full) || !DirExists(full)) {
            // The message shows the full path when one could be made, otherwise what was typed.
            // The dialog stays open for another try.
            BrowseMessage(dialog, STR_NO_DIRECTORY_NAMED, full[0] ? full : text.c_str(), MB_OK | MB_ICONSTOP);
            FocusAndSelect(dialog, FILEDLG_NAME);
            return;
        }
        lstrcpy(path, full);
    } else {
        char current[NB_PATH_BYTES];
        BrowseGetCurDir(current);
        OemToAnsi(current, path);
        AnsiLower(path);
    }
    SetDlgItemText(dialog, FILEDLG_NAME, path);
    // This buffer is what BuildResult reads afterwards, so the path is written here directly, and
    // only if it fits with its terminator.
    if (s.ofn && s.ofn->lpstrFile && s.ofn->nMaxFile > std::strlen(path)) lstrcpy(s.ofn->lpstrFile, path);
    // Ends the dialog as chosen without the common dialog's own OK handling, which expects a file
    // name.
    PostAbort(dialog, NB_CHOSEN);
}

// ---- Scan, Delete, Rename ---------------------------------------------------------------------------

void EndScanDisplay(HWND dialog, const char* savedDir) noexcept
{
    SetDlgItemText(dialog, FILEDLG_DIR_TEXT, savedDir);
    ShowWindow(GetDlgItem(dialog, IDC_SCAN_NOTE), SW_HIDE);
}

void Scan(HWND dialog) noexcept
{
    // From here the scan list is allocated; an exit before BrowseRecordsFromScan has to call
    // BrowseScanFree.
    if (!BrowseScanStart()) {
        BrowseMessage(dialog, STR_NO_MEMORY, nullptr, MB_OK | MB_ICONSTOP);
        return;
    }
    char token[NB_PATH_BYTES];
    if (!BrowseFirstToken(FieldText(dialog).c_str(), token, sizeof token)) {
        BrowseScanFree();
        BrowseMessage(dialog, STR_BAD_PATH, nullptr, MB_OK | MB_ICONSTOP);
        return;
    }
    AnsiLower(token);
    SetDlgItemText(dialog, FILEDLG_NAME, token);
    // The pattern is filled in after the field is set, so a field of blanks scans for all files
    // but is shown empty.
    if (!token[0]) lstrcpy(token, "*.*");
    SetDlgItemText(dialog, IDC_SIZE_TEXT, "");
    SetDlgItemText(dialog, IDC_DATE_TEXT, "");
    EnableWindow(GetDlgItem(dialog, IDC_SIZE_LABEL), FALSE);
    EnableWindow(GetDlgItem(dialog, IDC_DATE_LABEL), FALSE);
    char savedDir[NB_PATH_BYTES] = {};
    GetDlgItemText(dialog, FILEDLG_DIR_TEXT, savedDir, sizeof savedDir);
    // The directory line is kept in this control during the scan and read back from it afterwards
    // to restore FILEDLG_DIR_TEXT.
    SetDlgItemText(dialog, FILEDLG_TYPE_LABEL, savedDir);
    char note[64];
    BrowseString(STR_PRESS_ESC, note, sizeof note);
    const HWND noteWindow = GetDlgItem(dialog, IDC_SCAN_NOTE);
    SetWindowText(noteWindow, note);
    // The note shares the list's rectangle and has to be raised to the top to cover it.
    // UpdateWindow then paints it at once, before the long scan begins.
    SetWindowPos(noteWindow, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    UpdateWindow(noteWindow);

    char full[NB_PATH_BYTES];
    if (!BrowseFullPath(token, full)) {
        BrowseScanFree();
        EndScanDisplay(dialog, savedDir);
        BrowseMessage(dialog, STR_BAD_PATH, nullptr, MB_OK | MB_ICONSTOP);
        ShowSelection(dialog);
        return;
    }
    const int16_t result = BrowseScanTree(dialog, full);
    GetDlgItemText(dialog, FILEDLG_TYPE_LABEL, savedDir, sizeof savedDir);
    SetDlgItemText(dialog, FILEDLG_DIR_TEXT, savedDir);
    // Escape keeps what was found so far: a stopped scan is turned into records just like a
    // complete one.
    if (result == SCAN_COMPLETE || result == SCAN_ESCAPED) {
        if (!BrowseRecordsFromScan()) {
            EndScanDisplay(dialog, savedDir);
            BrowseError(FN_DIALOG, AT_SCAN_RECORDS, STR_NO_MEMORY);
            PostAbort(dialog, NB_ERROR);
            return;
        }
    } else {
        // Running out of memory during the scan only brings a message and leaves the dialog open,
        // whereas failing to build the records above ends it.
        BrowseScanFree();
        BrowseMessage(dialog, STR_NO_MEMORY, nullptr, MB_OK | MB_ICONSTOP);
    }
    FillList(dialog);
    ShowSelection(dialog);
    ShowWindow(noteWindow, SW_HIDE);
}

// Reverses the display form for DOS: the shown path is lower-case ANSI, so it goes to upper case
// first and to OEM second. False also covers a path of 128 characters or more.
bool DeleteFile(const std::string& path) noexcept
{
    char dos[NB_PATH_BYTES];
    if (path.size() >= sizeof dos) return false;
    lstrcpy(dos, path.c_str());
    AnsiUpper(dos);
    AnsiToOem(dos, dos);
    return dos_remove(dos) == 0;
}

void DeleteOne(HWND dialog) noexcept
{
    const std::vector<int16_t> selected = SelectedPositions(dialog);
    if (selected.empty()) return;
    // The path is copied out so that the records are not locked while the question is on the
    // screen.
    std::string path;
    {
        RecordsLock lock;
        if (!lock.Ok() || WORD(selected[0]) >= S().count) return;
        path = FullPathAt(lock, WORD(selected[0]));
    }
    if (BrowseMessage(dialog, STR_DELETE_ASK, path.c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    if (!DeleteFile(path)) {
        BrowseMessage(dialog, STR_DELETE_FAILED, path.c_str(), MB_OK | MB_ICONQUESTION);
        return;
    }
    // The row goes first and the record after it; both must go, or rows and display positions
    // would no longer match.
    SendMessage(FoundList(dialog), LB_DELETESTRING, WPARAM(selected[0]), 0);
    int16_t positions[1] = {selected[0]};
    int16_t count = 1;
    BrowseRemoveDeleted(path.c_str(), positions, &count);
    ShowSelection(dialog);
    SetDlgItemText(dialog, FILEDLG_NAME, "");
    SetFoundCount(dialog);
}

void DeleteMany(HWND dialog) noexcept
{
    const std::vector<int16_t> selected = SelectedPositions(dialog);
    if (selected.empty()) return;
    const DWORD n = DWORD(selected.size());
    // Collects the paths really deleted, which BrowseRemoveDeleted needs afterwards as one
    // blank-separated text.
    const HGLOBAL textBlock = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, n * SELECTED_PATH_BYTES);
    if (!textBlock) {
        BrowseError(FN_DIALOG, AT_DELETE_TEXT, STR_NO_MEMORY);
        PostAbort(dialog, NB_ERROR);
        return;
    }
    const HGLOBAL selectionBlock = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, n * sizeof(int16_t));
    char* text = static_cast<char*>(GlobalLock(textBlock));
    int16_t* positions = selectionBlock ? static_cast<int16_t*>(GlobalLock(selectionBlock)) : nullptr;
    if (!text || !positions) {
        if (positions) GlobalUnlock(selectionBlock);
        if (selectionBlock) GlobalFree(selectionBlock);
        if (text) GlobalUnlock(textBlock);
        GlobalFree(textBlock);
        BrowseError(FN_DIALOG, AT_DELETE_SELECTION, STR_NO_MEMORY);
        PostAbort(dialog, NB_ERROR);
        return;
    }
    // BrowseRemoveDeleted gets this copy, passed as writable, while the loop below keeps working
    // from the unchanged rows in selected.
    std::memcpy(positions, selected.data(), n * sizeof(int16_t));
    // All paths are taken before the first question, while rows and index still agree. An empty
    // string marks a row without a record and is skipped.
    std::vector<std::string> paths;
    {
        RecordsLock lock;
        for (const int16_t p : selected)
            paths.push_back(lock.Ok() && WORD(p) < S().count ? FullPathAt(lock, WORD(p)) : std::string());
    }
    size_t used = 0;
    int16_t removed = 0;
    for (size_t k = 0; k < paths.size(); ++k) {
        if (paths[k].empty()) continue;
        const int16_t answer = BrowseMessage(dialog, STR_DELETE_ASK, paths[k].c_str(), MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDNO) continue;
        // Cancel stops the questions but does not undo anything: files already deleted are still
        // taken out of the records below.
        if (answer != IDYES) break;
        if (!DeleteFile(paths[k])) {
            if (BrowseMessage(dialog, STR_DELETE_FAILED_GO_ON, paths[k].c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES)
                continue;
            break;
        }
        // The list loses the entry now; the records and index follow once all are asked.
        SendMessage(FoundList(dialog), LB_DELETESTRING, WPARAM(selected[k] - removed), 0);
        // Each removal moves the later rows up by one, hence the subtraction above. Deleting rows
        // 2, 5 and 6 removes rows 2, 4 and 4 in turn.
        ++removed;
        if (used + paths[k].size() + 2 <= n * SELECTED_PATH_BYTES) {
            if (used) text[used++] = ' ';
            std::memcpy(text + used, paths[k].c_str(), paths[k].size() + 1);
            used += paths[k].size();
        }
    }
    int16_t count = int16_t(n);
    BrowseRemoveDeleted(text, positions, &count);
    ShowSelection(dialog);
    // The field now names the entries that are still selected, from the positions and count
    // BrowseRemoveDeleted handed back.
    FieldFromSelection(dialog, positions, size_t(count));
    SetFoundCount(dialog);
    GlobalUnlock(selectionBlock);
    GlobalFree(selectionBlock);
    GlobalUnlock(textBlock);
    GlobalFree(textBlock);
}

void Rename(HWND dialog) noexcept
{
    BrowseState& s = S();
    const std::vector<int16_t> selected = SelectedPositions(dialog);
    if (selected.size() != 1) return;
    int16_t result = 0;
    char shown[NB_PATH_BYTES + 16] = {};
    {
        // The lock is held while the Rename dialog is up, because that dialog is given a pointer
        // straight into the records. It ends with this block, before Resort.
        RecordsLock lock;
        if (!lock.Ok() || WORD(selected[0]) >= s.count) return;
        BrowseFoundFile& record = lock.At(WORD(selected[0]));
        result = DialogBoxParam(s.instance, MAKEINTRESOURCE(DLG_RENAME), dialog, RENAMEDLGPROC, PtrToLParam(&record));
        if (result != 1) return;
        char name[13];
        // The new name comes from sharedPath; the record's directory is left as it is.
        PathSplit(s.sharedPath, name, nullptr);
        const char* dot = std::strchr(name, '.');
        // For "clip.avi" the dot is at offset 4, so "clip" is copied and "avi" becomes the
        // extension. Without a dot the whole name is the base and the extension is empty.
        const size_t base = dot ? size_t(dot - name) : std::strlen(name);
        if (base < sizeof record.name) {
            std::memcpy(record.name, name, base);
            record.name[base] = '\0';
        }
        lstrcpyn(record.extension, dot ? dot + 1 : "", sizeof record.extension);
        BrowseDisplayText(record, shown, sizeof shown);
    }
    Resort(dialog);
    const HWND list = FoundList(dialog);
    // The new name may have sorted to another row, so the entry is found again by its full display
    // text. That includes the directory, which tells equal names apart; -1 searches from the top.
    const LRESULT row = SendMessage(list, LB_FINDSTRINGEXACT, WPARAM(-1), PtrToLParam(shown));
    if (row >= 0) {
        // The two messages take the row in different places, LB_SETSEL in lParam and LB_SETCURSEL
        // in wParam.
        if (s.multiSelect) SendMessage(list, LB_SETSEL, TRUE, row);
        else SendMessage(list, LB_SETCURSEL, WPARAM(row), 0);
    }
    // Selecting by message sends no LBN_SELCHANGE, so the field and the selection display have to
    // be set here.
    SetDlgItemText(dialog, FILEDLG_NAME, s.sharedPath);
    ShowSelection(dialog);
}

// ---- Commands ----------------------------------------------------------------------------------

UINT OnCommand(HWND dialog, WPARAM id, LPARAM lParam) noexcept
{
    BrowseState& s = S();
    // In 16-bit Windows WM_COMMAND carries the notification code in the high word of lParam and
    // the control's window in the low word.
    const WORD code = HIWORD(lParam);
    const HWND control = HWND(LOWORD(lParam));
    // Repaints the dialog and then the control at once, so that the area under a closed drop-down
    // is not left stale during the work that follows.
    if (code == NOTIFY_CLOSEUP && control) {
        UpdateWindow(dialog);
        InvalidateRect(control, nullptr, TRUE);
        UpdateWindow(control);
    }
    switch (int16_t(id)) {
    case IDC_FOUND_LIST:
    case IDC_FOUND_MULTI:
        // Notifications from the list that is hidden in this mode are left to the default
        // handling.
        if (int16_t(id) != s.listId) return FALSE;
        if (code == LBN_SELCHANGE) {
            if (s.multiSelect) MultiSelectionChanged(dialog);
            else SingleSelectionChanged(dialog);
        } else if (code == LBN_DBLCLK) {
            PostMessage(dialog, WM_COMMAND, IDOK, 0);
        } else if (code == LBN_ERRSPACE) {
            BrowseMessage(dialog, STR_LIST_FULL, nullptr, MB_OK | MB_ICONSTOP);
            // Comes while FillList is still adding rows, and makes its loop stop.
            s.listFull = true;
        }
        return TRUE;
    case IDC_SORT_KEY:
        if (code == CBN_SELCHANGE) {
            const LRESULT row = SendMessage(control, CB_GETCURSEL, 0, 0);
            // CB_GETCURSEL gives a negative number when nothing is selected; the old key then
            // stays.
            if (row >= 0 && row <= STR_KEY_DATE - STR_KEY_NAME) s.sortKey = WORD(STR_KEY_NAME + row);
            Resort(dialog);
        }
        return TRUE;
    case IDC_ASCENDING:
    case IDC_DESCENDING:
        if (code == BN_CLICKED) {
            s.sortOrder = WORD(id);
            CheckRadioButton(dialog, IDC_ASCENDING, IDC_DESCENDING, int16_t(id));
            Resort(dialog);
        }
        return TRUE;
    case FILEDLG_NAME:
        if (code == EN_CHANGE) {
            EnableWindow(GetDlgItem(dialog, IDC_SCAN), GetWindowTextLength(control) > 0);
        } else if (code == EN_ERRSPACE || code == EN_MAXTEXT) {
            BrowseMessage(dialog, STR_FIELD_FULL, nullptr, MB_OK | MB_ICONEXCLAMATION);
            SetWindowText(control, "");
        }
        return TRUE;
    case IDOK:
        if (!s.directoryMode) {
            // Must come before the FALSE below, since the common dialog copies the field into this
            // buffer when it handles OK.
            GrowFileBuffer(dialog);
            return FALSE;   // the common dialog checks the names and ends
        }
        DirectoryOk(dialog);
        return TRUE;
    case FILEDLG_DIRS:
        // Real notifications of the directory list go on to the common dialog; only the code
        // posted by HOOK_LST1_PROC asks for a new listing.
        if (code != NOTIFY_RELISTED) return FALSE;
        if (!ListCurrentDirectory(dialog)) PostAbort(dialog, NB_ERROR);
        else ShowSelection(dialog);
        return TRUE;
    case IDC_SCAN:
        if (code == BN_CLICKED) Scan(dialog);
        return TRUE;
    case IDC_DELETE:
        if (code == BN_CLICKED) {
            if (s.multiSelect) DeleteMany(dialog);
            else DeleteOne(dialog);
        }
        return TRUE;
    case IDC_RENAME:
        if (code == BN_CLICKED) Rename(dialog);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

UINT CALLBACK FINDFILEHOOKDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (!Browse()) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog(dialog, LParamToPtr<OPENFILENAME>(lParam));
        return TRUE;
    case WM_CTLCOLOR: {
        const WORD type = HIWORD(lParam);
        // Edit fields and list boxes keep their normal colours; only the dialog, static texts and
        // buttons turn grey.
        if (type != CTLCOLOR_DLG && type != CTLCOLOR_STATIC && type != CTLCOLOR_BTN) return FALSE;
        SetBkColor(HDC(wParam), RGB(192, 192, 192));
        SetTextColor(HDC(wParam), RGB(0, 0, 0));
        // For WM_CTLCOLOR the result is the background brush. A stock brush needs no deleting, so
        // a new one need not be tracked.
        return WORD(GetStockObject(LTGRAY_BRUSH));
    }
    case WM_MOVE:
    case WM_LBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
        CloseComboDropDown();
        return FALSE;
    case WM_COMMAND:
        return OnCommand(dialog, wParam, lParam);
    default:
        return FALSE;
    }
}

LRESULT CALLBACK HOOK_LST1_PROC(HWND list, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    BrowseState* s = Browse();
    // LB_RESETCONTENT is the first sign that the common dialog is refilling its list, as after a
    // change of directory or filter.
    if (message == LB_RESETCONTENT && s && s->dialog) {
        const HWND dialog = GetParent(list);
        if (s->directoryMode) {
            char current[NB_PATH_BYTES], path[NB_PATH_BYTES];
            BrowseGetCurDir(current);
            OemToAnsi(current, path);
            AnsiLower(path);
            SetDlgItemText(dialog, FILEDLG_NAME, path);
        }
        // Posted, not sent: the list is about to be emptied and filled again, and
        // ListCurrentDirectory must read it only when the new names are in.
        PostMessage(dialog, WM_COMMAND, FILEDLG_DIRS, MAKELPARAM(WORD(GetDlgItem(dialog, FILEDLG_DIRS)), NOTIFY_RELISTED));
    }
    // The message is passed on in each case, since the hidden list must go on working as the
    // source of the names.
    return s && s->listProc ? CallWindowProc(s->listProc, list, message, wParam, lParam)
                            : DefWindowProc(list, message, wParam, lParam);
}

}  // namespace nbrowse
