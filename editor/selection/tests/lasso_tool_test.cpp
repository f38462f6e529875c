// The lasso and the wand driven by their messages: a triangle of clicks
// closed by a double click, Esc, Ctrl with no selection, and a press inside
// the selection, which drags its pixels.
#include <gtest/gtest.h>

#include "editor/display/display.h"
#include "editor/selection/tests/selection_fixture.h"
#include "editor/tools/tools.h"
#include "screen/screen.h"

using namespace fotrel;

namespace {

// Drives the lasso and wand procedures with mouse and key messages, then checks the selection, the
// undo label and the pixels on the screen. SetUp replaces port entries with lambdas that cannot
// capture, so they reach the tests through the variables here. The drag flag makes a loop: the
// code under test sets it through setToolDrag and reads it back through state. Both variables
// outlive a test and are cleared in SetUp.
thread_local bool dragging = false;
thread_local int lifts = 0;

class LassoToolTest : public SelFixture {
protected:
    void SetUp() override
    {
        SelFixture::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // checked before its window and view are used.
        if (HasFatalFailure()) return;
        dragging = false;
        lifts = 0;
        DisplayPort().state = []() noexcept {
            DisplayShell s{};
            s.activeView = TestViewShell().activeView;
            s.toolDragActive = dragging;
            return s;
        };
        DisplayPort().setToolDrag = [](bool active) noexcept { dragging = active; };
        // Counts the call and reports 1 without touching a pixel, so a drag goes ahead and the
        // test can tell how often a lift was asked for.
        SelectionPort().lift = [](HWND) noexcept -> int16_t {
            ++lifts;
            return 1;
        };
        doc_ = Open(60, 60);
        ToolMakeCurrent(1, 1);  // the lasso
    }
    void TearDown() override
    {
        // A lasso left open by a failed test would otherwise carry over into the next one.
        LassoReset();
        DisplayPort() = DisplayShellPort{};
        SelFixture::TearDown();
    }
    void Send(UINT message, int16_t x, int16_t y, WPARAM keys = 0)
    {
        // The same point goes into both position arguments. For a key message the keys argument
        // carries the virtual key, as with VK_ESCAPE below.
        ToolLassoProc(canvas_, message, keys, MAKELONG(WORD(x), WORD(y)), MAKELONG(WORD(x), WORD(y)));
    }
    void Click(int16_t x, int16_t y, WPARAM keys = 0)
    {
        Send(WM_LBUTTONDOWN, x, y, keys);
        Send(WM_LBUTTONUP, x, y, keys);
    }
    int16_t doc_ = 0;
};

}  // namespace

TEST_F(LassoToolTest, ClicksAndADoubleClickSelectTheTriangle)
{
    Click(10, 10);
    Send(WM_MOUSEMOVE, 40, 10);
    Click(40, 10);
    Click(25, 40);
    EXPECT_TRUE(LassoIsActive());
    Send(WM_LBUTTONDBLCLK, 25, 40);
    EXPECT_FALSE(LassoIsActive());
    EXPECT_FALSE(dragging);
    const DocRecord d = Record(doc_);
    EXPECT_EQ(d.selectionKind, SELKIND_OTHER);
    EXPECT_EQ(d.selX, 10);
    EXPECT_EQ(d.selY, 10);
    // Both ends count: 10 to 40 is 31 pixels.
    EXPECT_EQ(d.selWidth, 31);
    EXPECT_EQ(d.selHeight, 31);
    // On row 20 the triangle runs from x = 15 to 35, so 25 is inside. On row 35 its left edge is
    // at 22.5, so 12 is outside although the selection's rectangle contains it; the hit test has
    // to look at the mask.
    EXPECT_EQ(SelHitTest(view_, MAKELONG(25, 20)), 1) << "inside";
    EXPECT_EQ(SelHitTest(view_, MAKELONG(12, 35)), 0) << "outside, below the left edge";
    EXPECT_EQ(Undo().label, UNDO_LABEL_STRING + 60);  // "New Selection"
}

TEST_F(LassoToolTest, EscAbandonsTheLassoAndCtrlWithoutASelectionDoesNothing)
{
    Click(10, 10);
    Send(WM_MOUSEMOVE, 30, 30, MK_LBUTTON);
    Send(WM_KEYDOWN, 0, 0, VK_ESCAPE);
    EXPECT_FALSE(LassoIsActive());
    EXPECT_FALSE(dragging);
    EXPECT_EQ(Record(doc_).selectionKind, 0);
    EXPECT_NE(Undo().state, UNDO_AVAILABLE) << "nothing of the lasso to undo";

    // Escape left no selection behind, so this press with Ctrl has nothing to work on and must not
    // start a lasso.
    Send(WM_LBUTTONDOWN, 10, 10, MK_CONTROL);
    EXPECT_FALSE(LassoIsActive());
    Send(WM_LBUTTONUP, 10, 10, MK_CONTROL);
}

TEST_F(LassoToolTest, APressInsideTheSelectionDragsItsPixels)
{
    Select(doc_, 5, 5, 10, 10, std::vector<BYTE>(100, 255));
    SelBuildOutline(view_, 0);
    for (const bool wand : {false, true}) {
        SCOPED_TRACE(wand);
        const auto proc = wand ? ToolWandProc : ToolLassoProc;
        // Read anew in each round, since the first drag moves the selection from 5 to 8 and the
        // second goes on to 11. The press at x + 2 thus lands inside both times.
        const int16_t x = Record(doc_).selX;
        proc(canvas_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(x + 2, 8), MAKELONG(x + 2, 8));
        EXPECT_TRUE(MoveActive());
        EXPECT_FALSE(LassoIsActive());
        proc(canvas_, WM_MOUSEMOVE, MK_LBUTTON, MAKELONG(x + 5, 8), MAKELONG(x + 5, 8));
        proc(canvas_, WM_LBUTTONUP, 0, MAKELONG(x + 5, 8), MAKELONG(x + 5, 8));
        EXPECT_FALSE(MoveActive());
        // The drag runs from x + 2 to x + 5, a shift of 3.
        EXPECT_EQ(Record(doc_).selX, x + 3);
        EXPECT_EQ(Undo().label, UNDO_LABEL_STRING + 70);  // "Move Image"
    }
    EXPECT_EQ(lifts, 2);
}

// A non-rectangular selection is dragged as a ghost of its edge pixels,
// inverted on the screen and restored when the drag ends.
TEST_F(LassoToolTest, TheGhostOfTheOutlineFollowsTheDragAndLeavesNothingBehind)
{
    // A plus sign: the middle column and the middle row of a 9 x 9 mask.
    std::vector<BYTE> plus(81, 0);
    // Index 4 * 9 + i walks along the middle row and i * 9 + 4 down the middle column.
    for (int i = 0; i < 9; ++i) plus[size_t(4 * 9 + i)] = plus[size_t(i * 9 + 4)] = 255;
    Select(doc_, 10, 10, 9, 9, plus);
    SelBuildOutline(view_, 0);
    const HDC dc = GetDC(canvas_);
    // On a white ground an inverted pixel reads as black and a restored one as white, which is
    // what the checks below tell apart.
    PatBlt(dc, 0, 0, 200, 200, WHITENESS);
    ReleaseDC(canvas_, dc);
    // ScreenPixel takes screen coordinates, so the client point is converted first; the mask keeps
    // the three colour bytes.
    const auto shown = [&](int16_t x, int16_t y) {
        POINT p{x, y};
        ClientToScreen(canvas_, &p);
        return ScreenPixel(int16_t(p.x), int16_t(p.y)) & 0xFFFFFF;
    };
    MoveBegin(MK_SHIFT, MAKELONG(14, 14), canvas_);
    ASSERT_TRUE(MoveActive());
    EXPECT_EQ(shown(14, 10), 0u) << "the top of the plus";
    EXPECT_EQ(shown(10, 14), 0u) << "its left end";
    EXPECT_EQ(shown(11, 11), 0xFFFFFFu) << "beside the arms";
    EXPECT_EQ(shown(11, 10), 0xFFFFFFu) << "the selection's rectangle is not drawn";
    EXPECT_EQ(shown(12, 10), 0xFFFFFFu);
    // The grab was at (14, 14), so this shifts the ghost 20 to the right and the top of the plus
    // goes from (14, 10) to (34, 10).
    MoveTrack(canvas_, POINT{34, 14});
    EXPECT_EQ(shown(14, 10), 0xFFFFFFu) << "the old place is restored";
    EXPECT_EQ(shown(34, 10), 0u) << "the ghost moved along";
    MoveEnd(canvas_, POINT{34, 14});
    EXPECT_EQ(shown(34, 10), 0xFFFFFFu) << "nothing is left of the ghost";
}
