// Tests of the scroll bars: ranges and positions, a window bar that
// disappears with an empty range, and the WM_HSCROLL/WM_VSCROLL that
// clicks, holds and drags on window bars and on the control send.
#include <algorithm>
#include <vector>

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

// A window whose picture follows its vertical scroll position: bands of
// four rows in pure colours (exact on a palette screen too), the left and
// the right half of each row in different colours, each painted with its
// own solid brush.
COLORREF StripeColour(int row, int half) noexcept
{
    static constexpr COLORREF COLOURS[] = {RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),
                                           RGB(128, 128, 0),   RGB(0, 0, 128),   RGB(128, 0, 128),
                                           RGB(0, 128, 128),   RGB(192, 192, 192), RGB(255, 0, 0),
                                           RGB(0, 255, 0),     RGB(255, 255, 0), RGB(0, 0, 255),
                                           RGB(255, 0, 255),   RGB(0, 255, 255), RGB(255, 255, 255)};
    constexpr int COUNT = int(sizeof COLOURS / sizeof COLOURS[0]);
    return COLOURS[(row / 4 + half * 7) % COUNT];
}

constexpr int16_t STRIPE_W = 120, STRIPE_H = 140;  // the client area

LRESULT StripedProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message != WM_PAINT) return DefWindowProc(hwnd, message, wParam, lParam);
    PAINTSTRUCT ps{};
    const HDC dc = BeginPaint(hwnd, &ps);
    const int pos = GetScrollPos(hwnd, SB_VERT);
    for (int16_t y = ps.rcPaint.top; y < ps.rcPaint.bottom; ++y)
        for (int half = 0; half < 2; ++half) {
            const RECT r{int16_t(half * STRIPE_W / 2), y, int16_t((half + 1) * STRIPE_W / 2), int16_t(y + 1)};
            const HBRUSH b = CreateSolidBrush(StripeColour(y + pos, half));
            FillRect(dc, &r, b);
            DeleteObject(b);
        }
    EndPaint(hwnd, &ps);
    return 0;
}

// Scrolling copies what stays in view and paints only the band it
// uncovers, and redraws the bar around its moved thumb. What shows after
// each step must be what a window opened at that position shows, on a
// 24-bit and on a palette screen, also when another window covers part of
// it (so that its picture is clipped to several rectangles).
class ScrollPaintTest : public ScrollBarTest, public ::testing::WithParamInterface<BYTE> {
protected:
    void Configure(DesktopConfig& config) override { config.depth = GetParam(); }

    HWND Open(int16_t x, int16_t pos)
    {
        const HWND h = CreateWindow("Striped", "", WS_POPUP | WS_BORDER | WS_VSCROLL, x, 20,
                                    int16_t(STRIPE_W + 2 + 17), int16_t(STRIPE_H + 2), HWND{}, HMENU{}, INSTANCE,
                                    nullptr);
        EXPECT_TRUE(h);
        SetScrollRange(h, SB_VERT, 0, 300, FALSE);
        SetScrollPos(h, SB_VERT, pos, FALSE);
        ShowWindow(h, SW_SHOWNOACTIVATE);
        UpdateWindow(h);
        return h;
    }
    // Another window over the lower right of the client area of the
    // striped window at x.
    HWND Cover(int16_t x)
    {
        const HWND c = Make("Look", WS_POPUP, int16_t(x + 70), 110, 100, 100);
        Raise(c);
        return c;
    }
    static void Raise(HWND c)
    {
        SetWindowPos(c, HWND{}, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        UpdateWindow(c);
    }
    static std::vector<COLORREF> Shot(HWND h)
    {
        RECT r{};
        GetWindowRect(h, &r);
        std::vector<COLORREF> out;
        for (int16_t y = r.top; y < r.bottom; ++y)
            for (int16_t x = r.left; x < r.right; ++x) out.push_back(ScreenPixel(x, y));
        return out;
    }
};

TEST_P(ScrollPaintTest, AScrolledWindowShowsWhatAFreshPaintShows)
{
    WNDCLASS wc{};
    wc.lpfnWndProc = StripedProc;
    wc.hInstance = INSTANCE;
    wc.lpszClassName = "Striped";
    ASSERT_NE(RegisterClass(&wc), 0);
    constexpr int16_t HERE = 20, THERE = 240;   // the scrolled window and the fresh ones
    const HWND h = Open(HERE, 0);
    Cover(HERE);
    const HWND coverThere = Cover(THERE);
    RECT client{};
    GetClientRect(h, &client);
    ASSERT_EQ(client.right, STRIPE_W);
    ASSERT_EQ(client.bottom, STRIPE_H);
    int16_t pos = 0;
    // Down by less than a page, by a page, by more than the view, to the
    // end, then up.
    for (const int step : {13, 71, 139, 200, -57, -140, -150}) {
        const int16_t to = int16_t(std::clamp(pos + step, 0, 300));
        SetScrollPos(h, SB_VERT, to, TRUE);
        ScrollWindow(h, 0, int16_t(pos - to), nullptr, nullptr);
        UpdateWindow(h);
        pos = to;
        // The visible part of the client shows the stripes of this position.
        int wrong = 0, seen = 0;
        for (int16_t y = 0; y < STRIPE_H; ++y)
            for (int16_t x = 0; x < STRIPE_W; ++x) {
                POINT at{x, y};
                ClientToScreen(h, &at);
                if (WindowFromPoint(at) != h) continue;
                ++seen;
                wrong += ScreenPixel(at.x, at.y) != StripeColour(y + pos, x < STRIPE_W / 2 ? 0 : 1);
            }
        EXPECT_GT(seen, STRIPE_W * STRIPE_H / 2);
        EXPECT_EQ(wrong, 0) << "after the step " << step;
        // The whole window, its bar too, as one opened at this position.
        const HWND fresh = Open(THERE, pos);
        Raise(coverThere);
        ASSERT_EQ(WindowFromPoint(POINT{int16_t(THERE + 100), 140}), coverThere);
        EXPECT_EQ(Shot(fresh), Shot(h)) << "after the step " << step;
        DestroyWindow(fresh);
    }
    // Back at the top the thumb is at the top of the shaft: a row of the
    // shaft just below it (above the cover) is the frame colour at both
    // edges and the bar colour between them.
    ASSERT_EQ(pos, 0);
    RECT win{};
    GetWindowRect(h, &win);
    const int16_t bar = GetSystemMetrics(SM_CXVSCROLL);
    const int16_t y = int16_t(win.top + 1 + 2 * bar + 5), left = int16_t(win.right - 1 - bar);
    ASSERT_LT(y, 110);
    const COLORREF frame = ScreenPixel(left, y), shaft = ScreenPixel(int16_t(left + 1), y);
    EXPECT_EQ(frame, ScreenPixel(left, int16_t(win.top + 1)));   // the upper arrow's frame
    EXPECT_NE(frame, shaft);
    // The bar's right edge lies on the window's border.
    for (int16_t x = int16_t(left + 1); x < win.right - 1; ++x) EXPECT_EQ(ScreenPixel(x, y), shaft) << x;
    EXPECT_EQ(ScreenPixel(int16_t(win.right - 1), y), frame);
}

INSTANTIATE_TEST_SUITE_P(Depths, ScrollPaintTest, ::testing::Values(BYTE(24), BYTE(8)));

}  // namespace
