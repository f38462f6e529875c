// The kernel's calls into the window manager, or a desktop without windows when it is not built.
#include "window_link.h"

#if defined(SUITE_HAVE_USER) && __has_include("user/user.h")
#include "user/user.h"

// The null handle is answered here, without asking the window manager.
bool LinkIsWindow(HWND hwnd) noexcept { return hwnd && IsWindow(hwnd); }
HTASK LinkOwnerTask(HWND hwnd) noexcept { return WindowOwnerTask(hwnd); }
WNDPROC LinkWindowProc(HWND hwnd) noexcept { return WindowGetProc(hwnd); }
HWND LinkPaintPending(HTASK task) noexcept { return WindowFindPaintPending(task); }
// Not noexcept, unlike its neighbours: building the vector can run out of memory.
std::vector<HWND> LinkTopLevelWindows() { return WindowTopLevels(); }
size_t LinkWindowCount(HTASK task) noexcept { return WindowCountOfTask(task); }

#else

// With no handle accepted as a window, SetTimer returns 0 for any non-null window, while
// window-less timers still work.
bool LinkIsWindow(HWND) noexcept { return false; }
HTASK LinkOwnerTask(HWND) noexcept { return HTASK{}; }
WNDPROC LinkWindowProc(HWND) noexcept { return nullptr; }
HWND LinkPaintPending(HTASK) noexcept { return HWND{}; }
std::vector<HWND> LinkTopLevelWindows() { return {}; }
size_t LinkWindowCount(HTASK) noexcept { return 0; }

#endif
