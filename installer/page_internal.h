// What the page's sources share: the face table, paragraph styles, run fonts and measuring.
#pragma once

#include "gdi/gdi.h"
#include "installer/installer.h"
#include "kernel/resource.h"
#include "kernel/task.h"

namespace nxins {

struct PageFace {
    const char* name;
    BYTE pitchFamily;
};
// Faces 0 to 7: Symbol, System, Tms Rmn, Times New Roman, Helv, Arial, Courier, Courier New.
constexpr BYTE PAGE_FACE_COUNT = 8;
const PageFace& PageFaceAt(BYTE face) noexcept;

enum PageAlign : BYTE { PALIGN_LEFT, PALIGN_CENTRE, PALIGN_RIGHT };
// A paragraph style's indents in pixels.
struct PageParagraph {
    int16_t firstIndent, leftIndent, rightIndent;
    PageAlign align;
};
PageParagraph PageParagraphOf(BYTE paragraph) noexcept;

// A run's font: height -(height), bold, italic and underline, the symbol
// set for face 0. Null when the font cannot be made (its warning shown once).
HFONT PageCreateFont(WORD height, BYTE face, BYTE style) noexcept;
// The width of a text in a run's font.
WORD PageTextWidth(LPCSTR text, WORD n, const PageAttributes& attributes) noexcept;
// Frees the measuring context.
void PageFreeMeasure() noexcept;

int16_t PageWidth() noexcept;
int16_t PageHeight() noexcept;
// The label font's attributes as a run's (Helv, 10 points).
PageAttributes PageLabelAttributes() noexcept;
// Adds a finished run; false when the pool or the table cannot grow.
bool PageAddRun(LPCSTR text, WORD n, const PageAttributes& attributes, int16_t x, int16_t y, WORD width) noexcept;

// Draws a picture slot (not BUFFER).
void PictureDraw(HDC dc, BYTE slot) noexcept;
// Frees the slots' pictures and the local blocks (program end).
void PictureFreeAll() noexcept;

// Invalidates an area of the main window (to be painted over with the page's gray).
void PageInvalidateRect(const RECT& area) noexcept;

// A two-pixel sunken frame around r (outside it).
void PageSunkenFrame(HDC dc, const RECT& r) noexcept;

}  // namespace nxins
