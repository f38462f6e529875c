// The line tool: a rubber line while the button is held (Shift keeps it
// horizontal, vertical or at 45 degrees), confined to the canvas and the
// selection, then painted by the brush or airbrush handler through the
// synthetic stroke messages under an abortable progress meter; Esc takes
// the partial line back.
#include <algorithm>
#include <cstdlib>

#include "editor/document/document.h"
#include "editor/selection/selection.h"
#include "kernel/task_hooks.h"
#include "tools.h"
#include "windows.h"

namespace fotrel {

namespace {

constexpr WORD IDS_DRAWING_LINE = 1108;  // " Drawing line..."

// The start and end are client points of the canvas. The saved record is a copy made at button
// down, so the selection limits stay fixed for the whole drag. The firstMove flag stays true until
// a rubber line is on the screen, which tells the move and release steps whether there is one to
// erase.
struct LineState {
    HWND canvas, view;
    POINT start, end;
    bool firstMove;
    DocRecord saved;
};
thread_local LineState line{};

void LineReset() noexcept
{
    line = LineState{};
}
const DesktopResetHookRegistration resetLine(LineReset, HOOK_ORDER_MEMORY - 2);

bool DragActive() noexcept
{
    return DisplayShellState().toolDragActive;
}

// Moves and releases are ignored unless DragActive reports the state requested here; without the
// port function nothing is changed.
void SetDrag(bool active) noexcept
{
    if (DisplayPort().setToolDrag) DisplayPort().setToolDrag(active);
}

// The canvas's parent is preferred when it holds a document, then the active view if its window
// still exists. With neither the result is null and the button press does nothing.
HWND ViewOfCanvas(HWND canvas) noexcept
{
    const HWND parent = GetParent(canvas);
    if (parent && ViewGetDoc(parent) > 0) return parent;
    const HWND active = DisplayShellState().activeView;
    return active && IsWindow(active) ? active : HWND{};
}

// Without a mask every point passes. Otherwise the test is against the selection's bounding
// rectangle, with the right and bottom edges excluded: a left of 10 and a width of 5 accept
// columns 10 to 14.
bool InSelection(DWORD imagePoint) noexcept
{
    if (line.saved.mask <= 0) return true;
    const int16_t x = int16_t(LOWORD(imagePoint)), y = int16_t(HIWORD(imagePoint));
    return x >= line.saved.selX && x < line.saved.selX + line.saved.selWidth && y >= line.saved.selY &&
           y < line.saved.selY + line.saved.selHeight;
}

// Going through int16_t keeps negative coordinates intact for a receiver that reads the halves as
// signed.
DWORD Pack(POINT p) noexcept
{
    return MAKELONG(WORD(int16_t(p.x)), WORD(int16_t(p.y)));
}

}  // namespace

// Inverting the pixels means that a second call with the same end points erases the line. Each
// draw must therefore be matched by one with identical points before anything else changes those
// pixels.
void LineRubberDraw(HWND canvas, POINT start, POINT end) noexcept
{
    const HDC dc = GetDC(canvas);
    if (!dc) return;
    const int16_t old = SetROP2(dc, R2_NOT);
    MoveTo(dc, int16_t(start.x), int16_t(start.y));
    LineTo(dc, int16_t(end.x), int16_t(end.y));
    SetROP2(dc, old);
    ReleaseDC(canvas, dc);
}

// With Shift the line snaps to the nearest kind of direction by comparing the two distances. For
// (10, 3) twice 3 is below 10, so it becomes (10, 0). For (10, 6) neither distance is under half
// the other, so it goes diagonal with the smaller one, giving (6, 6); for (10, -6) the signs
// differ and it gives (6, -6).
POINT LineConstrain(POINT start, POINT p) noexcept
{
    const long dx = p.x - start.x, dy = p.y - start.y;
    const long adx = std::labs(dx), ady = std::labs(dy);
    if (2 * ady < adx) return POINT{p.x, start.y};
    if (2 * adx < ady) return POINT{start.x, p.y};
    const bool opposite = (dx < 0) != (dy < 0);
    if (opposite) return adx < ady ? POINT{p.x, int16_t(start.y - dx)} : POINT{int16_t(start.x - dy), p.y};
    return adx < ady ? POINT{p.x, int16_t(start.y + dx)} : POINT{int16_t(start.x + dy), p.y};
}

LRESULT ToolLineProc(HWND canvas, UINT message, WPARAM wParam, LPARAM clientPoint, DWORD imagePoint) noexcept
{
    switch (message) {
        case WM_LBUTTONDOWN: {
            if (DragActive()) return 1;
            const HWND view = ViewOfCanvas(canvas);
            if (!view) return 1;
            {
                DocScope d(ViewGetDoc(view));
                if (!d) return 1;
                line.saved = *d.Get();
            }
            if (!InSelection(imagePoint)) {
                MessageBeep(0);
                return 1;
            }
            // The earlier undo is discarded before the drag starts, so after an aborted line there
            // is no older step to return to.
            if (Undo().state != UNDO_OFF) UndoReset(UNDO_RESET_DISCARD);
            DocUpdateViews(view);
            line.canvas = canvas;
            line.view = view;
            line.start = line.end = POINT{int16_t(LOWORD(clientPoint)), int16_t(HIWORD(clientPoint))};
            line.firstMove = true;
            RECT clip{};
            // The cursor is confined in screen coordinates, so the selection's corners go from
            // image to client to screen before they are intersected with the canvas window.
            GetWindowRect(canvas, &clip);
            if (line.saved.mask > 0) {
                POINT corners[2] = {{line.saved.selX, line.saved.selY},
                                    {int16_t(line.saved.selX + line.saved.selWidth),
                                     int16_t(line.saved.selY + line.saved.selHeight)}};
                ViewImageToClient(view, corners, 2);
                ClientToScreen(canvas, &corners[0]);
                ClientToScreen(canvas, &corners[1]);
                const RECT sel{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
                IntersectRect(&clip, &clip, &sel);
            }
            ClipCursor(&clip);
            PaintArea& area = PaintAreaState();
            // The paint area starts afresh for every line, with the same limits as the cursor.
            area = PaintArea{};
            area.screenArea = clip;
            SetCapture(canvas);
            SetDrag(true);
            return 1;
        }
        case WM_MOUSEMOVE: {
            if (!DragActive() || canvas != line.canvas) return 1;
            const DisplayShellPort& display = DisplayPort();
            if (display.paintPointInImage &&
                !display.paintPointInImage(ViewGetInfo(line.view, VI_IMAGE), imagePoint))
                return 1;
            // A rejected point returns before the erase, so the last accepted rubber line stays on
            // screen and remains the end of the line.
            if (!InSelection(imagePoint)) return 1;
            // The old line has to be erased with the stored end before that end is overwritten.
            if (!line.firstMove) LineRubberDraw(canvas, line.start, line.end);
            POINT p{int16_t(LOWORD(clientPoint)), int16_t(HIWORD(clientPoint))};
            if (GetKeyState(VK_SHIFT) < 0) p = LineConstrain(line.start, p);
            line.end = p;
            LineRubberDraw(canvas, line.start, line.end);
            line.firstMove = false;
            if (SelectionPort().statusShape) {
                POINT a{}, b{};
                ViewClientToImage(line.view, line.start, &a);
                ViewClientToImage(line.view, line.end, &b);
                SelectionPort().statusShape(int16_t(a.x), int16_t(a.y), int16_t(b.x), int16_t(b.y));
            }
            return 1;
        }
        case WM_LBUTTONUP: {
            if (!DragActive() || canvas != line.canvas) return 1;
            SetDrag(false);
            // The rubber line goes before any painting: inverting it after the pixels had changed
            // would leave a trace of it in the result.
            if (!line.firstMove) LineRubberDraw(canvas, line.start, line.end);
            ClipCursor(nullptr);
            ReleaseCapture();
            POINT a{}, b{};
            ViewClientToImage(line.view, line.start, &a);
            ViewClientToImage(line.view, line.end, &b);
            // The progress total is the longer of the two axis distances in image pixels: from
            // (10, 10) to (50, 30) it is 40.
            const DWORD total = DWORD(std::max(std::labs(b.x - a.x), std::labs(b.y - a.y)));
            // Sampled before painting; the same value later decides whether an aborted line can be
            // taken back.
            const bool undoOn = Undo().state != UNDO_OFF;
            const SelectionShellPort& port = SelectionPort();
            if (port.progressBegin) port.progressBegin(IDS_DRAWING_LINE, total, undoOn ? TRUE : FALSE);
            StrokeFlags& flags = Stroke();
            flags.lineStroke = true;
            flags.strokeAbort = false;
            // The painting handler stands in as the current tool's for the
            // synthetic stroke, so that what reaches the tool meanwhile goes to it.
            const ToolMouseProc painter = BrushCurrent().lineEngine ? ToolAirbrushProc : ToolBrushProc;
            const ToolMouseProc remembered = Tools().mouseProc;
            const auto setProc = [](ToolMouseProc proc) {
                Tools().mouseProc = proc;
                if (DisplayPort().setCurrentTool) DisplayPort().setCurrentTool(TOOL_LINE, proc);
            };
            setProc(painter);
            painter(canvas, BRUSHMSG_DOWN, wParam, LPARAM(Pack(line.start)), Pack(a));
            painter(canvas, BRUSHMSG_MOVE, wParam, LPARAM(Pack(line.end)), Pack(b));
            // An aborted stroke gets no closing message; it goes straight to the take-back below.
            if (!flags.strokeAbort) painter(canvas, BRUSHMSG_UP, wParam, LPARAM(Pack(line.end)), Pack(b));
            setProc(remembered);
            if (flags.strokeAbort && undoOn) {
                // The partial line is taken back at once and leaves nothing to undo.
                UndoRecord& u = Undo();
                // The swap runs only if the undo record belongs to the stroke, so a record of
                // another kind is never played back here.
                if (u.kind == UNDO_KIND_CALLBACK && u.callback == StrokeUndoProc) StrokeUndoProc(UNDO_CALLBACK_SWAP, &u, 0, 0);
                UndoReset(UNDO_RESET_DISCARD);
            }
            if (port.progressEnd) port.progressEnd();
            flags.lineStroke = false;
            flags.strokeAbort = false;
            return 1;
        }
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
            return 1;
        default:
            return 0;
    }
}

}  // namespace fotrel
