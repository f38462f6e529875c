// Tests of the ComboBox control: its list, the field, dropping down and the notifications.
#include <filesystem>
#include <fstream>

#include "controls_support.h"

namespace {

class ComboBoxTest : public ControlsTest {};

// The length GetWindowText returns sets the size of the string, so an empty field gives an empty
// string. Text longer than 255 characters comes back cut. On a combo box this is what the field
// shows, with or without an edit window in it.
std::string TextOf(HWND hwnd)
{
    char buffer[256];
    return std::string(buffer, size_t(GetWindowText(hwnd, buffer, sizeof buffer)));
}

// CB_GETLBTEXT is given no buffer size, so an item read here must fit in 256 bytes with its
// terminator. A negative result becomes "<err>", which keeps a bad index apart from an item that
// is empty.
std::string ItemText(HWND combo, int16_t index)
{
    char buffer[256] = {};
    const LRESULT n = SendMessage(combo, CB_GETLBTEXT, WPARAM(index), PtrToLParam(buffer));
    return n < 0 ? "<err>" : std::string(buffer, size_t(n));
}

// These are alternative values of one style field, not flags to combine with each other; other
// styles such as CBS_SORT are or-ed onto one of them.
const DWORD KINDS[] = {CBS_SIMPLE, CBS_DROPDOWN, CBS_DROPDOWNLIST};

TEST_F(ComboBoxTest, ListMessagesWorkForEveryKind)
{
    for (DWORD kind : KINDS) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        const HWND combo = Make("ComboBox", kind | CBS_SORT, "", 100, 120, 100);
        ASSERT_TRUE(combo);
        // Sorting ignores case: "Tiff" lands at 0, "bmp" goes before it at 0, and "Gif" between
        // them at 1, giving bmp, Gif, Tiff. By plain byte order the capital T would come before
        // the small b and the second add would return 1.
        EXPECT_EQ(SendMessage(combo, CB_ADDSTRING, 0, PtrToLParam("Tiff")), 0);
        EXPECT_EQ(SendMessage(combo, CB_ADDSTRING, 0, PtrToLParam("bmp")), 0);
        EXPECT_EQ(SendMessage(combo, CB_ADDSTRING, 0, PtrToLParam("Gif")), 1);
        EXPECT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), 3);
        EXPECT_EQ(ItemText(combo, 2), "Tiff");
        EXPECT_EQ(SendMessage(combo, CB_GETLBTEXTLEN, 2, 0), 4);
        // With three items index 7 is out of range, and it has to be refused before the null
        // buffer is written to.
        EXPECT_EQ(SendMessage(combo, CB_GETLBTEXT, 7, PtrToLParam(nullptr)), CB_ERR);
        // A start of -1 searches from the first item. CB_FINDSTRING accepts a prefix, so "g" finds
        // "Gif" at 1; the exact search needs the whole text but still ignores case.
        EXPECT_EQ(SendMessage(combo, CB_FINDSTRING, WPARAM(-1), PtrToLParam("g")), 1);
        EXPECT_EQ(SendMessage(combo, CB_FINDSTRINGEXACT, WPARAM(-1), PtrToLParam("TIFF")), 2);
        // A program's choice shows in the field and sends no CBN_SELCHANGE.
        Notices().clear();
        EXPECT_EQ(SendMessage(combo, CB_SETCURSEL, 2, 0), 2);
        EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 2);
        EXPECT_EQ(TextOf(combo), "Tiff");
        // Only the absence of CBN_SELCHANGE is checked, so other notifications would not fail the
        // test.
        const auto codes = CodesOf(combo);
        EXPECT_EQ(std::find(codes.begin(), codes.end(), WORD(CBN_SELCHANGE)), codes.end());
        EXPECT_EQ(SendMessage(combo, CB_SELECTSTRING, WPARAM(-1), PtrToLParam("gi")), 1);
        EXPECT_EQ(TextOf(combo), "Gif");
        EXPECT_EQ(SendMessage(combo, CB_RESETCONTENT, 0, 0), CB_OKAY);
        EXPECT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), 0);
        EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), CB_ERR);
        DestroyWindow(combo);
    }
}

TEST_F(ComboBoxTest, DroppingDownAndClosingNotify)
{
    const HWND combo = Make("ComboBox", CBS_DROPDOWNLIST, "", 100, 120, 100);
    for (const char* t : {"one", "two", "three"}) SendMessage(combo, CB_ADDSTRING, 0, PtrToLParam(t));
    RECT r;
    GetWindowRect(combo, &r);
    // The box itself is one field high; the template's height is the dropped list's.
    EXPECT_LT(r.bottom - r.top, 40);
    EXPECT_FALSE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
    SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
    EXPECT_TRUE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
    SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);  // already down: nothing more
    SendMessage(combo, CB_SHOWDROPDOWN, FALSE, 0);
    EXPECT_FALSE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
    // The whole sequence is compared, so a second CBN_DROPDOWN from the repeated show request
    // would fail here.
    EXPECT_EQ(CodesOf(combo), (std::vector<WORD>{CBN_DROPDOWN, CBN_CLOSEUP}));
    // A simple combo box never drops.
    const HWND simple = Make("ComboBox", CBS_SIMPLE, "", 101, 120, 100);
    SendMessage(simple, CB_SHOWDROPDOWN, TRUE, 0);
    EXPECT_FALSE(SendMessage(simple, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_TRUE(CodesOf(simple).empty());
}

TEST_F(ComboBoxTest, UserChoicesSendSelChange)
{
    const HWND combo = Make("ComboBox", CBS_DROPDOWNLIST, "", 100, 120, 100);
    for (const char* t : {"one", "two", "three"}) SendMessage(combo, CB_ADDSTRING, 0, PtrToLParam(t));
    SendKey(combo, 0x28);  // Down: the first item
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 0);
    SendKey(combo, 0x28);
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 1);
    SendKey(combo, 0x26);  // Up
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 0);
    SendKey(combo, 0x26);  // at the top: no change
    // Four key presses give three notifications: none to 0, 0 to 1 and 1 to 0 change the
    // selection, while Up at index 0 does not.
    EXPECT_EQ(CodesOf(combo), (std::vector<WORD>{CBN_SELCHANGE, CBN_SELCHANGE, CBN_SELCHANGE}));
    EXPECT_EQ(TextOf(combo), "one");
    // F4 drops the list; a click in it chooses and closes it.
    Notices().clear();
    SendKey(combo, 0x73);
    ASSERT_TRUE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
    // The dropped list is a top-level window, not a child of the combo box, so it is found by the
    // "#CtlParent" property that holds its combo box's handle.
    HWND list{};
    for (HWND w : WindowTopLevels())
        if (HWND(WORD(GetProp(w, "#CtlParent"))) == combo) list = w;
    ASSERT_TRUE(list);
    const LRESULT h = SendMessage(list, LB_GETITEMHEIGHT, 0, 0);
    // The point is one pixel into the third row: with a row height of 16, y is 33 and rows start
    // at 0, 16 and 32, so index 2 is hit.
    SendMessage(list, WM_LBUTTONDOWN, 0, MAKELPARAM(5, WORD(2 * h + 1)));
    SendMessage(list, WM_LBUTTONUP, 0, MAKELPARAM(5, WORD(2 * h + 1)));
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_FALSE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
    // The order matters too: the choice is reported before the list is reported closed.
    EXPECT_EQ(CodesOf(combo), (std::vector<WORD>{CBN_DROPDOWN, CBN_SELCHANGE, CBN_CLOSEUP}));
    // The popup list goes with its combo box.
    DestroyWindow(combo);
    EXPECT_FALSE(IsWindow(list));
}

TEST_F(ComboBoxTest, EditFieldChangesReachTheParent)
{
    const HWND combo = Make("ComboBox", CBS_DROPDOWN, "", 100, 120, 100);
    const HWND edit = GetWindow(combo, GW_CHILD);
    ASSERT_TRUE(edit);
    SendChars(edit, "ab");
    const auto codes = CodesOf(combo);
    EXPECT_NE(std::find(codes.begin(), codes.end(), WORD(CBN_EDITCHANGE)), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), WORD(CBN_EDITUPDATE)), codes.end());
    EXPECT_EQ(TextOf(combo), "ab");
    // The limit is set on the combo box but must hold in its edit field: "ab" leaves room for one
    // more character, so of "cdef" only the "c" is taken.
    SendMessage(combo, CB_LIMITTEXT, 3, 0);
    SendChars(edit, "cdef");
    EXPECT_EQ(TextOf(combo), "abc");
    // A drop-down list shows only its items.
    const HWND list = Make("ComboBox", CBS_DROPDOWNLIST, "", 101, 120, 100);
    SendMessage(list, CB_ADDSTRING, 0, PtrToLParam("only"));
    // Setting the text of a list-only box works as a choice by whole text, ignoring case. "other"
    // matches no item and fails; "ONLY" matches, and the field then shows the item's own spelling.
    EXPECT_EQ(SendMessage(list, WM_SETTEXT, 0, PtrToLParam("other")), CB_ERR);
    EXPECT_EQ(SendMessage(list, WM_SETTEXT, 0, PtrToLParam("ONLY")), TRUE);
    EXPECT_EQ(TextOf(list), "only");
}

TEST_F(ComboBoxTest, ListKeysInTheEditFieldReachTheComboBox)
{
    const HWND combo = Make("ComboBox", CBS_DROPDOWN, "", 100, 120, 100);
    for (const char* t : {"one", "two"}) SendMessage(combo, CB_ADDSTRING, 0, PtrToLParam(t));
    const HWND edit = GetWindow(combo, GW_CHILD);
    // The key goes to the edit window, as it would with the focus there, yet the combo box's
    // selection must move and the new item's text come back into the field.
    SendKey(edit, VK_DOWN);
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(TextOf(combo), "one");
    const auto codes = CodesOf(combo);
    EXPECT_NE(std::find(codes.begin(), codes.end(), WORD(CBN_SELCHANGE)), codes.end());
    // While the list is down the field wants Enter and Esc, which close it.
    EXPECT_FALSE(SendMessage(edit, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS);
    SendKey(edit, VK_F4);
    ASSERT_TRUE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_TRUE(SendMessage(edit, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS);
    SendKey(edit, VK_ESCAPE);
    EXPECT_FALSE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
}

// Alt+Down drops the list and Alt+Up closes it, on a list-only combo box
// and from the field of one with an edit; held Alt makes them system keys.
TEST_F(ComboBoxTest, AltDownAndAltUpDropAndCloseTheList)
{
    // In a key message's lParam bit 29 says that Alt is held, and the low word is a repeat count
    // of 1.
    constexpr LPARAM ALT = LPARAM(0x20000001);
    for (const DWORD kind : {CBS_DROPDOWNLIST, CBS_DROPDOWN}) {
        SCOPED_TRACE(kind == CBS_DROPDOWN ? "with an edit" : "list only");
        // The box of the first pass is still alive in the second, so adding the kind gives each
        // its own id.
        const HWND combo = Make("ComboBox", kind, "", WORD(100 + kind), 120, 100);
        SendMessage(combo, CB_ADDSTRING, 0, PtrToLParam("one"));
        const HWND target = kind == CBS_DROPDOWN ? GetWindow(combo, GW_CHILD) : combo;
        SendMessage(target, WM_SYSKEYDOWN, VK_DOWN, ALT);
        EXPECT_TRUE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
        SendMessage(target, WM_SYSKEYDOWN, VK_UP, ALT);
        EXPECT_FALSE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
        EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), CB_ERR) << "Alt+arrows choose nothing";
    }
}

// In a list-only combo box Home and End choose the first and the last item,
// Page Down and Page Up move a listful, closed or dropped.
TEST_F(ComboBoxTest, HomeEndAndPageKeysChooseInAListOnlyBox)
{
    const HWND combo = Make("ComboBox", CBS_DROPDOWNLIST, "", 100, 120, 100);
    for (int i = 0; i < 20; ++i) {
        const std::string item = "item " + std::to_string(100 + i);
        SendMessage(combo, CB_ADDSTRING, 0, PtrToLParam(item.c_str()));
    }
    SendKey(combo, VK_END);
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 19);
    EXPECT_EQ(TextOf(combo), "item 119");
    SendKey(combo, VK_HOME);
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 0);
    SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
    // How many rows make a page depends on the list's height and font, so the test only requires a
    // move of more than one item that stops short of the last.
    SendKey(combo, VK_NEXT);
    const LRESULT paged = SendMessage(combo, CB_GETCURSEL, 0, 0);
    EXPECT_GT(paged, 1);
    EXPECT_LT(paged, 19);
    SendKey(combo, VK_PRIOR);
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 0);
    SendKey(combo, VK_PRIOR);   // at the top already: stays
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 0);
}

TEST_F(ComboBoxTest, DirFillsTheList)
{
    std::filesystem::create_directories(Root() / "C" / "IMG");
    // Each stream is a temporary, closed at the end of its statement, so the files are complete
    // before the listing.
    for (const char* name : {"X.GIF", "Y.GIF", "Z.TXT"}) std::ofstream(Root() / "C" / "IMG" / name) << "x";
    const HWND combo = Make("ComboBox", CBS_DROPDOWNLIST | CBS_SORT, "", 100, 120, 100);
    // CB_DIR returns the index of the last name added, or a negative value on failure. The pattern
    // leaves out Z.TXT, and CBS_SORT puts X.GIF first whatever order the directory gives.
    EXPECT_GE(SendMessage(combo, CB_DIR, 0, PtrToLParam("C:\\IMG\\*.GIF")), 0);
    EXPECT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(ItemText(combo, 0), "X.GIF");
}

}  // namespace
