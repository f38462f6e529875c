// The interactive modes of the transform frame: free resize, slant and
// straighten. Each start installs its handler as the canvas's mouse
// override; the handler drags the frame's handles and, after each drag,
// renders the result through the frame's preview (resize and slant) or,
// on a double click, rotates along the drawn line (straighten).

#include <cstdlib>

#include "editor/edit/edit.h"
#include "editor/selection/selection.h"
#include "editor/shell/shell.h"
#include "editor/tools/tools.h"
#include "geometry.h"
#include "kernel/desktop.h"
#include "windows.h"

namespace fotrel {

namespace {

// The image position up to which the drag has been applied. The drag routines add only the
// difference from it, so it must follow each applied move.
POINT lastPoint{};
// Corners are 0 to 3, clockwise from the top left; 4 to 7 are the left, top, right and bottom
// edges. The drag routines and cursor tables rely on this order.
int16_t dragHandle = 0;
// The mode has had a press of the left button since it started.
bool pressSeen = false;
// The selection's size when free resize starts, which gives the proportion a Shift drag keeps.
int16_t resizeStartWidth = 1, resizeStartHeight = 1;

HWND CanvasOfView(HWND view) noexcept
{
    return HWND(WORD(ViewGetInfo(view, VI_CANVAS)));
}

void EndOverride() noexcept
{
    // Both go together: a handler still installed with the flag off would only remove itself in
    // CommonPrologue.
    XformFrame().overrideActive = false;
    Shell().mouseOverride = nullptr;
}

// The common start: enabled handles and cursors are set by the caller.
void ModeStart(int16_t mode, const RECT& handlesFrom, int16_t (*proc)(const MouseOverrideRecord&) noexcept) noexcept
{
    XformFrameRecord& f = XformFrame();
    const HWND view = Shell().activeView;
    f.mode = mode;
    // Nothing has been rendered yet; EndKeys takes a nonzero value as the sign that Esc must also
    // undo.
    f.sourceSaved = 0;
    f.view = view;
    f.document = ViewGetDoc(view);
    f.imageWidth = ViewGetInfo(view, VI_WIDTH);
    f.imageHeight = ViewGetInfo(view, VI_HEIGHT);
    f.dragging = false;
    XformModeClicksReset();
    const HWND canvas = CanvasOfView(view);
    // Pending painting is done first, so that it doesn't run over the frame drawn below.
    UpdateWindow(canvas);
    f.overrideActive = true;
    Shell().mouseOverride = proc;
    // The frame starts as the selection even when the handles come from another rectangle, as they
    // do for straighten.
    f.frame = Outline().selRect;
    XformRedraw(canvas, handlesFrom, TRUE);
    // The copy follows the redraw, the one step here that is given the rectangle for the handles.
    std::copy(f.handles, f.handles + 8, f.savedHandles);
}

void ShowRect(const RECT& r) noexcept
{
    // The last argument carries the bottom coordinate in its high word and 2 in its low word.
    StatusText(int16_t(r.left), int16_t(r.top), int16_t(r.right), MAKELONG(2, WORD(int16_t(r.bottom))));
}

// Erases the frame, unless the erase is suppressed.
void Erase(HWND canvas) noexcept
{
    if (!XformFrame().suppressErase) XformRedraw(canvas, XformFrame().frame, FALSE);
}

void Draw(HWND canvas) noexcept
{
    // This is the same call that Erase makes, so the two have to stay paired: an extra one of
    // either leaves the frame in the wrong state on the canvas.
    if (!XformFrame().suppressRedraw) XformRedraw(canvas, XformFrame().frame, FALSE);
}

// Drops only the capture and the flag; whether the drag is then rendered, undone or left alone is
// up to the caller.
void DragEnd() noexcept
{
    ReleaseCapture();
    XformFrame().dragging = false;
}

HCURSOR AxisCursor() noexcept
{
    const WORD axis = XformFrame().axis;
    if (axis == 1) return LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_SIZEWE));
    if (axis == 2) return LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_SIZENS));
    // Axis 0, not chosen yet, gets the program's own cursor instead of a system arrow.
    return LoadCursor(Shell().instance, MAKEINTRESOURCE(38));
}

// What every handler does first. Returns -1 when the message goes on to
// the handler's own cases, else the answer.
int16_t CommonPrologue(const MouseOverrideRecord& r) noexcept
{
    XformFrameRecord& f = XformFrame();
    // The mode may have been ended elsewhere with the handler still installed; it removes itself
    // on the next message and answers 0.
    if (!f.overrideActive) {
        Shell().mouseOverride = nullptr;
        return 0;
    }
    const HWND view = GetParent(r.window);
    const bool down = r.message == WM_LBUTTONDOWN || r.message == WM_RBUTTONDOWN;
    // Over another document only a press ends the transform. Other messages get 0 and leave the
    // mode running.
    if (ViewGetDoc(view) != f.document) {
        if (down) {
            XformFinish(MAKELONG(0, r.message));
            // XformFinish can return with the mode still active, so the handler is removed only
            // once the flag is off.
            if (!f.overrideActive) Shell().mouseOverride = nullptr;
        }
        return 0;
    }
    if (r.message == WM_RBUTTONDOWN) {
        XformFinish(MAKELONG(0, r.message));
        if (!f.overrideActive) Shell().mouseOverride = nullptr;
        return 0;
    }
    return -1;
}

// Free resize and slant: Esc abandons the transform (what a drag rendered is
// undone), a double click on a handle ends it keeping the result, as a
// click beside the frame does. -1 for the other messages.
int16_t EndKeys(const MouseOverrideRecord& r) noexcept
{
    XformFrameRecord& f = XformFrame();
    if (r.message == WM_KEYDOWN && r.wParam == VK_ESCAPE) {
        if (f.dragging) DragEnd();
        // The frame is taken off while the mode is still active, before the undo below changes the
        // image under it.
        XformRedraw(r.window, f.frame, FALSE);
        const bool rendered = f.sourceSaved != 0;
        // SendMessage returns only after the undo has run, so the override has to be gone before
        // it. That is also why the rendered flag is read first.
        EndOverride();
        if (rendered) SendMessage(Shell().frameWindow, WM_COMMAND, CMD_UNDO, 0);
        UndoReset(UNDO_RESET_DISCARD);
        return 1;
    }
    if (r.message == WM_LBUTTONDBLCLK) {
        if (f.dragging) DragEnd();
        // Passed on as a plain press, so that the transform ends the way a click beside the frame
        // ends it. The override is then removed whatever XformFinish did.
        XformFinish(MAKELONG(0, WM_LBUTTONDOWN));
        EndOverride();
        return 1;
    }
    return -1;
}

// Button-down on a handle starts a drag; elsewhere the transform ends.
int16_t ButtonDown(const MouseOverrideRecord& r, HCURSOR cursor) noexcept
{
    XformFrameRecord& f = XformFrame();
    const int16_t hit = XformHitHandle(r.point);
    if (hit == XFORM_NO_HANDLE) {
        XformFinish(MAKELONG(0, r.message));
        if (!f.overrideActive) Shell().mouseOverride = nullptr;
        return 0;
    }
    // Starts from the handle's own position, not the press point, so the first move brings the
    // handle right under the pointer.
    lastPoint = f.handles[hit];
    dragHandle = hit;
    XformDragBegin(r.window, f.handles[hit], hit);
    // Free resize passes a null cursor and gets the one stored for the handle; the other modes
    // store none and pass theirs.
    SetCursor(cursor ? cursor : f.cursors[hit]);
    return 1;
}

int16_t HoverCursor(const MouseOverrideRecord& r, bool axisCursor) noexcept
{
    const int16_t hit = XformHitHandle(r.point);
    // Off the handles the answer is 0 and the cursor is left untouched.
    if (hit == XFORM_NO_HANDLE) return 0;
    SetCursor(axisCursor ? AxisCursor() : XformFrame().cursors[hit]);
    return 1;
}

}  // namespace

void XformModeClicksReset() noexcept
{
    pressSeen = false;
}

// The three handlers pass each message through here first and work on the returned copy.
MouseOverrideRecord XformModeMessage(const MouseOverrideRecord& record) noexcept
{
    MouseOverrideRecord r = record;
    // The system makes a press into a double click when the press before
    // it, at the same place and a moment earlier, went elsewhere: the drag
    // that made the selection from this very corner, just before the mode
    // was chosen. Only a pair whose first click the mode had is a double
    // click on its frame.
    if (r.message == WM_LBUTTONDBLCLK && !pressSeen) r.message = WM_LBUTTONDOWN;
    // A converted press counts too, so the next double click is taken as genuine.
    if (r.message == WM_LBUTTONDOWN || r.message == WM_LBUTTONDBLCLK) pressSeen = true;
    return r;
}

// True means that step has already run here and the caller must not run it again; on false the
// caller runs it with the message's own point.
bool XformDragAutoScroll(HWND canvas, WPARAM wParam, XformDragStep step) noexcept
{
    XformFrameRecord& f = XformFrame();
    const HWND view = GetParent(canvas);
    POINT client{};
    GetCursorPos(&client);
    ScreenToClient(canvas, &client);
    if (!f.scrollBars || PtInRect(&f.dragClient, client)) return false;
    // Bounded: a pointer held beyond the window scrolls to the end of the
    // range, where the loop stops by itself.
    for (int guard = 0; guard < 1000; ++guard) {
        // Kept to compare after the scroll: if neither bar has moved, the end of the range is
        // reached.
        const int sx = GetScrollPos(view, SB_HORZ), sy = GetScrollPos(view, SB_VERT);
        // The frame goes off before the scroll moves what the window shows,
        // and is drawn again at its new place after.
        XformRedraw(canvas, f.frame, FALSE);
        ViewAutoScroll(canvas, client, f.dragClient, f.scrollBars);
        POINT image{};
        // The same client point lies over another image point after each scroll, so it is
        // converted anew every round.
        ViewClientToImage(view, client, &image);
        // The frame is already off, and an erase inside step would put it back at the old place.
        // Step then only draws.
        f.suppressErase = true;
        step(canvas, image, wParam);
        f.suppressErase = false;
        MSG msg{};
        // The waiting message stays in the queue, so a button release or a move gets to the
        // handler instead of being held up by the scrolling.
        if (PeekMessage(&msg, HWND{}, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE)) break;
        if (GetScrollPos(view, SB_HORZ) == sx && GetScrollPos(view, SB_VERT) == sy) break;
        GetCursorPos(&client);
        ScreenToClient(canvas, &client);
        if (PtInRect(&f.dragClient, client)) break;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Free resize

void FreeResizeDrag(HWND canvas, POINT point, bool keep) noexcept
{
    XformFrameRecord& f = XformFrame();
    Erase(canvas);
    const long dx = point.x - lastPoint.x, dy = point.y - lastPoint.y;
    RECT& r = f.frame;
    const int16_t h = dragHandle;
    // A corner moves two edges, an edge handle one.
    if (h == 0 || h == 3 || h == 4) r.left += dx;
    if (h == 1 || h == 2 || h == 6) r.right += dx;
    if (h == 0 || h == 1 || h == 5) r.top += dy;
    if (h == 2 || h == 3 || h == 7) r.bottom += dy;
    // Cross products compare the proportions without a division. From 200 by 100, corner 2 dragged
    // to 300 by 100 gives l = 10000 and m = 100, so the right edge goes back to a width of 200.
    if (keep && h < 4 && resizeStartWidth > 0 && resizeStartHeight > 0) {
        const long w = r.right - r.left, hh = r.bottom - r.top;
        const long l = w * resizeStartHeight - hh * resizeStartWidth;
        if (l > 0) {
            const long m = l / resizeStartHeight;
            if (h == 0 || h == 3) {
                r.left += m;
                // The point moves along with the corrected edge; lastPoint would otherwise be off
                // the corner and the next move would start with a jump.
                point.x += m;
            } else {
                r.right -= m;
                point.x -= m;
            }
        } else {
            // Here l is zero or negative and so is m. At 200 by 200 from the same start m is -100,
            // and the bottom edge moves up to a height of 100.
            const long m = l / resizeStartWidth;
            if (h == 0 || h == 1) {
                r.top -= m;
                point.y -= m;
            } else {
                r.bottom += m;
                point.y += m;
            }
        }
    }
    XformSetHandlesFromRect(int16_t(r.left), int16_t(r.top), int16_t(r.right), int16_t(r.bottom));
    Draw(canvas);
    // Stores the corrected point, not the one passed in.
    lastPoint = point;
}

namespace {

// A move of a resize drag: the point clamped into the limits.
void FreeResizeStep(HWND canvas, POINT image, WPARAM wParam) noexcept
{
    POINT p{};
    XformClampPoint(image, &p);
    FreeResizeDrag(canvas, p, (wParam & MK_SHIFT) != 0);
    ShowRect(XformFrame().frame);
}

}  // namespace

int16_t FreeResizeMouseProc(const MouseOverrideRecord& record) noexcept
{
    const MouseOverrideRecord r = XformModeMessage(record);
    // The order matters: the prologue sorts out ended modes and other documents before EndKeys may
    // act on this frame. A negative answer means the message goes on.
    if (const int16_t c = CommonPrologue(r); c >= 0) return c;
    if (const int16_t c = EndKeys(r); c >= 0) return c;
    XformFrameRecord& f = XformFrame();
    switch (r.message) {
        case WM_LBUTTONDOWN:
            // A second press during a drag is swallowed, so the drag keeps its handle and starting
            // point.
            if (f.dragging) return 1;
            return ButtonDown(r, HCURSOR{});
        case WM_MOUSEMOVE:
            if (!f.dragging) return HoverCursor(r, false);
            if (!XformDragAutoScroll(r.window, r.wParam, FreeResizeStep)) FreeResizeStep(r.window, r.point, r.wParam);
            return 1;
        case WM_LBUTTONUP:
            if (!f.dragging) return 0;
            // The drag is closed before the rendering, so the preview runs with the capture
            // released.
            DragEnd();
            XformUpdatePreview(r.window);
            return 1;
        case WM_KEYDOWN:
        case WM_KEYUP:
            // A key may come without any mouse move, so the cursor over a handle is set again
            // here.
            if (!f.dragging) return HoverCursor(r, false);
            return 0;
        default:
            return 0;
    }
}

int16_t CmdFreeResize() noexcept
{
    XformFrameRecord& f = XformFrame();
    const auto cursor = [](WORD id) { return LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(id)); };
    // In handle order: the corners alternate between the two diagonals, then come left, top, right
    // and bottom.
    const WORD ids[8] = {IDC_SIZENWSE, IDC_SIZENESW, IDC_SIZENWSE, IDC_SIZENESW,
                         IDC_SIZEWE,   IDC_SIZENS,   IDC_SIZEWE,   IDC_SIZENS};
    for (int i = 0; i < 8; ++i) {
        f.enabled[i] = 1;
        f.cursors[i] = cursor(ids[i]);
    }
    f.mode = XFORM_FREE_RESIZE;
    const RECT s = Outline().selRect;
    resizeStartWidth = int16_t(s.right - s.left);
    resizeStartHeight = int16_t(s.bottom - s.top);
    ModeStart(XFORM_FREE_RESIZE, s, FreeResizeMouseProc);
    return 1;
}

// ---------------------------------------------------------------------------
// Slant

void SlantDrag(HWND canvas, POINT point, WPARAM wParam) noexcept
{
    XformFrameRecord& f = XformFrame();
    long dx = point.x - lastPoint.x, dy = point.y - lastPoint.y;
    // The axis stays open until the pointer is three pixels away in one direction. lastPoint isn't
    // updated before that, so small moves add up.
    if (f.axis == 0 && std::labs(dx) < 3 && std::labs(dy) < 3) {
        // A frame taken off for an auto-scroll comes back where it was.
        if (f.suppressErase) Draw(canvas);
        return;
    }
    Erase(canvas);
    lastPoint = point;
    if (f.axis == 0) {
        // The larger movement decides and a tie goes to horizontal: 3 by 3 gives axis 1, 2 by 5
        // gives axis 2.
        f.axis = std::labs(dx) < std::labs(dy) ? 2 : 1;
        XformAxisLimit(point);
    }
    // The corner at the other end of the same horizontal or vertical side. Moving both shears the
    // frame into a parallelogram; with Shift the dragged corner moves alone.
    static constexpr int16_t horizontalTwin[4] = {1, 0, 3, 2}, verticalTwin[4] = {3, 2, 1, 0};
    const int16_t h = dragHandle;
    const bool only = (wParam & MK_SHIFT) != 0;
    if (f.axis == 1) {
        f.handles[h].x += dx;
        if (!only) f.handles[horizontalTwin[h]].x += dx;
    } else {
        f.handles[h].y += dy;
        if (!only) f.handles[verticalTwin[h]].y += dy;
    }
    // Only the handles have moved so far, so this comes before Draw, which passes f.frame.
    XformCornerBounds();
    Draw(canvas);
    POINT a{}, b{};
    // The status line shows the two ends of the side being moved, from left to right or from top
    // to bottom.
    if (f.axis == 1) {
        a = h < 2 ? f.handles[0] : f.handles[3];
        b = h < 2 ? f.handles[1] : f.handles[2];
    } else {
        a = (h == 0 || h == 3) ? f.handles[0] : f.handles[1];
        b = (h == 0 || h == 3) ? f.handles[3] : f.handles[2];
    }
    StatusText(int16_t(a.x), int16_t(a.y), int16_t(b.x), MAKELONG(2, WORD(int16_t(b.y))));
}

namespace {

// A move of a slant drag: clamped once the axis is chosen.
void SlantStep(HWND canvas, POINT image, WPARAM wParam) noexcept
{
    POINT p = image;
    if (XformFrame().axis != 0) XformClampPoint(image, &p);
    SlantDrag(canvas, p, wParam);
    // Set after the drag step, which may just have chosen the axis.
    SetCursor(AxisCursor());
}

}  // namespace

int16_t SlantMouseProc(const MouseOverrideRecord& record) noexcept
{
    const MouseOverrideRecord r = XformModeMessage(record);
    if (const int16_t c = CommonPrologue(r); c >= 0) return c;
    if (const int16_t c = EndKeys(r); c >= 0) return c;
    XformFrameRecord& f = XformFrame();
    switch (r.message) {
        case WM_LBUTTONDOWN:
            if (f.dragging) return 1;
            return ButtonDown(r, AxisCursor());
        case WM_MOUSEMOVE:
            if (!f.dragging) return HoverCursor(r, true);
            if (!XformDragAutoScroll(r.window, r.wParam, SlantStep)) SlantStep(r.window, r.point, r.wParam);
            return 1;
        case WM_LBUTTONUP: {
            if (!f.dragging) return 0;
            DragEnd();
            const bool none = f.axis == 0;
            // A release before any axis was chosen still renders, with axis 1 standing in for the
            // call. Restoring 0 leaves the next drag free to choose.
            if (none) f.axis = 1;
            XformUpdatePreview(r.window);
            if (none) f.axis = 0;
            return 1;
        }
        case WM_KEYDOWN:
        case WM_KEYUP:
            if (!f.dragging) return HoverCursor(r, true);
            return 0;
        default:
            return 0;
    }
}

int16_t SlantBegin() noexcept
{
    XformFrameRecord& f = XformFrame();
    for (int i = 0; i < 8; ++i) {
        // Only the corners can be slanted. The cursors stay null because AxisCursor supplies them.
        f.enabled[i] = i < 4 ? 1 : 0;
        f.cursors[i] = HCURSOR{};
    }
    // Cleared here because ModeStart leaves the axis alone, and one kept from an earlier slant
    // would decide this one.
    f.axis = f.savedAxis = 0;
    ModeStart(XFORM_SLANT, Outline().selRect, SlantMouseProc);
    return 1;
}

int16_t CmdSlant() noexcept
{
    XformFrame().mode = XFORM_SLANT;
    return SlantBegin();
}

// ---------------------------------------------------------------------------
// Straighten

namespace {

void StraightenEnd() noexcept
{
    const XformFrameRecord& f = XformFrame();
    EndOverride();
    StatusMessage(WORD(1001));
    const HWND view = f.view;
    // The view may have been closed by the time the mode ends, so its handle is checked before it
    // is used.
    if (view && IsWindow(view)) {
        InvalidateRect(view, nullptr, FALSE);
        InvalidateRect(CanvasOfView(view), nullptr, FALSE);
    }
}

}  // namespace

void StraightenDrag(HWND canvas, POINT point, WPARAM) noexcept
{
    XformFrameRecord& f = XformFrame();
    Erase(canvas);
    const long dx = point.x - lastPoint.x, dy = point.y - lastPoint.y;
    lastPoint = point;
    f.handles[dragHandle].x += dx;
    f.handles[dragHandle].y += dy;
    // The frame is folded flat into a line: the corners that aren't its ends lie on those that
    // are. Handles 0 and 1 are the ends of a level line, 0 and 3 of an upright one.
    if (f.mode == XFORM_STRAIGHTEN_H) {
        f.handles[3] = f.handles[0];
        f.handles[2] = f.handles[1];
    } else {
        f.handles[1] = f.handles[0];
        f.handles[2] = f.handles[3];
    }
    XformCornerBounds();
    Draw(canvas);
}

namespace {

// A move of a straighten drag: the line's end goes where the pointer is.
void StraightenStep(HWND canvas, POINT image, WPARAM wParam) noexcept
{
    StraightenDrag(canvas, image, wParam);
    ShowRect(XformFrame().frame);
}

}  // namespace

int16_t StraightenMouseProc(const MouseOverrideRecord& record) noexcept
{
    const MouseOverrideRecord r = XformModeMessage(record);
    XformFrameRecord& f = XformFrame();
    // Esc is taken before the common checks, so it works whichever document the message came from.
    // This handler doesn't use EndKeys, as its drags render nothing that would need undoing.
    if (f.overrideActive && r.message == WM_KEYDOWN && r.wParam == VK_ESCAPE) {
        if (f.dragging) DragEnd();
        if (f.undoWasOff) XformUndoProc(UNDO_CALLBACK_DISCARD, &Undo(), 0, 0);
        else UndoReset(UNDO_RESET_DISCARD);
        StraightenEnd();
        return 1;
    }
    if (const int16_t c = CommonPrologue(r); c >= 0) {
        // The prologue may have ended the mode, and the status line is then set as StraightenEnd
        // sets it.
        if (!f.overrideActive) StatusMessage(WORD(1001));
        return c;
    }
    switch (r.message) {
        case WM_LBUTTONDOWN:
            if (f.dragging) return 1;
            {
                const int16_t c = ButtonDown(r, AxisCursor());
                if (!f.overrideActive) StatusMessage(WORD(1001));
                return c;
            }
        case WM_LBUTTONDBLCLK: {
            if (f.dragging) DragEnd();
            // The slope is measured from handle 0, less 90 for an upright line, and negated to
            // turn the line back. A level line from (0, 0) to (100, 10) measures 6 and stores -6.
            const POINT p0 = f.handles[0];
            const int16_t c = f.mode == XFORM_STRAIGHTEN_H
                                  ? RotateVectorAngle(int16_t(p0.x), int16_t(p0.y), f.handles[1])
                                  : int16_t(RotateVectorAngle(int16_t(p0.x), int16_t(p0.y), f.handles[3]) - 90);
            StraightenAngle() = int16_t(-c);
            // Taken off before the override ends and the rotation changes the image.
            XformRedraw(r.window, f.frame, FALSE);
            EndOverride();
            // As for the other rotations: a mask without floating pixels
            // gets a lifted copy of its rectangle to turn.
            {
                const int16_t doc = f.document;
                // Works on a copy, so the record's scope is closed again before BufCopyRect runs.
                // If the record can't be had, the zeroed copy skips the lifting.
                DocRecord d{};
                {
                    DocScope rec(doc);
                    if (rec) d = *rec.Get();
                }
                if (d.floating <= 0 && d.mask > 0) {
                    const int16_t lifted = BufCopyRect(d.image, 0, d.selX, d.selY, d.selWidth, d.selHeight);
                    if (lifted < 1) {
                        // A negative result is itself the error code, while zero is reported as
                        // lack of memory. Either way the mode ends without a rotation.
                        ShowErrorCode(f.view, lifted < 0 ? lifted : int16_t(ERR_NO_MEMORY), 0, 0);
                        StraightenEnd();
                        return 1;
                    }
                    DocScope rec(doc);
                    rec->floating = lifted;
                }
            }
            // One command id serves both line directions, because the direction is already worked
            // into StraightenAngle, which must be set before this call.
            CmdRotate(CMD_EDIT_STRAIGHTEN_V);
            StraightenEnd();
            return 1;
        }
        case WM_MOUSEMOVE:
            if (!f.dragging) return HoverCursor(r, true);
            if (!XformDragAutoScroll(r.window, r.wParam, StraightenStep)) StraightenStep(r.window, r.point, r.wParam);
            return 1;
        case WM_LBUTTONUP:
            if (!f.dragging) return 0;
            // The line just stays where it was dropped, so either end can be dragged again before
            // the double click.
            DragEnd();
            return 1;
        case WM_KEYDOWN:
        case WM_KEYUP:
            if (!f.dragging) return HoverCursor(r, true);
            return 0;
        default:
            return 0;
    }
}

int16_t CmdStraighten(WORD id) noexcept
{
    XformFrameRecord& f = XformFrame();
    const int16_t mode = id == CMD_EDIT_STRAIGHTEN_H ? XFORM_STRAIGHTEN_H : XFORM_STRAIGHTEN_V;
    for (int i = 0; i < 8; ++i) {
        // Only the two ends of the line can be grabbed: 0 and 1 when level, 0 and 3 when upright.
        f.enabled[i] = (i == 0 || (mode == XFORM_STRAIGHTEN_H ? i == 1 : i == 3)) ? 1 : 0;
        f.cursors[i] = HCURSOR{};
    }
    f.axis = 0;
    const HWND view = Shell().activeView;
    long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (ViewGetInfo(view, VI_SELECTION_KIND) != 0) {
        const RECT s = Outline().selRect;
        if (mode == XFORM_STRAIGHTEN_H) {
            y0 = y1 = (s.top + s.bottom) / 2;
            // The line starts a sixth in from each side: a selection from 60 to 660 gives 160 and
            // 560. Without a selection the whole image is measured the same way.
            x0 = s.right / 6 + s.left * 5 / 6;
            x1 = s.left / 6 + s.right * 5 / 6;
        } else {
            x0 = x1 = (s.left + s.right) / 2;
            y0 = s.bottom / 6 + s.top * 5 / 6;
            y1 = s.top / 6 + s.bottom * 5 / 6;
        }
    } else {
        const long w = ViewGetInfo(view, VI_WIDTH), h = ViewGetInfo(view, VI_HEIGHT);
        if (mode == XFORM_STRAIGHTEN_H) {
            y0 = y1 = h / 2;
            x0 = w / 6;
            x1 = w * 5 / 6;
        } else {
            x0 = x1 = w / 2;
            y0 = h / 6;
            y1 = h * 5 / 6;
        }
    }
    f.mode = mode;
    // The line goes in as a rectangle without height or width, from which the handles are placed.
    ModeStart(mode, RECT{int16_t(x0), int16_t(y0), int16_t(x1), int16_t(y1)}, StraightenMouseProc);
    // ModeStart has set f.frame to the selection, so the bounds are taken again from the line's
    // handles before the first drag erases with them.
    XformCornerBounds();
    StatusMessage(WORD(1116));
    return 1;
}

}  // namespace fotrel
