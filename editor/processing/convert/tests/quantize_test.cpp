// Tests of the optimised palettes: exact palettes at and over their colour
// limits, the octree's reduction, the reserved entries and prime snapping,
// and the adaptive cube with the ordered dither.
#include <set>

#include "convert_fixture.h"

using namespace fotrel;

namespace {

// An RGB picture of n distinct colours, each pixel once, then repeated.
std::vector<BYTE> DistinctColours(int n)
{
    std::vector<BYTE> out;
    for (int i = 0; i < n; ++i) {
        out.push_back(BYTE(i * 37 % 256));
        out.push_back(BYTE(i * 11 % 256));
        out.push_back(BYTE((i * 5 + i / 7) % 256));
    }
    return out;
}

}  // namespace

class QuantizeTest : public ConvertTest {
protected:
    void TearDown() override
    {
        ConvertChoices() = ConvertChoicesRecord{};
        ConvertTest::TearDown();
    }
    // Every pixel of out shows exactly the colour of the same pixel of src.
    void ExpectSameColours(int16_t out, const std::vector<BYTE>& src)
    {
        const std::vector<BYTE> p = Pixels(out);
        const std::vector<Rgb> pal = Colours(out);
        ASSERT_EQ(p.size() * 3, src.size());
        for (size_t i = 0; i < p.size(); ++i)
            ASSERT_EQ(pal[p[i]], (Rgb{src[3 * i], src[3 * i + 1], src[3 * i + 2]})) << i;
    }
};

TEST_F(QuantizeTest, ExactPathsUpToTheirLimits)
{
    struct Case {
        int colours;
        int16_t n, reserve;
        int16_t result;  // 1: exact
        int firstLeaf;   // palette index of the first colour in tree order
    };
    constexpr Case CASES[] = {
        {12, 16, 0, 1, 0},
        {16, 16, 0, 1, 0},
        {17, 16, 0, ERR_TOO_MANY_COLORS, 0},
        {12, 16, 8, ERR_TOO_MANY_COLORS, 0},
        {8, 16, 8, 1, 7},
        {14, 16, 2, 1, 1},
        {234, 256, 0, 1, 1},
        {235, 256, 0, ERR_TOO_MANY_COLORS, 0},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(testing::Message() << c.colours << " colours to " << c.n << " reserve " << c.reserve);
        ConvertChoices().reserve = c.reserve;
        const std::vector<BYTE> pixels = DistinctColours(c.colours);
        const int16_t src = Doc(IMAGE_RGB, int16_t(c.colours), 1, pixels);
        const int before = DocCount();
        const int16_t out = ExactPalette(src, c.n);
        if (c.result < 0) {
            EXPECT_EQ(out, c.result);
            EXPECT_EQ(DocCount(), before);
            continue;
        }
        ASSERT_GT(out, 0);
        EXPECT_EQ(Info(out, 1), c.n == 16 ? IMAGE_INDEXED16 : IMAGE_INDEXED);
        ExpectSameColours(out, pixels);
        const std::vector<Rgb> pal = Colours(out);
        ASSERT_EQ(pal.size(), size_t(c.n));
        if (c.firstLeaf > 0) {
            EXPECT_EQ(pal[0], (Rgb{0, 0, 0}));
        }
        const std::vector<BYTE> p = Pixels(out);
        EXPECT_EQ(*std::min_element(p.begin(), p.end()), c.firstLeaf);
        for (int i = c.firstLeaf + c.colours; i < c.n; ++i) EXPECT_EQ(pal[i], (Rgb{255, 255, 255})) << i;
    }
}

TEST_F(QuantizeTest, OctreeReducesToTheTarget)
{
    const std::vector<BYTE> pixels = Noise(40 * 30 * 3, 9);
    const int16_t src = Doc(IMAGE_RGB, 40, 30, pixels);
    for (int16_t n : {16, 256}) {
        for (int16_t diffusion : {0, 1}) {
            SCOPED_TRACE(testing::Message() << n << " colours, diffusion " << diffusion);
            const int16_t out = QuantizeOctree(src, n, diffusion);
            ASSERT_GT(out, 0);
            const std::vector<BYTE> p = Pixels(out);
            const std::set<BYTE> used(p.begin(), p.end());
            EXPECT_LE(used.size(), n == 16 ? 16u : 234u);
            EXPECT_GT(used.size(), n == 16 ? 8u : 100u);
            EXPECT_EQ(Colours(out).size(), size_t(n));
            // Without diffusion each pixel takes its leaf: the error stays within
            // the octree's cells on average.
            const std::vector<Rgb> pal = Colours(out);
            double error = 0;
            for (size_t i = 0; i < p.size(); ++i)
                error += std::abs(pal[p[i]].r - pixels[3 * i]) + std::abs(pal[p[i]].g - pixels[3 * i + 1]) +
                         std::abs(pal[p[i]].b - pixels[3 * i + 2]);
            EXPECT_LT(error / p.size(), n == 16 ? 200 : 90);
            DocFree(out);
        }
    }
}

TEST_F(QuantizeTest, PrimeColoursAreReservedAndSnapped)
{
    ConvertChoices().reserve = 8;
    // One colour in each octant of the cube, so that the tree reduces to one
    // leaf per octant; the light octant's leaf is mostly (200, 200, 190), so
    // (250, 250, 250) in it lies nearer the white corner than its leaf.
    std::vector<BYTE> pixels;
    for (int i = 0; i < 64; ++i) pixels.insert(pixels.end(), {200, 200, 190});
    for (const Rgb& c : std::vector<Rgb>{{10, 10, 10},
                                         {200, 10, 10},
                                         {10, 200, 10},
                                         {200, 200, 10},
                                         {10, 10, 200},
                                         {200, 10, 200},
                                         {10, 200, 200}})
        pixels.insert(pixels.end(), {BYTE(c.r), BYTE(c.g), BYTE(c.b)});
    pixels.insert(pixels.end(), {250, 250, 250, 128, 0, 0});
    const int16_t src = Doc(IMAGE_RGB, 73, 1, pixels);
    for (int16_t diffusion : {0, 1}) {
        SCOPED_TRACE(diffusion);
        const int16_t out = QuantizeOctree(src, 16, diffusion);
        ASSERT_GT(out, 0);
        const std::vector<Rgb> pal = Colours(out);
        const std::vector<Rgb> primes{{0, 0, 0},   {255, 0, 0},   {0, 255, 0},  {255, 255, 0},
                                      {0, 0, 255}, {255, 0, 255}, {0, 255, 255}};
        EXPECT_EQ(std::vector<Rgb>(pal.begin(), pal.begin() + 7), primes);
        EXPECT_EQ(pal[15], (Rgb{255, 255, 255}));
        const std::vector<BYTE> p = Pixels(out);
        if (!diffusion) {
            EXPECT_EQ(p[71], 15);  // snapped to white
        }
        // (128, 0, 0) lies between the corners' bands: never snapped when diffusing.
        if (diffusion) {
            EXPECT_GE(p[72], 7);
        }
    }
}

TEST_F(QuantizeTest, CubePatternKeepsBlackAndWhiteOnly)
{
    const int16_t src = Doc(IMAGE_RGB, 8, 4, {0, 0, 0, 255, 255, 255});
    for (int16_t n : {16, 256}) {
        SCOPED_TRACE(n);
        const int16_t out = QuantizeCubePattern(src, n, ORDER_8X8);
        ASSERT_GT(out, 0);
        const std::vector<BYTE> p = Pixels(out);
        const BYTE top = BYTE(n == 16 ? 15 : n - 21);
        for (size_t i = 0; i < p.size(); ++i) EXPECT_EQ(p[i], i % 2 ? top : 0) << i;
        std::vector<Rgb> want(size_t(n), Rgb{255, 255, 255});
        want[0] = Rgb{0, 0, 0};
        EXPECT_EQ(Colours(out), want);
    }
}

TEST_F(QuantizeTest, CubePatternShrinksUntilTheCellsFit)
{
    // A noisy picture occupies more cells of the 8-level cube than 16
    // colours hold; the fitting cube's colours all lie on its level ramp.
    const std::vector<BYTE> pixels = Noise(32 * 16 * 3, 4);
    const int16_t src = Doc(IMAGE_RGB, 32, 16, pixels);
    const int16_t out = QuantizeCubePattern(src, 16, ORDER_8X8);
    ASSERT_GT(out, 0);
    const std::vector<Rgb> pal = Colours(out);
    const std::vector<BYTE> p = Pixels(out);
    const std::set<BYTE> used(p.begin(), p.end());
    EXPECT_LE(used.size(), 16u);
    for (BYTE i : used) {
        // Levels of L = 2 or 3 per channel: 0, 255 or 128 (three levels).
        for (int v : {pal[i].r, pal[i].g, pal[i].b})
            EXPECT_TRUE(v == 0 || v == 255 || v == 128) << int(i) << " " << v;
    }
}

TEST_F(QuantizeTest, EscLeavesNoDocument)
{
    const int16_t src = Doc(IMAGE_RGB, 40, 40, Noise(4800));
    const int before = DocCount(), buffers = BufferCount();
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        PressEscape();
        const int16_t r = k == 0   ? QuantizeOctree(src, 256, 1)
                          : k == 1 ? QuantizeOctree(src, 16, 0)
                                   : QuantizeCubePattern(src, 16, ORDER_8X8);
        EXPECT_EQ(r, ERR_ESCAPE);
        EXPECT_EQ(DocCount(), before);
        EXPECT_EQ(BufferCount(), buffers);
    }
}
