// The tone arithmetic on plain arrays: histograms and their ranges, gamma
// curves and tone tables, the sliders' limits, brightness and contrast,
// levels, the HSV conversion with hue and saturation, and the tables of the
// post-processing steps.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "editor/document/tests/doc_fixture.h"
#include "editor/processing/tone/tone.h"
#include "editor/shell/shell.h"

using namespace fotrel;

namespace {

// Checks the tone arithmetic against values worked out by hand, mostly on plain arrays without a
// window or document. Histograms are blocks of HIST_ENTRIES values per channel: 256 counts, then
// derived entries such as HIST_MOST that HistogramFinish fills in or a test sets by hand. Channels
// returns such a block zeroed, which the counting functions need because they add to it. The later
// fixtures cover code with shared state or real buffers: the composed lookup tables, which are
// freed after each test, and the swatch pictures.
std::vector<DWORD> Channels(WORD n)
{
    return std::vector<DWORD>(size_t(HIST_ENTRIES) * n, 0);
}

TEST(ToneHistogram, CountsMasksAndRanges)
{
    // Gray levels 20..230: the range packs low and high.
    std::vector<DWORD> gray = Channels(1);
    std::vector<BYTE> row;
    for (int v = 20; v <= 230; v += 5) row.push_back(BYTE(v));
    HistogramCountGray(gray.data(), row.data(), nullptr, WORD(row.size()));
    HistogramFinish(gray.data(), 1);
    // Low is in the high byte and high in the low byte: 20 x 256 + 230 = 5350.
    EXPECT_EQ(HistogramRangeOf(gray.data()), 20 * 256 + 230);

    // Uniform 0 gives 0 x 256 + 0; 0 and 255 give 255; nothing counted gives 255 x 256.
    std::vector<DWORD> zero = Channels(1);
    const BYTE zeros[4] = {0, 0, 0, 0};
    HistogramCountGray(zero.data(), zeros, nullptr, 4);
    EXPECT_EQ(HistogramRangeOf(zero.data()), 0);
    std::vector<DWORD> ends = Channels(1);
    const BYTE both[2] = {0, 255};
    HistogramCountGray(ends.data(), both, nullptr, 2);
    EXPECT_EQ(HistogramRangeOf(ends.data()), 255);
    // With nothing counted low stays at 255 and high at 0. Low above high cannot come from real
    // pixels, so this value marks an empty histogram.
    EXPECT_EQ(HistogramRangeOf(Channels(1).data()), 255 * 256);

    // A mask byte of 127 counts for RGB, not for gray.
    const BYTE mask[3] = {127, 126, 255};
    const BYTE pixels[9] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    std::vector<DWORD> rgb = Channels(4);
    HistogramCountRgb(rgb.data(), pixels, mask, 3);
    HistogramFinish(rgb.data(), 4);
    EXPECT_EQ(rgb[HIST_ENTRIES * HIST_RED + 10], 1u);
    EXPECT_EQ(rgb[HIST_ENTRIES * HIST_RED + 40], 0u);
    EXPECT_EQ(rgb[HIST_ENTRIES * HIST_RED + 70], 1u);
    // The master counts each pixel three times.
    EXPECT_EQ(std::accumulate(rgb.begin(), rgb.begin() + 256, DWORD(0)), 6u);
    std::vector<DWORD> g2 = Channels(1);
    HistogramCountGray(g2.data(), pixels, mask, 3);
    EXPECT_EQ(std::accumulate(g2.begin(), g2.begin() + 256, DWORD(0)), 1u);

    // Indexed pixels count their entry; an index beyond the palette counts as black.
    const PALETTEENTRY entries[2] = {{200, 100, 50, 0}, {1, 2, 3, 0}};
    const BYTE indices[3] = {0, 1, 7};
    std::vector<DWORD> idx = Channels(4);
    HistogramCountIndexed(idx.data(), indices, nullptr, 3, entries, 2);
    EXPECT_EQ(idx[HIST_ENTRIES * HIST_RED + 200], 1u);
    EXPECT_EQ(idx[HIST_ENTRIES * HIST_BLUE + 3], 1u);
    // The two entries have green 100 and 2, so a count at green 0 can only come from the stray
    // index 7.
    EXPECT_EQ(idx[HIST_ENTRIES * HIST_GREEN + 0], 1u);

    // The extreme entries take the lowest level of a tie.
    std::vector<DWORD> tie = Channels(1);
    // Levels 5 and 9 tie for the largest count, and all the untouched levels tie at 0 for the
    // smallest, so the lowest level wins in both cases.
    tie[5] = tie[9] = 4;
    HistogramFinish(tie.data(), 1);
    EXPECT_EQ(tie[HIST_MOST], 5u);
    EXPECT_EQ(tie[HIST_LEAST], 0u);
}

TEST(ToneCurves, GammaMidtoneAndTable)
{
    BYTE curve[256];
    BuildGammaCurve(1.0, curve);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(curve[i], i);
    BuildGammaCurve(2.0, curve);
    // The curve truncates: 128 x 128 / 255 = 64.25 becomes 64.
    EXPECT_EQ(curve[128], BYTE(255.0 * std::pow(128 / 255.0, 2.0)));
    EXPECT_EQ(curve[255], 255);

    double g = 0;
    MidtoneToGamma(128, &g);
    // Midtone 128 is the neutral position and gives exactly gamma 1, the identity curve.
    EXPECT_EQ(g, 1.0);
    MidtoneToGamma(254, &g);
    // The gamma sends level 255 - m to half of full scale. At m = 254 that is level 1, which gives
    // a gamma of about 0.125.
    EXPECT_DOUBLE_EQ(g, std::log(0.5) / std::log(1.0 / 255.0));
    BuildGammaCurve(g, curve);
    MidtoneToGamma(100, &g);
    BuildGammaCurve(g, curve);
    // Midtone 100 puts level 155 at half scale, 127.5, which is truncated to 127.
    EXPECT_EQ(curve[155], 127) << "level 255 - m maps to 127";

    // Limits: below and above are flat, the identity curve stretches between.
    BYTE identity[256], table[256];
    for (int i = 0; i < 256; ++i) identity[i] = BYTE(i);
    BuildToneTable(0, 255, 0, 255, identity, table);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], i);
    BuildToneTable(50, 200, 10, 240, identity, table);
    EXPECT_EQ(table[0], 10);
    EXPECT_EQ(table[49], 10);
    EXPECT_EQ(table[50], 10);
    EXPECT_EQ(table[200], 240);
    EXPECT_EQ(table[255], 240);
    // Between the limits only the order is checked, so rounding is left free but the ramp may not
    // step back.
    for (int i = 51; i < 200; ++i) ASSERT_GE(table[i], table[i - 1]) << i;
    // Equal limits: everything at or above maps to output high.
    BuildToneTable(0, 0, 0, 255, identity, table);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], 255);
}

TEST(ToneCurves, SlidersToLimitsAndBack)
{
    ToneChannel c{};
    ToneChannelReset(c);
    c.highlight = 100;
    ToneHighlightToLimits(c);
    // A positive highlight lowers the input limit and leaves the output limit alone; at 100 the
    // whole range is used up.
    EXPECT_EQ(c.inHigh, 0);
    EXPECT_EQ(c.outHigh, 255);

    ToneChannelReset(c);
    c.shadow = -40;
    ToneShadowToLimits(c);
    // The sign of the shadow picks the limit: -40 raises input low and +40 raises output low, both
    // to 255 x 40 / 100 = 102. The channel is reset in between so that one case cannot leak into
    // the next.
    EXPECT_EQ(c.inLow, 102);
    ToneChannelReset(c);
    c.shadow = 40;
    ToneShadowToLimits(c);
    EXPECT_EQ(c.outLow, 102);
    EXPECT_EQ(c.inLow, 0);

    ToneChannelReset(c);
    c.midtone = 100;
    ToneMidtoneToLevel(c);
    // The level ends at 254 and 1, not 255 and 0, so 255 - m never reaches the ends of the scale,
    // where no gamma could move it to half.
    EXPECT_EQ(c.midtoneLevel, 254);
    c.midtone = -100;
    ToneMidtoneToLevel(c);
    EXPECT_EQ(c.midtoneLevel, 1);
    c.midtone = -50;
    ToneMidtoneToLevel(c);
    EXPECT_EQ(c.midtoneLevel, 65);

    // Auto on 12..240: highlight 6, shadow -4.
    ToneChannelReset(c);
    c.inLow = 12;
    c.inHigh = 240;
    ToneLimitsToSliders(c);
    // Both divisions truncate: 240 x 100 / 255 = 94 leaves 100 - 94 = 6, and 12 x 100 / 255 = 4
    // gives -4.
    EXPECT_EQ(c.highlight, 6);
    EXPECT_EQ(c.shadow, -4);
}

TEST(ToneCurves, HistogramBarsScaleTheLargestCount)
{
    std::vector<DWORD> counts = Channels(1);
    counts[10] = 800;
    counts[20] = 100;
    // The bars are scaled by the count at this level. HistogramFinish is not called here, so the
    // entry has to be set by hand.
    counts[HIST_MOST] = 10;
    std::vector<int16_t> bars(256);
    ToneHistogramBars(counts.data(), 1, 256, 100, bars.data());
    EXPECT_EQ(bars[10], 100);
    // 100 x 100 / 800 = 12.5, truncated to 12.
    EXPECT_EQ(bars[20], 12);
    // Factor 4 divides the largest count by 8: 100 reaches the top.
    ToneHistogramBars(counts.data(), 4, 256, 100, bars.data());
    EXPECT_EQ(bars[20], 100);
    // A wide window: levels spread out and skipped columns take the next level.
    std::vector<int16_t> wide(511);
    ToneHistogramBars(counts.data(), 1, 511, 100, wide.data());
    // Over 511 columns level v stands at column 2v, so level 10 is at 20 and level 20 at 40.
    // Column 19 has no level of its own and repeats the bar of column 20.
    EXPECT_EQ(wide[20], 100);
    EXPECT_EQ(wide[19], 100);
    EXPECT_EQ(wide[40], 12);
    // Counts far above 32 bits' worth of products.
    std::vector<DWORD> big = Channels(1);
    big[0] = 75000000;
    big[1] = 50000000;
    // 75,000,000 x 200 does not fit in 32 bits. The largest count is at level 0, so the zeroed
    // HIST_MOST entry is already right.
    ToneHistogramBars(big.data(), 1, 256, 200, bars.data());
    EXPECT_EQ(bars[0], 200);
    EXPECT_EQ(bars[1], 133);
}

TEST(ToneAdjustTables, BrightnessAndContrast)
{
    BYTE t[256];
    BrightContrastTable(0, 0, t);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], i);
    BrightContrastTable(100, 0, t);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(t[i], 128 + i) << i;
    for (int i = 128; i < 256; ++i) ASSERT_EQ(t[i], 255) << i;
    // Contrast +100: a threshold, with no division by the empty span.
    BrightContrastTable(0, 100, t);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(t[i], 0) << i;
    for (int i = 128; i < 256; ++i) ASSERT_EQ(t[i], 255) << i;
    // Both at +100 put input high below 0: every level lies above it.
    BrightContrastTable(100, 100, t);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], 255) << i;
    // Brightness -100 moves the threshold to the top: levels up to 254 become 0 and only 255 stays
    // white.
    BrightContrastTable(-100, 100, t);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[255], 255);
    // Contrast -100: every level 127.
    BrightContrastTable(0, -100, t);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], 127) << i;
    // Whatever the pair of settings, a brighter input must not come out darker than a dimmer one.
    for (int b = -100; b <= 100; b += 25)
        for (int k = -100; k <= 100; k += 25) {
            BrightContrastTable(int16_t(b), int16_t(k), t);
            for (int i = 1; i < 256; ++i) ASSERT_GE(t[i], t[i - 1]) << b << " " << k << " at " << i;
        }
}

TEST(ToneAdjustTables, Levels)
{
    BYTE t[256];
    LevelTable(2, t);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(t[i], 0);
    for (int i = 128; i < 256; ++i) ASSERT_EQ(t[i], 255);
    LevelTable(64, t);
    // The last band is 63, and (63 x 255 + 31) / 63 = 255, so white stays white at any number of
    // levels.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], ((i * 64 / 256) * 255 + 31) / 63) << i;
}

TEST(ToneHsv, ConversionHueAndSaturation)
{
    HsbColor c{};
    RgbToHsv(10, 10, 10, &c);
    // Equal channels have no hue, and the marker tells a gray from a red, whose hue is 0.
    EXPECT_EQ(c.hue, HUE_UNDEFINED);
    EXPECT_EQ(c.saturation, 0);
    EXPECT_EQ(c.brightness, 10);

    struct Sector {
        BYTE r, g, b;
        WORD hue;
    };
    // The six pure corners of the colour circle and the midpoints between them, so each 60-degree
    // sector is converted in both directions.
    constexpr Sector SECTORS[] = {{255, 0, 0, 0},     {255, 255, 0, 60},  {0, 255, 0, 120},
                                  {0, 255, 255, 180}, {0, 0, 255, 240},   {255, 0, 255, 300},
                                  {255, 128, 0, 30},  {128, 255, 0, 90},  {0, 255, 128, 150},
                                  {0, 128, 255, 210}, {128, 0, 255, 270}, {255, 0, 128, 330}};
    for (const Sector& s : SECTORS) {
        SCOPED_TRACE(testing::Message() << int(s.r) << "," << int(s.g) << "," << int(s.b));
        RgbToHsv(s.r, s.g, s.b, &c);
        EXPECT_NEAR(c.hue, s.hue, 1);
        BYTE r, g, b;
        HsvToRgb(&c, &r, &g, &b);
        EXPECT_NEAR(r, s.r, 5);  // whole degrees: about 4 levels each
        EXPECT_NEAR(g, s.g, 5);
        EXPECT_NEAR(b, s.b, 5);
    }

    BYTE r = 255, g = 0, b = 0;
    HueSatColor(&r, &g, &b, 180, 0);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0, 255, 255}));
    r = 255, g = 0, b = 0;
    HueSatColor(&r, &g, &b, 0, -100);
    // Saturation -100 takes 255 off the saturation while the brightness stays at 255, so red ends
    // as white and not as a middle gray.
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{255, 255, 255}));
    r = g = b = 99;
    HueSatColor(&r, &g, &b, -180, 0);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{99, 99, 99}));
    // A shift past 360 or below 0 wraps once.
    r = 0, g = 0, b = 255;
    HueSatColor(&r, &g, &b, 180, 0);
    // Blue has hue 240; 240 + 180 = 420 wraps to 60, which is yellow.
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{255, 255, 0}));
}

class ToneLutTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        if (HasFatalFailure()) return;
        // The shell state is global, so each test starts from a blank one.
        Shell() = ShellState{};
    }
    void TearDown() override
    {
        // The tables and the histogram outlive a test unless freed, and they go before the base
        // fixture takes down what lies beneath them.
        ToneLutFree();
        HistogramFree();
        DocTest::TearDown();
    }
};

TEST_F(ToneLutTest, ComposeMapsEachChannelThroughTheMaster)
{
    ASSERT_EQ(ToneLutAlloc(false), 1);
    BYTE* red = ToneLutTable(LUT_RED);
    BYTE* master = ToneLutTable(LUT_MASTER);
    for (int v = 0; v < 256; ++v) {
        red[v] = BYTE(255 - v);
        master[v] = BYTE(v / 2);
    }
    ToneLutCompose();
    // Red first maps 0 to 255, and the master then maps 255 to 127. The other order would give 255
    // - 0 = 255.
    EXPECT_EQ(ToneLutTable(LUT_RED)[0], 127);
    EXPECT_EQ(ToneLutTable(LUT_RED)[255], 0);
    // Green was not written after the allocation and acts as the identity, so only the master's
    // 200 / 2 shows.
    EXPECT_EQ(ToneLutTable(LUT_GREEN)[200], 100);
    EXPECT_EQ(ToneLutTable(LUT_MASTER)[200], 100) << "the master itself is unchanged";
}

TEST_F(ToneLutTest, StepTablesFromGivenLimitsCurvesAndTheHistogram)
{
    Target() = AdjustTarget{};
    Target().type = IMAGE_RGB;
    ASSERT_EQ(ToneLutAlloc(false), 1);
    // Gammas are in hundredths, with 100 as neutral. Each array holds one value per channel in the
    // order red, green, blue.
    const WORD gammas[3] = {100, 200, 50};
    const BYTE highs[3] = {200, 255, 255}, lows[3] = {100, 0, 0};
    ASSERT_EQ(ToneLutFromStep(12, gammas, highs, lows), 1);
    EXPECT_EQ(ToneLutTable(LUT_RED)[100], 0);
    EXPECT_EQ(ToneLutTable(LUT_RED)[200], 255);
    EXPECT_GT(ToneLutTable(LUT_GREEN)[128], 128) << "a value above 100 lightens";
    EXPECT_LT(ToneLutTable(LUT_BLUE)[128], 128);

    // Kind 1 stretches only the master between the histogram's limits.
    const int16_t img = MakeBuffer(24, 4, 1, {40, 40, 40, 60, 60, 60, 80, 80, 80, 90, 90, 90});
    ASSERT_GE(img, 1);
    Target().image = img;
    // Success is 0 here, while ToneLutAlloc and ToneLutFromStep report it as 1.
    ASSERT_EQ(HistogramCompute(&Target()), 0);
    ASSERT_EQ(ToneLutAlloc(false), 1);
    ASSERT_EQ(ToneLutFromStep(1, gammas, highs, lows), 1);
    EXPECT_EQ(ToneLutTable(LUT_MASTER)[40], 0);
    EXPECT_EQ(ToneLutTable(LUT_MASTER)[90], 255);
    // The limits passed in are ignored for this kind: red maps 40 to 0 because of the histogram's
    // range of 40..90.
    EXPECT_EQ(ToneLutTable(LUT_RED)[40], 0) << "composed with the master";

    // Values from outside: a gamma of 0 or limits the wrong way round are refused.
    const WORD bad[3] = {0, 100, 100};
    EXPECT_EQ(ToneLutFromStep(11, bad, highs, lows), ERR_INVALID_PARAMETER);
    // Red's low of 250 lies above its high of 200.
    const BYTE crossedLows[3] = {250, 0, 0};
    EXPECT_EQ(ToneLutFromStep(2, gammas, highs, crossedLows), ERR_INVALID_PARAMETER);
    BufFree(img);
}

}  // namespace

namespace {

class SwatchTest : public DocTest {};

TEST_F(SwatchTest, GridBandsAndLines)
{
    // 31 x 28: swatches 10 wide, the last one the rest; bands of 2 rows, the second black.
    const int16_t b = SwatchFillGrid(0, 31, 28);
    ASSERT_GE(b, 1);
    const std::vector<BYTE> px = ReadBuffer(b);
    auto at = [&](int x, int y) {
        return std::vector<int>{px[(y * 31 + x) * 3], px[(y * 31 + x) * 3 + 1], px[(y * 31 + x) * 3 + 2]};
    };
    EXPECT_EQ(at(0, 0), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(at(10, 0), (std::vector<int>{0, 0, 0})) << "the line between the columns";
    EXPECT_EQ(at(11, 0), (std::vector<int>{255, 56, 0}));
    EXPECT_EQ(at(30, 0), (std::vector<int>{255, 107, 0}));
    EXPECT_EQ(at(0, 1), (std::vector<int>{0, 0, 0})) << "each band ends with a black row";
    // 28 rows make 14 bands, so row 26 starts the last one. It holds grays running down from
    // white.
    EXPECT_EQ(at(0, 26), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(at(11, 26), (std::vector<int>{128, 128, 128}));
    BufFree(b);
}

TEST_F(SwatchTest, HsbFieldRunsFromBlackToFullColourToWhite)
{
    const int16_t b = SwatchFillHsbField(0, 40, 10);
    ASSERT_GE(b, 1);
    const std::vector<BYTE> px = ReadBuffer(b);
    auto at = [&](int x, int y) {
        // Rows are packed without padding, 3 bytes to a pixel, so pixel (x, y) starts at (y x 40 +
        // x) x 3.
        return std::vector<int>{px[(y * 40 + x) * 3], px[(y * 40 + x) * 3 + 1], px[(y * 40 + x) * 3 + 2]};
    };
    EXPECT_EQ(at(0, 0), (std::vector<int>{0, 0, 0})) << "value 0 at the left";
    EXPECT_EQ(at(20, 0), (std::vector<int>{255, 0, 0})) << "hue 0, full value and saturation in the middle";
    const std::vector<int> right = at(39, 0);
    EXPECT_EQ(right[0], 255);
    EXPECT_GT(right[1], 200) << "saturation falls towards white";
    // Too small for the field: a given buffer is left as it is.
    const int16_t small = MakeBuffer(24, 3, 3, {7});
    // The same handle comes back, so the caller still owns exactly one buffer.
    EXPECT_EQ(SwatchFillHsbField(small, 3, 3), small);
    EXPECT_EQ(ReadBuffer(small), std::vector<BYTE>(27, 7));
    BufFree(small);
    BufFree(b);
}

}  // namespace
