// The transform frame: handle points, the hit test, the drag limits, which
// messages may run beside a transform, a free-resize render from the saved
// source with its undo and redo, and the end of a transform.
#include <gtest/gtest.h>

#include "editor/edit/tests/edit_fixture.h"
#include "editor/settings/settings.h"
#include "editor/tools/tools.h"

using namespace fotrel;

namespace {

class XformTest : public EditTest {
protected:
    void SetUp() override
    {
        EditTest::SetUp();
        if (HasFatalFailure()) return;
        XformFrame() = XformFrameRecord{};
        PaintColors().background = RGB(255, 255, 255);
        Settings().preferences.preserveImage = 1;
    }
    void TearDown() override
    {
        XformFrame() = XformFrameRecord{};
        EditTest::TearDown();
    }
    // A 4 x 2 gray image with a 2 x 2 rectangle selected at (1, 0), in a free-resize frame.
    int16_t Resizing(HWND* view)
    {
        *view = Open(IMAGE_GRAY, 4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
        const int16_t doc = DocOf(*view);
        Select(doc, 1, 0, 2, 2, {255});
        DocScope(doc)->selectionKind = SELKIND_RECTANGLE;
        SelBuildOutline(*view, 0);
        XformFrameRecord& f = XformFrame();
        f.mode = XFORM_FREE_RESIZE;
        f.document = doc;
        f.view = *view;
        f.overrideActive = true;
        for (WORD& e : f.enabled) e = 1;
        f.frame = Outline().selRect;
        XformSetHandlesFromRect(1, 0, 2, 1);
        return doc;
    }
};

}  // namespace

TEST_F(XformTest, HandlesSitOnTheCornersAndInFreeResizeOnTheMiddles)
{
    XformFrame().mode = XFORM_FREE_RESIZE;
    XformSetHandlesFromRect(-5, -5, 4, 4);
    const POINT want[8] = {{-5, -5}, {4, -5}, {4, 4}, {-5, 4}, {-5, -1}, {-1, -5}, {4, -1}, {-1, 4}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(XformFrame().handles[i].x, want[i].x) << i;
        EXPECT_EQ(XformFrame().handles[i].y, want[i].y) << i;
    }
    // Other modes place the corners only.
    XformFrame().mode = XFORM_SLANT;
    XformSetHandlesFromRect(0, 0, 10, 10);
    EXPECT_EQ(XformFrame().handles[4].x, -5);
}

TEST_F(XformTest, ResizeLimitsKeepADraggedHandleShortOfTheOppositeSide)
{
    struct Case {
        int16_t handle;
        POINT at;
        RECT limit;
    };
    // The frame (10, 20)-(30, 60): W 20, H 40.
    const Case cases[] = {
        {0, {10, 20}, {-32760, -32760, 29, 59}}, {5, {19, 20}, {-32760, -32760, 38, 59}},
        {1, {30, 20}, {11, 1, 32760, 59}},  // the top limit stops at row 1
        {2, {30, 60}, {11, 21, 32760, 32760}},   {7, {19, 60}, {0, 21, 32760, 32760}},
        {3, {10, 60}, {1, 21, 29, 32760}},  // the left limit stops at column 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handle);
        XformFrame().frame = RECT{10, 20, 30, 60};
        XformResizeLimit(c.at, c.handle);
        const RECT& l = XformFrame().limit;
        EXPECT_EQ(l.left, c.limit.left);
        EXPECT_EQ(l.top, c.limit.top);
        EXPECT_EQ(l.right, c.limit.right);
        EXPECT_EQ(l.bottom, c.limit.bottom);
    }
    // Dragging handle 1 upward stops at image row 1.
    XformResizeLimit(POINT{30, 20}, 1);
    POINT p{};
    XformClampPoint(POINT{30, -50}, &p);
    EXPECT_EQ(p.y, 1);
    // A slant along the horizontal axis keeps the handle on its row.
    XformFrame().axis = 1;
    XformAxisLimit(POINT{5, 7});
    XformClampPoint(POINT{-400, 90}, &p);
    EXPECT_EQ(p.x, -400);
    EXPECT_EQ(p.y, 7);
}

TEST_F(XformTest, AHandleIsHitWithinItsNineByNineSquare)
{
    HWND view{};
    Resizing(&view);
    XformFrame().handles[2] = POINT{40, 40};
    XformFrame().handles[0] = POINT{10, 10};
    EXPECT_EQ(XformHitHandle(POINT{36, 36}), 2);
    EXPECT_EQ(XformHitHandle(POINT{44, 44}), 2);
    EXPECT_EQ(XformHitHandle(POINT{45, 40}), XFORM_NO_HANDLE);
    EXPECT_EQ(XformHitHandle(POINT{35, 40}), XFORM_NO_HANDLE);
    XformFrame().enabled[2] = 0;
    EXPECT_EQ(XformHitHandle(POINT{40, 40}), XFORM_NO_HANDLE);
}

TEST_F(XformTest, PrintTheViewMenuUndoAndTheViewingToolsRunBesideATransform)
{
    struct Case {
        UINT message;
        WORD id;
        int16_t pass;
    };
    const Case cases[] = {
        {WM_COMMAND, 24593, 1}, {WM_COMMAND, 24631, 1}, {WM_COMMAND, 28677, 1}, {WM_COMMAND, 5121, 1},
        {WM_COMMAND, 4340, 1},  {WM_COMMAND, 4176, 1},  {WM_COMMAND, 4192, 1},  {WM_COMMAND, 4208, 1},
        {WM_COMMAND, 8208, 1},  {WM_COMMAND, 8275, 0},  {WM_COMMAND, 4100, 0},  {WM_COMMAND, 24632, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(XformPassThrough(c.message, c.id), c.pass) << c.id;
}

TEST_F(XformTest, FreeResizeRendersFromTheSavedSourceAndUndoesUntilTheTransformEnds)
{
    HWND view{};
    const int16_t doc = Resizing(&view);
    // The frame grows to 4 x 2 from (0, 0): every source pixel doubles across.
    XformFrame().frame = RECT{0, 0, 3, 1};
    XformSetHandlesFromRect(0, 0, 3, 1);
    XformUpdatePreview(HWND{});
    DocRecord d = Record(doc);
    EXPECT_EQ(d.selX, 0);
    EXPECT_EQ(d.selWidth, 4);
    EXPECT_EQ(Floating(doc), (std::vector<BYTE>{2, 2, 3, 3, 6, 6, 7, 7}));
    EXPECT_EQ(MaskOf(doc), std::vector<BYTE>(8, 255));
    EXPECT_EQ(Undo().label, CMD_EDIT_FREE_RESIZE);

    // A second drag renders again from the untouched source, not from the first result.
    XformFrame().frame = RECT{1, 0, 1, 1};
    XformUpdatePreview(HWND{});
    EXPECT_EQ(Floating(doc), (std::vector<BYTE>{2, 6}));

    Command(CMD_UNDO);
    d = Record(doc);
    EXPECT_EQ(d.selX, 1);
    EXPECT_EQ(d.selWidth, 2);
    EXPECT_EQ(Floating(doc), (std::vector<BYTE>{2, 3, 6, 7}));
    Command(CMD_UNDO);  // redo
    EXPECT_EQ(Floating(doc), (std::vector<BYTE>{2, 6}));

    // Another command ends the transform; its undo goes with it.
    EXPECT_EQ(XformFinish(MAKELONG(8275, WM_COMMAND)), 0);
    EXPECT_FALSE(XformFrame().overrideActive);
    EXPECT_NE(Undo().state, UNDO_AVAILABLE);
    EXPECT_EQ(Floating(doc), (std::vector<BYTE>{2, 6})) << "the result stays";
}

TEST_F(XformTest, EndingWithTheViewingToolsKeepsTheFrameAndAResultOutsideTheImageIsDropped)
{
    HWND view{};
    const int16_t doc = Resizing(&view);
    ToolMakeCurrent(1, 6);  // the hand
    EXPECT_EQ(XformFinish(MAKELONG(0, WM_LBUTTONDOWN)), 1);
    EXPECT_TRUE(XformFrame().overrideActive);
    ToolMakeCurrent(1, 2);  // the rectangle

    // Free resize moved the whole result past the right edge.
    XformFrame().frame = RECT{10, 0, 11, 1};
    XformSetHandlesFromRect(10, 0, 11, 1);
    XformUpdatePreview(HWND{});
    ASSERT_EQ(Record(doc).selX, 10);
    EXPECT_EQ(XformFinish(MAKELONG(0, WM_LBUTTONDOWN)), 0);
    const DocRecord d = Record(doc);
    EXPECT_EQ(d.selectionKind, 0);
    EXPECT_EQ(d.mask, DOC_NONE);
    EXPECT_EQ(d.floating, DOC_NONE);
}
