// Update regions: the client rectangles a window must repaint, kept as a
// list, and the query the scheduler makes to generate WM_PAINT.
#include <algorithm>

#include "gdi/gdi.h"
#include "user/window_internal.h"

namespace {

RECT ClientBounds(const WindowRecord* w) noexcept
{
    return RECT{0, 0, int16_t(w->client.right - w->client.left), int16_t(w->client.bottom - w->client.top)};
}

bool Intersect(const RECT& a, const RECT& b, RECT& out) noexcept
{
    out = RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
    return out.left < out.right && out.top < out.bottom;
}

bool Contains(const RECT& outer, const RECT& inner) noexcept
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// The parts of r outside cut: at most four rectangles.
void Subtract(const RECT& r, const RECT& cut, std::vector<RECT>& out) noexcept
{
    RECT i;
    if (!Intersect(r, cut, i)) {
        out.push_back(r);
        return;
    }
    if (r.top < i.top) out.push_back(RECT{r.left, r.top, r.right, i.top});
    if (i.bottom < r.bottom) out.push_back(RECT{r.left, i.bottom, r.right, r.bottom});
    if (r.left < i.left) out.push_back(RECT{r.left, i.top, i.left, i.bottom});
    if (i.right < r.right) out.push_back(RECT{i.right, i.top, r.right, i.bottom});
}

// Past this many pieces the region becomes their bounding rectangle:
// painting a little more is harmless, an unbounded list is not.
constexpr size_t MAX_UPDATE_RECTS = 64;

RECT Bounds(const std::vector<RECT>& rects) noexcept
{
    RECT b = rects.front();
    for (const RECT& u : rects)
        b = RECT{std::min(b.left, u.left), std::min(b.top, u.top), std::max(b.right, u.right),
                 std::max(b.bottom, u.bottom)};
    return b;
}

void Coarsen(std::vector<RECT>& rects) noexcept
{
    if (rects.size() > MAX_UPDATE_RECTS) rects.assign(1, Bounds(rects));
}

}  // namespace

void InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) noexcept
{
    WindowRecord* w = WndFind(hwnd);
    if (!w) return;
    RECT r;
    if (!Intersect(rect ? *rect : ClientBounds(w), ClientBounds(w), r)) {
        if (erase && !w->update.empty()) w->updateErase = true;
        return;
    }
    if (erase) w->updateErase = true;
    for (const RECT& u : w->update)
        if (Contains(u, r)) return;
    w->update.erase(std::remove_if(w->update.begin(), w->update.end(),
                                   [&r](const RECT& u) { return Contains(r, u); }),
                    w->update.end());
    w->update.push_back(r);
    Coarsen(w->update);
}

void ValidateRect(HWND hwnd, const RECT* rect) noexcept
{
    WindowRecord* w = WndFind(hwnd);
    if (!w) return;
    if (!rect) {
        w->update.clear();
        w->updateErase = false;
        return;
    }
    std::vector<RECT> rest;
    for (const RECT& u : w->update) Subtract(u, *rect, rest);
    w->update.swap(rest);
    if (w->update.empty())
        w->updateErase = false;
    else
        Coarsen(w->update);
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase) noexcept
{
    // With erase, a background still to be erased is erased now, as
    // GetUpdateRgn does it (and BeginPaint then does not erase it again).
    const WindowRecord* pending = WndFind(hwnd);
    if (erase && pending && pending->updateErase && !pending->update.empty()) {
        if (const HRGN scratch = CreateRectRgn(0, 0, 0, 0)) {
            GetUpdateRgn(hwnd, scratch, TRUE);
            DeleteObject(scratch);
        }
    }
    const WindowRecord* w = WndFind(hwnd);
    if (!w || w->update.empty()) {
        if (rect) *rect = RECT{0, 0, 0, 0};
        return FALSE;
    }
    if (rect) *rect = Bounds(w->update);
    return TRUE;
}

void WndInvalidateTree(HWND hwnd) noexcept
{
    WindowRecord* w = WndFind(hwnd);
    if (!w) return;
    InvalidateRect(hwnd, nullptr, TRUE);
    const std::vector<HWND> children = w->children;
    for (HWND child : children)
        if (const WindowRecord* c = WndFind(child); c && (c->style & WS_VISIBLE)) WndInvalidateTree(child);
}

HWND WindowFindPaintPending(HTASK task) noexcept
{
    // Parents come before their children, as top-level windows are walked
    // in z-order and each window before its descendants.
    std::vector<HWND> stack;
    const std::vector<HWND> tops = WindowTopLevels();
    stack.assign(tops.rbegin(), tops.rend());
    while (!stack.empty()) {
        const HWND h = stack.back();
        stack.pop_back();
        const WindowRecord* w = WndFind(h);
        if (!w || !(w->style & WS_VISIBLE)) continue;
        if (w->task == task && !w->update.empty() && !w->destroying) return h;
        for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) stack.push_back(*it);
    }
    return HWND{};
}
