// Tests of the colour octree: node allocation limits, insertion depth,
// reduction order and the palette of its leaves.
#include <gtest/gtest.h>

#include <vector>

#include "colour.h"
#include "desktop_fixture.h"
#include "gdi/gdi.h"

using namespace fotrel;

class OctreeTest : public DesktopTest {
protected:
    void TearDown() override
    {
        OctreeFree(tree_);
        DesktopTest::TearDown();
    }
    Octree tree_{};
};

TEST_F(OctreeTest, NodesGrowBy32AndStopAt2048)
{
    ASSERT_EQ(OctreeCreate(tree_, 7), 1);
    ASSERT_EQ(OctreeBegin(tree_), 1);
    EXPECT_EQ(tree_.capacity, 512);
    // Nodes 0 and 1 are taken; 510 more fill the first block.
    for (int i = 0; i < 510; ++i) ASSERT_EQ(OctreeNodeAlloc(tree_), i + 2);
    EXPECT_EQ(OctreeNodeAlloc(tree_), 512);
    EXPECT_EQ(tree_.capacity, 544);
    // A released node is the next one handed out.
    OctreeNodeRelease(tree_, 100);
    EXPECT_EQ(tree_.used, 512);
    EXPECT_EQ(OctreeNodeAlloc(tree_), 100);
    while (tree_.used < OCTREE_MAX_NODES) ASSERT_NE(OctreeNodeAlloc(tree_), 0);
    EXPECT_EQ(OctreeNodeAlloc(tree_), 0);
    EXPECT_EQ(tree_.capacity, OCTREE_MAX_NODES);
}

TEST_F(OctreeTest, ExactTreeKeepsEveryColourInTreeOrder)
{
    ASSERT_EQ(OctreeCreate(tree_, 7), 1);
    ASSERT_EQ(OctreeBegin(tree_), 1);
    // Inserted out of order, read back by child index: blue is bit 2, red bit 0.
    const BYTE colours[][3] = {{0, 0, 255}, {255, 0, 0}, {10, 20, 30}, {255, 0, 0}, {0, 255, 0}};
    for (const auto& c : colours) ASSERT_EQ(OctreeInsert(tree_, c[0], c[1], c[2]), 1);
    EXPECT_EQ(tree_.leaves, 4);
    HPALETTE p = OctreePalette(tree_, 0, 16);
    ASSERT_TRUE(p);
    PALETTEENTRY e[16];
    ASSERT_EQ(GetPaletteEntries(p, 0, 16, e), 16u);
    const int want[5][3] = {{10, 20, 30}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ((std::vector<int>{e[i].peRed, e[i].peGreen, e[i].peBlue}),
                  (std::vector<int>{want[i][0], want[i][1], want[i][2]}))
            << i;
    const WORD leaf = OctreeLookup(tree_, 255, 0, 0);
    ASSERT_NE(leaf, 0);
    EXPECT_EQ(tree_.nodes[leaf].colour.index, 1);
    EXPECT_EQ(tree_.nodes[leaf].count, 2u);
    EXPECT_EQ(OctreeLookup(tree_, 1, 2, 3), 0);
    DeleteObject(p);
}

TEST_F(OctreeTest, ReductionMergesTheSmallestDeepestNode)
{
    ASSERT_EQ(OctreeCreate(tree_, 3), 1);
    ASSERT_EQ(OctreeBegin(tree_), 1);
    // Two pairs that differ below the top four bits only in their level-3
    // bit, so each pair shares a level-2 node; the pair with fewer pixels merges.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(OctreeInsert(tree_, 0, 0, 0), 1);
    ASSERT_EQ(OctreeInsert(tree_, 16, 0, 0), 1);
    ASSERT_EQ(OctreeInsert(tree_, 200, 200, 200), 1);
    ASSERT_EQ(OctreeInsert(tree_, 216, 200, 200), 1);
    EXPECT_EQ(tree_.leaves, 4);
    ASSERT_EQ(OctreeReduce(tree_), 1);
    EXPECT_EQ(tree_.leaves, 3);
    const WORD merged = OctreeLookup(tree_, 200, 200, 200);
    ASSERT_NE(merged, 0);
    EXPECT_EQ(merged, OctreeLookup(tree_, 216, 200, 200));
    EXPECT_NE(OctreeLookup(tree_, 0, 0, 0), OctreeLookup(tree_, 16, 0, 0));
    HPALETTE p = OctreePalette(tree_, 2, 16);
    PALETTEENTRY e[16];
    ASSERT_EQ(GetPaletteEntries(p, 0, 16, e), 16u);
    EXPECT_EQ(e[0].peRed, 0);                        // the reserved black
    EXPECT_EQ(tree_.nodes[merged].colour.index, 3);  // after black and the two dark leaves
    EXPECT_EQ(e[3].peRed, 208);                      // (200 + 216 + 1) / 2
    EXPECT_EQ(e[4].peRed, 255);
    DeleteObject(p);
    // Reserve 8: the seven prime colours first.
    p = OctreePalette(tree_, 8, 16);
    ASSERT_EQ(GetPaletteEntries(p, 0, 16, e), 16u);
    EXPECT_EQ((std::vector<int>{e[6].peRed, e[6].peGreen, e[6].peBlue}), (std::vector<int>{0, 255, 255}));
    EXPECT_EQ(e[7].peRed, 0);
    DeleteObject(p);
}
