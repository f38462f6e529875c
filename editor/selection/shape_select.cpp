// The rectangle and ellipse selection tools: the drag with its rubber
// shape, fixed sizes, drawing from the centre, squares with Shift, arrow
// keys, scrolling past the window's edge, the mask the shape becomes, and
// the Select Area dialog.
#include <algorithm>
#include <cstdlib>

#include "editor/display/display.h"
#include "editor/tools/tools.h"
#include "selection.h"
#include "windows.h"

namespace fotrel {

namespace {

constexpr int16_t ID_CENTER = 51, ID_FREE = 31, ID_FIXED = 32, ID_WIDTH = 71, ID_HEIGHT = 72;
constexpr int16_t ID_LABEL_FIRST = 121, ID_LABEL_LAST = 124;
constexpr WORD IDS_ILLEGAL_NUMBER = 2003;
constexpr int16_t TIMER_NONE = 0;

// One drag's state, handed from step to step: BeginDrag fills it on the button press, TrackTo
// moves the corners with each mouse move, EndDrag settles them on release, and
// MakeSelectionFromShape turns them into a mask. Both corners are image pixels that belong to the
// shape, so corners 10 and 19 span 10 pixels.
struct DragState {
    SelectAreaSettings settings;
    int16_t tool;
    POINT anchor;
    POINT corner[2];
    POINT last;
    RECT bounds;           // minimum x, y .. maximum x, y of the pointer
    // square and center are read once at the press, so pressing or letting go of Shift later in
    // the drag changes nothing. enlarged records the zoom mode at the press for EndDrag's
    // one-pixel test.
    bool square, moved, center, enlarged;
    WORD directions;
    RECT client;
    // Switches for TrackTo that split its erase and redraw into two calls, so that AutoScroll can
    // scroll between them.
    bool eraseOnly, skipErase;
    WORD arrowStep;
    bool arrowDown;
};
thread_local DragState drag{};
// Index 0 serves the rectangle and every other tool, index 1 the ellipse; centers below uses the
// same order.
thread_local SelectAreaSettings areas[2] = {{1, 50, 50}, {1, 50, 25}};
thread_local WORD centers[2] = {0, 0};
// The dialog edits this copy, and ToolSelectOptions stores it only after OK. The draw-from-centre
// flag is different: the dialog changes it in place, so centerAtOpen keeps the value that Cancel
// puts back.
thread_local SelectAreaSettings working{};
thread_local int16_t dialogTool = TOOL_RECT_SELECT;
thread_local WORD centerAtOpen = 0;

// The stored handle may outlive its window, so IsWindow checks it and a dead one comes back as
// null.
HWND ActiveView() noexcept
{
    const HWND v = ViewShellState().activeView;
    return v && IsWindow(v) ? v : HWND{};
}

// The canvas's parent counts as its view only if it holds a document; otherwise the active view
// stands in, which can be null.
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

// Holds a pointer position within drag.bounds. The inner std::max covers an upper bound below the
// lower one, such as 0 .. -1 for a width of 0, for which std::clamp has no defined result.
POINT Clamp(POINT p) noexcept
{
    p.x = std::clamp<long>(p.x, drag.bounds.left, std::max<long>(drag.bounds.left, drag.bounds.right));
    p.y = std::clamp<long>(p.y, drag.bounds.top, std::max<long>(drag.bounds.top, drag.bounds.bottom));
    return p;
}

// The int16_t casts keep the sign, so a pointer left of or above the image comes out as a small
// negative number and not as one near 65535; Clamp depends on that.
POINT Unpack(DWORD point) noexcept
{
    return POINT{int16_t(LOWORD(point)), int16_t(HIWORD(point))};
}

HBRUSH OutlineBrush() noexcept
{
    if (SelectionPort().outlineBrush) {
        if (const HBRUSH b = SelectionPort().outlineBrush()) return b;
    }
    return HBRUSH(GetStockObject(GRAY_BRUSH));
}

// Both shapes are drawn by inverting pixels, so a second call with the same corners and brush
// origin removes the first. Callers must therefore erase before they change drag.corner or the
// origin.
void DrawShape(HWND canvas) noexcept
{
    if (drag.tool == TOOL_ELLIPSE_SELECT) DrawRubberEllipse(canvas, drag.corner);
    else DrawRubberRect(canvas, drag.corner, Outline().originX, Outline().originY);
}

void ShowShape() noexcept
{
    if (!SelectionPort().statusShape) return;
    const long l = std::min(drag.corner[0].x, drag.corner[1].x), r = std::max(drag.corner[0].x, drag.corner[1].x);
    const long t = std::min(drag.corner[0].y, drag.corner[1].y), b = std::max(drag.corner[0].y, drag.corner[1].y);
    SelectionPort().statusShape(int16_t(l), int16_t(t), int16_t(r), int16_t(b));
}

// The free-hand corner 2 for the pointer point.
void PlaceCorner(POINT point) noexcept
{
    if (drag.square) point = ConstrainDragPoint(drag.anchor, point);
    if (drag.center) ShapeRectFromCenter(drag.anchor, point, drag.bounds, drag.square, drag.corner);
    else drag.corner[1] = point;
}

// One step of the drag: erase the old shape, move the corners, draw the new one. With eraseOnly
// the corners and drag.last stay as they are, so the next full call still sees the whole distance
// moved.
void TrackTo(HWND canvas, POINT point) noexcept
{
    point = Clamp(point);
    if (!drag.skipErase) DrawShape(canvas);
    if (!drag.eraseOnly) {
        if (drag.settings.freeHand) {
            PlaceCorner(point);
        } else {
            // A fixed size moves as a whole by the pointer's step since the last call. The
            // narrowed bounds from BeginDrag keep both corners inside the image, so no check is
            // needed here.
            const long dx = long(point.x) - drag.last.x, dy = long(point.y) - drag.last.y;
            for (POINT& c : drag.corner) c = POINT{int16_t(c.x + dx), int16_t(c.y + dy)};
            drag.last = point;
        }
        if (drag.tool != TOOL_ELLIPSE_SELECT) {
            // The brush pattern shifts by one pixel per step, wrapping after 7. This has to come
            // after the erase above, which needs the old origin to cancel the old outline.
            Outline().originX = WORD((Outline().originX + 1) % 8);
            Outline().originY = WORD((Outline().originY + 1) % 8);
        }
        DrawShape(canvas);
    }
    drag.moved = true;
    ShowShape();
}

void RefreshCursor(HWND canvas) noexcept
{
    POINT screen{};
    GetCursorPos(&screen);
    ScreenToClient(canvas, &screen);
    const DWORD image = ViewClientToImage(ViewOf(canvas), MAKELONG(WORD(screen.x), WORD(screen.y)));
    ToolSetCursor(canvas, SelHitTest(ViewOf(canvas), image) ? CURSOR_MOVE_PIXELS : CURSOR_NEW_SELECTION, 0);
}

// Starts a new shape at the pressed point. Undo is opened first, so that a refusal returns before
// the mouse is captured or the old selection is touched.
void BeginDrag(HWND canvas, WPARAM keys, POINT point) noexcept
{
    const HWND view = ViewOf(canvas);
    if (Undo().state != UNDO_OFF && !SelUndoBegin(view, SEL_UNDO_NEW)) return;
    SetDrag(true);
    SetCapture(canvas);
    const int16_t width = ViewGetInfo(view, VI_WIDTH), height = ViewGetInfo(view, VI_HEIGHT);
    // The bounds must be set before Clamp, which reads them. For a free-hand shape they are the
    // image itself.
    drag.bounds = RECT{0, 0, int16_t(width - 1), int16_t(height - 1)};
    point = Clamp(point);
    if (SelectionPort().commitFloating)
        SelectionPort().commitFloating(view, SEL_COMMIT_FREE_FLOATING | SEL_COMMIT_NO_REPAINT);
    ToolSetCursor(canvas, CURSOR_NEW_SELECTION, 0);
    if (ViewGetInfo(view, VI_SELECTION_KIND) != 0) SelRemove(canvas, TRUE);
    drag.tool = ToolGetCurrent() == TOOL_ELLIPSE_SELECT ? TOOL_ELLIPSE_SELECT : TOOL_RECT_SELECT;
    // A copy, so the drag keeps the settings it started with.
    drag.settings = SelectArea(drag.tool);
    drag.center = DrawFromCenter(drag.tool) != 0;
    drag.square = (keys & MK_SHIFT) != 0;
    drag.anchor = point;
    if (drag.settings.freeHand) {
        drag.corner[0] = drag.corner[1] = point;
    } else {
        const long w = std::max<long>(1, drag.settings.width), h = std::max<long>(1, drag.settings.height);
        long x0 = point.x, y0 = point.y;
        if (drag.center) {
            x0 = std::max<long>(0, point.x - w / 2);
            y0 = std::max<long>(0, point.y - h / 2);
        }
        long x1 = x0 + w - 1, y1 = y0 + h - 1;
        // A fixed shape that would pass the right edge is pushed back, and cut if it is wider than
        // the image. With image width 100, shape width 50 and a press at 80, x1 is 129, d is 30,
        // and the shape covers 50 .. 99.
        if (x1 > width - 1) {
            const long d = x1 - (width - 1);
            x0 = std::max<long>(0, x0 - d);
            x1 = width - 1;
        }
        if (y1 > height - 1) {
            const long d = y1 - (height - 1);
            y0 = std::max<long>(0, y0 - d);
            y1 = height - 1;
        }
        drag.corner[0] = POINT{int16_t(x0), int16_t(y0)};
        drag.corner[1] = POINT{int16_t(x1), int16_t(y1)};
        const RECT old = drag.bounds;
        // From here on the bounds limit the pointer so that the shape stays in the image, whatever
        // part of it the pointer holds. In the example above, x may run from 80 - 50 = 30 to 99 +
        // 80 - 99 = 80, which moves the left edge between 0 and 50. A shape as wide as the image
        // leaves one x only.
        drag.bounds = RECT{int16_t(point.x - x0), int16_t(point.y - y0), int16_t(old.right + point.x - x1),
                           int16_t(old.bottom + point.y - y1)};
        drag.last = point;
    }
    drag.enlarged = ViewGetInfo(view, VI_ZOOM_MODE) == ZOOM_ENLARGE;
    DrawShape(canvas);
    drag.moved = false;
    GetClientRect(canvas, &drag.client);
    // In full screen the pointer can't leave the window, so the outermost pixel on each side is
    // made to count as outside and can start scrolling.
    if (DisplayShellState().fullScreenActive) InflateRect(&drag.client, -1, -1);
    // Bit 1 allows horizontal and bit 2 vertical scrolling, as ViewAutoScroll tests them; 0 turns
    // AutoScroll off for this drag.
    drag.directions = WORD((ViewGetInfo(view, VI_HSCROLL) ? 1 : 0) | (ViewGetInfo(view, VI_VSCROLL) ? 2 : 0));
    drag.eraseOnly = drag.skipErase = false;
}

// Takes the last outline off the canvas and makes the selection. The point must already be
// clamped; a fixed size ignores it and keeps the corners of the last TrackTo.
void EndDrag(HWND canvas, POINT point) noexcept
{
    DrawShape(canvas);
    if (drag.settings.freeHand) {
        PlaceCorner(point);
        const bool onePixel = drag.corner[0].x == drag.corner[1].x && drag.corner[0].y == drag.corner[1].y;
        // A plain click selects nothing and so only drops the old selection. A shape of one pixel
        // is accepted only in an enlarged view.
        if (!drag.moved || (onePixel && !drag.enlarged)) return;
    }
    // Corners built from the centre are already in order; a free-hand drag up or to the left is
    // not.
    if (!drag.center) {
        const POINT a = drag.corner[0], b = drag.corner[1];
        drag.corner[0] = POINT{std::min(a.x, b.x), std::min(a.y, b.y)};
        drag.corner[1] = POINT{std::max(a.x, b.x), std::max(a.y, b.y)};
    }
    MakeSelectionFromShape(canvas, 1, drag.tool == TOOL_ELLIPSE_SELECT ? SHAPE_ELLIPSE : SHAPE_RECTANGLE);
}

// Scrolls while the pointer stays beyond the window and nothing else happens.
void AutoScroll(HWND canvas, POINT client) noexcept
{
    const HWND view = ViewOf(canvas);
    for (int guard = 0; guard < 1000; ++guard) {
        if (PtInRect(&drag.client, client)) return;
        const int16_t sx = int16_t(GetScrollPos(view, SB_HORZ)), sy = int16_t(GetScrollPos(view, SB_VERT));
        // The outline has to go before the scroll, since scrolling moves the canvas pixels under
        // it and inverting at the old place would no longer remove it.
        drag.eraseOnly = true;
        TrackTo(canvas, Unpack(ViewClientToImage(view, MAKELONG(WORD(client.x), WORD(client.y)))));
        drag.eraseOnly = false;
        ViewAutoScroll(canvas, client, drag.client, drag.directions);
        // The outline is already gone, so this call only draws. The client point is converted
        // again because the scroll has put another image pixel beneath it.
        drag.skipErase = true;
        TrackTo(canvas, Unpack(ViewClientToImage(view, MAKELONG(WORD(client.x), WORD(client.y)))));
        drag.skipErase = false;
        MSG msg{};
        // The message is left in the queue, so the mouse move or release is handled in the normal
        // way after the return.
        if (drag.arrowDown || PeekMessage(&msg, HWND{}, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE)) return;
        // A view at the end of its range scrolls no further.
        if (GetScrollPos(view, SB_HORZ) == sx && GetScrollPos(view, SB_VERT) == sy) return;
        POINT screen{};
        GetCursorPos(&screen);
        ScreenToClient(canvas, &screen);
        client = screen;
    }
}

// Moves the real mouse pointer, so that the mouse move which follows drives the drag as a hand
// would. Repeated key-down messages raise the step from 1 to at most 10, and any arrow key coming
// up resets it.
void ArrowKey(HWND canvas, UINT message, WPARAM key) noexcept
{
    if (message == WM_KEYUP) {
        drag.arrowStep = 0;
        drag.arrowDown = false;
        return;
    }
    drag.arrowDown = true;
    drag.arrowStep = WORD(std::min<WORD>(WORD(drag.arrowStep + 1), 10));
    long distance = drag.arrowStep;
    const HWND view = ViewOf(canvas);
    // In an enlarged view the step counts image pixels: the third repeat at factor 4 moves 3 * 4 =
    // 12 client pixels.
    if (ViewGetInfo(view, VI_ZOOM_MODE) == ZOOM_ENLARGE) distance *= std::max<int16_t>(1, ViewGetInfo(view, VI_ZOOM_FACTOR));
    POINT p{};
    GetCursorPos(&p);
    ScreenToClient(canvas, &p);
    if (key == VK_LEFT) p.x = int16_t(p.x - distance);
    if (key == VK_RIGHT) p.x = int16_t(p.x + distance);
    if (key == VK_UP) p.y = int16_t(p.y - distance);
    if (key == VK_DOWN) p.y = int16_t(p.y + distance);
    RECT client{};
    GetClientRect(canvas, &client);
    p.x = std::clamp<long>(p.x, client.left, std::max<long>(client.left, client.right - 1));
    p.y = std::clamp<long>(p.y, client.top, std::max<long>(client.top, client.bottom - 1));
    ClientToScreen(canvas, &p);
    p.x = std::clamp<long>(p.x, 0, GetSystemMetrics(SM_CXSCREEN) - 1);
    p.y = std::clamp<long>(p.y, 0, GetSystemMetrics(SM_CYSCREEN) - 1);
    SetCursorPos(p.x, p.y);
}

void EnableSize(HWND dialog, bool fixed) noexcept
{
    EnableWindow(GetDlgItem(dialog, ID_WIDTH), fixed);
    EnableWindow(GetDlgItem(dialog, ID_HEIGHT), fixed);
    for (int16_t id = ID_LABEL_FIRST; id <= ID_LABEL_LAST; ++id) EnableWindow(GetDlgItem(dialog, id), fixed);
}

bool FieldEmpty(HWND dialog, int16_t id) noexcept
{
    return GetWindowTextLength(GetDlgItem(dialog, id)) == 0;
}

// A positive signed number in the field, or 0 after "Illegal number.".
int16_t ReadSize(HWND dialog, int16_t id) noexcept
{
    char text[16] = "";
    GetDlgItemText(dialog, id, text, int16_t(sizeof text));
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // Rejects an empty field, trailing characters as in "12a", and anything outside 1 .. 32767. As
    // 0 is never valid, it can serve as the failure result; the focus goes back to the field to be
    // corrected.
    if (end == text || *end != 0 || v < 1 || v > 32767) {
        if (SelectionPort().showMessage) SelectionPort().showMessage(dialog, IDS_ILLEGAL_NUMBER, 0, 0);
        SetFocus(GetDlgItem(dialog, id));
        return 0;
    }
    return int16_t(v);
}

}  // namespace

// Returns the stored settings themselves, so assigning to the result changes them for the next
// drag.
SelectAreaSettings& SelectArea(int16_t tool) noexcept
{
    return areas[tool == TOOL_ELLIPSE_SELECT ? 1 : 0];
}

WORD& DrawFromCenter(int16_t tool) noexcept
{
    return centers[tool == TOOL_ELLIPSE_SELECT ? 1 : 0];
}

// Makes a square by cutting the longer distance to the shorter one, keeping the direction from the
// anchor. Anchor 10, 10 and point 30, 15 give distances 20 and 5, so the result is 15, 15. It
// never lies further out than the point, so a clamped point stays within the bounds.
POINT ConstrainDragPoint(POINT anchor, POINT point) noexcept
{
    const long dx = std::labs(long(point.x) - anchor.x), dy = std::labs(long(point.y) - anchor.y);
    const long d = std::min(dx, dy);
    return POINT{int16_t(point.x >= anchor.x ? anchor.x + d : anchor.x - d),
                 int16_t(point.y >= anchor.y ? anchor.y + d : anchor.y - d)};
}

// Uses the distance from anchor to point as half the size on both sides, cut where a side would
// leave the bounds. The bounds must start at 0, 0, since the anchor's own coordinate is taken as
// the room to the left and above. Anchor 10, 20 and point 40, 25 give dx 30, cut to 10, and dy 5:
// the corners are 0, 15 and 20, 25.
void ShapeRectFromCenter(POINT anchor, POINT point, const RECT& bounds, bool square, POINT out[2]) noexcept
{
    long dx = std::labs(long(point.x) - anchor.x), dy = std::labs(long(point.y) - anchor.y);
    if (anchor.x - dx < bounds.left) dx = anchor.x;
    if (anchor.x + dx > bounds.right) dx = bounds.right - anchor.x;
    if (anchor.y - dy < bounds.top) dy = anchor.y;
    if (anchor.y + dy > bounds.bottom) dy = bounds.bottom - anchor.y;
    // Comes after the cuts, so that shortening one axis shortens the other too. The example
    // becomes 5, 15 to 15, 25.
    if (square) dx = dy = std::min(dx, dy);
    out[0] = POINT{int16_t(anchor.x - dx), int16_t(anchor.y - dy)};
    out[1] = POINT{int16_t(anchor.x + dx), int16_t(anchor.y + dy)};
}

// MakeSelectionFromShape takes its rectangle from these corners, so a shape that was not dragged
// here must set them first.
void ShapeRectSet(POINT corner1, POINT corner2) noexcept
{
    drag.corner[0] = corner1;
    drag.corner[1] = corner2;
}

void ToolSetCursor(HWND window, int16_t kind, WORD) noexcept
{
    WORD id = 12;
    if (kind == CURSOR_MOVE_OUTLINE) id = 11;
    else if (kind == CURSOR_MOVE_PIXELS) id = 10;
    else if (kind == CURSOR_WAND) id = 32;
    const HINSTANCE instance = DisplayShellState().instance;
    const HWND view = ActiveView();
    const HWND canvas = view ? HWND(WORD(ViewGetInfo(view, VI_CANVAS))) : HWND{};
    if (window && window == canvas) {
        const HCURSOR cursor = LoadCursor(instance, MAKEINTRESOURCE(id));
        if (!cursor) return;
        // The class cursor is changed as well, because Windows puts that one back by default on
        // each mouse move. Other windows get the cross for the moment only.
        SetClassWord(window, GCW_HCURSOR, WORD(cursor));
        SetCursor(cursor);
        return;
    }
    if (const HCURSOR cross = LoadCursor(instance, MAKEINTRESOURCE(12))) SetCursor(cross);
}

// Scrolls by as far as the pointer is beyond the edge, but at least 1/16 of the window. With a
// bottom of 160 the least step is 10: y 163 scrolls 10, y 200 scrolls 40, y -25 scrolls -25.
// Position 0 counts as beyond the top or left, which full screen needs because the pointer gets no
// further.
void ViewAutoScroll(HWND canvas, POINT p, const RECT& r, WORD directions) noexcept
{
    const bool full = DisplayShellState().fullScreenActive;
    long dx = 0, dy = 0;
    if (directions & 2) {
        const long e = std::max<long>(1, r.bottom / 16);
        if (p.y > 0) {
            if (p.y >= r.bottom) dy = std::max<long>(p.y - r.bottom, e);
        } else {
            dy = -std::max<long>(-long(p.y), e);
        }
        // In full screen the distance is dropped and only the least step remains.
        if (full && dy) dy = dy > 0 ? e : -e;
    }
    if (directions & 1) {
        const long e = std::max<long>(1, r.right / 16);
        if (p.x > 0) {
            if (p.x >= r.right) dx = std::max<long>(p.x - r.right, e);
        } else {
            dx = -std::max<long>(-long(p.x), e);
        }
        if (full && dx) dx = dx > 0 ? e : -e;
    }
    if (!dx && !dy) return;
    SendMessage(ViewOf(canvas), VIEWMSG_SCROLL_BY, SB_BY_DELTA_RULERS, MAKELONG(WORD(int16_t(dx)), WORD(int16_t(dy))));
    if (ViewPort().setBandedPaint) ViewPort().setBandedPaint(false);
    // Paints the uncovered part at once. If that happened later, it would wipe out the outline
    // drawn next, and the following erase would leave marks.
    UpdateWindow(canvas);
}

void DrawRubberRect(HWND canvas, const POINT corners[2], WORD originX, WORD originY) noexcept
{
    const HWND view = ViewOf(canvas);
    POINT p[2] = {{std::min(corners[0].x, corners[1].x), std::min(corners[0].y, corners[1].y)},
                  {std::max(corners[0].x, corners[1].x), std::max(corners[0].y, corners[1].y)}};
    // The far corner is moved one pixel on before the conversion and one client pixel back after
    // it, so the outline encloses the whole of the last pixel. Unscrolled at factor 4, pixels 2 ..
    // 5 become 8 .. 24 and then 8 .. 23.
    p[1].x = int16_t(p[1].x + 1);
    p[1].y = int16_t(p[1].y + 1);
    ViewImageToClient(view, p, 2);
    long w = long(p[1].x) - p[0].x, h = long(p[1].y) - p[0].y;
    if (w > 0) p[1].x = int16_t(p[1].x - 1);
    if (h > 0) p[1].y = int16_t(p[1].y - 1);
    // In a reduced view both edges can fall on the same client pixel; the outline is then still
    // one pixel wide.
    w = std::max<long>(1, long(p[1].x) - p[0].x + 1);
    h = std::max<long>(1, long(p[1].y) - p[0].y + 1);
    const HDC dc = GetDC(canvas);
    const HBRUSH brush = OutlineBrush();
    // A brush takes on a new origin when it is selected, so both calls must come before
    // SelectObject.
    UnrealizeObject(brush);
    SetBrushOrg(dc, originX, originY);
    const HGDIOBJ old = SelectObject(dc, brush);
    // The sides leave out the rows of the top and bottom lines, and lines that would coincide are
    // skipped. A pixel inverted twice would vanish from the outline.
    PatBlt(dc, p[0].x, p[0].y, int16_t(w), 1, PATINVERT);
    if (h > 1) PatBlt(dc, p[0].x, p[1].y, int16_t(w), 1, PATINVERT);
    if (h > 2) {
        PatBlt(dc, p[0].x, int16_t(p[0].y + 1), 1, int16_t(h - 2), PATINVERT);
        if (w > 1) PatBlt(dc, p[1].x, int16_t(p[0].y + 1), 1, int16_t(h - 2), PATINVERT);
    }
    SelectObject(dc, old);
    ReleaseDC(canvas, dc);
}

void DrawRubberEllipse(HWND canvas, const POINT corners[2]) noexcept
{
    POINT p[2] = {corners[0], corners[1]};
    ViewImageToClient(ViewOf(canvas), p, 2);
    const HDC dc = GetDC(canvas);
    // With a black pen this mode inverts the pixels beneath, so drawing the same ellipse again
    // restores them. The transparent background leaves the gaps between the dots alone.
    const int oldRop = SetROP2(dc, R2_NOTXORPEN);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const HPEN pen = CreatePen(PS_DOT, 0, RGB(0, 0, 0));
    const HGDIOBJ oldPen = SelectObject(dc, pen);
    const HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Ellipse(dc, p[0].x, p[0].y, p[1].x, p[1].y);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    SetBkMode(dc, oldMode);
    SetROP2(dc, oldRop);
    ReleaseDC(canvas, dc);
}

// Turns drag.corner into the document's selection, with a mask the size of the shape and its
// position stored beside it. It returns 0 on failure too, so the result doesn't tell callers
// whether a selection was made.
int16_t MakeSelectionFromShape(HWND canvas, int16_t, int16_t shape) noexcept
{
    const HWND view = ViewOf(canvas);
    const int16_t doc = ViewGetDoc(view);
    SelectionOutline& o = Outline();
    const RECT savedRect = o.selRect;
    o.selRect = RECT{std::min(drag.corner[0].x, drag.corner[1].x), std::min(drag.corner[0].y, drag.corner[1].y),
                     std::max(drag.corner[0].x, drag.corner[1].x), std::max(drag.corner[0].y, drag.corner[1].y)};
    if (ViewGetInfo(view, VI_SELECTION_KIND) != 0) SelAntsStop(canvas);
    // An ellipse of at most 3 pixels in either direction becomes a rectangle, and is recorded as
    // one below.
    if (shape == SHAPE_ELLIPSE && (o.selRect.right - o.selRect.left < 3 || o.selRect.bottom - o.selRect.top < 3))
        shape = SHAPE_RECTANGLE;
    const int16_t width = int16_t(o.selRect.right - o.selRect.left + 1);
    const int16_t height = int16_t(o.selRect.bottom - o.selRect.top + 1);
    const int16_t mask = shape == SHAPE_POLYGON   ? MaskFromPolygon(-1, width, height, 1)
                         : shape == SHAPE_ELLIPSE ? MaskFromEllipse(-1, width, height, 1)
                                                  : MaskFromRect(-1, width, height, 1);
    if (mask < 1) {
        // A result below 1 is an error code. The undo record is emptied, as there is no new
        // selection to take back, the shape's area is repainted and the outline gets its former
        // rectangle again.
        UndoRecord& u = Undo();
        if (u.state != UNDO_OFF) {
            u.state = UNDO_NOTHING;
            u.kind = UNDO_KIND_NONE;
            u.saved = 0;
        }
        if (SelectionPort().showError) SelectionPort().showError(view, mask);
        POINT p[2] = {{o.selRect.left, o.selRect.top}, {int16_t(o.selRect.right + 1), int16_t(o.selRect.bottom + 1)}};
        ViewImageToClient(view, p, 2);
        const RECT r{int16_t(p[0].x - 1), int16_t(p[0].y - 1), int16_t(p[1].x + 1), int16_t(p[1].y + 1)};
        InvalidateRect(canvas, &r, FALSE);
        o.selRect = savedRect;
        return 0;
    }
    HGLOBAL paste{};
    {
        DocScope d(doc);
        d->selX = int16_t(o.selRect.left);
        d->selY = int16_t(o.selRect.top);
        d->selWidth = width;
        d->selHeight = height;
        d->mask = mask;
        d->selectionKind = shape == SHAPE_RECTANGLE ? SELKIND_RECTANGLE : SELKIND_OTHER;
        // The handle is detached from the document inside the scope and freed after it, and only
        // with undo off; otherwise it is not freed here.
        paste = d->pasteControl;
        d->pasteControl = HGLOBAL{};
    }
    if (paste && Undo().state == UNDO_OFF) GlobalFree(paste);
    if (shape != SHAPE_RECTANGLE) {
        // The margin of a pixel or two covers the border of the shape. The repaint is finished
        // before the new outline is built and its animation starts.
        POINT p[2] = {{int16_t(o.selRect.left - 1), int16_t(o.selRect.top - 1)},
                      {int16_t(o.selRect.right + 2), int16_t(o.selRect.bottom + 2)}};
        ViewImageToClient(view, p, 2);
        const RECT r{int16_t(p[0].x - 1), int16_t(p[0].y - 1), int16_t(p[1].x + 1), int16_t(p[1].y + 1)};
        InvalidateRect(canvas, &r, FALSE);
        if (ViewPort().setBandedPaint) ViewPort().setBandedPaint(false);
        UpdateWindow(canvas);
    }
    SelBuildOutline(view, 0);
    if (ViewGetInfo(view, VI_SELECTION_KIND) != 0) SelAntsStart(canvas);
    return 0;
}

// Handles the mouse and keys for both tools. A running move of the selection's pixels comes first,
// then a running drag; with neither, a mouse move only updates the cursor.
LRESULT ToolShapeSelectProc(HWND canvas, UINT message, WPARAM wParam, LPARAM clientPoint, DWORD imagePoint) noexcept
{
    switch (message) {
        case WM_KEYDOWN:
        case WM_KEYUP:
            if (wParam == VK_LEFT || wParam == VK_RIGHT || wParam == VK_UP || wParam == VK_DOWN) {
                ArrowKey(canvas, message, wParam);
                return 1;
            }
            if (wParam != VK_SHIFT && wParam != VK_CONTROL && !DragActive()) RefreshCursor(canvas);
            return 1;
        case WM_MOUSEMOVE:
            if (MoveActive()) return ToolMoveProc(canvas, message, wParam, clientPoint, imagePoint);
            if (!DragActive()) {
                ToolSetCursor(canvas, SelHitTest(ViewOf(canvas), imagePoint) ? CURSOR_MOVE_PIXELS : CURSOR_NEW_SELECTION, 0);
                return 1;
            }
            TrackTo(canvas, Unpack(imagePoint));
            if (drag.directions) {
                const POINT client{int16_t(LOWORD(clientPoint)), int16_t(HIWORD(clientPoint))};
                if (!PtInRect(&drag.client, client)) AutoScroll(canvas, client);
            }
            return 1;
        case WM_LBUTTONDOWN:
            if (DragActive()) return 1;
            if (ViewPort().setBandedPaint) ViewPort().setBandedPaint(false);
            // Painting still due is done now, before the first inverted outline goes on the
            // canvas.
            UpdateWindow(canvas);
            // A press inside the selection drags its pixels.
            if (SelHitTest(ViewOf(canvas), imagePoint)) MoveBegin(WPARAM(wParam | MK_SHIFT), imagePoint, canvas);
            else BeginDrag(canvas, wParam, Unpack(imagePoint));
            return 1;
        case WM_LBUTTONUP:
            if (MoveActive()) return ToolMoveProc(canvas, message, wParam, clientPoint, imagePoint);
            if (!DragActive()) return 1;
            // The drag is marked as over and the capture given up before the selection is made.
            // Clamp still needs the bounds that BeginDrag left.
            SetDrag(false);
            ReleaseCapture();
            EndDrag(canvas, Clamp(Unpack(imagePoint)));
            drag.square = false;
            return 1;
        case WM_RBUTTONDOWN:
            if (!DragActive()) SelectNone();
            return 1;
        default:
            return 1;
    }
}

int16_t ToolSelectOptions(WORD message, WORD) noexcept
{
    const int16_t tool = ToolGetCurrent();
    if (message != TOOLOPT_OPTIONS) return 0;
    if (tool == TOOL_RECT_SELECT || tool == TOOL_ELLIPSE_SELECT) {
        dialogTool = tool;
        working = SelectArea(tool);
        // Only OK ends the dialog with 1; after any other result the edited copy is dropped.
        if (SelectionPort().runDialog && SelectionPort().runDialog(460, DLGPROCSELECTATTR) == 1)
            SelectArea(tool) = working;
        return 1;
    }
    if ((tool == TOOL_LASSO || tool == TOOL_MOVE) && ActiveView())
        SendMessage(DisplayShellState().frameWindow, WM_COMMAND, 8304, 0);
    return 1;
}

// Edits working for the tool in dialogTool, which ToolSelectOptions must set beforehand.
BOOL DLGPROCSELECTATTR(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_INITDIALOG:
            centerAtOpen = DrawFromCenter(dialogTool);
            CheckDlgButton(dialog, ID_CENTER, centerAtOpen ? 1 : 0);
            CheckRadioButton(dialog, ID_FREE, ID_FIXED, working.freeHand ? ID_FREE : ID_FIXED);
            if (working.freeHand) {
                EnableSize(dialog, false);
            } else {
                SetDlgItemInt(dialog, ID_WIDTH, working.width, TRUE);
                SetDlgItemInt(dialog, ID_HEIGHT, working.height, TRUE);
            }
            if (SelectionPort().placeWindow) SelectionPort().placeWindow(dialog, 1);
            return TRUE;
        case WM_COMMAND: {
            const WORD id = WORD(wParam);
            // In 16-bit Windows WM_COMMAND carries the control's id in wParam and the notification
            // code in the high word of lParam.
            const WORD code = HIWORD(lParam);
            switch (id) {
                case ID_CENTER: {
                    WORD& c = DrawFromCenter(dialogTool);
                    c = c ? 0 : 1;
                    CheckDlgButton(dialog, ID_CENTER, c);
                    return TRUE;
                }
                case ID_FREE:
                case ID_FIXED:
                    CheckRadioButton(dialog, ID_FREE, ID_FIXED, id);
                    working.freeHand = id == ID_FREE ? 1 : 0;
                    EnableSize(dialog, id == ID_FIXED);
                    if (id == ID_FIXED) {
                        // A disabled field can't take the focus, so this follows EnableSize. After
                        // opening in free-hand mode both sizes are blank, and OK stays disabled
                        // until something is typed.
                        SetFocus(GetDlgItem(dialog, ID_WIDTH));
                        EnableWindow(GetDlgItem(dialog, IDOK),
                                     !FieldEmpty(dialog, ID_WIDTH) && !FieldEmpty(dialog, ID_HEIGHT));
                    } else {
                        EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
                    }
                    return TRUE;
                case ID_WIDTH:
                case ID_HEIGHT:
                    if (code == EN_CHANGE) {
                        if (working.freeHand) {
                            working.freeHand = 0;
                            CheckRadioButton(dialog, ID_FREE, ID_FIXED, ID_FIXED);
                            EnableSize(dialog, true);
                        }
                        EnableWindow(GetDlgItem(dialog, IDOK), !FieldEmpty(dialog, int16_t(id)));
                    }
                    return TRUE;
                case IDOK: {
                    if (!working.freeHand) {
                        // The first bad number keeps the dialog open, and working gets the sizes
                        // only when both have passed.
                        const int16_t w = ReadSize(dialog, ID_WIDTH);
                        if (!w) return TRUE;
                        const int16_t h = ReadSize(dialog, ID_HEIGHT);
                        if (!h) return TRUE;
                        working.width = WORD(w);
                        working.height = WORD(h);
                    }
                    EndDialog(dialog, 1);
                    return TRUE;
                }
                case IDCANCEL:
                    // Undoes the check box, which wrote straight to the stored flag.
                    DrawFromCenter(dialogTool) = centerAtOpen;
                    EndDialog(dialog, 0);
                    return TRUE;
                default:
                    return FALSE;
            }
        }
        default:
            return FALSE;
    }
}

}  // namespace fotrel
