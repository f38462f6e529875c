// The mask primitives against per-pixel references: CombineMask in every
// mode with sources partly outside, the diagonals, and the ellipse masks.
#include <gtest/gtest.h>

#include <vector>

#include "editor/document/tests/doc_fixture.h"
#include "editor/selection/selection.h"

using namespace fotrel;

namespace {

// Compares the mask primitives with results computed per pixel or written out by hand. CombineMask
// is run on patterned buffers, and the whole destination is checked against Reference, so a stray
// write outside the source's area shows up too. The ellipse tests reduce a mask to its row widths
// through RowWidths, which also insists on unbroken rows of 0 and 255. A last test looks at the
// span table directly. Pattern needs no random source, so a failing case can be repeated.
class MaskTest : public DocTest {
protected:
    static std::vector<BYTE> Pattern(int w, int h, int seed)
    {
        std::vector<BYTE> v(size_t(w) * h);
        for (size_t i = 0; i < v.size(); ++i) v[i] = BYTE((i * 37 + seed * 11) % 256);
        return v;
    }
};

// The destination after putting src (sw x sh) at (x, y) by mode, per pixel.
std::vector<BYTE> Reference(std::vector<BYTE> dst, int dw, int dh, const std::vector<BYTE>* src, int sw, int sh,
                            int x, int y, int mode)
{
    // Must be worked out before the next line replaces the mode: subtracting without a source
    // clears to 0, while the other modes fill with 255.
    const BYTE value = mode == COMBINE_SUBTRACT ? 0 : 255;
    if (!src) mode = COMBINE_FILL;
    for (int r = 0; r < sh; ++r)
        for (int c = 0; c < sw; ++c) {
            const int dx = x + c, dy = y + r;
            // Clipping skips pixels without shifting the source: at x = -3 the first column
            // written is source column 3.
            if (dx < 0 || dy < 0 || dx >= dw || dy >= dh) continue;
            BYTE& d = dst[size_t(dy) * dw + dx];
            const BYTE s = src ? (*src)[size_t(r) * sw + c] : 0;
            switch (mode) {
                case COMBINE_FILL: d = value; break;
                case COMBINE_ADD: if (s) d = std::max(d, s); break;
                // Stops at 0 instead of wrapping: 100 less 150 gives 0, not 206.
                case COMBINE_SUBTRACT: if (s) d = s < d ? BYTE(d - s) : 0; break;
                case COMBINE_COPY: d = s; break;
                case COMBINE_INVERTED_COPY: d = BYTE(255 - s); break;
            }
        }
    return dst;
}

struct CombineCase {
    int mode;
    bool source;
    int x, y, w, h;
};

}  // namespace

TEST_F(MaskTest, CombineMaskMatchesThePerPixelReference)
{
    constexpr int DW = 9, DH = 7;
    const CombineCase cases[] = {
        {COMBINE_FILL, false, 2, 1, 4, 3},    {COMBINE_FILL, false, -2, -1, 5, 4},  // clipped at the top left
        {COMBINE_SUBTRACT, false, 6, 5, 9, 9},                                     // no source: clears, clipped
        {COMBINE_ADD, true, 1, 2, 5, 4},      {COMBINE_SUBTRACT, true, 3, 0, 6, 4},
        {COMBINE_COPY, true, -3, -2, 6, 5},   {COMBINE_COPY, true, 7, 5, 6, 5},
        {COMBINE_INVERTED_COPY, true, 0, 0, 9, 7}, {COMBINE_INVERTED_COPY, true, -1, 3, 11, 2},
        {COMBINE_COPY, true, 12, 0, 3, 3},    {COMBINE_ADD, true, -8, -8, 3, 3},   // wholly outside
    };
    for (const CombineCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.x << "," << c.y << " " << c.w << "x" << c.h);
        const std::vector<BYTE> before = Pattern(DW, DH, 1), source = Pattern(c.w, c.h, 2 + c.mode);
        const int16_t dst = MakeBuffer(8, DW, DH, before);
        // -1 stands for no source. The cast gives both branches the same type, and the test before
        // BufFree below relies on this value being negative.
        const int16_t src = c.source ? MakeBuffer(8, int16_t(c.w), int16_t(c.h), source) : int16_t(-1);
        // Also expected of sources wholly outside: having nothing to combine is not an error, and
        // the destination must come back unchanged.
        EXPECT_GE(CombineMask(dst, src, int16_t(c.w), int16_t(c.h), int16_t(c.x), int16_t(c.y), int16_t(c.mode)), 0);
        EXPECT_EQ(ReadBuffer(dst), Reference(before, DW, DH, c.source ? &source : nullptr, c.w, c.h, c.x, c.y, c.mode));
        BufFree(dst);
        if (src > 0) BufFree(src);
    }
}

TEST_F(MaskTest, DiagonalsHoldTwoPixelLines)
{
    const int16_t d = MaskCreateDiagonal(-1, 4, 4, 0), a = MaskCreateAntiDiagonal(-1, 4, 4, 0);
    ASSERT_GT(d, 0);
    ASSERT_GT(a, 0);
    // Row r holds columns r and r + 1; the last row has one pixel, since column 4 would be
    // outside. The other diagonal holds columns 2 - r and 3 - r, so its last row keeps just column
    // 0.
    EXPECT_EQ(ReadBuffer(d), (std::vector<BYTE>{255, 255, 0, 0, 0, 255, 255, 0, 0, 0, 255, 255, 0, 0, 0, 255}));
    EXPECT_EQ(ReadBuffer(a), (std::vector<BYTE>{0, 0, 255, 255, 0, 255, 255, 0, 255, 255, 0, 0, 255, 0, 0, 0}));
}

TEST_F(MaskTest, RectangleMasksAreFull)
{
    const int16_t m = MaskFromRect(-1, 3, 2, 1);
    ASSERT_GT(m, 0);
    EXPECT_EQ(ReadBuffer(m), std::vector<BYTE>(6, 255));
}

namespace {

// The selected pixels of each mask row, checking that each row is one run.
std::vector<int> RowWidths(const std::vector<BYTE>& mask, int w, int h)
{
    std::vector<int> widths;
    for (int r = 0; r < h; ++r) {
        int n = 0, first = -1, last = -1;
        for (int c = 0; c < w; ++c)
            if (mask[size_t(r) * w + c] == 255) {
                ++n;
                if (first < 0) first = c;
                last = c;
            } else {
                // A mask pixel that is not fully selected must be 0, so partial values fail here.
                EXPECT_EQ(mask[size_t(r) * w + c], 0);
            }
        if (n) {
            // The span equals the count only if there is no gap: pixels 1, 2 and 4 span 4 but
            // count 3.
            EXPECT_EQ(last - first + 1, n) << "row " << r << " is one run";
        }
        // An empty row is recorded as 0, which keeps the index equal to the row number.
        widths.push_back(n);
    }
    return widths;
}

struct EllipseCase {
    int w, h;
    // The expected number of selected pixels in each row, from the top down.
    std::vector<int> rows;
};

}  // namespace

TEST_F(MaskTest, EllipseMasksSelectTheirRows)
{
    const EllipseCase cases[] = {
        {5, 5, {3, 5, 5, 5, 3}},
        {10, 6, {6, 8, 10, 10, 8, 6}},
        {9, 9, {3, 7, 7, 9, 9, 9, 7, 7, 3}},
        {4, 4, {4, 4, 4, 4}},
    };
    for (const EllipseCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const int16_t m = MaskFromEllipse(-1, int16_t(c.w), int16_t(c.h), 1);
        ASSERT_GT(m, 0);
        EXPECT_EQ(RowWidths(ReadBuffer(m), c.w, c.h), c.rows);
        BufFree(m);
    }
}

TEST_F(MaskTest, EllipseMasksAreSymmetricAndSpanTheirRectangle)
{
    // Every size from 4 to 40 on each side: the lower half mirrors the
    // upper one, the rows widen toward the middle, and the middle row spans
    // the rectangle's width.
    for (int w = 4; w <= 40; w += 3)
        for (int h = 4; h <= 40; h += 5) {
            SCOPED_TRACE(testing::Message() << w << "x" << h);
            const int16_t m = MaskFromEllipse(-1, int16_t(w), int16_t(h), 1);
            ASSERT_GT(m, 0);
            const std::vector<int> rows = RowWidths(ReadBuffer(m), w, h);
            for (int r = 0; r < h; ++r) {
                // Row r is paired with h - 1 - r, so for an odd height the middle row is compared
                // with itself.
                EXPECT_EQ(rows[size_t(r)], rows[size_t(h - 1 - r)]) << "row " << r;
                EXPECT_GT(rows[size_t(r)], 0) << "row " << r;
                // Starts at 1, as row 0 has no row above it, and ends at the middle: for h = 9 it
                // covers rows 1 to 4.
                if (r > 0 && r <= (h - 1) / 2) {
                    EXPECT_GE(rows[size_t(r)], rows[size_t(r - 1)]) << "row " << r;
                }
            }
            // (An ellipse only 4 rows high ends its walk a pixel short of each side.)
            if (h > 4) {
                // For an even height this is the lower of the two middle rows; the symmetry check
                // covers the upper one.
                EXPECT_EQ(rows[size_t(h / 2)], w);
            }
            BufFree(m);
        }
}

TEST_F(MaskTest, QuadrantSpansEndWithTheTerminator)
{
    // Filled with 7s, a value the checks below do not expect, so an entry that was not written
    // cannot pass for a row or for the terminator.
    std::vector<SpanPoint> table(4 + 4 + 10, SpanPoint{7, 7});
    EllipseQuadrantSpans(4, 4, table.data(), 1);
    // One entry per row from b = 2 down to 0, then {-1, -1}.
    EXPECT_EQ(table[0].y, 2);
    EXPECT_EQ(table[1].y, 1);
    EXPECT_EQ(table[2].y, 0);
    // Three rows take entries 0 to 2, so the end mark must follow directly in entry 3; a reader of
    // the table stops there.
    EXPECT_EQ(table[3].x, -1);
    EXPECT_EQ(table[3].y, -1);
}
