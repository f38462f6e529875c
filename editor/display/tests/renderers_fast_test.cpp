// The renderers' fast row conversions against their per-pixel forms, byte
// for byte: every channel value, every matrix row and column offset, row
// lengths around the 16-, 32- and 64-pixel turns, at every instruction level.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "display.h"
#include "editor/store/store.h"
#include "renderers_fast.h"

using namespace fotrel;

namespace {

// Runs each fast row conversion and its slower reference form on the same source row and requires
// identical output. RampRow supplies the pixels, COUNTS the row lengths, and RenderFastLimit
// selects which instruction level the fast form may use. The output buffers start filled with 0xAA
// and are a few bytes longer than the row; the whole buffers are compared, so a write past the end
// fails as well as a wrong pixel. The limit is shared state that outlives a test, so the fixture
// resets it.
DisplayTables Tables(WORD displayClass, const GammaTables& gamma = GammaIdentity())
{
    DisplayTables t{};
    DispInitDither(t, displayClass, gamma);
    return t;
}

// A monitor gamma of 1.4 on red, 0.7 on green and 2.2 on blue.
GammaTables Curved()
{
    GammaTables g{};
    for (int v = 0; v < 256; ++v) {
        // Black and white stay fixed at 0 and 255. Exponents below one brighten the middle of red
        // and blue, while the one for green is above one and darkens it.
        g.red[v] = BYTE(255.0 * std::pow(v / 255.0, 1 / 1.4));
        g.green[v] = BYTE(255.0 * std::pow(v / 255.0, 1 / 0.7));
        g.blue[v] = BYTE(255.0 * std::pow(v / 255.0, 1 / 2.2));
    }
    return g;
}

// An RGB row whose red, green and blue each run through all 256 values, out of step.
std::vector<BYTE> RampRow(WORD count)
{
    // Sixteen more bytes of ramp follow the last pixel, so a read that far past the row still
    // lands inside the vector.
    std::vector<BYTE> rgb(3 * size_t(count) + 16);
    // Pixel p has red p, green 255 - p and blue 21 p + 14, all modulo 256; pixel 1 is 1, 254, 35.
    // As 21 is odd, blue too meets each value once in 256 pixels. Rows shorter than that see only
    // a part of the values, so the counts 300 and 1024 give the full range.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = BYTE(i % 3 == 0 ? i / 3 : i % 3 == 1 ? 255 - i / 3 : i * 7);
    return rgb;
}

// In three-byte pixels, 21 and 22 are 63 and 66 bytes, and 42 and 43 are 126 and 129, so the rows
// also end on both sides of 64 and 128 bytes.
constexpr WORD COUNTS[] = {1, 5, 15, 16, 17, 20, 21, 22, 31, 32, 33, 37, 42, 43, 64, 65, 300, 1024};

constexpr RenderFastLevel LEVELS[] = {RenderFastLevel::Widest, RenderFastLevel::Avx2, RenderFastLevel::Ssse3,
                                      RenderFastLevel::Plain};
const char* LevelName(RenderFastLevel level)
{
    return level == RenderFastLevel::Widest ? "widest"
           : level == RenderFastLevel::Avx2 ? "avx2"
           : level == RenderFastLevel::Ssse3 ? "ssse3"
                                             : "plain";
}

class RenderFastRows : public testing::Test {
protected:
    // The loops end on the plain level. Without this reset later tests in the same process would
    // keep that limit, also after a failed ASSERT cut a loop short.
    void TearDown() override { RenderFastLimit(RenderFastLevel::Widest); }
};

TEST_F(RenderFastRows, SwapMatchesTheCoreSwap)
{
    for (RenderFastLevel level : LEVELS)
        for (WORD n : COUNTS)
            for (WORD start : {0, 1}) {
                SCOPED_TRACE(testing::Message() << LevelName(level) << " " << n << " pixels from " << start);
                RenderFastLimit(level);
                const std::vector<BYTE> ramp = RampRow(WORD(n + start));
                // Starting at pixel 1 moves the source by three bytes, which changes its
                // alignment.
                const BYTE* rgb = ramp.data() + 3 * size_t(start);
                std::vector<BYTE> want(3 * size_t(n) + 4, 0xAA), got(want);
                RowSwapRgb(want.data(), rgb, n);
                RenderSwapRow(got.data(), rgb, n);
                EXPECT_EQ(got, want);
            }
}

TEST_F(RenderFastRows, TablesMatchTheGammaRow)
{
    const GammaTables g = Curved();
    for (RenderFastLevel level : LEVELS)
        for (WORD n : COUNTS) {
            SCOPED_TRACE(testing::Message() << LevelName(level) << " " << n << " pixels");
            RenderFastLimit(level);
            const std::vector<BYTE> rgb = RampRow(n);
            std::vector<BYTE> want(3 * size_t(n) + 4, 0xAA), got(want);
            // The false argument says that the source has three bytes per pixel, not one gray
            // byte. The output is in blue, green, red order.
            RenderGammaRow(want.data(), rgb.data(), n, false, g.red, g.green, g.blue);
            RenderTablesRow(got.data(), rgb.data(), n, g.red, g.green, g.blue);
            EXPECT_EQ(got, want);
        }
}

TEST_F(RenderFastRows, CubeMatchesTheTableDither)
{
    const DisplayTables t = Tables(DISPLAY_256);
    // The fast form takes no tables but assumes the standard ones, so the comparison only makes
    // sense once this holds.
    ASSERT_TRUE(RenderCubeTablesStandard(t));
    for (RenderFastLevel level : LEVELS)
        for (WORD n : COUNTS)
            for (int y = 0; y < 8; ++y)
                for (WORD x = 0; x < 9; ++x) {
                    SCOPED_TRACE(testing::Message() << LevelName(level) << " " << n << " pixels, row " << y
                                                    << ", x " << x);
                    RenderFastLimit(level);
                    // The piece starts x pixels into the ramp, as a view scrolled to x reads it.
                    const std::vector<BYTE> ramp = RampRow(WORD(n + x));
                    const BYTE* rgb = ramp.data() + 3 * size_t(x);
                    std::vector<BYTE> want(size_t(n) + 4, 0xAA), got(want);
                    // Each matrix row has eight thresholds, so 8 * y selects the row for output
                    // line y.
                    RenderCubeRow(t, want.data(), rgb, n, t.cubeThresholds + 8 * y, x);
                    RenderCubeFastRow(got.data(), rgb, n, t.cubeThresholds + 8 * y, x);
                    ASSERT_EQ(got, want);
                }
}

TEST_F(RenderFastRows, IndexedCubeMatchesTheTableDither)
{
    const DisplayTables t = Tables(DISPLAY_256);
    std::vector<BYTE> entries = RampRow(256);   // 256 R, G, B entries
    std::vector<BYTE> indices(600);
    // Neighbouring pixels take distant entries: the indices begin 0, 89, 178, 11, and every
    // seventh pixel shifts the pattern by one more.
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = BYTE(i * 89 + i / 7);
    for (RenderFastLevel level : LEVELS)
        for (WORD n : {WORD(1), WORD(17), WORD(255), WORD(257), WORD(600)})
            for (int y = 0; y < 8; ++y) {
                SCOPED_TRACE(testing::Message() << LevelName(level) << " " << n << " pixels, row " << y);
                RenderFastLimit(level);
                // The lengths also vary the starting column: 1, 17 and 257 start at column 1, 255
                // at column 7 and 600 at column 0.
                const WORD x = WORD(n % 8);
                std::vector<BYTE> want(size_t(n) + 4, 0xAA), got(want);
                RenderCubeIndexedRow(t, want.data(), indices.data(), n, entries.data(), t.cubeThresholds + 8 * y, x);
                RenderCubeIndexedFastRow(got.data(), indices.data(), n, entries.data(), t.cubeThresholds + 8 * y, x);
                ASSERT_EQ(got, want);
            }
}

TEST_F(RenderFastRows, HighColourMatchesTheTablesAndDither)
{
    struct Case {
        const char* name;
        GammaTables gamma;
        bool plainScale;   // the output tables are the plain scale
    };
    const Case cases[] = {{"identity gamma", GammaIdentity(), true}, {"curved gamma", Curved(), false}};
    for (const Case& c : cases) {
        const DisplayTables t = Tables(DISPLAY_HI, c.gamma);
        // Only the identity gamma leaves the output tables as the plain scale to 248, the
        // condition for the forms that compute instead of looking up.
        EXPECT_EQ(RenderHiTablesPlain(t), c.plainScale) << c.name;
        HiDitherTables folded;
        // The folded tables are built once from a table set and serve all of its rows; another
        // gamma needs a new build.
        RenderHiDitherTablesBuild(folded, t);
        for (RenderFastLevel level : LEVELS)
            for (bool dither : {false, true})
                for (bool gray : {false, true})
                    for (WORD n : COUNTS)
                        for (int y = 0; y < 4; ++y)
                            for (WORD x = 0; x < 5; ++x) {
                                SCOPED_TRACE(testing::Message() << c.name << ", " << LevelName(level)
                                                                << (dither ? ", dither" : "") << (gray ? ", gray" : "")
                                                                << ", " << n << " pixels, row " << y << ", x " << x);
                                RenderFastLimit(level);
                                const BYTE* th = t.hiThresholds + 4 * y;
                                // The piece starts x pixels into the ramp, as a view scrolled to x reads it.
                                const std::vector<BYTE> ramp = RampRow(WORD(n + x));
                                // A gray source has one byte per pixel and RGB three, so the same
                                // x is a different byte offset.
                                const BYTE* source = ramp.data() + (gray ? 1 : 3) * size_t(x);
                                std::vector<BYTE> want(3 * size_t(n) + 4, 0xAA), got(want);
                                // The reference takes two passes: gamma into blue, green, red
                                // bytes, then the dither in place. A gray source also gives three
                                // bytes per pixel, so the buffer size fits both.
                                RenderGammaRow(want.data(), source, n, gray, t.hiRed, t.hiGreen, t.hiBlue);
                                if (dither) RenderHiColorDitherRow(want.data(), n, th, x);
                                // The folded tables include the dither, so they are compared only
                                // with the dithered reference.
                                if (dither) {
                                    RenderHiTableRow(got.data(), source, n, gray, folded, th, x);
                                    ASSERT_EQ(got, want) << "folded tables";
                                }
                                if (c.plainScale && !gray) {
                                    // The buffer may hold the correct row from the folded form;
                                    // refilling it keeps that result from hiding pixels which the
                                    // plain form leaves unwritten.
                                    std::fill(got.begin(), got.end(), 0xAA);
                                    RenderHiPlainRow(got.data(), source, n, th, x, dither);
                                    ASSERT_EQ(got, want) << "plain scale";
                                    // The 5-5-5 words of the screen: the top five bits, red highest.
                                    std::vector<BYTE> wantWords(2 * size_t(n) + 4, 0xAA), gotWords(wantWords);
                                    for (WORD i = 0; i < n; ++i) {
                                        const BYTE* bgr = want.data() + 3 * size_t(i);
                                        // The third byte is red, which goes to bits 10 to 14.
                                        // White at 248 in each channel gives 31 three times, the
                                        // word 0x7FFF; red alone gives 0x7C00.
                                        const WORD w = WORD((bgr[2] >> 3) << 10 | (bgr[1] >> 3) << 5 | bgr[0] >> 3);
                                        // The low byte of the word comes first in memory.
                                        wantWords[2 * size_t(i)] = BYTE(w);
                                        wantWords[2 * size_t(i) + 1] = BYTE(w >> 8);
                                    }
                                    RenderHiPlain555Row(gotWords.data(), source, n, th, x, dither);
                                    ASSERT_EQ(gotWords, wantWords) << "5-5-5 words";
                                }
                            }
    }
}

TEST_F(RenderFastRows, OnlyStandardCubeTablesTakeTheFastForm)
{
    const DisplayTables standard = Tables(DISPLAY_256);
    EXPECT_TRUE(RenderCubeTablesStandard(standard));
    // Each case starts again from the standard tables and changes a single value, so each refusal
    // has one cause.
    DisplayTables t = standard;
    // The standard remainder here is 200 % 51 = 47.
    t.greenRemainder[200] = 0;
    EXPECT_FALSE(RenderCubeTablesStandard(t));
    t = standard;
    // The standard multiplier of blue level 5 is 5; 6 would give the index of green level 1.
    t.blueMultiplier[5] = 6;
    EXPECT_FALSE(RenderCubeTablesStandard(t));
    t = standard;
    t.cubeThresholds[9] = 52;   // past the largest remainder plus one: the arithmetic would differ
    EXPECT_FALSE(RenderCubeTablesStandard(t));
    EXPECT_FALSE(RenderCubeTablesStandard(Tables(DISPLAY_HI)));   // no cube tables on a high-colour display
}

}  // namespace
