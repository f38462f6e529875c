// The window manager's API: classes, the window tree, window words and
// properties, texts, positions and the default window procedure.
#pragma once

#include <vector>

#include "kernel/winmsg.h"
#include "kernel/wintypes.h"

// ---------------------------------------------------------------------------
// Records

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int16_t cbClsExtra;
    int16_t cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;      // a brush, or COLOR_x + 1
    LPCSTR lpszMenuName;       // a name, or an id up to 0xFFFF
    LPCSTR lpszClassName;      // a name, or a class atom up to 0xFFFF
};
using LPWNDCLASS = WNDCLASS*;

// The record whose address travels in lParam of WM_NCCREATE and WM_CREATE.
struct CREATESTRUCT {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int16_t cy;
    int16_t cx;
    int16_t y;
    int16_t x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};
using LPCREATESTRUCT = CREATESTRUCT*;

struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

struct WINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int16_t x;
    int16_t y;
    int16_t cx;
    int16_t cy;
    UINT flags;
};

// WM_NCCALCSIZE with wParam TRUE: rgrc[0] the new window rectangle, which
// the procedure turns into the new client rectangle; rgrc[1] the old window
// and rgrc[2] the old client rectangle, all in the parent's client coordinates.
struct NCCALCSIZE_PARAMS {
    RECT rgrc[3];
    WINDOWPOS* lppos;
};

struct WINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};

using WNDENUMPROC = BOOL (*)(HWND, LPARAM) noexcept;
// Called with the property's name, or its atom cast to a pointer (up to 0xFFFF).
using PROPENUMPROC = int16_t (*)(HWND, LPCSTR, HANDLE) noexcept;

// ---------------------------------------------------------------------------
// Constants, with the numbers of Windows 3.x

// Window styles
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
constexpr DWORD WS_CAPTION = 0x00C00000;   // WS_BORDER | WS_DLGFRAME
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_TILED = WS_OVERLAPPED;
constexpr DWORD WS_ICONIC = WS_MINIMIZE;
constexpr DWORD WS_SIZEBOX = WS_THICKFRAME;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD WS_TILEDWINDOW = WS_OVERLAPPEDWINDOW;
constexpr DWORD WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU;
constexpr DWORD WS_CHILDWINDOW = WS_CHILD;

constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
constexpr DWORD WS_EX_NOPARENTNOTIFY = 0x00000004;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_ACCEPTFILES = 0x00000010;
constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;

// Class styles
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_KEYCVTWINDOW = 0x0004;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_OWNDC = 0x0020;
constexpr UINT CS_CLASSDC = 0x0040;
constexpr UINT CS_PARENTDC = 0x0080;
constexpr UINT CS_NOKEYCVT = 0x0100;
constexpr UINT CS_NOCLOSE = 0x0200;
constexpr UINT CS_SAVEBITS = 0x0800;
constexpr UINT CS_BYTEALIGNCLIENT = 0x1000;
constexpr UINT CS_BYTEALIGNWINDOW = 0x2000;
constexpr UINT CS_GLOBALCLASS = 0x4000;

// The most extra bytes a class or a window may ask for.
constexpr int16_t MAX_EXTRA_BYTES = 40;
constexpr int16_t DLGWINDOWEXTRA = 30;

constexpr int16_t CW_USEDEFAULT = int16_t(0x8000);

// ShowWindow
enum : int16_t {
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_NORMAL = 1,
    SW_SHOWMINIMIZED = 2,
    SW_SHOWMAXIMIZED = 3,
    SW_MAXIMIZE = 3,
    SW_SHOWNOACTIVATE = 4,
    SW_SHOW = 5,
    SW_MINIMIZE = 6,
    SW_SHOWMINNOACTIVE = 7,
    SW_SHOWNA = 8,
    SW_RESTORE = 9,
};

// lParam of WM_SHOWWINDOW when an owner or another window changes state
enum : WORD {
    SW_PARENTCLOSING = 1,
    SW_OTHERZOOM = 2,
    SW_PARENTOPENING = 3,
    SW_OTHERUNZOOM = 4,
};

// wParam of WM_SIZE
enum : WORD {
    SIZE_RESTORED = 0,
    SIZE_MINIMIZED = 1,
    SIZE_MAXIMIZED = 2,
    SIZE_MAXSHOW = 3,
    SIZE_MAXHIDE = 4,
};

// SetWindowPos
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_DRAWFRAME = SWP_FRAMECHANGED;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
constexpr UINT SWP_NOCOPYBITS = 0x0100;
constexpr UINT SWP_NOOWNERZORDER = 0x0200;
constexpr UINT SWP_NOREPOSITION = SWP_NOOWNERZORDER;

constexpr HWND HWND_TOP{WORD(0)};
constexpr HWND HWND_BOTTOM{WORD(1)};
constexpr HWND HWND_TOPMOST{WORD(0xFFFF)};
constexpr HWND HWND_NOTOPMOST{WORD(0xFFFE)};

// GetWindow
enum : UINT {
    GW_HWNDFIRST = 0,
    GW_HWNDLAST = 1,
    GW_HWNDNEXT = 2,
    GW_HWNDPREV = 3,
    GW_OWNER = 4,
    GW_CHILD = 5,
};

// Window words and longs
enum : int16_t {
    GWL_WNDPROC = -4,
    GWW_HINSTANCE = -6,
    GWW_HWNDPARENT = -8,
    GWW_ID = -12,
    GWL_STYLE = -16,
    GWL_EXSTYLE = -20,
};

// Class words and longs
enum : int16_t {
    GCL_MENUNAME = -8,
    GCW_HBRBACKGROUND = -10,
    GCW_HCURSOR = -12,
    GCW_HICON = -14,
    GCW_HMODULE = -16,
    GCW_CBWNDEXTRA = -18,
    GCW_CBCLSEXTRA = -20,
    GCL_WNDPROC = -24,
    GCW_STYLE = -26,
    GCW_ATOM = -32,
};

// WM_NCHITTEST results
enum : int16_t {
    HTERROR = -2,
    HTTRANSPARENT = -1,
    HTNOWHERE = 0,
    HTCLIENT = 1,
    HTCAPTION = 2,
    HTSYSMENU = 3,
    HTGROWBOX = 4,
    HTSIZE = 4,
    HTMENU = 5,
    HTHSCROLL = 6,
    HTVSCROLL = 7,
    HTMINBUTTON = 8,
    HTREDUCE = 8,
    HTMAXBUTTON = 9,
    HTZOOM = 9,
    HTLEFT = 10,
    HTRIGHT = 11,
    HTTOP = 12,
    HTTOPLEFT = 13,
    HTTOPRIGHT = 14,
    HTBOTTOM = 15,
    HTBOTTOMLEFT = 16,
    HTBOTTOMRIGHT = 17,
    HTBORDER = 18,
};

// WM_SYSCOMMAND (the low four bits of wParam are the system's own)
enum : WPARAM {
    SC_SIZE = 0xF000,
    SC_MOVE = 0xF010,
    SC_MINIMIZE = 0xF020,
    SC_ICON = 0xF020,
    SC_MAXIMIZE = 0xF030,
    SC_ZOOM = 0xF030,
    SC_NEXTWINDOW = 0xF040,
    SC_PREVWINDOW = 0xF050,
    SC_CLOSE = 0xF060,
    SC_VSCROLL = 0xF070,
    SC_HSCROLL = 0xF080,
    SC_MOUSEMENU = 0xF090,
    SC_KEYMENU = 0xF100,
    SC_ARRANGE = 0xF110,
    SC_RESTORE = 0xF120,
    SC_TASKLIST = 0xF130,
    SC_SCREENSAVE = 0xF140,
    SC_HOTKEY = 0xF150,
};

// GetSystemMetrics
enum : int16_t {
    SM_CXSCREEN = 0,
    SM_CYSCREEN = 1,
    SM_CXVSCROLL = 2,
    SM_CYHSCROLL = 3,
    SM_CYCAPTION = 4,
    SM_CXBORDER = 5,
    SM_CYBORDER = 6,
    SM_CXDLGFRAME = 7,
    SM_CYDLGFRAME = 8,
    SM_CYVTHUMB = 9,
    SM_CXHTHUMB = 10,
    SM_CXICON = 11,
    SM_CYICON = 12,
    SM_CXCURSOR = 13,
    SM_CYCURSOR = 14,
    SM_CYMENU = 15,
    SM_CXFULLSCREEN = 16,
    SM_CYFULLSCREEN = 17,
    SM_CYKANJIWINDOW = 18,
    SM_MOUSEPRESENT = 19,
    SM_CYVSCROLL = 20,
    SM_CXHSCROLL = 21,
    SM_DEBUG = 22,
    SM_SWAPBUTTON = 23,
    SM_RESERVED1 = 24,
    SM_RESERVED2 = 25,
    SM_RESERVED3 = 26,
    SM_RESERVED4 = 27,
    SM_CXMIN = 28,
    SM_CYMIN = 29,
    SM_CXSIZE = 30,
    SM_CYSIZE = 31,
    SM_CXFRAME = 32,
    SM_CYFRAME = 33,
    SM_CXMINTRACK = 34,
    SM_CYMINTRACK = 35,
    SM_CXDOUBLECLK = 36,
    SM_CYDOUBLECLK = 37,
    SM_CXICONSPACING = 38,
    SM_CYICONSPACING = 39,
    SM_MENUDROPALIGNMENT = 40,
    SM_PENWINDOWS = 41,
    SM_DBCSENABLED = 42,
    SM_CMETRICS = 43,
};

// ---------------------------------------------------------------------------
// Classes

ATOM RegisterClass(const WNDCLASS* wc) noexcept;
BOOL UnregisterClass(LPCSTR className, HINSTANCE hInstance) noexcept;
BOOL GetClassInfo(HINSTANCE hInstance, LPCSTR className, WNDCLASS* wc) noexcept;
int16_t GetClassName(HWND hwnd, LPSTR buffer, int16_t size) noexcept;
WORD GetClassWord(HWND hwnd, int16_t index) noexcept;
WORD SetClassWord(HWND hwnd, int16_t index, WORD value) noexcept;
// GCL_WNDPROC travels as a procedure token (see WndProcToLong).
LONG GetClassLong(HWND hwnd, int16_t index) noexcept;
LONG SetClassLong(HWND hwnd, int16_t index, LONG value) noexcept;

// Registers a class of the system (hInstance 0, seen by every task), for
// the rooms that implement the standard controls and dialogs.
ATOM UserRegisterSystemClass(const WNDCLASS* wc) noexcept;

// ---------------------------------------------------------------------------
// Creating and destroying windows

HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int16_t x, int16_t y,
                  int16_t width, int16_t height, HWND parent, HMENU menu, HINSTANCE hInstance,
                  LPVOID param) noexcept;
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int16_t x,
                    int16_t y, int16_t width, int16_t height, HWND parent, HMENU menu,
                    HINSTANCE hInstance, LPVOID param) noexcept;
BOOL DestroyWindow(HWND hwnd) noexcept;

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
// Calls proc, which may also be a procedure token from GetWindowLong.
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

// ---------------------------------------------------------------------------
// The window tree

BOOL IsWindow(HWND hwnd) noexcept;
HWND GetDesktopWindow() noexcept;
// The parent of a child window, the owner of any other.
HWND GetParent(HWND hwnd) noexcept;
HWND SetParent(HWND child, HWND newParent) noexcept;
HWND GetWindow(HWND hwnd, UINT relation) noexcept;
HWND GetTopWindow(HWND hwnd) noexcept;
HWND GetNextWindow(HWND hwnd, UINT relation) noexcept;
BOOL IsChild(HWND parent, HWND hwnd) noexcept;
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) noexcept;
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) noexcept;
BOOL EnumTaskWindows(HTASK task, WNDENUMPROC proc, LPARAM lParam) noexcept;
HWND FindWindow(LPCSTR className, LPCSTR windowName) noexcept;
HTASK GetWindowTask(HWND hwnd) noexcept;
HMENU GetMenu(HWND hwnd) noexcept;

// ---------------------------------------------------------------------------
// Window words, procedures and properties

WORD GetWindowWord(HWND hwnd, int16_t index) noexcept;
WORD SetWindowWord(HWND hwnd, int16_t index, WORD value) noexcept;
// GWL_WNDPROC travels as a 32-bit procedure token, since a native procedure
// address does not fit a LONG; WndProcToLong and WndProcFromLong convert.
LONG GetWindowLong(HWND hwnd, int16_t index) noexcept;
LONG SetWindowLong(HWND hwnd, int16_t index, LONG value) noexcept;
LONG WndProcToLong(WNDPROC proc) noexcept;
WNDPROC WndProcFromLong(LONG value) noexcept;
// Installs proc as the window's procedure and returns the previous one.
WNDPROC SubclassWindow(HWND hwnd, WNDPROC proc) noexcept;

BOOL SetProp(HWND hwnd, LPCSTR name, HANDLE data) noexcept;
HANDLE GetProp(HWND hwnd, LPCSTR name) noexcept;
HANDLE RemoveProp(HWND hwnd, LPCSTR name) noexcept;
int16_t EnumProps(HWND hwnd, PROPENUMPROC proc) noexcept;

// ---------------------------------------------------------------------------
// Texts

int16_t GetWindowText(HWND hwnd, LPSTR buffer, int16_t size) noexcept;
void SetWindowText(HWND hwnd, LPCSTR text) noexcept;
int16_t GetWindowTextLength(HWND hwnd) noexcept;

// ---------------------------------------------------------------------------
// State, size and position

BOOL ShowWindow(HWND hwnd, int16_t command) noexcept;
BOOL IsWindowVisible(HWND hwnd) noexcept;
BOOL IsIconic(HWND hwnd) noexcept;
BOOL IsZoomed(HWND hwnd) noexcept;
BOOL EnableWindow(HWND hwnd, BOOL enable) noexcept;
BOOL IsWindowEnabled(HWND hwnd) noexcept;
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int16_t x, int16_t y, int16_t cx, int16_t cy,
                  UINT flags) noexcept;
void MoveWindow(HWND hwnd, int16_t x, int16_t y, int16_t width, int16_t height, BOOL repaint) noexcept;
void BringWindowToTop(HWND hwnd) noexcept;
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) noexcept;
BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement) noexcept;

void GetWindowRect(HWND hwnd, RECT* rect) noexcept;
void GetClientRect(HWND hwnd, RECT* rect) noexcept;
void ClientToScreen(HWND hwnd, POINT* point) noexcept;
void ScreenToClient(HWND hwnd, POINT* point) noexcept;
void MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) noexcept;
void AdjustWindowRect(RECT* rect, DWORD style, BOOL menu) noexcept;
void AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle) noexcept;
HWND WindowFromPoint(POINT point) noexcept;
HWND ChildWindowFromPoint(HWND parent, POINT point) noexcept;

int16_t GetSystemMetrics(int16_t index) noexcept;

// ---------------------------------------------------------------------------
// Update regions (the painting code builds WM_PAINT on them)

void InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) noexcept;
void ValidateRect(HWND hwnd, const RECT* rect) noexcept;
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase) noexcept;

// ---------------------------------------------------------------------------
// For the scheduler and the test harness

// The task whose thread created the window; 0 for no window. Safe from any thread.
HTASK WindowOwnerTask(HWND hwnd) noexcept;
// The window's current procedure (GWL_WNDPROC), or null for no window.
WNDPROC WindowGetProc(HWND hwnd) noexcept;
// The top-level windows, topmost first.
std::vector<HWND> WindowTopLevels() noexcept;
// A window of the task with a non-empty update region, or 0.
HWND WindowFindPaintPending(HTASK task) noexcept;
// Destroys every window of the task (its exit hook does this too).
void WindowDestroyTaskWindows(HTASK task) noexcept;
// Live windows, the desktop window not counted: all, or those of one task.
size_t WindowCount() noexcept;
size_t WindowCountOfTask(HTASK task) noexcept;

// ===========================================================================
// Dialogs and the standard controls: Button, Static, Edit, ListBox, ComboBox.

// The dialog procedure: TRUE when it handled the message (DefDlgProc then
// answers with DWL_MSGRESULT or the procedure's value, as each message wants).
using DLGPROC = BOOL (*)(HWND, UINT, WPARAM, LPARAM) noexcept;

// Dialog styles
constexpr DWORD DS_ABSALIGN = 0x01;
constexpr DWORD DS_SYSMODAL = 0x02;
constexpr DWORD DS_LOCALEDIT = 0x20;
constexpr DWORD DS_SETFONT = 0x40;
constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD DS_NOIDLEMSG = 0x100;

// Dialog window words (in the DLGWINDOWEXTRA bytes)
enum : int16_t { DWL_MSGRESULT = 0, DWL_DLGPROC = 4, DWL_USER = 8 };

// Dialog messages and their answers
constexpr UINT DM_GETDEFID = WM_USER + 0;
constexpr UINT DM_SETDEFID = WM_USER + 1;
constexpr WORD DC_HASDEFID = 0x534B;  // high word of DM_GETDEFID's answer

// wParam of WM_ENTERIDLE and the filter codes of message hooks
enum : WPARAM {
    MSGF_DIALOGBOX = 0,
    MSGF_MESSAGEBOX = 1,
    MSGF_MENU = 2,
    MSGF_MOVE = 3,
    MSGF_SIZE = 4,
    MSGF_SCROLLBAR = 5,
    MSGF_NEXTWINDOW = 6,
};

// High word of WM_CTLCOLOR's lParam
enum : WORD {
    CTLCOLOR_MSGBOX = 0,
    CTLCOLOR_EDIT = 1,
    CTLCOLOR_LISTBOX = 2,
    CTLCOLOR_BTN = 3,
    CTLCOLOR_DLG = 4,
    CTLCOLOR_SCROLLBAR = 5,
    CTLCOLOR_STATIC = 6,
};

// WM_GETDLGCODE answers
enum : UINT {
    DLGC_WANTARROWS = 0x0001,
    DLGC_WANTTAB = 0x0002,
    DLGC_WANTALLKEYS = 0x0004,
    DLGC_WANTMESSAGE = 0x0004,
    DLGC_HASSETSEL = 0x0008,
    DLGC_DEFPUSHBUTTON = 0x0010,
    DLGC_UNDEFPUSHBUTTON = 0x0020,
    DLGC_RADIOBUTTON = 0x0040,
    DLGC_WANTCHARS = 0x0080,
    DLGC_STATIC = 0x0100,
    DLGC_BUTTON = 0x2000,
};

// Button styles, messages and notifications
constexpr DWORD BS_PUSHBUTTON = 0x00;
constexpr DWORD BS_DEFPUSHBUTTON = 0x01;
constexpr DWORD BS_CHECKBOX = 0x02;
constexpr DWORD BS_AUTOCHECKBOX = 0x03;
constexpr DWORD BS_RADIOBUTTON = 0x04;
constexpr DWORD BS_3STATE = 0x05;
constexpr DWORD BS_AUTO3STATE = 0x06;
constexpr DWORD BS_GROUPBOX = 0x07;
constexpr DWORD BS_USERBUTTON = 0x08;
constexpr DWORD BS_AUTORADIOBUTTON = 0x09;
constexpr DWORD BS_OWNERDRAW = 0x0B;
constexpr DWORD BS_LEFTTEXT = 0x20;

constexpr UINT BM_GETCHECK = WM_USER + 0;
constexpr UINT BM_SETCHECK = WM_USER + 1;
constexpr UINT BM_GETSTATE = WM_USER + 2;
constexpr UINT BM_SETSTATE = WM_USER + 3;
constexpr UINT BM_SETSTYLE = WM_USER + 4;
static_assert(BM_SETCHECK == 1025);

// BM_GETSTATE bits: the check state in the low two, then highlight and focus.
enum : WORD { BST_CHECKMASK = 0x0003, BST_PUSHED = 0x0004, BST_FOCUS = 0x0008 };

enum : WORD {
    BN_CLICKED = 0,
    BN_PAINT = 1,
    BN_HILITE = 2,
    BN_UNHILITE = 3,
    BN_DISABLE = 4,
    BN_DOUBLECLICKED = 5,
};

// Static styles and messages
constexpr DWORD SS_LEFT = 0x00;
constexpr DWORD SS_CENTER = 0x01;
constexpr DWORD SS_RIGHT = 0x02;
constexpr DWORD SS_ICON = 0x03;
constexpr DWORD SS_BLACKRECT = 0x04;
constexpr DWORD SS_GRAYRECT = 0x05;
constexpr DWORD SS_WHITERECT = 0x06;
constexpr DWORD SS_BLACKFRAME = 0x07;
constexpr DWORD SS_GRAYFRAME = 0x08;
constexpr DWORD SS_WHITEFRAME = 0x09;
constexpr DWORD SS_USERITEM = 0x0A;
constexpr DWORD SS_SIMPLE = 0x0B;
constexpr DWORD SS_LEFTNOWORDWRAP = 0x0C;
constexpr DWORD SS_NOPREFIX = 0x80;

constexpr UINT STM_SETICON = WM_USER + 0;
constexpr UINT STM_GETICON = WM_USER + 1;

// Edit styles, messages and notifications
constexpr DWORD ES_LEFT = 0x0000;
constexpr DWORD ES_CENTER = 0x0001;
constexpr DWORD ES_RIGHT = 0x0002;
constexpr DWORD ES_MULTILINE = 0x0004;
constexpr DWORD ES_UPPERCASE = 0x0008;
constexpr DWORD ES_LOWERCASE = 0x0010;
constexpr DWORD ES_PASSWORD = 0x0020;
constexpr DWORD ES_AUTOVSCROLL = 0x0040;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD ES_NOHIDESEL = 0x0100;
constexpr DWORD ES_OEMCONVERT = 0x0400;
constexpr DWORD ES_READONLY = 0x0800;
constexpr DWORD ES_WANTRETURN = 0x1000;

constexpr UINT EM_GETSEL = WM_USER + 0;
constexpr UINT EM_SETSEL = WM_USER + 1;
constexpr UINT EM_GETRECT = WM_USER + 2;
constexpr UINT EM_SETRECT = WM_USER + 3;
constexpr UINT EM_SETRECTNP = WM_USER + 4;
constexpr UINT EM_SCROLL = WM_USER + 5;
constexpr UINT EM_LINESCROLL = WM_USER + 6;
constexpr UINT EM_GETMODIFY = WM_USER + 8;
constexpr UINT EM_SETMODIFY = WM_USER + 9;
constexpr UINT EM_GETLINECOUNT = WM_USER + 10;
constexpr UINT EM_LINEINDEX = WM_USER + 11;
constexpr UINT EM_SETHANDLE = WM_USER + 12;
constexpr UINT EM_GETHANDLE = WM_USER + 13;
constexpr UINT EM_GETTHUMB = WM_USER + 14;
constexpr UINT EM_LINELENGTH = WM_USER + 17;
constexpr UINT EM_REPLACESEL = WM_USER + 18;
constexpr UINT EM_SETFONT = WM_USER + 19;
constexpr UINT EM_GETLINE = WM_USER + 20;
constexpr UINT EM_LIMITTEXT = WM_USER + 21;
constexpr UINT EM_CANUNDO = WM_USER + 22;
constexpr UINT EM_UNDO = WM_USER + 23;
constexpr UINT EM_FMTLINES = WM_USER + 24;
constexpr UINT EM_LINEFROMCHAR = WM_USER + 25;
constexpr UINT EM_SETWORDBREAK = WM_USER + 26;
constexpr UINT EM_SETTABSTOPS = WM_USER + 27;
constexpr UINT EM_SETPASSWORDCHAR = WM_USER + 28;
constexpr UINT EM_EMPTYUNDOBUFFER = WM_USER + 29;
constexpr UINT EM_GETFIRSTVISIBLELINE = WM_USER + 30;
constexpr UINT EM_SETREADONLY = WM_USER + 31;
constexpr UINT EM_GETPASSWORDCHAR = WM_USER + 34;

enum : WORD {
    EN_SETFOCUS = 0x0100,
    EN_KILLFOCUS = 0x0200,
    EN_CHANGE = 0x0300,
    EN_UPDATE = 0x0400,
    EN_ERRSPACE = 0x0500,
    EN_MAXTEXT = 0x0501,
    EN_HSCROLL = 0x0601,
    EN_VSCROLL = 0x0602,
};

// List box styles, messages, results and notifications
constexpr DWORD LBS_NOTIFY = 0x0001;
constexpr DWORD LBS_SORT = 0x0002;
constexpr DWORD LBS_NOREDRAW = 0x0004;
constexpr DWORD LBS_MULTIPLESEL = 0x0008;
constexpr DWORD LBS_OWNERDRAWFIXED = 0x0010;
constexpr DWORD LBS_OWNERDRAWVARIABLE = 0x0020;
constexpr DWORD LBS_HASSTRINGS = 0x0040;
constexpr DWORD LBS_USETABSTOPS = 0x0080;
constexpr DWORD LBS_NOINTEGRALHEIGHT = 0x0100;
constexpr DWORD LBS_MULTICOLUMN = 0x0200;
constexpr DWORD LBS_WANTKEYBOARDINPUT = 0x0400;
constexpr DWORD LBS_EXTENDEDSEL = 0x0800;
constexpr DWORD LBS_DISABLENOSCROLL = 0x1000;
constexpr DWORD LBS_STANDARD = LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER;

constexpr UINT LB_ADDSTRING = WM_USER + 1;
constexpr UINT LB_INSERTSTRING = WM_USER + 2;
constexpr UINT LB_DELETESTRING = WM_USER + 3;
constexpr UINT LB_RESETCONTENT = WM_USER + 5;
constexpr UINT LB_SETSEL = WM_USER + 6;
constexpr UINT LB_SETCURSEL = WM_USER + 7;
constexpr UINT LB_GETSEL = WM_USER + 8;
constexpr UINT LB_GETCURSEL = WM_USER + 9;
constexpr UINT LB_GETTEXT = WM_USER + 10;
constexpr UINT LB_GETTEXTLEN = WM_USER + 11;
constexpr UINT LB_GETCOUNT = WM_USER + 12;
constexpr UINT LB_SELECTSTRING = WM_USER + 13;
constexpr UINT LB_DIR = WM_USER + 14;
constexpr UINT LB_GETTOPINDEX = WM_USER + 15;
constexpr UINT LB_FINDSTRING = WM_USER + 16;
constexpr UINT LB_GETSELCOUNT = WM_USER + 17;
constexpr UINT LB_GETSELITEMS = WM_USER + 18;
constexpr UINT LB_SETTABSTOPS = WM_USER + 19;
constexpr UINT LB_GETHORIZONTALEXTENT = WM_USER + 20;
constexpr UINT LB_SETHORIZONTALEXTENT = WM_USER + 21;
constexpr UINT LB_SETCOLUMNWIDTH = WM_USER + 22;
constexpr UINT LB_SETTOPINDEX = WM_USER + 24;
constexpr UINT LB_GETITEMRECT = WM_USER + 25;
constexpr UINT LB_GETITEMDATA = WM_USER + 26;
constexpr UINT LB_SETITEMDATA = WM_USER + 27;
constexpr UINT LB_SELITEMRANGE = WM_USER + 28;
constexpr UINT LB_SETCARETINDEX = WM_USER + 31;
constexpr UINT LB_GETCARETINDEX = WM_USER + 32;
constexpr UINT LB_SETITEMHEIGHT = WM_USER + 33;
constexpr UINT LB_GETITEMHEIGHT = WM_USER + 34;
constexpr UINT LB_FINDSTRINGEXACT = WM_USER + 35;

enum : int16_t { LB_OKAY = 0, LB_ERR = -1, LB_ERRSPACE = -2 };

enum : WORD {
    LBN_ERRSPACE = WORD(-2),
    LBN_SELCHANGE = 1,
    LBN_DBLCLK = 2,
    LBN_SELCANCEL = 3,
    LBN_SETFOCUS = 4,
    LBN_KILLFOCUS = 5,
};

// Combo box styles, messages, results and notifications
constexpr DWORD CBS_SIMPLE = 0x0001;
constexpr DWORD CBS_DROPDOWN = 0x0002;
constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
constexpr DWORD CBS_OWNERDRAWFIXED = 0x0010;
constexpr DWORD CBS_OWNERDRAWVARIABLE = 0x0020;
constexpr DWORD CBS_AUTOHSCROLL = 0x0040;
constexpr DWORD CBS_OEMCONVERT = 0x0080;
constexpr DWORD CBS_SORT = 0x0100;
constexpr DWORD CBS_HASSTRINGS = 0x0200;
constexpr DWORD CBS_NOINTEGRALHEIGHT = 0x0400;
constexpr DWORD CBS_DISABLENOSCROLL = 0x0800;

constexpr UINT CB_GETEDITSEL = WM_USER + 0;
constexpr UINT CB_LIMITTEXT = WM_USER + 1;
constexpr UINT CB_SETEDITSEL = WM_USER + 2;
constexpr UINT CB_ADDSTRING = WM_USER + 3;
constexpr UINT CB_DELETESTRING = WM_USER + 4;
constexpr UINT CB_DIR = WM_USER + 5;
constexpr UINT CB_GETCOUNT = WM_USER + 6;
constexpr UINT CB_GETCURSEL = WM_USER + 7;
constexpr UINT CB_GETLBTEXT = WM_USER + 8;
constexpr UINT CB_GETLBTEXTLEN = WM_USER + 9;
constexpr UINT CB_INSERTSTRING = WM_USER + 10;
constexpr UINT CB_RESETCONTENT = WM_USER + 11;
constexpr UINT CB_FINDSTRING = WM_USER + 12;
constexpr UINT CB_SELECTSTRING = WM_USER + 13;
constexpr UINT CB_SETCURSEL = WM_USER + 14;
constexpr UINT CB_SHOWDROPDOWN = WM_USER + 15;
constexpr UINT CB_GETITEMDATA = WM_USER + 16;
constexpr UINT CB_SETITEMDATA = WM_USER + 17;
constexpr UINT CB_GETDROPPEDCONTROLRECT = WM_USER + 18;
constexpr UINT CB_SETITEMHEIGHT = WM_USER + 19;
constexpr UINT CB_GETITEMHEIGHT = WM_USER + 20;
constexpr UINT CB_GETDROPPEDSTATE = WM_USER + 23;
constexpr UINT CB_FINDSTRINGEXACT = WM_USER + 24;

enum : int16_t { CB_OKAY = 0, CB_ERR = -1, CB_ERRSPACE = -2 };

enum : WORD {
    CBN_ERRSPACE = WORD(-1),
    CBN_SELCHANGE = 1,
    CBN_DBLCLK = 2,
    CBN_SETFOCUS = 3,
    CBN_KILLFOCUS = 4,
    CBN_EDITCHANGE = 5,
    CBN_EDITUPDATE = 6,
    CBN_DROPDOWN = 7,
    CBN_CLOSEUP = 8,
};

// File attributes of DlgDirList, LB_DIR and CB_DIR
enum : UINT {
    DDL_READWRITE = 0x0000,
    DDL_READONLY = 0x0001,
    DDL_HIDDEN = 0x0002,
    DDL_SYSTEM = 0x0004,
    DDL_DIRECTORY = 0x0010,
    DDL_ARCHIVE = 0x0020,
    DDL_POSTMSGS = 0x2000,
    DDL_DRIVES = 0x4000,
    DDL_EXCLUSIVE = 0x8000,
};

// Owner-drawn controls
enum : UINT { ODT_MENU = 1, ODT_LISTBOX = 2, ODT_COMBOBOX = 3, ODT_BUTTON = 4 };
enum : UINT { ODA_DRAWENTIRE = 1, ODA_SELECT = 2, ODA_FOCUS = 4 };
enum : UINT { ODS_SELECTED = 1, ODS_GRAYED = 2, ODS_DISABLED = 4, ODS_CHECKED = 8, ODS_FOCUS = 0x10 };

struct DRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    DWORD itemData;
};

struct MEASUREITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemWidth;
    UINT itemHeight;
    DWORD itemData;
};

struct DELETEITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    HWND hwndItem;
    DWORD itemData;
};

struct COMPAREITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    HWND hwndItem;
    UINT itemID1;
    DWORD itemData1;
    UINT itemID2;
    DWORD itemData2;
};

// Creating and ending dialogs. DialogBox* return EndDialog's result, or -1
// when no dialog could be made; CreateDialog* return the dialog or 0.
int16_t DialogBox(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc) noexcept;
int16_t DialogBoxParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc,
                       LPARAM param) noexcept;
int16_t DialogBoxIndirect(HINSTANCE instance, HGLOBAL dialogTemplate, HWND owner, DLGPROC proc) noexcept;
int16_t DialogBoxIndirectParam(HINSTANCE instance, HGLOBAL dialogTemplate, HWND owner, DLGPROC proc,
                               LPARAM param) noexcept;
HWND CreateDialog(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc) noexcept;
HWND CreateDialogParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc,
                       LPARAM param) noexcept;
HWND CreateDialogIndirect(HINSTANCE instance, const void* dialogTemplate, HWND owner, DLGPROC proc) noexcept;
HWND CreateDialogIndirectParam(HINSTANCE instance, const void* dialogTemplate, HWND owner, DLGPROC proc,
                               LPARAM param) noexcept;
// The in-memory template's size must be known to read it safely: the
// Indirect calls read at most this many bytes of a pointer they are given.
constexpr size_t DIALOG_TEMPLATE_MAX = 65535;
void EndDialog(HWND dialog, int16_t result) noexcept;
LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
BOOL IsDialogMessage(HWND dialog, LPMSG msg) noexcept;
void MapDialogRect(HWND dialog, RECT* rect) noexcept;

// Dialog items
HWND GetDlgItem(HWND dialog, int16_t id) noexcept;
int16_t GetDlgCtrlID(HWND control) noexcept;
LRESULT SendDlgItemMessage(HWND dialog, int16_t id, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
void SetDlgItemText(HWND dialog, int16_t id, LPCSTR text) noexcept;
int16_t GetDlgItemText(HWND dialog, int16_t id, LPSTR buffer, int16_t size) noexcept;
void SetDlgItemInt(HWND dialog, int16_t id, UINT value, BOOL isSigned) noexcept;
UINT GetDlgItemInt(HWND dialog, int16_t id, BOOL* translated, BOOL isSigned) noexcept;
void CheckDlgButton(HWND dialog, int16_t id, UINT check) noexcept;
UINT IsDlgButtonChecked(HWND dialog, int16_t id) noexcept;
void CheckRadioButton(HWND dialog, int16_t firstId, int16_t lastId, int16_t checkId) noexcept;
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) noexcept;
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) noexcept;

// Directory listings in list and combo boxes (pathPattern is read and rewritten:
// it keeps the file pattern).
int16_t DlgDirList(HWND dialog, LPSTR pathPattern, int16_t listId, int16_t staticId, UINT attributes) noexcept;
BOOL DlgDirSelect(HWND dialog, LPSTR buffer, int16_t listId) noexcept;
int16_t DlgDirListComboBox(HWND dialog, LPSTR pathPattern, int16_t comboId, int16_t staticId,
                           UINT attributes) noexcept;
BOOL DlgDirSelectComboBox(HWND dialog, LPSTR buffer, int16_t comboId) noexcept;

// The system-modal window: while it lives, input belongs to it alone. A
// DS_SYSMODAL dialog makes itself the one until it is destroyed.
HWND SetSysModalWindow(HWND hwnd) noexcept;  // the previous one
HWND GetSysModalWindow() noexcept;

// Registers "Button", "Static", "Edit", "ListBox", "ComboBox" and the
// dialog class "#32770" as system classes unless they are there already.
void UserRegisterControlClasses() noexcept;

// ===========================================================================
// MDI: the "MDIClient" class, the frame's and the children's default procedures.

// lpCreateParams of the MDI client's CREATESTRUCT: the popup that lists the
// children, and the command id of the first child (the others follow it).
struct CLIENTCREATESTRUCT {
    HMENU hWindowMenu;
    UINT idFirstChild;
};

// lParam of WM_MDICREATE; the child's CREATESTRUCT carries its address in
// lpCreateParams.
struct MDICREATESTRUCT {
    LPCSTR szClass;
    LPCSTR szTitle;
    HINSTANCE hOwner;
    int16_t x;
    int16_t y;
    int16_t cx;
    int16_t cy;
    LONG style;
    LPARAM lParam;
};

// MDI client style: the children keep the styles WM_MDICREATE gives them.
constexpr DWORD MDIS_ALLCHILDSTYLES = 0x0001;

// wParam of WM_MDITILE and WM_MDICASCADE
enum : WPARAM {
    MDITILE_VERTICAL = 0x0000,     // side by side, in columns
    MDITILE_HORIZONTAL = 0x0001,   // one above the other, in rows
    MDITILE_SKIPDISABLED = 0x0002,
};

// The most children the Window popup lists.
constexpr int16_t MDI_WINDOW_LIST_MAX = 9;

LRESULT DefFrameProc(HWND frame, HWND client, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
LRESULT DefMDIChildProc(HWND child, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
// Ctrl+F4, Ctrl+F6, Ctrl+Shift+F6 and Alt+- for the active child; TRUE when
// the key was one of them and went to the child as WM_SYSCOMMAND.
BOOL TranslateMDISysAccel(HWND client, LPMSG msg) noexcept;
// Registers "MDIClient" and the icon-title class as system classes unless
// they are there already (the desktop does this at its start).
void UserRegisterMdiClasses() noexcept;

// ===========================================================================
// Menus, accelerators, hooks, message boxes and the desktop automation.

#include <cstdint>
#include <filesystem>
#include <string>

// Menu flags, with the numbers of Windows 3.x
constexpr UINT MF_INSERT = 0x0000;
constexpr UINT MF_CHANGE = 0x0080;
constexpr UINT MF_APPEND = 0x0100;
constexpr UINT MF_DELETE = 0x0200;
constexpr UINT MF_REMOVE = 0x1000;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_USECHECKBITMAPS = 0x0200;
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_BITMAP = 0x0004;
constexpr UINT MF_OWNERDRAW = 0x0100;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_MENUBARBREAK = 0x0020;
constexpr UINT MF_MENUBREAK = 0x0040;
constexpr UINT MF_UNHILITE = 0x0000;
constexpr UINT MF_HILITE = 0x0080;
constexpr UINT MF_SYSMENU = 0x2000;
constexpr UINT MF_HELP = 0x4000;
constexpr UINT MF_MOUSESELECT = 0x8000;
constexpr UINT MF_END = 0x0080;

// TrackPopupMenu
constexpr UINT TPM_LEFTBUTTON = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_CENTERALIGN = 0x0004;
constexpr UINT TPM_RIGHTALIGN = 0x0008;

HMENU CreateMenu() noexcept;
HMENU CreatePopupMenu() noexcept;
// A menu from the module's RT_MENU template; 0 when missing or damaged.
HMENU LoadMenu(HINSTANCE instance, LPCSTR name) noexcept;
// The same from a template in memory, read no further than the bytes given
// (a pointer without a size is read at most DIALOG_TEMPLATE_MAX bytes).
HMENU LoadMenuIndirect(const void* menuTemplate) noexcept;
HMENU LoadMenuIndirectSized(const void* menuTemplate, size_t size) noexcept;
BOOL DestroyMenu(HMENU menu) noexcept;
BOOL IsMenu(HMENU menu) noexcept;
BOOL SetMenu(HWND hwnd, HMENU menu) noexcept;
void DrawMenuBar(HWND hwnd) noexcept;
// newItem is an id, or the popup's handle with MF_POPUP; text a string, or
// a bitmap handle with MF_BITMAP, or the item's data with MF_OWNERDRAW.
BOOL AppendMenu(HMENU menu, UINT flags, UINT newItem, LPCSTR text) noexcept;
BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT newItem, LPCSTR text) noexcept;
BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT newItem, LPCSTR text) noexcept;
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) noexcept;
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) noexcept;
// The old MF_GRAYED/MF_DISABLED state, or -1 for no such item.
int16_t EnableMenuItem(HMENU menu, UINT id, UINT enable) noexcept;
// The old MF_CHECKED state, or -1 for no such item.
int16_t CheckMenuItem(HMENU menu, UINT id, UINT check) noexcept;
BOOL HiliteMenuItem(HWND hwnd, HMENU menu, UINT id, UINT hilite) noexcept;
// The item's flags (a popup: its item count in the high byte), or -1.
UINT GetMenuState(HMENU menu, UINT id, UINT flags) noexcept;
int16_t GetMenuString(HMENU menu, UINT id, LPSTR buffer, int16_t size, UINT flags) noexcept;
// The item's id, -1 for a popup or no such item.
UINT GetMenuItemID(HMENU menu, int16_t position) noexcept;
// -1 for no such menu.
int16_t GetMenuItemCount(HMENU menu) noexcept;
HMENU GetSubMenu(HMENU menu, int16_t position) noexcept;
// The window's own copy of the system menu; revert drops the copy and returns 0.
HMENU GetSystemMenu(HWND hwnd, BOOL revert) noexcept;
// Runs the popup at the screen point until an item is chosen or the menu is
// left; the choice goes to owner as WM_COMMAND. TRUE when it ran.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int16_t x, int16_t y, int16_t reserved, HWND owner,
                    const RECT* rect) noexcept;

// Draws the window's menu bar into the window DC at bar (window coordinates).
// The non-client painting calls this for the strip it leaves for the bar.
void MenuBarDraw(HWND hwnd, HDC hdc, const RECT& bar) noexcept;
// The menu bar's rectangle in window coordinates; empty for no bar.
RECT MenuBarRect(HWND hwnd) noexcept;
// What DefWindowProc does for menus: Alt and F10 (WM_SYSKEYDOWN/UP), Alt
// with a letter (WM_SYSCHAR), SC_KEYMENU and SC_MOUSEMENU (WM_SYSCOMMAND)
// and a click on the bar (WM_NCLBUTTONDOWN on HTMENU). True when it handled
// the message, with the procedure's answer in *result.
bool MenuDefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) noexcept;
// True while a menu loop runs on the desktop.
bool MenuLoopActive() noexcept;

// Accelerators
HACCEL LoadAccelerators(HINSTANCE instance, LPCSTR name) noexcept;
BOOL DestroyAcceleratorTable(HACCEL accel) noexcept;
int16_t TranslateAccelerator(HWND hwnd, HACCEL accel, LPMSG msg) noexcept;

// Hooks
using HOOKPROC = LRESULT (*)(int16_t code, WPARAM wParam, LPARAM lParam) noexcept;
using HHOOK = DWORD;
enum : int16_t {
    WH_MSGFILTER = -1,
    WH_JOURNALRECORD = 0,
    WH_JOURNALPLAYBACK = 1,
    WH_KEYBOARD = 2,
    WH_GETMESSAGE = 3,
    WH_CALLWNDPROC = 4,
    WH_CBT = 5,
    WH_SYSMSGFILTER = 6,
    WH_MOUSE = 7,
    WH_HARDWARE = 8,
    WH_DEBUG = 9,
    WH_SHELL = 10,
};
enum : int16_t { HC_ACTION = 0, HC_GETNEXT = 1, HC_SKIP = 2, HC_NOREM = 3, HC_NOREMOVE = 3 };
// Keyboard, message-filter and system message-filter hooks; 0 for any other type.
HHOOK SetWindowsHookEx(int16_t type, HOOKPROC proc, HINSTANCE instance, HTASK task) noexcept;
BOOL UnhookWindowsHookEx(HHOOK hook) noexcept;
LRESULT CallNextHookEx(HHOOK hook, int16_t code, WPARAM wParam, LPARAM lParam) noexcept;
// The older calls: the previous procedure of the chain comes back as the
// value to hand to DefHookProc.
HOOKPROC SetWindowsHook(int16_t type, HOOKPROC proc) noexcept;
BOOL UnhookWindowsHook(int16_t type, HOOKPROC proc) noexcept;
LRESULT DefHookProc(int16_t code, WPARAM wParam, LPARAM lParam, HOOKPROC* next) noexcept;
// Called once per key event as it leaves the hardware queue, on the thread
// of the task that retrieves it: non-zero means discard the key.
LRESULT HookRunKeyboard(WPARAM vk, LPARAM keyData) noexcept;
// WH_SYSMSGFILTER, then WH_MSGFILTER of the current task, for a message
// taken by a modal loop (code MSGF_*). TRUE means the loop skips it.
BOOL CallMsgFilter(LPMSG msg, int16_t code) noexcept;

// Message boxes
enum : UINT {
    MB_OK = 0x0000,
    MB_OKCANCEL = 0x0001,
    MB_ABORTRETRYIGNORE = 0x0002,
    MB_YESNOCANCEL = 0x0003,
    MB_YESNO = 0x0004,
    MB_RETRYCANCEL = 0x0005,
    MB_TYPEMASK = 0x000F,
    MB_ICONHAND = 0x0010,
    MB_ICONSTOP = 0x0010,
    MB_ICONQUESTION = 0x0020,
    MB_ICONEXCLAMATION = 0x0030,
    MB_ICONASTERISK = 0x0040,
    MB_ICONINFORMATION = 0x0040,
    MB_ICONMASK = 0x00F0,
    MB_DEFBUTTON1 = 0x0000,
    MB_DEFBUTTON2 = 0x0100,
    MB_DEFBUTTON3 = 0x0200,
    MB_DEFMASK = 0x0F00,
    MB_APPLMODAL = 0x0000,
    MB_SYSTEMMODAL = 0x1000,
    MB_TASKMODAL = 0x2000,
    MB_MODEMASK = 0x3000,
    MB_NOFOCUS = 0x8000,
};
// MessageBox results (the dialog buttons' ids too)
enum : int16_t { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// The pressed button's id, or 0 when no box could be made.
int16_t MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style) noexcept;
// Silent here: the beep is only logged.
void MessageBeep(UINT type) noexcept;

// Scripted answers for message boxes (tests and the automation). A box that
// matches the first waiting answer gets its button pressed; with strict
// answers on, a box that matches none is recorded as unexpected and
// cancelled (Cancel where it has one, else its default button).
struct MsgBoxAnswer {
    std::string text{};      // empty: any text; else a part of the text
    std::string caption{};   // empty: any caption; else the whole caption
    int32_t style = -1;      // -1: any style; else the exact style
    int16_t button = IDOK;   // the button to press
};
struct MsgBoxRecord {
    std::string text, caption;
    UINT style = 0;
    int16_t result = 0;
    bool scripted = false;   // answered by a scripted answer
    bool unexpected = false; // strict answers on and no answer matched
};
void MsgBoxScriptPush(const MsgBoxAnswer& answer) noexcept;
void MsgBoxScriptStrict(bool strict) noexcept;
void MsgBoxScriptClear() noexcept;   // answers and records
size_t MsgBoxScriptPending() noexcept;
std::vector<MsgBoxRecord> MsgBoxRecords() noexcept;
// The window of the message box on the screen, or 0.
HWND MsgBoxWindow() noexcept;

// The desktop automation: a script of input, waits, screenshots and answers.
struct AutomationStep {
    int line = 0;
    std::string command;  // keys, type, click, drag, wait-idle, advance, screenshot, answer-box, disk, quit
    std::string text;     // keys, type, screenshot: the rest of the line; disk: the drive letter
    int32_t args[4] = {};    // click, drag, advance, answer-box
};
// Reads a script; false with "FILE:LINE: reason" in error.
bool AutomationParse(const std::string& text, const std::string& name, std::vector<AutomationStep>& steps,
                     std::string& error) noexcept;
bool AutomationLoad(const std::filesystem::path& file, std::vector<AutomationStep>& steps,
                    std::string& error) noexcept;
// Runs the steps on the calling task (which must hold the baton), waiting
// for the desktop to be idle after each. False with "LINE: reason" in error
// for a step that fails; *quit tells whether a quit step was reached.
bool AutomationRun(const std::vector<AutomationStep>& steps, std::string& error, bool* quit) noexcept;
// What an executable calls before DesktopRun when the desktop settings name
// a script: loads it (false with the error when it cannot) and wires the
// host so that the script runs, as a task of its own, once the desktop is
// first idle. A quit step, or the end of the script in a headless desktop,
// ends the session as nobody is there to answer (SessionEnd::Unattended)
// and then the desktop; the exit code is then AutomationExitCode().
struct DesktopHost;
bool AutomationAttach(DesktopHost& host, std::string& error) noexcept;
int AutomationExitCode() noexcept;

// The --log lines for windows: the window manager calls these as a
// top-level window, dialog or MDI child is created and destroyed.
void UserLogWindowCreated(HWND hwnd) noexcept;
void UserLogWindowDestroyed(HWND hwnd) noexcept;
// The --log line of a dialog as it is shown: its caption and the texts of
// its push buttons (the dialog manager calls it on each WM_SHOWWINDOW that shows one).
void UserLogDialogShown(HWND dialog) noexcept;

// ===========================================================================
// Painting, the non-client look, activation, focus and capture, input,
// cursors, carets, icons, scroll bars and the system colours.

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;            // TRUE: the background is still to be erased
    RECT rcPaint;           // the bounds of the update region, client coordinates
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[16];
};
using LPPAINTSTRUCT = PAINTSTRUCT*;

// System colours
enum : int16_t {
    COLOR_SCROLLBAR = 0,
    COLOR_BACKGROUND = 1,
    COLOR_ACTIVECAPTION = 2,
    COLOR_INACTIVECAPTION = 3,
    COLOR_MENU = 4,
    COLOR_WINDOW = 5,
    COLOR_WINDOWFRAME = 6,
    COLOR_MENUTEXT = 7,
    COLOR_WINDOWTEXT = 8,
    COLOR_CAPTIONTEXT = 9,
    COLOR_ACTIVEBORDER = 10,
    COLOR_INACTIVEBORDER = 11,
    COLOR_APPWORKSPACE = 12,
    COLOR_HIGHLIGHT = 13,
    COLOR_HIGHLIGHTTEXT = 14,
    COLOR_BTNFACE = 15,
    COLOR_BTNSHADOW = 16,
    COLOR_GRAYTEXT = 17,
    COLOR_BTNTEXT = 18,
    COLOR_INACTIVECAPTIONTEXT = 19,
    COLOR_BTNHIGHLIGHT = 20,
    COLOR_COUNT = 21,
};
DWORD GetSysColor(int16_t index) noexcept;   // 0 for an index out of range
// Sends WM_SYSCOLORCHANGE to the top-level windows and repaints them all.
void SetSysColors(int16_t count, const int16_t* indexes, const COLORREF* colors) noexcept;
// A solid brush of a system colour, owned by the window manager (never
// delete it); 0 for an index out of range.
HBRUSH UserSysColorBrush(int16_t index) noexcept;
// A class background as the class gives it: a brush, COLOR_x + 1, or 0.
HBRUSH UserBackgroundBrush(HBRUSH classBrush) noexcept;

// Painting
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) noexcept;
void EndPaint(HWND hwnd, const PAINTSTRUCT* paint) noexcept;
void UpdateWindow(HWND hwnd) noexcept;
void InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase) noexcept;
void ValidateRgn(HWND hwnd, HRGN rgn) noexcept;
// The update region into rgn (client coordinates); its kind (NULLREGION...).
int16_t GetUpdateRgn(HWND hwnd, HRGN rgn, BOOL erase) noexcept;
void ScrollWindow(HWND hwnd, int16_t dx, int16_t dy, const RECT* scroll, const RECT* clip) noexcept;
BOOL ScrollDC(HDC hdc, int16_t dx, int16_t dy, const RECT* scroll, const RECT* clip, HRGN update,
              RECT* updateRect) noexcept;
// One window at a time; 0 unlocks and repaints what was painted meanwhile.
BOOL LockWindowUpdate(HWND hwnd) noexcept;
// Paints the desktop's background over the part of rect (screen
// coordinates; null for all) that no top-level window covers.
void UserPaintDesktop(const RECT* rect) noexcept;
// Draws the title under a minimised top-level window's icon on the desktop
// (nothing for other windows); the desktop's painting keeps it.
void UserPaintIconTitle(HWND hwnd) noexcept;

// Activation, focus and capture
enum : WORD { WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2 };
enum : LRESULT { MA_ACTIVATE = 1, MA_ACTIVATEANDEAT = 2, MA_NOACTIVATE = 3, MA_NOACTIVATEANDEAT = 4 };
HWND SetActiveWindow(HWND hwnd) noexcept;
HWND GetActiveWindow() noexcept;
HWND SetFocus(HWND hwnd) noexcept;
HWND GetFocus() noexcept;
HWND SetCapture(HWND hwnd) noexcept;
void ReleaseCapture() noexcept;
HWND GetCapture() noexcept;
// The top-level window that holds hwnd (itself for a top-level window).
HWND UserTopLevelOf(HWND hwnd) noexcept;

// Virtual keys
enum : WORD {
    VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_CANCEL = 0x03, VK_MBUTTON = 0x04,
    VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D,
    VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14,
    VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23,
    VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
    VK_SELECT = 0x29, VK_PRINT = 0x2A, VK_EXECUTE = 0x2B, VK_SNAPSHOT = 0x2C,
    VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_HELP = 0x2F,
    VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SEPARATOR = 0x6C,
    VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F,
    VK_F1 = 0x70, VK_F2 = 0x71, VK_F3 = 0x72, VK_F4 = 0x73, VK_F5 = 0x74, VK_F6 = 0x75,
    VK_F7 = 0x76, VK_F8 = 0x77, VK_F9 = 0x78, VK_F10 = 0x79, VK_F11 = 0x7A, VK_F12 = 0x7B,
    VK_NUMLOCK = 0x90, VK_SCROLL = 0x91,
};
// Mouse message wParam bits
enum : WPARAM { MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008, MK_MBUTTON = 0x0010 };
// Key data (lParam of key messages)
constexpr LPARAM KF_EXTENDED = 0x01000000, KF_ALTDOWN = 0x20000000, KF_REPEAT = 0x40000000, KF_UP = 0x80000000;

// Bit 15: down (as of the last message taken); bit 0: toggled.
int16_t GetKeyState(int16_t key) noexcept;
// Bit 15: down now.
int16_t GetAsyncKeyState(int16_t key) noexcept;
void GetKeyboardState(BYTE* state) noexcept;   // 256 bytes
void GetCursorPos(POINT* point) noexcept;
// Moves the cursor and queues the WM_MOUSEMOVE the move makes.
void SetCursorPos(int16_t x, int16_t y) noexcept;
// Keeps the cursor inside rect (screen coordinates); null frees it.
void ClipCursor(const RECT* rect) noexcept;
void GetClipCursor(RECT* rect) noexcept;
HCURSOR SetCursor(HCURSOR cursor) noexcept;   // the old one
HCURSOR GetCursor() noexcept;
int16_t ShowCursor(BOOL show) noexcept;       // the new display count
// A system cursor (instance 0, IDC_x) or one of the module's cursors.
HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) noexcept;
BOOL DestroyCursor(HCURSOR cursor) noexcept;
UINT GetDoubleClickTime() noexcept;
void SetDoubleClickTime(UINT ms) noexcept;    // 0: the default from WIN.INI
BOOL GetInputState() noexcept;               // mouse buttons or keys are waiting
DWORD GetQueueStatus(UINT flags) noexcept;   // MAKELONG(new since the last call, now)
enum : UINT { QS_KEY = 0x01, QS_MOUSEMOVE = 0x02, QS_MOUSEBUTTON = 0x04, QS_MOUSE = 0x06, QS_POSTMESSAGE = 0x08,
              QS_TIMER = 0x10, QS_PAINT = 0x20, QS_SENDMESSAGE = 0x40, QS_ALLINPUT = 0x7F };

// System cursors and icons (names as ids)
constexpr WORD IDC_ARROW = 32512, IDC_IBEAM = 32513, IDC_WAIT = 32514, IDC_CROSS = 32515, IDC_UPARROW = 32516,
               IDC_SIZE = 32640, IDC_ICON = 32641, IDC_SIZENWSE = 32642, IDC_SIZENESW = 32643,
               IDC_SIZEWE = 32644, IDC_SIZENS = 32645;
constexpr WORD IDI_APPLICATION = 32512, IDI_HAND = 32513, IDI_QUESTION = 32514, IDI_EXCLAMATION = 32515,
               IDI_ASTERISK = 32516;

// Carets (one on the desktop; it never blinks under the virtual clock)
BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int16_t width, int16_t height) noexcept;   // bitmap 1: grey
void DestroyCaret() noexcept;
void ShowCaret(HWND hwnd) noexcept;
void HideCaret(HWND hwnd) noexcept;
void SetCaretPos(int16_t x, int16_t y) noexcept;
void GetCaretPos(POINT* point) noexcept;
void SetCaretBlinkTime(UINT ms) noexcept;
UINT GetCaretBlinkTime() noexcept;

// Icons and bitmaps
HICON LoadIcon(HINSTANCE instance, LPCSTR name) noexcept;
// A bitmap resource of the module as a bitmap of the display's format; 0 when there is none.
HBITMAP LoadBitmap(HINSTANCE instance, LPCSTR name) noexcept;
BOOL DrawIcon(HDC hdc, int16_t x, int16_t y, HICON icon) noexcept;
BOOL DestroyIcon(HICON icon) noexcept;

// Scroll bars
enum : int16_t { SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2, SB_BOTH = 3 };
enum : WPARAM {
    SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1, SB_PAGEUP = 2, SB_PAGELEFT = 2,
    SB_PAGEDOWN = 3, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5, SB_TOP = 6, SB_LEFT = 6,
    SB_BOTTOM = 7, SB_RIGHT = 7, SB_ENDSCROLL = 8,
};
enum : UINT { ESB_ENABLE_BOTH = 0, ESB_DISABLE_LTUP = 1, ESB_DISABLE_RTDN = 2, ESB_DISABLE_BOTH = 3 };
constexpr DWORD SBS_HORZ = 0x0000, SBS_VERT = 0x0001, SBS_TOPALIGN = 0x0002, SBS_LEFTALIGN = 0x0002,
                SBS_BOTTOMALIGN = 0x0004, SBS_RIGHTALIGN = 0x0004, SBS_SIZEBOX = 0x0008;
int16_t SetScrollPos(HWND hwnd, int16_t bar, int16_t pos, BOOL redraw) noexcept;   // the old position
int16_t GetScrollPos(HWND hwnd, int16_t bar) noexcept;
void SetScrollRange(HWND hwnd, int16_t bar, int16_t minPos, int16_t maxPos, BOOL redraw) noexcept;
void GetScrollRange(HWND hwnd, int16_t bar, int16_t* minPos, int16_t* maxPos) noexcept;
void ShowScrollBar(HWND hwnd, int16_t bar, BOOL show) noexcept;
BOOL EnableScrollBar(HWND hwnd, int16_t bar, UINT arrows) noexcept;
// Registers the "ScrollBar" control class as a system class unless it is there.
void UserRegisterScrollBarClass() noexcept;

// The window's caption as last drawn: active (TRUE) or not.
BOOL UserCaptionActive(HWND hwnd) noexcept;

// ===========================================================================
// The clipboard: one desktop-wide store of formats, each an immediate handle
// or a promise (delayed rendering) that its owner keeps on request.

// Standard formats, with their Windows 3.x numbers.
enum : UINT {
    CF_TEXT = 1,
    CF_BITMAP = 2,
    CF_METAFILEPICT = 3,
    CF_SYLK = 4,
    CF_DIF = 5,
    CF_TIFF = 6,
    CF_OEMTEXT = 7,
    CF_DIB = 8,
    CF_PALETTE = 9,
    CF_PENDATA = 10,
    CF_RIFF = 11,
    CF_WAVE = 12,
    CF_OWNERDISPLAY = 0x0080,
    CF_DSPTEXT = 0x0081,
    CF_DSPBITMAP = 0x0082,
    CF_DSPMETAFILEPICT = 0x0083,
    CF_PRIVATEFIRST = 0x0200,   // the owner frees these itself, at WM_DESTROYCLIPBOARD
    CF_PRIVATELAST = 0x02FF,
    CF_GDIOBJFIRST = 0x0300,    // GDI objects, deleted when the clipboard is emptied
    CF_GDIOBJLAST = 0x03FF,
    CF_REGISTERED_FIRST = 0xC000,   // RegisterClipboardFormat's, shared with the global atoms
};

// The block of CF_METAFILEPICT: the picture's mapping mode, extent and metafile.
struct METAFILEPICT {
    int16_t mm;
    int16_t xExt;
    int16_t yExt;
    HANDLE hMF;
};
static_assert(sizeof(METAFILEPICT) == 8);

// Fails while another window (or another task, for a null window) holds it.
BOOL OpenClipboard(HWND hwnd) noexcept;
BOOL CloseClipboard() noexcept;
// Frees every format, tells the old owner (WM_DESTROYCLIPBOARD) and makes
// the opener the owner. Only the task that opened the clipboard may empty it.
BOOL EmptyClipboard() noexcept;
// A null handle promises the format (WM_RENDERFORMAT when asked). The
// handle then belongs to the clipboard: memory formats take a global block,
// CF_BITMAP, CF_DSPBITMAP, CF_PALETTE and CF_GDIOBJFIRST.. a GDI object.
// Returns the handle, or 0 when the clipboard is not open to the caller or
// the handle is not of the format's kind.
HANDLE SetClipboardData(UINT format, HANDLE data) noexcept;
// The clipboard's handle (never to be freed by the caller), or 0. A promised
// format is rendered by its owner first; CF_TEXT and CF_OEMTEXT convert.
HANDLE GetClipboardData(UINT format) noexcept;
BOOL IsClipboardFormatAvailable(UINT format) noexcept;
int16_t CountClipboardFormats() noexcept;
// The format after format (0 for the first), or 0 after the last.
UINT EnumClipboardFormats(UINT format) noexcept;
// 0xC000-0xFFFF, the same number for the same name ignoring case; 0 for a bad name.
UINT RegisterClipboardFormat(LPCSTR name) noexcept;
// Copies at most size - 1 characters; 0 for a format that is not registered.
int16_t GetClipboardFormatName(UINT format, LPSTR buffer, int16_t size) noexcept;
HWND GetClipboardOwner() noexcept;
HWND GetOpenClipboardWindow() noexcept;

// The viewer chain: each viewer keeps the next one and passes WM_DRAWCLIPBOARD
// and WM_CHANGECBCHAIN on. SetClipboardViewer returns the former first viewer.
HWND SetClipboardViewer(HWND hwnd) noexcept;
BOOL ChangeClipboardChain(HWND remove, HWND next) noexcept;
HWND GetClipboardViewer() noexcept;

// The window manager calls this as a window begins to be destroyed: an owner
// of promised formats gets WM_RENDERALLFORMATS, and what it leaves is dropped.
void ClipboardWindowDestroyed(HWND hwnd) noexcept;
