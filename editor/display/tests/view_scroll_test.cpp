// Tests of the scroll ranges in their three passes and the canvas beside
// them, the scroll messages and paging keys, the scroll-by request, and a
// view parked in its icon and brought back.
#include <gtest/gtest.h>

#include "kernel/hardware_input.h"
#include "view_fixture.h"

using namespace fotrel;

namespace {

constexpr int16_t BAR = 17;    // SM_CXVSCROLL and SM_CYHSCROLL
constexpr int16_t RULER = 16;  // a bar less a border

struct RangeCase {
    const char* name;
    int16_t width, height;  // the image
    WORD mode, factor;
    bool rulers;
    int16_t hMax, vMax;        // the ranges
    int16_t canvasW, canvasH;  // the canvas beside the rulers
};

// The client area is 400 x 300 without bars.
constexpr RangeCase RANGE_CASES[] = {
    {"fits: no bars", 300, 200, 0, 1, false, 0, 0, 300, 200},
    {"exactly the client", 400, 300, 0, 1, false, 0, 0, 400, 300},
    {"too wide: the horizontal bar only", 500, 200, 0, 1, false, 100, 0, 400, 200},
    {"too wide by one", 401, 200, 0, 1, false, 1, 0, 400, 200},
    // The vertical bar narrows the client, which brings in the horizontal
    // bar, which shortens it: only a third pass sees the whole height.
    {"three passes", 390, 310, 0, 1, false, 390 - (400 - BAR), 310 - (300 - BAR), 400 - BAR, 300 - BAR},
    {"both", 1000, 800, 0, 1, false, 1000 - 383, 800 - 283, 383, 283},
    {"enlarged 2x", 300, 200, 1, 2, false, 600 - 383, 400 - 283, 383, 283},
    {"enlarged 3x", 100, 90, 1, 3, false, 0, 0, 300, 270},
    {"reduced 1/2", 1000, 500, 2, 2, false, 100, 0, 400, 250},
    {"reduced 1/4: fits", 1000, 800, 2, 4, false, 0, 0, 250, 200},
    {"rulers push it over", 390, 290, 0, 1, true, 390 + RULER - 383, 290 + RULER - 283, 383 - RULER,
     283 - RULER},
    {"rulers, still fits", 380, 280, 0, 1, true, 0, 0, 380, 280},
};

}  // namespace

TEST_F(ViewTest, ScrollRangesAndTheCanvasFollowImageWindowAndZoom)
{
    for (const RangeCase& c : RANGE_CASES) {
        SCOPED_TRACE(c.name);
        const HWND w = OpenView(GrayDoc(c.width, c.height), 400, 300, c.mode, c.factor, c.rulers);
        ASSERT_TRUE(w);
        EXPECT_EQ(ViewGetInfo(w, VI_HSCROLL), c.hMax);
        EXPECT_EQ(ViewGetInfo(w, VI_VSCROLL), c.vMax);
        const DWORD style = DWORD(GetWindowLong(w, GWL_STYLE));
        EXPECT_EQ((style & WS_HSCROLL) != 0, c.hMax > 0);
        EXPECT_EQ((style & WS_VSCROLL) != 0, c.vMax > 0);
        const RECT canvas = CanvasPlace(w);
        const int16_t ruler = c.rulers ? RULER : 0;
        EXPECT_EQ(canvas.left, ruler);
        EXPECT_EQ(canvas.top, ruler);
        EXPECT_EQ(canvas.right - canvas.left, c.canvasW);
        EXPECT_EQ(canvas.bottom - canvas.top, c.canvasH);
        // The canvas never reaches under a scroll bar.
        EXPECT_LE(canvas.right, ClientOf(w).right);
        EXPECT_LE(canvas.bottom, ClientOf(w).bottom);
    }
}

TEST_F(ViewTest, ScrollMessagesMoveByTheirStepAndStopAtTheEnds)
{
    // A canvas of 383 x 283 over a 2000 x 1500 image.
    const HWND w = OpenView(GrayDoc(2000, 1500), 400, 300);
    ASSERT_TRUE(w);
    const int16_t hMax = int16_t(2000 - 383), vMax = int16_t(1500 - 283);
    struct Step {
        const char* name;
        UINT message;
        WORD code;
        int16_t lParamLow;
        int16_t x, y;  // the positions afterwards
    };
    const Step steps[] = {
        {"page down: half the canvas and one", WM_VSCROLL, SB_PAGEDOWN, 0, 0, 283 / 2 + 1},
        {"line down: a sixteenth and one", WM_VSCROLL, SB_LINEDOWN, 0, 0, 283 / 2 + 1 + 283 / 16 + 1},
        {"line up", WM_VSCROLL, SB_LINEUP, 0, 0, 283 / 2 + 1},
        {"page up past the top", WM_VSCROLL, SB_PAGEUP, 0, 0, 0},
        {"page up at the top changes nothing", WM_VSCROLL, SB_PAGEUP, 0, 0, 0},
        {"bottom", WM_VSCROLL, SB_BOTTOM, 0, 0, vMax},
        {"page down at the bottom", WM_VSCROLL, SB_PAGEDOWN, 0, 0, vMax},
        {"thumb", WM_HSCROLL, SB_THUMBPOSITION, 700, 700, vMax},
        {"thumb past the end", WM_HSCROLL, SB_THUMBTRACK, 30000, hMax, vMax},
        {"by a delta (code 10)", WM_HSCROLL, SB_BY_DELTA, -100, int16_t(hMax - 100), vMax},
        {"top", WM_VSCROLL, SB_TOP, 0, int16_t(hMax - 100), 0},
        {"left page", WM_HSCROLL, SB_PAGEUP, 0, int16_t(hMax - 100 - (383 / 2 + 1)), 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        SendMessage(w, s.message, s.code, LPARAM(MAKELONG(WORD(s.lParamLow), 0)));
        EXPECT_EQ(GetScrollPos(w, SB_HORZ), s.x);
        EXPECT_EQ(GetScrollPos(w, SB_VERT), s.y);
        ViewScope v(w);
        EXPECT_EQ(v->scrollX, s.x);
        EXPECT_EQ(v->scrollY, s.y);
    }
}

TEST_F(ViewTest, PagingKeysPostScrollsAndCtrlTurnsThemSideways)
{
    const HWND w = OpenView(GrayDoc(2000, 1500), 400, 300);
    ASSERT_TRUE(w);
    SetActiveWindow(w);
    SetFocus(w);
    const auto key = [](WORD vk, bool down) {
        HardwareEvent e;
        e.kind = HardwareKind::Key;
        e.vk = vk;
        e.down = down;
        HardwareInputPush(e);
    };
    // The keys as a user presses them, through the queue (so Ctrl's state is known).
    const auto run = [&](WORD vk, bool ctrl) {
        if (ctrl) key(VK_CONTROL, true);
        key(vk, true);
        key(vk, false);
        if (ctrl) key(VK_CONTROL, false);
        MSG msg{};
        for (int i = 0; i < 100 && PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE | PM_NOYIELD); ++i)
            DispatchMessage(&msg);
    };
    run(VK_NEXT, false);
    EXPECT_EQ(GetScrollPos(w, SB_VERT), 283 / 2 + 1);
    run(VK_END, false);
    EXPECT_EQ(GetScrollPos(w, SB_VERT), 1500 - 283);
    run(VK_END, true);
    EXPECT_EQ(GetScrollPos(w, SB_HORZ), 2000 - 383);
    run(VK_HOME, true);  // Ctrl+Home: the left edge
    EXPECT_EQ(GetScrollPos(w, SB_HORZ), 0);
    EXPECT_EQ(GetScrollPos(w, SB_VERT), 1500 - 283);
    run(VK_HOME, false);  // Home: the top
    EXPECT_EQ(GetScrollPos(w, SB_VERT), 0);
    EXPECT_EQ(ViewScrollProc(w, WM_KEYDOWN, 'A', 0), 0);  // not a paging key
}

TEST_F(ViewTest, ScrollByMovesOnlyWhereABarIsAndRepaintsTheRulersWhenAsked)
{
    // Only a horizontal bar: the vertical delta is dropped.
    const HWND w = OpenView(GrayDoc(1000, 200), 400, 300, 0, 1, true);
    ASSERT_TRUE(w);
    ASSERT_GT(ViewGetInfo(w, VI_HSCROLL), 0);
    ASSERT_EQ(ViewGetInfo(w, VI_VSCROLL), 0);
    OutlineRestart() = false;
    ViewScrollProc(w, VIEWMSG_SCROLL_BY, SB_BY_DELTA_RULERS, LPARAM(MAKELONG(WORD(50), WORD(40))));
    EXPECT_EQ(GetScrollPos(w, SB_HORZ), 50);
    EXPECT_EQ(GetScrollPos(w, SB_VERT), 0);
    ASSERT_EQ(view_test::Log().rulersPainted.size(), 1u);
    EXPECT_TRUE(OutlineRestart());
    // Without 11 the rulers stay; clamped at the left; nothing at all for 0, 0.
    ViewScrollProc(w, VIEWMSG_SCROLL_BY, 0, LPARAM(MAKELONG(WORD(-80), 0)));
    EXPECT_EQ(GetScrollPos(w, SB_HORZ), 0);
    ViewScrollProc(w, VIEWMSG_SCROLL_BY, SB_BY_DELTA_RULERS, 0);
    EXPECT_EQ(view_test::Log().rulersPainted.size(), 1u);
    // A scroll message for the missing vertical bar beeps and changes nothing.
    EXPECT_EQ(ViewScrollProc(w, WM_VSCROLL, SB_PAGEDOWN, 0), 0);
    EXPECT_EQ(GetScrollPos(w, SB_VERT), 0);
}

TEST_F(ViewTest, SetScrollPosClampsToTheRanges)
{
    const HWND w = OpenView(GrayDoc(1000, 800), 400, 300);
    ASSERT_TRUE(w);
    ViewSetScrollPos(w, 5000, -20);
    EXPECT_EQ(GetScrollPos(w, SB_HORZ), 1000 - 383);
    EXPECT_EQ(GetScrollPos(w, SB_VERT), 0);
    ViewScope v(w);
    EXPECT_EQ(v->scrollX, 1000 - 383);
}

// Minimised, the view is reduced so that the image still covers the icon;
// restored, zoom and scroll positions are those from before.
TEST_F(ViewTest, MinimisingParksTheZoomAndRestoringBringsItBack)
{
    const HWND w = OpenView(GrayDoc(400, 300), 200, 150, 1, 2);
    ASSERT_TRUE(w);
    ViewSetScrollPos(w, 120, 90);
    // The icon's client is 32 x 32: 400 / 9 = 44 and 300 / 9 = 33 cover it, 300 / 10 = 30 does not.
    ShowWindow(w, SW_MINIMIZE);
    ASSERT_EQ(ClientOf(w).right, 32);
    {
        ViewScope v(w);
        EXPECT_EQ(v->zoomMode, 2);
        EXPECT_EQ(v->zoomFactor, 9);
        EXPECT_EQ(v->savedZoomMode, 1);
        EXPECT_EQ(v->savedZoomFactor, 2);
    }
    EXPECT_EQ(GetScrollPos(w, SB_HORZ), 0);  // the icon shows the image from its origin
    // A second minimise keeps the zoom to come back to.
    ASSERT_EQ(ViewOnSize(w, SIZE_MINIMIZED), 0);
    {
        ViewScope v(w);
        EXPECT_EQ(v->savedZoomFactor, 2);
    }
    view_test::Log().status.clear();
    ShowWindow(w, SW_RESTORE);
    {
        ViewScope v(w);
        EXPECT_EQ(v->zoomMode, 1);
        EXPECT_EQ(v->zoomFactor, 2);
        EXPECT_EQ(v->savedZoomFactor, 0);
    }
    EXPECT_EQ(GetScrollPos(w, SB_HORZ), 120);
    EXPECT_EQ(GetScrollPos(w, SB_VERT), 90);
    // The swap-in showed its text, then the memory display.
    ASSERT_EQ(view_test::Log().status.size(), 2u);
    EXPECT_EQ(view_test::Log().status[0], 1104);
    EXPECT_EQ(view_test::Log().status[1], 1001);

    // An image smaller than the icon is shown at factor 1.
    const HWND small = OpenView(GrayDoc(20, 20), 200, 150);
    ShowWindow(small, SW_MINIMIZE);
    ViewScope v(small);
    EXPECT_EQ(v->zoomMode, 2);
    EXPECT_EQ(v->zoomFactor, 1);
}
