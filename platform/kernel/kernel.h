// The kernel's public header: types, messages, tasks, the clock, memory, modules and the rest of the kernel's API.
#pragma once

#include "wintypes.h"
#include "winmsg.h"
#include "handle_space.h"
#include "task_hooks.h"
#include "desktop_config.h"
#include "task.h"
#include "clock.h"
#include "hardware_input.h"
#include "desktop.h"

#if __has_include("memory.h")
#include "memory.h"
#endif
#if __has_include("module.h")
#include "module.h"
#endif
#if __has_include("atom.h")
#include "atom.h"
#endif
#if __has_include("system_info.h")
#include "system_info.h"
#endif
#if __has_include("resource.h")
#include "resource.h"
#endif
#if __has_include("profile.h")
#include "profile.h"
#endif
#if __has_include("strings.h")
#include "strings.h"
#endif
#if __has_include("codepage.h")
#include "codepage.h"
#endif
