// Menus: the item API, templates, system menus, the menu loop driven by keys, accelerators and the bar's look.
#include <gtest/gtest.h>

#include <cstring>

#include "menu_app.h"
#include "screen/screen.h"
#include "user/menu_internal.h"

using namespace menuapp;

namespace {

// A miss needs no check here, because GetMenuString writes an empty string for an item it can't
// find, so buf is set either way. Text longer than 63 characters comes back cut.
std::string ItemText(HMENU menu, UINT id, UINT flags)
{
    char buf[64];
    GetMenuString(menu, id, buf, sizeof buf, flags);
    return buf;
}

// ---------------------------------------------------------------------------
// The item API

class MenuApiTest : public DesktopTest {};

TEST_F(MenuApiTest, ItemsAreAddedFoundChangedAndTakenOut)
{
    // The popup is filled first and then hung under the bar. From there on the bar reaches the
    // popup's items by command, and the two share one fate when the bar's entry is deleted.
    const HMENU bar = CreateMenu(), file = CreatePopupMenu();
    ASSERT_TRUE(bar && file);
    ASSERT_TRUE(AppendMenu(file, MF_STRING, 10, "&Open"));
    ASSERT_TRUE(AppendMenu(file, MF_SEPARATOR, 0, nullptr));
    ASSERT_TRUE(AppendMenu(file, MF_STRING | MF_GRAYED, 12, "E&xit"));
    // With MF_BYCOMMAND the 12 names the item to insert before, and 11 is the new item's id. The
    // order becomes Open, separator, Save, Exit, so Save is at position 2 and Exit at 3.
    ASSERT_TRUE(InsertMenu(file, 12, MF_BYCOMMAND | MF_STRING, 11, "&Save"));   // before Exit
    // For MF_POPUP the id argument carries the popup's handle instead of a command id.
    ASSERT_TRUE(AppendMenu(bar, MF_POPUP, WORD(file), "&File"));

    EXPECT_EQ(GetMenuItemCount(file), 4);
    EXPECT_EQ(GetMenuItemID(file, 2), 11u);
    EXPECT_EQ(GetMenuItemID(bar, 0), UINT(-1));          // a popup has no id
    // A position past the end gives the same answer as a popup does, so UINT(-1) alone doesn't
    // tell the two apart.
    EXPECT_EQ(GetMenuItemID(file, 9), UINT(-1));
    EXPECT_EQ(GetSubMenu(bar, 0), file);
    EXPECT_EQ(GetSubMenu(file, 0), HMENU{});
    // By command, the bar finds items in its popups.
    EXPECT_EQ(ItemText(bar, 11, MF_BYCOMMAND), "&Save");
    // The lookup goes down from the bar into File, and the returned state is the item's own, not
    // that of the popup entry it was found under.
    EXPECT_EQ(GetMenuState(bar, 12, MF_BYCOMMAND), MF_GRAYED);
    // With four items in File this is 0x10 | 0x400 = 0x410. By position the call describes the
    // bar's entry itself, where by command it would search for an item.
    EXPECT_EQ(GetMenuState(bar, 0, MF_BYPOSITION), UINT(MF_POPUP | (4 << 8)));   // the count in the high byte
    EXPECT_EQ(GetMenuState(file, 1, MF_BYPOSITION), MF_SEPARATOR);
    EXPECT_EQ(GetMenuState(bar, 99, MF_BYCOMMAND), UINT(-1));

    // ModifyMenu replaces the item in place: flags, id and text all change at once. Afterwards 13
    // finds it and the old id 10 finds nothing, while its position stays 0.
    ASSERT_TRUE(ModifyMenu(file, 10, MF_BYCOMMAND | MF_STRING | MF_CHECKED, 13, "&New"));
    EXPECT_EQ(ItemText(file, 0, MF_BYPOSITION), "&New");
    EXPECT_EQ(GetMenuState(file, 13, MF_BYCOMMAND), MF_CHECKED);
    EXPECT_EQ(GetMenuState(file, 10, MF_BYCOMMAND), UINT(-1));

    // Position 1 is the separator, which has no useful id, so it can be named by position only.
    ASSERT_TRUE(DeleteMenu(file, 1, MF_BYPOSITION));
    EXPECT_EQ(GetMenuItemCount(file), 3);
    EXPECT_FALSE(DeleteMenu(file, 77, MF_BYCOMMAND));

    // RemoveMenu keeps the popup alive; DeleteMenu frees it.
    ASSERT_TRUE(RemoveMenu(bar, 0, MF_BYPOSITION));
    EXPECT_TRUE(IsMenu(file));
    // The popup is hung back so that the next DeleteMenu has a submenu to free. That is the
    // contrast with RemoveMenu, which left the handle valid.
    ASSERT_TRUE(AppendMenu(bar, MF_POPUP, WORD(file), "&File"));
    ASSERT_TRUE(DeleteMenu(bar, 0, MF_BYPOSITION));
    EXPECT_FALSE(IsMenu(file));
    EXPECT_TRUE(DestroyMenu(bar));
    // The handle is stale after the first call. A second destroy reports failure, and the count of
    // a dead menu is -1, which differs from the 0 of an empty one.
    EXPECT_FALSE(DestroyMenu(bar));
    EXPECT_EQ(GetMenuItemCount(bar), -1);
}

// Both calls return the state as it was before the change, so each expectation below checks the
// effect of the line above it. Reordering these lines changes the expected values.
TEST_F(MenuApiTest, EnableAndCheckReturnTheOldState)
{
    const HMENU m = CreatePopupMenu();
    AppendMenu(m, MF_STRING, 1, "One");
    AppendMenu(m, MF_STRING | MF_GRAYED | MF_CHECKED, 2, "Two");
    EXPECT_EQ(EnableMenuItem(m, 1, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
    // Greyed and disabled are separate states: the item goes from greyed to disabled here, and the
    // return value still names the greyed one.
    EXPECT_EQ(EnableMenuItem(m, 1, MF_BYCOMMAND | MF_DISABLED), MF_GRAYED);
    EXPECT_EQ(EnableMenuItem(m, 1, MF_BYPOSITION | MF_ENABLED), MF_GRAYED);   // position 1 is Two
    EXPECT_EQ(GetMenuState(m, 1, MF_BYPOSITION), MF_CHECKED);            // Two is enabled now
    // A missing item gives -1, which can't be confused with MF_ENABLED, since that is 0.
    EXPECT_EQ(EnableMenuItem(m, 5, MF_BYCOMMAND), -1);
    // Two is still checked at this point, because enabling it touched only its enabled state. The
    // unchecking therefore returns MF_CHECKED, and the next call returns the unchecked state.
    EXPECT_EQ(CheckMenuItem(m, 2, MF_BYCOMMAND | MF_UNCHECKED), MF_CHECKED);
    EXPECT_EQ(CheckMenuItem(m, 2, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
    EXPECT_EQ(CheckMenuItem(m, 9, MF_BYCOMMAND), -1);
}

TEST_F(MenuApiTest, MenuStringsAreBoundedByTheBuffer)
{
    const HMENU m = CreatePopupMenu();
    AppendMenu(m, MF_STRING, 1, "Properties");
    // Five bytes hold four characters and the terminator, so "Properties" becomes "Prop" and the
    // result is 4, the length without the terminator.
    char buf[5];
    // The fill leaves no zero byte in the buffer, so the terminator found below must have been
    // written by GetMenuString.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(GetMenuString(m, 1, buf, sizeof buf, MF_BYCOMMAND), 4);
    EXPECT_STREQ(buf, "Prop");
    // A size of 0 leaves no room even for a terminator, so nothing is copied and the length is 0.
    EXPECT_EQ(GetMenuString(m, 1, buf, 0, MF_BYCOMMAND), 0);
    // Item 2 doesn't exist. The buffer still held "Prop", so the empty string checked next shows
    // that a failed lookup clears the buffer too.
    EXPECT_EQ(GetMenuString(m, 2, buf, sizeof buf, MF_BYCOMMAND), 0);
    EXPECT_STREQ(buf, "");
}

TEST_F(MenuApiTest, TemplatesBuildMenusAndDamagedOnesBuildNothing)
{
    const std::vector<BYTE> t = MenuTemplate();
    // The size is passed along with the data so that the loader can tell a template that ends
    // early from a whole one.
    const HMENU m = LoadMenuIndirectSized(t.data(), t.size());
    ASSERT_TRUE(m);
    // The counts are asserted before the submenu is fetched, as the checks after it all read
    // through that popup.
    ASSERT_EQ(GetMenuItemCount(m), 2);
    const HMENU file = GetSubMenu(m, 0);
    EXPECT_EQ(GetMenuItemCount(file), 4);
    EXPECT_EQ(ItemText(m, 0, MF_BYPOSITION), "&File");
    EXPECT_EQ(GetMenuState(file, ID_SAVE, MF_BYCOMMAND), MF_GRAYED);
    EXPECT_EQ(GetMenuState(file, 2, MF_BYPOSITION), MF_SEPARATOR);
    // The tab is part of the stored text. It separates the label from the shortcut shown beside
    // it, and GetMenuString returns both.
    EXPECT_EQ(ItemText(file, ID_OPEN, MF_BYCOMMAND), "&Open\tCtrl+O");
    // Cut anywhere inside, the template is refused whole.
    for (size_t n : {size_t(0), size_t(3), size_t(9), t.size() - 1}) {
        // The trace adds the cut length to a failure message, since the same expectation runs for
        // four different sizes. The last size lacks just one byte of the template.
        SCOPED_TRACE(n);
        EXPECT_FALSE(LoadMenuIndirectSized(t.data(), n));
    }
    EXPECT_FALSE(LoadMenu(HINSTANCE{}, MAKEINTRESOURCE(1)));
}

TEST_F(MenuApiTest, EachWindowGetsItsOwnSystemMenu)
{
    WNDCLASS wc{};
    // DefWindowProc alone is enough here, because the test asks for the system menus directly and
    // never has to handle a message.
    wc.lpfnWndProc = DefWindowProc;
    wc.hInstance = HINSTANCE(WORD(0x100));
    wc.lpszClassName = "SysMenuTest";
    ASSERT_TRUE(RegisterClass(&wc));
    const HWND a = CreateWindow("SysMenuTest", "A", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, HWND{}, HMENU{},
                                HINSTANCE(WORD(0x100)), nullptr);
    const HWND dlg = CreateWindow("SysMenuTest", "B", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 100, 100,
                                  HWND{}, HMENU{}, HINSTANCE(WORD(0x100)), nullptr);
    const HMENU sa = GetSystemMenu(a, FALSE);
    ASSERT_TRUE(sa);
    // The first call makes the window's copy and later calls return the same handle, so a program
    // can change the menu and find its changes again.
    EXPECT_EQ(GetSystemMenu(a, FALSE), sa);
    EXPECT_EQ(GetMenuItemCount(sa), 9);
    // Close is at position 6: Restore, Move, Size, Minimize and Maximize take 0 to 4 and a
    // separator takes 5.
    EXPECT_EQ(GetMenuItemID(sa, 6), UINT(SC_CLOSE));
    EXPECT_EQ(ItemText(sa, SC_CLOSE, MF_BYCOMMAND), "&Close\tAlt+F4");
    // A window without a sizing frame gets Move and Close only.
    const HMENU sb = GetSystemMenu(dlg, FALSE);
    EXPECT_EQ(GetMenuItemCount(sb), 3);
    EXPECT_NE(sa, sb);
    // Changes stay in the window's copy until it reverts.
    DeleteMenu(sa, SC_SIZE, MF_BYCOMMAND);
    EXPECT_EQ(GetMenuItemCount(GetSystemMenu(a, FALSE)), 8);
    // Reverting destroys the changed copy and returns a null handle. The old handle sa is dead
    // from here on, and the next call with FALSE builds a fresh menu with all nine items, Size
    // included.
    EXPECT_EQ(GetSystemMenu(a, TRUE), HMENU{});
    EXPECT_FALSE(IsMenu(sa));
    EXPECT_EQ(GetMenuItemCount(GetSystemMenu(a, FALSE)), 9);
}

TEST_F(MenuApiTest, SetMenuTakesTheBarsStripFromTheClientArea)
{
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.hInstance = HINSTANCE(WORD(0x100));
    wc.lpszClassName = "SetMenuTest";
    ASSERT_TRUE(RegisterClass(&wc));
    const HWND w = CreateWindow("SetMenuTest", "W", WS_OVERLAPPEDWINDOW, 0, 0, 200, 150, HWND{}, HMENU{},
                                HINSTANCE(WORD(0x100)), nullptr);
    RECT before, after;
    // The client height is taken before the menu is set, so the later checks compare differences
    // and don't depend on the size of the frame or caption.
    GetClientRect(w, &before);
    const HMENU m = CreateMenu();
    AppendMenu(m, MF_STRING, 1, "&Go");
    ASSERT_TRUE(SetMenu(w, m));
    EXPECT_EQ(GetMenu(w), m);
    GetClientRect(w, &after);
    // Setting the menu takes effect at once: the client area loses exactly one bar height with no
    // explicit redraw or resize by the caller.
    EXPECT_EQ(before.bottom - after.bottom, GetSystemMetrics(SM_CYMENU));
    const RECT bar = MenuBarRect(w);
    EXPECT_EQ(bar.bottom - bar.top, GetSystemMetrics(SM_CYMENU));
    EXPECT_FALSE(SetMenu(w, HMENU(WORD(0x7777))));   // no such menu
    // A null menu is a valid argument that removes the bar, whereas the unknown handle above is
    // refused. The client area must return to its first height.
    ASSERT_TRUE(SetMenu(w, HMENU{}));
    GetClientRect(w, &after);
    EXPECT_EQ(after.bottom, before.bottom);
}

TEST_F(MenuApiTest, GetMenuStateReportsEveryFlagOfAnItem)
{
    // The popup gets two items before it is hung under m, and that count is what the last case
    // expects in the high byte.
    const HMENU m = CreatePopupMenu(), sub = CreatePopupMenu();
    AppendMenu(sub, MF_STRING, 1, "a");
    AppendMenu(sub, MF_STRING, 2, "b");
    const HBITMAP bitmap = CreateBitmap(8, 8, 1, 1, nullptr);
    // One row gives the arguments of AppendMenu and the state expected back. What item means
    // depends on flags: a text, a bitmap handle in the low word, or a value of the program's own
    // for an owner-drawn item.
    struct Case {
        UINT flags;
        UINT id;
        LPCSTR item;
        UINT state;
    };
    // The rows are appended in this order and then read by position, so a row's index is also its
    // item's position. The popup's state works out as 0x10 | 0x01 | 0x200 = 0x211.
    const Case cases[] = {
        {MF_STRING | MF_HELP, 10, "&Help", MF_HELP},
        {MF_BITMAP | MF_GRAYED, 11, reinterpret_cast<LPCSTR>(uintptr_t(WORD(bitmap))), MF_BITMAP | MF_GRAYED},
        {MF_OWNERDRAW | MF_CHECKED, 12, reinterpret_cast<LPCSTR>(uintptr_t(0x1234)), MF_OWNERDRAW | MF_CHECKED},
        {MF_STRING | MF_MENUBARBREAK | MF_DISABLED, 13, "x", MF_MENUBARBREAK | MF_DISABLED},
        {MF_SEPARATOR, 0, nullptr, MF_SEPARATOR},
        // A popup: its item count in the high byte, its flags in the low one.
        {MF_POPUP | MF_GRAYED, WORD(sub), "&Sub", UINT(MF_POPUP | MF_GRAYED | (2 << 8))},
    };
    // This must be an assertion: if one append failed, the items after it would move up and be
    // compared with the wrong rows.
    for (const Case& c : cases) ASSERT_TRUE(AppendMenu(m, c.flags, c.id, c.item)) << c.flags;
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(GetMenuState(m, UINT(i), MF_BYPOSITION), cases[i].state) << "item " << i;
    DestroyMenu(m);
    // The test made the bitmap and deletes it itself, after the menu that refers to it is gone.
    DeleteObject(bitmap);
}

// A window whose owner-drawn menu items are measured 40 x 12 and drawn red.
struct OwnerDrawSeen {
    // Copies of the structures, taken after the handler has filled in the size. The pointers in
    // the messages are good only while the message is being handled.
    std::vector<MEASUREITEMSTRUCT> measured;
    std::vector<DRAWITEMSTRUCT> drawn;
};
// The window procedure has no parameter for test data, so it records here. The state outlives a
// test and has to be cleared before use.
OwnerDrawSeen ownerDrawSeen;

LRESULT OwnerDrawProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_MEASUREITEM) {
        auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        mis->itemWidth = 40;
        mis->itemHeight = 12;
        ownerDrawSeen.measured.push_back(*mis);
        // TRUE says the message was handled. Returning here also keeps DefWindowProc from working
        // on a structure that is already filled in.
        return TRUE;
    }
    if (message == WM_DRAWITEM) {
        auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        ownerDrawSeen.drawn.push_back(*dis);
        const HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        // The whole item rectangle is painted, so a test can sample a point inside it and find
        // pure red.
        FillRect(dis->hDC, &dis->rcItem, red);
        DeleteObject(red);
        return TRUE;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

TEST_F(MenuApiTest, OwnerDrawnItemsAreMeasuredOnceAndDrawnByTheOwner)
{
    // This must come before the window is created and the menu is set, as either may already send
    // messages to OwnerDrawProc.
    ownerDrawSeen = {};
    WNDCLASS wc{};
    wc.lpfnWndProc = OwnerDrawProc;
    wc.hInstance = HINSTANCE(WORD(0x100));
    wc.lpszClassName = "OwnerDrawMenu";
    ASSERT_TRUE(RegisterClass(&wc));
    const HWND w = CreateWindow("OwnerDrawMenu", "W", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, HWND{},
                                HMENU{}, HINSTANCE(WORD(0x100)), nullptr);
    const HMENU bar = CreateMenu(), popup = CreatePopupMenu();
    AppendMenu(bar, MF_STRING, 1, "&Go");
    // The pointer argument of an owner-drawn item is an opaque value, never read as text. It comes
    // back unchanged as itemData in both the measure and the draw message.
    AppendMenu(bar, MF_OWNERDRAW | MF_GRAYED, 2, reinterpret_cast<LPCSTR>(uintptr_t(0xBEEF)));
    AppendMenu(popup, MF_STRING, 3, "Plain");
    AppendMenu(popup, MF_OWNERDRAW | MF_CHECKED, 4, reinterpret_cast<LPCSTR>(uintptr_t(0xCAFE)));
    ASSERT_TRUE(SetMenu(w, bar));
    DrawMenuBar(w);
    // The second drawing shows that the measured size is kept: there is still one measurement but
    // at least two drawings.
    DrawMenuBar(w);

    // The bar's item: asked its size once, drawn at each drawing with its state.
    ASSERT_EQ(ownerDrawSeen.measured.size(), 1u);
    EXPECT_EQ(ownerDrawSeen.measured[0].CtlType, ODT_MENU);
    EXPECT_EQ(ownerDrawSeen.measured[0].itemID, 2u);
    EXPECT_EQ(ownerDrawSeen.measured[0].itemData, 0xBEEFu);
    ASSERT_GE(ownerDrawSeen.drawn.size(), 2u);
    // This refers into the recorded vector, so it can't be used once ownerDrawSeen is cleared for
    // the popup below.
    const DRAWITEMSTRUCT& d = ownerDrawSeen.drawn.back();
    EXPECT_EQ(d.CtlType, ODT_MENU);
    EXPECT_EQ(d.itemID, 2u);
    EXPECT_EQ(d.itemAction, ODA_DRAWENTIRE);
    EXPECT_EQ(d.itemState, ODS_GRAYED);
    // For menus hwndItem holds the menu's handle, not a window's.
    EXPECT_EQ(d.hwndItem, HWND(WORD(bar)));
    EXPECT_EQ(d.itemData, 0xBEEFu);
    EXPECT_EQ(d.rcItem.right - d.rcItem.left, 40);
    // The bar lies outside the client area and its item rectangles count from the window's corner,
    // so a window DC is needed. GetDC would put the origin in the wrong place.
    const HDC dc = GetWindowDC(w);
    // The point is 20 across and 5 down, well inside the measured 40 x 12.
    EXPECT_EQ(GetPixel(dc, int16_t(d.rcItem.left + 20), int16_t(d.rcItem.top + 5)), RGB(255, 0, 0));
    ReleaseDC(w, dc);

    // In a popup the item takes the measured height and is drawn highlighted.
    ownerDrawSeen = {};
    MenuRecord* record = MenuFind(popup);
    ASSERT_TRUE(record);
    const HDC pdc = GetDC(w);
    // Layout measures the items and stores their rectangles in the record. The drawing below
    // relies on them, so it can't come first.
    const SIZE size = MenuLayoutPopup(record, pdc, w);
    EXPECT_EQ(record->items[1].rect.bottom - record->items[1].rect.top, 12);
    // The 1 is the index of the highlighted item, here the owner-drawn one. Its state therefore
    // combines ODS_SELECTED from this call with ODS_CHECKED from the item's own flags.
    MenuDrawPopupItems(record, pdc, RECT{0, 0, size.cx, size.cy}, 1, w);
    ReleaseDC(w, pdc);
    EXPECT_EQ(ownerDrawSeen.measured.size(), 1u);
    ASSERT_EQ(ownerDrawSeen.drawn.size(), 1u);
    EXPECT_EQ(ownerDrawSeen.drawn[0].itemState, UINT(ODS_SELECTED | ODS_CHECKED));
    EXPECT_EQ(ownerDrawSeen.drawn[0].itemData, 0xCAFEu);
    DestroyWindow(w);
    // The popup was never hung under the bar, so nothing else frees it.
    DestroyMenu(popup);
}

TEST_F(MenuApiTest, BitmapItemsTakeTheirBitmapsSizeAndShowIt)
{
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.hInstance = HINSTANCE(WORD(0x100));
    wc.lpszClassName = "BitmapMenu";
    ASSERT_TRUE(RegisterClass(&wc));
    const HWND w = CreateWindow("BitmapMenu", "W", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, HWND{},
                                HMENU{}, HINSTANCE(WORD(0x100)), nullptr);
    // A black bitmap of 20 x 10 (a monochrome bitmap starts all black).
    const HBITMAP bitmap = CreateBitmap(20, 10, 1, 1, nullptr);
    const HMENU popup = CreatePopupMenu();
    AppendMenu(popup, MF_STRING, 1, "Text");
    AppendMenu(popup, MF_BITMAP, 2, reinterpret_cast<LPCSTR>(uintptr_t(WORD(bitmap))));
    MenuRecord* record = MenuFind(popup);
    ASSERT_TRUE(record);
    const HDC dc = GetDC(w);
    const SIZE size = MenuLayoutPopup(record, dc, w);
    const RECT r = record->items[1].rect;
    // The height follows from the bitmap's 10 rows, not from the height of a text line.
    EXPECT_EQ(r.bottom - r.top, 10);
    // An index of -1 highlights no item, so this pass shows the bitmap in its plain colours.
    MenuDrawPopupItems(record, dc, RECT{0, 0, size.cx, size.cy}, -1, w);
    // The bitmap sits after the check-mark column; highlighted it shows inverted.
    const int16_t x = int16_t(r.left + 1 + 16 + 5), y = int16_t(r.top + 5);
    EXPECT_EQ(GetPixel(dc, x, y), RGB(0, 0, 0));
    // The same point is drawn again with item 1 highlighted. The sample lies 22 right of the
    // item's edge and 5 down, inside the 20 x 10 bitmap both times, so only the inversion can
    // change its colour.
    MenuDrawPopupItems(record, dc, RECT{0, 0, size.cx, size.cy}, 1, w);
    EXPECT_EQ(GetPixel(dc, x, y), RGB(255, 255, 255));
    ReleaseDC(w, dc);
    DestroyWindow(w);
    DestroyMenu(popup);
    DeleteObject(bitmap);
}

TEST_F(MenuApiTest, MenusOfAnEndedTaskAreFreed)
{
    // Being static, the handle can be set by the task's function without a capture and read after
    // the task has ended. It is cleared first because a static keeps its value when the test is
    // repeated.
    static HMENU made;
    made = HMENU{};
    const HTASK t = StartTask("MAKER", [] {
        made = CreateMenu();
        AppendMenu(made, MF_STRING, 1, "x");
        return 0;
    });
    ASSERT_TRUE(t);
    // The task runs only now and ends by returning 0. It never destroys its menu, so that is left
    // to the clean-up at task end.
    ASSERT_TRUE(RunUntilIdle());
    // Without this check a menu that was never created would also pass as one that was freed.
    ASSERT_TRUE(made);
    EXPECT_FALSE(IsMenu(made));
}

// ---------------------------------------------------------------------------
// The menu loop, driven by keys

class MenuLoopTest : public MenuAppTest {};

// The keys are queued in one go and the complete message list is compared at the end, so a message
// too many or out of order fails as surely as a missing one.
TEST_F(MenuLoopTest, AltArrowsAndEnterChooseAnItemWithTheFullSequence)
{
    AltTap();
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(MenuLoopActive());
    Key(VK_DOWN);    // opens File with Open highlighted
    Key(VK_DOWN);    // Save, greyed: highlighted all the same
    Key(VK_RETURN);  // nothing happens on a greyed item
    Key(VK_DOWN);    // over the separator to Exit
    Key(VK_UP);      // Save
    Key(VK_UP);      // Open
    Key(VK_RETURN);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_FALSE(MenuLoopActive());
    const WORD bar = WORD(Menu()), file = WORD(File());
    // In WM_MENUSELECT wParam is the item's id, or the handle for a popup, and lParam holds the
    // flags low and the menu high. The 0xFFFF with no menu says the menu has closed, and it comes
    // before WM_COMMAND. Enter on the greyed Save adds no entry at all.
    const std::vector<std::string> expected = Describe(std::vector<Seen>{
        {WM_SYSCOMMAND, SC_KEYMENU, 0},
        {WM_INITMENU, bar, 0},
        {WM_MENUSELECT, file, LPARAM(MAKELONG(MF_POPUP | MF_HILITE, bar))},
        {WM_INITMENUPOPUP, file, LPARAM(MAKELONG(0, 0))},
        {WM_MENUSELECT, ID_OPEN, LPARAM(MAKELONG(MF_HILITE, file))},
        {WM_MENUSELECT, ID_SAVE, LPARAM(MAKELONG(MF_HILITE | MF_GRAYED, file))},
        {WM_MENUSELECT, ID_EXIT, LPARAM(MAKELONG(MF_HILITE, file))},
        {WM_MENUSELECT, ID_SAVE, LPARAM(MAKELONG(MF_HILITE | MF_GRAYED, file))},
        {WM_MENUSELECT, ID_OPEN, LPARAM(MAKELONG(MF_HILITE, file))},
        {WM_MENUSELECT, 0, LPARAM(MAKELONG(0xFFFF, 0))},
        {WM_COMMAND, ID_OPEN, 0},
    });
    EXPECT_EQ(Describe(Take()), expected);
}

TEST_F(MenuLoopTest, F10OpensTheMenuAsAltDoes)
{
    Key(VK_F10, true);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(MenuLoopActive());
    // No popup is open yet, so Right only moves the highlight from File to Edit, and it takes an
    // Enter to open Edit.
    Key(VK_RIGHT);
    Key(VK_RETURN);   // Edit opens
    Key(VK_RETURN);   // Copy
    ASSERT_TRUE(RunUntilIdle());
    const std::vector<Seen> seen = Take();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(Describe(seen.back()), Describe(Seen{WM_COMMAND, ID_COPY, 0}));
}

TEST_F(MenuLoopTest, EscapeClosesThePopupThenTheMenuAndSendsNoCommand)
{
    // Nothing is run between the keys here, so the loop must take them from the queue in the order
    // they were pressed.
    AltTap();
    Key(VK_DOWN);
    Key(VK_RIGHT);   // to the Edit popup, opened at once
    Key(VK_ESCAPE);  // back to the bar
    Key(VK_ESCAPE);  // out of the menu
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_FALSE(MenuLoopActive());
    const std::vector<Seen> seen = Take();
    int inits = 0, commands = 0;
    bool editOpened = false;
    for (const Seen& s : seen) {
        // Each comparison adds 0 or 1, which counts the messages of that kind.
        inits += s.message == WM_INITMENU;
        commands += s.message == WM_COMMAND;
        if (s.message == WM_INITMENUPOPUP && s.wParam == WORD(Edit()))
            editOpened = s.lParam == LPARAM(MAKELONG(1, 0));
    }
    // WM_INITMENU comes once for the whole stay in the menu, although two popups were opened.
    EXPECT_EQ(inits, 1);
    EXPECT_EQ(commands, 0);
    EXPECT_TRUE(editOpened);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(Describe(seen.back()), Describe(Seen{WM_MENUSELECT, 0, LPARAM(MAKELONG(0xFFFF, 0))}));
}

TEST_F(MenuLoopTest, MnemonicsOpenAndChooseAndUnknownLettersAskTheOwner)
{
    const WORD file = WORD(File());
    Char('f', true);   // Alt+F
    ASSERT_TRUE(RunUntilIdle());
    // The messages of opening File are thrown away so that seen[0] below is the first answer to
    // the letter z.
    Take();
    // No item has Z: the owner is asked and picks item 3 (Exit).
    App().menuChar = LRESULT(MAKELONG(3, 2));
    // The owner's answer has a position in its low word and 2 in its high word, which means choose
    // that item. Positions count the separator: Open 0, Save 1, separator 2, Exit 3.
    Char('z');
    ASSERT_TRUE(RunUntilIdle());
    const std::vector<Seen> seen = Take();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(Describe(seen[0]), Describe(Seen{WM_MENUCHAR, 'z', LPARAM(MAKELONG(MF_POPUP, file))}));
    EXPECT_EQ(Describe(seen.back()), Describe(Seen{WM_COMMAND, ID_EXIT, 0}));
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_FALSE(IsWindow(Window()));   // Exit destroyed it
}

TEST_F(MenuLoopTest, AMnemonicOfAGreyedItemSendsNothing)
{
    Char('f', true);
    Char('s');       // Save is greyed
    // Save's letter leaves the popup open, so two Escapes are needed: one for the popup and one
    // for the bar.
    Key(VK_ESCAPE);
    Key(VK_ESCAPE);
    ASSERT_TRUE(RunUntilIdle());
    for (const Seen& s : Take()) EXPECT_NE(s.message, WM_COMMAND) << Describe(s);
}

// A greyed popup of the bar is highlighted but never drops down, by key or
// by mouse; the arrows pass over it and open the next popup they reach.
TEST_F(MenuLoopTest, AGreyedBarPopupIsHighlightedButNotOpened)
{
    const WORD file = WORD(File());
    // Position 1 of the bar is Edit. It is named by position because a popup has no command id.
    EnableMenuItem(Menu(), 1, MF_BYPOSITION | MF_GRAYED);
    // Collects the popups in the order they opened, with repeats, so a popup opened twice would
    // show up twice.
    auto popupsOpened = [](const std::vector<Seen>& seen) {
        std::vector<WORD> opened;
        for (const Seen& s : seen)
            if (s.message == WM_INITMENUPOPUP) opened.push_back(WORD(s.wParam));
        return opened;
    };
    Char('e', true);   // Alt+E: Edit is highlighted only
    Key(VK_DOWN);
    Key(VK_RETURN);
    ASSERT_TRUE(RunUntilIdle());
    // Down and Enter on the greyed Edit neither open it nor end the loop. The highlight stays
    // there, which is where Left starts from.
    EXPECT_TRUE(MenuLoopActive());
    EXPECT_TRUE(popupsOpened(Take()).empty());
    Key(VK_LEFT);      // to File, which opens
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(popupsOpened(Take()), std::vector<WORD>{file});
    Key(VK_RIGHT);     // Edit again: File closes, Edit stays shut
    Key(VK_LEFT);      // and File opens once more
    Key(VK_ESCAPE);
    Key(VK_ESCAPE);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_FALSE(MenuLoopActive());
    const std::vector<Seen> seen = Take();
    // The earlier Take emptied the record, so this holds only the second opening of File. An entry
    // for Edit would mean that Right had dropped it down.
    EXPECT_EQ(popupsOpened(seen), std::vector<WORD>{file});
    for (const Seen& s : seen) EXPECT_NE(s.message, WM_COMMAND) << Describe(s);
}

TEST_F(MenuLoopTest, TheLoopTellsItsOwnerWhenItIsIdle)
{
    AltTap();
    ASSERT_TRUE(RunUntilIdle());
    // The argument true keeps the idle messages, which the other tests leave out so that their
    // expected lists stay exact.
    const std::vector<Seen> seen = Take(true);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().message, UINT(WM_ENTERIDLE));
    EXPECT_EQ(seen.back().wParam, WPARAM(MSGF_MENU));
    // The loop is still waiting for input here and has to be ended before the test finishes.
    Key(VK_ESCAPE);
    ASSERT_TRUE(RunUntilIdle());
}

TEST_F(MenuLoopTest, AltSpaceOpensTheSystemMenuAndItsChoiceIsASystemCommand)
{
    Char(' ', true);
    ASSERT_TRUE(RunUntilIdle());
    const HMENU sys = GetSystemMenu(Window(), FALSE);
    // Down to Close: Restore, Move, Size, Minimize, Maximize, then over the separator.
    for (int i = 0; i < 5; ++i) Key(VK_DOWN);
    // The popup opens with Restore highlighted, so five steps down pass Move, Size, Minimize and
    // Maximize and reach Close.
    Key(VK_RETURN);
    ASSERT_TRUE(RunUntilIdle());
    // A choice from this menu arrives as WM_SYSCOMMAND. The 1 in the high word of WM_INITMENUPOPUP
    // marks the popup as the system menu.
    const std::vector<Seen> seen = Take();
    bool sysPopup = false;
    for (const Seen& s : seen)
        if (s.message == WM_INITMENUPOPUP && s.wParam == WORD(sys)) sysPopup = HIWORD(s.lParam) == 1;
    EXPECT_TRUE(sysPopup);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(Describe(seen.back()), Describe(Seen{WM_SYSCOMMAND, SC_CLOSE, 0}));
}

// The system menu follows its window's state each time it drops.
TEST_F(MenuLoopTest, TheSystemMenuGreysWhatTheWindowsStateRulesOut)
{
    const HMENU sys = GetSystemMenu(Window(), FALSE);
    // The flags are brought up to date when the menu drops, so it is opened and closed again
    // before they are read. Without the opening the result would describe an earlier state of the
    // window.
    auto greyedAfterOpening = [&]() {
        Char(' ', true);
        Key(VK_ESCAPE);
        Key(VK_ESCAPE);
        EXPECT_TRUE(RunUntilIdle());
        std::string greyed;
        // The list is in menu order, which fixes the order of the names in the string the tests
        // compare with.
        for (const auto& [id, name] : {std::pair{SC_RESTORE, "Restore"},
                                       {SC_MOVE, "Move"},
                                       {SC_SIZE, "Size"},
                                       {SC_MINIMIZE, "Minimize"},
                                       {SC_MAXIMIZE, "Maximize"},
                                       {SC_CLOSE, "Close"}})
            if (GetMenuState(sys, id, MF_BYCOMMAND) & MF_GRAYED)
                greyed += std::string(greyed.empty() ? "" : " ") + name;
        return greyed;
    };
    EXPECT_EQ(greyedAfterOpening(), "Restore");
    // The window is maximised through its own message queue, and RunUntilIdle must deliver that
    // before the state is checked.
    PostMessage(Window(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_TRUE(IsZoomed(Window()));
    EXPECT_EQ(greyedAfterOpening(), "Move Size Maximize");
    // Close is left as the program set it.
    EnableMenuItem(sys, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    // Close keeps its grey through another opening, while the other items are still set from the
    // maximised state.
    EXPECT_EQ(greyedAfterOpening(), "Move Size Maximize Close");
}

TEST_F(MenuLoopTest, TrackPopupMenuRunsThePopupAndPostsTheChoice)
{
    // The request is posted so that the window handles it in its own task, where the tracking loop
    // then takes the keys. The two 100s are the position.
    PostMessage(Window(), APP_TRACK, 0, LPARAM(MAKELONG(100, 100)));
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(MenuLoopActive());
    // A tracked popup starts with nothing highlighted, so one Down reaches the first item, Copy.
    // In a popup opened from the bar by key the first item is already highlighted.
    Key(VK_DOWN);
    Key(VK_RETURN);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_FALSE(MenuLoopActive());
    const std::vector<Seen> seen = Take();
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen[0].message, UINT(WM_INITMENU));
    EXPECT_EQ(Describe(seen[1]), Describe(Seen{WM_INITMENUPOPUP, WORD(Edit()), 0}));
    EXPECT_EQ(Describe(seen.back()), Describe(Seen{WM_COMMAND, ID_COPY, 0}));
}

// Queues a move, a press and a release at one screen position. The move goes first so that the
// pointer is in place when the button goes down.
void Click(int16_t x, int16_t y)
{
    HardwareEvent e;
    e.kind = HardwareKind::MouseMove;
    e.x = x;
    e.y = y;
    HardwareInputPush(e);
    e.kind = HardwareKind::MouseButton;
    e.button = HW_BUTTON_LEFT;
    e.down = true;
    // buttons gives the state after the event: the left button is held after the press and none is
    // after the release.
    e.buttons = MK_LBUTTON;
    HardwareInputPush(e);
    e.down = false;
    e.buttons = 0;
    HardwareInputPush(e);
}

TEST_F(MenuLoopTest, AClickOnTheBarOpensThePopupAndAClickOnAnItemChoosesIt)
{
    RECT win;
    GetWindowRect(Window(), &win);
    // The rectangle is relative to the window's corner, so the window's screen position is added
    // before clicking. It is empty until the bar has been drawn, which the next line checks.
    const RECT edit = MenuFind(Menu())->items[1].rect;   // laid out when the bar was drawn
    ASSERT_GT(edit.right, edit.left);
    Click(int16_t(win.left + edit.left + 5), int16_t(win.top + edit.top + 5));
    ASSERT_TRUE(RunUntilIdle());
    // The release over the bar doesn't end the loop, so the popup stays open for the second click.
    EXPECT_TRUE(MenuLoopActive());
    // The popup hangs below the item; Copy is its first item.
    const RECT copy = MenuFind(Edit())->items[0].rect;
    // Item rectangles in the popup count from the popup's own corner. The place of the bar's item
    // is added to get a screen position, and the 10 and 5 move the point inside the item.
    Click(int16_t(win.left + edit.left + copy.left + 10), int16_t(win.top + edit.bottom + 2 + copy.top + 5));
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_FALSE(MenuLoopActive());
    const std::vector<Seen> seen = Take();
    ASSERT_FALSE(seen.empty());
    // MF_MOUSESELECT in the flags tells the owner that the highlight came from the mouse, so the
    // flag must be there on Copy's own message.
    bool mouseSelect = false;
    for (const Seen& m : seen)
        if (m.message == WM_MENUSELECT && m.wParam == ID_COPY) mouseSelect = LOWORD(m.lParam) & MF_MOUSESELECT;
    EXPECT_TRUE(mouseSelect);
    EXPECT_EQ(Describe(seen.back()), Describe(Seen{WM_COMMAND, ID_COPY, 0}));
}

TEST_F(MenuLoopTest, AClickOutsideTheMenuEndsIt)
{
    AltTap();
    Key(VK_DOWN);
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_TRUE(MenuLoopActive());
    // The point lies off both the bar and the open popup, and the click closes both at once, where
    // Escape would need two steps.
    Click(700, 500);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_FALSE(MenuLoopActive());
    for (const Seen& s : Take()) EXPECT_NE(s.message, WM_COMMAND) << Describe(s);
}

// ---------------------------------------------------------------------------
// Accelerators

class AccelTest : public MenuAppTest {};

TEST_F(AccelTest, AGreyedItemsKeyIsConsumedWithoutACommand)
{
    // Without a loaded table no key would be translated, and a missing command would prove
    // nothing.
    ASSERT_TRUE(App().accel);
    Key(VK_F7);   // Save, greyed in the template
    ASSERT_TRUE(RunUntilIdle());
    const WORD bar = WORD(Menu()), file = WORD(File());
    // The two init messages go out as if the menu had been opened, which gives the program its
    // chance to change the item. Only then is the state read, and Save's grey stops the command.
    EXPECT_EQ(Describe(Take()), Describe(std::vector<Seen>{
                                    {WM_INITMENU, bar, 0},
                                    {WM_INITMENUPOPUP, file, LPARAM(MAKELONG(0, 0))},
                                }));
}

TEST_F(AccelTest, AnEnabledItemGetsItsCommandWithHighWordOne)
{
    Key(VK_F8);   // Copy
    Key(VK_F9);   // no menu item: the command goes straight out
    ASSERT_TRUE(RunUntilIdle());
    const WORD bar = WORD(Menu()), edit = WORD(Edit());
    // The high word 1 marks a command from an accelerator, where a menu choice has 0. ID_NOMENU is
    // found in no menu, so no init messages come before it.
    EXPECT_EQ(Describe(Take()), Describe(std::vector<Seen>{
                                    {WM_INITMENU, bar, 0},
                                    {WM_INITMENUPOPUP, edit, LPARAM(MAKELONG(1, 0))},
                                    {WM_COMMAND, ID_COPY, LPARAM(MAKELONG(0, 1))},
                                    {WM_COMMAND, ID_NOMENU, LPARAM(MAKELONG(0, 1))},
                                }));
}

TEST_F(AccelTest, TheStateSetWhileTheMenuInitialisesDecides)
{
    // Copy is enabled when the key is pressed and is greyed only during the init messages. Reading
    // its state before they are sent would let the command through.
    App().greyCopyOnInit = true;
    Key(VK_F8);
    ASSERT_TRUE(RunUntilIdle());
    for (const Seen& s : Take()) EXPECT_NE(s.message, WM_COMMAND) << Describe(s);
}

TEST_F(AccelTest, AMinimisedWindowsMenuItemsDoNotFire)
{
    ShowWindow(Window(), SW_MINIMIZE);
    ASSERT_TRUE(RunUntilIdle());
    // Minimising sends messages of its own, and they are dropped so that the list below holds only
    // what the two keys cause.
    Take();
    Key(VK_F8);
    Key(VK_F9);
    ASSERT_TRUE(RunUntilIdle());
    // F8 doesn't even start the init messages while the window is minimised. F9 has no menu item
    // to depend on and still sends its command.
    EXPECT_EQ(Describe(Take()), Describe(std::vector<Seen>{{WM_COMMAND, ID_NOMENU, LPARAM(MAKELONG(0, 1))}}));
}

TEST_F(AccelTest, KeysOfNoEntryAndBadTablesPassThrough)
{
    // The message is built by hand and passed straight to TranslateAccelerator. A result of 0
    // means that the key was not consumed and the caller should dispatch it as usual.
    MSG m{};
    m.hwnd = Window();
    m.message = WM_KEYDOWN;
    m.wParam = VK_F2;
    EXPECT_EQ(TranslateAccelerator(Window(), App().accel, &m), 0);
    m.wParam = VK_F8;
    // F8 is in the table, but only its press counts. Its release is passed on.
    m.message = WM_KEYUP;
    EXPECT_EQ(TranslateAccelerator(Window(), App().accel, &m), 0);
    // The message is made valid again so that the unknown table handle is the only reason left for
    // the 0.
    m.message = WM_KEYDOWN;
    EXPECT_EQ(TranslateAccelerator(Window(), HACCEL(WORD(0x5555)), &m), 0);
    EXPECT_EQ(TranslateAccelerator(Window(), App().accel, nullptr), 0);
}

// ---------------------------------------------------------------------------
// The look

TEST_F(MenuLoopTest, ScreenshotOfACaptionedWindowWithAMenuBarAndAnOpenPopup)
{
    AltTap();
    Key(VK_DOWN);
    ASSERT_TRUE(RunUntilIdle());
    const std::filesystem::path out = std::filesystem::path(SUITE_BINARY_DIR) / "menu_screenshot.png";
    // The picture is written while the popup is open, for a person to look at. The test itself
    // relies on the single pixels below.
    ASSERT_TRUE(ScreenWritePng(out));
    // The bar is drawn in the menu colour, and the open item in the highlight colour.
    RECT win;
    GetWindowRect(Window(), &win);
    const RECT bar = MenuBarRect(Window());
    // The sample is 4 in from the right end of the bar, beyond the last item, so no text or
    // highlight can cover it.
    EXPECT_EQ(ScreenPixel(int16_t(win.left + bar.right - 4), int16_t(win.top + bar.top + 4)), GetSysColor(COLOR_MENU));
    // File is the first item: its left end is highlighted.
    EXPECT_EQ(ScreenPixel(int16_t(win.left + bar.left + 2), int16_t(win.top + bar.top + 2)),
              GetSysColor(COLOR_HIGHLIGHT));
    // Back at the bar, a repaint of the frame keeps the highlighted item.
    Key(VK_ESCAPE);
    ASSERT_TRUE(RunUntilIdle());
    // The flags rule out a move, a resize and a change of order or activation, so only the frame
    // is recalculated and repainted. The bar has to be drawn from the loop's current highlight.
    SetWindowPos(Window(), HWND{}, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(ScreenPixel(int16_t(win.left + bar.left + 2), int16_t(win.top + bar.top + 2)),
              GetSysColor(COLOR_HIGHLIGHT));
    Key(VK_ESCAPE);
    ASSERT_TRUE(RunUntilIdle());
    // The second Escape ends the loop, and the same point returns to the plain menu colour.
    EXPECT_EQ(ScreenPixel(int16_t(win.left + bar.left + 2), int16_t(win.top + bar.top + 2)), GetSysColor(COLOR_MENU));
    ASSERT_TRUE(RunUntilIdle());
}

}  // namespace

namespace {

// A two-colour screen has no grey for greyed items: their text is dithered
// in the menu text colour, so it shows, where a grey would turn white.
class MonoMenuTest : public menuapp::MenuAppTest {
protected:
    // One bit per pixel gives a screen of two colours, set before the desktop starts.
    void Configure(DesktopConfig& config) override { config.depth = 1; }
};

TEST_F(MonoMenuTest, AGreyedItemsTextShowsDitheredOnATwoColourScreen)
{
    Char('f', true);   // File: Open, Save (greyed), Exit
    ASSERT_TRUE(RunUntilIdle());
    // The popup has its own window, found by class, and its position on the screen is what the
    // item rectangles are measured from.
    const HWND popup = FindWindow(MENU_POPUP_CLASS, nullptr);
    ASSERT_TRUE(popup);
    const MenuRecord* m = MenuFind(File());
    ASSERT_TRUE(m);
    RECT win;
    GetWindowRect(popup, &win);
    // Counts the black and white pixels of one item as they appear on the screen. On this screen
    // there are no other colours, so the two counts cover the whole rectangle.
    auto inked = [&](size_t index) {
        const RECT r = m->items[index].rect;
        int black = 0, white = 0;
        for (int16_t y = r.top; y < r.bottom; ++y)
            for (int16_t x = r.left; x < r.right; ++x) {
                const COLORREF c = ScreenPixel(int16_t(win.left + x), int16_t(win.top + y));
                black += c == RGB(0, 0, 0);
                white += c == RGB(255, 255, 255);
            }
        return std::pair{black, white};
    };
    // Index 1 is Save and 3 is Exit, as the separator takes 2. Neither is highlighted, since File
    // opens on Open, so both have dark text on a light ground.
    const auto [saveInk, savePaper] = inked(1);
    const auto [exitInk, exitPaper] = inked(3);
    // A grey that turned white would leave no ink here at all, so a handful of black pixels is
    // enough to tell the two apart.
    EXPECT_GT(saveInk, 10) << "the greyed text shows";
    EXPECT_LT(saveInk, exitInk) << "thinner than an enabled item's text";
    // Some ground must remain, or a solid black rectangle would also count as visible text.
    EXPECT_GT(savePaper, 0);
    Key(VK_ESCAPE);
    Key(VK_ESCAPE);
    ASSERT_TRUE(RunUntilIdle());
}

}  // namespace
