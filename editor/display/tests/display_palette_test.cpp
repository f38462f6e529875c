// Tests of the dither matrices and tables, the display palettes through the
// monitor gamma, the VGA gray-ramp table and the 8-to-16 palette widening.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "desktop_fixture.h"
#include "display.h"

using namespace fotrel;

namespace {

// Checks the dither arithmetic on plain buffers, then the palettes and the VGA table through their
// GDI and global-memory handles. MATRIX8 is the shared reference: it is the expected 8x8 matrix
// and also the input of the threshold tests, so an error there fails several tests at once. The
// palette tests pass in a gamma, read the result back with Entries and index the same gamma tables
// for the expected colours. A test that runs to its end has released the palettes and memory
// blocks it made.
std::vector<PALETTEENTRY> Entries(HPALETTE p)
{
    // With no buffer GetPaletteEntries returns the entry count, which sizes the vector for the
    // second call.
    std::vector<PALETTEENTRY> e(GetPaletteEntries(p, 0, 0, nullptr));
    GetPaletteEntries(p, 0, UINT(e.size()), e.data());
    return e;
}

// A gamma that differs per channel, so a channel mix-up shows.
GammaTables TestGamma()
{
    GammaTables g{};
    for (int v = 0; v < 256; ++v) {
        // Red runs backwards, so black maps to 255 and an entry that skips the gamma stands out
        // from one that went through it.
        g.red[v] = BYTE(255 - v);
        g.green[v] = BYTE(v / 2);
        // The exclusive-or only reorders the 256 values: 0 gives 0x55, which neither red (255) nor
        // green (0) gives there.
        g.blue[v] = BYTE(v ^ 0x55);
    }
    return g;
}

// Row by row, each value from 0 to 63 once. Cell 0 holds the smallest entry and cell 7 the
// largest, which is why the tests below look at out[0] and out[7] for the two extremes.
constexpr BYTE MATRIX8[64] = {
    0,  48, 12, 60, 3,  51, 15, 63,  //
    32, 16, 44, 28, 35, 19, 47, 31,  //
    8,  56, 4,  52, 11, 59, 7,  55,  //
    40, 24, 36, 20, 43, 27, 39, 23,  //
    2,  50, 14, 62, 1,  49, 13, 61,  //
    34, 18, 46, 30, 33, 17, 45, 29,  //
    10, 58, 6,  54, 9,  57, 5,  53,  //
    42, 26, 38, 22, 41, 25, 37, 21,
};

}  // namespace

// The second argument is the power of two of the side, so 1 to 4 give 4, 16, 64 and 256 bytes.
// Each cell is the 2x2 entry of its low coordinate bits times the size of the next smaller matrix,
// plus that matrix's entry at half the coordinates. In the 4x4 case cell [0][1] is 4 * 3 + 0 = 12
// and cell [0][2] is 4 * 0 + 3 = 3.
TEST(DitherMatrix, BuildsEachSizeBySubdivision)
{
    BYTE m[256];
    // The filler lies outside the values 0 to 3 of the smallest matrix, so m[4] below shows
    // whether the 2x2 build wrote past its four bytes.
    std::fill_n(m, 256, 0xEE);
    DitherMatrixBuild(m, 1);
    EXPECT_EQ(std::vector<BYTE>(m, m + 4), (std::vector<BYTE>{0, 3, 2, 1}));
    EXPECT_EQ(m[4], 0xEE);

    DitherMatrixBuild(m, 2);
    EXPECT_EQ(std::vector<BYTE>(m, m + 16),
              (std::vector<BYTE>{0, 12, 3, 15, 8, 4, 11, 7, 2, 14, 1, 13, 10, 6, 9, 5}));

    DitherMatrixBuild(m, 3);
    EXPECT_TRUE(std::equal(m, m + 64, MATRIX8));

    // 16x16: every value once, and the recursion holds at a corner.
    DitherMatrixBuild(m, 4);
    std::vector<BYTE> sorted(m, m + 256);
    std::sort(sorted.begin(), sorted.end());
    // Sorted values that equal their own positions prove that none is missing or repeated.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(sorted[i], i);
    EXPECT_EQ(m[1], 64 * 3 + MATRIX8[0]);        // [0][1] = 64 M2[0][1] + M8[0][0]
    EXPECT_EQ(m[17], 64 * 1 + MATRIX8[0]);       // [1][1] = 64 M2[1][1] + M8[0][0]
}

TEST(DitherMatrix, OtherTypesLeaveTheBuffer)
{
    // The values on either side of the valid range 1 to 4, and a negative one.
    for (int16_t type : {int16_t(0), int16_t(5), int16_t(-1)}) {
        BYTE m[4] = {9, 9, 9, 9};
        DitherMatrixBuild(m, type);
        EXPECT_EQ(std::vector<BYTE>(m, m + 4), (std::vector<BYTE>{9, 9, 9, 9})) << type;
    }
}

// The arguments are the level count a, the entry count n, the matrix and the output; the result is
// an offset, 0 unless there are more levels than entries.
TEST(DitherThresholds, ScalesByEachRule)
{
    BYTE m256[256];
    std::iota(m256, m256 + 256, 0);
    BYTE out[256];
    // 256 levels over 256 entries: m + 1, except that 255 stays.
    EXPECT_EQ(DitherThresholds(256, 256, m256, out), 0);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[254], 255);
    // Entry 255 would need 256, which does not fit a byte.
    EXPECT_EQ(out[255], 255);

    // Fewer levels than entries: a m / n + 1.
    EXPECT_EQ(DitherThresholds(51, 64, MATRIX8, out), 0);
    EXPECT_EQ(*std::min_element(out, out + 64), 1);
    EXPECT_EQ(out[7], 51);                          // the cell of entry 63
    // 51 * 48 / 64 is 38 in whole numbers, so the threshold is 39.
    EXPECT_EQ(out[1], 51 * 48 / 64 + 1);

    // More levels: (n / 2 + a (m + 1)) / n and the offset (a + n / 2) / n - 1.
    EXPECT_EQ(DitherThresholds(255, 64, MATRIX8, out), 3);
    EXPECT_EQ(out[0], (32 + 255) / 64);             // 4
    // Entry 63 gives (32 + 255 * 64) / 64 = 255, the top of the byte range without a clamp.
    EXPECT_EQ(out[7], 255);
    // 256 with another count is taken as 255.
    BYTE again[64];
    EXPECT_EQ(DitherThresholds(256, 64, MATRIX8, again), 3);
    EXPECT_TRUE(std::equal(out, out + 64, again));
}

// Splits each value v into a level v / 51 and a remainder v % 51. A dither later compares the
// remainder with the cell threshold to decide whether the level goes up by one.
TEST(DitherLevelTable, LevelsAndRemainders)
{
    BYTE level[256], rem[256];
    DitherLevelTable(51, 0, level, rem, TRUE);
    EXPECT_EQ(level[50], 0);
    EXPECT_EQ(rem[50], 50);
    EXPECT_EQ(level[51], 1);
    EXPECT_EQ(rem[51], 0);
    EXPECT_EQ(level[255], 5);
    EXPECT_EQ(rem[255], 0);
    EXPECT_EQ(*std::max_element(rem, rem + 256), 50);

    // Without remainders the level is still cut, not rounded: 100 / 51 gives 1. The remainder, 49
    // in the call above, must be overwritten with 0.
    DitherLevelTable(51, 0, level, rem, FALSE);
    EXPECT_EQ(level[100], 1);
    EXPECT_EQ(rem[100], 0);

    // An offset scales v first: w = (v (255 - a) + 127) / 255.
    DitherLevelTable(16, 15, level, rem, TRUE);
    EXPECT_EQ(level[255], 240 / 16);
    EXPECT_EQ(rem[255], 0);
    // 128 scales to (30720 + 127) / 255 = 120, which is level 7 with remainder 8.
    EXPECT_EQ(level[128], ((128 * 240 + 127) / 255) / 16);
    EXPECT_EQ(rem[128], ((128 * 240 + 127) / 255) % 16);
}

TEST(DitherTables, BilevelAndCubeThresholdsOnThe8x8Cells)
{
    DisplayTables t{};
    DispInitDither(t, DISPLAY_256, GammaIdentity());
    EXPECT_TRUE(std::equal(t.matrix, t.matrix + 64, MATRIX8));
    int white128 = 0;
    for (int i = 0; i < 64; ++i) {
        EXPECT_GE(255, t.bilevel[i]);       // 255 is white everywhere
        EXPECT_GT(t.bilevel[i], 0);         // 0 is black everywhere
        // A cell turns white when the value is at or above its threshold. Entry 31 has threshold
        // (32 + 255 * 32) / 64 = 128 and entry 32 has 131, so at 128 exactly entries 0 to 31 are
        // white, half of the 64 cells.
        white128 += 128 >= t.bilevel[i];
    }
    EXPECT_EQ(*std::min_element(t.bilevel, t.bilevel + 64), 4);
    EXPECT_EQ(white128, 32);
    // The cell of entry 63 has threshold 51, above every remainder: it never rounds up.
    EXPECT_EQ(t.cubeThresholds[7], 51);
    EXPECT_EQ(*std::max_element(t.redRemainder, t.redRemainder + 256), 50);
    // The multipliers turn three levels from 0 to 5 into the palette index 36 r + 6 g + b. White
    // is 180 + 30 + 5 = 215, the last cube entry.
    EXPECT_EQ(std::vector<WORD>(t.redMultiplier, t.redMultiplier + 6), (std::vector<WORD>{0, 36, 72, 108, 144, 180}));
    EXPECT_EQ(std::vector<WORD>(t.greenMultiplier, t.greenMultiplier + 6), (std::vector<WORD>{0, 6, 12, 18, 24, 30}));
    EXPECT_EQ(std::vector<WORD>(t.blueMultiplier, t.blueMultiplier + 6), (std::vector<WORD>{0, 1, 2, 3, 4, 5}));
}

TEST(DitherTables, HighColourUsesThe4x4MatrixAndGamma)
{
    const GammaTables g = TestGamma();
    DisplayTables t{};
    DispInitDither(t, DISPLAY_HI, g);
    EXPECT_EQ(std::vector<BYTE>(t.matrix, t.matrix + 4), (std::vector<BYTE>{0, 12, 3, 15}));
    // Eight levels over 16 entries give 8 m / 16 + 1: entries 0, 12, 3 and 15 become 1, 7, 2 and
    // 8.
    EXPECT_EQ(std::vector<BYTE>(t.hiThresholds, t.hiThresholds + 4), (std::vector<BYTE>{1, 7, 2, 8}));
    // The bilevel thresholds come from the 8x8 matrix, built before the swap.
    EXPECT_EQ(t.bilevel[7], 255);
    EXPECT_EQ(t.hiRed[0], 248);                              // gamma red of 0 is 255
    // The output is the gamma value scaled from 255 to 248 with rounding; here 127 becomes 124.
    EXPECT_EQ(t.hiGreen[255], (127 * 248 + 127) / 255);
    EXPECT_EQ(t.hiBlue[0], (0x55 * 248 + 127) / 255);
    // 248 is the largest multiple of 8 in a byte. Its low three bits are zero and the thresholds
    // start at 1, so the dither cannot round it up past 255.
    for (int v = 0; v < 256; ++v) ASSERT_LE(t.hiRed[v], 248);

    // A gamma change replaces the three output tables in place, on a table set that is already
    // initialised.
    DispRebuildHiColorTables(t, GammaIdentity());
    EXPECT_EQ(t.hiRed[0], 0);
    EXPECT_EQ(t.hiRed[255], 248);
}

TEST(DitherTables, Gray16TablesAreLocalBlocks)
{
    DisplayTables t{};
    DispInitDither(t, DISPLAY_16, GammaIdentity());
    HLOCAL levels{}, thresholds{};
    // The caller owns both blocks and has to free them. The first holds 256 levels followed by 256
    // remainders for steps of 17, the second the 64 cell thresholds.
    Gray16DitherTables(t, &levels, &thresholds);
    ASSERT_TRUE(levels);
    ASSERT_TRUE(thresholds);
    const auto* l = static_cast<const BYTE*>(LocalLock(levels));
    const auto* th = static_cast<const BYTE*>(LocalLock(thresholds));
    EXPECT_EQ(l[255], 15);
    EXPECT_EQ(l[256 + 254], 254 % 17);
    EXPECT_EQ(th[0], 1);
    // 17 * 63 / 64 + 1 is 17, above the largest remainder 16, so this cell never rounds up.
    EXPECT_EQ(th[7], 17 * 63 / 64 + 1);
    LocalUnlock(levels);
    LocalUnlock(thresholds);
    // LocalFree returns null on success.
    EXPECT_FALSE(LocalFree(levels));
    EXPECT_FALSE(LocalFree(thresholds));
}

class DisplayPaletteTest : public DesktopTest {};

TEST_F(DisplayPaletteTest, CubeThroughGammaAndRefilledInPlace)
{
    const GammaTables g = TestGamma();
    // A null handle asks for a new palette; an existing one is refilled further down.
    const HPALETTE cube = PaletteCube(HPALETTE{}, g);
    ASSERT_TRUE(cube);
    std::vector<PALETTEENTRY> e = Entries(cube);
    ASSERT_EQ(e.size(), 256u);
    EXPECT_EQ(e[215].peRed, g.red[255]);
    EXPECT_EQ(e[215].peGreen, g.green[255]);
    EXPECT_EQ(e[215].peBlue, g.blue[255]);
    // 36 r + 6 g + b with r = 1, g = 2, b = 3.
    EXPECT_EQ(e[36 + 12 + 3].peRed, g.red[51]);
    EXPECT_EQ(e[36 + 12 + 3].peGreen, g.green[102]);
    EXPECT_EQ(e[36 + 12 + 3].peBlue, g.blue[153]);
    // The entries past the cube stay zero and bypass the gamma, which would turn a red of 0 into
    // 255.
    for (int i = 216; i < 256; ++i) EXPECT_EQ(e[i].peRed | e[i].peGreen | e[i].peBlue | e[i].peFlags, 0) << i;

    // The same handle comes back with new colours, so whoever holds the palette need not be told
    // of a new one.
    EXPECT_EQ(PaletteCube(cube, GammaIdentity()), cube);
    e = Entries(cube);
    EXPECT_EQ(e[215].peRed, 255);
    EXPECT_EQ(e[0].peRed, 0);
    DeleteObject(cube);
}

TEST_F(DisplayPaletteTest, GrayRampSteps)
{
    struct Case {
        int16_t n;
        size_t entries;
        size_t index;
        BYTE step;
    };
    // Step i of n is i * 255 / (n - 1): 1 of 16 gives 17 and 100 of 128 gives 200. Counts below 2
    // fall back to two entries, black and white, which also avoids a division by zero.
    const Case cases[] = {
        {16, 16, 1, 17},   {16, 16, 15, 255}, {128, 128, 1, 2}, {128, 128, 100, 100 * 255 / 127},
        {1, 2, 1, 255},    {0, 2, 0, 0},      {-5, 2, 1, 255},
    };
    const GammaTables g = TestGamma();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " entry " << c.index);
        const HPALETTE p = PaletteGrayRamp(HPALETTE{}, c.n, g);
        ASSERT_TRUE(p);
        const std::vector<PALETTEENTRY> e = Entries(p);
        ASSERT_EQ(e.size(), c.entries);
        EXPECT_EQ(e[c.index].peRed, g.red[c.step]);
        EXPECT_EQ(e[c.index].peGreen, g.green[c.step]);
        EXPECT_EQ(e[c.index].peBlue, g.blue[c.step]);
        DeleteObject(p);
    }
}

TEST_F(DisplayPaletteTest, Extend8To16RepeatsAndDeletesTheOld)
{
    const HPALETTE eight = PaletteStd8();
    ASSERT_TRUE(eight);
    // The call takes over the old palette and deletes it, so only the new handle may be used or
    // deleted afterwards.
    const HPALETTE sixteen = PaletteExtend8To16(eight);
    ASSERT_TRUE(sixteen);
    const std::vector<PALETTEENTRY> e = Entries(sixteen);
    ASSERT_EQ(e.size(), 16u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(e[i + 8].peRed, e[i].peRed);
        EXPECT_EQ(e[i + 8].peGreen, e[i].peGreen);
        EXPECT_EQ(e[i + 8].peBlue, e[i].peBlue);
    }
    // Entry 3 is yellow; this shows that real colours were copied, since two halves of zeros would
    // also match.
    EXPECT_EQ(e[3].peRed, 255);
    EXPECT_EQ(e[3].peGreen, 255);
    EXPECT_EQ(GdiGetObjectType(HGDIOBJ(eight)), 0);   // gone
    EXPECT_FALSE(PaletteExtend8To16(HPALETTE{}));
    DeleteObject(sixteen);
}

TEST_F(DisplayPaletteTest, VgaRampTableOrdersStepsByDeviceColour)
{
    // Sixteen device colours of three bytes each, red, green and blue. The block is moveable, so
    // it must be locked before it is read.
    const HGLOBAL table = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 48);
    ASSERT_TRUE(table);
    const GammaTables g = TestGamma();
    VgaGrayRampTable(table, g);
    const auto* p = static_cast<const BYTE*>(GlobalLock(table));
    for (int s = 0; s < 16; ++s) {
        SCOPED_TRACE(s);
        // VGA_GRAY_ORDER maps a gray step to its device colour, and the table is indexed by device
        // colour. Step s has gray value 17 s, so step 15 reaches 255.
        const BYTE* e = p + 3 * VGA_GRAY_ORDER[s];
        EXPECT_EQ(e[0], g.red[17 * s]);
        EXPECT_EQ(e[1], g.green[17 * s]);
        EXPECT_EQ(e[2], g.blue[17 * s]);
    }
    // Device colour 9 (bright red) shows step 9, colour 4 (dark blue) step 1.
    EXPECT_EQ(p[3 * 9], g.red[153]);
    EXPECT_EQ(p[3 * 4], g.red[17]);
    GlobalUnlock(table);
    GlobalFree(table);
}
