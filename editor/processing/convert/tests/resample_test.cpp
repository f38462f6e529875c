// Tests of the bilinear resampler and the print kernels: the arithmetic
// against a plain reference, the reductions, the transfer curves and the
// three planes of the 8-colour print path.
#include "convert_fixture.h"
#include "kernel/memory.h"

using namespace fotrel;

namespace {

// The bilinear rule written out per output pixel.
std::vector<BYTE> ReferenceResample(const std::vector<BYTE>& src, int w, int h, int ch, int w2, int h2)
{
    // Positions are in 1/256 of a source pixel. The step is truncated, so the error grows along
    // the row: 9 to 20 pixels gives a step of 115, and output pixel 19 reads at 2185 rather than
    // 2188. The expected bytes depend on this drift.
    const long xstep = 256L * w / w2, ystep = 256L * h / h2;
    auto at = [&](int y, int x, int c) { return int(src[(size_t(y) * w + x) * ch + c]); };
    std::vector<BYTE> out;
    for (int j = 0; j < h2; ++j) {
        // A step of zero means an enlargement beyond 256 times, such as 2 to 600 (512 / 600 = 0).
        // Each position is then divided out by itself, otherwise every output pixel would read
        // source position 0.
        const long y = ystep ? j * ystep : long(int64_t(j) * 256 * h / h2);
        // On the last row the lower neighbour is the row itself, which makes both dy and dxy zero.
        const int row = int(y >> 8), fy = int(y & 255), lower = row + 1 < h ? row + 1 : row;
        for (int k = 0; k < w2; ++k) {
            const long x = xstep ? k * xstep : long(int64_t(k) * 256 * w / w2);
            const int col = int(x >> 8), fx = int(x & 255);
            for (int c = 0; c < ch; ++c) {
                const int a = at(row, col, c);
                const bool last = col == w - 1;
                // Differences are halved here and the products shifted by 7 instead of 8, which
                // keeps them within 16 bits. The shift rounds down, also for negative differences,
                // so the order of shifts matters to the last bit.
                const int dx = last ? 0 : (at(row, col + 1, c) - a) >> 1;
                const int dy = (at(lower, col, c) - a) >> 1;
                const int dxy =
                    last ? 0 : (at(lower, col + 1, c) + a - at(lower, col, c) - at(row, col + 1, c)) >> 2;
                // The clamp is needed because of the rounding down: with a = 1, a right neighbour
                // of 0 and fx = 255, dx is -1 and the term is -255 >> 7 = -2, giving -1.
                int v = a + ((dx * fx) >> 7) + ((dy * fy) >> 7) + ((((fx * fy) >> 8) * dxy) >> 6);
                out.push_back(BYTE(v < 0 ? 0 : v > 255 ? 255 : v));
            }
        }
    }
    return out;
}

}  // namespace

class ResampleTest : public ConvertTest {
protected:
    // Sets the shell's transfer curves: gray, red, green, blue.
    void SetCurves(const BYTE* gray)
    {
        // The block is allocated once and reused by later calls; it holds four tables of 256
        // bytes.
        HGLOBAL& h = Shell().printTransferCurves;
        if (!h) h = GlobalAlloc(GMEM_MOVEABLE, 1024);
        auto* p = static_cast<BYTE*>(GlobalLock(h));
        // Only the gray table can differ. The three colour tables are the identity, and so is gray
        // when the argument is null.
        for (int c = 0; c < 4; ++c)
            for (int v = 0; v < 256; ++v) p[c * 256 + v] = c == 0 && gray ? gray[v] : BYTE(v);
        GlobalUnlock(h);
    }
    // The curves are shell state that outlives a test, so the handle is freed and cleared before
    // the base class tears down.
    void TearDown() override
    {
        if (Shell().printTransferCurves) GlobalFree(Shell().printTransferCurves);
        Shell().printTransferCurves = HGLOBAL{};
        ConvertTest::TearDown();
    }
};

TEST_F(ResampleTest, BilinearMatchesTheReference)
{
    struct Case {
        int16_t w, h, w2, h2, channels;
    };
    // Same size, enlargement, reduction, and a case that shrinks across while it grows down.
    constexpr Case CASES[] = {
        {9, 7, 9, 7, 1},  {9, 7, 20, 15, 1}, {9, 7, 4, 3, 1},
        {9, 7, 5, 11, 3}, {2, 2, 600, 3, 1},  // beyond 256 times: positions computed without the step
        {6, 5, 13, 4, 3},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(testing::Message()
                     << c.w << "x" << c.h << " -> " << c.w2 << "x" << c.h2 << " x" << c.channels);
        const std::vector<BYTE> pixels = Noise(size_t(c.w) * c.h * c.channels, 3);
        const int16_t src = Doc(c.channels == 3 ? IMAGE_RGB : IMAGE_GRAY, c.w, c.h, pixels);
        const int16_t out =
            c.channels == 3 ? ResampleRgb(src, c.w2, c.h2, 120, 90) : ResampleGray(src, c.w2, c.h2, 120, 90);
        ASSERT_GT(out, 0);
        // The two resolutions differ so that swapping them would be noticed.
        EXPECT_EQ(Info(out, 4), 120);
        EXPECT_EQ(Info(out, 5), 90);
        const std::vector<BYTE> want = ReferenceResample(pixels, c.w, c.h, c.channels, c.w2, c.h2);
        EXPECT_EQ(Pixels(out), want);
        // At equal size the step is 256 and all fractions are 0, so the source must come back
        // unchanged. This checks the reference as well as the kernel.
        if (c.w == c.w2 && c.h == c.h2) {
            EXPECT_EQ(Pixels(out), pixels);
        }
        DocFree(out);
        DocFree(src);
    }
    // The source must be of the kernel's kind.
    const int16_t gray = Doc(IMAGE_GRAY, 4, 4, {1});
    EXPECT_EQ(ResampleRgb(gray, 2, 2, 72, 72), ERR_INVALID_PARAMETER);
}

// Ties the resampling kernels to the plain conversions: equal decisions at equal size, and equal
// decisions between the byte and the packed forms at a changed size.
TEST_F(ResampleTest, BilevelKernelsAgreeWithTheirPlainForms)
{
    const std::vector<BYTE> pixels = Noise(24 * 10, 5);
    const int16_t src = Doc(IMAGE_GRAY, 24, 10, pixels);
    // At the same size the threshold equals ConvertToBilevel's.
    const int16_t a = ResampleToBilevel(src, 24, 10, 300, 300, ORDER_NONE);
    const int16_t b = ConvertToBilevel(src, ORDER_NONE);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_EQ(Pixels(a), Pixels(b));
    EXPECT_EQ(Info(a, 1), IMAGE_BLACK_WHITE);
    EXPECT_EQ(Colours(a), (std::vector<Rgb>{{0, 0, 0}, {255, 255, 255}}));
    // With identity curves the print forms make the same decisions, packed.
    for (int16_t order : {ORDER_NONE, ORDER_8X8}) {
        SCOPED_TRACE(order);
        const int16_t plain = ResampleToBilevel(src, 30, 7, 300, 300, order);
        const int16_t print = ResamplePrintBilevel(src, 30, 7, 300, 300, order);
        ASSERT_GT(plain, 0);
        ASSERT_GT(print, 0);
        // 30 pixels take 4 bytes a row with the leftmost pixel in the top bit: x = 29 is byte 3,
        // mask 0x80 >> 5 = 0x04. The two bits left over are expected to be zero.
        std::vector<BYTE> packed(4 * 7, 0);
        const std::vector<BYTE> p = Pixels(plain);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 30; ++x)
                if (p[y * 30 + x]) packed[y * 4 + x / 8] |= BYTE(0x80 >> (x % 8));
        DocScope d(print);
        EXPECT_EQ(d->imageType, PRINT_PACKED_1BIT);
        EXPECT_EQ(PackedRows(d->image), packed);
    }
    // At the same size resampling changes no pixel, so the diffusion must spread the same errors
    // as the direct conversion.
    const int16_t pd = ResampleToBilevelDiffuse(src, 24, 10, 300, 300);
    const int16_t cd = ConvertToBilevelDiffuse(src);
    ASSERT_GT(pd, 0);
    EXPECT_EQ(Pixels(pd), Pixels(cd));
}

TEST_F(ResampleTest, CurvesAndUniformImages)
{
    // A curve that sends every gray to 255 must turn a black image into all set bits, which shows
    // that the curve acts before the bilevel decision.
    BYTE white[256];
    std::fill(std::begin(white), std::end(white), BYTE(255));
    SetCurves(white);
    const int16_t dark = Doc(IMAGE_GRAY, 12, 3, {0});
    for (int k = 0; k < 2; ++k) {
        const int16_t out = k ? ResamplePrintBilevelDiffuse(dark, 12, 3, 300, 300)
                              : ResamplePrintBilevel(dark, 12, 3, 300, 300, ORDER_8X8);
        ASSERT_GT(out, 0);
        DocScope d(out);
        // Each 12-pixel row is 0xFF, 0xF0: the four bits past the width stay clear even when all
        // pixels are set.
        EXPECT_EQ(PackedRows(d->image), (std::vector<BYTE>{0xFF, 0xF0, 0xFF, 0xF0, 0xFF, 0xF0})) << k;
    }
    SetCurves(nullptr);
    // Pure white and pure black must give no stray dots under diffusion. 16 x 8 pixels pack into 2
    // bytes times 8 rows, hence 16 equal bytes.
    for (const auto& [value, bits] : {std::pair{255, BYTE(0xFF)}, std::pair{0, BYTE(0)}}) {
        const int16_t src = Doc(IMAGE_GRAY, 8, 4, {BYTE(value)});
        const int16_t out = ResamplePrintBilevelDiffuse(src, 16, 8, 600, 600);
        ASSERT_GT(out, 0);
        DocScope d(out);
        EXPECT_EQ(PackedRows(d->image), std::vector<BYTE>(16, bits)) << value;
    }
}

TEST_F(ResampleTest, RgbPlanesOfPureRed)
{
    const int16_t red = Doc(IMAGE_RGB, 5, 2, {255, 0, 0});
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const int buffers = BufferCount();
        const int16_t out = k ? ResamplePrintRgbPlanesDiffuse(red, 10, 3, 150, 150)
                              : ResamplePrintRgbPlanes(red, 10, 3, 150, 150, ORDER_NONE);
        ASSERT_GT(out, 0);
        // The plate handles are copied out so that they can still be read after the document's
        // scope has closed, which happens before DocFree.
        int16_t planes[3];
        {
            DocScope d(out);
            EXPECT_EQ(d->imageType, PRINT_RGB_PLANES_1BIT);
            // This document keeps its pixels in the three plates, so its image handle is 0.
            EXPECT_EQ(d->image, 0);
            for (int c = 0; c < 3; ++c) planes[c] = d->plates[c];
        }
        EXPECT_EQ(BufferCount(), buffers + 3);
        // Ten pixels a row give 0xFF, 0xC0, three times over. Red fills the first plane and leaves
        // the other two empty.
        EXPECT_EQ(PackedRows(planes[0]), (std::vector<BYTE>{0xFF, 0xC0, 0xFF, 0xC0, 0xFF, 0xC0}));
        EXPECT_EQ(PackedRows(planes[1]), std::vector<BYTE>(6, 0));
        EXPECT_EQ(PackedRows(planes[2]), std::vector<BYTE>(6, 0));
        EXPECT_EQ(BufGetInfo(planes[1], BI_MODIFIED), 1);
        // Freeing the document frees its three planes.
        EXPECT_EQ(DocFree(out), 1);
        EXPECT_EQ(BufferCount(), buffers);
    }
}

TEST_F(ResampleTest, EscLeavesNoDocument)
{
    const int16_t gray = Doc(IMAGE_GRAY, 30, 30, Noise(900));
    const int16_t rgb = Doc(IMAGE_RGB, 30, 30, Noise(2700));
    const int before = DocCount(), buffers = BufferCount();
    // Escape is pressed again for each kernel. Both counts must return to their starting values,
    // so a cancelled kernel has to release its unfinished result.
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        PressEscape();
        const int16_t r = k == 0   ? ResampleGray(gray, 60, 60, 72, 72)
                          : k == 1 ? ResamplePrintBilevelDiffuse(gray, 60, 60, 72, 72)
                          : k == 2 ? ResamplePrintRgbPlanes(rgb, 60, 60, 72, 72, ORDER_8X8)
                                   : ResampleToBilevel(gray, 60, 60, 72, 72, ORDER_NONE);
        EXPECT_EQ(r, ERR_ESCAPE);
        EXPECT_EQ(DocCount(), before);
        EXPECT_EQ(BufferCount(), buffers);
    }
}
