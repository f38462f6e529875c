// Zoom: the zoom state machine and its one step at a point, the View menu's
// zoom commands, the tool box's place beside a maximised window's scroll
// bar, and the zoom and hand tools.
#include <algorithm>

#include "display.h"
#include "editor/document/document.h"
#include "editor/selection/selection.h"
#include "editor/tools/tools.h"
#include "kernel/task_hooks.h"
#include "windows.h"

namespace fotrel {

namespace {

constexpr WORD ZOOM_TOOL_LIMIT = 8;  // the zoom tool goes no further than 8x and 1/8x
constexpr WORD CURSOR_ZOOM_OUT = 15, CURSOR_ZOOM_IN = 36;

// The hand tool's drag.
struct HandDrag {
    // Set by the left button going down and cleared by it coming up. Moves and releases that
    // arrive while it is false do nothing.
    bool running;
    POINT last;  // the client point the picture follows from
};
thread_local HandDrag hand{};

void ZoomReset() noexcept
{
    hand = HandDrag{};
}
const DesktopResetHookRegistration resetZoom(ZoomReset, HOOK_ORDER_MEMORY - 2);

// A copy of the view's zoom fields, so that the ViewScope is closed again before the zoom code
// calls other view functions.
struct ZoomNow {
    WORD mode, factor, enlargeLimit, reduceLimit;
};

// Raises the factor and both limits to at least 1, which keeps the division in Zoomed from meeting
// a zero. Returns false, with z untouched, when the window has no view record.
bool ReadZoom(HWND window, ZoomNow* z) noexcept
{
    ViewScope v(window);
    if (!v) return false;
    z->mode = v->zoomMode;
    z->factor = v->zoomFactor < 1 ? WORD(1) : v->zoomFactor;
    z->enlargeLimit = v->zoomInLimit < 1 ? WORD(1) : v->zoomInLimit;
    z->reduceLimit = v->zoomOutLimit < 1 ? WORD(1) : v->zoomOutLimit;
    return true;
}

// Callers read this before and after a zoom. Only whether it is zero matters to
// ToolBoxTrackScrollBar, not the value.
WORD VerticalMax(HWND window) noexcept
{
    ViewScope v(window);
    return v ? v->vScrollBar : WORD(0);
}

// Only RGB, gray and indexed images and the live scan preview zoom.
bool Zoomable(HWND window) noexcept
{
    const int16_t type = ViewGetInfo(window, VI_IMAGE_TYPE);
    return type == IMAGE_RGB || type == IMAGE_GRAY || type == IMAGE_INDEXED || type == IMAGE_SCAN_ROW;
}

HWND CanvasOf(HWND window) noexcept
{
    ViewScope v(window);
    return v ? v->canvas : HWND{};
}

// An image coordinate in zoomed view pixels.
int32_t Zoomed(int32_t v, WORD mode, WORD factor) noexcept
{
    if (mode == ZOOM_ENLARGE) return v * factor;
    if (mode == ZOOM_REDUCE) return v / factor;
    return v;
}

void UpdateTitle(HWND window) noexcept
{
    if (DisplayPort().updateTitle) DisplayPort().updateTitle(window);
}

}  // namespace

// Moves one place along the ladder 1/3, 1/2, actual, 2x, 3x and so on, without touching a view.
// The outputs are written only when the step succeeds, so a caller must not use them after false.
bool ZoomStepNext(WORD mode, WORD factor, WORD enlargeLimit, WORD reduceLimit, int16_t direction,
                  WORD* newMode, WORD* newFactor) noexcept
{
    WORD m = mode, f = factor < 1 ? WORD(1) : factor;
    switch (direction) {
        case ZOOMSTEP_ENLARGE:
            if (mode == ZOOM_ENLARGE) {
                if (f >= enlargeLimit) return false;
                ++f;
            } else if (mode == ZOOM_REDUCE) {
                // 1/2 steps up to actual size, because a reduction by 1 would be the same picture
                // under another mode. From 1/3 the factor just drops to 2.
                if (f < 3) {
                    m = ZOOM_ACTUAL;
                    f = 1;
                } else {
                    --f;
                }
            } else {
                // Neither enlarged nor reduced means actual size. A limit of 1 leaves no room for
                // the first step to 2x.
                if (enlargeLimit <= 1) return false;
                m = ZOOM_ENLARGE;
                f = 2;
            }
            break;
        case ZOOMSTEP_REDUCE:
            if (mode == ZOOM_ENLARGE) {
                if (f > 2) {
                    --f;
                } else {
                    m = ZOOM_ACTUAL;
                    f = 1;
                }
            } else if (mode == ZOOM_REDUCE) {
                if (f >= reduceLimit) return false;
                ++f;
            } else {
                if (reduceLimit <= 1) return false;
                m = ZOOM_REDUCE;
                f = 2;
            }
            break;
        case ZOOMSTEP_ACTUAL:
            if (mode != ZOOM_ENLARGE && mode != ZOOM_REDUCE) return false;
            // A factor of 1 already shows actual size whatever the mode says, so there is nothing
            // to change and the step is refused.
            if (f == 1) return false;
            m = ZOOM_ACTUAL;
            f = 1;
            break;
        default:
            return false;
    }
    *newMode = m;
    *newFactor = f;
    return true;
}

// Finds the image point under (x, y), stores the new zoom, scrolls that point towards the canvas
// centre and reports through out where it landed. Callers feed out back in as the next point, so a
// run of steps stays on the same spot. Returns 0 when there is no view or no further step.
int16_t ViewZoomStep(POINT* out, int16_t x, int16_t y, HWND canvas, int16_t direction) noexcept
{
    const HWND window = GetParent(canvas);
    ZoomNow z{};
    if (!ReadZoom(window, &z)) return 0;
    WORD mode = 0, factor = 1;
    if (!ZoomStepNext(z.mode, z.factor, z.enlargeLimit, z.reduceLimit, direction, &mode, &factor)) return 0;
    POINT image{};
    // Must come before the new mode and factor are stored, since the conversion depends on the
    // zoom in force.
    ViewClientToImage(window, POINT{x, y}, &image);
    {
        ViewScope v(window);
        if (!v) return 0;
        v->zoomMode = mode;
        v->zoomFactor = factor;
    }
    // The scroll ranges have to match the new zoom before a position is set within them.
    ViewUpdateScrollRanges(window);
    // The point's new place in zoomed pixels, brought to the canvas centre.
    int32_t zx = image.x, zy = image.y;
    if (mode == ZOOM_ENLARGE) {
        zx *= factor;
        zy *= factor;
    } else if (mode == ZOOM_REDUCE) {
        // Adding half the factor rounds to the nearest pixel: at 1/4, image x 103 gives (2 + 103)
        // / 4 = 26, where plain division would give 25.
        zx = (factor / 2 + zx) / factor;
        zy = (factor / 2 + zy) / factor;
    }
    RECT client{};
    GetClientRect(canvas, &client);
    const int32_t sx = std::max<int32_t>(zx - client.right / 2, 0);
    const int32_t sy = std::max<int32_t>(zy - client.bottom / 2, 0);
    // Scroll positions are 16 bits wide. Image x 5000 at 8x is 40000, which would turn negative in
    // the cast without the cap at 32767.
    ViewSetScrollPos(window, int16_t(std::min<int32_t>(sx, 32767)), int16_t(std::min<int32_t>(sy, 32767)));
    ViewOnSize(window, SIZE_RESTORED);
    InvalidateRect(canvas, nullptr, TRUE);
    InvalidateRect(window, nullptr, TRUE);
    // The point may not reach the centre, for instance near the image's edge, so its real place is
    // asked for after scrolling and resizing. It is then held inside the canvas, with 0 as the
    // limit when the client area is empty.
    POINT where = image;
    ViewImageToClient(window, &where, 1);
    GetClientRect(canvas, &client);
    if (out) {
        out->x = std::clamp<int16_t>(where.x, 0, std::max<int16_t>(int16_t(client.right - 1), 0));
        out->y = std::clamp<int16_t>(where.y, 0, std::max<int16_t>(int16_t(client.bottom - 1), 0));
    }
    return 1;
}

// Goes to the chosen zoom by returning to actual size and then stepping one factor at a time. The
// image point at the middle of the view is noted first and is centred again at the end.
void ViewZoomCommand(HWND window, WORD id) noexcept
{
    if (!Zoomable(window)) return;
    const WORD previousMax = VerticalMax(window);
    ZoomNow z{};
    if (!ReadZoom(window, &z)) return;
    // The command for the zoom already in force does nothing: at 4x that is CMD_ACTUAL_VIEW + 4,
    // at 1/4 it is CMD_ACTUAL_VIEW - 16 + 4.
    if ((z.mode == ZOOM_ENLARGE && id == CMD_ACTUAL_VIEW + z.factor && id != CMD_ACTUAL_VIEW) ||
        (z.mode == ZOOM_REDUCE && id == CMD_ACTUAL_VIEW - 16 + z.factor))
        return;
    const HWND canvas = CanvasOf(window);
    if (!canvas) return;
    RECT client{};
    GetClientRect(canvas, &client);
    int16_t rulerW = 0, rulerH = 0;
    ViewRulerSize(window, &rulerW, &rulerH);
    const POINT centre{int16_t((client.right - rulerW) / 2), int16_t((client.bottom - rulerH) / 2)};
    POINT image{};
    ViewClientToImage(window, centre, &image);

    POINT at = centre;
    bool zoomed = true;
    if (id >= CMD_ZOOM_IN_FIRST && id <= CMD_ZOOM_IN_LAST) {
        // The result is ignored because this step fails when the view is already at actual size,
        // which is just where the loop has to start.
        ViewZoomStep(&at, at.x, at.y, canvas, ZOOMSTEP_ACTUAL);
        // CMD_ACTUAL_VIEW + 4 makes three steps: 2x, 3x, 4x. A refused step means the view's limit
        // is reached, and the zoom stays there.
        for (int16_t i = 0; i < id - (CMD_ACTUAL_VIEW + 1); ++i)
            if (!ViewZoomStep(&at, at.x, at.y, canvas, ZOOMSTEP_ENLARGE)) break;
    } else if (id >= CMD_ZOOM_OUT_FIRST && id <= CMD_ZOOM_OUT_LAST) {
        ViewZoomStep(&at, at.x, at.y, canvas, ZOOMSTEP_ACTUAL);
        for (int16_t i = 0; i < id - (CMD_ZOOM_OUT_FIRST - 1); ++i)
            if (!ViewZoomStep(&at, at.x, at.y, canvas, ZOOMSTEP_REDUCE)) break;
    } else if (id == CMD_ACTUAL_VIEW) {
        if (!ViewZoomStep(&at, at.x, at.y, canvas, ZOOMSTEP_ACTUAL)) MessageBeep(0);
    } else {
        zoomed = false;
    }
    if (zoomed) {
        ReadZoom(window, &z);
        // Works from the image point noted before the first step, so the rounding of the single
        // steps does not add up. With image x 300 at 4x and the centre at 200, the position is
        // 1200 - 200 = 1000.
        const int32_t x = Zoomed(image.x, z.mode, z.factor) - centre.x;
        const int32_t y = Zoomed(image.y, z.mode, z.factor) - centre.y;
        ViewSetScrollPos(window, int16_t(std::clamp<int32_t>(x, 0, 32767)),
                         int16_t(std::clamp<int32_t>(y, 0, 32767)));
        UpdateTitle(window);
    }
    ToolBoxTrackScrollBar(previousMax, window);
}

// Places the tool box again only when the vertical bar has appeared or vanished and the window is
// maximised. previousMax must have been read before the zoom changed.
void ToolBoxTrackScrollBar(WORD previousMax, HWND window) noexcept
{
    if ((previousMax != 0) == (VerticalMax(window) != 0) || !IsZoomed(window)) return;
    const HWND frame = DisplayShellState().frameWindow;
    RECT client{};
    if (frame) GetClientRect(frame, &client);
    ToolBoxPlace(frame, client.right);
}

// Returns 1 for a message it has dealt with and 0 otherwise. Key messages are handled like mouse
// moves so that the cursor follows Shift even while the mouse rests.
LRESULT ToolZoomProc(HWND canvas, UINT message, WPARAM wParam, LPARAM clientPoint, DWORD) noexcept
{
    const HWND window = GetParent(canvas);
    if (!Zoomable(window)) return 0;
    switch (message) {
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_MOUSEMOVE: {
            const WORD id = GetKeyState(VK_SHIFT) < 0 ? CURSOR_ZOOM_OUT : CURSOR_ZOOM_IN;
            if (const HCURSOR cursor = LoadCursor(DisplayShellState().instance, MAKEINTRESOURCE(id)))
                SetCursor(cursor);
            return 1;
        }
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            break;
        default:
            return 0;
    }
    const WORD previousMax = VerticalMax(window);
    ZoomNow z{};
    if (!ReadZoom(window, &z)) return 0;
    POINT at{int16_t(LOWORD(clientPoint)), int16_t(HIWORD(clientPoint))};
    if (message == WM_RBUTTONDOWN) {
        if (!ViewZoomStep(&at, at.x, at.y, canvas, ZOOMSTEP_ACTUAL)) MessageBeep(0);
    } else {
        const bool out = (wParam & MK_SHIFT) != 0;
        const WORD limitMode = out ? ZOOM_REDUCE : ZOOM_ENLARGE;
        if (z.mode == limitMode && z.factor == ZOOM_TOOL_LIMIT) {
            MessageBeep(0);
        } else {
            // Out: 8x to 4x, 1/2x to 1/4x, 1/4x to 1/8x, actual to 1/2x; in the other way round.
            int16_t steps = 1;
            // One click doubles or halves the zoom, but ViewZoomStep moves by single factors. From
            // 4x, in takes 4 steps to 8x and out takes 2 steps to 2x; for reductions the two
            // counts swap.
            if (z.mode == ZOOM_ENLARGE) steps = int16_t(out ? z.factor / 2 : z.factor);
            if (z.mode == ZOOM_REDUCE) steps = int16_t(out ? z.factor : z.factor / 2);
            for (int16_t i = 0; i < steps; ++i) {
                if (!ViewZoomStep(&at, at.x, at.y, canvas, out ? ZOOMSTEP_REDUCE : ZOOMSTEP_ENLARGE)) {
                    MessageBeep(0);
                    return 0;
                }
            }
        }
    }
    UpdateTitle(window);
    ToolBoxTrackScrollBar(previousMax, window);
    return 1;
}

// A drag starts on button down, scrolls on each move and ends on button up. The mouse is captured
// in between, so the moves keep coming when the pointer leaves the canvas.
LRESULT ToolHandProc(HWND canvas, UINT message, WPARAM, LPARAM clientPoint, DWORD) noexcept
{
    const HWND window = GetParent(canvas);
    const DisplayShellPort& port = DisplayPort();
    switch (message) {
        case WM_LBUTTONDOWN: {
            if (hand.running) return 1;
            WORD hMax = 0, vMax = 0;
            {
                ViewScope v(window);
                if (v) hMax = v->hScrollBar, vMax = v->vScrollBar;
            }
            // Without either scroll value there is nowhere to move the picture, so no drag begins
            // and no capture is taken.
            if (!hMax && !vMax) {
                MessageBeep(0);
                return 1;
            }
            hand.running = true;
            if (port.setToolDrag) port.setToolDrag(true);
            SetCapture(canvas);
            // The casts to int16_t keep the sign: under capture, a point left of or above the
            // canvas has negative coordinates.
            hand.last = POINT{int16_t(LOWORD(clientPoint)), int16_t(HIWORD(clientPoint))};
            return 1;
        }
        case WM_MOUSEMOVE: {
            if (!hand.running) return 1;
            // Only the latest position counts: the moves queued behind it are taken now.
            POINT now{int16_t(LOWORD(clientPoint)), int16_t(HIWORD(clientPoint))};
            MSG msg{};
            while (PeekMessage(&msg, canvas, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE | PM_NOYIELD))
                now = POINT{int16_t(LOWORD(msg.lParam)), int16_t(HIWORD(msg.lParam))};
            if (now.x != hand.last.x || now.y != hand.last.y) {
                // Last minus now, so the picture goes with the hand: a move 10 pixels to the right
                // scrolls by -10.
                const int16_t dx = int16_t(hand.last.x - now.x), dy = int16_t(hand.last.y - now.y);
                ViewScrollProc(window, VIEWMSG_SCROLL_BY, SB_BY_DELTA_RULERS,
                               LPARAM(MAKELONG(WORD(dx), WORD(dy))));
                hand.last = now;
            }
            return 1;
        }
        case WM_LBUTTONUP:
            if (hand.running) {
                hand.running = false;
                if (port.setToolDrag) port.setToolDrag(false);
                ReleaseCapture();
            }
            return 1;
        default:
            return 0;
    }
}

}  // namespace fotrel
