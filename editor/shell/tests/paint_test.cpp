// Tests of the paint dispatcher (bands against one whole paint, deferral
// while a menu is open), the canvas's mouse handling and the tool message
// queue, and the rulers.
#include <string>
#include <vector>

#include "docs_fixture.h"
#include "editor/tools/tools.h"
#include "screen/screen.h"

using namespace fotrel;

namespace {

// Checks canvas painting, the way mouse messages reach a tool, the rulers and the arrow keys
// against pixels read from the test screen. Pattern derives a colour from a pixel's column and
// row; test images are filled with it and Expected computes it again, so a misplaced row or column
// shows as a wrong colour. Tests of the mouse path install RecordingTool as the shell's tool
// procedure and read from g_calls what reached it. The tool, stroke and paint-area states are
// shared, so tests that change them set them back, and TearDown clears the recorder.
int Pattern(int x, int y, int c)
{
    return c == 0 ? (x * 3) & 0xFF : c == 1 ? (y * 5) & 0xFF : (x ^ y) & 0xFF;
}

// What the handler was given, in both coordinate systems: lParam holds the canvas point and
// imagePoint the image point, which differ once the view is zoomed or scrolled.
struct ToolCall {
    HWND canvas;
    UINT message;
    LPARAM lParam;
    DWORD imagePoint;
};
std::vector<ToolCall> g_calls;
int g_nested = 0;  // messages a tool handler lets in while it runs (a nested loop)

// Logs the call and, on a button-down, sends in g_nested further moves before returning, as a
// handler with its own message loop would. The moves carry x = 0, 1, 2 and so on, so their order
// can be read from the log.
LRESULT RecordingTool(HWND canvas, UINT message, WPARAM, LPARAM lParam, DWORD imagePoint) noexcept
{
    g_calls.push_back({canvas, message, lParam, imagePoint});
    if (message == WM_LBUTTONDOWN) {
        // Taken and zeroed before the loop, so that a button-down arriving from inside it would
        // not start another round.
        const int n = g_nested;
        g_nested = 0;
        for (int i = 0; i < n; ++i)
            ToolDispatchMessage(canvas, WM_MOUSEMOVE, MK_LBUTTON, LPARAM(MAKELONG(WORD(i), 0)),
                                MAKELONG(WORD(i), 0));
    }
    return LRESULT(g_calls.size());
}

class PaintTest : public DocsTest {
protected:
    // The recorder is removed before the base class takes its windows down, so that messages sent
    // meanwhile do not reach it.
    void TearDown() override
    {
        Shell().toolMouseProc = nullptr;
        g_calls.clear();
        g_nested = 0;
        DocsTest::TearDown();
    }
    // The colours the screen shows over a window's client area.
    static std::vector<COLORREF> Shown(HWND w)
    {
        RECT r{};
        GetClientRect(w, &r);
        POINT o{0, 0};
        ClientToScreen(w, &o);
        std::vector<COLORREF> out;
        for (int16_t y = 0; y < r.bottom; ++y)
            for (int16_t x = 0; x < r.right; ++x)
                out.push_back(ScreenPixel(int16_t(o.x + x), int16_t(o.y + y)) & 0xFFFFFF);
        return out;
    }
    // Draws straight to the window, outside WM_PAINT, so the update region stays as it was.
    // Whatever is not black afterwards was painted by the code under test.
    static void Blacken(HWND w)
    {
        const HDC dc = GetDC(w);
        RECT r{};
        GetClientRect(w, &r);
        FillRect(dc, &r, HBRUSH(GetStockObject(BLACK_BRUSH)));
        ReleaseDC(w, dc);
    }
    static COLORREF At(HWND w, int16_t x, int16_t y)
    {
        POINT p{x, y};
        ClientToScreen(w, &p);
        return ScreenPixel(p.x, p.y) & 0xFFFFFF;
    }
    static COLORREF Expected(int x, int y)
    {
        return RGB(Pattern(x, y, 0), Pattern(x, y, 1), Pattern(x, y, 2));
    }
};

TEST_F(PaintTest, BandedPaintOfATallImageEqualsOneWholePaint)
{
    // A row of 200 pixels takes 600 bytes, and 8192 / 600 gives the 13 rows. The canvas is checked
    // below to be over 100 rows high, so one band cannot cover it.
    Store().paintBandBudget = 8;  // 8 KB: some 13 rows of a 200-pixel true-colour band
    const HWND w = Open(MakeDoc(IMAGE_RGB, 200, 2000, Pattern), "tall");
    ASSERT_TRUE(w);
    const HWND canvas = CanvasOf(w);
    PaintAll();
    RECT cr{};
    GetClientRect(canvas, &cr);
    ASSERT_GT(cr.bottom, 100);

    // One WM_PAINT paints one band from the top and leaves the rest invalid.
    Blacken(canvas);
    InvalidateRect(canvas, nullptr, FALSE);
    SendMessage(canvas, WM_PAINT, 0, 0);
    RECT left{};
    ASSERT_TRUE(GetUpdateRect(canvas, &left, FALSE));
    // The same sum for the canvas's real width, with the row rounded up to whole 32-bit words as
    // bitmap rows are.
    const int16_t bandRows = int16_t(8 * 1024 / ((cr.right * 24 + 31) / 32 * 4));
    EXPECT_EQ(left.top, bandRows);
    EXPECT_EQ(left.bottom, cr.bottom);
    EXPECT_EQ(At(canvas, 5, int16_t(bandRows - 1)), Expected(5, bandRows - 1));
    // The first row below the band is still black: the paint stopped exactly where the remaining
    // update region starts.
    EXPECT_EQ(At(canvas, 5, bandRows), RGB(0, 0, 0));
    PaintAll();
    const std::vector<COLORREF> banded = Shown(canvas);

    // The same view painted in one go.
    Blacken(canvas);
    // Holds for one paint. The flag is checked below to be on again, so a caller that needs a
    // whole paint has to clear it each time.
    Shell().bandedPaint = false;
    InvalidateRect(canvas, nullptr, FALSE);
    SendMessage(canvas, WM_PAINT, 0, 0);
    EXPECT_FALSE(GetUpdateRect(canvas, nullptr, FALSE));
    EXPECT_TRUE(Shell().bandedPaint);  // switched on again after the paint
    EXPECT_EQ(Shown(canvas), banded);
    // The top row, the first row of the second band and the last row: the places where a wrong
    // band offset would show.
    for (int16_t y : {int16_t(0), int16_t(bandRows), int16_t(cr.bottom - 1)})
        EXPECT_EQ(At(canvas, 7, y), Expected(7, y)) << y;
}

TEST_F(PaintTest, ScrolledViewPaintsFromTheScrollPosition)
{
    const HWND w = Open(MakeDoc(IMAGE_RGB, 200, 2000, Pattern), "scrolled");
    ASSERT_TRUE(w);
    const HWND canvas = CanvasOf(w);
    // Moves the scroll bar without scrolling the canvas, so the paint has to take its first row
    // from the bar: canvas row 50 must show image row 350.
    SetScrollPos(w, SB_VERT, 300, TRUE);
    InvalidateRect(canvas, nullptr, FALSE);
    PaintAll();
    EXPECT_EQ(At(canvas, 3, 0), Expected(3, 300));
    EXPECT_EQ(At(canvas, 3, 50), Expected(3, 350));
}

TEST_F(PaintTest, AnOpenMenuDefersPaintsUntilItCloses)
{
    const HWND w = Open(MakeDoc(IMAGE_RGB, 40, 30, Pattern), "menu");
    ASSERT_TRUE(w);
    const HWND canvas = CanvasOf(w);
    PaintAll();
    Blacken(canvas);
    // The list has to exist before the menu flag is set; without one a deferred rectangle is
    // invalidated at once, as the end of this test shows.
    PaintDeferStart();
    Shell().menuOpen = true;
    InvalidateRect(canvas, nullptr, FALSE);
    PaintAll();
    EXPECT_FALSE(GetUpdateRect(canvas, nullptr, FALSE));  // taken off the window, kept in the list
    EXPECT_EQ(At(canvas, 10, 10), RGB(0, 0, 0));
    // Cleared before the flush, because a paint that found the flag still set would be deferred
    // again.
    Shell().menuOpen = false;
    PaintDeferFlush(FALSE);
    PaintAll();
    EXPECT_EQ(At(canvas, 10, 10), Expected(10, 10));

    // Two rectangles of one window become their union; a gone window is skipped.
    PaintDeferStart();
    // The rectangles do not touch. Their union runs from (0, 0) to (30, 20) and so covers ground
    // that neither asked for.
    PaintDeferAdd(canvas, RECT{0, 0, 5, 5}, FALSE);
    PaintDeferAdd(canvas, RECT{20, 10, 30, 20}, FALSE);
    const HWND gone = CreateWindow("Paint", "", WS_CHILD, 0, 0, 5, 5, w, HMENU(WORD(9)), instance_, nullptr);
    PaintDeferAdd(gone, RECT{0, 0, 5, 5}, FALSE);
    DestroyWindow(gone);
    // TRUE hands out the rectangles, and the call with FALSE further down also gives up the list,
    // which the last check depends on.
    PaintDeferFlush(TRUE);
    RECT r{};
    ASSERT_TRUE(GetUpdateRect(canvas, &r, FALSE));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 30);
    EXPECT_EQ(r.bottom, 20);
    PaintDeferFlush(FALSE);
    // Without a list a deferred rectangle is invalidated at once.
    ValidateRect(canvas, nullptr);
    PaintDeferAdd(canvas, RECT{1, 1, 2, 2}, FALSE);
    EXPECT_TRUE(GetUpdateRect(canvas, nullptr, FALSE));
}

TEST_F(PaintTest, MessagesArrivingDuringAToolHandlerAreQueuedInOrder)
{
    const HWND w = Open(MakeDoc(IMAGE_RGB, 40, 30, Pattern), "tool");
    ASSERT_TRUE(w);
    const HWND canvas = CanvasOf(w);
    Shell().toolMouseProc = RecordingTool;
    g_nested = 3;
    // The three moves come in while the handler is still busy with the button-down and are handed
    // over after it, which makes four calls.
    ToolDispatchMessage(canvas, WM_LBUTTONDOWN, MK_LBUTTON, LPARAM(MAKELONG(5, 6)), MAKELONG(5, 6));
    ASSERT_EQ(g_calls.size(), 4u);
    EXPECT_EQ(g_calls[0].message, WM_LBUTTONDOWN);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_calls[1 + i].message, WM_MOUSEMOVE);
        EXPECT_EQ(LOWORD(g_calls[1 + i].imagePoint), i);
    }
    // The ring holds 400; the rest is dropped.
    g_calls.clear();
    g_nested = 450;
    ToolDispatchMessage(canvas, WM_LBUTTONDOWN, MK_LBUTTON, 0, 0);
    // The button-down plus the 400 queued moves. The last one carries 399, so it is the newest
    // messages that are lost when the ring is full, not the oldest.
    EXPECT_EQ(g_calls.size(), 401u);
    EXPECT_EQ(LOWORD(g_calls.back().imagePoint), 399);
    // The ring wraps: another round still comes out in order.
    g_calls.clear();
    g_nested = 5;
    ToolDispatchMessage(canvas, WM_LBUTTONDOWN, MK_LBUTTON, 0, 0);
    ASSERT_EQ(g_calls.size(), 6u);
    EXPECT_EQ(LOWORD(g_calls[5].imagePoint), 4);
}

// During a drag of a paint tool the point is pulled to the nearest pixel of the 40 by 30 image, so
// x stays within 0 to 39 and y within 0 to 29.
TEST_F(PaintTest, APaintDragKeepsItsPointOnTheCanvasEdge)
{
    const HWND w = Open(MakeDoc(IMAGE_RGB, 40, 30, Pattern), "drag");
    ASSERT_TRUE(w);
    const HWND canvas = CanvasOf(w);
    Shell().toolMouseProc = RecordingTool;
    Shell().currentTool = 33;
    Shell().toolDragActive = true;
    struct Case {
        int16_t x, y, cx, cy;
    };
    const Case cases[] = {
        {-5, 10, 0, 10}, {100, 10, 39, 10}, {10, -7, 10, 0}, {10, 90, 10, 29}, {12, 13, 12, 13}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        g_calls.clear();
        // The casts to WORD keep a negative coordinate inside its own half: -5 becomes 65531
        // instead of spreading its sign over the other one.
        ToolDispatchMessage(canvas, WM_MOUSEMOVE, MK_LBUTTON, LPARAM(MAKELONG(WORD(c.x), WORD(c.y))),
                            MAKELONG(WORD(c.x), WORD(c.y)));
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(int16_t(LOWORD(g_calls[0].lParam)), c.cx);
        EXPECT_EQ(int16_t(HIWORD(g_calls[0].lParam)), c.cy);
        EXPECT_EQ(int16_t(LOWORD(g_calls[0].imagePoint)), c.cx);
        EXPECT_EQ(int16_t(HIWORD(g_calls[0].imagePoint)), c.cy);
    }
    // A move without the button during a drag ends it as a button-up.
    g_calls.clear();
    // The empty key state says the button is up although no button-up arrived, as happens when it
    // is released elsewhere. The tool gets the missing message in place of the move.
    ToolDispatchMessage(canvas, WM_MOUSEMOVE, 0, LPARAM(MAKELONG(1, 1)), MAKELONG(1, 1));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].message, WM_LBUTTONUP);
    Shell().toolDragActive = false;
}

// With memory short a drag's move ends the drag as a button-up, unless a
// paint stroke has cleared PaintMoveCheck: it tests memory itself.
TEST_F(PaintTest, MemoryIsTestedBeforeADragsMovesOnlyWhilePaintMoveCheckIsSet)
{
    const HWND w = Open(MakeDoc(IMAGE_RGB, 40, 30, Pattern), "short");
    ASSERT_TRUE(w);
    const HWND canvas = CanvasOf(w);
    Shell().toolMouseProc = RecordingTool;
    Shell().currentTool = 33;
    Shell().toolDragActive = true;
    std::vector<HGLOBAL> filler;
    // Takes 48 KB blocks until the memory test fails. The loop also ends when an allocation fails,
    // so the ASSERT after it makes sure that memory really is short.
    while (CheckMemory(0))
        if (const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 48 * 1024)) filler.push_back(h);
        else break;
    ASSERT_FALSE(CheckMemory(0));
    MsgBoxScriptClear();
    // One answer for two cases: just the second may show the box.
    MsgBoxScriptPush({"", "", -1, IDOK});
    const struct {
        bool moveCheck;
        UINT reaches;
        // The box records are not cleared between the cases, so the counts are running totals and
        // the case without a box has to come first.
        size_t boxes;
    } cases[] = {{false, WM_MOUSEMOVE, 0}, {true, WM_LBUTTONUP, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moveCheck);
        g_calls.clear();
        Stroke().moveCheck = c.moveCheck;
        ToolDispatchMessage(canvas, WM_MOUSEMOVE, MK_LBUTTON, LPARAM(MAKELONG(5, 5)), MAKELONG(5, 5));
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].message, c.reaches);
        EXPECT_EQ(MsgBoxRecords().size(), c.boxes) << "the memory box";
    }
    for (HGLOBAL h : filler) GlobalFree(h);
    // Set is the state the other tests expect; a paint stroke clears it for itself.
    Stroke().moveCheck = true;
    Shell().toolDragActive = false;
}

TEST_F(PaintTest, APaintToolWithoutItsBrushMaskBuildsItAtTheButtonDown)
{
    const HWND w = Open(MakeDoc(IMAGE_RGB, 40, 30, Pattern), "mask");
    ASSERT_TRUE(w);
    // The brush (slot 8 of the tool bar) chosen, its mask not yet built.
    Tools().panel = 1;
    Tools().slot = 8;
    ASSERT_EQ(ToolGetCurrent(), TOOL_BRUSH);
    Shell().currentTool = TOOL_BRUSH;
    // A mask of zero or less means that none has been built. Without this check a mask left by
    // another test would make the result below meaningless.
    ASSERT_LE(BrushShape().mask, 0);
    Shell().toolMouseProc = RecordingTool;
    ToolDispatchMessage(CanvasOf(w), WM_LBUTTONDOWN, MK_LBUTTON, LPARAM(MAKELONG(5, 6)), MAKELONG(5, 6));
    EXPECT_GT(BrushShape().mask, 0);
    // Building the mask does not use up the click: the same message goes on to the tool.
    ASSERT_EQ(g_calls.size(), 1u) << "the tool then gets the button-down";
    Tools().panel = 0;
    Tools().slot = 0;
}

TEST_F(PaintTest, MouseOverTheActiveCanvasShowsTheImagePosition)
{
    const HWND w = Open(MakeDoc(IMAGE_RGB, 40, 30, Pattern), "zoomed");
    ASSERT_TRUE(w);
    // Makes the window the active view, as the status line follows the active canvas.
    SendMessage(Shell().mdiClient, WM_MDIACTIVATE, WPARAM(WORD(w)), 0);
    ASSERT_EQ(Shell().activeView, w);
    {
        ViewScope v(w);
        v->zoomMode = 1;
        // At twice the size two screen pixels show one image pixel, so the canvas point (10, 21)
        // becomes (5, 10), rounded down.
        v->zoomFactor = 2;
    }
    Shell().toolMouseProc = RecordingTool;
    const HWND canvas = CanvasOf(w);
    SendMessage(canvas, WM_MOUSEMOVE, 0, LPARAM(MAKELONG(10, 21)));
    EXPECT_STREQ(Status().positionText, "(5, 10)");
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].imagePoint, DWORD(MAKELONG(5, 10)));
    // A button-up past the image shows the point clamped into it.
    SendMessage(canvas, WM_LBUTTONUP, 0, LPARAM(MAKELONG(200, 200)));
    // Halved, the point is (100, 100), far outside the 40 by 30 image, and is clamped to its last
    // pixel (39, 29).
    EXPECT_STREQ(Status().positionText, "(39, 29)");
}

TEST_F(PaintTest, AnImageTooLongForTheToolsRefusesClicks)
{
    // 16384 rows is the first height refused. The window opens and can be shown; it is the click
    // that is turned away, before the tool sees it.
    const HWND w = Open(MakeDoc(IMAGE_GRAY, 4, 16384, [](int, int y, int) { return y; }), "long");
    ASSERT_TRUE(w);
    Shell().toolMouseProc = RecordingTool;
    MsgBoxScriptPush({"Sorry! Image too long to operate.", "", -1, IDOK});
    ToolDispatchMessage(CanvasOf(w), WM_LBUTTONDOWN, MK_LBUTTON, 0, 0);
    EXPECT_TRUE(g_calls.empty());
    // The answer was used up, which proves that the box appeared.
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    // 16383 rows still work.
    const HWND ok = Open(MakeDoc(IMAGE_GRAY, 4, 16383, [](int, int y, int) { return y; }), "ok");
    ToolDispatchMessage(CanvasOf(ok), WM_LBUTTONDOWN, MK_LBUTTON, 0, 0);
    EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(PaintTest, RulersFrameTheCanvasWithTicks)
{
    Shell().unit = 0;  // pixels: a major tick every 300 image pixels
    const HWND w = Open(MakeDoc(IMAGE_RGB, 400, 200, Pattern), "rulers");
    ASSERT_TRUE(w);
    {
        ViewScope v(w);
        v->rulers = 1;
    }
    RECT wr{};
    GetWindowRect(w, &wr);
    // Switching the rulers on in the view does not move anything by itself; the size message makes
    // the window lay out its canvas again.
    SendMessage(w, WM_SIZE, 0, 0);
    const HWND canvas = CanvasOf(w);
    RECT cr{};
    GetWindowRect(canvas, &cr);
    POINT origin{0, 0};
    ClientToScreen(w, &origin);
    // The rulers are as thick as a scroll bar less one border, which gives the offset of the
    // canvas from the window's client corner.
    const int16_t left = int16_t(GetSystemMetrics(SM_CXVSCROLL) - GetSystemMetrics(SM_CXBORDER));
    const int16_t top = int16_t(GetSystemMetrics(SM_CYHSCROLL) - GetSystemMetrics(SM_CYBORDER));
    EXPECT_EQ(cr.left - origin.x, left);
    EXPECT_EQ(cr.top - origin.y, top);
    InvalidateRect(w, nullptr, TRUE);
    PaintAll();
    // The top ruler: light gray, a long tick at image column 0 and a shorter one at 150.
    const int16_t y = int16_t(origin.y + top - 2);
    EXPECT_EQ(ScreenPixel(int16_t(origin.x + left), y) & 0xFFFFFF, RGB(0, 0, 0));
    EXPECT_EQ(ScreenPixel(int16_t(origin.x + left + 150), y) & 0xFFFFFF, RGB(0, 0, 0));
    EXPECT_EQ(ScreenPixel(int16_t(origin.x + left + 75), y) & 0xFFFFFF, RGB(192, 192, 192));
    // Near the upper end of a long tick, which is four fifths of the ruler high. With a ruler of
    // 16 rows this is row 16 - 1 - 12 + 1 = 4, where the shorter tick at 150 no longer reaches.
    const int16_t highTick = int16_t(origin.y + top - 1 - (top * 4 / 5) + 1);
    EXPECT_EQ(ScreenPixel(int16_t(origin.x + left), highTick) & 0xFFFFFF, RGB(0, 0, 0));
    EXPECT_EQ(ScreenPixel(int16_t(origin.x + left + 150), highTick) & 0xFFFFFF, RGB(192, 192, 192));
    // Saves a picture of the window for looking at when the variable is set; the checks do not
    // depend on it.
    if (std::getenv("SUITE_SHOW_RULERS"))
        ScreenWritePng(std::filesystem::path(SUITE_BINARY_DIR) / "paint_rulers.png",
                       RECT{wr.left, wr.top, wr.right, wr.bottom});
}

TEST_F(PaintTest, ArrowKeysMoveTheCursorFasterUpToTenPixels)
{
    const HWND w = Open(MakeDoc(IMAGE_RGB, 300, 200, Pattern), "arrows");
    ASSERT_TRUE(w);
    const HWND canvas = CanvasOf(w);
    POINT start{10, 100};
    ClientToScreen(canvas, &start);
    // The arrow keys move the system cursor, so positions are set and compared in screen
    // coordinates.
    SetCursorPos(start.x, start.y);
    const auto cursorX = [] {
        POINT p{};
        GetCursorPos(&p);
        return p.x;
    };
    // 1 + 2 + ... + 10, then 10 for each further key-down.
    int expected = start.x;
    // Twelve key-downs without a key-up between them, as a held key sends: 55 pixels for the first
    // ten and 10 for each of the last two, 75 in all.
    for (int i = 1; i <= 12; ++i) {
        EXPECT_EQ(ToolArrowKeys(canvas, WM_KEYDOWN, VK_RIGHT), 1);
        expected += std::min(i, 10);
        EXPECT_EQ(cursorX(), expected) << i;
    }
    EXPECT_EQ(ToolArrowKeys(canvas, WM_KEYUP, VK_RIGHT), 1);
    ToolArrowKeys(canvas, WM_KEYDOWN, VK_LEFT);
    // One pixel again, not ten: the key-up before it ended the acceleration.
    EXPECT_EQ(cursorX(), expected - 1);  // the counter starts again
    ToolArrowKeys(canvas, WM_KEYUP, VK_LEFT);
    // The result 0 tells the caller that the key was not an arrow and is still to be handled.
    EXPECT_EQ(ToolArrowKeys(canvas, WM_KEYDOWN, 'A'), 0);

    // Enlarged views step by the zoom factor; the cursor stays inside the canvas.
    {
        ViewScope v(w);
        v->zoomMode = 1;
        v->zoomFactor = 4;
    }
    ToolArrowKeys(canvas, WM_KEYDOWN, VK_LEFT);
    // The first step is one image pixel, which is four screen pixels at this zoom.
    EXPECT_EQ(cursorX(), expected - 1 - 4);
    ToolArrowKeys(canvas, WM_KEYUP, VK_LEFT);
    RECT cr{};
    GetClientRect(canvas, &cr);
    POINT edge{int16_t(cr.right - 1), 0};
    ClientToScreen(canvas, &edge);
    // Far more steps than are needed to cross the canvas, so the cursor must have stopped at its
    // last column.
    for (int i = 0; i < 40; ++i) ToolArrowKeys(canvas, WM_KEYDOWN, VK_RIGHT);
    EXPECT_EQ(cursorX(), edge.x);
}

}  // namespace

namespace {

// A palette change erases a canvas white for its next paint, unless the
// canvas or its document window caused it: a window does not act on a
// change it made itself, so its own realisation cannot start a repaint.
TEST_F(PaintTest, APaletteChangeErasesTheCanvasUnlessItCausedIt)
{
    // Two documents are needed, so that a change can come from a canvas that is neither the one
    // watched nor a part of its window.
    const HWND first = Open(MakeDoc(IMAGE_RGB, 40, 30, Pattern), "first");
    const HWND second = Open(MakeDoc(IMAGE_RGB, 40, 30, Pattern), "second");
    ASSERT_TRUE(first && second);
    const HWND canvas = CanvasOf(first);
    struct Case {
        const char* name;
        HWND sender;
        bool erased;
    };
    const Case cases[] = {
        {"the canvas itself", canvas, false},
        {"its document window", first, false},
        {"another document's canvas", CanvasOf(second), true},
        {"the frame", Shell().frameWindow, true},
        {"no window", HWND{}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaintAll();
        RECT u{};
        ASSERT_FALSE(GetUpdateRect(canvas, &u, FALSE));
        // Black is neither the erased white nor the picture at the tested point, so it tells an
        // untouched canvas from both.
        Blacken(canvas);
        // The message names in wParam the window that changed the palette; the canvas compares it
        // with itself and its document window.
        SendMessage(canvas, WM_PALETTECHANGED, WPARAM(WORD(c.sender)), 0);
        EXPECT_EQ(At(canvas, 3, 3), c.erased ? RGB(255, 255, 255) : RGB(0, 0, 0));
        EXPECT_EQ(GetUpdateRect(canvas, &u, FALSE), c.erased ? TRUE : FALSE);
        // The cases that are ignored leave the canvas black with nothing to paint, so it is
        // invalidated by hand to bring the picture back for the next one.
        InvalidateRect(canvas, nullptr, FALSE);
        PaintAll();
        EXPECT_EQ(At(canvas, 3, 3), Expected(3, 3));
    }
}

}  // namespace

TEST_F(PaintTest, PaintPointsMustLieInTheBufferWithTheCursorOverThePaintArea)
{
    // A buffer 10 wide and 8 high: (9, 7) is its last point and column 10 is already outside.
    const int16_t buffer = BufCreate(8, 10, 8, 1, 4, 0);
    ASSERT_GT(buffer, 0);
    PaintArea& a = PaintAreaState();
    a = PaintArea{};
    a.screenArea = RECT{100, 100, 200, 200};
    // The cursor position and the image point are tested apart from each other, so a good point
    // fails with the cursor away from the paint area, and forced skips both tests.
    struct Case {
        int16_t cursorX, x, y;
        bool floating, forced;
        int16_t inside;
    };
    // With floating set, (4, 2) is taken off first: (12, 9) becomes (8, 7) and lies inside, while
    // (3, 3) becomes (-1, 1) and does not.
    const Case cases[] = {
        {150, 3, 3, false, false, 1},  {150, 9, 7, false, false, 1}, {150, 10, 3, false, false, 0},
        {150, -1, 3, false, false, 0}, {50, 3, 3, false, false, 0},  // the cursor off the paint area
        {150, 12, 9, true, false, 1},  // less the floating origin (4, 2)
        {150, 3, 3, true, false, 0},   {50, 90, 90, false, true, 1},  // an interpolated segment takes every point
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        SetCursorPos(c.cursorX, 150);
        a.intoFloating = c.floating;
        a.floatingX = 4, a.floatingY = 2;
        Stroke().interpolating = c.forced;
        EXPECT_EQ(PaintPointInImage(buffer, MAKELONG(WORD(c.x), WORD(c.y))), c.inside);
    }
    // Both states are shared with the paint code and outlive the test, so they are put back.
    a = PaintArea{};
    Stroke().interpolating = false;
}
