// NXUI.DLL, the maker's control library: 3-D superclasses of the standard controls and a spin
// button, registered for a caller's instance, the spin range and the maker's message box.
#include <algorithm>
#include <cstring>

#include "gdi/gdi.h"
#include "kernel/module.h"
#include "outside.h"

namespace outside {
namespace {

// ---- The classes ----------------------------------------------------------------

// A superclass: its name, the standard class it builds on, and the
// button kind it gives a window whose template names none.
struct NxClass {
    const char* name;
    const char* base;
    DWORD defaultKind;    // for "Button" superclasses; 0 otherwise
    WNDPROC proc;
};

// Declared ahead because the CLASSES table takes their addresses, while their bodies reach back to
// that table and to baseProcs.
LRESULT CALLBACK EditProc(HWND, UINT, WPARAM, LPARAM) noexcept;
LRESULT CALLBACK ListBoxProc(HWND, UINT, WPARAM, LPARAM) noexcept;
LRESULT CALLBACK StaticProc(HWND, UINT, WPARAM, LPARAM) noexcept;
LRESULT CALLBACK ComboBoxProc(HWND, UINT, WPARAM, LPARAM) noexcept;
LRESULT CALLBACK GroupProc(HWND, UINT, WPARAM, LPARAM) noexcept;
LRESULT CALLBACK RadioProc(HWND, UINT, WPARAM, LPARAM) noexcept;
LRESULT CALLBACK CheckProc(HWND, UINT, WPARAM, LPARAM) noexcept;

// One index serves CLASSES, baseProcs and baseExtra, so the order here must match the rows of
// CLASSES. A new kind goes before NX_KINDS, which sizes all three arrays.
enum NxKind : int { NX_EDIT, NX_LISTBOX, NX_STATIC, NX_COMBOBOX, NX_GROUP, NX_RADIO, NX_CHECK, NX_KINDS };
const NxClass CLASSES[NX_KINDS] = {
    {NX_EDIT_CLASS, "Edit", 0, EditProc},
    {NX_LISTBOX_CLASS, "ListBox", 0, ListBoxProc},
    {NX_STATIC_CLASS, "Static", 0, StaticProc},
    {NX_COMBOBOX_CLASS, "ComboBox", 0, ComboBoxProc},
    {NX_GROUP_CLASS, "Button", BS_GROUPBOX, GroupProc},
    {NX_RADIO_CLASS, "Button", BS_AUTORADIOBUTTON, RadioProc},
    {NX_CHECK_CLASS, "Button", BS_AUTOCHECKBOX, CheckProc},
};

// The standard procedures the superclasses call: the system's, the same for every caller.
WNDPROC baseProcs[NX_KINDS] = {};
// Window extra bytes of each standard class. The standard procedure may keep its own state there,
// so a superclass has to reserve as many.
int16_t baseExtra[NX_KINDS] = {};

// Looks up every standard class and keeps its procedure and extra bytes. REGISTERCONTROLS runs it
// before it registers anything, so no superclass window can exist while its base procedure is
// still unknown. It stops at the first class it can't find, leaving the later entries as they
// were.
bool FindBases() noexcept
{
    for (int k = 0; k < NX_KINDS; ++k) {
        WNDCLASS wc{};
        if (!GetClassInfo(HINSTANCE{}, CLASSES[k].base, &wc)) return false;
        baseProcs[k] = wc.lpfnWndProc;
        baseExtra[k] = wc.cbWndExtra;
    }
    return true;
}

// Passes a message on to the standard control under the superclass. With no base procedure stored
// yet, the window still gets the default handling instead of a call through null.
LRESULT Base(NxKind k, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    return baseProcs[k] ? CallWindowProc(baseProcs[k], hwnd, message, wParam, lParam)
                        : DefWindowProc(hwnd, message, wParam, lParam);
}

// ---- The 3-D look ----------------------------------------------------------------

void Line(HDC dc, int16_t x0, int16_t y0, int16_t x1, int16_t y1, COLORREF color) noexcept
{
    // FillRect leaves out the right and bottom edges, so one is added to make both end points part
    // of the line: (0,0) to (9,0) becomes the rectangle 0,0,10,1, ten pixels wide and one high.
    // The ends may come in either order, but only level or upright lines work; a slanted pair
    // would fill its whole bounding box.
    const RECT r{std::min(x0, x1), std::min(y0, y1), int16_t(std::max(x0, x1) + 1), int16_t(std::max(y0, y1) + 1)};
    const HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

constexpr COLORREF SHADOW = RGB(128, 128, 128), LIGHT = RGB(255, 255, 255), FACE = RGB(192, 192, 192),
                   DARK = RGB(0, 0, 0);

// A bordered edit or list sinks into its dialog: the one-pixel border
// becomes two rings, grey and white outside, black and light grey inside.
bool HasBorder(HWND hwnd) noexcept { return DWORD(GetWindowLong(hwnd, GWL_STYLE)) & WS_BORDER; }

// Makes room for the inner ring. The standard procedure first takes off its own border, then one
// more pixel goes on each side, so a client area of 98 by 18 becomes 96 by 16. SunkenPaint draws
// in that strip; change one and the other must follow.
LRESULT SunkenCalcSize(NxKind k, HWND hwnd, WPARAM wParam, LPARAM lParam) noexcept
{
    const LRESULT r = Base(k, hwnd, WM_NCCALCSIZE, wParam, lParam);
    if (!HasBorder(hwnd)) return r;
    // With wParam set, lParam points to an NCCALCSIZE_PARAMS whose first rectangle is the one to
    // adjust; otherwise it points to a plain RECT.
    RECT* client = wParam ? &LParamToPtr<NCCALCSIZE_PARAMS>(lParam)->rgrc[0] : LParamToPtr<RECT>(lParam);
    if (client) InflateRect(client, -1, -1);
    return r;
}

// The standard painting comes first, because it draws the flat border that the rings then cover.
void SunkenPaint(NxKind k, HWND hwnd, WPARAM wParam, LPARAM lParam) noexcept
{
    Base(k, hwnd, WM_NCPAINT, wParam, lParam);
    if (!HasBorder(hwnd)) return;
    // A window DC has its origin at the window's top left corner and reaches the border, which a
    // client DC would clip away.
    const HDC dc = GetWindowDC(hwnd);
    if (!dc) return;
    RECT w;
    GetWindowRect(hwnd, &w);
    // Positions of the last pixels, not sizes: a window 100 pixels wide gives right = 99, so the
    // outer ring spans 0 to 99 and the inner one 1 to 98.
    const int16_t right = int16_t(w.right - w.left - 1), bottom = int16_t(w.bottom - w.top - 1);
    Line(dc, 0, 0, right, 0, SHADOW);
    Line(dc, 0, 0, 0, bottom, SHADOW);
    // Drawn after the grey lines, so the white ones win the shared corners at the bottom left and
    // top right. The inner ring keeps the same order.
    Line(dc, 0, bottom, right, bottom, LIGHT);
    Line(dc, right, 0, right, bottom, LIGHT);
    Line(dc, 1, 1, int16_t(right - 1), 1, DARK);
    Line(dc, 1, 1, 1, int16_t(bottom - 1), DARK);
    Line(dc, 1, int16_t(bottom - 1), int16_t(right - 1), int16_t(bottom - 1), FACE);
    Line(dc, int16_t(right - 1), 1, int16_t(right - 1), int16_t(bottom - 1), FACE);
    ReleaseDC(hwnd, dc);
}

LRESULT SunkenProc(NxKind k, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
    case WM_NCCALCSIZE:
        return SunkenCalcSize(k, hwnd, wParam, lParam);
    case WM_NCPAINT:
        SunkenPaint(k, hwnd, wParam, lParam);
        // The standard procedure has already had this message inside SunkenPaint, so it must not
        // be passed on again.
        return 0;
    default:
        return Base(k, hwnd, message, wParam, lParam);
    }
}

// A window procedure has no parameter for the kind, so each class gets a small function of its own
// that supplies it.
LRESULT CALLBACK EditProc(HWND h, UINT m, WPARAM w, LPARAM l) noexcept { return SunkenProc(NX_EDIT, h, m, w, l); }
LRESULT CALLBACK ListBoxProc(HWND h, UINT m, WPARAM w, LPARAM l) noexcept
{
    return SunkenProc(NX_LISTBOX, h, m, w, l);
}
LRESULT CALLBACK StaticProc(HWND h, UINT m, WPARAM w, LPARAM l) noexcept { return Base(NX_STATIC, h, m, w, l); }
LRESULT CALLBACK ComboBoxProc(HWND h, UINT m, WPARAM w, LPARAM l) noexcept
{
    return Base(NX_COMBOBOX, h, m, w, l);
}

// A button superclass takes its kind when the template gives a plain push button.
LRESULT ButtonKind(NxKind k, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    // The style changes before the message goes on, so that the standard button already sees the
    // final kind when it sets itself up.
    if (message == WM_NCCREATE) {
        const LONG style = GetWindowLong(hwnd, GWL_STYLE);
        // The low four bits hold the button kind and BS_PUSHBUTTON is 0, so OR is enough to put
        // the new kind in. For NX_Check a style ending in 0 gets BS_AUTOCHECKBOX (3), while a
        // template that names another kind, such as BS_AUTO3STATE (6), keeps it.
        if ((style & 0x0F) == LONG(BS_PUSHBUTTON)) SetWindowLong(hwnd, GWL_STYLE, style | LONG(CLASSES[k].defaultKind));
    }
    return Base(k, hwnd, message, wParam, lParam);
}

// The group frame is etched: a grey line with a white one beside it, the title over it.
void PaintGroup(HWND hwnd) noexcept
{
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    const HWND parent = GetParent(hwnd);
    // The parent chooses the background through WM_CTLCOLOR, so the gap behind the title matches
    // the dialog. The brush stays the parent's and is not deleted here; the white fallback is a
    // stock object and needs no deleting either.
    HBRUSH brush = parent ? HBRUSH(WORD(SendMessage(parent, WM_CTLCOLOR, WPARAM(dc), MAKELPARAM(WORD(hwnd), CTLCOLOR_BTN))))
                          : HBRUSH{};
    if (!brush) brush = HBRUSH(GetStockObject(WHITE_BRUSH));
    // WM_GETFONT gives 0 for a control that uses the system font. The DC then keeps its default
    // font and there is nothing to select back.
    const HFONT font = HFONT(WORD(SendMessage(hwnd, WM_GETFONT, 0, 0)));
    const HGDIOBJ oldFont = font ? SelectObject(dc, font) : HGDIOBJ{};
    char text[128] = {};
    const int16_t n = GetWindowText(hwnd, text, sizeof text);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    // The top line runs through the middle of the title: a font 16 pixels high puts it at 8.
    const int16_t top = int16_t(r.top + tm.tmHeight / 2);
    Line(dc, 0, top, int16_t(r.right - 2), top, SHADOW);
    Line(dc, 0, top, 0, int16_t(r.bottom - 2), SHADOW);
    Line(dc, 0, int16_t(r.bottom - 2), int16_t(r.right - 2), int16_t(r.bottom - 2), SHADOW);
    Line(dc, int16_t(r.right - 2), top, int16_t(r.right - 2), int16_t(r.bottom - 2), SHADOW);
    Line(dc, 1, int16_t(top + 1), int16_t(r.right - 3), int16_t(top + 1), LIGHT);
    Line(dc, 1, int16_t(top + 1), 1, int16_t(r.bottom - 3), LIGHT);
    Line(dc, 0, int16_t(r.bottom - 1), int16_t(r.right - 1), int16_t(r.bottom - 1), LIGHT);
    Line(dc, int16_t(r.right - 1), top, int16_t(r.right - 1), int16_t(r.bottom - 1), LIGHT);
    if (n > 0) {
        // The title may reach at most 8 pixels short of the right edge, so a long one never covers
        // the corner of the frame.
        RECT label{8, 0, int16_t(r.right - 8), int16_t(tm.tmHeight)};
        RECT measure = label;
        // DT_CALCRECT draws nothing but overwrites the rectangle it is given, hence the copy:
        // label still holds the limit for the next line.
        DrawText(dc, text, n, &measure, DT_SINGLELINE | DT_CALCRECT);
        // A title 40 pixels wide measures from 8 to 48, so the gap cut into the frame runs from 6
        // to 52, or to the limit if that is less. The text itself then starts at 8, leaving a
        // little space before it.
        label.right = int16_t(std::min<int>(label.right, measure.right + 4));
        label.left = 6;
        FillRect(dc, &label, brush);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, IsWindowEnabled(hwnd) ? GetSysColor(COLOR_WINDOWTEXT) : GetSysColor(COLOR_GRAYTEXT));
        label.left = 8;
        DrawText(dc, text, n, &label, DT_SINGLELINE);
    }
    // The font belongs to the control, so it must not stay selected in the DC when painting ends.
    if (oldFont) SelectObject(dc, oldFont);
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK GroupProc(HWND h, UINT m, WPARAM w, LPARAM l) noexcept
{
    // Only an ordinary paint is taken over. A non-zero wParam goes on to the standard button,
    // since PaintGroup draws only into the DC it gets from BeginPaint.
    if (m == WM_PAINT && !w) {
        PaintGroup(h);
        return 0;
    }
    return ButtonKind(NX_GROUP, h, m, w, l);
}
LRESULT CALLBACK RadioProc(HWND h, UINT m, WPARAM w, LPARAM l) noexcept { return ButtonKind(NX_RADIO, h, m, w, l); }
LRESULT CALLBACK CheckProc(HWND h, UINT m, WPARAM w, LPARAM l) noexcept { return ButtonKind(NX_CHECK, h, m, w, l); }

// ---- The spin button ----------------------------------------------------------------

// Window words of a spin button.
enum : int16_t { SPIN_MIN = 0, SPIN_MAX = 2, SPIN_EDIT = 4, SPIN_HELD = 6, SPIN_EXTRA = 8 };
enum : UINT { SPIN_TIMER = 1 };
// Holding the button steps at once, again after 400 ms, then every 50 ms, about 20 steps a second.
constexpr UINT SPIN_FIRST_REPEAT = 400, SPIN_REPEAT = 50;   // ms

// Window words come back unsigned; the cast restores the sign, so 0xFFFF reads as -1 for a
// negative limit or for the downward direction in SPIN_HELD.
int16_t SpinWord(HWND spin, int16_t index) noexcept { return int16_t(GetWindowWord(spin, index)); }

// One step up (+1) or down (-1) from the number in the edit, kept in the range.
void SpinStep(HWND spin, int16_t step) noexcept
{
    const HWND parent = GetParent(spin);
    const int16_t editId = SpinWord(spin, SPIN_EDIT);
    // Window words start at zero, so a spin button does nothing until SETSPINRANGE has given it an
    // edit.
    if (!parent || !editId) return;
    const int16_t lo = SpinWord(spin, SPIN_MIN), hi = SpinWord(spin, SPIN_MAX);
    BOOL ok = FALSE;
    int value = int16_t(GetDlgItemInt(parent, editId, &ok, TRUE));
    // Text that is no number becomes the stored minimum, without a step. The sum is made in int,
    // so 32767 + 1 can't wrap round before the range is applied.
    value = ok ? value + step : lo;
    // std::clamp requires its low bound not to exceed the high one, so a range given backwards is
    // put in order first. With 1 to 10, a step up from 10 gives 11 and is brought back to 10.
    value = std::clamp(value, int(std::min(lo, hi)), int(std::max(lo, hi)));
    SetDlgItemInt(parent, editId, UINT(int16_t(value)), TRUE);
}

void PaintSpin(HWND spin) noexcept
{
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(spin, &ps);
    RECT r;
    GetClientRect(spin, &r);
    const int16_t held = SpinWord(spin, SPIN_HELD);
    const int16_t mid = int16_t(r.bottom / 2);
    for (int half = 0; half < 2; ++half) {
        // The upper half takes the rows before mid and the lower half the rest: at a height of 21,
        // rows 0 to 9 and 10 to 20. SpinProc splits clicks at the same row.
        const RECT b{0, int16_t(half ? mid : 0), r.right, int16_t(half ? r.bottom : mid)};
        // SPIN_HELD is 1 for the upper half, -1 for the lower and 0 when neither is pressed. A
        // pressed half swaps its light and dark edges, so it looks pushed in.
        const bool down = held == (half ? -1 : 1);
        const HBRUSH face = CreateSolidBrush(FACE);
        FillRect(dc, &b, face);
        DeleteObject(face);
        const int16_t x1 = int16_t(b.right - 1), y1 = int16_t(b.bottom - 1);
        Line(dc, b.left, b.top, x1, b.top, down ? SHADOW : LIGHT);
        Line(dc, b.left, b.top, b.left, y1, down ? SHADOW : LIGHT);
        Line(dc, b.left, y1, x1, y1, down ? LIGHT : DARK);
        Line(dc, x1, b.top, x1, y1, down ? LIGHT : DARK);
        // A small triangle pointing up or down.
        const int16_t cx = int16_t(b.right / 2), cy = int16_t((b.top + b.bottom) / 2);
        // Three rows of 5, 3 and 1 pixels. The upper arrow is built from its base at cy + 1
        // upwards, the lower from cy - 1 downwards.
        for (int16_t i = 0; i < 3; ++i) {
            const int16_t y = half ? int16_t(cy - 1 + i) : int16_t(cy + 1 - i);
            Line(dc, int16_t(cx - 2 + i), y, int16_t(cx + 2 - i), y, DARK);
        }
    }
    EndPaint(spin, &ps);
}

LRESULT CALLBACK SpinProc(HWND spin, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
    case WM_PAINT:
        PaintSpin(spin);
        return 0;
    case WM_LBUTTONDOWN:
    // With CS_DBLCLKS the second of two quick presses arrives as a double click, so it has to
    // count as a press or fast clicking would lose every other step.
    case WM_LBUTTONDBLCLK: {
        RECT r;
        GetClientRect(spin, &r);
        const int16_t step = int16_t(HIWORD(lParam)) < r.bottom / 2 ? 1 : -1;
        SetWindowWord(spin, SPIN_HELD, WORD(step));
        // With the capture the button release arrives here even when the mouse has left the
        // window; without it the number could go on running.
        SetCapture(spin);
        SpinStep(spin, step);
        SetTimer(spin, SPIN_TIMER, SPIN_FIRST_REPEAT, nullptr);
        InvalidateRect(spin, nullptr, FALSE);
        return 0;
    }
    case WM_TIMER:
        // A tick still waiting in the queue when the button was released finds SPIN_HELD at 0 and
        // must not step again.
        if (wParam != SPIN_TIMER || !SpinWord(spin, SPIN_HELD)) return 0;
        SpinStep(spin, SpinWord(spin, SPIN_HELD));
        // Setting the same timer id replaces the running timer, so the long first delay gives way
        // to the short one.
        SetTimer(spin, SPIN_TIMER, SPIN_REPEAT, nullptr);
        return 0;
    case WM_LBUTTONUP:
    // Windows sends this when something such as a dialog box takes over the mouse; the repeat has
    // to end as on a normal release.
    case WM_CANCELMODE:
        KillTimer(spin, SPIN_TIMER);
        if (GetCapture() == spin) ReleaseCapture();
        SetWindowWord(spin, SPIN_HELD, 0);
        InvalidateRect(spin, nullptr, FALSE);
        return 0;
    case WM_ENABLE:
        InvalidateRect(spin, nullptr, FALSE);
        return 0;
    default:
        return DefWindowProc(spin, message, wParam, lParam);
    }
}

// ---- The exports ---------------------------------------------------------------------

BOOL REGISTERCONTROLS(HINSTANCE instance) noexcept
{
    // A missing standard class ends the call before any class is registered.
    if (!instance || !FindBases()) return FALSE;
    bool ok = true;
    for (int k = 0; k < NX_KINDS; ++k) {
        WNDCLASS wc{};
        // Starts from the standard class's own attributes, such as style, cursor and background;
        // only the procedure, owner and name are then replaced.
        GetClassInfo(HINSTANCE{}, CLASSES[k].base, &wc);
        wc.lpfnWndProc = CLASSES[k].proc;
        wc.hInstance = instance;
        wc.lpszClassName = CLASSES[k].name;
        wc.cbWndExtra = baseExtra[k];
        // A second registration for the same program finds its classes there.
        WNDCLASS existing{};
        // A failure is noted but the loop goes on, so FALSE can still leave some of the classes
        // registered.
        if (!RegisterClass(&wc) && !GetClassInfo(instance, CLASSES[k].name, &existing)) ok = false;
    }
    WNDCLASS spin{};
    spin.style = CS_DBLCLKS;
    spin.lpfnWndProc = SpinProc;
    // Room for the four window words SPIN_MIN to SPIN_HELD.
    spin.cbWndExtra = SPIN_EXTRA;
    spin.hInstance = instance;
    spin.hCursor = LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_ARROW));
    spin.lpszClassName = NX_SPIN_CLASS;
    WNDCLASS existing{};
    if (!RegisterClass(&spin) && !GetClassInfo(instance, NX_SPIN_CLASS, &existing)) ok = false;
    return ok ? TRUE : FALSE;
}

BOOL UNREGISTERCONTROLS(HINSTANCE instance) noexcept
{
    if (!instance) return FALSE;
    // Each class goes unless a window of it lives; one already gone is no failure.
    bool ok = true;
    auto drop = [&](const char* name) {
        WNDCLASS wc{};
        // GetClassInfo may also find a class that belongs to someone else, so the owner is
        // compared before anything is removed. UnregisterClass fails while a window of the class
        // exists, which makes the result FALSE, yet the remaining classes are still tried.
        if (GetClassInfo(instance, name, &wc) && wc.hInstance == instance && !UnregisterClass(name, instance)) ok = false;
    };
    for (const NxClass& c : CLASSES) drop(c.name);
    drop(NX_SPIN_CLASS);
    return ok ? TRUE : FALSE;
}

// The range and edit id are kept in the spin window itself, so each spin button has its own and
// nothing needs freeing.
BOOL SETSPINRANGE(HWND spin, int16_t minimum, int16_t maximum, int16_t editId, int16_t value) noexcept
{
    if (!IsWindow(spin)) return FALSE;
    SetWindowWord(spin, SPIN_MIN, WORD(minimum));
    SetWindowWord(spin, SPIN_MAX, WORD(maximum));
    SetWindowWord(spin, SPIN_EDIT, WORD(editId));
    // The starting value goes in as given; the range is applied from the next step on.
    if (const HWND parent = GetParent(spin)) SetDlgItemInt(parent, editId, UINT(value), TRUE);
    return TRUE;
}

// Text in a field of the request: up to its terminator, none when it has none.
std::string RequestText(const BYTE* request, size_t at, size_t width)
{
    const char* p = reinterpret_cast<const char*>(request + at);
    // A result equal to width means no terminator was found, so the 32-byte caption field holds at
    // most 31 characters of text.
    const size_t n = strnlen(p, width);
    return n < width ? std::string(p, n) : std::string();
}

int16_t MESSAGEBOX(HINSTANCE, HWND owner, const BYTE* request) noexcept
{
    // No button has the value 0, so a caller can tell this from an answer.
    if (!request) return 0;
    // Words are put together byte by byte, low byte first, so the request needs no alignment: 0x30
    // followed by 0x00 gives 0x0030.
    const WORD inSend = WORD(request[NXBOX_IN_SEND] | request[NXBOX_IN_SEND + 1] << 8);
    const WORD icon = WORD(request[NXBOX_ICON] | request[NXBOX_ICON + 1] << 8);
    const WORD buttons = WORD(request[NXBOX_BUTTONS] | request[NXBOX_BUTTONS + 1] << 8);
    const std::string caption = RequestText(request, NXBOX_CAPTION, NXBOX_CAPTION_BYTES);
    const std::string text = RequestText(request, NXBOX_TEXT, NXBOX_TEXT_BYTES);
    // The masks let through only the icon and button bits, so the request can't choose the
    // modality, which is decided below. Icon 0x30 with buttons 0x04 gives 0x34.
    UINT style = UINT((icon & MB_ICONMASK) | (buttons & MB_TYPEMASK));
    // Asked from inside another program's message, the box holds the whole desktop.
    style |= inSend ? MB_SYSTEMMODAL : (owner ? MB_APPLMODAL : MB_TASKMODAL);
    // An owner window that is gone is replaced by none, so the question still appears.
    return MessageBox(IsWindow(owner) ? owner : HWND{}, text.c_str(), caption.c_str(), style);
}

// A library's start routine returns non-zero for success; 0 would make the load fail.
int LibMain(HINSTANCE, WORD, WORD, LPSTR) noexcept { return 1; }
int WEP(int16_t) noexcept { return 1; }

// The cast to one common type drops the signatures, so a caller must convert back to the matching
// type in outside.h. Change a function's parameters and that type has to change with it.
const ModuleExport EXPORTS[] = {
    {"WEP", 1, ModuleExportProc(WEP)},
    {"NXMESSAGEBOX", NXUI_ORD_MESSAGEBOX, ModuleExportProc(MESSAGEBOX)},
    {"NXSETSPINRANGE", NXUI_ORD_SETSPINRANGE, ModuleExportProc(SETSPINRANGE)},
    {"NXREGISTERCONTROLS", NXUI_ORD_REGISTER, ModuleExportProc(REGISTERCONTROLS)},
    {"NXUNREGISTERCONTROLS", NXUI_ORD_UNREGISTER, ModuleExportProc(UNREGISTERCONTROLS)},
};

const ModuleDesc NXUI_MODULE{"NXUI.DLL", "NXUI", MODULE_LIBRARY, nullptr, LibMain, WEP, EXPORTS, nullptr, 0};
const ModuleRegistration registration(NXUI_MODULE);

}  // namespace

void RegisterNxui() noexcept { ModuleRegisterBuiltin(NXUI_MODULE); }

}  // namespace outside
