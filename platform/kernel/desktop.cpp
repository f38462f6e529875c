// The desktop's lifecycle: start, the host loop, stop with every task ended, and the log.
#include "desktop.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

#include "clock.h"
#include "hardware_input.h"
#include "scheduler_internal.h"
#include "window_link.h"

#if __has_include("module.h")
#include "module.h"
#endif

namespace {

struct LogState {
    std::mutex mutex;
    FILE* file = nullptr;
};

LogState& Log() noexcept
{
    static LogState log;
    return log;
}

using SteadyClock = std::chrono::steady_clock;

bool OnlyAdopted(const Scheduler& s) noexcept
{
    for (const Task* t : s.order)
        if (!t->adopted) return false;
    return true;
}

std::chrono::milliseconds StopPatience() noexcept
{
    return std::chrono::milliseconds(Desktop().stopPatienceMs ? Desktop().stopPatienceMs : 1);
}

// The records of tasks the stop ended. Their threads are parked for good and
// still hold pointers to them, so they are never destroyed (not even at the
// process's exit, which a static vector would do under a parked thread).
std::vector<std::unique_ptr<Task>>& Killed() noexcept
{
    static auto* killed = new std::vector<std::unique_ptr<Task>>();
    return *killed;
}

// Ends every program task still there (lock held): none is given the baton
// again, the senders waiting on it are released with 0, and its own send is
// taken back from its receiver. A task blocked in the scheduler parks when
// it wakes and touches nothing of the desktop again; the one that holds the
// baton is given a moment to reach the scheduler, and when it does not (it
// computes without ever yielding) the desktop is left wedged.
void KillRemaining(std::unique_lock<std::mutex>& lock) noexcept
{
    Scheduler& s = Sched();
    std::vector<Task*> victims;
    for (Task* t : s.order)
        if (!t->adopted) victims.push_back(t);
    for (Task* t : victims) {
        DesktopLog("task %04X %s does not end; ended by the desktop", WORD(t->handle), t->name.c_str());
        t->killed = true;
        t->ended = true;
        SendReleaseAll(t);
        if (t->awaiting)
            for (Task* o : s.order) std::erase(o->inbox, t->awaiting);
        std::erase(s.order, t);
        if (auto record = s.tasks.Remove(t->handle)) {
            if (record->thread.joinable()) record->thread.detach();
            Killed().push_back(std::move(record));
        }
        ++s.killedByStop;
        t->cv.notify_one();
    }
    ++s.epoch;
    Task* holder = s.running;
    if (!holder || !holder->killed) return;
    if (holder->inWait) {
        // Handed the baton but not yet awake: it parks as it wakes.
        s.running = nullptr;
        return;
    }
    // It runs the program's code now; it parks at its next yield, if it comes soon.
    const auto grace = std::min<std::chrono::milliseconds>(StopPatience(), std::chrono::milliseconds(1000));
    s.hostCv.wait_for(lock, grace, [&] { return holder->parked; });
    if (holder->parked) return;
    s.wedged = true;
    DesktopLog("task %04X %s never yields; the desktop keeps its records until the process ends",
               WORD(holder->handle), holder->name.c_str());
}

// The senders waiting on the stopping task get 0: it handles nothing more.
void ReleaseInbox(Task* self) noexcept
{
    for (SendRecord* record : self->inbox) {
        record->taken = true;
        record->replied = true;
        record->result = 0;
    }
    self->inbox.clear();
}

}  // namespace

bool DesktopStart(const DesktopConfig& config) noexcept
{
    Scheduler& s = Sched();
    {
        std::lock_guard lock(s.mutex);
        if (s.started) return false;
    }
    Desktop() = config;
    {
        // Each run's log starts afresh: an old file's lines would read as this run's.
        LogState& log = Log();
        std::lock_guard lock(log.mutex);
        if (!config.log.empty()) log.file = std::fopen(config.log.c_str(), "w");
    }
    ClockReset(config.clock == ClockKind::Virtual);
    HardwareInputClear();
    SchedulerStart();
    DesktopLog("desktop starts (%s clock)", config.clock == ClockKind::Virtual ? "virtual" : "real");
    return true;
}

bool DesktopRunning() noexcept
{
    Scheduler& s = Sched();
    std::lock_guard lock(s.mutex);
    return s.started && !s.stopping;
}

bool DesktopStopping() noexcept
{
    Scheduler& s = Sched();
    std::lock_guard lock(s.mutex);
    return s.started && s.stopping;
}

bool DesktopTaskLeftRunning() noexcept
{
    Scheduler& s = Sched();
    std::lock_guard lock(s.mutex);
    return s.wedged;
}

size_t DesktopTasksEndedByStop() noexcept
{
    Scheduler& s = Sched();
    std::lock_guard lock(s.mutex);
    return s.killedByStop;
}

void DesktopStop() noexcept
{
    Scheduler& s = Sched();
    bool logged = false;
    {
        std::lock_guard lock(s.mutex);
        if (!s.started || s.wedged) return;
        s.stopping = true;
        s.unattended = true;
        s.haltOnQuiescence = false;
        s.hostHold = false;
        s.killedByStop = 0;
        logged = s.stopLogged;
        s.idleCv.notify_one();
    }
    if (!logged) DesktopLog("desktop stops");
    const auto deadline = SteadyClock::now() + StopPatience();
    Task* self = TaskSelf();
    bool wedged = false;
    {
        std::unique_lock lock(s.mutex);
        if (self && s.running == self) {
            // Pass the baton until every program has ended its WinMain.
            while (!OnlyAdopted(s)) {
                ReleaseInbox(self);
                const auto now = SteadyClock::now();
                if (now >= deadline) break;
                self->wait = WaitKind::Drain;
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
                if (!SchedPassFor(lock, self, DWORD(left.count()))) break;
            }
        } else {
            s.hostCv.wait_until(lock, deadline, [&] { return OnlyAdopted(s); });
        }
        if (!OnlyAdopted(s)) KillRemaining(lock);
        wedged = s.wedged;
        if (self && !wedged && s.running != self && !s.running) {
            self->wait = WaitKind::Running;
            s.running = self;
        }
    }
    if (wedged) {
        // A task still runs on the desktop's windows, memory and modules:
        // nothing is freed or reset, and no new desktop starts in this process.
        return;
    }
    if (self) TaskReleaseThread();
    SchedulerShutdown();
    ClockShutdown();
    HardwareInputClear();
    {
        std::lock_guard lock(s.mutex);
        s.tasks.Clear();
        s.order.clear();
    }
    DesktopRunResetHooks();
    LogState& log = Log();
    std::lock_guard lock(log.mutex);
    if (log.file) std::fclose(log.file);
    log.file = nullptr;
}

namespace {

// With the virtual clock, the host loop stops the clock once nothing can
// run: a host that waits for idleness acts there, and with nothing to drive
// it (no script, no screenshot) an idle desktop sleeps until the host's input
// or a signal instead of racing through the programs' timers.
void HostPrepare() noexcept
{
    Scheduler& s = Sched();
    std::lock_guard lock(s.mutex);
    s.haltOnQuiescence = ClockIsVirtual();
    s.hostLoop = true;
    s.endRequest = 0;
    s.endRequestCount = 0;
}

const char* SessionEndName(SessionEnd kind) noexcept
{
    switch (kind) {
    case SessionEnd::Program: return "a program";
    case SessionEnd::User: return "the user";
    case SessionEnd::Unattended: return "unattended";
    }
    return "?";
}

// The session end the host runs, on a task of its own so that it can send.
HTASK StartSessionEnd(SessionEnd kind) noexcept
{
    return TaskCreate("SESSION", HINSTANCE{}, [kind]() -> int { return DesktopEndSession(kind) ? 0 : 1; });
}

// What the host loop does about a session end while one runs (lock held):
// true when the desktop is to stop now. quietEpoch keeps the scheduler's
// epoch of the last frame that found nothing able to run.
bool SessionMustStop(const Scheduler& s, SessionEnd kind, SteadyClock::time_point since,
                     uint64_t& quietEpoch) noexcept
{
    if (kind != SessionEnd::Unattended) return false;
    // It waits on a program while nothing can run, and nothing has run since
    // the last frame either (not just a moment between timers): nobody will answer.
    if (!s.running && s.quiescent) {
        if (quietEpoch == s.epoch) {
            DesktopLog("session end: nothing can run while it waits; the desktop ends");
            return true;
        }
        quietEpoch = s.epoch;
    } else {
        quietEpoch = UINT64_MAX;
    }
    if (SteadyClock::now() - since > StopPatience()) {
        DesktopLog("session end: still waiting after the stop patience; the desktop ends");
        return true;
    }
    return false;
}

int HostLoop(HTASK first, const DesktopHost& host) noexcept
{
    Scheduler& s = Sched();
    const auto frame = std::chrono::milliseconds(host.frameMs ? host.frameMs : 16);
    HTASK session{};
    SessionEnd sessionKind = SessionEnd::Unattended;
    SteadyClock::time_point sessionSince{};
    uint64_t quietEpoch = UINT64_MAX;
    bool idleEnded = false;   // onIdle asked for the end: it is not asked again
    SteadyClock::time_point stopSeen{};
    for (;;) {
        if (host.pump) host.pump();
        if (host.closeRequested && host.closeRequested()) DesktopRequestEnd(SessionEnd::User);
        std::unique_lock lock(s.mutex);
        if (s.order.empty()) break;
        if (s.stopping) {
            // The session end's task ends its last lines before the stop
            // begins, so that a run's log reads the same every time.
            if (stopSeen == SteadyClock::time_point{}) stopSeen = SteadyClock::now();
            if (!session || !TaskFind(session) || SteadyClock::now() - stopSeen > StopPatience()) break;
            s.hostCv.wait_for(lock, std::chrono::milliseconds(1));
            continue;
        }
        if (session) {
            if (!TaskFind(session))
                session = HTASK{};   // it ended; a refused end leaves the desktop running
            else if (SessionMustStop(s, sessionKind, sessionSince, quietEpoch))
                break;
        }
        if (s.endRequestCount > 0) {
            const SessionEnd kind = SessionEnd(s.endRequest - 1);
            const int count = s.endRequestCount;
            s.endRequest = 0;
            s.endRequestCount = 0;
            if (session || count > 1) {
                DesktopLog("session end asked again while one runs: the desktop ends");
                s.endPending = false;
                s.idleCv.notify_one();
                break;
            }
            lock.unlock();
            session = StartSessionEnd(kind);
            lock.lock();
            // The clock stood still until here: the session end's task is
            // ready to run before it can move again (else an idle desktop
            // could reach its next timer first, and runs would differ).
            s.endPending = false;
            s.idleCv.notify_one();
            if (!session) break;
            sessionKind = kind;
            sessionSince = SteadyClock::now();
            quietEpoch = UINT64_MAX;
            continue;
        }
        if (!session && !idleEnded && !s.running && s.quiescent && host.onIdle) {
            s.hostHold = true;
            lock.unlock();
            const bool stop = host.onIdle();
            lock.lock();
            s.hostHold = false;
            if (stop) {
                idleEnded = true;
                s.endRequest = 1 + int(SessionEnd::Unattended);
                ++s.endRequestCount;
                s.endPending = true;
            } else {
                s.haltOnQuiescence = false;
            }
            s.idleCv.notify_one();
            continue;
        }
        if (!s.running && host.present) {
            s.hostHold = true;
            lock.unlock();
            host.present();
            lock.lock();
            s.hostHold = false;
            s.idleCv.notify_one();
        }
        s.hostCv.wait_for(lock, frame);
    }
    {
        std::lock_guard lock(s.mutex);
        s.hostLoop = false;
    }
    DesktopStop();
    int code = 0;
    TaskGetExitCode(first, &code);
    return code;
}

}  // namespace

int DesktopRunEntry(const char* name, TaskEntry entry, const DesktopHost& host) noexcept
{
    if (!DesktopRunning() && !DesktopStart(Desktop())) return -1;
    HostPrepare();
    const HTASK first = TaskCreate(name, HINSTANCE{}, std::move(entry));
    if (!first) {
        DesktopStop();
        return -1;
    }
    return HostLoop(first, host);
}

int DesktopRun(const ModuleDesc* first, const char* tail, int show, const DesktopHost& host) noexcept
{
    if (!DesktopRunning() && !DesktopStart(Desktop())) return -1;
    HostPrepare();
    HTASK task{};
    const HINSTANCE instance = TaskStartWithHandle(first, tail, show, &task);
    if (WORD(instance) < 32) {
        DesktopLog("the first program does not start (%u)", unsigned(WORD(instance)));
        DesktopStop();
        return -1;
    }
    return HostLoop(task, host);
}

void DesktopRequestEnd(SessionEnd kind) noexcept
{
    Scheduler& s = Sched();
    std::lock_guard lock(s.mutex);
    if (!s.started || s.stopping || !s.hostLoop) return;
    if (s.endRequestCount == 0) s.endRequest = 1 + int(kind);
    ++s.endRequestCount;
    // The virtual clock stands still until the host loop takes the request
    // up, so that a script's end and the session end meet at one time.
    s.endPending = true;
    s.hostCv.notify_all();
}

BOOL DesktopEndSession(SessionEnd kind) noexcept
{
    Scheduler& s = Sched();
    const bool unattended = kind == SessionEnd::Unattended;
    if (unattended) {
        std::lock_guard lock(s.mutex);
        s.unattended = true;
    }
    DesktopLog("session end asked (%s)", SessionEndName(kind));
    std::vector<HWND> agreed, overruled;
    for (HWND w : LinkTopLevelWindows()) {
        if (!LinkIsWindow(w)) continue;
        if (SendMessage(w, WM_QUERYENDSESSION, 0, 0)) {
            agreed.push_back(w);
            continue;
        }
        if (!unattended) {
            DesktopLog("session end refused by window %04X", unsigned(WORD(w)));
            for (HWND a : agreed)
                if (LinkIsWindow(a)) SendMessage(a, WM_ENDSESSION, FALSE, 0);
            return FALSE;
        }
        // Nobody is there to settle what the program asks, and the session
        // ends all the same.
        DesktopLog("session end refused by window %04X; it ends all the same", unsigned(WORD(w)));
        overruled.push_back(w);
    }
    for (HWND w : agreed)
        if (LinkIsWindow(w)) SendMessage(w, WM_ENDSESSION, TRUE, 0);
    // A program that refused is told the session ends too, so that it saves
    // its settings as at any end of session before it is ended.
    for (HWND w : overruled)
        if (LinkIsWindow(w)) SendMessage(w, WM_ENDSESSION, TRUE, 0);
    const bool refused = !overruled.empty();
    DesktopLog(refused ? "session ended (forced)" : "session ended");
    // The stop begins here, while this task still holds the baton: the
    // programs end after this line in every run.
    DesktopLog("desktop stops");
    std::lock_guard lock(s.mutex);
    s.stopLogged = true;
    s.sessionEnded = true;
    s.stopping = true;
    s.unattended = true;
    s.idleCv.notify_one();
    s.hostCv.notify_all();
    return TRUE;
}

BOOL ExitWindows(DWORD reserved, UINT returnCode) noexcept
{
    (void)reserved;
    (void)returnCode;
    return DesktopEndSession(SessionEnd::Program);
}

bool DesktopSessionEnded() noexcept
{
    Scheduler& s = Sched();
    std::lock_guard lock(s.mutex);
    return s.sessionEnded;
}

bool DesktopUnattended() noexcept
{
    Scheduler& s = Sched();
    std::lock_guard lock(s.mutex);
    return s.started && s.unattended;
}

UINT SetErrorMode(UINT mode) noexcept
{
    static std::atomic<UINT> current{0};
    return current.exchange(mode);
}

void DesktopLogLine(std::string_view line) noexcept
{
    LogState& log = Log();
    std::lock_guard lock(log.mutex);
    if (!log.file) return;
    std::fprintf(log.file, "[%10llu] %.*s\n", static_cast<unsigned long long>(ClockNowMs()), int(line.size()),
                 line.data());
    std::fflush(log.file);
}

void DesktopLog(const char* format, ...) noexcept
{
    {
        LogState& log = Log();
        std::lock_guard lock(log.mutex);
        if (!log.file) return;
    }
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    DesktopLogLine(buffer);
}
