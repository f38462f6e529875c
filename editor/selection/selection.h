// The selection room's public header: the selection model (mask values,
// image to client points, the hit test, the mask primitives), the moving
// outline, the rectangle and ellipse selection tools, the selection
// commands and the undo of every selection change.
#pragma once

#include <cstdint>

#include "editor/document/document.h"
#include "kernel/wintypes.h"
#include "user/user.h"

namespace fotrel {

// ===========================================================================
// The selection model

constexpr BYTE MASK_SELECTED_ABOVE = 126;   // a mask byte above this is selected
constexpr int16_t ERR_NO_SELECTION = -61;   // "There is no selection."

enum SelectionKind : WORD { SELKIND_NONE = 0, SELKIND_RECTANGLE = 1, SELKIND_OTHER = 5 };

// Converts n image points of a view in place to client points of its
// canvas (last to first): zoomed, less the scroll-bar positions, capped at
// 32000 (there is no lower cap). Nothing changes when the view is missing.
int16_t ViewImageToClient(HWND view, POINT* points, int16_t n) noexcept;
// 1 when the image point (x low, y high) lies inside the selection of the
// view's document (its mask byte above 126), else 0.
int16_t SelHitTest(HWND view, DWORD imagePoint) noexcept;

enum CombineMode : int16_t { COMBINE_FILL = 1, COMBINE_ADD = 2, COMBINE_SUBTRACT = 3, COMBINE_COPY = 4,
                             COMBINE_INVERTED_COPY = 8 };
// Fills (x, y, w, h) of dst (mode 1; 0 for mode 3 without a source) or puts
// src (w x h) at (x, y) in dst by mode. The last row result, or a shown ErrorCode.
int16_t CombineMask(int16_t dst, int16_t src, int16_t width, int16_t height, int16_t x, int16_t y,
                    int16_t mode) noexcept;
// A new 8-bit mask of width x height (mode 1: all 255), or an ErrorCode.
int16_t MaskFromRect(int16_t old, int16_t width, int16_t height, int16_t mode) noexcept;
int16_t MaskCreateDiagonal(int16_t old, int16_t width, int16_t height, int16_t mode) noexcept;
int16_t MaskCreateAntiDiagonal(int16_t old, int16_t width, int16_t height, int16_t mode) noexcept;
// The ellipse of a width x height rectangle as a new mask, or an ErrorCode
// (-1 when the span table cannot be made).
int16_t MaskFromEllipse(int16_t old, int16_t width, int16_t height, int16_t mode) noexcept;
// Fills table with the quadrant points {x, y} of the ellipse of a
// (dx + 1) x (dy + 1) rectangle, ended by {-1, -1}; form 1 one entry per
// row, 0 one per step. The table holds dx + dy + 10 entries.
struct SpanPoint { int16_t x, y; };
void EllipseQuadrantSpans(int16_t dx, int16_t dy, SpanPoint* table, int16_t form) noexcept;
int16_t MaskFillEllipse(int16_t mask, int16_t width, int16_t height, int16_t xOffset, int16_t firstRow,
                        BYTE value, const SpanPoint* table) noexcept;

// What a selection command reads of a view's selection.
struct SelInfo {
    int16_t document, image, mask, floating;
    int16_t x, y, width, height;
    int16_t imageWidth, imageHeight;
    int16_t left, right, top, bottom;   // the rectangle clipped to the image; right, bottom exclusive
    int16_t imageType;
    WORD kind;
};
void SelGetInfo(HWND view, SelInfo* info) noexcept;

// ===========================================================================
// The moving outline

// One packed edge run: flags, first column, length (1 for a one-pixel run).
enum OutlineEdge : BYTE { EDGE_LEFT = 1, EDGE_TOP = 2, EDGE_RIGHT = 4, EDGE_BOTTOM = 8, EDGE_ONE_PIXEL = 0x80 };
constexpr WORD OUTLINE_RUN_LIMIT = 40000;   // bytes of runs at most
constexpr int16_t OUTLINE_ROW_LIMIT = 16000;

// The outline of the active document's selection (one program-wide record).
struct SelectionOutline {
    HGLOBAL rowIndex;       // (rows + 1) x {offset, count} + 2 bytes
    HGLOBAL runs;           // packed runs
    WORD capacity, used;
    int16_t rows;
    RECT selRect;           // SelRect: the selection rectangle, inclusive
    RECT outlineRect;       // OutlineRect: the selected pixels' box, inclusive; empty: none
    WORD originX, originY;  // the pattern brush's origin, 0..7
    WORD bandOffset;
    bool restart;
    bool hold;              // OutlineHold: the whole outline is drawn after each repaint
    HBRUSH brush;
};
SelectionOutline& Outline() noexcept;

// A decoded run (for tests and the band builder).
struct OutlineRun { BYTE flags; int16_t x; int16_t length; };
// The stored runs of mask row r (empty without stored runs).
int16_t OutlineRowRuns(int16_t row, OutlineRun* runs, int16_t capacity) noexcept;

// Scans one mask row into edge runs exactly as the outline does: above and
// below may be null (the first and the last row). Calls emit for every run
// (interior ones too, with flags 0); returns the runs' count.
template <typename Emit>
int16_t ScanMaskRow(const BYTE* above, const BYTE* row, const BYTE* below, int16_t width, Emit&& emit) noexcept
{
    int16_t count = 0;
    int16_t t = 0;
    while (t < width) {
        if (row[t] <= MASK_SELECTED_ABOVE) {
            ++t;
            continue;
        }
        const auto vertical = [&](int16_t c) noexcept {
            BYTE f = 0;
            if (!above || above[c] <= MASK_SELECTED_ABOVE) f |= EDGE_TOP;
            if (!below || below[c] <= MASK_SELECTED_ABOVE) f |= EDGE_BOTTOM;
            return f;
        };
        const int16_t start = t;
        const BYTE edges = vertical(t);
        ++t;
        while (t < width && row[t] > MASK_SELECTED_ABOVE && vertical(t) == edges) ++t;
        BYTE flags = edges;
        if (start == 0 || row[start - 1] <= MASK_SELECTED_ABOVE) flags |= EDGE_LEFT;
        if (t == width || row[t] <= MASK_SELECTED_ABOVE) flags |= EDGE_RIGHT;
        emit(flags, start, int16_t(t - start));
        ++count;
    }
    return count;
}

int16_t SelBuildOutline(HWND documentWindow, int16_t trim) noexcept;
// Draws one band (whole 0) or all visible rows of the outline on the canvas.
int16_t SelDrawAnts(HWND canvas, int16_t whole) noexcept;
int16_t SelAntsStart(HWND canvas) noexcept;
int16_t SelAntsStop(HWND canvas) noexcept;
int16_t SelShowOutline(HWND documentWindow, BOOL show) noexcept;
int16_t SelRemove(HWND canvas, BOOL repaint) noexcept;
// Frees the outline blocks (program end).
void OutlineFree() noexcept;
// The idle turn's and timer 2's step: one band of the active view's outline.
// Returns the rows of the outline (for the idle wait), 0 when nothing was drawn.
int16_t SelAntsStep(HWND canvas) noexcept;

// ===========================================================================
// Selection undo

enum SelUndoType : int16_t {
    SEL_UNDO_NEW = 1, SEL_UNDO_NONE = 7, SEL_UNDO_INVERT = 8, SEL_UNDO_BORDER = 9, SEL_UNDO_MOVE_BORDER = 14,
    SEL_UNDO_MOVE_IMAGE = 15, SEL_UNDO_DISCARD_FLOATING = 16, SEL_UNDO_PASTE_AS = 17, SEL_UNDO_PASTE_INSIDE = 18,
    SEL_UNDO_TEXT = 20,
};
enum SelUndoRequest : int16_t { SEL_UNDO_KEPT = 997, SEL_UNDO_CANCELLED = 998, SEL_UNDO_ROLLBACK = 999 };

struct SelUndoState {
    int16_t type;
    int16_t x, y, width, height;
    int16_t mask;
    HGLOBAL pasteControl;
    int16_t floating;
    int16_t patch;
    WORD kind;
    RECT selRect;
    WORD detached;
    int16_t floatingCopy;   // Select Border with undo off: what a Cancel puts back
};
SelUndoState& SelUndo() noexcept;

int16_t SelUndoBegin(HWND view, int16_t type) noexcept;
int16_t SelUndoProc(int16_t request, UndoRecord* record, int16_t, int16_t) noexcept;
int16_t SelDropIfEmpty(HWND view) noexcept;

// ===========================================================================
// Selection commands

int16_t SelectNone() noexcept;
int16_t SelectCommand(HWND frame, WORD id) noexcept;
int16_t SelectInvert(HWND view) noexcept;
int16_t SelectBorder(HWND view, int16_t preview, int16_t width) noexcept;
BOOL DLGPROCBORDER(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
// Select Border's width (1..64), kept for the run.
WORD& BorderWidth() noexcept;

// ===========================================================================
// The rectangle and ellipse selection tools

LRESULT ToolShapeSelectProc(HWND canvas, UINT message, WPARAM wParam, LPARAM clientPoint,
                            DWORD imagePoint) noexcept;
int16_t ToolSelectOptions(WORD message, WORD argument) noexcept;
BOOL DLGPROCSELECTATTR(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

struct SelectAreaSettings { WORD freeHand, width, height; };
// The Select Area settings and draw-from-centre flag of tool 1 or 3.
SelectAreaSettings& SelectArea(int16_t tool) noexcept;
WORD& DrawFromCenter(int16_t tool) noexcept;

enum ToolCursorKind : int16_t { CURSOR_NEW_SELECTION = 1, CURSOR_MOVE_OUTLINE = 14, CURSOR_MOVE_PIXELS = 15,
                                CURSOR_WAND = 21 };
void ToolSetCursor(HWND window, int16_t kind, WORD ignored) noexcept;
void ViewAutoScroll(HWND canvas, POINT client, const RECT& clientRect, WORD directions) noexcept;
enum ShapeKind : int16_t { SHAPE_RECTANGLE = 1, SHAPE_ELLIPSE = 2, SHAPE_POLYGON = 3 };
// Builds and installs the mask of the drag's shape rectangle (shape 1 or 2).
int16_t MakeSelectionFromShape(HWND canvas, int16_t mode, int16_t shape) noexcept;
// Sets the drag's shape rectangle (image points, inclusive, any order).
void ShapeRectSet(POINT corner1, POINT corner2) noexcept;
void DrawRubberRect(HWND canvas, const POINT corners[2], WORD originX, WORD originY) noexcept;
void DrawRubberEllipse(HWND canvas, const POINT corners[2]) noexcept;
// The point kept on a square with the anchor, and the rectangle about the
// anchor within the bounds (minimum x, y, maximum x, y).
POINT ConstrainDragPoint(POINT anchor, POINT point) noexcept;
void ShapeRectFromCenter(POINT anchor, POINT point, const RECT& bounds, bool square, POINT out[2]) noexcept;

// ===========================================================================
// The lasso

LRESULT ToolLassoProc(HWND canvas, UINT message, WPARAM wParam, LPARAM clientPoint, DWORD imagePoint) noexcept;
// 1 added; 0 refused ("Too many points." past 10000 points, or no memory: shown).
int16_t LassoAddPoint(POINT p) noexcept;
// The mask of the recorded closed polygon (width x height of its bounding
// box): edges traced, spans filled. Consumes the points. The mask or an ErrorCode.
int16_t MaskFromPolygon(int16_t old, int16_t width, int16_t height, int16_t mode) noexcept;
bool LassoIsActive() noexcept;
WORD LassoPointCount() noexcept;
// The recorded points' bounding box (minimum x, y .. maximum x, y).
RECT LassoBox() noexcept;
// Frees the points and the pen and forgets the lasso (program end, tests).
void LassoReset() noexcept;

// ===========================================================================
// The move tool and the drag of a selection

LRESULT ToolMoveProc(HWND canvas, UINT message, WPARAM wParam, LPARAM clientPoint, DWORD imagePoint) noexcept;
// Starts a drag of the selection at the image point; MK_SHIFT in the keys moves the pixels.
void MoveBegin(WPARAM keys, DWORD imagePoint, HWND canvas) noexcept;
void MoveTrack(HWND canvas, POINT point) noexcept;
void MoveEnd(HWND canvas, POINT point) noexcept;
// 1 while a selection is being dragged.
bool MoveActive() noexcept;
constexpr int16_t MOVE_LIMIT = 32760;   // a moved selection's right and bottom edges stay within this

// ===========================================================================
// The magic wand

LRESULT ToolWandProc(HWND canvas, UINT message, WPARAM wParam, LPARAM clientPoint, DWORD imagePoint) noexcept;
int16_t ToolWandOptions(WORD message, WORD argument) noexcept;
BOOL DLGPROCMAGICWAND(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
// Selects the area around the seed and installs it as the selection.
int16_t MagicWandApply(HWND canvas, int16_t mode, POINT seed) noexcept;
// A new image-sized mask of the connected area of similar colour (255
// inside), with its bounding box (inclusive), or an ErrorCode (-10 after Esc).
int16_t MagicWandSelect(HWND view, int16_t doc, int16_t old, int16_t mode, int16_t seedY, int16_t seedX,
                        RECT* box, int16_t similarity) noexcept;
// The colour similarity 0..255 (default 64), kept for the run.
WORD& WandSimilarity() noexcept;
constexpr int16_t WAND_STACK_ROW_LIMIT = 32000;   // rows the fill stack may grow to

// ===========================================================================
// What the selection needs of the rooms above it. The shell fills this in
// at start-up; an entry left null does nothing (a dialog then gives 0).
struct SelectionShellPort {
    int16_t (*commitFloating)(HWND view, WORD flags) noexcept;   // the floating merge
    int16_t (*runDialog)(WORD templateId, DLGPROC proc) noexcept;
    void (*progressBegin)(WORD stringId, DWORD total, BOOL abortable) noexcept;
    int16_t (*progressStep)(DWORD position) noexcept;            // 1: Esc
    void (*progressEnd)() noexcept;
    void (*showError)(HWND owner, int16_t code) noexcept;
    void (*showMessage)(HWND owner, WORD stringId, DWORD a, DWORD b) noexcept;
    void (*statusShape)(int16_t left, int16_t top, int16_t right, int16_t bottom) noexcept;
    void (*placeWindow)(HWND window, int16_t where) noexcept;
    HBRUSH (*outlineBrush)() noexcept;   // the outline's 8x8 pattern brush
    int16_t (*lift)(HWND view) noexcept;  // SelLift: the selection becomes floating and detached
    int16_t (*stateChanged)() noexcept;   // the menus follow a new selection
    void (*setLassoActive)(bool active) noexcept;   // the shell holds new windows back meanwhile
};
SelectionShellPort& SelectionPort() noexcept;

// The merge flags the selection passes through the port.
constexpr WORD SEL_COMMIT_FREE_FLOATING = 1, SEL_COMMIT_RELIFT = 4, SEL_COMMIT_NO_REPAINT = 0x8000;

}  // namespace fotrel
