// Menus: handles, items, templates, the window's menu bar and system menu.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>

#include "kernel/resource.h"
#include "user/menu_internal.h"
#include "user/window_internal.h"

namespace {

// Menus live as records in one handle table, and an item names its popup by handle, so a menu tree
// is a chain of lookups through MenuFind. Templates, resources and the system menu are built with
// MakeMenu and AppendMenu, and calls that change or query an item by id or position find it
// through MenuFindItem. System menus are made per window on first request and remembered in a map
// with its own mutex. Item pointers point into a menu's vector, so they hold only until that menu
// gains or loses an item.
HandleSpace<MenuRecord>& Space() noexcept
{
    static HandleSpace<MenuRecord> space;
    return space;
}

// Each window's copy of the system menu, made when first asked for.
struct SystemMenus {
    // Guards the map alone, not the menu records; GetSystemMenu lets go of it while it builds or
    // destroys a menu.
    std::mutex mutex;
    // Window handle to menu handle. An entry can outlive its menu, so a reader checks the menu
    // with MenuFind before using it.
    std::map<WORD, WORD> byWindow;
};

SystemMenus& Sys() noexcept
{
    static SystemMenus s;
    return s;
}

HMENU MakeMenu(bool popup) noexcept
{
    auto record = std::make_unique<MenuRecord>();
    // The raw pointer is taken before the record moves into the table, because the handle it must
    // store in itself is known only after Insert.
    MenuRecord* m = record.get();
    m->popup = popup;
    m->task = TaskCurrent();
    const WORD value = Space().Insert(std::move(record));
    if (!value) return HMENU{};
    m->self = HMENU(value);
    return m->self;
}

// Fills an item from the flags and values of AppendMenu and its kin. False
// for a popup handle that names no menu.
bool FillItem(MenuItem& item, UINT flags, UINT newItem, LPCSTR text) noexcept
{
    item = MenuItem{};
    // The old ChangeMenu bits share their values with item flags (MF_APPEND is
    // MF_OWNERDRAW, MF_DELETE MF_USECHECKBITMAPS), so only those that are no
    // item's state are dropped.
    item.flags = flags & ~(MF_BYPOSITION | MF_CHANGE | MF_REMOVE | MF_HILITE);
    // A separator keeps no other flag, id or text. Its id stays at the default, which is why the
    // searches by command test for MF_SEPARATOR.
    if (flags & MF_SEPARATOR) {
        item.flags = MF_SEPARATOR;
        return true;
    }
    // For a popup, newItem carries a menu handle instead of a command id, and the handle must name
    // a live menu at this moment.
    if (flags & MF_POPUP) {
        if (!MenuFind(HMENU(WORD(newItem)))) return false;
        item.popup = HMENU(WORD(newItem));
    } else {
        item.id = WORD(newItem);
    }
    // Here the text parameter is a value and not a string, so it is stored as it stands and not
    // read through.
    if (flags & (MF_BITMAP | MF_OWNERDRAW)) {
        item.data = DWORD(reinterpret_cast<uintptr_t>(text));
    } else if (text && !IsIntResource(text)) {
        // Item texts travel in 16-bit lengths; a longer one is cut.
        item.text.assign(text, strnlen(text, 0x7FFE));
    }
    return true;
}

// Takes the record out of the table before visiting its popups. A popup that is listed twice, or
// that leads back to this menu, is then no longer found and the recursion stops there.
void FreeMenu(HMENU menu, int depth) noexcept
{
    std::unique_ptr<MenuRecord> m = Space().Remove(WORD(menu));
    if (!m || depth > 32) return;
    for (const MenuItem& item : m->items)
        if (item.popup) FreeMenu(item.popup, depth + 1);
}

// Builds depth first: a popup is complete before its parent takes it. Any failure gives back
// everything made so far and returns a null handle, so a caller gets the whole menu or none.
HMENU BuildFromTemplate(const std::vector<MenuTemplateItem>& items, bool popup) noexcept
{
    const HMENU menu = MakeMenu(popup);
    if (!menu) return HMENU{};
    for (const MenuTemplateItem& t : items) {
        // Only state and layout bits pass from the template; MF_POPUP is added below where a
        // submenu really exists.
        UINT flags = t.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_MENUBARBREAK | MF_MENUBREAK | MF_HELP);
        if (t.IsSeparator()) {
            AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        if (t.flags & MENUTPL_POPUP) {
            const HMENU sub = BuildFromTemplate(t.items, true);
            // A popup that could not be appended is not yet reachable from menu, so it needs its
            // own DestroyMenu; those appended earlier go with menu.
            if (!sub || !AppendMenu(menu, flags | MF_POPUP, WORD(sub), t.text.c_str())) {
                if (sub) DestroyMenu(sub);
                DestroyMenu(menu);
                return HMENU{};
            }
            continue;
        }
        // AppendMenu refuses a 256th item, so a template with 256 items on one level yields no
        // menu at all.
        if (!AppendMenu(menu, flags, t.id, t.text.c_str())) {
            DestroyMenu(menu);
            return HMENU{};
        }
    }
    return menu;
}

// Empty input and a failed parse both give a null handle. The top level is made as a bar, and the
// popups below it as popups.
HMENU BuildFromBytes(std::span<const BYTE> bytes) noexcept
{
    std::vector<MenuTemplateItem> items;
    if (bytes.empty() || !MenuTemplateParse(bytes, items)) return HMENU{};
    return BuildFromTemplate(items, false);
}

// The system menu of a window of this style, in the 3.1 look: a sizeable
// window gets the full menu, a dialog frame only Move and Close. An MDI
// child closes with Ctrl+F4 and offers Next (Ctrl+F6) in place of Switch To.
HMENU BuildSystemMenu(DWORD style, bool mdiChild) noexcept
{
    const HMENU menu = MakeMenu(true);
    if (!menu) return HMENU{};
    if (MenuRecord* m = MenuFind(menu)) m->system = true;
    // One box is enough for the full menu: a window with WS_MINIMIZEBOX but no WS_THICKFRAME gets
    // Size too, and MenuSystemMenuInit greys it.
    const bool full = (style & WS_THICKFRAME) || (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    if (full) {
        AppendMenu(menu, MF_STRING, SC_RESTORE, "&Restore");
        AppendMenu(menu, MF_STRING, SC_MOVE, "&Move");
        AppendMenu(menu, MF_STRING, SC_SIZE, "&Size");
        AppendMenu(menu, MF_STRING, SC_MINIMIZE, "Mi&nimize");
        AppendMenu(menu, MF_STRING, SC_MAXIMIZE, "Ma&ximize");
        AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenu(menu, MF_STRING, SC_CLOSE, mdiChild ? "&Close\tCtrl+F4" : "&Close\tAlt+F4");
        AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
        if (mdiChild)
            AppendMenu(menu, MF_STRING, SC_NEXTWINDOW, "Nex&t\tCtrl+F6");
        else
            AppendMenu(menu, MF_STRING, SC_TASKLIST, "S&witch To...\tCtrl+Esc");
    } else {
        AppendMenu(menu, MF_STRING, SC_MOVE, "&Move");
        AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenu(menu, MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
    }
    return menu;
}

void OnTaskExit(HTASK task) noexcept
{
    // Each record is judged by its own task, not by the menu that holds it. A popup lent to
    // another task's menu goes with its maker, and the item there is left with a handle that
    // MenuFind no longer resolves.
    for (WORD value : Space().Values()) {
        const MenuRecord* m = Space().Find(value);
        if (m && m->task == task) Space().Remove(value);
    }
    // The map is swept after the records, so entries whose menus have just gone fail the MenuFind
    // test and are erased too.
    std::lock_guard lock(Sys().mutex);
    for (auto it = Sys().byWindow.begin(); it != Sys().byWindow.end();)
        it = (!MenuFind(HMENU(it->second)) || !IsWindow(HWND(it->first))) ? Sys().byWindow.erase(it) : ++it;
}

void OnReset() noexcept
{
    Space().Clear();
    std::lock_guard lock(Sys().mutex);
    Sys().byWindow.clear();
}

const TaskExitHookRegistration exitHook(OnTaskExit, HOOK_ORDER_WINDOWS + 10);
const DesktopResetHookRegistration resetHook(OnReset, HOOK_ORDER_WINDOWS + 10);

}  // namespace

// ---------------------------------------------------------------------------
// Lookups shared with the loop, the drawing and the accelerators

MenuRecord* MenuFind(HMENU menu) noexcept { return menu ? Space().Find(WORD(menu)) : nullptr; }

namespace {

// Searches depth first in item order, so a hit inside an earlier popup wins over a later item on
// the upper level. With id 100 in the popup at position 0 and again at position 1, the popup's
// item is returned and owner is the popup's record. The depth limit ends the walk in a menu that
// contains itself.
MenuItem* FindByCommand(MenuRecord* m, WORD id, MenuRecord** owner, int depth) noexcept
{
    if (!m || depth > 32) return nullptr;
    for (MenuItem& item : m->items) {
        if (!item.popup && !(item.flags & MF_SEPARATOR) && item.id == id) {
            if (owner) *owner = m;
            return &item;
        }
        if (item.popup)
            if (MenuItem* found = FindByCommand(MenuFind(item.popup), id, owner, depth + 1)) return found;
    }
    return nullptr;
}

}  // namespace

// By position only this menu is looked at; by command its popups are searched as well, and owner
// then tells which menu really holds the item. Owner is written only on success.
MenuItem* MenuFindItem(HMENU menu, UINT id, UINT flags, MenuRecord** owner) noexcept
{
    MenuRecord* m = MenuFind(menu);
    if (!m) return nullptr;
    if (flags & MF_BYPOSITION) {
        // The comparison is unsigned, so a position of -1 is past the end as well.
        if (id >= m->items.size()) return nullptr;
        if (owner) *owner = m;
        return &m->items[id];
    }
    return FindByCommand(m, WORD(id), owner, 0);
}

// Looks at this level only, unlike FindByCommand, and needs a non-null record.
int MenuIndexOfCommand(const MenuRecord* m, WORD id) noexcept
{
    for (size_t i = 0; i < m->items.size(); ++i)
        if (!m->items[i].popup && !(m->items[i].flags & MF_SEPARATOR) && m->items[i].id == id) return int(i);
    return -1;
}

// Returns the popup attached directly to menu even when the command lies deeper inside it;
// topIndex is that popup's position. Commands placed directly on menu are not found.
HMENU MenuPopupOfCommand(HMENU menu, WORD id, int* topIndex) noexcept
{
    MenuRecord* m = MenuFind(menu);
    if (!m) return HMENU{};
    for (size_t i = 0; i < m->items.size(); ++i) {
        const HMENU popup = m->items[i].popup;
        if (!popup) continue;
        MenuRecord* owner = nullptr;
        if (FindByCommand(MenuFind(popup), id, &owner, 0)) {
            if (topIndex) *topIndex = int(i);
            return popup;
        }
    }
    return HMENU{};
}

// A doubled ampersand is a literal one and is skipped as a pair: "A&&B&c" gives 'C'. A lone
// ampersand at the end has no letter after it and is ignored; without a mnemonic the result is 0.
char MenuMnemonic(const std::string& text) noexcept
{
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return char(std::toupper(static_cast<unsigned char>(text[i + 1])));
    }
    return 0;
}

HMENU MenuSystemMenu(HWND hwnd) noexcept { return GetSystemMenu(hwnd, FALSE); }

// Finds the window by searching the map backwards from the menu, then sets the greying from its
// present style. A maximised window with a sizing frame and both boxes gets Restore and Minimize
// enabled, and Move, Size and Maximize greyed. Items that the short menu lacks are passed over, as
// EnableMenuItem just returns -1.
void MenuSystemMenuInit(HMENU menu) noexcept
{
    HWND owner{};
    {
        std::lock_guard lock(Sys().mutex);
        for (const auto& [window, m] : Sys().byWindow)
            if (m == WORD(menu)) owner = HWND(window);
    }
    const WindowRecord* w = WndFind(owner);
    if (!w) return;
    const DWORD style = w->style;
    const bool noClose = w->cls && (w->cls->style & CS_NOCLOSE);
    auto set = [menu](UINT id, bool grey) {
        EnableMenuItem(menu, id, MF_BYCOMMAND | (grey ? MF_GRAYED : MF_ENABLED));
    };
    set(SC_RESTORE, !(style & (WS_MAXIMIZE | WS_MINIMIZE)));
    set(SC_MOVE, (style & WS_MAXIMIZE) != 0);
    set(SC_SIZE, !(style & WS_THICKFRAME) || (style & (WS_MAXIMIZE | WS_MINIMIZE)));
    set(SC_MINIMIZE, !(style & WS_MINIMIZEBOX) || (style & WS_MINIMIZE));
    set(SC_MAXIMIZE, !(style & WS_MAXIMIZEBOX) || (style & WS_MAXIMIZE));
    // Close is the program's to grey: it is only greyed here, never enabled.
    if (noClose) set(SC_CLOSE, true);
}

// ---------------------------------------------------------------------------
// Making and freeing menus

HMENU CreateMenu() noexcept { return MakeMenu(false); }
HMENU CreatePopupMenu() noexcept { return MakeMenu(true); }

HMENU LoadMenu(HINSTANCE instance, LPCSTR name) noexcept
{
    return name ? BuildFromBytes(ResourceBytes(instance, name, RT_MENU)) : HMENU{};
}

HMENU LoadMenuIndirectSized(const void* menuTemplate, size_t size) noexcept
{
    if (!menuTemplate) return HMENU{};
    return BuildFromBytes(std::span<const BYTE>(static_cast<const BYTE*>(menuTemplate), size));
}

HMENU LoadMenuIndirect(const void* menuTemplate) noexcept
{
    // Without a size the template is read only as far as its last item,
    // which the parser finds without going past its end marks.
    return LoadMenuIndirectSized(menuTemplate, DIALOG_TEMPLATE_MAX);
}

// Frees the popups along with the menu. An item elsewhere that still names this menu is not
// touched, so take it out of its parent first.
BOOL DestroyMenu(HMENU menu) noexcept
{
    if (!MenuFind(menu)) return FALSE;
    FreeMenu(menu, 0);
    return TRUE;
}

BOOL IsMenu(HMENU menu) noexcept { return MenuFind(menu) ? TRUE : FALSE; }

// ---------------------------------------------------------------------------
// The window's menu

BOOL SetMenu(HWND hwnd, HMENU menu) noexcept
{
    WindowRecord* w = WndFind(hwnd);
    // A child window has no menu bar; its menu value is its control id, which must not be
    // overwritten.
    if (!w || (w->style & WS_CHILD)) return FALSE;
    if (menu && !MenuFind(menu)) return FALSE;
    // The previous menu is only detached, not destroyed, and stays its owner's to free. A null
    // menu removes the bar.
    w->idOrMenu = WORD(menu);
    // The bar takes or gives back its strip of the non-client area.
    SetWindowPos(hwnd, HWND{}, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return TRUE;
}

// Returns the window's cached copy, or builds one from the present style. With revert set it
// destroys the copy and returns a null handle; the next plain call then builds a fresh menu,
// losing the program's changes.
HMENU GetSystemMenu(HWND hwnd, BOOL revert) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!w) return HMENU{};
    const DWORD style = w->style;
    std::unique_lock lock(Sys().mutex);
    auto it = Sys().byWindow.find(WORD(hwnd));
    // The program may have destroyed the menu by its handle; the dead entry is dropped so that a
    // new copy can be made.
    if (it != Sys().byWindow.end() && !MenuFind(HMENU(it->second))) {
        Sys().byWindow.erase(it);
        it = Sys().byWindow.end();
    }
    if (revert) {
        if (it != Sys().byWindow.end()) {
            const HMENU old(it->second);
            Sys().byWindow.erase(it);
            lock.unlock();
            DestroyMenu(old);
        }
        return HMENU{};
    }
    // The cached copy is not rebuilt when the style changes later; only its greying is brought up
    // to date, by MenuSystemMenuInit.
    if (it != Sys().byWindow.end()) return HMENU(it->second);
    lock.unlock();
    const WindowRecord* parent = WndFind(w->parent);
    const bool mdiChild =
        (style & WS_CHILD) && parent && parent->cls && UserNameEquals(parent->cls->name, "MDIClient");
    const HMENU menu = BuildSystemMenu(style, mdiChild);
    if (!menu) return HMENU{};
    // The copy lives as long as the window's task.
    if (MenuRecord* m = MenuFind(menu)) m->task = GetWindowTask(hwnd);
    lock.lock();
    Sys().byWindow[WORD(hwnd)] = WORD(menu);
    return menu;
}

// ---------------------------------------------------------------------------
// Items

BOOL AppendMenu(HMENU menu, UINT flags, UINT newItem, LPCSTR text) noexcept
{
    MenuRecord* m = MenuFind(menu);
    MenuItem item;
    // The item is filled on the side, so a refused call leaves the menu unchanged, and a popup
    // passed in stays the caller's to free.
    if (!m || !FillItem(item, flags, newItem, text)) return FALSE;
    if (m->items.size() >= 0xFF) return FALSE;   // the count travels in a byte (GetMenuState)
    m->items.push_back(std::move(item));
    return TRUE;
}

BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT newItem, LPCSTR text) noexcept
{
    MenuRecord* m = MenuFind(menu);
    MenuItem item;
    if (!m || !FillItem(item, flags, newItem, text)) return FALSE;
    if (m->items.size() >= 0xFF) return FALSE;
    MenuRecord* owner = m;
    size_t index = m->items.size();
    if (flags & MF_BYPOSITION) {
        // A position past the end (-1 among them) appends.
        index = std::min<size_t>(position, m->items.size());
    } else {
        // The command may sit in a nested popup. The new item then goes into that popup, just
        // before the one found, not into menu itself.
        MenuItem* at = MenuFindItem(menu, position, MF_BYCOMMAND, &owner);
        if (!at) return FALSE;
        // The position is worked out before the insertion, which may move the items and leave the
        // pointer dangling.
        index = size_t(at - owner->items.data());
    }
    owner->items.insert(owner->items.begin() + ptrdiff_t(index), std::move(item));
    return TRUE;
}

BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT newItem, LPCSTR text) noexcept
{
    MenuItem* at = MenuFindItem(menu, position, flags, nullptr);
    MenuItem item;
    // The new item replaces the old one whole: id, text and state all come from this call, so a
    // check mark or greying not passed again is lost.
    if (!at || !FillItem(item, flags, newItem, text)) return FALSE;
    // A popup that the item held and no longer holds is freed.
    if (at->popup && at->popup != item.popup) DestroyMenu(at->popup);
    *at = std::move(item);
    return TRUE;
}

namespace {

// The popup's handle is copied first because erasing invalidates the item pointer. By command only
// plain items are found, so a popup item has to be named by position.
BOOL TakeOut(HMENU menu, UINT position, UINT flags, bool destroy) noexcept
{
    MenuRecord* owner = nullptr;
    MenuItem* at = MenuFindItem(menu, position, flags, &owner);
    if (!at) return FALSE;
    const HMENU popup = at->popup;
    owner->items.erase(owner->items.begin() + (at - owner->items.data()));
    if (destroy && popup) DestroyMenu(popup);
    return TRUE;
}

}  // namespace

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) noexcept { return TakeOut(menu, position, flags, true); }
// The popup of a removed item stays alive: the caller must attach it again or destroy it, or it
// lasts until its task ends.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) noexcept { return TakeOut(menu, position, flags, false); }

// The one argument carries both the lookup mode and the new state. Both bits are cleared before
// the new ones are set, so MF_ENABLED, which is 0, leaves the item enabled. The result is the
// former bits, 0 for an enabled item, or -1 if there is none.
int16_t EnableMenuItem(HMENU menu, UINT id, UINT enable) noexcept
{
    MenuItem* at = MenuFindItem(menu, id, enable, nullptr);
    if (!at) return -1;
    const int16_t old = int16_t(at->flags & (MF_GRAYED | MF_DISABLED));
    at->flags = (at->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return old;
}

int16_t CheckMenuItem(HMENU menu, UINT id, UINT check) noexcept
{
    MenuItem* at = MenuFindItem(menu, id, check, nullptr);
    if (!at) return -1;
    const int16_t old = int16_t(at->flags & MF_CHECKED);
    at->flags = (at->flags & ~MF_CHECKED) | (check & MF_CHECKED);
    return old;
}

BOOL HiliteMenuItem(HWND hwnd, HMENU menu, UINT id, UINT hilite) noexcept
{
    MenuItem* at = MenuFindItem(menu, id, hilite, nullptr);
    if (!at) return FALSE;
    at->flags = (at->flags & ~MF_HILITE) | (hilite & MF_HILITE);
    // Only a change on the window's own bar is redrawn here, not one in a menu below it.
    if (GetMenu(hwnd) == menu) DrawMenuBar(hwnd);
    return TRUE;
}

UINT GetMenuState(HMENU menu, UINT id, UINT flags) noexcept
{
    const MenuItem* at = MenuFindItem(menu, id, flags, nullptr);
    if (!at) return UINT(-1);
    UINT state = at->flags;
    if (at->popup) {
        const MenuRecord* sub = MenuFind(at->popup);
        // For a popup the count takes the place of the flags above the low byte: a greyed popup
        // (0x11) with 5 items gives 0x511.
        state = (state & 0xFF) | MF_POPUP | (UINT(sub ? sub->items.size() : 0) << 8);
    }
    return state;
}

int16_t GetMenuString(HMENU menu, UINT id, LPSTR buffer, int16_t size, UINT flags) noexcept
{
    const MenuItem* at = MenuFindItem(menu, id, flags, nullptr);
    if (!buffer || size <= 0) return 0;
    // The buffer is ended before the item is checked, so a missing or textless item leaves an
    // empty string and not old contents.
    buffer[0] = '\0';
    if (!at || (at->flags & (MF_BITMAP | MF_OWNERDRAW | MF_SEPARATOR))) return 0;
    // The size includes the closing zero: "&Open" with a size of 4 gives "&Op" and returns 3.
    const size_t n = std::min(at->text.size(), size_t(size) - 1);
    std::memcpy(buffer, at->text.data(), n);
    buffer[n] = '\0';
    return int16_t(n);
}

UINT GetMenuItemID(HMENU menu, int16_t position) noexcept
{
    const MenuRecord* m = MenuFind(menu);
    if (!m || position < 0 || size_t(position) >= m->items.size()) return UINT(-1);
    const MenuItem& item = m->items[size_t(position)];
    // A popup has no command id, so it answers -1 just as a bad position does; GetSubMenu tells
    // the two apart.
    if (item.popup) return UINT(-1);
    return item.id;
}

int16_t GetMenuItemCount(HMENU menu) noexcept
{
    const MenuRecord* m = MenuFind(menu);
    // An empty menu gives 0, and a handle that names no menu gives -1.
    return m ? int16_t(m->items.size()) : int16_t(-1);
}

// A null handle means a bad menu, a bad position or an item without a popup.
HMENU GetSubMenu(HMENU menu, int16_t position) noexcept
{
    const MenuRecord* m = MenuFind(menu);
    if (!m || position < 0 || size_t(position) >= m->items.size()) return HMENU{};
    return m->items[size_t(position)].popup;
}
