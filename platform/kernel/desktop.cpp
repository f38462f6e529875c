// The desktop's lifecycle: start, the host loop, stop with every task ended, and the log.
#include "desktop.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>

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

bool OnlyAdopted(const Scheduler& s) noexcept
{
    for (const Task* t : s.order)
        if (!t->adopted) return false;
    return true;
}

// Tasks that never end after the stop are left where they are: their
// records stay alive for their blocked threads, and nothing else uses them.
void Abandon(Scheduler& s) noexcept
{
    static std::vector<std::unique_ptr<Task>> abandoned;
    for (Task* t : std::vector<Task*>(s.order)) {
        if (t->adopted) continue;
        DesktopLog("task %04X %s does not end; abandoned", WORD(t->handle), t->name.c_str());
        s.order.erase(std::find(s.order.begin(), s.order.end(), t));
        if (auto record = s.tasks.Remove(t->handle)) {
            if (record->thread.joinable()) record->thread.detach();
            abandoned.push_back(std::move(record));
        }
    }
}

constexpr auto STOP_PATIENCE = std::chrono::seconds(10);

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
        LogState& log = Log();
        std::lock_guard lock(log.mutex);
        if (!config.log.empty()) log.file = std::fopen(config.log.c_str(), "a");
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

void DesktopStop() noexcept
{
    Scheduler& s = Sched();
    {
        std::lock_guard lock(s.mutex);
        if (!s.started) return;
        s.stopping = true;
        s.haltOnQuiescence = false;
        s.hostHold = false;
        s.idleCv.notify_one();
    }
    DesktopLog("desktop stops");
    Task* self = TaskSelf();
    {
        std::unique_lock lock(s.mutex);
        if (self && s.running == self) {
            // Pass the baton until every program has ended its WinMain.
            while (!OnlyAdopted(s)) {
                if (!self->inbox.empty()) {
                    SendHandleOne(lock, self);
                    continue;
                }
                self->wait = WaitKind::Drain;
                if (!SchedPassFor(lock, self, DWORD(STOP_PATIENCE.count() * 1000))) break;
            }
        } else {
            s.hostCv.wait_for(lock, STOP_PATIENCE, [&] { return OnlyAdopted(s); });
        }
        if (!OnlyAdopted(s)) Abandon(s);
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

// With the virtual clock, a host waiting for idleness stops the clock there.
void HostPrepare(const DesktopHost& host) noexcept
{
    Scheduler& s = Sched();
    std::lock_guard lock(s.mutex);
    s.haltOnQuiescence = bool(host.onIdle) && ClockIsVirtual();
}

int HostLoop(HTASK first, const DesktopHost& host) noexcept
{
    Scheduler& s = Sched();
    const auto frame = std::chrono::milliseconds(host.frameMs ? host.frameMs : 16);
    bool ended = false;
    while (!ended) {
        if (host.pump) host.pump();
        std::unique_lock lock(s.mutex);
        if (s.order.empty()) break;
        if (!s.running && s.quiescent && host.onIdle) {
            s.hostHold = true;
            lock.unlock();
            const bool stop = host.onIdle();
            lock.lock();
            s.hostHold = false;
            if (stop) break;
            s.haltOnQuiescence = false;
            s.idleCv.notify_one();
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
    DesktopStop();
    int code = 0;
    TaskGetExitCode(first, &code);
    return code;
}

}  // namespace

int DesktopRunEntry(const char* name, TaskEntry entry, const DesktopHost& host) noexcept
{
    if (!DesktopRunning() && !DesktopStart(Desktop())) return -1;
    HostPrepare(host);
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
    HostPrepare(host);
    HTASK task{};
    const HINSTANCE instance = TaskStartWithHandle(first, tail, show, &task);
    if (WORD(instance) < 32) {
        DesktopLog("the first program does not start (%u)", unsigned(WORD(instance)));
        DesktopStop();
        return -1;
    }
    return HostLoop(task, host);
}

BOOL ExitWindows(DWORD reserved, UINT returnCode) noexcept
{
    (void)reserved;
    (void)returnCode;
    const std::vector<HWND> windows = LinkTopLevelWindows();
    std::vector<HWND> agreed;
    for (HWND w : windows) {
        if (!LinkIsWindow(w)) continue;
        if (!SendMessage(w, WM_QUERYENDSESSION, 0, 0)) {
            DesktopLog("session end refused by window %04X", unsigned(WORD(w)));
            for (HWND a : agreed)
                if (LinkIsWindow(a)) SendMessage(a, WM_ENDSESSION, FALSE, 0);
            return FALSE;
        }
        agreed.push_back(w);
    }
    for (HWND w : agreed)
        if (LinkIsWindow(w)) SendMessage(w, WM_ENDSESSION, TRUE, 0);
    DesktopLog("session ended");
    Scheduler& s = Sched();
    std::lock_guard lock(s.mutex);
    s.sessionEnded = true;
    s.stopping = true;
    s.idleCv.notify_one();
    s.hostCv.notify_all();
    return TRUE;
}

bool DesktopSessionEnded() noexcept
{
    Scheduler& s = Sched();
    std::lock_guard lock(s.mutex);
    return s.sessionEnded;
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
