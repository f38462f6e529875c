// The desktop clock (real or virtual), the wall-clock date and the interrupt-time timers on their own thread.
#include "clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "desktop_config.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// Tells the time in milliseconds, from the host's steady clock or from a virtual counter, and runs
// timer callbacks on a thread of its own. With real time that thread sleeps until the earliest
// deadline; with virtual time it waits until ClockRunDueEvents asks for a round. The event list
// and the request counters are guarded by the mutex, while the time values are atomics, so
// ClockNowMs can be called with the lock held or not. ClockReset starts the thread after stopping
// any earlier one.
struct MmEvent {
    UINT id;
    uint64_t deadline;
    UINT period;
    LPTIMECALLBACK proc;
    DWORD user;
    bool periodic;
};

struct ClockState {
    std::atomic<bool> isVirtual{false};
    std::atomic<uint64_t> virtualNow{0};
    std::atomic<SteadyClock::rep> startTicks{SteadyClock::now().time_since_epoch().count()};
    std::atomic<DWORD> quantum{1};
    // The wall-clock moment at the clock's 0, in milliseconds since 1970.
    std::atomic<int64_t> wallStartMs{int64_t(794059200) * 1000};

    std::mutex mutex;
    std::condition_variable cv;       // the timer thread waits here
    std::condition_variable doneCv;   // ClockRunDueEvents waits here
    std::vector<MmEvent> events;
    UINT nextId = 1;
    std::thread thread;
    bool quit = false;
    // Each request raises runRequest, and runDone holds the last one answered; equal values mean
    // the thread has nothing to do.
    uint64_t runRequest = 0, runDone = 0;
};

ClockState& State() noexcept
{
    static ClockState state;
    return state;
}

// Set by TimerThread for itself, so that ClockRunDueEvents can tell when waiting for that thread
// would mean waiting for itself.
thread_local bool onTimerThread = false;

SteadyClock::time_point RealStart() noexcept
{
    return SteadyClock::time_point(SteadyClock::duration(State().startTicks.load()));
}

// Runs every callback due by now, earliest first, with the lock let go
// around each call (the callback posts messages).
void RunDue(std::unique_lock<std::mutex>& lock) noexcept
{
    ClockState& c = State();
    for (;;) {
        // The time and the earliest event are looked up afresh each turn, because a callback may
        // take a while and may add or remove timers.
        const uint64_t now = ClockNowMs();
        auto due = std::min_element(c.events.begin(), c.events.end(),
                                    [](const MmEvent& a, const MmEvent& b) { return a.deadline < b.deadline; });
        if (due == c.events.end() || due->deadline > now) return;
        // A copy, since the vector may change once the lock is let go.
        const MmEvent event = *due;
        if (event.periodic) {
            // Stepping from the old deadline avoids drift, and missed ticks are dropped rather
            // than run in a burst. With period 10 and deadline 100, running at 105 gives 110, but
            // running at 135 gives 145.
            due->deadline += event.period;
            if (due->deadline <= now) due->deadline = now + event.period;
        } else {
            c.events.erase(due);
        }
        // The mutex is not recursive, so a callback that calls timeSetEvent or timeKillEvent would
        // deadlock if it were still held.
        lock.unlock();
        event.proc(event.id, 0, event.user, 0, 0);
        lock.lock();
    }
}

void TimerThread() noexcept
{
    ClockState& c = State();
    onTimerThread = true;
    std::unique_lock lock(c.mutex);
    while (!c.quit) {
        if (c.isVirtual) {
            c.cv.wait(lock, [&] { return c.quit || c.runRequest != c.runDone; });
            if (c.quit) break;
            // Noted before the callbacks run: a request made during them leaves runRequest ahead
            // of runDone, and another round follows.
            const uint64_t request = c.runRequest;
            RunDue(lock);
            c.runDone = request;
            c.doneCv.notify_all();
            continue;
        }
        if (c.events.empty()) {
            // With no deadline to sleep to, the thread waits for timeSetEvent or StopThread to
            // notify it. A chance wake-up is harmless, as RunDue then finds nothing.
            c.cv.wait(lock);
        } else {
            const uint64_t next = std::min_element(c.events.begin(), c.events.end(), [](auto& a, auto& b) {
                                      return a.deadline < b.deadline;
                                  })->deadline;
            // A timer added or removed meanwhile also ends this wait; RunDue runs only what is
            // due, and the loop works out the next deadline again.
            c.cv.wait_until(lock, RealStart() + std::chrono::milliseconds(next));
        }
        RunDue(lock);
    }
}

void StopThread() noexcept
{
    ClockState& c = State();
    {
        // The lock must be released before the join, because the thread needs it to wake and see
        // quit.
        std::lock_guard lock(c.mutex);
        c.quit = true;
        c.cv.notify_all();
    }
    if (c.thread.joinable()) c.thread.join();
    std::lock_guard lock(c.mutex);
    // Cleared so that the thread of the next ClockReset does not leave at once.
    c.quit = false;
    c.events.clear();
    c.runRequest = c.runDone = 0;
}

}  // namespace

uint64_t ClockNowMs() noexcept
{
    ClockState& c = State();
    if (c.isVirtual) return c.virtualNow;
    const auto elapsed = SteadyClock::now() - RealStart();
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

bool ClockIsVirtual() noexcept { return State().isVirtual; }
bool ClockOnTimerThread() noexcept { return onTimerThread; }

// Keeps the low 32 bits, so it wraps to 0 after about 49.7 days; ClockNowMs does not.
DWORD GetTickCount() noexcept { return DWORD(ClockNowMs()); }
DWORD GetCurrentTime() noexcept { return DWORD(ClockNowMs()); }
DWORD timeGetTime() noexcept { return DWORD(ClockNowMs()); }

int64_t ClockWallSeconds() noexcept
{
    // Added as milliseconds before dividing, so the start's fraction counts: 1500 plus 600 gives 2
    // seconds, not 1.
    return (State().wallStartMs.load() + int64_t(ClockNowMs())) / 1000;
}

void ClockSetPollQuantum(DWORD ms) noexcept { State().quantum = ms ? ms : 1; }
DWORD ClockPollQuantum() noexcept { return State().quantum; }

void ClockReset(bool isVirtual) noexcept
{
    // The old thread is stopped before the mode and start values change, and the new one starts
    // last, when they are all set.
    StopThread();
    ClockState& c = State();
    c.isVirtual = isVirtual;
    c.virtualNow = 0;
    c.startTicks = SteadyClock::now().time_since_epoch().count();
    // The virtual clock's date starts at the settable moment, so logs and
    // file times repeat from run to run; the real clock's at the host's now,
    // so files saved carry today's date.
    if (isVirtual) {
        c.wallStartMs = int64_t(Desktop().wallClockStart) * 1000;
    } else {
        const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
        c.wallStartMs = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count();
    }
    c.quantum = 1;
    c.nextId = 1;
    c.thread = std::thread(TimerThread);
}

void ClockShutdown() noexcept { StopThread(); }

void ClockAdvanceTo(uint64_t ms) noexcept
{
    ClockState& c = State();
    uint64_t now = c.virtualNow;
    // A failed exchange reloads now, so the loop ends when ms is stored or the clock is already
    // there: asking for 40 at 50 leaves 50. No callback runs from here.
    while (ms > now && !c.virtualNow.compare_exchange_weak(now, ms)) {
    }
}

bool ClockNextEventDeadline(uint64_t* ms) noexcept
{
    ClockState& c = State();
    std::lock_guard lock(c.mutex);
    if (c.events.empty()) return false;
    *ms = std::min_element(c.events.begin(), c.events.end(), [](auto& a, auto& b) {
              return a.deadline < b.deadline;
          })->deadline;
    return true;
}

void ClockRunDueEvents() noexcept
{
    ClockState& c = State();
    std::unique_lock lock(c.mutex);
    if (!c.isVirtual) return;
    // On the timer thread, or with no thread to hand the work to, the callbacks run right here on
    // the caller.
    if (onTimerThread || !c.thread.joinable()) {
        RunDue(lock);
        return;
    }
    const uint64_t request = ++c.runRequest;
    c.cv.notify_all();
    // Testing for at least this request lets one round release several callers: when runDone
    // reaches 6, those holding 5 and 6 both go on.
    c.doneCv.wait(lock, [&] { return c.runDone >= request || c.quit; });
}

UINT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK proc, DWORD user, UINT flags) noexcept
{
    (void)resolution;
    if (!proc || delay == 0) return 0;
    ClockState& c = State();
    std::lock_guard lock(c.mutex);
    UINT id = c.nextId;
    // Skips ids still in use, and 0, which means failure to the caller.
    while (std::any_of(c.events.begin(), c.events.end(), [&](const MmEvent& e) { return e.id == id; }) || id == 0)
        ++id;
    c.nextId = UINT(id + 1);
    // The delay serves as the period too: a periodic timer set at 200 with delay 50 is due at 250,
    // then 300.
    c.events.push_back({id, ClockNowMs() + delay, delay, proc, user, (flags & TIME_PERIODIC) != 0});
    c.cv.notify_all();
    return id;
}

UINT timeKillEvent(UINT id) noexcept
{
    ClockState& c = State();
    std::lock_guard lock(c.mutex);
    auto it = std::find_if(c.events.begin(), c.events.end(), [&](const MmEvent& e) { return e.id == id; });
    if (it == c.events.end()) return TIMERR_NOCANDO;
    c.events.erase(it);
    c.cv.notify_all();
    return TIMERR_NOERROR;
}
