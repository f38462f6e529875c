// KBTRAP.DLL, the maker's hot-key library: a desktop-wide keyboard hook that
// turns a key with its shift keys into a message posted to the window that
// asked for it, whatever task has the focus. The key itself goes to nobody.
#include <type_traits>

#include "kernel/module.h"
#include "outside.h"

namespace outside {
namespace {

constexpr WORD TRAPS_MAX = 16;

struct Trap {
    HWND window;     // 0: the slot is free
    HTASK task;      // the task that installed it
    WORD shiftKeys;  // KBTRAP_CONTROL, _SHIFT, _ALT
    WORD virtualKey;
    bool down;  // the key went down as a hot key: its release is eaten too
};

// The library's one record: every task that loads KBTRAP sees it.
struct TrapData {
    HINSTANCE instance;
    HHOOK hook;
    Trap traps[TRAPS_MAX];
};
static_assert(std::is_trivially_copyable_v<TrapData>);

TrapData* Data() noexcept
{
    const HINSTANCE library = GetModuleHandle("KBTRAP");
    return library ? ModuleInstanceData<TrapData>(library) : nullptr;
}

bool Held(int16_t key) noexcept
{
    return GetKeyState(key) < 0;
}

bool ShiftKeysMatch(WORD wanted) noexcept
{
    return Held(VK_CONTROL) == bool(wanted & KBTRAP_CONTROL) &&
           Held(VK_SHIFT) == bool(wanted & KBTRAP_SHIFT) && Held(VK_MENU) == bool(wanted & KBTRAP_ALT);
}

// Traps of windows that are gone, or whose handle now names another task's
// window, are dropped before anything is posted to them.
void Sweep(TrapData& d) noexcept
{
    for (Trap& t : d.traps)
        if (t.window && (!IsWindow(t.window) || GetWindowTask(t.window) != t.task)) t = Trap{};
}

bool AnyTrap(const TrapData& d) noexcept
{
    for (const Trap& t : d.traps)
        if (t.window) return true;
    return false;
}

LRESULT KeyFilter(int16_t code, WPARAM virtualKey, LPARAM keyData) noexcept
{
    TrapData* d = Data();
    if (!d) return 0;
    const HHOOK hook = d->hook;
    if (code == HC_ACTION) {
        Sweep(*d);
        const bool release = (DWORD(keyData) & 0x80000000u) != 0;
        for (Trap& t : d->traps) {
            if (!t.window || t.virtualKey != WORD(virtualKey)) continue;
            if (release) {
                if (!t.down) continue;
                t.down = false;
                return 1;
            }
            if (!ShiftKeysMatch(t.shiftKeys)) continue;
            // A held key repeats; each repeat is another press.
            t.down = true;
            PostMessage(t.window, UINT(WM_USER + t.virtualKey), WPARAM(t.virtualKey), 0);
            return 1;
        }
    }
    return CallNextHookEx(hook, code, virtualKey, keyData);
}

// Ordinal 3: the hot key for the window.
BOOL KBTRAPSET(HWND window, WORD shiftKeys, WORD, WORD virtualKey) noexcept
{
    TrapData* d = Data();
    if (!d || !window || !IsWindow(window) || GetWindowTask(window) != TaskCurrent() || virtualKey == 0 ||
        virtualKey > 0xFF)
        return FALSE;
    Sweep(*d);
    Trap* slot = nullptr;
    for (Trap& t : d->traps) {
        if (t.window == window && t.virtualKey == virtualKey) slot = &t;
        if (!slot && !t.window) slot = &t;
    }
    if (!slot) return FALSE;
    *slot = Trap{window, TaskCurrent(), WORD(shiftKeys & (KBTRAP_CONTROL | KBTRAP_SHIFT | KBTRAP_ALT)),
                 virtualKey, false};
    if (!d->hook) d->hook = SetWindowsHookEx(WH_KEYBOARD, KeyFilter, d->instance, HTASK{});
    return d->hook ? TRUE : FALSE;
}

// Ordinal 4: removes the window's hot keys.
BOOL KBTRAPREMOVE(HWND window) noexcept
{
    TrapData* d = Data();
    if (!d || !window) return FALSE;
    BOOL removed = FALSE;
    for (Trap& t : d->traps)
        if (t.window == window && t.task == TaskCurrent()) {
            t = Trap{};
            removed = TRUE;
        }
    Sweep(*d);
    if (!AnyTrap(*d) && d->hook) {
        UnhookWindowsHookEx(d->hook);
        d->hook = 0;
    }
    return removed;
}

int LibMain(HINSTANCE instance, WORD, WORD, LPSTR) noexcept
{
    TrapData* d = ModuleInstanceData<TrapData>(instance);
    if (!d) return 0;
    d->instance = instance;
    return 1;
}

int WEP(int16_t) noexcept
{
    if (TrapData* d = Data(); d && d->hook) {
        UnhookWindowsHookEx(d->hook);
        d->hook = 0;
    }
    return 1;
}

const ModuleExport EXPORTS[] = {
    {"WEP", 1, ModuleExportProc(WEP)},
    {"KBTRAPSET", KBTRAP_ORD_SET, ModuleExportProc(KBTRAPSET)},
    {"KBTRAPREMOVE", KBTRAP_ORD_REMOVE, ModuleExportProc(KBTRAPREMOVE)},
};

const ModuleDesc KBTRAP_MODULE{"KBTRAP.DLL", "KBTRAP", MODULE_LIBRARY, nullptr,         LibMain,
                               WEP,          EXPORTS,  nullptr,        sizeof(TrapData)};
const ModuleRegistration registration(KBTRAP_MODULE);

}  // namespace

void RegisterKbtrap() noexcept
{
    ModuleRegisterBuiltin(KBTRAP_MODULE);
}

}  // namespace outside
