// The Rotate commands on a whole image: the fixed turns and any angle typed
// into the Rotate Image dialog. The rotated image replaces the document's
// with the undo of the command, and every view of the document is refitted
// to the new size.
#include <cstdlib>
#include <cstring>

#include "editor/document/document.h"
#include "editor/display/display.h"
#include "editor/edit/edit.h"
#include "editor/processing/convert/convert.h"
#include "editor/selection/selection.h"
#include "editor/shell/shell.h"
#include "editor/store/store.h"
#include "geometry.h"
#include "kernel/desktop.h"
#include "user/user.h"
#include "windows.h"

namespace fotrel {

namespace {

constexpr WORD DLG_ROTATE = 420;
// CheckRadioButton is given ID_CLOCKWISE and ID_COUNTER as the two ends of its range, so these ids
// must stay in ascending order with no other control's id between them.
constexpr int16_t ID_DEGREE = 21, ID_CLOCKWISE = 22, ID_COUNTER = 23;
constexpr WORD IDS_BAD_NUMBER = 2003, IDS_OUT_OF_RANGE = 2004;
constexpr WORD IDS_ROTATING = 1078;

// The degree and direction change only when OK accepts the input, so the next opening of the
// dialog offers the last accepted turn. The work direction follows the radio buttons meanwhile,
// and a cancelled choice never reaches the direction.
struct RotateDialogState {
    int16_t degree = 90, direction = ID_CLOCKWISE;   // kept for the run
    int16_t workDirection = ID_CLOCKWISE;
};
// One instance lives for the whole run. The dialog itself reports just 1 or 0, so CmdRotate reads
// the accepted angle and direction from here.
RotateDialogState& RotateState() noexcept
{
    static RotateDialogState s;
    return s;
}

// Yields null both when no view is active and when the stored handle no longer names a window, so
// callers need one test for both.
HWND ActiveView() noexcept
{
    const HWND v = Shell().activeView;
    return v && IsWindow(v) ? v : HWND{};
}

}  // namespace

// Every window of the document: zoom limits for the new size, scroll back
// to the origin, scroll ranges and a full repaint.
void ViewsRefitToImage(HWND view) noexcept
{
    int16_t doc = 0, image = 0, floating = 0, mask = 0;
    ViewGetBuffers(view, &doc, &image, &floating, &mask);
    WORD width = 0, height = 0;
    // Without the dimensions there are no zoom limits to compute, so the views are left as they
    // were.
    if (BufGetDims(image, &width, &height, nullptr) != 1) return;
    WORD enlarge = 1, reduce = 1;
    ZoomGetLimits(width, height, &enlarge, &reduce);
    DocRefitViews(doc, enlarge, reduce, int16_t(width), int16_t(height));
    StatusShowImageInfo(view);
}

namespace {

// Turns the selection's floating pixels and mask; the image under them
// stays. The frame is the turned bounds of SelRect (inclusive).
int16_t RotateSelection(HWND view, POINT bottomRight, POINT topLeft, int16_t angle) noexcept
{
    // The turned pixels and mask are built in new buffers, and the document record takes them only
    // after both have succeeded. On failure the record still names the source buffers, though
    // floating pixels lifted here stay lifted.
    const int16_t doc = ViewGetDoc(view);
    DocRecord d;
    {
        DocScope rec(doc);
        if (!rec) return ERR_INVALID_PARAMETER;
        // The record is copied so that the scope can close before the long work. Changes to d do
        // not reach the document by themselves.
        d = *rec.Get();
    }
    const bool bilinear = d.imageType == IMAGE_RGB || d.imageType == IMAGE_GRAY;
    HCURSOR saved = SetCursor(LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT)));
    // Taken before the outline is overwritten below; the repaint at the end needs the old
    // rectangle as well as the new one.
    const RECT before = Outline().selRect;
    if (d.floating <= 0) {
        const int16_t lifted = BufCopyRect(d.image, 0, d.selX, d.selY, d.selWidth, d.selHeight);
        if (lifted < 1) {
            SetCursor(saved);
            if (lifted != ERR_ESCAPE) ShowErrorCode(view, lifted, DWORD(0), DWORD(0));
            return lifted;
        }
        // The new handle goes into the record and the local copy alike, since the turn reads it
        // from d and the record must own it if the turn fails.
        DocScope(doc)->floating = d.floating = lifted;
    }
    BufHeader h{};
    BufGetHeader(d.floating, reinterpret_cast<WORD*>(&h));
    BufHeader mh{};
    BufGetHeader(d.mask, reinterpret_cast<WORD*>(&mh));
    const bool quarter = angle == 90 || angle == -90, half = angle == 180 || angle == -180;
    // The corners are inclusive, hence the added 1: left 10 and right 19 make 10 columns. These
    // sizes serve free angles only; the two lines below replace them for fixed turns.
    int16_t w = int16_t(bottomRight.x - topLeft.x + 1), hgt = int16_t(bottomRight.y - topLeft.y + 1);
    // A quarter turn swaps the sides of the source, so 40 by 30 becomes 30 by 40. Taking them from
    // the header instead of the computed frame keeps rounding of the corners out of an exact turn.
    if (quarter) w = int16_t(h.height), hgt = int16_t(h.width);
    if (half) w = int16_t(h.width), hgt = int16_t(h.height);
    const int16_t fresh = BufCreate(int16_t(h.bitsPerPixel), w, hgt, int16_t(h.planes), int16_t(h.rowAlignment),
                                    int16_t(h.option));
    // The mask is not attempted when the pixel buffer failed. The next line then picks the pixel
    // buffer's own error first, so this placeholder code is not the one reported.
    const int16_t freshMask = fresh > 0 ? BufCreate(8, w, hgt, 1, 4, 0) : int16_t(ERR_NO_MEMORY);
    int16_t r = fresh < 1 ? fresh : freshMask < 1 ? freshMask : int16_t(1);
    if (r == 1 && (quarter || half)) {
        // The range is twice the new height because pixels and mask are turned one after the other
        // under the same meter.
        ProgressBegin(IDS_ROTATING, nullptr, DWORD(hgt) * 2, TRUE);
        r = quarter ? RotateQuarterTurn(fresh, d.floating, angle == 90, reinterpret_cast<WORD*>(&h))
                    : RotateHalfTurn(fresh, d.floating, reinterpret_cast<WORD*>(&h));
        if (r == 1)
            r = quarter ? RotateQuarterTurn(freshMask, d.mask, angle == 90, reinterpret_cast<WORD*>(&mh))
                        : RotateHalfTurn(freshMask, d.mask, reinterpret_cast<WORD*>(&mh));
        ProgressEnd();
    } else if (r == 1) {
        // The mask is cleared before the kernel runs, so that a pixel the kernel leaves unwritten
        // counts as not selected instead of holding whatever the new buffer contained.
        r = BufFill(freshMask, 0);
        RECT touched{};
        if (r == 1) r = RotateKernel(fresh, d.floating, freshMask, d.mask, angle, bilinear, 0, &touched);
    }
    // Only the buffers created here are released, and only those with a positive handle. The
    // floating pixels and mask of the document are left alone, and a cancelled turn ends without a
    // message.
    if (r != 1) {
        if (fresh > 0) BufFree(fresh);
        if (freshMask > 0) BufFree(freshMask);
        SetCursor(saved);
        if (r < 0 && r != ERR_ESCAPE) ShowErrorCode(view, r, DWORD(0), DWORD(0));
        return r;
    }
    // With undo on, or during a free rotation, the old pixels and mask are
    // the frame's saved source.
    if (Undo().state == UNDO_OFF && !XformFrame().overrideActive) {
        BufFree(d.floating);
        BufFree(d.mask);
    }
    BufSetModified(fresh, BI_MODIFIED, 1);
    {
        DocScope rec(doc);
        rec->floating = fresh;
        rec->mask = freshMask;
        rec->selX = topLeft.x;
        rec->selY = topLeft.y;
        rec->selWidth = w;
        rec->selHeight = hgt;
        // Kind 1 survives only a turn by a multiple of 90 degrees. At 45 degrees it becomes 5, and
        // a selection of any other kind becomes 5 whatever the angle.
        rec->selectionKind = d.selectionKind == 1 && angle % 90 == 0 ? 1 : 5;
    }
    // The far corner is derived from the buffer size, not from bottomRight, so that the rectangle
    // matches the pixels after a fixed turn too. With left 10 and width 40 the inclusive right
    // edge is 49.
    Outline().selRect = RECT{topLeft.x, topLeft.y, int16_t(topLeft.x + w - 1), int16_t(topLeft.y + hgt - 1)};
    SelBuildOutline(view, 0);
    // The old and new rectangles, grown by the outline's width in image pixels.
    const int16_t zoom = std::max<int16_t>(ViewGetInfo(view, VI_ZOOM_FACTOR), 1);
    const int16_t mode = ViewGetInfo(view, VI_ZOOM_MODE);
    // At zoom factor 4 this gives 1 + 6 / 4 + 1 = 3 in mode 1 and 1 + 24 + 1 = 26 in mode 2; other
    // modes give 7. The factor was raised to at least 1 above, which keeps the division defined.
    const int16_t grow = int16_t(1 + (mode == 1 ? 6 / zoom + 1 : mode == 2 ? 6 * zoom + 1 : 6));
    const RECT& now = Outline().selRect;
    // The union of both rectangles covers what the selection left and what it now occupies. Right
    // and bottom get an extra 1 because selRect is inclusive.
    const RECT area{int16_t(std::min(before.left, now.left) - grow), int16_t(std::min(before.top, now.top) - grow),
                    int16_t(std::max(before.right, now.right) + 1 + grow),
                    int16_t(std::max(before.bottom, now.bottom) + 1 + grow)};
    DocInvalidateViews(view, TRUE, FALSE, &area, TRUE);
    SetCursor(saved);
    return 1;
}

// A turn that failed leaves the document with the source it had: the
// frame forgets it without freeing it, and there is nothing to undo.
void ForgetSavedSource() noexcept
{
    XformFrameRecord& x = XformFrame();
    x.sourceSaved = 0;
    x.savedFloating = x.savedMask = x.savedImage = DOC_NONE;
    x.angle = 0;
    x.frame = Outline().selRect;
    UndoRecord& u = Undo();
    u.saved = 0;
    // UNDO_OFF is a setting that has to outlive the failed command, so only the other states are
    // reset.
    if (u.state != UNDO_OFF) u.state = UNDO_NOTHING;
}

// After a turn the selection shrinks to the bounding box of its mask and
// the floating pixels are cut to it.
void TrimSelection(HWND view) noexcept
{
    const int16_t doc = ViewGetDoc(view);
    // The position is noted before the outline is rebuilt, because the rebuild may move the
    // selection and the offset of the cut is the difference between the two positions.
    int16_t oldX = 0, oldY = 0;
    {
        DocScope rec(doc);
        if (!rec) return;
        oldX = rec->selX, oldY = rec->selY;
    }
    SelBuildOutline(view, 1);
    // The record is read afresh after SelBuildOutline; a copy taken earlier would still hold the
    // untrimmed rectangle.
    DocRecord d;
    {
        DocScope rec(doc);
        if (!rec) return;
        d = *rec.Get();
    }
    if (d.floating <= 0 || d.mask <= 0) return;
    // Coordinates here are relative to the floating buffer. If selX went from 100 to 104, the
    // first four columns are empty and the cut starts at column 4.
    const int16_t cut = BufCopyRect(d.floating, 0, int16_t(d.selX - oldX), int16_t(d.selY - oldY), d.selWidth,
                                    d.selHeight);
    // The old floating pixels are freed only once the cut exists; if it fails, they stay in the
    // record.
    if (cut > 0) {
        BufFree(d.floating);
        DocScope(doc)->floating = cut;
    } else {
        ShowErrorCode(view, cut, DWORD(0), DWORD(0));
    }
    DocInvalidateViews(view, TRUE, FALSE, nullptr, TRUE);
}

}  // namespace

// Builds the turned image in a new buffer and installs it for commandId, so a failed or cancelled
// turn leaves the present image in place. The corners matter for free angles only, where they give
// the size; fixed turns take it from the image header. Returns 1 on success.
int16_t RotateWholeImage(HWND view, POINT bottomRight, POINT topLeft, int16_t angle, WORD commandId) noexcept
{
    int16_t doc = 0, image = 0, floating = 0, mask = 0;
    ViewGetBuffers(view, &doc, &image, &floating, &mask);
    BufHeader h{};
    if (BufGetHeader(image, reinterpret_cast<WORD*>(&h)) != 1) return ERR_INVALID_PARAMETER;
    const bool bilinear = DocGetInfo(doc, DI_IMAGE_TYPE) == IMAGE_RGB || DocGetInfo(doc, DI_IMAGE_TYPE) == IMAGE_GRAY;
    HCURSOR saved = SetCursor(LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT)));
    const bool quarter = angle == 90 || angle == -90, half = angle == 180 || angle == -180;
    int16_t fresh = 0;
    if (quarter || half) {
        fresh = BufCreate(int16_t(h.bitsPerPixel), int16_t(quarter ? h.height : h.width),
                          int16_t(quarter ? h.width : h.height), int16_t(h.planes), int16_t(h.rowAlignment),
                          int16_t(h.option));
    } else {
        // The meter is silenced while the background is filled. The earlier value is put back
        // instead of true, so a meter that was already off stays off.
        const bool meter = Shell().progressEnabled;
        Shell().progressEnabled = false;
        // The size is packed with the height in the low word and the width in the high word. No 1
        // is added, unlike in RotateSelection, because CmdRotate builds this frame from a
        // rectangle whose right and bottom lie one past the last pixel.
        fresh = BufFillColor(2, image, FALSE,
                             MAKELONG(WORD(bottomRight.y - topLeft.y), WORD(bottomRight.x - topLeft.x)));
        Shell().progressEnabled = meter;
    }
    // A failed creation carries its error code through the tests below to the common report at the
    // end.
    int16_t r = fresh;
    if (fresh > 0) {
        RECT touched{};
        if (quarter || half) {
            ProgressBegin(IDS_ROTATING, nullptr, quarter ? h.width : h.height, TRUE);
            r = quarter ? RotateQuarterTurn(fresh, image, angle == 90, reinterpret_cast<WORD*>(&h))
                        : RotateHalfTurn(fresh, image, reinterpret_cast<WORD*>(&h));
            ProgressEnd();
        } else {
            // The whole image is turned without masks, so both mask arguments are -1.
            r = RotateKernel(fresh, image, -1, -1, angle, bilinear, 0, &touched);
        }
    }
    if (r > 0) {
        // From here on the buffer is no longer freed by this function. The views are refitted
        // after the install because the refit reads the image's size through the view.
        r = DocInstallResult(fresh, commandId);
        if (r > 0) {
            ViewsRefitToImage(view);
            r = 1;
        }
    } else if (fresh > 0) {
        BufFree(fresh);
    }
    if (r < 0 && r != ERR_ESCAPE) ShowErrorCode(view, r, DWORD(0), DWORD(0));
    SetCursor(saved);
    return r;
}

// Ends with 1 for OK and 0 for Cancel. The state is written back only on OK, after the number has
// passed both tests.
BOOL DLGPROCROTATE(HWND dialog, UINT message, WPARAM wParam, LPARAM) noexcept
{
    RotateDialogState& s = RotateState();
    switch (message) {
        case WM_INITDIALOG:
            // Starting from the accepted direction drops a radio choice left behind by an earlier
            // Cancel.
            s.workDirection = s.direction;
            SetDlgItemInt(dialog, ID_DEGREE, UINT(s.degree), FALSE);
            CheckRadioButton(dialog, ID_CLOCKWISE, ID_COUNTER, s.workDirection);
            PlaceWindow(dialog, 1);
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case ID_DEGREE: {
                    char text[12];
                    // OK is available only while the field holds some text; whether that text is a
                    // usable number is decided when OK is pressed.
                    EnableWindow(GetDlgItem(dialog, IDOK), GetDlgItemText(dialog, ID_DEGREE, text, 11) > 0);
                    return TRUE;
                }
                case ID_CLOCKWISE:
                case ID_COUNTER:
                    s.workDirection = int16_t(LOWORD(wParam));
                    CheckRadioButton(dialog, ID_CLOCKWISE, ID_COUNTER, s.workDirection);
                    return TRUE;
                case IDOK: {
                    BOOL ok = FALSE;
                    // Read as signed, so that -5 counts as a number and gets the message about the
                    // range, not the one about a bad number.
                    const int v = int16_t(GetDlgItemInt(dialog, ID_DEGREE, &ok, TRUE));
                    if (!ok) {
                        ShowMessage(dialog, IDS_BAD_NUMBER, 0, 0);
                        DlgFocusEdit(dialog, ID_DEGREE);
                        return TRUE;
                    }
                    // 0 and 360 are refused, as they would turn nothing. The dialog stays open
                    // with the focus back in the field.
                    if (v < 1 || v > 359) {
                        ShowMessage(dialog, IDS_OUT_OF_RANGE, 1, 359);
                        DlgFocusEdit(dialog, ID_DEGREE);
                        return TRUE;
                    }
                    s.degree = int16_t(v);
                    s.direction = s.workDirection;
                    EndDialog(dialog, 1);
                    return TRUE;
                }
                case IDCANCEL:
                    EndDialog(dialog, 0);
                    return TRUE;
                default:
                    return FALSE;
            }
        default:
            return FALSE;
    }
}

// Turns a command id into a signed angle, positive for clockwise. Any id not tested below yields
// the initial 180, so a new turning command needs a branch of its own.
int16_t RotateAngleFor(WORD id, int16_t degree, int16_t direction, int16_t straighten) noexcept
{
    int a = 180;
    if (id == 8293) {
        a = direction == ID_COUNTER ? -degree : degree;
        // Folds the typed angle into -180 to 179: 270 clockwise becomes -90, and 270
        // counterclockwise becomes 90. The turning code recognises quarter turns only as 90 or
        // -90, so without the fold they would go through the free-angle kernel.
        if (a >= 180) a -= 360;
        if (a < -180) a += 360;
    } else if (id == 8295) {
        a = straighten;
    } else if (id == 8289) {
        a = -90;
    } else if (id == 8290) {
        a = 90;
    }
    return int16_t(a);
}

// With a selection mask in the document only the selection turns; otherwise the whole image does.
// A cancelled dialog and a turn that failed with its own message both return 1.
int16_t CmdRotate(WORD id) noexcept
{
    const HWND view = ActiveView();
    if (!view) return 1;
    if (id == 8293) {
        // The hold spans exactly the dialog and is dropped before the result is tested, so Cancel
        // cannot leave it set.
        Outline().hold = true;
        const int16_t ok = RunDialog(Shell().instance, DLG_ROTATE, Shell().frameWindow, DLGPROCROTATE);
        Outline().hold = false;
        if (ok != 1) return 1;
    }
    const RotateDialogState& s = RotateState();
    const int16_t angle = RotateAngleFor(id, s.degree, s.direction, StraightenAngle());
    const int16_t doc = ViewGetDoc(view);
    if (DocGetInfo(doc, DI_MASK) > 0) {
        const RECT source = Outline().selRect;
        POINT corners[4];
        RECT frame{};
        const int16_t cx = int16_t((source.left + source.right) / 2), cy = int16_t((source.top + source.bottom) / 2);
        RotateCorners(source, corners, cx, cy, angle);
        RotatedBounds(source, corners, &frame, angle);
        // The shared frame record is filled before the source is saved, since XformSaveSource
        // takes no arguments and the record must already describe this turn.
        XformFrameRecord& x = XformFrame();
        x.mode = XFORM_ROTATE;
        x.document = doc;
        x.view = view;
        x.base = x.frame = source;
        x.angle = angle;
        x.centre = POINT{cx, cy};
        if (Undo().state != UNDO_OFF) {
            // The frame keeps the untouched floating pixels and mask: Undo
            // swaps them back in.
            const int16_t saved = XformSaveSource();
            if (saved < 0) {
                ForgetSavedSource();
                ShowErrorCode(view, saved, DWORD(0), DWORD(0));
                return 0;
            }
        } else {
            const int16_t lifted = SelLift(view);
            if (lifted < 0) return lifted;
        }
        x.sourceSaved = 1;
        if (RotateSelection(view, POINT{frame.right, frame.bottom}, POINT{frame.left, frame.top}, angle) == 1) {
            TrimSelection(view);
        } else {
            // The outline has to be rebuilt first, because ForgetSavedSource copies the outline's
            // rectangle into the frame.
            SelBuildOutline(view, 0);
            ForgetSavedSource();
        }
        return 1;
    }
    int16_t image = 0, floating = 0, mask = 0, d = 0;
    ViewGetBuffers(view, &d, &image, &floating, &mask);
    const int16_t W = BufGetInfo(image, BI_WIDTH), H = BufGetInfo(image, BI_HEIGHT);
    // Right and bottom are one past the last pixel here, whereas the selection's rectangle above
    // is inclusive.
    const RECT source{0, 0, W, H};
    POINT corners[4];
    RECT frame{};
    RotateCorners(source, corners, int16_t(W / 2), int16_t(H / 2), angle);
    RotatedBounds(source, corners, &frame, angle);
    RotateWholeImage(view, POINT{frame.right, frame.bottom}, POINT{frame.left, frame.top}, angle, id);
    return 1;
}

// Handed out by reference, so the same call reads and sets the angle. It stays 0 until set, and
// CmdRotate uses it for id 8295 only.
int16_t& StraightenAngle() noexcept
{
    static int16_t angle = 0;
    return angle;
}



// ---------------------------------------------------------------------------
// Free rotation: the selection's corners turned by dragging them about its
// centre; each release renders the turn from the saved source.

namespace {

// The direction from the centre at the previous drag step. Each step adds only the change since
// then, so it must be set when the button goes down, or the first move would jump.
int16_t lastDragAngle = 0;

HCURSOR TurnCursor(int16_t angle) noexcept
{
    return XformFrame().cursors[RotateCursorIndex(angle)];
}

void ShowAngle() noexcept
{
    const XformFrameRecord& f = XformFrame();
    StatusText(int16_t(f.centre.x), int16_t(f.centre.y), f.angle, MAKELONG(1, 1004));
}

void FreeRotateDrag(HWND canvas, POINT point) noexcept
{
    XformFrameRecord& f = XformFrame();
    // The frame is redrawn once with the old handles and again after they change; the order
    // matters because both calls read the shared record.
    if (!f.suppressErase) XformRedraw(canvas, f.frame, FALSE);
    const int16_t a = RotateVectorAngle(int16_t(f.centre.x), int16_t(f.centre.y), point);
    // With the frame at 170 and the pointer going from 10 to 25, the sum is 185 and folds to -175.
    // The same fold absorbs the jump when the pointer's own direction passes from 179 to -179.
    int angle = f.angle + a - lastDragAngle;
    if (angle >= 180) angle -= 360;
    if (angle < -180) angle += 360;
    f.angle = int16_t(angle);
    // The handles are computed from the unturned base and the total angle, so rounding does not
    // build up over many moves.
    RotateCorners(f.base, f.handles, int16_t(f.centre.x), int16_t(f.centre.y), f.angle);
    if (!f.suppressRedraw) XformRedraw(canvas, f.frame, FALSE);
    lastDragAngle = a;
    SetCursor(TurnCursor(a));
}

// A move of a free rotation drag, with the angle in the status bar.
void FreeRotateStep(HWND canvas, POINT image, WPARAM) noexcept
{
    FreeRotateDrag(canvas, image);
    ShowAngle();
}

}  // namespace

int16_t FreeRotateMouseProc(const MouseOverrideRecord& record) noexcept
{
    const MouseOverrideRecord r = XformModeMessage(record);
    XformFrameRecord& f = XformFrame();
    // Ends the mode with the message that caused it. The mouse hook is removed only if XformFinish
    // really cleared overrideActive; otherwise the mode goes on.
    const auto finish = [&]() {
        XformFinish(MAKELONG(0, r.message));
        if (!f.overrideActive) Shell().mouseOverride = nullptr;
        return int16_t(0);
    };
    if (!f.overrideActive) {
        Shell().mouseOverride = nullptr;
        return 0;
    }
    const bool down = r.message == WM_LBUTTONDOWN || r.message == WM_RBUTTONDOWN;
    // A press in another document's view ends the mode, while mere movement there is ignored. The
    // message comes from the canvas, so its parent is the view.
    if (ViewGetDoc(GetParent(r.window)) != f.document) return down ? finish() : int16_t(0);
    switch (r.message) {
        case WM_LBUTTONDOWN: {
            if (f.dragging) return 1;
            const int16_t hit = XformHitHandle(r.point);
            if (hit == XFORM_NO_HANDLE) return finish();
            XformDragBegin(r.window, f.handles[hit], hit);
            // The start is the handle's direction, not the pointer's. If the press was slightly
            // off the handle, the first move brings the two into line.
            lastDragAngle = RotateVectorAngle(int16_t(f.centre.x), int16_t(f.centre.y), f.handles[hit]);
            SetCursor(TurnCursor(lastDragAngle));
            ShowAngle();
            return 1;
        }
        case WM_MOUSEMOVE:
            if (f.dragging) {
                // The step is passed along as a callback and run here only when
                // XformDragAutoScroll returns false, so one move is not applied twice.
                if (!XformDragAutoScroll(r.window, r.wParam, FreeRotateStep)) FreeRotateStep(r.window, r.point, 0);
                return 1;
            }
            [[fallthrough]];
        case WM_KEYDOWN: {
            if (f.dragging) return 1;
            const int16_t hit = XformHitHandle(r.point);
            // Only handles 0 to 3 are corners with a turning direction; the remaining slots are
            // not used by this mode.
            if (hit == XFORM_NO_HANDLE || hit > 3) return 0;
            SetCursor(TurnCursor(RotateVectorAngle(int16_t(f.centre.x), int16_t(f.centre.y), f.handles[hit])));
            return 1;
        }
        case WM_LBUTTONUP: {
            if (!f.dragging) return 0;
            XformRedraw(r.window, f.frame, FALSE);
            ReleaseCapture();
            f.dragging = false;
            XformUpdatePreview(r.window);
            // The turn is rendered only if a saved source exists once the preview has been
            // updated. The angle passed is the total since the mode began, not the share of this
            // drag.
            if (f.sourceSaved) {
                for (int i = 0; i < 4; ++i)
                    f.handleAngles[i] = RotateVectorAngle(int16_t(f.centre.x), int16_t(f.centre.y), f.handles[i]);
                RotatedBounds(f.base, f.handles, &f.frame, f.angle);
                RotateSelection(f.view, POINT{f.frame.right, f.frame.bottom}, POINT{f.frame.left, f.frame.top},
                                f.angle);
            }
            return 1;
        }
        case WM_RBUTTONDOWN:
            return finish();
        default:
            return 0;
    }
}

int16_t CmdRotateFree() noexcept
{
    XformFrameRecord& f = XformFrame();
    const auto cursor = [](WORD id) { return LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(id)); };
    const WORD ids[4] = {IDC_SIZENS, IDC_SIZEWE, IDC_SIZENESW, IDC_SIZENWSE};
    for (int i = 0; i < 8; ++i) {
        f.enabled[i] = i < 4 ? 1 : 0;
        f.cursors[i] = i < 4 ? cursor(ids[i]) : HCURSOR{};
    }
    const HWND view = ActiveView();
    f.sourceSaved = 0;
    f.view = view;
    f.document = ViewGetDoc(view);
    f.imageWidth = ViewGetInfo(view, VI_WIDTH);
    f.imageHeight = ViewGetInfo(view, VI_HEIGHT);
    f.dragging = false;
    XformModeClicksReset();
    const HWND canvas = HWND(WORD(ViewGetInfo(view, VI_CANVAS)));
    // Pending painting is finished before the frame is drawn at the end, so a late repaint does
    // not wipe it out.
    UpdateWindow(canvas);
    f.overrideActive = true;
    Shell().mouseOverride = FreeRotateMouseProc;
    f.mode = XFORM_ROTATE_FREE;
    // The base stays fixed during the mode, as the rectangle each angle is measured from; the
    // frame follows the turned bounds.
    f.frame = f.base = Outline().selRect;
    f.angle = f.savedAngle = 0;
    f.centre = POINT{int16_t((f.base.left + f.base.right) / 2), int16_t((f.base.top + f.base.bottom) / 2)};
    RotateCorners(f.base, f.handles, int16_t(f.centre.x), int16_t(f.centre.y), 0);
    std::copy(f.handles, f.handles + 8, f.savedHandles);
    for (int i = 0; i < 4; ++i)
        f.handleAngles[i] = f.savedHandleAngles[i] =
            RotateVectorAngle(int16_t(f.centre.x), int16_t(f.centre.y), f.handles[i]);
    XformRedraw(canvas, f.frame, FALSE);
    return 1;
}

}  // namespace fotrel
