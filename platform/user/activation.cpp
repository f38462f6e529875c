// Activation, focus and capture: the active top-level window with its
// WM_NCACTIVATE, WM_ACTIVATE and WM_ACTIVATEAPP, the focus window with
// WM_KILLFOCUS and WM_SETFOCUS, and the mouse capture.
#include "kernel/task_hooks.h"
#include "user/look_internal.h"

namespace {

struct ActivationState {
    HWND active{};
    HWND focus{};
    HWND capture{};
    HTASK activeTask{};
    int depth = 0;      // nested SetActiveWindow calls (procedures may call it back)
};

ActivationState& State() noexcept
{
    static ActivationState s;
    return s;
}

// A handle held here that no longer names a live window counts as none.
HWND Live(HWND& h) noexcept
{
    if (h && !WndFind(h)) h = HWND{};
    return h;
}

bool IsTopLevel(const WindowRecord* w) noexcept
{
    return w && w->parent == WndDesktopHandle() && w->self != WndDesktopHandle();
}

bool Activatable(const WindowRecord* w) noexcept
{
    return IsTopLevel(w) && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED) && !w->destroying;
}

// Tells the top-level windows of a task that it gains or loses the activation.
void SendActivateApp(HTASK task, BOOL active, HTASK other) noexcept
{
    if (!task) return;
    for (HWND h : WindowTopLevels())
        if (const WindowRecord* w = WndFind(h); w && w->task == task)
            WndSend(h, WM_ACTIVATEAPP, WPARAM(active), LPARAM(WORD(other)));
}

// The window that takes over when hwnd stops being active: its owner if
// that can be active, else the topmost window that can.
HWND NextActive(HWND leaving) noexcept
{
    const WindowRecord* w = WndFind(leaving);
    if (w && w->owner)
        if (const WindowRecord* o = WndFind(UserTopLevelOf(w->owner)); Activatable(o)) return o->self;
    for (HWND h : WindowTopLevels()) {
        if (h == leaving) continue;
        const WindowRecord* c = WndFind(h);
        if (Activatable(c) && !(c->style & WS_MINIMIZE)) return h;
    }
    for (HWND h : WindowTopLevels())
        if (h != leaving && Activatable(WndFind(h))) return h;
    return HWND{};
}

bool IsSelfOrChild(HWND parent, HWND hwnd) noexcept
{
    return hwnd && (hwnd == parent || IsChild(parent, hwnd));
}

}  // namespace

HWND UserTopLevelOf(HWND hwnd) noexcept
{
    const HWND desktop = WndDesktopHandle();
    for (int depth = 0; depth < 256; ++depth) {
        const WindowRecord* w = WndFind(hwnd);
        if (!w || hwnd == desktop) return HWND{};
        if (w->parent == desktop || !(w->style & WS_CHILD)) return hwnd;
        hwnd = w->parent;
    }
    return HWND{};
}

HWND GetActiveWindow() noexcept { return Live(State().active); }
HWND GetFocus() noexcept { return Live(State().focus); }
HWND GetCapture() noexcept { return Live(State().capture); }

HWND SetCapture(HWND hwnd) noexcept
{
    ActivationState& s = State();
    const HWND old = Live(s.capture);
    s.capture = WndFind(hwnd) ? hwnd : HWND{};
    return old;
}

void ReleaseCapture() noexcept { State().capture = HWND{}; }

HWND SetActiveWindow(HWND hwnd) noexcept
{
    ActivationState& s = State();
    const HWND old = Live(s.active);
    const HWND top = hwnd ? UserTopLevelOf(hwnd) : HWND{};
    if (hwnd && !top) return HWND{};
    if (top == old) return old;
    if (const WindowRecord* t = WndFind(top); t && (t->style & WS_DISABLED)) return HWND{};
    if (s.depth > 8) return old;
    ++s.depth;

    // The capture of the window losing the activation is cancelled.
    if (const HWND cap = Live(s.capture); cap && old && IsSelfOrChild(old, cap)) WndSend(cap, WM_CANCELMODE, 0, 0);

    const WindowRecord* nw = WndFind(top);
    const HTASK newTask = nw ? nw->task : HTASK{};
    s.active = top;
    if (old && WndFind(old)) {
        WndSend(old, WM_NCACTIVATE, FALSE, 0);
        if (WndFind(old))
            WndSend(old, WM_ACTIVATE, WA_INACTIVE, LPARAM(MAKELONG(WORD(top), WORD(IsIconic(old) ? 1 : 0))));
    }
    if (newTask != s.activeTask) {
        const HTASK oldTask = s.activeTask;
        s.activeTask = newTask;
        SendActivateApp(oldTask, FALSE, newTask);
        SendActivateApp(newTask, TRUE, oldTask);
    }
    if (!top) {
        // Nothing is active: the focus goes too.
        if (Live(s.focus)) SetFocus(HWND{});
        --s.depth;
        return old;
    }
    if (s.active == top && WndFind(top)) {
        // It rises above the other top-level windows unless it is there already.
        const std::vector<HWND> tops = WindowTopLevels();
        if (!tops.empty() && tops.front() != top)
            SetWindowPos(top, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (WndFind(top)) WndSend(top, WM_QUERYNEWPALETTE, 0, 0);
        if (WndFind(top)) WndSend(top, WM_NCACTIVATE, TRUE, 0);
        if (WndFind(top))
            WndSend(top, WM_ACTIVATE, WA_ACTIVE, LPARAM(MAKELONG(WORD(old), WORD(IsIconic(top) ? 1 : 0))));
    }
    --s.depth;
    return old;
}

HWND SetFocus(HWND hwnd) noexcept
{
    ActivationState& s = State();
    const HWND old = Live(s.focus);
    if (hwnd) {
        if (!WndFind(hwnd)) return HWND{};
        if (hwnd == old) return old;
        // Focus lives in the active window: its top-level window is activated first.
        const HWND top = UserTopLevelOf(hwnd);
        if (top && top != Live(s.active)) {
            SetActiveWindow(top);
            if (!WndFind(hwnd)) return HWND{};
        }
    }
    const HWND before = Live(s.focus);
    if (hwnd == before) return old;
    s.focus = hwnd;
    if (before) WndSend(before, WM_KILLFOCUS, WPARAM(WORD(hwnd)), 0);
    // A WM_KILLFOCUS handler may have moved the focus elsewhere.
    if (hwnd && s.focus == hwnd && WndFind(hwnd)) WndSend(hwnd, WM_SETFOCUS, WPARAM(WORD(before)), 0);
    return old;
}

void ActivationWindowGone(HWND hwnd, bool destroyed) noexcept
{
    ActivationState& s = State();
    if (destroyed && Live(s.capture) == hwnd) s.capture = HWND{};
    const HWND focus = Live(s.focus);
    if (focus && IsSelfOrChild(hwnd, focus)) {
        if (destroyed) {
            // A dying window is told nothing more.
            s.focus = HWND{};
        } else {
            const WindowRecord* w = WndFind(hwnd);
            // A hidden child passes the focus to its parent; a top-level window loses it.
            if (w && (w->style & WS_CHILD) && w->parent != WndDesktopHandle())
                SetFocus(w->parent);
            else
                SetFocus(HWND{});
        }
    }
    if (Live(s.active) == hwnd) {
        const HWND next = NextActive(hwnd);
        if (destroyed) s.active = HWND{};
        SetActiveWindow(next);
    }
}

LRESULT ActivationDefActivate(HWND hwnd, WPARAM wParam, LPARAM lParam) noexcept
{
    if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(lParam) && !IsIconic(hwnd)) {
        const HWND focus = GetFocus();
        // A window that already holds the focus in one of its children keeps it there.
        if (!focus || !IsSelfOrChild(hwnd, focus)) SetFocus(hwnd);
    }
    return 0;
}

LRESULT ActivationDefMouseActivate(HWND hwnd, WPARAM wParam, LPARAM lParam) noexcept
{
    // A child asks its parent first, so that a dialog or frame decides.
    const WindowRecord* w = WndFind(hwnd);
    if (w && (w->style & WS_CHILD) && w->parent != WndDesktopHandle()) {
        const LRESULT r = WndSend(w->parent, WM_MOUSEACTIVATE, wParam, lParam);
        if (r) return r;
    }
    return MA_ACTIVATE;
}

namespace {

void ActivationOnReset() noexcept { State() = ActivationState{}; }

void ActivationOnTaskExit(HTASK task) noexcept
{
    ActivationState& s = State();
    if (s.activeTask == task) s.activeTask = HTASK{};
}

const DesktopResetHookRegistration resetHook(ActivationOnReset, HOOK_ORDER_WINDOWS + 5);
const TaskExitHookRegistration exitHook(ActivationOnTaskExit, HOOK_ORDER_WINDOWS + 5);

}  // namespace
