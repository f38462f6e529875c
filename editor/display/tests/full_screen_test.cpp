// Tests of the rulers switched through the full-screen command group: a
// window without scroll bars grows so that the canvas keeps its size.
#include <gtest/gtest.h>

#include "view_fixture.h"

using namespace fotrel;

namespace {

constexpr int16_t RULER = 16;

RECT WindowRectOf(HWND w)
{
    RECT r{};
    GetWindowRect(w, &r);
    return r;
}

}  // namespace

TEST_F(ViewTest, ShowRulersGrowsAWindowWithoutBarsWhereTheCanvasWouldBeCovered)
{
    struct Case {
        const char* name;
        int16_t width, height;   // the image in a 400 x 300 client
        int16_t grownW, grownH;  // how the window's size changes
    };
    const Case cases[] = {
        // The canvas fills the width: the window grows by the ruler there and shrinks by one in height.
        {"fills the width", 400, 200, RULER, -1},
        {"fills the height", 200, 300, -1, RULER},
        {"fills both", 400, 300, RULER, RULER},
        {"fills neither", 200, 100, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HWND w = OpenView(GrayDoc(c.width, c.height), 400, 300);
        ASSERT_TRUE(w);
        view_test::Log().state.activeView = w;
        const RECT before = WindowRectOf(w);
        FullScreenCommand(CMD_FULLSCREEN_RULERS_ON);
        EXPECT_EQ(ViewGetInfo(w, VI_RULERS), 1);
        const RECT after = WindowRectOf(w);
        EXPECT_EQ(after.left, before.left);
        EXPECT_EQ(after.top, before.top);
        EXPECT_EQ((after.right - after.left) - (before.right - before.left), c.grownW);
        EXPECT_EQ((after.bottom - after.top) - (before.bottom - before.top), c.grownH);
        // The canvas sits beside the rulers.
        const RECT canvas = CanvasPlace(w);
        EXPECT_EQ(canvas.left, RULER);
        EXPECT_EQ(canvas.top, RULER);
        if (c.grownW > 0) {
            EXPECT_EQ(canvas.right - canvas.left, c.width);
        }
        if (c.grownH > 0) {
            EXPECT_EQ(canvas.bottom - canvas.top, c.height);
        }
        FullScreenCommand(CMD_FULLSCREEN_RULERS_OFF);
        EXPECT_EQ(ViewGetInfo(w, VI_RULERS), 0);
        EXPECT_EQ(CanvasPlace(w).left, 0);
    }
}

TEST_F(ViewTest, FullScreenNeedsAnActiveWindowThatIsNotMinimised)
{
    FullScreenCommand(CMD_FULLSCREEN_IN);  // no active view
    EXPECT_FALSE(FullScreen().popup);
    const HWND w = OpenView(GrayDoc(100, 100), 200, 200);
    view_test::Log().state.activeView = w;
    ShowWindow(w, SW_MINIMIZE);
    FullScreenCommand(CMD_FULLSCREEN_IN);
    EXPECT_FALSE(FullScreen().popup);
    EXPECT_FALSE(view_test::Log().state.fullScreenActive);
    FullScreenCommand(CMD_FULLSCREEN_OUT);  // not up: nothing
    EXPECT_FALSE(view_test::Log().state.fullScreenActive);
}
