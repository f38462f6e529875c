// What painting, the non-client look, activation, input and the scroll bars
// share inside the window manager.
#pragma once

#include "gdi/gdi.h"
#include "user/window_internal.h"

// Painting (paint.cpp)
// The frame must be drawn again before the next WM_PAINT or UpdateWindow.
void PaintMarkFrame(HWND hwnd) noexcept;
// Sends WM_NCPAINT when the frame waits for it.
void PaintFrameIfNeeded(HWND hwnd) noexcept;
// What DefWindowProc does for WM_ERASEBKGND: the class background; TRUE when erased.
LRESULT PaintEraseBackground(HWND hwnd, HDC hdc) noexcept;
// WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED: remembers where the window
// was, then repaints what it uncovered and the window itself where it moved.
void PaintPosChanging(HWND hwnd, const WINDOWPOS* pos) noexcept;
void PaintPosChanged(HWND hwnd, const WINDOWPOS* pos) noexcept;
// Called as a minimised window is about to open (its style changes before
// it moves), so that its icon title gives the desktop back.
void PaintIconLeaving(HWND hwnd) noexcept;
// The title under a minimised top-level window's icon, in screen
// coordinates; empty for other windows.
RECT PaintIconTitleRect(HWND hwnd) noexcept;
// WM_SETREDRAW
void PaintSetRedraw(HWND hwnd, BOOL redraw) noexcept;
// WM_PAINT of a minimised window with a class icon: the icon.
bool PaintIconic(HWND hwnd) noexcept;
void PaintForget(HWND hwnd) noexcept;

// The non-client look (nonclient.cpp)
void NcPaint(HWND hwnd) noexcept;
LRESULT NcActivate(HWND hwnd, BOOL active) noexcept;
// WM_NCLBUTTONDOWN, WM_NCLBUTTONDBLCLK and the WM_SYSCOMMAND moves and sizes.
LRESULT NcLButtonDown(HWND hwnd, WPARAM hit, LPARAM screenPoint) noexcept;
LRESULT NcLButtonDblClk(HWND hwnd, WPARAM hit) noexcept;
void NcTrackMoveSize(HWND hwnd, WPARAM command, LPARAM screenPoint) noexcept;
// The caption's rectangle in window coordinates; empty without one.
RECT NcCaptionRect(const WindowRecord* w) noexcept;
// The window scroll bar's rectangle in window coordinates; empty when the
// window has none.
RECT NcScrollBarRect(const WindowRecord* w, int16_t bar) noexcept;
void NcForget(HWND hwnd) noexcept;
// Draws a 3.1 raised box: a face with a white top-left and a grey bottom-right edge.
void NcDrawRaised(HDC hdc, const RECT& r, bool pushed) noexcept;
void NcFill(HDC hdc, const RECT& r, int16_t color) noexcept;

// Activation (activation.cpp)
// The window went away or was hidden: activation and focus move on.
void ActivationWindowGone(HWND hwnd, bool destroyed) noexcept;
// What DefWindowProc does for WM_ACTIVATE, WM_MOUSEACTIVATE and WM_CANCELMODE.
LRESULT ActivationDefActivate(HWND hwnd, WPARAM wParam, LPARAM lParam) noexcept;
LRESULT ActivationDefMouseActivate(HWND hwnd, WPARAM wParam, LPARAM lParam) noexcept;

// Input (input.cpp)
LRESULT InputDefSetCursor(HWND hwnd, WPARAM wParam, LPARAM lParam) noexcept;
// Waits for the next message in a tracking loop; false when the loop must end
// (WM_QUIT comes back into the queue).
bool InputTrackMessage(MSG* msg) noexcept;

// Carets (caret.cpp): hidden while BeginPaint's DC lives, gone with the window.
void CaretPaintBegin(HWND hwnd) noexcept;
void CaretPaintEnd(HWND hwnd) noexcept;
void CaretForget(HWND hwnd) noexcept;

// Scroll bars (scrollbar.cpp)
void ScrollDrawWindowBars(HWND hwnd, HDC windowDc) noexcept;
// Tracks a click on a window bar (bar SB_HORZ or SB_VERT) at a screen point.
void ScrollTrackWindowBar(HWND hwnd, int16_t bar, POINT screen) noexcept;
void ScrollForget(HWND hwnd) noexcept;

// Icons and cursors (icon.cpp)
// The cursor for a hit code of DefWindowProc's WM_SETCURSOR.
HCURSOR IconSystemCursor(WORD id) noexcept;
void IconShowCursor(HCURSOR cursor) noexcept;

// WM_ICONERASEBKGND: what lies behind an icon (the parent's background).
LRESULT PaintEraseIcon(HWND hwnd, HDC hdc) noexcept;
// WM_NCDESTROY: every record of the window here goes.
void UserForgetWindow(HWND hwnd) noexcept;
