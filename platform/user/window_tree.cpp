// The window tree: z-order links, relations, enumeration, FindWindow,
// coordinates and hit-testing by point.
#include <algorithm>
#include <cstring>

#include "user/window_internal.h"

// ---------------------------------------------------------------------------
// Links

std::vector<HWND>* WndSiblings(const WindowRecord* w) noexcept
{
    if (!w) return nullptr;
    WindowRecord* p = WndFind(w->parent);
    return p ? &p->children : nullptr;
}

// Finds the list through w->parent, so it has to run while that still names the parent the window
// is linked under. A window with no live parent is in no list and is left as it is.
void WndUnlink(WindowRecord* w) noexcept
{
    std::vector<HWND>* list = WndSiblings(w);
    if (!list) return;
    std::lock_guard lock(WndTreeMutex());
    list->erase(std::remove(list->begin(), list->end(), w->self), list->end());
}

// Puts the window into its parent's child list, whose front is the top of the z-order. It is
// unlinked first, so linking an already linked window just moves it and never lists it twice. With
// siblings T (topmost), A and B, linking B at HWND_TOP gives T, B, A.
void WndLink(WindowRecord* w, HWND insertAfter) noexcept
{
    WndUnlink(w);
    std::vector<HWND>* list = WndSiblings(w);
    if (!list) return;
    // Topmost top-level windows stay above all others: "the top" of a
    // window that is not topmost is just below the last topmost one.
    auto top = list->begin();
    // Only top-level windows that are not topmost skip ahead. Topmost windows and children of
    // other windows take the very front.
    if (w->parent == WndDesktopHandle() && !(w->exStyle & WS_EX_TOPMOST))
        while (top != list->end()) {
            const WindowRecord* s = WndFind(*top);
            if (!s || !(s->exStyle & WS_EX_TOPMOST)) break;
            ++top;
        }
    // WndUnlink takes the same mutex and has released it by now, so the two locks never nest.
    std::lock_guard lock(WndTreeMutex());
    if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
        list->insert(top, w->self);
        return;
    }
    if (insertAfter != HWND_BOTTOM) {
        // An insertAfter that is not among the siblings is no error: the window falls through to
        // the bottom.
        auto it = std::find(list->begin(), list->end(), insertAfter);
        if (it != list->end()) {
            list->insert(it + 1, w->self);
            return;
        }
    }
    list->push_back(w->self);
}

// ---------------------------------------------------------------------------
// Coordinates

POINT WndClientOrigin(const WindowRecord* w) noexcept
{
    // Client rectangles are relative to the parent's client area, so the screen position is the
    // sum up the parent chain: a child at 10 in a window whose client area starts at 104 is at
    // 114. The depth limit ends the walk even if the chain had a loop.
    POINT p{0, 0};
    for (int depth = 0; w && depth < 256; ++depth) {
        p.x = int16_t(p.x + w->client.left);
        p.y = int16_t(p.y + w->client.top);
        w = WndFind(w->parent);
    }
    return p;
}

POINT WndWindowOrigin(const WindowRecord* w) noexcept
{
    if (!w) return POINT{0, 0};
    // The window rectangle is relative to the parent's client area, so the parent's client origin
    // is the base, not the window's own.
    const POINT parent = WndClientOrigin(WndFind(w->parent));
    return POINT{int16_t(parent.x + w->window.left), int16_t(parent.y + w->window.top)};
}

void GetWindowRect(HWND hwnd, RECT* rect) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!w || !rect) return;
    // Only the corner is converted and the size is added to it. With left 10, right 110 and a
    // parent origin of 50, the result runs from 60 to 160. For an unknown window the caller's
    // rectangle stays untouched.
    const POINT o = WndWindowOrigin(w);
    *rect = RECT{o.x, o.y, int16_t(o.x + (w->window.right - w->window.left)),
                 int16_t(o.y + (w->window.bottom - w->window.top))};
}

void GetClientRect(HWND hwnd, RECT* rect) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!w || !rect) return;
    *rect = RECT{0, 0, int16_t(w->client.right - w->client.left),
                 int16_t(w->client.bottom - w->client.top)};
}

void ClientToScreen(HWND hwnd, POINT* point) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!w || !point) return;
    const POINT o = WndClientOrigin(w);
    point->x = int16_t(point->x + o.x);
    point->y = int16_t(point->y + o.y);
}

void ScreenToClient(HWND hwnd, POINT* point) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!w || !point) return;
    const POINT o = WndClientOrigin(w);
    point->x = int16_t(point->x - o.x);
    point->y = int16_t(point->y - o.y);
}

void MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) noexcept
{
    if (!points) return;
    // A null window stands for the screen.
    const WindowRecord* f = from ? WndFind(from) : nullptr;
    const WindowRecord* t = to ? WndFind(to) : nullptr;
    // A handle that is given but names no window leaves the points unchanged, rather than being
    // taken for the screen.
    if ((from && !f) || (to && !t)) return;
    // The mapping goes through screen coordinates: add the source origin, subtract the target's.
    // With origins 100 and 30, an x of 5 becomes 75.
    const POINT a = f ? WndClientOrigin(f) : POINT{0, 0};
    const POINT b = t ? WndClientOrigin(t) : POINT{0, 0};
    for (UINT i = 0; i < count; ++i) {
        points[i].x = int16_t(points[i].x + a.x - b.x);
        points[i].y = int16_t(points[i].y + a.y - b.y);
    }
}

// ---------------------------------------------------------------------------
// Relations

HWND GetParent(HWND hwnd) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!w) return HWND{};
    // A child answers with its parent. Any other window answers with its owner, which may be null,
    // and so never reports the desktop as its parent.
    if (w->style & WS_CHILD) return w->parent;
    return w->owner;
}

// Moves a window below another parent and returns the old one, or null if nothing was changed. A
// null newParent means the desktop. The style is not touched, so WS_CHILD stays as it was.
HWND SetParent(HWND child, HWND newParent) noexcept
{
    WindowRecord* w = WndFind(child);
    if (!w || child == WndDesktopHandle()) return HWND{};
    const HWND target = newParent ? newParent : WndDesktopHandle();
    if (!WndFind(target)) return HWND{};
    // A window cannot move under itself or one of its own descendants.
    for (const WindowRecord* p = WndFind(target); p; p = WndFind(p->parent))
        if (p->self == child) return HWND{};
    const HWND old = w->parent;
    // This must come before w->parent changes, or the handle would stay behind in the old parent's
    // list.
    WndUnlink(w);
    {
        // The block releases the mutex before WndLink, which takes it again.
        std::lock_guard lock(WndTreeMutex());
        w->parent = target;
    }
    WndLink(w, HWND_TOP);
    return old;
}

HWND GetWindow(HWND hwnd, UINT relation) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!w) return HWND{};
    if (relation == GW_OWNER) return w->owner;
    if (relation == GW_CHILD) return w->children.empty() ? HWND{} : w->children.front();
    // The relations left all need the sibling list, so a window without a live parent gets null
    // for them.
    const std::vector<HWND>* list = WndSiblings(w);
    if (!list || list->empty()) return HWND{};
    auto it = std::find(list->begin(), list->end(), hwnd);
    switch (relation) {
    case GW_HWNDFIRST: return list->front();
    case GW_HWNDLAST: return list->back();
    // The end test comes first, because it + 1 may not be formed from the end. Next means one step
    // down the z-order.
    case GW_HWNDNEXT: return (it == list->end() || it + 1 == list->end()) ? HWND{} : *(it + 1);
    case GW_HWNDPREV: return (it == list->end() || it == list->begin()) ? HWND{} : *(it - 1);
    default: return HWND{};
    }
}

HWND GetTopWindow(HWND hwnd) noexcept
{
    return GetWindow(hwnd ? hwnd : WndDesktopHandle(), GW_CHILD);
}

HWND GetNextWindow(HWND hwnd, UINT relation) noexcept
{
    return relation == GW_HWNDNEXT || relation == GW_HWNDPREV ? GetWindow(hwnd, relation) : HWND{};
}

// Climbs while the windows are children. The climb ends at the first window without WS_CHILD, so a
// top-level window is not a child even of the desktop, and no window is a child of itself.
BOOL IsChild(HWND parent, HWND hwnd) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    while (w && (w->style & WS_CHILD)) {
        if (w->parent == parent) return TRUE;
        w = WndFind(w->parent);
    }
    return FALSE;
}

HMENU GetMenu(HWND hwnd) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    // idOrMenu holds the control id for a child, so a child must get null instead of its id passed
    // off as a menu.
    return w && !(w->style & WS_CHILD) ? HMENU(w->idOrMenu) : HMENU{};
}

// ---------------------------------------------------------------------------
// Enumeration

namespace {

// The handles are taken before the first call, so a procedure may create
// or destroy windows; windows that died meanwhile are skipped.
void Descendants(const WindowRecord* w, std::vector<HWND>& out) noexcept
{
    // Each child is followed by its whole subtree before the next sibling.
    for (HWND child : w->children) {
        out.push_back(child);
        if (const WindowRecord* c = WndFind(child)) Descendants(c, out);
    }
}

// Looks each handle up just before its call, since an earlier call may have destroyed the window.
// Returns FALSE once the procedure returns zero. An empty list gives TRUE.
BOOL CallEach(const std::vector<HWND>& list, WNDENUMPROC proc, LPARAM lParam) noexcept
{
    for (HWND h : list)
        if (WndFind(h) && !proc(h, lParam)) return FALSE;
    return TRUE;
}

}  // namespace

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) noexcept
{
    if (!proc) return FALSE;
    return CallEach(WindowTopLevels(), proc, lParam);
}

BOOL EnumTaskWindows(HTASK task, WNDENUMPROC proc, LPARAM lParam) noexcept
{
    if (!proc) return FALSE;
    std::vector<HWND> list;
    for (HWND h : WindowTopLevels())
        if (WindowOwnerTask(h) == task) list.push_back(h);
    return CallEach(list, proc, lParam);
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) noexcept
{
    const WindowRecord* w = WndFind(parent);
    if (!w || !proc) return FALSE;
    std::vector<HWND> list;
    Descendants(w, list);
    return CallEach(list, proc, lParam);
}

// A null class or window name matches everything, so with both null the first top-level window not
// being destroyed is returned.
HWND FindWindow(LPCSTR className, LPCSTR windowName) noexcept
{
    std::shared_ptr<ClassRecord> wanted;
    std::string wantedName;
    if (className) {
        if (IsIntResource(className)) {
            // A class atom: compare by the atom's name.
            const WORD atom = IntResourceValue(className);
            bool found = false;
            // The atom is turned into a name by way of a top-level window whose class carries it.
            // If there is none, no window could match, and the search ends.
            for (HWND h : WindowTopLevels())
                if (const WindowRecord* w = WndFind(h); w && w->cls && w->cls->atom == atom) {
                    wantedName = w->cls->name;
                    found = true;
                    break;
                }
            if (!found) return HWND{};
        } else {
            wantedName = className;
        }
    }
    for (HWND h : WindowTopLevels()) {
        const WindowRecord* w = WndFind(h);
        if (!w || w->destroying) continue;
        if (className && !(w->cls && UserNameEquals(w->cls->name, wantedName.c_str()))) continue;
        // This compares the text kept in the record. No WM_GETTEXT is sent, so the window's
        // procedure has no say.
        if (windowName && !UserNameEquals(w->text, windowName)) continue;
        return h;
    }
    return HWND{};
}

// ---------------------------------------------------------------------------
// Windows by point

namespace {

// Right and bottom are outside, so a point on a shared edge belongs to one of two adjoining
// rectangles: with 0 to 10, 9 is inside and 10 is not.
bool InRect(const RECT& r, int x, int y) noexcept
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The deepest visible, enabled child under a screen point, or w itself.
HWND DeepestAt(const WindowRecord* w, POINT screen) noexcept
{
    for (int depth = 0; depth < 256; ++depth) {
        const POINT o = WndClientOrigin(w);
        const int x = screen.x - o.x, y = screen.y - o.y;
        const RECT client{0, 0, int16_t(w->client.right - w->client.left),
                          int16_t(w->client.bottom - w->client.top)};
        // A point on the frame, or a minimized window, ends the descent here, as children are only
        // looked for in the client area.
        if (!InRect(client, x, y) || (w->style & WS_MINIMIZE)) return w->self;
        const WindowRecord* next = nullptr;
        for (HWND h : w->children) {
            const WindowRecord* c = WndFind(h);
            // The child's window rectangle and x, y are both relative to w's client area. Hidden
            // and disabled children are passed over, so a sibling beneath them or w itself can be
            // found.
            if (c && (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED) && InRect(c->window, x, y)) {
                next = c;
                break;
            }
        }
        if (!next) return w->self;
        w = next;
    }
    return w->self;
}

}  // namespace

HWND WindowFromPoint(POINT point) noexcept
{
    for (HWND h : WindowTopLevels()) {
        const WindowRecord* w = WndFind(h);
        // Only visibility counts here, so a disabled top-level window is still found, unlike a
        // disabled child in DeepestAt.
        if (w && (w->style & WS_VISIBLE) && InRect(w->window, point.x, point.y))
            return DeepestAt(w, point);
    }
    return HWND{};
}

HWND ChildWindowFromPoint(HWND parent, POINT point) noexcept
{
    const WindowRecord* w = WndFind(parent);
    if (!w) return HWND{};
    // The point is in the parent's client coordinates; the parent's own
    // rectangle in those coordinates decides whether it is inside at all.
    const RECT outer{int16_t(w->window.left - w->client.left), int16_t(w->window.top - w->client.top),
                     int16_t(w->window.right - w->client.left), int16_t(w->window.bottom - w->client.top)};
    // Frame points have negative coordinates: with the window at 100 and its client area at 104,
    // the outer left is -4. Outside gives null, while inside but on no child gives the parent.
    if (!InRect(outer, point.x, point.y)) return HWND{};
    for (HWND h : w->children) {
        const WindowRecord* c = WndFind(h);
        // Only direct children are tried, and hidden or disabled ones count too.
        if (c && InRect(c->window, point.x, point.y)) return h;
    }
    return parent;
}
