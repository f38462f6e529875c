// Tests of the paint colours: the swatch's three images and palette, the
// colours following an indexed palette, and the colour rows.
#include <gtest/gtest.h>

#include <vector>

#include "tools_fixture.h"

using namespace fotrel;

namespace {

// One pixel of a buffer (the first byte, or R, G, B packed).
DWORD PixelOf(int16_t buffer, int16_t x, int16_t y)
{
    RowCursor c{};
    if (RowBegin(buffer, y, ROW_READ, &c) != 1) return 0xFFFFFFFF;
    const BYTE* row = RowNext(&c);
    DWORD v = 0xFFFFFFFF;
    if (row) v = BufGetInfo(buffer, BI_BITS) == 24 ? RGB(row[3 * x], row[3 * x + 1], row[3 * x + 2]) : row[x];
    RowEnd(&c);
    return v;
}

HPALETTE Palette(std::initializer_list<COLORREF> colours)
{
    std::vector<BYTE> bytes(sizeof(LOGPALETTE) + colours.size() * sizeof(PALETTEENTRY));
    auto* log = reinterpret_cast<LOGPALETTE*>(bytes.data());
    log->palVersion = 0x300;
    log->palNumEntries = WORD(colours.size());
    int i = 0;
    for (COLORREF c : colours) log->palPalEntry[i++] = {GetRValue(c), GetGValue(c), GetBValue(c), 0};
    return CreatePalette(log);
}

}  // namespace

// The front square (x from width / 3, below height / 3) shows the
// foreground, the rest the background, in all three images.
TEST_F(ToolsTest, TheSwatchImagesShowTheForegroundInFrontOfTheBackground)
{
    const SwatchState& sw = Swatch();
    ASSERT_GT(sw.document, 0);
    ASSERT_GT(sw.twoColour, 0);
    ASSERT_GT(sw.gray, 0);
    ASSERT_GT(sw.rgb, 0);
    EXPECT_EQ(sw.mode, SWATCH_RGB);                                   // the RGB image is shown first
    const int16_t w = Tools().swatchWidth, h = Tools().swatchHeight;  // 37 x 34
    struct Spot {
        int x, y;
        bool front;
    };
    const Spot spots[] = {{0, 0, false},
                          {w - 1, 0, false},
                          {w / 3, h / 3, false},
                          {w / 3, h / 3 + 1, true},
                          {w / 3 - 1, h - 1, false},
                          {w - 1, h - 1, true}};
    PaintColorSet(PAINT_FOREGROUND, RGB(255, 0, 0));
    PaintColorSet(PAINT_BACKGROUND, RGB(0, 255, 0));
    for (const Spot& s : spots) {
        SCOPED_TRACE(testing::Message() << s.x << ", " << s.y);
        EXPECT_EQ(PixelOf(sw.twoColour, int16_t(s.x), int16_t(s.y)), s.front ? 1u : 0u);
        EXPECT_EQ(PixelOf(sw.rgb, int16_t(s.x), int16_t(s.y)), s.front ? RGB(255, 0, 0) : RGB(0, 255, 0));
        // Gray values (299 R + 587 G + 114 B) / 1000: red 76, green 149.
        EXPECT_EQ(PixelOf(sw.gray, int16_t(s.x), int16_t(s.y)), s.front ? 76u : 149u);
    }
    // The swatch palette: entry 0 the background, entry 1 the foreground.
    PALETTEENTRY e[2]{};
    ASSERT_EQ(GetPaletteEntries(sw.palette, 0, 2, e), 2u);
    EXPECT_EQ(RGB(e[0].peRed, e[0].peGreen, e[0].peBlue), RGB(0, 255, 0));
    EXPECT_EQ(RGB(e[1].peRed, e[1].peGreen, e[1].peBlue), RGB(255, 0, 0));
    // Any other "which" sets nothing.
    PaintColorSet(2, RGB(1, 2, 3));
    EXPECT_EQ(PaintColors().foreground, RGB(255, 0, 0));
    EXPECT_EQ(PaintColors().background, RGB(0, 255, 0));
}

TEST_F(ToolsTest, TheSwatchFollowsTheActiveDocumentsType)
{
    const HPALETTE sixteen = Palette({RGB(0, 0, 0), RGB(128, 0, 0), RGB(0, 0, 200), RGB(250, 250, 250)});
    const int16_t indexed = MakeDoc(IMAGE_INDEXED, 10, 10, std::vector<BYTE>{0, 1, 2, 3}, IMAGE_INDEXED16);
    {
        DocScope d(indexed);
        d->palette = sixteen;
    }
    const HWND iv = OpenView(indexed, 100, 100);
    const HWND gv = OpenView(GrayDoc(10, 10), 100, 100);
    // Blue on white snap to the nearest entries, whose indices paint.
    SwatchAlignToView(iv);
    EXPECT_EQ(Swatch().mode, SWATCH_INDEXED);
    EXPECT_EQ(PaintColors().foreground, RGB(0, 0, 200));
    EXPECT_EQ(PaintColors().foregroundIndex, 2);
    EXPECT_EQ(PaintColors().background, RGB(250, 250, 250));
    EXPECT_EQ(PaintColors().backgroundIndex, 3);
    EXPECT_EQ(PaintColors().palette, sixteen);
    EXPECT_EQ(DocGetInfo(Swatch().document, DI_IMAGE), Swatch().twoColour);
    SwatchAlignToView(gv);
    EXPECT_EQ(Swatch().mode, SWATCH_GRAY);
    EXPECT_EQ(DocGetInfo(Swatch().document, DI_IMAGE), Swatch().gray);
    EXPECT_EQ(PaintColors().palette, HPALETTE{});
    SwatchUseRgb();
    EXPECT_EQ(Swatch().mode, SWATCH_RGB);
    EXPECT_EQ(DocGetInfo(Swatch().document, DI_IMAGE), Swatch().rgb);
}

TEST_F(ToolsTest, ColourRowsAreTriplesGrayValuesOrPaletteIndices)
{
    PaintColorSet(PAINT_FOREGROUND, RGB(10, 200, 30));
    ColorRow row{3, 0, HGLOBAL{}, nullptr};
    ASSERT_EQ(ColorRowBegin(COLORROW_FOREGROUND, 4, &row), 1);
    BYTE out[12]{};
    ColorRowCopy(out, &row);
    ColorRowEnd(&row);
    EXPECT_EQ(out[9], 10);
    EXPECT_EQ(out[10], 200);
    EXPECT_EQ(out[11], 30);
    EXPECT_EQ(row.block, HGLOBAL{});

    // One byte a pixel: the gray value without a painting palette ...
    ColorRow gray{1, 0, HGLOBAL{}, nullptr};
    ASSERT_EQ(ColorRowBegin(COLORROW_FOREGROUND, 2, &gray), 1);
    EXPECT_EQ(gray.pointer[1], ColorLuminance(RGB(10, 200, 30)));
    ColorRowEnd(&gray);
    // ... the nearest index of it with one, remembered for painting ...
    PaintColors().palette = Palette({RGB(0, 0, 0), RGB(0, 190, 40), RGB(255, 255, 255)});
    ColorRow index{1, 0, HGLOBAL{}, nullptr};
    ASSERT_EQ(ColorRowBegin(COLORROW_BACKGROUND, 2, &index), 1);
    EXPECT_EQ(index.pointer[0], 2);
    EXPECT_EQ(PaintColors().backgroundIndex, 2);
    ColorRowEnd(&index);
    // ... and gray again while a new gray image is filled.
    PaintColors().grayFill = true;
    ASSERT_EQ(ColorRowBegin(COLORROW_FOREGROUND, 1, &index), 1);
    EXPECT_EQ(index.pointer[0], ColorLuminance(RGB(10, 200, 30)));
    ColorRowEnd(&index);
    PaintColors().grayFill = false;
    EXPECT_EQ(ColorRowBegin(3, 1, &index), 0);
    DeleteObject(PaintColors().palette);
    PaintColors().palette = HPALETTE{};
}

TEST(PaintColorValues, LuminanceAndPaletteEntries)
{
    EXPECT_EQ(ColorLuminance(RGB(255, 0, 0)), 76);
    EXPECT_EQ(ColorLuminance(RGB(255, 255, 255)), 255);
    EXPECT_EQ(ColorLuminance(RGB(0, 0, 255)), 29);
    PALETTEENTRY e{9, 9, 9, 9};
    PaletteEntryFromRgb(&e, RGB(1, 2, 3));
    EXPECT_EQ(e.peRed, 1);
    EXPECT_EQ(e.peGreen, 2);
    EXPECT_EQ(e.peBlue, 3);
    EXPECT_EQ(e.peFlags, 0);
}
