// The move tool and the drag of a selection from any selection tool: the
// border alone moves over the image, or (Shift, or a press inside the
// selection with another selection tool) the selected pixels are lifted
// and move with it; a ghost of the outline (a monochrome bitmap of its edge
// pixels, inverted onto the screen) or, for rectangles and large masks, a
// rubber rectangle follows the pointer meanwhile.
#include <algorithm>
#include <vector>

#include "editor/display/display.h"
#include "editor/tools/tools.h"
#include "selection.h"
#include "windows.h"

namespace fotrel {

namespace {

// Turns mouse messages into a drag: a press inside the selection starts it, each move redraws the
// frame, and the release shifts the document's selection position and the cached outline together.
// One state per thread carries the drag between these calls. The frame is drawn by inversion, so
// drawing it again with the same shape, dash origin and scroll position erases it; anything that
// changes one of these has to erase first. Until the button is released only the screen changes,
// and undo, lifting of pixels and the new position all come at the end.
struct MoveState {
    // moving lasts from MoveBegin to MoveEnd. pixels is fixed by Shift at the press, so changing
    // the key during the drag has no effect. moved is set by the first mouse move, and without it
    // MoveEnd leaves the document unchanged.
    bool moving, pixels, moved, enlarged;
    WORD startKind;
    // anchor is the clamped press point, from which the final offset is measured; last is the
    // point of the latest redraw, from which each step is measured.
    POINT anchor, last;
    RECT bounds;     // minimum x, y .. maximum x, y of the pointer
    POINT shape[2];  // the dragged rectangle
    RECT client;
    // Bit 1 is set when the view has a horizontal scroll bar and bit 2 when it has a vertical one;
    // 0 turns automatic scrolling off.
    WORD directions;
    // These split MoveTrack into its erasing and its drawing half, so that AutoScroll can scroll
    // between the two.
    bool eraseOnly, skipErase;
    bool shift;
    HBITMAP ghost;
    HDC ghostDC;
    // The object the memory DC held at first; it goes back in before the DC and the bitmap are
    // deleted.
    HGDIOBJ ghostOld;
};

// Masks above this many bytes are dragged as a rubber rectangle.
constexpr long GHOST_MASK_LIMIT = 8L * 65536;
thread_local MoveState move{};

// Gives null instead of a handle whose window has since been destroyed.
HWND ActiveView() noexcept
{
    const HWND v = ViewShellState().activeView;
    return v && IsWindow(v) ? v : HWND{};
}

// Prefers the canvas's own parent and falls back to the active view when that parent shows no
// document.
HWND ViewOf(HWND canvas) noexcept
{
    const HWND parent = GetParent(canvas);
    return parent && ViewGetDoc(parent) > 0 ? parent : ActiveView();
}

bool DragActive() noexcept
{
    return DisplayShellState().toolDragActive;
}

void SetDrag(bool active) noexcept
{
    if (DisplayPort().setToolDrag) DisplayPort().setToolDrag(active);
}

// The casts keep the sign: a word of 0xFFFF becomes -1, so points left of or above the origin stay
// negative until Clamp sees them.
POINT Unpack(DWORD p) noexcept
{
    return POINT{int16_t(LOWORD(p)), int16_t(HIWORD(p))};
}

POINT Clamp(POINT p) noexcept
{
    // The inner max keeps the upper limit from falling below the lower one, a case for which
    // std::clamp is undefined.
    p.x = std::clamp<long>(p.x, move.bounds.left, std::max<long>(move.bounds.left, move.bounds.right));
    p.y = std::clamp<long>(p.y, move.bounds.top, std::max<long>(move.bounds.top, move.bounds.bottom));
    return p;
}

// Inverts the screen under the ghost's black pixels: drawn twice, the
// screen is as it was.
void DrawMoveGhost(HWND canvas) noexcept
{
    POINT p[2] = {move.shape[0], {int16_t(move.shape[1].x + 1), int16_t(move.shape[1].y + 1)}};
    ViewImageToClient(ViewOf(canvas), p, 2);
    BITMAP info{};
    // The size comes from the bitmap itself, so the erasing blit covers the same pixels as the
    // drawing one, whatever rounding the zoom brings.
    GetObject(move.ghost, sizeof info, &info);
    const HDC dc = GetDC(canvas);
    BitBlt(dc, int16_t(p[0].x), int16_t(p[0].y), int16_t(info.bmWidth), int16_t(info.bmHeight), move.ghostDC,
           0, 0, 0x00990066);
    ReleaseDC(canvas, dc);
}

// Also serves to erase, so ghost, shape and dash origin must be unchanged since the frame was last
// drawn.
void DrawFrame(HWND canvas) noexcept
{
    if (move.ghost)
        DrawMoveGhost(canvas);
    else
        DrawRubberRect(canvas, move.shape, Outline().originX, Outline().originY);
}

void GhostEnd() noexcept
{
    if (move.ghostDC) {
        // GDI won't delete a bitmap that is still selected into a DC, so the old object is put
        // back first. Clearing the handles afterwards makes a second call harmless and sends
        // DrawFrame to the rubber rectangle.
        SelectObject(move.ghostDC, move.ghostOld);
        DeleteDC(move.ghostDC);
    }
    if (move.ghost) DeleteObject(move.ghost);
    move.ghost = HBITMAP{};
    move.ghostDC = HDC{};
    move.ghostOld = HGDIOBJ{};
}

// The ghost of the outline: the selection's edge pixels (those the outline
// runs mark), black on white, at the view's zoom. Nothing for a plain
// rectangle, a large mask, or without memory (the rubber rectangle then).
void MoveGhostBegin(HWND view, HWND canvas, const DocRecord& d) noexcept
{
    GhostEnd();
    if (move.startKind == SELKIND_RECTANGLE || d.mask <= 0) return;
    // When the outline's row count differs from the selection's height, its runs don't describe
    // this mask and can't be used to draw it.
    if (long(d.selWidth) * d.selHeight > GHOST_MASK_LIMIT || Outline().rows != d.selHeight) return;
    const RECT s = Outline().selRect;
    // selRect includes its last row and column, so 1 is added to reach the far edge before
    // converting to screen size.
    POINT p[2] = {{s.left, s.top}, {int16_t(s.right + 1), int16_t(s.bottom + 1)}};
    ViewImageToClient(view, p, 2);
    const long w = long(p[1].x) - p[0].x, h = long(p[1].y) - p[0].y;
    RECT client{};
    GetClientRect(canvas, &client);
    // Caps the bitmap at four times the client area plus 64 pixels each way; a client width of 800
    // allows 3264. Beyond that the rubber rectangle is used.
    if (w < 1 || h < 1 || w > 4L * client.right + 64 || h > 4L * client.bottom + 64) return;
    const HDC screen = GetDC(HWND{});
    move.ghostDC = CreateCompatibleDC(screen);
    ReleaseDC(HWND{}, screen);
    if (!move.ghostDC) return;
    move.ghost = CreateBitmap(int16_t(w), int16_t(h), 1, 1, nullptr);
    if (!move.ghost) {
        GhostEnd();
        return;
    }
    move.ghostOld = SelectObject(move.ghostDC, move.ghost);
    PatBlt(move.ghostDC, 0, 0, int16_t(w), int16_t(h), WHITENESS);
    const long zoom = std::max<long>(1, ViewGetInfo(view, VI_ZOOM_FACTOR));
    const bool reduce = ViewGetInfo(view, VI_ZOOM_MODE) == ZOOM_REDUCE;
    const auto cell = [&](long x, long y, long n) noexcept {
        // Image pixels x .. x + n - 1 of row y, relative to the selection.
        long x0 = x, x1 = x + n, y0 = y, y1 = y + 1;
        if (reduce) {
            // x0 is divided first because the new x1 depends on it. At least one pixel always
            // remains: at a reduction of 4, x = 5 and n = 2 give x0 = 1 and x1 = max(2, 7 / 4) =
            // 2.
            x0 /= zoom, x1 = std::max(x0 + 1, x1 / zoom), y0 /= zoom, y1 = y0 + 1;
        } else {
            x0 *= zoom, x1 *= zoom, y0 *= zoom, y1 *= zoom;
        }
        PatBlt(move.ghostDC, int16_t(x0), int16_t(y0), int16_t(x1 - x0), int16_t(y1 - y0), BLACKNESS);
    };
    std::vector<OutlineRun> runs(size_t(d.selWidth) + 2);
    // Runs count from the mask's corner at selX, selY, but the bitmap starts at selRect. With selX
    // = 10 and selRect.left = 12 the shift is -2, so a run at 2 lands in bitmap column 0.
    const long shiftX = long(d.selX) - s.left, shiftY = long(d.selY) - s.top;
    for (int16_t r = 0; r < d.selHeight; ++r) {
        const int16_t n = OutlineRowRuns(r, runs.data(), int16_t(runs.size()));
        for (int16_t i = 0; i < n; ++i) {
            const OutlineRun& run = runs[size_t(i)];
            const long x = run.x + shiftX, y = r + shiftY;
            // A run on a top or bottom edge is border along its whole length. Other runs are
            // interior apart from their ends, so only the end pixels flagged as left or right edge
            // are drawn.
            if (run.flags & (EDGE_TOP | EDGE_BOTTOM)) {
                cell(x, y, run.length);
                continue;
            }
            if (run.flags & EDGE_LEFT) cell(x, y, 1);
            if (run.flags & EDGE_RIGHT) cell(x + run.length - 1, y, 1);
        }
    }
}

void ShowShape() noexcept
{
    if (SelectionPort().statusShape)
        SelectionPort().statusShape(int16_t(move.shape[0].x), int16_t(move.shape[0].y),
                                    int16_t(move.shape[1].x), int16_t(move.shape[1].y));
}

void ShowError(HWND view, int16_t code) noexcept
{
    if (SelectionPort().showError) SelectionPort().showError(view, code);
}

// Reads the outline's current rectangle, so MoveEnd gets the old area before it offsets the
// outline and the new area afterwards. The extra pixel on each side takes in the border.
RECT AreaOf(WORD kind) noexcept
{
    RECT r = kind == SELKIND_RECTANGLE ? Outline().outlineRect : Outline().selRect;
    InflateRect(&r, 1, 1);
    return r;
}

// Repaints an image rectangle (inclusive) in every view of the document;
// now, or once the selection has moved on.
void RepaintEverywhere(HWND view, RECT r, BOOL now) noexcept
{
    const RECT image{r.left, r.top, int16_t(r.right + 1), int16_t(r.bottom + 1)};
    DocInvalidateViews(view, TRUE, FALSE, &image, now);
}

void InvalidateOnCanvas(HWND view, HWND canvas, RECT r) noexcept
{
    POINT p[2] = {{r.left, r.top}, {int16_t(r.right + 1), int16_t(r.bottom + 1)}};
    ViewImageToClient(view, p, 2);
    // One more screen pixel on each side covers rounding in the zoom conversion.
    const RECT c{int16_t(p[0].x - 1), int16_t(p[0].y - 1), int16_t(p[1].x + 1), int16_t(p[1].y + 1)};
    InvalidateRect(canvas, &c, FALSE);
}

// Scrolls for as long as the pointer stays outside the client area. It stops when the pointer
// returns, a mouse message is waiting, or the scroll position no longer changes; the guard bounds
// the loop in any case.
void AutoScroll(HWND canvas, POINT client) noexcept
{
    const HWND view = ViewOf(canvas);
    for (int guard = 0; guard < 1000; ++guard) {
        if (PtInRect(&move.client, client)) return;
        const long sx = GetScrollPos(view, SB_HORZ), sy = GetScrollPos(view, SB_VERT);
        // The frame must go before the scroll, because scrolling carries its pixels along and a
        // later inversion would miss them.
        move.eraseOnly = true;
        MoveTrack(canvas, Clamp(Unpack(ViewClientToImage(view, MAKELONG(WORD(client.x), WORD(client.y))))));
        move.eraseOnly = false;
        ViewAutoScroll(canvas, client, move.client, move.directions);
        move.skipErase = true;
        // After the scroll the same client point lies over a different image point, so it is
        // converted again and the frame moves on with the image.
        MoveTrack(canvas, Clamp(Unpack(ViewClientToImage(view, MAKELONG(WORD(client.x), WORD(client.y))))));
        move.skipErase = false;
        ShowShape();
        MSG msg{};
        // The message stays in the queue, and returning lets the normal loop deliver it, so a
        // button release can end the drag.
        if (PeekMessage(&msg, HWND{}, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE)) return;
        if (GetScrollPos(view, SB_HORZ) == sx && GetScrollPos(view, SB_VERT) == sy) return;
        POINT screen{};
        GetCursorPos(&screen);
        ScreenToClient(canvas, &screen);
        client = screen;
    }
}

}  // namespace

bool MoveActive() noexcept
{
    return move.moving;
}

void MoveBegin(WPARAM keys, DWORD imagePoint, HWND canvas) noexcept
{
    const HWND view = ViewOf(canvas);
    const int16_t doc = ViewGetDoc(view);
    move.startKind = WORD(ViewGetInfo(view, VI_SELECTION_KIND));
    if (move.startKind == 0) return;
    move.moving = true;
    DocRecord d{};
    {
        DocScope rec(doc);
        if (!rec) {
            move.moving = false;
            return;
        }
        // A copy serves the rest of the setup, so the record isn't held while the windows are
        // painted.
        d = *rec.Get();
    }
    const long w = ViewGetInfo(view, VI_WIDTH), h = ViewGetInfo(view, VI_HEIGHT);
    POINT p = Unpack(imagePoint);
    // The selection's right and bottom edges never pass the limit.
    const long maxX = std::min<long>(w - 1, long(p.x) - d.selX - d.selWidth + MOVE_LIMIT);
    const long maxY = std::min<long>(h - 1, long(p.y) - d.selY - d.selHeight + MOVE_LIMIT);
    move.bounds = RECT{0, 0, int16_t(maxX), int16_t(maxY)};
    // Clamp reads move.bounds, so it can only be called once they are set.
    p = Clamp(p);
    move.pixels = (keys & MK_SHIFT) != 0;
    const RECT r = move.startKind == SELKIND_RECTANGLE ? Outline().outlineRect : Outline().selRect;
    move.shape[0] = POINT{r.left, r.top};
    move.shape[1] = POINT{r.right, r.bottom};
    move.enlarged = ViewGetInfo(view, VI_ZOOM_MODE) != ZOOM_REDUCE && ViewGetInfo(view, VI_ZOOM_FACTOR) > 1;
    MoveGhostBegin(view, canvas, d);
    SetDrag(true);
    SetCapture(canvas);
    move.moved = false;
    Outline().hold = true;
    if (ViewPort().setBandedPaint) ViewPort().setBandedPaint(false);
    // Pending paints are finished before the first frame appears; one arriving later would paint
    // over part of it, and the next inversion would leave marks instead of erasing.
    UpdateWindow(canvas);
    DrawFrame(canvas);
    move.anchor = move.last = p;
    ToolSetCursor(canvas, move.pixels ? CURSOR_MOVE_PIXELS : CURSOR_MOVE_OUTLINE, 0);
    GetClientRect(canvas, &move.client);
    // In full screen, presumably no pixel lies beyond the client area, so its outermost pixels
    // count as outside and can start scrolling.
    if (DisplayShellState().fullScreenActive) InflateRect(&move.client, -1, -1);
    move.directions = WORD((ViewGetInfo(view, VI_HSCROLL) ? 1 : 0) | (ViewGetInfo(view, VI_VSCROLL) ? 2 : 0));
    move.eraseOnly = move.skipErase = false;
}

// Erases the frame at its old place, shifts the shape by the distance from the last point and
// draws it again. An erase-only call leaves shape and last untouched, so the drawing call that
// follows still measures the full step.
void MoveTrack(HWND canvas, POINT point) noexcept
{
    if (!move.skipErase) DrawFrame(canvas);
    if (move.eraseOnly) return;
    const long dx = long(point.x) - move.last.x, dy = long(point.y) - move.last.y;
    for (POINT& c : move.shape) c = POINT{int16_t(c.x + dx), int16_t(c.y + dy)};
    // Moves the dash pattern on by one, 7 wrapping to 0. This has to happen between erasing and
    // drawing, as the erase needs the old origin.
    Outline().originX = WORD((Outline().originX + 1) % 8);
    Outline().originY = WORD((Outline().originY + 1) % 8);
    DrawFrame(canvas);
    move.last = point;
}

void MoveEnd(HWND canvas, POINT point) noexcept
{
    const HWND view = ViewOf(canvas);
    const int16_t doc = ViewGetDoc(view);
    Outline().hold = false;
    move.moving = false;
    // Erases the last frame, which still needs the ghost; only then may GhostEnd release it.
    DrawFrame(canvas);
    GhostEnd();
    const long dx = long(point.x) - move.anchor.x, dy = long(point.y) - move.anchor.y;
    if (!move.moved) return;
    DocRecord d{};
    {
        DocScope rec(doc);
        if (!rec) return;
        d = *rec.Get();
    }
    if (move.pixels && d.floating > 0 && d.floatingDetached == 0 && SelectionPort().commitFloating)
        SelectionPort().commitFloating(view, SEL_COMMIT_NO_REPAINT | SEL_COMMIT_RELIFT);
    // The undo step begins before anything is changed, so if it can't, the move is dropped with
    // the selection where it was.
    if (Undo().state != UNDO_OFF && !DisplayShellState().stitchMode &&
        !SelUndoBegin(view, move.pixels ? SEL_UNDO_MOVE_IMAGE : SEL_UNDO_MOVE_BORDER))
        return;
    if (move.pixels) {
        // Without a lift handler the move fails like a failed lift: the undo step is rolled back,
        // the error shown and the position kept.
        const int16_t lifted =
            SelectionPort().lift ? SelectionPort().lift(view) : int16_t(ERR_INVALID_PARAMETER);
        if (lifted < 0) {
            if (Undo().state != UNDO_OFF) SelUndoProc(SEL_UNDO_ROLLBACK, &Undo(), 0, 0);
            ShowError(view, lifted);
            return;
        }
    } else if (SelectionPort().commitFloating) {
        SelectionPort().commitFloating(view, SEL_COMMIT_FREE_FLOATING);
    }
    // A drag that ends where it began has lifted or committed pixels by now, but there is no
    // position to change.
    if (dx == 0 && dy == 0) return;
    move.shape[0] = move.shape[1] = POINT{};
    const RECT old = AreaOf(move.startKind);
    if (move.pixels)
        RepaintEverywhere(view, old, FALSE);
    else
        InvalidateOnCanvas(view, canvas,
                           RECT{int16_t(old.left - 1), int16_t(old.top - 1), int16_t(old.right + 1),
                                int16_t(old.bottom + 1)});
    {
        DocScope rec(doc);
        if (!rec) return;
        // Written through the live record, since d is only a copy. The outline rectangles below
        // take the same offset and must stay in step with it.
        rec->selX = int16_t(rec->selX + dx);
        rec->selY = int16_t(rec->selY + dy);
    }
    OffsetRect(&Outline().outlineRect, int16_t(dx), int16_t(dy));
    OffsetRect(&Outline().selRect, int16_t(dx), int16_t(dy));
    if (move.pixels) RepaintEverywhere(view, AreaOf(move.startKind), TRUE);
}

// Answers the tool's messages, returning 1 except for arrow keys, whose result comes from
// ToolShapeSelectProc.
LRESULT ToolMoveProc(HWND canvas, UINT message, WPARAM wParam, LPARAM clientPoint, DWORD imagePoint) noexcept
{
    const HWND view = ViewOf(canvas);
    switch (message) {
        case WM_KEYDOWN:
        case WM_KEYUP:
            if (wParam == VK_LEFT || wParam == VK_RIGHT || wParam == VK_UP || wParam == VK_DOWN)
                return ToolShapeSelectProc(canvas, message, wParam, clientPoint, imagePoint);
            return 1;
        case WM_MOUSEMOVE: {
            // Both flags are needed, as another tool's drag can be active while this one isn't
            // moving anything.
            if (move.moving && DragActive()) {
                move.moved = true;
                const POINT client{int16_t(LOWORD(clientPoint)), int16_t(HIWORD(clientPoint))};
                // Without scroll bars there is nothing to scroll, so the frame follows the clamped
                // pointer even outside the client area.
                if (!move.directions || PtInRect(&move.client, client)) {
                    MoveTrack(canvas, Clamp(Unpack(imagePoint)));
                    ShowShape();
                } else {
                    AutoScroll(canvas, client);
                }
                return 1;
            }
            move.shift = (wParam & MK_SHIFT) != 0;
            if (SelHitTest(view, imagePoint))
                ToolSetCursor(canvas, move.shift ? CURSOR_MOVE_PIXELS : CURSOR_MOVE_OUTLINE, 0);
            else
                ToolSetCursor(canvas, CURSOR_NEW_SELECTION, 0);
            return 1;
        }
        case WM_LBUTTONDOWN:
            if (!DragActive() && SelHitTest(view, imagePoint)) {
                if (ViewPort().setBandedPaint) ViewPort().setBandedPaint(false);
                UpdateWindow(canvas);
                MoveBegin(wParam, imagePoint, canvas);
            }
            return 1;
        case WM_LBUTTONUP:
            if (move.moving && DragActive()) {
                SetDrag(false);
                ReleaseCapture();
                // The release point is clamped like the tracked ones, so the final offset keeps to
                // the same limits as the frame.
                MoveEnd(canvas, Clamp(Unpack(imagePoint)));
            }
            return 1;
        case WM_RBUTTONDOWN:
            if (!DragActive()) SelectNone();
            return 1;
        default:
            return 1;
    }
}

}  // namespace fotrel
