// What GDI asks of the window manager when it registers nothing of its own:
// where a window's DC lies (the window's rectangles, clipped by the parent
// chain, by the windows above and, for WS_CLIPCHILDREN, by the children),
// and telling the top-level windows that the system palette changed.
#include <vector>

#include "gdi_internal.h"
#include "kernel/task.h"

#if __has_include("user/user.h")
#include "user/user.h"
#define GDI_HAS_USER 1
#endif

namespace gdi {

#ifdef GDI_HAS_USER

namespace {

Region ScreenRectOf(HWND hwnd, bool client) noexcept
{
    RECT r{};
    if (client) {
        GetClientRect(hwnd, &r);
        POINT o{0, 0};
        ClientToScreen(hwnd, &o);
        OffsetRect(&r, o.x, o.y);
    } else {
        GetWindowRect(hwnd, &r);
    }
    Region rg;
    rg.SetRect(r.left, r.top, r.right, r.bottom);
    return rg;
}

// Takes away the visible windows above w among its siblings.
void CutSiblingsAbove(HWND w, Region& vis)
{
    for (HWND s = GetWindow(w, GW_HWNDPREV); s; s = GetWindow(s, GW_HWNDPREV))
        if (IsWindowVisible(s)) vis = RegionCombine(vis, ScreenRectOf(s, false), RgnOp::Diff);
}

}  // namespace

BOOL DefaultWindowArea(HWND hwnd, BOOL wholeWindow, POINT* origin, HRGN visible) noexcept
{
    if (!IsWindow(hwnd) || !origin) return FALSE;
    Region vis = ScreenRectOf(hwnd, !wholeWindow);
    const Rect32 box = vis.Box();
    *origin = POINT{int16_t(box.l), int16_t(box.t)};
    if (vis.Empty()) {
        // An empty area still has its origin.
        RECT r{};
        if (wholeWindow)
            GetWindowRect(hwnd, &r);
        else {
            POINT o{0, 0};
            ClientToScreen(hwnd, &o);
            r.left = o.x;
            r.top = o.y;
        }
        *origin = POINT{r.left, r.top};
    }
    if (!IsWindowVisible(hwnd)) vis = Region{};
    for (HWND w = hwnd; w && !vis.Empty();) {
        const DWORD style = DWORD(GetWindowLong(w, GWL_STYLE));
        const bool child = (style & WS_CHILD) != 0;
        // Top-level windows always clip each other; children only with WS_CLIPSIBLINGS.
        if (!child || (style & WS_CLIPSIBLINGS)) CutSiblingsAbove(w, vis);
        if (!child) break;
        const HWND parent = GetParent(w);
        if (!parent) break;
        // The children of an icon show nothing: the icon stands for them.
        if (IsIconic(parent)) {
            vis = Region{};
            break;
        }
        // A child shows only inside its parent's client area.
        vis = RegionCombine(vis, ScreenRectOf(parent, true), RgnOp::And);
        w = parent;
    }
    // An icon is drawn whole: its children, hidden under it, cut nothing.
    if (!wholeWindow && !IsIconic(hwnd) && (DWORD(GetWindowLong(hwnd, GWL_STYLE)) & WS_CLIPCHILDREN))
        for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if (IsWindowVisible(c)) vis = RegionCombine(vis, ScreenRectOf(c, false), RgnOp::Diff);
    if (RegionObj* r = Find<RegionObj>(visible, Kind::Region)) r->rgn = std::move(vis);
    return TRUE;
}

// Sends WM_PALETTECHANGED to every top-level window. A handler that
// realises again and changes the palette once more is told too, up to a
// few levels deep, so that two programs cannot ping-pong for ever.
void DefaultPaletteChanged(HWND realiser) noexcept
{
    static int depth = 0;
    if (depth >= 4) return;
    ++depth;
    std::vector<HWND> tops;
    for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
        tops.push_back(w);
    for (HWND w : tops)
        if (IsWindow(w)) SendMessage(w, WM_PALETTECHANGED, WPARAM(WORD(realiser)), 0);
    --depth;
}

#else

BOOL DefaultWindowArea(HWND, BOOL, POINT*, HRGN) noexcept
{
    return FALSE;
}
void DefaultPaletteChanged(HWND) noexcept {}

#endif

}  // namespace gdi
