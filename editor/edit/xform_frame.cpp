// The transform frame that the geometric commands share: a four-sided
// outline with up to eight handles drawn inverted over the canvas, its hit
// test and drag limits, the saved source every render starts from, the
// undo of a transform, the resize kernel, and the end of a transform when
// another command or tool acts.
#include <algorithm>
#include <cstring>
#include <vector>

#include "editor/processing/geometry/geometry.h"
#include "edit.h"
#include "editor/display/display.h"
#include "editor/selection/selection.h"
#include "editor/shell/shell.h"
#include "editor/tools/tools.h"
#include "kernel/desktop.h"
#include "windows.h"

namespace fotrel {

namespace {

// Runs one geometric transform at a time over a selection or a whole image, with its state in one
// record per thread. A drag moves handles within limits. The preview step then saves the source
// the first time, or puts it back on later drags, and for free resize and slant renders new
// floating pixels and a new mask from it. Undo exchanges the saved buffers with those in the
// document, and a discard frees the saved ones, so ownership follows whichever set is not in use.
// The transform ends when a message arrives that may not run beside it, and a result wholly
// outside the image is then dropped with its selection.
constexpr RECT EMPTY_RECT{-1, -1, -1, -1};
constexpr WORD IDS_ROTATE = 52;
constexpr WORD CMD_EXIT = 4208;

// Callers change this record directly through the reference that XformFrame returns.
thread_local XformFrameRecord frame{};

// Brings the earlier cursor back on each of the many returns of XformApply.
class WaitCursorScope {
public:
    WaitCursorScope() noexcept : previous_(SetCursor(LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT)))) {}
    ~WaitCursorScope() { SetCursor(previous_); }
    WaitCursorScope(const WaitCursorScope&) = delete;
    WaitCursorScope& operator=(const WaitCursorScope&) = delete;

private:
    HCURSOR previous_;
};

HWND ActiveView() noexcept
{
    const HWND v = Shell().activeView;
    return v && IsWindow(v) ? v : HWND{};
}

HWND CanvasOf(HWND view) noexcept
{
    return HWND(WORD(ViewGetInfo(view, VI_CANVAS)));
}

void ShowError(HWND view, int16_t code) noexcept
{
    // The code -10 fails without a message, and codes of zero or more are not errors.
    if (code < 0 && code != -10) ShowErrorCode(view, code, DWORD(0), DWORD(0));
}

// The frame's margin in image pixels: 6 client pixels and one more.
int16_t ZoomMargin(HWND view) noexcept
{
    // The lower bound of 1 keeps the division valid. At factor 4 the margin is 25 image pixels
    // when the view is reduced and 2 when it is enlarged.
    const int16_t f = std::max<int16_t>(1, ViewGetInfo(view, VI_ZOOM_FACTOR));
    if (f == 1) return 6;
    return ViewGetInfo(view, VI_ZOOM_MODE) == ZOOM_REDUCE ? int16_t(6 * f + 1) : int16_t(6 / f + 1);
}

// Invalidates an image rectangle (inclusive) grown by 1 and the margin.
void InvalidateImageRect(HWND view, RECT r) noexcept
{
    // The right and bottom get one more because they are inclusive. At factor 1 a rectangle from
    // 10 to 19 is invalidated from 3 up to, but not including, 27.
    const int16_t m = int16_t(ZoomMargin(view) + 1);
    POINT p[2] = {{int16_t(r.left - m), int16_t(r.top - m)},
                  {int16_t(r.right + 1 + m), int16_t(r.bottom + 1 + m)}};
    ViewImageToClient(view, p, 2);
    const RECT c{p[0].x, p[0].y, p[1].x, p[1].y};
    InvalidateRect(CanvasOf(view), &c, FALSE);
}

RECT Union(const RECT& a, const RECT& b) noexcept
{
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// Forgets the undo without freeing a buffer. It serves the failure paths, where the document
// itself holds the source; a zero in saved tells a later discard to leave those buffers alone.
void ResetUndo() noexcept
{
    UndoRecord& u = Undo();
    if (u.state == UNDO_OFF) {
        u.saved = 0;
    } else {
        u.state = UNDO_NOTHING;
        u.kind = UNDO_KIND_NONE;
        u.saved = 0;
    }
}

void DiscardUndo() noexcept
{
    // With undo off the record was never given the callback, so it is called directly to free the
    // saved source.
    if (frame.undoWasOff)
        XformUndoProc(UNDO_CALLBACK_DISCARD, &Undo(), 0, 0);
    else
        UndoReset(UNDO_RESET_DISCARD);
}

// Rotation and straightening act on the image when nothing is selected; free resize and slant do
// not.
bool WholeImage(WORD kind, int16_t mode) noexcept
{
    return kind == 0 && (mode == XFORM_ROTATE || mode == XFORM_STRAIGHTEN_V || mode == XFORM_STRAIGHTEN_H);
}

void FrameFromSelRect() noexcept
{
    const RECT s = Outline().selRect;
    frame.frame = s;
    XformSetHandlesFromRect(int16_t(s.left), int16_t(s.top), int16_t(s.right), int16_t(s.bottom));
}

}  // namespace

XformFrameRecord& XformFrame() noexcept
{
    return frame;
}

// Corners run clockwise from the top left, then come the middles of the left, top, right and
// bottom sides. Sides from 10 to 30 give a middle of (10 + 30 - 1) / 2 = 19. Sums are taken as
// long so that large coordinates do not overflow 16 bits.
void XformSetHandlesFromRect(int16_t left, int16_t top, int16_t right, int16_t bottom) noexcept
{
    frame.handles[0] = POINT{left, top};
    frame.handles[1] = POINT{right, top};
    frame.handles[2] = POINT{right, bottom};
    frame.handles[3] = POINT{left, bottom};
    // The other modes leave handles 4 to 7 at their old values, so code for those modes must not
    // read them.
    if (frame.mode != XFORM_FREE_RESIZE) return;
    const int16_t m = int16_t((long(top) + bottom - 1) / 2), c = int16_t((long(left) + right - 1) / 2);
    frame.handles[4] = POINT{left, m};
    frame.handles[5] = POINT{c, top};
    frame.handles[6] = POINT{right, m};
    frame.handles[7] = POINT{c, bottom};
}

// Sets the frame to the smallest upright rectangle round the four corners, which may be turned or
// slanted.
void XformCornerBounds() noexcept
{
    RECT r{frame.handles[0].x, frame.handles[0].y, frame.handles[0].x, frame.handles[0].y};
    for (int i = 1; i < 4; ++i) {
        r.left = std::min(r.left, frame.handles[i].x);
        r.top = std::min(r.top, frame.handles[i].y);
        r.right = std::max(r.right, frame.handles[i].x);
        r.bottom = std::max(r.bottom, frame.handles[i].y);
    }
    frame.frame = r;
}

// Both points are compared in client pixels, so the square keeps its size at any zoom. A handle at
// 40 is hit from 36 to 44, and where squares overlap the lowest index wins.
int16_t XformHitHandle(POINT image) noexcept
{
    POINT p = image;
    ViewImageToClient(frame.view, &p, 1);
    for (int16_t i = 0; i < 8; ++i) {
        if (!frame.enabled[i]) continue;
        POINT h = frame.handles[i];
        ViewImageToClient(frame.view, &h, 1);
        if (p.x >= h.x - 4 && p.x < h.x + 5 && p.y >= h.y - 4 && p.y < h.y + 5) return i;
    }
    return XFORM_NO_HANDLE;
}

// Keeps the dragged handle from crossing the opposite side. In the frame (10, 20)-(30, 60), handle
// 1 at (30, 20) may go left to 30 - 20 + 1 = 11 and down to 20 + 40 - 1 = 59. Its upper limit is
// 20 - 20 + 1 = 1.
void XformResizeLimit(POINT handle, int16_t index) noexcept
{
    const long x = handle.x, y = handle.y;
    const long w = long(frame.frame.right) - frame.frame.left, h = long(frame.frame.bottom) - frame.frame.top;
    const long U = XFORM_UNBOUNDED;
    RECT& l = frame.limit;
    // The sums are clamped as long values before the casts, so a handle near the end of the 16-bit
    // range cannot wrap to the other sign.
    const auto set = [&](long a, long b, long c, long d) noexcept {
        l = RECT{int16_t(std::clamp(a, -U, U)), int16_t(std::clamp(b, -U, U)), int16_t(std::clamp(c, -U, U)),
                 int16_t(std::clamp(d, -U, U))};
    };
    switch (index) {
        case 0:
        case 4:
        case 5:
            set(-U, -U, x + w - 1, y + h - 1);
            break;
        case 1:
            set(x - w + 1, y - frame.frame.top + 1, U, y + h - 1);
            break;
        case 3:
            set(x - frame.frame.left + 1, y - h + 1, x + w - 1, U);
            break;
        default:
            set(x - w + 1, y - h + 1, U, U);
            break;  // 2, 6, 7
    }
}

// Axis 1 fixes the row and axis 2 the column. With axis 0 the earlier limit stays in force.
void XformAxisLimit(POINT handle) noexcept
{
    const int16_t U = XFORM_UNBOUNDED;
    if (frame.axis == 1)
        frame.limit = RECT{int16_t(-U), handle.y, U, handle.y};
    else if (frame.axis == 2)
        frame.limit = RECT{handle.x, int16_t(-U), handle.x, U};
}

void XformClampPoint(POINT point, POINT* out) noexcept
{
    // std::clamp needs a lower bound no greater than the upper one. If the limits cross, the point
    // goes to the left or top limit.
    out->x = std::clamp(point.x, frame.limit.left, std::max(frame.limit.left, frame.limit.right));
    out->y = std::clamp(point.y, frame.limit.top, std::max(frame.limit.top, frame.limit.bottom));
}

// Sets the limits for the mode before the drag starts; modes other than free resize and slant keep
// the limits they have. The capture keeps mouse messages coming to the canvas when the pointer
// leaves it.
void XformDragBegin(HWND canvas, POINT handle, int16_t index) noexcept
{
    if (frame.mode == XFORM_FREE_RESIZE) {
        XformResizeLimit(handle, index);
        if (index >= 0 && index < 8 && frame.cursors[index]) SetCursor(frame.cursors[index]);
    } else if (frame.mode == XFORM_SLANT) {
        XformAxisLimit(handle);
    }
    SetCapture(canvas);
    frame.dragging = true;
    frame.suppressErase = frame.suppressRedraw = false;
    GetClientRect(canvas, &frame.dragClient);
    // Holds 1 for the horizontal scroll bar, 2 for the vertical one and 3 for both.
    frame.scrollBars =
        WORD((ViewGetInfo(frame.view, VI_HSCROLL) ? 1 : 0) | (ViewGetInfo(frame.view, VI_VSCROLL) ? 2 : 0));
}

void DrawTransformFrame(HWND view, HDC dc) noexcept
{
    const int n = frame.mode == XFORM_FREE_RESIZE ? 8 : 4;
    POINT p[8];
    std::copy(frame.handles, frame.handles + n, p);
    ViewImageToClient(view, p, int16_t(n));
    // R2_NOT inverts the pixels, so drawing the same frame a second time removes it.
    const int oldRop = SetROP2(dc, R2_NOT);
    if (frame.mode == XFORM_STRAIGHTEN_H) {
        MoveTo(dc, int16_t(p[0].x), int16_t(p[0].y));
        LineTo(dc, int16_t(p[1].x), int16_t(p[1].y));
    } else if (frame.mode == XFORM_STRAIGHTEN_V) {
        MoveTo(dc, int16_t(p[0].x), int16_t(p[0].y));
        LineTo(dc, int16_t(p[3].x), int16_t(p[3].y));
    } else {
        Polyline(dc, p, 4);
        // The fourth side is drawn by itself. A GDI line leaves out its end point, so each corner
        // is inverted once and does not cancel itself.
        MoveTo(dc, int16_t(p[3].x), int16_t(p[3].y));
        LineTo(dc, int16_t(p[0].x), int16_t(p[0].y));
    }
    SetROP2(dc, oldRop);
    for (int i = 0; i < n; ++i) {
        if (!frame.enabled[i]) continue;
        // The right and bottom are exclusive, which gives nine pixels, the same square that
        // XformHitHandle tests.
        const RECT r{int16_t(p[i].x - 4), int16_t(p[i].y - 4), int16_t(p[i].x + 5), int16_t(p[i].y + 5)};
        InvertRect(dc, &r);
    }
}

// The rectangle is used only when take is set; otherwise the present handles are drawn.
void XformRedraw(HWND canvas, const RECT& rect, BOOL take) noexcept
{
    if (take)
        XformSetHandlesFromRect(int16_t(rect.left), int16_t(rect.top), int16_t(rect.right),
                                int16_t(rect.bottom));
    if (ViewPort().setBandedPaint) ViewPort().setBandedPaint(false);
    // Waiting paint is done first, since painting after the frame is drawn would wipe out its
    // lines.
    UpdateWindow(canvas);
    const HDC dc = GetDC(canvas);
    DrawTransformFrame(GetParent(canvas), dc);
    ReleaseDC(canvas, dc);
}

void XformRepaint(HWND canvas, HDC dc, const RECT& painted) noexcept
{
    const HWND view = ActiveView();
    if (!frame.overrideActive || !view || GetParent(canvas) != view || ViewGetDoc(view) != frame.document ||
        frame.dragging)
        return;
    const int saved = SaveDC(dc);
    // The frame elsewhere is still on the screen, and inverting it again would erase it, so
    // drawing is held to the part just painted.
    IntersectClipRect(dc, int16_t(painted.left), int16_t(painted.top), int16_t(painted.right),
                      int16_t(painted.bottom));
    DrawTransformFrame(view, dc);
    RestoreDC(dc, saved);
}

void XformUndoBegin(int16_t doc, int16_t mode) noexcept
{
    UndoRecord& u = Undo();
    UndoReset(UNDO_RESET_DISCARD);
    // Here saved is no buffer number but a mark that the frame owns buffers which a discard must
    // free. It is set with undo off as well, because DiscardUndo relies on it.
    u.saved = 1;
    frame.undoWasOff = u.state == UNDO_OFF ? 1 : 0;
    if (frame.undoWasOff) return;
    u.document = doc;
    u.state = UNDO_AVAILABLE;
    u.kind = UNDO_KIND_CALLBACK;
    u.callback = XformUndoProc;
    if (mode >= XFORM_ROTATE && mode <= XFORM_STRAIGHTEN_H)
        u.label = WORD(UNDO_LABEL_STRING | IDS_ROTATE);
    else if (mode == XFORM_FREE_RESIZE)
        u.label = CMD_EDIT_FREE_RESIZE;
    else if (mode == XFORM_SLANT)
        u.label = CMD_EDIT_SLANT;
}

// Records what every later render starts from. Returns 1, or a negative code when the document
// cannot be opened or the lift fails.
int16_t XformSaveSource() noexcept
{
    // This comes first because it discards the previous transform's saved buffers, whose numbers
    // are overwritten below.
    XformUndoBegin(frame.document, frame.mode);
    DocRecord d{};
    {
        DocScope rec(frame.document);
        if (!rec) return ERR_INVALID_PARAMETER;
        d = *rec.Get();
    }
    // The flag is read before SelLift sets it to 1, so that undo can bring the earlier value back.
    frame.savedDetached = d.floatingDetached;
    frame.savedKind = d.selectionKind;
    if (WholeImage(d.selectionKind, frame.mode)) {
        // No copy is made; the image number is kept with the zoom limits and scroll position,
        // which a new image size would change.
        frame.savedImage = d.image;
        frame.savedMask = frame.savedFloating = DOC_NONE;
        ViewScope v(frame.view);
        if (v) {
            frame.savedZoomIn = v->zoomInLimit;
            frame.savedZoomOut = v->zoomOutLimit;
            frame.savedScrollX = v->scrollX;
            frame.savedScrollY = v->scrollY;
        }
        return 1;
    }
    const int16_t lifted = SelLift(frame.view);
    if (lifted < 0) return lifted;
    {
        DocScope rec(frame.document);
        // The record is read again because the lift may have stored a new floating buffer in it.
        d = *rec.Get();
    }
    frame.savedImage = DOC_NONE;
    frame.savedMask = d.mask;
    frame.savedFloating = d.floating;
    frame.savedX = d.selX, frame.savedY = d.selY, frame.savedWidth = d.selWidth,
    frame.savedHeight = d.selHeight;
    frame.base = Outline().selRect;
    frame.savedOutline = Outline().outlineRect;
    frame.savedKind = d.selectionKind;
    return 1;
}

void XformRestoreSource(HWND view) noexcept
{
    {
        DocScope rec(frame.document);
        if (!rec) return;
        rec->selX = frame.savedX, rec->selY = frame.savedY;
        rec->selWidth = frame.savedWidth, rec->selHeight = frame.savedHeight;
        // The last render is freed, but not a buffer that is itself the saved one, as after an
        // undo or before the first render.
        if (rec->mask > 0 && rec->mask != frame.savedMask) BufFree(rec->mask);
        if (rec->floating > 0 && rec->floating != frame.savedFloating) BufFree(rec->floating);
        rec->mask = frame.savedMask;
        rec->floating = frame.savedFloating;
        rec->selectionKind = frame.savedKind;
    }
    // The old result's area is invalidated while selRect still describes it.
    InvalidateImageRect(view, Outline().selRect);
    Outline().selRect = frame.base;
    Outline().outlineRect = frame.savedOutline;
}

// Each render starts from the saved source, so repeated drags do not add up their losses. A row 2,
// 3 widened to 2, 2, 3, 3 and then narrowed to one pixel gives 2, taken from the source.
void XformUpdatePreview(HWND canvas) noexcept
{
    const HWND view = frame.view;
    if (frame.sourceSaved) {
        XformRestoreSource(view);
    } else {
        const int16_t r = XformSaveSource();
        if (r < 0) {
            // No source was saved, so the undo is forgotten and the frame returns to the
            // selection. The old frame's area is kept for the repaint.
            ResetUndo();
            const RECT old = frame.frame;
            frame.frame = Outline().selRect;
            frame.axis = 0;
            FrameFromSelRect();
            if (frame.mode < XFORM_FREE_RESIZE) frame.angle = 0;
            InvalidateImageRect(view, Union(old, frame.frame));
            ShowError(view, r);
            return;
        }
    }
    (void)canvas;
    // Set before the render, because a failing XformApply clears it again.
    frame.sourceSaved = 1;
    // For the modes below free resize this method only saves or restores the source.
    if (frame.mode >= XFORM_FREE_RESIZE)
        XformApply(view, POINT{frame.frame.right, frame.frame.bottom},
                   POINT{frame.frame.left, frame.frame.top});
}

// Builds a new floating buffer and mask and stores them in the document after the kernel has
// succeeded, so a failure leaves the document's buffers in place. Both corners are inclusive: (0,
// 0) to (3, 1) is 4 x 2.
int16_t XformApply(HWND view, POINT bottomRight, POINT topLeft) noexcept
{
    WaitCursorScope wait;
    const long w = long(bottomRight.x) - topLeft.x + 1, h = long(bottomRight.y) - topLeft.y + 1;
    const int16_t doc = ViewGetDoc(view);
    DocRecord d{};
    {
        DocScope rec(doc);
        if (!rec) return ERR_INVALID_PARAMETER;
        d = *rec.Get();
    }
    const RECT oldSel = Outline().selRect;
    // Frees the buffers made so far, forgets the undo without touching the source, and puts the
    // frame back on the selection.
    const auto fail = [&](int16_t code, int16_t a, int16_t b, int16_t made) noexcept {
        if (a > 0) BufFree(a);
        if (b > 0) BufFree(b);
        if (made > 0) BufFree(made);
        ResetUndo();
        frame.sourceSaved = 0;
        frame.axis = 0;
        FrameFromSelRect();
        SelBuildOutline(view, 0);
        ShowError(view, code);
        return code;
    };
    // A nonzero made marks a temporary copy that must be freed here; the document's own floating
    // buffer must not be.
    int16_t source = d.floating, made = 0;
    if (source <= 0) {
        source = made = BufCopyRect(d.image, 0, d.selX, d.selY, d.selWidth, d.selHeight);
        if (source < 1) return fail(source < 0 ? source : int16_t(ERR_NO_MEMORY), 0, 0, 0);
    }
    const long b = d.imageType == IMAGE_RGB ? 3 : 1;
    // For a vertical slant, two columns of height + 2 pixels must fit in 65000 bytes, before and
    // after. In RGB a height of 10831 passes with 2 x 32499 = 64998 bytes, and 10832 is refused.
    if (frame.mode == XFORM_SLANT && frame.axis == 2 &&
        (65000 / ((long(BufGetInfo(source, BI_HEIGHT)) + 2) * b) < 2 || 65000 / ((h + 2) * b) < 2))
        return fail(ERR_HEIGHT_TOO_LARGE, 0, 0, made);
    if (h < 0 || h > 16383) return fail(ERR_HEIGHT_TOO_LARGE, 0, 0, made);
    if (w < 0) return fail(ERR_WIDTH_TOO_LARGE, 0, 0, made);
    // An empty result counts as success and leaves the document as it was.
    if (w == 0 || h == 0) {
        if (made > 0) BufFree(made);
        return 1;
    }
    WORD header[14] = {};
    BufGetHeader(source, header);
    const int16_t floating =
        BufCreate(int16_t(header[BI_BITS]), int16_t(w), int16_t(h), int16_t(header[BI_PLANES]),
                  int16_t(header[BI_ALIGNMENT]), int16_t(header[BI_OPTION]));
    if (floating < 1) return fail(floating < 0 ? floating : int16_t(ERR_NO_MEMORY), 0, 0, made);
    const int16_t mask = BufCreate(8, int16_t(w), int16_t(h), 1, 4, 0);
    if (mask < 1) return fail(mask < 0 ? mask : int16_t(ERR_NO_MEMORY), floating, 0, made);
    // A slanted shape does not cover its whole bounding rectangle, so the mask starts out as
    // unselected.
    if (frame.mode != XFORM_FREE_RESIZE) BufFill(mask, 0);
    const POINT* p = frame.handles;
    // Handles that still form an upright rectangle mean there is no slant, and the resize kernel
    // serves.
    const bool upright = p[0].x == p[3].x && p[1].x == p[2].x && p[0].y == p[1].y && p[3].y == p[2].y;
    int16_t r = 1;
    if (frame.mode == XFORM_FREE_RESIZE || upright) {
        r = XformResizeKernel(source, floating, d.mask, mask, int16_t(d.imageType),
                              frame.mode == XFORM_FREE_RESIZE ? WORD(1079) : WORD(1080));
    } else {
        r = frame.axis == 2 ? XformSlantVertical(source, floating, d.mask, mask, int16_t(d.imageType))
                            : XformSlantHorizontal(source, floating, d.mask, mask, int16_t(d.imageType));
    }
    // The copy is freed before the result is tested, which is why the failure call below passes 0
    // for it.
    if (made > 0) BufFree(made);
    if (r != 1) return fail(r, floating, mask, 0);
    // While a transform is active, or undo is on, the old buffers may be the saved source and must
    // outlive this render. Otherwise nothing keeps them.
    if (Undo().state == UNDO_OFF && !frame.overrideActive) {
        if (d.floating > 0) BufFree(d.floating);
        if (d.mask > 0) BufFree(d.mask);
    }
    BufSetModified(floating, BI_MODIFIED, 1);
    {
        DocScope rec(doc);
        rec->floating = floating;
        rec->mask = mask;
        rec->selX = int16_t(topLeft.x), rec->selY = int16_t(topLeft.y);
        rec->selWidth = int16_t(w), rec->selHeight = int16_t(h);
        // Once slanted, the selection can no longer be treated as a rectangle.
        if (frame.mode != XFORM_FREE_RESIZE) rec->selectionKind = SELKIND_OTHER;
    }
    Outline().selRect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    SelBuildOutline(view, 0);
    RECT grown = oldSel;
    InflateRect(&grown, 6, 6);
    InvalidateImageRect(view, Union(grown, Outline().selRect));
    return 1;
}

// A discard frees whichever set is outside the document: the source after a render, or the result
// after an undo. A swap exchanges the two sets and creates no buffer.
int16_t XformUndoProc(int16_t type, UndoRecord* record, int16_t, int16_t) noexcept
{
    if (type == UNDO_CALLBACK_DISCARD) {
        // A zero here means the document still uses the saved buffers, so their numbers are
        // dropped without freeing them.
        if (record && record->saved != 0) {
            for (int16_t* b : {&frame.savedImage, &frame.savedFloating, &frame.savedMask})
                if (*b > 0) BufFree(*b);
        }
        frame.savedImage = frame.savedFloating = frame.savedMask = DOC_NONE;
        frame.sourceSaved = 0;
        if (record) record->saved = 0;
        return 1;
    }
    if (type != UNDO_CALLBACK_SWAP || !record) return 1;
    const int16_t doc = frame.document;
    const HWND view = frame.view;
    const RECT oldSel = Outline().selRect;
    if (WholeImage(frame.savedKind, frame.mode)) {
        {
            DocScope rec(doc);
            if (!rec) return 1;
            std::swap(rec->image, frame.savedImage);
        }
        // The saved limits are taken out before the view's present ones overwrite them, and are
        // handed to the refit below.
        WORD e = frame.savedZoomIn, r = frame.savedZoomOut;
        {
            ViewScope v(view);
            if (v) {
                std::swap(v->scrollX, frame.savedScrollX);
                std::swap(v->scrollY, frame.savedScrollY);
                frame.savedZoomIn = v->zoomInLimit;
                frame.savedZoomOut = v->zoomOutLimit;
            }
        }
        const int16_t image = DocGetInfo(doc, DI_IMAGE);
        DocRefitViews(doc, e, r, int16_t(BufGetInfo(image, BI_WIDTH)), int16_t(BufGetInfo(image, BI_HEIGHT)));
        StatusShowImageInfo(view);
    } else {
        DocScope rec(doc);
        if (!rec) return 1;
        std::swap(rec->mask, frame.savedMask);
        std::swap(rec->floating, frame.savedFloating);
        std::swap(rec->selX, frame.savedX);
        std::swap(rec->selY, frame.savedY);
        std::swap(rec->selWidth, frame.savedWidth);
        std::swap(rec->selHeight, frame.savedHeight);
        WORD kind = rec->selectionKind;
        rec->selectionKind = frame.savedKind;
        frame.savedKind = kind;
    }
    {
        DocScope rec(doc);
        if (rec) std::swap(rec->floatingDetached, frame.savedDetached);
    }
    if (!WholeImage(frame.savedKind, frame.mode)) {
        // UndoSwap has already flipped the state, so UNDO_REDO means this call is an undo. The
        // document then holds the source again, and the next drag must save it afresh.
        if (record->state == UNDO_REDO) {
            frame.sourceSaved = 0;
            frame.savedAxis = frame.axis;
            frame.axis = 0;
            // The handles are kept for redo before FrameFromSelRect below resets them to the
            // selection.
            std::copy(frame.handles, frame.handles + 8, frame.savedHandles);
        } else {
            // After a redo the saved fields hold the source again, so the next drag can start from
            // them.
            frame.sourceSaved = 1;
            std::swap(frame.axis, frame.savedAxis);
            for (int i = 0; i < 8; ++i) std::swap(frame.handles[i], frame.savedHandles[i]);
        }
        std::swap(Outline().selRect, frame.base);
        if (record->state == UNDO_REDO) FrameFromSelRect();
    }
    frame.frame = Outline().selRect;
    InvalidateImageRect(view, Union(oldSel, Outline().selRect));
    SelBuildOutline(view, 0);
    return 1;
}

// Returns 1 for a message that may run while the transform stays active. Mouse messages pass only
// with the eyedropper, zoom or hand tool, and messages that are neither commands nor mouse input
// always pass.
int16_t XformPassThrough(UINT message, WPARAM wParam) noexcept
{
    if (message == WM_COMMAND) {
        const WORD id = WORD(wParam);
        // Both ends belong to the range: 24631 passes and 24632 does not.
        const auto in = [id](WORD a, WORD b) { return id >= a && id <= b; };
        return (in(24593, 24631) || in(28677, 32879) || in(5120, 5123) || in(4336, 4345) || id == 4176 ||
                id == 4192 || id == CMD_EXIT || id == CMD_UNDO)
                   ? 1
                   : 0;
    }
    if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) {
        const int16_t tool = ToolGetCurrent();
        return tool == TOOL_EYEDROPPER || tool == TOOL_ZOOM || tool == TOOL_HAND ? 1 : 0;
    }
    return 1;
}

// Takes the message in the high word and its wParam in the low word. A nonzero result means the
// transform goes on; 0 means it has ended or that a drag is still running.
int16_t XformFinish(DWORD messageAndWParam) noexcept
{
    if (frame.dragging) return 0;
    const UINT message = HIWORD(messageAndWParam);
    const WPARAM wParam = LOWORD(messageAndWParam);
    const HWND active = ActiveView();
    const bool showsFrame = active && ViewGetDoc(active) == frame.document;
    // Exit is tested before the pass list, which would let it through with the saved buffers still
    // held.
    if (message == WM_COMMAND && WORD(wParam) == CMD_EXIT && showsFrame) {
        frame.overrideActive = false;
        DiscardUndo();
        return 0;
    }
    if (const int16_t pass = XformPassThrough(message, wParam)) return pass;
    // Inverting the frame once more takes it off the canvas.
    if (showsFrame) XformRedraw(CanvasOf(active), Outline().selRect, FALSE);
    // Read before the discard, which sets the field to zero.
    const bool saved = frame.sourceSaved != 0;
    frame.overrideActive = false;
    DiscardUndo();

    DocRecord d{};
    {
        DocScope rec(frame.document);
        if (!rec) return 0;
        d = *rec.Get();
    }
    const int16_t iw = int16_t(BufGetInfo(d.image, BI_WIDTH)), ih = int16_t(BufGetInfo(d.image, BI_HEIGHT));
    const RECT sel{d.selX, d.selY, int16_t(d.selX + d.selWidth), int16_t(d.selY + d.selHeight)};
    const RECT image{0, 0, iw, ih};
    RECT inside{};
    const bool intersects = IntersectRect(&inside, &sel, &image) != 0;
    const RECT s = Outline().selRect;
    // In free rotation the sizes are compared with 5 pixels to spare: for a selection from 0 to
    // 99, a touched extent of less than 104 asks for a new outline.
    const bool shrink =
        frame.mode == XFORM_ROTATE_FREE && (frame.touched.right - frame.touched.left < s.right - s.left + 5 ||
                                            frame.touched.bottom - frame.touched.top < s.bottom - s.top + 5);
    // A result that meets the image and needs no new outline stays as it is.
    if (intersects && (!saved || (!shrink && frame.mode != XFORM_SLANT))) return 0;

    const HWND view = frame.view;
    if (d.selectionKind != 0) SelBuildOutline(view, 1);
    // A 2-pixel selection at column 10 of a 4-pixel image covers columns 10 and 11 and misses it,
    // so mask and floating pixels go too.
    if (!intersects) {
        SelAntsStop(CanvasOf(view));
        DocDropSelection(frame.document);
        Outline().selRect = EMPTY_RECT;
        Outline().outlineRect = EMPTY_RECT;
        return 0;
    }
    // The record is read again because building the outline may have changed the selection
    // rectangle.
    DocRecord t{};
    {
        DocScope rec(frame.document);
        t = *rec.Get();
    }
    if (t.selectionKind != 0 && t.mask > 0 && t.floating > 0 &&
        (t.selX != d.selX || t.selY != d.selY || t.selWidth != d.selWidth || t.selHeight != d.selHeight)) {
        // The floating pixels are cut to the new rectangle, with offsets from the old corner: a
        // left edge moved from 10 to 12 starts the copy at column 2.
        const int16_t cut = BufCopyRect(t.floating, 0, int16_t(t.selX - d.selX), int16_t(t.selY - d.selY),
                                        t.selWidth, t.selHeight);
        if (cut < 1) {
            ShowError(view, cut < 0 ? cut : int16_t(ERR_NO_MEMORY));
        } else {
            // The old buffer goes only after the cut has succeeded, as it is the source of the
            // copy.
            BufFree(t.floating);
            DocScope rec(frame.document);
            rec->floating = cut;
        }
    }
    return 0;
}

}  // namespace fotrel
