// Tests of the ListBox control: adding, sorting, finding, selection, owner-drawn items and LB_DIR.
#include <filesystem>
#include <fstream>

#include "controls_support.h"

namespace {

// Each test makes its own boxes, drives them mainly with messages and checks three things: the
// value returned, the box's state afterwards, and what reached the parent. Add fills a box and
// Items reads it back through ItemText, so order is compared as one list of strings. Mouse
// messages go straight to the box, but Shift and Ctrl are pushed as hardware events by HoldKey and
// take effect only once Pump has run. The owner-drawn test answers the parent's messages itself
// and counts them in an OwnerLog.
class ListBoxTest : public ControlsTest {};

// LB_GETTEXT returns the length without the terminator, or a negative value on failure, which
// shows up as "<err>" instead of passing for an empty item. The message carries no buffer size, so
// this may only read items shorter than 256 characters.
std::string ItemText(HWND list, int16_t index)
{
    char buffer[256] = {};
    const LRESULT n = SendMessage(list, LB_GETTEXT, WPARAM(index), PtrToLParam(buffer));
    return n < 0 ? "<err>" : std::string(buffer, size_t(n));
}

// Reads the items in index order. A negative count leaves the loop unentered and gives an empty
// list.
std::vector<std::string> Items(HWND list)
{
    std::vector<std::string> out;
    const LRESULT n = SendMessage(list, LB_GETCOUNT, 0, 0);
    for (int16_t i = 0; i < n; ++i) out.push_back(ItemText(list, i));
    return out;
}

// Returns the index the item received, which in a sorted box need not be the last one, or a
// negative error code.
LRESULT Add(HWND list, const char* text)
{
    return SendMessage(list, LB_ADDSTRING, 0, PtrToLParam(text));
}

TEST_F(ListBoxTest, SortedBoxesIgnoreCaseAndReturnTheInsertedIndex)
{
    const HWND list = Make("ListBox", LBS_SORT, "", 100, 120, 100);
    EXPECT_EQ(Add(list, "pear"), 0);
    EXPECT_EQ(Add(list, "Apple"), 0);
    EXPECT_EQ(Add(list, "banana"), 1);
    // Without case, "apricot" follows "apple" at the third letter and precedes "banana", so it
    // lands at 1. A plain byte comparison would give 0, because 'P' is less than 'p'.
    EXPECT_EQ(Add(list, "APRICOT"), 1);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"Apple", "APRICOT", "banana", "pear"}));
    // Unsorted boxes append; LB_INSERTSTRING puts an item where asked, -1 at the end.
    const HWND plain = Make("ListBox", 0, "", 101, 120, 100);
    EXPECT_EQ(Add(plain, "b"), 0);
    EXPECT_EQ(Add(plain, "a"), 1);
    EXPECT_EQ(SendMessage(plain, LB_INSERTSTRING, 1, PtrToLParam("middle")), 1);
    // Three items are present by now, so the appended one gets index 3.
    EXPECT_EQ(SendMessage(plain, LB_INSERTSTRING, WPARAM(-1), PtrToLParam("end")), 3);
    // Index 9 lies beyond the four items: the insertion is refused and "far" does not appear in
    // the list below.
    EXPECT_EQ(SendMessage(plain, LB_INSERTSTRING, 9, PtrToLParam("far")), LB_ERR);
    EXPECT_EQ(Items(plain), (std::vector<std::string>{"b", "middle", "a", "end"}));
}

struct FindCase {
    const char* name;
    UINT message;
    // The search begins at the item after this one; -1 begins at the top.
    int16_t start;
    const char* text;
    // Index of the match, or LB_ERR when a full circle finds none.
    LRESULT found;
};

// Items: "Red", "green", "Greenish", "blue", "Grey".
constexpr FindCase FIND_CASES[] = {
    {"a prefix ignoring case", LB_FINDSTRING, -1, "gre", 1},
    {"the search starts after the given item", LB_FINDSTRING, 1, "gre", 2},
    {"and wraps round to the top", LB_FINDSTRING, 4, "gre", 1},
    {"a whole text only", LB_FINDSTRINGEXACT, -1, "GREEN", 1},
    {"exact skips longer texts", LB_FINDSTRINGEXACT, 1, "green", 1},
    {"no match", LB_FINDSTRING, -1, "purple", LB_ERR},
    {"an empty prefix matches the next item", LB_FINDSTRING, 0, "", 1},
};

TEST_F(ListBoxTest, FindingMatchesPrefixesOrWholeTexts)
{
    const HWND list = Make("ListBox", 0, "", 100, 120, 100);
    // The box is unsorted, so the indices in FIND_CASES are simply the order of these texts.
    for (const char* t : {"Red", "green", "Greenish", "blue", "Grey"}) Add(list, t);
    for (const FindCase& c : FIND_CASES) {
        SCOPED_TRACE(c.name);
        // The start item itself is tried last. For exact "green" from 1 the search passes 2, 3, 4
        // and 0, then matches at 1 again.
        EXPECT_EQ(SendMessage(list, c.message, WPARAM(c.start), PtrToLParam(c.text)), c.found);
    }
    // LB_SELECTSTRING selects what it finds.
    EXPECT_EQ(SendMessage(list, LB_SELECTSTRING, WPARAM(-1), PtrToLParam("BL")), 3);
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 3);
}

TEST_F(ListBoxTest, SingleSelectionMessages)
{
    const HWND list = Make("ListBox", LBS_NOTIFY, "", 100, 120, 100);
    for (const char* t : {"a", "b", "c"}) Add(list, t);
    // LB_ERR stands for no selection, since 0 would mean the first item.
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_EQ(SendMessage(list, LB_SETCURSEL, 2, 0), 2);
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(SendMessage(list, LB_GETSEL, 2, 0), 1);
    EXPECT_EQ(SendMessage(list, LB_GETSEL, 1, 0), 0);
    // A program's choice sends no LBN_SELCHANGE.
    EXPECT_TRUE(CodesOf(list).empty());
    // An index past the end does more than fail: it also drops the selection of item 2, as the
    // next check shows.
    EXPECT_EQ(SendMessage(list, LB_SETCURSEL, 7, 0), LB_ERR);
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);
    // Multiple-selection messages do not apply to a single-selection box.
    EXPECT_EQ(SendMessage(list, LB_SETSEL, 1, 0), LB_ERR);
    EXPECT_EQ(SendMessage(list, LB_GETSELCOUNT, 0, 0), LB_ERR);
    // Deleting the selected item leaves none selected; the count comes back.
    SendMessage(list, LB_SETCURSEL, 1, 0);
    EXPECT_EQ(SendMessage(list, LB_DELETESTRING, 1, 0), 2);
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_EQ(SendMessage(list, LB_DELETESTRING, 5, 0), LB_ERR);
    // A null buffer will do here because the index is refused before there is any text to copy.
    EXPECT_EQ(SendMessage(list, LB_GETTEXT, 5, PtrToLParam(nullptr)), LB_ERR);
    // After the deletion "c" has moved up from 2 to 1.
    EXPECT_EQ(SendMessage(list, LB_GETTEXTLEN, 1, 0), 1);
}

TEST_F(ListBoxTest, MultipleSelectionMessages)
{
    const HWND list = Make("ListBox", LBS_MULTIPLESEL, "", 100, 120, 100);
    for (const char* t : {"a", "b", "c", "d"}) Add(list, t);
    // LB_SETSEL takes the new state in wParam and the item in lParam, the reverse of what
    // LB_SETCURSEL might suggest.
    EXPECT_EQ(SendMessage(list, LB_SETSEL, TRUE, 1), LB_OKAY);
    EXPECT_EQ(SendMessage(list, LB_SETSEL, TRUE, 3), LB_OKAY);
    EXPECT_EQ(SendMessage(list, LB_GETSELCOUNT, 0, 0), 2);
    int16_t items[8] = {};
    // wParam is the array's capacity; the indices come back in ascending order and the result is
    // the number written.
    EXPECT_EQ(SendMessage(list, LB_GETSELITEMS, 8, PtrToLParam(items)), 2);
    EXPECT_EQ(items[0], 1);
    EXPECT_EQ(items[1], 3);
    // The array's size bounds what is written.
    int16_t one[1] = {};
    // Two items are selected, but the result is 1, the number that fitted.
    EXPECT_EQ(SendMessage(list, LB_GETSELITEMS, 1, PtrToLParam(one)), 1);
    // -1 selects or clears every item.
    EXPECT_EQ(SendMessage(list, LB_SETSEL, TRUE, -1), LB_OKAY);
    EXPECT_EQ(SendMessage(list, LB_GETSELCOUNT, 0, 0), 4);
    EXPECT_EQ(SendMessage(list, LB_SETSEL, FALSE, -1), LB_OKAY);
    EXPECT_EQ(SendMessage(list, LB_GETSELCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessage(list, LB_SETSEL, TRUE, 9), LB_ERR);
    // LB_SETCURSEL belongs to single-selection boxes and is refused here, the counterpart of
    // LB_SETSEL failing in the test above.
    EXPECT_EQ(SendMessage(list, LB_SETCURSEL, 1, 0), LB_ERR);
}

// Pushes one transition only, so the key stays down until the opposite event is pushed. Call Pump
// afterwards, or the box will not see the new key state.
void HoldKey(WORD vk, bool down)
{
    HardwareEvent e;
    e.kind = HardwareKind::Key;
    e.vk = vk;
    e.down = down;
    HardwareInputPush(e);
}

TEST_F(ListBoxTest, ExtendedSelectionTakesRangesWithShiftAndSinglesWithCtrl)
{
    const HWND list = Make("ListBox", LBS_EXTENDEDSEL, "", 100, 120, 120);
    for (const char* t : {"a", "b", "c", "d", "e"}) Add(list, t);
    SetFocus(list);
    const LRESULT h = SendMessage(list, LB_GETITEMHEIGHT, 0, 0);
    // Aims one pixel inside the item's row. The sum holds only while item 0 is at the top, so the
    // box must not have scrolled.
    auto click = [&](int item) {
        SendMessage(list, WM_LBUTTONDOWN, 0, MAKELPARAM(5, WORD(item * h + 1)));
        SendMessage(list, WM_LBUTTONUP, 0, MAKELPARAM(5, WORD(item * h + 1)));
    };
    auto selected = [&] {
        int16_t items[8] = {};
        const LRESULT n = SendMessage(list, LB_GETSELITEMS, 8, PtrToLParam(items));
        // The guard keeps a negative error result from forming a range that ends before it starts.
        return std::vector<int16_t>(items, items + (n > 0 ? n : 0));
    };
    click(1);
    EXPECT_EQ(selected(), (std::vector<int16_t>{1}));
    HoldKey(VK_SHIFT, true);
    Pump();
    // Without Shift registered as down, the next click would be a plain one and the range check
    // would fail for the wrong reason.
    ASSERT_TRUE(GetKeyState(VK_SHIFT) < 0);
    // The plain click on 1 set the anchor, so Shift extends from there to 3.
    click(3);
    EXPECT_EQ(selected(), (std::vector<int16_t>{1, 2, 3}));
    // Both events go in before a single Pump, so the next click sees Shift up and Ctrl down.
    HoldKey(VK_SHIFT, false);
    HoldKey(VK_CONTROL, true);
    Pump();
    click(0);
    EXPECT_EQ(selected(), (std::vector<int16_t>{0, 1, 2, 3}));
    // Ctrl toggles just the clicked item: item 0 was added above, and item 2, already selected, is
    // now removed.
    click(2);
    EXPECT_EQ(selected(), (std::vector<int16_t>{0, 1, 3}));
    HoldKey(VK_CONTROL, false);
    Pump();
    // A plain click starts afresh.
    click(4);
    EXPECT_EQ(selected(), (std::vector<int16_t>{4}));
}

TEST_F(ListBoxTest, ClicksNotifyOnlyWithLbsNotify)
{
    const HWND quiet = Make("ListBox", 0, "", 100, 120, 100);
    const HWND noisy = Make("ListBox", LBS_NOTIFY, "", 101, 120, 100);
    for (HWND list : {quiet, noisy})
        for (const char* t : {"a", "b", "c"}) Add(list, t);
    const LRESULT h = SendMessage(noisy, LB_GETITEMHEIGHT, 0, 0);
    ASSERT_GT(h, 0);
    for (HWND list : {quiet, noisy}) {
        SendMessage(list, WM_LBUTTONDOWN, 0, MAKELPARAM(5, WORD(h + 1)));
        SendMessage(list, WM_LBUTTONUP, 0, MAKELPARAM(5, WORD(h + 1)));
        // Both boxes select the second row, so the style governs only the notices and not the
        // selection.
        EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 1);
        SendMessage(list, WM_LBUTTONDBLCLK, 0, MAKELPARAM(5, WORD(h + 1)));
    }
    EXPECT_TRUE(CodesOf(quiet).empty());
    const auto codes = CodesOf(noisy);
    // Looks for the codes anywhere in the list, leaving their order and any other notices open.
    EXPECT_NE(std::find(codes.begin(), codes.end(), WORD(LBN_SELCHANGE)), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), WORD(LBN_DBLCLK)), codes.end());
    // Keys move the selection and notify too.
    Notices().clear();
    SendKey(noisy, 0x28);  // Down
    EXPECT_EQ(SendMessage(noisy, LB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(CodesOf(noisy), (std::vector<WORD>{LBN_SELCHANGE}));
    SendKey(noisy, 0x28);  // already at the end: no change, no notice
    EXPECT_EQ(CodesOf(noisy).size(), 1u);
}

// The loop ends at the first negative result. Its cap of 200 stops it should the box never report
// that it is full.
TEST_F(ListBoxTest, FullBoxRefusesWithErrSpace)
{
    const HWND list = Make("ListBox", 0, "", 100, 120, 100);
    const std::string big(1000, 'x');
    LRESULT r = 0;
    int added = 0;
    while ((r = Add(list, big.c_str())) >= 0 && added < 200) ++added;
    EXPECT_EQ(r, LB_ERRSPACE);
    EXPECT_EQ(added, 65);  // 65 x 1001 bytes fit in 64 KB, the 66th does not
    // The box lacks LBS_NOTIFY and still sends this notice. There is exactly one because the loop
    // stops at the first refusal.
    EXPECT_EQ(CodesOf(list), (std::vector<WORD>{LBN_ERRSPACE}));
    // Emptied, it takes items again.
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(Add(list, big.c_str()), 0);
}

struct OwnerLog {
    int measures = 0, draws = 0;
    std::vector<DWORD> deleted;
};
// Points at the running test's local log so that the reply, which captures nothing, can reach it.
// It must be set before the box is made, since WM_MEASUREITEM arrives during creation, and cleared
// before the log goes away.
OwnerLog* ownerLog = nullptr;

TEST_F(ListBoxTest, OwnerDrawnItemsAskTheParent)
{
    OwnerLog log;
    ownerLog = &log;
    parentReply = [](HWND, UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
        switch (message) {
            case WM_MEASUREITEM:
                ownerLog->measures++;
                LParamToPtr<MEASUREITEMSTRUCT>(lParam)->itemHeight = 20;
                *result = TRUE;
                return true;
            case WM_DRAWITEM:
                EXPECT_EQ(LParamToPtr<DRAWITEMSTRUCT>(lParam)->CtlType, UINT(ODT_LISTBOX));
                ownerLog->draws++;
                *result = TRUE;
                return true;
            case WM_DELETEITEM:
                ownerLog->deleted.push_back(LParamToPtr<DELETEITEMSTRUCT>(lParam)->itemData);
                *result = TRUE;
                return true;
            case WM_COMPAREITEM: {
                // Orders the items by their data.
                const auto* c = LParamToPtr<COMPAREITEMSTRUCT>(lParam);
                *result = c->itemData1 < c->itemData2 ? -1 : c->itemData1 > c->itemData2 ? 1 : 0;
                return true;
            }
            default:
                return false;
        }
    };
    // Without LBS_HASSTRINGS the lParam of LB_ADDSTRING is the item's data and not a text pointer,
    // so sorting has to ask the parent through WM_COMPAREITEM.
    const HWND list = Make("ListBox", LBS_OWNERDRAWFIXED | LBS_SORT, "", 100, 120, 100);
    // A fixed-height box asks for the height once, when made, and not for each item.
    EXPECT_EQ(log.measures, 1);
    EXPECT_EQ(SendMessage(list, LB_GETITEMHEIGHT, 0, 0), 20);
    SendMessage(list, LB_ADDSTRING, 0, 30);
    SendMessage(list, LB_ADDSTRING, 0, 10);
    SendMessage(list, LB_ADDSTRING, 0, 20);
    EXPECT_EQ(SendMessage(list, LB_GETITEMDATA, 0, 0), 10);
    EXPECT_EQ(SendMessage(list, LB_GETITEMDATA, 1, 0), 20);
    EXPECT_EQ(SendMessage(list, LB_GETITEMDATA, 2, 0), 30);
    EXPECT_EQ(SendMessage(list, LB_FINDSTRING, WPARAM(-1), 20), 1);  // items without texts match by data
    SendMessage(list, WM_PAINT, 0, 0);
    // Three rows of 20 pixels fit in the box's 100, so one paint draws each item once.
    EXPECT_EQ(log.draws, 3);
    SendMessage(list, LB_DELETESTRING, 1, 0);
    DestroyWindow(list);
    // LB_DELETESTRING removes index 1, data 20, first. Destroying the window then reports the
    // remaining items in index order, 10 and 30.
    EXPECT_EQ(log.deleted, (std::vector<DWORD>{20, 10, 30}));
    ownerLog = nullptr;
}

TEST_F(ListBoxTest, DirListsFilesDirectoriesAndDrives)
{
    const std::filesystem::path dir = Root() / "C" / "PICS";
    std::filesystem::create_directories(dir / "OLD");
    for (const char* name : {"B.TIF", "A.TIF", "NOTE.TXT"}) std::ofstream(dir / name) << "x";
    const HWND list = Make("ListBox", LBS_SORT, "", 100, 120, 100);
    // Attribute 0 lists ordinary files, and the pattern keeps NOTE.TXT out.
    EXPECT_GE(SendMessage(list, LB_DIR, 0, PtrToLParam("C:\\PICS\\*.TIF")), 0);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"A.TIF", "B.TIF"}));
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    // DDL_EXCLUSIVE leaves out ordinary files, so A.TIF is missing although it matches. OLD is
    // listed although it does not match: the pattern does not filter directories.
    SendMessage(list, LB_DIR, DDL_DIRECTORY | DDL_DRIVES | DDL_EXCLUSIVE, PtrToLParam("C:\\PICS\\*.TIF"));
    const auto items = Items(list);
    EXPECT_NE(std::find(items.begin(), items.end(), "[OLD]"), items.end());
    EXPECT_NE(std::find(items.begin(), items.end(), "[..]"), items.end());
    EXPECT_NE(std::find(items.begin(), items.end(), "[-c-]"), items.end());
    EXPECT_EQ(std::find(items.begin(), items.end(), "A.TIF"), items.end());
    EXPECT_EQ(SendMessage(list, LB_DIR, 0, PtrToLParam("Q:\\*.*")), LB_ERR);
}

// A list box shows whole items: unless LBS_NOINTEGRALHEIGHT, its window is
// shortened to a multiple of the item height, when made, resized or given a font.
TEST_F(ListBoxTest, TheHeightIsCutToWholeItemsUnlessNoIntegralHeight)
{
    const HWND list = Make("ListBox", WS_BORDER, "", 100, 120, 100);
    const HWND free = Make("ListBox", WS_BORDER | LBS_NOINTEGRALHEIGHT, "", 101, 120, 100);
    const int16_t item = int16_t(SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
    ASSERT_GT(item, 0);
    // If whole items filled the 98 pixels inside the border, both boxes would end up equally high
    // and the test could not tell them apart.
    ASSERT_NE(98 % item, 0);   // the fixture's 100 does not fit whole items
    auto clientHeight = [](HWND w) {
        RECT r;
        GetClientRect(w, &r);
        return int(r.bottom);
    };
    // Integer division drops the partial row: an item height of 16 would give 98 / 16 * 16 = 96.
    EXPECT_EQ(clientHeight(list), 98 / item * item);
    EXPECT_EQ(clientHeight(free), 98);
    // Asks for five items, 2 pixels of border and half an item too much; only that half should be
    // cut.
    SetWindowPos(list, HWND{}, 0, 0, 120, int16_t(5 * item + 2 + item / 2), SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(clientHeight(list), 5 * item);
    // Smaller than one item, the box keeps what it was given.
    SetWindowPos(list, HWND{}, 0, 0, 120, int16_t(item / 2 + 2), SWP_NOMOVE | SWP_NOZORDER);
    // Rounding down here would leave a client height of 0.
    EXPECT_EQ(clientHeight(list), item / 2);
}

TEST_F(ListBoxTest, TopIndexItemRectAndItemData)
{
    const HWND list = Make("ListBox", 0, "", 100, 120, 60);
    for (int i = 0; i < 10; ++i) Add(list, "item");
    const LRESULT h = SendMessage(list, LB_GETITEMHEIGHT, 0, 0);
    EXPECT_EQ(SendMessage(list, LB_SETTOPINDEX, 4, 0), LB_OKAY);
    EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), 4);
    RECT r{};
    EXPECT_EQ(SendMessage(list, LB_GETITEMRECT, 5, PtrToLParam(&r)), LB_OKAY);
    // With item 4 at the top, item 5 is the second visible row and starts one item height down.
    EXPECT_EQ(r.top, h);
    // Ten items end at index 9, so 10 is the first invalid index.
    EXPECT_EQ(SendMessage(list, LB_GETITEMRECT, 10, PtrToLParam(&r)), LB_ERR);
    EXPECT_EQ(SendMessage(list, LB_SETITEMDATA, 3, 0x12345678), LB_OKAY);
    EXPECT_EQ(SendMessage(list, LB_GETITEMDATA, 3, 0), 0x12345678);
    EXPECT_EQ(SendMessage(list, LB_GETITEMDATA, 10, 0), LB_ERR);
    // Selecting an item below the view scrolls it into view.
    SendMessage(list, LB_SETTOPINDEX, 0, 0);
    SendMessage(list, LB_SETCURSEL, 9, 0);
    // Checks only that the box scrolled, as the exact top index depends on the item height.
    EXPECT_GT(SendMessage(list, LB_GETTOPINDEX, 0, 0), 0);
}

}  // namespace
