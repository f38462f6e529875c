// The pixel kernels of rotation and resizing: exact turns, and the
// arbitrary-angle and resize kernels against a double-precision reference
// of the same fixed-point rules, with masks and paletted nearest sampling.
#include <cmath>

#include "editor/document/tests/doc_fixture.h"
#include "editor/processing/geometry/geometry.h"

using namespace fotrel;

namespace {

std::vector<BYTE> Noise(size_t n, unsigned seed = 7)
{
    std::vector<BYTE> out(n);
    for (BYTE& b : out) b = BYTE((seed = seed * 1103515245u + 12345u) >> 16);
    return out;
}

class KernelTest : public DocTest {
protected:
    static std::vector<WORD> Header(int16_t b)
    {
        std::vector<WORD> h(14);
        BufGetHeader(b, h.data());
        return h;
    }
    static int16_t Blank(int16_t bits, int16_t w, int16_t h, BYTE fill)
    {
        return MakeBuffer(bits, w, h, std::vector<BYTE>{fill});
    }
};

// The rotation rule in doubles: the 16.16 position of destination (j, i) is
// taken from the real sine and cosine rounded to 2.14 like the table, the
// weights split as in the kernel, and the sum rounded half up; touched
// receives the extremes of the source positions read.
std::vector<BYTE> ReferenceRotate(const std::vector<BYTE>& src, int sw, int sh, int b, std::vector<BYTE> dst,
                                  int dw, int dh, int angle, bool bilinear, RECT* touched)
{
    *touched = RECT{32767, 32767, -1, -1};
    const double sn = std::round(16384 * std::sin(angle * M_PI / 180)) * 4;
    const double cs = std::round(16384 * std::cos(angle * M_PI / 180)) * 4;
    for (int i = 0; i < dh; ++i)
        for (int j = 0; j < dw; ++j) {
            const double dx = j - dw / 2, dy = i - dh / 2;
            const double sx = dx * cs + dy * sn, sy = -dx * sn + dy * cs;
            int X = int(std::floor(sx / 65536)) + sw / 2, Y = int(std::floor(sy / 65536)) + sh / 2;
            double fx = sx - std::floor(sx / 65536) * 65536, fy = sy - std::floor(sy / 65536) * 65536;
            const int Xr = X + (fx >= 32768), Yr = Y + (fy >= 32768);
            if (Xr < 0 || Xr >= sw || Yr < 0 || Yr >= sh) continue;
            if (!bilinear) X = Xr, Y = Yr, fx = fy = 0;
            if (X < 0) X = 0, fx = 0;
            if (X >= sw - 1) X = sw - 1, fx = 0;
            if (Y < 0) Y = 0, fy = 0;
            if (Y >= sh - 1) Y = sh - 1, fy = 0;
            const int X1 = std::min(X + 1, sw - 1), Y1 = std::min(Y + 1, sh - 1);
            touched->left = int16_t(std::min<int>(touched->left, X));
            touched->right = int16_t(std::max<int>(touched->right, X));
            touched->top = int16_t(std::min<int>(touched->top, Y));
            touched->bottom = int16_t(std::max<int>(touched->bottom, Y));
            const double fxy = std::floor(fx * fy / 65536);
            for (int k = 0; k < b; ++k) {
                auto at = [&](int y, int x) { return double(src[(size_t(y) * sw + x) * b + k]); };
                const double tl = at(Y, X);
                const double sum = (at(Y, X1) - tl) * fx + (at(Y1, X) - tl) * fy +
                                   (tl - at(Y, X1) - at(Y1, X) + at(Y1, X1)) * fxy;
                const double v = tl + std::floor(sum / 65536 + 0.5);
                dst[(size_t(i) * dw + j) * b + k] = BYTE(std::clamp(v, 0.0, 255.0));
            }
        }
    return dst;
}

}  // namespace

TEST_F(KernelTest, QuarterAndHalfTurnsMovePixelsExactly)
{
    // 3 x 2, one byte a pixel: a b c / d e f.
    const std::vector<BYTE> src{1, 2, 3, 4, 5, 6};
    const int16_t s = MakeBuffer(8, 3, 2, src);
    const auto h = Header(s);
    struct Case {
        int clockwise;
        std::vector<BYTE> expected;   // 2 x 3
    } cases[] = {
        {1, {4, 1, 5, 2, 6, 3}},   // top row: the left column bottom to top
        {0, {3, 6, 2, 5, 1, 4}},   // top row: the right column top to bottom
    };
    for (const Case& c : cases) {
        const int16_t d = Blank(8, 2, 3, 0);
        EXPECT_EQ(RotateQuarterTurn(d, s, int16_t(c.clockwise), h.data()), 1);
        EXPECT_EQ(ReadBuffer(d), c.expected) << "clockwise " << c.clockwise;
        BufFree(d);
    }
    // RGB half turn twice restores every byte.
    const auto rgb = Noise(5 * 4 * 3);
    const int16_t r = MakeBuffer(24, 5, 4, rgb);
    const int16_t once = Blank(24, 5, 4, 0), twice = Blank(24, 5, 4, 0);
    ASSERT_EQ(RotateHalfTurn(once, r, Header(r).data()), 1);
    const auto turned = ReadBuffer(once);
    EXPECT_EQ(std::vector<BYTE>(turned.begin(), turned.begin() + 3),
              std::vector<BYTE>(rgb.end() - 3, rgb.end()));   // the last pixel comes first, channels kept
    ASSERT_EQ(RotateHalfTurn(twice, once, Header(once).data()), 1);
    EXPECT_EQ(ReadBuffer(twice), rgb);
    for (int16_t b : {s, r, once, twice}) BufFree(b);
}

TEST_F(KernelTest, ArbitraryAngleMatchesTheReference)
{
    struct Case {
        int bits, angle;
        bool bilinear;
        int sw = 23, sh = 17;
        int16_t option = BUF_ANY;   // BUF_SWAP_ONLY: rows through the cursors, not the table
    } cases[] = {{24, 30, true}, {8, 17, true}, {8, -45, true}, {24, 135, true}, {8, 30, false}, {8, 0, true},
                 // Wider and taller than the kernel's tiles of columns and bands of rows.
                 {24, 30, true, 300, 90}, {8, -17, false, 290, 70},
                 // Steps of 0 in one axis, and a turn past the half.
                 {8, 90, true}, {24, 180, true}, {8, -120, false},
                 {24, 30, true, 300, 90, BUF_SWAP_ONLY}, {8, -17, false, 40, 30, BUF_SWAP_ONLY}};
    for (const Case& c : cases) {
        const int b = c.bits / 8, sw = c.sw, sh = c.sh;
        const auto src = Noise(size_t(sw) * sh * b, unsigned(c.angle + 100));
        RECT rect{0, 0, int16_t(sw), int16_t(sh)}, bounds;
        POINT corners[4];
        RotateCorners(rect, corners, sw / 2, sh / 2, int16_t(c.angle));
        RotatedBounds(rect, corners, &bounds, int16_t(c.angle));
        const int dw = bounds.right - bounds.left, dh = bounds.bottom - bounds.top;
        const int16_t s = MakeBuffer(int16_t(c.bits), int16_t(sw), int16_t(sh), src, c.option);
        const int16_t d = MakeBuffer(int16_t(c.bits), int16_t(dw), int16_t(dh), {200}, c.option);
        ASSERT_GT(s, 0);
        ASSERT_GT(d, 0);
        RECT touched;
        ASSERT_EQ(RotateKernel(d, s, -1, -1, int16_t(c.angle), c.bilinear, 0, &touched), 1);
        RECT want;
        const auto expected = ReferenceRotate(src, sw, sh, b, std::vector<BYTE>(size_t(dw) * dh * b, 200), dw, dh,
                                              c.angle, c.bilinear, &want);
        const auto got = ReadBuffer(d);
        ASSERT_EQ(got.size(), expected.size());
        size_t wrong = 0, first = 0;
        for (size_t k = got.size(); k-- > 0;)
            if (got[k] != expected[k]) ++wrong, first = k;
        EXPECT_EQ(wrong, 0u) << "angle " << c.angle << " bits " << c.bits << ": first at byte " << first << " got "
                             << int(got[first]) << " expected " << int(expected[first]);
        EXPECT_EQ(touched.left, want.left);
        EXPECT_EQ(touched.top, want.top);
        EXPECT_EQ(touched.right, want.right);
        EXPECT_EQ(touched.bottom, want.bottom);
        BufFree(s);
        BufFree(d);
    }
}

TEST_F(KernelTest, NearestRotationKeepsOnlyExistingIndices)
{
    const std::vector<BYTE> src = {3, 9, 3, 9, 9, 3, 9, 3, 3, 9, 3, 9};
    const int16_t s = MakeBuffer(8, 4, 3, src);
    const int16_t d = Blank(8, 6, 6, 3);
    RECT touched;
    ASSERT_EQ(RotateKernel(d, s, -1, -1, 37, 0, 0, &touched), 1);
    for (BYTE v : ReadBuffer(d)) EXPECT_TRUE(v == 3 || v == 9) << int(v);
    BufFree(s);
    BufFree(d);
}

TEST_F(KernelTest, MaskedRotationMatchesTheReferenceAcrossTiles)
{
    // A selection wider than a tile and taller than a band, its mask in
    // blocks of 0 and 255: the mask turns by the rule, and every image pixel
    // whose new mask byte is 0 keeps the row's fill of 255.
    const int sw = 300, sh = 60, angle = 23;
    const auto pixels = Noise(size_t(sw) * sh, 5);
    std::vector<BYTE> mask(size_t(sw) * sh);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) mask[size_t(y) * sw + x] = ((x / 7 + y / 5) % 3) ? 255 : 0;
    RECT rect{0, 0, int16_t(sw), int16_t(sh)}, bounds;
    POINT corners[4];
    RotateCorners(rect, corners, sw / 2, sh / 2, angle);
    RotatedBounds(rect, corners, &bounds, angle);
    const int dw = bounds.right - bounds.left, dh = bounds.bottom - bounds.top;
    const int16_t s = MakeBuffer(8, sw, sh, pixels), sm = MakeBuffer(8, sw, sh, mask);
    const int16_t d = Blank(8, int16_t(dw), int16_t(dh), 7), dm = Blank(8, int16_t(dw), int16_t(dh), 0);
    RECT touched, want;
    ASSERT_EQ(RotateKernel(d, s, dm, sm, angle, 1, 0, &touched), 1);
    const auto wantMask = ReferenceRotate(mask, sw, sh, 1, std::vector<BYTE>(size_t(dw) * dh, 0), dw, dh, angle,
                                          true, &want);
    auto wantPixels = ReferenceRotate(pixels, sw, sh, 1, std::vector<BYTE>(size_t(dw) * dh, 255), dw, dh, angle,
                                      true, &want);
    for (size_t k = 0; k < wantPixels.size(); ++k)
        if (wantMask[k] == 0) wantPixels[k] = 255;
    EXPECT_EQ(ReadBuffer(dm), wantMask);
    EXPECT_EQ(ReadBuffer(d), wantPixels);
    EXPECT_EQ(touched.left, want.left);
    EXPECT_EQ(touched.bottom, want.bottom);
    for (int16_t b : {s, sm, d, dm}) BufFree(b);
}

TEST_F(KernelTest, RotatedMaskStaysAlignedWithThePixels)
{
    // A 9 x 9 selection whose mask covers the left half (columns 0-3); the
    // pixels there are 50, elsewhere 250. Turned by 90 the covered half is
    // the top (rows 0-3), and every masked pixel carries 50.
    const int n = 9;
    std::vector<BYTE> pixels(n * n), mask(n * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            pixels[y * n + x] = x < 4 ? 50 : 250;
            mask[y * n + x] = x < 4 ? 255 : 0;
        }
    const int16_t s = MakeBuffer(8, n, n, pixels), sm = MakeBuffer(8, n, n, mask);
    const int16_t d = Blank(8, n, n, 0), dm = Blank(8, n, n, 0);
    RECT touched;
    ASSERT_EQ(RotateKernel(d, s, dm, sm, 90, 1, 0, &touched), 1);
    const auto out = ReadBuffer(d), outMask = ReadBuffer(dm);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            EXPECT_EQ(outMask[y * n + x], y < 4 ? 255 : 0) << x << "," << y;
            EXPECT_EQ(out[y * n + x], y < 4 ? 50 : 255) << x << "," << y;   // hidden pixels keep the row fill
        }
    for (int16_t b : {s, sm, d, dm}) BufFree(b);
}

namespace {

std::vector<BYTE> ReferenceResize(const std::vector<BYTE>& src, int W, int H, int b, int w, int h, bool nearest)
{
    std::vector<BYTE> out;
    const long sx = 256L * W / w, sy = 256L * H / h;
    for (int i = 0; i < h; ++i) {
        const int Y = int(std::min<long>(i * sy >> 8, H - 1)), fy = int(i * sy & 255), Y1 = std::min(Y + 1, H - 1);
        for (int j = 0; j < w; ++j) {
            const int X = int(std::min<long>(j * sx >> 8, W - 1)), fx = int(j * sx & 255);
            const int X1 = std::min(X + 1, W - 1);
            for (int k = 0; k < b; ++k) {
                auto at = [&](int y, int x) { return int(src[(size_t(y) * W + x) * b + k]); };
                if (nearest) {
                    out.push_back(BYTE(at(fy > 128 ? Y1 : Y, fx > 128 ? X1 : X)));
                    continue;
                }
                const int tl = at(Y, X), last = X == W - 1;
                const int ex = last ? 0 : (at(Y, X1) - tl) >> 1, ey = (at(Y1, X) - tl) >> 1;
                const int exy = last ? 0 : (tl - at(Y, X1) - at(Y1, X) + at(Y1, X1)) >> 2;
                const int v = tl + ((ey * fy) >> 7) + ((ex * fx) >> 7) + ((exy * ((fx * fy) >> 8)) >> 6);
                out.push_back(BYTE(std::clamp(v, 0, 255)));
            }
        }
    }
    return out;
}

}  // namespace

TEST_F(KernelTest, ResampleMatchesTheReference)
{
    struct Case {
        int bits, type, W, H, w, h;
        int16_t option = BUF_ANY;
    } cases[] = {
        {24, 1, 20, 14, 14, 10},   // reduction to 71 %
        {24, 1, 20, 14, 14, 10, BUF_SWAP_ONLY},   // rows sought through the swap file
        {8, 2, 10, 5, 20, 10},     // doubling: half-way weights, last row and column repeat
        {8, 3, 9, 7, 13, 4},       // paletted: nearest
        {24, 1, 6, 6, 6, 6},       // same size: an exact copy
    };
    for (const Case& c : cases) {
        const int b = c.bits / 8;
        const auto src = Noise(size_t(c.W) * c.H * b, unsigned(c.w));
        const int16_t s = MakeBuffer(int16_t(c.bits), int16_t(c.W), int16_t(c.H), src, c.option);
        const int16_t d = MakeBuffer(int16_t(c.bits), int16_t(c.w), int16_t(c.h), {0}, c.option);
        ASSERT_GT(s, 0);
        ASSERT_EQ(ResampleKernel(s, d, int16_t(c.type)), 1);
        EXPECT_EQ(ReadBuffer(d), ReferenceResize(src, c.W, c.H, b, c.w, c.h, c.type == 3))
            << c.W << "x" << c.H << " to " << c.w << "x" << c.h;
        if (c.W == c.w && c.H == c.h) {
            EXPECT_EQ(ReadBuffer(d), src);
        }
        BufFree(s);
        BufFree(d);
    }
}

TEST_F(KernelTest, ResampleEnlargesBeyondTheStepsFixedPoint)
{
    // 2 to 600 pixels: the 24.8 step would be 0; the positions still spread
    // over the source, and the right half repeats its last pixel.
    const int16_t s = MakeBuffer(8, 2, 1, {0, 200}), d = Blank(8, 600, 1, 7);
    ASSERT_EQ(ResampleKernel(s, d, 2), 1);
    const auto out = ReadBuffer(d);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[299], 199);   // x = 255/256 of the way: 0 + (100 x 255) >> 7
    EXPECT_EQ(out[300], 200);
    EXPECT_EQ(out[599], 200);
    BufFree(s);
    BufFree(d);
}

TEST_F(KernelTest, ResizeInterpolatesTheMaskAndSkipsHiddenPixels)
{
    // Mask: left column 0, right column 255, so the doubled mask ramps across.
    const std::vector<BYTE> pixels{10, 90, 10, 90}, mask{0, 255, 0, 255};
    const int16_t s = MakeBuffer(8, 2, 2, pixels), sm = MakeBuffer(8, 2, 2, mask);
    const int16_t d = Blank(8, 4, 2, 77), dm = Blank(8, 4, 2, 0);
    ASSERT_EQ(XformResizeKernel(s, d, sm, dm, 2), 1);
    EXPECT_EQ(ReadBuffer(dm), (std::vector<BYTE>{0, 127, 255, 255, 0, 127, 255, 255}));
    EXPECT_EQ(ReadBuffer(d), (std::vector<BYTE>{77, 50, 90, 90, 77, 50, 90, 90}));
    for (int16_t b : {s, sm, d, dm}) BufFree(b);
}

TEST_F(KernelTest, KernelsRefuseMismatchedBuffers)
{
    const int16_t s = MakeBuffer(24, 4, 4, {1}), d = Blank(8, 4, 4, 0);
    RECT touched;
    EXPECT_LT(RotateKernel(d, s, -1, -1, 30, 1, 0, &touched), 0);
    EXPECT_LT(ResampleKernel(s, d, 1), 0);
    EXPECT_LT(ResampleKernel(s, 999, 1), 0);
    BufFree(s);
    BufFree(d);
}
