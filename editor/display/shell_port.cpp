// The port through which the views, the full-screen view and the tools reach
// the shell above them.
#include "display.h"
#include "kernel/task_hooks.h"

namespace fotrel {

namespace {

thread_local DisplayShellPort port{};

void PortReset() noexcept
{
    port = DisplayShellPort{};
}
const DesktopResetHookRegistration resetPort(PortReset, HOOK_ORDER_MEMORY - 2);

}  // namespace

DisplayShellPort& DisplayPort() noexcept
{
    return port;
}

DisplayShell DisplayShellState() noexcept
{
    return port.state ? port.state() : DisplayShell{};
}

}  // namespace fotrel
