// The lasso: a polygon drawn by clicks (straight segments) and drags (every
// pointer position), closed by a double click, abandoned by Esc, and the
// mask the closed polygon becomes (its edges traced, its contour followed
// from the rightmost point to mark each span's ends, the spans filled).
#include <algorithm>
#include <cstring>

#include "editor/display/display.h"
#include "editor/tools/tools.h"
#include "selection.h"
#include "windows.h"

namespace fotrel {

namespace {

constexpr WORD IDS_TOO_MANY_POINTS = 506;
constexpr WORD IDS_LASSO_HELP = 1015;
constexpr WORD IDS_MEMORY = 1001;
// LassoAddPoint compares the count before adding, so a count of 10000 still passes and the array
// can reach 10001 points; the next one is refused.
constexpr WORD LASSO_POINT_LIMIT = 10000;

// The low nibble says that a pixel lies on the traced line, the high nibble carries the span
// marks. Both marks on one pixel combine to 0x50 | 0xC0 = 0xD0, a third distinct value, so a span
// one pixel wide keeps its left and its right end.
constexpr BYTE EDGE = 15, MARK_RIGHT = 0x50, MARK_LEFT = 0xC0, FULL = 255;

struct LassoPoint {
    int16_t x, y;
};

// While the lasso is active the screen shows the stored points as a polyline and, with the button
// up, one loose segment from lastVertex to pointer. Whoever erases or redraws the lasso has to
// treat exactly these two parts.
struct LassoState {
    HGLOBAL points;
    WORD count;
    // Index of the first point with the largest x; FollowContour starts there.
    WORD maxXIndex;
    RECT box;  // minimum x, y .. maximum x, y of the points
    bool active, buttonDown;
    POINT first, lastVertex, pointer;
    HPEN pen;
    int16_t offset;  // to pixel centres when the view is enlarged
    RECT client;
    // Bit 1 is set when the view has a horizontal scroll bar, bit 2 for a vertical one; 0 turns
    // automatic scrolling off.
    WORD directions;
};
thread_local LassoState lasso{};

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

void SetDrag(bool active) noexcept
{
    if (DisplayPort().setToolDrag) DisplayPort().setToolDrag(active);
}

void Status(WORD id) noexcept
{
    if (DisplayPort().statusMessage) DisplayPort().statusMessage(id);
}

// The casts to int16_t restore the sign: a packed 0xFFFF becomes -1, a point left of or above the
// image, which ClampToImage can then pull to 0.
POINT Unpack(DWORD p) noexcept
{
    return POINT{int16_t(LOWORD(p)), int16_t(HIWORD(p))};
}

// The upper bound is held at 0 or more, because std::clamp requires low <= high; a view reporting
// width 0 yields x = 0.
POINT ClampToImage(HWND view, POINT p) noexcept
{
    const long w = ViewGetInfo(view, VI_WIDTH), h = ViewGetInfo(view, VI_HEIGHT);
    p.x = std::clamp<long>(p.x, 0, std::max<long>(0, w - 1));
    p.y = std::clamp<long>(p.y, 0, std::max<long>(0, h - 1));
    return p;
}

// R2_NOTXORPEN makes drawing its own inverse: the same segment drawn a second time restores the
// pixels. The conversion to client coordinates happens at each call, so a segment must be erased
// before the view scrolls, and it must be erased before the pen is deleted, since nothing is drawn
// without one.
void Segment(HWND canvas, POINT a, POINT b) noexcept
{
    if (!lasso.pen) return;
    POINT p[2] = {a, b};
    ViewImageToClient(ViewOf(canvas), p, 2);
    const HDC dc = GetDC(canvas);
    const int oldRop = SetROP2(dc, R2_NOTXORPEN);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const HGDIOBJ oldPen = SelectObject(dc, lasso.pen);
    MoveTo(dc, int16_t(p[0].x + lasso.offset), int16_t(p[0].y + lasso.offset));
    LineTo(dc, int16_t(p[1].x + lasso.offset), int16_t(p[1].y + lasso.offset));
    SelectObject(dc, oldPen);
    SetBkMode(dc, oldMode);
    SetROP2(dc, oldRop);
    ReleaseDC(canvas, dc);
}

// Draws the stored polyline when it is not on screen and erases it when it is. Fewer than two
// points have no segment.
void Polyline(HWND canvas) noexcept
{
    if (!lasso.points || lasso.count < 2) return;
    const auto* pts = static_cast<const LassoPoint*>(GlobalLock(lasso.points));
    if (!pts) return;
    for (WORD i = 1; i < lasso.count; ++i)
        Segment(canvas, POINT{pts[i - 1].x, pts[i - 1].y}, POINT{pts[i].x, pts[i].y});
    GlobalUnlock(lasso.points);
}

// A count of 0 also tells LassoAddPoint to start a new bounding box with the next point.
void FreePoints() noexcept
{
    if (lasso.points) GlobalFree(lasso.points);
    lasso.points = HGLOBAL{};
    lasso.count = 0;
}

void DeletePen() noexcept
{
    if (lasso.pen) DeleteObject(lasso.pen);
    lasso.pen = HPEN{};
}

void SetActive(bool active) noexcept
{
    lasso.active = active;
    if (SelectionPort().setLassoActive) SelectionPort().setLassoActive(active);
}

void EndLasso() noexcept
{
    lasso.buttonDown = false;
    SetActive(false);
    SetDrag(false);
    ReleaseCapture();
    Status(IDS_MEMORY);
}

// The lines are erased first, while pen and points still exist, and the undo step opened by Start
// is rolled back after that. When Close has already erased the lines and deleted the pen, the
// drawing calls here do nothing.
void Abort(HWND canvas) noexcept
{
    Polyline(canvas);
    // The loose segment exists only with the button up; during a drag the pointer position is
    // itself a stored point.
    if (!lasso.buttonDown) Segment(canvas, lasso.lastVertex, lasso.pointer);
    DeletePen();
    FreePoints();
    if (Undo().state != UNDO_OFF) SelUndoProc(SEL_UNDO_ROLLBACK, &Undo(), 0, 0);
    EndLasso();
}

// Reports the box between the first point and p, not the bounding box of the polygon. The minimum
// and maximum put the corners in order whichever way the pointer went.
void ShowBox(POINT p) noexcept
{
    if (SelectionPort().statusShape)
        SelectionPort().statusShape(
            int16_t(std::min(lasso.first.x, p.x)), int16_t(std::min(lasso.first.y, p.y)),
            int16_t(std::max(lasso.first.x, p.x)), int16_t(std::max(lasso.first.y, p.y)));
}

// Adds the point, or aborts the lasso when it is refused.
bool AddOrAbort(HWND canvas, POINT p) noexcept
{
    if (LassoAddPoint(p)) return true;
    Abort(canvas);
    return false;
}

// Prepares the state but stores no point: the button handler adds the first one after this returns
// true. A false return comes before the capture, the drag flag and the active flag are set, so the
// caller has nothing to undo there.
bool Start(HWND canvas, WPARAM keys, POINT p) noexcept
{
    const HWND view = ViewOf(canvas);
    FreePoints();
    // Half an enlarged pixel: at factor 8 the lines shift by 4 client pixels and run through pixel
    // centres. At factor 1 or in a reduced view the shift stays 0.
    lasso.offset = 0;
    if (ViewGetInfo(view, VI_ZOOM_MODE) != ZOOM_REDUCE && ViewGetInfo(view, VI_ZOOM_FACTOR) > 1)
        lasso.offset = int16_t(ViewGetInfo(view, VI_ZOOM_FACTOR) / 2);
    if ((keys & MK_CONTROL) && ViewGetInfo(view, VI_SELECTION_KIND) == 0) return false;
    // The undo step is opened before the floating selection is committed and the old selection
    // removed, so that both changes come after its start.
    if (Undo().state != UNDO_OFF && !SelUndoBegin(view, SEL_UNDO_NEW)) return false;
    if (SelectionPort().commitFloating)
        SelectionPort().commitFloating(view, SEL_COMMIT_FREE_FLOATING | SEL_COMMIT_NO_REPAINT);
    lasso.count = 0;
    SetDrag(true);
    SetCapture(canvas);
    SetActive(true);
    if (ViewGetInfo(view, VI_SELECTION_KIND) != 0) SelRemove(canvas, TRUE);
    lasso.box = RECT{p.x, p.y, p.x, p.y};
    ShapeRectSet(p, p);
    lasso.first = p;
    lasso.pen = CreatePen(PS_DOT, 0, RGB(0, 0, 0));
    Status(IDS_LASSO_HELP);
    ShowBox(p);
    GetClientRect(canvas, &lasso.client);
    // In full screen the pointer cannot go beyond the screen's edge, so the outermost pixels have
    // to count as outside for scrolling to begin.
    if (DisplayShellState().fullScreenActive) InflateRect(&lasso.client, -1, -1);
    lasso.directions =
        WORD((ViewGetInfo(view, VI_HSCROLL) ? 1 : 0) | (ViewGetInfo(view, VI_VSCROLL) ? 2 : 0));
    return true;
}

// Erases the lines, then adds p and the first point again, so that the stored polygon ends where
// it began. The points stay in lasso.points, from which MaskFromPolygon takes them.
void Close(HWND canvas, POINT p) noexcept
{
    Polyline(canvas);
    if (!lasso.buttonDown) Segment(canvas, lasso.lastVertex, lasso.pointer);
    DeletePen();
    p = ClampToImage(ViewOf(canvas), p);
    // Either addition can be refused for the point limit or for lack of memory; the whole lasso is
    // then given up, since an open polygon has no closed contour to follow.
    if (!LassoAddPoint(p) || !LassoAddPoint(lasso.first)) {
        Abort(canvas);
        return;
    }
    lasso.buttonDown = false;
    SetDrag(false);
    SetActive(false);
    ReleaseCapture();
    MakeSelectionFromShape(canvas, 1, SHAPE_POLYGON);
    Status(IDS_MEMORY);
}

// Scrolls while the pointer stays beyond the window, the polyline redrawn
// around each step.
void AutoScroll(HWND canvas, POINT client) noexcept
{
    const HWND view = ViewOf(canvas);
    // The loop ends when the pointer is back inside, when mouse input is waiting, when a step no
    // longer moves the view, or after 1000 steps at the latest.
    for (int guard = 0; guard < 1000; ++guard) {
        if (PtInRect(&lasso.client, client)) return;
        const long sx = GetScrollPos(view, SB_HORZ), sy = GetScrollPos(view, SB_VERT);
        // Erased at the old scroll position and drawn again at the new one; in the other order the
        // erasing pass would hit other pixels and leave both lines visible.
        Polyline(canvas);
        if (!lasso.buttonDown) Segment(canvas, lasso.lastVertex, lasso.pointer);
        ViewAutoScroll(canvas, client, lasso.client, lasso.directions);
        Polyline(canvas);
        if (!lasso.buttonDown) Segment(canvas, lasso.lastVertex, lasso.pointer);
        MSG msg{};
        // The message is left in the queue, so the tool procedure receives it and can start
        // scrolling again from the new position.
        if (PeekMessage(&msg, HWND{}, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE)) return;
        // Unchanged positions on both axes mean that the view has reached its limit.
        if (GetScrollPos(view, SB_HORZ) == sx && GetScrollPos(view, SB_VERT) == sy) return;
        POINT screen{};
        GetCursorPos(&screen);
        ScreenToClient(canvas, &screen);
        client = screen;
    }
}

bool MoveRunning() noexcept
{
    return MoveActive();
}

}  // namespace

bool LassoIsActive() noexcept
{
    return lasso.active;
}

WORD LassoPointCount() noexcept
{
    return lasso.count;
}

// Pen and points are released before the state is overwritten, because the assignment would lose
// their handles. Capture, undo and the drag flag are left as they are.
void LassoReset() noexcept
{
    DeletePen();
    FreePoints();
    lasso = LassoState{};
}

// Returns 1 when the point is stored and 0 when it is refused, with the earlier points still in
// place. Box and maxXIndex are kept up to date here, so that closing the lasso needs no further
// pass over the points.
int16_t LassoAddPoint(POINT p) noexcept
{
    if (lasso.count > 0 && lasso.count > LASSO_POINT_LIMIT) {
        if (SelectionPort().showMessage) SelectionPort().showMessage(HWND{}, IDS_TOO_MANY_POINTS, 0, 0);
        return 0;
    }
    const DWORD bytes = DWORD(lasso.count + 1) * sizeof(LassoPoint) + 9;
    // The result goes into a separate variable because a failed GlobalReAlloc leaves the old block
    // valid; overwriting lasso.points with null would lose it, and Abort still needs the points to
    // erase the lines.
    HGLOBAL grown = lasso.points ? GlobalReAlloc(lasso.points, bytes, GMEM_MOVEABLE | GMEM_ZEROINIT)
                                 : GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (!grown) {
        if (SelectionPort().showError) SelectionPort().showError(HWND{}, ERR_NO_MEMORY);
        return 0;
    }
    if (!lasso.points) lasso.maxXIndex = 0;
    lasso.points = grown;
    auto* pts = static_cast<LassoPoint*>(GlobalLock(lasso.points));
    if (!pts) return 0;
    pts[lasso.count] = LassoPoint{int16_t(p.x), int16_t(p.y)};
    GlobalUnlock(lasso.points);
    if (lasso.count == 0) lasso.box = RECT{p.x, p.y, p.x, p.y};
    // The comparison is strict and comes before the box is widened, so the first of several points
    // with equal x stays the seed. For x values 3, 9, 9, 5 the index is 1.
    if (p.x > lasso.box.right) lasso.maxXIndex = lasso.count;
    lasso.box.left = std::min(lasso.box.left, p.x);
    lasso.box.top = std::min(lasso.box.top, p.y);
    lasso.box.right = std::max(lasso.box.right, p.x);
    lasso.box.bottom = std::max(lasso.box.bottom, p.y);
    ShapeRectSet(POINT{lasso.box.left, lasso.box.top}, POINT{lasso.box.right, lasso.box.bottom});
    ++lasso.count;
    return 1;
}

RECT LassoBox() noexcept
{
    return lasso.box;
}

namespace {

// Direction 0 is right and the numbers turn counterclockwise on the screen, y growing downward: 2
// is up, 4 left, 6 down. Subtracting one turns clockwise.
constexpr int DX[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int DY[8] = {0, -1, -1, -1, 0, 1, 1, 1};

// The mask's bytes during the trace, addressed by row through a random
// access row cursor.
class MaskRows {
public:
    MaskRows(RowCursor& c, long width, long height) noexcept : c_(c), width_(width), height_(height) {}
    // Seeks only when the row changes or the last seek gave no pointer, so neighbouring accesses
    // within a row are cheap. The pointer belongs to the current row and must not be kept across
    // another call.
    BYTE* Row(long y) noexcept
    {
        if (y != row_ || !ptr_) {
            ptr_ = RowSeek(&c_, int16_t(y));
            row_ = y;
        }
        return ptr_;
    }
    bool Inside(long x, long y) const noexcept { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    BYTE Get(long x, long y) noexcept
    {
        BYTE* r = Row(y);
        return r ? r[x] : 0;
    }
    // Neither Set nor Get checks its coordinates; callers stay within the mask or test Inside
    // first, as Edge does.
    void Set(long x, long y, BYTE v) noexcept
    {
        if (BYTE* r = Row(y)) r[x] = v;
    }
    // Marks go only onto traced pixels, so the background keeps its 0.
    void Or(long x, long y, BYTE v) noexcept
    {
        if (BYTE* r = Row(y))
            if (r[x] & 0x0F) r[x] = BYTE(r[x] | v);
    }
    bool Edge(long x, long y) noexcept { return Inside(x, y) && (Get(x, y) & 0x0F) != 0; }

private:
    RowCursor& c_;
    long width_, height_;
    long row_ = -1;
    BYTE* ptr_ = nullptr;
};

// Steps along the longer axis and moves on the shorter one when the accumulated error reaches the
// longer length. From (0,0) to (4,2) the error starts at 2 and the pixels are (0,0), (1,1), (2,1),
// (3,2), (4,2). Successive pixels touch at least at a corner, which the eight-way contour search
// depends on.
void TraceLine(MaskRows& m, long x0, long y0, long x1, long y1) noexcept
{
    const long ax = x1 > x0 ? x1 - x0 : x0 - x1, ay = y1 > y0 ? y1 - y0 : y0 - y1;
    const long sx = x1 >= x0 ? 1 : -1, sy = y1 >= y0 ? 1 : -1;
    long x = x0, y = y0;
    if (ax >= ay) {
        long error = ax / 2;
        for (long i = 0; i < ax; ++i) {
            m.Set(x, y, EDGE);
            x += sx;
            error += ay;
            if (error >= ax) {
                y += sy;
                error -= ax;
            }
        }
    } else {
        long error = ay / 2;
        for (long i = 0; i < ay; ++i) {
            m.Set(x, y, EDGE);
            y += sy;
            error += ax;
            if (error >= ay) {
                x += sx;
                error -= ay;
            }
        }
    }
    // The loops stop short of the end point, so it is set here; for a line of length 0 this is the
    // only pixel.
    m.Set(x1, y1, EDGE);
}

// Covers the ends that the neighbour search can miss. After a step down-left the search begins at
// down-right, past the right neighbour, and after a step up-right it begins at up-left, past the
// left one.
void MarkArrival(MaskRows& m, long x, long y, int dir) noexcept
{
    if (dir == 5) m.Or(x, y, MARK_RIGHT);
    if (dir == 1) m.Or(x, y, MARK_LEFT);
}

// Follows the traced contour from the seed, marking each span's left start
// and right end.
void FollowContour(MaskRows& m, long seedX, long seedY, long width, long height) noexcept
{
    long x = seedX, y = seedY;
    // Starting as if the seed had been reached from above makes the right neighbour the first one
    // probed. It is empty or outside at the rightmost point, so the seed gets its right mark and
    // the walk goes clockwise.
    int dir = 6;
    bool passed = false;
    // Every step moves along the contour; a bound keeps a damaged trace finite.
    const long long limit = (long long)(width)*height * 8 + 16;
    for (long long step = 0; step < limit; ++step) {
        MarkArrival(m, x, y, dir);
        // Together with the first step of the loop this starts probing at the old direction plus
        // 2, the outer side, and then turns clockwise. Coming down (6), the order is 0, 7, 6, 5
        // and so on.
        dir = (dir + 3) % 8;
        for (int k = 0; k < 8; ++k) {
            dir = (dir + 7) % 8;
            const long nx = x + DX[dir], ny = y + DY[dir];
            if (m.Edge(nx, ny)) {
                x = nx;
                y = ny;
                break;
            }
            // An empty neighbour on the right makes this pixel a right end, and an empty one on
            // the left makes it a left end. An isolated pixel gets both.
            if (dir == 0) m.Or(x, y, MARK_RIGHT);
            if (dir == 4) m.Or(x, y, MARK_LEFT);
        }
        if (x != seedX || y != seedY) continue;
        // Back at the seed from below, the walk may have followed only a part hanging under it. If
        // traced pixels lie above or to the upper left, it goes on once more; the second return
        // ends it.
        if (passed || (dir != 2 && dir != 1)) break;
        if (m.Edge(x, y - 1) || m.Edge(x - 1, y - 1)) {
            passed = true;
            continue;
        }
        break;
    }
    MarkArrival(m, x, y, dir);
}

}  // namespace

// Turns the stored points into a mask of width by height whose origin is the corner of lasso.box.
// The size must cover that box, because the trace writes without bounds checks. The returned
// buffer belongs to the caller; the points are used up whether or not the call succeeds.
int16_t MaskFromPolygon(int16_t, int16_t width, int16_t height, int16_t) noexcept
{
    const RECT box = lasso.box;
    const HGLOBAL points = lasso.points;
    const WORD count = lasso.count;
    const WORD seedIndex = lasso.maxXIndex;
    // The handle moves into the local variable, so the lasso holds no reference to a block that
    // each path below frees.
    lasso.points = HGLOBAL{};
    lasso.count = 0;
    const auto freePoints = [&]() noexcept {
        if (points) GlobalFree(points);
    };
    if (!points || count == 0 || width < 1 || height < 1) {
        freePoints();
        return ERR_INVALID_PARAMETER;
    }
    const int16_t mask = BufCreate(8, width, height, 1, 4, 0);
    if (mask < 1) {
        freePoints();
        return mask;
    }
    BufFill(mask, 0);
    RowCursor c{};
    const int16_t opened = RowBegin(mask, 0, ROW_READWRITE, &c);
    if (opened != 1) {
        freePoints();
        BufFree(mask);
        return opened < 0 ? opened : int16_t(ERR_INVALID_PARAMETER);
    }
    MaskRows m(c, width, height);
    const auto* pts = static_cast<const LassoPoint*>(GlobalLock(points));
    if (!pts) {
        RowEnd(&c);
        freePoints();
        BufFree(mask);
        return ERR_NO_MEMORY;
    }
    const auto px = [&](WORD i) noexcept { return long(pts[i].x) - box.left; };
    const auto py = [&](WORD i) noexcept { return long(pts[i].y) - box.top; };
    long cx = px(0), cy = py(0);
    m.Set(cx, cy, EDGE);
    for (WORD i = 1; i < count; ++i) {
        const long nx = px(i), ny = py(i);
        // Repeated positions, which a drag along the image border produces after clamping, add no
        // line.
        if (nx == cx && ny == cy) continue;
        TraceLine(m, cx, cy, nx, ny);
        cx = nx;
        cy = ny;
    }
    const long seedX = px(seedIndex < count ? seedIndex : 0), seedY = py(seedIndex < count ? seedIndex : 0);
    GlobalUnlock(points);
    freePoints();

    FollowContour(m, seedX, seedY, width, height);

    // The span start is carried from row to row; none before the first left mark.
    long start = -1;
    for (long y = 0; y < height; ++y) {
        BYTE* row = m.Row(y);
        if (!row) break;
        for (long j = 0; j < width; ++j) {
            // Pixels without a mark are skipped. With left marks at 1 and 6 and right marks at 3
            // and 8, the columns 1 to 3 and 6 to 8 become 255 while 4 and 5 stay 0.
            const BYTE h = BYTE(row[j] & 0xF0);
            if (!h) continue;
            // The start is set before the right mark is tested, so 0xD0 fills its own single
            // pixel.
            if (h == 0xC0 || h == 0xD0) start = j;
            if ((h == 0x50 || h == 0xD0) && start >= 0 && j >= start)
                std::memset(row + start, FULL, size_t(j - start + 1));
        }
    }
    const int16_t ended = RowEnd(&c);
    if (ended < 0) {
        BufFree(mask);
        return ended;
    }
    return mask;
}

// A click adds a vertex and leaves a loose segment following the pointer; a drag adds each
// reported position. A running move of the selection has priority over the lasso in the move,
// button-up and double-click messages.
LRESULT ToolLassoProc(HWND canvas, UINT message, WPARAM wParam, LPARAM clientPoint, DWORD imagePoint) noexcept
{
    const HWND view = ViewOf(canvas);
    const bool dragging = DisplayShellState().toolDragActive;
    switch (message) {
        case WM_KEYDOWN:
        case WM_KEYUP:
            if (wParam == VK_LEFT || wParam == VK_RIGHT || wParam == VK_UP || wParam == VK_DOWN) {
                ToolShapeSelectProc(canvas, message, wParam, clientPoint, imagePoint);
                return 1;
            }
            if (wParam == VK_SHIFT || wParam == VK_CONTROL) return 1;
            if (message == WM_KEYDOWN && wParam == VK_ESCAPE && lasso.active) {
                Abort(canvas);
                return 1;
            }
            if (!dragging) {
                POINT screen{};
                GetCursorPos(&screen);
                ScreenToClient(canvas, &screen);
                const DWORD image = ViewClientToImage(view, MAKELONG(WORD(screen.x), WORD(screen.y)));
                ToolSetCursor(canvas, SelHitTest(view, image) ? CURSOR_MOVE_PIXELS : CURSOR_NEW_SELECTION, 0);
            }
            return 1;
        case WM_MOUSEMOVE: {
            if (MoveRunning()) return ToolMoveProc(canvas, message, wParam, clientPoint, imagePoint);
            if (!lasso.active) {
                ToolSetCursor(canvas,
                              SelHitTest(view, imagePoint) ? CURSOR_MOVE_PIXELS : CURSOR_NEW_SELECTION, 0);
                return 1;
            }
            // Points are clamped before they are stored, so the polygon cannot leave the image
            // even when the pointer does.
            const POINT p = ClampToImage(view, Unpack(imagePoint));
            ShowBox(p);
            if (!lasso.buttonDown) {
                // The old loose segment is erased with the same end points it was drawn with, then
                // the new one is drawn; pointer has to be updated in step with this.
                Segment(canvas, lasso.lastVertex, lasso.pointer);
                Segment(canvas, lasso.lastVertex, p);
                lasso.pointer = p;
            } else {
                Segment(canvas, lasso.lastVertex, p);
                if (!AddOrAbort(canvas, p)) return 1;
                lasso.lastVertex = lasso.pointer = p;
            }
            const POINT client{int16_t(LOWORD(clientPoint)), int16_t(HIWORD(clientPoint))};
            if (lasso.directions && !PtInRect(&lasso.client, client)) AutoScroll(canvas, client);
            return 1;
        }
        case WM_LBUTTONDOWN: {
            const POINT p = ClampToImage(view, Unpack(imagePoint));
            if (!lasso.active) {
                if (dragging) return 1;
                if (ViewPort().setBandedPaint) ViewPort().setBandedPaint(false);
                // Pending painting is finished before the first inverted line appears; a later
                // repaint over part of a line would make the erasing pass draw it again.
                UpdateWindow(canvas);
                if (SelHitTest(view, imagePoint)) {
                    MoveBegin(WPARAM(wParam | MK_SHIFT), imagePoint, canvas);
                    return 1;
                }
                if (!Start(canvas, wParam, p)) return 1;
            } else if (!lasso.buttonDown) {
                // The rubber segment becomes part of the polyline.
                Segment(canvas, lasso.lastVertex, lasso.pointer);
                Segment(canvas, lasso.lastVertex, p);
            }
            if (!AddOrAbort(canvas, p)) return 1;
            // From here on the moves store points, and no loose segment exists until the button is
            // released.
            lasso.buttonDown = true;
            lasso.lastVertex = lasso.pointer = p;
            return 1;
        }
        case WM_LBUTTONUP: {
            if (MoveRunning()) return ToolMoveProc(canvas, message, wParam, clientPoint, imagePoint);
            if (!lasso.active || !lasso.buttonDown) return 1;
            const POINT p = ClampToImage(view, Unpack(imagePoint));
            lasso.buttonDown = false;
            Segment(canvas, lasso.lastVertex, p);
            if (!AddOrAbort(canvas, p)) return 1;
            lasso.lastVertex = lasso.pointer = p;
            return 1;
        }
        case WM_LBUTTONDBLCLK:
            // The first click of the pair has already stored its point, so Close receives a
            // started lasso.
            if (lasso.active && !MoveRunning()) Close(canvas, Unpack(imagePoint));
            return 1;
        case WM_RBUTTONDOWN:
            if (!dragging && !lasso.active) SelectNone();
            return 1;
        default:
            return 1;
    }
}

}  // namespace fotrel
