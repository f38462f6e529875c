// Halftone screens: the cell chosen for angles and frequencies, the
// supercell geometry, the sort's order of equal spots, the thresholds on
// both sides of 500 pixels, the quadrant turn and the limits.
#include <algorithm>
#include <map>

#include "print_fixture.h"

namespace {

using namespace fotrel;

// Checks how a screen is made, from the choice of a cell to the finished threshold matrix.
// ScreenCellSelect turns angle and frequency into a small vector and a scale, ScreenCellGeometry
// sizes the supercell from them, and HalftoneBuildScreen returns the matrix as a buffer that the
// caller frees. The sort and the spot function are then tested on their own. Angles and
// frequencies are in tenths: 450 is 45 degrees, 530 is 53 lines per inch.
struct CellCase {
    const char* name;
    int16_t angle, frequency, resolution;
    int16_t result;  // ScreenCellSelect
    int16_t candidate, a, b, F, quadrant;
    int16_t d, e, L, T;  // the geometry when a cell was chosen
    int32_t A;
};

// In the rows with geometry, e = d * F, L = e * (a * a + b * b), T = e * (a + b) and A = e * L. In
// the first row 300 / 53 is a period of 5.66 pixels, met by F = 4 times the vector (1, 1); with d
// = 2, e is 8, L and T are 16 and A is 128.
constexpr CellCase CELL_CASES[] = {
    {"45 degrees, 53 lpi, 300 dpi", 450, 530, 300, 0, 18, 1, 1, 4, 0, 2, 8, 16, 16, 128},
    {"90 degrees is 0 in quadrant 1", 900, 530, 300, 0, 0, 1, 0, 6, 1, 2, 12, 12, 12, 144},
    {"89 degrees mirrors to 1 and turns", 890, 530, 300, 0, 0, 1, 0, 6, 1, 2, 12, 12, 12, 144},
    {"105 degrees is 15 in quadrant 1", 1050, 530, 300, 0, 3, 5, 1, 1, 1, 2, 2, 52, 12, 104},
    {"-15 degrees is 345: mirrored 15", -150, 530, 300, 0, 3, 1, 5, 1, 3, 2, 2, 52, 12, 104},
    {"26.6 degrees, exactly 500 pixels", 266, 134, 300, 0, 9, 2, 1, 10, 0, 1, 10, 50, 30, 500},
    {"period below half a pixel", 450, 30000, 300, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0},
};

TEST_F(PrintTest, CellSelectionAndGeometryFollowTheScoreAndTheAreaRule)
{
    for (const CellCase& c : CELL_CASES) {
        SCOPED_TRACE(c.name);
        ScreenCellReset();
        ScreenCell cell{};
        ASSERT_EQ(ScreenCellSelect(&cell, c.angle, c.frequency, c.resolution), c.result);
        EXPECT_EQ(cell.candidate, c.candidate);
        EXPECT_EQ(ScreenCandidates()[c.candidate].used, 1);
        // A period that is too short still names and marks a candidate, but there is no geometry
        // to check.
        if (c.result != 0) continue;
        EXPECT_EQ(cell.a, c.a);
        EXPECT_EQ(cell.b, c.b);
        EXPECT_EQ(cell.F, c.F);
        EXPECT_EQ(cell.quadrant, c.quadrant);
        ASSERT_EQ(ScreenCellGeometry(&cell), 0);
        EXPECT_EQ(cell.d, c.d);
        EXPECT_EQ(cell.e, c.e);
        EXPECT_EQ(cell.L, c.L);
        EXPECT_EQ(cell.T, c.T);
        EXPECT_EQ(cell.A, c.A);
    }
    // The table's angles and lengths are the vectors' own.
    EXPECT_NEAR(ScreenCandidates()[13].angle, 35.5377, 1e-4);
    EXPECT_NEAR(ScreenCandidates()[17].length, 9.2195, 1e-4);
}

// The matrix as bytes, row by row.
std::vector<BYTE> Matrix(int16_t buffer)
{
    std::vector<BYTE> out;
    const int16_t side = BufGetInfo(buffer, BI_WIDTH);
    RowScope rows(buffer, 0, ROW_READ);
    for (auto row = rows.Next(); !row.empty(); row = rows.Next())
        out.insert(out.end(), row.begin(), row.begin() + side);
    return out;
}

// Works out the expected thresholds by rank. Up to 500 pixels the value is rounded: for A = 128,
// rank 0 gives (256 + 64) / 129 = 2 and rank 127 gives 254. Above 500 it is cut and raised by one:
// for A = 529, ranks 0 and 528 give 1 and 255. No threshold is 0.
std::multiset<int> Thresholds(int32_t A, int copies)
{
    std::multiset<int> t;
    for (int32_t rank = 0; rank < A; ++rank)
        for (int k = 0; k < copies; ++k)
            t.insert(A <= 500 ? int(((rank + 1) * 256 + (A + 1) / 2) / (A + 1)) : int(rank * 255 / A + 1));
    return t;
}

struct ScreenCase {
    const char* name;
    int16_t angle, frequency, resolution, shape;
    int16_t side;
    int32_t A;
    int copies;  // c: the supercell's repeats in the matrix
};

// copies is side * side / A: 16 * 16 / 128 = 2, 50 * 50 / 500 = 5, 52 * 52 / 104 = 26.
constexpr ScreenCase SCREEN_CASES[] = {
    {"round, 45 degrees", 450, 530, 300, SCREEN_ROUND, 16, 128, 2},
    {"ellipse, 26.6 degrees, 500 pixels", 266, 134, 300, SCREEN_ELLIPSE, 50, 500, 5},
    {"line, 0 degrees, 529 pixels", 0, 130, 300, SCREEN_LINE, 23, 529, 1},
    {"cross at 105 degrees", 1050, 530, 300, SCREEN_CROSS, 52, 104, 26},
};

TEST_F(PrintTest, ScreenMatrixHoldsEveryRanksThresholdOncePerRepeat)
{
    for (const ScreenCase& c : SCREEN_CASES) {
        SCOPED_TRACE(c.name);
        const int16_t screen = HalftoneBuildScreen(c.angle, c.frequency, c.resolution, c.shape);
        ASSERT_GT(screen, 0);
        EXPECT_EQ(BufGetInfo(screen, BI_WIDTH), c.side);
        EXPECT_EQ(BufGetInfo(screen, BI_HEIGHT), c.side);
        const std::vector<BYTE> m = Matrix(screen);
        EXPECT_EQ(std::multiset<int>(m.begin(), m.end()), Thresholds(c.A, c.copies));
        BufFree(screen);
    }
}

TEST_F(PrintTest, RoundDotGrowsFromTheCellCentre)
{
    // 0 degrees, a 10-pixel cell, no subdivision: the spot order is plain to see.
    const int16_t screen = HalftoneBuildScreen(0, 1000, 1000, SCREEN_ROUND);
    ASSERT_GT(screen, 0);
    const std::vector<BYTE> m = Matrix(screen);
    // One hundred ranks spread over 256 levels lie about 2.5 apart, so no two share a threshold
    // and the maximum marks a single pixel.
    ASSERT_EQ(m.size(), 100u);
    // The highest spot values (the centre) rank last: the ink dot at
    // threshold 255 is the last to turn white.
    EXPECT_EQ(*std::max_element(m.begin(), m.end()), m[5 * 10 + 5]);
    EXPECT_LT(m[0], m[5 * 10 + 5]);
    BufFree(screen);
}

TEST_F(PrintTest, QuadrantTurnsTheMatrix)
{
    const int16_t upright = HalftoneBuildScreen(0, 530, 300, SCREEN_ELLIPSE);
    const int16_t turned = HalftoneBuildScreen(900, 530, 300, SCREEN_ELLIPSE);
    const int16_t half = HalftoneBuildScreen(1800, 530, 300, SCREEN_ELLIPSE);
    ASSERT_GT(upright, 0);
    ASSERT_GT(turned, 0);
    ASSERT_GT(half, 0);
    const std::vector<BYTE> m = Matrix(upright), q1 = Matrix(turned), q2 = Matrix(half);
    const int L = BufGetInfo(upright, BI_WIDTH);
    ASSERT_EQ(L, 12);
    for (int i = 0; i < L; ++i)
        for (int j = 0; j < L; ++j) {
            // A quarter turn: the top left value comes from row 11, column 0 of the upright
            // matrix. The half turn below takes it from row 11, column 11.
            EXPECT_EQ(q1[size_t(i * L + j)], m[size_t((L - 1 - j) * L + i)]) << i << "," << j;
            EXPECT_EQ(q2[size_t(i * L + j)], m[size_t((L - 1 - i) * L + L - 1 - j)]) << i << "," << j;
        }
    BufFree(upright);
    BufFree(turned);
    BufFree(half);
}

TEST_F(PrintTest, TileLimitAndTooHighFrequency)
{
    // A 178-pixel tile still fits the record buffer; 179 does not.
    const int16_t largest = HalftoneBuildScreen(0, 100, 1780, SCREEN_SQUARE);
    EXPECT_GT(largest, 0);
    if (largest > 0) { EXPECT_EQ(BufGetInfo(largest, BI_WIDTH), 178); }
    BufFree(largest);
    EXPECT_EQ(HalftoneBuildScreen(0, 100, 1790, SCREEN_SQUARE), ERR_HALFTONE_CELL_TOO_LARGE);
    // The period is a tenth of a pixel. The result is 0, not a buffer; HalftoneResampleGray then
    // falls back to ordered dither, as the kernel tests show.
    EXPECT_EQ(HalftoneBuildScreen(450, 30000, 300, SCREEN_ROUND), 0);
    // Nothing is left behind by any of them.
    EXPECT_EQ(BufferCount(), 0);
}

// Pins the order of equal spots, since rank decides which pixel gets which threshold. Three equal
// records come out as 2, 0, 1, so a stable sort in its place would change the screens.
TEST(SpotOrderSortTest, EqualSpotsEndInTheOrderTheSecondPassLeaves)
{
    ScreenPixelRecord three[3] = {{0, 0, 1.0, 0, 0, 0}, {1, 0, 1.0, 0, 0, 0}, {2, 0, 1.0, 0, 0, 0}};
    ASSERT_EQ(SpotOrderSort(three, 3), 0);
    EXPECT_EQ(three[0].x, 2);
    EXPECT_EQ(three[1].x, 0);
    EXPECT_EQ(three[2].x, 1);

    // Many records, many ties: sorted, nothing lost, the stack holds.
    std::vector<ScreenPixelRecord> many(5000);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = ScreenPixelRecord{int16_t(i), 0, double((i * 7919) % 97), 0, 0, 0};
    ASSERT_EQ(SpotOrderSort(many.data(), int32_t(many.size())), 0);
    // x carries the original index. With 5000 records and 5000 flags, all flags set means that
    // none was lost or doubled.
    std::vector<bool> seen(many.size());
    for (size_t i = 0; i < many.size(); ++i) {
        const double before = i ? many[i - 1].spot : 0.0, here = many[i].spot;
        if (i) { EXPECT_LE(before, here); }
        seen[size_t(many[i].x)] = true;
    }
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](bool b) { return b; }));
}

// A matrix depends on the order of these values, as thresholds come from ranks. The round spot
// rises from 0 at the corner to 2 at the middle of an edge and 3 at the centre.
TEST(SpotFunctionTest, ShapesOrderThePixelsAsTheirDotsGrow)
{
    struct Row {
        int16_t shape;
        double x, y, value;
    };
    const Row rows[] = {
        {SCREEN_ROUND, 0.5, 0.5, 3.0},     {SCREEN_ROUND, 0.0, 0.0, 0.0},
        {SCREEN_ROUND, 0.0, 0.5, 2.0},     {SCREEN_ELLIPSE, 0.5, 0.5, 1.0},
        {SCREEN_ELLIPSE, 1.0, 0.5, 0.5},   {SCREEN_ELLIPSE, 0.0, 0.0, -1.0},
        {SCREEN_DIAMOND, 0.25, 0.0, -1.5}, {SCREEN_LINE, 0.0, 0.25, -0.5},
        {SCREEN_SQUARE, 0.25, 0.0, -1.0},  {SCREEN_CROSS, 0.25, 0.0, -0.5},
        {SCREEN_THRESHOLD, 0.3, 0.3, 0.0},
    };
    for (const Row& r : rows) EXPECT_DOUBLE_EQ(SpotFunction(r.x, r.y, r.shape), r.value) << r.shape;
}

}  // namespace
