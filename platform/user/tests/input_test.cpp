// Tests of the input routing: clicks to the window under the cursor or the
// capture, keys to the focus with their key data, double clicks by class
// style, HTTRANSPARENT, disabled windows, and SetCursorPos.
#include "look_support.h"

namespace {

// Feeds simulated mouse and key events into the input queue and checks which window gets which
// message, with what parameters. Click, MoveTo and Key only queue; nothing is delivered until Pump
// runs, so a test can look at the state in between. Received messages collect in LookLog, read
// through EntriesOf for one message or Seen for one window. Tests clear the log once their windows
// are set up, as creation and activation send messages too. LookReply lets a test answer chosen
// messages in place of the window.
class InputTest : public LookTest {};

// Filter for Seen that leaves out moves, hit tests and cursor messages, so sequences of button
// messages compare exactly.
const std::vector<UINT> BUTTONS = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK};

TEST_F(InputTest, ClicksGoToTheWindowUnderTheCursorInClientCoordinates)
{
    const HWND back = Make("Look", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300);
    // Made later, so it lies above the first window where the two overlap.
    const HWND front = Make("Look", WS_POPUP | WS_VISIBLE, 100, 100, 100, 100);
    const HWND child = Make("Look", WS_CHILD | WS_VISIBLE, 10, 10, 30, 30, front, 1);
    LookLog().clear();
    // The child's corner is at 110, 110 on the screen, so the client point is 5, 8.
    Click(115, 118);   // the child of the front window
    Click(150, 150);   // the front window itself
    Click(50, 60);     // the back window, which then rises over the front one
    Click(150, 150);
    Pump();
    const auto downs = EntriesOf(WM_LBUTTONDOWN);
    // Guards the indexing below; a missing click ends the test here.
    ASSERT_EQ(downs.size(), 4u);
    EXPECT_EQ(downs[0].hwnd, child);
    EXPECT_EQ(downs[0].lParam, MAKELONG(5, 8));
    EXPECT_EQ(downs[0].wParam, MK_LBUTTON);
    EXPECT_EQ(downs[1].hwnd, front);
    EXPECT_EQ(downs[1].lParam, MAKELONG(50, 50));
    EXPECT_EQ(downs[2].hwnd, back);
    EXPECT_EQ(downs[2].lParam, MAKELONG(50, 60));
    // The same screen point as the second click, which went to the front window; the third click
    // has raised the back one over it.
    EXPECT_EQ(downs[3].hwnd, back);
    EXPECT_EQ(downs[3].lParam, MAKELONG(150, 150));
    // A click on an inactive top-level window asks it first and activates it.
    EXPECT_FALSE(EntriesOf(WM_MOUSEACTIVATE).empty());
    EXPECT_EQ(GetActiveWindow(), back);
    // Every mouse message was preceded by a hit test and WM_SETCURSOR.
    EXPECT_GE(EntriesOf(WM_SETCURSOR).size(), 8u);
}

TEST_F(InputTest, CaptureTakesTheMouseOutsideTheWindowWithSignedCoordinates)
{
    const HWND a = Make("Look", WS_POPUP | WS_VISIBLE, 100, 100, 100, 100);
    const HWND b = Make("Look", WS_POPUP | WS_VISIBLE, 300, 100, 100, 100);
    SetCapture(a);
    LookLog().clear();
    // Up and left of the capturing window's corner at 100, 100, which gives the client point -50,
    // -60.
    MoveTo(50, 40);
    // This point lies inside the other window, which must still see nothing.
    Click(350, 150);
    Pump();
    const auto moves = EntriesOf(WM_MOUSEMOVE);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].hwnd, a);
    // LOWORD is unsigned and would read -50 as 65486, so the cast to a signed word is needed.
    EXPECT_EQ(int16_t(LOWORD(moves[0].lParam)), -50);
    EXPECT_EQ(int16_t(HIWORD(moves[0].lParam)), -60);
    EXPECT_EQ(Seen(a, BUTTONS), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
    EXPECT_TRUE(Seen(b, BUTTONS).empty());
    // No hit test while the capture holds.
    EXPECT_TRUE(EntriesOf(WM_NCHITTEST).empty());
    ReleaseCapture();
    // The same click as before, now routed by position because the capture is gone.
    Click(350, 150);
    Pump();
    EXPECT_EQ(Seen(b, BUTTONS), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
}

struct DoubleClickCase {
    const char* cls;
    uint64_t gap;                 // ms between the two clicks
    std::vector<UINT> expected;
};

// The limit is inclusive: a gap of 452 ms still pairs the clicks, 453 ms does not. The last row
// uses a class that gets two plain downs even at 100 ms.
TEST_F(InputTest, DoubleClicksOnlyForDoubleClickClassesWithinTheTime)
{
    const std::vector<DoubleClickCase> cases = {
        {"LookDbl", 100, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
        {"LookDbl", 452, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
        {"LookDbl", 453, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
        {"Look", 100, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
    };
    // The rows at 452 and 453 test the boundary only while this is the double-click time.
    EXPECT_EQ(GetDoubleClickTime(), 452u);
    for (const DoubleClickCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cls << " gap " << c.gap);
        const HWND h = Make(c.cls, WS_POPUP | WS_VISIBLE, 10, 10, 100, 100);
        // Activated beforehand so that the first click need not activate it as well.
        SetActiveWindow(h);
        LookLog().clear();
        // The gap comes from the time stamps given to the clicks, not from how fast the test runs.
        const uint64_t t0 = Now() + 10;
        Click(50, 50, t0);
        // One pixel to the side, which must still count as the same place.
        Click(51, 50, t0 + c.gap);
        // The stamps lie ahead of the clock, so one Pump may not be enough; this repeats until the
        // hardware queue is empty.
        RunUntil([&] {
            Pump();
            return HardwareInputCount() == 0;
        }, 5000);
        EXPECT_EQ(Seen(h, BUTTONS), c.expected);
        DestroyWindow(h);
        // Well beyond 452 ms, so that the last click of one row cannot pair with the first of the
        // next.
        AdvanceClock(1000);
    }
}

TEST_F(InputTest, ATripleClickIsADoubleClickThenADown)
{
    const HWND h = Make("LookDbl", WS_POPUP | WS_VISIBLE, 10, 10, 100, 100);
    SetActiveWindow(h);
    LookLog().clear();
    Click(50, 50);
    Click(50, 50);
    Click(50, 50);
    Pump();
    // A completed double click does not serve as the first half of another, so the third press is
    // a plain down. The button-up messages are left out of the filter.
    EXPECT_EQ(Seen(h, {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}),
              (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN}));
}

TEST_F(InputTest, NonClientClicksCarryTheHitCodeAndScreenPoint)
{
    const HWND h = Make("Look", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 200, 150);
    SetActiveWindow(h);
    // Returning true makes *r the answer to the message; returning false leaves it to the normal
    // handling.
    LookReply() = [](HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
        // Swallow the caption click so that no move loop starts.
        if (m == WM_NCLBUTTONDOWN) {
            *r = 0;
            return true;
        }
        return false;
    };
    LookLog().clear();
    Click(100, 30);   // in the caption
    Pump();
    const auto nc = EntriesOf(WM_NCLBUTTONDOWN);
    ASSERT_EQ(nc.size(), 1u);
    EXPECT_EQ(nc[0].wParam, WPARAM(HTCAPTION));
    // Non-client messages carry the screen point as it was clicked, with no shift by the window's
    // corner at 20, 20.
    EXPECT_EQ(nc[0].lParam, MAKELONG(100, 30));
    const auto cursor = EntriesOf(WM_SETCURSOR);
    ASSERT_FALSE(cursor.empty());
    // WM_SETCURSOR packs the hit code in the low word and the mouse message that caused it in the
    // high word.
    EXPECT_EQ(LOWORD(cursor.front().lParam), WORD(HTCAPTION));
    EXPECT_EQ(HIWORD(cursor.front().lParam), WORD(WM_NCLBUTTONDOWN));
}

TEST_F(InputTest, TransparentWindowsPassTheClickBelowAndDisabledOnesGetNothing)
{
    const HWND below = Make("Look", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    const HWND glass = Make("Look", WS_POPUP | WS_VISIBLE, 50, 50, 100, 100);
    // Answers for the upper window only, so the hit test can go on to the one below.
    LookReply() = [glass](HWND h, UINT m, WPARAM, LPARAM, LRESULT* r) {
        if (h == glass && m == WM_NCHITTEST) {
            *r = HTTRANSPARENT;
            return true;
        }
        return false;
    };
    LookLog().clear();
    Click(60, 60);
    Pump();
    EXPECT_EQ(Seen(below, BUTTONS), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
    EXPECT_TRUE(Seen(glass, BUTTONS).empty());

    // The second half needs normal hit testing again.
    LookReply() = nullptr;
    EnableWindow(below, FALSE);
    LookLog().clear();
    // Outside the upper window, so only the disabled one lies under the cursor.
    Click(10, 10);
    Pump();
    EXPECT_TRUE(Seen(below, BUTTONS).empty());
    EXPECT_EQ(HardwareInputCount(), 0u);   // dropped, not left blocking the queue
}

TEST_F(InputTest, ASystemModalWindowTakesAllTheInput)
{
    const HWND back = Make("Look", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    const HWND modal = Make("Look", WS_POPUP | WS_VISIBLE, 300, 0, 100, 100);
    const HWND button = Make("Look", WS_CHILD | WS_VISIBLE, 10, 10, 30, 30, modal, 1);
    const HWND owned = Make("Look", WS_POPUP | WS_VISIBLE, 300, 200, 100, 100, modal);
    // For a popup the last argument of Make gives an owner, not a parent, and the case below rests
    // on that.
    ASSERT_EQ(GetWindow(owned, GW_OWNER), modal);
    // Returns the previous system-modal window, here none.
    EXPECT_EQ(SetSysModalWindow(modal), HWND{});
    EXPECT_EQ(GetSysModalWindow(), modal);
    LookLog().clear();
    Click(50, 50);     // the window behind: dropped
    // Lands in the button, which covers 310 to 340 across and 10 to 40 down on the screen.
    Click(320, 20);    // the modal window's child
    Click(350, 250);   // a window the modal one owns
    // Tries to point the keys at the window behind; they must not reach it all the same.
    SetFocus(back);
    Key('A', true, 0x1E);
    Key('A', false, 0x1E);
    Pump();
    EXPECT_TRUE(Seen(back, BUTTONS).empty());
    EXPECT_TRUE(Seen(back, {WM_KEYDOWN, WM_KEYUP, WM_CHAR}).empty());
    EXPECT_EQ(Seen(button, BUTTONS), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
    EXPECT_EQ(Seen(owned, BUTTONS), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
    // Refused events must leave the queue, or they would hold up the input behind them.
    EXPECT_EQ(HardwareInputCount(), 0u);

    // Once it goes, the rest of the desktop has its input again.
    DestroyWindow(modal);
    EXPECT_EQ(GetSysModalWindow(), HWND{});
    LookLog().clear();
    Click(50, 50);
    Pump();
    EXPECT_EQ(Seen(back, BUTTONS), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
}

// In the key data the low word is the repeat count and the next byte the scan code. Bit 29 means
// Alt is held, bit 30 that the key was already down, bit 31 a release. So the release of scan code
// 0x1E, with bits 31 and 30 set, is 0xC01E0001.
TEST_F(InputTest, KeysGoToTheFocusWithTheirKeyData)
{
    const HWND frame = Make("Look", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 150);
    const HWND edit = Make("Look", WS_CHILD | WS_VISIBLE, 5, 5, 100, 20, frame, 3);
    SetFocus(edit);
    LookLog().clear();
    Key('A', true, 0x1E);
    Key('A', true, 0x1E);   // auto-repeat
    Key('A', false, 0x1E);
    Key(VK_MENU, true, 0x38);
    Key('F', true, 0x21);
    Key('F', false, 0x21);
    Key(VK_MENU, false, 0x38);
    Pump();
    const std::vector<UINT> keys = {WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCHAR};
    // Each down of a letter is followed by its character message, the auto-repeat included. Alt
    // itself gives no character, and its release still arrives as a system key.
    EXPECT_EQ(Seen(edit, keys), (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_KEYDOWN, WM_CHAR, WM_KEYUP,
                                                   WM_SYSKEYDOWN, WM_SYSKEYDOWN, WM_SYSCHAR, WM_SYSKEYUP,
                                                   WM_SYSKEYUP}));
    const auto downs = EntriesOf(WM_KEYDOWN);
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(DWORD(downs[0].lParam), 0x001E0001u);
    EXPECT_EQ(DWORD(downs[1].lParam), 0x401E0001u);   // previously down
    EXPECT_EQ(DWORD(EntriesOf(WM_KEYUP)[0].lParam), 0xC01E0001u);
    const auto sys = EntriesOf(WM_SYSKEYDOWN);
    ASSERT_EQ(sys.size(), 2u);
    EXPECT_EQ(DWORD(sys[1].lParam), 0x20210001u);     // Alt held
    // Lower case, because Shift is not down although the virtual key is 'A'.
    EXPECT_EQ(EntriesOf(WM_CHAR)[0].wParam, WPARAM('a'));
    EXPECT_EQ(EntriesOf(WM_SYSCHAR)[0].wParam, WPARAM('f'));
    EXPECT_EQ(GetKeyState(VK_MENU) & 0x8000, 0);
}

TEST_F(InputTest, KeyStateFollowsTheMessagesTaken)
{
    const HWND h = Make("Look", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 150);
    SetFocus(h);
    bool shiftSeen = false;
    LookReply() = [&shiftSeen](HWND, UINT m, WPARAM w, LPARAM, LRESULT*) {
        // The high bit marks a key as down, which makes the signed result negative. It has to be
        // read inside the handler, since Shift is up again by the time Pump returns.
        if (m == WM_KEYDOWN && w == 'X') shiftSeen = GetKeyState(VK_SHIFT) < 0;
        return false;
    };
    Key(VK_SHIFT, true);
    Key('X', true);
    Key('X', false);
    Key(VK_SHIFT, false);
    EXPECT_EQ(GetKeyState(VK_SHIFT), 0);   // nothing taken yet
    Pump();
    EXPECT_TRUE(shiftSeen);
    // The upper-case character shows that the translation used the same key state.
    EXPECT_EQ(EntriesOf(WM_CHAR).at(0).wParam, WPARAM('X'));
    EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0);
}

TEST_F(InputTest, SetCursorPosQueuesAMouseMoveAndClipCursorHoldsIt)
{
    const HWND h = Make("Look", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    LookLog().clear();
    SetCursorPos(40, 50);
    POINT p;
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 40);
    EXPECT_EQ(p.y, 50);
    const RECT clip{10, 10, 30, 30};
    ClipCursor(&clip);
    // The right and bottom edges of the clip rectangle are exclusive, so x goes from 100 to 29,
    // while y is raised from 5 to the top edge, 10.
    SetCursorPos(100, 5);
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 29);
    EXPECT_EQ(p.y, 10);
    // Lifting the clip before the pump does not alter the moves already queued.
    ClipCursor(nullptr);
    Pump();
    const auto moves = EntriesOf(WM_MOUSEMOVE);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].hwnd, h);
    EXPECT_EQ(moves[0].lParam, MAKELONG(40, 50));
    // The queued move carries the clipped point, not the 100, 5 that was asked for.
    EXPECT_EQ(moves[1].lParam, MAKELONG(29, 10));
}

TEST_F(InputTest, QueueStatusReportsWaitingInput)
{
    Make("Look", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    Pump();
    // Reading the status also clears the record of what is new, so the later call reports the
    // click alone.
    GetQueueStatus(QS_ALLINPUT);
    EXPECT_FALSE(GetInputState());
    Click(10, 10);
    EXPECT_TRUE(GetInputState());
    const DWORD status = GetQueueStatus(QS_ALLINPUT);
    // The high word tells what is waiting now, the low word what has arrived since the last call.
    EXPECT_TRUE(HIWORD(status) & QS_MOUSEBUTTON);
    EXPECT_TRUE(LOWORD(status) & QS_MOUSEBUTTON);
    EXPECT_FALSE(LOWORD(GetQueueStatus(QS_ALLINPUT)) & QS_MOUSEBUTTON);   // no longer new
    Pump();
}

TEST_F(InputTest, SystemCursorsLoadAndSetCursorReturnsTheOldOne)
{
    const HCURSOR arrow = LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_ARROW));
    const HCURSOR wait = LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT));
    ASSERT_TRUE(arrow);
    ASSERT_TRUE(wait);
    EXPECT_NE(arrow, wait);
    // Loading a system cursor again gives the same handle, so handles can be compared.
    EXPECT_EQ(LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_ARROW)), arrow);
    EXPECT_FALSE(LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(12345)));
    SetCursor(arrow);
    EXPECT_EQ(SetCursor(wait), arrow);
    EXPECT_EQ(GetCursor(), wait);
    // ShowCursor keeps a count and returns its new value; the second call brings it back to 0 so
    // that the cursor is not left hidden.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
}

TEST_F(InputTest, MouseActivateAnswersDecideActivationAndWhetherTheClickArrives)
{
    struct Case {
        LRESULT answer;
        bool activates, arrives;
    };
    const Case cases[] = {
        {MA_ACTIVATE, true, true},
        {MA_ACTIVATEANDEAT, true, false},
        {MA_NOACTIVATE, false, true},
        {MA_NOACTIVATEANDEAT, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "answer " << c.answer);
        const HWND other = Make("Look", WS_POPUP | WS_VISIBLE, 300, 0, 50, 50);
        const HWND h = Make("Look", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
        // The window to be clicked must be inactive, or it would not be asked whether to activate.
        SetActiveWindow(other);
        LookReply() = [&c](HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
            if (m != WM_MOUSEACTIVATE) return false;
            *r = c.answer;
            return true;
        };
        LookLog().clear();
        Click(50, 50);
        Pump();
        // Activation and delivery are checked apart, since the four answers cover each combination
        // of the two.
        EXPECT_EQ(GetActiveWindow() == h, c.activates);
        EXPECT_EQ(!Seen(h, {WM_LBUTTONDOWN}).empty(), c.arrives);
        // The handler refers to the current row, so it is removed before the row is done with.
        LookReply() = nullptr;
        DestroyWindow(h);
        DestroyWindow(other);
        AdvanceClock(1000);
    }
}

}  // namespace
