// Tests of the tool tables, the current tool, ToolSelect and the tool box's
// geometry.
#include <gtest/gtest.h>

#include "tools_fixture.h"

using namespace fotrel;

namespace {

struct BarSlot {
    WORD id;
    WORD cursor;
    BYTE arrowKeysFirst;
};

// The tool bar (panel 1) from top to bottom.
constexpr BarSlot BAR[] = {
    {7, 32, 0}, {6, 0, 0},   {1, 0, 0},   {3, 0, 0},   {8, 0, 0},   {17, 16, 1}, {19, 31, 1},
    {18, 0, 0}, {33, 18, 1}, {36, 20, 1}, {34, 24, 1}, {49, 25, 1}, {55, 37, 1},
};

}  // namespace

TEST(ToolTables, TheToolBarHoldsThirteenToolsAndTheOtherPanelsShowNone)
{
    EXPECT_EQ(ToolCountTable[0], 0);
    EXPECT_EQ(ToolCountTable[1], 13);
    EXPECT_EQ(ToolCountTable[2], 0);
    EXPECT_EQ(ToolCountTable[3], 0);
    for (int16_t slot = 0; slot < TOOL_SLOTS; ++slot) {
        SCOPED_TRACE(testing::Message() << "slot " << slot);
        const BarSlot expected = slot < 13 ? BAR[slot] : BarSlot{0, 0, 0};
        EXPECT_EQ(ToolIdTable[1][slot], expected.id);
        EXPECT_EQ(ToolCursorTable[1][slot], expected.cursor);
        EXPECT_EQ(ToolKeyTable[1][slot], expected.arrowKeysFirst);
        // Panels 2 and 3 hold the empty handlers only.
        EXPECT_EQ(ToolHandlerTable[2][slot], ToolNullProc);
        EXPECT_EQ(ToolOptionTable[3][slot], ToolNoOptions);
    }
    // The built tools have their own handlers.
    EXPECT_EQ(ToolHandlerTable[1][5], ToolPickProc);
    EXPECT_EQ(ToolHandlerTable[1][6], ToolHandProc);
    EXPECT_EQ(ToolHandlerTable[1][7], ToolZoomProc);
    EXPECT_EQ(ToolHandlerTable[0][10], ToolPickProc);
    EXPECT_EQ(ToolOptionTable[0][10], ToolNoOptions);
    EXPECT_EQ(ToolNullProc(HWND{}, WM_LBUTTONDOWN, 0, 0, 0), 0);
}

TEST_F(ToolsTest, TheToolBarIsThirteenButtonsHighAndStartsWithTheRectangleSelection)
{
    RECT r{};
    GetWindowRect(Bar(), &r);
    EXPECT_EQ(r.bottom - r.top, 13 * 26 + 14 + 2);
    EXPECT_EQ(r.right - r.left, 24 + 6 + 2);
    EXPECT_EQ(ToolGetCurrent(), TOOL_RECT_SELECT);
    EXPECT_EQ(Tools().panel, 1);
    EXPECT_EQ(view_test::Log().currentTool, TOOL_RECT_SELECT);
    EXPECT_EQ(view_test::Log().toolWindow, Bar());
    // Tool box: 2 (24 + 1) + 1 wide; the swatch 7 from its sides.
    EXPECT_EQ(Tools().boxWidth, 51);
    EXPECT_EQ(Tools().swatchTop, 2 * 24 + 16 + 7);
    EXPECT_EQ(Tools().swatchWidth, 51 - 14);
    EXPECT_EQ(Tools().swatchHeight, 2 * 24 - 14);
}

TEST_F(ToolsTest, ToolSelectSwitchesThroughTheToolBarAndAnswersThePreviousTool)
{
    ClickSlot(8);  // the brush
    ASSERT_EQ(ToolGetCurrent(), TOOL_BRUSH);
    EXPECT_EQ(ToolSelect(TOOL_ZOOM), TOOL_BRUSH);
    EXPECT_EQ(ToolGetCurrent(), TOOL_ZOOM);
    EXPECT_EQ(ToolSelect(TOOL_BRUSH), TOOL_ZOOM);
    EXPECT_EQ(ToolGetCurrent(), TOOL_BRUSH);
    EXPECT_EQ(ToolSelect(TOOL_BRUSH), TOOL_BRUSH);  // already current
    // Tool 20 is on no button: nothing changes.
    EXPECT_EQ(ToolSelect(TOOL_TRANSFORM), 0);
    EXPECT_EQ(ToolGetCurrent(), TOOL_BRUSH);
    // While stitching manually the answer is 1 whatever the bar shows.
    view_test::Log().state.stitchMode = true;
    EXPECT_EQ(ToolGetCurrent(), 1);
    view_test::Log().state.stitchMode = false;
}

TEST_F(ToolsTest, CursorsComeFromTheTableOrFromTheToolItself)
{
    ClickSlot(6);  // hand: cursor 31
    EXPECT_EQ(ToolCurrentCursor(), 31);
    ClickSlot(7);  // zoom: its own cursors
    EXPECT_EQ(ToolCurrentCursor(), 0);
    EXPECT_EQ(ToolSetCanvasCursor(), 1);
    ClickSlot(8);  // the brush is not built: the canvas keeps its class cursor
    EXPECT_EQ(ToolSetCanvasCursor(), 0);
    ClickSlot(1);  // the lasso sets its own cursors
    EXPECT_EQ(ToolSetCanvasCursor(), 1);
    EXPECT_FALSE(ToolArrowKeysFirst());
    ClickSlot(5);
    EXPECT_TRUE(ToolArrowKeysFirst());
}
