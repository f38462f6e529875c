// What subsystems need of the scheduler without depending on it: the task
// whose thread is running, and calls made when a task ends or a desktop resets.
#pragma once

#include "wintypes.h"

// The task running on this thread; 0 on a thread that is not a task's.
HTASK TaskCurrent() noexcept;
// The scheduler binds each task thread to its task when the thread starts.
void TaskBindThread(HTASK task) noexcept;

// Subsystems register what to free when a task ends (its windows, timers,
// files, memory blocks, GDI objects). Hooks run on the ending task's thread,
// lowest order first, before the task is forgotten.
using TaskExitHook = void (*)(HTASK task) noexcept;
void TaskAddExitHook(TaskExitHook hook, int order) noexcept;
void TaskRunExitHooks(HTASK task) noexcept;

// Subsystems register how to drop all their state, so that each test starts a
// desktop afresh in the same process.
using DesktopResetHook = void (*)() noexcept;
void DesktopAddResetHook(DesktopResetHook hook, int order) noexcept;
void DesktopRunResetHooks() noexcept;

// Order numbers for the hooks: windows go before the memory they use.
enum : int {
    HOOK_ORDER_WINDOWS = 100,
    HOOK_ORDER_TIMERS = 200,
    HOOK_ORDER_GDI = 300,
    HOOK_ORDER_FILES = 400,
    HOOK_ORDER_MODULES = 500,
    HOOK_ORDER_MEMORY = 600,
};

// Registers a hook from a static initialiser in the subsystem's source file.
struct TaskExitHookRegistration {
    TaskExitHookRegistration(TaskExitHook hook, int order) noexcept { TaskAddExitHook(hook, order); }
};
struct DesktopResetHookRegistration {
    DesktopResetHookRegistration(DesktopResetHook hook, int order) noexcept
    {
        DesktopAddResetHook(hook, order);
    }
};
