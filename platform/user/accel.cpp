// Accelerator tables and TranslateAccelerator, which checks the menu item before it sends the command.
#include <memory>

#include "kernel/resource.h"
#include "user/menu_internal.h"

namespace {

struct AccelTable {
    std::vector<AccelEntry> entries;
    HTASK task{};
};

HandleSpace<AccelTable>& Space() noexcept
{
    static HandleSpace<AccelTable> space;
    return space;
}

void OnTaskExit(HTASK task) noexcept
{
    for (WORD value : Space().Values()) {
        const AccelTable* t = Space().Find(value);
        if (t && t->task == task) Space().Remove(value);
    }
}

void OnReset() noexcept { Space().Clear(); }

const TaskExitHookRegistration exitHook(OnTaskExit, HOOK_ORDER_WINDOWS + 20);
const DesktopResetHookRegistration resetHook(OnReset, HOOK_ORDER_WINDOWS + 20);

bool AltDown(const MSG* msg) noexcept { return (DWORD(msg->lParam) & 0x20000000u) != 0; }

// Whether the entry fits the key message: virtual keys on key-down
// messages with the same Shift, Ctrl and Alt; characters on WM_CHAR, or on
// WM_SYSCHAR for an entry with Alt.
bool Matches(const AccelEntry& e, const MSG* msg) noexcept
{
    const bool alt = (e.flags & ACCELTPL_ALT) != 0;
    if (e.flags & ACCELTPL_VIRTKEY) {
        if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return false;
        if (e.key != msg->wParam) return false;
        if (bool(e.flags & ACCELTPL_SHIFT) != HardwareInputKeyDown(menukeys::SHIFT)) return false;
        if (bool(e.flags & ACCELTPL_CONTROL) != HardwareInputKeyDown(menukeys::CONTROL)) return false;
        return alt == AltDown(msg);
    }
    if (msg->message != WM_CHAR && msg->message != WM_SYSCHAR) return false;
    if (e.key != msg->wParam) return false;
    return alt == (msg->message == WM_SYSCHAR || AltDown(msg));
}

// Sends the command of a matching entry, checking its menu item first.
void Fire(HWND hwnd, WORD cmd) noexcept
{
    const HMENU bar = GetMenu(hwnd);
    const HMENU sys = (GetWindowLong(hwnd, GWL_STYLE) & WS_SYSMENU) ? MenuSystemMenu(hwnd) : HMENU{};
    MenuRecord* owner = nullptr;
    HMENU menu{};
    bool system = false;
    if (bar && MenuFindItem(bar, cmd, MF_BYCOMMAND, &owner)) {
        menu = bar;
    } else if (sys && MenuFindItem(sys, cmd, MF_BYCOMMAND, &owner)) {
        menu = sys;
        system = true;
    }
    if (!menu) {
        SendMessage(hwnd, WM_COMMAND, cmd, LPARAM(MAKELONG(0, 1)));
        return;
    }
    // Only a system menu command reaches a minimised window.
    if (IsIconic(hwnd) && !system) return;
    // The program sets the items' states as the menu would open.
    if (IsWindowEnabled(hwnd) && !GetCapture()) {
        SendMessage(hwnd, WM_INITMENU, WORD(menu), 0);
        if (system) {
            SendMessage(hwnd, WM_INITMENUPOPUP, WORD(menu), LPARAM(MAKELONG(0, 1)));
        } else {
            int index = 0;
            if (const HMENU popup = MenuPopupOfCommand(menu, cmd, &index))
                SendMessage(hwnd, WM_INITMENUPOPUP, WORD(popup), LPARAM(MAKELONG(WORD(index), 0)));
        }
    }
    // The state after the program's initialisation decides; a greyed or
    // disabled item sends nothing, though the key is consumed.
    const MenuItem* item = IsMenu(menu) ? MenuFindItem(menu, cmd, MF_BYCOMMAND, nullptr) : nullptr;
    if (!item || (item->flags & (MF_GRAYED | MF_DISABLED))) return;
    SendMessage(hwnd, system ? WM_SYSCOMMAND : WM_COMMAND, cmd, LPARAM(MAKELONG(0, 1)));
}

}  // namespace

HACCEL LoadAccelerators(HINSTANCE instance, LPCSTR name) noexcept
{
    if (!name) return HACCEL{};
    auto table = std::make_unique<AccelTable>();
    const std::span<const BYTE> bytes = ResourceBytes(instance, name, RT_ACCELERATOR);
    if (bytes.empty() || !AccelTableParse(bytes, table->entries)) return HACCEL{};
    table->task = TaskCurrent();
    return HACCEL(Space().Insert(std::move(table)));
}

BOOL DestroyAcceleratorTable(HACCEL accel) noexcept { return Space().Remove(WORD(accel)) ? TRUE : FALSE; }

int16_t TranslateAccelerator(HWND hwnd, HACCEL accel, LPMSG msg) noexcept
{
    const AccelTable* table = accel ? Space().Find(WORD(accel)) : nullptr;
    if (!table || !msg || !IsWindow(hwnd)) return 0;
    for (const AccelEntry& e : table->entries) {
        if (!Matches(e, msg)) continue;
        const WORD cmd = e.cmd;   // the table may go while the command runs
        Fire(hwnd, cmd);
        return 1;
    }
    return 0;
}
