// Input: the hardware queue routed to the capture, the window under the
// cursor or the focus, with hit-testing, mouse activation, WM_SETCURSOR,
// double clicks and the key data; key state, the cursor and its clipping.
#include <algorithm>

#include "kernel/clock.h"
#include "kernel/hardware_input.h"
#include "kernel/profile.h"
#include "kernel/task.h"
#include "kernel/task_hooks.h"
#include "screen/screen.h"
#include "user/look_internal.h"

namespace {

// Used when WIN.INI gives no positive number.
constexpr UINT DEFAULT_DOUBLE_CLICK_MS = 452;

struct InputState {
    // The last button press, for double clicks.
    HWND clickHwnd{};
    UINT clickMessage = 0;      // the WM_ button-down number it was delivered as
    DWORD clickTime = 0;
    POINT clickPoint{};
    UINT doubleClickMs = 0;     // 0: not yet read from WIN.INI
    // The rectangle below counts only while this is set; otherwise the whole screen is the limit.
    bool clipped = false;
    RECT clip{};
    // The handle last given to SetCursor, kept to tell a real change from a repeat.
    HCURSOR cursor{};
    int16_t showCount = 0;      // the cursor shows while it is 0 or more
    WORD buttons = 0;           // MK_ state after the last mouse event taken
    // Must be emptied when that event leaves the queue, or the next event would look through the
    // same windows.
    std::vector<HWND> transparent;   // windows that answered HTTRANSPARENT for the head event
    UINT lastStatus = 0;        // GetQueueStatus's last report
};

InputState& State() noexcept
{
    static InputState s;
    return s;
}

// The right and bottom edges lie outside, so two windows side by side never both claim a point,
// and an empty rectangle holds none.
bool InRect(const RECT& r, int x, int y) noexcept
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// A child's rectangles are relative to its parent's client area, and a top-level window's to the
// screen. A child at 10 in a parent whose client area starts at 100 gives 110.
RECT ScreenRect(const WindowRecord* w, bool client) noexcept
{
    const RECT& r = client ? w->client : w->window;
    POINT o{0, 0};
    if (const WindowRecord* p = WndFind(w->parent); p && w->parent != WndDesktopHandle()) o = WndClientOrigin(p);
    return RECT{int16_t(r.left + o.x), int16_t(r.top + o.y), int16_t(r.right + o.x), int16_t(r.bottom + o.y)};
}

bool Skipped(HWND h) noexcept
{
    const auto& t = State().transparent;
    return std::find(t.begin(), t.end(), h) != t.end();
}

// The window under a screen point: the topmost visible window that holds it,
// then its deepest visible, enabled child; windows that answered
// HTTRANSPARENT for this event are looked through.
HWND PointWindowIn(const std::vector<HWND>& list, POINT pt, int depth) noexcept
{
    // Bounds the recursion, however deep the windows are nested.
    if (depth > 64) return HWND{};
    for (HWND h : list) {
        const WindowRecord* w = WndFind(h);
        if (!w || !(w->style & WS_VISIBLE) || Skipped(h)) continue;
        if (!InRect(ScreenRect(w, false), pt.x, pt.y)) continue;
        // A disabled child is passed over, so a sibling behind it or the parent is found instead.
        // A disabled top-level window is still returned: RouteMouse then drops the event, and it
        // does not fall through to the window behind.
        if (depth > 0 && (w->style & WS_DISABLED)) continue;
        // Children lie within the client area, so a point on the frame, or on a minimized window,
        // belongs to the window itself.
        if ((w->style & WS_MINIMIZE) || !InRect(ScreenRect(w, true), pt.x, pt.y)) return h;
        const HWND inner = PointWindowIn(w->children, pt, depth + 1);
        return inner ? inner : h;
    }
    return HWND{};
}

HWND PointWindow(POINT pt) noexcept
{
    const WindowRecord* d = WndDesktop();
    return d ? PointWindowIn(d->children, pt, 0) : HWND{};
}

POINT ClampToClip(POINT pt) noexcept
{
    const InputState& s = State();
    const int16_t cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    RECT r{0, 0, cx, cy};
    if (s.clipped) r = s.clip;
    // The right edge is outside, so on a screen 640 wide 700 becomes 639. The inner max keeps the
    // upper bound from falling below the lower one, which std::clamp does not allow.
    pt.x = std::clamp<int16_t>(pt.x, r.left, std::max<int16_t>(r.left, int16_t(r.right - 1)));
    pt.y = std::clamp<int16_t>(pt.y, r.top, std::max<int16_t>(r.top, int16_t(r.bottom - 1)));
    return pt;
}

// Button-down, button-up and double-click numbers of each button, for the
// client area; the non-client ones lie 0x160 lower.
UINT ButtonMessage(BYTE button, bool down) noexcept
{
    const UINT base = button == HW_BUTTON_RIGHT ? WM_RBUTTONDOWN : button == HW_BUTTON_MIDDLE ? WM_MBUTTONDOWN
                                                                                               : WM_LBUTTONDOWN;
    // The numbers of a button follow each other as down, up, double click: 0x201, 0x202 and 0x203
    // for the left one. RouteMouse relies on this when it adds 2.
    return down ? base : base + 1;
}
constexpr UINT NC_OFFSET = WM_LBUTTONDOWN - WM_NCLBUTTONDOWN;

// Where the head event goes, found without sending anything.
struct Route {
    HWND hwnd{};
    UINT message = 0;
    // Stays HTCLIENT when a window has the capture, as no hit test is made then.
    int16_t hit = HTCLIENT;
    // In screen coordinates and already held within the clip. Key routes leave it at 0, 0.
    POINT pt{};
    bool discard = false;       // nobody takes it
};

bool IsDoubleClick(const InputState& s, HWND hwnd, UINT downMessage, DWORD time, POINT pt) noexcept
{
    // The number must match too, so a press on the frame and one in the client area are no pair.
    // An empty clickHwnd matches no window, which is how TakeMouse forgets a press.
    if (s.clickHwnd != hwnd || s.clickMessage != downMessage) return false;
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 it is 32
    // ms.
    if (time - s.clickTime > GetDoubleClickTime()) return false;
    // The metrics give the full size of the area around the first press, so half of it is allowed
    // each way: a width of 4 lets the second press lie 2 pixels to either side.
    return std::abs(pt.x - s.clickPoint.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
           std::abs(pt.y - s.clickPoint.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
}

bool WantsDoubleClicks(const WindowRecord* w, bool client) noexcept
{
    // The frame takes double clicks whatever the class says.
    return !client || (w->cls && (w->cls->style & CS_DBLCLKS));
}

// While a system-modal window is up, input goes only to it, its children
// and the windows it owns (its message boxes and menus); the rest is dropped.
bool BlockedBySysModal(HWND hwnd) noexcept
{
    const HWND modal = GetSysModalWindow();
    if (!modal) return false;
    // Climbs from a child to its parent and from any other window to its owner until it meets the
    // modal window. A button in a message box goes button, box, owner. The depth limit ends the
    // walk even if the links form a circle.
    for (int depth = 0; hwnd && depth < 64; ++depth) {
        if (hwnd == modal) return false;
        const WindowRecord* w = WndFind(hwnd);
        if (!w) break;
        hwnd = (w->style & WS_CHILD) ? w->parent : w->owner;
    }
    return true;
}

// Finds the target and the message number without sending anything. HeadFor calls it with the hit
// unknown, to see whose event it is; TakeMouse calls it again with the window's answer to
// WM_NCHITTEST.
Route RouteMouse(const HardwareEvent& e, int16_t hit, bool hitKnown) noexcept
{
    InputState& s = State();
    Route r;
    r.pt = ClampToClip(POINT{e.x, e.y});
    const HWND capture = GetCapture();
    bool client = true;
    // The capturing window gets client messages wherever the cursor is, even over its own frame or
    // outside it, and the tests for disabled windows are skipped.
    if (capture) {
        r.hwnd = capture;
    } else {
        r.hwnd = PointWindow(r.pt);
        const WindowRecord* w = WndFind(r.hwnd);
        if (!w) {
            r.discard = true;
            return r;
        }
        // A disabled top-level window also blocks its children that are themselves enabled.
        if ((w->style & WS_DISABLED) || (UserTopLevelOf(r.hwnd) && !IsWindowEnabled(UserTopLevelOf(r.hwnd)))) {
            r.discard = true;
            return r;
        }
        // Without an answer from the window the rectangles decide. HTCAPTION stands for everything
        // outside the client area here, just so that the message number falls in the non-client
        // range.
        if (hitKnown)
            r.hit = hit;
        else
            r.hit = InRect(ScreenRect(w, true), r.pt.x, r.pt.y) && !(w->style & WS_MINIMIZE) ? HTCLIENT : HTCAPTION;
        client = r.hit == HTCLIENT;
    }
    if (BlockedBySysModal(r.hwnd)) {
        r.discard = true;
        return r;
    }
    UINT message = WM_MOUSEMOVE;
    if (e.kind == HardwareKind::MouseButton) {
        message = ButtonMessage(e.button, e.down);
        const WindowRecord* w = WndFind(r.hwnd);
        const DWORD time = DWORD(e.time);
        // The number is compared in the form in which it would be delivered, as TakeMouse stores
        // it that way.
        if (e.down && w && WantsDoubleClicks(w, client) &&
            IsDoubleClick(s, r.hwnd, client ? message : message - NC_OFFSET, time, r.pt))
            message += 2;
    }
    // The same offset serves moves and buttons: WM_MOUSEMOVE, 0x200, becomes WM_NCMOUSEMOVE,
    // 0x0A0.
    r.message = client ? message : message - NC_OFFSET;
    return r;
}

Route RouteKey(const HardwareEvent& e) noexcept
{
    Route r;
    HWND target = GetFocus();
    bool sys = false;
    if (!target) {
        // With no focus the active window gets the keys, as system keys.
        target = GetActiveWindow();
        sys = true;
    }
    if (!target || !WndFind(target) || BlockedBySysModal(target)) {
        r.discard = true;
        return r;
    }
    // The press of Alt itself counts, though the key may not be recorded as down yet.
    const bool alt = HardwareInputKeyDown(VK_MENU) || (e.vk == VK_MENU && e.down);
    const bool ctrl = HardwareInputKeyDown(VK_CONTROL);
    // Alt makes a system key unless Ctrl is held too: with a focus window, Alt+A arrives as
    // WM_SYSKEYDOWN and Ctrl+Alt+A as WM_KEYDOWN. F10 and Alt itself are system keys in any case.
    if ((alt && !ctrl) || e.vk == VK_F10 || e.vk == VK_MENU) sys = true;
    r.hwnd = target;
    r.message = sys ? (e.down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (e.down ? WM_KEYDOWN : WM_KEYUP);
    return r;
}

// Two zeros mean no filter. Otherwise both ends belong to the range.
bool InRange(UINT message, UINT msgMin, UINT msgMax) noexcept
{
    return (msgMin == 0 && msgMax == 0) || (message >= msgMin && message <= msgMax);
}

// Only the task that owns the target window may take the event. For any other task it stays at the
// head of the queue.
bool Accepts(const Route& r, HTASK task, HWND filter, UINT msgMin, UINT msgMax) noexcept
{
    return !r.discard && WindowOwnerTask(r.hwnd) == task && (!filter || filter == r.hwnd) &&
           InRange(r.message, msgMin, msgMax);
}

Route RouteOf(const HardwareEvent& e) noexcept
{
    return e.kind == HardwareKind::Key ? RouteKey(e) : RouteMouse(e, HTCLIENT, false);
}

// Drops events at the head that nobody can take, so they do not block the rest.
bool HeadFor(HardwareEvent* e, Route* r) noexcept
{
    // Limits the work of one call. After 64 dropped events it reports nothing, and the next call
    // goes on from there.
    for (int i = 0; i < 64; ++i) {
        if (!HardwareInputPeek(e)) return false;
        *r = RouteOf(*e);
        if (!r->discard) return true;
        HardwareEvent gone;
        HardwareInputPop(&gone);
        // A dropped event still changes the button state. Without this, a release that nobody
        // takes would leave the button down for GetKeyState.
        if (gone.kind != HardwareKind::Key) State().buttons = gone.buttons;
        State().transparent.clear();
    }
    return false;
}

LPARAM PointParam(POINT p) noexcept { return LPARAM(MAKELONG(WORD(p.x), WORD(p.y))); }

MSG MakeMsg(const Route& r, const HardwareEvent& e) noexcept
{
    MSG m{};
    m.hwnd = r.hwnd;
    m.message = r.message;
    m.time = DWORD(e.time);
    m.pt = r.pt;
    if (e.kind == HardwareKind::Key) {
        m.wParam = e.vk;
        // The state from before this event is wanted, so RouterTake builds a key's message before
        // it pops the event.
        const bool wasDown = HardwareInputKeyDown(e.vk);
        const bool alt = HardwareInputKeyDown(VK_MENU) || (e.vk == VK_MENU && e.down);
        // The low word is a repeat count of 1, and the low byte of the scan code goes into bits 16
        // to 23: scan code 0x1E gives 0x001E0001. Bit 8 of the scan code marks an extended key and
        // is handled next.
        DWORD data = 1 | DWORD(BYTE(e.scan)) << 16;
        if (e.scan & 0x100) data |= DWORD(KF_EXTENDED);
        if (alt) data |= DWORD(KF_ALTDOWN);
        if (wasDown) data |= DWORD(KF_REPEAT);
        if (!e.down) data |= DWORD(KF_UP);
        m.lParam = LPARAM(data);
        // A key's route has no point, so the message carries the cursor's position.
        m.pt = HardwareInputCursor();
        return m;
    }
    // Client messages carry the button state and a point in client coordinates; non-client ones
    // carry the hit code and the point in screen coordinates.
    const bool client = r.message >= WM_MOUSEFIRST && r.message <= WM_MOUSELAST;
    if (client) {
        POINT c = r.pt;
        ScreenToClient(r.hwnd, &c);
        m.wParam = e.buttons;
        m.lParam = PointParam(c);
    } else {
        m.wParam = WPARAM(WORD(r.hit));
        m.lParam = PointParam(r.pt);
    }
    return m;
}

// Judges by the rectangles alone, as no window is asked. A true result is thus no promise:
// RouterTake can still refuse once the window has answered the hit test. Events that nobody can
// take are dropped on the way.
bool RouterHas(HTASK task, HWND filter, UINT msgMin, UINT msgMax) noexcept
{
    HardwareEvent e;
    Route r;
    if (!HeadFor(&e, &r)) return false;
    return Accepts(r, task, filter, msgMin, msgMax);
}

bool IsButtonDown(UINT message) noexcept
{
    return message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN ||
           message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDBLCLK;
}

// A button pressed in a child window's client area tells its ancestors,
// nearest first, with the point in each one's client coordinates; a window
// with WS_EX_NOPARENTNOTIFY stops the chain. False when the window died.
bool NotifyParentsOfClick(HWND hwnd, UINT downMessage, POINT screen) noexcept
{
    HWND child = hwnd;
    // Looks at the styles of each window on the way up, so the chain ends at the first one that is
    // no child or that has the flag. Each parent told becomes the child of the next round.
    while ((GetWindowLong(child, GWL_STYLE) & WS_CHILD) &&
           !(GetWindowLong(child, GWL_EXSTYLE) & WS_EX_NOPARENTNOTIFY)) {
        const HWND parent = GetParent(child);
        if (!parent) break;
        POINT p = screen;
        ScreenToClient(parent, &p);
        WndSend(parent, WM_PARENTNOTIFY, WPARAM(downMessage), PointParam(p));
        // A parent's handler may destroy the pressed window, and its message would then have no
        // receiver.
        if (!WndFind(hwnd)) return false;
        child = parent;
    }
    return true;
}

// The hit test, the mouse activation, the parents' notification and
// WM_SETCURSOR, as the event is taken. False when the event is eaten or
// belongs to another task now.
bool TakeMouse(HTASK task, HWND filter, UINT msgMin, UINT msgMax, HardwareEvent& e, Route& r) noexcept
{
    InputState& s = State();
    if (!GetCapture()) {
        // Asks up to 16 windows, one behind the other, until one does not answer HTTRANSPARENT.
        for (int i = 0; i < 16; ++i) {
            const LRESULT hit = WndSend(r.hwnd, WM_NCHITTEST, 0, PointParam(r.pt));
            // The handler destroyed its window. The event is still queued, so the next call routes
            // it afresh.
            if (!WndFind(r.hwnd)) return false;
            // Only the low word of the answer is the hit code, and HTTRANSPARENT is negative, so
            // it is compared as a signed 16-bit value.
            if (int16_t(hit) != HTTRANSPARENT) {
                r = RouteMouse(e, int16_t(hit), true);
                break;
            }
            s.transparent.push_back(r.hwnd);
            r = RouteMouse(e, HTCLIENT, false);
            // The window behind may belong to another task. The event stays queued and the list is
            // kept, so that task's search looks through the same windows.
            if (!Accepts(r, task, filter, msgMin, msgMax)) return false;
        }
        // The real hit code can turn a client message into a non-client one, and the new number
        // may lie outside the range asked for.
        if (r.discard || !Accepts(r, task, filter, msgMin, msgMax)) return false;
    }
    // From here on the event is out of the queue, so each later return of false swallows it.
    HardwareInputPop(&e);
    s.transparent.clear();
    s.buttons = e.buttons;
    const bool client = r.message >= WM_MOUSEFIRST && r.message <= WM_MOUSELAST;
    // Brings non-client numbers up to the client ones, so one set of comparisons does for both:
    // 0x0A3 becomes 0x203, the left double click.
    const UINT plain = client ? r.message : r.message + NC_OFFSET;
    if (e.kind == HardwareKind::MouseButton && e.down) {
        if (plain == WM_LBUTTONDBLCLK || plain == WM_RBUTTONDBLCLK || plain == WM_MBUTTONDBLCLK) {
            s.clickHwnd = HWND{};   // a third click starts again
        } else {
            s.clickHwnd = r.hwnd;
            s.clickMessage = r.message;
            s.clickTime = DWORD(e.time);
            s.clickPoint = r.pt;
        }
    }
    // A window with the capture gets its message at once, without mouse activation, notice to its
    // parents or WM_SETCURSOR.
    if (GetCapture()) return true;
    if (IsButtonDown(plain)) {
        const HWND top = UserTopLevelOf(r.hwnd);
        if (top && top != GetActiveWindow()) {
            // Asked only when the press would change the active window. The answer decides two
            // things separately: whether to activate, and whether the press is then swallowed.
            const LRESULT ma =
                WndSend(r.hwnd, WM_MOUSEACTIVATE, WPARAM(WORD(top)), LPARAM(MAKELONG(WORD(r.hit), WORD(r.message))));
            if (ma == MA_ACTIVATE || ma == MA_ACTIVATEANDEAT) SetActiveWindow(top);
            if (ma == MA_ACTIVATEANDEAT || ma == MA_NOACTIVATEANDEAT) return false;
            // Both the answer to the message and the activation run window code, which may have
            // destroyed the target.
            if (!WndFind(r.hwnd)) return false;
        }
        // The parents hear of single presses in the client area only, not of double clicks or
        // presses on the frame.
        const bool press = plain == WM_LBUTTONDOWN || plain == WM_RBUTTONDOWN || plain == WM_MBUTTONDOWN;
        if (press && client && !NotifyParentsOfClick(r.hwnd, plain, r.pt)) return false;
    }
    WndSend(r.hwnd, WM_SETCURSOR, WPARAM(WORD(r.hwnd)), LPARAM(MAKELONG(WORD(r.hit), WORD(r.message))));
    return WndFind(r.hwnd) != nullptr;
}

bool RouterTake(HTASK task, HWND filter, UINT msgMin, UINT msgMax, bool remove, MSG* out) noexcept
{
    HardwareEvent e;
    Route r;
    if (!HeadFor(&e, &r) || !Accepts(r, task, filter, msgMin, msgMax)) return false;
    // A look without removal sends no messages and leaves the event queued. The message is built
    // from the route found by the rectangles.
    if (!remove) {
        if (out) *out = MakeMsg(r, e);
        return true;
    }
    if (e.kind == HardwareKind::Key) {
        const MSG m = MakeMsg(r, e);
        HardwareInputPop(&e);
        // A result other than 0 from the keyboard hook swallows the key, which has already left
        // the queue.
        if (HookRunKeyboard(m.wParam, m.lParam)) return false;
        if (out) *out = m;
        return true;
    }
    if (!TakeMouse(task, filter, msgMin, msgMax, e, r)) return false;
    // The position moves on as the event is taken. The message is built only now, because
    // TakeMouse may have changed the target and the number.
    HardwareInputSetCursor(r.pt);
    if (out) *out = MakeMsg(r, e);
    return true;
}

const HardwareInputRouter ROUTER{RouterHas, RouterTake};

void InputOnReset() noexcept
{
    State() = InputState{};
    // The router is set again with each reset, so input has its routing whatever the reset did to
    // the queue.
    HardwareInputSetRouter(&ROUTER);
}

const DesktopResetHookRegistration resetHook(InputOnReset, HOOK_ORDER_WINDOWS + 5);
// Installs the router while static objects are set up, before a first reset. The variable exists
// only to have the call made.
const bool routerInstalled = (HardwareInputSetRouter(&ROUTER), true);

// The top bit makes the result negative while the key is down, and bit 0 is the toggle state. The
// range test keeps other numbers away from the toggle lookup.
int16_t KeyBits(int16_t key, bool down) noexcept
{
    int16_t bits = down ? int16_t(0x8000) : 0;
    if (key >= 0 && key < 256 && HardwareInputKeyToggled(WORD(key))) bits = int16_t(bits | 1);
    return bits;
}

// Answers from the last mouse event taken from the queue or dropped, so a press still waiting
// there does not show yet.
bool ButtonDown(int16_t key) noexcept
{
    const WORD b = State().buttons;
    switch (key) {
    case VK_LBUTTON: return b & MK_LBUTTON;
    case VK_RBUTTON: return b & MK_RBUTTON;
    case VK_MBUTTON: return b & MK_MBUTTON;
    default: return false;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Key state

int16_t GetKeyState(int16_t key) noexcept
{
    if (key == VK_LBUTTON || key == VK_RBUTTON || key == VK_MBUTTON) return KeyBits(key, ButtonDown(key));
    if (key < 0 || key > 255) return 0;
    return KeyBits(key, HardwareInputKeyDown(WORD(key)));
}

int16_t GetAsyncKeyState(int16_t key) noexcept
{
    return int16_t(GetKeyState(key) & 0x8000);
}

void GetKeyboardState(BYTE* state) noexcept
{
    if (!state) return;
    for (int i = 0; i < 256; ++i) {
        const int16_t bits = GetKeyState(int16_t(i));
        // The 16 bits are packed into one byte: 0x80 for down and 0x01 for toggled, so Caps Lock
        // held down while on gives 0x81. The caller's buffer must hold 256 bytes.
        state[i] = BYTE((bits & 0x8000 ? 0x80 : 0) | (bits & 1));
    }
}

// ---------------------------------------------------------------------------
// The cursor

void GetCursorPos(POINT* point) noexcept
{
    if (point) *point = HardwareInputCursor();
}

void SetCursorPos(int16_t x, int16_t y) noexcept
{
    const POINT pt = ClampToClip(POINT{x, y});
    HardwareInputSetCursor(pt);
    ScreenSetCursorPos(pt.x, pt.y);
    // The queued move lets the window at the new place get its WM_SETCURSOR and WM_MOUSEMOVE. It
    // carries the current buttons, since taking it overwrites the stored state.
    HardwareEvent e;
    e.kind = HardwareKind::MouseMove;
    e.x = pt.x;
    e.y = pt.y;
    e.buttons = State().buttons;
    HardwareInputPush(e);
}

void ClipCursor(const RECT* rect) noexcept
{
    InputState& s = State();
    // A null or empty rectangle lifts the limit.
    s.clipped = rect && rect->right > rect->left && rect->bottom > rect->top;
    if (s.clipped) {
        s.clip = *rect;
        // A cursor outside the new limits is brought in at once, without waiting for the next
        // move.
        const POINT now = HardwareInputCursor();
        const POINT in = ClampToClip(now);
        if (in.x != now.x || in.y != now.y) HardwareInputSetCursor(in);
    }
}

void GetClipCursor(RECT* rect) noexcept
{
    if (!rect) return;
    const InputState& s = State();
    *rect = s.clipped ? s.clip : RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

HCURSOR SetCursor(HCURSOR cursor) noexcept
{
    InputState& s = State();
    const HCURSOR old = s.cursor;
    // WM_SETCURSOR comes with every mouse event taken without a capture, so a repeat of the same
    // cursor must not build its masks again.
    if (cursor != old) {
        s.cursor = cursor;
        IconShowCursor(cursor);
    }
    return old;
}

HCURSOR GetCursor() noexcept { return State().cursor; }

int16_t ShowCursor(BOOL show) noexcept
{
    InputState& s = State();
    // The calls nest: two hides take the count from 0 to -2, and the cursor is back only after two
    // shows.
    s.showCount = int16_t(s.showCount + (show ? 1 : -1));
    ScreenShowCursor(s.showCount >= 0);
    return s.showCount;
}

UINT GetDoubleClickTime() noexcept
{
    InputState& s = State();
    // WIN.INI is read once and the value kept. A setting of 0 or less falls back to the default,
    // so the kept value is never 0.
    if (!s.doubleClickMs) {
        const int16_t ms = GetProfileInt("windows", "DoubleClickSpeed", int16_t(DEFAULT_DOUBLE_CLICK_MS));
        s.doubleClickMs = ms > 0 ? UINT(ms) : DEFAULT_DOUBLE_CLICK_MS;
    }
    return s.doubleClickMs;
}

// A value of 0 makes the next GetDoubleClickTime read WIN.INI again.
void SetDoubleClickTime(UINT ms) noexcept { State().doubleClickMs = ms; }

// ---------------------------------------------------------------------------
// Queue state

BOOL GetInputState() noexcept
{
    HardwareEvent e;
    if (!HardwareInputPeek(&e)) return FALSE;
    return e.kind != HardwareKind::MouseMove ? TRUE : FALSE;
}

DWORD GetQueueStatus(UINT flags) noexcept
{
    UINT now = 0;
    HardwareEvent e;
    if (HardwareInputPeek(&e))
        now |= e.kind == HardwareKind::Key ? QS_KEY : e.kind == HardwareKind::MouseMove ? QS_MOUSEMOVE : QS_MOUSEBUTTON;
    const HTASK task = TaskCurrent();
    if (task && TaskQueueLength(task) > 0) now |= QS_POSTMESSAGE;
    if (task && WindowFindPaintPending(task)) now |= QS_PAINT;
    InputState& s = State();
    // Kinds of input that were not there at the last report. If that saw a key and now a key and a
    // paint wait, the low word holds only the paint and the high word both.
    const UINT fresh = now & ~s.lastStatus;
    // Stored before the caller's flags are applied, so a kind that was not asked for counts as
    // reported too.
    s.lastStatus = now;
    return MAKELONG(WORD(fresh & flags), WORD(now & flags));
}

// ---------------------------------------------------------------------------
// What DefWindowProc and the tracking loops use

LRESULT InputDefSetCursor(HWND hwnd, WPARAM wParam, LPARAM lParam) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!w) return FALSE;
    // The parent is asked first, all the way up, and can set a cursor of its own by answering
    // TRUE.
    if ((w->style & WS_CHILD) && w->parent != WndDesktopHandle())
        if (WndSend(w->parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
    // The message names the window under the cursor. A parent asked on behalf of its child stops
    // here, and so does not put its own class cursor over the child.
    if (HWND(WORD(wParam)) != hwnd) return FALSE;
    const int16_t hit = int16_t(LOWORD(lParam));
    WORD id = IDC_ARROW;
    switch (hit) {
    case HTCLIENT:
        if (w->cls && w->cls->hCursor) {
            SetCursor(w->cls->hCursor);
            return TRUE;
        }
        // Without a class cursor the shape stays as it is, so a window can set its own as the
        // mouse moves.
        return FALSE;
    case HTLEFT:
    case HTRIGHT: id = IDC_SIZEWE; break;
    case HTTOP:
    case HTBOTTOM: id = IDC_SIZENS; break;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT: id = IDC_SIZENWSE; break;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT: id = IDC_SIZENESW; break;
    case HTERROR: return FALSE;
    // The caption, the menu and the other parts of the frame get the arrow chosen above.
    default: break;
    }
    SetCursor(IconSystemCursor(id));
    return TRUE;
}

bool InputTrackMessage(MSG* msg) noexcept
{
    if (GetMessage(msg, HWND{}, 0, 0)) return true;
    // GetMessage gives false for WM_QUIT, which has now left the queue. It is posted again with
    // its exit code so that the task's main loop ends too, and false tells the tracking loop to
    // stop.
    PostQuitMessage(int16_t(msg->wParam));
    return false;
}
