// FRGRAB.EXE, the editor's screen-capture plug-in: a small panel that picks
// what to capture, and the hot key Ctrl+F8 that captures the chosen window
// (or the whole screen) at the display's depth into the editor.
#pragma once

#include "windows.h"

namespace frgrab {

constexpr char FRGRAB_CLASS[] = "FRGRAB";  // the hidden frame window's class and title (string 1)
constexpr char FRGRAB_FILE[] = "FRGRAB.EXE";
constexpr char PANEL_CLASS[] = "frPlugPanel";  // the panel's class
constexpr char PANEL_CAPTION[] = "Capture Screen";
constexpr UINT GRAB_HOTKEY_MESSAGE = WM_USER + 0x77;  // KBTRAP's message for Ctrl+F8
static_assert(GRAB_HOTKEY_MESSAGE == 1143);

// The panel's controls.
enum : int16_t { PANEL_END = 1, PANEL_REGION = 102, PANEL_REGION_LABEL = 103, PANEL_ABOUT = 104 };
// Capture regions, in the order of the panel's list.
enum : int16_t {
    REGION_ACTIVE_WINDOW = 0,
    REGION_APPLICATION = 1,
    REGION_WINDOW = 2,
    REGION_SCREEN = 3,
};

// The exported procedures: the frame window (1), the panel (3), the About
// dialog (4) and the child enumeration callback (5).
LRESULT WNDPROCFRAME(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
BOOL SHOWDLGPROC(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
BOOL ABOUTDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
BOOL ENUMCHILDS(HWND child, LPARAM search) noexcept;

// The window with the smallest rectangle around a point (see region 2).
HWND GrabSmallestChildAt(POINT point) noexcept;
// 0 done, -2 aborted by the user, -1 failed.
int16_t CaptureToEditor(HWND panel, HWND window) noexcept;

// Registers FRGRAB.EXE with the module registry (harmless when repeated).
void RegisterModule() noexcept;

}  // namespace frgrab
