// Tests of the tool windows: clicks and double clicks on the buttons, the
// swallowed click while memory is short, toggling, and the tool box's place.
#include <gtest/gtest.h>

#include "screen/screen.h"
#include "tools_fixture.h"

using namespace fotrel;

namespace {

// Whether the button of a slot shows pressed (inverted): its light-gray
// border turns dark.
bool Pressed(int16_t slot)
{
    POINT p{5, int16_t(4 + slot * 26 + 1)};
    ClientToScreen(ToolWindowHandle(0), &p);
    const COLORREF c = ScreenPixel(p.x, p.y) & 0xFFFFFF;
    return GetRValue(c) < 128 && GetGValue(c) < 128;
}

}  // namespace

TEST_F(ToolsTest, AClickOnAButtonMakesItsToolCurrentAndPressesIt)
{
    UpdateWindow(Bar());
    EXPECT_TRUE(Pressed(2));
    ClickSlot(5);
    EXPECT_EQ(ToolGetCurrent(), TOOL_EYEDROPPER);
    EXPECT_EQ(view_test::Log().currentTool, TOOL_EYEDROPPER);
    EXPECT_TRUE(Pressed(5));
    EXPECT_FALSE(Pressed(2));
    // The current button again: nothing changes, it stays pressed.
    ClickSlot(5);
    EXPECT_TRUE(Pressed(5));
    // Below the last button: ignored.
    SendMessage(Bar(), WM_LBUTTONDOWN, MK_LBUTTON, LPARAM(MAKELONG(12, 13 * 26 + 8)));
    EXPECT_EQ(ToolGetCurrent(), TOOL_EYEDROPPER);
    // Repainted, the window shows the same.
    InvalidateRect(Bar(), nullptr, TRUE);
    UpdateWindow(Bar());
    EXPECT_TRUE(Pressed(5));
    EXPECT_FALSE(Pressed(2));
}

// A double click selects the tool and asks for its options: help context
// tool id + 50, then the eyedropper's own (the Color Selector's), which is
// not built yet and beeps.
TEST_F(ToolsTest, ADoubleClickAsksForTheToolsOptions)
{
    const size_t beeps = Beeps();
    ClickSlot(5, true);
    EXPECT_EQ(ToolGetCurrent(), TOOL_EYEDROPPER);
    ASSERT_EQ(view_test::Log().helpContexts.size(), 2u);
    EXPECT_EQ(view_test::Log().helpContexts[0], 67);
    EXPECT_EQ(view_test::Log().helpContexts[1], 32885);
    // The Color Selector is asked for (this frame runs no dialogs): no beep.
    EXPECT_EQ(Beeps() - beeps, 0u);

    // The zoom tool's options: Actual View on the active view.
    const HWND w = OpenView(GrayDoc(400, 300), 200, 150, 1, 4);
    view_test::Log().state.activeView = w;
    ClickSlot(7, true);
    EXPECT_EQ(ViewGetInfo(w, VI_ZOOM_MODE), 0);
    EXPECT_EQ(ViewGetInfo(w, VI_ZOOM_FACTOR), 1);
}

TEST_F(ToolsTest, AClickWhileMemoryIsShortIsSwallowedWithItsDoubleClick)
{
    view_test::Log().memoryShort = true;
    ClickSlot(7, true);
    EXPECT_EQ(ToolGetCurrent(), TOOL_RECT_SELECT);
    EXPECT_TRUE(view_test::Log().helpContexts.empty());
    view_test::Log().memoryShort = false;
    ClickSlot(7);
    EXPECT_EQ(ToolGetCurrent(), TOOL_ZOOM);
}

TEST_F(ToolsTest, TogglingHidesShowsAndHidesWithoutChangingTheTool)
{
    ClickSlot(6);
    for (bool shown : {false, true, false}) {
        ToolWindowToggle(CMD_TOOL_WINDOW_FIRST);
        EXPECT_EQ(IsWindowVisible(Bar()) != 0, shown);
        EXPECT_EQ(Tools().windows[0].state, shown ? 1 : 2);
    }
    EXPECT_EQ(ToolGetCurrent(), TOOL_HAND);
    // A window of panel 2 is made on its first toggle, with no buttons.
    ToolWindowToggle(CMD_TOOL_WINDOW_FIRST + 1);
    EXPECT_TRUE(ToolWindowHandle(1));
}

TEST_F(ToolsTest, TheToolBoxSitsAtTheRightEdgeAndTheToolBarAtTheLeft)
{
    MoveWindow(Bar(), 30, 40, 32, 352, FALSE);
    ASSERT_EQ(ToolBoxPlace(frame_, 600), 1);
    RECT box{};
    GetWindowRect(Tools().toolBox, &box);
    EXPECT_EQ(box.left, 600 - 16 - 51);
    EXPECT_EQ(box.top, 20 + 1);
    EXPECT_EQ(box.right - box.left, 51);
    RECT bar{};
    GetWindowRect(Bar(), &bar);
    EXPECT_EQ(bar.left, 0);
    EXPECT_EQ(bar.top, 0);
    EXPECT_EQ(bar.bottom - bar.top, 352);
    // Without the tool bar there is nothing to place.
    DestroyWindow(Bar());
    EXPECT_EQ(ToolBoxPlace(frame_, 600), 0);
}
