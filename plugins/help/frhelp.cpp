// FRHELP.DLL: F1 through a desktop-wide keyboard hook, the 24-slot plug-in window table and the shared value.
#include "help.h"

#include <type_traits>

#include "kernel/module.h"

namespace frhelp {
namespace {

// The plug-in window table: a slot per window, with the command posted to it
// at the close broadcast and the task that registered it.
struct PlugWindowTable {
    WORD used;                        // slots holding a window
    WORD size;                        // TABLE_SLOTS
    HWND windows[TABLE_SLOTS];        // 0 = free
    WORD commands[TABLE_SLOTS];       // WM_COMMAND id posted at the close broadcast
    HTASK tasks[TABLE_SLOTS];         // the task that registered the slot
};

// The library's one data record: every task that loads FRHELP sees it.
struct Data {
    PlugWindowTable table;
    WORD sharedValue;                 // 0 at load
    HWND hookWindow;                  // the window given to SETKBHOOK
    HINSTANCE instance;               // the library's instance
    HHOOK hook;                       // our keyboard hook while installed
};

// The module layer hands out the record zeroed, without running constructors.
static_assert(std::is_trivially_copyable_v<Data>);

constexpr char MODULE_NAME[] = "FRHELP";
constexpr char FILTER_NAME[] = "F1KeyFilter";

Data* Shared() noexcept
{
    const HINSTANCE library = GetModuleHandle(MODULE_NAME);
    return library ? ModuleInstanceData<Data>(library) : nullptr;
}

HOOKPROC FilterProc(HINSTANCE library) noexcept
{
    return reinterpret_cast<HOOKPROC>(GetProcAddress(library, FILTER_NAME));
}

void FreeSlot(Data& d, WORD i) noexcept
{
    d.table.windows[i] = HWND{};
    d.table.commands[i] = 0;
    d.table.tasks[i] = HTASK{};
    if (d.table.used) --d.table.used;
}

// Frees slots whose window was destroyed, or whose handle now names a window
// of another task than the one that registered it: a stale handle must never
// receive a plug-in's close command.
void Sweep(Data& d) noexcept
{
    for (WORD i = 0; i < TABLE_SLOTS; ++i) {
        const HWND w = d.table.windows[i];
        if (!w) continue;
        if (!IsWindow(w) || GetWindowTask(w) != d.table.tasks[i]) FreeSlot(d, i);
    }
}

WORD Register(Data& d, HWND window, WORD command, DWORD flag) noexcept
{
    Sweep(d);
    if (d.table.used >= TABLE_SLOTS || !window) return 0;
    const HTASK caller = TaskCurrent();
    for (WORD i = 0; i < TABLE_SLOTS; ++i) {
        if (d.table.windows[i] != window) continue;
        // Only the task that registered a slot may change or free it.
        if (d.table.tasks[i] != caller) return 0;
        if (flag) d.table.commands[i] = command;
        else FreeSlot(d, i);
        return 1;
    }
    if (!flag) return 0;
    // A dead window, or one of another task, would be swept at once.
    if (!IsWindow(window) || GetWindowTask(window) != caller) return 0;
    for (WORD i = 0; i < TABLE_SLOTS; ++i) {
        if (d.table.windows[i]) continue;
        d.table.windows[i] = window;
        d.table.commands[i] = command;
        d.table.tasks[i] = caller;
        ++d.table.used;
        return 1;
    }
    return 0;
}

WORD CloseBroadcast(Data& d) noexcept
{
    Sweep(d);
    // Copy first: a receiver in this task could change the table meanwhile.
    HWND windows[TABLE_SLOTS];
    WORD commands[TABLE_SLOTS];
    for (WORD i = 0; i < TABLE_SLOTS; ++i) {
        windows[i] = d.table.windows[i];
        commands[i] = d.table.commands[i];
    }
    for (WORD i = 0; i < TABLE_SLOTS; ++i)
        if (windows[i]) PostMessage(windows[i], WM_COMMAND, commands[i], 0);
    return 1;
}

int LibMain(HINSTANCE instance, WORD, WORD, LPSTR) noexcept
{
    Data* d = ModuleInstanceData<Data>(instance);
    if (!d) return 0;
    d->instance = instance;
    d->table.size = TABLE_SLOTS;
    return 1;
}

const ModuleExport EXPORTS[] = {
    {"F1KEYFILTER", ORD_F1KEYFILTER, ModuleExportProc(F1KEYFILTER), 4},
    {"SETKBHOOK", ORD_SETKBHOOK, ModuleExportProc(SETKBHOOK), 1},
    {"UNHOOKKBHOOK", ORD_UNHOOKKBHOOK, ModuleExportProc(UNHOOKKBHOOK), 0},
    {"WEP", ORD_WEP, ModuleExportProc(WEP), 1},
    {"PXMISC", ORD_PXMISC, ModuleExportProc(PXMISC), 5},
};

const ModuleDesc FRHELP_MODULE{"FRHELP.DLL", MODULE_NAME, MODULE_LIBRARY, nullptr, LibMain, WEP,
                               EXPORTS, nullptr, sizeof(Data)};

const ModuleRegistration registration(FRHELP_MODULE);

}  // namespace

LRESULT F1KEYFILTER(int16_t code, WPARAM virtualKey, LPARAM keyData) noexcept
{
    Data* d = Shared();
    if (!d) return 0;
    const HHOOK hook = d->hook;
    // Bits 30 and 31 both clear: the first key-down, not a repeat or a release.
    const bool firstDown = (DWORD(keyData) & 0xC0000000u) == 0;
    if (code >= 0 && virtualKey == VK_HELP_KEY && firstDown && d->hookWindow && IsWindow(d->hookWindow))
        SendMessage(d->hookWindow, WM_CHAR, VK_HELP_KEY, MAKELPARAM(WORD(d->instance), 0));
    return CallNextHookEx(hook, code, virtualKey, keyData);
}

HINSTANCE SETKBHOOK(HWND window) noexcept
{
    Data* d = Shared();
    if (!d) return HINSTANCE{};
    const HOOKPROC proc = FilterProc(d->instance);
    if (!proc) return HINSTANCE{};
    // A second call moves the hook instead of chaining the filter to itself.
    if (d->hook) {
        UnhookWindowsHookEx(d->hook);
        d->hook = 0;
    }
    d->hookWindow = window;
    d->hook = SetWindowsHookEx(WH_KEYBOARD, proc, d->instance, HTASK{});
    return d->hook ? d->instance : HINSTANCE{};
}

BOOL UNHOOKKBHOOK() noexcept
{
    Data* d = Shared();
    if (!d) return FALSE;
    const HOOKPROC proc = FilterProc(d->instance);
    d->hook = 0;
    return proc ? UnhookWindowsHook(WH_KEYBOARD, proc) : FALSE;
}

int WEP(int16_t) noexcept { return 1; }

WORD PXMISC(WORD type, WORD a, WORD value, DWORD flag) noexcept
{
    Data* d = Shared();
    if (!d) return 0;
    switch (type) {
    case PXMISC_QUERY:
        return a == PXMISC_QUERY || a == PXMISC_GET_WINDOW || a == PXMISC_GET_VALUE || a == PXMISC_REGISTER ||
                       a == PXMISC_CLOSE_ALL || a == PXMISC_SET_VALUE
                   ? 1
                   : 0;
    case PXMISC_GET_WINDOW:
        return WORD(d->hookWindow);
    case PXMISC_GET_VALUE:
        return d->sharedValue;
    case PXMISC_REGISTER:
        return Register(*d, HWND(a), value, flag);
    case PXMISC_CLOSE_ALL:
        return a == PXMISC_CLOSE_ALL ? CloseBroadcast(*d) : 0;
    case PXMISC_SET_VALUE:
        if (a != PXMISC_SET_VALUE) return 0;
        d->sharedValue = value;
        return 1;
    default:
        return 0;
    }
}

bool TableSnapshot(WORD* used, SlotView (&slots)[TABLE_SLOTS]) noexcept
{
    const Data* d = Shared();
    if (!d) return false;
    if (used) *used = d->table.used;
    const PlugWindowTable& t = d->table;
    for (WORD i = 0; i < TABLE_SLOTS; ++i) slots[i] = SlotView{t.windows[i], t.commands[i], t.tasks[i]};
    return true;
}

void RegisterModule() noexcept { ModuleRegisterBuiltin(FRHELP_MODULE); }

}  // namespace frhelp
