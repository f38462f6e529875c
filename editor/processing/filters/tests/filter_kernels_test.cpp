// Every kernel family on small gray and RGB images against a plain
// per-pixel reference of its formula with clamped edges, the edge cases the
// families are known by, and the walk over a buffer in a swap file.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "editor/document/tests/doc_fixture.h"
#include "editor/processing/filters/filters.h"
#include "editor/shell/shell.h"
#include "editor/tools/tools.h"

using namespace fotrel;

namespace {

// Checks the kernel procedures against slow references that work pixel by pixel in 32-bit
// arithmetic. A test fills Filter(), then Run copies an Image into a target buffer, calls
// FilterKernelRun and reads the result back, while a Reference function computes the same from the
// Image. At() clamps coordinates to the image, which matches the repeated edge pixels of the
// padded rows. Emboss also depends on the foreground colour set in SetUp.
struct Image {
    int w, h, bpp;
    std::vector<BYTE> px;
    BYTE At(int x, int y, int c) const
    {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return px[(size_t(y) * w + x) * bpp + c];
    }
};

Image Random(int w, int h, int bpp, unsigned seed)
{
    // The standard fixes the sequence of mt19937 for a seed, so a failing image comes out the same
    // on every platform.
    std::mt19937 rng(seed);
    Image im{w, h, bpp, std::vector<BYTE>(size_t(w) * h * bpp)};
    for (BYTE& b : im.px) b = BYTE(rng() & 0xFF);
    return im;
}

int32_t TruncDiv(int32_t a, int32_t b)
{
    return a / b;  // C++ truncates toward zero
}

BYTE Clamp(int32_t v)
{
    // The value is limited before the conversion; a plain cast would turn 256 into 0.
    return BYTE(std::clamp(v, 0, 255));
}

// The weighted window as the formulas state it, one pixel at a time.
std::vector<BYTE> ReferenceWeighted(const Image& im, int n, const std::vector<int>& w, int d,
                                    FilterRounding r)
{
    std::vector<BYTE> out(im.px.size());
    // The window covers x - h to x - h + n - 1. An odd n is centred, while an even one reaches
    // further up and left: n = 2 reads x - 1 and x.
    const int h = n / 2;
    for (int y = 0; y < im.h; ++y)
        for (int x = 0; x < im.w; ++x)
            for (int c = 0; c < im.bpp; ++c) {
                int32_t s = 0;
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < n; ++i) s += w[j * n + i] * im.At(x - h + i, y - h + j, c);
                // Adding d - 1 rounds a positive sum up: for d = 4, 9 becomes 12 / 4 = 3. A
                // negative sum is truncated toward zero, -10 becoming -7 / 4 = -1, and Clamp then
                // makes it 0.
                if (r == FilterRounding::Up) s = TruncDiv(s + d - 1, d);
                if (r == FilterRounding::Truncate) s = TruncDiv(s, d);
                out[(size_t(y) * im.w + x) * im.bpp + c] = Clamp(s);
            }
    return out;
}

std::vector<BYTE> ReferenceEmboss(const Image& im, int depth, const BYTE fg[3])
{
    const int n = std::abs(depth) + 1, h = n / 2;
    std::vector<BYTE> out(im.px.size());
    // Integer luminance with weights that add up to 1000. The foreground (200, 100, 40) gives
    // 123060 / 1000 = 123.
    const int base = (299 * fg[0] + 587 * fg[1] + 114 * fg[2]) / 1000;
    for (int y = 0; y < im.h; ++y)
        for (int x = 0; x < im.w; ++x) {
            // Only two opposite corners of the window count. Depth 2 gives n = 3 and h = 1, so a
            // is the pixel at (x - 1, y - 1) and b the one at (x + 1, y + 1); depth 1 takes b at
            // (x, y) itself.
            const int ax = x - h, ay = y - h, bx = x - h + n - 1, by = y - h + n - 1;
            BYTE* o = &out[(size_t(y) * im.w + x) * im.bpp];
            if (im.bpp == 1) {
                const int a = im.At(ax, ay, 0), b = im.At(bx, by, 0);
                o[0] = Clamp(depth > 0 ? base + a - b : base + b - a);
            } else {
                // Adding 2 before dividing by 3 rounds the channel mean up, so a sum of 4 gives 2.
                const int ma = (im.At(ax, ay, 0) + im.At(ax, ay, 1) + im.At(ax, ay, 2) + 2) / 3;
                const int mb = (im.At(bx, by, 0) + im.At(bx, by, 1) + im.At(bx, by, 2) + 2) / 3;
                const int d = depth > 0 ? ma - mb : mb - ma;
                // One brightness difference is added to all three foreground channels: 10 turns
                // (200, 100, 40) into (210, 110, 50).
                for (int c = 0; c < 3; ++c) o[c] = Clamp(fg[c] + d);
            }
        }
    return out;
}

std::vector<BYTE> ReferenceMosaic(const Image& im, int n)
{
    std::vector<BYTE> out(im.px.size());
    for (int cy = 0; cy < im.h; cy += n)
        for (int cx = 0; cx < im.w; cx += n)
            for (int c = 0; c < im.bpp; ++c) {
                // The divisor is the number of pixels really in the cell. On a 10 x 9 image with n
                // = 7 the bottom right cell has 3 x 2 = 6 pixels, not 49.
                uint32_t sum = 0, count = 0;
                for (int y = cy; y < std::min(cy + n, im.h); ++y)
                    for (int x = cx; x < std::min(cx + n, im.w); ++x, ++count) sum += im.At(x, y, c);
                for (int y = cy; y < std::min(cy + n, im.h); ++y)
                    for (int x = cx; x < std::min(cx + n, im.w); ++x)
                        out[(size_t(y) * im.w + x) * im.bpp + c] = BYTE(sum / count);
            }
    return out;
}

std::vector<int> Weights(const int8_t* k, int n)
{
    // Each int8_t widens to int with its sign, so negative weights stay negative.
    return std::vector<int>(k, k + n * n);
}

class FilterKernelsTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so this one has to stop by
        // itself.
        if (HasFatalFailure()) return;
        Shell() = ShellState{};
        MsgBoxScriptClear();
        MsgBoxScriptStrict(true);
        // Emboss builds on the foreground colour; the expected values in the emboss test repeat
        // these three numbers.
        PaintColors().foreground = RGB(200, 100, 40);
        // The word kernel is passed as a global memory handle. A moveable block has an address
        // only while locked, so it is locked for the copy and released again.
        word_ = GlobalAlloc(GMEM_MOVEABLE, sizeof KERNEL_SHARPEN_STRONGLY);
        ASSERT_TRUE(word_);
        std::memcpy(GlobalLock(word_), KERNEL_SHARPEN_STRONGLY, sizeof KERNEL_SHARPEN_STRONGLY);
        GlobalUnlock(word_);
    }
    void TearDown() override
    {
        GlobalFree(word_);
        MsgBoxScriptStrict(false);
        DocTest::TearDown();
    }

    // Runs a filter type on the image; the result's pixels, or the code in *code.
    std::vector<BYTE> Run(int16_t type, const Image& im, int16_t* code = nullptr, int16_t option = 0)
    {
        const int16_t bits = int16_t(im.bpp * 8);
        // The option applies to the target alone; the result buffer below is created with 0
        // whatever the caller asks for.
        const int16_t target = MakeBuffer(bits, int16_t(im.w), int16_t(im.h), im.px, option);
        EXPECT_GE(target, 1);
        const int16_t result = BufCreate(bits, int16_t(im.w), int16_t(im.h), 1, 4, 0);
        EXPECT_GE(result, 1);
        const int16_t r = FilterKernelRun(type, im.bpp == 3 ? 1 : 2, result, target);
        if (code) *code = r;
        // A failed run gives an empty vector, which cannot equal a reference image and must not be
        // indexed.
        std::vector<BYTE> out = r == 0 ? ReadBuffer(result) : std::vector<BYTE>{};
        BufFree(result);
        BufFree(target);
        return out;
    }
    void SetKernel(int16_t n, const int8_t* k, int16_t divisor)
    {
        // The whole structure is reset first, so no block handle or emboss setting from an earlier
        // run remains.
        Filter() = FilterParams{};
        Filter().kernelRows = Filter().kernelColumns = n;
        Filter().byteKernel = k;
        Filter().divisor = divisor;
    }
    HGLOBAL word_{};
};

struct ByteCase {
    const char* name;
    int16_t n;
    const int8_t* kernel;
    int16_t divisor;
};

// These values go straight into Filter(), so a match proves the arithmetic and not the divisor
// that a menu command chooses.
const ByteCase BYTE_CASES[] = {
    {"sharpen slightly", 3, KERNEL_SHARPEN_SLIGHTLY, 4}, {"sharpen more", 3, KERNEL_SHARPEN_MORE, 8},
    {"emphasize edges", 3, KERNEL_EMPHASIZE_EDGES, 1},   {"find edges", 3, KERNEL_FIND_EDGES, 1},
    {"blur slightly", 3, KERNEL_BLUR_SLIGHTLY, 8},       {"blur more", 3, KERNEL_BLUR_MORE, 14},
    {"blur heavily", 5, KERNEL_BLUR_HEAVILY, 45},
};

// Sizes just above the window and a little larger, so that every pixel of
// some rows and columns reads clamped edges.
constexpr int SIZES[][2] = {{6, 6}, {11, 7}, {7, 13}};

TEST_F(FilterKernelsTest, ByteKernelsMatchTheReferenceOnGrayAndRgb)
{
    for (const ByteCase& c : BYTE_CASES)
        for (const int bpp : {1, 3})
            for (const auto& size : SIZES) {
                SCOPED_TRACE(testing::Message()
                             << c.name << " bpp " << bpp << " " << size[0] << "x" << size[1]);
                const Image im = Random(size[0], size[1], bpp, unsigned(size[0] * 31 + bpp));
                SetKernel(c.n, c.kernel, c.divisor);
                // A divisor of 1 means that the sum is only clamped; with a larger one the byte
                // kernels round up on gray and RGB alike.
                const FilterRounding r = c.divisor > 1 ? FilterRounding::Up : FilterRounding::None;
                EXPECT_EQ(Run(FILTER_BYTE_KERNEL, im),
                          ReferenceWeighted(im, c.n, Weights(c.kernel, c.n), c.divisor, r));
            }
}

TEST_F(FilterKernelsTest, WordKernelTruncatesOnGrayAndRoundsUpOnRgb)
{
    const std::vector<int> w(KERNEL_SHARPEN_STRONGLY, KERNEL_SHARPEN_STRONGLY + 25);
    for (const int bpp : {1, 3})
        for (const auto& size : SIZES) {
            SCOPED_TRACE(testing::Message() << "bpp " << bpp << " " << size[0] << "x" << size[1]);
            const Image im = Random(size[0], size[1], bpp, unsigned(size[1] * 7 + bpp));
            Filter() = FilterParams{5, 5, nullptr, word_, 1028, 60, 0, 0};
            // The one-channel and the RGB procedure round differently for this kernel, so the
            // expected rounding follows the image type.
            const FilterRounding r = bpp == 1 ? FilterRounding::Truncate : FilterRounding::Up;
            EXPECT_EQ(Run(FILTER_WORD_KERNEL, im), ReferenceWeighted(im, 5, w, 60, r));
        }
    // Output (2, 2) of this image has the weighted sum 128 - 4 x 2 - 1 = 119:
    // 1 on gray (truncated), 2 on RGB (rounded up).
    Image im{6, 6, 1, std::vector<BYTE>(36, 0)};
    // For output (2, 2) the 5 x 5 window starts at (0, 0), so these coordinates are also the
    // column and row of the weight each pixel meets.
    auto set = [&](int x, int y) { im.px[size_t(y) * 6 + x] = 1; };
    set(2, 2);                                   // weight 128
    set(0, 2), set(4, 2), set(2, 0), set(2, 4);  // weight -2 each
    set(1, 0);                                   // weight -1
    Filter() = FilterParams{5, 5, nullptr, word_, 1028, 60, 0, 0};
    ASSERT_EQ(Run(FILTER_WORD_KERNEL, im)[2 * 6 + 2], 1) << "gray truncates 119 / 60";
    Image rgb{6, 6, 3, {}};
    // Each gray value is repeated in three channels, so every channel has the sum 119 again, and
    // (119 + 59) / 60 = 178 / 60 gives 2.
    for (BYTE v : im.px) rgb.px.insert(rgb.px.end(), {v, v, v});
    EXPECT_EQ(Run(FILTER_WORD_KERNEL, rgb)[(2 * 6 + 2) * 3], 2) << "RGB rounds 119 / 60 up";
}

TEST_F(FilterKernelsTest, AverageIsTheTruncatedMeanOfTheWindowUpAndLeft)
{
    for (const int16_t n : {2, 3, 8})
        for (const int bpp : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " bpp " << bpp);
            // Both sides are a little larger than n, since a side equal to the window would be
            // refused.
            const Image im = Random(n + 3, n + 2, bpp, unsigned(n * 5 + bpp));
            Filter() = FilterParams{n, n, nullptr, HGLOBAL{}, 1031, int16_t(n * n), 0, 0};
            const std::vector<int> ones(size_t(n * n), 1);
            const std::vector<BYTE> got = Run(FILTER_BOX_AVERAGE, im);
            EXPECT_EQ(got, ReferenceWeighted(im, n, ones, n * n, FilterRounding::Truncate));
            // The window of (0, 0) covers -1 to 0 both ways, and clamping makes that four times
            // the same pixel: 4v / 4 = v. The emptiness test keeps a failed run from being
            // indexed.
            if (n == 2 && !got.empty()) {
                for (int c = 0; c < bpp; ++c)
                    EXPECT_EQ(got[size_t(c)], im.px[size_t(c)]) << "(0, 0) is its own mean";
            }
        }
}

TEST_F(FilterKernelsTest, EmbossTakesTheWindowCornersAroundTheForeground)
{
    const BYTE fg[3] = {200, 100, 40};
    for (const int16_t depth : {1, -1, 2, -3, 8})
        for (const int bpp : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << " bpp " << bpp);
            const int16_t n = int16_t(std::abs(depth) + 1);
            const Image im = Random(n + 4, n + 3, bpp, unsigned(n * 11 + bpp));
            // Emboss divides by nothing, hence the divisor 0. The depth arrives in two parts, its
            // size as n - 1 and its sign as the direction.
            Filter() = FilterParams{n, n, nullptr, HGLOBAL{}, 1039, 0, 0, WORD(depth > 0 ? 1 : 0)};
            EXPECT_EQ(Run(FILTER_EMBOSS, im), ReferenceEmboss(im, depth, fg));
        }
    // A uniform image becomes the foreground's gray, or the foreground colour.
    Filter() = FilterParams{3, 3, nullptr, HGLOBAL{}, 1039, 0, 0, 1};
    // Equal corners cancel out, so the level 77 vanishes and only the foreground is left.
    const std::vector<BYTE> gray = Run(FILTER_EMBOSS, Image{5, 5, 1, std::vector<BYTE>(25, 77)});
    EXPECT_EQ(gray, std::vector<BYTE>(25, ColorLuminance(RGB(200, 100, 40))));
    // The base starts at 0 in these parameters, so this value was stored by the one-channel run
    // itself.
    EXPECT_EQ(Filter().embossBase, ColorLuminance(RGB(200, 100, 40)));
    const std::vector<BYTE> rgb = Run(FILTER_EMBOSS, Image{5, 5, 3, std::vector<BYTE>(75, 77)});
    for (size_t i = 0; i < rgb.size(); ++i) ASSERT_EQ(rgb[i], fg[i % 3]) << i;
}

TEST_F(FilterKernelsTest, MosaicCellsAreCutByTheImageEdges)
{
    for (const int16_t n : {2, 7, 20})
        for (const int bpp : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " bpp " << bpp);
            // With n = 2 the last row of cells is one pixel high, with 7 the cells are cut on both
            // sides, and with 20 a single cell holds the whole image. Unlike the weighted windows,
            // a mosaic accepts a cell larger than the image.
            const Image im = Random(10, 9, bpp, unsigned(n + bpp));
            Filter() = FilterParams{n, n, nullptr, HGLOBAL{}, 1038, int16_t(n * n), 0, 0};
            EXPECT_EQ(Run(FILTER_MOSAIC, im), ReferenceMosaic(im, n));
        }
    // Too many squares across for the accumulators.
    int16_t code = 0;
    Filter() = FilterParams{2, 2, nullptr, HGLOBAL{}, 1038, 4, 0, 0};
    // 10002 / 2 = 5001 cells across, each with three channel sums. The run returns a code of its
    // own here, not 1 or -1.
    Run(FILTER_MOSAIC, Image{10002, 2, 3, std::vector<BYTE>(size_t(10002) * 2 * 3, 9)}, &code);
    EXPECT_EQ(code, ERR_TOO_LARGE_TO_OPERATE);
}

TEST_F(FilterKernelsTest, KnownValues)
{
    // Blur Slightly of one bright pixel: ceil(4v/8) at the centre, ceil(v/8) beside it.
    Image dot{7, 7, 1, std::vector<BYTE>(49, 0)};
    dot.px[3 * 7 + 3] = 201;
    SetKernel(3, KERNEL_BLUR_SLIGHTLY, 8);
    const std::vector<BYTE> blur = Run(FILTER_BYTE_KERNEL, dot);
    ASSERT_EQ(blur.size(), 49u);
    // The weight 4 gives (4 x 201 + 7) / 8 = 811 / 8 = 101; the direct neighbours below get (201 +
    // 7) / 8 = 26.
    EXPECT_EQ(blur[3 * 7 + 3], 101);
    for (const int at : {2 * 7 + 3, 4 * 7 + 3, 3 * 7 + 2, 3 * 7 + 4}) EXPECT_EQ(blur[size_t(at)], 26);
    // The diagonal weight is 0, and rounding up leaves a zero sum at (0 + 7) / 8 = 0.
    EXPECT_EQ(blur[2 * 7 + 2], 0);

    // Find Edges on a uniform image gives 0; Emphasize Edges leaves it as it is.
    const Image flat{5, 5, 3, std::vector<BYTE>(75, 90)};
    SetKernel(3, KERNEL_FIND_EDGES, 1);
    // The weights add up to 0, so any uniform level cancels out. Those of Emphasize Edges add up
    // to 1 and return the level 90. Repeated edge pixels make this hold at the border too.
    EXPECT_EQ(Run(FILTER_BYTE_KERNEL, flat), std::vector<BYTE>(75, 0));
    SetKernel(3, KERNEL_EMPHASIZE_EDGES, 1);
    EXPECT_EQ(Run(FILTER_BYTE_KERNEL, flat), flat.px);
}

TEST_F(FilterKernelsTest, AnImageNoLargerThanTheWindowIsTooSmall)
{
    SetKernel(3, KERNEL_BLUR_MORE, 14);
    // Both sides must be larger than the window: 3 fails in either direction, while 4 x 4 is the
    // smallest size that passes.
    for (const auto& [w, h, ok] : {std::tuple{3, 8, false}, {8, 3, false}, {4, 4, true}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        MsgBoxScriptClear();
        if (!ok) MsgBoxScriptPush({"too small for this function", "", -1, IDOK});
        // No expected outcome uses -99, so a code that was not written would show up.
        int16_t code = -99;
        Run(FILTER_BYTE_KERNEL, Random(w, h, 1, 3), &code);
        EXPECT_EQ(code, ok ? 0 : 1);
        EXPECT_EQ(MsgBoxRecords().size(), ok ? 0u : 1u);
    }
}

TEST_F(FilterKernelsTest, ASwapFileTargetIsWalkedBlockByBlock)
{
    // 2000-byte rows: a swap block holds a few rows, so the window slides
    // across block boundaries.
    const Image im = Random(2000, 40, 1, 77);
    SetKernel(5, KERNEL_BLUR_HEAVILY, 45);
    int16_t code = -99;
    // The five-row window needs rows from two blocks at once when it crosses a boundary. A row
    // lost or mixed up there would differ from the reference, which reads the image from plain
    // memory.
    const std::vector<BYTE> got = Run(FILTER_BYTE_KERNEL, im, &code, BUF_SWAP_ONLY);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(got, ReferenceWeighted(im, 5, Weights(KERNEL_BLUR_HEAVILY, 5), 45, FilterRounding::Up));
}

}  // namespace
