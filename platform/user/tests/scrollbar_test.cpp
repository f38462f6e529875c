// Tests of the scroll bars: ranges and positions, a window bar that
// disappears with an empty range, and the WM_HSCROLL/WM_VSCROLL that
// clicks, holds and drags on window bars and on the control send.
#include "look_support.h"

namespace {

class ScrollBarTest : public LookTest {
protected:
    // The codes (and positions) of the scroll messages of one kind.
    std::vector<std::pair<WPARAM, int16_t>> Codes(UINT message, HWND to)
    {
        std::vector<std::pair<WPARAM, int16_t>> out;
        for (const LookEntry& e : EntriesOf(message))
            if (e.hwnd == to) out.emplace_back(e.wParam, int16_t(LOWORD(e.lParam)));
        return out;
    }
};

TEST_F(ScrollBarTest, RangesAndPositionsAreClampedAndReported)
{
    const HWND h = Make("Look", WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_VISIBLE, 10, 10, 200, 150);
    int16_t lo = -1, hi = -1;
    GetScrollRange(h, SB_VERT, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 100);
    SetScrollRange(h, SB_VERT, 10, 50, TRUE);
    EXPECT_EQ(GetScrollPos(h, SB_VERT), 10);
    EXPECT_EQ(SetScrollPos(h, SB_VERT, 30, TRUE), 10);
    EXPECT_EQ(SetScrollPos(h, SB_VERT, 99, TRUE), 30);
    EXPECT_EQ(GetScrollPos(h, SB_VERT), 50);
    SetScrollRange(h, SB_VERT, 0, 32767, FALSE);
    GetScrollRange(h, SB_VERT, &lo, &hi);
    EXPECT_EQ(hi, 32767);
    SetScrollRange(h, SB_VERT, -10, 32767, FALSE);   // wider than 16 bits can span: refused
    GetScrollRange(h, SB_VERT, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(GetScrollPos(h, SB_CTL), 0);   // not a scroll-bar control
}

TEST_F(ScrollBarTest, AnEmptyRangeRemovesTheBarAndTheClientGrows)
{
    const HWND h = Make("Look", WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL | WS_VISIBLE, 10, 10, 200, 150);
    RECT before;
    GetClientRect(h, &before);
    LookLog().clear();
    SetScrollRange(h, SB_VERT, 0, 0, TRUE);
    EXPECT_FALSE(GetWindowLong(h, GWL_STYLE) & WS_VSCROLL);
    RECT after;
    GetClientRect(h, &after);
    EXPECT_EQ(after.right, before.right + GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_EQ(after.bottom, before.bottom);
    const auto sizes = EntriesOf(WM_SIZE);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(LOWORD(sizes[0].lParam), WORD(after.right));
    // A range again brings the bar back.
    SetScrollRange(h, SB_VERT, 0, 10, TRUE);
    EXPECT_TRUE(GetWindowLong(h, GWL_STYLE) & WS_VSCROLL);
    GetClientRect(h, &after);
    EXPECT_EQ(after.right, before.right);
    ShowScrollBar(h, SB_BOTH, FALSE);
    EXPECT_FALSE(GetWindowLong(h, GWL_STYLE) & (WS_VSCROLL | WS_HSCROLL));
}

TEST_F(ScrollBarTest, ClickingTheArrowsAndTheShaftSendsLineAndPageCodesThenEndScroll)
{
    const HWND h = Make("Look", WS_POPUP | WS_BORDER | WS_VSCROLL | WS_VISIBLE, 0, 0, 200, 200);
    SetActiveWindow(h);
    SetScrollRange(h, SB_VERT, 0, 10, FALSE);
    RECT win;
    GetWindowRect(h, &win);
    const int16_t x = int16_t(win.right - 9);
    LookLog().clear();
    Click(x, 5);                         // the up arrow
    Click(x, int16_t(win.bottom - 5));   // the down arrow
    Click(x, 150);                       // the shaft below the thumb
    Pump();
    const std::vector<std::pair<WPARAM, int16_t>> expected = {
        {SB_LINEUP, 0}, {SB_ENDSCROLL, 0}, {SB_LINEDOWN, 0}, {SB_ENDSCROLL, 0}, {SB_PAGEDOWN, 0}, {SB_ENDSCROLL, 0}};
    EXPECT_EQ(Codes(WM_VSCROLL, h), expected);
    EXPECT_EQ(GetCapture(), HWND{});
}

TEST_F(ScrollBarTest, HoldingTheArrowRepeatsTheCode)
{
    const HWND h = Make("Look", WS_POPUP | WS_BORDER | WS_HSCROLL | WS_VISIBLE, 0, 0, 200, 100);
    SetActiveWindow(h);
    RECT win;
    GetWindowRect(h, &win);
    const int16_t y = int16_t(win.bottom - 9);
    LookLog().clear();
    const uint64_t t0 = Now() + 10;
    MoveTo(int16_t(win.right - 5), y, 0, t0);
    Press(int16_t(win.right - 5), y, t0);
    Release(int16_t(win.right - 5), y, t0 + 500);   // held past the first delay and one repeat
    RunUntil([&] {
        Pump();
        return HardwareInputCount() == 0 && !EntriesOf(WM_HSCROLL).empty();
    }, 5000);
    Pump();
    const auto codes = Codes(WM_HSCROLL, h);
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(codes.front().first, WPARAM(SB_LINEDOWN));
    EXPECT_EQ(codes[1].first, WPARAM(SB_LINEDOWN));
    EXPECT_EQ(codes.back().first, WPARAM(SB_ENDSCROLL));
}

TEST_F(ScrollBarTest, DraggingTheThumbTracksThenSetsThePosition)
{
    const HWND h = Make("Look", WS_POPUP | WS_VSCROLL | WS_VISIBLE, 0, 0, 100, 217);
    SetActiveWindow(h);
    SetScrollRange(h, SB_VERT, 0, 100, FALSE);
    // Arrows of 17 at both ends leave a travel of 217 - 3 * 17 = 166 pixels.
    const int16_t x = 91;
    LookLog().clear();
    MoveTo(x, 20);
    Press(x, 20);                              // on the thumb, 3 pixels into it
    MoveTo(x, 20 + 83, MK_LBUTTON);            // half the travel
    MoveTo(x, 500, MK_LBUTTON);                // far past the end
    Release(x, 500);
    Pump();
    const std::vector<std::pair<WPARAM, int16_t>> expected = {
        {SB_THUMBTRACK, 50}, {SB_THUMBTRACK, 100}, {SB_THUMBPOSITION, 100}, {SB_ENDSCROLL, 0}};
    EXPECT_EQ(Codes(WM_VSCROLL, h), expected);
    // The program sets the position itself.
    EXPECT_EQ(GetScrollPos(h, SB_VERT), 0);
}

TEST_F(ScrollBarTest, TheControlNotifiesItsParentWithItsHandle)
{
    UserRegisterScrollBarClass();
    const HWND parent = Make("Look", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200);
    const HWND bar = CreateWindow("ScrollBar", "", WS_CHILD | WS_VISIBLE | SBS_HORZ, 10, 10, 200, 17, parent,
                                  HMENU(9), INSTANCE, nullptr);
    ASSERT_TRUE(bar);
    int16_t lo = -1, hi = -1;
    GetScrollRange(bar, SB_CTL, &lo, &hi);
    EXPECT_EQ(hi, 0);
    SetScrollRange(bar, SB_CTL, 0, 20, TRUE);
    SetScrollPos(bar, SB_CTL, 5, TRUE);
    LookLog().clear();
    Click(15, 15);    // the left arrow
    Pump();
    const auto msgs = EntriesOf(WM_HSCROLL);
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].hwnd, parent);
    EXPECT_EQ(msgs[0].wParam, WPARAM(SB_LINEUP));
    EXPECT_EQ(msgs[0].lParam, MAKELONG(5, WORD(bar)));
    EXPECT_EQ(msgs[1].wParam, WPARAM(SB_ENDSCROLL));
    // Keys: Home gives SB_TOP, and the key's release ends the scroll.
    SetFocus(bar);
    LookLog().clear();
    Key(VK_HOME, true);
    Key(VK_HOME, false);
    Pump();
    const auto keys = EntriesOf(WM_HSCROLL);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].wParam, WPARAM(SB_TOP));
    EXPECT_EQ(keys[1].wParam, WPARAM(SB_ENDSCROLL));
    EXPECT_TRUE(EnableScrollBar(bar, SB_CTL, ESB_DISABLE_LTUP));
    LookLog().clear();
    Click(15, 15);
    Pump();
    EXPECT_TRUE(EntriesOf(WM_HSCROLL).empty());
}

}  // namespace
