// The running task's identity and the task-exit and desktop-reset hook lists.
#include "task_hooks.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// Holds each thread's current task handle and two process-wide hook lists, one for task exit and
// one for desktop reset. Adding a hook sorts its list by order number; running a list calls a copy
// of it, one hook after another, on the calling thread.
thread_local HTASK currentTask{};

template <class Hook>
struct HookList {
    std::mutex mutex;
    std::vector<std::pair<int, Hook>> hooks;

    void Add(Hook hook, int order)
    {
        std::lock_guard lock(mutex);
        hooks.emplace_back(order, hook);
        // Stable, so hooks with the same order number run in the order they were added.
        std::stable_sort(hooks.begin(), hooks.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    std::vector<std::pair<int, Hook>> Snapshot()
    {
        std::lock_guard lock(mutex);
        // Hooks run from this copy without the lock, so one that registers another does not
        // deadlock; the newcomer first runs next time.
        return hooks;
    }
};

// Function-local statics: static initialisers of other files register here.
HookList<TaskExitHook>& ExitHooks()
{
    static HookList<TaskExitHook> list;
    return list;
}
HookList<DesktopResetHook>& ResetHooks()
{
    static HookList<DesktopResetHook> list;
    return list;
}

}  // namespace

HTASK TaskCurrent() noexcept { return currentTask; }
void TaskBindThread(HTASK task) noexcept { currentTask = task; }

void TaskAddExitHook(TaskExitHook hook, int order) noexcept { ExitHooks().Add(hook, order); }
void TaskRunExitHooks(HTASK task) noexcept
{
    for (auto& [order, hook] : ExitHooks().Snapshot()) hook(task);
}

void DesktopAddResetHook(DesktopResetHook hook, int order) noexcept { ResetHooks().Add(hook, order); }
void DesktopRunResetHooks() noexcept
{
    for (auto& [order, hook] : ResetHooks().Snapshot()) hook();
}
