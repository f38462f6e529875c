// The move tool and the drag of a selection from any selection tool: the
// border alone moves over the image, or (Shift, or a press inside the
// selection with another selection tool) the selected pixels are lifted
// and move with it; a rubber rectangle follows the pointer meanwhile.
#include <algorithm>

#include "editor/display/display.h"
#include "editor/tools/tools.h"
#include "selection.h"
#include "windows.h"

namespace fotrel {

namespace {

struct MoveState {
    bool moving, pixels, moved, enlarged;
    WORD startKind;
    POINT anchor, last;
    RECT bounds;     // minimum x, y .. maximum x, y of the pointer
    POINT shape[2];  // the dragged rectangle
    RECT client;
    WORD directions;
    bool eraseOnly, skipErase;
    bool shift;
};
thread_local MoveState move{};

HWND ActiveView() noexcept
{
    const HWND v = ViewShellState().activeView;
    return v && IsWindow(v) ? v : HWND{};
}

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

POINT Unpack(DWORD p) noexcept
{
    return POINT{int16_t(LOWORD(p)), int16_t(HIWORD(p))};
}

POINT Clamp(POINT p) noexcept
{
    p.x = std::clamp<long>(p.x, move.bounds.left, std::max<long>(move.bounds.left, move.bounds.right));
    p.y = std::clamp<long>(p.y, move.bounds.top, std::max<long>(move.bounds.top, move.bounds.bottom));
    return p;
}

void DrawFrame(HWND canvas) noexcept
{
    DrawRubberRect(canvas, move.shape, Outline().originX, Outline().originY);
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
    const RECT c{int16_t(p[0].x - 1), int16_t(p[0].y - 1), int16_t(p[1].x + 1), int16_t(p[1].y + 1)};
    InvalidateRect(canvas, &c, FALSE);
}

void AutoScroll(HWND canvas, POINT client) noexcept
{
    const HWND view = ViewOf(canvas);
    for (int guard = 0; guard < 1000; ++guard) {
        if (PtInRect(&move.client, client)) return;
        const long sx = GetScrollPos(view, SB_HORZ), sy = GetScrollPos(view, SB_VERT);
        move.eraseOnly = true;
        MoveTrack(canvas, Clamp(Unpack(ViewClientToImage(view, MAKELONG(WORD(client.x), WORD(client.y))))));
        move.eraseOnly = false;
        ViewAutoScroll(canvas, client, move.client, move.directions);
        move.skipErase = true;
        MoveTrack(canvas, Clamp(Unpack(ViewClientToImage(view, MAKELONG(WORD(client.x), WORD(client.y))))));
        move.skipErase = false;
        ShowShape();
        MSG msg{};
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
        d = *rec.Get();
    }
    const long w = ViewGetInfo(view, VI_WIDTH), h = ViewGetInfo(view, VI_HEIGHT);
    POINT p = Unpack(imagePoint);
    // The selection's right and bottom edges never pass the limit.
    const long maxX = std::min<long>(w - 1, long(p.x) - d.selX - d.selWidth + MOVE_LIMIT);
    const long maxY = std::min<long>(h - 1, long(p.y) - d.selY - d.selHeight + MOVE_LIMIT);
    move.bounds = RECT{0, 0, int16_t(maxX), int16_t(maxY)};
    p = Clamp(p);
    move.pixels = (keys & MK_SHIFT) != 0;
    const RECT r = move.startKind == SELKIND_RECTANGLE ? Outline().outlineRect : Outline().selRect;
    move.shape[0] = POINT{r.left, r.top};
    move.shape[1] = POINT{r.right, r.bottom};
    move.enlarged = ViewGetInfo(view, VI_ZOOM_MODE) != ZOOM_REDUCE && ViewGetInfo(view, VI_ZOOM_FACTOR) > 1;
    SetDrag(true);
    SetCapture(canvas);
    move.moved = false;
    Outline().hold = true;
    if (ViewPort().setBandedPaint) ViewPort().setBandedPaint(false);
    UpdateWindow(canvas);
    DrawFrame(canvas);
    move.anchor = move.last = p;
    ToolSetCursor(canvas, move.pixels ? CURSOR_MOVE_PIXELS : CURSOR_MOVE_OUTLINE, 0);
    GetClientRect(canvas, &move.client);
    if (DisplayShellState().fullScreenActive) InflateRect(&move.client, -1, -1);
    move.directions = WORD((ViewGetInfo(view, VI_HSCROLL) ? 1 : 0) | (ViewGetInfo(view, VI_VSCROLL) ? 2 : 0));
    move.eraseOnly = move.skipErase = false;
}

void MoveTrack(HWND canvas, POINT point) noexcept
{
    if (!move.skipErase) DrawFrame(canvas);
    if (move.eraseOnly) return;
    const long dx = long(point.x) - move.last.x, dy = long(point.y) - move.last.y;
    for (POINT& c : move.shape) c = POINT{int16_t(c.x + dx), int16_t(c.y + dy)};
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
    DrawFrame(canvas);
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
    if (Undo().state != UNDO_OFF && !DisplayShellState().stitchMode &&
        !SelUndoBegin(view, move.pixels ? SEL_UNDO_MOVE_IMAGE : SEL_UNDO_MOVE_BORDER))
        return;
    if (move.pixels) {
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
        rec->selX = int16_t(rec->selX + dx);
        rec->selY = int16_t(rec->selY + dy);
    }
    OffsetRect(&Outline().outlineRect, int16_t(dx), int16_t(dy));
    OffsetRect(&Outline().selRect, int16_t(dx), int16_t(dy));
    if (move.pixels) RepaintEverywhere(view, AreaOf(move.startKind), TRUE);
}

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
            if (move.moving && DragActive()) {
                move.moved = true;
                const POINT client{int16_t(LOWORD(clientPoint)), int16_t(HIWORD(clientPoint))};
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
