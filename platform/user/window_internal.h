// The window manager's own records: classes, windows and the tree that holds them.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "user/user.h"

// One registered class. Windows keep a shared reference, so a class record
// outlives its registration only while UnregisterClass refuses anyway.
struct ClassRecord {
    ATOM atom = 0;
    std::string name;
    std::string menuName;           // the menu's name when it is not an id
    WORD menuId = 0;                // the menu's id when lpszMenuName was one
    UINT style = 0;
    WNDPROC proc = nullptr;
    int16_t cbClsExtra = 0;
    int16_t cbWndExtra = 0;
    HINSTANCE hInstance{};          // 0 for the system's classes
    HICON hIcon{};
    HCURSOR hCursor{};
    HBRUSH hbrBackground{};
    HTASK task{};                   // the task that registered it
    bool system = false;
    std::vector<BYTE> extra;
    int windows = 0;                // live windows of the class
};

struct PropRecord {
    std::string name;               // empty when the property is named by an atom
    WORD atom = 0;
    HANDLE data{};
};

// One window. Rectangles are in the parent's client coordinates (screen
// coordinates for top-level windows, whose parent is the desktop).
struct WindowRecord {
    HWND self{};
    std::shared_ptr<ClassRecord> cls;
    HTASK task{};
    HINSTANCE hInstance{};
    HWND parent{};                  // the desktop for top-level windows; 0 only for the desktop
    HWND owner{};
    std::vector<HWND> children;     // z-order, topmost first
    DWORD style = 0;
    DWORD exStyle = 0;
    WORD idOrMenu = 0;              // a child's id, another window's menu
    WNDPROC proc = nullptr;
    std::string text;
    RECT window{};
    RECT client{};
    RECT normal{};                  // the restored rectangle while minimised or maximised
    POINT iconPos{-1, -1};          // where it sits while minimised; -1 before the first time
    POINT maxPos{-1, -1};
    bool needSize = true;           // WM_SIZE and WM_MOVE not yet sent
    bool destroying = false;
    bool hiddenByOwner = false;     // hidden because its owner was minimised
    bool restoreToMax = false;      // minimised from the maximised state
    std::vector<BYTE> extra;
    std::vector<PropRecord> props;
    std::vector<RECT> update;       // the update region as a list of client rectangles
    bool updateErase = false;
};

// Held while a record is freed or a z-order list changes, and while another
// thread (a timer's PostMessage) reads either, so it never sees them half made.
std::mutex& WndTreeMutex() noexcept;

// The window of a handle, or null; never the record of a destroyed window.
WindowRecord* WndFind(HWND hwnd) noexcept;
// The desktop window, made when first needed.
WindowRecord* WndDesktop() noexcept;
HWND WndDesktopHandle() noexcept;

// Sends a message to a window: a call of its procedure when it belongs to
// the running task (or when no task runs, as on a bare test thread),
// otherwise a cross-task send through the scheduler. 0 for no window.
LRESULT WndSend(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

// The class a window would be made of: the instance's own, then a global
// one, then the system's. Null when none matches.
std::shared_ptr<ClassRecord> ClassFind(LPCSTR name, HINSTANCE hInstance) noexcept;
// Drops the classes a task registered (not global ones) once it ends.
void ClassDropTask(HTASK task) noexcept;
void ClassReset() noexcept;

// The screen origin of a window's client area and of the window itself.
POINT WndClientOrigin(const WindowRecord* w) noexcept;
POINT WndWindowOrigin(const WindowRecord* w) noexcept;

// The client rectangle that the window's frame leaves of rect, for the
// window's style and menu (what DefWindowProc's WM_NCCALCSIZE computes).
RECT WndDefaultClient(const WindowRecord* w, const RECT& rect) noexcept;

// The siblings list that holds w (its parent's children).
std::vector<HWND>* WndSiblings(const WindowRecord* w) noexcept;
// Takes w out of its parent's list and puts it after insertAfter (HWND_TOP,
// HWND_BOTTOM or a sibling).
void WndLink(WindowRecord* w, HWND insertAfter) noexcept;
void WndUnlink(WindowRecord* w) noexcept;

// Sets a new window rectangle: asks the procedure for the client area
// through WM_NCCALCSIZE and stores both. False when the window died meanwhile.
bool WndCalcClient(HWND hwnd, const RECT& newWindow, bool sizeParams) noexcept;

// The frame insets: width of the side frame and height of the top and
// bottom frame, as the style gives them.
POINT WndFrameSize(DWORD style, DWORD exStyle) noexcept;

// Fills the minimum and maximum sizes a window gets before WM_GETMINMAXINFO.
void WndDefaultMinMax(const WindowRecord* w, MINMAXINFO* mmi) noexcept;
// Sends WM_GETMINMAXINFO with the defaults filled in.
bool WndGetMinMax(HWND hwnd, MINMAXINFO* mmi) noexcept;

// The procedure a token cast to WNDPROC stands for; any other value as it is.
WNDPROC WndProcResolve(WNDPROC proc) noexcept;

// Strings: case-insensitive comparison as the window manager does it.
bool UserNameEquals(const std::string& a, const char* b) noexcept;
// True for a name that is really an atom or an id (a value up to 0xFFFF).
inline bool IsIntResource(LPCSTR p) noexcept { return reinterpret_cast<uintptr_t>(p) <= 0xFFFF; }
inline WORD IntResourceValue(LPCSTR p) noexcept { return WORD(reinterpret_cast<uintptr_t>(p)); }

// Flags SetWindowPos adds for WM_WINDOWPOSCHANGED: the client area kept its
// size or its place, so DefWindowProc sends no WM_SIZE or no WM_MOVE.
constexpr UINT SWP_NOCLIENTSIZE = 0x0800;
constexpr UINT SWP_NOCLIENTMOVE = 0x1000;

// The window's WM_SIZE kind for its state.
WORD WndSizeKind(const WindowRecord* w) noexcept;
// WM_SIZE and WM_MOVE from the window's present client rectangle.
void WndSendSizeAndMove(HWND hwnd) noexcept;
// Hides a window without WM_SHOWWINDOW, or shows it again (owned popups
// follow their owner's minimising this way).
void WndShowQuietly(HWND hwnd, bool show) noexcept;
// Minimises or maximises a hidden window without showing it.
void WndSetStateHidden(HWND hwnd, bool minimize) noexcept;
// Marks the whole client area of a window and of its visible descendants for painting.
void WndInvalidateTree(HWND hwnd) noexcept;
