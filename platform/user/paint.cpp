// Painting: BeginPaint/EndPaint with WM_ERASEBKGND and the class background,
// the frame's WM_NCPAINT, UpdateWindow, regions, ScrollWindow and ScrollDC,
// WM_SETREDRAW, LockWindowUpdate, the desktop's background, and what a
// window uncovers or needs repainted when it moves, sizes, shows or hides.
#include <algorithm>
#include <unordered_map>

#include "kernel/task_hooks.h"
#include "user/look_internal.h"

namespace {

struct PaintRecord {
    bool framePainted = false;      // WM_NCPAINT went out since the frame last changed
    bool redrawOff = false;         // WM_SETREDRAW FALSE took WS_VISIBLE away
    // Saved at WM_WINDOWPOSCHANGING for WM_WINDOWPOSCHANGED.
    bool saved = false;
    bool wasVisible = false;
    RECT oldScreen{};
    RECT oldClientScreen{};
    std::vector<RECT> oldUpdate;
    bool oldErase = false;
    RECT oldTitle{};                // the icon title it had on the desktop
    RECT leavingTitle{};            // the title of an icon about to open
    std::vector<RECT> oldCovered;   // its parts under siblings above it, on the screen
};

struct PaintState {
    std::unordered_map<WORD, PaintRecord> records;
    HWND locked{};
    std::vector<RECT> lockedRects;   // painted, unseen, while the window was locked
    bool desktopPainted = false;     // the desktop's background is on the screen
};


PaintState& State() noexcept
{
    static PaintState s;
    return s;
}

PaintRecord& Record(HWND hwnd) noexcept { return State().records[WORD(hwnd)]; }

// The desktop's background goes on the screen before the first window paints.
void PaintDesktopOnce() noexcept
{
    if (State().desktopPainted) return;
    State().desktopPainted = true;
    UserPaintDesktop(nullptr);
}

bool Intersect(const RECT& a, const RECT& b, RECT& out) noexcept
{
    out = RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
    return out.left < out.right && out.top < out.bottom;
}

bool Empty(const RECT& r) noexcept { return r.left >= r.right || r.top >= r.bottom; }

RECT Offset(RECT r, int dx, int dy) noexcept
{
    return RECT{int16_t(r.left + dx), int16_t(r.top + dy), int16_t(r.right + dx), int16_t(r.bottom + dy)};
}

// The parts of r outside cut: at most four rectangles.
void Subtract(const RECT& r, const RECT& cut, std::vector<RECT>& out) noexcept
{
    RECT i;
    if (!Intersect(r, cut, i)) {
        if (!Empty(r)) out.push_back(r);
        return;
    }
    if (r.top < i.top) out.push_back(RECT{r.left, r.top, r.right, i.top});
    if (i.bottom < r.bottom) out.push_back(RECT{r.left, i.bottom, r.right, r.bottom});
    if (r.left < i.left) out.push_back(RECT{r.left, i.top, i.left, i.bottom});
    if (i.right < r.right) out.push_back(RECT{i.right, i.top, r.right, i.bottom});
}

bool ReallyVisible(const WindowRecord* w) noexcept
{
    for (int depth = 0; w && depth < 256; ++depth) {
        if (!(w->style & WS_VISIBLE)) return false;
        if (w->self == WndDesktopHandle() || w->parent == WndDesktopHandle()) return true;
        w = WndFind(w->parent);
    }
    return false;
}

RECT ScreenWindow(const WindowRecord* w) noexcept
{
    RECT r;
    GetWindowRect(w->self, &r);
    return r;
}

RECT ScreenClient(const WindowRecord* w) noexcept
{
    POINT o{0, 0};
    ClientToScreen(w->self, &o);
    return RECT{o.x, o.y, int16_t(o.x + (w->client.right - w->client.left)),
                int16_t(o.y + (w->client.bottom - w->client.top))};
}

// The update region as a GDI region, with its bounds.
HRGN UpdateAsRegion(const WindowRecord* w, RECT* bounds) noexcept
{
    // One rectangle is its own region.
    if (w->update.size() == 1) {
        if (bounds) *bounds = w->update.front();
        return CreateRectRgnIndirect(&w->update.front());
    }
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    RECT b{0, 0, 0, 0};
    for (const RECT& u : w->update) {
        if (HRGN piece = CreateRectRgnIndirect(&u)) {
            CombineRgn(rgn, rgn, piece, RGN_OR);
            DeleteObject(piece);
        }
        b = Empty(b) ? u
                     : RECT{std::min(b.left, u.left), std::min(b.top, u.top), std::max(b.right, u.right),
                            std::max(b.bottom, u.bottom)};
    }
    if (bounds) *bounds = b;
    return rgn;
}

// Repaints what a screen rectangle shows of the windows in list (and their
// children), leaving out skip and its descendants.
void ExposeIn(const std::vector<HWND>& list, const RECT& screen, HWND skip, int depth) noexcept
{
    if (depth > 64) return;
    for (HWND h : list) {
        if (h == skip) continue;
        const WindowRecord* w = WndFind(h);
        if (!w || !(w->style & WS_VISIBLE)) continue;
        RECT hitWindow;
        if (!Intersect(ScreenWindow(w), screen, hitWindow)) continue;
        Record(h).framePainted = false;
        const RECT client = ScreenClient(w);
        RECT hitClient;
        if (Intersect(client, screen, hitClient)) {
            const RECT local = Offset(hitClient, -client.left, -client.top);
            InvalidateRect(h, &local, TRUE);
        } else {
            // Only the frame shows again: no WM_PAINT would bring it back.
            PaintFrameIfNeeded(h);
        }
        const std::vector<HWND> children = w->children;
        ExposeIn(children, screen, skip, depth + 1);
    }
}

void Expose(const WindowRecord* w, const RECT& screen) noexcept
{
    const WindowRecord* parent = WndFind(w->parent);
    if (!parent) return;
    if (parent->self == WndDesktopHandle()) {
        UserPaintDesktop(&screen);
    } else {
        const RECT client = ScreenClient(parent);
        RECT hit;
        if (Intersect(client, screen, hit)) {
            const RECT local = Offset(hit, -client.left, -client.top);
            InvalidateRect(parent->self, &local, TRUE);
        }
    }
    const std::vector<HWND> siblings = parent->children;
    ExposeIn(siblings, screen, w->self, 0);
}

// Without CS_HREDRAW and CS_VREDRAW a window that grows repaints only the
// strips it gained (and what it had to paint before).
void KeepContents(HWND hwnd, const PaintRecord& saved) noexcept
{
    WindowRecord* w = WndFind(hwnd);
    if (!w || !saved.wasVisible) return;
    const RECT now = ScreenClient(w);
    const int oldW = saved.oldClientScreen.right - saved.oldClientScreen.left;
    const int oldH = saved.oldClientScreen.bottom - saved.oldClientScreen.top;
    const int newW = now.right - now.left, newH = now.bottom - now.top;
    if (oldW == newW && oldH == newH) return;
    const UINT style = w->cls ? w->cls->style : 0;
    if (((style & CS_HREDRAW) && oldW != newW) || ((style & CS_VREDRAW) && oldH != newH)) return;
    if (now.left != saved.oldClientScreen.left || now.top != saved.oldClientScreen.top) return;
    ValidateRect(hwnd, nullptr);
    for (const RECT& u : saved.oldUpdate) InvalidateRect(hwnd, &u, saved.oldErase);
    if (newW > oldW) {
        const RECT strip{int16_t(oldW), 0, int16_t(newW), int16_t(newH)};
        InvalidateRect(hwnd, &strip, TRUE);
    }
    if (newH > oldH) {
        const RECT strip{0, int16_t(oldH), int16_t(newW), int16_t(newH)};
        InvalidateRect(hwnd, &strip, TRUE);
    }
}

void MarkFrameTree(HWND hwnd, int depth) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!w || depth > 64) return;
    Record(hwnd).framePainted = false;
    for (HWND c : w->children) MarkFrameTree(c, depth + 1);
}

// The parts of the window that visible siblings above it cover, in screen
// coordinates (one rectangle per sibling, overlaps included).
std::vector<RECT> CoveredBySiblings(const WindowRecord* w) noexcept
{
    std::vector<RECT> covered;
    const WindowRecord* parent = WndFind(w->parent);
    if (!parent) return covered;
    const RECT self = ScreenWindow(w);
    for (HWND h : parent->children) {
        if (h == w->self) break;
        const WindowRecord* s = WndFind(h);
        RECT hit;
        if (s && (s->style & WS_VISIBLE) && Intersect(ScreenWindow(s), self, hit)) covered.push_back(hit);
    }
    return covered;
}

// A window that rose in the z-order without moving shows what the windows
// above it hid until now: those parts of it and of its children are painted
// again, background first, and its frame where they touch it.
void ExposeRaised(const WindowRecord* w, const std::vector<RECT>& coveredBefore) noexcept
{
    const std::vector<RECT> coveredNow = CoveredBySiblings(w);
    for (const RECT& before : coveredBefore) {
        std::vector<RECT> pieces{before};
        for (const RECT& now : coveredNow) {
            std::vector<RECT> rest;
            for (const RECT& p : pieces) Subtract(p, now, rest);
            pieces.swap(rest);
        }
        for (const RECT& p : pieces) ExposeIn({w->self}, p, HWND{}, 0);
    }
}

void PaintOnReset() noexcept { State() = PaintState{}; }
const DesktopResetHookRegistration resetHook(PaintOnReset, HOOK_ORDER_WINDOWS + 5);

}  // namespace

// ---------------------------------------------------------------------------
// The frame

void PaintMarkFrame(HWND hwnd) noexcept { MarkFrameTree(hwnd, 0); }

void PaintFrameIfNeeded(HWND hwnd) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!w || hwnd == WndDesktopHandle() || !ReallyVisible(w)) return;
    PaintDesktopOnce();
    PaintRecord& r = Record(hwnd);
    if (r.framePainted) return;
    r.framePainted = true;
    WndSend(hwnd, WM_NCPAINT, 1, 0);
}

void PaintForget(HWND hwnd) noexcept
{
    PaintState& s = State();
    s.records.erase(WORD(hwnd));
    if (s.locked == hwnd) {
        s.locked = HWND{};
        s.lockedRects.clear();
    }
}

// ---------------------------------------------------------------------------
// BeginPaint and EndPaint

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) noexcept
{
    if (!paint) return HDC{};
    *paint = PAINTSTRUCT{};
    if (!WndFind(hwnd)) return HDC{};
    PaintDesktopOnce();
    CaretPaintBegin(hwnd);
    PaintFrameIfNeeded(hwnd);
    WindowRecord* w = WndFind(hwnd);
    if (!w) return HDC{};
    const HDC hdc = GetDC(hwnd);
    if (!hdc) {
        // Without a DC nothing can be painted; the region is dropped so
        // that WM_PAINT does not come back for ever.
        ValidateRect(hwnd, nullptr);
        CaretPaintEnd(hwnd);
        return HDC{};
    }
    RECT bounds{};
    HRGN rgn = UpdateAsRegion(w, &bounds);
    const bool erase = w->updateErase;
    PaintState& s = State();
    if (s.locked == hwnd) {
        // A locked window paints nothing that shows; what it painted comes back at the unlock.
        for (const RECT& u : w->update) s.lockedRects.push_back(u);
        SetRectRgn(rgn, 0, 0, 0, 0);
    }
    GdiSetDCVisRgn(hdc, rgn);
    DeleteObject(rgn);
    ValidateRect(hwnd, nullptr);
    paint->hdc = hdc;
    paint->rcPaint = bounds;
    paint->fErase = FALSE;
    if (erase) {
        const UINT message = IsIconic(hwnd) ? WM_ICONERASEBKGND : WM_ERASEBKGND;
        paint->fErase = WndSend(hwnd, message, WPARAM(WORD(hdc)), 0) ? FALSE : TRUE;
    }
    return hdc;
}

void EndPaint(HWND hwnd, const PAINTSTRUCT* paint) noexcept
{
    if (paint && paint->hdc) ReleaseDC(hwnd, paint->hdc);
    CaretPaintEnd(hwnd);
}

LRESULT PaintEraseBackground(HWND hwnd, HDC hdc) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!w || !hdc) return 0;
    HBRUSH brush{};
    if (hwnd == WndDesktopHandle())
        brush = UserSysColorBrush(COLOR_BACKGROUND);
    else if (w->cls)
        brush = UserBackgroundBrush(w->cls->hbrBackground);
    if (!brush) return 0;
    RECT r;
    GetClientRect(hwnd, &r);
    // The brush pattern lines up with the window's client area.
    UnrealizeObject(brush);
    FillRect(hdc, &r, brush);
    return 1;
}

bool PaintIconic(HWND hwnd) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!w || !(w->style & WS_MINIMIZE) || !w->cls || !w->cls->hIcon) return false;
    PAINTSTRUCT ps;
    const HDC hdc = BeginPaint(hwnd, &ps);
    if (hdc) {
        RECT r;
        GetClientRect(hwnd, &r);
        DrawIcon(hdc, int16_t((r.right - GetSystemMetrics(SM_CXICON)) / 2),
                 int16_t((r.bottom - GetSystemMetrics(SM_CYICON)) / 2), w->cls->hIcon);
    }
    EndPaint(hwnd, &ps);
    return true;
}

// ---------------------------------------------------------------------------
// UpdateWindow and regions

void UpdateWindow(HWND hwnd) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!w) return;
    if (hwnd == WndDesktopHandle()) {
        RECT bounds;
        if (GetUpdateRect(hwnd, &bounds, FALSE)) {
            ValidateRect(hwnd, nullptr);
            UserPaintDesktop(&bounds);
        }
        return;
    }
    if (!ReallyVisible(w)) return;
    PaintFrameIfNeeded(hwnd);
    w = WndFind(hwnd);
    if (w && !w->update.empty()) WndSend(hwnd, WM_PAINT, 0, 0);
    w = WndFind(hwnd);
    if (!w) return;
    const std::vector<HWND> children = w->children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) UpdateWindow(*it);
}

void InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase) noexcept
{
    if (!rgn) {
        InvalidateRect(hwnd, nullptr, erase);
        return;
    }
    RECT rects[64];
    const int16_t n = GdiGetRgnRects(rgn, rects, 64);
    if (n > 64) {
        RECT box;
        GetRgnBox(rgn, &box);
        InvalidateRect(hwnd, &box, erase);
        return;
    }
    for (int16_t i = 0; i < n; ++i) InvalidateRect(hwnd, &rects[i], erase);
}

void ValidateRgn(HWND hwnd, HRGN rgn) noexcept
{
    if (!rgn) {
        ValidateRect(hwnd, nullptr);
        return;
    }
    RECT rects[64];
    const int16_t n = GdiGetRgnRects(rgn, rects, 64);
    // A region of more pieces is validated only where it surely covers.
    for (int16_t i = 0; i < std::min<int16_t>(n, 64); ++i) ValidateRect(hwnd, &rects[i]);
}

int16_t GetUpdateRgn(HWND hwnd, HRGN rgn, BOOL erase) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!w || !rgn) return ERROR;
    HRGN u = UpdateAsRegion(w, nullptr);
    const int16_t kind = CombineRgn(rgn, u, HRGN{}, RGN_COPY);
    DeleteObject(u);
    if (erase && w->updateErase && !w->update.empty()) {
        // The background is erased now, so BeginPaint does not erase it again.
        if (HDC hdc = GetDC(hwnd)) {
            HRGN clip = UpdateAsRegion(w, nullptr);
            GdiSetDCVisRgn(hdc, clip);
            DeleteObject(clip);
            WndSend(hwnd, WM_ERASEBKGND, WPARAM(WORD(hdc)), 0);
            ReleaseDC(hwnd, hdc);
        }
        if (WindowRecord* again = WndFind(hwnd)) again->updateErase = false;
    }
    return kind;
}

// ---------------------------------------------------------------------------
// Scrolling

BOOL ScrollDC(HDC hdc, int16_t dx, int16_t dy, const RECT* scroll, const RECT* clip, HRGN update,
              RECT* updateRect) noexcept
{
    if (!hdc) return FALSE;
    RECT box{};
    GetClipBox(hdc, &box);
    const RECT sr = scroll ? *scroll : box;
    const RECT cr = clip ? *clip : sr;
    RECT src{}, dst{};
    const bool haveSrc = Intersect(sr, cr, src);
    const bool haveDst = haveSrc && Intersect(Offset(src, dx, dy), cr, dst);
    if (haveDst) {
        // A transfer within one DC reads the whole source before it writes,
        // so the overlapping parts copy whole.
        const int16_t w = int16_t(dst.right - dst.left), h = int16_t(dst.bottom - dst.top);
        BitBlt(hdc, dst.left, dst.top, w, h, hdc, int16_t(dst.left - dx), int16_t(dst.top - dy), SRCCOPY);
    }
    std::vector<RECT> exposed;
    if (haveSrc) {
        if (haveDst)
            Subtract(src, dst, exposed);
        else
            exposed.push_back(src);
    }
    RECT bounds{0, 0, 0, 0};
    if (update) SetRectRgn(update, 0, 0, 0, 0);
    for (const RECT& e : exposed) {
        if (update)
            if (HRGN piece = CreateRectRgnIndirect(&e)) {
                CombineRgn(update, update, piece, RGN_OR);
                DeleteObject(piece);
            }
        UnionRect(&bounds, &bounds, &e);
    }
    // Pixels moved in from a part that does not show (under another window,
    // outside the parent) are not the picture: they are to be painted again.
    if (haveDst) {
        HRGN shown = CreateRectRgn(0, 0, 0, 0), moved = CreateRectRgnIndirect(&src), hidden = CreateRectRgnIndirect(&dst);
        if (shown && moved && hidden && GdiGetDCVisRgn(hdc, shown) != ERROR) {
            CombineRgn(moved, moved, shown, RGN_AND);
            OffsetRgn(moved, dx, dy);
            if (CombineRgn(hidden, hidden, moved, RGN_DIFF) != NULLREGION) {
                if (update) CombineRgn(update, update, hidden, RGN_OR);
                RECT box{};
                GetRgnBox(hidden, &box);
                UnionRect(&bounds, &bounds, &box);
            }
        }
        for (HRGN r : {shown, moved, hidden})
            if (r) DeleteObject(r);
    }
    if (updateRect) *updateRect = bounds;
    return TRUE;
}

void ScrollWindow(HWND hwnd, int16_t dx, int16_t dy, const RECT* scroll, const RECT* clip) noexcept
{
    WindowRecord* w = WndFind(hwnd);
    if (!w || (dx == 0 && dy == 0)) return;
    RECT client;
    GetClientRect(hwnd, &client);
    RECT sr = client, cr = client;
    if (scroll && !Intersect(*scroll, client, sr)) return;
    if (clip && !Intersect(*clip, client, cr)) return;
    HideCaret(hwnd);
    HRGN exposed = CreateRectRgn(0, 0, 0, 0);
    bool drawn = false;
    if (ReallyVisible(w) && State().locked != hwnd)
        if (HDC hdc = GetDC(hwnd)) {
            ScrollDC(hdc, dx, dy, &sr, &cr, exposed, nullptr);
            ReleaseDC(hwnd, hdc);
            drawn = true;
        }
    w = WndFind(hwnd);
    if (!w) {
        DeleteObject(exposed);
        return;
    }
    // What was waiting to be painted moves with the picture.
    std::vector<RECT> moved;
    for (const RECT& u : w->update) {
        RECT inside;
        if (Intersect(u, sr, inside)) {
            Subtract(u, sr, moved);
            RECT shifted;
            if (Intersect(Offset(inside, dx, dy), cr, shifted)) moved.push_back(shifted);
        } else {
            moved.push_back(u);
        }
    }
    const bool erase = w->updateErase;
    ValidateRect(hwnd, nullptr);
    for (const RECT& u : moved) InvalidateRect(hwnd, &u, erase);
    if (drawn) {
        InvalidateRgn(hwnd, exposed, TRUE);
    } else {
        InvalidateRect(hwnd, &cr, TRUE);
    }
    DeleteObject(exposed);
    if (!scroll) {
        // The children move with the whole client area.
        const std::vector<HWND> children = w->children;
        for (HWND c : children) {
            const WindowRecord* cw = WndFind(c);
            if (!cw) continue;
            SetWindowPos(c, HWND{}, int16_t(cw->window.left + dx), int16_t(cw->window.top + dy), 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    ShowCaret(hwnd);
}

// ---------------------------------------------------------------------------
// WM_SETREDRAW and LockWindowUpdate

void PaintSetRedraw(HWND hwnd, BOOL redraw) noexcept
{
    WindowRecord* w = WndFind(hwnd);
    if (!w) return;
    PaintRecord& r = Record(hwnd);
    if (!redraw) {
        // Drawing stops as if the window were hidden, without hiding it.
        if (w->style & WS_VISIBLE) {
            w->style &= ~WS_VISIBLE;
            r.redrawOff = true;
        }
    } else if (r.redrawOff) {
        w->style |= WS_VISIBLE;
        r.redrawOff = false;
        r.framePainted = false;
    }
}

BOOL LockWindowUpdate(HWND hwnd) noexcept
{
    PaintState& s = State();
    if (hwnd) {
        if (!WndFind(hwnd)) return FALSE;
        if (s.locked && s.locked != hwnd && WndFind(s.locked)) return FALSE;
        s.locked = hwnd;
        return TRUE;
    }
    const HWND was = s.locked;
    const std::vector<RECT> rects = std::move(s.lockedRects);
    s.locked = HWND{};
    s.lockedRects.clear();
    if (WndFind(was))
        for (const RECT& r : rects) InvalidateRect(was, &r, TRUE);
    return TRUE;
}

// ---------------------------------------------------------------------------
// The desktop and moving windows

namespace {

// The title under a minimised top-level window's icon, in screen
// coordinates: centred under it, as wide as its text (at least the icon,
// at most the icon spacing); empty for any other window.
RECT IconTitleScreen(const WindowRecord* w) noexcept
{
    if (!w || w->parent != WndDesktopHandle() || !(w->style & WS_MINIMIZE) || !(w->style & WS_VISIBLE))
        return RECT{0, 0, 0, 0};
    const RECT icon = ScreenWindow(w);
    int16_t width = 0, height = 0;
    if (const HDC dc = GetDC(HWND{})) {
        const HGDIOBJ old = SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
        const DWORD extent = GetTextExtent(dc, w->text.c_str(), int16_t(std::min<size_t>(w->text.size(), 255)));
        width = int16_t(LOWORD(extent) + 4);
        height = int16_t(HIWORD(extent) + 2);
        SelectObject(dc, old);
        ReleaseDC(HWND{}, dc);
    }
    const int16_t iconWidth = int16_t(icon.right - icon.left);
    width = std::clamp<int16_t>(width, iconWidth, std::max(iconWidth, GetSystemMetrics(SM_CXICONSPACING)));
    const int16_t x = int16_t(icon.left + (iconWidth - width) / 2);
    const int16_t y = int16_t(icon.bottom + 2);
    return RECT{x, y, int16_t(x + width), int16_t(y + std::max<int16_t>(height, 1))};
}

// The active icon's title shows in the caption colours, the others in the
// window text colour on the desktop's.
void DrawIconTitle(HDC hdc, const WindowRecord* w, RECT title) noexcept
{
    const bool active = GetActiveWindow() == w->self;
    const HBRUSH back = CreateSolidBrush(GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_BACKGROUND));
    FillRect(hdc, &title, back);
    DeleteObject(back);
    const HGDIOBJ old = SelectObject(hdc, GetStockObject(ANSI_VAR_FONT));
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_WINDOWTEXT));
    DrawText(hdc, w->text.c_str(), int16_t(std::min<size_t>(w->text.size(), 255)), &title,
             DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(hdc, old);
}

}  // namespace

void UserPaintDesktop(const RECT* rect) noexcept
{
    const HWND desktop = WndDesktopHandle();
    if (!desktop) return;
    const HDC hdc = GetDC(desktop);
    if (!hdc) return;
    State().desktopPainted = true;
    RECT r{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (rect) Intersect(*rect, r, r);
    if (!Empty(r)) FillRect(hdc, &r, UserSysColorBrush(COLOR_BACKGROUND));
    // The icon titles lie on the desktop, so they come back with it.
    for (HWND h : WindowTopLevels()) {
        const WindowRecord* w = WndFind(h);
        const RECT title = IconTitleScreen(w);
        RECT hit;
        if (!Empty(title) && Intersect(title, r, hit)) DrawIconTitle(hdc, w, title);
    }
    ReleaseDC(desktop, hdc);
}

void UserPaintIconTitle(HWND hwnd) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    const RECT title = IconTitleScreen(w);
    if (Empty(title)) return;
    if (const HDC hdc = GetDC(WndDesktopHandle())) {
        DrawIconTitle(hdc, w, title);
        ReleaseDC(WndDesktopHandle(), hdc);
    }
}

void PaintPosChanging(HWND hwnd, const WINDOWPOS* pos) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!w) return;
    PaintRecord& r = Record(hwnd);
    r.saved = true;
    r.wasVisible = ReallyVisible(w);
    r.oldScreen = ScreenWindow(w);
    r.oldClientScreen = ScreenClient(w);
    r.oldUpdate = w->update;
    r.oldErase = w->updateErase;
    r.oldTitle = IconTitleScreen(w);
    if (Empty(r.oldTitle)) r.oldTitle = r.leavingTitle;
    r.leavingTitle = RECT{0, 0, 0, 0};
    r.oldCovered.clear();
    if (r.wasVisible && pos && !(pos->flags & SWP_NOZORDER)) r.oldCovered = CoveredBySiblings(w);
}

RECT PaintIconTitleRect(HWND hwnd) noexcept { return IconTitleScreen(WndFind(hwnd)); }

void PaintIconLeaving(HWND hwnd) noexcept
{
    if (const WindowRecord* w = WndFind(hwnd)) Record(hwnd).leavingTitle = IconTitleScreen(w);
}

void PaintPosChanged(HWND hwnd, const WINDOWPOS* pos) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!w || !pos) return;
    PaintRecord saved = Record(hwnd);
    Record(hwnd).saved = false;
    Record(hwnd).oldUpdate.clear();
    const UINT flags = pos->flags;
    const bool nowVisible = ReallyVisible(w);
    const bool moved = !(flags & SWP_NOMOVE), sized = !(flags & SWP_NOSIZE);
    const RECT now = ScreenWindow(w);

    if (saved.saved && saved.wasVisible && (moved || sized || !nowVisible)) {
        std::vector<RECT> uncovered;
        if (nowVisible)
            Subtract(saved.oldScreen, now, uncovered);
        else
            uncovered.push_back(saved.oldScreen);
        for (const RECT& u : uncovered) Expose(w, u);
    }
    // An icon title left behind (the icon moved, went or was restored) gives
    // the desktop back; the icon's title is then drawn where it is now.
    if (saved.saved && !Empty(saved.oldTitle)) {
        const RECT title = IconTitleScreen(w);
        if (title.left != saved.oldTitle.left || title.top != saved.oldTitle.top ||
            title.right != saved.oldTitle.right || title.bottom != saved.oldTitle.bottom)
            UserPaintDesktop(&saved.oldTitle);
    }
    UserPaintIconTitle(hwnd);
    w = WndFind(hwnd);
    if (!w) return;
    if (nowVisible && (moved || sized || (flags & (SWP_SHOWWINDOW | SWP_FRAMECHANGED)) || !saved.wasVisible)) {
        PaintMarkFrame(hwnd);
        // The picture does not travel with the window: it is painted anew.
        if (moved && !(flags & SWP_NOREDRAW)) WndInvalidateTree(hwnd);
        else if (sized && saved.saved && !(flags & SWP_FRAMECHANGED)) KeepContents(hwnd, saved);
    }
    if (nowVisible && saved.saved && saved.wasVisible && !moved && !(flags & (SWP_NOZORDER | SWP_NOREDRAW)) &&
        !saved.oldCovered.empty())
        ExposeRaised(w, saved.oldCovered);
    w = WndFind(hwnd);
    if (!w) return;

    // Activation follows showing and raising; hiding passes it on.
    const bool topLevel = w->parent == WndDesktopHandle();
    if (!nowVisible && saved.saved && saved.wasVisible) {
        ActivationWindowGone(hwnd, false);
    } else if (topLevel && nowVisible && !(flags & SWP_NOACTIVATE) &&
               ((flags & SWP_SHOWWINDOW) || !(flags & SWP_NOZORDER)) && GetActiveWindow() != hwnd &&
               !(w->style & WS_DISABLED)) {
        SetActiveWindow(hwnd);
    }
}

LRESULT PaintEraseIcon(HWND hwnd, HDC hdc) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!w || !hdc) return 0;
    HBRUSH brush{};
    if (w->parent == WndDesktopHandle())
        brush = UserSysColorBrush(COLOR_BACKGROUND);
    else if (const WindowRecord* p = WndFind(w->parent); p && p->cls && p->cls->hbrBackground)
        brush = UserBackgroundBrush(p->cls->hbrBackground);
    else
        brush = UserSysColorBrush(COLOR_APPWORKSPACE);
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(hdc, &r, brush);
    return 1;
}

void UserForgetWindow(HWND hwnd) noexcept
{
    ActivationWindowGone(hwnd, true);
    CaretForget(hwnd);
    ScrollForget(hwnd);
    NcForget(hwnd);
    PaintForget(hwnd);
}
