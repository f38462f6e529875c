// The non-client area in the Windows 3.1 look: frames, borders, the caption
// with its system-menu box and minimise and maximise/restore buttons, the
// menu bar's strip and the window scroll bars; WM_NCACTIVATE, and moving,
// sizing and the caption buttons by mouse and keyboard.
#include <algorithm>
#include <unordered_map>

#include "kernel/task.h"
#include "kernel/task_hooks.h"
#include "user/look_internal.h"

namespace {

// Keeps window-frame geometry, painting and mouse tracking in step by deriving them from the same
// rectangles. Inner shrinks the window box by the frame size, NcCaptionRect and CaptionLayout cut
// the caption out of that, and both PaintWith and TrackButton use the result. Presses and
// double-clicks on the frame become WM_SYSCOMMAND messages, while NcTrackMoveSize runs its own
// message loop and commits the new rectangle with SetWindowPos at the end. The shared state is a
// map from window handle to active or inactive look, written by NcActivate, read by LooksActive,
// and emptied by NcForget for one window or by a desktop reset for all.
std::unordered_map<WORD, bool>& ActiveLooks() noexcept
{
    static std::unordered_map<WORD, bool> m;
    return m;
}

// WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME together, so the whole mask is compared; a
// plain bit test would take a merely bordered window for one with a caption.
bool HasCaption(DWORD style) noexcept { return (style & WS_CAPTION) == WS_CAPTION; }

// For a child window idOrMenu is a control id rather than a menu, so WS_CHILD must be ruled out
// before the value is tested.
bool HasMenuBar(const WindowRecord* w) noexcept { return !(w->style & WS_CHILD) && w->idOrMenu != 0; }

// A state recorded by NcActivate wins over the real activation, so a caption can look active while
// another window is the active one. Without a record the answer follows GetActiveWindow.
bool LooksActive(const WindowRecord* w) noexcept
{
    auto& m = ActiveLooks();
    const auto it = m.find(WORD(w->self));
    if (it != m.end()) return it->second;
    return w->self == GetActiveWindow();
}

// The window's size with its origin at 0,0, which are the coordinates a window DC draws in.
RECT WindowBox(const WindowRecord* w) noexcept
{
    return RECT{0, 0, int16_t(w->window.right - w->window.left), int16_t(w->window.bottom - w->window.top)};
}

// What is left inside the frame, in window coordinates. A 200 by 100 window with a frame of 4
// gives 4,4 to 196,96.
RECT Inner(const WindowRecord* w) noexcept
{
    RECT r = WindowBox(w);
    const POINT f = WndFrameSize(w->style, w->exStyle);
    InflateRect(&r, int16_t(-f.x), int16_t(-f.y));
    return r;
}

// The client rectangle in window coordinates.
RECT ClientInWindow(const WindowRecord* w) noexcept
{
    return RECT{int16_t(w->client.left - w->window.left), int16_t(w->client.top - w->window.top),
                int16_t(w->client.right - w->window.left), int16_t(w->client.bottom - w->window.top)};
}

// Both end points are drawn and may come in either order; the +1 makes up for the exclusive right
// and bottom of a RECT. It fills the bounding box of the points, so it gives a line for horizontal
// or vertical runs alone.
void Line(HDC hdc, int x0, int y0, int x1, int y1, int16_t color) noexcept
{
    const RECT r{int16_t(std::min(x0, x1)), int16_t(std::min(y0, y1)), int16_t(std::max(x0, x1) + 1),
                 int16_t(std::max(y0, y1) + 1)};
    NcFill(hdc, r, color);
}

void FrameBox(HDC hdc, const RECT& r, int16_t color) noexcept
{
    Line(hdc, r.left, r.top, r.right - 1, r.top, color);
    Line(hdc, r.left, r.bottom - 1, r.right - 1, r.bottom - 1, color);
    Line(hdc, r.left, r.top, r.left, r.bottom - 1, color);
    Line(hdc, r.right - 1, r.top, r.right - 1, r.bottom - 1, color);
}

void DrawFrame(HDC hdc, const WindowRecord* w, bool active) noexcept
{
    const RECT box = WindowBox(w);
    const POINT f = WndFrameSize(w->style, w->exStyle);
    // A window without a frame has nothing to draw here.
    if (f.x <= 0 && f.y <= 0) return;
    FrameBox(hdc, box, COLOR_WINDOWFRAME);
    // A frame one pixel wide is complete with the outer line; the band and inner line need more
    // room.
    if (f.x <= 1 && f.y <= 1) return;
    RECT fill = box;
    InflateRect(&fill, -1, -1);
    int16_t color;
    if (w->style & WS_THICKFRAME)
        color = active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER;
    else
        color = active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION;
    // The band between the outer and the inner line, drawn as four strips.
    const RECT inner = Inner(w);
    // The strips stop one pixel short of the interior to leave room for the inner line. With a
    // frame of 4 the outer line is row 0, the band rows 1 and 2, the inner line row 3, and the
    // interior starts at row 4.
    NcFill(hdc, RECT{fill.left, fill.top, fill.right, int16_t(inner.top - 1)}, color);
    NcFill(hdc, RECT{fill.left, int16_t(inner.bottom + 1), fill.right, fill.bottom}, color);
    NcFill(hdc, RECT{fill.left, fill.top, int16_t(inner.left - 1), fill.bottom}, color);
    NcFill(hdc, RECT{int16_t(inner.right + 1), fill.top, fill.right, fill.bottom}, color);
    RECT innerLine = inner;
    InflateRect(&innerLine, 1, 1);
    FrameBox(hdc, innerLine, COLOR_WINDOWFRAME);
    if (w->style & WS_THICKFRAME) {
        // Marks across the frame where the corners' sizing zones end.
        const int gx = GetSystemMetrics(SM_CXSIZE) + f.x, gy = GetSystemMetrics(SM_CYSIZE) + f.y;
        const int right = box.right - 1, bottom = box.bottom - 1;
        // The marks are placed at equal distances from opposite edges; right and bottom are
        // already the last pixel inside the box, so no further -1 is needed.
        for (int x : {box.left + gx, right - gx}) {
            Line(hdc, x, box.top, x, inner.top - 1, COLOR_WINDOWFRAME);
            Line(hdc, x, inner.bottom, x, bottom, COLOR_WINDOWFRAME);
        }
        for (int y : {box.top + gy, bottom - gy}) {
            Line(hdc, box.left, y, inner.left - 1, y, COLOR_WINDOWFRAME);
            Line(hdc, inner.right, y, right, y, COLOR_WINDOWFRAME);
        }
    }
}

// A small black triangle, pointing up or down, centred in box.
void Triangle(HDC hdc, const RECT& box, bool up, int size) noexcept
{
    // cy is the top row of the triangle, not its middle. Row i is 2i+1 pixels wide, so a size of 4
    // gives widths 1, 3, 5 and 7; pointing down, the same rows are laid from the bottom up.
    const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2 - size / 2;
    for (int i = 0; i < size; ++i) {
        const int row = up ? cy + i : cy + size - 1 - i;
        Line(hdc, cx - i, row, cx + i, row, COLOR_BTNTEXT);
    }
}

void DrawSysBox(HDC hdc, const RECT& box) noexcept
{
    NcFill(hdc, box, COLOR_BTNFACE);
    // The bar of the system-menu box: white with a black edge and a grey shadow.
    const int w = box.right - box.left, h = box.bottom - box.top;
    const RECT bar{int16_t(box.left + w / 2 - 6), int16_t(box.top + h / 2 - 2), int16_t(box.left + w / 2 + 6),
                   int16_t(box.top + h / 2 + 1)};
    // The order matters: the shadow goes down first, one pixel right and below, then the black bar
    // covers most of it, and the highlight inset by one pixel turns the bar's inside white. The 12
    // by 3 bar keeps a 10 by 1 white core.
    NcFill(hdc, RECT{int16_t(bar.left + 1), int16_t(bar.top + 1), int16_t(bar.right + 1), int16_t(bar.bottom + 1)},
           COLOR_BTNSHADOW);
    NcFill(hdc, bar, COLOR_WINDOWFRAME);
    NcFill(hdc, RECT{int16_t(bar.left + 1), int16_t(bar.top + 1), int16_t(bar.right - 1), int16_t(bar.bottom - 1)},
           COLOR_BTNHIGHLIGHT);
}

enum class Button { Min, Max, Restore };

// When pushed, the symbol moves one pixel right and down along with the sunken edge from
// NcDrawRaised. Restore splits the face at its middle row and puts a smaller triangle in each
// half.
void DrawButton(HDC hdc, const RECT& box, Button kind, bool pushed) noexcept
{
    NcDrawRaised(hdc, box, pushed);
    RECT face = box;
    if (pushed) OffsetRect(&face, 1, 1);
    switch (kind) {
    case Button::Min: Triangle(hdc, face, false, 4); break;
    case Button::Max: Triangle(hdc, face, true, 4); break;
    case Button::Restore: {
        const int16_t mid = int16_t((face.top + face.bottom) / 2);
        Triangle(hdc, RECT{face.left, int16_t(face.top), face.right, mid}, true, 3);
        Triangle(hdc, RECT{face.left, mid, face.right, face.bottom}, false, 3);
        break;
    }
    }
}

// A part the window doesn't have stays an empty rectangle, which is how DrawCaption knows to leave
// it out.
struct CaptionParts {
    RECT caption{}, text{}, sysBox{}, minBox{}, maxBox{};
};

// Works inwards from both ends of the caption, leaving one uncovered pixel beside each box as a
// separator. With a caption from 4 to 196 and a size of 18, the system box is 4 to 21 and the text
// starts at 22; the maximise box is 179 to 196 and the minimise box 161 to 178. The maximise box
// is placed first, so it takes the right end; without it the minimise box does.
CaptionParts CaptionLayout(const WindowRecord* w) noexcept
{
    CaptionParts p;
    p.caption = NcCaptionRect(w);
    if (p.caption.left >= p.caption.right) return p;
    const int16_t size = GetSystemMetrics(SM_CXSIZE);
    // The caption's last row is held back from all the parts, so the line below the caption stays
    // visible.
    const int16_t top = p.caption.top, bottom = int16_t(p.caption.bottom - 1);
    int16_t left = p.caption.left, right = p.caption.right;
    if (w->style & WS_SYSMENU) {
        p.sysBox = RECT{left, top, int16_t(left + size - 1), bottom};
        left = int16_t(left + size);
    }
    if (w->style & WS_MAXIMIZEBOX) {
        p.maxBox = RECT{int16_t(right - size + 1), top, right, bottom};
        right = int16_t(right - size);
    }
    if (w->style & WS_MINIMIZEBOX) {
        p.minBox = RECT{int16_t(right - size + 1), top, right, bottom};
        right = int16_t(right - size);
    }
    p.text = RECT{left, top, right, bottom};
    return p;
}

// pushed is the hit code of the button to draw pressed, or 0 for none.
void DrawCaption(HDC hdc, const WindowRecord* w, bool active, int pushed) noexcept
{
    const CaptionParts p = CaptionLayout(w);
    if (p.caption.left >= p.caption.right) return;
    NcFill(hdc, p.caption, COLOR_WINDOWFRAME);   // the separators and the line below
    NcFill(hdc, p.text, active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    if (!IsRectEmpty(&p.sysBox)) DrawSysBox(hdc, p.sysBox);
    if (!IsRectEmpty(&p.minBox)) DrawButton(hdc, p.minBox, Button::Min, pushed == HTMINBUTTON);
    if (!IsRectEmpty(&p.maxBox))
        DrawButton(hdc, p.maxBox, (w->style & WS_MAXIMIZE) ? Button::Restore : Button::Max, pushed == HTMAXBUTTON);
    if (!w->text.empty()) {
        RECT text = p.text;
        InflateRect(&text, -2, 0);
        SetBkMode(hdc, TRANSPARENT);
        SetTextColor(hdc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
        const HGDIOBJ oldFont = SelectObject(hdc, GetStockObject(SYSTEM_FONT));
        // The text is clipped to its own rectangle because a centred title wider than the space
        // would otherwise run over the boxes on both sides.
        const HRGN clip = CreateRectRgnIndirect(&text);
        SelectClipRgn(hdc, clip);
        DrawText(hdc, w->text.c_str(), int16_t(w->text.size()), &text,
                 DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        // A null region lifts the clipping again; PaintWith goes on to draw the menu strip and
        // scroll bars with the same DC.
        SelectClipRgn(hdc, HRGN{});
        DeleteObject(clip);
        SelectObject(hdc, oldFont);
    }
}

void DrawMenuStrip(HDC hdc, const WindowRecord* w) noexcept
{
    if (!HasMenuBar(w)) return;
    const RECT cap = NcCaptionRect(w);
    const RECT inner = Inner(w);
    // The strip starts under the caption if there is one, otherwise directly inside the frame.
    const int16_t top = cap.bottom > cap.top ? cap.bottom : inner.top;
    const int16_t height = GetSystemMetrics(SM_CYMENU);
    // The bar is one pixel lower in height than SM_CYMENU; the row left over, at bar.bottom, takes
    // the separating line.
    const RECT bar{inner.left, top, inner.right, int16_t(top + height - 1)};
    NcFill(hdc, bar, COLOR_MENU);
    Line(hdc, inner.left, bar.bottom, inner.right - 1, bar.bottom, COLOR_WINDOWFRAME);
    MenuBarDraw(w->self, hdc, bar);
}

// Repaints the whole non-client area; pushed is passed through to DrawCaption. Unknown, hidden and
// desktop windows are skipped, and a minimised window gets its icon title instead of a frame.
void PaintWith(HWND hwnd, int pushed) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!w || hwnd == WndDesktopHandle() || !IsWindowVisible(hwnd)) return;
    if (w->style & WS_MINIMIZE) {
        // The icon is the client area's; its title lies on the desktop below.
        UserPaintIconTitle(hwnd);
        return;
    }
    const HDC hdc = GetWindowDC(hwnd);
    if (!hdc) return;
    const bool active = LooksActive(w);
    DrawFrame(hdc, w, active);
    DrawCaption(hdc, w, active, pushed);
    DrawMenuStrip(hdc, w);
    ScrollDrawWindowBars(hwnd, hdc);
    ReleaseDC(hwnd, hdc);
}

// Holds a caption button down while the mouse button is: true when it was
// released over the button.
bool TrackButton(HWND hwnd, int16_t hit) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!w) return false;
    const CaptionParts p = CaptionLayout(w);
    const RECT box = hit == HTMINBUTTON ? p.minBox : p.maxBox;
    RECT win;
    GetWindowRect(hwnd, &win);
    RECT screen = box;
    // The layout is in window coordinates but msg.pt is in screen coordinates, so the box is
    // shifted once before the loop.
    OffsetRect(&screen, win.left, win.top);
    PaintWith(hwnd, hit);
    // With the capture held, moves and the button release still arrive when the mouse is outside
    // the window.
    const HWND oldCapture = SetCapture(hwnd);
    bool inside = true;
    MSG msg;
    while (InputTrackMessage(&msg)) {
        if (msg.message == WM_MOUSEMOVE || msg.message == WM_LBUTTONUP) {
            const bool now = PtInRect(&screen, msg.pt) != FALSE;
            // Repainting happens when the mouse crosses the button's edge, not on each move, which
            // avoids flicker.
            if (now != inside) {
                inside = now;
                PaintWith(hwnd, inside ? hit : 0);
            }
            if (msg.message == WM_LBUTTONUP) break;
        } else if (msg.message < WM_MOUSEFIRST || msg.message > WM_MOUSELAST) {
            // Other messages are still dispatched so that the program keeps running during the
            // hold; key presses and releases are dropped.
            if (msg.message != WM_KEYDOWN && msg.message != WM_KEYUP) DispatchMessage(&msg);
        }
        // A dispatched message may have moved the capture or destroyed the window, and either ends
        // the tracking.
        if (GetCapture() != hwnd || !WndFind(hwnd)) break;
    }
    // The capture is given back just when it is still held here, so a window that took it
    // meanwhile keeps it. The former owner gets it back if it still exists.
    if (GetCapture() == hwnd) {
        ReleaseCapture();
        if (oldCapture && WndFind(oldCapture)) SetCapture(oldCapture);
    }
    if (WndFind(hwnd)) PaintWith(hwnd, 0);
    return inside && WndFind(hwnd);
}

// The drag frame of moving and sizing: inverted, so drawing it twice takes it away.
void XorFrame(const RECT& screen, int thickness) noexcept
{
    const HDC hdc = GetDC(HWND{});
    if (!hdc) return;
    const int16_t w = int16_t(screen.right - screen.left), h = int16_t(screen.bottom - screen.top);
    // The thickness is capped at half the shorter side, so opposite strips can't overlap and
    // invert the same pixels twice. A 10 by 6 rectangle with thickness 4 is drawn with 3.
    const int16_t t = int16_t(std::min<int>(thickness, std::min(w, h) / 2));
    if (t > 0) {
        PatBlt(hdc, screen.left, screen.top, w, t, DSTINVERT);
        PatBlt(hdc, screen.left, int16_t(screen.bottom - t), w, t, DSTINVERT);
        // The side strips start below the top strip and end above the bottom one, because corners
        // inverted twice would vanish.
        PatBlt(hdc, screen.left, int16_t(screen.top + t), t, int16_t(h - 2 * t), DSTINVERT);
        PatBlt(hdc, int16_t(screen.right - t), int16_t(screen.top + t), t, int16_t(h - 2 * t), DSTINVERT);
    }
    ReleaseDC(HWND{}, hdc);
}

// WMSZ-style edges: which sides a sizing moves.
struct Edges {
    bool left = false, right = false, top = false, bottom = false;
};

// Maps the low four bits of a SC_SIZE command to the sides that follow the mouse. The order is
// that of the hit codes from HTLEFT to HTBOTTOMRIGHT; 0 or an unlisted value selects no side, so
// sizing then changes nothing.
Edges EdgesOf(WPARAM sub) noexcept
{
    Edges e;
    switch (sub) {
    case 1: e.left = true; break;
    case 2: e.right = true; break;
    case 3: e.top = true; break;
    case 4: e.top = e.left = true; break;
    case 5: e.top = e.right = true; break;
    case 6: e.bottom = true; break;
    case 7: e.bottom = e.left = true; break;
    case 8: e.bottom = e.right = true; break;
    default: break;
    }
    return e;
}

// dx and dy are counted from the start of the drag, not from the last step, so a drag past a limit
// and back brings the frame back under the mouse. Moving keeps the size and ignores the limits in
// mmi.
RECT Tracked(const RECT& start, bool move, const Edges& e, int dx, int dy, const MINMAXINFO& mmi) noexcept
{
    if (move) return RECT{int16_t(start.left + dx), int16_t(start.top + dy), int16_t(start.right + dx),
                          int16_t(start.bottom + dy)};
    RECT r = start;
    const int minW = mmi.ptMinTrackSize.x, minH = mmi.ptMinTrackSize.y;
    // The maximum is raised to at least the minimum, since std::clamp requires its lower bound not
    // to exceed the upper one.
    const int maxW = std::max<int>(minW, mmi.ptMaxTrackSize.x), maxH = std::max<int>(minH, mmi.ptMaxTrackSize.y);
    // The opposite side stays fixed and the limits become positions. With left 100, right 300 and
    // widths from 100 to 400, left may lie between -100 and 200, so dx of 150 gives 200 rather
    // than 250.
    if (e.left) r.left = int16_t(std::clamp(start.left + dx, start.right - maxW, start.right - minW));
    if (e.right) r.right = int16_t(std::clamp(start.right + dx, start.left + minW, start.left + maxW));
    if (e.top) r.top = int16_t(std::clamp(start.top + dy, start.bottom - maxH, start.bottom - minH));
    if (e.bottom) r.bottom = int16_t(std::clamp(start.bottom + dy, start.top + minH, start.top + maxH));
    return r;
}

// Drops all recorded looks on a desktop reset, so that a later window with a reused handle doesn't
// inherit one.
void NcOnReset() noexcept { ActiveLooks().clear(); }
const DesktopResetHookRegistration resetHook(NcOnReset, HOOK_ORDER_WINDOWS + 5);

}  // namespace

// ---------------------------------------------------------------------------
// Shared drawing

void NcFill(HDC hdc, const RECT& r, int16_t color) noexcept
{
    // Empty or inverted rectangles are skipped, so callers may pass strips that shrink to nothing
    // in small windows.
    if (r.left < r.right && r.top < r.bottom) FillRect(hdc, &r, UserSysColorBrush(color));
}

// Sunken boxes get a shadow on the top and left alone. Raised ones get a highlight there and a
// shadow at the bottom and right, doubled when the box is more than 8 pixels in both directions.
void NcDrawRaised(HDC hdc, const RECT& r, bool pushed) noexcept
{
    if (r.left >= r.right || r.top >= r.bottom) return;
    NcFill(hdc, r, COLOR_BTNFACE);
    if (pushed) {
        Line(hdc, r.left, r.top, r.right - 1, r.top, COLOR_BTNSHADOW);
        Line(hdc, r.left, r.top, r.left, r.bottom - 1, COLOR_BTNSHADOW);
        return;
    }
    // The highlight lines stop one pixel early so that the top right and bottom left corners
    // belong to the shadow.
    Line(hdc, r.left, r.top, r.right - 2, r.top, COLOR_BTNHIGHLIGHT);
    Line(hdc, r.left, r.top, r.left, r.bottom - 2, COLOR_BTNHIGHLIGHT);
    Line(hdc, r.left, r.bottom - 1, r.right - 1, r.bottom - 1, COLOR_BTNSHADOW);
    Line(hdc, r.right - 1, r.top, r.right - 1, r.bottom - 1, COLOR_BTNSHADOW);
    if (r.right - r.left > 8 && r.bottom - r.top > 8) {
        Line(hdc, r.left + 1, r.bottom - 2, r.right - 2, r.bottom - 2, COLOR_BTNSHADOW);
        Line(hdc, r.right - 2, r.top + 1, r.right - 2, r.bottom - 2, COLOR_BTNSHADOW);
    }
}

// The caption in window coordinates, including the line below it. It is empty for a minimised
// window or one without a full caption; callers test for that by comparing the edges.
RECT NcCaptionRect(const WindowRecord* w) noexcept
{
    if (!HasCaption(w->style) || (w->style & WS_MINIMIZE)) return RECT{};
    const RECT inner = Inner(w);
    const int16_t height = int16_t(GetSystemMetrics(SM_CYCAPTION) - GetSystemMetrics(SM_CYBORDER));
    return RECT{inner.left, inner.top, inner.right, int16_t(inner.top + height)};
}

// The bar's place in window coordinates, just outside the client area; empty if the window is
// minimised or lacks that bar. With a frame, client top 20, right 180, bottom 80 and a bar width
// of 16, the vertical bar is 180,19 to 197,81.
RECT NcScrollBarRect(const WindowRecord* w, int16_t bar) noexcept
{
    if (w->style & WS_MINIMIZE) return RECT{};
    const bool hasV = w->style & WS_VSCROLL, hasH = w->style & WS_HSCROLL;
    const RECT cl = ClientInWindow(w);
    const POINT f = WndFrameSize(w->style, w->exStyle);
    // The bar's edge lines lie on the frame's inner line where there is one.
    const int16_t b = f.x > 0 ? 1 : 0;
    const int16_t cx = GetSystemMetrics(SM_CXVSCROLL), cy = GetSystemMetrics(SM_CYHSCROLL);
    // When both bars exist, each reaches one pixel past the client edge even without a frame, so
    // their edge lines meet at the corner.
    if (bar == SB_VERT && hasV)
        return RECT{cl.right, int16_t(cl.top - b), int16_t(cl.right + cx + b),
                    int16_t(hasH ? cl.bottom + 1 : cl.bottom + b)};
    if (bar == SB_HORZ && hasH)
        return RECT{int16_t(cl.left - b), cl.bottom, int16_t(hasV ? cl.right + 1 : cl.right + b),
                    int16_t(cl.bottom + cy + b)};
    return RECT{};
}

// ---------------------------------------------------------------------------
// Painting and activation

void NcPaint(HWND hwnd) noexcept { PaintWith(hwnd, 0); }

LRESULT NcActivate(HWND hwnd, BOOL active) noexcept
{
    if (!WndFind(hwnd)) return FALSE;
    // The state is stored before painting because PaintWith reads it back through LooksActive.
    ActiveLooks()[WORD(hwnd)] = active != FALSE;
    NcPaint(hwnd);
    return TRUE;
}

BOOL UserCaptionActive(HWND hwnd) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    return w && LooksActive(w) ? TRUE : FALSE;
}

// Has to run when a window goes away; otherwise its entry would decide the look of a later window
// given the same handle.
void NcForget(HWND hwnd) noexcept { ActiveLooks().erase(WORD(hwnd)); }

// ---------------------------------------------------------------------------
// The mouse on the frame

LRESULT NcLButtonDown(HWND hwnd, WPARAM hit, LPARAM screenPoint) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!w) return 0;
    const int16_t h = int16_t(hit);
    switch (h) {
    case HTCAPTION:
        // A maximised window can't be dragged. HTCAPTION in the low four bits is non-zero, which
        // NcTrackMoveSize takes as a start by mouse rather than by keyboard.
        if (!(w->style & WS_MAXIMIZE)) WndSend(hwnd, WM_SYSCOMMAND, WPARAM(SC_MOVE + WPARAM(HTCAPTION)), screenPoint);
        return 0;
    case HTLEFT:
    case HTRIGHT:
    case HTTOP:
    case HTTOPLEFT:
    case HTTOPRIGHT:
    case HTBOTTOM:
    case HTBOTTOMLEFT:
    case HTBOTTOMRIGHT:
        // The hit codes are consecutive, so HTLEFT becomes 1 and HTBOTTOMRIGHT 8, the numbers
        // EdgesOf expects.
        WndSend(hwnd, WM_SYSCOMMAND, WPARAM(SC_SIZE + (h - HTLEFT + 1)), screenPoint);
        return 0;
    case HTGROWBOX: WndSend(hwnd, WM_SYSCOMMAND, SC_SIZE + 8, screenPoint); return 0;
    case HTMINBUTTON:
        if (TrackButton(hwnd, h)) WndSend(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, screenPoint);
        return 0;
    case HTMAXBUTTON:
        // The command is chosen after the tracking ends, with IsZoomed asked then, since messages
        // dispatched meanwhile may have changed the window's state.
        if (TrackButton(hwnd, h))
            WndSend(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, screenPoint);
        return 0;
    case HTHSCROLL: WndSend(hwnd, WM_SYSCOMMAND, WPARAM(SC_HSCROLL + WPARAM(HTHSCROLL)), screenPoint); return 0;
    case HTVSCROLL: WndSend(hwnd, WM_SYSCOMMAND, WPARAM(SC_VSCROLL + WPARAM(HTVSCROLL)), screenPoint); return 0;
    default: return 0;
    }
}

LRESULT NcLButtonDblClk(HWND hwnd, WPARAM hit) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!w) return 0;
    switch (int16_t(hit)) {
    case HTCAPTION:
        // Minimised is tested first, so an icon is restored even if its window has no maximise
        // box.
        if (w->style & WS_MINIMIZE)
            WndSend(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
        else if (w->style & WS_MAXIMIZEBOX)
            WndSend(hwnd, WM_SYSCOMMAND, (w->style & WS_MAXIMIZE) ? SC_RESTORE : SC_MAXIMIZE, 0);
        return 0;
    case HTSYSMENU:
        // A class with CS_NOCLOSE suppresses closing by double-click on the system-menu box.
        if (!(w->cls && (w->cls->style & CS_NOCLOSE))) WndSend(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    default: return 0;
    }
}

// Runs a move or size to its end before returning. The window itself stays put during the loop; an
// inverted frame shows the candidate rectangle, and SetWindowPos is called once if the result is
// accepted and differs from the start.
void NcTrackMoveSize(HWND hwnd, WPARAM command, LPARAM screenPoint) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!w) return;
    const bool move = (command & 0xFFF0) == SC_MOVE;
    // The low four bits give the side to size, or any non-zero value for a move by mouse; 0 means
    // the command came from the keyboard.
    WPARAM sub = command & 0x000F;
    // A minimised window may be moved but not sized; a maximised one may be neither.
    if (move ? (w->style & WS_MAXIMIZE) != 0 : (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) != 0) return;
    if (!move && !(w->style & WS_THICKFRAME)) return;
    MINMAXINFO mmi{};
    if (!move && !WndGetMinMax(hwnd, &mmi)) return;
    // The record is looked up afresh after WndGetMinMax rather than relying on the earlier
    // pointer.
    w = WndFind(hwnd);
    if (!w) return;
    const RECT start = w->window;
    POINT origin{0, 0};
    // A child's rectangle is relative to its parent's client area, while the mouse and the drag
    // frame use screen coordinates; origin is the offset between them.
    if (w->parent != WndDesktopHandle()) ClientToScreen(w->parent, &origin);
    const bool byMouse = sub != 0;
    // The casts to int16_t keep the sign of coordinates left of or above the screen's origin.
    POINT anchor{int16_t(LOWORD(screenPoint)), int16_t(HIWORD(screenPoint))};
    if (!byMouse) {
        // From the keyboard the cursor goes to the window's middle; a sizing
        // waits for an arrow key to choose the side.
        anchor = POINT{int16_t(origin.x + (start.left + start.right) / 2),
                       int16_t(origin.y + (start.top + start.bottom) / 2)};
        if (move) SetCursorPos(anchor.x, anchor.y);
    }
    Edges edges = EdgesOf(move ? 0 : sub);
    const int thickness = move ? 1 : GetSystemMetrics(SM_CXFRAME);
    auto screenOf = [&](const RECT& r) { return RECT{int16_t(r.left + origin.x), int16_t(r.top + origin.y),
                                                     int16_t(r.right + origin.x), int16_t(r.bottom + origin.y)}; };
    RECT now = start;
    // From here on exactly one frame is on the screen, at now. Each change must invert the old
    // place before now is updated, and the line after the loop removes the last one.
    XorFrame(screenOf(now), thickness);
    const HWND oldCapture = SetCapture(hwnd);
    bool accept = false;
    MSG msg;
    while (InputTrackMessage(&msg)) {
        const bool mouse = msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST;
        if (msg.message == WM_MOUSEMOVE || msg.message == WM_LBUTTONUP) {
            // In a keyboard sizing, mouse moves have no effect until an arrow key has chosen a
            // side.
            if (move || sub) {
                const RECT next = Tracked(start, move, edges, msg.pt.x - anchor.x, msg.pt.y - anchor.y, mmi);
                if (!EqualRect(&next, &now)) {
                    XorFrame(screenOf(now), thickness);
                    now = next;
                    XorFrame(screenOf(now), thickness);
                }
            }
            if (msg.message == WM_LBUTTONUP) {
                accept = true;
                break;
            }
        } else if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
            const WPARAM vk = msg.wParam;
            // Escape leaves accept false, so the frame is removed and the window stays as it was.
            if (vk == VK_ESCAPE) break;
            if (vk == VK_RETURN) {
                accept = true;
                break;
            }
            int dx = 0, dy = 0;
            if (vk == VK_LEFT) dx = -8;
            if (vk == VK_RIGHT) dx = 8;
            if (vk == VK_UP) dy = -8;
            if (vk == VK_DOWN) dy = 8;
            if (dx || dy) {
                // The first arrow key fixes the side for the rest of the sizing: down gives 6, the
                // bottom edge. The same key press also moves that edge by its 8 pixels.
                if (!move && !sub) {
                    sub = vk == VK_LEFT ? 1 : vk == VK_RIGHT ? 2 : vk == VK_UP ? 3 : 6;
                    edges = EdgesOf(sub);
                }
                POINT c;
                GetCursorPos(&c);
                SetCursorPos(int16_t(c.x + dx), int16_t(c.y + dy));
                // The frame follows at once; the queued move finds it there.
                GetCursorPos(&c);
                const RECT next = Tracked(start, move, edges, c.x - anchor.x, c.y - anchor.y, mmi);
                if (!EqualRect(&next, &now)) {
                    XorFrame(screenOf(now), thickness);
                    now = next;
                    XorFrame(screenOf(now), thickness);
                }
            }
        } else if (!mouse && msg.message != WM_KEYUP && msg.message != WM_SYSKEYUP && msg.message != WM_CHAR) {
            // Remaining messages go to their windows so that painting and timers carry on; other
            // mouse messages, key releases and characters are swallowed.
            DispatchMessage(&msg);
        }
        // As in TrackButton, losing the capture or the window ends the loop; accept is then still
        // false, so nothing is applied.
        if (GetCapture() != hwnd || !WndFind(hwnd)) break;
    }
    XorFrame(screenOf(now), thickness);
    if (GetCapture() == hwnd) {
        ReleaseCapture();
        if (oldCapture && WndFind(oldCapture)) SetCapture(oldCapture);
    }
    if (!accept || !WndFind(hwnd) || EqualRect(&now, &start)) return;
    // now is still in the parent's coordinates, as SetWindowPos expects for a child, so origin
    // isn't added. SWP_NOZORDER makes the null insert-after handle irrelevant.
    SetWindowPos(hwnd, HWND{}, now.left, now.top, int16_t(now.right - now.left), int16_t(now.bottom - now.top),
                 SWP_NOZORDER | SWP_NOACTIVATE | (move ? SWP_NOSIZE : 0));
}
