// Window and callback timers: one pending WM_TIMER per timer, made when the queue is otherwise empty.
#include <algorithm>

#include "clock.h"
#include "hardware_input.h"
#include "scheduler_internal.h"
#include "window_link.h"

namespace {

// Far more than the sixteen of the original; a runaway caller still stops.
constexpr size_t TIMER_LIMIT = 4096;

// Both bounds zero means no filter. Otherwise the bounds are inclusive, so a range of 0 to a
// non-zero maximum is checked like any other.
bool InRange(UINT msg, UINT msgMin, UINT msgMax) noexcept
{
    return (msgMin == 0 && msgMax == 0) || (msg >= msgMin && msg <= msgMax);
}

// The due timer of the task that passes the filter, earliest first.
Timer* FindPending(Task* t, HWND filter, UINT msgMin, UINT msgMax) noexcept
{
    if (!InRange(WM_TIMER, msgMin, msgMax)) return nullptr;
    const uint64_t now = ClockNowMs();
    Timer* best = nullptr;
    // No lock is taken here, and the result points into this vector, so it is good only until a
    // timer is added or erased.
    for (Timer& timer : Sched().timers) {
        if (timer.task != t->handle || timer.due > now) continue;
        if (filter && timer.hwnd != filter) continue;
        // The strict comparison keeps the timer stored first when two are due at the same moment.
        if (!best || timer.due < best->due) best = &timer;
    }
    return best;
}

// Takes no lock itself; KillTimer and TimerKillWindow acquire the scheduler mutex before calling
// it.
void KillWhere(auto&& pred) noexcept
{
    auto& timers = Sched().timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(), pred), timers.end());
}

}  // namespace

UINT SetTimer(HWND hwnd, UINT id, UINT elapse, TIMERPROC proc) noexcept
{
    HTASK owner = TaskCurrent();
    if (hwnd) {
        if (!LinkIsWindow(hwnd)) return 0;
        // A window's timer belongs to the task that owns the window, whichever task sets it,
        // because FindPending matches timers by task handle.
        owner = LinkOwnerTask(hwnd);
    }
    if (!owner) return 0;
    // A zero period would keep the queue busy for ever.
    const UINT period = elapse ? elapse : 1;
    Scheduler& s = Sched();
    std::lock_guard lock(s.mutex);
    const uint64_t due = ClockNowMs() + period;
    if (hwnd) {
        for (Timer& timer : s.timers) {
            if (timer.hwnd == hwnd && timer.id == id) {
                // Setting an existing window timer again restarts its period in place. This comes
                // before the limit check, so it works even with a full table.
                timer.elapse = period;
                timer.proc = proc;
                timer.due = due;
                // 0 is the failure result, so a timer with id 0 reports 1. Its entry keeps id 0,
                // which is what KillTimer compares.
                return id ? id : 1;
            }
        }
        if (s.timers.size() >= TIMER_LIMIT) return 0;
        s.timers.push_back({owner, hwnd, id, period, proc, due});
        return id ? id : 1;
    }
    if (s.timers.size() >= TIMER_LIMIT) return 0;
    // A new id that no window-less timer uses.
    for (;;) {
        const UINT candidate = s.nextTimerId;
        // Ids wrap from 0x7FFF to 1, skipping 0, the failure result. TIMER_LIMIT is far below the
        // 32767 ids in the cycle, so the search meets a free one.
        s.nextTimerId = UINT(s.nextTimerId == 0x7FFF ? 1 : s.nextTimerId + 1);
        const bool taken = std::any_of(s.timers.begin(), s.timers.end(), [&](const Timer& t) {
            return !t.hwnd && t.id == candidate;
        });
        if (taken) continue;
        s.timers.push_back({owner, HWND{}, candidate, period, proc, due});
        return candidate;
    }
}

BOOL KillTimer(HWND hwnd, UINT id) noexcept
{
    Scheduler& s = Sched();
    std::lock_guard lock(s.mutex);
    const size_t before = s.timers.size();
    KillWhere([&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    return s.timers.size() != before ? TRUE : FALSE;
}

void TimerKillWindow(HWND hwnd) noexcept
{
    // A null handle would match the window-less timers of every task.
    if (!hwnd) return;
    std::lock_guard lock(Sched().mutex);
    KillWhere([&](const Timer& t) { return t.hwnd == hwnd; });
}

// Unlike TimerKillWindow this does not lock, so the caller must already hold the scheduler mutex.
// Both window and window-less timers of the task go.
void TimerKillTaskLocked(HTASK task) noexcept
{
    KillWhere([&](const Timer& t) { return t.task == task; });
}

size_t TimerCount(HTASK task) noexcept
{
    Scheduler& s = Sched();
    std::lock_guard lock(s.mutex);
    if (!task) return s.timers.size();
    return size_t(std::count_if(s.timers.begin(), s.timers.end(), [&](const Timer& t) { return t.task == task; }));
}

// Finds the earliest due time strictly later than after. With after 100 and timers due at 90, 150
// and 120, *due becomes 150, then 120. It stays unwritten when the result is false.
bool TimerNextDue(Task* t, uint64_t after, uint64_t* due) noexcept
{
    bool have = false;
    for (const Timer& timer : Sched().timers) {
        if (timer.task != t->handle || timer.due <= after) continue;
        if (!have || timer.due < *due) *due = timer.due;
        have = true;
    }
    return have;
}

bool TimerHasPending(Task* t, HWND filter, UINT msgMin, UINT msgMax) noexcept
{
    return FindPending(t, filter, msgMin, msgMax) != nullptr;
}

bool TimerTake(Task* t, HWND filter, UINT msgMin, UINT msgMax, bool remove, MSG* out) noexcept
{
    Timer* timer = FindPending(t, filter, msgMin, msgMax);
    if (!timer) return false;
    const uint64_t now = ClockNowMs();
    MSG m{};
    m.hwnd = timer->hwnd;
    m.message = WM_TIMER;
    m.wParam = WPARAM(timer->id);
    m.lParam = timer->proc ? LPARAM(reinterpret_cast<intptr_t>(timer->proc)) : 0;
    // Only the message's time is cut to 32 bits; the due times are compared in 64 bits and do not
    // wrap with it.
    m.time = DWORD(now);
    m.pt = HardwareInputCursor();
    if (remove) {
        // A timer that fell behind gives one message and starts afresh.
        timer->due += timer->elapse;
        // With a period of 50, a timer due at 100 and taken at 110 is next due at 150, keeping its
        // rhythm. Taken at 230, 150 has already passed, so it is next due at 280.
        if (timer->due <= now) timer->due = now + timer->elapse;
    }
    *out = m;
    return true;
}

// The procedure must match too, so a timer set again with another procedure no longer counts as
// live for the old one.
bool TimerIsLive(HWND hwnd, UINT id, TIMERPROC proc) noexcept
{
    Scheduler& s = Sched();
    std::lock_guard lock(s.mutex);
    return std::any_of(s.timers.begin(), s.timers.end(),
                       [&](const Timer& t) { return t.hwnd == hwnd && t.id == id && t.proc == proc; });
}
