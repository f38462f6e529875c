// Tests of the zoom state machine, a zoom step at a point, the View menu's
// zoom commands, and the zoom and hand tools.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "editor/tools/tools.h"
#include "view_fixture.h"

using namespace fotrel;

namespace {

struct StepCase {
    WORD mode, factor, enlargeLimit, reduceLimit;
    int16_t direction;
    bool changes;
    WORD newMode, newFactor;
};

// Mode 0 actual, 1 enlarged, 2 reduced; direction 0 enlarge, 1 reduce, 2 actual.
constexpr StepCase STEP_CASES[] = {
    {0, 1, 16, 16, ZOOMSTEP_ENLARGE, true, 1, 2},
    {0, 1, 1, 16, ZOOMSTEP_ENLARGE, false, 0, 1},  // no enlargement allowed
    {1, 2, 16, 16, ZOOMSTEP_ENLARGE, true, 1, 3},
    {1, 8, 8, 16, ZOOMSTEP_ENLARGE, false, 1, 8},  // at the limit
    {2, 2, 16, 16, ZOOMSTEP_ENLARGE, true, 0, 1},  // 1/2x in: actual size
    {2, 3, 16, 16, ZOOMSTEP_ENLARGE, true, 2, 2},
    {2, 9, 16, 16, ZOOMSTEP_ENLARGE, true, 2, 8},
    {0, 1, 16, 16, ZOOMSTEP_REDUCE, true, 2, 2},  // actual out: 1/2x
    {0, 1, 16, 1, ZOOMSTEP_REDUCE, false, 0, 1},
    {1, 3, 16, 16, ZOOMSTEP_REDUCE, true, 1, 2},
    {1, 2, 16, 16, ZOOMSTEP_REDUCE, true, 0, 1},
    {2, 4, 16, 16, ZOOMSTEP_REDUCE, true, 2, 5},
    {2, 6, 16, 6, ZOOMSTEP_REDUCE, false, 2, 6},  // at the limit
    {0, 1, 16, 16, ZOOMSTEP_ACTUAL, false, 0, 1},
    {1, 4, 16, 16, ZOOMSTEP_ACTUAL, true, 0, 1},
    {2, 8, 16, 16, ZOOMSTEP_ACTUAL, true, 0, 1},
    {1, 1, 16, 16, ZOOMSTEP_ACTUAL, false, 1, 1},  // enlarged by 1 is actual size already
    {0, 0, 16, 16, ZOOMSTEP_ENLARGE, true, 1, 2},  // a factor of 0 reads as 1
};

// A view's zoom as "mode/factor".
std::string Zoom(HWND w)
{
    return std::to_string(ViewGetInfo(w, VI_ZOOM_MODE)) + "/" +
           std::to_string(ViewGetInfo(w, VI_ZOOM_FACTOR));
}

}  // namespace

TEST(ZoomStateMachine, EachStepFollowsTheTable)
{
    for (const StepCase& c : STEP_CASES) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << c.mode << " factor " << c.factor << " limits " << c.enlargeLimit << "/"
                     << c.reduceLimit << " direction " << c.direction);
        WORD mode = 99, factor = 99;
        EXPECT_EQ(ZoomStepNext(c.mode, c.factor, c.enlargeLimit, c.reduceLimit, c.direction, &mode, &factor),
                  c.changes);
        if (!c.changes) continue;
        EXPECT_EQ(mode, c.newMode);
        EXPECT_EQ(factor, c.newFactor);
    }
}

class ZoomTest : public ViewTest {
protected:
    std::filesystem::path LogPath() const
    {
        return Root().parent_path() / (Root().filename().string() + ".log");
    }
    void Configure(DesktopConfig& config) override { config.log = LogPath(); }
    void TearDown() override
    {
        ViewTest::TearDown();
        std::error_code ec;
        std::filesystem::remove(LogPath(), ec);
    }
    size_t Beeps() const
    {
        std::ifstream log(LogPath());
        size_t n = 0;
        for (std::string line; std::getline(log, line);)
            if (line.find("] beep ") != std::string::npos) ++n;
        return n;
    }
    // The image point under the middle of the canvas.
    static POINT Middle(HWND w)
    {
        RECT c{};
        GetClientRect(Canvas(w), &c);
        POINT image{};
        ViewClientToImage(w, POINT{int16_t(c.right / 2), int16_t(c.bottom / 2)}, &image);
        return image;
    }
};

// A step keeps the point it was made at under the canvas's middle, and
// reports where that point now is.
TEST_F(ZoomTest, AStepCentresItsPointAndSaysWhereItIs)
{
    const HWND w = OpenView(GrayDoc(2000, 1500), 400, 300);
    ASSERT_TRUE(w);
    ViewSetScrollPos(w, 500, 400);
    // Client point (100, 50) is image point (600, 450).
    POINT at{};
    ASSERT_EQ(ViewZoomStep(&at, 100, 50, Canvas(w), ZOOMSTEP_ENLARGE), 1);
    EXPECT_EQ(Zoom(w), "1/2");
    EXPECT_EQ(GetScrollPos(w, SB_HORZ), 1200 - 383 / 2);
    EXPECT_EQ(GetScrollPos(w, SB_VERT), 900 - 283 / 2);
    POINT image{};
    ViewClientToImage(w, at, &image);
    EXPECT_EQ(image.x, 600);
    EXPECT_EQ(image.y, 450);
    // Reduced: the point's zoomed place rounds to the nearest.
    ASSERT_EQ(ViewZoomStep(&at, at.x, at.y, Canvas(w), ZOOMSTEP_ACTUAL), 1);
    ASSERT_EQ(ViewZoomStep(&at, at.x, at.y, Canvas(w), ZOOMSTEP_REDUCE), 1);
    EXPECT_EQ(Zoom(w), "2/2");
    EXPECT_EQ(GetScrollPos(w, SB_HORZ), 300 - 383 / 2);
    EXPECT_EQ(ViewZoomStep(&at, at.x, at.y, Canvas(w), ZOOMSTEP_ACTUAL), 1);
    EXPECT_EQ(ViewZoomStep(&at, at.x, at.y, Canvas(w), ZOOMSTEP_ACTUAL), 0);  // already actual
}

TEST_F(ZoomTest, ViewMenuZoomsAroundTheMiddleWithinTheLimits)
{
    // With the image's middle in the canvas's middle, every zoom from 1/8x
    // to 8x keeps it there without reaching an edge.
    const HWND w = OpenView(GrayDoc(4000, 3000), 400, 300);
    ASSERT_TRUE(w);
    ViewSetScrollPos(w, 2000 - 383 / 2, 1500 - 283 / 2);
    const POINT middle = Middle(w);
    ASSERT_EQ(middle.x, 2000);
    struct Command {
        WORD id;
        const char* zoom;
    };
    const Command commands[] = {
        {24612, "1/4"},                  // Zoom In > 4x
        {24612, "1/4"},                  // the zoom in force: nothing
        {24600, "2/8"},                  // Zoom Out > 1/8x
        {24612, "1/4"},                  // from 1/8x: actual size, then three steps
        {24594, "2/2"}, {24608, "0/1"},  // Actual View
        {24616, "1/8"}, {24593, "1/8"},  // not a zoom command here
    };
    for (const Command& c : commands) {
        SCOPED_TRACE(testing::Message() << "command " << c.id);
        ViewZoomCommand(w, c.id);
        EXPECT_EQ(Zoom(w), c.zoom);
        // The image point that was in the middle is there again, to the
        // pixel of the 1/8x view it passed through.
        const POINT now = Middle(w);
        EXPECT_NEAR(now.x, middle.x, 8);
        EXPECT_NEAR(now.y, middle.y, 8);
    }
    // Actual View at actual size beeps and changes nothing.
    ViewZoomCommand(w, 24608);
    const size_t beeps = Beeps();
    ViewZoomCommand(w, 24608);
    EXPECT_EQ(Beeps() - beeps, 1u);
    EXPECT_EQ(Zoom(w), "0/1");
}

TEST_F(ZoomTest, EnlargingStopsAtTheImagesLimit)
{
    // 32767 / 5000 = 6: 8x gives 6x.
    const HWND w = OpenView(GrayDoc(5000, 20), 400, 300);
    ASSERT_TRUE(w);
    ViewZoomCommand(w, 24616);
    EXPECT_EQ(Zoom(w), "1/6");
}

TEST_F(ZoomTest, ZoomToolClicksStepInAndOutAndStopAtEight)
{
    const HWND w = OpenView(GrayDoc(2000, 1500), 400, 300);
    ASSERT_TRUE(w);
    const HWND canvas = Canvas(w);
    const LPARAM at = LPARAM(MAKELONG(200, 150));
    struct Click {
        bool shift;
        const char* zoom;
        size_t beeps;
    };
    const Click clicks[] = {
        {false, "1/2", 0}, {false, "1/4", 0}, {false, "1/8", 0}, {false, "1/8", 1},  // at 8x: a beep, nothing
                                                                                     // more
        {true, "1/4", 0},  {true, "1/2", 0},  {true, "0/1", 0},  {true, "2/2", 0},  {true, "2/4", 0},
        {true, "2/8", 0},  {true, "2/8", 1},  // at 1/8x with Shift
        {false, "2/4", 0}, {false, "2/2", 0}, {false, "0/1", 0},
    };
    for (const Click& c : clicks) {
        SCOPED_TRACE(testing::Message() << (c.shift ? "shift " : "") << "to " << c.zoom);
        const size_t beeps = Beeps();
        EXPECT_EQ(ToolZoomProc(canvas, WM_LBUTTONDOWN, c.shift ? MK_SHIFT | MK_LBUTTON : MK_LBUTTON, at, 0),
                  1);
        EXPECT_EQ(Zoom(w), c.zoom);
        EXPECT_EQ(Beeps() - beeps, c.beeps);
    }
    // The right button returns to actual size; there it beeps.
    ToolZoomProc(canvas, WM_LBUTTONDOWN, MK_LBUTTON, at, 0);
    ToolZoomProc(canvas, WM_RBUTTONDOWN, MK_RBUTTON, at, 0);
    EXPECT_EQ(Zoom(w), "0/1");
    const size_t beeps = Beeps();
    ToolZoomProc(canvas, WM_RBUTTONDOWN, MK_RBUTTON, at, 0);
    EXPECT_EQ(Beeps() - beeps, 1u);
    EXPECT_EQ(ToolZoomProc(canvas, WM_LBUTTONUP, 0, at, 0), 0);
}

TEST_F(ZoomTest, HandDragsThePictureAlongAndBeepsWithoutBars)
{
    const HWND w = OpenView(GrayDoc(2000, 1500), 400, 300);
    ASSERT_TRUE(w);
    ViewSetScrollPos(w, 500, 500);
    const HWND canvas = Canvas(w);
    ASSERT_EQ(ToolHandProc(canvas, WM_LBUTTONDOWN, MK_LBUTTON, LPARAM(MAKELONG(100, 100)), 0), 1);
    EXPECT_TRUE(view_test::Log().state.toolDragActive);
    EXPECT_EQ(GetCapture(), canvas);
    // Moves queued behind the first count as one: the last position.
    PostMessage(canvas, WM_MOUSEMOVE, MK_LBUTTON, LPARAM(MAKELONG(130, 90)));
    PostMessage(canvas, WM_MOUSEMOVE, MK_LBUTTON, LPARAM(MAKELONG(160, 70)));
    ToolHandProc(canvas, WM_MOUSEMOVE, MK_LBUTTON, LPARAM(MAKELONG(120, 100)), 0);
    EXPECT_EQ(GetScrollPos(w, SB_HORZ), 500 - 60);  // the picture follows the mouse
    EXPECT_EQ(GetScrollPos(w, SB_VERT), 500 + 30);
    MSG msg{};
    EXPECT_FALSE(PeekMessage(&msg, canvas, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_NOREMOVE | PM_NOYIELD));
    ToolHandProc(canvas, WM_LBUTTONUP, 0, LPARAM(MAKELONG(160, 70)), 0);
    EXPECT_FALSE(view_test::Log().state.toolDragActive);
    EXPECT_NE(GetCapture(), canvas);

    const HWND small = OpenView(GrayDoc(100, 100), 400, 300);
    const size_t beeps = Beeps();
    EXPECT_EQ(ToolHandProc(Canvas(small), WM_LBUTTONDOWN, MK_LBUTTON, LPARAM(MAKELONG(10, 10)), 0), 1);
    EXPECT_EQ(Beeps() - beeps, 1u);
    EXPECT_FALSE(view_test::Log().state.toolDragActive);
}
