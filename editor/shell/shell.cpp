// The shell state: one record per instance of the editor, kept with the
// instance so that a second instance can read the first one's frame and
// busy counts, and so that it ends with its instance.
#include "shell.h"

#include "kernel/module.h"
#include "kernel/task_hooks.h"

namespace fotrel {

namespace {

// Code that runs in a task without an instance record (a test's own task
// before its module is known) keeps the state per thread.
thread_local ShellState looseShell{};

void ShellReset() noexcept { looseShell = ShellState{}; }
const DesktopResetHookRegistration resetShell(ShellReset, HOOK_ORDER_MEMORY - 2);

}  // namespace

ShellState& Shell() noexcept
{
    ShellState* state = ModuleInstanceState<ShellState>();
    return state ? *state : looseShell;
}

}  // namespace fotrel
