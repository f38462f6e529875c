// The print kernels on small fixtures: the bilinear interpolation, the
// plates' phases, gray and RGB screening against the screens' own
// thresholds, the CMYK split and the four screened plates with the curves
// they swap in and restore.
#include <cmath>

#include "editor/processing/colour/colour.h"
#include "editor/processing/convert/convert.h"
#include "print_fixture.h"

namespace {

using namespace fotrel;

TEST(HalftoneInterpolateTest, EightEightFixedPointFollowsTheDeltas)
{
    struct Row {
        const char* name;
        BYTE p[2], q[2];
        int fx, fy;
        BYTE value;
    };
    const Row rows[] = {
        {"at the pixel", {100, 200}, {100, 200}, 0, 0, 100},
        {"half way right", {100, 200}, {100, 200}, 128, 0, 150},
        {"half way down", {100, 100}, {200, 200}, 0, 128, 150},
        {"falling: the shift rounds down", {201, 100}, {201, 100}, 128, 0, 150},
        {"the corner term", {0, 0}, {0, 255}, 255, 255, 250},
        {"clamped above", {255, 255}, {255, 255}, 255, 255, 255},
    };
    for (const Row& r : rows)
        EXPECT_EQ(HalftoneInterpolate(r.p, r.q, 0, 1, 1, r.fx, r.fy), r.value) << r.name;
    // In the last column only the step down counts; a one-row source is its own next row.
    const BYTE p[2] = {10, 250}, q[2] = {90, 0};
    EXPECT_EQ(HalftoneInterpolate(p, q, 1, 1, 1, 200, 128), BYTE(250 + ((-125 * 128) >> 7)));
    EXPECT_EQ(HalftoneInterpolate(p, p, 0, 1, 1, 0, 255), 10);
    // Channels three bytes apart.
    const BYTE rgb[6] = {0, 50, 0, 200, 50, 0};
    EXPECT_EQ(HalftoneInterpolate(rgb, rgb, 0, 1, 3, 128, 0), 100);
}

TEST_F(PrintTest, PlatesAreOffsetOnlyWhenEveryScreenIsAt45DegreesAndOneFrequency)
{
    CalibrationSettings& c = Printer().calibration;
    for (int i = 0; i < 4; ++i) {
        c.screenFreq[i] = 530;
        c.screenAngle[i] = 450;
    }
    int16_t columns[4], rows[4];
    ScreenPlatePhases(300, columns, rows, true);
    // F is 4 at 53 lines on 300 dpi: h = 2.
    const int16_t wantColumns[4] = {2, 0, 2, 4}, wantRows[4] = {0, 2, 4, 2};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(columns[i], wantColumns[i]) << i;
        EXPECT_EQ(rows[i], wantRows[i]) << i;
    }
    // Three plates ignore K; four do not.
    c.screenAngle[PLATE_K] = 150;
    ScreenPlatePhases(300, columns, rows, false);
    EXPECT_EQ(columns[0], 2);
    ScreenPlatePhases(300, columns, rows, true);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(columns[i] | rows[i], 0) << i;
}

// The bits of a 1-bit buffer as 0/1 per pixel.
std::vector<int> Bits(int16_t buffer)
{
    const int16_t w = BufGetInfo(buffer, BI_WIDTH);
    std::vector<int> bits;
    RowScope rows(buffer, 0, ROW_READ);
    for (auto row = rows.Next(); !row.empty(); row = rows.Next())
        for (int x = 0; x < w; ++x) bits.push_back(row[size_t(x >> 3)] >> (7 - (x & 7)) & 1);
    return bits;
}

std::vector<BYTE> Thresholds(int16_t angle, int16_t frequency)
{
    const int16_t screen = HalftoneBuildScreen(angle, frequency, 300, SCREEN_ROUND);
    EXPECT_GT(screen, 0);
    std::vector<BYTE> m;
    RowScope rows(screen, 0, ROW_READ);
    const int16_t side = BufGetInfo(screen, BI_WIDTH);
    for (auto row = rows.Next(); !row.empty(); row = rows.Next())
        m.insert(m.end(), row.begin(), row.begin() + side);
    BufFree(screen);
    return m;
}

TEST_F(PrintTest, GrayScreeningComparesTheCurvedValueWithThePhasedScreen)
{
    // A flat gray: every output pixel interpolates to 100.
    const int16_t doc = MakeDoc(IMAGE_GRAY, 4, 3, std::vector<BYTE>(12, 100));
    SetCurves([](int k, int v) { return BYTE(k == 0 ? std::min(255, v + 20) : v); });
    const std::vector<BYTE> m = Thresholds(450, 530);  // a 16 x 16 matrix
    const int16_t out = HalftoneResampleGray(doc, 40, 20, 300, 530, 450, SCREEN_ROUND, 3, 5);
    ASSERT_GT(out, 0);
    {
        DocScope d(out);
        EXPECT_EQ(d->imageType, IMG_BW);
        EXPECT_EQ(d->xResolution, 300);
        EXPECT_EQ(d->yResolution, 300);
    }
    const std::vector<int> bits = Bits(DocGetInfo(out, DI_IMAGE));
    ASSERT_EQ(bits.size(), 800u);
    int set = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            const BYTE t = m[size_t(((5 + y) % 16) * 16 + (3 + x) % 16)];
            ASSERT_EQ(bits[size_t(y * 40 + x)], 120 >= t ? 1 : 0) << x << "," << y;
            set += bits[size_t(y * 40 + x)];
        }
    EXPECT_GT(set, 0);
    EXPECT_LT(set, 800);
    EXPECT_EQ(BufGetInfo(DocGetInfo(out, DI_IMAGE), BI_MODIFIED), 1);
    DocFree(out);
    DocFree(doc);
}

// Every byte of a buffer's rows, the padding bits included.
std::vector<BYTE> RowBytes(int16_t buffer)
{
    std::vector<BYTE> bytes;
    RowScope rows(buffer, 0, ROW_READ);
    for (auto row = rows.Next(); !row.empty(); row = rows.Next())
        bytes.insert(bytes.end(), row.begin(), row.end());
    return bytes;
}

// The wide screening loop (where the processor has it) and the plain one
// give the same bytes: widths that leave partial steps, one-row and
// one-column sources, phases, screens at several angles, curves that rise
// unevenly or stay inside 10..137 (thresholds met always or never, also by
// values the clamp brings back from below 0); a
// downscale and a falling curve take the plain loop in both runs.
TEST_F(PrintTest, WideAndPlainScreeningGiveTheSameBits)
{
    CalibrationSettings& c = Printer().calibration;
    c.screenShape = SCREEN_ROUND;
    const int16_t angles[3] = {150, 750, 450};
    for (int i = 0; i < 3; ++i) {
        c.screenFreq[i] = int16_t(530 - 70 * i);
        c.screenAngle[i] = angles[i];
    }
    struct Case {
        const char* what;
        int16_t type, srcW, srcH, outW, outH;
        enum { RISING, FALLING, NARROW } curve;
    };
    const Case cases[] = {
        {"RGB enlarged to an odd width", IMAGE_RGB, 37, 23, 203, 61, Case::RISING},
        {"RGB at the same size", IMAGE_RGB, 131, 9, 131, 9, Case::RISING},
        {"RGB, one row and narrower than a step", IMAGE_RGB, 5, 1, 29, 7, Case::RISING},
        {"RGB through a narrow curve", IMAGE_RGB, 50, 20, 150, 45, Case::NARROW},
        {"gray, one column", IMAGE_GRAY, 1, 6, 70, 15, Case::RISING},
        {"gray enlarged by a non-integer factor", IMAGE_GRAY, 97, 13, 333, 40, Case::RISING},
        {"gray through a narrow curve", IMAGE_GRAY, 97, 13, 190, 30, Case::NARROW},
        {"gray reduced", IMAGE_GRAY, 120, 30, 77, 21, Case::RISING},
        {"gray through a falling curve", IMAGE_GRAY, 40, 10, 100, 25, Case::FALLING},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const size_t n = size_t(k.srcW) * k.srcH * (k.type == IMAGE_RGB ? 3 : 1);
        std::vector<BYTE> pixels(n);
        uint32_t seed = 17;
        // Pixels of 0 and 255 alone make the corner term overshoot below 0.
        for (BYTE& v : pixels) {
            v = BYTE((seed = seed * 1103515245u + 12345u) >> 23);
            if (k.curve == Case::NARROW) v = v & 1 ? 255 : 0;
        }
        const int16_t doc = MakeDoc(k.type, k.srcW, k.srcH, pixels);
        SetCurves([&k](int curve, int v) {
            if (curve == 0 && k.curve == Case::FALLING) return BYTE(v < 128 ? 2 * v : 255 - v);
            if (curve == 0 && k.curve == Case::NARROW) return BYTE(10 + v / 2);
            return BYTE(curve == 0 ? v * v / 255 : std::min(255, v + 9 * curve));
        });
        std::vector<BYTE> bits[2];
        for (int16_t widest : {1, 0}) {
            const int16_t was = HalftoneScreenWidest(widest);
            const int16_t out = k.type == IMAGE_RGB ? HalftoneResampleRgb(doc, k.outW, k.outH, 300)
                                                    : HalftoneResampleGray(doc, k.outW, k.outH, 300, 530, 150,
                                                                           SCREEN_ROUND, 3, 5);
            HalftoneScreenWidest(was);
            ASSERT_GT(out, 0);
            {
                DocScope d(out);
                if (k.type == IMAGE_RGB)
                    for (int p = 0; p < 3; ++p) {
                        const std::vector<BYTE> b = RowBytes(d->plates[p]);
                        bits[widest].insert(bits[widest].end(), b.begin(), b.end());
                    }
                else
                    bits[widest] = RowBytes(d->image);
            }
            DocFree(out);
        }
        EXPECT_FALSE(bits[0].empty());
        EXPECT_EQ(bits[1], bits[0]);
        DocFree(doc);
    }
}

TEST_F(PrintTest, RgbScreeningPutsEachChannelThroughItsCurveAndScreen)
{
    CalibrationSettings& c = Printer().calibration;
    c.screenShape = SCREEN_ROUND;
    const int16_t angles[3] = {150, 750, 0};
    for (int i = 0; i < 3; ++i) {
        c.screenFreq[i] = 530;
        c.screenAngle[i] = angles[i];
    }
    std::vector<BYTE> pixels;
    for (int i = 0; i < 6; ++i) pixels.insert(pixels.end(), {200, 40, 255});
    const int16_t doc = MakeDoc(IMAGE_RGB, 3, 2, pixels);
    // Red's curve lowers by 100; the gray curve applies after each channel's.
    SetCurves([](int k, int v) { return BYTE(k == 1 ? std::max(0, v - 100) : v); });
    const int16_t out = HalftoneResampleRgb(doc, 24, 10, 300);
    ASSERT_GT(out, 0);
    DocScope d(out);
    EXPECT_EQ(d->imageType, IMG_RGB_BITPLANES);
    const BYTE values[3] = {100, 40, 255};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const std::vector<BYTE> m = Thresholds(angles[k], 530);
        const int16_t side = int16_t(std::lround(std::sqrt(double(m.size()))));
        const std::vector<int> bits = Bits(d->plates[k]);
        ASSERT_EQ(bits.size(), 240u);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 24; ++x)
                ASSERT_EQ(bits[size_t(y * 24 + x)],
                          values[k] >= m[size_t((y % side) * side + x % side)] ? 1 : 0)
                    << x << "," << y;
    }
}

TEST_F(PrintTest, CmykSplitAndScreenedPlatesKeepInkAsSetBits)
{
    // White and black: no ink, and black generation's full black.
    const int16_t doc = MakeDoc(IMAGE_RGB, 2, 1, {255, 255, 255, 0, 0, 0});
    {
        DocScope d(doc);
        d->xResolution = 150;
        d->yResolution = 100;
    }
    SepSettings() = SeparationSettings{100, 100, 400};
    SepBuildTables();
    const int16_t split = SplitCmyk(doc);
    ASSERT_GT(split, 0);
    CmykColor black{};
    ColorRgbToCmyk(0, 0, 0, &black);
    {
        DocScope d(split);
        EXPECT_EQ(d->imageType, IMG_CMYK_PLANES);
        EXPECT_EQ(d->image, 0);
        EXPECT_EQ(d->xResolution, 150);
        EXPECT_EQ(d->yResolution, 100);
        const int16_t want[4] = {black.cyan, black.magenta, black.yellow, black.black};
        for (int k = 0; k < 4; ++k) {
            RowScope rows(d->plates[k], 0, ROW_READ);
            const auto row = rows.Next();
            EXPECT_EQ(row[0], 0) << k;
            EXPECT_EQ(row[1], std::clamp<int>(want[k], 0, 255)) << k;
        }
    }

    CalibrationSettings& c = Printer().calibration;
    c.screenShape = SCREEN_ROUND;
    for (int i = 0; i < 4; ++i) {
        c.screenFreq[i] = 530;
        c.screenAngle[i] = 450;
    }
    SetCurves([](int k, int v) { return BYTE(k == 0 ? (v == 255 ? 255 : v / 2) : v); });
    const int16_t plates = PrintCmykPlates(split, 8, 4, 300);
    ASSERT_GT(plates, 0);
    {
        DocScope d(plates);
        EXPECT_EQ(d->imageType, IMG_CMYK_BITPLANES);
        EXPECT_EQ(d->image, 0);
        // The left half of each row had no ink: nothing is set there.
        for (int k = 0; k < 4; ++k) {
            const std::vector<int> bits = Bits(d->plates[k]);
            ASSERT_EQ(bits.size(), 32u);
            for (int y = 0; y < 4; ++y) EXPECT_EQ(bits[size_t(y * 8)], 0) << k;
            EXPECT_EQ(BufGetInfo(d->plates[k], BI_MODIFIED), 1);
        }
    }
    // The source keeps no plate as its image, and the gray curve is back.
    EXPECT_EQ(DocGetInfo(split, DI_IMAGE), 0);
    EXPECT_EQ(Curve(0, 200), 100);
    DocFree(plates);
    DocFree(split);
    DocFree(doc);
    EXPECT_EQ(BufferCount(), 0);
}

}  // namespace

namespace {

using namespace fotrel;

// Two results' 1-bit images are the same bits.
bool SameBits(int16_t a, int16_t b)
{
    return Bits(DocGetInfo(a, DI_IMAGE)) == Bits(DocGetInfo(b, DI_IMAGE));
}

TEST_F(PrintTest, KernelChoiceFollowsTheCalibratedShape)
{
    std::vector<BYTE> ramp(64);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = BYTE(i * 4);
    const int16_t doc = MakeDoc(IMAGE_GRAY, 8, 8, ramp);
    CalibrationSettings& c = Printer().calibration;
    c.screenFreq[PLATE_K] = 530;
    c.screenAngle[PLATE_K] = 450;
    struct Row {
        int16_t shape;
        int16_t (*reference)(int16_t doc) noexcept;
    };
    const Row rows[] = {
        {SCREEN_THRESHOLD, [](int16_t d) noexcept { return ResamplePrintBilevel(d, 30, 30, 300, 300, 0); }},
        {SCREEN_DIFFUSION,
         [](int16_t d) noexcept { return ResamplePrintBilevelDiffuse(d, 30, 30, 300, 300); }},
        {SCREEN_ORDERED, [](int16_t d) noexcept { return ResamplePrintBilevel(d, 30, 30, 300, 300, 3); }},
        {SCREEN_DIAMOND,
         [](int16_t d) noexcept {
             return HalftoneResampleGray(d, 30, 30, 300, 530, 450, SCREEN_DIAMOND, 0, 0);
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.shape);
        c.screenShape = r.shape;
        const int16_t got = PrintScreenGray(doc, 30, 30, 300);
        const int16_t want = r.reference(doc);
        ASSERT_GT(got, 0);
        ASSERT_GT(want, 0);
        EXPECT_TRUE(SameBits(got, want));
        DocFree(got);
        DocFree(want);
    }
    // A screen finer than the printer resolves falls back to ordered dither.
    const int16_t fine = HalftoneResampleGray(doc, 30, 30, 300, 30000, 450, SCREEN_ROUND, 0, 0);
    const int16_t ordered = ResamplePrintBilevel(doc, 30, 30, 300, 300, 3);
    ASSERT_GT(fine, 0);
    EXPECT_TRUE(SameBits(fine, ordered));
    DocFree(fine);
    DocFree(ordered);
    DocFree(doc);
    EXPECT_EQ(BufferCount(), 0);
}

}  // namespace
