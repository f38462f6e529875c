// Tests of the paint tools: the brush masks of every shape and the
// airbrush's scatter, strokes into the image and into a selection's lifted
// pixels with their row undo (also when memory runs short), the eraser's
// foreground-only mode, and the line tool's constraints, dabs and Esc.
#include <gtest/gtest.h>

#include <vector>

#include "editor/selection/selection.h"
#include "kernel/memory.h"
#include "tools_fixture.h"

using namespace fotrel;

namespace {

DWORD Pt(int x, int y)
{
    return MAKELONG(WORD(int16_t(x)), WORD(int16_t(y)));
}

class BrushTest : public ToolsTest {
protected:
    void SetUp() override
    {
        ToolsTest::SetUp();
        if (HasFatalFailure()) return;
        UndoInit();
        PaintColors().foreground = RGB(200, 10, 20);
        PaintColors().background = RGB(1, 2, 3);
    }
    // An RGB document of 40 x 30 in a view that shows all of it.
    HWND OpenRgb(std::vector<BYTE> pixels = {9, 8, 7})
    {
        doc_ = MakeDoc(IMAGE_RGB, 40, 30, pixels);
        const HWND w = OpenView(doc_, 60, 50);
        view_test::Log().state.activeView = w;
        return w;
    }
    void Use(int16_t tool, BYTE shape, BYTE size)
    {
        BrushShape().shape = shape;
        BrushShape().size = size;
        ToolSelect(tool);
        ASSERT_EQ(ToolGetCurrent(), tool);
        ASSERT_GT(BrushShape().mask, 0);
    }
    void Drag(ToolMouseProc proc, HWND w, std::initializer_list<DWORD> points)
    {
        const HWND c = Canvas(w);
        bool first = true;
        DWORD last = 0;
        for (DWORD p : points) {
            proc(c, first ? WM_LBUTTONDOWN : WM_MOUSEMOVE, MK_LBUTTON, LPARAM(p), p);
            first = false;
            last = p;
        }
        proc(c, WM_LBUTTONUP, 0, LPARAM(last), last);
    }
    int16_t Image() const { return DocGetInfo(doc_, DI_IMAGE); }
    static size_t Painted(const std::vector<BYTE>& px, BYTE r, BYTE g, BYTE b)
    {
        size_t n = 0;
        for (size_t i = 0; i + 2 < px.size(); i += 3) n += px[i] == r && px[i + 1] == g && px[i + 2] == b;
        return n;
    }
    int16_t doc_ = 0;
};

struct MaskCase {
    BYTE shape, size;
    int16_t width, height;
    std::vector<const char*> rows;  // '#' painted
};

}  // namespace

TEST_F(BrushTest, EveryShapeBuildsItsMask)
{
    const MaskCase cases[] = {
        {0, 3, 3, 3, {"###", "###", "###"}},
        {2, 4, 4, 1, {"####"}},
        {3, 3, 1, 3, {"#", "#", "#"}},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(int(c.shape));
        Use(TOOL_BRUSH, c.shape, c.size);
        int16_t w = 0, h = 0;
        const BYTE* m = BrushMaskBytes(&w, &h);
        ASSERT_TRUE(m);
        ASSERT_EQ(w, c.width);
        ASSERT_EQ(h, c.height);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) EXPECT_EQ(m[y * w + x], c.rows[y][x] == '#' ? 255 : 0) << x << "," << y;
        ToolSelect(TOOL_EYEDROPPER);
    }
    // The circle of 9: full across its middle, empty in its corners, symmetric.
    Use(TOOL_BRUSH, 1, 9);
    int16_t w = 0, h = 0;
    const BYTE* m = BrushMaskBytes(&w, &h);
    ASSERT_EQ(w, 9);
    EXPECT_EQ(m[4 * 9 + 0], 255);
    EXPECT_EQ(m[4 * 9 + 8], 255);
    EXPECT_EQ(m[0], 0);
    EXPECT_EQ(m[8 * 9 + 8], 0);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) EXPECT_EQ(m[y * 9 + x], m[(8 - y) * 9 + (8 - x)]);
    // The two diagonals mirror each other.
    Use(TOOL_LINE, 4, 8);
    const std::vector<BYTE> diagonal(BrushMaskBytes(nullptr, nullptr), BrushMaskBytes(nullptr, nullptr) + 64);
    Use(TOOL_ERASER, 5, 8);
    const BYTE* anti = BrushMaskBytes(&w, &h);
    EXPECT_EQ(diagonal[0], 255);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(diagonal[y * 8 + x], anti[y * 8 + (7 - x)]);
}

// A rebuilt mask keeps the old id, which then holds the new mask's pixels.
TEST_F(BrushTest, ARebuiltMaskKeepsItsIdWithTheNewShape)
{
    Use(TOOL_BRUSH, 0, 6);
    const int16_t id = BrushShape().mask;
    BrushShape().shape = 2;
    BrushShape().size = 9;
    EXPECT_EQ(BrushMaskBuild(), id);
    EXPECT_EQ(BrushShape().mask, id);
    EXPECT_EQ(BufGetInfo(id, BI_WIDTH), 9);
    EXPECT_EQ(BufGetInfo(id, BI_HEIGHT), 1);
    EXPECT_EQ(ReadBuffer(id), std::vector<BYTE>(9, 255));
}

TEST_F(BrushTest, TheAirbrushScattersAboutAThirdAndDrawsAnewOnEveryBuild)
{
    Use(TOOL_AIRBRUSH, 0, 24);
    const std::vector<BYTE> first(BrushMaskBytes(nullptr, nullptr), BrushMaskBytes(nullptr, nullptr) + 576);
    size_t set = 0;
    for (BYTE v : first) {
        EXPECT_TRUE(v == 0 || v == 255);
        set += v == 255;
    }
    EXPECT_GT(set, 576u / 4);
    EXPECT_LT(set, 576u * 5 / 12);
    ASSERT_GT(BrushMaskBuild(), 0);
    EXPECT_NE(first, std::vector<BYTE>(BrushMaskBytes(nullptr, nullptr), BrushMaskBytes(nullptr, nullptr) + 576));
    EXPECT_EQ(BrushCurrent().repeatRate, 50);
    EXPECT_EQ(BrushCurrent().lineEngine, 0);
}

TEST_F(BrushTest, AStrokeIsUndoneRowForRowAndRedone)
{
    const HWND w = OpenRgb();
    Use(TOOL_BRUSH, 0, 4);
    const std::vector<BYTE> before = ReadBuffer(Image());
    // Spacing 0: a dab at each mouse position, the gap between them left.
    Drag(ToolBrushProc, w, {Pt(10, 10), Pt(20, 12), Pt(39, 29)});
    EXPECT_FALSE(view_test::Log().state.toolDragActive);
    const std::vector<BYTE> after = ReadBuffer(Image());
    EXPECT_EQ(Painted(after, 200, 10, 20), 16u * 2 + 9u);  // the edge dab is clipped to 3 x 3
    const auto at = [&](const std::vector<BYTE>& px, int x, int y) { return px[(y * 40 + x) * 3]; };
    EXPECT_EQ(at(after, 8, 8), 200);   // the first dab's top-left: point - size / 2
    EXPECT_EQ(at(after, 11, 11), 200);
    EXPECT_EQ(at(after, 12, 10), 9);   // not between the dabs
    EXPECT_EQ(at(after, 15, 11), 9);
    ASSERT_EQ(Undo().state, UNDO_AVAILABLE);
    ASSERT_EQ(Undo().callback, StrokeUndoProc);
    EXPECT_EQ(Undo().label, UNDO_LABEL_STRING + 78);
    ASSERT_EQ(StrokeUndoProc(UNDO_CALLBACK_SWAP, &Undo(), 0, 0), 1);
    EXPECT_EQ(ReadBuffer(Image()), before);
    ASSERT_EQ(StrokeUndoProc(UNDO_CALLBACK_SWAP, &Undo(), 0, 0), 1);
    EXPECT_EQ(ReadBuffer(Image()), after);
    // Discarding frees the rows and leaves nothing to swap.
    UndoReset(UNDO_RESET_DISCARD);
    EXPECT_EQ(StrokeUndoProc(UNDO_CALLBACK_SWAP, &Undo(), 0, 0), 0);
}

TEST_F(BrushTest, TheEraserInForegroundModeTakesOnlyExactForegroundPixels)
{
    // Columns cycle: the foreground, a colour one byte off it, another colour.
    const HWND w = OpenRgb({200, 10, 20, 200, 10, 21, 5, 5, 5});
    Use(TOOL_ERASER, 0, 6);
    Stroke().eraserMode = 1;
    Drag(ToolEraserProc, w, {Pt(10, 10)});
    const std::vector<BYTE> px = ReadBuffer(Image());
    for (int y = 7; y < 13; ++y)
        for (int x = 7; x < 13; ++x) {
            const BYTE* p = &px[(y * 40 + x) * 3];
            const int kind = (y * 40 + x) % 3;
            if (kind == 0) EXPECT_EQ(p[0], 1) << x << "," << y;
            else EXPECT_NE(p[0], 1) << x << "," << y;
        }
    // Mode 0 erases all of them.
    Stroke().eraserMode = 0;
    Drag(ToolEraserProc, w, {Pt(10, 10)});
    EXPECT_EQ(Painted(ReadBuffer(Image()), 1, 2, 3), 36u);
}

TEST_F(BrushTest, AStrokeIntoASelectionPaintsItsLiftedPixelsOnly)
{
    const HWND w = OpenRgb();
    {
        DocScope d(doc_);
        d->mask = MaskFromRect(0, 10, 10, 1);
        d->selX = 5;
        d->selY = 5;
        d->selWidth = 10;
        d->selHeight = 10;
        d->selectionKind = 1;
    }
    Use(TOOL_BRUSH, 0, 6);
    const std::vector<BYTE> image = ReadBuffer(Image());
    // Outside and not touching: a beep, nothing lifted.
    const size_t beeps = Beeps();
    Drag(ToolBrushProc, w, {Pt(30, 25)});
    EXPECT_EQ(Beeps(), beeps + 1);
    EXPECT_LE(DocGetInfo(doc_, DI_FLOATING), 0);
    // At the selection's corner the dab is cut to the 4 x 4 inside it.
    Drag(ToolBrushProc, w, {Pt(6, 6)});
    const int16_t floating = DocGetInfo(doc_, DI_FLOATING);
    ASSERT_GT(floating, 0);
    EXPECT_EQ(ReadBuffer(Image()), image);
    const std::vector<BYTE> lifted = ReadBuffer(floating);
    ASSERT_EQ(lifted.size(), 300u);
    EXPECT_EQ(Painted(lifted, 200, 10, 20), 16u);  // columns and rows 3..8 less the 2 outside
    EXPECT_EQ(lifted[0], 200);
    // Undo swaps the floating pixels' rows back.
    ASSERT_EQ(StrokeUndoProc(UNDO_CALLBACK_SWAP, &Undo(), 0, 0), 1);
    EXPECT_EQ(Painted(ReadBuffer(floating), 200, 10, 20), 0u);
}

static std::vector<POINT> g_positions;  // what the stroke showed in the status bar

// A stroke's moves clear PaintMoveCheck and show each dab's centre; its end
// sets the check again. The line tool's walk shows every dab it paints.
TEST_F(BrushTest, StrokeMovesShowTheDabCentreAndHoldOffTheDispatchersMemoryTest)
{
    const HWND w = OpenRgb();
    const HWND c = Canvas(w);
    g_positions.clear();
    DisplayPort().statusPosition = [](int16_t x, int16_t y) noexcept { g_positions.push_back(POINT{x, y}); };
    Use(TOOL_BRUSH, 0, 5);
    ToolBrushProc(c, WM_LBUTTONDOWN, MK_LBUTTON, LPARAM(Pt(10, 5)), Pt(10, 5));
    EXPECT_TRUE(Stroke().moveCheck);
    ToolBrushProc(c, WM_MOUSEMOVE, MK_LBUTTON, LPARAM(Pt(13, 9)), Pt(13, 9));
    EXPECT_FALSE(Stroke().moveCheck);
    EXPECT_TRUE(Stroke().paintBusy);
    ToolBrushProc(c, WM_LBUTTONUP, 0, LPARAM(Pt(13, 9)), Pt(13, 9));
    EXPECT_TRUE(Stroke().moveCheck);
    EXPECT_FALSE(Stroke().paintBusy);
    ASSERT_EQ(g_positions.size(), 1u);
    EXPECT_EQ(g_positions[0].x, 13);
    EXPECT_EQ(g_positions[0].y, 9);

    // A line of 6 steps: a dab centred at each step before the end point.
    g_positions.clear();
    Use(TOOL_LINE, 0, 3);
    ToolLineProc(c, WM_LBUTTONDOWN, MK_LBUTTON, LPARAM(Pt(4, 20)), Pt(4, 20));
    ToolLineProc(c, WM_MOUSEMOVE, MK_LBUTTON, LPARAM(Pt(10, 20)), Pt(10, 20));
    g_positions.clear();
    ToolLineProc(c, WM_LBUTTONUP, 0, LPARAM(Pt(10, 20)), Pt(10, 20));
    ASSERT_EQ(g_positions.size(), 5u);
    for (size_t i = 0; i < g_positions.size(); ++i) {
        EXPECT_EQ(g_positions[i].x, int(5 + i));
        EXPECT_EQ(g_positions[i].y, 20);
    }
    EXPECT_TRUE(Stroke().moveCheck);
    DisplayPort().statusPosition = nullptr;
}

TEST_F(BrushTest, MemoryRunningShortEndsTheStrokeAndUndoStillRestoresTheSavedRows)
{
    const HWND w = OpenRgb();
    Use(TOOL_ERASER, 0, 4);
    const std::vector<BYTE> before = ReadBuffer(Image());
    const HWND c = Canvas(w);
    ToolEraserProc(c, WM_LBUTTONDOWN, MK_LBUTTON, LPARAM(Pt(10, 5)), Pt(10, 5));
    ASSERT_TRUE(view_test::Log().state.toolDragActive);
    // Leave less than the eraser's 256 KB reserve free.
    std::vector<HGLOBAL> filler;
    for (DWORD free = GetFreeSpace(0); free > 200 * 1024; free = GetFreeSpace(0)) {
        const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, std::min<DWORD>(free - 150 * 1024, 1u << 20));
        if (!h) break;
        filler.push_back(h);
    }
    ToolEraserProc(c, WM_MOUSEMOVE, MK_LBUTTON, LPARAM(Pt(10, 20)), Pt(10, 20));
    EXPECT_FALSE(view_test::Log().state.toolDragActive);
    for (HGLOBAL h : filler) GlobalFree(h);
    const std::vector<BYTE> after = ReadBuffer(Image());
    EXPECT_EQ(Painted(after, 1, 2, 3), 16u);  // the first dab only
    ASSERT_EQ(StrokeUndoProc(UNDO_CALLBACK_SWAP, &Undo(), 0, 0), 1);
    EXPECT_EQ(ReadBuffer(Image()), before);
}

// A stroke keeps its document's record locked from the button-down to its
// end, and lets go of it when it ends, normally, short of memory or by its
// window closing: with unlocked blocks moved at every compaction, the record
// then moves again.
TEST_F(BrushTest, AStrokeLetsGoOfItsRecordsWhenItEnds)
{
    const HWND w = OpenRgb();
    Use(TOOL_BRUSH, 0, 4);
    const HWND c = Canvas(w);
    MemorySetMoveUnlocked(true);
    const auto moves = [&] {
        const DocRecord* a = DocLock(doc_);
        DocUnlock(doc_);
        GlobalCompact(0);
        const DocRecord* b = DocLock(doc_);
        DocUnlock(doc_);
        return a != b;
    };
    // The image's memory stays locked for the stroke's row cursors too.
    const auto imageLocked = [&] {
        const ImageBuffer* rec = BufLockRecord(Image());
        const bool locked = rec && rec->chunkPointers[0] != nullptr;
        BufUnlockRecord(Image());
        return locked;
    };
    ASSERT_TRUE(moves()) << "unlocked blocks move";
    ASSERT_FALSE(imageLocked());
    ToolBrushProc(c, WM_LBUTTONDOWN, MK_LBUTTON, LPARAM(Pt(10, 10)), Pt(10, 10));
    EXPECT_FALSE(moves()) << "held while the stroke runs";
    EXPECT_TRUE(imageLocked());
    ToolBrushProc(c, WM_MOUSEMOVE, MK_LBUTTON, LPARAM(Pt(20, 12)), Pt(20, 12));
    ToolBrushProc(c, WM_LBUTTONUP, 0, LPARAM(Pt(20, 12)), Pt(20, 12));
    EXPECT_TRUE(moves()) << "let go at the stroke's end";
    EXPECT_FALSE(imageLocked());

    // A stroke ended by an allocation that fails lets go too.
    ToolBrushProc(c, WM_LBUTTONDOWN, MK_LBUTTON, LPARAM(Pt(10, 20)), Pt(10, 20));
    ASSERT_TRUE(view_test::Log().state.toolDragActive);
    MemoryFailNthAllocation(1);
    ToolBrushProc(c, WM_MOUSEMOVE, MK_LBUTTON, LPARAM(Pt(10, 27)), Pt(10, 27));
    MemoryClearFaults();
    EXPECT_FALSE(view_test::Log().state.toolDragActive) << "the stroke ended";
    EXPECT_TRUE(moves());
    EXPECT_FALSE(imageLocked());

    // A stroke whose window closes under it is ended before the view goes;
    // another view's closing leaves it running.
    ToolBrushProc(c, WM_LBUTTONDOWN, MK_LBUTTON, LPARAM(Pt(10, 10)), Pt(10, 10));
    ASSERT_FALSE(moves());
    BrushStrokeViewClosing(HWND{WORD(WORD(w) + 1)});
    EXPECT_TRUE(view_test::Log().state.toolDragActive);
    BrushStrokeViewClosing(w);
    EXPECT_FALSE(view_test::Log().state.toolDragActive) << "the stroke ended";
    EXPECT_TRUE(moves());
    EXPECT_FALSE(imageLocked());
    MemorySetMoveUnlocked(false);
}

TEST(LineConstrainTest, ShiftKeepsLinesHorizontalVerticalOrDiagonal)
{
    struct Case {
        int dx, dy, ex, ey;
    } const cases[] = {
        {30, 10, 30, 0}, {10, 30, 0, 30}, {20, 15, 15, 15}, {20, -15, 15, -15},
        {-15, 20, -15, 15}, {-20, -15, -15, -15}, {0, 0, 0, 0},
    };
    const POINT start{100, 100};
    for (const Case& c : cases) {
        const POINT p = LineConstrain(start, POINT{int16_t(100 + c.dx), int16_t(100 + c.dy)});
        EXPECT_EQ(p.x - 100, c.ex) << c.dx << "," << c.dy;
        EXPECT_EQ(p.y - 100, c.ey) << c.dx << "," << c.dy;
    }
}

TEST_F(BrushTest, TheLineDabsEveryStepBeforeItsEndPoint)
{
    const HWND w = OpenRgb();
    Use(TOOL_LINE, 0, 1);
    EXPECT_EQ(BrushCurrent().spacing, 1);
    const HWND c = Canvas(w);
    ToolLineProc(c, WM_LBUTTONDOWN, MK_LBUTTON, LPARAM(Pt(5, 5)), Pt(5, 5));
    ToolLineProc(c, WM_MOUSEMOVE, MK_LBUTTON, LPARAM(Pt(15, 9)), Pt(15, 9));
    ToolLineProc(c, WM_LBUTTONUP, 0, LPARAM(Pt(15, 9)), Pt(15, 9));
    const std::vector<BYTE> px = ReadBuffer(Image());
    EXPECT_EQ(Painted(px, 200, 10, 20), 10u);
    // Bresenham from (5, 5) with the error starting at half of 10: y steps at x = 6, 8, 11, 13.
    const int ys[10] = {5, 5, 6, 6, 7, 7, 7, 8, 8, 9};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(px[((ys[i]) * 40 + 5 + i) * 3], 200) << i;
    EXPECT_EQ(px[(9 * 40 + 15) * 3], 9);  // the end point gets no dab
    EXPECT_EQ(Undo().state, UNDO_AVAILABLE);
}

TEST_F(BrushTest, EscWhileALineIsPaintedLeavesTheImageAndNothingToUndo)
{
    const HWND w = OpenRgb();
    Use(TOOL_LINE, 0, 3);
    const std::vector<BYTE> before = ReadBuffer(Image());
    static int steps;
    steps = 0;
    SelectionPort().progressStep = [](DWORD) noexcept { return int16_t(++steps > 10 ? 1 : 0); };
    const HWND c = Canvas(w);
    ToolLineProc(c, WM_LBUTTONDOWN, MK_LBUTTON, LPARAM(Pt(2, 2)), Pt(2, 2));
    ToolLineProc(c, WM_MOUSEMOVE, MK_LBUTTON, LPARAM(Pt(37, 20)), Pt(37, 20));
    ToolLineProc(c, WM_LBUTTONUP, 0, LPARAM(Pt(37, 20)), Pt(37, 20));
    SelectionPort().progressStep = nullptr;
    EXPECT_GT(steps, 10);
    EXPECT_EQ(ReadBuffer(Image()), before);
    EXPECT_NE(Undo().state, UNDO_AVAILABLE);
    EXPECT_FALSE(view_test::Log().state.toolDragActive);
}

TEST_F(BrushTest, TheAirbrushHeldStillAddsAFreshScatterAtEveryTick)
{
    const HWND w = OpenRgb();
    Use(TOOL_AIRBRUSH, 0, 24);
    const HWND c = Canvas(w);
    ToolAirbrushProc(c, WM_LBUTTONDOWN, MK_LBUTTON, LPARAM(Pt(20, 15)), Pt(20, 15));
    std::vector<size_t> painted{Painted(ReadBuffer(Image()), 200, 10, 20)};
    for (int tick = 0; tick < 3; ++tick) {
        EXPECT_EQ(ToolAirbrushProc(c, WM_TIMER, 0, 0, 0), 1);
        painted.push_back(Painted(ReadBuffer(Image()), 200, 10, 20));
    }
    ToolAirbrushProc(c, WM_LBUTTONUP, 0, LPARAM(Pt(20, 15)), Pt(20, 15));
    // About a third at first, more with each tick, never past the dab.
    EXPECT_GT(painted[0], 100u);
    EXPECT_LT(painted[0], 260u);
    for (size_t i = 1; i < painted.size(); ++i) EXPECT_GT(painted[i], painted[i - 1]);
    EXPECT_LE(painted.back(), 576u);
    // Once the stroke has ended a tick paints nothing.
    EXPECT_EQ(ToolAirbrushProc(c, WM_TIMER, 0, 0, 0), 0);
}
