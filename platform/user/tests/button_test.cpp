// Tests of the Button control: check states, clicks and their notifications, groups, styles and owner
// drawing.
#include "controls_support.h"

namespace {

// Drives Button controls with messages sent straight to their windows, then reads back their check
// and pushed states, dialog codes and hit tests, and the notifications their parent received.
// Table tests make a fresh button for each row and destroy it after. Notices() gathers the
// parent's notifications across buttons, so a test that counts them clears it first, while
// parentReply lets a test answer in the parent's place. The superclass test at the end must fill
// baseButtonProc before it makes a window, because SuperButtonProc calls through it.
class ButtonTest : public ControlsTest {};

// Both messages are sent, not posted, so the button has handled the whole click when this returns.
// Press and release share a point inside the button, as a release outside would not count.
void Click(HWND button)
{
    SendMessage(button, WM_LBUTTONDOWN, 0, MAKELPARAM(2, 2));
    SendMessage(button, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
}

struct ClickCase {
    const char* name;
    DWORD style;
    std::vector<WORD> checks;  // BM_GETCHECK after each of three clicks
};

// Each row starts unchecked. For the 3-state button {1, 2, 0} means checked, grey, then unchecked
// again as the third click wraps round; the plain check box stays at 0 because it only notifies.
const ClickCase CLICK_CASES[] = {
    {"push button", BS_PUSHBUTTON, {0, 0, 0}},
    {"check box: the program checks it", BS_CHECKBOX, {0, 0, 0}},
    {"auto check box toggles", BS_AUTOCHECKBOX, {1, 0, 1}},
    {"auto 3-state cycles through grey", BS_AUTO3STATE, {1, 2, 0}},
    {"auto radio button stays checked", BS_AUTORADIOBUTTON, {1, 1, 1}},
};

TEST_F(ButtonTest, ClicksChangeAutoButtonsAndAlwaysNotify)
{
    for (const ClickCase& c : CLICK_CASES) {
        SCOPED_TRACE(c.name);
        const HWND button = Make("Button", c.style, "&Go", 42);
        // Cleared after the button is made and again for each row, so the count of three below
        // covers this row's clicks alone.
        Notices().clear();
        for (WORD expected : c.checks) {
            Click(button);
            EXPECT_EQ(SendMessage(button, BM_GETCHECK, 0, 0), expected);
        }
        ASSERT_EQ(Notices().size(), 3u);
        for (const Notice& n : Notices()) {
            // WM_COMMAND: wParam the id, lParam MAKELONG(control, BN_CLICKED).
            EXPECT_EQ(n.id, 42);
            EXPECT_EQ(n.control, button);
            EXPECT_EQ(n.code, BN_CLICKED);
        }
        DestroyWindow(button);
    }
}

TEST_F(ButtonTest, ReleasingOutsideTheButtonIsNoClick)
{
    // The button is 80 wide, so x = 2 is inside it and x = 200 is outside.
    const HWND button = Make("Button", BS_AUTOCHECKBOX, "x", 1, 80, 20);
    SendMessage(button, WM_LBUTTONDOWN, 0, MAKELPARAM(2, 2));
    EXPECT_TRUE(SendMessage(button, BM_GETSTATE, 0, 0) & BST_PUSHED);
    // Moving out with the mouse button still down lifts the pushed look, but the press is not over
    // until the release.
    SendMessage(button, WM_MOUSEMOVE, 0, MAKELPARAM(200, 2));
    EXPECT_FALSE(SendMessage(button, BM_GETSTATE, 0, 0) & BST_PUSHED);
    SendMessage(button, WM_LBUTTONUP, 0, MAKELPARAM(200, 2));
    EXPECT_EQ(SendMessage(button, BM_GETCHECK, 0, 0), 0);
    EXPECT_TRUE(Notices().empty());
    // The space bar clicks as the mouse does.
    SendKey(button, 0x20);
    EXPECT_EQ(SendMessage(button, BM_GETCHECK, 0, 0), 1);
    EXPECT_EQ(CodesOf(button), (std::vector<WORD>{BN_CLICKED}));
}

struct SetCheckCase {
    DWORD style;
    WPARAM asked;
    WORD got;
};

// A two-state check box asked for 2 (grey) becomes 1, while the 3-state kinds keep 2. Push buttons
// and group boxes have no check, so they stay at 0.
constexpr SetCheckCase SETCHECK_CASES[] = {
    {BS_CHECKBOX, 1, 1},    {BS_CHECKBOX, 2, 1},   {BS_3STATE, 2, 2},   {BS_AUTO3STATE, 2, 2},
    {BS_RADIOBUTTON, 1, 1}, {BS_PUSHBUTTON, 1, 0}, {BS_GROUPBOX, 1, 0},
};

TEST_F(ButtonTest, SetCheckKeepsStatesTheKindAllows)
{
    // Pins the 16-bit number, which counts from WM_USER; Win32 gives this message a fixed number
    // instead.
    static_assert(BM_SETCHECK == WM_USER + 1);
    for (const SetCheckCase& c : SETCHECK_CASES) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " check " << c.asked);
        const HWND button = Make("Button", c.style, "b");
        SendMessage(button, BM_SETCHECK, c.asked, 0);
        EXPECT_EQ(SendMessage(button, BM_GETCHECK, 0, 0), c.got);
        // BM_GETSTATE packs the check together with the pushed and focus bits, so the mask is
        // needed before comparing.
        EXPECT_EQ(SendMessage(button, BM_GETSTATE, 0, 0) & BST_CHECKMASK, c.got);
        DestroyWindow(button);
    }
}

struct DlgCodeCase {
    DWORD style;
    LRESULT code;
};

// A dialog uses these codes to move the default border between push buttons and to find radio
// buttons. A group box answers as a static, since it takes no input.
constexpr DlgCodeCase DLGCODE_CASES[] = {
    {BS_PUSHBUTTON, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},
    {BS_DEFPUSHBUTTON, DLGC_BUTTON | DLGC_DEFPUSHBUTTON},
    {BS_CHECKBOX, DLGC_BUTTON},
    {BS_AUTORADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON},
    {BS_RADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON},
    {BS_GROUPBOX, DLGC_STATIC},
};

TEST_F(ButtonTest, DialogCodesFollowTheKindAndBmSetStyleChangesIt)
{
    for (const DlgCodeCase& c : DLGCODE_CASES) {
        SCOPED_TRACE(testing::Message() << "style " << c.style);
        const HWND button = Make("Button", c.style, "b");
        EXPECT_EQ(SendMessage(button, WM_GETDLGCODE, 0, 0), c.code);
        DestroyWindow(button);
    }
    // WS_TABSTOP is there as a witness: BM_SETSTYLE must not wipe it when it changes the kind.
    const HWND button = Make("Button", BS_PUSHBUTTON | WS_TABSTOP, "b");
    SendMessage(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    EXPECT_EQ(SendMessage(button, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
    // Only the kind changes; the window styles stay.
    EXPECT_TRUE(GetWindowLong(button, GWL_STYLE) & WS_TABSTOP);
}

TEST_F(ButtonTest, AGroupBoxLetsClicksThroughToTheControlsItFrames)
{
    const HWND group = Make("Button", BS_GROUPBOX, "Group");
    const HWND radio = Make("Button", BS_AUTORADIOBUTTON, "r");
    RECT g{}, r{};
    GetWindowRect(group, &g);
    GetWindowRect(radio, &r);
    // WM_NCHITTEST takes screen coordinates, hence the offsets from the window rectangle.
    // HTTRANSPARENT is -1, and the cast makes a result held as 0xFFFF compare equal to it.
    EXPECT_EQ(int16_t(SendMessage(group, WM_NCHITTEST, 0, MAKELPARAM(g.left + 5, g.top + 5))), HTTRANSPARENT);
    EXPECT_EQ(SendMessage(radio, WM_NCHITTEST, 0, MAKELPARAM(r.left + 5, r.top + 5)), HTCLIENT);
}

TEST_F(ButtonTest, AutoRadioButtonsClearTheOthersOfTheirGroup)
{
    // WS_GROUP starts a group that runs until the next control with WS_GROUP, in creation order
    // here: a and b form one, and the third button begins another.
    const HWND a = CreateWindow("Button", "a", WS_CHILD | WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, 0, 0,
                                60, 20, parent_, HMENU(1), CONTROLS_INSTANCE, nullptr);
    const HWND b = CreateWindow("Button", "b", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 0, 20, 60, 20,
                                parent_, HMENU(2), CONTROLS_INSTANCE, nullptr);
    const HWND other = CreateWindow("Button", "c", WS_CHILD | WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, 0,
                                    40, 60, 20, parent_, HMENU(3), CONTROLS_INSTANCE, nullptr);
    // Checked first, so that the later clicks on a and b would show up here if clearing ran past
    // the group's end.
    Click(other);
    Click(a);
    EXPECT_EQ(SendMessage(a, BM_GETCHECK, 0, 0), 1);
    Click(b);
    EXPECT_EQ(SendMessage(a, BM_GETCHECK, 0, 0), 0);
    EXPECT_EQ(SendMessage(b, BM_GETCHECK, 0, 0), 1);
    // Another group is left alone.
    EXPECT_EQ(SendMessage(other, BM_GETCHECK, 0, 0), 1);
    // The checked radio button is the group's tab stop.
    EXPECT_TRUE(GetWindowLong(b, GWL_STYLE) & WS_TABSTOP);
    // The tab stop moved along with the check: a was clicked before b and has lost it.
    EXPECT_FALSE(GetWindowLong(a, GWL_STYLE) & WS_TABSTOP);
}

TEST_F(ButtonTest, OwnerDrawnButtonsAreDrawnByTheParent)
{
    std::vector<DRAWITEMSTRUCT> draws;
    parentReply = [&draws](HWND, UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
        if (message != WM_DRAWITEM) return false;
        // The structure is copied because the pointer in lParam is good only while the message is
        // being handled.
        draws.push_back(*LParamToPtr<DRAWITEMSTRUCT>(lParam));
        *result = TRUE;
        return true;
    };
    const HWND button = Make("Button", BS_OWNERDRAW, "", 77, 40, 20);
    SendMessage(button, WM_PAINT, 0, 0);
    SendMessage(button, WM_LBUTTONDOWN, 0, MAKELPARAM(2, 2));
    // One request comes from the paint, for the whole button, and one from the press, for the
    // selected state alone.
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].CtlType, UINT(ODT_BUTTON));
    EXPECT_EQ(draws[0].CtlID, 77u);
    EXPECT_EQ(draws[0].itemAction, UINT(ODA_DRAWENTIRE));
    EXPECT_EQ(draws[0].hwndItem, button);
    // The right edge equals the width of 40, so the rectangle is relative to the button, not to
    // its parent.
    EXPECT_EQ(draws[0].rcItem.right, 40);
    EXPECT_EQ(draws[1].itemAction, UINT(ODA_SELECT));
    EXPECT_TRUE(draws[1].itemState & ODS_SELECTED);
    SendMessage(button, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    EXPECT_EQ(CodesOf(button), (std::vector<WORD>{BN_CLICKED}));
    // A double click reaches an owner-drawn button's parent as BN_DOUBLECLICKED.
    SendMessage(button, WM_LBUTTONDBLCLK, 0, MAKELPARAM(2, 2));
    EXPECT_EQ(CodesOf(button).back(), BN_DOUBLECLICKED);
}

// Kept at file scope because a window procedure is a plain function and has nowhere else to find
// it.
WNDPROC baseButtonProc = nullptr;

// Answers one private message itself and hands the others to Button's procedure. The number lies
// well above WM_USER, where the button's own messages begin, so the two do not clash.
LRESULT SuperButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_USER + 99) {
        // The superclass's own click: a press and release at 0, 0.
        CallWindowProc(baseButtonProc, hwnd, WM_LBUTTONDOWN, 0, 0);
        return CallWindowProc(baseButtonProc, hwnd, WM_LBUTTONUP, 0, 0);
    }
    return CallWindowProc(baseButtonProc, hwnd, message, wParam, lParam);
}

TEST_F(ButtonTest, ASuperclassOfButtonKeepsItsBehaviourAndGetsWordsOfItsOwn)
{
    WNDCLASS wc{};
    ASSERT_TRUE(GetClassInfo(HINSTANCE{}, "Button", &wc));
    baseButtonProc = wc.lpfnWndProc;
    // Saved before the count is raised, since it is also the offset of the first byte that belongs
    // to the superclass.
    const int16_t baseExtra = wc.cbWndExtra;
    wc.lpfnWndProc = SuperButtonProc;
    // Two more bytes make room for one word after the base's own. With a base count of 6, say, the
    // total would be 8 and the new word would sit at offset 6.
    wc.cbWndExtra = int16_t(baseExtra + 2);
    wc.hInstance = CONTROLS_INSTANCE;
    wc.lpszClassName = "SuperButton";
    ASSERT_TRUE(RegisterClass(&wc));
    // The class was registered as "SuperButton"; finding it in small letters shows that class
    // names ignore case.
    const HWND button = Make("superbutton", BS_AUTOCHECKBOX, "s", 9);
    ASSERT_TRUE(button);
    // The words past the base class's are the superclass's to use.
    SetWindowWord(button, baseExtra, 0x1234);
    SendMessage(button, WM_USER + 99, 0, 0);
    EXPECT_EQ(SendMessage(button, BM_GETCHECK, 0, 0), 1);
    // The word outlives a full click, so the base procedure keeps to its own extra bytes.
    EXPECT_EQ(GetWindowWord(button, baseExtra), 0x1234);
    EXPECT_EQ(CodesOf(button), (std::vector<WORD>{BN_CLICKED}));
}

}  // namespace
