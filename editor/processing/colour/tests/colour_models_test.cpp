// Tests of the colour models: exact values, round trips at the edges, and the separation tables.
#include <gtest/gtest.h>

#include <cmath>

#include "colour.h"

using namespace fotrel;

namespace {

struct HsbCase {
    BYTE r, g, b;
    WORD hue, saturation, brightness;
};

constexpr HsbCase HSB_CASES[] = {
    {200, 200, 200, 0, 0, 200},       // gray: hue 0
    {0, 0, 0, 0, 0, 0},               // black
    {255, 255, 255, 0, 0, 255},       // white
    {255, 0, 128, 329, 255, 255},     // max R, middle B: 300 + 127 x 60 / 255
    {255, 0, 0, 0, 255, 255},         // pure red
    {255, 255, 0, 60, 255, 255},      // yellow: max R (tie with G goes to R), middle G
    {0, 255, 0, 120, 255, 255},       // green
    {0, 255, 255, 180, 255, 255},     // cyan: green is not above blue, so max B, middle G
    {0, 0, 255, 240, 255, 255},       // blue
    {255, 0, 255, 300, 255, 255},     // magenta: R ties B, red is the larger
    {100, 50, 0, 30, 255, 100},       // max R, middle G: 50 x 60 / 100
};

}  // namespace

TEST(ColourModelsTest, RgbToHsbGivesTheTableValues)
{
    for (const HsbCase& c : HSB_CASES) {
        SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
        HsbColor hsb{};
        ColorRgbToHsb(c.r, c.g, c.b, &hsb);
        EXPECT_EQ(hsb.hue, c.hue);
        EXPECT_EQ(hsb.saturation, c.saturation);
        EXPECT_EQ(hsb.brightness, c.brightness);
    }
}

TEST(ColourModelsTest, HueUsesTruncatingDivisionPerSector)
{
    struct {
        BYTE r, g, b;
        WORD hue;
    } const rows[] = {
        {10, 200, 100, WORD(120 + (100 - 10) * 60 / 190)},   // max G, middle B
        {100, 200, 10, WORD(60 + (200 - 100) * 60 / 190)},   // max G, middle R
        {10, 100, 200, WORD(180 + (200 - 100) * 60 / 190)},  // max B, middle G
        {100, 10, 200, WORD(240 + (100 - 10) * 60 / 190)},   // max B, middle R
        {200, 10, 100, WORD(300 + (200 - 100) * 60 / 190)},  // max R, middle B
        {200, 100, 10, WORD((100 - 10) * 60 / 190)},         // max R, middle G
        {255, 0, 1, 359},                                    // 300 + 254 x 60 / 255 = 359
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << int(row.r) << "," << int(row.g) << "," << int(row.b));
        HsbColor hsb{};
        ColorRgbToHsb(row.r, row.g, row.b, &hsb);
        EXPECT_EQ(hsb.hue, row.hue);
        HlsColor hls{};
        ColorRgbToHls(row.r, row.g, row.b, &hls);
        EXPECT_EQ(hls.hue, row.hue);
    }
}

TEST(ColourModelsTest, HsbToRgbTreatsGrayHueAndZeroSaturationAsGray)
{
    BYTE r = 0, g = 0, b = 0;
    ColorHsbToRgb({HUE_GRAY, 255, 90}, &r, &g, &b);
    EXPECT_EQ(r, 90);
    EXPECT_EQ(g, 90);
    EXPECT_EQ(b, 90);
    ColorHsbToRgb({120, 0, 77}, &r, &g, &b);
    EXPECT_EQ(r, 77);
    EXPECT_EQ(g, 77);
    EXPECT_EQ(b, 77);
}

TEST(ColourModelsTest, HsbToRgbSectorsAndWrap)
{
    struct {
        WORD hue, s, v;
        BYTE r, g, b;
    } const rows[] = {
        {0, 255, 255, 255, 0, 0},
        {60, 255, 255, 255, 255, 0},
        {120, 255, 255, 0, 255, 0},
        {180, 255, 255, 0, 255, 255},
        {240, 255, 255, 0, 0, 255},
        {300, 255, 255, 255, 0, 255},
        {360, 255, 255, 255, 0, 0},              // sector 6 as 0
        {WORD(-60), 255, 255, 255, 0, 255},      // wrapped once: 300
        {420, 255, 255, 255, 255, 0},            // wrapped once: 60
        {30, 255, 200, 200, 100, 0},             // f = 30 x 200 / 60
        {90, 128, 200, 150, 200, 100},           // c = 100, f = 50: fall 150, low 100
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "hue " << row.hue);
        BYTE r = 1, g = 1, b = 1;
        ColorHsbToRgb({row.hue, row.s, row.v}, &r, &g, &b);
        EXPECT_EQ(r, row.r);
        EXPECT_EQ(g, row.g);
        EXPECT_EQ(b, row.b);
    }
}

TEST(ColourModelsTest, PureHuesGraysBlackAndWhiteRoundTrip)
{
    const BYTE edges[][3] = {{0, 0, 0},     {255, 255, 255}, {128, 128, 128}, {1, 1, 1},
                             {255, 0, 0},   {0, 255, 0},     {0, 0, 255},     {255, 255, 0},
                             {0, 255, 255}, {255, 0, 255}};
    for (const auto& e : edges) {
        SCOPED_TRACE(testing::Message() << int(e[0]) << "," << int(e[1]) << "," << int(e[2]));
        HsbColor hsb{};
        ColorRgbToHsb(e[0], e[1], e[2], &hsb);
        BYTE r, g, b;
        ColorHsbToRgb(hsb, &r, &g, &b);
        EXPECT_EQ(r, e[0]);
        EXPECT_EQ(g, e[1]);
        EXPECT_EQ(b, e[2]);
    }
    // Everywhere else the integer round trip stays close.
    int worst = 0;
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 15) {
                HsbColor hsb{};
                ColorRgbToHsb(BYTE(r), BYTE(g), BYTE(b), &hsb);
                BYTE rr, gg, bb;
                ColorHsbToRgb(hsb, &rr, &gg, &bb);
                worst = std::max({worst, std::abs(rr - r), std::abs(gg - g), std::abs(bb - b)});
            }
    EXPECT_LE(worst, 8);
}

TEST(ColourModelsTest, RgbToHlsLightnessAndSaturation)
{
    struct {
        BYTE r, g, b;
        WORD hue, lightness, saturation;
    } const rows[] = {
        {255, 255, 255, 0, 255, 0},
        {0, 0, 0, 0, 0, 0},
        {255, 0, 0, 0, 127, 255},                         // sum 255 < 256: 255 x 255 / 255
        {255, 128, 128, 0, 191, WORD(127 * 255 / (510 - 383))},   // sum 383: the upper formula
        {100, 100, 100, 0, 100, 0},
        {255, 0, 255, 300, 127, 255},                     // red equals blue: blue counts as the larger
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << int(row.r) << "," << int(row.g) << "," << int(row.b));
        HlsColor hls{};
        ColorRgbToHls(row.r, row.g, row.b, &hls);
        EXPECT_EQ(hls.hue, row.hue);
        EXPECT_EQ(hls.lightness, row.lightness);
        EXPECT_EQ(hls.saturation, row.saturation);
    }
}

class SeparationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SepTables() = SeparationTables{};
        SepSettings() = SeparationSettings{};
    }
    void TearDown() override { SetUp(); }
    static CmykColor Cmyk(BYTE r, BYTE g, BYTE b)
    {
        CmykColor c{};
        ColorRgbToCmyk(r, g, b, &c);
        return c;
    }
};

TEST_F(SeparationTest, DefaultsGiveTheStatedTables)
{
    SepBuildTables();
    const SeparationTables& t = SepTables();
    EXPECT_EQ(t.inkLimit, 893);
    EXPECT_EQ(t.underColorRemoval[255], 26);
    EXPECT_EQ(t.underColorRemoval[0], 0);
    EXPECT_EQ(t.blackGeneration[255], 255);
    EXPECT_EQ(t.blackGeneration[128], BYTE(255.0 * std::pow(128 / 255.0, 100.0 / 30)));
    // Black: C = M = Y = 255 - 26, K = 255, total 942 above 893: each ink loses 16.
    const CmykColor black = Cmyk(0, 0, 0);
    EXPECT_EQ(black.cyan, 213);
    EXPECT_EQ(black.magenta, 213);
    EXPECT_EQ(black.yellow, 213);
    EXPECT_EQ(black.black, 255);
    // White has no ink at all.
    const CmykColor white = Cmyk(255, 255, 255);
    EXPECT_EQ(white.cyan + white.magenta + white.yellow + white.black, 0);
}

TEST_F(SeparationTest, SettingsAtTheirLimits)
{
    SepSettings().blackGeneration = 0;
    SepBuildTables();
    CmykColor gray = Cmyk(128, 128, 128);
    EXPECT_EQ(gray.cyan, 127);
    EXPECT_EQ(gray.magenta, 127);
    EXPECT_EQ(gray.yellow, 127);
    EXPECT_EQ(gray.black, 0);

    SepSettings().blackGeneration = 100;
    SepBuildTables();
    for (int i = 0; i < 256; ++i) ASSERT_EQ(SepTables().blackGeneration[i], i) << i;

    SepSettings().totalInkLimit = 400;
    SepBuildTables();
    EXPECT_EQ(SepTables().inkLimit, 1020);   // no limit
    SepSettings().totalInkLimit = 200;
    SepBuildTables();
    EXPECT_EQ(SepTables().inkLimit, 510);
    const CmykColor red = Cmyk(255, 0, 0);   // total 510: nothing is removed
    EXPECT_EQ(red.cyan, 0);
    EXPECT_EQ(red.magenta, 255 - SepTables().underColorRemoval[0]);
    EXPECT_EQ(red.yellow, 255);
    EXPECT_EQ(red.black, 0);
}

TEST_F(SeparationTest, InkLimitCanPushAWeakInkBelowZero)
{
    SepSettings().blackGeneration = 0;
    SepSettings().totalInkLimit = 200;   // 510
    SepBuildTables();
    // An excess below 3 removes nothing (the share truncates).
    const CmykColor c = Cmyk(0, 0, 254);   // 255 + 255 + 1 = 511
    EXPECT_EQ(c.cyan, 255);
    EXPECT_EQ(c.yellow, 1);
    const CmykColor d = Cmyk(0, 0, 255);   // 510: untouched
    EXPECT_EQ(d.yellow, 0);
    const CmykColor e = Cmyk(0, 0, 250);   // Y = 5, excess 5: each loses 1
    EXPECT_EQ(e.cyan, 254);
    EXPECT_EQ(e.yellow, 4);
    // A total well above the limit leaves the weakest ink negative.
    SepSettings().blackGeneration = 0;
    SepSettings().underColorRemoval = 0;
    SepBuildTables();
    const CmykColor f = Cmyk(0, 0, 245);   // 255 + 255 + 10 = 520, each loses 3
    EXPECT_EQ(f.yellow, 7);
    SepTables().inkLimit = 300;            // an uncalibrated table from a probe
    const CmykColor g = Cmyk(0, 0, 253);   // 512 - 300 = 212, each loses 70
    EXPECT_EQ(g.yellow, 2 - 70);
}

TEST_F(SeparationTest, ZeroTablesBeforeTheFirstBuild)
{
    // Tables start zero-filled: no black, no removal, an ink limit of 0.
    const CmykColor c = Cmyk(255, 255, 0);   // Y = 255, excess 255: each loses 85
    EXPECT_EQ(c.cyan, -85);
    EXPECT_EQ(c.yellow, 170);
    EXPECT_EQ(c.black, 0);
}
