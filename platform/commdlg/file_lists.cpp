// The lists of the file dialogs: types from the filter, the drives, the files and the directory path,
// directory changes, and the owner-drawn folder and drive rows.
#include <algorithm>
#include <cstring>

#include "commdlg_internal.h"
#include "dos/dos.h"
#include "gdi/gdi.h"

namespace commdlg {
namespace {

// A directories row carries its depth and kind in its data word.
enum DirRowKind : WORD { ROW_OPEN = 0, ROW_CLOSED = 1 };
constexpr int16_t DIR_INDENT = 8;     // pixels per level
constexpr int16_t ICON_WIDTH = 16;
constexpr int16_t ROW_HEIGHT_MIN = 16;
// Caps the walk over the caller's filter, so a filter without its closing empty string still stops
// after 64 pairs.
constexpr size_t FILTER_PAIRS_MAX = 64;
constexpr size_t FILTER_TEXT_MAX = 256;

// Up to a terminator, but never more than FILTER_TEXT_MAX characters.
std::string BoundedText(const char* p) noexcept
{
    return std::string(p, strnlen(p, FILTER_TEXT_MAX));
}

// Cuts at each semicolon, trims spaces and drops empty pieces. For "*.txt; *.doc;" the cuts fall
// at 5 and 12, giving "*.txt" and "*.doc"; the last pass starts at 13, the length of the text, and
// yields an empty piece that is dropped.
std::vector<std::string> SplitPatterns(const std::string& patterns)
{
    std::vector<std::string> out;
    size_t from = 0;
    while (from <= patterns.size()) {
        size_t cut = patterns.find(';', from);
        if (cut == std::string::npos) cut = patterns.size();
        std::string one = patterns.substr(from, cut - from);
        one.erase(0, one.find_first_not_of(' '));
        // For a piece of spaces only, the line above has erased everything; here npos + 1 wraps to
        // 0, which is valid on the empty string.
        one.erase(one.find_last_not_of(' ') + 1);
        if (!one.empty()) out.push_back(one);
        from = cut + 1;
    }
    return out;
}

void AddFiles(HWND list, const std::string& pattern) noexcept
{
    const std::string dos = ToDos(pattern);
    find_t found{};
    // The mask leaves out hidden and system files. A relative pattern is searched in the current
    // directory, so the directory must be changed before the list is filled.
    for (WORD r = _dos_findfirst(dos.c_str(), _A_NORMAL | _A_RDONLY | _A_ARCH, &found); r == 0;
         r = _dos_findnext(&found)) {
        if (found.attrib & _A_SUBDIR) continue;
        const std::string name = ToShown(found.name);
        // A file may match several patterns, such as "*.*" after "*.txt"; searching from -1 covers
        // the whole list, so the name is added only once.
        if (SendMessage(list, LB_FINDSTRINGEXACT, WPARAM(-1), PtrToLParam(name.c_str())) >= 0) continue;
        if (SendMessage(list, LB_ADDSTRING, 0, PtrToLParam(name.c_str())) < 0) return;   // the list is full
    }
}

bool IsOwnerDrawn(HWND control) noexcept
{
    return DWORD(GetWindowLong(control, GWL_STYLE)) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE);
}

// Adds a directories row; a list that does not draw its rows shows the depth as indentation.
void AddDirRow(HWND list, const std::string& text, WORD level, WORD kind) noexcept
{
    const std::string shown = IsOwnerDrawn(list) ? text : std::string(size_t(level) * 2, ' ') + text;
    const LRESULT row = SendMessage(list, LB_ADDSTRING, 0, PtrToLParam(shown.c_str()));
    // FileDrawItem takes the indentation from the low word and the folder's look from the high
    // word; FileDirOfRow needs the kind to choose how it builds the path.
    if (row >= 0) SendMessage(list, LB_SETITEMDATA, WPARAM(row), LPARAM(MAKELONG(level, kind)));
}

// Lists the current path as open rows, one per level, then its subdirectories as closed rows one
// level deeper. For "c:\a\b" rows 0 to 2 are "c:\", "a" and "b", and the subdirectories follow at
// level 3. FileDirOfRow relies on this order, with the row number equal to the level on open rows.
void FillDirs(FileDialog& d) noexcept
{
    const HWND list = GetDlgItem(d.dialog, FILEDLG_DIRS);
    if (!list) return;
    SendMessage(list, WM_SETREDRAW, FALSE, 0);
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    const std::string cwd = CurrentDirShown();   // "c:\" or "c:\a\b"
    AddDirRow(list, cwd.substr(0, 3), 0, ROW_OPEN);
    WORD level = 0;
    size_t from = 3;
    while (from < cwd.size()) {
        size_t cut = cwd.find('\\', from);
        if (cut == std::string::npos) cut = cwd.size();
        AddDirRow(list, cwd.substr(from, cut - from), ++level, ROW_OPEN);
        from = cut + 1;
    }
    const int16_t current = int16_t(level);
    find_t found{};
    std::vector<std::string> subdirs;
    // _A_SUBDIR adds directories to the ordinary files instead of limiting the search to them,
    // hence the test of each entry. The dot test drops "." and "..".
    for (WORD r = _dos_findfirst("*.*", _A_SUBDIR, &found); r == 0; r = _dos_findnext(&found))
        if ((found.attrib & _A_SUBDIR) && found.name[0] != '.') subdirs.push_back(ToShown(found.name));
    for (const std::string& s : subdirs) AddDirRow(list, s, WORD(level + 1), ROW_CLOSED);
    SendMessage(list, LB_SETCURSEL, WPARAM(current), 0);
    SendMessage(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

// Looks for the row by its data, not its position, because drives that do not exist have no row.
// With no match the selection stays as it was.
void SelectCurrentDrive(FileDialog& d) noexcept
{
    const HWND box = GetDlgItem(d.dialog, FILEDLG_DRIVES);
    if (!box) return;
    const WORD drive = WORD(_getdrive() - 1);
    const LRESULT count = SendMessage(box, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
        if (LOWORD(SendMessage(box, CB_GETITEMDATA, WPARAM(i), 0)) == drive) {
            SendMessage(box, CB_SETCURSEL, WPARAM(i), 0);
            return;
        }
}

// ---- Drawing ----------------------------------------------------------------

void Fill(HDC dc, int16_t l, int16_t t, int16_t r, int16_t b, COLORREF color) noexcept
{
    const RECT rect{l, t, r, b};
    const HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

void Outline(HDC dc, const POINT* points, int16_t count, COLORREF fill) noexcept
{
    const HBRUSH brush = CreateSolidBrush(fill);
    const HGDIOBJ oldBrush = SelectObject(dc, brush);
    const HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    Polygon(dc, points, count);
    // A brush still selected into a device context cannot be deleted, so the old objects go back
    // first. The pen is a stock object and needs no deleting.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
}

// A folder of 16 x 12 pixels with its top-left corner at (x, y): closed, or
// open with its front folded down.
void DrawFolder(HDC dc, int16_t x, int16_t y, bool open) noexcept
{
    const COLORREF manila = RGB(255, 255, 0);
    const POINT back[] = {{x, int16_t(y + 1)}, {int16_t(x + 5), int16_t(y + 1)}, {int16_t(x + 6), int16_t(y + 2)},
                          {int16_t(x + 14), int16_t(y + 2)}, {int16_t(x + 14), int16_t(y + 11)},
                          {x, int16_t(y + 11)}};
    Outline(dc, back, 6, manila);
    if (open) {
        const POINT front[] = {{int16_t(x + 3), int16_t(y + 5)}, {int16_t(x + 16), int16_t(y + 5)},
                               {int16_t(x + 13), int16_t(y + 11)}, {x, int16_t(y + 11)}};
        Outline(dc, front, 4, RGB(255, 255, 255));
    }
}

// A drive of 16 x 10 pixels: a grey box with its slot, a floppy with a shutter.
void DrawDrive(HDC dc, int16_t x, int16_t y, bool removable) noexcept
{
    const HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    const HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
    Rectangle(dc, x, int16_t(y + 2), int16_t(x + 16), int16_t(y + 11));
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    if (removable) {
        Fill(dc, int16_t(x + 3), int16_t(y + 5), int16_t(x + 13), int16_t(y + 7), RGB(0, 0, 0));
    } else {
        Fill(dc, int16_t(x + 2), int16_t(y + 8), int16_t(x + 10), int16_t(y + 9), RGB(128, 128, 128));
        Fill(dc, int16_t(x + 12), int16_t(y + 8), int16_t(x + 14), int16_t(y + 9), RGB(0, 255, 0));
    }
}

// Draws the text centred in the row's height, with the highlight and focus frame only around the
// text, so the icon to its left keeps the window background. A text 13 high in a row of 18 starts
// 2 pixels down.
void DrawRowText(const DRAWITEMSTRUCT* dis, int16_t x, const std::string& text) noexcept
{
    const HDC dc = dis->hDC;
    const DWORD extent = GetTextExtent(dc, text.c_str(), int16_t(text.size()));
    RECT box{int16_t(x - 1), dis->rcItem.top, int16_t(x + LOWORD(extent) + 2), dis->rcItem.bottom};
    const bool selected = dis->itemState & ODS_SELECTED;
    if (selected) Fill(dc, box.left, box.top, box.right, box.bottom, GetSysColor(COLOR_HIGHLIGHT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_WINDOWTEXT));
    const int16_t y = int16_t(dis->rcItem.top + (dis->rcItem.bottom - dis->rcItem.top - HIWORD(extent)) / 2);
    TextOut(dc, x, y, text.c_str(), int16_t(text.size()));
    if (dis->itemState & ODS_FOCUS) DrawFocusRect(dc, &box);
}

}  // namespace

// Fills the types box and d.types in step, with the same index for both, and sets the pattern that
// FileRelist lists. The filter is pairs of terminated strings closed by an empty one:
// "Text\0*.txt\0All\0*.*\0\0" gives the patterns "*.txt" and "*.*".
void FileFillTypes(FileDialog& d) noexcept
{
    d.types.clear();
    const HWND box = GetDlgItem(d.dialog, FILEDLG_TYPES);
    if (box) SendMessage(box, CB_RESETCONTENT, 0, 0);
    const OPENFILENAME& ofn = *d.ofn;
    for (const char* p = ofn.lpstrFilter; p && *p && d.types.size() < FILTER_PAIRS_MAX;) {
        const std::string description = BoundedText(p);
        p += description.size() + 1;
        const std::string pattern = BoundedText(p);
        p += pattern.size() + 1;
        d.types.push_back(pattern.empty() ? "*.*" : pattern);
        if (box) SendMessage(box, CB_ADDSTRING, 0, PtrToLParam(description.c_str()));
        // An empty pattern means p has already stepped past the closing empty string, and reading
        // on would leave the filter.
        if (pattern.empty()) break;
    }
    // The custom filter's pattern leads when the index asks for it.
    std::string custom;
    if (ofn.lpstrCustomFilter && ofn.nMaxCustFilter > 1) {
        // The buffer holds a description, a terminator and the pattern. With "Mine" first is 4 and
        // the pattern starts at 5; both lengths are held to room, so a buffer without terminators
        // is not read past its end.
        const size_t room = std::min<size_t>(ofn.nMaxCustFilter, FILTER_TEXT_MAX);
        const size_t first = strnlen(ofn.lpstrCustomFilter, room);
        if (first + 1 < room) custom = std::string(ofn.lpstrCustomFilter + first + 1,
                                                   strnlen(ofn.lpstrCustomFilter + first + 1, room - first - 1));
    }
    // The index counts from 1, and 0 asks for the custom pattern. With two types an index of 3, or
    // 0 without a custom pattern, falls back to 1.
    DWORD index = ofn.nFilterIndex;
    if (index == 0 && !custom.empty()) {
        d.pattern = custom;
        return;
    }
    if (index == 0 || index > d.types.size()) index = 1;
    d.pattern = d.types.empty() ? "*.*" : d.types[index - 1];
    if (box && !d.types.empty()) SendMessage(box, CB_SETCURSEL, WPARAM(index - 1), 0);
}

// Puts the drive number in the low word of the row data and its type in the high word;
// SelectCurrentDrive and FileSelectedDrive read the first, FileDrawItem both.
void FileFillDrives(FileDialog& d) noexcept
{
    const HWND box = GetDlgItem(d.dialog, FILEDLG_DRIVES);
    if (!box) return;
    SendMessage(box, CB_RESETCONTENT, 0, 0);
    for (int16_t drive = 0; drive < 26; ++drive) {
        const UINT type = GetDriveType(drive);
        if (type == 0) continue;
        const char text[3] = {char('a' + drive), ':', 0};
        const LRESULT row = SendMessage(box, CB_ADDSTRING, 0, PtrToLParam(text));
        if (row >= 0) SendMessage(box, CB_SETITEMDATA, WPARAM(row), LPARAM(MAKELONG(WORD(drive), WORD(type))));
    }
    SelectCurrentDrive(d);
}

// Brings the lists, path text and drive box in line with the current directory and d.pattern.
// FileChangeDir updates none of them, so call this after it succeeds.
void FileRelist(FileDialog& d) noexcept
{
    // The files list is emptied even when the template hides it: a hook may
    // watch for LB_RESETCONTENT to learn that the directory changed.
    if (const HWND files = GetDlgItem(d.dialog, FILEDLG_FILES)) {
        SendMessage(files, WM_SETREDRAW, FALSE, 0);
        SendMessage(files, LB_RESETCONTENT, 0, 0);
        for (const std::string& pattern : SplitPatterns(d.pattern)) AddFiles(files, pattern);
        SendMessage(files, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(files, nullptr, TRUE);
    }
    FillDirs(d);
    SetDlgItemText(d.dialog, FILEDLG_DIR_TEXT, CurrentDirShown().c_str());
    SelectCurrentDrive(d);
}

// Changes the process's drive and directory; a failure shows a message and returns false with the
// old drive current.
bool FileChangeDir(FileDialog& d, const std::string& ansiPath) noexcept
{
    std::string dos = ToDos(ansiPath);
    const int16_t oldDrive = _getdrive();
    if (dos.size() >= 2 && dos[1] == ':') {
        // The letter is taken as upper case: 'C' gives 3, while 'c' would give 35 and be refused
        // as an invalid drive.
        const int16_t drive = int16_t(dos[0] - 'A' + 1);
        char probe[] = {dos[0], ':', '\\', '*', '.', '*', 0};
        find_t found{};
        const WORD err = drive >= 1 && drive <= 26 && GetDriveType(int16_t(drive - 1)) != 0
                             ? _dos_findfirst(probe, _A_SUBDIR, &found)
                             : DOSERR_INVALID_DRIVE;
        // The probe touches the disk before the drive is switched. Finding no entry still proves
        // the disk readable, so an empty root passes.
        if (err != 0 && err != DOSERR_FILE_NOT_FOUND && err != DOSERR_NO_MORE_FILES) {
            Message(d.dialog, STR_DRIVE_NOT_READY, ToShown(dos.substr(0, 2)), MB_OK | MB_ICONEXCLAMATION);
            return false;
        }
        _chdrive(drive);
        dos.erase(0, 2);
    }
    // A bare "C:" leaves nothing here, and the drive keeps its own current directory. Any path
    // left over applies to the drive just switched to.
    if (!dos.empty() && _chdir(dos.c_str()) != 0) {
        _chdrive(oldDrive);
        Message(d.dialog, STR_NO_DIRECTORY, ansiPath, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

// Gives the full path a row stands for, or an empty string for a missing list or bad row. A closed
// row is joined to the current directory. An open row joins rows 0 to itself: row 2 of "c:\", "a",
// "b" gives "c:\a\b".
std::string FileDirOfRow(FileDialog& d, int16_t row) noexcept
{
    const HWND list = GetDlgItem(d.dialog, FILEDLG_DIRS);
    if (!list || row < 0 || row >= int16_t(SendMessage(list, LB_GETCOUNT, 0, 0))) return {};
    auto text = [list](int16_t i) {
        char buffer[80] = {};
        if (SendMessage(list, LB_GETTEXTLEN, WPARAM(i), 0) >= LRESULT(sizeof buffer)) return std::string();
        SendMessage(list, LB_GETTEXT, WPARAM(i), PtrToLParam(buffer));
        std::string s(buffer);
        // Takes off the indentation AddDirRow puts before the name in lists that do not draw their
        // rows.
        s.erase(0, s.find_first_not_of(' '));
        return s;
    };
    const DWORD data = DWORD(SendMessage(list, LB_GETITEMDATA, WPARAM(row), 0));
    if (HIWORD(data) == ROW_CLOSED) {
        std::string cwd = CurrentDirShown();
        if (cwd.back() != '\\') cwd += '\\';
        return cwd + text(row);
    }
    std::string path = text(0);   // "c:\"
    for (int16_t i = 1; i <= row; ++i) path += (i > 1 ? "\\" : "") + text(i);
    return path;
}

std::string FileSelectedDrive(FileDialog& d) noexcept
{
    const HWND box = GetDlgItem(d.dialog, FILEDLG_DRIVES);
    const LRESULT row = box ? SendMessage(box, CB_GETCURSEL, 0, 0) : -1;
    if (row < 0) return {};
    const WORD drive = LOWORD(SendMessage(box, CB_GETITEMDATA, WPARAM(row), 0));
    return drive < 26 ? std::string{char('a' + drive), ':'} : std::string();
}

// Uses the dialog's font, the one FileDrawItem draws with. A text height of 13 gives 15 and stays
// at the minimum of 16; a height of 20 gives 22.
BOOL FileMeasureItem(HWND dialog, MEASUREITEMSTRUCT* mis) noexcept
{
    if (!mis || (mis->CtlID != UINT(FILEDLG_DIRS) && mis->CtlID != UINT(FILEDLG_DRIVES))) return FALSE;
    int16_t height = ROW_HEIGHT_MIN;
    if (const HDC dc = GetDC(dialog)) {
        const HFONT font = HFONT(WORD(SendMessage(dialog, WM_GETFONT, 0, 0)));
        const HGDIOBJ old = font ? SelectObject(dc, font) : HGDIOBJ{};
        TEXTMETRIC tm{};
        GetTextMetrics(dc, &tm);
        if (old) SelectObject(dc, old);
        ReleaseDC(dialog, dc);
        height = std::max<int16_t>(height, int16_t(tm.tmHeight + 2));
    }
    mis->itemHeight = UINT(height);
    return TRUE;
}

BOOL FileDrawItem(FileDialog& d, const DRAWITEMSTRUCT* dis) noexcept
{
    if (!dis || (dis->CtlID != UINT(FILEDLG_DIRS) && dis->CtlID != UINT(FILEDLG_DRIVES))) return FALSE;
    const HDC dc = dis->hDC;
    const HBRUSH background = UserSysColorBrush(COLOR_WINDOW);
    FillRect(dc, &dis->rcItem, background);
    // An empty list sends -1 as the item when it only needs its focus shown; the row is erased and
    // there is no text to read.
    if (int16_t(dis->itemID) < 0) return TRUE;
    const HFONT font = HFONT(WORD(SendMessage(d.dialog, WM_GETFONT, 0, 0)));
    const HGDIOBJ oldFont = font ? SelectObject(dc, font) : HGDIOBJ{};
    // Centres a 12-pixel icon: a row of 16 puts it 2 pixels down.
    const int16_t iconY = int16_t(dis->rcItem.top + (dis->rcItem.bottom - dis->rcItem.top - 12) / 2);
    if (dis->CtlID == UINT(FILEDLG_DIRS)) {
        char text[80] = {};
        if (SendMessage(dis->hwndItem, LB_GETTEXTLEN, WPARAM(dis->itemID), 0) < LRESULT(sizeof text))
            SendMessage(dis->hwndItem, LB_GETTEXT, WPARAM(dis->itemID), PtrToLParam(text));
        const int16_t x = int16_t(dis->rcItem.left + 2 + LOWORD(dis->itemData) * DIR_INDENT);
        DrawFolder(dc, x, iconY, HIWORD(dis->itemData) == ROW_OPEN);
        DrawRowText(dis, int16_t(x + ICON_WIDTH + 4), text);
    } else {
        const WORD drive = LOWORD(dis->itemData);
        const std::string text{char('a' + std::min<WORD>(drive, 25)), ':'};
        const int16_t x = int16_t(dis->rcItem.left + 2);
        DrawDrive(dc, x, iconY, HIWORD(dis->itemData) == DRIVE_REMOVABLE);
        DrawRowText(dis, int16_t(x + ICON_WIDTH + 4), text);
    }
    if (oldFont) SelectObject(dc, oldFont);
    return TRUE;
}

}  // namespace commdlg
