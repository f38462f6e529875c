// Repeated realisations on the palette device: a repeat with nothing
// changed maps nothing anew, and a repeat after the system palette or the
// logical palette changed follows the change.
#include <vector>

#include "gdi_test_support.h"

namespace {

// A palette of n entries (r, g, b) = (base + i, 255 - i, i * 2 mod 256).
HPALETTE MakePalette(int n, int base)
{
    std::vector<BYTE> bytes(sizeof(LOGPALETTE) + size_t(n) * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(bytes.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = WORD(n);
    for (int i = 0; i < n; ++i)
        lp->palPalEntry[i] = PALETTEENTRY{BYTE(base + i), BYTE(255 - i), BYTE(i * 2), 0};
    return CreatePalette(lp);
}

// What palette index i of the DC's palette shows on the screen.
COLORREF Shown(HDC dc, int i)
{
    SetPixel(dc, 0, 0, PALETTEINDEX(WORD(i)));
    return ScreenPixel(0, 0);
}

class PaletteRealizeTest : public GdiTest {
protected:
    void SetUp() override { OpenDisplay(8); }
};

TEST_F(PaletteRealizeTest, RepeatsFollowTheSystemPaletteAndTheEntries)
{
    HDC dc = GetDC(HWND{});
    const HPALETTE first = MakePalette(200, 20), second = MakePalette(200, 30);
    const HPALETTE old = SelectPalette(dc, first, FALSE);
    EXPECT_EQ(RealizePalette(dc), 200u);
    EXPECT_EQ(RealizePalette(dc), 0u);
    EXPECT_EQ(RealizePalette(dc), 0u);   // the same inputs again: nothing new
    EXPECT_EQ(Shown(dc, 5), RGB(25, 250, 10));

    // Another palette takes the free entries in the foreground; the first
    // one, realised again, takes them back.
    SelectPalette(dc, second, FALSE);
    RealizePalette(dc);
    EXPECT_EQ(Shown(dc, 5), RGB(35, 250, 10));
    SelectPalette(dc, first, FALSE);
    EXPECT_GT(RealizePalette(dc), 0u);
    EXPECT_EQ(Shown(dc, 5), RGB(25, 250, 10));
    RealizePalette(dc);

    // New entry colours reach the system palette at the next realisation.
    const PALETTEENTRY changed{1, 2, 3, 0};
    EXPECT_EQ(SetPaletteEntries(first, 5, 1, &changed), 1u);
    EXPECT_GT(RealizePalette(dc), 0u);
    EXPECT_EQ(Shown(dc, 5), RGB(1, 2, 3));

    SelectPalette(dc, old, FALSE);
    ReleaseDC(HWND{}, dc);
    DeleteObject(first);
    DeleteObject(second);
}

// A background realisation repeated after the foreground palette changed
// maps to what the system palette holds now.
TEST_F(PaletteRealizeTest, BackgroundRepeatsSeeANewForeground)
{
    HDC front = GetDC(HWND{}), back = GetDC(HWND{});
    // 236 colours of their own fill every free entry.
    const HPALETTE fg = MakePalette(236, 1), bg = MakePalette(10, 100);
    SelectPalette(front, fg, FALSE);
    RealizePalette(front);
    SelectPalette(back, bg, TRUE);
    RealizePalette(back);
    RealizePalette(back);
    RealizePalette(back);
    EXPECT_NE(Shown(back, 9), RGB(109, 246, 18));   // the nearest colour only
    // A smaller foreground palette leaves free entries for the background one.
    const HPALETTE smaller = MakePalette(20, 1);
    SelectPalette(front, smaller, FALSE);
    RealizePalette(front);
    RealizePalette(back);
    EXPECT_EQ(Shown(back, 9), RGB(109, 246, 18));
    const HPALETTE stock = HPALETTE(WORD(GetStockObject(DEFAULT_PALETTE)));
    SelectPalette(front, stock, FALSE);
    SelectPalette(back, stock, TRUE);
    ReleaseDC(HWND{}, front);
    ReleaseDC(HWND{}, back);
    DeleteObject(fg);
    DeleteObject(bg);
    DeleteObject(smaller);
}

// Windows that realise their palettes whenever they paint: the foreground
// one and two background ones that share the entries the foreground leaves
// free. Once each has realised, realising them again in any order maps
// every entry as before, changes no system entry and tells no window, so
// the repaints that a change notice causes cannot go on for ever.
TEST_F(PaletteRealizeTest, RealisingAnUnchangedPaletteAgainChangesNothingAndTellsNoOne)
{
    static int notices = 0;
    notices = 0;
    GdiSetPaletteChangedProc([](HWND) noexcept { ++notices; });
    HDC front = GetDC(HWND{}), back1 = GetDC(HWND{}), back2 = GetDC(HWND{});
    // 200 of the 236 free entries for the foreground, 30 wanted by each background palette.
    const HPALETTE fg = MakePalette(200, 1), bg1 = MakePalette(30, 40), bg2 = MakePalette(30, 90);
    SelectPalette(front, fg, FALSE);
    SelectPalette(back1, bg1, TRUE);
    SelectPalette(back2, bg2, TRUE);
    EXPECT_EQ(RealizePalette(front), 200u);
    EXPECT_GT(RealizePalette(back1), 0u);
    EXPECT_GT(RealizePalette(back2), 0u);
    const int first = notices;
    EXPECT_EQ(first, 3);
    PALETTEENTRY before[256]{};
    GetSystemPaletteEntries(front, 0, 256, before);
    const COLORREF shown1 = Shown(back1, 29), shown2 = Shown(back2, 29);

    // The orders in which the three windows repaint.
    const HDC orders[][3] = {{front, back1, back2}, {front, back2, back1}, {back2, front, back1}};
    for (int round = 0; round < 4; ++round)
        for (const auto& order : orders)
            for (HDC dc : order) {
                SCOPED_TRACE(testing::Message() << "round " << round);
                EXPECT_EQ(RealizePalette(dc), 0u);
            }
    EXPECT_EQ(notices, first);
    PALETTEENTRY after[256]{};
    GetSystemPaletteEntries(front, 0, 256, after);
    for (int i = 0; i < 256; ++i) {
        SCOPED_TRACE(testing::Message() << "system entry " << i);
        EXPECT_EQ(after[i].peRed, before[i].peRed);
        EXPECT_EQ(after[i].peGreen, before[i].peGreen);
        EXPECT_EQ(after[i].peBlue, before[i].peBlue);
    }
    EXPECT_EQ(Shown(back1, 29), shown1);
    EXPECT_EQ(Shown(back2, 29), shown2);

    // A changed entry, or a palette mapped afresh, is realised again.
    const PALETTEENTRY changed{7, 7, 7, 0};
    SetPaletteEntries(bg2, 0, 1, &changed);
    EXPECT_GT(RealizePalette(back2), 0u);
    EXPECT_EQ(Shown(back2, 0), RGB(7, 7, 7));
    UnrealizeObject(fg);
    EXPECT_EQ(RealizePalette(front), 200u);

    const HPALETTE stock = HPALETTE(WORD(GetStockObject(DEFAULT_PALETTE)));
    for (HDC dc : {front, back1, back2}) {
        SelectPalette(dc, stock, FALSE);
        ReleaseDC(HWND{}, dc);
    }
    GdiSetPaletteChangedProc(nullptr);
    for (HPALETTE p : {fg, bg1, bg2}) DeleteObject(p);
}

// Two windows showing one palette: the active one realises it in the
// foreground, the other (a colour swatch of the same image) in the
// background. Repaints of both in turn keep the foreground mapping,
// change nothing and tell no window, beside two background palettes that
// compete for the free entries.
TEST_F(PaletteRealizeTest, TheForegroundPaletteRealisedThroughABackgroundDcChangesNothing)
{
    static int notices = 0;
    notices = 0;
    GdiSetPaletteChangedProc([](HWND) noexcept { ++notices; });
    HDC front = GetDC(HWND{}), second = GetDC(HWND{}), other = GetDC(HWND{}), fourth = GetDC(HWND{});
    // The palettes want more entries than are free.
    const HPALETTE shared = MakePalette(128, 1), third = MakePalette(216, 60), last = MakePalette(236, 120);
    SelectPalette(front, shared, FALSE);
    SelectPalette(second, shared, TRUE);
    SelectPalette(other, third, TRUE);
    SelectPalette(fourth, last, TRUE);
    EXPECT_EQ(RealizePalette(front), 128u);
    RealizePalette(second);
    RealizePalette(other);
    RealizePalette(fourth);
    const int first = notices;
    const COLORREF shown = Shown(front, 100), shownOther = Shown(other, 110);
    // The windows repaint in whatever order the change notices reach them.
    const HDC orders[][4] = {{second, front, other, fourth}, {second, front, fourth, other},
                             {front, second, fourth, other}, {fourth, second, front, other}};
    for (int round = 0; round < 3; ++round)
        for (const auto& order : orders)
            for (HDC dc : order) {
                SCOPED_TRACE(testing::Message() << "round " << round);
                EXPECT_EQ(RealizePalette(dc), 0u);
            }
    EXPECT_EQ(notices, first);
    EXPECT_EQ(Shown(front, 100), shown);
    EXPECT_EQ(Shown(second, 100), shown);
    EXPECT_EQ(Shown(other, 110), shownOther);

    const HPALETTE stock = HPALETTE(WORD(GetStockObject(DEFAULT_PALETTE)));
    for (HDC dc : {front, second, other, fourth}) {
        SelectPalette(dc, stock, FALSE);
        ReleaseDC(HWND{}, dc);
    }
    GdiSetPaletteChangedProc(nullptr);
    for (HPALETTE p : {shared, third, last}) DeleteObject(p);
}

// Freeing the static entries between two realisations of the same palette
// gives its last entries slots of their own.
TEST_F(PaletteRealizeTest, RepeatsSeeTheStaticEntriesFreed)
{
    HDC dc = GetDC(HWND{});
    const HPALETTE big = MakePalette(246, 1);   // ten more than the free entries
    SelectPalette(dc, big, FALSE);
    RealizePalette(dc);
    RealizePalette(dc);
    EXPECT_NE(Shown(dc, 245), RGB(246, 10, 234));   // the nearest colour only
    SetSystemPaletteUse(dc, SYSPAL_NOSTATIC);
    RealizePalette(dc);
    EXPECT_EQ(Shown(dc, 245), RGB(246, 10, 234));
    SetSystemPaletteUse(dc, SYSPAL_STATIC);
    SelectPalette(dc, HPALETTE(WORD(GetStockObject(DEFAULT_PALETTE))), FALSE);
    ReleaseDC(HWND{}, dc);
    DeleteObject(big);
}

}  // namespace
