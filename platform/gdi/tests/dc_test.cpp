// Device contexts: window DCs through the window manager's report, memory
// and information DCs, SaveDC/RestoreDC, mapping modes, device capabilities,
// object rules and cleanup when a task ends.
#include "gdi_test_support.h"

namespace {

using DcTest = GdiTest;

// A window manager that knows one window (7): its client area at (10, 20),
// 20 x 20, partly covered on the right by a window above it (x 25-29).
BOOL FakeArea(HWND hwnd, BOOL whole, POINT* origin, HRGN visible) noexcept
{
    // Any other handle is refused, which is how GetDC comes to fail for window 8 while this report
    // is installed.
    if (hwnd != HWND(WORD(7))) return FALSE;
    // For the client area the inset of 2 and the added 2 cancel out: 10 - 2 + 2 gives x 10 and 20
    // - 2 + 2 gives y 20.
    const int inset = whole ? 0 : 2;
    *origin = POINT{int16_t(10 - inset + 2), int16_t(20 - inset + 2)};
    SetRectRgn(visible, int16_t(origin->x), int16_t(origin->y), 30, 40);
    // Regions are in screen coordinates here and exclude their right and bottom edges, so taking x
    // 25-29 out of x 10-29 leaves x 10-24 and y 20-39. The result goes back in the caller's own
    // region; only the temporary one is deleted.
    HRGN above = CreateRectRgn(25, 0, 30, 100);
    CombineRgn(visible, visible, above, RGN_DIFF);
    DeleteObject(above);
    return TRUE;
}

TEST_F(DcTest, WindowDcsDrawAtTheWindowAndStayInItsVisiblePart)
{
    EXPECT_FALSE(GetDC(HWND(WORD(7))));  // no such window
    GdiSetWindowAreaProc(FakeArea);
    EXPECT_FALSE(GetDC(HWND(WORD(8))));
    HDC dc = GetDC(HWND(WORD(7)));
    ASSERT_TRUE(dc);
    EXPECT_EQ(WindowFromDC(dc), HWND(WORD(7)));
    EXPECT_EQ(GetDCOrg(dc), MAKELONG(10, 20));
    // The fill is larger than the window on all four sides (it starts at screen (5, 15)), so only
    // the visible region can stop it. Pixel (24, 39) is the last visible corner.
    PatBlt(dc, -5, -5, 100, 100, WHITENESS);
    EXPECT_EQ(ScreenPixel(10, 20), RGB(255, 255, 255));
    EXPECT_EQ(ScreenPixel(24, 39), RGB(255, 255, 255));
    EXPECT_EQ(ScreenPixel(25, 30), RGB(0, 0, 0));  // covered
    EXPECT_EQ(ScreenPixel(9, 20), RGB(0, 0, 0));   // outside
    // The update region narrows the visible part further.
    HRGN update = CreateRectRgn(0, 0, 3, 3);
    // The region is in client coordinates: 0-2 both ways becomes x 10-12, y 20-22 on the screen.
    // It is deleted before the next drawing call, so the DC must not depend on the caller's
    // handle.
    GdiSetDCVisRgn(dc, update);
    DeleteObject(update);
    PatBlt(dc, 0, 0, 100, 100, BLACKNESS);
    EXPECT_EQ(ScreenPixel(12, 22), RGB(0, 0, 0));
    EXPECT_EQ(ScreenPixel(13, 23), RGB(255, 255, 255));
    // A release through the wrong window must leave the DC alive, or the correct release after it
    // could not answer 1.
    EXPECT_EQ(ReleaseDC(HWND(WORD(8)), dc), 0);  // not that window's
    EXPECT_EQ(ReleaseDC(HWND(WORD(7)), dc), 1);
    EXPECT_EQ(ReleaseDC(HWND(WORD(7)), dc), 0);
    // The report is not tied to a DC, so it is taken out by hand; the first check above relies on
    // there being none.
    GdiSetWindowAreaProc(nullptr);
}

TEST_F(DcTest, MemoryDcHoldsAOnePixelMonochromeBitmap)
{
    HDC mem = CreateCompatibleDC(HDC{});
    // The bitmap's format follows what the memory DC holds at this moment, not the display. With
    // the initial monochrome bitmap still selected, the result has 1 bit per pixel, while the same
    // call on the screen DC gives 24.
    HBITMAP fromMem = CreateCompatibleBitmap(mem, 4, 4);
    BITMAP b{};
    GetObject(fromMem, sizeof b, &b);
    EXPECT_EQ(b.bmBitsPixel, 1);
    EXPECT_EQ(b.bmPlanes, 1);
    HDC screen = GetDC(HWND{});
    HBITMAP fromScreen = CreateCompatibleBitmap(screen, 5, 4);
    GetObject(fromScreen, sizeof b, &b);
    EXPECT_EQ(b.bmBitsPixel, 24);
    EXPECT_EQ(b.bmWidthBytes, 16);  // 15 bytes padded to an even count
    // A bitmap is selected in one DC at a time.
    HDC second = CreateCompatibleDC(screen);
    EXPECT_TRUE(SelectObject(mem, fromScreen));
    EXPECT_FALSE(SelectObject(second, fromScreen));
    EXPECT_FALSE(DeleteObject(fromScreen));  // still selected
    // Selecting another bitmap pushes fromScreen out of the DC, and that alone makes the deletion
    // that was just refused succeed.
    SelectObject(mem, fromMem);
    EXPECT_TRUE(DeleteObject(fromScreen));
    EXPECT_FALSE(SelectObject(screen, fromMem));  // only memory DCs hold bitmaps
    DeleteDC(second);
    // The DC goes first because fromMem is still selected in it, and a selected bitmap cannot be
    // deleted.
    DeleteDC(mem);
    EXPECT_TRUE(DeleteObject(fromMem));
    ReleaseDC(HWND{}, screen);
}

TEST_F(DcTest, InformationContextsAnswerButDoNotDraw)
{
    EXPECT_FALSE(CreateIC("PSCRIPT", "Printer", "LPT1:", nullptr));
    HDC ic = CreateIC("DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_TRUE(ic);
    EXPECT_EQ(GetDeviceCaps(ic, HORZRES), 64);
    TEXTMETRIC tm{};
    EXPECT_TRUE(GetTextMetrics(ic, &tm));
    // The refusal is checked twice, by the return value and by the untouched pixel. The same
    // PatBlt on a real display DC below then succeeds, so the refusal comes from the kind of
    // context and not from the arguments.
    EXPECT_FALSE(PatBlt(ic, 0, 0, 4, 4, WHITENESS));
    EXPECT_EQ(ScreenPixel(0, 0), RGB(0, 0, 0));
    EXPECT_TRUE(DeleteDC(ic));
    // The lower-case name must open the same device as "DISPLAY" did.
    HDC dc = CreateDC("display", nullptr, nullptr, nullptr);
    EXPECT_TRUE(PatBlt(dc, 0, 0, 4, 4, WHITENESS));
    EXPECT_EQ(ScreenPixel(0, 0), RGB(255, 255, 255));
    DeleteDC(dc);
}

TEST_F(DcTest, SaveAndRestoreBringBackAttributesAndObjects)
{
    MemDc m(4, 4, 1, 24);
    HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    SetTextColor(m.dc(), RGB(1, 2, 3));
    // SaveDC answers the level it stored, counted from 1. What changes from here to the second
    // save belongs to level 2; the background mode set after that belongs to no saved level.
    const int16_t first = SaveDC(m.dc());
    EXPECT_EQ(first, 1);
    SelectObject(m.dc(), red);
    SetTextColor(m.dc(), RGB(4, 5, 6));
    SetROP2(m.dc(), R2_XORPEN);
    SetMapMode(m.dc(), MM_LOMETRIC);
    EXPECT_EQ(SaveDC(m.dc()), 2);
    SetBkMode(m.dc(), TRANSPARENT);
    // A negative argument counts back from the newest save, so -1 restores level 2 and drops it.
    // The XOR mode set before that save must therefore survive.
    EXPECT_TRUE(RestoreDC(m.dc(), -1));
    EXPECT_EQ(GetBkMode(m.dc()), OPAQUE);
    EXPECT_EQ(GetROP2(m.dc()), R2_XORPEN);
    // A positive argument names a level. Restoring level 1 brings back the state from before the
    // pen, colour, raster mode and mapping mode changed, and uses the level up.
    EXPECT_TRUE(RestoreDC(m.dc(), first));
    EXPECT_EQ(GetTextColor(m.dc()), RGB(1, 2, 3));
    EXPECT_EQ(GetROP2(m.dc()), R2_COPYPEN);
    EXPECT_EQ(GetMapMode(m.dc()), MM_TEXT);
    EXPECT_FALSE(RestoreDC(m.dc(), 1));  // nothing saved any more
    EXPECT_TRUE(DeleteObject(red));      // no longer held by a saved state
}

TEST_F(DcTest, MappingModesTranslateAndScale)
{
    MemDc m(16, 16, 1, 24);
    // Device = logical - window origin + viewport origin, so logical (0, 0) is written at device
    // (4, 3). With the window origin at (4, 3) instead, logical (8, 6) reaches that same pixel.
    SetViewportOrg(m.dc(), 4, 3);
    SetPixel(m.dc(), 0, 0, RGB(255, 255, 255));
    SetViewportOrg(m.dc(), 0, 0);
    EXPECT_EQ(GetPixel(m.dc(), 4, 3), RGB(255, 255, 255));
    SetWindowOrg(m.dc(), 4, 3);
    EXPECT_EQ(GetPixel(m.dc(), 8, 6), RGB(255, 255, 255));
    SetWindowOrg(m.dc(), 0, 0);

    SetMapMode(m.dc(), MM_ANISOTROPIC);
    SetWindowExt(m.dc(), 100, 100);
    // Each axis scales by viewport extent over window extent: 50 * 10 / 100 = 5 and 50 * -20 / 100
    // = -10, the negative extent turning y over. DPtoLP inverts this: -10 * 100 / -20 = 50.
    SetViewportExt(m.dc(), 10, -20);
    POINT p[2] = {{50, 50}, {-30, 10}};
    LPtoDP(m.dc(), p, 2);
    EXPECT_TRUE(p[0].x == 5 && p[0].y == -10);
    EXPECT_TRUE(p[1].x == -3 && p[1].y == -2);
    DPtoLP(m.dc(), p, 2);
    EXPECT_TRUE(p[0].x == 50 && p[0].y == 50);
    // The isotropic mode keeps both axes at one scale.
    SetMapMode(m.dc(), MM_ISOTROPIC);
    SetWindowExt(m.dc(), 100, 100);
    // The window extent has to be set first, because the viewport extent is fitted to it. 10/100
    // is the smaller of the two scales, so the 40 shrinks to 10.
    SetViewportExt(m.dc(), 10, 40);
    EXPECT_EQ(GetViewportExt(m.dc()), MAKELONG(10, 10));
    // Fixed modes have y growing upwards.
    SetMapMode(m.dc(), MM_LOMETRIC);
    // Only the sign is checked, since the distance in pixels depends on the display's resolution.
    POINT q{0, 100};
    LPtoDP(m.dc(), &q, 1);
    EXPECT_LT(q.y, 0);
}

// What GetDeviceCaps should report for one depth. Bits times planes gives the depth, so 4 is 1 bit
// on 4 planes. A palette display counts only its 20 fixed colours, and deeper ones report -1.
struct CapsCase {
    int depth;
    int16_t bits, planes, colors;
    bool palette;
};

TEST_F(DcTest, DeviceCapsFollowTheDisplayClass)
{
    const CapsCase cases[] = {
        {1, 1, 1, 2, false},    {4, 1, 4, 16, false},   {8, 8, 1, 20, true},
        {16, 16, 1, -1, false}, {24, 24, 1, -1, false},
    };
    for (const CapsCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth);
        OpenDisplay(c.depth, 800, 600);
        HDC dc = GetDC(HWND{});
        EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), c.bits);
        EXPECT_EQ(GetDeviceCaps(dc, PLANES), c.planes);
        EXPECT_EQ(GetDeviceCaps(dc, NUMCOLORS), c.colors);
        EXPECT_EQ((GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) != 0, c.palette);
        EXPECT_EQ(GetDeviceCaps(dc, SIZEPALETTE), c.palette ? 256 : 0);
        EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 800);
        EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 600);
        EXPECT_TRUE(GetDeviceCaps(dc, RASTERCAPS) & RC_DIBTODEV);
        EXPECT_FALSE(GetDeviceCaps(dc, RASTERCAPS) & RC_BANDING);
        EXPECT_EQ(GetDeviceCaps(dc, ASPECTX), 36);
        EXPECT_EQ(GetDeviceCaps(dc, ASPECTY), 36);
        // The diagonal of the two aspects: the square root of 36 * 36 + 36 * 36 is about 50.9,
        // rounded to 51.
        EXPECT_EQ(GetDeviceCaps(dc, ASPECTXY), 51);
        EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASDISPLAY);
        // A memory DC reports the display it is compatible with.
        HDC mem = CreateCompatibleDC(dc);
        EXPECT_EQ(GetDeviceCaps(mem, BITSPIXEL), c.bits);
        DeleteDC(mem);
        ReleaseDC(HWND{}, dc);
    }
    // The display is not reopened between these values, so a new DC must pick up the desktop's
    // current setting, and 0 must come through unchanged.
    for (int dpi : {96, 120, 0}) {
        Desktop().logPixels = dpi;
        HDC dc = GetDC(HWND{});
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), dpi);
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), dpi);
        ReleaseDC(HWND{}, dc);
    }
}

TEST_F(DcTest, StockAndSelectedObjectsAreNotDeleted)
{
    for (int16_t i : {WHITE_BRUSH, BLACK_BRUSH, NULL_BRUSH, WHITE_PEN, NULL_PEN, SYSTEM_FONT, ANSI_VAR_FONT,
                      DEFAULT_PALETTE}) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(GetStockObject(i));
        EXPECT_FALSE(DeleteObject(GetStockObject(i)));
        EXPECT_TRUE(IsGDIObject(GetStockObject(i)));
    }
    // 9 is a gap in the stock numbering, between NULL_PEN (8) and OEM_FIXED_FONT (10); 40 lies
    // past its end.
    EXPECT_FALSE(GetStockObject(9));
    EXPECT_FALSE(GetStockObject(40));
    LOGPEN lp{};
    EXPECT_EQ(GetObject(GetStockObject(BLACK_PEN), sizeof lp, &lp), int16_t(sizeof lp));
    EXPECT_EQ(lp.lopnStyle, PS_SOLID);
    LOGBRUSH lb{};
    EXPECT_EQ(GetObject(GetStockObject(LTGRAY_BRUSH), sizeof lb, &lb), int16_t(sizeof lb));
    EXPECT_EQ(lb.lbColor, RGB(192, 192, 192));
    HDC dc = GetDC(HWND{});
    HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
    HGDIOBJ old = SelectObject(dc, b);
    EXPECT_EQ(old, GetStockObject(WHITE_BRUSH));
    // The brush can be deleted only once the old one is back in the DC. After that the handle is
    // dead, and a second deletion fails.
    EXPECT_FALSE(DeleteObject(b));
    SelectObject(dc, old);
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_FALSE(IsGDIObject(b));
    EXPECT_FALSE(DeleteObject(b));
    ReleaseDC(HWND{}, dc);
}

TEST_F(DcTest, AnEndingTaskLeavesNoObjectsBehind)
{
    const WORD before = GdiObjectCount();
    // Objects created from here on are charged to task 77, until the thread is unbound again
    // before the last brush is made.
    TaskBindThread(HTASK(WORD(77)));
    HDC dc = CreateCompatibleDC(HDC{});
    HBITMAP bm = CreateBitmap(4, 4, 1, 1, nullptr);
    SelectObject(dc, bm);
    CreateSolidBrush(RGB(9, 9, 9));
    CreateRectRgn(0, 0, 1, 1);
    TaskBindThread(HTASK{});
    HBRUSH mine = CreateSolidBrush(RGB(1, 1, 1));
    // Four objects of the task (DC, bitmap, brush, region) plus the brush made outside it. After
    // the exit hooks only that last one may remain.
    EXPECT_EQ(GdiObjectCount(), before + 5);
    // The bitmap is still selected in the task's DC, a state in which DeleteObject refuses it, yet
    // the cleanup has to remove both.
    TaskRunExitHooks(HTASK(WORD(77)));
    EXPECT_EQ(GdiObjectCount(), before + 1);
    EXPECT_FALSE(IsGDIObject(bm));
    EXPECT_TRUE(IsGDIObject(mine));
    EXPECT_TRUE(GetStockObject(WHITE_BRUSH));
    DeleteObject(mine);
}

TEST_F(DcTest, RectangleHelpers)
{
    RECT a{0, 0, 4, 4}, b{2, 2, 6, 6}, out{};
    EXPECT_TRUE(IntersectRect(&out, &a, &b));
    EXPECT_TRUE(out.left == 2 && out.right == 4);
    const RECT c{5, 5, 6, 6};
    EXPECT_FALSE(IntersectRect(&out, &a, &c));
    EXPECT_TRUE(IsRectEmpty(&out));
    EXPECT_TRUE(UnionRect(&out, &a, &b));
    EXPECT_TRUE(out.left == 0 && out.bottom == 6);
    EXPECT_TRUE(PtInRect(&a, POINT{3, 3}));
    EXPECT_FALSE(PtInRect(&a, POINT{4, 3}));
    const RECT left{0, 0, 2, 4};
    // The strip covers the full height of a, so what is left is still one rectangle, x 2-4.
    EXPECT_TRUE(SubtractRect(&out, &a, &left));
    EXPECT_TRUE(out.left == 2 && out.right == 4);
    // (2, 0, 4, 4) grows to (1, -1, 5, 5), and the shift by 1 makes it (2, -1, 6, 5).
    InflateRect(&out, 1, 1);
    OffsetRect(&out, 1, 0);
    const RECT want{2, -1, 6, 5};
    EXPECT_TRUE(EqualRect(&out, &want));
}

}  // namespace
