// Scroll bars: the window bars of WS_HSCROLL and WS_VSCROLL and the
// "ScrollBar" control, their ranges and positions, their 3.1 look, and the
// WM_HSCROLL/WM_VSCROLL a click, a drag or a key sends.
#include <algorithm>
#include <unordered_map>

#include "kernel/hardware_input.h"
#include "kernel/resource.h"
#include "kernel/task.h"
#include "kernel/task_hooks.h"
#include "user/look_internal.h"

namespace {

// Track compares both this id and the window of a WM_TIMER message, so timers that belong to
// others are dispatched as usual while a button is held.
constexpr UINT SCROLL_TIMER_ID = 0xFFF0;
// A held arrow or shaft sends its first code at once, the second after this longer pause and the
// rest at SCROLL_REPEAT_MS, so a short click scrolls one step.
constexpr UINT SCROLL_FIRST_DELAY_MS = 400;
constexpr UINT SCROLL_REPEAT_MS = 50;
constexpr WORD DLGC_WANTARROWS_CODE = 0x0001;

// SetScrollRange keeps min <= max, and it and SetScrollPos keep pos inside that range. The
// defaults suit window bars; RecordOf empties the range for controls.
struct Bar {
    int16_t min = 0, max = 100, pos = 0;
    UINT disabled = ESB_ENABLE_BOTH;
    bool tracking = false;
    // While tracking is true DrawBar shows the thumb here instead of at pos. A drag does not write
    // pos; the window that gets the codes has to call SetScrollPos.
    int16_t trackPos = 0;
};

struct ScrollRecord {
    Bar horz, vert, ctl;
};

// Keyed by the low word of the handle. References into the map survive insertions but not the
// erase in ScrollForget or the clear in ScrollOnReset.
std::unordered_map<WORD, ScrollRecord>& Records() noexcept
{
    static std::unordered_map<WORD, ScrollRecord> r;
    return r;
}

// Creates the record on first use, so a window that never had its bars touched still gets the
// default ranges.
ScrollRecord& RecordOf(HWND hwnd) noexcept
{
    auto& map = Records();
    auto it = map.find(WORD(hwnd));
    if (it != map.end()) return it->second;
    ScrollRecord& r = map[WORD(hwnd)];
    r.ctl.max = 0;   // a control starts with an empty range
    return r;
}

const char SCROLLBAR_CLASS[] = "ScrollBar";

bool IsControl(HWND hwnd) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    return w && w->cls && w->proc && UserNameEquals(w->cls->name, SCROLLBAR_CLASS);
}

// Looks the window up first, so that a dead handle does not leave a new record behind. The pointer
// dies with the record: fetch it again after anything that can run a window procedure. SB_BOTH
// gives null, so callers have to split it themselves.
Bar* BarOf(HWND hwnd, int16_t bar) noexcept
{
    if (!WndFind(hwnd)) return nullptr;
    ScrollRecord& r = RecordOf(hwnd);
    switch (bar) {
    case SB_HORZ: return &r.horz;
    case SB_VERT: return &r.vert;
    case SB_CTL: return IsControl(hwnd) ? &r.ctl : nullptr;
    default: return nullptr;
    }
}

bool ControlVertical(HWND hwnd) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    return w && (w->style & SBS_VERT);
}

// The parts of a bar along its length.
struct Layout {
    int length = 0, arrow = 0, thumbStart = 0, thumbSize = 0;
    bool thumb = false;
};

// Offsets run from the bar's top or left end. A vertical bar 16 wide and 116 high has arrows of
// 16, a shaft of 84 and a thumb of 16; with range 0 to 100 and pos 50 the thumb starts at 16 + 50
// * 68 / 100 = 50.
Layout LayoutOf(const RECT& r, bool vert, const Bar& b, int16_t pos) noexcept
{
    Layout l;
    const int width = r.right - r.left, height = r.bottom - r.top;
    l.length = vert ? height : width;
    // On a short bar the arrows share the length: 20 long and 16 wide gives two arrows of 10, no
    // shaft and so no thumb.
    l.arrow = std::min(vert ? width : height, l.length / 2);
    const int shaft = l.length - 2 * l.arrow;
    l.thumbSize = l.arrow;
    // The test for max > min also keeps span from being zero in the division below.
    l.thumb = b.max > b.min && shaft >= l.thumbSize && b.disabled != ESB_DISABLE_BOTH;
    if (l.thumb) {
        const int64_t span = int64_t(b.max) - b.min;
        const int64_t at = std::clamp<int64_t>(int64_t(pos) - b.min, 0, span);
        l.thumbStart = l.arrow + int(at * (shaft - l.thumbSize) / span);
    }
    return l;
}

// The first four values equal the SB_ codes for line and page scrolling, because Track sends the
// part itself as the code. PART_THUMB only selects the drag branch there.
enum Part : int { PART_NONE = -1, PART_LINEUP = 0, PART_LINEDOWN = 1, PART_PAGEUP = 2, PART_PAGEDOWN = 3, PART_THUMB = 5 };

// Arrows are tested before the thumb, since they work without one. For a bar 116 long with its
// thumb at 50, offsets 0 to 15 are line up, 16 to 49 page up, 50 to 65 the thumb, 66 to 99 page
// down and 100 to 115 line down. A disabled arrow counts as no part, so a click on it starts no
// tracking.
Part PartAt(const RECT& r, bool vert, const Bar& b, POINT p) noexcept
{
    if (p.x < r.left || p.x >= r.right || p.y < r.top || p.y >= r.bottom) return PART_NONE;
    const Layout l = LayoutOf(r, vert, b, b.pos);
    const int at = vert ? p.y - r.top : p.x - r.left;
    if (at < l.arrow) return (b.disabled & ESB_DISABLE_LTUP) ? PART_NONE : PART_LINEUP;
    if (at >= l.length - l.arrow) return (b.disabled & ESB_DISABLE_RTDN) ? PART_NONE : PART_LINEDOWN;
    if (!l.thumb) return PART_NONE;
    if (at < l.thumbStart) return PART_PAGEUP;
    if (at >= l.thumbStart + l.thumbSize) return PART_PAGEDOWN;
    return PART_THUMB;
}

// A black triangle pointing along the bar: up/left (first) or down/right.
void Arrow(HDC hdc, const RECT& box, bool vert, bool first, bool enabled) noexcept
{
    const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    const int size = std::max(2, std::min(box.right - box.left, box.bottom - box.top) / 4);
    HBRUSH brush = UserSysColorBrush(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    // Each step draws a line one pixel thick and 2 * i + 1 long. A size of 3 gives lines of 1, 3
    // and 5 at offsets -1, 0 and 1 for the first arrow, and at 1, 0 and -1 for the other, so the
    // tip points outwards.
    for (int i = 0; i < size; ++i) {
        const int half = i;
        RECT line;
        const int offset = first ? i - size / 2 : size / 2 - i;
        if (vert)
            line = RECT{int16_t(cx - half), int16_t(cy + offset), int16_t(cx + half + 1), int16_t(cy + offset + 1)};
        else
            line = RECT{int16_t(cx + offset), int16_t(cy - half), int16_t(cx + offset + 1), int16_t(cy + half + 1)};
        FillRect(hdc, &line, brush);
    }
}

void DrawBar(HDC hdc, const RECT& r, bool vert, const Bar& b, bool enabled) noexcept
{
    if (r.left >= r.right || r.top >= r.bottom) return;
    const int16_t pos = b.tracking ? b.trackPos : b.pos;
    const Layout l = LayoutOf(r, vert, b, pos);
    // Turns a stretch along the bar into a rectangle over its full breadth, so the rest of the
    // drawing need not care about direction.
    auto span = [&](int from, int to) {
        return vert ? RECT{r.left, int16_t(r.top + from), r.right, int16_t(r.top + to)}
                    : RECT{int16_t(r.left + from), r.top, int16_t(r.left + to), r.bottom};
    };
    RECT shaft = span(l.arrow, l.length - l.arrow);
    if (vert)
        InflateRect(&shaft, -1, 0);
    else
        InflateRect(&shaft, 0, -1);
    // This happens when the arrows meet and leave no shaft. The inflated rectangle could then be
    // inside out, so the whole bar gets the frame colour and the buttons go on top.
    if (shaft.left >= shaft.right || shaft.top >= shaft.bottom) {
        NcFill(hdc, r, COLOR_WINDOWFRAME);
    } else {
        // The frame colour goes only where the shaft does not cover it, so
        // that no pixel of the bar is filled twice.
        NcFill(hdc, RECT{r.left, r.top, r.right, shaft.top}, COLOR_WINDOWFRAME);
        NcFill(hdc, RECT{r.left, shaft.bottom, r.right, r.bottom}, COLOR_WINDOWFRAME);
        NcFill(hdc, RECT{r.left, shaft.top, shaft.left, shaft.bottom}, COLOR_WINDOWFRAME);
        NcFill(hdc, RECT{shaft.right, shaft.top, r.right, shaft.bottom}, COLOR_WINDOWFRAME);
        NcFill(hdc, shaft, COLOR_SCROLLBAR);
    }
    // An empty range greys both arrows even when neither is disabled; a disabled flag greys only
    // its own end.
    const bool on = enabled && b.disabled != ESB_DISABLE_BOTH && b.max > b.min;
    for (int end = 0; end < 2; ++end) {
        RECT box = end == 0 ? span(0, l.arrow) : span(l.length - l.arrow, l.length);
        InflateRect(&box, -1, -1);
        NcDrawRaised(hdc, box, false);
        const bool arrowOn = on && !(b.disabled & (end == 0 ? ESB_DISABLE_LTUP : ESB_DISABLE_RTDN));
        Arrow(hdc, box, vert, end == 0, arrowOn);
    }
    if (l.thumb && on) {
        RECT thumb = span(l.thumbStart, l.thumbStart + l.thumbSize);
        NcFill(hdc, thumb, COLOR_WINDOWFRAME);
        InflateRect(&thumb, -1, -1);
        NcDrawRaised(hdc, thumb, false);
    }
}

// Where a window bar lies on the screen.
RECT ScreenBarRect(HWND hwnd, int16_t bar) noexcept
{
    // NcScrollBarRect measures from the window's corner, which is what a window DC needs; mouse
    // tracking needs screen coordinates, hence the shift by the window's origin.
    const WindowRecord* w = WndFind(hwnd);
    if (!w) return RECT{};
    RECT r = NcScrollBarRect(w, bar);
    RECT win;
    GetWindowRect(hwnd, &win);
    OffsetRect(&r, win.left, win.top);
    return r;
}

void RedrawWindowBar(HWND hwnd, int16_t bar) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!w || !IsWindowVisible(hwnd)) return;
    const RECT r = NcScrollBarRect(w, bar);
    // An empty rectangle means the bar takes no room in the frame, so there is nothing to draw.
    if (r.left >= r.right) return;
    const Bar* b = BarOf(hwnd, bar);
    if (!b) return;
    if (HDC hdc = GetWindowDC(hwnd)) {
        DrawBar(hdc, r, bar == SB_VERT, *b, IsWindowEnabled(hwnd));
        ReleaseDC(hwnd, hdc);
    }
}

void RedrawControl(HWND hwnd) noexcept
{
    if (!IsWindowVisible(hwnd)) return;
    // Draws straight away rather than through WM_PAINT, so the thumb follows the mouse while Track
    // holds the message loop.
    if (HDC hdc = GetDC(hwnd)) {
        RECT r;
        GetClientRect(hwnd, &r);
        if (const Bar* b = BarOf(hwnd, SB_CTL)) DrawBar(hdc, r, ControlVertical(hwnd), *b, IsWindowEnabled(hwnd));
        ReleaseDC(hwnd, hdc);
    }
}

void Redraw(HWND hwnd, int16_t bar) noexcept
{
    if (bar == SB_CTL)
        RedrawControl(hwnd);
    else
        RedrawWindowBar(hwnd, bar);
}

// Sends one scroll code: window bars tell the window, a control its parent.
void Notify(HWND hwnd, int16_t bar, bool vert, WPARAM code, int16_t pos) noexcept
{
    // The low word of lParam carries the position and the high word the control's handle, which is
    // zero for a window bar. A control without a parent tells nobody. The receiver may change the
    // bar or destroy the window, so callers look both up again afterwards.
    const UINT message = vert ? WM_VSCROLL : WM_HSCROLL;
    if (bar == SB_CTL) {
        const HWND parent = GetParent(hwnd);
        if (parent) WndSend(parent, message, code, LPARAM(MAKELONG(WORD(pos), WORD(hwnd))));
    } else {
        WndSend(hwnd, message, code, LPARAM(MAKELONG(WORD(pos), 0)));
    }
}

// The inverse of LayoutOf. With the bar of 116, range 0 to 100 and the thumb grabbed 5 pixels from
// its start, a cursor at offset 55 gives 55 - 5 - 16 = 34 of 68 pixels of travel, so position 50.
int16_t PosFromPoint(const RECT& r, bool vert, const Bar& b, int grab, POINT p) noexcept
{
    const Layout l = LayoutOf(r, vert, b, b.pos);
    const int travel = l.length - 2 * l.arrow - l.thumbSize;
    // A thumb that fills the shaft cannot move, and the division below needs a travel above zero.
    if (travel <= 0) return b.min;
    const int at = (vert ? p.y - r.top : p.x - r.left) - grab - l.arrow;
    const int64_t pos = b.min + int64_t(std::clamp(at, 0, travel)) * (int64_t(b.max) - b.min) / travel;
    return int16_t(std::clamp<int64_t>(pos, b.min, b.max));
}

bool IsMouseMessage(UINT m) noexcept { return m >= WM_MOUSEFIRST && m <= WM_MOUSELAST; }

// The click-and-hold loop: repeats line and page codes until the button
// comes up, or drags the thumb with THUMBTRACK and ends with THUMBPOSITION.
void Track(HWND hwnd, int16_t bar, bool vert, const RECT& screen, POINT start) noexcept
{
    Bar* b = BarOf(hwnd, bar);
    if (!b) return;
    // Decided once from the starting point; a hold keeps to this part even if the cursor wanders
    // over another one.
    const Part part = PartAt(screen, vert, *b, start);
    if (part == PART_NONE) return;
    // The earlier capture is remembered and given back at the end. Losing the capture in between
    // ends either loop.
    const HWND oldCapture = SetCapture(hwnd);
    if (part == PART_THUMB) {
        const Layout l = LayoutOf(screen, vert, *b, b->pos);
        // Where inside the thumb the button went down. Taking it off each later point keeps the
        // thumb from jumping to the cursor at the first move.
        const int grab = (vert ? start.y - screen.top : start.x - screen.left) - l.thumbStart;
        b->tracking = true;
        b->trackPos = b->pos;
        MSG msg;
        while (InputTrackMessage(&msg)) {
            if (msg.message == WM_MOUSEMOVE || msg.message == WM_LBUTTONUP) {
                // Messages sent or dispatched on the previous round may have destroyed the window
                // and its record, so the old pointer is not used again.
                b = BarOf(hwnd, bar);
                if (!b) break;
                const int16_t pos = PosFromPoint(screen, vert, *b, grab, msg.pt);
                // The button-up message passes through here too, so its point still counts. Moves
                // that give the same position send nothing.
                if (pos != b->trackPos) {
                    b->trackPos = pos;
                    Redraw(hwnd, bar);
                    Notify(hwnd, bar, vert, SB_THUMBTRACK, pos);
                }
                if (msg.message == WM_LBUTTONUP) break;
            } else if (!IsMouseMessage(msg.message) && msg.message != WM_KEYDOWN && msg.message != WM_KEYUP) {
                // Painting, timers and other messages go on during the drag; mouse and key
                // messages are swallowed so that they do not start anything else.
                DispatchMessage(&msg);
            }
            if (GetCapture() != hwnd) break;
        }
        // Reached after a lost capture as well, so a drag ends with THUMBPOSITION whenever the bar
        // still exists.
        b = BarOf(hwnd, bar);
        if (b) {
            const int16_t finalPos = b->trackPos;
            // Cleared before the message, so that a SetScrollPos in the handler draws the thumb at
            // pos. If the handler leaves pos alone, the Redraw below puts the thumb back where it
            // was.
            b->tracking = false;
            Notify(hwnd, bar, vert, SB_THUMBPOSITION, finalPos);
        }
    } else {
        Notify(hwnd, bar, vert, WPARAM(part), b->pos);
        SetTimer(hwnd, SCROLL_TIMER_ID, SCROLL_FIRST_DELAY_MS, nullptr);
        MSG msg;
        while (InputTrackMessage(&msg)) {
            if (msg.message == WM_LBUTTONUP) break;
            if (msg.message == WM_TIMER && msg.hwnd == hwnd && msg.wParam == SCROLL_TIMER_ID) {
                b = BarOf(hwnd, bar);
                if (!b) break;
                // Page clicks stop once the thumb reaches the cursor.
                if (PartAt(screen, vert, *b, HardwareInputCursor()) == part)
                    Notify(hwnd, bar, vert, WPARAM(part), b->pos);
                // Setting the same id again replaces the first long delay with the short one. The
                // timer keeps running while the cursor is off the part, so scrolling resumes when
                // it returns.
                SetTimer(hwnd, SCROLL_TIMER_ID, SCROLL_REPEAT_MS, nullptr);
            } else if (!IsMouseMessage(msg.message) && msg.message != WM_KEYDOWN && msg.message != WM_KEYUP) {
                DispatchMessage(&msg);
            }
            if (GetCapture() != hwnd || !WndFind(hwnd)) break;
        }
        KillTimer(hwnd, SCROLL_TIMER_ID);
    }
    // Both branches end here. The redraw drops the dragged thumb position, and SB_ENDSCROLL tells
    // the receiver that no more codes follow.
    if (WndFind(hwnd)) {
        Redraw(hwnd, bar);
        if (const Bar* e = BarOf(hwnd, bar)) Notify(hwnd, bar, vert, SB_ENDSCROLL, e->pos);
    }
    // If something else took the capture meanwhile it is left alone; the old owner gets it back
    // only if it still exists.
    if (GetCapture() == hwnd) {
        ReleaseCapture();
        if (oldCapture && WndFind(oldCapture)) SetCapture(oldCapture);
    }
}

// Shows or hides a window bar by its style; the frame changes, the client
// area follows and WM_SIZE goes out.
void SetWindowBarShown(HWND hwnd, int16_t bar, bool show) noexcept
{
    WindowRecord* w = WndFind(hwnd);
    if (!w) return;
    DWORD style = w->style;
    // Anything but SB_HORZ and SB_VERT means both bars here, so callers have to sort out SB_CTL
    // first.
    const DWORD bits = bar == SB_HORZ ? WS_HSCROLL : bar == SB_VERT ? WS_VSCROLL : (WS_HSCROLL | WS_VSCROLL);
    style = show ? (style | bits) : (style & ~bits);
    // Without a change of style there is no frame change, so repeated calls cause no repaint and
    // no WM_SIZE.
    if (style == w->style) return;
    // The style has to be in place before SetWindowPos, since SWP_FRAMECHANGED has the frame
    // worked out from it.
    w->style = style;
    SetWindowPos(hwnd, HWND{}, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    // PaintFrameIfNeeded skips a frame already noted as painted, so the mark has to come first.
    PaintMarkFrame(hwnd);
    PaintFrameIfNeeded(hwnd);
}

// Either arrow pair works whatever the control's direction. The key only sends a code with the
// present position; moving the thumb is up to the parent.
LRESULT OnControlKey(HWND hwnd, WPARAM vk) noexcept
{
    WPARAM code;
    switch (vk) {
    case VK_UP:
    case VK_LEFT: code = SB_LINEUP; break;
    case VK_DOWN:
    case VK_RIGHT: code = SB_LINEDOWN; break;
    case VK_PRIOR: code = SB_PAGEUP; break;
    case VK_NEXT: code = SB_PAGEDOWN; break;
    case VK_HOME: code = SB_TOP; break;
    case VK_END: code = SB_BOTTOM; break;
    default: return 0;
    }
    if (const Bar* b = BarOf(hwnd, SB_CTL)) Notify(hwnd, SB_CTL, ControlVertical(hwnd), code, b->pos);
    return 0;
}

LRESULT ScrollBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
    case WM_CREATE: RecordOf(hwnd); return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        const HDC hdc = BeginPaint(hwnd, &ps);
        if (hdc) {
            RECT r;
            GetClientRect(hwnd, &r);
            const WindowRecord* w = WndFind(hwnd);
            if (w && (w->style & SBS_SIZEBOX))
                NcFill(hdc, r, COLOR_BTNFACE);
            else if (const Bar* b = BarOf(hwnd, SB_CTL))
                DrawBar(hdc, r, ControlVertical(hwnd), *b, IsWindowEnabled(hwnd));
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    // DrawBar and the size box fill the whole client area, so erasing first would only flicker.
    // The non-zero result tells BeginPaint that the background is done.
    case WM_ERASEBKGND: return 1;
    // The class has CS_DBLCLKS, so the second of two quick clicks arrives as a double click and
    // has to scroll like the first.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        RECT r;
        GetClientRect(hwnd, &r);
        POINT o{0, 0};
        ClientToScreen(hwnd, &o);
        OffsetRect(&r, o.x, o.y);
        // The casts keep the sign of coordinates left of or above the client area. Rectangle and
        // point both go to screen coordinates, which Track compares with the cursor.
        POINT p{int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam))};
        ClientToScreen(hwnd, &p);
        Track(hwnd, SB_CTL, ControlVertical(hwnd), r, p);
        return 0;
    }
    case WM_KEYDOWN: return OnControlKey(hwnd, wParam);
    // The same keys that OnControlKey turns into codes end the scroll when they come up;
    // auto-repeat thus gives many codes and one SB_ENDSCROLL.
    case WM_KEYUP:
        if (wParam == VK_UP || wParam == VK_DOWN || wParam == VK_LEFT || wParam == VK_RIGHT || wParam == VK_PRIOR ||
            wParam == VK_NEXT || wParam == VK_HOME || wParam == VK_END)
            if (const Bar* b = BarOf(hwnd, SB_CTL)) Notify(hwnd, SB_CTL, ControlVertical(hwnd), SB_ENDSCROLL, b->pos);
        return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS_CODE;
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, FALSE); return 0;
    default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

void ScrollOnReset() noexcept { Records().clear(); }
const DesktopResetHookRegistration resetHook(ScrollOnReset, HOOK_ORDER_WINDOWS + 5);

}  // namespace

// ---------------------------------------------------------------------------
// The API

int16_t SetScrollPos(HWND hwnd, int16_t bar, int16_t pos, BOOL redraw) noexcept
{
    Bar* b = BarOf(hwnd, bar);
    if (!b) return 0;
    const int16_t old = b->pos;
    // Out-of-range values are clamped, not refused: 120 in a range of 0 to 100 is stored as 100.
    // The result is the position before the call.
    b->pos = std::clamp(pos, b->min, std::max(b->min, b->max));
    if (redraw && b->pos != old) Redraw(hwnd, bar);
    return old;
}

int16_t GetScrollPos(HWND hwnd, int16_t bar) noexcept
{
    const Bar* b = BarOf(hwnd, bar);
    return b ? b->pos : 0;
}

void SetScrollRange(HWND hwnd, int16_t bar, int16_t minPos, int16_t maxPos, BOOL redraw) noexcept
{
    // The refusal below leaves the old range in place: -20000 to 20000 spans 40000, more than
    // 32767, and changes nothing.
    Bar* b = BarOf(hwnd, bar);
    // A range wider than a signed 16-bit span cannot be held.
    if (!b || minPos > maxPos || int32_t(maxPos) - minPos > 0x7FFF) return;
    b->min = minPos;
    b->max = maxPos;
    // A position outside the new range moves to its nearer end, and no scroll message reports it.
    b->pos = std::clamp(b->pos, minPos, maxPos);
    // A control stays on the screen with an empty range, showing grey arrows; only window bars
    // come and go with their range.
    if (bar == SB_CTL) {
        if (redraw) Redraw(hwnd, bar);
        return;
    }
    const WindowRecord* w = WndFind(hwnd);
    const bool shown = w && (w->style & (bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL));
    // A window bar with nothing to scroll goes away and the client area grows.
    if (minPos == maxPos) {
        if (shown) SetWindowBarShown(hwnd, bar, false);
    } else if (!shown) {
        // This happens even when redraw is false, because the bar takes room from the client area
        // and the frame has to change.
        SetWindowBarShown(hwnd, bar, true);
    } else if (redraw) {
        Redraw(hwnd, bar);
    }
}

void GetScrollRange(HWND hwnd, int16_t bar, int16_t* minPos, int16_t* maxPos) noexcept
{
    const Bar* b = BarOf(hwnd, bar);
    if (minPos) *minPos = b ? b->min : 0;
    if (maxPos) *maxPos = b ? b->max : 0;
}

void ShowScrollBar(HWND hwnd, int16_t bar, BOOL show) noexcept
{
    if (bar == SB_CTL) {
        // A control is a window of its own, so it is shown or hidden as one. Its range and
        // position stay as they are, as do those of a window bar.
        if (IsControl(hwnd)) ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE);
        return;
    }
    if (bar == SB_HORZ || bar == SB_VERT || bar == SB_BOTH) SetWindowBarShown(hwnd, bar, show != FALSE);
}

BOOL EnableScrollBar(HWND hwnd, int16_t bar, UINT arrows) noexcept
{
    if (bar == SB_BOTH) {
        // Both calls run before the results are combined, so a change to the first bar does not
        // keep the second from being set.
        const BOOL h = EnableScrollBar(hwnd, SB_HORZ, arrows);
        const BOOL v = EnableScrollBar(hwnd, SB_VERT, arrows);
        return h || v;
    }
    Bar* b = BarOf(hwnd, bar);
    // FALSE also means that the arrows were already in the wanted state, not just that the bar or
    // the flags were invalid.
    if (!b || arrows > ESB_DISABLE_BOTH || b->disabled == arrows) return FALSE;
    b->disabled = arrows;
    Redraw(hwnd, bar);
    return TRUE;
}

void UserRegisterScrollBarClass() noexcept
{
    WNDCLASS probe{};
    // Makes a second call harmless: the class is registered only if it cannot be found yet.
    if (GetClassInfo(HINSTANCE{}, SCROLLBAR_CLASS, &probe)) return;
    WNDCLASS wc{};
    // The thumb's place depends on the bar's length, so any change of size needs a full repaint
    // and not just the strip gained.
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ScrollBarProc;
    wc.hCursor = LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_ARROW));
    wc.lpszClassName = SCROLLBAR_CLASS;
    UserRegisterSystemClass(&wc);
}

// ---------------------------------------------------------------------------
// For the frame

void ScrollDrawWindowBars(HWND hwnd, HDC windowDc) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!w) return;
    const bool enabled = !(w->style & WS_DISABLED);
    for (int16_t bar : {SB_HORZ, SB_VERT}) {
        const RECT r = NcScrollBarRect(w, bar);
        // A bar the window does not have gives an empty rectangle and is passed over.
        if (r.left < r.right && r.top < r.bottom)
            if (const Bar* b = BarOf(hwnd, bar)) DrawBar(windowDc, r, bar == SB_VERT, *b, enabled);
    }
    // The corner between two bars.
    if ((w->style & WS_HSCROLL) && (w->style & WS_VSCROLL)) {
        // The corner takes its width from the vertical bar and its height from the horizontal one,
        // as neither bar covers it.
        const RECT h = NcScrollBarRect(w, SB_HORZ), v = NcScrollBarRect(w, SB_VERT);
        const RECT corner{v.left, h.top, v.right, h.bottom};
        NcFill(windowDc, corner, COLOR_BTNFACE);
    }
}

void ScrollTrackWindowBar(HWND hwnd, int16_t bar, POINT screen) noexcept
{
    const RECT r = ScreenBarRect(hwnd, bar);
    if (r.left >= r.right) return;
    Track(hwnd, bar, bar == SB_VERT, r, screen);
}

// Handles are the keys, so without this a later window with the same handle would start with the
// old one's ranges and positions.
void ScrollForget(HWND hwnd) noexcept { Records().erase(WORD(hwnd)); }
