// Small window, dialog, file and drive helpers shared by many commands.
#include <cstring>

#include "dos/dos.h"
#include "kernel/resource.h"
#include "editor/helper/helper.h"
#include "editor/tools/tools.h"
#include "gdi/gdi.h"
#include "kernel/codepage.h"
#include "kernel/module.h"
#include "kernel/strings.h"
#include "kernel/task.h"
#include "kernel/task_hooks.h"
#include "shell.h"

namespace fotrel {

namespace {

// String resource ids handed to ShowMessage by DlgReadInt; the second text takes the two limits as
// its arguments.
enum : WORD {
    IDS_ILLEGAL_NUMBER = 2003,  // "Illegal number."
    IDS_RANGE = 2004,           // "Value must be within range (%d - %d)."
};

// The selection state SelStateChanged saw last (per instance).
struct SelectionWatch {
    // 0 with no live view, 1 with a selection, 2 with a view but no selection. Zero is also the
    // starting value, so a first look without a view reports no change.
    int16_t state;
};
// Stands in when Watch finds no per-instance state, so callers always get a usable reference.
thread_local SelectionWatch looseWatch{};
void WatchReset() noexcept
{
    looseWatch = SelectionWatch{};
}
const DesktopResetHookRegistration resetWatch(WatchReset, HOOK_ORDER_MEMORY - 2);

SelectionWatch& Watch() noexcept
{
    SelectionWatch* state = ModuleInstanceState<SelectionWatch>();
    return state ? *state : looseWatch;
}

// Drive numbers count from 0 for A:. The results 0 and 1 are GetDriveType's answers for an
// undeterminable type and a missing root, so both drive functions below treat such drives like
// floppies.
bool IsRemovableOrAbsent(int16_t drive) noexcept
{
    const UINT type = GetDriveType(drive);
    return type == DRIVE_REMOVABLE || type == 0 || type == 1;
}

// A signed decimal number with blanks around it; false for anything else.
// The value saturates so that a long run of digits stays out of range.
bool ParseInt(const char* text, int32_t* value) noexcept
{
    while (*text == ' ' || *text == '\t') ++text;
    // At most one sign is taken and a digit must follow it directly, so "- 5", "+" and empty text
    // all fail.
    bool negative = false;
    if (*text == '-' || *text == '+') negative = *text++ == '-';
    if (*text < '0' || *text > '9') return false;
    int64_t v = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        v = v * 10 + (*text - '0');
        // Pinning at 2147483648 keeps the next multiplication by ten well inside 64 bits however
        // many digits follow. It is one above INT32_MAX so that "-2147483648" still yields
        // INT32_MIN exactly, while "3000000000" ends as 2147483647.
        if (v > INT32_MAX) v = int64_t(INT32_MAX) + 1;
    }
    while (*text == ' ' || *text == '\t') ++text;
    // Anything left after the trailing blanks, as in "12a" or "1.5", rejects the whole text.
    if (*text) return false;
    v = negative ? -v : v;
    *value = int32_t(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
    return true;
}

}  // namespace

// Moves the window without resizing, activating or redrawing it. With 1 it is centred on its
// parent, with 2 to 5 put in the parent's top left, bottom left, top right or bottom right corner;
// other values keep its position and only apply the screen limits. Without a parent the desktop
// rectangle serves.
void PlaceWindow(HWND window, int16_t where) noexcept
{
    if (!window || !IsWindow(window)) return;
    RECT w{}, p{};
    GetWindowRect(window, &w);
    const HWND parent = GetParent(window);
    if (parent && IsWindow(parent)) {
        GetWindowRect(parent, &p);
    } else {
        GetWindowRect(GetDesktopWindow(), &p);
    }
    const int32_t width = w.right - w.left, height = w.bottom - w.top;
    int32_t x = w.left, y = w.top;
    switch (where) {
        case 1:
            x = (p.left + p.right) / 2 - width / 2;
            y = (p.top + p.bottom) / 2 - height / 2;
            break;
        case 2:
            x = p.left, y = p.top;
            break;
        case 3:
            x = p.left, y = p.bottom - height;
            break;
        case 4:
            x = p.right - width, y = p.top;
            break;
        case 5:
            x = p.right - width, y = p.bottom - height;
            break;
        default:
            break;
    }
    const int32_t screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
    // The right and bottom limits come before the zero limits, so a window larger than the screen
    // keeps its top left corner visible: 1100 wide on a 1024 screen gives x = -76, then 0.
    if (x > screenW - width) x = screenW - width;
    if (y > screenH - height) y = screenH - height;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    SetWindowPos(window, HWND{}, int16_t(x), int16_t(y), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

// Brings back a window that has slipped past the right or bottom edge, leaving at least half its
// width and a quarter of its height inside before the zero limits apply. Returns 1 if it moved the
// window, 0 if it was left alone.
int16_t KeepWindowInParent(HWND window) noexcept
{
    if (!window || !IsWindow(window)) return 0;
    const HWND parent = GetParent(window);
    RECT r{}, client{};
    GetWindowRect(window, &r);
    if (parent && IsWindow(parent)) {
        POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
        // GetWindowRect gives screen coordinates, but the comparison with the client area and the
        // later MoveWindow both need the parent's client coordinates.
        MapWindowPoints(HWND{}, parent, corners, 2);
        r = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
        GetClientRect(parent, &client);
    } else {
        GetWindowRect(GetDesktopWindow(), &client);
    }
    const int32_t width = r.right - r.left, height = r.bottom - r.top;
    int32_t left = r.left, top = r.top;
    bool moved = false;
    // With a client bottom of 400 and a window 100 high at top 390, only 10 rows show, fewer than
    // 25, so top becomes 375.
    if (client.bottom - top < height / 4) {
        top = client.bottom - height / 4;
        moved = true;
    }
    if (client.right - left < width / 2) {
        left = client.right - width / 2;
        moved = true;
    }
    // The zero limits below apply only once a move is due; a window off the left or top edge alone
    // stays where it is.
    if (!moved) return 0;
    if (top < 0) top = 0;
    if (left < 0) left = 0;
    MoveWindow(window, int16_t(left), int16_t(top), int16_t(width), int16_t(height), TRUE);
    return 1;
}

int16_t DlgFocusEdit(HWND dialog, int16_t id) noexcept
{
    if (!dialog || !IsWindow(dialog)) return 0;
    const HWND control = GetDlgItem(dialog, id);
    if (!control) return 0;
    SetFocus(control);
    // Selecting the whole text lets the user's next keystroke replace the rejected entry.
    SendMessage(control, EM_SETSEL, 0, MAKELPARAM(0, 32767));
    return 1;
}

// On failure the user has already been told and the field has the focus with its text selected, so
// a caller need only keep its dialog open. The output is written only on success, and a null
// pointer just validates the field.
bool DlgReadInt(HWND dialog, int16_t id, int32_t low, int32_t high, int32_t* value) noexcept
{
    char text[40];
    text[0] = 0;
    GetDlgItemText(dialog, id, text, int16_t(sizeof(text)));
    int32_t v = 0;
    if (!ParseInt(text, &v)) {
        ShowMessage(dialog, IDS_ILLEGAL_NUMBER, DWORD(0), DWORD(0));
        DlgFocusEdit(dialog, id);
        return false;
    }
    if (v < low || v > high) {
        // Each limit travels as its low 16 bits, so -5 goes as 0xFFFB, which a 16-bit %d shows as
        // -5 again. Limits outside the 16-bit range would not print as themselves.
        ShowMessage(dialog, IDS_RANGE, DWORD(WORD(int16_t(low))), DWORD(WORD(int16_t(high))));
        DlgFocusEdit(dialog, id);
        return false;
    }
    if (value) *value = v;
    return true;
}

// Asking also records the answer: a change is reported as 1 once, and the next call returns 0
// until the state differs again. A drag returns before the record is touched, so a change made
// during it is still noticed afterwards.
int16_t SelStateChanged() noexcept
{
    const ShellState& s = Shell();
    // While a paint tool drags nothing changes; the tool tables are not part
    // of the editor yet, so every drag counts as one.
    if (s.toolDragActive) return 0;
    int16_t state = 0;
    if (s.activeView && IsWindow(s.activeView)) {
        const int16_t doc = ViewGetDoc(s.activeView);
        state = doc > 0 && DocGetInfo(doc, DI_SELECTION_KIND) > 0 ? 1 : 2;
    }
    SelectionWatch& w = Watch();
    if (state == w.state) return 0;
    w.state = state;
    return 1;
}

// The caller's OFSTRUCT must not be null. OpenFile leaves the full path there in the OEM character
// set; it is converted in place to lower-case ANSI, whether or not the open succeeded.
HFILE FileOpenAnsi(const char* name, OFSTRUCT* ofs, UINT style) noexcept
{
    const HFILE file = OpenFile(name, ofs, style);
    if (name && *name) {
        OemToAnsi(ofs->szPathName, ofs->szPathName);
        AnsiLower(ofs->szPathName);
    }
    return file;
}

int16_t FileDelete(const char* name) noexcept
{
    // An empty name is refused here, before OpenFile sees it; the result is -1 for failure, as
    // OpenFile's own is.
    if (!name || !*name) return -1;
    OFSTRUCT ofs{};
    return int16_t(OpenFile(name, &ofs, OF_DELETE));
}

int16_t FileRename(const char* oldName, const char* newName) noexcept
{
    if (!oldName || !newName) return -1;
    char oldOem[128], newOem[128];
    // The conversion has no length limit of its own but keeps the length, so names of up to 127
    // characters plus the terminator fit.
    if (std::strlen(oldName) >= sizeof(oldOem) || std::strlen(newName) >= sizeof(newOem)) return -1;
    AnsiToOem(oldName, oldOem);
    AnsiToOem(newName, newOem);
    return dos_rename(oldOem, newOem);
}

// Keeps the current directory off a floppy or missing drive by returning to the program's
// directory. The result is 1 whether or not a change was needed.
int16_t DriveLeaveRemovable() noexcept
{
    const WORD current = DosGetDrive();  // 1 = A:
    // DosGetDrive counts from 1 and GetDriveType from 0, hence the subtraction: C: arrives as 3
    // and is tested as 2.
    if (IsRemovableOrAbsent(int16_t(current - 1))) DirSetCurrent(Shell().programDir);
    return 1;
}

// Makes the path's drive current, but not its directory. Returns 0, changing nothing, for a path
// without a drive letter and for a removable or absent drive; "d:\x" selects drive 3.
int16_t DriveSelectFromPath(const char* path) noexcept
{
    if (!path || !path[0] || path[1] != ':') return 0;
    const char letter = AnsiUpperChar(path[0]);
    if (letter < 'A' || letter > 'Z') return 0;
    const int16_t drive = int16_t(letter - 'A');
    if (IsRemovableOrAbsent(drive)) return 0;
    DosSelectDrive(WORD(drive));
    return 1;
}

// The lines run on rect.right and rect.bottom themselves, one pixel outside the area FillRect
// would cover. LineTo omits its end point, so closing the path back at the start completes the
// corners. The pen stays the caller's to delete.
void DrawRectOutline(HDC dc, const RECT& rect, HPEN pen) noexcept
{
    const HGDIOBJ old = SelectObject(dc, pen);
    MoveTo(dc, int16_t(rect.left), int16_t(rect.top));
    LineTo(dc, int16_t(rect.right), int16_t(rect.top));
    LineTo(dc, int16_t(rect.right), int16_t(rect.bottom));
    LineTo(dc, int16_t(rect.left), int16_t(rect.bottom));
    LineTo(dc, int16_t(rect.left), int16_t(rect.top));
    SelectObject(dc, old);
}

// A nonzero y draws the tool box bitmap at that height; zero draws the colour swatch's frame over
// the window's client area instead.
void ToolBoxDrawBitmap(int16_t y, HWND window, HDC dc) noexcept
{
    if (!window || !dc) return;
    if (y != 0) {
        const WORD id = Tools().buttonHeight == 24 ? 97 : 197;
        const HBITMAP bitmap = LoadBitmap(Shell().instance, MAKEINTRESOURCE(id));
        if (!bitmap) return;
        BITMAP info{};
        GetObject(bitmap, int16_t(sizeof info), &info);
        const HDC memory = CreateCompatibleDC(dc);
        const HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(dc, 0, y, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
        // The bitmap must leave the memory DC before it is deleted, since GDI cannot delete a
        // selected bitmap properly.
        SelectObject(memory, old);
        DeleteDC(memory);
        DeleteObject(bitmap);
        return;
    }
    // The swatch's frame: the background square at the top left behind the
    // foreground square at the bottom right, the corners they leave gray.
    RECT r{};
    GetClientRect(window, &r);
    const int16_t w = r.right, h = r.bottom;
    // Squares two thirds wide overlap in the middle third: for w = 30 the cuts are 10 and 20, so
    // the background spans 0 to 20 and the foreground 10 to 30.
    const auto third = [](int16_t v, int16_t k) { return int16_t(DWORD(WORD(v)) * WORD(k) / 3); };
    const RECT topRight{third(w, 2), 0, w, third(h, 1)};
    const RECT bottomLeft{0, third(h, 2), third(w, 1), h};
    FillRect(dc, &topRight, HBRUSH(GetStockObject(LTGRAY_BRUSH)));
    FillRect(dc, &bottomLeft, HBRUSH(GetStockObject(LTGRAY_BRUSH)));
    const HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    // The background's outline stops where the foreground covers it. The outer right and bottom
    // lines use w - 1 and h - 1, the last pixels inside the client area.
    const int16_t lines[8][4] = {
        {third(w, 2), 0, third(w, 2), third(h, 1)}, {third(w, 1), third(h, 1), w, third(h, 1)},
        {0, third(h, 2), third(w, 1), third(h, 2)}, {third(w, 1), third(h, 1), third(w, 1), h},
        {0, 0, third(w, 2), 0},                     {0, 0, 0, third(h, 2)},
        {int16_t(w - 1), int16_t(h - 1), int16_t(w - 1), third(h, 1)},
        {int16_t(w - 1), int16_t(h - 1), third(w, 1), int16_t(h - 1)},
    };
    for (const auto& l : lines) {
        MoveTo(dc, l[0], l[1]);
        LineTo(dc, l[2], l[3]);
    }
    SelectObject(dc, oldPen);
}

int16_t IntAbs(int16_t value) noexcept
{
    return value < 0 ? int16_t(-value) : value;
}

// Returns 1 if a point, packed with x in the low word and y in the high word, may be painted in
// the buffer. While a stroke interpolates, the answer is 1 before any check, including those on
// the cursor and the buffer's size.
int16_t PaintPointInImage(int16_t buffer, DWORD imagePoint) noexcept
{
    const PaintArea& a = PaintAreaState();
    if (Stroke().interpolating) return 1;
    int32_t x = int16_t(LOWORD(imagePoint)), y = int16_t(HIWORD(imagePoint));
    if (x < 0 || y < 0) return 0;
    POINT cursor{};
    GetCursorPos(&cursor);
    // This tests where the mouse is now, not the point passed in.
    if (!PtInRect(&a.screenArea, cursor)) return 0;
    // A floating piece has its own buffer, so the point becomes relative to its corner: x = 120
    // with floatingX = 100 is column 20. The result can be negative, hence the second test against
    // zero.
    if (a.intoFloating) {
        x -= a.floatingX;
        y -= a.floatingY;
    }
    return x >= 0 && y >= 0 && x < BufGetInfo(buffer, BI_WIDTH) && y < BufGetInfo(buffer, BI_HEIGHT) ? 1 : 0;
}

}  // namespace fotrel
