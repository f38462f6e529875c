// The menu records shared by the menu API, its drawing, the menu loop and the accelerators.
#pragma once

#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "user/user.h"

// One item of a menu. A popup item names its popup menu in `popup` (its id
// is 0); a separator has MF_SEPARATOR and nothing else.
struct MenuItem {
    UINT flags = 0;          // MF_ state and kind bits (no MF_BYPOSITION, MF_POPUP kept)
    WORD id = 0;
    HMENU popup{};
    std::string text;        // with '&' before the mnemonic and '\t' before a key name
    DWORD data = 0;          // a bitmap handle with MF_BITMAP, the item data with MF_OWNERDRAW
    RECT rect{};             // the last layout, in the menu's own coordinates
    SIZE measured{0, 0};     // an owner-drawn item's size from WM_MEASUREITEM, once asked
};

struct MenuRecord {
    HMENU self{};
    bool popup = false;      // made by CreatePopupMenu or as a template's popup
    bool system = false;     // a window's system menu
    HTASK task{};            // the task that made it; its menus go when it ends
    std::vector<MenuItem> items;
};

// The menu of a handle, or null.
MenuRecord* MenuFind(HMENU menu) noexcept;

// Finds an item by position or by command (searching the popups too); the
// menu that holds it comes back in *owner.
MenuItem* MenuFindItem(HMENU menu, UINT id, UINT flags, MenuRecord** owner) noexcept;
// The index of the item with the given command id in this menu (not in its
// popups), or -1.
int MenuIndexOfCommand(const MenuRecord* m, WORD id) noexcept;

// The popup in `menu` that holds command `id`, at any depth: the popup and
// the index of its item in the menu at the top, or 0.
HMENU MenuPopupOfCommand(HMENU menu, WORD id, int* topIndex) noexcept;

// The mnemonic of an item's text (the character after '&', upper case), or 0.
char MenuMnemonic(const std::string& text) noexcept;

// Layout and drawing (menu_draw.cpp). The bar's items get rectangles in
// window coordinates within bar; a popup's items in its own window's client
// coordinates, and the popup's size comes back. Owner-drawn items are
// measured and drawn by `owner` (WM_MEASUREITEM, WM_DRAWITEM); without an
// owner they keep their last size and stay blank.
void MenuLayoutBar(MenuRecord* m, HDC hdc, const RECT& bar, HWND owner = HWND{}) noexcept;
SIZE MenuLayoutPopup(MenuRecord* m, HDC hdc, HWND owner = HWND{}) noexcept;
void MenuDrawBarItems(MenuRecord* m, HDC hdc, const RECT& bar, int hilite, HWND owner = HWND{}) noexcept;
void MenuDrawPopupItems(MenuRecord* m, HDC hdc, const RECT& client, int hilite, HWND owner = HWND{}) noexcept;
// The system menu box's rectangle in window coordinates (empty when none).
RECT MenuSysBoxRect(HWND hwnd) noexcept;

// The class of the windows the menu loop shows popups in.
extern const char MENU_POPUP_CLASS[];
void MenuRegisterPopupClass() noexcept;

// Key codes the menu code reads.
namespace menukeys {
constexpr WORD TAB = 0x09, RETURN = 0x0D, SHIFT = 0x10, CONTROL = 0x11, MENU = 0x12, ESCAPE = 0x1B,
               SPACE = 0x20, LEFT = 0x25, UP = 0x26, RIGHT = 0x27, DOWN = 0x28, F1 = 0x70, F4 = 0x73,
               F10 = 0x79;
}

// A system menu's commands of the Windows 3.1 look.
constexpr WORD SYSMENU_IDS[] = {0xF120, 0xF010, 0xF000, 0xF020, 0xF030, 0, 0xF060, 0, 0xF130};

// The window's system menu (its own copy, made when first needed), or 0.
HMENU MenuSystemMenu(HWND hwnd) noexcept;

// Before a system menu drops: greys what its window's state rules out
// (Restore when neither minimised nor maximised, Move when maximised, Size
// without a sizing frame or when not restored, Minimize and Maximize without
// their box or in that state already, Close for a CS_NOCLOSE class; a
// Close the program greyed stays greyed).
void MenuSystemMenuInit(HMENU menu) noexcept;

// The bar item a running menu loop highlights in the window's bar, or -1,
// so that a repaint of the frame while the menu runs keeps it.
int MenuLoopBarHilite(HWND hwnd) noexcept;
