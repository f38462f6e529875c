// Tests of the conversions onto fixed palettes without diffusion, the exact
// and ramp gray palettes, black and white to gray by cells, and the packer.
#include "convert_fixture.h"

using namespace fotrel;

namespace {

// The 8x8 matrix the ordered dither uses.
std::vector<BYTE> Matrix()
{
    // One byte for each place of an 8 by 8 cell, stored row by row; the tests read it as m[y * 8 +
    // x].
    std::vector<BYTE> m(64);
    DitherMatrixBuild(m.data(), ORDER_8X8);
    return m;
}

}  // namespace

TEST_F(ConvertTest, BilevelByThresholdAndPattern)
{
    // The values stand on both sides of the cut: 127 is still black and 128 already white.
    const int16_t ramp = Doc(IMAGE_GRAY, 4, 1, {0, 127, 128, 255});
    const int16_t t = ConvertToBilevel(ramp, ORDER_NONE);
    ASSERT_GT(t, 0);
    EXPECT_EQ(Info(t, 1), IMAGE_BLACK_WHITE);
    EXPECT_EQ(Pixels(t), (std::vector<BYTE>{0, 0, 1, 1}));
    const std::vector<BYTE> m = Matrix();
    struct Case {
        BYTE value;
        int ones;  // per 8x8 cell
    };
    // The values mark the ends of the pattern's range: 3 lights nothing, 4 lights one pixel of a
    // cell's 64, and 255 lights them all.
    for (const Case& c : {Case{3, 0}, Case{4, 1}, Case{255, 64}}) {
        SCOPED_TRACE(int(c.value));
        // The picture is two cells wide, filled with one value, so the expected counts are doubled
        // and the pattern must repeat after eight columns.
        const int16_t src = Doc(IMAGE_GRAY, 16, 8, {c.value});
        const int16_t out = ConvertToBilevel(src, ORDER_8X8);
        ASSERT_GT(out, 0);
        const std::vector<BYTE> p = Pixels(out);
        EXPECT_EQ(std::count(p.begin(), p.end(), 1), 2 * c.ones);
        if (c.ones == 1) {
            // The single lit pixel sits where the matrix holds 0, the lowest threshold; x % 8
            // finds the same place in the second cell.
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 16; ++x) EXPECT_EQ(p[y * 16 + x], m[y * 8 + x % 8] == 0 ? 1 : 0);
        }
    }
}

TEST_F(ConvertTest, SixteenGraysByShiftAndPattern)
{
    // Without a pattern the value is divided by 16 and the rest dropped: 15 gives 0, 16 gives 1
    // and 255 gives 15.
    const int16_t src = Doc(IMAGE_GRAY, 4, 1, {15, 16, 255, 0});
    const int16_t plain = GrayTo16(src, ORDER_NONE);
    ASSERT_GT(plain, 0);
    EXPECT_EQ(Pixels(plain), (std::vector<BYTE>{0, 1, 15, 0}));
    // The sixteen grays lie 17 apart, so entry 3 is 3 x 17 = 51.
    EXPECT_EQ(Colours(plain)[3], (Rgb{51, 51, 51}));
    // With the pattern, a value between two steps mixes them: 17k + r
    // comes out as k + 1 in the cells whose threshold is at most r.
    const int16_t mid = Doc(IMAGE_GRAY, 8, 8, {BYTE(17 * 5 + 9)});
    const int16_t dithered = GrayTo16(mid, ORDER_8X8);
    ASSERT_GT(dithered, 0);
    const std::vector<BYTE> p = Pixels(dithered);
    const std::vector<BYTE> m = Matrix();
    // The value 94 is 17 x 5 + 9. A matrix entry of 33 gives 17 x 33 / 64 + 1 = 9 and still rounds
    // up to 6; an entry of 34 gives 10 and leaves 5.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 17 * m[i] / 64 + 1 <= 9 ? 6 : 5) << i;
}

TEST_F(ConvertTest, ExactSixteenGrays)
{
    // The gray 200 occurs twice but takes one entry. The entries are in rising order, not in order
    // of appearance, and start at 1 because black keeps entry 0.
    const int16_t two = Doc(IMAGE_GRAY, 3, 1, {200, 10, 200});
    const int16_t out = GrayTo16Exact(two);
    ASSERT_GT(out, 0);
    EXPECT_EQ(Info(out, 1), IMAGE_INDEXED16);
    EXPECT_EQ(Pixels(out), (std::vector<BYTE>{2, 1, 2}));
    std::vector<Rgb> want{{0, 0, 0}, {10, 10, 10}, {200, 200, 200}};
    // Entries that no gray needs are filled with white up to the full sixteen.
    want.resize(16, Rgb{255, 255, 255});
    EXPECT_EQ(Colours(out), want);
    // With 0 among the values they start at entry 0.
    const int16_t withBlack = Doc(IMAGE_GRAY, 2, 1, {0, 9});
    const int16_t out2 = GrayTo16Exact(withBlack);
    ASSERT_GT(out2, 0);
    EXPECT_EQ(Pixels(out2), (std::vector<BYTE>{0, 1}));
    // Seventeen grays do not fit.
    std::vector<BYTE> grays;
    // Steps of 3 run from 0 to 48, so the seventeen values are all different, one more than the
    // palette holds.
    for (int v = 0; v < 17; ++v) grays.push_back(BYTE(v * 3));
    const int16_t many = Doc(IMAGE_GRAY, 17, 1, grays);
    // Counted after the source is made, so that the comparison shows only what the refused kernel
    // left behind.
    const int before = DocCount();
    EXPECT_EQ(GrayTo16Exact(many), ERR_TOO_MANY_COLORS);
    EXPECT_EQ(DocCount(), before);
}

TEST_F(ConvertTest, GrayTo256KeepsThePixels)
{
    const std::vector<BYTE> pixels = Noise(5 * 3);
    const int16_t src = Doc(IMAGE_GRAY, 5, 3, pixels);
    const int16_t out = GrayTo256(src);
    ASSERT_GT(out, 0);
    EXPECT_EQ(Info(out, 0), IMAGE_INDEXED);
    EXPECT_EQ(Info(out, 1), IMAGE_INDEXED);
    EXPECT_EQ(Pixels(out), pixels);
    // The palette is a plain ramp, entry v being the gray v, which is why the pixels can be kept
    // as they are.
    EXPECT_EQ(Colours(out)[200], (Rgb{200, 200, 200}));
    // The source keeps its own buffer.
    EXPECT_EQ(Pixels(src), pixels);
}

TEST_F(ConvertTest, FixedCubesWithoutAndWithPattern)
{
    struct Case {
        int16_t kind;
        Rgb colour;
        BYTE plain;  // by the plain steps
    };
    // The index adds up the channel levels times the kind's multipliers. For kind 1, the colour
    // 40, 100, 200 has levels 1, 3 and 3, so 32 + 12 + 3 = 47. White in kind 2 is 42 x 5 + 6 x 6 +
    // 5 = 251, the last of its 6 x 7 x 6 = 252 colours.
    constexpr Case CASES[] = {
        {1, {255, 255, 255}, 255},          {1, {40, 100, 200}, 32 * 1 + 4 * 3 + 3},
        {2, {255, 255, 255}, 251},          {2, {100, 74, 43}, 42 * 2 + 6 * 2 + 1},
        {3, {255, 0, 128}, 36 * 5 + 0 + 2},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " " << c.colour);
        const int16_t src = Doc(IMAGE_RGB, 8, 8, {BYTE(c.colour.r), BYTE(c.colour.g), BYTE(c.colour.b)});
        const int16_t plain = ConvertToFixed256(src, ORDER_NONE, c.kind);
        ASSERT_GT(plain, 0);
        EXPECT_EQ(Pixels(plain), std::vector<BYTE>(64, c.plain));
        // The palette has 256 entries for every kind, also for those whose cube has only 252 or
        // 216 colours.
        ASSERT_EQ(Colours(plain).size(), 256u);
        // The pattern's average over a cell comes back to the colour.
        const int16_t pattern = ConvertToFixed256(src, ORDER_8X8, c.kind);
        ASSERT_GT(pattern, 0);
        const std::vector<BYTE> p = Pixels(pattern);
        const std::vector<Rgb> pal = Colours(pattern);
        // Adds up the palette colours shown by the 64 pixels of one cell; divided by 64, each
        // channel may be off by at most 4.5 from the source.
        Rgb sum{0, 0, 0};
        for (BYTE i : p) sum.r += pal[i].r, sum.g += pal[i].g, sum.b += pal[i].b;
        EXPECT_NEAR(sum.r / 64.0, c.colour.r, 4.5);
        EXPECT_NEAR(sum.g / 64.0, c.colour.g, 4.5);
        EXPECT_NEAR(sum.b / 64.0, c.colour.b, 4.5);
    }
}

TEST_F(ConvertTest, Standard16PatternUsesBlackAndTheBrightColours)
{
    const int16_t src = Doc(IMAGE_RGB, 8, 8, {200, 60, 0});
    const int16_t out = ConvertToStandard16Pattern(src, ORDER_8X8);
    ASSERT_GT(out, 0);
    const std::vector<BYTE> p = Pixels(out);
    const std::vector<BYTE> m = Matrix();
    for (int i = 0; i < 64; ++i) {
        // The thresholds run from (32 + 255) / 64 = 4 for an entry of 0 up to 255 for an entry of
        // 63. Since none is 0, the source's blue of 0 never lights, and the sum below needs no
        // blue bit.
        const int t = (32 + 255 * (m[i] + 1)) / 64;
        const int k = (200 >= t ? 1 : 0) + (60 >= t ? 2 : 0);
        // Red counts 1 and green 2, so 8 + k is one of the bright entries 9 to 11. For k = 0 the
        // index must be 0, because entry 8 is the light gray and not black.
        EXPECT_EQ(p[i], k == 0 ? 0 : 8 + k) << i;
    }
}

TEST_F(ConvertTest, CellCountsAndBlackAndWhiteToGray)
{
    // Cells of 3: four white pixels of nine give (255 x 4 + 4) / 9.
    std::vector<BYTE> bw(36, 0);
    for (int i : {0, 1, 2, 6}) bw[i] = 1;  // cell (0, 0): row 0 three, row 1 one
    const int16_t src = Doc(IMAGE_BLACK_WHITE, 6, 6, bw, PaletteOf({{0, 0, 0}, {255, 255, 255}}));
    const int16_t counted = BilevelCellCount(src, 3);
    ASSERT_GT(counted, 0);
    EXPECT_EQ(Info(counted, 0), IMAGE_GRAY);
    // The first cell comes to (255 x 4 + 4) / 9 = 1024 / 9, cut to 113.
    EXPECT_EQ(Pixels(counted), (std::vector<BYTE>{113, 0, 0, 0}));
    // Three pixels became one, so the resolution falls from 300 to 100 and the printed size stays
    // the same.
    EXPECT_EQ(Info(counted, 4), 100);

    struct Case {
        int16_t width, scale, cell;
        int16_t result;  // 1 for a document
        WORD outWidth, outResolution;
    };
    // The scale alone decides the result's size and resolution: 101 / 2 is cut to 50 and 300 / 2
    // is 150. With 16 pixels and cells of 4 there are only 4 counts a side, but the result is
    // still 16 / 2 = 8 wide. A width of 7 holds no whole cell of 8.
    constexpr Case CASES[] = {
        {101, 1, 2, 1, 101, 300},  // count 2 x 2 cells, resample back to the size
        {101, 2, 1, 1, 50, 150},   // count 2 x 2 into 50 x 50
        {7, 8, 8, ERR_RESULT_TOO_SMALL, 0, 0},
        {16, 2, 4, 1, 8, 150},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(testing::Message() << c.width << " scale " << c.scale << " cell " << c.cell);
        const int16_t doc = Doc(IMAGE_BLACK_WHITE, c.width, c.width, Noise(size_t(c.width) * c.width),
                                PaletteOf({{0, 0, 0}, {255, 255, 255}}));
        const int before = DocCount();
        const int16_t out = BwToGray(doc, c.scale, c.cell);
        if (c.result < 0) {
            EXPECT_EQ(out, c.result);
            EXPECT_EQ(DocCount(), before);
            continue;
        }
        ASSERT_GT(out, 0);
        EXPECT_EQ(DocCount(), before + 1);  // the intermediate is gone
        EXPECT_EQ(Info(out, 2), c.outWidth);
        EXPECT_EQ(Info(out, 3), c.outWidth);
        EXPECT_EQ(Info(out, 4), c.outResolution);
    }
}

TEST_F(ConvertTest, PackBilevelPutsPixelZeroInTheTopBit)
{
    // Ten pixels do not fill two bytes, so each row ends in six unused bits, which must come out
    // as 0.
    const int16_t src =
        Doc(IMAGE_BLACK_WHITE, 10, 2, {1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    const int16_t out = ConvertPackBilevel(src);
    ASSERT_GT(out, 0);
    DocScope d(out);
    EXPECT_EQ(d->imageType, PRINT_PACKED_1BIT);
    EXPECT_FALSE(d->palette);
    EXPECT_EQ(BufGetInfo(d->image, BI_ROW_BYTES), 2);
    // Row 0 starts 1, six zeros, 1, which is 0x81, and its last two pixels 1, 0 give 0x80. Row 1
    // has only its tenth pixel set, the second bit from the top of its second byte: 0x40.
    EXPECT_EQ(PackedRows(d->image), (std::vector<BYTE>{0x81, 0x80, 0x00, 0x40}));
}
