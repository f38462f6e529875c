// Palettes on the 256-colour device: static colours, foreground and
// background realisation, collapsing, animation, palette indices.
#include <vector>

#include "gdi_test_support.h"

namespace {

// Each test gets a 256-colour display with a DC on its screen, and a count of the palette change
// notices sent since the display opened. A test makes a logical palette with Make, selects and
// realises it, then uses IndexOf or GetSystemPaletteEntries to see which system entries it was
// given.
class PaletteTest : public GdiTest {
protected:
    void SetUp() override
    {
        // The base SetUp, which opens a 24-bit display, is not called: realisation needs a palette
        // device. The display has to be open before GetDC, so that the DC belongs to it.
        OpenDisplay(8);
        changes = 0;
        GdiSetPaletteChangedProc([](HWND) noexcept { ++changes; });
        screen = GetDC(HWND{});
    }
    void TearDown() override
    {
        // The stock palette goes back in while the DC is still held, because a palette cannot be
        // deleted while it is selected. The notice callback goes before the base class closes the
        // display.
        SelectPalette(screen, HPALETTE(WORD(GetStockObject(DEFAULT_PALETTE))), FALSE);
        ReleaseDC(HWND{}, screen);
        GdiSetPaletteChangedProc(nullptr);
        GdiTest::TearDown();
    }
    static HPALETTE Make(const std::vector<PALETTEENTRY>& entries)
    {
        // LOGPALETTE already ends in an array of one entry, so room for all the entries on top of
        // it leaves one spare, and an empty list still gets a whole header.
        std::vector<BYTE> bytes(sizeof(LOGPALETTE) + entries.size() * sizeof(PALETTEENTRY));
        auto* lp = reinterpret_cast<LOGPALETTE*>(bytes.data());
        lp->palVersion = 0x300;
        lp->palNumEntries = WORD(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) lp->palPalEntry[i] = entries[i];
        return CreatePalette(lp);
    }
    // The system index a pixel drawn with this colour gets on the screen.
    BYTE IndexOf(COLORREF c)
    {
        // The first framebuffer byte is pixel (0, 0) only at 8 bits a pixel. The pixel stays
        // drawn, so a ScreenPixel(0, 0) after this call shows the colour last asked for.
        SetPixel(screen, 0, 0, c);
        return ScreenFramebuffer().bits[0];
    }
    // Static because the callback lambda captures nothing and can reach no member of the fixture
    // object. It outlives a test, so SetUp sets it to zero.
    static inline int changes = 0;
    HDC screen{};
};

TEST_F(PaletteTest, TwentyStaticColoursSitAtBothEnds)
{
    EXPECT_EQ(GetDeviceCaps(screen, SIZEPALETTE), 256);
    EXPECT_EQ(GetDeviceCaps(screen, NUMRESERVED), 20);
    EXPECT_EQ(GetDeviceCaps(screen, NUMCOLORS), 20);
    EXPECT_EQ(GetDeviceCaps(screen, COLORRES), 18);
    EXPECT_TRUE(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE);
    PALETTEENTRY sys[256];
    EXPECT_EQ(GetSystemPaletteEntries(screen, 0, 256, sys), 256u);
    // A sample of the twenty: indices 0 to 9 are at the low end and 246 to 255 at the high end,
    // which leaves 10 to 245, 236 entries, free for palettes.
    const struct {
        int index;
        BYTE r, g, b;
    } statics[] = {
        {0, 0, 0, 0},       {1, 128, 0, 0},       {7, 192, 192, 192},   {8, 192, 220, 192},
        {9, 166, 202, 240}, {246, 255, 251, 240}, {247, 160, 160, 164}, {248, 128, 128, 128},
        {249, 255, 0, 0},   {255, 255, 255, 255},
    };
    for (const auto& s : statics) {
        SCOPED_TRACE(s.index);
        EXPECT_EQ(sys[s.index].peRed, s.r);
        EXPECT_EQ(sys[s.index].peGreen, s.g);
        EXPECT_EQ(sys[s.index].peBlue, s.b);
    }
    // A plain RGB colour takes the nearest static colour.
    EXPECT_EQ(IndexOf(RGB(250, 5, 0)), 249);
    EXPECT_EQ(ScreenPixel(0, 0), RGB(255, 0, 0));
}

TEST_F(PaletteTest, ForegroundRealisationTakesFreeSlotsAndCollapsesExactMatches)
{
    HPALETTE pal = Make({{255, 0, 0, 0}, {10, 20, 30, 0}, {40, 50, 60, 0}});
    SelectPalette(screen, pal, FALSE);
    // The count covers every entry mapped, so the red one is included although it takes no slot of
    // its own.
    EXPECT_EQ(RealizePalette(screen), 3u);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(IndexOf(PALETTEINDEX(0)), 249);  // collapsed onto the static red
    // Free slots are handed out upwards from 10, just above the low static colours. The collapsed
    // red uses none, so the second entry gets 10 and the third 11.
    EXPECT_EQ(IndexOf(PALETTEINDEX(1)), 10);
    EXPECT_EQ(IndexOf(PALETTEINDEX(2)), 11);
    EXPECT_EQ(ScreenPixel(0, 0), RGB(40, 50, 60));
    // Realising again changes nothing.
    EXPECT_EQ(RealizePalette(screen), 0u);
    EXPECT_EQ(changes, 1);
    // PALETTERGB finds the nearest logical entry.
    EXPECT_EQ(IndexOf(PALETTERGB(12, 22, 29)), 10);
    // A plain RGB colour still takes a static colour.
    EXPECT_EQ(IndexOf(RGB(12, 22, 29)), 0);
    DeleteObject(pal);
}

TEST_F(PaletteTest, NoCollapseAndExplicitEntries)
{
    // Without PC_NOCOLLAPSE the red would share static entry 249; with it, it takes the first free
    // slot. In the explicit entry the 7 is not a red level but a system palette index.
    HPALETTE pal = Make({{255, 0, 0, PC_NOCOLLAPSE}, {7, 0, 0, PC_EXPLICIT}});
    SelectPalette(screen, pal, FALSE);
    RealizePalette(screen);
    EXPECT_EQ(IndexOf(PALETTEINDEX(0)), 10);
    EXPECT_EQ(IndexOf(PALETTEINDEX(1)), 7);  // the system entry the entry names
    EXPECT_EQ(ScreenPixel(0, 0), RGB(192, 192, 192));
    DeleteObject(pal);
}

TEST_F(PaletteTest, AnIndexBeyondThePaletteMeansItsFirstEntry)
{
    HPALETTE pal = Make({{1, 2, 3, 0}, {4, 5, 6, 0}});
    SelectPalette(screen, pal, FALSE);
    RealizePalette(screen);
    EXPECT_EQ(IndexOf(PALETTEINDEX(5)), IndexOf(PALETTEINDEX(0)));
    // The brush is made without a DC, so its index can only be looked up in the palette of the DC
    // it later fills.
    HBRUSH b = CreateSolidBrush(PALETTEINDEX(9));
    const RECT r{0, 0, 1, 1};
    FillRect(screen, &r, b);
    EXPECT_EQ(ScreenPixel(0, 0), RGB(1, 2, 3));
    DeleteObject(b);
    DeleteObject(pal);
}

TEST_F(PaletteTest, AnimationChangesTheScreenWithoutRedrawing)
{
    HPALETTE pal = Make({{100, 0, 0, PC_RESERVED}, {0, 100, 0, 0}});
    SelectPalette(screen, pal, FALSE);
    RealizePalette(screen);
    SetPixel(screen, 3, 3, PALETTEINDEX(0));
    SetPixel(screen, 4, 3, PALETTEINDEX(1));
    const PALETTEENTRY next[2] = {{200, 10, 10, PC_RESERVED}, {0, 200, 0, 0}};
    // The pixels keep their indices; only the system entry behind the reserved colour changes, and
    // the pixel at (3, 3) changes with it. The logical palette follows in the same way: entry 0 is
    // replaced, entry 1 keeps its 100.
    AnimatePalette(pal, 0, 2, next);
    EXPECT_EQ(ScreenPixel(3, 3), RGB(200, 10, 10));
    EXPECT_EQ(ScreenPixel(4, 3), RGB(0, 100, 0));  // not reserved: left alone
    PALETTEENTRY e[2];
    EXPECT_EQ(GetPaletteEntries(pal, 0, 2, e), 2u);
    EXPECT_EQ(e[0].peRed, 200);
    EXPECT_EQ(e[1].peGreen, 100);
    DeleteObject(pal);
}

TEST_F(PaletteTest, BackgroundRealisationKeepsTheForegroundColours)
{
    HPALETTE fore = Make({{10, 10, 10, 0}, {20, 20, 20, 0}});
    SelectPalette(screen, fore, FALSE);
    RealizePalette(screen);
    HDC other = CreateCompatibleDC(screen);
    // (21, 20, 20) is one step away from the foreground's (20, 20, 20), so it is no exact match
    // and cannot collapse onto slot 11; it needs slot 12.
    HPALETTE back = Make({{21, 20, 20, 0}, {90, 90, 90, 0}});
    SelectPalette(other, back, TRUE);
    RealizePalette(other);
    PALETTEENTRY sys[3];
    GetSystemPaletteEntries(screen, 10, 3, sys);
    EXPECT_EQ(sys[0].peRed, 10);
    EXPECT_EQ(sys[1].peRed, 20);
    EXPECT_EQ(sys[2].peRed, 21);  // the background palette's first colour takes a free slot
    // A new foreground palette takes every slot the others held, from the first free one.
    HPALETTE next = Make({{1, 1, 1, 0}, {2, 2, 2, 0}, {3, 3, 3, 0}, {4, 4, 4, 0}});
    SelectPalette(other, next, FALSE);
    // The four colours land in slots 10 to 13, over the two of the old foreground palette and the
    // background one in 12.
    EXPECT_EQ(RealizePalette(other), 4u);
    PALETTEENTRY now[4];
    GetSystemPaletteEntries(screen, 10, 4, now);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(now[i].peRed, i + 1) << "slot " << 10 + i;
    SelectPalette(other, HPALETTE(WORD(GetStockObject(DEFAULT_PALETTE))), FALSE);
    DeleteDC(other);
    DeleteObject(back);
    DeleteObject(next);
    SelectPalette(screen, HPALETTE(WORD(GetStockObject(DEFAULT_PALETTE))), FALSE);
    DeleteObject(fore);
}

TEST_F(PaletteTest, EntriesAndLookups)
{
    HPALETTE pal = Make({{0, 0, 0, 0}, {100, 100, 100, 0}, {200, 0, 0, 0}});
    // By squared distance (200, 0, 0) is 500 away and (100, 100, 100) is 24500 away, so entry 2
    // wins.
    EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(190, 20, 0)), 2u);
    WORD count = 0;
    // For a palette GetObject gives only the number of entries, as a WORD, and returns the two
    // bytes it stored.
    EXPECT_EQ(GetObject(pal, sizeof count, &count), 2);
    EXPECT_EQ(count, 3);
    const PALETTEENTRY e{1, 2, 3, 0};
    EXPECT_EQ(SetPaletteEntries(pal, 2, 5, &e), 1u);  // only what fits
    EXPECT_TRUE(ResizePalette(pal, 5));
    // With no buffer the call returns the size of the whole palette, whatever the start and count:
    // from entry 4 the answer is still 5, not 1.
    EXPECT_EQ(GetPaletteEntries(pal, 0, 0, nullptr), 5u);
    EXPECT_EQ(GetPaletteEntries(pal, 4, 10, nullptr), 5u);
    // A selected palette is not deleted.
    SelectPalette(screen, pal, FALSE);
    EXPECT_FALSE(DeleteObject(pal));
    SelectPalette(screen, HPALETTE(WORD(GetStockObject(DEFAULT_PALETTE))), FALSE);
    EXPECT_TRUE(DeleteObject(pal));
    EXPECT_FALSE(DeleteObject(GetStockObject(DEFAULT_PALETTE)));
}

TEST_F(PaletteTest, TrueColourDevicesHaveNoSystemPalette)
{
    // This replaces the 8-bit display that SetUp opened, so the test takes a DC of its own;
    // TearDown still releases the fixture's.
    OpenDisplay(24);
    HDC dc = GetDC(HWND{});
    HPALETTE pal = Make({{1, 2, 3, 0}});
    SelectPalette(dc, pal, FALSE);
    EXPECT_EQ(RealizePalette(dc), 0u);
    PALETTEENTRY e;
    EXPECT_EQ(GetSystemPaletteEntries(dc, 0, 1, &e), 0u);
    EXPECT_FALSE(GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE);
    // Palette colours still resolve to their RGB values.
    SetPixel(dc, 0, 0, PALETTEINDEX(0));
    EXPECT_EQ(ScreenPixel(0, 0), RGB(1, 2, 3));
    SelectPalette(dc, HPALETTE(WORD(GetStockObject(DEFAULT_PALETTE))), FALSE);
    ReleaseDC(HWND{}, dc);
    DeleteObject(pal);
}

}  // namespace
