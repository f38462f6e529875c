// What the three-dimensional controls share: their drawing objects and the
// caption with its mnemonic.
#pragma once

#include "installer/controls/controls.h"

namespace nxins {

// Made once by the first ControlsRegister.
enum CtlBitmap : BYTE { CTLBMP_RADIOD, CTLBMP_RADIOU, CTLBMP_RADIOUS, CTLBMP_CHECKD, CTLBMP_CHECKU, CTLBMP_COUNT };
struct CtlObjects {
    HPEN whitePen{}, grayPen{};
    HBITMAP bitmaps[CTLBMP_COUNT]{};
};
CtlObjects& CtlShared() noexcept;
constexpr int16_t CTL_BITMAP_SIZE = 13;

constexpr WORD CTL_CAPTION_MAX = 127;

// A caption as shown: "&&" made one "&", the mnemonic's "&" gone, and the
// mnemonic's place in the shown text (-1 for none).
struct CtlCaption {
    char text[CTL_CAPTION_MAX + 1];
    int16_t length;
    int16_t mnemonic;
};
void CtlCaptionParse(LPCSTR raw, CtlCaption& out) noexcept;
// Draws (or with draw false only measures) the window's caption at x, y in
// its fonts: one run, or three around the underlined mnemonic; grayed when
// the control is disabled. The extent: width low, height high.
DWORD CtlCaptionDraw(HWND hwnd, HDC dc, int16_t x, int16_t y, bool draw) noexcept;
// WM_SETFONT: keeps the font and makes its underlined form anew (the plain
// one when that cannot be made), deleting the old one.
void CtlSetFont(HWND hwnd, HFONT font) noexcept;
// Deletes the underlined font when it is the control's own.
void CtlFreeFont(HWND hwnd) noexcept;

}  // namespace nxins
