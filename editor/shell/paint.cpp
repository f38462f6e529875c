// The paint dispatcher of image windows (renderer by display class and
// image type, painted in bands), the canvas window procedure, tool message
// dispatch with its queue, the deferred-paint list, rulers, zoom limits and
// fitting a view to the MDI client.
#include <algorithm>
#include <cstring>

#include "editor/display/display.h"
#include "editor/edit/edit.h"
#include "editor/selection/selection.h"
#include "editor/tools/tools.h"
#include "kernel/module.h"
#include "kernel/strings.h"
#include "kernel/task_hooks.h"
#include "status_internal.h"

namespace fotrel {

namespace {

// A rectangle waiting for a menu to close.
struct DeferEntry {
    // The handle is kept as a 16-bit word. PaintDeferAdd compares it with WORD(window), and
    // PaintDeferFlush builds the HWND again from it.
    WORD window;
    int16_t left, top, right, bottom;
    // Flags are or-ed when rectangles merge, so one request to erase holds for the merged
    // rectangle until the flush.
    WORD erase;
};
// Header and entries share one global block, with the entries starting directly behind the header
// (h + 1). Capacity and count are in entries, not bytes.
struct DeferHeader {
    WORD capacity;
    WORD count;
    // DeferEntry entries[capacity] follow.
};
// The list grows from 80 entries to 112, then 144. With 12 bytes an entry and a 4-byte header, the
// first block has 964 bytes.
constexpr WORD DEFER_FIRST_CAPACITY = 80, DEFER_GROWTH = 32;

// A tool message that came in while a tool handler ran.
struct ToolMessage {
    WORD window;
    WORD message;
    // The message keeps its parameters and the image point worked out on arrival. The replay uses
    // that point as it stands, even if the view has scrolled or zoomed in the meantime.
    WPARAM wParam;
    LPARAM lParam;
    DWORD imagePoint;
};
// The size of a ring: both positions wrap at this number, and a message that finds 400 waiting is
// not taken.
constexpr WORD TOOL_QUEUE_ENTRIES = 400;

// All zero is a valid start: no list, no queue, nothing held and no dispatch running. Paint()
// hands out the instance's copy of this record, or the thread's when there is no instance state.
struct PaintRecords {
    HGLOBAL deferList;
    HGLOBAL toolQueue;
    // The count is needed beside the two positions, because write equals read both when the ring
    // is empty and when it is full.
    WORD toolQueueCount, toolQueueWrite, toolQueueRead;
    // Set while ToolDispatchMessage works. A message that arrives in that time is queued instead
    // of entering the tool a second time.
    bool dispatchRunning;
    DWORD lastButtonDown;         // image point of the last left-button press
    WORD arrowRepeat;             // the arrow keys' repeat counter
    WORD switchKey;               // the Z, C or S held for a spring-loaded tool, 0 none
    int16_t switchReturnTool;     // the tool that comes back when the key is let go
};

thread_local PaintRecords loosePaint{};
void PaintReset() noexcept
{
    loosePaint = PaintRecords{};
}
const DesktopResetHookRegistration resetPaint(PaintReset, HOOK_ORDER_MEMORY - 2);

PaintRecords& Paint() noexcept
{
    PaintRecords* r = ModuleInstanceState<PaintRecords>();
    return r ? *r : loosePaint;
}

// The paint tools: ids 33 to 54 but 38.
bool IsPaintTool(int16_t tool) noexcept
{
    return tool >= TOOL_BRUSH && tool <= TOOL_PAINT_LAST && tool != TOOL_PAINT_SKIP;
}

constexpr WORD STR_IMAGE_TOO_LONG = 420;
// The limit itself is still allowed: a press on an image of 16383 rows goes through, one of 16384
// rows is refused.
constexpr int16_t MAX_TOOL_ROWS = 16383;

// x goes into the low word and y into the high word. Negative values survive as 16-bit patterns,
// so (-1, 5) becomes 0x0005FFFF, and readers must cast each half back to int16_t.
DWORD PackPoint(int16_t x, int16_t y) noexcept
{
    return MAKELONG(WORD(x), WORD(y));
}

// The window that holds the view record of a painted window.
HWND ViewHolder(HWND window, int16_t kind) noexcept
{
    // An icon is painted in the view window itself. For the other kinds the painted window is a
    // child and the view record belongs to its parent.
    if (kind == PAINT_ICON) return window;
    return GetParent(window);
}

// A canvas point as an image point of the view that holds the canvas.
DWORD CanvasToImage(HWND canvas, int16_t x, int16_t y) noexcept
{
    return ViewClientToImage(GetParent(canvas), PackPoint(x, y));
}

// The paint band budget in KB: from the store, or from the processor.
WORD BandBudgetKb() noexcept
{
    // A nonzero value in the store overrides the choice by processor.
    if (Store().paintBandBudget) return Store().paintBandBudget;
    const DWORD flags = GetWinFlags();
    // The order decides: the 386 flag is tested first, then 186 and 286, and a processor with none
    // of these flags gets 48 KB.
    if (flags & WF_CPU386) return 36;
    if (flags & (WF_CPU186 | WF_CPU286)) return 8;
    return 48;
}

// Where a rectangle goes that is not painted now.
void DeferRect(HWND window, const RECT& rect) noexcept
{
    // While the repaint timer runs, the box's queue takes the rectangle. With a menu open it goes
    // to the deferred list, if there is one. Otherwise it is invalidated, which brings another
    // WM_PAINT; called after BeginPaint, that request outlives the current paint.
    if (Shell().repaintTimerRunning)
        RepaintQueueAdd(window, rect, FALSE);
    else if (Shell().menuOpen && Paint().deferList)
        PaintDeferAdd(window, rect, FALSE);
    else
        InvalidateRect(window, &rect, FALSE);
}

// Scroll positions from the holder's scroll bars (0 for a bar it lacks).
void ReadScrollPositions(HWND holder, int16_t kind) noexcept
{
    // A swatch keeps 0,0 whatever its parent's bars say. For the others a position is read only if
    // the window style has the bar, so a missing bar counts as unscrolled.
    int16_t x = 0, y = 0;
    if (kind != PAINT_SWATCH) {
        const DWORD style = DWORD(GetWindowLong(holder, GWL_STYLE));
        if (style & WS_HSCROLL) x = GetScrollPos(holder, SB_HORZ);
        if (style & WS_VSCROLL) y = GetScrollPos(holder, SB_VERT);
    }
    // ViewPaint reads these two fields back later to place the source, so this has to run before
    // the bands are drawn.
    ViewScope v(holder);
    if (!v) return;
    v->scrollX = x;
    v->scrollY = y;
}

// Whether the view has something to paint now.
bool ViewPaintable(HWND holder) noexcept
{
    // Document and image numbers start at 1; anything lower means there is nothing to show.
    const int16_t doc = ViewGetDoc(holder);
    if (doc < 1) return false;
    const int16_t image = ViewGetInfo(holder, VI_IMAGE);
    if (image < 1) return false;
    // A live scan preview shows only the row being delivered.
    if (BufGetInfo(image, BI_STORAGE) == STORAGE_SCAN_ROW && !Store().scanOverrideRow) return false;
    return true;
}

}  // namespace

// ===========================================================================
// The deferred-paint list

void PaintDeferStart() noexcept
{
    PaintRecords& p = Paint();
    // A second start keeps the list and the rectangles already in it.
    if (p.deferList) return;
    p.deferList = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT,
                              sizeof(DeferHeader) + DEFER_FIRST_CAPACITY * sizeof(DeferEntry));
    // Without a list nothing is lost: DeferRect and PaintDeferAdd then invalidate at once.
    if (!p.deferList) return;
    auto* h = static_cast<DeferHeader*>(GlobalLock(p.deferList));
    h->capacity = DEFER_FIRST_CAPACITY;
    h->count = 0;
    GlobalUnlock(p.deferList);
}

// Holds one entry per window. A further rectangle for the same window widens its entry to the
// bounding box, so (0,0,10,10) and (50,50,60,60) become (0,0,60,60), with the area between them
// repainted too. A window without an entry gets a new one at the end.
void PaintDeferAdd(HWND window, const RECT& rect, BOOL erase) noexcept
{
    PaintRecords& p = Paint();
    if (!p.deferList) {
        InvalidateRect(window, &rect, erase);
        return;
    }
    auto* h = static_cast<DeferHeader*>(GlobalLock(p.deferList));
    auto* e = reinterpret_cast<DeferEntry*>(h + 1);
    for (WORD i = 0; i < h->count; ++i) {
        if (e[i].window != WORD(window)) continue;
        e[i].left = std::min(e[i].left, rect.left);
        e[i].top = std::min(e[i].top, rect.top);
        e[i].right = std::max(e[i].right, rect.right);
        e[i].bottom = std::max(e[i].bottom, rect.bottom);
        e[i].erase = WORD(e[i].erase | (erase ? 1 : 0));
        GlobalUnlock(p.deferList);
        return;
    }
    // The block is unlocked so that GlobalReAlloc can move it. The capacity is written only after
    // the call has succeeded; until then the header describes the old size.
    if (h->count == h->capacity) {
        const WORD capacity = WORD(h->capacity + DEFER_GROWTH);
        GlobalUnlock(p.deferList);
        const HGLOBAL grown = GlobalReAlloc(p.deferList, sizeof(DeferHeader) + capacity * sizeof(DeferEntry),
                                            GMEM_MOVEABLE | GMEM_ZEROINIT);
        // A failed GlobalReAlloc leaves the old block and its handle valid. The waiting entries
        // stay, and this rectangle alone is invalidated directly.
        if (!grown) {
            InvalidateRect(window, &rect, erase);
            return;
        }
        p.deferList = grown;
        // The block may have moved, so both the header and the entry pointer are taken anew before
        // anything is written.
        h = static_cast<DeferHeader*>(GlobalLock(p.deferList));
        h->capacity = capacity;
        e = reinterpret_cast<DeferEntry*>(h + 1);
    }
    e[h->count++] =
        DeferEntry{WORD(window), rect.left, rect.top, rect.right, rect.bottom, WORD(erase ? 1 : 0)};
    GlobalUnlock(p.deferList);
}

// Hands the collected rectangles to Windows. InvalidateRect only marks areas for a later WM_PAINT,
// so nothing is painted while the list is locked.
void PaintDeferFlush(BOOL keep) noexcept
{
    PaintRecords& p = Paint();
    if (!p.deferList) return;
    auto* h = static_cast<DeferHeader*>(GlobalLock(p.deferList));
    const auto* e = reinterpret_cast<const DeferEntry*>(h + 1);
    for (WORD i = 0; i < h->count; ++i) {
        const HWND w{e[i].window};
        // The window may have been destroyed while its rectangle waited.
        if (!IsWindow(w)) continue;
        const RECT r{e[i].left, e[i].top, e[i].right, e[i].bottom};
        InvalidateRect(w, &r, e[i].erase != 0);
    }
    h->count = 0;
    GlobalUnlock(p.deferList);
    // With keep the block stays at its grown size, ready for the next menu. Without it the handle
    // is cleared too, so PaintDeferStart allocates a new one and PaintDeferAdd falls back to
    // invalidating.
    if (!keep) {
        GlobalFree(p.deferList);
        p.deferList = HGLOBAL{};
    }
}

// ===========================================================================
// The paint dispatcher

void ViewPaint(HWND window, int16_t kind) noexcept
{
    // Each way out of this function passes through one BeginPaint and EndPaint pair, even when
    // nothing is drawn. Without the pair the update region would stay invalid and Windows would
    // send WM_PAINT again without end.
    PAINTSTRUCT ps{};
    ShellState& shell = Shell();
    const int16_t printing = shell.printingBuffer;
    // Painting is suspended as a whole, or this document's image is the buffer now being printed.
    // The region is validated undrawn, and bandedPaint is left as it was.
    if (shell.paintSuspended ||
        (printing && DocGetInfo(ViewGetDoc(window), DI_IMAGE) == printing)) {
        BeginPaint(window, &ps);
        EndPaint(window, &ps);
        return;
    }
    // bandedPaint works for a single paint: if it was cleared beforehand, this paint is done
    // whole, and the later exits set it again.
    bool progressive = shell.bandedPaint;
    if (kind == PAINT_ICON) progressive = false;
    const HWND holder = ViewHolder(window, kind);
    ReadScrollPositions(holder, kind);
    if (!ViewPaintable(holder)) {
        BeginPaint(window, &ps);
        EndPaint(window, &ps);
        shell.bandedPaint = true;
        return;
    }
    const DisplayState& display = DispState();
    const WORD type = WORD(ViewImageType(holder));
    // The renderer table knows three kinds of image: 1 for RGB, 2 for gray and 3 for all the rest.
    const WORD rawType = type == IMAGE_RGB ? 1 : type == IMAGE_GRAY ? 2 : 3;
    const RendererProc renderer = RendererFor(display.displayClass, rawType, display.onVga);
    const WORD bits = RendererBandBits(display.displayClass);

    const HDC dc = BeginPaint(window, &ps);
    // This copy may be shortened to the first band below. ps.rcPaint keeps the full rectangle,
    // which the transform frame needs.
    RECT update = ps.rcPaint;
    // An empty rectangle or a combination without a renderer ends here, before any width is worked
    // with.
    if (!dc || !renderer || update.right <= update.left || update.bottom <= update.top) {
        EndPaint(window, &ps);
        shell.bandedPaint = true;
        return;
    }
    const int16_t width = int16_t(update.right - update.left);
    // Rows are padded to 4 bytes. At 8 bits a width of 101 gives (808 + 31) / 32 = 26 double
    // words, so 104 bytes.
    const int32_t rowBytes = (int32_t(width) * bits + 31) / 32 * 4;
    // With a 36 KB budget and 104-byte rows a band has 36864 / 104 = 354 rows. The lower limit of
    // 1 keeps the division valid if the row size comes out as 0.
    int32_t bandRows = int32_t(BandBudgetKb()) * 1024 / std::max<int32_t>(rowBytes, 1);
    // Manual stitching caps the band at 20 rows, however large the budget is.
    if (shell.stitchMode) bandRows = std::min<int32_t>(bandRows, 20);
    bandRows = std::max<int32_t>(bandRows, 1);  // a wide band still paints a row at a time

    bool deferred = false;
    if (shell.repaintTimerRunning || shell.menuOpen) {
        // Nothing is drawn while a box comes up or a menu is open.
        DeferRect(window, update);
        // Also holds back the outline at the end, since the area beneath it has not been painted
        // yet.
        deferred = true;
    } else {
        WORD toolView = 0;
        int16_t scrollX = 0, scrollY = 0;
        {
            // The fields are copied out so that the scope is closed again before the renderer is
            // called with the holder.
            ViewScope v(holder);
            if (v) {
                toolView = v->toolWindowView;
                scrollX = v->scrollX;
                scrollY = v->scrollY;
            }
        }
        // A whole paint runs through all its bands in this one call. A progressive one draws the
        // first band and leaves the rest to later WM_PAINT messages.
        const bool whole = !progressive || (toolView != 0 && toolView != 2) || kind == PAINT_ICON;
        HCURSOR oldCursor{};
        // Not while the cursor is held, nor while a paint stroke runs (PaintBusy).
        const bool waitShown = whole && GetCapture() == HWND{} && !Stroke().paintBusy;
        if (waitShown && shell.waitCursor) oldCursor = SetCursor(shell.waitCursor);
        // Example: 1000 rows with bands of 354. This call paints rows 0 to 353 and invalidates 354
        // to 999; the next paints up to 707, and the third the last 292. Other messages can be
        // handled between the bands.
        if (!whole && kind == PAINT_CANVAS && bandRows < update.bottom - update.top) {
            const RECT rest{update.left, int16_t(update.top + bandRows), update.right, update.bottom};
            update.bottom = rest.top;
            DeferRect(window, rest);
            // The outline waits for the paint that finishes the region, or it would be drawn again
            // after each band.
            deferred = true;
        }
        if (kind == PAINT_ICON) {
            // The background is filled first and the renderer draws over it. The brush is made for
            // this paint and must be deleted, or a GDI object would be left behind each time.
            const HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_APPWORKSPACE));
            FillRect(dc, &update, brush);
            DeleteObject(brush);
        }
        // top is 32 bits wide because a narrow update has very tall bands: 36 KB at 4 bytes a row
        // makes 9216 rows, and adding that near the end of the 16-bit range would wrap.
        for (int32_t top = update.top; top < update.bottom; top += bandRows) {
            const int16_t rows = int16_t(std::min<int32_t>(bandRows, update.bottom - top));
            // The target is in window coordinates; the source is the same point moved by the
            // scroll position.
            renderer(dc, update.left, int16_t(top), width, rows, holder, int16_t(update.left + scrollX),
                     int16_t(top + scrollY));
        }
        if (kind == PAINT_SWATCH) ToolBoxDrawBitmap(0, window, dc);
        // A running transform frame is drawn again over what was painted.
        if (kind == PAINT_CANVAS && shell.mouseOverride) XformRepaint(window, dc, ps.rcPaint);
        // oldCursor is null if there was no wait cursor to show or no cursor before it; then
        // nothing is put back.
        if (waitShown && oldCursor) SetCursor(oldCursor);
    }
    EndPaint(window, &ps);
    // While the outline is held (a dialog or a drag over it) the whole
    // outline is drawn again after each paint of the active canvas; the
    // colour panel's field comes with the colour tools.
    if (!deferred && kind == PAINT_CANVAS && Outline().hold && shell.activeView &&
        GetParent(window) == shell.activeView && ViewGetInfo(shell.activeView, VI_SELECTION_KIND) != 0)
        SelDrawAnts(window, 1);
    // Back to banded painting for the next call, whatever this one was asked to do.
    shell.bandedPaint = true;
}

// ===========================================================================
// Tool messages

int16_t ToolArrowKeys(HWND canvas, UINT message, WPARAM key) noexcept
{
    // 0 means the key is not an arrow and is free for others. Arrow keys return 1 from here on,
    // also for messages that move nothing.
    if (key != VK_LEFT && key != VK_RIGHT && key != VK_UP && key != VK_DOWN) return 0;
    PaintRecords& p = Paint();
    if (message == WM_KEYUP) {
        // Letting go ends the acceleration, so the next press starts with one step again.
        p.arrowRepeat = 0;
        return 1;
    }
    if (message != WM_KEYDOWN) return 1;
    // Each repeat makes the step larger, up to 10. At 1x the cursor moves 1, 2, 3 and so on up to
    // 10 pixels.
    p.arrowRepeat = WORD(std::min<WORD>(WORD(p.arrowRepeat + 1), 10));
    int32_t step = p.arrowRepeat;
    {
        ViewScope v(GetParent(canvas));
        // Enlarged views step in image pixels: at 4x the first step is 4 screen pixels and the
        // longest 40. Reduced views keep plain screen pixels.
        if (v && v->zoomMode != ZOOM_REDUCE && v->zoomFactor > 1) step *= v->zoomFactor;
    }
    POINT cursor{};
    GetCursorPos(&cursor);
    int32_t x = cursor.x, y = cursor.y;
    if (key == VK_LEFT) x -= step;
    if (key == VK_RIGHT) x += step;
    if (key == VK_UP) y -= step;
    if (key == VK_DOWN) y += step;
    RECT client{};
    GetClientRect(canvas, &client);
    // The lower right corner is the last pixel inside the canvas, because a client rectangle's
    // right and bottom lie just outside it.
    POINT topLeft{client.left, client.top},
        bottomRight{int16_t(client.right - 1), int16_t(client.bottom - 1)};
    ClientToScreen(canvas, &topLeft);
    ClientToScreen(canvas, &bottomRight);
    // std::clamp needs its lower bound not above the upper one. In an empty canvas the lower right
    // corner falls before the upper left, so max() lifts it.
    x = std::clamp<int32_t>(x, topLeft.x, std::max<int32_t>(topLeft.x, bottomRight.x));
    y = std::clamp<int32_t>(y, topLeft.y, std::max<int32_t>(topLeft.y, bottomRight.y));
    // The canvas can reach past the screen's edge, so the point is limited to the screen as well.
    x = std::clamp<int32_t>(x, 0, GetSystemMetrics(SM_CXSCREEN) - 1);
    y = std::clamp<int32_t>(y, 0, GetSystemMetrics(SM_CYSCREEN) - 1);
    // The tool is not called here: Windows answers the new cursor position with a WM_MOUSEMOVE,
    // and that carries the tool along.
    SetCursorPos(int16_t(x), int16_t(y));
    return 1;
}

// Pressing the key selects its tool and remembers the one ToolSelect returns; letting go selects
// that one again. A result of 1 means the key is used up, 0 that others may have it.
int16_t ToolKeySwitch(UINT message, WPARAM key, LPARAM lParam) noexcept
{
    WORD tool = 0;
    switch (key) {
        case 'Z':
            tool = TOOL_ZOOM;
            break;
        case 'C':
            tool = TOOL_EYEDROPPER;
            break;
        case 'S':
            tool = TOOL_HAND;
            break;
        default:
            return 0;
    }
    const ShellState& shell = Shell();
    PaintRecords& p = Paint();
    if (message == WM_KEYDOWN) {
        // Over the colour panel the keys belong to the panel: the switch is forgotten.
        if (shell.colorPanel && IsWindow(shell.colorPanel) && IsWindowVisible(shell.colorPanel)) {
            POINT cursor{};
            GetCursorPos(&cursor);
            RECT r{};
            GetWindowRect(shell.colorPanel, &r);
            if (PtInRect(&r, cursor)) {
                // With no key recorded, the later WM_KEYUP falls through with 0 and the present
                // tool stays.
                p.switchKey = 0;
                return 0;
            }
        }
        // Bit 30 of lParam says the key was already down, so this message comes from the
        // keyboard's auto-repeat.
        const bool repeat = (DWORD(lParam) & 0x40000000ul) != 0;
        if (GetKeyState(VK_LBUTTON) < 0 || repeat || shell.toolDragActive || shell.helperBusy) return 1;
        // A second key while the first is held changes the tool but not the record. Hold Z, press
        // C: the eyedropper comes up. Letting go of C returns 0, and letting go of Z brings back
        // the tool from before Z.
        if (p.switchKey) {
            if (p.switchKey != key) ToolSelect(int16_t(tool));
            return 1;
        }
        p.switchKey = WORD(key);
        p.switchReturnTool = ToolSelect(int16_t(tool));
        return 1;
    }
    // Only the key that began the switch ends it.
    if (message != WM_KEYUP || p.switchKey != key) return 0;
    // During a drag or while a helper is busy the tool must not change. The record stays: the next
    // press of the same key selects nothing new, and its release brings the old tool back.
    if (shell.toolDragActive || shell.helperBusy) return 1;
    p.switchKey = 0;
    if (p.switchReturnTool) ToolSelect(p.switchReturnTool);
    p.switchReturnTool = 0;
    return 1;
}

void ToolKeySwitchReset() noexcept
{
    Paint().switchKey = 0;
    Paint().switchReturnTool = 0;
}

namespace {

bool ToolQueuePush(HWND canvas, UINT message, WPARAM wParam, LPARAM lParam, DWORD imagePoint) noexcept
{
    PaintRecords& p = Paint();
    // The ring is allocated at the first message that has to wait and is then kept for later ones.
    if (!p.toolQueue) {
        p.toolQueue = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, TOOL_QUEUE_ENTRIES * sizeof(ToolMessage));
        if (!p.toolQueue) return false;
    }
    if (p.toolQueueCount >= TOOL_QUEUE_ENTRIES) return false;
    auto* q = static_cast<ToolMessage*>(GlobalLock(p.toolQueue));
    q[p.toolQueueWrite] = ToolMessage{WORD(canvas), WORD(message), wParam, lParam, imagePoint};
    GlobalUnlock(p.toolQueue);
    // The position wraps: after slot 399 comes slot 0.
    p.toolQueueWrite = WORD((p.toolQueueWrite + 1) % TOOL_QUEUE_ENTRIES);
    ++p.toolQueueCount;
    return true;
}

// Takes out the oldest message. It is copied to the caller before the block is unlocked, so a
// handler that queues more messages cannot overwrite the one being worked on.
bool ToolQueuePop(ToolMessage* out) noexcept
{
    PaintRecords& p = Paint();
    if (!p.toolQueue || p.toolQueueCount == 0) return false;
    const auto* q = static_cast<const ToolMessage*>(GlobalLock(p.toolQueue));
    *out = q[p.toolQueueRead];
    GlobalUnlock(p.toolQueue);
    p.toolQueueRead = WORD((p.toolQueueRead + 1) % TOOL_QUEUE_ENTRIES);
    --p.toolQueueCount;
    return true;
}

LRESULT CallTool(HWND canvas, UINT message, WPARAM wParam, LPARAM lParam, DWORD imagePoint) noexcept
{
    // Without a handler for the current tool the message counts as done, with result 0.
    const auto proc = Shell().toolMouseProc;
    return proc ? proc(canvas, message, wParam, lParam, imagePoint) : 0;
}

// Covers movement and the left button. ToolDispatchMessage limits these to the canvas during a
// paint drag; right-button messages keep their point.
bool IsMouseMessage(UINT message) noexcept
{
    return message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_LBUTTONUP ||
           message == WM_LBUTTONDBLCLK;
}

// The transform frame's handler, when one is installed: 1 consumed the message.
int16_t CallOverride(HWND canvas, UINT message, WPARAM wParam, DWORD imagePoint) noexcept
{
    const auto proc = Shell().mouseOverride;
    if (!proc) return 0;
    // The two halves of the packed point are cast back to signed numbers, so a point left of or
    // above the image stays negative.
    const MouseOverrideRecord record{POINT{int16_t(LOWORD(imagePoint)), int16_t(HIWORD(imagePoint))}, wParam,
                                     message, canvas};
    return proc(record);
}

// One message through the current tool.
LRESULT ToolDispatchOne(HWND canvas, UINT message, WPARAM wParam, LPARAM lParam, DWORD imagePoint) noexcept
{
    ShellState& shell = Shell();
    // Read once, so the tests below see the same tool even if a handler changes the current one.
    const int16_t tool = shell.currentTool;
    // A straighten frame takes the double click itself.
    const bool straighten = shell.mouseOverride && (XformFrame().mode == XFORM_STRAIGHTEN_V ||
                                                    XformFrame().mode == XFORM_STRAIGHTEN_H);
    // Windows sends a double click in place of the second press. For paint tools it becomes an
    // ordinary press, so two quick clicks make two strokes, and it passes all the checks of
    // WM_LBUTTONDOWN below.
    if (message == WM_LBUTTONDBLCLK && IsPaintTool(tool) && !shell.stitchMode && !straighten)
        message = WM_LBUTTONDOWN;
    switch (message) {
        case WM_KEYDOWN:
        case WM_KEYUP: {
            if (CallOverride(canvas, message, wParam, imagePoint)) return 1;
            // The arrow keys move the cursor, during a drag only for the tools that want it so.
            if ((ToolArrowKeysFirst() || !shell.toolDragActive) && ToolArrowKeys(canvas, message, wParam))
                return 1;
            if (wParam == VK_SHIFT || wParam == VK_CONTROL) {
                // Shift and Ctrl reach the tool only over the active view's canvas.
                POINT cursor{};
                GetCursorPos(&cursor);
                // The test uses the window under the cursor, not the one that received the key,
                // since the keyboard focus says nothing about where the mouse is.
                const HWND under = WindowFromPoint(cursor);
                if (!shell.activeView || under != HWND(WORD(ViewGetInfo(shell.activeView, VI_CANVAS))))
                    return 0;
            }
            return CallTool(canvas, message, wParam, lParam, imagePoint);
        }
        case WM_MOUSEMOVE:
            if (CallOverride(canvas, message, wParam, imagePoint)) return 1;
            if (!shell.toolDragActive) {
                if (!shell.activeView || GetParent(canvas) != shell.activeView) StatusText(0, 0, 0, -1);
                return CallTool(canvas, message, wParam, lParam, imagePoint);
            }
            // A move in mid-drag without the left button means that its release never arrived
            // here. The tool gets a WM_LBUTTONUP instead, so that the drag ends. The lasso and
            // TOOL_PAINT_SKIP go on moving with the button up.
            if (!(wParam & MK_LBUTTON) && tool != TOOL_LASSO && tool != TOOL_PAINT_SKIP)
                return CallTool(canvas, WM_LBUTTONUP, wParam, lParam, imagePoint);
            // A paint stroke clears PaintMoveCheck at its moves: it tests memory itself.
            if (Stroke().moveCheck && !CheckMemory(0)) {
                // The drag is ended before the error box is shown, so the box does not come up in
                // the middle of it.
                const LRESULT r = CallTool(canvas, WM_LBUTTONUP, wParam, lParam, imagePoint);
                ShowErrorCode(shell.frameWindow, ERR_NO_MEMORY, 0, 0);
                return r;
            }
            return CallTool(canvas, message, wParam, lParam, imagePoint);
        case WM_LBUTTONDOWN: {
            CurrentCommandId() = 0;
            // While a helper works or a box is up, a press gives a beep and goes no further;
            // neither focus nor selection is touched.
            if (shell.helperBusy || shell.messageBoxCount > 0) {
                MessageBeep(0);
                return 0;
            }
            // The focus goes to the view window, not to the canvas inside it.
            if (GetParent(canvas)) SetFocus(GetParent(canvas));
            const int16_t image = ViewGetInfo(GetParent(canvas), VI_IMAGE);
            if (image > 0 && BufGetInfo(image, BI_HEIGHT) > MAX_TOOL_ROWS) {
                ShowMessage(shell.frameWindow, STR_IMAGE_TOO_LONG, 0, 0);
                return 0;
            }
            // When memory is short the undo data is given up and the test is made once more. If
            // that fails too, the press is dropped before the tool has begun anything.
            if (!CheckMemory(0)) {
                UndoReset(UNDO_RESET_DISCARD);
                if (!CheckMemory(1)) return 0;
            }
            // A paint tool touching a pending Paste Into first makes it a plain floating selection.
            if (const int16_t r = PasteInsideFinish(WM_LBUTTONDOWN, 0); r < 0) {
                ShowErrorCode(shell.frameWindow, r, 0, 0);
                return 0;
            }
            // The transform frame comes after the checks here, unlike for moves and keys, so it
            // does not see a press that was refused.
            if (CallOverride(canvas, message, wParam, imagePoint)) return 1;
            return CallTool(canvas, message, wParam, lParam, imagePoint);
        }
        default: {
            // This branch takes the release, the right button and the double clicks that were not
            // turned into presses. A release keeps the command id; the others clear it.
            if (message != WM_LBUTTONUP) CurrentCommandId() = 0;
            if (CallOverride(canvas, message, wParam, imagePoint)) return 1;
            const LRESULT r = CallTool(canvas, message, wParam, lParam, imagePoint);
            // Runs after the tool, so that it sees the selection as the tool left it. A message
            // consumed by the override does not get here.
            SelStateChanged();
            return r;
        }
    }
}

}  // namespace

// Runs tool messages one at a time. A call that arrives while a handler is still working, for
// instance because it lets messages through, is queued and returns 0. The outermost call then
// works off the queue in order of arrival and returns the result of the last message it ran.
LRESULT ToolDispatchMessage(HWND canvas, UINT message, WPARAM wParam, LPARAM lParam,
                            DWORD imagePoint) noexcept
{
    ShellState& shell = Shell();
    PaintRecords& p = Paint();
    // A paint tool without its brush mask prepares its options first.
    if (message == WM_LBUTTONDOWN && IsPaintTool(shell.currentTool) && BrushShape().mask <= 0)
        ToolOptionsGeneral(TOOLOPT_SELECTED, 0);
    // A paint drag that leaves the canvas keeps its point on the edge.
    if (shell.toolDragActive && IsPaintTool(shell.currentTool) && IsMouseMessage(message)) {
        RECT client{};
        GetClientRect(canvas, &client);
        // The casts matter on the left and top: a captured mouse 5 pixels outside gives -5, which
        // would otherwise read as 65531 and be limited to the wrong edge.
        const int16_t x = int16_t(LOWORD(lParam)), y = int16_t(HIWORD(lParam));
        const int16_t cx =
            std::clamp<int16_t>(x, client.left, std::max<int16_t>(client.left, int16_t(client.right - 1)));
        const int16_t cy =
            std::clamp<int16_t>(y, client.top, std::max<int16_t>(client.top, int16_t(client.bottom - 1)));
        // In a canvas 300 wide, x = 350 becomes 299. lParam and the image point are changed
        // together, so the tool gets two forms of the same point.
        if (cx != x || cy != y) {
            lParam = LPARAM(MAKELONG(WORD(cx), WORD(cy)));
            imagePoint = CanvasToImage(canvas, cx, cy);
        }
    }
    if (p.dispatchRunning) {
        ToolQueuePush(canvas, message, wParam, lParam, imagePoint);  // dropped when full
        return 0;
    }
    p.dispatchRunning = true;
    LRESULT result = ToolDispatchOne(canvas, message, wParam, lParam, imagePoint);
    ToolMessage next{};
    // The queue is asked again after each message, so those added by the handlers run in this loop
    // are taken as well.
    while (ToolQueuePop(&next)) {
        const HWND w{next.window};
        // A handler may have destroyed the window after the message was queued.
        if (!IsWindow(w)) continue;
        result = ToolDispatchOne(w, next.message, next.wParam, next.lParam, next.imagePoint);
    }
    // Cleared only once the queue is empty. Any earlier, and a nested message would overtake those
    // still waiting.
    Paint().dispatchRunning = false;
    return result;
}

// ===========================================================================
// The canvas

void WindowEraseWhite(HWND window, HWND sender) noexcept
{
    // The window that changed the palette itself is left alone.
    if (!window || sender == window) return;
    const HDC dc = GetDC(window);
    if (dc) {
        RECT r{};
        GetClientRect(window, &r);
        FillRect(dc, &r, HBRUSH(GetStockObject(WHITE_BRUSH)));
        ReleaseDC(window, dc);
    }
    // The area is already white, so the coming paint need not erase it again.
    InvalidateRect(window, nullptr, FALSE);
}

LRESULT WNDPROCPAINT(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    ShellState& shell = Shell();
    const HWND parent = GetParent(window);
    const bool activeCanvas = parent && parent == shell.activeView;
    // Worked out only on request, because lParam holds a mouse position just in the mouse
    // messages. It uses the scroll and zoom at the time of the call.
    const auto imagePoint = [&]() {
        return CanvasToImage(window, int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam)));
    };
    switch (message) {
        case WM_PAINT:
            ViewPaint(window, PAINT_CANVAS);
            return 0;
        case WM_SETCURSOR:
            // Manual stitching and a transform frame being dragged keep their cursors.
            if (shell.stitchMode || (shell.mouseOverride && XformFrame().dragging)) return 1;
            // A tool with no cursor of its own leaves the class cursor.
            if (!ToolSetCanvasCursor()) return DefWindowProc(window, message, wParam, lParam);
            return 1;
        case WM_TIMER:
            // Timer 2 steps the moving selection outline while a dialog is up.
            if (wParam == 2 && activeCanvas && !shell.toolDragActive && !shell.outlinePaused)
                SelAntsStep(window);
            return 0;
        case WM_MOUSEMOVE: {
            const DWORD point = imagePoint();
            if (!shell.toolDragActive && activeCanvas && shell.currentTool != TOOL_MAGIC_WAND &&
                shell.currentTool != TOOL_EYEDROPPER)
                StatusText(int16_t(LOWORD(point)), int16_t(HIWORD(point)), 0, 0);
            return ToolDispatchMessage(window, message, wParam, lParam, point);
        }
        case WM_LBUTTONDOWN: {
            const DWORD point = imagePoint();
            Paint().lastButtonDown = point;
            if (shell.currentTool != TOOL_EYEDROPPER && shell.currentTool != TOOL_LASSO)
                StatusText(int16_t(LOWORD(point)), int16_t(HIWORD(point)), 0, 0);
            return ToolDispatchMessage(window, message, wParam, lParam, point);
        }
        case WM_LBUTTONUP: {
            // The point is taken before the tool runs. The tool, the width and the height are read
            // afterwards, since the handler may change the tool or the image.
            const DWORD point = imagePoint();
            const LRESULT r = ToolDispatchMessage(window, message, wParam, lParam, point);
            const int16_t tool = shell.currentTool;
            if (tool != TOOL_EYEDROPPER && tool != TOOL_MAGIC_WAND && tool != TOOL_LASSO) {
                // The status shows a point inside the image: at a width of 640, x goes from 0 to
                // 639. The inner max() keeps the range valid when the view reports no size.
                const int16_t w = ViewGetInfo(parent, VI_WIDTH), h = ViewGetInfo(parent, VI_HEIGHT);
                const int16_t x =
                    std::clamp<int16_t>(int16_t(LOWORD(point)), 0, std::max<int16_t>(0, int16_t(w - 1)));
                const int16_t y =
                    std::clamp<int16_t>(int16_t(HIWORD(point)), 0, std::max<int16_t>(0, int16_t(h - 1)));
                StatusText(x, y, 0, 0);
            }
            return r;
        }
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_RBUTTONDBLCLK:
            if (!activeCanvas) return 0;
            return ToolDispatchMessage(window, message, wParam, lParam, imagePoint());
        case WM_LBUTTONDBLCLK:
            return ToolDispatchMessage(window, message, wParam, lParam, imagePoint());
        case WM_PALETTECHANGED: {
            const HWND sender{WORD(wParam)};
            // A window must not react to its own palette change, or it could set off the next one.
            if (sender == window || sender == parent) return 0;
            // For a minimised view the parent is erased, since the icon is painted there and not
            // in the canvas.
            WindowEraseWhite(parent && IsIconic(parent) ? parent : window, sender);
            return 0;
        }
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

// ===========================================================================
// Zoom limits and fitting

namespace {

// The ruler is as thick as a scroll bar less one border, for example 17 - 1 = 16. A stored size of
// 0 counts as not yet known and is asked from the system.
int16_t LeftRulerWidth() noexcept
{
    const ShellState& s = Shell();
    const int16_t v = s.cxVScroll ? s.cxVScroll : GetSystemMetrics(SM_CXVSCROLL);
    const int16_t b = s.cxBorder ? s.cxBorder : GetSystemMetrics(SM_CXBORDER);
    return int16_t(v - b);
}
int16_t TopRulerHeight() noexcept
{
    const ShellState& s = Shell();
    const int16_t h = s.cyHScroll ? s.cyHScroll : GetSystemMetrics(SM_CYHSCROLL);
    const int16_t b = s.cyBorder ? s.cyBorder : GetSystemMetrics(SM_CYBORDER);
    return int16_t(h - b);
}

struct FitGeometry {
    int32_t clientW, clientH;  // the MDI client less one system-font line at the bottom
    // Both are 0 when the view shows no rulers.
    int32_t rulerW, rulerH;
    int32_t frameW, frameH, caption;
    int32_t minW, minH;
    int32_t width, height;  // the image
    // The largest divisor allowed for this view; 1 means that it cannot be reduced.
    int32_t maxReduce;
    int32_t lineHeight;
};

// Collects all sizes in pixels before any zoom is tried. It fails for no window, no view record or
// an image without width or height, so callers can rely on a real image size.
bool FitGeometryOf(HWND window, FitGeometry* g) noexcept
{
    if (!window) return false;
    WORD rulers = 0, reduce = 1;
    {
        ViewScope v(window);
        if (!v) return false;
        rulers = v->rulers;
        reduce = v->zoomOutLimit ? v->zoomOutLimit : 1;
    }
    g->width = ViewGetInfo(window, VI_WIDTH);
    g->height = ViewGetInfo(window, VI_HEIGHT);
    if (g->width <= 0 || g->height <= 0) return false;
    g->rulerW = rulers ? LeftRulerWidth() : 0;
    g->rulerH = rulers ? TopRulerHeight() : 0;
    RECT client{};
    GetClientRect(Shell().mdiClient, &client);
    // Starts at zero, so without a DC the reserved line is just 1 pixel high.
    TEXTMETRIC tm{};
    const HDC dc = GetDC(Shell().mdiClient);
    if (dc) {
        SelectObject(dc, GetStockObject(SYSTEM_FONT));
        GetTextMetrics(dc, &tm);
        ReleaseDC(Shell().mdiClient, dc);
    }
    g->lineHeight = tm.tmHeight + tm.tmInternalLeading + tm.tmExternalLeading + 1;
    g->clientW = client.right - client.left;
    g->clientH = client.bottom - client.top - g->lineHeight;
    g->frameW = GetSystemMetrics(SM_CXFRAME);
    g->frameH = GetSystemMetrics(SM_CYFRAME);
    g->caption = GetSystemMetrics(SM_CYCAPTION);
    g->minW = GetSystemMetrics(SM_CXMIN);
    g->minH = GetSystemMetrics(SM_CYMIN);
    g->maxReduce = reduce;
    return true;
}

// The document window's size at reduction n.
void FitSize(const FitGeometry& g, int32_t n, int32_t* w, int32_t* h) noexcept
{
    *w = g.width / n + g.rulerW + 2 * g.frameW;
    *h = g.height / n + g.rulerH + 2 * g.frameH + g.caption - 1;
}

}  // namespace

// Finds the smallest reduction at which the window fits the MDI client, and the last one in a row
// that does not go below the minimum window size. Example: image 1000 x 800, no rulers, frames 4,
// caption 20, space 640 x 400, minimum width 160. At 2 the height is 427, too much; 3 gives 341 x
// 293 and fits; 6 is 174 wide, 7 only 150. The range is 3 to 6.
int16_t ViewFitZoomRange(HWND window, int16_t* first, int16_t* last) noexcept
{
    FitGeometry g{};
    if (!FitGeometryOf(window, &g)) return 0;
    int32_t n = 1, w = 0, h = 0;
    for (;; ++n) {
        if (n > g.maxReduce) return 0;
        FitSize(g, n, &w, &h);
        if (w <= g.clientW && h <= g.clientH) break;
    }
    const int32_t firstN = n;
    // The first fitting reduction counts even if its window is below the minimum size; the limit
    // is tested from the next one on.
    int32_t lastN = n;
    for (int32_t k = n + 1; k <= g.maxReduce; ++k) {
        FitSize(g, k, &w, &h);
        if (w < g.minW || h < g.minH) break;
        lastN = k;
    }
    // Either result may be left out by passing null.
    if (first) *first = int16_t(firstN);
    if (last) *last = int16_t(std::max(lastN, firstN));
    return 1;
}

int16_t ViewFitInWindow(HWND window, int16_t factor) noexcept
{
    int16_t first = 0, last = 0;
    if (!ViewFitZoomRange(window, &first, &last)) return 0;
    first = std::max<int16_t>(first, 1);
    last = std::min<int16_t>(last, 8);
    // The factor is checked against the range as asked; only then do 3 and
    // 5 to 7 become the zooms the views have (1/4x, 1/8x).
    if (factor < first || factor > last) return 0;
    // With a range of 3 to 6, a request for 3 becomes 4 and one for 5 becomes 8.
    if (factor == 3) factor = 4;
    if (factor >= 5 && factor <= 7) factor = 8;
    FitGeometry g{};
    if (!FitGeometryOf(window, &g)) return 0;
    // Rounding up can pass the view's limit: at a limit of 6, a request for 5 has become 8 here.
    // The smallest fitting reduction is used instead.
    if (factor > g.maxReduce) factor = first;
    {
        ViewScope v(window);
        if (!v) return 0;
        // The zoom is stored before the window is moved, because MoveWindow sends the size
        // messages at once and their handling must find the new zoom.
        v->zoomMode = factor == 1 ? 0 : ZOOM_REDUCE;
        v->zoomFactor = WORD(factor);
        v->scrollX = v->scrollY = 0;
    }
    int32_t w = 0, h = 0;
    FitSize(g, factor, &w, &h);
    RECT r{};
    GetWindowRect(window, &r);
    POINT at{r.left, r.top};
    ScreenToClient(Shell().mdiClient, &at);
    // The window keeps its place unless it would stick out on the right or below. At x = 400, 341
    // wide in a space of 640, it moves to 299. The limit of 0 comes last, so the upper left corner
    // stays visible.
    int32_t x = std::min<int32_t>(at.x, g.clientW - w), y = std::min<int32_t>(at.y, g.clientH - h);
    x = std::max<int32_t>(x, 0);
    y = std::max<int32_t>(y, 0);
    MoveWindow(window, int16_t(x), int16_t(y), int16_t(w), int16_t(h), TRUE);
    ViewUpdateTitle(window);
    // The window may keep its size while the zoom changes: the scroll
    // ranges and the canvas follow the new zoom in any case.
    ViewUpdateScrollRanges(window);
    ViewSetScrollPos(window, 0, 0);
    ViewOnSize(window, SIZE_RESTORED);
    InvalidateRect(window, nullptr, TRUE);
    const HWND canvas{WORD(ViewGetInfo(window, VI_CANVAS))};
    if (canvas) InvalidateRect(canvas, nullptr, TRUE);
    if (const HMENU menu = GetMenu(Shell().frameWindow))
        for (UINT id = 24594; id <= 24616; ++id) EnableMenuItem(menu, id, MF_ENABLED);
    return 1;
}

// ===========================================================================
// Rulers

namespace {

struct TickSpacing {
    int32_t mediums, minors;       // mediums per major, minors per medium
    int32_t major, medium, minor;  // zoomed pixels
    // What one major step counts for in the labels: 1 for the first two units, 300 in the last
    // case.
    int32_t multiplier;
};

int32_t RoundDiv(int32_t a, int32_t b) noexcept
{
    return (a + b / 2) / b;
}

// Tick spacing in zoomed pixels for the Preferences unit.
TickSpacing RulerSpacing(HWND window) noexcept
{
    TickSpacing t{};
    const WORD unit = Shell().unit;
    int32_t ppi = DocGetInfo(ViewGetDoc(window), DI_X_RESOLUTION);
    // Without a resolution the major step would be 0 and RulerWalk would draw nothing, so 72 is
    // assumed.
    if (ppi <= 0) ppi = 72;
    if (unit == 1) {
        // At 72 pixels per inch this gives a major step of 72, a medium of 36 and a minor of 9.
        t = {2, 4, ppi, 0, 0, 1};
        t.medium = RoundDiv(t.major, 2);
        t.minor = RoundDiv(t.medium, 4);
    } else if (unit == 2) {
        t = {2, 5, ppi, 0, 0, 1};
        t.medium = RoundDiv(t.major, 2);
        t.minor = RoundDiv(t.medium, 4);
        // Pixels per inch become pixels per centimetre: 300 * 100 / 254 gives 118.
        t.major = RoundDiv(t.major * 100, 254);
        t.medium = RoundDiv(t.medium * 100, 254);
        t.minor = RoundDiv(t.minor * 100, 254);
    } else {
        // The pixel ruler does not depend on the resolution: a label every 300 pixels, halves at
        // 150, small ticks at 30.
        t = {2, 5, 300, 150, 30, 300};
    }
    WORD mode = 0, factor = 1;
    {
        ViewScope v(window);
        if (v) {
            mode = v->zoomMode;
            factor = v->zoomFactor ? v->zoomFactor : 1;
        }
    }
    // Reduced views round up, so a step never falls to 0: 9 at 1/4x becomes (9 + 3) / 4 = 3.
    // RulerWalk divides by these values.
    for (int32_t* s : {&t.major, &t.medium, &t.minor}) {
        if (mode == ZOOM_REDUCE)
            *s = (*s + factor - 1) / factor;
        else
            *s *= factor;
    }
    return t;
}

// The text of a label: whole units and a fraction of `digits` digits.
void RulerLabel(char* text, size_t size, int32_t whole, int32_t fraction, int32_t digits) noexcept
{
    if (fraction == 0) {
        const WsArg a[1] = {WsArg(whole)};
        wvsprintfn(text, size, "%d", a);
        return;
    }
    // A closing zero is dropped, so 50 hundredths print as ".5" and not ".50".
    if (digits == 2 && fraction % 10 == 0) {
        fraction /= 10;
        digits = 1;
    }
    const char sep[2] = {Shell().decimalSeparator ? Shell().decimalSeparator : '.', 0};
    const WsArg a[3] = {WsArg(whole), WsArg(static_cast<const char*>(sep)), WsArg(fraction)};
    // Two digits need the leading zero: 5 hundredths are ".05", while ".5" would be a half.
    wvsprintfn(text, size, digits == 2 ? "%d%s%02d" : "%d%s%d", a);
}

// One ruler. p runs over zoomed image positions from scroll over length
// screen pixels; draw(offset, tickLength, label, room) draws a tick.
template <class Draw>
void RulerWalk(const TickSpacing& t, int32_t scroll, int32_t length, int32_t thickness, Draw draw) noexcept
{
    // Steps under 4 pixels would run together, so such a ruler stays without ticks.
    if (t.major < 4) return;
    // What is left for the last medium interval after rounding. Medium ticks are drawn only if it
    // has 80 to 100 percent of the others' width. Major 9 with medium 5 leaves 4, and 4 * 5 >= 5 *
    // 4 just passes.
    const int32_t lastMedium = t.major - (t.mediums - 1) * t.medium;
    const bool mediums = t.medium >= 3 && lastMedium * 5 >= t.medium * 4 && lastMedium <= t.medium;
    // The same test one level down: medium 36 with four minors of 9 leaves 9, which is even.
    const int32_t lastMinor = t.medium - (t.minors - 1) * t.minor;
    const bool minors = t.minor >= 2 && lastMinor * 5 >= t.minor * 4 && lastMinor <= t.minor;
    char label[24];
    for (int32_t c = 0; c < length; ++c) {
        const int32_t p = scroll + c;
        // Before the image's start the remainder would be negative and the tick test meaningless.
        if (p < 0) continue;
        // Example: scrolled to 100 with a major step of 72, the first pixel is 28 past major tick
        // 1.
        const int32_t inMajor = p % t.major, majorIndex = p / t.major;
        if (inMajor == 0) {
            RulerLabel(label, sizeof label, majorIndex * t.multiplier, 0, 1);
            draw(c, thickness * 4 / 5, label, t.major);
            continue;
        }
        // The last condition stops an extra medium tick where rounding leaves a remainder before
        // the next major one.
        if (mediums && inMajor % t.medium == 0 && inMajor / t.medium < t.mediums) {
            // The label's value in tenths. In inches the one medium tick gives 1 * 1 * 10 / 2 = 5,
            // so ".5"; in pixels 1 * 300 * 10 / 2 = 1500, so 150.
            const int32_t tenths = (inMajor / t.medium) * t.multiplier * 10 / t.mediums;
            RulerLabel(label, sizeof label, majorIndex * t.multiplier + tenths / 10, tenths % 10, 1);
            draw(c, thickness * 3 / 5, label, t.medium * 2 / 3);
            continue;
        }
        if (!minors) continue;
        const int32_t inMedium = mediums ? inMajor % t.medium : inMajor;
        if (inMedium % t.minor != 0) continue;
        const int32_t perMajor = t.mediums * t.minors;
        const int32_t minorIndex = (inMajor / t.medium) * t.minors + inMedium / t.minor;
        // The share of one minor tick in hundredths, rounded and then multiplied. In pixels it is
        // (5 + 30000) / 10 = 3000, so the tick at 210, number 7, gives 21000 and the label 210.
        const int32_t hundredths = (perMajor / 2 + t.multiplier * 100) / perMajor * minorIndex;
        RulerLabel(label, sizeof label, majorIndex * t.multiplier + hundredths / 100, hundredths % 100, 2);
        draw(c, thickness * 2 / 5, label, t.minor * 2 / 3);
    }
}

// LineTo leaves out its end point, so a tick of length 12 covers exactly 12 pixels.
void Line(HDC dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1) noexcept
{
    MoveTo(dc, int16_t(x0), int16_t(y0));
    LineTo(dc, int16_t(x1), int16_t(y1));
}

void DrawRulers(HWND window, HDC dc) noexcept
{
    const int16_t left = LeftRulerWidth(), top = TopRulerHeight();
    const HWND canvas{WORD(ViewGetInfo(window, VI_CANVAS))};
    RECT cr{};
    // Without a canvas the size stays 0, so only the corner is filled and no ticks are drawn.
    if (canvas) GetClientRect(canvas, &cr);
    const int16_t canvasW = cr.right, canvasH = cr.bottom;
    int16_t scrollX = 0, scrollY = 0;
    {
        ViewScope v(window);
        if (v) {
            scrollX = v->scrollX;
            scrollY = v->scrollY;
        }
    }
    const HBRUSH gray = HBRUSH(GetStockObject(LTGRAY_BRUSH));
    const RECT topStrip{0, 0, int16_t(left + canvasW), top};
    const RECT leftStrip{0, 0, left, int16_t(top + canvasH)};
    FillRect(dc, &topStrip, gray);
    FillRect(dc, &leftStrip, gray);
    // A missing status font leaves the DC's own font in place, and then nothing is put back at the
    // end.
    const HGDIOBJ oldFont = StatusFont() ? SelectObject(dc, StatusFont()) : HGDIOBJ{};
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    const WORD unit = Shell().unit;
    char letter[4];
    StatusLoadString(unit == 1 ? 381 : unit == 2 ? 382 : 383, letter, sizeof letter);
    const DWORD extent = GetTextExtent(dc, letter, int16_t(std::strlen(letter)));
    TextOut(dc, int16_t((left - int16_t(LOWORD(extent))) / 2), int16_t((top - int16_t(HIWORD(extent))) / 2),
            letter, int16_t(std::strlen(letter)));
    const HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    Line(dc, left - 1, 0, left - 1, top);  // the corner's separating lines
    Line(dc, 0, top - 1, left, top - 1);
    Line(dc, left, top - 1, left + canvasW, top - 1);  // the rulers' inner edges
    Line(dc, left - 1, top, left - 1, top + canvasH);
    const TickSpacing t = RulerSpacing(window);
    RulerWalk(t, scrollX, canvasW, top, [&](int32_t c, int32_t tick, const char* label, int32_t room) {
        const int32_t x = left + c;
        Line(dc, x, top - 1, x, top - 1 - tick);
        const int16_t n = int16_t(std::strlen(label));
        // A label that needs more than its room is left out, so that it cannot run into the next
        // one; its tick is still drawn.
        if (int32_t(LOWORD(GetTextExtent(dc, label, n))) < room) TextOut(dc, int16_t(x + 1), -1, label, n);
    });
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    // On the left ruler the characters stand one below another, packed 2 pixels closer than the
    // font's height.
    const int32_t step = tm.tmHeight - 2;
    RulerWalk(t, scrollY, canvasH, left, [&](int32_t c, int32_t tick, const char* label, int32_t room) {
        const int32_t y = top + c;
        Line(dc, left - 1, y, left - 1 - tick, y);
        const int32_t n = int32_t(std::strlen(label));
        // Here the whole stack must fit, both into the room up to the next tick and above the
        // canvas's lower end.
        if (n * step >= room || c + n * step > canvasH) return;
        for (int32_t k = 0; k < n; ++k) TextOut(dc, 1, int16_t(y + k * step), label + k, 1);
    });
    // The old objects go back before the caller releases the DC.
    SelectObject(dc, oldPen);
    if (oldFont) SelectObject(dc, oldFont);
}

}  // namespace

// With a DC the rulers are drawn straight into it. With null the function answers a WM_PAINT and
// validates the window itself, even if the view shows no rulers.
void ViewPaintRulers(HWND window, HDC dc) noexcept
{
    if (ViewGetInfo(window, VI_RULERS) <= 0) {
        if (!dc) {
            PAINTSTRUCT ps{};
            BeginPaint(window, &ps);
            EndPaint(window, &ps);
        }
        return;
    }
    if (dc) {
        DrawRulers(window, dc);
        return;
    }
    PAINTSTRUCT ps{};
    const HDC paintDc = BeginPaint(window, &ps);
    // An update that touches neither strip needs no drawing.
    const bool touches = ps.rcPaint.top < TopRulerHeight() || ps.rcPaint.left < LeftRulerWidth();
    // The DC from BeginPaint is clipped to the update region. The rulers are drawn as a whole, so
    // the paint is closed first and an ordinary window DC is used.
    EndPaint(window, &ps);
    if (!touches) return;
    const HDC windowDc = GetDC(window);
    (void)paintDc;
    if (!windowDc) return;
    DrawRulers(window, windowDc);
    ReleaseDC(window, windowDc);
}

// Fills the two rectangles past the rulers' ends: right of the top ruler, and below the left one.
// DrawRulers stops at the canvas's edge and does not cover them.
void ViewFillMargins(HWND window, HDC dc) noexcept
{
    const int16_t left = LeftRulerWidth(), top = TopRulerHeight();
    const HWND canvas{WORD(ViewGetInfo(window, VI_CANVAS))};
    RECT cr{};
    if (canvas) GetClientRect(canvas, &cr);
    const HBRUSH brush =
        Shell().backgroundBrush ? Shell().backgroundBrush : HBRUSH(GetStockObject(WHITE_BRUSH));
    const RECT pastTop{int16_t(left + cr.right), 0, int16_t(left + cr.right + left), top};
    const RECT belowLeft{0, int16_t(top + cr.bottom), left, int16_t(top + cr.bottom + top)};
    FillRect(dc, &pastTop, brush);
    FillRect(dc, &belowLeft, brush);
}

}  // namespace fotrel
