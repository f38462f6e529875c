// Window state and position: SetWindowPos, ShowWindow with the minimised and
// maximised states, MoveWindow, BringWindowToTop, EnableWindow, placements.
#include <algorithm>

#include "user/look_internal.h"
#include "user/window_internal.h"

namespace {

// Changes where windows are, how they stack and whether they are shown, minimised, maximised or
// enabled. Position, size and visibility changes go through SetWindowPos, which lets the window
// procedure amend the request, applies it and reports the outcome. ShowWindow first has EnterState
// switch the state bits and work out the new rectangle, then passes that rectangle to
// SetWindowPos. Sending a message can run code that destroys the window, so a WindowRecord pointer
// has to be looked up again after a send before it is used.
constexpr UINT SWP_PUBLIC = 0x03FF;

bool IsTopLevel(const WindowRecord* w) noexcept
{
    return w->parent == WndDesktopHandle();
}

// After a top-level window rises, the windows it owns rise above it, in
// their own order, as Windows keeps owned popups over their owner.
void RaiseOwned(HWND owner) noexcept
{
    WindowRecord* d = WndDesktop();
    if (!d) return;
    // The handles are collected first because WndLink reorders the desktop's child list, which
    // must not happen while that list is being walked.
    std::vector<HWND> owned;
    for (HWND h : d->children)
        if (const WindowRecord* w = WndFind(h); w && w->owner == owner) owned.push_back(h);
    // The list runs from topmost down, so raising goes from its end: for A above B, B is raised
    // first and then A, which leaves A above B again. The recursive call puts the windows A owns
    // above A before the next one is handled.
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
        WindowRecord* w = WndFind(*it);
        if (!w) continue;
        WndLink(w, HWND_TOP);
        RaiseOwned(*it);
    }
}

// The window itself does not count, as it cannot be placed after itself.
bool IsSibling(const WindowRecord* w, HWND other) noexcept
{
    const std::vector<HWND>* list = WndSiblings(w);
    return list && other != w->self && std::find(list->begin(), list->end(), other) != list->end();
}

// The place of the next icon along the bottom of the parent: the first
// slot no other minimised sibling holds.
POINT IconPlace(const WindowRecord* w) noexcept
{
    const WindowRecord* p = WndFind(w->parent);
    const int16_t spacingX = GetSystemMetrics(SM_CXICONSPACING);
    const int16_t spacingY = GetSystemMetrics(SM_CYICONSPACING);
    const int16_t icon = GetSystemMetrics(SM_CXICON);
    const int16_t height = p ? int16_t(p->client.bottom - p->client.top) : GetSystemMetrics(SM_CYSCREEN);
    // The icon is centred in a cell of the spacing size at the parent's bottom edge. With spacing
    // 80, icon 32 and height 400, y is 400 - 80 + 24 = 344, and x is 24 for slot 0 and 104 for
    // slot 1.
    const int16_t y = int16_t(height - spacingY + (spacingY - icon) / 2);
    for (int slot = 0; slot < 256; ++slot) {
        const int16_t x = int16_t(slot * spacingX + (spacingX - icon) / 2);
        bool taken = false;
        if (p)
            for (HWND h : p->children) {
                const WindowRecord* s = WndFind(h);
                // A slot counts as taken only when a minimised sibling sits exactly on it, so an
                // icon moved elsewhere frees its slot.
                if (s && s != w && (s->style & WS_MINIMIZE) && s->window.left == x && s->window.top == y) {
                    taken = true;
                    break;
                }
            }
        if (!taken) return POINT{x, y};
    }
    // With 256 slots taken, the icon goes to the left edge and may overlap another.
    return POINT{0, y};
}

// Sends WM_SHOWWINDOW with status to the visible (or hidden-with-owner)
// popups that the window owns.
void TellOwned(HWND owner, BOOL show, WORD status) noexcept
{
    for (HWND h : WindowTopLevels()) {
        const WindowRecord* w = WndFind(h);
        if (!w || w->owner != owner) continue;
        // Hiding addresses the popups that are visible now; showing addresses those marked
        // hiddenByOwner, so a popup that was hidden for another reason stays hidden.
        if (show ? w->hiddenByOwner : (w->style & WS_VISIBLE) != 0)
            WndSend(h, WM_SHOWWINDOW, WPARAM(show), status);
    }
}

// Moves the window in the z-order of its siblings; a top-level window
// that rises takes the windows it owns along.
void Restack(WindowRecord* w, HWND insertAfter, UINT flags) noexcept
{
    if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
    if (insertAfter == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
    const bool toTop = insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST;
    // The sibling test is needed again here, because the handler of WM_WINDOWPOSCHANGING may have
    // put another handle into the request. An unusable one leaves the order as it is.
    if (!toTop && insertAfter != HWND_BOTTOM && !IsSibling(w, insertAfter)) return;
    WndLink(w, insertAfter);
    if (toTop && IsTopLevel(w) && !(flags & SWP_NOOWNERZORDER)) RaiseOwned(w->self);
}

}  // namespace

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int16_t x, int16_t y, int16_t cx, int16_t cy,
                  UINT flags) noexcept
{
    WindowRecord* w = WndFind(hwnd);
    if (!w || hwnd == WndDesktopHandle()) return FALSE;
    // Drops SWP_NOCLIENTSIZE (0x0800) and SWP_NOCLIENTMOVE (0x1000), which lie outside the mask
    // and are worked out by this function itself.
    flags &= SWP_PUBLIC;
    // A bad insertAfter is refused before the first message goes out, so the window sees nothing
    // of the failed call.
    if (!(flags & SWP_NOZORDER) && insertAfter != HWND_TOP && insertAfter != HWND_BOTTOM &&
        insertAfter != HWND_TOPMOST && insertAfter != HWND_NOTOPMOST && !IsSibling(w, insertAfter))
        return FALSE;

    WINDOWPOS pos{hwnd, insertAfter, x, y, std::max<int16_t>(cx, 0), std::max<int16_t>(cy, 0), flags};
    // The procedure receives a pointer to pos and may change the place, size, order or flags; from
    // here on pos holds the request, not the arguments.
    WndSend(hwnd, WM_WINDOWPOSCHANGING, 0, PtrToLParam(&pos));
    w = WndFind(hwnd);
    if (!w) return FALSE;
    flags = pos.flags & SWP_PUBLIC;

    // Copies, because WndCalcClient overwrites both rectangles in the record and the comparisons
    // below need the old ones.
    const RECT oldWindow = w->window, oldClient = w->client;
    RECT next = oldWindow;
    if (!(flags & SWP_NOMOVE)) {
        next = RECT{pos.x, pos.y, int16_t(pos.x + (oldWindow.right - oldWindow.left)),
                    int16_t(pos.y + (oldWindow.bottom - oldWindow.top))};
    }
    if (!(flags & SWP_NOSIZE)) {
        // The size is clamped again since the handler may have written a negative one. The edges
        // are measured from next's left and top, so a combined move and resize comes out right.
        next.right = int16_t(next.left + std::max<int16_t>(pos.cx, 0));
        next.bottom = int16_t(next.top + std::max<int16_t>(pos.cy, 0));
    }
    const bool sized = (next.right - next.left) != (oldWindow.right - oldWindow.left) ||
                       (next.bottom - next.top) != (oldWindow.bottom - oldWindow.top);
    const bool moved = next.left != oldWindow.left || next.top != oldWindow.top;
    // A request that changes nothing is marked as such, so the final message tells what happened
    // rather than what was asked.
    if (!sized) flags |= SWP_NOSIZE;
    if (!moved) flags |= SWP_NOMOVE;
    if (sized || moved || (flags & SWP_FRAMECHANGED)) {
        // Asking for the client area sends WM_NCCALCSIZE, during which the window may die; the
        // record is fetched again afterwards for the same reason.
        if (!WndCalcClient(hwnd, next, true)) return FALSE;
        w = WndFind(hwnd);
    }
    const RECT c = w->client;
    // The client area is compared apart from the window: a frame change can shrink it while the
    // outer rectangle stays the same.
    const bool clientSized = (c.right - c.left) != (oldClient.right - oldClient.left) ||
                             (c.bottom - c.top) != (oldClient.bottom - oldClient.top);
    const bool clientMoved = c.left != oldClient.left || c.top != oldClient.top;

    if (!(flags & SWP_NOZORDER)) Restack(w, pos.hwndInsertAfter, flags);
    const bool wasVisible = w->style & WS_VISIBLE;
    if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
    // Applied after the show flag, so hiding wins when both are given.
    if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
    const bool visible = w->style & WS_VISIBLE;
    // A plain move of a visible window marks nothing for painting here. A window that just
    // appeared needs its visible descendants painted as well, hence the whole tree.
    if (visible && !(flags & SWP_NOREDRAW) && (!wasVisible || sized || (flags & SWP_FRAMECHANGED))) {
        if (!wasVisible)
            WndInvalidateTree(hwnd);
        else
            InvalidateRect(hwnd, nullptr, TRUE);
    }

    pos.x = next.left;
    pos.y = next.top;
    pos.cx = int16_t(next.right - next.left);
    pos.cy = int16_t(next.bottom - next.top);
    // pos now carries the final rectangle, and the two client flags tell DefWindowProc whether
    // WM_SIZE and WM_MOVE are due.
    pos.flags = UINT(flags | (clientSized ? 0 : SWP_NOCLIENTSIZE) | (clientMoved ? 0 : SWP_NOCLIENTMOVE));
    WndSend(hwnd, WM_WINDOWPOSCHANGED, 0, PtrToLParam(&pos));
    return TRUE;
}

void MoveWindow(HWND hwnd, int16_t x, int16_t y, int16_t width, int16_t height, BOOL repaint) noexcept
{
    // The empty insertAfter has no effect, because SWP_NOZORDER leaves the stacking alone.
    SetWindowPos(hwnd, HWND{}, x, y, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

void BringWindowToTop(HWND hwnd) noexcept
{
    SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// The window still gets the two position messages from SetWindowPos; just WM_SHOWWINDOW is left
// out.
void WndShowQuietly(HWND hwnd, bool show) noexcept
{
    SetWindowPos(hwnd, HWND{}, 0, 0, 0, 0,
                 (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW) | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER |
                     SWP_NOACTIVATE);
}

// ---------------------------------------------------------------------------
// ShowWindow

namespace {

// Keep stands for the commands that change visibility and leave the minimised or maximised state
// alone.
enum class Target { Keep, Min, Max, Normal };

// Puts the window into the target state and returns its new rectangle;
// false when the state does not change.
bool EnterState(HWND hwnd, Target target, RECT& rect) noexcept
{
    WindowRecord* w = WndFind(hwnd);
    if (!w) return false;
    const bool min = w->style & WS_MINIMIZE, max = w->style & WS_MAXIMIZE;
    switch (target) {
    case Target::Keep: return false;
    case Target::Min: {
        if (min) return false;
        // A maximised window already has its restored rectangle in normal; storing the present one
        // would make the maximised size the restored size.
        if (!max) w->normal = w->window;
        w->restoreToMax = max;
        // The place is chosen at the first minimising and kept, so the window returns to the same
        // icon position later.
        if (w->iconPos.x == -1 && w->iconPos.y == -1) w->iconPos = IconPlace(w);
        const int16_t icon = GetSystemMetrics(SM_CXICON);
        w->style = (w->style & ~WS_MAXIMIZE) | WS_MINIMIZE;
        rect = RECT{w->iconPos.x, w->iconPos.y, int16_t(w->iconPos.x + icon), int16_t(w->iconPos.y + icon)};
        return true;
    }
    case Target::Max: {
        if (max) return false;
        MINMAXINFO mmi{};
        // The size query sends a message, so the record is fetched again before it is written to.
        if (!WndGetMinMax(hwnd, &mmi) || !(w = WndFind(hwnd))) return false;
        // While minimised, the window rectangle is that of the icon, so normal is saved only when
        // coming from the normal state.
        if (!min) w->normal = w->window;
        else PaintIconLeaving(hwnd);
        w->style = (w->style & ~WS_MINIMIZE) | WS_MAXIMIZE;
        w->maxPos = mmi.ptMaxPosition;
        rect = RECT{mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, int16_t(mmi.ptMaxPosition.x + mmi.ptMaxSize.x),
                    int16_t(mmi.ptMaxPosition.y + mmi.ptMaxSize.y)};
        return true;
    }
    case Target::Normal:
        if (!min && !max) return false;
        if (min) {
            // The window may refuse to open by answering 0 and then stays an icon.
            if (!WndSend(hwnd, WM_QUERYOPEN, 0, 0)) return false;
            if (!(w = WndFind(hwnd))) return false;
            // An icon made from a maximised window opens maximised again.
            if (w->restoreToMax) {
                // The flag is cleared before the nested call. WS_MINIMIZE is still set at that
                // point, so the Max case sees an icon and leaves the saved normal rectangle alone.
                w->restoreToMax = false;
                return EnterState(hwnd, Target::Max, rect);
            }
        }
        if (min) PaintIconLeaving(hwnd);
        w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
        rect = w->normal;
        return true;
    }
    return false;
}

}  // namespace

// The result is whether the window was visible before the call, not whether the command succeeded.
BOOL ShowWindow(HWND hwnd, int16_t command) noexcept
{
    WindowRecord* w = WndFind(hwnd);
    if (!w || hwnd == WndDesktopHandle()) return FALSE;
    const BOOL wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;

    if (command == SW_HIDE) {
        if (!wasVisible) return FALSE;
        // The message goes out while the window is still visible, and the hiding follows only if
        // the window survived it.
        WndSend(hwnd, WM_SHOWWINDOW, FALSE, 0);
        if (WndFind(hwnd)) WndShowQuietly(hwnd, false);
        return wasVisible;
    }

    Target target = Target::Keep;
    bool activate = true;
    switch (command) {
    case SW_SHOWNORMAL:
    case SW_RESTORE: target = Target::Normal; break;
    case SW_SHOWMINIMIZED: target = Target::Min; break;
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE: target = Target::Min; activate = false; break;
    case SW_SHOWMAXIMIZED: target = Target::Max; break;
    case SW_SHOW: break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA: activate = false; break;
    default: return FALSE;
    }

    // Read before EnterState alters the style; it is needed at the end to tell whether an icon was
    // opened.
    const bool wasMin = w->style & WS_MINIMIZE;
    RECT rect{};
    const bool changed = EnterState(hwnd, target, rect);
    w = WndFind(hwnd);
    if (!w) return wasVisible;
    // Nothing is left to do for a visible window whose state stayed the same: SW_SHOW on it sends
    // no message and does not raise it.
    if (!changed && wasVisible) return wasVisible;

    if (!wasVisible) {
        WndSend(hwnd, WM_SHOWWINDOW, TRUE, 0);
        if (!(w = WndFind(hwnd))) return wasVisible;
    }
    UINT flags = SWP_SHOWWINDOW;
    if (changed)
        flags |= SWP_FRAMECHANGED;
    else
        flags |= SWP_NOMOVE | SWP_NOSIZE;
    // Child windows and the commands that do not activate keep their place in the z-order.
    if (!activate || (w->style & WS_CHILD)) flags |= SWP_NOACTIVATE | SWP_NOZORDER;
    SetWindowPos(hwnd, HWND_TOP, rect.left, rect.top, int16_t(rect.right - rect.left),
                 int16_t(rect.bottom - rect.top), flags);

    // A window shown for the first time learns its size now.
    if ((w = WndFind(hwnd)) && w->needSize) WndSendSizeAndMove(hwnd);
    // Owned popups follow only a real state change: minimising the owner announces their hiding,
    // and leaving the icon state announces their return.
    if ((w = WndFind(hwnd)) && changed && !(w->style & WS_CHILD)) {
        if (w->style & WS_MINIMIZE)
            TellOwned(hwnd, FALSE, SW_PARENTCLOSING);
        else if (wasMin)
            TellOwned(hwnd, TRUE, SW_PARENTOPENING);
    }
    return wasVisible;
}

void WndSetStateHidden(HWND hwnd, bool minimize) noexcept
{
    RECT rect{};
    if (!EnterState(hwnd, minimize ? Target::Min : Target::Max, rect)) return;
    // SWP_SHOWWINDOW is left out, so the new rectangle and state take effect while the visibility
    // stays as it was.
    SetWindowPos(hwnd, HWND{}, rect.left, rect.top, int16_t(rect.right - rect.left),
                 int16_t(rect.bottom - rect.top), SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A window counts as visible only if its ancestors below the desktop have WS_VISIBLE too, so a
// shown child of a hidden parent gives FALSE. The depth limit ends the walk after 256 levels.
BOOL IsWindowVisible(HWND hwnd) noexcept
{
    const HWND desktop = WndDesktopHandle();
    const WindowRecord* w = WndFind(hwnd);
    if (!w) return FALSE;
    for (int depth = 0; w && w->self != desktop && depth < 256; ++depth) {
        if (!(w->style & WS_VISIBLE)) return FALSE;
        w = WndFind(w->parent);
    }
    return TRUE;
}

BOOL IsIconic(HWND hwnd) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    return w && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    return w && (w->style & WS_MAXIMIZE) ? TRUE : FALSE;
}

// Returns whether the window was disabled before. WM_ENABLE is sent on a real change only, after
// the style bit is set, so the handler already sees the new state.
BOOL EnableWindow(HWND hwnd, BOOL enable) noexcept
{
    WindowRecord* w = WndFind(hwnd);
    if (!w) return FALSE;
    const BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
    if (enable && wasDisabled) {
        w->style &= ~WS_DISABLED;
        WndSend(hwnd, WM_ENABLE, TRUE, 0);
    } else if (!enable && !wasDisabled) {
        w->style |= WS_DISABLED;
        WndSend(hwnd, WM_ENABLE, FALSE, 0);
    }
    return wasDisabled;
}

// Looks at the window's own bit; a disabled parent does not count.
BOOL IsWindowEnabled(HWND hwnd) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// Placements

constexpr UINT WPF_SETMINPOSITION = 0x0001;
constexpr UINT WPF_RESTORETOMAXIMIZED = 0x0002;

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!w || !placement) return FALSE;
    const bool min = w->style & WS_MINIMIZE, max = w->style & WS_MAXIMIZE;
    placement->length = sizeof(WINDOWPLACEMENT);
    placement->flags = (min && w->restoreToMax) ? WPF_RESTORETOMAXIMIZED : 0;
    placement->showCmd = min ? SW_SHOWMINIMIZED : max ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    placement->ptMinPosition = w->iconPos;
    placement->ptMaxPosition = w->maxPos;
    // normal is filled in when the window leaves its normal state, so until then the live
    // rectangle is the right one to report.
    placement->rcNormalPosition = (min || max) ? w->normal : w->window;
    return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement) noexcept
{
    WindowRecord* w = WndFind(hwnd);
    if (!w || !placement) return FALSE;
    // The icon position is taken only when the flag asks for it, whereas the maximised position is
    // stored on every call.
    if (placement->flags & WPF_SETMINPOSITION) w->iconPos = placement->ptMinPosition;
    w->maxPos = placement->ptMaxPosition;
    const RECT& r = placement->rcNormalPosition;
    // A minimised or maximised window is not moved now; it gets the rectangle through normal,
    // which EnterState returns when the window is restored.
    if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE)))
        MoveWindow(hwnd, r.left, r.top, int16_t(r.right - r.left), int16_t(r.bottom - r.top), TRUE);
    if ((w = WndFind(hwnd))) w->normal = r;
    // Comes last so that a restoring command already finds the new normal rectangle.
    ShowWindow(hwnd, int16_t(placement->showCmd));
    return TRUE;
}
