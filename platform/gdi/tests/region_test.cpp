// Regions: set operations against a pixel predicate, ellipses, polygons
// with both fill modes, and clipping of drawing through regions.
#include <functional>

#include "gdi_test_support.h"

namespace {

using RegionTest = GdiTest;

// One row of the table: the mode given to CombineRgn, the region type it must return, and a
// predicate that takes a pixel's membership in a and in b and says whether the result holds that
// pixel.
struct CombineCase {
    int16_t mode;
    int16_t kind;
    std::function<bool(bool, bool)> in;
};

// The handle d is the destination of every call, so each combination must replace whatever the
// previous one left in it.
TEST_F(RegionTest, CombinationsMatchTheirPixelRule)
{
    // The expected types follow from the shapes. AND gives the single square (2,2)-(4,4) and COPY
    // gives a itself, so both are simple. The other three leave outlines with inner corners that
    // one rectangle cannot describe.
    const CombineCase cases[] = {
        {RGN_AND, SIMPLEREGION, [](bool a, bool b) { return a && b; }},
        {RGN_OR, COMPLEXREGION, [](bool a, bool b) { return a || b; }},
        {RGN_XOR, COMPLEXREGION, [](bool a, bool b) { return a != b; }},
        {RGN_DIFF, COMPLEXREGION, [](bool a, bool b) { return a && !b; }},
        {RGN_COPY, SIMPLEREGION, [](bool a, bool) { return a; }},
    };
    HRGN a = CreateRectRgn(0, 0, 4, 4), b = CreateRectRgn(2, 2, 6, 6), d = CreateRectRgn(0, 0, 0, 0);
    for (const CombineCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        EXPECT_EQ(CombineRgn(d, a, b, c.mode), c.kind);
        // Scanning from -1 to 7 also covers pixels outside both squares, where no mode may report
        // a hit.
        for (int y = -1; y < 8; ++y)
            for (int x = -1; x < 8; ++x) {
                // Rectangles leave out their right and bottom edges. Pixel (4,4) is therefore
                // outside a but inside b, which puts it in the XOR result and not in the DIFF
                // result.
                const bool ia = x >= 0 && x < 4 && y >= 0 && y < 4, ib = x >= 2 && x < 6 && y >= 2 && y < 6;
                ASSERT_EQ(PtInRegion(d, int16_t(x), int16_t(y)) != 0, c.in(ia, ib)) << x << "," << y;
            }
    }
    // The same handle serves as both sources here; a region minus itself must be null.
    EXPECT_EQ(CombineRgn(d, a, a, RGN_DIFF), NULLREGION);
    // 9 is none of the RGN_ modes, so the call must report an error.
    EXPECT_EQ(CombineRgn(d, a, b, 9), ERROR);
    DeleteObject(a);
    DeleteObject(b);
    DeleteObject(d);
}

// Rectangles that only touch, lie apart or meet a null region: the cases
// that skip the band walk.
TEST_F(RegionTest, TouchingDisjointAndNullOperandsCombineExactly)
{
    struct Case {
        RECT a, b;
        int16_t mode, kind;
        RECT box;  // of the result
    };
    // The first two rows share only the edge x = 4 or y = 4, which belongs to one side alone, so
    // the intersection is null. In the third, b reaches below a: the top is max(0,1) = 1 and the
    // bottom is min(4,9) = 4. An all-zero RECT stands for a null region.
    const Case cases[] = {
        {{0, 0, 4, 4}, {4, 0, 8, 4}, RGN_AND, NULLREGION, {0, 0, 0, 0}},
        {{0, 0, 4, 4}, {0, 4, 4, 8}, RGN_AND, NULLREGION, {0, 0, 0, 0}},
        {{0, 0, 4, 4}, {1, 1, 3, 9}, RGN_AND, SIMPLEREGION, {1, 1, 3, 4}},
        {{0, 0, 4, 4}, {0, 0, 0, 0}, RGN_AND, NULLREGION, {0, 0, 0, 0}},
        {{0, 0, 0, 0}, {2, 2, 5, 5}, RGN_OR, SIMPLEREGION, {2, 2, 5, 5}},
        {{2, 2, 5, 5}, {0, 0, 0, 0}, RGN_XOR, SIMPLEREGION, {2, 2, 5, 5}},
        {{2, 2, 5, 5}, {0, 0, 0, 0}, RGN_DIFF, SIMPLEREGION, {2, 2, 5, 5}},
        {{0, 0, 0, 0}, {2, 2, 5, 5}, RGN_DIFF, NULLREGION, {0, 0, 0, 0}},
    };
    HRGN d = CreateRectRgn(0, 0, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " a.right " << c.a.right << " b.top " << c.b.top);
        HRGN a = CreateRectRgnIndirect(&c.a), b = CreateRectRgnIndirect(&c.b);
        EXPECT_EQ(CombineRgn(d, a, b, c.mode), c.kind);
        RECT box{};
        GetRgnBox(d, &box);
        EXPECT_EQ(box.left, c.box.left);
        EXPECT_EQ(box.top, c.box.top);
        EXPECT_EQ(box.right, c.box.right);
        EXPECT_EQ(box.bottom, c.box.bottom);
        DeleteObject(a);
        DeleteObject(b);
    }
    DeleteObject(d);
}

// Two rectangles that meet at x = 2 must merge into one, so that a region built in steps equals
// one created whole.
TEST_F(RegionTest, EqualRegionsHaveOneForm)
{
    HRGN left = CreateRectRgn(0, 0, 2, 4), right = CreateRectRgn(2, 0, 5, 4),
         whole = CreateRectRgn(0, 0, 5, 4);
    HRGN u = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(u, left, right, RGN_OR);
    EXPECT_TRUE(EqualRgn(u, whole));
    // Room for four rectangles although one is expected, so an unmerged union would show in the
    // count.
    RECT rects[4];
    EXPECT_EQ(GdiGetRgnRects(u, rects, 4), 1);
    // OffsetRgn moves u itself: (0,0,5,4) shifted by (10,-1) becomes (10,-1,15,3). It keeps its
    // size but no longer equals whole.
    EXPECT_EQ(OffsetRgn(u, 10, -1), SIMPLEREGION);
    RECT box;
    EXPECT_EQ(GetRgnBox(u, &box), SIMPLEREGION);
    EXPECT_TRUE(box.left == 10 && box.top == -1 && box.right == 15 && box.bottom == 3);
    EXPECT_FALSE(EqualRgn(u, whole));
    for (HRGN r : {left, right, whole, u}) DeleteObject(r);
}

TEST_F(RegionTest, EllipseIsSymmetricAndInsideItsRectangle)
{
    HRGN e = CreateEllipticRgn(0, 0, 10, 6);
    RECT box;
    GetRgnBox(e, &box);
    EXPECT_TRUE(box.left == 0 && box.top == 0 && box.right == 10 && box.bottom == 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) {
            // Columns run from 0 to 9 and rows from 0 to 5, so the mirror partners are 9 - x and 5
            // - y; column 0 pairs with column 9.
            const bool here = PtInRegion(e, int16_t(x), int16_t(y));
            EXPECT_EQ(here, PtInRegion(e, int16_t(9 - x), int16_t(y)) != 0) << x << "," << y;
            EXPECT_EQ(here, PtInRegion(e, int16_t(x), int16_t(5 - y)) != 0) << x << "," << y;
        }
    EXPECT_TRUE(PtInRegion(e, 5, 3));
    EXPECT_FALSE(PtInRegion(e, 0, 0));
    // The outline touches the left side at mid height, so (0,3) is inside while the corner (0,0)
    // is not.
    EXPECT_TRUE(PtInRegion(e, 0, 3));
    DeleteObject(e);
}

TEST_F(RegionTest, PolygonFillModesDifferInsideAStar)
{
    // A five-pointed star drawn in one stroke: its centre is wound twice.
    const POINT star[5] = {{50, 0}, {79, 90}, {2, 35}, {97, 35}, {21, 90}};
    // At (50,50) a ray to the right crosses two edges, near x = 66 and x = 76, both running
    // downwards. Two crossings are even, so ALTERNATE leaves the centre out; the winding number is
    // not zero, so WINDING fills it.
    HRGN alt = CreatePolygonRgn(star, 5, ALTERNATE), wind = CreatePolygonRgn(star, 5, WINDING);
    EXPECT_FALSE(PtInRegion(alt, 50, 50));
    EXPECT_TRUE(PtInRegion(wind, 50, 50));
    EXPECT_TRUE(PtInRegion(alt, 50, 10));  // a tip
    // The long side is the line x + y = 10. (8,8) lies within the bounding box but beyond that
    // line.
    const POINT tri[3] = {{0, 0}, {10, 0}, {0, 10}};
    HRGN t = CreatePolygonRgn(tri, 3, ALTERNATE);
    EXPECT_TRUE(PtInRegion(t, 1, 1));
    EXPECT_FALSE(PtInRegion(t, 8, 8));
    // One point encloses nothing, so a null handle comes back and there is nothing to delete.
    EXPECT_FALSE(CreatePolygonRgn(tri, 1, ALTERNATE));
    for (HRGN r : {alt, wind, t}) DeleteObject(r);
}

TEST_F(RegionTest, ClippingLimitsDrawingAndSaveDcKeepsIt)
{
    MemDc m(8, 8, 1, 24);
    HRGN r = CreateRectRgn(2, 2, 6, 6);
    EXPECT_EQ(SelectClipRgn(m.dc(), r), SIMPLEREGION);
    DeleteObject(r);  // the DC keeps its own copy
    // Taking pixel (3,3) out of the square leaves a hole, which makes the clip region complex.
    EXPECT_EQ(ExcludeClipRect(m.dc(), 3, 3, 4, 4), COMPLEXREGION);
    const int16_t saved = SaveDC(m.dc());
    // Only column 2 of the clip has x < 3. The hole lies in column 3, so what remains is one
    // rectangle again.
    EXPECT_EQ(IntersectClipRect(m.dc(), 0, 0, 3, 8), SIMPLEREGION);
    PatBlt(m.dc(), 0, 0, 8, 8, WHITENESS);
    EXPECT_EQ(GetPixel(m.dc(), 2, 2), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(m.dc(), 4, 4), 0xFFFFFFFFu);  // outside the clip
    // This brings back the square with its hole, so the second fill reaches pixels such as (5,5)
    // that the narrow clip kept black.
    RestoreDC(m.dc(), saved);
    PatBlt(m.dc(), 0, 0, 8, 8, WHITENESS);
    // A null handle removes the clip region. It has to go before the reads below, because GetPixel
    // returns 0xFFFFFFFF instead of a colour outside the clip.
    SelectClipRgn(m.dc(), HRGN{});
    EXPECT_EQ(GetPixel(m.dc(), 5, 5), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(m.dc(), 3, 3), RGB(0, 0, 0));  // excluded
    EXPECT_EQ(GetPixel(m.dc(), 1, 1), RGB(0, 0, 0));
    RECT box;
    EXPECT_EQ(GetClipBox(m.dc(), &box), SIMPLEREGION);
    EXPECT_TRUE(box.right == 8 && box.bottom == 8);
}

TEST_F(RegionTest, FillAndFrameRegions)
{
    MemDc m(8, 8, 1, 24);
    HRGN r = CreateRectRgn(1, 1, 7, 7);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    // The frame is 2 wide at the sides and 1 high at top and bottom. In the region (1,1)-(7,7)
    // that is columns 1, 2, 5 and 6 plus rows 1 and 6.
    EXPECT_TRUE(FrameRgn(m.dc(), r, red, 2, 1));
    EXPECT_EQ(GetPixel(m.dc(), 2, 3), RGB(255, 0, 0));  // within 2 of the left edge
    EXPECT_EQ(GetPixel(m.dc(), 3, 3), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(m.dc(), 3, 1), RGB(255, 0, 0));  // the top edge is 1 high
    EXPECT_EQ(GetPixel(m.dc(), 3, 2), RGB(0, 0, 0));
    // The unframed inside is still black and turns white; (0,0) is outside the region and must not
    // change.
    EXPECT_TRUE(InvertRgn(m.dc(), r));
    EXPECT_EQ(GetPixel(m.dc(), 3, 3), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(m.dc(), 0, 0), RGB(0, 0, 0));
    DeleteObject(r);
    DeleteObject(red);
}

}  // namespace
