// The lasso's polygon mask against a brute-force point-in-polygon fill, and
// the point list's limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "editor/document/tests/doc_fixture.h"
#include "editor/selection/selection.h"

using namespace fotrel;

namespace {

// Records polygons through LassoAddPoint, turns them into masks with MaskFromPolygon and compares
// these pixel by pixel with an independent even-odd test. Pixels within a distance of 1 from an
// edge are held to a set of allowed values instead, because the edge itself is traced there. The
// point list lives outside the fixture, so TearDown resets it together with the shell port. Two
// smaller tests cover a polygon shrunk to one point and a full point list.
class LassoTest : public DocTest {
protected:
    void TearDown() override
    {
        LassoReset();
        SelectionPort() = SelectionShellPort{};
        DocTest::TearDown();
    }
    // Records the polygon closed back to its first point and makes its mask.
    std::vector<BYTE> Polygon(const std::vector<POINT>& pts, RECT* box)
    {
        // No reset comes between two polygons of one test, so this relies on the list being empty
        // again once a mask has been made.
        for (const POINT& p : pts) EXPECT_EQ(LassoAddPoint(p), 1);
        EXPECT_EQ(LassoAddPoint(pts.front()), 1);
        *box = LassoBox();
        // The box's edges are inclusive, hence the + 1: the triangle spans x 2 to 30 and y 2 to
        // 25, which gives a mask of 29 x 24.
        const int16_t mask =
            MaskFromPolygon(-1, int16_t(box->right - box->left + 1), int16_t(box->bottom - box->top + 1), 1);
        EXPECT_GT(mask, 0);
        // EXPECT_GT does not end the function. The empty result makes the caller's size assertion
        // fail instead of reading a buffer that does not exist.
        if (mask < 1) return {};
        std::vector<BYTE> out = ReadBuffer(mask);
        BufFree(mask);
        return out;
    }
};

// Even-odd test of the pixel centre (x, y) against the closed polygon.
bool Inside(const std::vector<POINT>& p, double x, double y)
{
    bool in = false;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        const double xi = p[i].x, yi = p[i].y, xj = p[j].x, yj = p[j].y;
        // Counts the edges crossed to the right of the point. The strict comparison on both ends
        // takes a vertex on the row once and skips horizontal edges, so the divisor is not zero.
        // For the triangle and (15, 10), the left edge is met at x = 6.4 and the right one at
        // 17.0; one flip, so the point is inside.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}

// Distance from (x, y) to the polygon's nearest edge.
double EdgeDistance(const std::vector<POINT>& p, double x, double y)
{
    double best = 1e9;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        const double ax = p[j].x, ay = p[j].y, bx = p[i].x, by = p[i].y;
        const double dx = bx - ax, dy = by - ay, len = dx * dx + dy * dy;
        // The clamp keeps the nearest point on the segment rather than on its endless line; an
        // edge of no length counts as its one point.
        const double t = len > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / len, 0.0, 1.0) : 0.0;
        best = std::min(best, std::hypot(x - (ax + t * dx), y - (ay + t * dy)));
    }
    return best;
}

struct PolygonCase {
    const char* name;
    std::vector<POINT> points;
};

}  // namespace

// Pixels clear of the traced edges are selected exactly when they lie inside;
// the edges themselves are traced (never 0); nothing outside the spans is filled.
TEST_F(LassoTest, PolygonMaskMatchesThePointInPolygonFill)
{
    const PolygonCase cases[] = {
        {"triangle", {{10, 2}, {30, 25}, {2, 20}}},
        {"square", {{5, 5}, {25, 5}, {25, 25}, {5, 25}}},
        {"concave comb",
         {{0, 0}, {30, 0}, {30, 30}, {22, 30}, {22, 8}, {15, 8}, {15, 30}, {8, 30}, {8, 8}, {0, 8}}},
        {"concave arrow", {{0, 10}, {20, 0}, {12, 10}, {20, 20}}},
        {"star",
         {{15, 0}, {19, 11}, {30, 11}, {21, 18}, {25, 30}, {15, 22}, {5, 30}, {9, 18}, {0, 11}, {11, 11}}},
        {"self-touching", {{0, 0}, {10, 10}, {20, 0}, {20, 20}, {10, 10}, {0, 20}}},
        {"rightmost at a spike", {{0, 5}, {10, 0}, {40, 6}, {10, 12}}},
        {"one pixel wide", {{3, 0}, {3, 12}}},
        {"horizontal sliver", {{0, 4}, {25, 4}, {25, 5}, {0, 5}}},
    };
    for (const PolygonCase& c : cases) {
        SCOPED_TRACE(c.name);
        RECT box{};
        const std::vector<BYTE> mask = Polygon(c.points, &box);
        const long w = box.right - box.left + 1, h = box.bottom - box.top + 1;
        ASSERT_EQ(mask.size(), size_t(w * h));
        for (long y = 0; y < h; ++y)
            for (long x = 0; x < w; ++x) {
                const BYTE v = mask[size_t(y * w + x)];
                // The mask starts at the box's corner, so that corner is added back to get the
                // polygon's own coordinates.
                const double ix = double(x + box.left), iy = double(y + box.top);
                const double d = EdgeDistance(c.points, ix, iy);
                if (d < 0.01) {
                    EXPECT_NE(v, 0) << "vertex or edge pixel " << x << "," << y;
                }
                // Pixels on the edge itself have also passed the check above, so the 0 allowed
                // here serves those merely close to it.
                if (d <= 1.0) {
                    EXPECT_TRUE(v == 0 || v == 15 || v == 0x5F || v == 0xCF || v == 0xDF || v == 255)
                        << "edge pixel " << x << "," << y << " = " << int(v);
                    continue;
                }
                EXPECT_EQ(v, Inside(c.points, ix, iy) ? 255 : 0) << "pixel " << x << "," << y;
            }
    }
}

TEST_F(LassoTest, CoincidentPointsGiveOneSelectedPixel)
{
    RECT box{};
    // With the closing point the list holds three equal points; the inclusive box is then 1 x 1
    // rather than empty.
    const std::vector<BYTE> mask = Polygon({{7, 9}, {7, 9}}, &box);
    ASSERT_EQ(mask.size(), 1u);
    EXPECT_GT(mask[0], MASK_SELECTED_ABOVE);
    EXPECT_EQ(box.left, 7);
    EXPECT_EQ(box.top, 9);
}

TEST_F(LassoTest, ThePointListRefusesPointsPastItsLimit)
{
    // Static, because a lambda without captures has no other way to report back; cleared below so
    // that a repeated run starts from zero.
    static int messages = 0;
    static WORD lastString = 0;
    messages = 0;
    SelectionPort().showMessage = [](HWND, WORD id, DWORD, DWORD) noexcept {
        ++messages;
        lastString = id;
    };
    // The bound is inclusive, so 10001 points go in, the last of them at (100, 33). The next one
    // must be refused with a single message and leave the count alone.
    for (int i = 0; i <= 10000; ++i)
        ASSERT_EQ(LassoAddPoint(POINT{int16_t(i % 300), int16_t(i / 300)}), 1) << i;
    EXPECT_EQ(LassoPointCount(), 10001);
    EXPECT_EQ(LassoAddPoint(POINT{0, 0}), 0);
    EXPECT_EQ(messages, 1);
    EXPECT_EQ(lastString, 506);
    EXPECT_EQ(LassoPointCount(), 10001);
}
