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
