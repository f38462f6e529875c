// Trigonometry, the unit layer and the information texts as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "editor/processing/geometry/geometry.h"

using namespace fotrel;

TEST(GeometryTrig, TablesAndFunctions)
{
    // The tables hold fixed-point values with one entry per degree, where 16384 stands for 1.0:
    // the sine of 30 degrees is 0.5, so 8192.
    EXPECT_EQ(SinTable[30], 8192);
    EXPECT_EQ(SinTable[90], 16384);
    EXPECT_EQ(TanTable[45], 16384);
    // The range runs past a full turn both ways, so negative angles and those beyond 360 must
    // wrap. The tolerance is half a unit of rounding plus a little floating-point slack.
    for (int a = -400; a <= 400; ++a) {
        EXPECT_NEAR(SinDeg(int16_t(a)), 16384 * std::sin(a * M_PI / 180), 0.51) << a;
        EXPECT_NEAR(CosDeg(int16_t(a)), 16384 * std::cos(a * M_PI / 180), 0.51) << a;
    }
    // Angles grow from positive x towards positive y, and the negative x axis gives -180, not 180.
    // Results are whole degrees: (100, 10) is about 5.7 and gives 6.
    struct V {
        int x, y, angle;
    } vectors[] = {{-5, 0, -180}, {0, 5, 90}, {0, -5, -90}, {3, 3, 45}, {-3, -3, -135}, {5, 0, 0},
                   {3, -3, -45}, {-3, 3, 135}, {100, 10, 6}, {10, 100, 84}};
    for (const V& v : vectors)
        EXPECT_EQ(RotateVectorAngle(0, 0, POINT{int16_t(v.x), int16_t(v.y)}), v.angle) << v.x << "," << v.y;
    // A ratio exactly half way between two entries goes to the upper one;
    // one below it to the lower.
    for (int k = 0; k < 45; ++k) {
        const int sum = TanTable[k] + TanTable[k + 1];
        // An odd sum has no whole number half way between the entries, so there is no exact tie to
        // probe.
        if (sum % 2) continue;
        EXPECT_EQ(AtanTableLookup(sum / 2), k + 1) << k;
        EXPECT_EQ(AtanTableLookup(sum / 2 - 1), k) << k;
    }
    // Ratios outside the table are held to its ends, 0 and 45 degrees.
    EXPECT_EQ(AtanTableLookup(-3), 0);
    EXPECT_EQ(AtanTableLookup(20000), 45);
    // Opposite directions share a cursor, as 45 and -135 do, and the changes fall midway between
    // the 45 degree steps, at 22.5 and 67.5.
    struct C {
        int angle, index;
    } cursors[] = {{0, 0}, {22, 0}, {23, 2}, {67, 2}, {68, 1}, {-23, 3}, {-68, 1}, {180, 0}, {-135, 2}};
    for (const C& c : cursors) EXPECT_EQ(RotateCursorIndex(int16_t(c.angle)), c.index) << c.angle;
}

TEST(GeometryTrig, TurnedRectangleBounds)
{
    const RECT r{0, 0, 40, 20};
    POINT p[4];
    RECT b;
    RotateCorners(r, p, 20, 10, 90);
    RotatedBounds(r, p, &b, 90);
    EXPECT_EQ(b.right - b.left, 20);
    EXPECT_EQ(b.bottom - b.top, 40);
    RotateCorners(r, p, 20, 10, 180);
    RotatedBounds(r, p, &b, 180);
    EXPECT_EQ(b.left, 0);
    EXPECT_EQ(b.right, 40);   // half turns keep the rectangle itself
    RotateCorners(r, p, 20, 10, 45);
    RotatedBounds(r, p, &b, 45);
    // At 45 degrees both sides become (40 + 20) / sqrt(2), about 42.4; the tolerance leaves room
    // for corners on whole pixels.
    EXPECT_NEAR(b.right - b.left, 60 / std::sqrt(2.0), 2);
    EXPECT_NEAR(b.bottom - b.top, 60 / std::sqrt(2.0), 2);
}

TEST(GeometryUnits, ConversionsBothWays)
{
    // Units() is shared by the tests, so each starts from a fresh state. The percent row depends
    // on the source size: 200 of 400 pixels is 50.
    Units() = UnitState{};
    Units().sourceWidth = 400, Units().sourceHeight = 300;
    struct Case {
        // Inches and centimetres are shown in hundredths, pixels and percent as whole numbers. A
        // resUnit of 0 means res is per inch, 1 per centimetre.
        int unit, resUnit, res, px, shown, back;
    } cases[] = {
        {UNIT_INCHES, 0, 300, 640, 213, 639},   // 2.13 inches, and back to 639 pixels
        {UNIT_PIXELS, 0, 300, 640, 640, 640},
        {UNIT_CM, 0, 254, 100, 100, 100},       // 100 pixels per cm: 1.00 cm
        {UNIT_CM, 1, 118, 118, 100, 118},
        {UNIT_INCHES, 1, 118, 300, 100, 300},   // 118 per cm is 300 per inch
        {UNIT_PERCENT, 0, 72, 200, 50, 200},
        {UNIT_INCHES, 0, 300, 0, 1, 3},         // below 1 is raised to 1
    };
    for (const Case& c : cases) {
        int32_t w = 0, h = 0;
        UnitFromPixels(int16_t(c.unit), int16_t(c.resUnit), int16_t(c.res), c.px, c.px, &w, &h);
        EXPECT_EQ(w, c.shown) << c.unit << " " << c.res << " " << c.px;
        // The way back starts from the expected value, not from w, so an error in the first
        // conversion can't hide or cause one here.
        PixelsFromUnit(int16_t(c.unit), int16_t(c.resUnit), int16_t(c.res), c.shown, c.shown, &w, &h);
        EXPECT_EQ(w, c.back) << c.unit << " " << c.res << " " << c.shown;
    }
}

TEST(GeometryUnits, HundredthsFormatAndParse)
{
    Units() = UnitState{};
    char text[16];
    struct F {
        int32_t v;
        const char* text;
    } formats[] = {{1234, "12.34"}, {5, "0.05"}, {-250, "-2.50"}, {0, "0.00"}, {100, "1.00"}};
    for (const F& f : formats) {
        HundredthsFormat(f.v, text);
        EXPECT_STREQ(text, f.text);
    }
    // Digits after the second decimal are cut, not rounded. Malformed text gives 0, just as empty
    // text does, so the result alone can't tell an error from a zero.
    struct P {
        const char* text;
        int32_t v;
    } parses[] = {{"3", 300},     {"3.5", 350}, {"3.456", 345}, {"  -1.2", -120}, {"0.05", 5},
                  {"abc", 0},     {"3.5.1", 0}, {"", 0},        {"007.1", 710},   {"3,5", 0}};
    for (const P& p : parses) EXPECT_EQ(HundredthsParse(p.text), p.v) << p.text;
    Units().decimal = ',';
    EXPECT_EQ(HundredthsParse("3,5"), 350);
    EXPECT_EQ(HundredthsParse("3.5"), 350);   // the point is always accepted
    HundredthsFormat(1234, text);
    EXPECT_STREQ(text, "12,34");
    EXPECT_EQ(NumberTextValid("3,5", 2), 1);
    // Putting the point back also keeps the comma from reaching later tests through the shared
    // state.
    Units().decimal = '.';
    EXPECT_EQ(NumberTextValid("3,5", 2), 0);
    EXPECT_EQ(NumberTextValid("3.5.1", 2), 0);
    // With 1 as the second argument only whole numbers pass; with 2 a decimal separator may appear
    // once.
    EXPECT_EQ(NumberTextValid("35", 1), 1);
    EXPECT_EQ(NumberTextValid("3.5", 1), 0);
}

TEST(GeometryInfo, ByteCountsAndGrouping)
{
    // Counts switch to rounded units of 1024 bytes from 100000 on: 100000 / 1024 is 97.7, shown as
    // 98. The last row is too large for a signed 32-bit number.
    struct Case {
        DWORD n;
        const char* text;
    } cases[] = {{123456, "121 KB"}, {99999, "99,999 bytes"}, {30000, "30,000 bytes"}, {0, "0 bytes"},
                 {999, "999 bytes"}, {100000, "98 KB"}, {4000000000u, "3,906,250 KB"}};
    char text[32];
    for (const Case& c : cases) {
        ByteCountFormat(c.n, text);
        EXPECT_STREQ(text, c.text) << c.n;
    }
    // The grouping is done in place, so the buffer needs room for the added commas: 7 digits
    // become 9 characters plus the terminator.
    char digits[16] = "1234567";
    ThousandsGroup(digits);
    EXPECT_STREQ(digits, "1,234,567");
}
