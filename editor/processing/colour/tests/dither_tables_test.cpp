// Tests of the ordered-dither tables and the fixed palettes' level tables.
#include <gtest/gtest.h>

#include "colour.h"
#include "desktop_fixture.h"
#include "kernel/memory.h"

using namespace fotrel;

// Checks the ordered-dither tables against closed formulas and limits, running over whole value
// ranges rather than picked samples. Read builds one set of tables and hands back a copy, so each
// test works on plain data with no handle to look after. With a matrix, a value splits into a
// level and a remainder that is set against thresholds; without one, only the level is left. The
// last test covers the nearest-level tables and the multipliers that turn three levels into a
// palette index.
class DitherTablesTest : public DesktopTest {
protected:
    // The block is freed before the copy is returned, so a failed ASSERT in the caller cannot leak
    // it. ADD_FAILURE is used because a function returning a value cannot use ASSERT; the caller
    // then goes on with zeroed tables.
    static DitherTables Read(int16_t kind, int16_t order)
    {
        const HGLOBAL h = DitherTablesCreate(kind, order);
        DitherTables t{};
        if (!h) {
            ADD_FAILURE() << "no tables";
            return t;
        }
        t = *static_cast<const DitherTables*>(GlobalLock(h));
        GlobalUnlock(h);
        GlobalFree(h);
        return t;
    }
};

TEST_F(DitherTablesTest, BilevelThresholdsSpanFourTo255)
{
    const DitherTables t = Read(DITHER_BILEVEL, ORDER_8X8);
    int low = 256, high = -1, zeroCell = -1;
    for (int i = 0; i < 64; ++i) {
        low = std::min<int>(low, t.threshold[0][i]);
        high = std::max<int>(high, t.threshold[0][i]);
        if (t.matrix[i] == 0) zeroCell = i;
        // (32 + 255 (m + 1)) / 64 for the matrix entry m.
        EXPECT_EQ(t.threshold[0][i], (32 + 255 * (t.matrix[i] + 1)) / 64) << i;
    }
    // Matrix entry 0 gives (32 + 255) / 64 = 4, and entry 63 gives (32 + 16320) / 64 = 255 after
    // truncation.
    EXPECT_EQ(low, 4);
    EXPECT_EQ(high, 255);
    EXPECT_EQ(t.threshold[0][zeroCell], 4);
}

// For every kind and channel, the dithered level tables reproduce
// v' = (v (255 - a) + 127) / 255 as level x step + remainder, with the offset a
// that lands 255 on the top level, and the thresholds lie in 1..step.
TEST_F(DitherTablesTest, LevelTablesSpreadValuesOverTheSteps)
{
    struct Case {
        int16_t kind;
        int channel;
        int levels, step, offset;
    };
    // The offset is 255 - (levels - 1) x step: 255 - 7 x 36 = 3 for eight levels, and 0 where the
    // steps divide 255 exactly, as in 5 x 51.
    constexpr Case CASES[] = {
        {FIXED_332, 0, 8, 36, 3}, {FIXED_332, 1, 8, 36, 3},     {FIXED_332, 2, 4, 85, 0},
        {FIXED_676, 0, 6, 51, 0}, {FIXED_676, 1, 7, 42, 3},     {FIXED_676, 2, 6, 51, 0},
        {FIXED_666, 1, 6, 51, 0}, {FIXED_GRAY16, 0, 16, 17, 0},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " channel " << c.channel);
        const DitherTables t = Read(c.kind, ORDER_8X8);
        for (int v = 0; v < 256; ++v) {
            // With offset 3, v = 255 gives (255 x 252 + 127) / 255 = 252 = 7 x 36, so the top
            // value has remainder 0.
            const int w = (v * (255 - c.offset) + 127) / 255;
            ASSERT_EQ(t.level[c.channel][v] * c.step + t.remainder[c.channel][v], w) << v;
            ASSERT_LT(t.remainder[c.channel][v], c.step) << v;
        }
        EXPECT_EQ(t.level[c.channel][255], c.levels - 1);
        for (int i = 0; i < 64; ++i) {
            EXPECT_GE(t.threshold[c.channel][i], 1);
            EXPECT_LE(t.threshold[c.channel][i], c.step);
        }
        // The top value never dithers above the top level.
        for (int cell = 0; cell < 64; ++cell)
            EXPECT_EQ(DitherLevel(t, c.channel, 255, WORD(cell)), c.levels - 1);
    }
}

TEST_F(DitherTablesTest, WithoutDitherThePlainSteps)
{
    struct Case {
        int16_t kind;
        int step[3];
    };
    // Steps are rounded up so that 255 stays on the last level: 255 / 43 = 5 for six levels, where
    // a step of 42 would give 6.
    constexpr Case CASES[] = {
        {FIXED_332, {32, 32, 64}}, {FIXED_676, {43, 37, 43}}, {FIXED_666, {43, 43, 43}}};
    for (const Case& c : CASES) {
        const DitherTables t = Read(c.kind, ORDER_NONE);
        for (int ch = 0; ch < 3; ++ch)
            for (int v = 0; v < 256; ++v) {
                ASSERT_EQ(t.level[ch][v], v / c.step[ch]) << c.kind << " " << ch << " " << v;
                ASSERT_EQ(t.remainder[ch][v], 0);
            }
    }
}

TEST_F(DitherTablesTest, NearestLevelsAndTheirValues)
{
    // Holds one 256-byte table per channel, with blue starting at 512.
    BYTE out[768];
    FixedNearestTables(FIXED_GRAY16, out);
    for (int v = 0; v < 256; ++v) ASSERT_EQ(out[v], (v + 8) / 17) << v;
    FixedNearestTables(FIXED_332, out);
    // Eight levels 0, 36, ... 255: the nearest of each value.
    BYTE red[8], green[8], blue[8];
    FixedLevelValues(FIXED_332, red, green, blue);
    for (int v = 0; v < 256; ++v) {
        const int k = out[v];
        // The slack of one allows for level values rounded to whole bytes, such as 36 for 36.43.
        for (int j = 0; j < 8; ++j) ASSERT_LE(std::abs(v - red[k]), std::abs(v - red[j]) + 1) << v;
        const int kb = out[512 + v];
        for (int j = 0; j < 4; ++j) ASSERT_LE(std::abs(v - blue[kb]), std::abs(v - blue[j]) + 1) << v;
    }
    EXPECT_EQ(out[255], 7);
    EXPECT_EQ(out[512 + 255], 3);
    WORD r[8], g[8], b[8];
    CubeIndexMultipliers(FIXED_676, r, g, b);
    // The top levels must add up to the last colour's index: 210 + 36 + 5 = 251 and 224 + 28 + 3 =
    // 255.
    EXPECT_EQ(r[5] + g[6] + b[5], 251);
    CubeIndexMultipliers(FIXED_332, r, g, b);
    EXPECT_EQ(r[7] + g[7] + b[3], 255);
}
