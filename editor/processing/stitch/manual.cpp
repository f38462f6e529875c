// Stitching by hand: a stitch document shows the lower image on a canvas
// large enough for both and the upper image floating over it (its own
// buffer, not a copy, under a one-row white mask). Menu 9 replaces the menu
// bar and the tool windows hide while the user drags the upper image or
// places it by two Shift-clicked reference points; Stitch! builds the
// result inside the stitch document, Abort! (or Esc) drops it.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editor/display/display.h"
#include "editor/document/document.h"
#include "editor/edit/edit.h"
#include "editor/selection/selection.h"
#include "editor/shell/shell.h"
#include "editor/store/store.h"
#include "editor/tools/tools.h"
#include "stitch.h"
#include "user/user.h"
#include "windows.h"

namespace fotrel {

namespace {

constexpr WORD DLG_STITCH_CONTROL = 127;
constexpr int16_t ID_TRANSPARENCY = 500;
constexpr WORD IDS_UNTITLED = 6, IDS_REFERENCE_HINT = 1114, IDS_BAD_NUMBER = 2003, IDS_RANGE_INT = 2004;
constexpr WORD CMD_ZOOM_IN = 502, CMD_ZOOM_OUT = 503;
// Bytes given to the block that receives a whole PasteControl by assignment, so it must not be
// smaller than that record.
constexpr size_t STITCH_PASTE_BLOCK = 548;
constexpr int16_t STITCH_CURSOR = 4;   // cursor resource 41 among the shell's cursors
constexpr int32_t SIZE_LIMIT = 32000;

// The dialog edits this copy, filled at WM_INITDIALOG and written back on OK alone, so Cancel
// leaves the settings as they were.
StitchSettingsRecord& WorkCopy() noexcept
{
    static StitchSettingsRecord w;
    return w;
}

HWND CanvasOf(HWND view) noexcept
{
    // The cast to WORD keeps a handle with its top bit set from being sign-extended on the way out
    // of a signed 16-bit value.
    return HWND{WORD(ViewGetInfo(view, VI_CANVAS))};
}

// Callers may pass any result: positive codes, a cancelled stitch and a missing window bring up no
// message.
void Show(int16_t code) noexcept
{
    if (code < 0 && code != ERR_STITCH_CANCELLED && code != ERR_NO_WINDOW)
        ShowErrorCode(Shell().frameWindow, code, DWORD(0), DWORD(0));
}

// Sends the frame its unchanged client size as WM_SIZE, so that its sizing code runs again after
// the bars were shown or hidden.
void SendFrameSize() noexcept
{
    const ShellState& shell = Shell();
    RECT client{};
    GetClientRect(shell.frameWindow, &client);
    SendMessage(shell.frameWindow, WM_SIZE, SIZE_RESTORED, MAKELONG(WORD(client.right), WORD(client.bottom)));
}

// The margin in image pixels that a move repaints beyond the rectangles.
int16_t MoveMargin(HWND view) noexcept
{
    const WORD mode = WORD(ViewGetInfo(view, VI_ZOOM_MODE));
    int16_t f = ViewGetInfo(view, VI_ZOOM_FACTOR);
    // The factor is used as a divisor below, so zero or less must not get through.
    if (f <= 0) f = 1;
    // The margin stays near six screen pixels whatever the zoom. Enlarged 4 times it is 6 / 4 + 1
    // = 2 image pixels, or 8 on the screen; reduced 4 times it is 6 * 4 + 1 = 25 image pixels,
    // again about 6 on the screen.
    if (mode == ZOOM_ENLARGE && f > 1) return int16_t(6 / f + 1);
    if (mode == ZOOM_REDUCE && f > 1) return int16_t(6 * f + 1);
    return 6;
}

// The upper image follows the pointer from the drag point to p.
int16_t MoveUpper(POINT p) noexcept
{
    StitchStateRecord& s = StitchState();
    if (p.x == s.dragPoint.x && p.y == s.dragPoint.y) return 1;
    RECT before{}, after{};
    {
        DocScope rec(s.stitchDoc);
        if (!rec) return 1;
        before = RECT{rec->selX, rec->selY, int16_t(rec->selX + rec->selWidth), int16_t(rec->selY + rec->selHeight)};
        // The position changes by the pointer's travel, not to the pointer itself, so the grabbed
        // spot stays under it. With the drag point at (100, 50) and p at (110, 45), a position of
        // (200, 80) becomes (210, 75).
        rec->selX = int16_t(rec->selX + p.x - s.dragPoint.x);
        rec->selY = int16_t(rec->selY + p.y - s.dragPoint.y);
        after = RECT{rec->selX, rec->selY, int16_t(rec->selX + rec->selWidth), int16_t(rec->selY + rec->selHeight)};
    }
    // The outline must follow the record, because StitchSetTransparency and StitchBuild take the
    // area to repaint from it.
    Outline().selRect = after;
    Outline().outlineRect = after;
    StatusText(int16_t(after.left), int16_t(after.top), int16_t(after.right), MAKELONG(2, WORD(after.bottom)));
    Shell().bandedPaint = true;   // the repaint may go band by band
    RECT both{};
    // One rectangle over the old and the new place repaints both the part uncovered and the part
    // newly covered.
    UnionRect(&both, &before, &after);
    const int16_t grow = int16_t(1 + MoveMargin(s.stitchWindow));
    InflateRect(&both, grow, grow);
    DocInvalidateViews(s.stitchWindow, TRUE, FALSE, &both, FALSE);
    // The next move counts from here. Setting this before the position is changed would make the
    // shift zero.
    s.dragPoint = p;
    return 1;
}

// The upper image is the stitch document's floating selection, so the selection hit test decides.
// The point is in image pixels, like the one the marker keeps.
bool OnUpper(POINT p) noexcept
{
    return SelHitTest(Shell().activeView, MAKELONG(WORD(p.x), WORD(p.y))) != 0;
}

// A Shift-click: the first point is remembered; a second one, when exactly
// one of the two lies on the upper image, moves the upper image so that its
// point lands on the other.
void ReferencePoint(POINT p) noexcept
{
    StitchStateRecord& s = StitchState();
    // Must be read before StitchMarkerSet overwrites the marker's point. After the first click the
    // value is not used.
    s.previousReference = StitchMarker().point;
    StitchMarkerSet(Shell().activeView, s.stitchDoc, int16_t(p.x), int16_t(p.y));
    if (s.referenceCount == 0) {
        s.referenceCount = 1;
        return;
    }
    // Both points are tested against the upper image where it lies now, before anything moves.
    const bool previousOn = OnUpper(s.previousReference), newOn = OnUpper(p);
    if (previousOn == newOn) return;   // the new point replaces the first
    // The pair is used up: the marker and its timer go before the image moves, and the next
    // Shift-click starts a new pair.
    StitchMarkerEnd(s.stitchDoc);
    s.referenceCount = 0;
    const POINT inside = newOn ? p : s.previousReference, outside = newOn ? s.previousReference : p;
    // With the drag point on the inner point, MoveUpper shifts the image by outside minus inside.
    // Inside (300, 40) and outside (120, 60) move it 180 to the left and 20 down.
    s.dragPoint = inside;
    MoveUpper(outside);
}

// Frees what StitchManualBegin made and leaves the document record holding
// nothing that another owner frees.
void FreeBegun(int16_t doc, int16_t canvas, int16_t mask) noexcept
{
    if (canvas > 0) BufFree(canvas);
    if (mask > 0) BufFree(mask);
    if (doc <= 0) return;
    {
        DocScope rec(doc);
        if (rec) {
            if (rec->pasteControl) GlobalFree(rec->pasteControl);
            rec->pasteControl = HGLOBAL{};
            rec->image = rec->floating = rec->mask = DOC_NONE;
            rec->selX = rec->selY = 0;
            rec->floatingDetached = 0;
            rec->selectionKind = 0;
        }
    }
    DocFree(doc);
}

}  // namespace

// One marker serves the program, so placing it in another document takes it away from the former
// one.
StitchMarkerRecord& StitchMarker() noexcept
{
    static StitchMarkerRecord m;
    return m;
}

// Makes the canvas, document, mask, paste control and window in that order. The first failure
// lands in r and makes each later step skip itself, and the block at the end then clears up.
// CmdStitch must have filled in the images, sizes and positions first.
int16_t StitchManualBegin() noexcept
{
    StitchStateRecord& s = StitchState();
    const StitchSettingsRecord& settings = StitchSettings();
    ShellState& shell = Shell();
    // Takes 16 bits of the distance as StitchPlace does. An overlap, which is a negative distance,
    // counts as 0 and so does not shrink the canvas.
    const int32_t d = settings.distance > 0 ? int32_t(int16_t(WORD(settings.distance & 0xFFFF))) : 0;
    // Both directions get the full sum, since the user may drag the upper image to another side. A
    // 640 x 480 and a 320 x 240 image 10 apart need a canvas of 970 x 730.
    const int32_t cw = s.lowerWidth + s.upperWidth + std::max<int32_t>(d, 0);
    const int32_t ch = s.lowerHeight + s.upperHeight + std::max<int32_t>(d, 0);
    int16_t r = 1, canvas = 0, doc = 0, mask = 0;
    // Checked while the sums are still 32 bits wide; the casts to int16_t below would wrap above
    // 32767.
    if (cw > SIZE_LIMIT) r = ERR_WIDTH_TOO_LARGE;
    else if (ch > SIZE_LIMIT) r = ERR_HEIGHT_TOO_LARGE;
    if (r > 0) {
        canvas = BufFillBackground(s.lowerImage, FALSE, int16_t(cw), int16_t(ch));
        // A failure that brings no code of its own, a result of 0, is reported as lack of memory.
        // The variable returns to 0 so that no error code is later taken for a buffer.
        if (canvas < 1) r = canvas < 0 ? canvas : int16_t(ERR_NO_MEMORY), canvas = 0;
    }
    if (r > 0)
        r = BufPasteRect(canvas, int16_t(s.lowerX), int16_t(s.lowerY), s.lowerImage, 0, 0, int16_t(s.lowerWidth),
                         int16_t(s.lowerHeight));
    if (r > 0) {
        // The new document takes over the lower document's record. The copy is made in a scope of
        // its own, which ends before DocCreate runs.
        DocRecord header{};
        {
            DocScope rec(settings.lowerDoc);
            if (rec) header = *rec.Get();
        }
        // Without this the new document would carry the lower document's file path.
        header.path[0] = 0;
        doc = DocCreate(&header, 0, 0, 0, 1, 4, 0, canvas);
        if (doc < 1) r = doc < 0 ? doc : int16_t(ERR_NO_MEMORY), doc = 0;
    }
    if (r > 0) {
        mask = BufCreate(8, int16_t(s.upperWidth), int16_t(s.upperHeight), 1, 4, BUF_WHITE_ROW);
        if (mask < 1) r = mask < 0 ? mask : int16_t(ERR_NO_MEMORY), mask = 0;
    }
    if (r > 0) {
        const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, STITCH_PASTE_BLOCK);
        // A block that cannot be locked is treated like one that could not be had, and is freed at
        // once because no record holds it yet.
        auto* control = block ? static_cast<PasteControl*>(GlobalLock(block)) : nullptr;
        if (!control) {
            if (block) GlobalFree(block);
            r = ERR_NO_MEMORY;
        } else {
            // The live control is reset first, and the copy taken from it then gets the values
            // that belong to this stitch.
            PasteCtlReset();
            *control = PasteCtlLive();
            control->ownerFloating = PASTE_OWNER_ADOPT;
            control->ownerImage = canvas;
            // Opacity is the complement of transparency: a setting of 30 gives 70, and the clamp
            // keeps the difference from going below 0.
            control->opacity = WORD(100 - std::min<WORD>(settings.transparency, 100));
            GlobalUnlock(block);
            DocScope rec(doc);
            // From here on the block is reached through the record, and whoever takes the stitch
            // apart must free it there.
            rec->pasteControl = block;
            rec->mask = mask;
            // This buffer still belongs to the upper document, so StitchBuild and
            // StitchManualAbort set the field to DOC_NONE without freeing it.
            rec->floating = s.upperImage;
            rec->selX = int16_t(s.upperX);
            rec->selY = int16_t(s.upperY);
            rec->selWidth = int16_t(s.upperWidth);
            rec->selHeight = int16_t(s.upperHeight);
            rec->floatingDetached = 1;
            rec->selectionKind = 1;
        }
    }
    if (r > 0) {
        char format[32] = {}, title[48] = {};
        LoadString(shell.instance, IDS_UNTITLED, format, int16_t(sizeof format));
        // The number is one above the count, and the count goes up only once the window exists, so
        // a failed attempt uses up no number.
        std::snprintf(title, sizeof title, format, int(shell.untitledCount + 1));
        // CreateDocWindow is given just a title; the document for the window has to be waiting
        // here before the call.
        shell.pendingNewDoc = doc;
        // The window shows nothing until the mode is set up.
        shell.paintSuspended = true;
        const HWND window = CreateDocWindow(title);
        shell.paintSuspended = false;
        if (window && IsWindow(window)) {
            ++shell.untitledCount;
            // The state is filled in once the window stands. A stitchDoc above 0 is what tells
            // StitchBuild that it works by hand.
            s.stitchDoc = doc;
            s.stitchWindow = window;
            s.stitchMask = mask;
            // Builds the outline whose rectangle is used for the repaint two steps further on.
            SelBuildOutline(shell.activeView, 0);
            SelAntsStart(CanvasOf(shell.activeView));
            DocInvalidateViews(window, TRUE, FALSE, &Outline().selRect, FALSE);
        } else {
            r = ERR_NO_WINDOW;
        }
    }
    if (r < 0) {
        FreeBegun(doc, doc > 0 ? int16_t(0) : canvas, mask);
        s.stitchDoc = 0;
        s.stitchWindow = HWND{};
        s.stitchMask = 0;
        Show(r);
    }
    // Replaces the wait cursor that CmdStitch put up.
    if (s.savedCursor) SetCursor(s.savedCursor);
    return r;
}

// Saves whatever StitchModeEnd later restores and then switches the shell over. It relies on the
// window made by StitchManualBegin, so it may run only after that succeeded.
void StitchModeEnter() noexcept
{
    StitchStateRecord& s = StitchState();
    ShellState& shell = Shell();
    StatusMessage(IDS_REFERENCE_HINT);
    // The modified flags of both sources are kept now and written back when the mode ends.
    s.upperModified = WORD(BufGetInfo(s.upperImage, BI_MODIFIED));
    s.lowerModified = WORD(BufGetInfo(s.lowerImage, BI_MODIFIED));
    s.toolBarShown = shell.toolBarShown;
    s.colorPaletteShown = shell.colorPaletteShown;
    // The flags are saved above and go down before SendFrameSize, so that they already tell the
    // hidden state when the frame handles the message.
    shell.toolBarShown = shell.colorPaletteShown = false;
    for (HWND w : {shell.toolWindow, shell.colorPanel})
        if (w && IsWindow(w)) ShowWindow(w, SW_HIDE);
    SendFrameSize();
    ShowWindow(s.stitchWindow, SW_SHOWMAXIMIZED);
    EnableMenuItem(shell.stitchMenu, CMD_ZOOM_IN, MF_BYCOMMAND | MF_ENABLED);
    EnableMenuItem(shell.stitchMenu, CMD_ZOOM_OUT, MF_BYCOMMAND | MF_ENABLED);
    // Must be read before SetMenu; afterwards it would yield the stitch menu and the normal one
    // would be lost.
    s.mainMenu = GetMenu(shell.frameWindow);
    SetMenu(shell.frameWindow, shell.stitchMenu);
    DrawMenuBar(shell.frameWindow);
    shell.stitchMode = true;
    ComposeStitch().active = true;
    ComposeStitch().transparency = std::min<WORD>(StitchSettings().transparency, 100);
    XformFrame().overrideActive = true;
    XformFrame().mode = XFORM_STITCH;
    // Hooked up last, when everything the mouse handler reads has been set.
    shell.mouseOverride = StitchMouseProc;
}

// Returns 1 for a message that was handled or is to be swallowed, and 0 for one it leaves alone.
int16_t StitchMouseProc(const MouseOverrideRecord& r) noexcept
{
    ShellState& shell = Shell();
    StitchStateRecord& s = StitchState();
    if (!shell.stitchMode) return 0;
    // The other document windows' canvases do nothing while stitching: the
    // source images are in use.
    if (GetParent(r.window) != s.stitchWindow) return 1;
    const POINT p = r.point;
    switch (r.message) {
        case WM_MOUSEMOVE:
            if (shell.toolDragActive) return MoveUpper(p);
            if (r.wParam & MK_SHIFT) SetCursor(shell.cursors[STITCH_CURSOR]);
            else ToolSetCursor(r.window, OnUpper(p) ? CURSOR_MOVE_PIXELS : CURSOR_NEW_SELECTION, 0);
            return 1;
        case WM_LBUTTONDOWN:
            // A second press during a drag is ignored; it would otherwise move the drag point and
            // make the image jump.
            if (shell.toolDragActive) return 1;
            // Shift is tested before the hit test, so a Shift-click on the upper image marks a
            // point and starts no drag.
            if (r.wParam & MK_SHIFT) {
                ReferencePoint(p);
                return 1;
            }
            if (OnUpper(p)) {
                s.dragPoint = p;
                shell.toolDragActive = true;
                // The capture brings the button release here even when the pointer has left the
                // canvas.
                SetCapture(r.window);
            }
            return 1;
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
            return 1;
        case WM_LBUTTONUP: {
            // A release without a drag follows a Shift-click or a press beside the upper image,
            // and must not move anything.
            if (!shell.toolDragActive) return 1;
            ReleaseCapture();
            shell.toolDragActive = false;
            WORD cw = 0, ch = 0;
            BufGetDims(DocGetInfo(s.stitchDoc, DI_IMAGE), &cw, &ch, nullptr);
            POINT q = p;
            {
                DocScope rec(s.stitchDoc);
                if (rec) {
                    // An image dropped wholly beyond the right or bottom edge comes back onto the canvas.
                    if (rec->selX >= int16_t(cw)) q.x = int16_t(q.x + cw - 1 - rec->selX);
                    // With a canvas 730 high and the image at row 760, q.y drops by 31. If the
                    // pointer has not moved since the last drag step, the image ends at row 729,
                    // so one row of it can still be grabbed. Places beyond the left or top edge
                    // are left alone, since StitchManualApply can handle negative offsets.
                    if (rec->selY >= int16_t(ch)) q.y = int16_t(q.y + ch - 1 - rec->selY);
                }
            }
            return MoveUpper(q);
        }
        case WM_LBUTTONDBLCLK:
            StitchManualApply();
            return 1;
        default:
            return 0;
    }
}

int16_t StitchManualApply() noexcept
{
    StitchStateRecord& s = StitchState();
    int16_t x = 0, y = 0;
    {
        DocScope rec(s.stitchDoc);
        if (!rec) return ERR_INVALID_PARAMETER;
        x = rec->selX;
        y = rec->selY;
    }
    // The dragged position gives the final offsets of the two images.
    const int32_t a = x - s.lowerX, b = y - s.lowerY;
    // Only the offset between the images matters, and the negative side of it goes to the lower
    // image, so no position is below 0. With the lower image at 330 and the upper dragged to 10, a
    // is -320: the upper goes to 0 and the lower to 320.
    s.upperX = a < 0 ? 0 : a;
    s.lowerX = a < 0 ? -a : 0;
    s.upperY = b < 0 ? 0 : b;
    s.lowerY = b < 0 ? -b : 0;
    const int16_t r = StitchBuild();
    // A failed StitchBuild has already shown the error and called StitchManualAbort, so nothing is
    // left to end here.
    if (r < 0) return r;
    StitchModeEnd();
    StatusShowImageInfo(Shell().activeView);
    // Cleared after StitchModeEnd, which still needs the document for the marker and the window to
    // bring it back to normal size. The document itself stays open as the result.
    s.stitchDoc = 0;
    s.stitchWindow = HWND{};
    return r;
}

void StitchManualAbort() noexcept
{
    StitchStateRecord& s = StitchState();
    // Kept aside because the state is cleared before the window is told to close.
    const HWND window = s.stitchWindow;
    StitchModeEnd();
    {
        DocScope rec(s.stitchDoc);
        if (rec) {
            if (rec->pasteControl) GlobalFree(rec->pasteControl);
            rec->pasteControl = HGLOBAL{};
            if (rec->mask > 0) BufFree(rec->mask);
            if (rec->image > 0) BufFree(rec->image);
            // The mask and the canvas have just been freed; the floating buffer is merely let go,
            // as the upper document owns it.
            rec->floating = rec->image = rec->mask = DOC_NONE;
            rec->selX = rec->selY = 0;
            rec->floatingDetached = 0;
            rec->selectionKind = 0;
        }
    }
    s.stitchDoc = 0;
    s.stitchMask = 0;
    s.stitchWindow = HWND{};
    // Posted, not sent: the abort can run inside a mouse message of this window's canvas, when a
    // double-click starts a build that fails. The window then closes after that message is
    // finished.
    if (window && IsWindow(window)) PostMessage(window, WM_CLOSE, 0, 0);
}

// The common way out for a finished and a dropped stitch. It undoes StitchModeEnter and returns
// the result of putting the sources' floating selections back.
int16_t StitchModeEnd() noexcept
{
    StitchStateRecord& s = StitchState();
    ShellState& shell = Shell();
    StitchMarkerEnd(s.stitchDoc);
    s.referenceCount = 0;
    if (s.mainMenu) SetMenu(shell.frameWindow, s.mainMenu);
    DrawMenuBar(shell.frameWindow);
    if (s.stitchWindow && IsWindow(s.stitchWindow)) ShowWindow(s.stitchWindow, SW_SHOWNORMAL);
    shell.toolBarShown = s.toolBarShown;
    shell.colorPaletteShown = s.colorPaletteShown;
    if (shell.toolBarShown || shell.colorPaletteShown) {
        for (auto [w, shown] : {std::pair{shell.toolWindow, shell.toolBarShown},
                                std::pair{shell.colorPanel, shell.colorPaletteShown}})
            if (shown && w && IsWindow(w)) {
                ShowWindow(w, SW_SHOW);
                UpdateWindow(w);
            }
        SendFrameSize();
    }
    // The tool box keeps to the left of the colour panel again.
    if (shell.toolBox && IsWindow(shell.toolBox)) {
        RECT client{}, panel{};
        GetClientRect(shell.frameWindow, &client);
        if (shell.colorPanel && IsWindow(shell.colorPanel) && IsWindowVisible(shell.colorPanel))
            GetWindowRect(shell.colorPanel, &panel);
        // The panel's rectangle stays zero when the panel is hidden, which puts the right limit at
        // the client edge. With a client 1000 wide and a panel 120 wide the limit is 880.
        ToolBoxPlace(shell.frameWindow, int16_t(client.right - (panel.right - panel.left)));
    }
    shell.stitchMode = false;
    // The mode can end in the middle of a drag, and the capture must not outlive it.
    if (shell.toolDragActive) {
        ReleaseCapture();
        shell.toolDragActive = false;
    }
    ComposeStitch().active = false;
    ComposeStitch().transparency = 0;
    XformFrame().overrideActive = false;
    // An override that someone else has installed meanwhile is left in place.
    if (shell.mouseOverride == StitchMouseProc) shell.mouseOverride = nullptr;
    // The sources do not look changed by the stitch.
    BufSetModified(s.upperImage, BI_MODIFIED, s.upperModified);
    BufSetModified(s.lowerImage, BI_MODIFIED, s.lowerModified);
    return StitchPutBack(1);
}

// The letter o in either case zooms out and any other character zooms in. At factor 8 in the
// direction asked for it just beeps.
void StitchZoom(int16_t character) noexcept
{
    const HWND view = StitchState().stitchWindow;
    if (!view) return;
    const WORD mode = WORD(ViewGetInfo(view, VI_ZOOM_MODE));
    const int16_t factor = std::max<int16_t>(ViewGetInfo(view, VI_ZOOM_FACTOR), 1);
    const bool out = character == 'o' || character == 'O';
    int16_t steps = 1;
    int16_t direction = ZOOMSTEP_ENLARGE;
    if (out) {
        if (mode == ZOOM_REDUCE && factor == 8) return (void)MessageBeep(0);
        // The step counts double or halve the scale, given steps that change the factor by one:
        // enlarged 8 times, 4 steps lead to 4; reduced 2 times, 2 steps lead to 4. A count of 0,
        // as 1 / 2 gives, is raised to 1 by the loop.
        steps = mode == ZOOM_ENLARGE ? int16_t(factor / 2) : mode == ZOOM_REDUCE ? factor : int16_t(1);
        direction = ZOOMSTEP_REDUCE;
    } else {
        if (mode == ZOOM_ENLARGE && factor == 8) return (void)MessageBeep(0);
        steps = mode == ZOOM_ENLARGE ? factor : mode == ZOOM_REDUCE ? int16_t(factor / 2) : int16_t(1);
    }
    const HWND canvas = CanvasOf(view);
    POINT at{0, 0};
    for (int16_t i = 0; i < std::max<int16_t>(steps, 1); ++i) {
        POINT next{};
        // Each step hands back the point that the next one starts from. A refused step ends the
        // loop but keeps the steps already made.
        if (!ViewZoomStep(&next, int16_t(at.x), int16_t(at.y), canvas, direction)) {
            MessageBeep(0);
            break;
        }
        at = next;
    }
    ViewUpdateTitle(view);
}

BOOL DLGPROCMERGECONTROL(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    StitchSettingsRecord& w = WorkCopy();
    switch (message) {
        case WM_INITDIALOG:
            w = StitchSettings();
            SetDlgItemInt(dialog, ID_TRANSPARENCY, w.transparency, FALSE);
            PlaceWindow(dialog, 1);
            (void)lParam;
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case ID_TRANSPARENCY:
                    // In 16-bit Windows the notification code comes in the high word of lParam.
                    if (HIWORD(lParam) == EN_CHANGE) {
                        char text[4] = {};
                        GetDlgItemText(dialog, ID_TRANSPARENCY, text, int16_t(sizeof text));
                        // The short buffer is enough, since just emptiness counts here; the value
                        // is checked on OK.
                        EnableWindow(GetDlgItem(dialog, IDOK), text[0] != 0);
                    }
                    return TRUE;
                case IDOK: {
                    char text[16] = {};
                    GetDlgItemText(dialog, ID_TRANSPARENCY, text, 11);
                    // Empty text fails, and so does a minus sign, so the value cannot be negative.
                    bool digits = text[0] != 0;
                    for (const char* c = text; *c; ++c) digits = digits && *c >= '0' && *c <= '9';
                    if (!digits) {
                        ShowMessage(dialog, IDS_BAD_NUMBER, DWORD(0), DWORD(0));
                        DlgFocusEdit(dialog, ID_TRANSPARENCY);
                        return TRUE;
                    }
                    // Text longer than four characters counts as 1000 and is refused by the range
                    // check, whatever its digits: 0100 passes as 100, 00100 does not.
                    const long v = std::strlen(text) > 4 ? 1000 : std::strtol(text, nullptr, 10);
                    if (v > 100) {
                        ShowMessage(dialog, IDS_RANGE_INT, DWORD(0), DWORD(100));
                        DlgFocusEdit(dialog, ID_TRANSPARENCY);
                        return TRUE;
                    }
                    w.transparency = WORD(v);
                    StitchSettings() = w;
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

// A new value has to reach three places: the control block held by the document, the live control
// and the compositing state. Cancel changes none of them and returns 0.
int16_t StitchSetTransparency() noexcept
{
    ShellState& shell = Shell();
    StitchStateRecord& s = StitchState();
    if (RunDialog(shell.instance, DLG_STITCH_CONTROL, shell.frameWindow, DLGPROCMERGECONTROL) != 1) return 0;
    const WORD t = std::min<WORD>(StitchSettings().transparency, 100);
    {
        DocScope rec(s.stitchDoc);
        if (rec && rec->pasteControl) {
            if (auto* control = static_cast<PasteControl*>(GlobalLock(rec->pasteControl))) {
                control->opacity = WORD(100 - t);
                GlobalUnlock(rec->pasteControl);
            }
        }
    }
    PasteCtlLive().opacity = WORD(100 - t);
    ComposeStitch().transparency = t;
    return DocInvalidateViews(s.stitchWindow, TRUE, FALSE, &Outline().selRect, FALSE);
}

// ---------------------------------------------------------------------------
// The reference-point marker

int16_t StitchMarkerSet(HWND window, int16_t document, int16_t x, int16_t y) noexcept
{
    StitchMarkerRecord& m = StitchMarker();
    // A second point reuses the running timer, so no second timer is started whose id would be
    // lost.
    if (!m.timerRunning) {
        // A timer without a window gets its id from the system; StitchMarkerEnd needs that id to
        // stop it.
        m.timerId = SetTimer(HWND{}, 0, m.interval, StitchMarkerTimerProc);
        m.timerRunning = m.timerId != 0;
    }
    // The old cross is erased first, because StitchMarkerErase works from the point that is about
    // to be replaced.
    if (m.window && IsWindow(m.window) && m.document) StitchMarkerErase(m.window);
    m.document = document;
    m.point = POINT{x, y};
    m.window = window;
    m.phase = 0;
    return 1;
}

void StitchMarkerErase(HWND window) noexcept
{
    const StitchMarkerRecord& m = StitchMarker();
    int16_t k = 1;
    // The cross has a fixed size on the screen, so in a reduced view it covers more image pixels:
    // an arm of 8 at a reduction of 4 spans 32.
    if (WORD(ViewGetInfo(window, VI_ZOOM_MODE)) == ZOOM_REDUCE) k = std::max<int16_t>(ViewGetInfo(window, VI_ZOOM_FACTOR), 1);
    const int16_t arm = int16_t(m.armX * k), armY = int16_t(m.armY * k);
    const RECT r{int16_t(m.point.x - arm), int16_t(m.point.y - armY), int16_t(m.point.x + arm),
                 int16_t(m.point.y + armY)};
    DocInvalidateViews(window, TRUE, FALSE, &r, TRUE);
}

// Returns 0 when the marker is gone or the document is not valid, and otherwise the other document
// that the marker belongs to, leaving it untouched.
int16_t StitchMarkerEnd(int16_t document) noexcept
{
    StitchMarkerRecord& m = StitchMarker();
    if (document <= 0) return 0;
    if (m.document != document) return m.document;
    if (m.timerRunning) KillTimer(HWND{}, m.timerId);
    // Done while the point is still set, so that the right area is repainted.
    if (m.window && IsWindow(m.window)) StitchMarkerErase(m.window);
    m.document = 0;
    m.window = HWND{};
    m.point = POINT{};
    m.timerRunning = false;
    m.timerId = 0;
    return 0;
}

void StitchMarkerTimerProc(HWND, UINT message, UINT, DWORD) noexcept
{
    StitchMarkerRecord& m = StitchMarker();
    const ShellState& shell = Shell();
    // No blinking during a drag, where it would draw over the moving image, nor while another
    // application is in front.
    if (message != WM_TIMER || shell.toolDragActive || !shell.appActive) return;
    const HWND view = shell.activeView;
    if (!view || !IsWindow(view) || ViewGetDoc(view) != m.document) return;
    const HWND canvas = CanvasOf(view);
    POINT p = m.point;
    // The point is kept in image pixels and converted at each tick, so the cross follows scrolling
    // and zooming.
    ViewImageToClient(view, &p, 1);
    RECT client{};
    GetClientRect(canvas, &client);
    if (!PtInRect(&client, p)) return;
    const HDC dc = GetDC(canvas);
    if (!dc) return;
    const HGDIOBJ old = SelectObject(dc, GetStockObject(m.phase == 1 ? WHITE_PEN : BLACK_PEN));
    const int16_t x = int16_t(p.x), y = int16_t(p.y), ax = m.armX, ay = m.armY;
    // Each arm starts 3 pixels from the centre, which leaves the marked pixel itself in view.
    // LineTo omits its end point.
    MoveTo(dc, x, int16_t(y + 3));
    LineTo(dc, x, int16_t(y + ay));
    MoveTo(dc, x, int16_t(y - 3));
    LineTo(dc, x, int16_t(y - ay));
    MoveTo(dc, int16_t(x + 3), y);
    LineTo(dc, int16_t(x + ax), y);
    MoveTo(dc, int16_t(x - 3), y);
    LineTo(dc, int16_t(x - ax), y);
    SelectObject(dc, old);
    ReleaseDC(canvas, dc);
    // Flips between 0 and 1, so black and white take turns and the cross shows on dark and light
    // images alike.
    m.phase = int16_t(1 - m.phase);
}

}  // namespace fotrel
