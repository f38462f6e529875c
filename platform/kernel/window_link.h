// The kernel's view of the window manager: owner task, procedure, paint state and the top-level windows.
#pragma once

#include <vector>

#include "wintypes.h"

bool LinkIsWindow(HWND hwnd) noexcept;
HTASK LinkOwnerTask(HWND hwnd) noexcept;
WNDPROC LinkWindowProc(HWND hwnd) noexcept;
// A window of the task that waits for WM_PAINT, or 0.
HWND LinkPaintPending(HTASK task) noexcept;
// Top-level windows, topmost first.
std::vector<HWND> LinkTopLevelWindows();
// Windows the task owns, for leak checks.
size_t LinkWindowCount(HTASK task) noexcept;
