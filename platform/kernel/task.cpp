// Tasks: creating them on threads of their own, adopting a thread, their end, and facts about them.
#include <algorithm>
#include <chrono>

#include "clock.h"
#include "desktop.h"
#include "dos/dos.h"
#include "scheduler_internal.h"

namespace {

thread_local Task* selfTask = nullptr;

void Bind(Task* t) noexcept
{
    selfTask = t;
    TaskBindThread(t ? t->handle : HTASK{});
}

// Creates the record and puts it last in creation order (lock held).
Task* NewTask(const char* name, HINSTANCE instance, bool adopted) noexcept
{
    Scheduler& s = Sched();
    auto record = std::make_unique<Task>();
    Task* t = record.get();
    const WORD handle = s.tasks.Insert(std::move(record));
    if (!handle) return nullptr;
    t->handle = HTASK(handle);
    t->seq = s.nextSeq++;
    t->name = name ? name : "";
    t->instance = instance;
    t->adopted = adopted;
    s.order.push_back(t);
    return t;
}

// Takes the task out of the tables (lock held); its record stays alive in
// the graveyard until the desktop stops, since waiters may still look at it.
void Bury(Task* t) noexcept
{
    Scheduler& s = Sched();
    t->ended = true;
    t->wait = WaitKind::Dead;
    if (!t->adopted) s.exitCodes[WORD(t->handle)] = t->exitCode;
    s.order.erase(std::remove(s.order.begin(), s.order.end(), t), s.order.end());
    if (auto record = s.tasks.Remove(t->handle)) s.graveyard.push_back(std::move(record));
    ++s.epoch;
    s.hostCv.notify_all();
}

void Cleanup(Task* t) noexcept
{
    Scheduler& s = Sched();
    {
        std::lock_guard lock(s.mutex);
        SendReleaseAll(t);
    }
    TaskRunExitHooks(t->handle);
    if (t->onEnd) t->onEnd();
    std::lock_guard lock(s.mutex);
    TimerKillTaskLocked(t->handle);
    SendReleaseAll(t);
    t->posted.clear();
}

void ThreadMain(Task* t, TaskEntry entry) noexcept
{
    Scheduler& s = Sched();
    Bind(t);
    {
        std::unique_lock lock(s.mutex);
        t->inWait = true;
        t->cv.wait(lock, [&] { return s.running == t || t->killed; });
        t->inWait = false;
        // Ended by the stop before it ever ran: nothing of the program to leave.
        if (t->killed) Park(lock, t);
    }
    DesktopLog("task %04X %s starts", WORD(t->handle), t->name.c_str());
    const int code = entry ? entry() : 0;
    t->exitCode = code;
    DesktopLog("task %04X %s ends with %d", WORD(t->handle), t->name.c_str(), code);
    TaskFinish(t);
    Bind(nullptr);
    t->finished = true;
}

// Joins the threads of ended tasks that nothing refers to any more, so a
// long session does not gather dead threads. The lock is not held.
void Reap() noexcept
{
    Scheduler& s = Sched();
    std::vector<std::unique_ptr<Task>> done;
    {
        std::lock_guard lock(s.mutex);
        auto& g = s.graveyard;
        for (size_t i = 0; i < g.size();) {
            Task* t = g[i].get();
            const bool referred =
                std::any_of(s.order.begin(), s.order.end(), [t](const Task* o) { return o->child == t; });
            if (t->finished && !referred) {
                done.push_back(std::move(g[i]));
                g.erase(g.begin() + long(i));
            } else {
                ++i;
            }
        }
    }
    for (auto& t : done)
        if (t->thread.joinable()) t->thread.join();
}

}  // namespace

Task* TaskSelf() noexcept { return selfTask; }

Task* TaskFind(HTASK task) noexcept
{
    Task* t = Sched().tasks.Find(task);
    return t && !t->ended ? t : nullptr;
}

void TaskFinish(Task* t) noexcept
{
    Cleanup(t);
    Scheduler& s = Sched();
    std::unique_lock lock(s.mutex);
    Bury(t);
    SchedPass(lock, t);
}

Task* TaskSpawn(const char* name, HINSTANCE instance, TaskEntry entry) noexcept
{
    Reap();
    Scheduler& s = Sched();
    std::lock_guard lock(s.mutex);
    if (!s.started || s.stopping) return nullptr;
    Task* t = NewTask(name, instance, false);
    if (!t) return nullptr;
    // Nobody runs it until TaskRunFirst: from the host thread, where no task
    // holds the baton, it could otherwise start before its creator has
    // recorded its instance.
    t->wait = WaitKind::Held;
    t->thread = std::thread(ThreadMain, t, std::move(entry));
    return t;
}

void TaskRunFirst(Task* t) noexcept
{
    Scheduler& s = Sched();
    std::unique_lock lock(s.mutex);
    if (t->wait == WaitKind::Held) {
        t->wait = WaitKind::Ready;
        s.quiescent = false;   // something can run again: the host must not see an idle desktop
    }
    Task* self = TaskSelf();
    if (!self || s.running != self) {
        s.idleCv.notify_one();
        return;
    }
    // Run the new task until it first yields or ends, as WinExec does.
    while (!t->yielded && !t->ended && !s.stopping) {
        self->wait = WaitKind::Exec;
        self->child = t;
        SchedPass(lock, self, t);
    }
    self->child = nullptr;
}

HTASK TaskCreate(const char* name, HINSTANCE instance, TaskEntry entry) noexcept
{
    Task* t = TaskSpawn(name, instance, std::move(entry));
    if (!t) return HTASK{};
    const HTASK handle = t->handle;
    // A new task starts in its creator's current drive and directories.
    DosInheritTaskState(handle, TaskCurrent());
    TaskRunFirst(t);
    return handle;
}

HTASK TaskAdoptThread(const char* name) noexcept
{
    if (Task* self = TaskSelf()) return self->handle;
    Scheduler& s = Sched();
    std::unique_lock lock(s.mutex);
    if (!s.started || s.stopping || s.running) return HTASK{};
    Task* t = NewTask(name, HINSTANCE{}, true);
    if (!t) return HTASK{};
    Bind(t);
    t->wait = WaitKind::Running;
    s.running = t;
    s.lastSeq = t->seq;
    s.quiescent = false;
    return t->handle;
}

void TaskReleaseThread() noexcept
{
    Task* t = TaskSelf();
    if (!t || !t->adopted) return;
    TaskFinish(t);
    Bind(nullptr);
    t->finished = true;
}

HINSTANCE TaskGetInstance(HTASK task) noexcept
{
    std::lock_guard lock(Sched().mutex);
    Task* t = TaskFind(task);
    return t ? t->instance : HINSTANCE{};
}

void TaskSetInstance(HTASK task, HINSTANCE instance) noexcept
{
    std::lock_guard lock(Sched().mutex);
    if (Task* t = TaskFind(task)) t->instance = instance;
}

HTASK TaskFromInstance(HINSTANCE instance) noexcept
{
    Scheduler& s = Sched();
    std::lock_guard lock(s.mutex);
    if (!instance) return HTASK{};
    for (Task* t : s.order)
        if (t->instance == instance) return t->handle;
    return HTASK{};
}

std::string TaskGetName(HTASK task)
{
    std::lock_guard lock(Sched().mutex);
    Task* t = TaskFind(task);
    return t ? t->name : std::string();
}

std::vector<HTASK> TaskList()
{
    Scheduler& s = Sched();
    std::lock_guard lock(s.mutex);
    std::vector<HTASK> out;
    for (Task* t : s.order) out.push_back(t->handle);
    return out;
}

size_t TaskCount() noexcept
{
    Scheduler& s = Sched();
    std::lock_guard lock(s.mutex);
    return s.order.size();
}

size_t TaskQueueLength(HTASK task) noexcept
{
    std::lock_guard lock(Sched().mutex);
    Task* t = TaskFind(task);
    return t ? t->posted.size() : 0;
}

HTASK GetCurrentTask() noexcept { return TaskCurrent(); }

BOOL IsTask(HTASK task) noexcept
{
    std::lock_guard lock(Sched().mutex);
    return TaskFind(task) ? TRUE : FALSE;
}

bool TaskGetExitCode(HTASK task, int* code) noexcept
{
    Scheduler& s = Sched();
    std::lock_guard lock(s.mutex);
    auto it = s.exitCodes.find(WORD(task));
    if (it == s.exitCodes.end()) return false;
    if (code) *code = it->second;
    return true;
}
