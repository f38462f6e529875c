// Quick check that drawing reaches memory bitmaps and the screen.
#include "gdi_test_support.h"

// Fills a rectangle in memory, copies it to the screen and reads it back there, then measures and
// draws text on the screen DC.
TEST_F(GdiTest, Smoke)
{
    MemDc m(8, 8, 1, 24);
    RECT r{1, 1, 4, 4};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    EXPECT_EQ(FillRect(m.dc(), &r, red), 1);
    EXPECT_EQ(GetPixel(m.dc(), 1, 1), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(m.dc(), 4, 4), RGB(0, 0, 0));
    HDC screen = GetDC(HWND{});
    ASSERT_TRUE(screen);
    EXPECT_TRUE(BitBlt(screen, 10, 10, 8, 8, m.dc(), 0, 0, SRCCOPY));
    // The copy starts at (10,10), so this is source pixel (1,1).
    EXPECT_EQ(ScreenPixel(11, 11), RGB(255, 0, 0));
    TEXTMETRIC tm{};
    EXPECT_TRUE(GetTextMetrics(screen, &tm));
    EXPECT_GT(tm.tmHeight, 0);
    EXPECT_TRUE(TextOut(screen, 0, 0, "Hello", 5));
    ReleaseDC(HWND{}, screen);
    DeleteObject(red);
}
