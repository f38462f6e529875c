// Scrolling of image views: the scroll ranges in three passes, setting the
// scroll position, the scroll messages, the paging keys and the scroll-by
// request, and the view's answer to being minimised, restored or resized.
#include <algorithm>

#include "display.h"
#include "editor/document/document.h"
#include "editor/tools/tools.h"
#include "kernel/task_hooks.h"
#include "windows.h"

namespace fotrel {

namespace {

constexpr WORD STR_MEMORY_SWAPPING = 1104;  // " Memory swapping..."
constexpr WORD STR_MEMORY_FREE = 1001;      // the memory display
constexpr int16_t ICON_MAX_REDUCTION = 16;
constexpr int16_t SCROLL_PASSES = 3;

// Set while ViewUpdateScrollRanges runs. Showing or hiding a bar resizes the client area, and the
// WM_SIZE that follows leads back into that function through ViewScrollProc; the mark makes the
// nested call return at once.
thread_local bool rangesRunning = false;
// Raised by RepaintRulers and LayoutCanvas; other code reaches it through the reference that
// OutlineRestart returns. Like the mark above, it is separate for each thread.
thread_local bool outlineRestart = false;

void ScrollReset() noexcept
{
    rangesRunning = false;
    outlineRestart = false;
}
const DesktopResetHookRegistration resetScroll(ScrollReset, HOOK_ORDER_MEMORY - 2);

// Clears the running mark however ViewUpdateScrollRanges leaves.
struct RangesRunningScope {
    RangesRunningScope() noexcept { rangesRunning = true; }
    ~RangesRunningScope() { rangesRunning = false; }
    // Copying is barred because the copy's destructor would clear the mark while the range update
    // is still running.
    RangesRunningScope(const RangesRunningScope&) = delete;
    RangesRunningScope& operator=(const RangesRunningScope&) = delete;
};

// Gives a null handle when the window has no view, so callers test the result before they scroll
// or move the canvas.
HWND CanvasOf(HWND window) noexcept
{
    ViewScope v(window);
    return v ? v->canvas : HWND{};
}

bool HasBar(HWND window, int16_t bar) noexcept
{
    const DWORD style = DWORD(GetWindowLong(window, GWL_STYLE));
    return (style & (bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL)) != 0;
}

// A hidden bar counts as maximum 0 whatever range Windows still holds for it, which pins that axis
// to the origin in ViewSetScrollPos.
int16_t BarMax(HWND window, int16_t bar) noexcept
{
    int16_t low = 0, high = 0;
    GetScrollRange(window, bar, &low, &high);
    return HasBar(window, bar) ? high : int16_t(0);
}

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536 and
// turn the direction of a scroll round.
int16_t Clamp16(int32_t v) noexcept
{
    return int16_t(std::clamp<int32_t>(v, -32768, 32767));
}

// The rulers drawn at once with the window's own DC, which also restarts the outline.
void RepaintRulers(HWND window) noexcept
{
    // Without rulers this leaves before the outline mark is touched, so the restart below happens
    // only for views that show rulers.
    if (ViewGetInfo(window, VI_RULERS) <= 0) return;
    const DisplayShellPort& port = DisplayPort();
    if (port.paintRulers) {
        const HDC dc = GetDC(window);
        if (dc) {
            port.paintRulers(window, dc);
            ReleaseDC(window, dc);
        }
    }
    OutlineRestart() = true;
}

// Stores a position in the view unless the window is minimised.
void StorePosition(HWND window, int16_t bar, int16_t position) noexcept
{
    // ParkForIcon sets the bars of a minimised window to 0; the view's own fields must not follow
    // them.
    if (IsIconic(window)) return;
    ViewScope v(window);
    if (!v) return;
    if (bar == SB_HORZ)
        v->scrollX = position;
    else
        v->scrollY = position;
}

// WM_HSCROLL and WM_VSCROLL.
LRESULT ScrollByCode(HWND window, int16_t bar, WORD code, LPARAM lParam) noexcept
{
    WORD maximum = 0;
    {
        ViewScope v(window);
        if (!v) return 0;
        maximum = bar == SB_HORZ ? v->hScrollBar : v->vScrollBar;
    }
    // A limit of 0 means the image fits on this axis, so every scroll code is answered with a
    // beep.
    if (maximum == 0) {
        MessageBeep(0);
        return 0;
    }
    const HWND canvas = CanvasOf(window);
    RECT client{};
    if (canvas) GetClientRect(canvas, &client);
    // Steps are fractions of the canvas, not of the image. A canvas 400 pixels wide moves 400 / 16
    // + 1 = 26 per line and 400 / 2 + 1 = 201 per page. The added 1 keeps a step from being zero
    // on a tiny canvas or when there is none.
    const int32_t extent = bar == SB_HORZ ? client.right : client.bottom;
    const int32_t current = GetScrollPos(window, bar);
    int32_t position = current;
    switch (code) {
        case SB_LINEUP:
            position -= extent / 16 + 1;
            break;
        case SB_LINEDOWN:
            position += extent / 16 + 1;
            break;
        case SB_PAGEUP:
            position -= extent / 2 + 1;
            break;
        case SB_PAGEDOWN:
            position += extent / 2 + 1;
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            // The thumb position travels in the low word of lParam, while wParam carries the
            // scroll code.
            position = int16_t(LOWORD(lParam));
            break;
        case SB_TOP:
            position = 0;
            break;
        case SB_BOTTOM:
            position = maximum;
            break;
        case SB_BY_DELTA:
        case SB_BY_DELTA_RULERS:
            // The low word is read as signed, so 0xFFF6 scrolls back by 10.
            position += int16_t(LOWORD(lParam));
            break;
        default:
            // Codes without a case, such as SB_ENDSCROLL, leave the position as it is and end at
            // the comparison below.
            break;
    }
    // The limit comes from ViewUpdateScrollRanges, which caps it at 32767, so the clamped position
    // fits the 16-bit casts below.
    position = std::clamp<int32_t>(position, 0, maximum);
    if (position == current) return 0;
    // The pixels move against the position: going from 500 to 526 shifts the canvas by -26.
    // ScrollWindow invalidates the strip it uncovers, so only that part needs painting.
    const int32_t delta = position - current;
    if (canvas)
        ScrollWindow(canvas, bar == SB_HORZ ? Clamp16(-delta) : int16_t(0),
                     bar == SB_VERT ? Clamp16(-delta) : int16_t(0), nullptr, nullptr);
    SetScrollPos(window, bar, int16_t(position), TRUE);
    StorePosition(window, bar, int16_t(position));
    // SB_BY_DELTA leaves the rulers and the outline alone; SB_BY_DELTA_RULERS and the ordinary
    // codes refresh them.
    if (code != SB_BY_DELTA) RepaintRulers(window);
    return 0;
}

// The scroll-by request: lParam low word dx, high word dy.
LRESULT ScrollByDelta(HWND window, WPARAM wParam, LPARAM lParam) noexcept
{
    WORD hMax = 0, vMax = 0;
    {
        ViewScope v(window);
        if (!v) return 0;
        hMax = v->hScrollBar;
        vMax = v->vScrollBar;
    }
    // An axis without a scroll range drops its part of the request silently, unlike ScrollByCode,
    // which beeps.
    int32_t dx = hMax ? int16_t(LOWORD(lParam)) : 0;
    int32_t dy = vMax ? int16_t(HIWORD(lParam)) : 0;
    if (dx == 0 && dy == 0) return 0;
    const int32_t x = GetScrollPos(window, SB_HORZ), y = GetScrollPos(window, SB_VERT);
    const int32_t nx = hMax ? std::clamp<int32_t>(x + dx, 0, hMax) : x;
    const int32_t ny = vMax ? std::clamp<int32_t>(y + dy, 0, vMax) : y;
    // From here the deltas are the distance really moved. At x = 10 a request of -30 stops at 0,
    // so dx becomes -10 and the canvas shifts by 10, not 30.
    dx = nx - x;
    dy = ny - y;
    if (dx == 0 && dy == 0) return 0;
    if (dx) {
        SetScrollPos(window, SB_HORZ, int16_t(nx), TRUE);
        StorePosition(window, SB_HORZ, int16_t(nx));
    }
    if (dy) {
        SetScrollPos(window, SB_VERT, int16_t(ny), TRUE);
        StorePosition(window, SB_VERT, int16_t(ny));
    }
    // Both axes go into one ScrollWindow call, so a diagonal move shifts the picture once instead
    // of in two visible steps.
    if (const HWND canvas = CanvasOf(window))
        ScrollWindow(canvas, Clamp16(-dx), Clamp16(-dy), nullptr, nullptr);
    if (wParam == SB_BY_DELTA_RULERS) RepaintRulers(window);
    return 0;
}

// Page Up, Page Down, End and Home page vertically, or with Ctrl horizontally.
LRESULT PagingKey(HWND window, WPARAM key) noexcept
{
    WORD code = 0;
    switch (key) {
        case VK_PRIOR:
            code = SB_PAGEUP;
            break;
        case VK_NEXT:
            code = SB_PAGEDOWN;
            break;
        case VK_END:
            code = SB_BOTTOM;
            break;
        case VK_HOME:
            code = SB_TOP;
            break;
        default:
            return 0;
    }
    // GetKeyState is negative while the key is down. The scroll message is posted, so the
    // scrolling happens when the queue is next read, after this call has returned 1 for a handled
    // key.
    const UINT message = GetKeyState(VK_CONTROL) < 0 ? WM_HSCROLL : WM_VSCROLL;
    PostMessage(window, message, code, 0);
    return 1;
}

// The icon's reduction: the largest k up to 16 at which the image still
// covers the icon, 1 when even the image itself does not.
WORD IconReduction(int32_t width, int32_t height, int32_t iconWidth, int32_t iconHeight) noexcept
{
    WORD k = 1;
    // The quotients only shrink as f grows, so the last match is the largest. For a 640 x 480
    // image and a 36 x 36 icon, 13 gives 49 x 36 and fits, while 14 gives 34 rows and does not.
    for (int16_t f = 1; f <= ICON_MAX_REDUCTION; ++f)
        if (width / f >= iconWidth && height / f >= iconHeight) k = WORD(f);
    return k;
}

// Minimising parks the zoom and the scroll positions: the icon shows the
// whole image from its origin.
void ParkForIcon(HWND window) noexcept
{
    RECT client{};
    GetClientRect(window, &client);
    const int32_t width = ViewGetInfo(window, VI_WIDTH), height = ViewGetInfo(window, VI_HEIGHT);
    {
        ViewScope v(window);
        if (!v) return;
        // A second minimise message keeps the zoom that the restore brings back.
        if (v->savedZoomFactor == 0) {
            v->savedZoomMode = v->zoomMode;
            // A non-zero saved factor is also the sign that the view is parked, which ViewOnSize
            // tests, so a factor of 0 is saved as 1.
            v->savedZoomFactor = v->zoomFactor ? v->zoomFactor : 1;
            v->savedScrollX = v->scrollX;
            v->savedScrollY = v->scrollY;
        }
        v->zoomMode = ZOOM_REDUCE;
        v->zoomFactor = IconReduction(width, height, client.right, client.bottom);
    }
    SetScrollPos(window, SB_HORZ, 0, FALSE);
    SetScrollPos(window, SB_VERT, 0, FALSE);
    if (DisplayPort().updateTitle) DisplayPort().updateTitle(window);
}

// The document's buffers come back to memory; minimised documents make room
// on disk while they do not fit.
void SwapBackIn(HWND window, int16_t doc) noexcept
{
    // The first try may already bring everything back; other documents are disturbed only if
    // buffers are still on disk afterwards.
    DocSwapOut(doc, STORAGE_MEMORY);
    const DisplayShell shell = DisplayShellState();
    if (!DocHasDiskBuffers(doc) || !shell.mdiClient) return;
    StoreState& store = Store();
    const bool promptAllowed = store.swapDialogAllowed;
    store.swapDialogAllowed = false;  // no swap-space prompt meanwhile
    for (HWND w = GetWindow(shell.mdiClient, GW_CHILD); w && DocHasDiskBuffers(doc);
         w = GetWindow(w, GW_HWNDNEXT)) {
        if (store.swapCancelled) break;
        // Skips the restored window itself, windows that have an owner, such as the titles under
        // MDI icons, and documents that are not minimised.
        if (w == window || GetWindow(w, GW_OWNER) || !IsIconic(w)) continue;
        const int16_t other = ViewGetDoc(w);
        // A minimised window can be a second view of the same document, which must not be swapped
        // out while it is being brought in.
        if (other > 0 && other != doc) DocSwapOut(other, STORAGE_SWAP);
        DocSwapOut(doc, STORAGE_MEMORY);
    }
    // A cancelled swap leaves the loop by break, so the earlier setting is put back on that path
    // too.
    store.swapDialogAllowed = promptAllowed;
}

// The window comes back from its icon: the icon cache goes, the buffers come
// back, and the zoom and scroll positions are those from before.
void ComeBackFromIcon(HWND window) noexcept
{
    const int16_t doc = ViewGetDoc(window);
    {
        DocScope d(doc);
        if (d && d->iconCache > 0) {
            BufFree(d->iconCache);
            // Zeroed along with the free, so a later restore does not free the same buffer again.
            d->iconCache = 0;
        }
    }
    const DisplayShellPort& port = DisplayPort();
    if (port.statusMessage) port.statusMessage(STR_MEMORY_SWAPPING);
    if (doc > 0) SwapBackIn(window, doc);
    if (port.statusMessage) port.statusMessage(STR_MEMORY_FREE);
    int16_t x = 0, y = 0;
    {
        ViewScope v(window);
        if (!v) return;
        v->zoomMode = v->savedZoomMode;
        v->zoomFactor = v->savedZoomFactor;
        // Clearing the saved factor ends the parked state; the next minimise then saves a fresh
        // zoom and position.
        v->savedZoomMode = v->savedZoomFactor = 0;
        v->scrollX = x = v->savedScrollX;
        v->scrollY = y = v->savedScrollY;
        v->savedScrollX = v->savedScrollY = 0;
    }
    SetScrollPos(window, SB_HORZ, x, TRUE);
    SetScrollPos(window, SB_VERT, y, TRUE);
    if (port.updateTitle) port.updateTitle(window);
}

// The canvas beside the rulers, as large as the zoomed image and the client area allow.
void LayoutCanvas(HWND window) noexcept
{
    const HWND canvas = CanvasOf(window);
    if (!canvas) return;
    int16_t rulerW = 0, rulerH = 0;
    ViewRulerSize(window, &rulerW, &rulerH);
    int32_t width = 0, height = 0;
    ViewZoomedSize(window, &width, &height);
    RECT client{};
    GetClientRect(window, &client);
    // The canvas keeps at least one pixel each way, even when the rulers fill the client area or
    // the reduced image rounds down to nothing.
    const int32_t w = std::max<int32_t>(std::min<int32_t>(client.right - rulerW, width), 1);
    const int32_t h = std::max<int32_t>(std::min<int32_t>(client.bottom - rulerH, height), 1);
    MoveWindow(canvas, rulerW, rulerH, Clamp16(w), Clamp16(h), TRUE);
    OutlineRestart() = true;
}

}  // namespace

bool& OutlineRestart() noexcept
{
    return outlineRestart;
}

void ViewRulerSize(HWND window, int16_t* width, int16_t* height) noexcept
{
    const bool rulers = ViewGetInfo(window, VI_RULERS) > 0;
    if (width) *width = rulers ? int16_t(GetSystemMetrics(SM_CXVSCROLL) - GetSystemMetrics(SM_CXBORDER)) : 0;
    if (height)
        *height = rulers ? int16_t(GetSystemMetrics(SM_CYHSCROLL) - GetSystemMetrics(SM_CYBORDER)) : 0;
}

// An unknown view counts as actual size, a factor of 0 as 1, which also keeps the division valid,
// and negative dimensions as 0. Reduction rounds down: 2000 at 1/3 gives 666.
void ViewZoomedSize(HWND window, int32_t* width, int32_t* height) noexcept
{
    WORD mode = 0, factor = 1;
    {
        ViewScope v(window);
        if (v) {
            mode = v->zoomMode;
            factor = v->zoomFactor < 1 ? WORD(1) : v->zoomFactor;
        }
    }
    int32_t w = std::max<int16_t>(ViewGetInfo(window, VI_WIDTH), 0);
    int32_t h = std::max<int16_t>(ViewGetInfo(window, VI_HEIGHT), 0);
    if (mode == ZOOM_ENLARGE) {
        w *= factor;
        h *= factor;
    } else if (mode == ZOOM_REDUCE) {
        w /= factor;
        h /= factor;
    }
    if (width) *width = w;
    if (height) *height = h;
}

// Adds the visible bars back to the client area, giving the space there would be without them.
// Ranges can then be worked out afresh, and a bar no longer needed can vanish.
void ViewFullClientRect(HWND window, RECT* rect) noexcept
{
    RECT r{};
    GetClientRect(window, &r);
    if (HasBar(window, SB_VERT)) r.right = int16_t(r.right + GetSystemMetrics(SM_CXVSCROLL));
    if (HasBar(window, SB_HORZ)) r.bottom = int16_t(r.bottom + GetSystemMetrics(SM_CYHSCROLL));
    if (rect) *rect = r;
}

void ViewUpdateScrollRanges(HWND window) noexcept
{
    if (rangesRunning) return;
    RangesRunningScope running;
    HWND canvas{};
    {
        ViewScope v(window);
        if (!v || v->document <= 0) return;
        canvas = v->canvas;
    }
    {
        DocScope d(ViewGetDoc(window));
        if (!d) return;
    }
    int32_t width = 0, height = 0;
    ViewZoomedSize(window, &width, &height);
    int16_t rulerW = 0, rulerH = 0;
    ViewRulerSize(window, &rulerW, &rulerH);
    RECT rect{};
    ViewFullClientRect(window, &rect);
    // A bar that appears narrows the client area and can bring in the other one.
    for (int16_t pass = 0; pass < SCROLL_PASSES; ++pass) {
        // With 400 x 300 free, bars 17 thick, no rulers and a 390 x 310 image, pass one finds only
        // vMax = 10. The vertical bar leaves 383 columns, so pass two finds hMax = 7. The
        // horizontal bar leaves 283 rows, and pass three settles vMax at 27.
        const int32_t hMax = std::clamp<int32_t>(width + rulerW - rect.right, 0, 32767);
        const int32_t vMax = std::clamp<int32_t>(height + rulerH - rect.bottom, 0, 32767);
        // Checked before the new ranges are set, because SetScrollRange can itself pull the
        // position in. The picture then starts elsewhere, so the whole canvas is repainted.
        if (canvas && (hMax < GetScrollPos(window, SB_HORZ) || vMax < GetScrollPos(window, SB_VERT)))
            InvalidateRect(canvas, nullptr, TRUE);
        SetScrollRange(window, SB_VERT, 0, int16_t(vMax), TRUE);
        SetScrollRange(window, SB_HORZ, 0, int16_t(hMax), TRUE);
        {
            ViewScope v(window);
            if (!v) return;
            // These copies are the limits that ScrollByCode and ScrollByDelta clamp to, and 0
            // tells them the axis cannot scroll.
            v->hScrollBar = WORD(hMax);
            v->vScrollBar = WORD(vMax);
        }
        GetClientRect(window, &rect);
    }
}

// Takes its limits from the bars themselves, so the ranges must be up to date first. Out-of-range
// values are pulled in, and the window is invalidated instead of shifted, since the jump may be
// any distance.
void ViewSetScrollPos(HWND window, int16_t x, int16_t y) noexcept
{
    const int16_t hx = std::clamp<int16_t>(x, 0, std::max<int16_t>(BarMax(window, SB_HORZ), 0));
    const int16_t vy = std::clamp<int16_t>(y, 0, std::max<int16_t>(BarMax(window, SB_VERT), 0));
    SetScrollPos(window, SB_HORZ, hx, TRUE);
    SetScrollPos(window, SB_VERT, vy, TRUE);
    StorePosition(window, SB_HORZ, hx);
    StorePosition(window, SB_VERT, vy);
    InvalidateRect(window, nullptr, FALSE);
}

LRESULT ViewScrollProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_SIZE:
            ViewUpdateScrollRanges(window);
            return 0;
        case WM_KEYDOWN:
            return PagingKey(window, wParam);
        case WM_HSCROLL:
            return ScrollByCode(window, SB_HORZ, WORD(wParam), lParam);
        case WM_VSCROLL:
            return ScrollByCode(window, SB_VERT, WORD(wParam), lParam);
        case VIEWMSG_SCROLL_BY:
            return ScrollByDelta(window, wParam, lParam);
        default:
            return 0;
    }
}

int16_t ViewOnSize(HWND window, WPARAM sizeType) noexcept
{
    if (sizeType == SIZE_MINIMIZED) {
        ParkForIcon(window);
        return 0;
    }
    bool restored = false;
    {
        ViewScope v(window);
        // Decided by the parked zoom, not by the size type, so a window that goes from icon
        // straight to maximised is restored too.
        restored = v && v->savedZoomFactor != 0;
    }
    if (restored) ComeBackFromIcon(window);
    // Must follow the restore: the canvas size depends on the zoom, which until then is still the
    // icon's reduction.
    LayoutCanvas(window);
    if (sizeType == SIZE_MAXIMIZED) {
        const HWND frame = DisplayShellState().frameWindow;
        RECT client{};
        if (frame) GetClientRect(frame, &client);
        ToolBoxPlace(frame, client.right);
    }
    return restored ? 1 : 0;
}

}  // namespace fotrel
