// Tests of activation, focus and capture: the message order of a change of
// active window and of focus, and where activation goes when a window leaves.
#include "look_support.h"

namespace {

// Checks which messages windows get, and in what order, when activation, focus or capture moves.
// The tests make windows whose procedure logs to LookLog, clear the log after the setup, make one
// change, then compare the log and the state queries. OtherProc serves the window of a second
// task: it logs through LookProc too, so both tasks share one record, and it ends its task's
// message loop on WM_DESTROY.
LRESULT OtherProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_DESTROY) PostQuitMessage(0);
    return LookProc(hwnd, message, wParam, lParam);
}

// The order check ignores messages outside this list. WM_ACTIVATEAPP is in it, so a stray one
// would also break the expected sequence.
const std::vector<UINT> ACTIVATION_MESSAGES = {WM_NCACTIVATE, WM_ACTIVATE, WM_ACTIVATEAPP, WM_SETFOCUS,
                                               WM_KILLFOCUS, WM_QUERYNEWPALETTE};

class ActivationTest : public LookTest {};

TEST_F(ActivationTest, SwitchingWindowsSendsDeactivationBeforeActivation)
{
    const HWND a = Make("Look", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 150);
    const HWND b = Make("Look", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 200, 150);
    SetActiveWindow(a);
    ASSERT_EQ(GetActiveWindow(), a);
    ASSERT_EQ(GetFocus(), a);
    // Creating the windows and activating the first one logs messages too; they must not count
    // below.
    LookLog().clear();

    EXPECT_EQ(SetActiveWindow(b), a);
    std::vector<std::pair<HWND, UINT>> order;
    for (const LookEntry& e : LookLog())
        if (std::find(ACTIVATION_MESSAGES.begin(), ACTIVATION_MESSAGES.end(), e.message) != ACTIVATION_MESSAGES.end())
            order.emplace_back(e.hwnd, e.message);
    // The old window loses its caption highlight and activation before the new one gains them, and
    // the focus moves only after both.
    const std::vector<std::pair<HWND, UINT>> expected = {
        {a, WM_NCACTIVATE}, {a, WM_ACTIVATE}, {b, WM_QUERYNEWPALETTE}, {b, WM_NCACTIVATE},
        {b, WM_ACTIVATE},   {a, WM_KILLFOCUS}, {b, WM_SETFOCUS},
    };
    EXPECT_EQ(order, expected);
    // Same task: no WM_ACTIVATEAPP.
    EXPECT_TRUE(EntriesOf(WM_ACTIVATEAPP).empty());

    // With one switch logged, the first WM_ACTIVATE is the loss and the last the gain. The low
    // word of lParam names the other window in each case.
    const auto deact = EntriesOf(WM_ACTIVATE).front();
    EXPECT_EQ(deact.wParam, WA_INACTIVE);
    EXPECT_EQ(HWND(LOWORD(deact.lParam)), b);
    const auto act = EntriesOf(WM_ACTIVATE).back();
    EXPECT_EQ(act.wParam, WA_ACTIVE);
    EXPECT_EQ(HWND(LOWORD(act.lParam)), a);
    EXPECT_EQ(EntriesOf(WM_NCACTIVATE).front().wParam, FALSE);
    EXPECT_EQ(EntriesOf(WM_NCACTIVATE).back().wParam, TRUE);
    EXPECT_FALSE(UserCaptionActive(a));
    EXPECT_TRUE(UserCaptionActive(b));
    // The new active window rises to the top.
    EXPECT_EQ(GetWindow(GetDesktopWindow(), GW_CHILD), b);
}

TEST_F(ActivationTest, SetFocusActivatesTheTopLevelWindowAndReturnsTheOldFocus)
{
    const HWND a = Make("Look", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 150);
    const HWND b = Make("Look", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 200, 150);
    const HWND child = Make("Look", WS_CHILD | WS_VISIBLE, 5, 5, 50, 20, a, 7);
    // Starts with the other top-level window active, so focusing the child has to move the
    // activation as well.
    SetActiveWindow(b);
    ASSERT_EQ(GetFocus(), b);
    LookLog().clear();

    // The return value is the window that had the focus before the call, here in the other
    // top-level window.
    EXPECT_EQ(SetFocus(child), b);
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetFocus(), child);
    const auto kill = EntriesOf(WM_KILLFOCUS);
    const auto set = EntriesOf(WM_SETFOCUS);
    ASSERT_FALSE(set.empty());
    EXPECT_EQ(set.back().hwnd, child);
    // The focus passes straight to the child or through the frame, but the
    // last loss tells the child's predecessor who gets it.
    ASSERT_FALSE(kill.empty());
    EXPECT_EQ(HWND(WORD(kill.back().wParam)), child);

    // A hidden child gives the focus to its parent; a destroyed window gives
    // up the activation to the next window.
    ShowWindow(child, SW_HIDE);
    EXPECT_EQ(GetFocus(), a);
    // Destroys the child along with its parent, which leaves b to take over both activation and
    // focus.
    DestroyWindow(a);
    EXPECT_EQ(GetActiveWindow(), b);
    EXPECT_EQ(GetFocus(), b);
    EXPECT_EQ(SetFocus(HWND(WORD(0x7777))), HWND{});   // no such window: nothing changes
    EXPECT_EQ(GetFocus(), b);
}

TEST_F(ActivationTest, CaptureIsCancelledWhenActivationMoves)
{
    const HWND a = Make("Look", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 150);
    const HWND b = Make("Look", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 200, 150);
    SetActiveWindow(a);
    // SetCapture returns the previous holder: none on the first call, the window itself on the
    // second.
    EXPECT_EQ(SetCapture(a), HWND{});
    EXPECT_EQ(SetCapture(a), a);
    EXPECT_EQ(GetCapture(), a);
    LookLog().clear();
    SetActiveWindow(b);
    // Exactly one WM_CANCELMODE must reach the window that loses activation, and the capture must
    // be gone afterwards.
    EXPECT_EQ(Seen(a, {WM_CANCELMODE}).size(), 1u);
    EXPECT_EQ(GetCapture(), HWND{});
    // Destroying the holder must release the capture too, without a change of activation being
    // asked for.
    SetCapture(b);
    DestroyWindow(b);
    EXPECT_EQ(GetCapture(), HWND{});
}

TEST_F(ActivationTest, ActivateAppGoesToBothTasksTopLevelWindows)
{
    const HWND mine = Make("Look", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 150);
    SetActiveWindow(mine);
    // Static, so that the lambda can use it without a capture. It outlives a single run of the
    // test, hence the reset that follows.
    static HWND other;
    other = HWND{};
    StartTask("OTHER", []() noexcept -> int {
        WNDCLASS wc{};
        wc.lpfnWndProc = OtherProc;
        wc.hInstance = HINSTANCE{WORD(0x0500)};
        wc.lpszClassName = "LookOther";
        RegisterClass(&wc);
        // Created without WS_VISIBLE and later shown with SW_SHOWNOACTIVATE, so the activation
        // stays with the first window until SetActiveWindow moves it.
        other = CreateWindow("LookOther", "", WS_OVERLAPPEDWINDOW, 300, 10, 100, 100, HWND{}, HMENU{},
                             HINSTANCE{WORD(0x0500)}, nullptr);
        MSG msg;
        while (GetMessage(&msg, HWND{}, 0, 0)) DispatchMessage(&msg);
        return 0;
    });
    // Holds only if StartTask let the new task run at least past its CreateWindow call before
    // returning.
    ASSERT_TRUE(other);
    ShowWindow(other, SW_SHOWNOACTIVATE);
    LookLog().clear();
    SetActiveWindow(other);
    const auto app = EntriesOf(WM_ACTIVATEAPP);
    // One message for each side, the loss before the gain; a switch within one task, as in the
    // first test, sends none.
    ASSERT_EQ(app.size(), 2u);
    EXPECT_EQ(app[0].hwnd, mine);
    EXPECT_EQ(app[0].wParam, FALSE);
    EXPECT_EQ(app[1].hwnd, other);
    EXPECT_EQ(app[1].wParam, TRUE);
    // For the window being activated, lParam carries the task that loses the activation.
    EXPECT_EQ(HTASK(WORD(app[1].lParam)), TestTask());
    // Closing the window leads to WM_DESTROY, where OtherProc posts the quit message. RunUntilIdle
    // gives the second task the time to leave its loop before the test ends.
    PostMessage(other, WM_CLOSE, 0, 0);
    RunUntilIdle();
}

}  // namespace
