// Tests of the conversions between types at the same size: gray and RGB,
// the standard 16 colours, and the error-diffusion kernels against a plain
// reference of their arithmetic on a small picture.
#include <functional>

#include "convert_fixture.h"

using namespace fotrel;

namespace {

constexpr int16_t W = 13, H = 7;  // odd width: the right-to-left rows start on another parity

// A plain serpentine diffusion over a whole-picture error array (h + 1 rows
// of w + 2 cells, channels each): quantize(values with the stored error
// added as the kernel adds it, out pixel, out shares per channel to next,
// below, below-next).
using Quantize = std::function<void(const int* v, const int* e, BYTE* pixel, int share[3][3])>;
std::vector<BYTE> ReferenceDiffuse(const std::vector<BYTE>& src, int w, int h, int channels,
                                   const Quantize& q)
{
    // The extra row below and the extra cell at either side take the shares that fall off the
    // picture, so the loop needs no edge checks. They are never read back.
    std::vector<int> err(size_t(h + 1) * (w + 2) * channels, 0);
    // The column is shifted by one, so x may run from -1 to w.
    auto at = [&](int y, int x, int c) -> int& { return err[(size_t(y) * (w + 2) + x + 1) * channels + c]; };
    std::vector<BYTE> out(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        // Even rows run left to right and odd rows right to left.
        const int dir = y % 2 ? -1 : 1;
        for (int i = 0; i < w; ++i) {
            const int x = dir > 0 ? i : w - 1 - i;
            int v[3], e[3], share[3][3];
            for (int c = 0; c < channels; ++c)
                v[c] = src[(size_t(y) * w + x) * channels + c], e[c] = at(y, x, c);
            q(v, e, &out[size_t(y) * w + x], share);
            for (int c = 0; c < channels; ++c) {
                // The shares follow the row's direction: in a right-to-left row, "next" and
                // "below-next" lie to the left.
                at(y, x + dir, c) += share[c][0];
                at(y + 1, x, c) += share[c][1];
                at(y + 1, x + dir, c) += share[c][2];
            }
        }
    }
    return out;
}

int Clamp(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// The order must be that of the kernels' palette, because the std16 reference takes its error from
// the entry that Classify16Diffused picks by index.
const int STD16[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                          {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
                          {192, 192, 192}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                          {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};

}  // namespace

TEST(Classify16Test, PlainAndDiffusedRules)
{
    struct Case {
        BYTE r, g, b, plain, diffused;
    };
    // The two rules part in three rows: gray 200 is white when plain but light gray when diffused,
    // gray 100 is light or dark gray, and 50, 60, 70 is dark gray or black.
    constexpr Case CASES[] = {
        {30, 30, 30, 0, 0},      {80, 80, 80, 7, 7},    {150, 150, 150, 8, 8}, {200, 200, 200, 15, 8},
        {200, 0, 0, 9, 9},       {100, 0, 0, 1, 1},     {100, 100, 100, 8, 7}, {220, 220, 220, 15, 15},
        {50, 60, 70, 7, 0},      {90, 90, 100, 8, 8},   {100, 100, 160, 8, 8}, {170, 100, 60, 3, 3},
        {255, 255, 120, 11, 11}, {86, 86, 200, 12, 12}, {86, 86, 150, 8, 8},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
        EXPECT_EQ(Classify16Plain(c.r, c.g, c.b), c.plain);
        EXPECT_EQ(Classify16Diffused(c.r, c.g, c.b), c.diffused);
    }
}

// Every form (plain, SSSE3, AVX2, AVX-512, as far as the processor has them) gives
// the weights' sum for every pixel; a gray pixel keeps its value.
TEST(GrayFromRgbRowTest, FastAndPlainFormsAgree)
{
    std::vector<BYTE> rgb = Noise(3 * 1003, 5);
    // Noise hardly ever has three equal channels, so every seventh pixel is made gray to mix both
    // rules within one vector.
    for (size_t i = 0; i < 1003; i += 7) rgb[3 * i + 1] = rgb[3 * i + 2] = rgb[3 * i];
    // All 256 grays follow, then a run of coloured pixels. The total of 1515 is no multiple of 16,
    // so a vector form is also left with a tail.
    for (int v = 0; v < 256; ++v) rgb.insert(rgb.end(), {BYTE(v), BYTE(v), BYTE(v)});
    for (int v = 0; v < 256; ++v) rgb.insert(rgb.end(), {BYTE(v), BYTE(255 - v), BYTE(v / 2)});
    const size_t n = rgb.size() / 3;
    // Three tables of 256 bytes, one for each channel.
    BYTE weights[768];
    BuildGrayWeights(weights);
    // Output at several offsets from an alignment: the widest form starts
    // its whole vectors at an aligned byte.
    for (int16_t widest : {0, 1, 2, 3})
        for (size_t offset : {0, 1, 37}) {
            SCOPED_TRACE(widest);
            SCOPED_TRACE(offset);
            // The 64 spare bytes leave room for the largest offset, 37.
            std::vector<BYTE> block(n + 64);
            BYTE* out = block.data() + offset;
            GrayFromRgbRow(rgb.data(), out, n, weights, widest);
            for (size_t i = 0; i < n; ++i) {
                const int r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
                // Each product is rounded on its own, so the sum can miss a gray: for 4 the parts
                // are 1, 2 and 0, together 3. That is why equal channels must skip the weights.
                const int want = r == g && g == b
                                     ? r
                                     : (76 * r + 127) / 255 + (150 * g + 127) / 255 + (29 * b + 127) / 255;
                ASSERT_EQ(out[i], want) << i;
            }
        }
}

TEST_F(ConvertTest, GrayFromRgbAndFromPalettes)
{
    // RGB: gray pixels stay, others are weighted.
    const int16_t rgb = Doc(IMAGE_RGB, 3, 1, {80, 80, 80, 255, 0, 0, 10, 200, 30});
    const int16_t g = ConvertToGray(IMAGE_RGB, rgb);
    ASSERT_GT(g, 0);
    EXPECT_EQ(Info(g, 0), IMAGE_GRAY);
    EXPECT_EQ(Info(g, 4), 300);
    // For 10, 200, 30 the rounded parts are 887 / 255 = 3, 30127 / 255 = 118 and 997 / 255 = 3.
    EXPECT_EQ(Pixels(g), (std::vector<BYTE>{80, 76, BYTE(3 + 118 + 3)}));
    // A palette: entries by index; an index past the palette reads black.
    const int16_t ix =
        Doc(IMAGE_INDEXED16, 4, 1, {0, 1, 2, 9}, PaletteOf({{80, 80, 80}, {255, 0, 0}, {0, 0, 255}}));
    const int16_t g2 = ConvertToGray(IMAGE_INDEXED16, ix);
    ASSERT_GT(g2, 0);
    // The entries go through the same weights as RGB pixels: the gray 80 is kept, pure red gives
    // 76 and pure blue 29.
    EXPECT_EQ(Pixels(g2), (std::vector<BYTE>{80, 76, 29, 0}));
    // No palette: nothing to read.
    const int16_t none = Doc(IMAGE_INDEXED, 2, 1, {0, 1});
    const int before = DocCount();
    // A paletted document without a palette is refused with the out-of-memory code, and no
    // half-made result may remain.
    EXPECT_EQ(ConvertToGray(IMAGE_INDEXED, none), ERR_NO_MEMORY);
    EXPECT_EQ(DocCount(), before);
}

TEST_F(ConvertTest, RgbFromGrayAndPalettes)
{
    const int16_t g = Doc(IMAGE_GRAY, 2, 1, {7, 250});
    const int16_t r = ConvertToRgb(g, IMAGE_GRAY);
    ASSERT_GT(r, 0);
    EXPECT_EQ(Info(r, 0), IMAGE_RGB);
    EXPECT_EQ(Pixels(r), (std::vector<BYTE>{7, 7, 7, 250, 250, 250}));
    const int16_t bw = Doc(IMAGE_BLACK_WHITE, 3, 1, {1, 0, 5}, PaletteOf({{0, 0, 0}, {255, 255, 255}}));
    const int16_t r2 = ConvertToRgb(bw, IMAGE_BLACK_WHITE);
    ASSERT_GT(r2, 0);
    // The index 5 lies past the two entries and turns black, as it does in the conversion to gray.
    EXPECT_EQ(Pixels(r2), (std::vector<BYTE>{255, 255, 255, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ConvertTest, Standard16PlainAndFirstDiffusedPixel)
{
    const int16_t rgb =
        Doc(IMAGE_RGB, 6, 1, {30, 30, 30, 80, 80, 80, 150, 150, 150, 200, 200, 200, 200, 0, 0, 100, 0, 0});
    const int16_t plain = ConvertToStandard16(rgb, 0);
    ASSERT_GT(plain, 0);
    EXPECT_EQ(Info(plain, 1), IMAGE_INDEXED16);
    // These are the same colours as in the first rows of the classification table, so the indices
    // are its plain column.
    EXPECT_EQ(Pixels(plain), (std::vector<BYTE>{0, 7, 8, 15, 9, 1}));
    ASSERT_EQ(Colours(plain).size(), 16u);
    EXPECT_EQ(Colours(plain)[8], (Rgb{192, 192, 192}));
    // In a picture of one pixel no error has arrived yet, so the diffused rule shows by itself:
    // gray 100 gives 7 here, where the plain rule gives 8.
    for (const auto& [value, index] : {std::pair{100, 7}, std::pair{220, 15}}) {
        const int16_t one = Doc(IMAGE_RGB, 1, 1, {BYTE(value), BYTE(value), BYTE(value)});
        const int16_t d = ConvertToStandard16(one, 1);
        ASSERT_GT(d, 0);
        EXPECT_EQ(Pixels(d), (std::vector<BYTE>{BYTE(index)})) << value;
    }
}

// Each diffusion kernel on a noisy picture equals the plain reference of its
// rule: the shares, the shifts, the clamps and the serpentine order.
TEST_F(ConvertTest, DiffusionKernelsMatchTheirReference)
{
    const std::vector<BYTE> gray = Noise(size_t(W) * H, 7);
    const std::vector<BYTE> rgb = Noise(size_t(W) * H * 3, 11);
    // The error is cut to eighths before it is shared, so it can be added later without a shift.
    // For c = 200, q is 25 - 31 = -6 and the shares are -18, -18 and -12.
    const Quantize bilevel = [](const int* v, const int* e, BYTE* p, int s[3][3]) {
        const int c = v[0] + e[0];
        int q = c >> 3;
        *p = c >= 128;
        if (*p) q -= 31;
        s[0][0] = 3 * q, s[0][1] = 3 * q, s[0][2] = 2 * q;
    };
    // Here the shares are stored eight times too large and shifted down on reading, which keeps
    // the small remainders. A value of 100 gives entry 6, which is 102, so d = -2 and the shares
    // are -6, -6 and -4.
    const Quantize gray16 = [](const int* v, const int* e, BYTE* p, int s[3][3]) {
        const int c = v[0] + (e[0] >> 3);
        *p = BYTE((Clamp(c) + 8) / 17);
        // The entry is picked from the clamped value, but the error is taken from the unclamped
        // one, so what lies beyond 0 or 255 is passed on.
        const int d = c - 17 * *p;
        s[0][0] = 3 * d, s[0][1] = 3 * d, s[0][2] = 2 * d;
    };
    const Quantize std16 = [](const int* v, const int* e, BYTE* p, int s[3][3]) {
        int c[3];
        // Unlike in the other rules, the clamped value is also the base for the error, so any
        // excess is lost.
        for (int k = 0; k < 3; ++k) c[k] = Clamp(v[k] + e[k]);
        *p = Classify16Diffused(BYTE(c[0]), BYTE(c[1]), BYTE(c[2]));
        for (int k = 0; k < 3; ++k) {
            // Each share is shifted down by itself before it is stored, and the shift rounds
            // towards minus infinity: d = -55 gives -165 >> 3 = -21 twice and -55 >> 2 = -14.
            const int d = c[k] - STD16[*p][k];
            s[k][0] = (3 * d) >> 3, s[k][1] = (3 * d) >> 3, s[k][2] = d >> 2;
        }
    };
    // The fixed cubes: the nearest level of each channel, index by the kind's multipliers.
    auto cube = [](int levels[3], int mult[3]) {
        // The array parameters are pointers, so the copying capture takes only the addresses. The
        // level and multiplier arrays must therefore live as long as the returned function.
        return Quantize([=](const int* v, const int* e, BYTE* p, int s[3][3]) {
            int index = 0;
            for (int k = 0; k < 3; ++k) {
                const int c = v[k] + (e[k] >> 3);
                const int n = levels[k] - 1, step = 255 / n, b = 255 % n;
                // Scales the value so that the steps divide it evenly, then rounds to a level.
                // With 8 levels the step is 36 and b is 3: 100 becomes 99, and (18 + 99) / 36 is
                // level 3. Its true value is (765 + 3) / 7 = 109, which leaves d = -9.
                const int l = (step / 2 + (Clamp(c) * (255 - b) + 127) / 255) / step;
                const int value = (255 * l + (n / 2)) / n;
                index += l * mult[k];
                const int d = c - value;
                s[k][0] = 3 * d, s[k][1] = 3 * d, s[k][2] = 2 * d;
            }
            *p = BYTE(index);
        });
    };
    // Each multiplier is the product of the level counts after it, so the indices have no gaps: 8
    // x 8 x 4 = 256, 6 x 7 x 6 = 252 and 6 x 6 x 6 = 216 colours.
    int l332[3] = {8, 8, 4}, m332[3] = {32, 4, 1}, l676[3] = {6, 7, 6}, m676[3] = {42, 6, 1},
        l666[3] = {6, 6, 6}, m666[3] = {36, 6, 1};
    struct Case {
        const char* name;
        int16_t type;
        std::function<int16_t(int16_t)> kernel;
        Quantize reference;
        WORD subtype;
    };
    const Case cases[] = {
        {"black and white", IMAGE_GRAY, [](int16_t d) { return ConvertToBilevelDiffuse(d); }, bilevel,
         IMAGE_BLACK_WHITE},
        {"16 grays", IMAGE_GRAY, [](int16_t d) { return GrayTo16Diffuse(d); }, gray16, IMAGE_INDEXED16},
        {"standard 16", IMAGE_RGB, [](int16_t d) { return ConvertToStandard16(d, 1); }, std16,
         IMAGE_INDEXED16},
        {"3-3-2", IMAGE_RGB, [](int16_t d) { return ConvertToFixed256Diffuse(d, 1); }, cube(l332, m332),
         IMAGE_INDEXED},
        {"6-7-6", IMAGE_RGB, [](int16_t d) { return ConvertToFixed256Diffuse(d, 2); }, cube(l676, m676),
         IMAGE_INDEXED},
        {"6-6-6", IMAGE_RGB, [](int16_t d) { return ConvertToFixed256Diffuse(d, 3); }, cube(l666, m666),
         IMAGE_INDEXED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool isRgb = c.type == IMAGE_RGB;
        const int16_t src = Doc(c.type, W, H, isRgb ? rgb : gray);
        const int16_t out = c.kernel(src);
        ASSERT_GT(out, 0);
        EXPECT_EQ(Info(out, 1), c.subtype);
        // The reference works on the plain arrays and not on the document, so it shares only the
        // noise with the kernel, plus the classifier in the standard 16 case.
        EXPECT_EQ(Pixels(out), ReferenceDiffuse(isRgb ? rgb : gray, W, H, isRgb ? 3 : 1, c.reference));
        DocFree(out);
        DocFree(src);
    }
}

TEST_F(ConvertTest, BilevelDiffusionOfUniformGrays)
{
    // Pure white and pure black must not drift: 255 >> 3 is 31, and taking off 31 leaves no error
    // to pass on, so every one of the 512 pixels is the same.
    for (const auto& [value, ones] : {std::pair{255, 64 * 8}, std::pair{0, 0}}) {
        const int16_t src = Doc(IMAGE_GRAY, 64, 8, {BYTE(value)});
        const int16_t out = ConvertToBilevelDiffuse(src);
        ASSERT_GT(out, 0);
        const std::vector<BYTE> p = Pixels(out);
        EXPECT_EQ(std::count(p.begin(), p.end(), 1), ones) << value;
        EXPECT_EQ(Colours(out), (std::vector<Rgb>{{0, 0, 0}, {255, 255, 255}}));
    }
    // The first pixel of 128 turns white and passes on -45, which makes its neighbour 83 and so
    // black. Over the picture the two balance to about half.
    const int16_t half = Doc(IMAGE_GRAY, 64, 8, {128});
    const int16_t out = ConvertToBilevelDiffuse(half);
    const std::vector<BYTE> p = Pixels(out);
    const auto ones = std::count(p.begin(), p.end(), 1);
    EXPECT_NEAR(double(ones) / p.size(), 0.5, 0.05);
}

// A kernel given pixels of another width than it reads refuses them and
// leaves nothing: its rows would not fit the new image.
TEST_F(ConvertTest, KernelsRefuseSourcesOfTheWrongDepth)
{
    const int16_t gray = Doc(IMAGE_GRAY, 9, 4, Noise(36));
    const int16_t rgb = Doc(IMAGE_RGB, 9, 4, Noise(108));
    // All but the last case hand a kernel the wrong number of bytes per pixel. The last one has
    // the right depth but asks for an empty result, and gets the same code.
    const std::pair<const char*, std::function<int16_t()>> cases[] = {
        {"bilevel of RGB", [&] { return ConvertToBilevel(rgb, 3); }},
        {"bilevel diffusion of RGB", [&] { return ConvertToBilevelDiffuse(rgb); }},
        {"16 grays of RGB", [&] { return GrayTo16(rgb, 0); }},
        {"exact grays of RGB", [&] { return GrayTo16Exact(rgb); }},
        {"256 grays of RGB", [&] { return GrayTo256(rgb); }},
        {"cells of RGB", [&] { return BilevelCellCount(rgb, 2); }},
        {"16 gray diffusion of RGB", [&] { return GrayTo16Diffuse(rgb); }},
        {"standard 16 of gray", [&] { return ConvertToStandard16(gray, 1); }},
        {"cube of gray", [&] { return ConvertToFixed256(gray, 3, 1); }},
        {"octree of gray", [&] { return QuantizeOctree(gray, 16, 1); }},
        {"resampled RGB of gray", [&] { return ResampleRgb(gray, 4, 4, 72, 72); }},
        {"zero width", [&] { return ResampleGray(gray, 0, 4, 72, 72); }},
    };
    // Buffers are counted apart from documents, because one that was allocated but never put into
    // a document would not show in the document count.
    const int before = DocCount(), buffers = BufferCount();
    for (const auto& [name, kernel] : cases) {
        EXPECT_EQ(kernel(), ERR_INVALID_PARAMETER) << name;
        EXPECT_EQ(DocCount(), before) << name;
        EXPECT_EQ(BufferCount(), buffers) << name;
    }
}

TEST_F(ConvertTest, EscLeavesNoDocument)
{
    const int16_t src = Doc(IMAGE_RGB, 40, 30, Noise(40 * 30 * 3));
    const int before = DocCount();
    const int buffers = BufferCount();
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // The key is queued before the kernel starts, so it is waiting at the progress meter's
        // first step. Each round needs a new one.
        PressEscape();
        // One kernel of each sort: diffusion onto 16 colours, the row-wise conversion to gray, and
        // diffusion onto a fixed cube.
        const int16_t r = k == 0   ? ConvertToStandard16(src, 1)
                          : k == 1 ? ConvertToGray(IMAGE_RGB, src)
                                   : ConvertToFixed256Diffuse(src, 2);
        EXPECT_EQ(r, ERR_ESCAPE);
        EXPECT_EQ(DocCount(), before);
        EXPECT_EQ(BufferCount(), buffers);
    }
}
