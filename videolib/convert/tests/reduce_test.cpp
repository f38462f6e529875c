// Reduction of 24-bit frames to 8 bits: the exact octree on frames of known
// colour counts, the reduced octree with diffusion, the colour cube, the
// fallbacks when memory is missing, and the node pool's limits.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "conv_fixture.h"
#include "conv_library.h"

using namespace fgconv;

namespace {

using ReduceTest = ConvTest;

// A frame whose pixels are the given colours, one after another.
TestFrame ColourFrame(int width, int height, const std::vector<RGBTRIPLE>& colours)
{
    TestFrame f(width, height, 24);
    size_t i = 0;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c, ++i) {
            const RGBTRIPLE& t = colours[i % colours.size()];
            f.SetBgr(r, c, t.rgbtBlue, t.rgbtGreen, t.rgbtRed);
        }
    return f;
}

std::vector<RGBTRIPLE> Greys(int count)
{
    std::vector<RGBTRIPLE> g;
    for (int v = 0; v < count; ++v) g.push_back(RGBTRIPLE{BYTE(v), BYTE(v), BYTE(v)});
    return g;
}

int16_t Reduce(const TestFrame& src, TestFrame& dst)
{
    return FGCONVERT(src.Bits(), src.Header(), dst.Bits(), dst.Header());
}

TEST_F(ReduceTest, TwoHundredThirtyFiveColoursKeepEveryColourExactly)
{
    FGSETQUALITY(1);
    const TestFrame src = ColourFrame(47, 10, Greys(235));
    TestFrame dst(47, 10, 8);
    ASSERT_EQ(Reduce(src, dst), CONV_DONE);
    const BITMAPINFOHEADER& h = *dst.Header();
    EXPECT_EQ(h.biClrUsed, 236u);
    EXPECT_EQ(h.biBitCount, 8);
    EXPECT_EQ(h.biSizeImage, 48u * 10u);
    const RGBQUAD* t = dst.Colours();
    EXPECT_EQ(t[0].rgbRed | t[0].rgbGreen | t[0].rgbBlue, 0);
    // The colours in tree order: greys ascending at entries 1-235.
    for (int v = 0; v < 235; ++v)
        ASSERT_TRUE(t[v + 1].rgbRed == v && t[v + 1].rgbGreen == v && t[v + 1].rgbBlue == v) << v;
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 47; ++c) {
            const RGBQUAD& q = t[dst.At(r, c)[0]];
            const BYTE* s = src.At(r, c);
            ASSERT_TRUE(q.rgbBlue == s[0] && q.rgbGreen == s[1] && q.rgbRed == s[2]) << r << "," << c;
        }
}

TEST_F(ReduceTest, PaletteFollowsTheInterleavedKeyOfBlueGreenRed)
{
    FGSETQUALITY(1);
    // Blue counts most, then green, then red, bit by bit from the top.
    const std::vector<RGBTRIPLE> colours = {
        {0x80, 0, 0}, {0, 0x80, 0}, {0, 0, 0x80}, {0x40, 0x40, 0x40}, {0, 0, 1}};
    const TestFrame src = ColourFrame(5, 1, colours);
    TestFrame dst(5, 1, 8);
    ASSERT_EQ(Reduce(src, dst), CONV_DONE);
    const RGBQUAD* t = dst.Colours();
    const RGBQUAD want[] = {
        {0, 0, 1, 0}, {0x40, 0x40, 0x40, 0}, {0, 0, 0x80, 0}, {0, 0x80, 0, 0}, {0x80, 0, 0, 0}};
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(t[i + 1].rgbBlue == want[i].rgbBlue && t[i + 1].rgbGreen == want[i].rgbGreen &&
                    t[i + 1].rgbRed == want[i].rgbRed)
            << "entry " << i + 1;
    const BYTE index[] = {5, 4, 3, 2, 1};
    for (int c = 0; c < 5; ++c) EXPECT_EQ(dst.At(0, c)[0], index[c]) << c;
}

TEST_F(ReduceTest, OneColourGivesBlackTheColourAndWhites)
{
    FGSETQUALITY(1);
    const TestFrame src = ColourFrame(13, 7, {{10, 200, 30}});
    TestFrame dst(13, 7, 8);
    ASSERT_EQ(Reduce(src, dst), CONV_DONE);
    const RGBQUAD* t = dst.Colours();
    EXPECT_TRUE(t[0].rgbBlue == 0 && t[0].rgbGreen == 0 && t[0].rgbRed == 0);
    EXPECT_TRUE(t[1].rgbBlue == 10 && t[1].rgbGreen == 200 && t[1].rgbRed == 30);
    for (int i = 2; i < 236; ++i)
        ASSERT_TRUE(t[i].rgbBlue == 255 && t[i].rgbGreen == 255 && t[i].rgbRed == 255) << i;
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 13; ++c) ASSERT_EQ(dst.At(r, c)[0], 1);
}

TEST_F(ReduceTest, TwoHundredThirtySixColoursTakeTheReducedPalette)
{
    FGSETQUALITY(1);
    // Greys 0-235 once each: the reduced tree keeps bits 7-2, so each leaf
    // holds four greys 4k .. 4k + 3, whose rounded mean is 4k + 2.
    const TestFrame src = ColourFrame(236, 1, Greys(236));
    TestFrame dst(236, 1, 8);
    ASSERT_EQ(Reduce(src, dst), CONV_DONE);
    EXPECT_EQ(dst.Header()->biClrUsed, 236u);
    const RGBQUAD* t = dst.Colours();
    for (int k = 0; k < 59; ++k) ASSERT_EQ(t[k + 1].rgbGreen, 4 * k + 2) << "leaf " << k;
    for (int i = 60; i < 236; ++i) ASSERT_EQ(t[i].rgbRed, 255) << i;
    // The first pixel has no error to take: grey 0 goes to the leaf of 0-3.
    EXPECT_EQ(dst.At(0, 0)[0], 1);
}

TEST_F(ReduceTest, ReducedPaletteDiffusesAlongSerpentineRows)
{
    FGSETQUALITY(1);
    // Two colours far apart, mixed 3 : 1 in a picture of many colours, so
    // that the reduced palette and its diffusion run. Every index stays
    // inside the palette, and the mean colour of a flat area stays near its colour.
    TestFrame src(64, 16, 24);
    std::mt19937 rng(5);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 64; ++c) src.SetBgr(r, c, BYTE(c * 4), BYTE(r * 16), BYTE(rng() % 256));
    TestFrame dst(64, 16, 8);
    ASSERT_EQ(Reduce(src, dst), CONV_DONE);
    ASSERT_EQ(dst.Header()->biClrUsed, 236u);
    double blue = 0, want = 0;
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 64; ++c) {
            blue += dst.Colours()[dst.At(r, c)[0]].rgbBlue;
            want += src.At(r, c)[0];
        }
    EXPECT_NEAR(blue / 1024, want / 1024, 2.0);
}

TEST_F(ReduceTest, CubeMapsGreyToLevelThreeAndPassesItsErrorsOn)
{
    const TestFrame src = ColourFrame(6, 3, {{128, 128, 128}});
    TestFrame dst(6, 3, 8);
    ASSERT_EQ(Reduce(src, dst), CONV_DONE);
    EXPECT_EQ(dst.Header()->biClrUsed, 256u);
    EXPECT_EQ(dst.Header()->biBitCount, 8);  // the cube writes only the table and the count
    EXPECT_EQ(dst.Header()->biSizeImage, 0u);
    const RGBQUAD* t = dst.Colours();
    for (int i = 252; i < 256; ++i)
        EXPECT_TRUE(t[i].rgbRed == 255 && t[i].rgbGreen == 255 && t[i].rgbBlue == 255);
    EXPECT_TRUE(t[147].rgbRed == 153 && t[147].rgbGreen == 128 && t[147].rgbBlue == 153);
    EXPECT_EQ(dst.At(0, 0)[0], 147);
    // Errors -25, 0, -25: 7/16 of -25 is -11, so the next pixel is 117 in
    // red and blue: level 2, with green still at level 3.
    EXPECT_EQ(dst.At(0, 1)[0], 42 * 2 + 6 * 3 + 2);
}

TEST_F(ReduceTest, CubeScansRowOneRightToLeft)
{
    // Row 0 lies on the levels (no error); row 1 is grey 128.
    TestFrame src(8, 2, 24);
    for (int c = 0; c < 8; ++c) {
        src.SetBgr(0, c, 153, 128, 153);
        src.SetBgr(1, c, 128, 128, 128);
    }
    TestFrame dst(8, 2, 8);
    ASSERT_EQ(Reduce(src, dst), CONV_DONE);
    EXPECT_EQ(dst.At(1, 7)[0], 147);  // the first pixel of the row
    EXPECT_EQ(dst.At(1, 6)[0], 104);  // its error came from the right
}

TEST_F(ReduceTest, CubeDiffusesTheUnclampedError)
{
    // Blue 229 (level 4, error +25), then 255 + 10 = 265: looked up as 255,
    // but its error is 10, not 0, so the third pixel 226 + 4 reaches level 5.
    TestFrame src(3, 1, 24);
    src.SetBgr(0, 0, 229, 0, 0);
    src.SetBgr(0, 1, 255, 0, 0);
    src.SetBgr(0, 2, 226, 0, 0);
    TestFrame dst(3, 1, 8);
    ASSERT_EQ(Reduce(src, dst), CONV_DONE);
    EXPECT_EQ(dst.At(0, 0)[0], 4);
    EXPECT_EQ(dst.At(0, 1)[0], 5);
    EXPECT_EQ(dst.At(0, 2)[0], 5);
}

TEST_F(ReduceTest, CubeLevelTablesSplitWhereTheLevelsSay)
{
    // Red and blue: 0-25, 26-76, 77-127, 128-178, 179-229, 230-255;
    // green: 0-20, 21-63, 64-105, 106-148, 149-190, 191-233, 234-255.
    const int rb[] = {25, 26, 76, 77, 127, 128, 178, 179, 229, 230};
    const int rbLevel[] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 5};
    const int g[] = {20, 21, 63, 64, 105, 106, 148, 149, 190, 191, 233, 234};
    const int gLevel[] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6};
    // One pixel a frame, so that no error reaches another.
    for (int i = 0; i < 10; ++i) {
        TestFrame src = ColourFrame(1, 1, {{BYTE(rb[i]), 0, 0}}), dst(1, 1, 8);
        ASSERT_EQ(Reduce(src, dst), CONV_DONE);
        EXPECT_EQ(dst.At(0, 0)[0], rbLevel[i]) << "blue " << rb[i];
        src = ColourFrame(1, 1, {{0, 0, BYTE(rb[i])}});
        ASSERT_EQ(Reduce(src, dst), CONV_DONE);
        EXPECT_EQ(dst.At(0, 0)[0], 42 * rbLevel[i]) << "red " << rb[i];
    }
    for (int i = 0; i < 12; ++i) {
        TestFrame src = ColourFrame(1, 1, {{0, BYTE(g[i]), 0}}), dst(1, 1, 8);
        ASSERT_EQ(Reduce(src, dst), CONV_DONE);
        EXPECT_EQ(dst.At(0, 0)[0], 6 * gLevel[i]) << "green " << g[i];
    }
}

struct FallbackCase {
    const char* what;
    DWORD failAbove;  // allocations above this many bytes fail
    int16_t result;
    DWORD used;  // biClrUsed after, for a done result
    bool exact;  // every pixel kept its colour
};
// The frame: 200 greys, 64 pixels wide. The octree pool asks for 18,432
// bytes, the diffusion rows 796, the cube's table 1,024 and its work block 1,560.
constexpr FallbackCase FALLBACKS[] = {
    {"all memory", 0, CONV_DONE, 236, true},
    {"no octree pool: the cube", 10000, CONV_DONE, 256, false},
    {"no cube work block", 1100, CONV_NO_MEMORY, 0, false},
    {"no cube table", 900, CONV_UNSUPPORTED, 0, false},
};

TEST_F(ReduceTest, ReducersFallBackInTurnWhenMemoryIsMissing)
{
    FGSETQUALITY(1);
    const TestFrame src = ColourFrame(64, 4, Greys(200));
    for (const FallbackCase& fc : FALLBACKS) {
        SCOPED_TRACE(fc.what);
        TestFrame dst(64, 4, 8);
        const size_t blocks = MemoryLedgerCount(TestTask());
        MemoryFailAllocationsAbove(fc.failAbove);
        const int16_t r = Reduce(src, dst);
        MemoryClearFaults();
        EXPECT_EQ(r, fc.result);
        EXPECT_EQ(MemoryLedgerCount(TestTask()), blocks) << "every temporary is freed";
        if (r != CONV_DONE) continue;
        EXPECT_EQ(dst.Header()->biClrUsed, fc.used);
        bool exact = true;
        for (int c = 0; c < 64; ++c)
            exact = exact && dst.Colours()[dst.At(0, c)[0]].rgbRed == src.At(0, c)[2];
        EXPECT_EQ(exact, fc.exact);
    }
    // Without the exact tree's pool (the first allocation), the reduced
    // palette takes over: greys 0-3 share a leaf of mean 2.
    TestFrame dst(64, 4, 8);
    MemoryFailNthAllocation(1);
    ASSERT_EQ(Reduce(src, dst), CONV_DONE);
    EXPECT_EQ(dst.Header()->biClrUsed, 236u);
    EXPECT_EQ(dst.Colours()[1].rgbRed, 2);
}

TEST_F(ReduceTest, NodePoolGrowsByThirtyTwoRecordsUpToItsLimit)
{
    LibraryData* lib = Shared();
    ASSERT_NE(lib, nullptr);
    OctreeWorkspace& ws = lib->octree;
    ASSERT_TRUE(OctreeInit(ws, OCTREE_DEPTH_EXACT));
    EXPECT_EQ(ws.capacity, 512);
    EXPECT_EQ(ws.inUse, 2);
    // Colours that part at the root's children take nine records each.
    std::mt19937 rng(9);
    int inserted = 0;
    for (;;) {
        const DWORD v = rng();
        if (!OctreeInsert(ws, BYTE(v), BYTE(v >> 8), BYTE(v >> 16))) break;
        ++inserted;
        ASSERT_EQ((ws.capacity - 512) % 32, 0);
        ASSERT_LE(ws.capacity, 2048);
    }
    EXPECT_EQ(ws.inUse, 2048);
    EXPECT_EQ(ws.capacity, 2048);
    EXPECT_EQ(ws.leafCount, inserted);
    OctreeFree(ws);
    EXPECT_EQ(ws.pool, HGLOBAL{});
}

TEST_F(ReduceTest, ReduceMergesTheSmallestNodeOfTheDeepestLevel)
{
    LibraryData* lib = Shared();
    OctreeWorkspace& ws = lib->octree;
    ASSERT_TRUE(OctreeInit(ws, 2));
    // Level 1 nodes: one for blue 0x00-0x3F with two leaves (counts 1 and
    // 2), one for blue 0x40-0x7F with one leaf of count 1.
    ASSERT_TRUE(OctreeInsert(ws, 0x00, 0, 0));
    ASSERT_TRUE(OctreeInsert(ws, 0x20, 0, 0));
    ASSERT_TRUE(OctreeInsert(ws, 0x20, 0, 0));
    ASSERT_TRUE(OctreeInsert(ws, 0x40, 0, 0));
    EXPECT_EQ(ws.leafCount, 3);
    const WORD inUse = ws.inUse;
    ASSERT_TRUE(OctreeReduce(ws));
    // The 0x40 node (count 1) goes first: one leaf out, one in.
    EXPECT_EQ(ws.leafCount, 3);
    EXPECT_EQ(ws.inUse, inUse - 1);
    const WORD leaf = OctreeLookup(ws, 0x50, 0, 0);
    ASSERT_NE(leaf, 0);
    EXPECT_EQ(DWORD(ws.nodes[leaf].count), 1u);   // a copy: the record is packed
    ASSERT_TRUE(OctreeReduce(ws));  // then the other: three pixels in one leaf
    EXPECT_EQ(ws.leafCount, 2);
    const WORD merged = OctreeLookup(ws, 0x10, 0, 0);
    EXPECT_EQ(DWORD(ws.nodes[merged].count), 3u);
    EXPECT_EQ(uint64_t(ws.nodes[merged].colour.blue), 0x40u);
    OctreeFree(ws);
}

}  // namespace
