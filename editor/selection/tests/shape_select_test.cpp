// The rectangle and ellipse tools driven by their messages: free and fixed
// drags, the centre, squares, clicks, the small ellipse, zoom, and the
// scroll distances past the window's edge.
#include <gtest/gtest.h>

#include "editor/display/display.h"
#include "editor/selection/tests/selection_fixture.h"
#include "editor/tools/tools.h"

using namespace fotrel;

namespace {

// Sends mouse and key messages straight to the shape selection tool and checks the selection left
// in the document, then tests the drag geometry and the automatic scrolling by direct calls. These
// thread-local variables stand for the shell: the tool reports a drag through setToolDrag and
// reads it back through the state callback. They sit at file level because the callbacks and the
// window procedure capture nothing. They outlive a test, so SetUp or the test itself resets them.
// A drag must be sent as button down, move and button up, in that order.
thread_local bool dragging = false;
thread_local bool fullScreen = false;
// Each entry packs one requested scroll, with the horizontal distance in the low word and the
// vertical one in the high word.
thread_local std::vector<LPARAM> scrolls;

// Records scroll requests without carrying them out, so the window stays where it is from one case
// to the next.
LRESULT ScrollRecorder(HWND w, UINT m, WPARAM wp, LPARAM lp) noexcept
{
    if (m == VIEWMSG_SCROLL_BY) {
        scrolls.push_back(lp);
        return 0;
    }
    if (m == WM_PAINT) {
        ValidateRect(w, nullptr);
        return 0;
    }
    return DefWindowProc(w, m, wp, lp);
}

class ShapeSelectTest : public SelFixture {
protected:
    void SetUp() override
    {
        SelFixture::SetUp();
        if (HasFatalFailure()) return;
        dragging = fullScreen = false;
        // The state is built anew on each call, so a change to the variables shows the next time
        // the tool asks.
        DisplayPort().state = []() noexcept {
            DisplayShell s{};
            s.activeView = TestViewShell().activeView;
            s.toolDragActive = dragging;
            s.fullScreenActive = fullScreen;
            return s;
        };
        DisplayPort().setToolDrag = [](bool active) noexcept { dragging = active; };
        // A first member of 1 gives free drags. With 0 the other two are the fixed width and
        // height, as the fixed-size test uses them.
        SelectArea(TOOL_RECT_SELECT) = {1, 50, 50};
        SelectArea(TOOL_ELLIPSE_SELECT) = {1, 50, 25};
        DrawFromCenter(TOOL_RECT_SELECT) = DrawFromCenter(TOOL_ELLIPSE_SELECT) = 0;
        doc_ = Open(60, 60);
    }
    void TearDown() override
    {
        // Puts the default port back before the base class destroys the windows, so that these
        // callbacks do not outlast the test.
        DisplayPort() = DisplayShellPort{};
        SelFixture::TearDown();
    }
    void Tool(int16_t id)
    {
        // Panel 1 holds 1 in slot 2 and 3 in slot 3.
        ToolMakeCurrent(1, id == TOOL_ELLIPSE_SELECT ? 3 : 2);
    }
    // Both point arguments get the same packed point, unconverted even when the view is enlarged.
    // For key messages the keys argument carries the virtual key code.
    void Send(UINT message, int16_t x, int16_t y, WPARAM keys = 0)
    {
        ToolShapeSelectProc(canvas_, message, keys, MAKELONG(WORD(x), WORD(y)), MAKELONG(WORD(x), WORD(y)));
    }
    // A move is sent even when the end equals the start, which sets such a drag apart from Click.
    void DragTo(int16_t x0, int16_t y0, int16_t x1, int16_t y1, WPARAM keys = 0)
    {
        Send(WM_LBUTTONDOWN, x0, y0, keys);
        Send(WM_MOUSEMOVE, x1, y1, keys);
        Send(WM_LBUTTONUP, x1, y1, keys);
    }
    void Click(int16_t x, int16_t y)
    {
        Send(WM_LBUTTONDOWN, x, y);
        Send(WM_LBUTTONUP, x, y);
    }
    void ExpectSelection(int16_t x, int16_t y, int16_t w, int16_t h, WORD kind)
    {
        const DocRecord d = Record(doc_);
        EXPECT_EQ(d.selX, x);
        EXPECT_EQ(d.selY, y);
        EXPECT_EQ(d.selWidth, w);
        EXPECT_EQ(d.selHeight, h);
        EXPECT_EQ(d.selectionKind, kind);
    }
    int16_t doc_ = 0;
};

}  // namespace

TEST_F(ShapeSelectTest, FreeDragsSelectTheirRectangleInAnyDirection)
{
    Tool(TOOL_RECT_SELECT);
    // Both end pixels belong to the selection: 15 - 5 + 1 = 11 wide and 12 - 5 + 1 = 8 high, hence
    // 88 mask bytes.
    DragTo(15, 12, 5, 5);
    ExpectSelection(5, 5, 11, 8, SELKIND_RECTANGLE);
    EXPECT_EQ(ReadBuffer(Record(doc_).mask), std::vector<BYTE>(88, 255));
    EXPECT_FALSE(dragging);
    // Shift keeps a square on the pointer's side.
    DragTo(20, 20, 30, 24, MK_SHIFT);
    ExpectSelection(20, 20, 5, 5, SELKIND_RECTANGLE);
    // The pointer is held inside the image.
    DragTo(50, 50, 90, 70);
    ExpectSelection(50, 50, 10, 10, SELKIND_RECTANGLE);
}

TEST_F(ShapeSelectTest, AClickRemovesTheSelectionAndMakesNone)
{
    Tool(TOOL_RECT_SELECT);
    DragTo(5, 5, 15, 15);
    Click(30, 30);
    EXPECT_EQ(Record(doc_).selectionKind, 0);
    EXPECT_EQ(Record(doc_).mask, DOC_NONE);
    // Back to the start pixel at actual size: no selection either.
    DragTo(30, 30, 30, 30);
    EXPECT_EQ(Record(doc_).selectionKind, 0);
    // Enlarged, the same makes a one-pixel selection.
    {
        ViewScope v(view_);
        v->zoomMode = 1;
        v->zoomFactor = 2;
    }
    DragTo(30, 30, 30, 30);
    ExpectSelection(30, 30, 1, 1, SELKIND_RECTANGLE);
}

TEST_F(ShapeSelectTest, AFixedSizeClickPlacesItsRectangleInsideTheImage)
{
    Tool(TOOL_RECT_SELECT);
    SelectArea(TOOL_RECT_SELECT) = {0, 30, 20};
    Click(40, 45);   // would reach (69, 64): moved back by 10 and 5
    ExpectSelection(30, 40, 30, 20, SELKIND_RECTANGLE);
    // A drag moves the fixed rectangle with the pointer, kept inside the image.
    DragTo(10, 10, 15, 13);
    ExpectSelection(15, 13, 30, 20, SELKIND_RECTANGLE);
    // From (55, 55) the rectangle would reach (84, 74), so it moves back by 25 and 15.
    DragTo(10, 10, 55, 55);
    ExpectSelection(30, 40, 30, 20, SELKIND_RECTANGLE);
}

TEST_F(ShapeSelectTest, FromTheCentreTheRectangleStaysAboutTheAnchor)
{
    Tool(TOOL_RECT_SELECT);
    DrawFromCenter(TOOL_RECT_SELECT) = 1;
    // The distances 4 and 7 count on both sides of the anchor pixel: 2 * 4 + 1 = 9 wide and 2 * 7
    // + 1 = 15 high.
    DragTo(30, 30, 34, 37);
    ExpectSelection(26, 23, 9, 15, SELKIND_RECTANGLE);
    // Near the left edge the half-width is the anchor's x.
    DragTo(3, 20, 13, 25);
    ExpectSelection(0, 15, 7, 11, SELKIND_RECTANGLE);
}

TEST_F(ShapeSelectTest, EllipsesAreMasksAndSmallOnesRectangles)
{
    Tool(TOOL_ELLIPSE_SELECT);
    DragTo(10, 10, 14, 14);
    ExpectSelection(10, 10, 5, 5, SELKIND_OTHER);
    EXPECT_EQ(ReadBuffer(Record(doc_).mask)[0], 0);   // a corner lies outside
    // Byte 12 is row 2, column 2 of the 5 x 5 mask, its centre.
    EXPECT_EQ(ReadBuffer(Record(doc_).mask)[12], 255);
    DragTo(10, 10, 12, 29);   // 3 x 20
    ExpectSelection(10, 10, 3, 20, SELKIND_RECTANGLE);
}

TEST_F(ShapeSelectTest, TheRightButtonDropsTheSelection)
{
    Tool(TOOL_RECT_SELECT);
    DragTo(5, 5, 15, 15);
    Send(WM_RBUTTONDOWN, 40, 40);
    EXPECT_EQ(Record(doc_).selectionKind, 0);
}

TEST_F(ShapeSelectTest, ANewSelectionIsUndone)
{
    Tool(TOOL_RECT_SELECT);
    DragTo(5, 5, 15, 15);
    const int16_t first = Record(doc_).mask;
    DragTo(20, 20, 25, 25);
    EXPECT_EQ(Undo().label, UNDO_LABEL_STRING + 60);   // "New Selection"
    UndoRecord& u = Undo();
    // The callback expects the state to be switched already, so it is set by hand before the swap.
    u.state = UNDO_REDO;
    u.callback(UNDO_CALLBACK_SWAP, &u, 0, 0);
    ExpectSelection(5, 5, 11, 11, SELKIND_RECTANGLE);
    // The first mask must come back as the same buffer, not as a copy.
    EXPECT_EQ(Record(doc_).mask, first);
}

TEST_F(ShapeSelectTest, ConstraintsKeepSquaresAndCentresInBounds)
{
    // The distances are -6 and 10. The smaller size, 6, is used on both axes with each axis
    // keeping its direction, which gives (4, 16).
    EXPECT_EQ(ConstrainDragPoint({10, 10}, {4, 20}).x, 4);
    EXPECT_EQ(ConstrainDragPoint({10, 10}, {4, 20}).y, 16);
    EXPECT_EQ(ConstrainDragPoint({10, 10}, {13, 2}).x, 13);
    EXPECT_EQ(ConstrainDragPoint({10, 10}, {13, 2}).y, 7);
    POINT r[2];
    ShapeRectFromCenter({50, 5}, {58, 9}, RECT{0, 0, 55, 59}, false, r);
    EXPECT_EQ(r[0].x, 45);   // the right side cut to the image: dx = 5
    EXPECT_EQ(r[1].x, 55);
    EXPECT_EQ(r[0].y, 1);
    // With the square flag both sides must come out equal although the distances, 5 after the cut
    // and 4, differ.
    ShapeRectFromCenter({50, 5}, {58, 9}, RECT{0, 0, 55, 59}, true, r);
    EXPECT_EQ(r[1].x - r[0].x, r[1].y - r[0].y);
}

struct ScrollCase {
    int16_t x, y;
    bool full;
    int16_t dx, dy;
};

TEST_F(ShapeSelectTest, PastTheEdgeTheViewScrollsBySixteenthsAtLeast)
{
    ASSERT_TRUE(RegisterTestClass(INSTANCE, ScrollRecorder, "SelScrollView", 4));
    const HWND view = CreateWindow("SelScrollView", "", WS_POPUP | WS_VISIBLE, 0, 0, 160, 160, HWND{}, HMENU{},
                                   INSTANCE, nullptr);
    const HWND canvas = CreateWindow("SelScrollView", "", WS_CHILD | WS_VISIBLE, 0, 0, 160, 160, view, HMENU{},
                                     INSTANCE, nullptr);
    ASSERT_GT(ViewCreate(view), 0);
    {
        ViewScope v(view);
        v->document = doc_;
        v->canvas = canvas;
    }
    const RECT client{0, 0, 160, 160};   // a sixteenth: 10
    // Past the edge the distance is the overshoot but at least a sixteenth: 163 is 3 too far and
    // gives 10, while 200 gives 40. In full screen it is the sixteenth whatever the overshoot.
    const ScrollCase cases[] = {
        {80, 163, false, 0, 10}, {80, 200, false, 0, 40}, {80, -3, false, 0, -10}, {-30, 80, false, -30, 0},
        {170, 170, false, 10, 10}, {80, 80, false, 0, 0}, {80, 200, true, 0, 10}, {-30, 80, true, -10, 0},
    };
    for (const ScrollCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << (c.full ? " full screen" : ""));
        scrolls.clear();
        fullScreen = c.full;
        ViewAutoScroll(canvas, POINT{c.x, c.y}, client, 3);
        if (c.dx == 0 && c.dy == 0) {
            EXPECT_TRUE(scrolls.empty());
            continue;
        }
        // Has to stop the test on failure, as the next lines read the first entry.
        ASSERT_EQ(scrolls.size(), 1u);
        // LOWORD is unsigned, so -30 would read as 65506 without the cast.
        EXPECT_EQ(int16_t(LOWORD(scrolls[0])), c.dx);
        EXPECT_EQ(int16_t(HIWORD(scrolls[0])), c.dy);
    }
    ViewDelete(view);
    DestroyWindow(view);
}

TEST_F(ShapeSelectTest, ArrowKeysMoveThePointerFurtherWithEachRepeat)
{
    Tool(TOOL_RECT_SELECT);
    // The cursor is set and read in screen coordinates, so the canvas origin is added going in and
    // taken off coming out.
    POINT origin{0, 0};
    ClientToScreen(canvas_, &origin);
    SetCursorPos(int16_t(origin.x + 50), int16_t(origin.y + 50));
    const auto pointer = [&]() {
        POINT p{};
        GetCursorPos(&p);
        return POINT{int16_t(p.x - origin.x), int16_t(p.y - origin.y)};
    };
    int16_t expected = 50;
    for (int16_t step = 1; step <= 12; ++step) {
        Send(WM_KEYDOWN, 0, 0, VK_RIGHT);
        // The step grows by one pixel per repeat up to 10, so twelve repeats move 55 + 20 = 75
        // pixels, to 125, still short of the limit at 199.
        expected = int16_t(std::min(199, expected + std::min<int16_t>(step, 10)));
        EXPECT_EQ(pointer().x, expected) << "repeat " << step;
    }
    for (int i = 0; i < 10; ++i) Send(WM_KEYDOWN, 0, 0, VK_RIGHT);
    EXPECT_EQ(pointer().x, 199) << "held at the canvas's last column";
    // Releasing the key ends the run of repeats. Without it the next press would go on with the
    // long steps.
    Send(WM_KEYUP, 0, 0, VK_RIGHT);
    Send(WM_KEYDOWN, 0, 0, VK_UP);
    EXPECT_EQ(pointer().y, 49) << "a new press starts at one pixel";
    Send(WM_KEYUP, 0, 0, VK_UP);
    // Enlarged, each step is the zoom factor times longer.
    {
        ViewScope v(view_);
        v->zoomMode = 1;
        v->zoomFactor = 3;
    }
    // The two repeats are 1 and 2 pixels long before the zoom, 3 and 6 after it.
    Send(WM_KEYDOWN, 0, 0, VK_LEFT);
    Send(WM_KEYDOWN, 0, 0, VK_LEFT);
    EXPECT_EQ(pointer().x, 199 - 3 - 6);
}
