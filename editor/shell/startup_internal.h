// What the start-up, the main loop and the message boxes share inside the shell.
#pragma once

#include "shell.h"

namespace fotrel {

// Stands in front of the procedure of every RunDialog dialog (exported).
BOOL DLGPROCSUBCLASS(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

// The start-up logo's window procedure (exported).
LRESULT WNDPROCFIRST(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

// The display class for the screen's bits per pixel x planes and the
// [Internal] DispType setting.
int16_t DisplayClassFor(int16_t bitsTimesPlanes, int16_t dispType) noexcept;

// One idle turn: creates a queued document window or steps the moving
// outline and waits. False when it had nothing to do.
bool IdleTurn() noexcept;
// What the main loop does with a message before TranslateMessage: the
// clicks on the MDI client, the position text and the accelerators. True
// when the message is done.
bool MainLoopPreTranslate(MSG& msg) noexcept;

// The start-up logo's bitmap as its header check finds it.
struct LogoGeometry {
    int16_t width, height;
    WORD bitCount;
    DWORD bitsOffset;
    WORD colors;
};
// The header check of the logo file before anything is made from it: a
// 40-byte header, one plane, 1, 4 or 8 bits, a colour table within 2^bits,
// a size that fits the 16-bit words, and the bits inside the file.
bool LogoHeaderCheck(const BYTE* bytes, DWORD size, LogoGeometry* geometry) noexcept;

// Puts the decimal separator into the preloaded "%d.%d" format.
void TextSetDecimalSeparator(char separator) noexcept;

// The main loop with its first idle turn; returns the WM_QUIT wParam.
int MainLoop(const char* cmdLine) noexcept;
// The outline wait of the idle turn for an outline of the given height:
// 100 ms below 15 rows, 50 ms below 30, else none.
DWORD OutlineWaitMs(int16_t rows) noexcept;
// Whether the logo is to be shown at the first idle turn.
bool LogoWanted() noexcept;

}  // namespace fotrel
