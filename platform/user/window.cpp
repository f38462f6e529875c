// Windows: the handle table, the desktop window, CreateWindow and DestroyWindow,
// and the cleanup when a task ends or the desktop resets.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "kernel/desktop_config.h"
#include "kernel/handle_space.h"
#include "kernel/resource.h"
#include "kernel/task.h"
#include "kernel/task_hooks.h"
#include "user/window_internal.h"

namespace {

// Handle values 1, 0xFFFE and 0xFFFF mean HWND_BOTTOM, HWND_NOTOPMOST and
// HWND_TOPMOST (or HWND_BROADCAST) where a window is expected, so no window gets them.
HandleSpace<WindowRecord>& Space() noexcept
{
    static HandleSpace<WindowRecord> space(2, 0xFFFD);
    return space;
}

std::mutex& FreeMutex() noexcept { return WndTreeMutex(); }

HWND desktopHandle{};
int defaultPositions = 0;   // CW_USEDEFAULT windows placed so far, for the cascade

ATOM DesktopClassAtom() noexcept;

}  // namespace

std::mutex& WndTreeMutex() noexcept
{
    static std::mutex m;
    return m;
}

WindowRecord* WndFind(HWND hwnd) noexcept
{
    if (!hwnd) return nullptr;
    WindowRecord* w = Space().Find(hwnd);
    return w && w->self == hwnd ? w : nullptr;
}

static LRESULT DesktopProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    return DefWindowProc(hwnd, message, wParam, lParam);
}

WindowRecord* WndDesktop() noexcept
{
    if (WindowRecord* d = WndFind(desktopHandle)) return d;
    DesktopClassAtom();
    auto record = std::make_unique<WindowRecord>();
    WindowRecord* d = record.get();
    d->cls = ClassFind("#32769", HINSTANCE{});
    d->style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN;
    d->proc = DesktopProc;
    const DesktopConfig& config = Desktop();
    d->window = RECT{0, 0, int16_t(config.width), int16_t(config.height)};
    d->client = d->window;
    d->normal = d->window;
    d->needSize = false;
    const WORD value = Space().Insert(std::move(record));
    if (!value) return nullptr;
    d->self = HWND(value);
    if (d->cls) d->cls->windows++;
    desktopHandle = d->self;
    // Every desktop has the standard control classes and MDI's from the start.
    UserRegisterControlClasses();
    UserRegisterScrollBarClass();
    UserRegisterMdiClasses();
    return WndFind(desktopHandle);
}

HWND WndDesktopHandle() noexcept
{
    WindowRecord* d = WndDesktop();
    return d ? d->self : HWND{};
}

HWND GetDesktopWindow() noexcept { return WndDesktopHandle(); }

namespace {

// The desktop's class, a system class like the standard controls' ones.
ATOM DesktopClassAtom() noexcept
{
    if (auto cls = ClassFind("#32769", HINSTANCE{})) return cls->atom;
    WNDCLASS wc{};
    wc.lpfnWndProc = DesktopProc;
    wc.lpszClassName = "#32769";
    wc.hbrBackground = HBRUSH(WORD(1 + 1));   // COLOR_BACKGROUND + 1
    return UserRegisterSystemClass(&wc);
}

}  // namespace

LRESULT WndSend(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    WindowRecord* w = WndFind(hwnd);
    if (!w || !w->proc) return 0;
    const HTASK current = TaskCurrent();
    // Another task's window is reached through the scheduler, which
    // switches to that task and waits for its answer.
    if (w->task && current && w->task != current)
        return SendMessage(hwnd, message, wParam, lParam);
    return CallWindowProc(w->proc, hwnd, message, wParam, lParam);
}

// ---------------------------------------------------------------------------
// For the scheduler and the harness

BOOL IsWindow(HWND hwnd) noexcept
{
    std::lock_guard lock(FreeMutex());
    return WndFind(hwnd) != nullptr;
}

HTASK WindowOwnerTask(HWND hwnd) noexcept
{
    std::lock_guard lock(FreeMutex());
    const WindowRecord* w = WndFind(hwnd);
    return w ? w->task : HTASK{};
}

HTASK GetWindowTask(HWND hwnd) noexcept { return WindowOwnerTask(hwnd); }

std::vector<HWND> WindowTopLevels() noexcept
{
    std::lock_guard lock(FreeMutex());
    const WindowRecord* d = WndFind(desktopHandle);
    return d ? d->children : std::vector<HWND>{};
}

size_t WindowCount() noexcept
{
    const size_t n = Space().Count();
    return WndFind(desktopHandle) ? n - 1 : n;
}

size_t WindowCountOfTask(HTASK task) noexcept
{
    size_t n = 0;
    for (WORD value : Space().Values()) {
        const WindowRecord* w = WndFind(HWND(value));
        if (w && w->self != desktopHandle && w->task == task) ++n;
    }
    return n;
}

WORD WndSizeKind(const WindowRecord* w) noexcept
{
    if (w->style & WS_MINIMIZE) return SIZE_MINIMIZED;
    return (w->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED;
}

void WndSendSizeAndMove(HWND hwnd) noexcept
{
    WindowRecord* w = WndFind(hwnd);
    if (!w) return;
    w->needSize = false;
    const RECT c = w->client;
    WndSend(hwnd, WM_SIZE, WndSizeKind(w), LPARAM(MAKELONG(WORD(c.right - c.left), WORD(c.bottom - c.top))));
    WndSend(hwnd, WM_MOVE, 0, LPARAM(MAKELONG(WORD(c.left), WORD(c.top))));
}

// ---------------------------------------------------------------------------
// CreateWindow

namespace {

bool IsOverlapped(DWORD style) noexcept { return !(style & (WS_POPUP | WS_CHILD)); }

// The top-level window that holds hwnd (itself when it is one).
HWND TopLevelOf(HWND hwnd) noexcept
{
    WindowRecord* w = WndFind(hwnd);
    while (w && (w->style & WS_CHILD)) {
        WindowRecord* p = WndFind(w->parent);
        if (!p || p->self == desktopHandle) break;
        w = p;
    }
    return w ? w->self : HWND{};
}

// CW_USEDEFAULT for an overlapped window: a cascade from the top left,
// three quarters of the screen in size. Children and popups take 0.
void ApplyDefaults(DWORD style, int16_t& x, int16_t& y, int16_t& cx, int16_t& cy) noexcept
{
    const DesktopConfig& config = Desktop();
    if (!IsOverlapped(style)) {
        if (x == CW_USEDEFAULT) x = 0;
        if (y == CW_USEDEFAULT) y = 0;
        if (cx == CW_USEDEFAULT) cx = 0;
        if (cy == CW_USEDEFAULT) cy = 0;
        return;
    }
    if (x == CW_USEDEFAULT) {
        const int16_t step = int16_t(GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME));
        const int16_t offset = int16_t((defaultPositions++ % 8) * step);
        x = offset;
        y = offset;
    }
    if (cx == CW_USEDEFAULT) {
        cx = int16_t(config.width * 3 / 4);
        cy = int16_t(config.height * 3 / 4);
    }
}

// WM_PARENTNOTIFY goes to the parent and on up through the ancestors,
// unless the window asked for none.
void NotifyParents(HWND hwnd, WORD event) noexcept
{
    WindowRecord* w = WndFind(hwnd);
    if (!w) return;
    const WORD id = w->idOrMenu;
    HWND child = hwnd;
    for (;;) {
        WindowRecord* c = WndFind(child);
        if (!c || !(c->style & WS_CHILD) || (c->exStyle & WS_EX_NOPARENTNOTIFY)) return;
        const HWND parent = c->parent;
        if (!parent || parent == desktopHandle) return;
        WndSend(parent, WM_PARENTNOTIFY, event, LPARAM(MAKELONG(WORD(hwnd), id)));
        child = parent;
    }
}

// Sends WM_NCDESTROY to a window and its children and frees them (below,
// with DestroyWindow); a window refused at WM_NCCREATE gets only this.
void FreeWindow(HWND hwnd) noexcept;

// Checks the parent argument: a child's parent, or the window whose
// top-level window owns a new top-level window. False for a dead handle.
bool ResolveParent(DWORD style, HWND parent, HWND desktop, HWND& realParent, HWND& owner) noexcept
{
    realParent = desktop;
    owner = HWND{};
    if (style & WS_CHILD) {
        if (!WndFind(parent) || parent == desktop) return false;
        realParent = parent;
        return true;
    }
    if (!parent) return true;
    if (!WndFind(parent)) return false;
    if (parent != desktop) owner = TopLevelOf(parent);
    return true;
}

// Enters a new window's record into the table and the z-order; 0 when no
// handle is left.
HWND MakeRecord(const std::shared_ptr<ClassRecord>& cls, DWORD exStyle, DWORD style, HWND parent,
                HWND owner, HMENU menu, HINSTANCE hInstance) noexcept
{
    auto record = std::make_unique<WindowRecord>();
    WindowRecord* w = record.get();
    w->cls = cls;
    w->task = TaskCurrent();
    w->hInstance = hInstance;
    w->parent = parent;
    w->owner = owner;
    // Overlapped windows always have a caption and clip their siblings.
    if (IsOverlapped(style)) style |= WS_CAPTION | WS_CLIPSIBLINGS;
    w->style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    w->exStyle = exStyle;
    w->idOrMenu = WORD(menu);
    w->proc = cls->proc;
    w->extra.assign(size_t(cls->cbWndExtra), 0);
    const WORD value = Space().Insert(std::move(record));
    if (!value) return HWND{};
    w->self = HWND(value);
    cls->windows++;
    // Children join their siblings at the bottom, so that walking the
    // z-order meets them in creation order; other windows go on top.
    WndLink(w, (style & WS_CHILD) ? HWND_BOTTOM : HWND_TOP);
    return w->self;
}

// Sets the first rectangle; a window that may be sized is first held to
// the tracking sizes WM_GETMINMAXINFO gives. False when the window died.
bool PlaceNew(HWND hwnd, int16_t x, int16_t y, int16_t& width, int16_t& height) noexcept
{
    WindowRecord* w = WndFind(hwnd);
    if (!w) return false;
    if ((w->style & WS_THICKFRAME) || IsOverlapped(w->style)) {
        MINMAXINFO mmi{};
        w->window = RECT{x, y, int16_t(x + width), int16_t(y + height)};
        if (!WndGetMinMax(hwnd, &mmi)) return false;
        width = std::max(std::min(width, mmi.ptMaxTrackSize.x), mmi.ptMinTrackSize.x);
        height = std::max(std::min(height, mmi.ptMaxTrackSize.y), mmi.ptMinTrackSize.y);
    }
    width = std::max<int16_t>(width, 0);
    height = std::max<int16_t>(height, 0);
    if (!(w = WndFind(hwnd))) return false;
    w->window = RECT{x, y, int16_t(x + width), int16_t(y + height)};
    w->client = w->window;
    w->normal = w->window;
    return true;
}

// WM_NCCREATE, WM_NCCALCSIZE and WM_CREATE. False when the procedure
// refused, in which case the window is gone.
bool SendCreation(HWND hwnd, CREATESTRUCT& cs) noexcept
{
    if (!WndSend(hwnd, WM_NCCREATE, 0, PtrToLParam(&cs))) {
        if (WndFind(hwnd)) FreeWindow(hwnd);
        return false;
    }
    const WindowRecord* w = WndFind(hwnd);
    if (!w || !WndCalcClient(hwnd, w->window, false)) return false;
    if (WndSend(hwnd, WM_CREATE, 0, PtrToLParam(&cs)) == -1) {
        DestroyWindow(hwnd);
        return false;
    }
    return WndFind(hwnd) != nullptr;
}

// The styles WS_VISIBLE, WS_MINIMIZE and WS_MAXIMIZE take effect last.
void ApplyCreationState(HWND hwnd, DWORD given) noexcept
{
    if (given & WS_VISIBLE) {
        const int16_t show = (given & WS_MINIMIZE)   ? SW_SHOWMINIMIZED
                             : (given & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                                     : SW_SHOW;
        ShowWindow(hwnd, show);
    } else if (given & (WS_MINIMIZE | WS_MAXIMIZE)) {
        WndSetStateHidden(hwnd, (given & WS_MINIMIZE) != 0);
    }
}

}  // namespace

HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int16_t x,
                    int16_t y, int16_t width, int16_t height, HWND parent, HMENU menu,
                    HINSTANCE hInstance, LPVOID param) noexcept
{
    WindowRecord* desktop = WndDesktop();
    if (!desktop || !className) return HWND{};
    std::shared_ptr<ClassRecord> cls = ClassFind(className, hInstance);
    if (!cls) return HWND{};
    HWND realParent, owner;
    if (!ResolveParent(style, parent, desktop->self, realParent, owner)) return HWND{};
    const WORD limit = Desktop().maxWindows;
    if (limit && WindowCount() >= limit) return HWND{};

    ApplyDefaults(style, x, y, width, height);
    // A top-level window without a menu of its own gets its class's menu.
    if (!menu && !(style & WS_CHILD)) {
        if (cls->menuId)
            menu = LoadMenu(cls->hInstance, MAKEINTRESOURCE(cls->menuId));
        else if (!cls->menuName.empty())
            menu = LoadMenu(cls->hInstance, cls->menuName.c_str());
    }
    const HWND hwnd = MakeRecord(cls, exStyle, style, realParent, owner, menu, hInstance);
    if (!hwnd || !PlaceNew(hwnd, x, y, width, height)) return HWND{};

    CREATESTRUCT cs{};
    cs.lpCreateParams = param;
    cs.hInstance = hInstance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cy = height;
    cs.cx = width;
    cs.y = y;
    cs.x = x;
    cs.style = LONG(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    if (!SendCreation(hwnd, cs)) return HWND{};

    // A window that is shown at once learns its size from the show; any
    // other learns it now.
    if (!(style & WS_VISIBLE)) WndSendSizeAndMove(hwnd);
    NotifyParents(hwnd, WM_CREATE);
    if (!WndFind(hwnd)) return HWND{};
    ApplyCreationState(hwnd, style);
    if (!WndFind(hwnd)) return HWND{};
    UserLogWindowCreated(hwnd);
    return hwnd;
}

HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int16_t x, int16_t y,
                  int16_t width, int16_t height, HWND parent, HMENU menu, HINSTANCE hInstance,
                  LPVOID param) noexcept
{
    return CreateWindowEx(0, className, windowName, style, x, y, width, height, parent, menu,
                          hInstance, param);
}

// ---------------------------------------------------------------------------
// DestroyWindow

namespace {

// WM_DESTROY goes to the window first, then to its children, each before its own.
void SendDestroy(HWND hwnd) noexcept
{
    WindowRecord* w = WndFind(hwnd);
    if (!w) return;
    w->destroying = true;
    // A clipboard owner renders its delayed formats while it still can.
    ClipboardWindowDestroyed(hwnd);
    w = WndFind(hwnd);
    if (!w) return;
    WndSend(hwnd, WM_DESTROY, 0, 0);
    w = WndFind(hwnd);
    if (!w) return;
    const std::vector<HWND> children = w->children;
    for (HWND child : children) SendDestroy(child);
}

// WM_NCDESTROY goes to the children first, then to the window, which is then freed.
void FreeWindow(HWND hwnd) noexcept
{
    WindowRecord* w = WndFind(hwnd);
    if (!w) return;
    w->destroying = true;
    const std::vector<HWND> children = w->children;
    for (HWND child : children) FreeWindow(child);
    if (!WndFind(hwnd)) return;
    WndSend(hwnd, WM_NCDESTROY, 0, 0);
    TimerKillWindow(hwnd);
    w = WndFind(hwnd);
    if (!w) return;
    // Windows that named this one as owner outlive it only when a procedure
    // made them meanwhile; they lose the owner rather than keep a dead handle.
    for (WORD value : Space().Values())
        if (WindowRecord* o = WndFind(HWND(value)); o && o->owner == hwnd) o->owner = HWND{};
    WndUnlink(w);
    std::unique_ptr<WindowRecord> gone;
    {
        std::lock_guard lock(FreeMutex());
        gone = Space().Remove(hwnd);
    }
    if (gone && gone->cls) gone->cls->windows--;
}

std::vector<HWND> OwnedWindows(HWND owner) noexcept
{
    std::vector<HWND> out;
    if (const WindowRecord* d = WndFind(desktopHandle))
        for (HWND h : d->children)
            if (const WindowRecord* w = WndFind(h); w && w->owner == owner) out.push_back(h);
    return out;
}

}  // namespace

BOOL DestroyWindow(HWND hwnd) noexcept
{
    WindowRecord* w = WndFind(hwnd);
    if (!w || hwnd == desktopHandle || w->destroying) return FALSE;
    w->destroying = true;
    UserLogWindowDestroyed(hwnd);
    // A top-level window's menu goes with it.
    const HMENU menu = (w->style & WS_CHILD) ? HMENU{} : HMENU(w->idOrMenu);

    NotifyParents(hwnd, WM_DESTROY);
    if ((w = WndFind(hwnd)) && (w->style & WS_VISIBLE))
        SetWindowPos(hwnd, HWND{}, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    for (HWND owned : OwnedWindows(hwnd)) DestroyWindow(owned);

    SendDestroy(hwnd);
    FreeWindow(hwnd);
    if (menu && IsMenu(menu)) DestroyMenu(menu);
    return TRUE;
}

// ---------------------------------------------------------------------------
// Task end and desktop reset

void WindowDestroyTaskWindows(HTASK task) noexcept
{
    // Top-level windows first (they take their children along), then any
    // child the task made in another task's window.
    for (int pass = 0; pass < 2; ++pass) {
        for (WORD value : Space().Values()) {
            const WindowRecord* w = WndFind(HWND(value));
            if (!w || w->self == desktopHandle || w->task != task || w->destroying) continue;
            if (pass == 0 && w->parent != desktopHandle) continue;
            DestroyWindow(w->self);
        }
    }
}

namespace {

void WindowsOnTaskExit(HTASK task) noexcept
{
    WindowDestroyTaskWindows(task);
    ClassDropTask(task);
}

void WindowsOnReset() noexcept
{
    {
        std::lock_guard lock(FreeMutex());
        Space().Clear();
    }
    desktopHandle = HWND{};
    defaultPositions = 0;
    ClassReset();
}

const TaskExitHookRegistration exitHook(WindowsOnTaskExit, HOOK_ORDER_WINDOWS);
const DesktopResetHookRegistration resetHook(WindowsOnReset, HOOK_ORDER_WINDOWS);

}  // namespace
