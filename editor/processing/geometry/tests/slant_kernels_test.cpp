// The slant kernels: spans placed and stretched between the frame's corner
// handles, the crossing of reversed edges drawn mirrored above the crossing
// and upright below it, and the vertical kernel as the horizontal one on
// transposed pixels.
#include <algorithm>
#include <cmath>

#include "editor/document/tests/doc_fixture.h"
#include "editor/edit/edit.h"
#include "editor/processing/geometry/geometry.h"

using namespace fotrel;

namespace {

std::vector<BYTE> Noise(size_t n, unsigned seed = 11)
{
    std::vector<BYTE> out(n);
    for (BYTE& b : out) b = BYTE((seed = seed * 1103515245u + 12345u) >> 16);
    return out;
}

class SlantKernelTest : public DocTest {
protected:
    // Corner handles 0-3 and the frame's top-left corner.
    static void Corners(POINT p0, POINT p1, POINT p2, POINT p3, int16_t left = 0, int16_t top = 0)
    {
        XformFrameRecord& f = XformFrame();
        f.handles[0] = p0, f.handles[1] = p1, f.handles[2] = p2, f.handles[3] = p3;
        f.frame = RECT{left, top, 0, 0};
    }
    // Pixels of bytes per pixel b, w wide, transposed.
    static std::vector<BYTE> Transpose(const std::vector<BYTE>& v, int w, int h, int b)
    {
        std::vector<BYTE> out(v.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < b; ++k) out[(size_t(x) * h + y) * b + k] = v[(size_t(y) * w + x) * b + k];
        return out;
    }
};

TEST_F(SlantKernelTest, HorizontalSlantShiftsEachRowAndStretchesItsSpan)
{
    // A 4 x 4 gray source onto an 8 x 4 frame whose rows step one pixel
    // left per row: spans of 4 (an exact copy) and, stretched, of 8.
    const std::vector<BYTE> src = Noise(16);
    const int16_t s = MakeBuffer(8, 4, 4, src), sm = MakeBuffer(8, 4, 4, {255});
    const int16_t d = MakeBuffer(8, 8, 4, {7}), dm = MakeBuffer(8, 8, 4, {0});
    Corners({4, 0}, {7, 0}, {3, 4}, {0, 4});
    ASSERT_EQ(XformSlantHorizontal(s, d, sm, dm, 2), 1);
    const std::vector<BYTE> out = ReadBuffer(d), mask = ReadBuffer(dm);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 4 - y && x < 8 - y;
            EXPECT_EQ(out[y * 8 + x], inside ? src[y * 4 + x - (4 - y)] : 7) << x << "," << y;
            EXPECT_EQ(mask[y * 8 + x], inside ? 255 : 0) << x << "," << y;
        }

    // Stretched twice: halfway pixels take half the difference, rounded down.
    const int16_t d2 = MakeBuffer(8, 8, 4, {7}), dm2 = MakeBuffer(8, 8, 4, {0});
    Corners({0, 0}, {7, 0}, {7, 4}, {0, 4});
    ASSERT_EQ(XformSlantHorizontal(s, d2, sm, dm2, 2), 1);
    const std::vector<BYTE> wide = ReadBuffer(d2);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const int X = x / 2, a = src[y * 4 + X], b = X + 1 < 4 ? src[y * 4 + X + 1] : a;
            const int expected = x % 2 ? a + int(std::floor((b - a) / 2.0)) : a;
            EXPECT_EQ(wide[y * 8 + x], expected) << x << "," << y;
        }
    for (int16_t b : {s, sm, d, dm, d2, dm2}) BufFree(b);
}

TEST_F(SlantKernelTest, CrossedEdgesDrawTheUpperPartMirrored)
{
    // Corner 0 dragged past corner 1: the top edge runs right to left, the
    // bottom edge left to right; they cross after C = 7 x 8 / 14 = 4 rows.
    const std::vector<BYTE> src = Noise(64, 5);
    const int16_t s = MakeBuffer(8, 8, 8, src), sm = MakeBuffer(8, 8, 8, {255});
    const int16_t d = MakeBuffer(8, 8, 8, {7}), dm = MakeBuffer(8, 8, 8, {0});
    Corners({7, 0}, {0, 0}, {7, 7}, {0, 7});
    ASSERT_EQ(XformSlantHorizontal(s, d, sm, dm, 2), 1);
    const std::vector<BYTE> out = ReadBuffer(d), mask = ReadBuffer(dm);
    const auto at = [&](int x, int y) { return out[y * 8 + x]; };
    const auto S = [&](int x, int y) { return src[y * 8 + x]; };
    for (int x = 0; x < 8; ++x) EXPECT_EQ(at(x, 0), S(7 - x, 0)) << "row 0 reversed, column " << x;
    // Row 3 (mirrored) and row 5 (upright) both sample source columns 0 and 4
    // into columns 3 and 4, in opposite orders.
    EXPECT_EQ(at(3, 3), S(4, 3));
    EXPECT_EQ(at(4, 3), S(0, 3));
    EXPECT_EQ(at(3, 5), S(0, 5));
    EXPECT_EQ(at(4, 5), S(4, 5));
    // The crossing row is one pixel wide.
    for (int x = 0; x < 8; ++x) EXPECT_EQ(mask[4 * 8 + x], x == 4 ? 255 : 0) << x;
    EXPECT_EQ(at(4, 4), S(0, 4));
    for (int16_t b : {s, sm, d, dm}) BufFree(b);
}

TEST_F(SlantKernelTest, VerticalSlantIsTheHorizontalOneTransposed)
{
    struct Case {
        int type;                 // 1 RGB, 2 gray, 3 paletted
        int W, H, w, h;           // source and frame sizes (horizontal form)
        POINT p[4];
    };
    const Case cases[] = {
        {1, 6, 5, 9, 5, {{3, 0}, {8, 0}, {5, 5}, {0, 5}}},     // parallelogram, RGB
        {2, 8, 8, 8, 8, {{7, 0}, {0, 0}, {7, 7}, {0, 7}}},     // crossed edges
        {3, 5, 4, 7, 4, {{0, 0}, {6, 0}, {4, 4}, {2, 4}}},     // a narrowing span, nearest
    };
    for (const Case& c : cases) {
        const int b = c.type == 1 ? 3 : 1;
        const int16_t bits = int16_t(8 * b);
        const std::vector<BYTE> src = Noise(size_t(c.W) * c.H * b, unsigned(c.type));
        std::vector<BYTE> srcMask = Noise(size_t(c.W) * c.H, 3);
        for (BYTE& m : srcMask) m = m < 60 ? 0 : m;
        const std::vector<BYTE> fill(size_t(c.w) * c.h * b, 9), zero(size_t(c.w) * c.h, 0);

        const int16_t s = MakeBuffer(int16_t(bits), int16_t(c.W), int16_t(c.H), src);
        const int16_t sm = MakeBuffer(8, int16_t(c.W), int16_t(c.H), srcMask);
        const int16_t d = MakeBuffer(bits, int16_t(c.w), int16_t(c.h), fill);
        const int16_t dm = MakeBuffer(8, int16_t(c.w), int16_t(c.h), zero);
        Corners(c.p[0], c.p[1], c.p[2], c.p[3]);
        ASSERT_EQ(XformSlantHorizontal(s, d, sm, dm, int16_t(c.type)), 1);

        const auto T = [](POINT q) { return POINT{q.y, q.x}; };
        const int16_t vs = MakeBuffer(bits, int16_t(c.H), int16_t(c.W), Transpose(src, c.W, c.H, b));
        const int16_t vsm = MakeBuffer(8, int16_t(c.H), int16_t(c.W), Transpose(srcMask, c.W, c.H, 1));
        const int16_t vd = MakeBuffer(bits, int16_t(c.h), int16_t(c.w), fill);
        const int16_t vdm = MakeBuffer(8, int16_t(c.h), int16_t(c.w), zero);
        // Handle 3 (bottom-left) of the vertical frame ends the first edge.
        Corners(T(c.p[0]), T(c.p[3]), T(c.p[2]), T(c.p[1]));
        ASSERT_EQ(XformSlantVertical(vs, vd, vsm, vdm, int16_t(c.type)), 1);
        EXPECT_EQ(ReadBuffer(vd), Transpose(ReadBuffer(d), c.w, c.h, b)) << "type " << c.type;
        EXPECT_EQ(ReadBuffer(vdm), Transpose(ReadBuffer(dm), c.w, c.h, 1)) << "type " << c.type;
        if (c.type == 3) {
            for (BYTE v : ReadBuffer(d)) EXPECT_TRUE(v == 9 || std::count(src.begin(), src.end(), v)) << int(v);
        }
        for (int16_t x : {s, sm, d, dm, vs, vsm, vd, vdm}) BufFree(x);
    }
}

}  // namespace
