// The baton: which task runs, the round-robin hand-over, and the idle thread that moves the clock.
#include <algorithm>
#include <chrono>
#include <thread>

#include "clock.h"
#include "hardware_input.h"
#include "scheduler_internal.h"

// The static is built on the first call, and that construction is thread-safe; every caller shares
// the one object.
Scheduler& Sched() noexcept
{
    static Scheduler scheduler;
    return scheduler;
}

// Tells whether a task's wait is over, without changing it. It reads state that other threads
// write, so the scheduler's mutex must be held.
bool SchedRunnable(Task* t) noexcept
{
    Scheduler& s = Sched();
    const uint64_t now = ClockNowMs();
    switch (t->wait) {
    case WaitKind::Running:
    case WaitKind::Held:
    case WaitKind::Dead:
        return false;
    case WaitKind::Ready:
    // Pollers always count as runnable here; PickFrom sets them aside so that they do not crowd
    // out tasks with real work.
    case WaitKind::Poll:
        return true;
    case WaitKind::Message:
        return s.stopping || !t->inbox.empty() ||
               QueueHasMessage(t, t->filterHwnd, t->filterMin, t->filterMax);
    case WaitKind::Reply:
        // A message in the inbox also ends this wait, so two tasks sending to each other can serve
        // one another. While stopping, a request not yet taken is given up, but one already taken
        // is still waited for.
        return !t->awaiting || t->awaiting->replied || !t->inbox.empty() ||
               (s.stopping && !t->awaiting->taken);
    case WaitKind::Exec:
        return s.stopping || !t->child || t->child->yielded || t->child->ended;
    case WaitKind::Time:
        return s.stopping || !t->inbox.empty() || now >= t->wakeAt;
    case WaitKind::Idle:
        return s.stopping || !t->inbox.empty() || now >= t->wakeAt;
    // Stopping alone does not end this wait: it needs an inbox message or only adopted tasks left
    // in the order.
    case WaitKind::Drain:
        return !t->inbox.empty() ||
               std::all_of(s.order.begin(), s.order.end(), [](Task* o) { return o->adopted; });
    }
    return false;
}

namespace {

// Gives t the baton with the lock held. pickedAtDeadline must be worked out before wait is
// overwritten, because SchedulerRunUntilIdle uses it to tell a timeout from real idleness. lastSeq
// lets the idle thread carry on the rotation from here.
void Hand(Task* t, bool quietPick) noexcept
{
    Scheduler& s = Sched();
    t->pickedAtDeadline = t->wait == WaitKind::Idle && !quietPick;
    t->wait = WaitKind::Running;
    s.running = t;
    s.lastSeq = t->seq;
    s.quiescent = false;
    ++s.epoch;
    t->cv.notify_one();
}

// The next task to run after the one with sequence fromSeq: first one that
// has work, in creation order; then the pollers (moving the clock a quantum
// once every poller has polled at this time); then a harness waiting for
// the others to be idle. Null when nothing can run now.
Task* PickFrom(uint64_t fromSeq, bool* quietPick) noexcept
{
    Scheduler& s = Sched();
    *quietPick = false;
    const size_t n = s.order.size();
    if (n == 0) return nullptr;
    // With sequences 1, 2, 4 and fromSeq 2 the search goes 4, 1, 2, so the task giving way is
    // tried last. From 4 no later one exists and it wraps to the first.
    size_t start = 0;
    while (start < n && s.order[start]->seq <= fromSeq) ++start;
    if (start == n) start = 0;

    for (size_t k = 0; k < n; ++k) {
        Task* t = s.order[(start + k) % n];
        if (t->wait != WaitKind::Poll && SchedRunnable(t)) return t;
    }
    const uint64_t now = ClockNowMs();
    Task* firstPoller = nullptr;
    bool allPolledNow = true;
    for (size_t k = 0; k < n; ++k) {
        Task* t = s.order[(start + k) % n];
        if (t->wait != WaitKind::Poll) continue;
        if (!firstPoller) firstPoller = t;
        if (t->polledAt != now) allPolledNow = false;
    }
    if (firstPoller) {
        // Every poller has seen this time, so another round would change nothing. The flag asks
        // the idle thread to move the clock, and null makes SchedPass release the baton to it.
        if (allPolledNow) {
            s.pollAdvance = true;
            return nullptr;
        }
        return firstPoller;
    }
    // Reached only with no runnable task and no poller, so the waiter is told the rest are idle
    // before its deadline.
    for (size_t k = 0; k < n; ++k) {
        Task* t = s.order[(start + k) % n];
        if (t->wait == WaitKind::Idle) {
            *quietPick = true;
            return t;
        }
    }
    return nullptr;
}

// The earliest future time at which something becomes due (lock held).
bool NextEvent(uint64_t* at) noexcept
{
    Scheduler& s = Sched();
    const uint64_t now = ClockNowMs();
    bool have = false;
    uint64_t best = 0;
    auto offer = [&](uint64_t t) {
        // Times already reached are dropped, since moving the clock to them would make no
        // progress.
        if (t <= now) return;
        if (!have || t < best) best = t;
        have = true;
    };
    for (Task* t : s.order) {
        uint64_t due = 0;
        switch (t->wait) {
        case WaitKind::Message:
            if (TimerNextDue(t, now, &due)) offer(due);
            break;
        case WaitKind::Time:
        case WaitKind::Idle:
            offer(t->wakeAt);
            break;
        default:
            break;
        }
    }
    uint64_t input = 0;
    if (HardwareInputGetRouter() && HardwareInputNextTime(&input)) offer(input);
    uint64_t mm = 0;
    if (ClockNextEventDeadline(&mm)) offer(mm);
    *at = best;
    return have;
}

// Due events run without the lock, so one that calls SchedulerKick does not deadlock on the mutex.
// Shared state may change meanwhile, so IdleLoop starts its checks over afterwards.
void AdvanceVirtual(std::unique_lock<std::mutex>& lock, uint64_t to) noexcept
{
    ClockAdvanceTo(to);
    lock.unlock();
    ClockRunDueEvents();
    lock.lock();
}

// Acts only while nobody holds the baton and the host does not hold it back. Each round moves the
// clock for pollers if asked, else hands over the baton, else declares quiescence and goes on to
// the next event. Waits have no predicate because each wake-up repeats all the checks.
void IdleLoop() noexcept
{
    Scheduler& s = Sched();
    std::unique_lock lock(s.mutex);
    while (!s.idleQuit) {
        if (s.running || s.hostHold) {
            s.idleCv.wait(lock);
            continue;
        }
        if (s.pollAdvance) {
            s.pollAdvance = false;
            // An asked session end is taken up at the time it was asked,
            // however long the host takes to start it.
            if (s.endPending && ClockIsVirtual()) {
                s.idleCv.wait(lock);
                continue;
            }
            const uint64_t now = ClockNowMs();
            // At least 1 ms, so a quantum of 0 still makes progress, and no further than the next
            // event: from 1000 with a quantum of 10, an event at 1004 stops the clock at 1004.
            uint64_t to = now + std::max<DWORD>(ClockPollQuantum(), 1);
            uint64_t event = 0;
            if (NextEvent(&event) && event < to) to = event;
            if (ClockIsVirtual()) {
                AdvanceVirtual(lock, to);
            } else {
                s.idleCv.wait_for(lock, std::chrono::milliseconds(to - now));
                // Pollers run again whenever the wait ends: the real clock moved.
                for (Task* t : s.order)
                    if (t->wait == WaitKind::Poll) t->polledAt = UINT64_MAX;
            }
            continue;
        }
        bool quiet = false;
        if (Task* next = PickFrom(s.lastSeq, &quiet)) {
            Hand(next, quiet);
            continue;
        }
        // PickFrom found only pollers that are done at this time; that is not quiescence, so the
        // clock moves first.
        if (s.pollAdvance) continue;
        s.quiescent = true;
        s.hostCv.notify_all();
        // The clock stands still here until someone notifies idleCv, even if a timer is pending.
        if (s.haltOnQuiescence || (s.endPending && ClockIsVirtual())) {
            s.idleCv.wait(lock);
            continue;
        }
        uint64_t at = 0;
        if (!NextEvent(&at)) {
            s.idleCv.wait(lock);
            continue;
        }
        if (ClockIsVirtual()) {
            AdvanceVirtual(lock, at);
        } else {
            const uint64_t now = ClockNowMs();
            // The real clock may have passed at since NextEvent read it, and the unsigned
            // difference would then wrap to a huge wait. A notify ends the wait early.
            s.idleCv.wait_for(lock, std::chrono::milliseconds(at > now ? at - now : 0));
        }
    }
}

}  // namespace

// Gives up the baton and returns once self holds it again, or at once if self has ended. The
// caller sets self->wait first, since that decides when self may be picked. A runnable preferred
// task goes ahead of the rotation.
void SchedPass(std::unique_lock<std::mutex>& lock, Task* self, Task* preferred) noexcept
{
    Scheduler& s = Sched();
    if (self->killed) Park(lock, self);
    // Releases a parent in an Exec wait, which lasts until its child first yields or ends.
    self->yielded = true;
    Task* next = nullptr;
    bool quiet = false;
    if (!s.hostHold) {
        // Pollers are refused as preferred: they are always runnable and would bypass the polling
        // rules in PickFrom.
        if (preferred && preferred != self && !preferred->ended && preferred->wait != WaitKind::Poll &&
            SchedRunnable(preferred))
            next = preferred;
        else
            next = PickFrom(self->seq, &quiet);
    }
    if (next) {
        Hand(next, quiet);
        if (next == self) return;
    } else {
        s.running = nullptr;
        ++s.epoch;
        s.idleCv.notify_one();
    }
    s.hostCv.notify_all();
    // An ended task will not be picked again, so its thread leaves instead of waiting.
    if (self->ended) return;
    self->inWait = true;
    self->cv.wait(lock, [&] { return s.running == self || self->killed; });
    self->inWait = false;
    // A task the stop ended may have been handed the baton just before:
    // it never returns to its program.
    if (self->killed) Park(lock, self);
}

// Like SchedPass, but waits at most realMs of real time, whatever the scheduler's clock does. True
// means the baton was handed back. False means the time ran out, and self holds the baton only if
// nobody else did.
bool SchedPassFor(std::unique_lock<std::mutex>& lock, Task* self, DWORD realMs) noexcept
{
    Scheduler& s = Sched();
    self->yielded = true;
    bool quiet = false;
    Task* next = s.hostHold ? nullptr : PickFrom(self->seq, &quiet);
    if (next) {
        Hand(next, quiet);
        if (next == self) return true;
    } else {
        s.running = nullptr;
        ++s.epoch;
        s.idleCv.notify_one();
    }
    s.hostCv.notify_all();
    self->inWait = true;
    const bool handed =
        self->cv.wait_for(lock, std::chrono::milliseconds(realMs), [&] { return s.running == self; });
    self->inWait = false;
    if (handed) return true;
    // Nothing gave the baton back in time. When nobody holds it, take it;
    // when another task has kept it all this while, leave it there.
    if (!s.running) {
        self->wait = WaitKind::Running;
        s.running = self;
    }
    return false;
}

// Never returns. The baton is released first so other tasks can go on, and the lock is dropped
// before the endless sleep, or every other user of the scheduler would block.
void Park(std::unique_lock<std::mutex>& lock, Task* self) noexcept
{
    Scheduler& s = Sched();
    if (s.running == self) {
        s.running = nullptr;
        s.idleCv.notify_one();
    }
    self->parked = true;
    ++s.epoch;
    s.hostCv.notify_all();
    lock.unlock();
    // The stack and everything it points at stay as they are: this thread
    // never returns into the program, so it never reads what the desktop
    // frees after it. The sleep touches no shared object.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

// Makes the idle thread look at the state again. It takes the mutex, so it must not be called with
// the mutex held.
void SchedulerKick() noexcept
{
    Scheduler& s = Sched();
    std::lock_guard lock(s.mutex);
    s.idleCv.notify_one();
}

bool SchedulerIdle() noexcept
{
    Scheduler& s = Sched();
    std::lock_guard lock(s.mutex);
    return s.started && !s.running && s.quiescent;
}

// Returns true when the other tasks went idle or a stop began, false at the deadline or when the
// caller is not a task. maxMs is counted on the scheduler's clock, so in virtual time it may pass
// almost at once.
bool SchedulerRunUntilIdle(DWORD maxMs) noexcept
{
    Task* self = TaskSelf();
    if (!self) return false;
    Scheduler& s = Sched();
    std::unique_lock lock(s.mutex);
    const uint64_t deadline = ClockNowMs() + maxMs;
    for (;;) {
        // Messages are served before waiting, since a full inbox would make the Idle wait end
        // immediately.
        if (!self->inbox.empty()) {
            SendHandleOne(lock, self);
            continue;
        }
        self->wait = WaitKind::Idle;
        self->wakeAt = deadline;
        SchedPass(lock, self);
        // Woken for a message, not for idleness: serve it and wait again with the same deadline.
        if (!self->inbox.empty()) continue;
        if (s.stopping) return true;
        return !self->pickedAtDeadline;
    }
}

// Loops because a Time wait also ends for an inbox message. Returns at once if the time has
// passed, and early if a stop begins.
void SchedulerWaitUntil(uint64_t clockMs) noexcept
{
    Task* self = TaskSelf();
    if (!self) return;
    Scheduler& s = Sched();
    std::unique_lock lock(s.mutex);
    while (ClockNowMs() < clockMs && !s.stopping) {
        if (!self->inbox.empty()) {
            SendHandleOne(lock, self);
            continue;
        }
        self->wait = WaitKind::Time;
        self->wakeAt = clockMs;
        SchedPass(lock, self);
    }
}

bool SchedulerNextEvent(uint64_t* clockMs) noexcept
{
    Scheduler& s = Sched();
    std::lock_guard lock(s.mutex);
    return NextEvent(clockMs);
}

// Resets the session's state and starts the idle thread last. That thread first takes the mutex,
// so it sees nothing half reset. A second start needs SchedulerShutdown before it: assigning over
// a joinable std::thread terminates the program.
void SchedulerStart() noexcept
{
    Scheduler& s = Sched();
    std::lock_guard lock(s.mutex);
    s.started = true;
    s.stopping = false;
    s.sessionEnded = false;
    s.unattended = false;
    s.wedged = false;
    s.killedByStop = 0;
    s.endRequest = 0;
    s.endRequestCount = 0;
    s.hostLoop = false;
    s.idleQuit = false;
    s.quiescent = false;
    s.haltOnQuiescence = false;
    s.endPending = false;
    s.stopLogged = false;
    s.hostHold = false;
    s.pollAdvance = false;
    s.running = nullptr;
    s.lastSeq = 0;
    s.exitCodes.clear();
    s.idleThread = std::thread(IdleLoop);
}

// Joins happen without the lock, because the idle thread needs the mutex to wake and see idleQuit.
// The ended tasks are swapped out under the lock, then joined before they are destroyed, as
// destroying a joinable std::thread terminates the program.
void SchedulerShutdown() noexcept
{
    Scheduler& s = Sched();
    std::vector<std::unique_ptr<Task>> ended;
    {
        std::lock_guard lock(s.mutex);
        s.idleQuit = true;
        s.idleCv.notify_all();
    }
    if (s.idleThread.joinable()) s.idleThread.join();
    {
        std::lock_guard lock(s.mutex);
        ended.swap(s.graveyard);
    }
    for (auto& t : ended)
        if (t->thread.joinable()) t->thread.join();
    ended.clear();
    std::lock_guard lock(s.mutex);
    s.timers.clear();
    s.nextTimerId = 1;
    s.started = false;
    s.stopping = false;
    s.running = nullptr;
}
