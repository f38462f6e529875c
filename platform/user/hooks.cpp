// Hook chains: keyboard hooks across the desktop, message filters of modal loops, and the older hook calls.
#include <algorithm>
#include <mutex>
#include <vector>

#include "kernel/kernel.h"
#include "user/user.h"

namespace {

struct HookRecord {
    HHOOK handle = 0;
    int16_t type = 0;
    HOOKPROC proc = nullptr;
    HINSTANCE instance{};
    HTASK filterTask{};   // 0: every task's events; else only this task's
    HTASK owner{};        // the task that installed it
};

struct HookState {
    std::mutex mutex;
    std::vector<HookRecord> chain;   // newest first, all types together
    DWORD next = 1;
};

HookState& State() noexcept
{
    static HookState s;
    return s;
}

bool Supported(int16_t type) noexcept
{
    return type == WH_KEYBOARD || type == WH_MSGFILTER || type == WH_SYSMSGFILTER;
}

bool Applies(const HookRecord& h, int16_t type, HTASK task) noexcept
{
    return h.type == type && (!h.filterTask || h.filterTask == task);
}

// The first hook of the type at or after index start that applies to the
// running task; its handle and procedure, or a null procedure.
HookRecord FindFrom(int16_t type, size_t start) noexcept
{
    HookState& s = State();
    std::lock_guard lock(s.mutex);
    const HTASK task = TaskCurrent();
    for (size_t i = start; i < s.chain.size(); ++i)
        if (Applies(s.chain[i], type, task)) return s.chain[i];
    return HookRecord{};
}

LRESULT RunChain(int16_t type, int16_t code, WPARAM wParam, LPARAM lParam) noexcept
{
    const HookRecord first = FindFrom(type, 0);
    return first.proc ? first.proc(code, wParam, lParam) : 0;
}

HHOOK Install(int16_t type, HOOKPROC proc, HINSTANCE instance, HTASK task) noexcept
{
    if (!proc || !Supported(type)) return 0;
    // The system filter and the keyboard hook see every task; a message
    // filter set without a task filters the installing task's loops.
    if (type == WH_MSGFILTER && !task) task = TaskCurrent();
    if (type == WH_SYSMSGFILTER) task = HTASK{};
    HookState& s = State();
    std::lock_guard lock(s.mutex);
    HookRecord h;
    h.handle = s.next++;
    if (s.next == 0) s.next = 1;
    h.type = type;
    h.proc = proc;
    h.instance = instance;
    h.filterTask = task;
    h.owner = TaskCurrent();
    s.chain.insert(s.chain.begin(), h);
    return h.handle;
}

// Hooks of an ending task go, both those it installed and those filtering it.
void OnTaskExit(HTASK task) noexcept
{
    HookState& s = State();
    std::lock_guard lock(s.mutex);
    std::erase_if(s.chain, [&](const HookRecord& h) { return h.owner == task || h.filterTask == task; });
}

void OnReset() noexcept
{
    HookState& s = State();
    std::lock_guard lock(s.mutex);
    s.chain.clear();
    s.next = 1;
}

const TaskExitHookRegistration exitHook(OnTaskExit, HOOK_ORDER_WINDOWS - 10);
const DesktopResetHookRegistration resetHook(OnReset, HOOK_ORDER_WINDOWS - 10);

}  // namespace

HHOOK SetWindowsHookEx(int16_t type, HOOKPROC proc, HINSTANCE instance, HTASK task) noexcept
{
    return Install(type, proc, instance, task);
}

BOOL UnhookWindowsHookEx(HHOOK hook) noexcept
{
    HookState& s = State();
    std::lock_guard lock(s.mutex);
    const auto it = std::find_if(s.chain.begin(), s.chain.end(), [&](const HookRecord& h) { return h.handle == hook; });
    if (!hook || it == s.chain.end()) return FALSE;
    s.chain.erase(it);
    return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int16_t code, WPARAM wParam, LPARAM lParam) noexcept
{
    int16_t type = 0;
    size_t after = 0;
    {
        HookState& s = State();
        std::lock_guard lock(s.mutex);
        const auto it =
            std::find_if(s.chain.begin(), s.chain.end(), [&](const HookRecord& h) { return h.handle == hook; });
        if (it == s.chain.end()) return 0;
        type = it->type;
        after = size_t(it - s.chain.begin()) + 1;
    }
    const HookRecord next = FindFrom(type, after);
    return next.proc ? next.proc(code, wParam, lParam) : 0;
}

HOOKPROC SetWindowsHook(int16_t type, HOOKPROC proc) noexcept
{
    // The caller keeps the chain's previous head and hands it to DefHookProc.
    const HookRecord previous = FindFrom(type, 0);
    if (!Install(type, proc, HINSTANCE{}, type == WH_MSGFILTER ? TaskCurrent() : HTASK{})) return nullptr;
    return previous.proc;
}

BOOL UnhookWindowsHook(int16_t type, HOOKPROC proc) noexcept
{
    HookState& s = State();
    std::lock_guard lock(s.mutex);
    const auto it = std::find_if(s.chain.begin(), s.chain.end(),
                                 [&](const HookRecord& h) { return h.type == type && h.proc == proc; });
    if (it == s.chain.end()) return FALSE;
    s.chain.erase(it);
    return TRUE;
}

LRESULT DefHookProc(int16_t code, WPARAM wParam, LPARAM lParam, HOOKPROC* next) noexcept
{
    if (!next || !*next) return 0;
    // A procedure that was unhooked meanwhile is not called.
    bool installed = false;
    {
        HookState& s = State();
        std::lock_guard lock(s.mutex);
        for (const HookRecord& h : s.chain)
            if (h.proc == *next) installed = true;
    }
    return installed ? (*next)(code, wParam, lParam) : 0;
}

LRESULT HookRunKeyboard(WPARAM vk, LPARAM keyData) noexcept
{
    return RunChain(WH_KEYBOARD, HC_ACTION, vk, keyData);
}

BOOL CallMsgFilter(LPMSG msg, int16_t code) noexcept
{
    if (!msg) return FALSE;
    if (RunChain(WH_SYSMSGFILTER, code, 0, PtrToLParam(msg))) return TRUE;
    return RunChain(WH_MSGFILTER, code, 0, PtrToLParam(msg)) ? TRUE : FALSE;
}
