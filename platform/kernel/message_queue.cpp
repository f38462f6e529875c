// Task message queues: posting, retrieval in the desktop's order, waiting, dispatch and key translation.
#include <algorithm>
#include <cassert>

#include "clock.h"
#include "hardware_input.h"
#include "scheduler_internal.h"
#include "window_link.h"

namespace {

// A range of 0 to 0 lets everything through; otherwise both ends are included.
bool InRange(UINT msg, UINT msgMin, UINT msgMax) noexcept
{
    return (msgMin == 0 && msgMax == 0) || (msg >= msgMin && msg <= msgMax);
}

// A message without a window, such as one from PostAppMessage, passes only when no window filter
// is given.
bool Matches(const MSG& m, HWND filter, UINT msgMin, UINT msgMax) noexcept
{
    return (!filter || m.hwnd == filter) && InRange(m.message, msgMin, msgMax);
}

// Stamps the message with the time and cursor position of this call. Posted messages therefore
// carry those of the post, while paint and quit messages made in Retrieve carry those of the
// retrieval.
MSG Make(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    MSG m{};
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = DWORD(ClockNowMs());
    m.pt = HardwareInputCursor();
    return m;
}

// Finds the next message for the task in the desktop's order: posted, input,
// paint, timer, quit. Sent messages are handled by the callers before. The
// lock is held on entry and exit; it is let go while input is routed, since
// the router calls keyboard hooks.
bool Retrieve(std::unique_lock<std::mutex>& lock, Task* t, HWND filter, UINT msgMin, UINT msgMax,
              bool remove, MSG* out) noexcept
{
    MSG m{};
    bool found = false;
    auto it = std::find_if(t->posted.begin(), t->posted.end(),
                           [&](const MSG& p) { return Matches(p, filter, msgMin, msgMax); });
    // The oldest match is taken, which need not be the front of the queue; the ones it skips keep
    // their order. It is copied before the erase ends its life.
    if (it != t->posted.end()) {
        m = *it;
        if (remove) t->posted.erase(it);
        found = true;
    }
    if (!found) {
        if (const HardwareInputRouter* router = HardwareInputGetRouter()) {
            // Asking first avoids letting go of the lock when there is no input. While it is
            // released other tasks may post, so the iterator into posted must not be used after
            // this point.
            if (router->has(t->handle, filter, msgMin, msgMax)) {
                lock.unlock();
                found = router->take(t->handle, filter, msgMin, msgMax, remove, &m);
                lock.lock();
            }
        }
    }
    if (!found && InRange(WM_PAINT, msgMin, msgMax)) {
        // Nothing is removed here even when remove is set: the paint message is made afresh as
        // long as LinkPaintPending names a window.
        const HWND paint = LinkPaintPending(t->handle);
        if (paint && (!filter || paint == filter)) {
            m = Make(paint, WM_PAINT, 0, 0);
            found = true;
        }
    }
    if (!found) found = TimerTake(t, filter, msgMin, msgMax, remove, &m);
    // WM_QUIT comes last, so everything else in range is delivered before it. The window filter
    // doesn't hide it, only the message range does, and a peek without removal leaves it pending.
    if (!found && t->quitPending && InRange(WM_QUIT, msgMin, msgMax)) {
        m = Make(HWND{}, WM_QUIT, WPARAM(t->quitCode), 0);
        if (remove) t->quitPending = false;
        found = true;
    }
    if (!found) return false;
    // A peek updates these as well, so GetMessageTime and GetMessagePos describe the last message
    // found, removed or not.
    t->lastTime = m.time;
    t->lastPos = m.pt;
    if (out) *out = m;
    return true;
}

// Tests the inbox again after each message, so those that arrive during the handling are served
// too.
void HandleSent(std::unique_lock<std::mutex>& lock, Task* self) noexcept
{
    while (!self->inbox.empty()) SendHandleOne(lock, self);
}

}  // namespace

// Asks the same sources as Retrieve but takes nothing, so their order doesn't matter. The caller
// holds the scheduler's lock, and sent messages in the inbox are not counted.
bool QueueHasMessage(Task* t, HWND filter, UINT msgMin, UINT msgMax) noexcept
{
    for (const MSG& p : t->posted)
        if (Matches(p, filter, msgMin, msgMax)) return true;
    if (t->quitPending && InRange(WM_QUIT, msgMin, msgMax)) return true;
    if (TimerHasPending(t, filter, msgMin, msgMax)) return true;
    if (InRange(WM_PAINT, msgMin, msgMax)) {
        const HWND paint = LinkPaintPending(t->handle);
        if (paint && (!filter || paint == filter)) return true;
    }
    if (const HardwareInputRouter* router = HardwareInputGetRouter())
        if (router->has(t->handle, filter, msgMin, msgMax)) return true;
    return false;
}

// Takes the scheduler's lock itself, so it must not be called with that lock held. A full queue
// refuses the new message and keeps the old ones.
bool QueuePost(HTASK task, const MSG& msg) noexcept
{
    Scheduler& s = Sched();
    std::lock_guard lock(s.mutex);
    Task* t = TaskFind(task);
    if (!t || t->posted.size() >= TASK_QUEUE_LIMIT) return false;
    t->posted.push_back(msg);
    s.idleCv.notify_one();
    return true;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    if (hwnd == HWND_BROADCAST) {
        // Each window's post may fail on its own; the broadcast still reports TRUE.
        for (HWND w : LinkTopLevelWindows()) PostMessage(w, msg, wParam, lParam);
        return TRUE;
    }
    // Without a window the message goes to the calling task's own queue.
    HTASK target = TaskCurrent();
    if (hwnd) {
        if (!LinkIsWindow(hwnd)) return FALSE;
        target = LinkOwnerTask(hwnd);
    }
    return QueuePost(target, Make(hwnd, msg, wParam, lParam)) ? TRUE : FALSE;
}

BOOL PostAppMessage(HTASK task, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    return QueuePost(task, Make(HWND{}, msg, wParam, lParam)) ? TRUE : FALSE;
}

// Sets a flag instead of queuing a message, so it takes no queue space and can't fail on a full
// queue. A second call before the quit is taken replaces the exit code.
void PostQuitMessage(int16_t exitCode) noexcept
{
    Task* self = TaskSelf();
    if (!self) return;
    std::lock_guard lock(Sched().mutex);
    self->quitPending = true;
    self->quitCode = exitCode;
}

BOOL GetMessage(LPMSG msg, HWND hwnd, UINT msgMin, UINT msgMax) noexcept
{
    assert(!ClockOnTimerThread() && "interrupt-time code may only post");
    Task* self = TaskSelf();
    MSG m{};
    if (!self) {
        // Code outside any task has no queue to wait on; WM_QUIT and FALSE end its message loop at
        // once.
        if (msg) *msg = Make(HWND{}, WM_QUIT, 0, 0);
        return FALSE;
    }
    Scheduler& s = Sched();
    std::unique_lock lock(s.mutex);
    for (;;) {
        // While the desktop stops, every GetMessage takes WM_QUIT, whatever
        // its filter, so modal loops and the main loop all come to an end.
        if (s.stopping) {
            m = Make(HWND{}, WM_QUIT, 0, 0);
            break;
        }
        // Sent messages are handled before the task's own queue is looked at, one a turn, so that
        // a stop is noticed between them.
        if (!self->inbox.empty()) {
            SendHandleOne(lock, self);
            continue;
        }
        if (Retrieve(lock, self, hwnd, msgMin, msgMax, true, &m)) break;
        // What the task waits for is written down before SchedPass gives up the turn. Being
        // resumed is no promise of a message, so the loop checks the stop, the inbox and the queue
        // again.
        self->wait = WaitKind::Message;
        self->filterHwnd = hwnd;
        self->filterMin = msgMin;
        self->filterMax = msgMax;
        SchedPass(lock, self);
    }
    if (msg) *msg = m;
    // Judged by the message itself, so a WM_QUIT that was posted as an ordinary message ends the
    // loop too.
    return m.message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT msgMin, UINT msgMax, UINT flags) noexcept
{
    assert(!ClockOnTimerThread() && "interrupt-time code may only post");
    Task* self = TaskSelf();
    if (!self) return FALSE;
    Scheduler& s = Sched();
    std::unique_lock lock(s.mutex);
    const bool remove = (flags & PM_REMOVE) != 0;
    MSG m{};
    // While the desktop stops, WM_QUIT waits in every queue for good. A peek
    // finds it only when its range takes it, so a loop that drains the keys
    // (PM_REMOVE, keys only) ends instead of finding WM_QUIT for ever.
    const bool quitInRange = InRange(WM_QUIT, msgMin, msgMax);
    if (s.stopping && quitInRange) {
        if (msg) *msg = Make(HWND{}, WM_QUIT, 0, 0);
        return TRUE;
    }
    HandleSent(lock, self);
    if (Retrieve(lock, self, hwnd, msgMin, msgMax, remove, &m)) {
        if (msg) *msg = m;
        return TRUE;
    }
    // PM_NOYIELD ends the call after one look; otherwise other tasks get a turn and the queue is
    // looked at once more.
    if (flags & PM_NOYIELD) return FALSE;
    self->wait = WaitKind::Poll;
    self->polledAt = ClockNowMs();
    SchedPass(lock, self);
    // Other tasks may have sent messages, posted, or begun the stop during the pass, so all three
    // checks are repeated.
    HandleSent(lock, self);
    if (s.stopping && quitInRange) {
        if (msg) *msg = Make(HWND{}, WM_QUIT, 0, 0);
        return TRUE;
    }
    if (Retrieve(lock, self, hwnd, msgMin, msgMax, remove, &m)) {
        if (msg) *msg = m;
        return TRUE;
    }
    return FALSE;
}

// Returns when there is something to retrieve, but takes nothing. Sent messages are handled on the
// way and don't end the wait.
void WaitMessage() noexcept
{
    assert(!ClockOnTimerThread() && "interrupt-time code may only post");
    Task* self = TaskSelf();
    if (!self) return;
    Scheduler& s = Sched();
    std::unique_lock lock(s.mutex);
    for (;;) {
        if (s.stopping) return;
        if (!self->inbox.empty()) {
            SendHandleOne(lock, self);
            continue;
        }
        if (QueueHasMessage(self, HWND{}, 0, 0)) return;
        self->wait = WaitKind::Message;
        // Clears the filter, which may still hold the values of an earlier GetMessage.
        self->filterHwnd = HWND{};
        self->filterMin = self->filterMax = 0;
        SchedPass(lock, self);
    }
}

// Gives up one turn in the same Poll wait as PeekMessage, without looking at the queue.
void Yield() noexcept
{
    assert(!ClockOnTimerThread() && "interrupt-time code may only post");
    Task* self = TaskSelf();
    if (!self) return;
    Scheduler& s = Sched();
    std::unique_lock lock(s.mutex);
    self->wait = WaitKind::Poll;
    self->polledAt = ClockNowMs();
    SchedPass(lock, self);
}

// Set by Retrieve; the WM_QUIT given while the desktop stops bypasses it and leaves the old time.
LONG GetMessageTime() noexcept
{
    Task* self = TaskSelf();
    if (!self) return 0;
    std::lock_guard lock(Sched().mutex);
    return LONG(self->lastTime);
}

DWORD GetMessagePos() noexcept
{
    Task* self = TaskSelf();
    if (!self) return 0;
    std::lock_guard lock(Sched().mutex);
    // x goes in the low word and y in the high word; the casts keep the low 16 bits, so an x of -1
    // becomes 0xFFFF.
    return MAKELONG(WORD(self->lastPos.x), WORD(self->lastPos.y));
}

// No lock is held while the procedure runs, so it may itself post, peek or dispatch.
LRESULT DispatchMessage(const MSG* msg) noexcept
{
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        // Only a live timer's own procedure is called: any task can post a
        // WM_TIMER with an lParam of its choosing.
        auto proc = reinterpret_cast<TIMERPROC>(intptr_t(msg->lParam));
        if (TimerIsLive(msg->hwnd, msg->wParam, proc)) {
            // The procedure gets the tick count in place of the lParam, which held its own
            // address. If the timer is no longer live, the message falls through to the window
            // procedure.
            proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
            return 0;
        }
    }
    // The window may have been destroyed after the message was retrieved. Messages without a
    // window end here with 0.
    if (!msg->hwnd || !LinkIsWindow(msg->hwnd)) return 0;
    WNDPROC proc = LinkWindowProc(msg->hwnd);
    return proc ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

namespace {

constexpr WORD VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
               VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20;

// The character a key gives on the US layout, or 0.
char KeyChar(WORD vk, bool shift, bool capsLock, bool control) noexcept
{
    // Letter key codes equal the capitals' ASCII codes. Shift and Caps Lock cancel each other, so
    // both together give a small letter; Control overrides both, and Ctrl+C gives 3.
    if (vk >= 'A' && vk <= 'Z') {
        const bool upper = shift != capsLock;
        if (control) return char(vk - 'A' + 1);
        return char(upper ? vk : vk - 'A' + 'a');
    }
    if (vk >= '0' && vk <= '9') {
        // Indexed by digit, starting at 0: Shift+2 gives '@'. Caps Lock has no effect on digits.
        static const char shifted[] = ")!@#$%^&*(";
        return shift ? shifted[vk - '0'] : char(vk);
    }
    // The punctuation keys of the US layout (VK_OEM_1 ... VK_OEM_7).
    struct Oem {
        WORD vk;
        char plain, shifted;
    };
    static const Oem oem[] = {{0xBA, ';', ':'}, {0xBB, '=', '+'}, {0xBC, ',', '<'}, {0xBD, '-', '_'},
                              {0xBE, '.', '>'}, {0xBF, '/', '?'}, {0xC0, '`', '~'}, {0xDB, '[', '{'},
                              {0xDC, '\\', '|'}, {0xDD, ']', '}'}, {0xDE, '\'', '"'}};
    // With Control held these keys give no character, so TranslateMessage posts nothing for them.
    for (const Oem& o : oem)
        if (o.vk == vk) return control ? char(0) : shift ? o.shifted : o.plain;
    switch (vk) {
    case VK_SPACE: return ' ';
    case VK_RETURN: return '\r';
    case VK_ESCAPE: return 0x1B;
    case VK_BACK: return 0x08;
    case VK_TAB: return '\t';
    default: return 0;
    }
}

}  // namespace

// Posts a character message and leaves the key message itself unchanged. TRUE means that a
// character was posted, so arrow and function keys give FALSE, as does a full queue.
BOOL TranslateMessage(const MSG* msg) noexcept
{
    if (!msg) return FALSE;
    const bool sys = msg->message == WM_SYSKEYDOWN;
    if (msg->message != WM_KEYDOWN && !sys) return FALSE;
    // Control is left out for system keys, so they give the plain letter and not a control code.
    const char c = KeyChar(msg->wParam, HardwareInputKeyDown(VK_SHIFT), HardwareInputKeyToggled(VK_CAPITAL),
                           !sys && HardwareInputKeyDown(VK_CONTROL));
    if (!c) return FALSE;
    const HTASK target = msg->hwnd && LinkIsWindow(msg->hwnd) ? LinkOwnerTask(msg->hwnd) : TaskCurrent();
    // The copy keeps the key's lParam, time and cursor position. Since Retrieve takes posted
    // messages before input, the character is found ahead of the next key press.
    MSG m = *msg;
    m.message = sys ? WM_SYSCHAR : WM_CHAR;
    m.wParam = WPARAM(BYTE(c));
    return QueuePost(target, m) ? TRUE : FALSE;
}
