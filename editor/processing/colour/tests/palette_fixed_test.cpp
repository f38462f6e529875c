// Tests of the fixed palettes, the level ramps, gray ramp palettes and the
// copy of a palette's entries.
#include <gtest/gtest.h>

#include <vector>

#include "colour.h"
#include "desktop_fixture.h"
#include "gdi/gdi.h"
#include "kernel/memory.h"

using namespace fotrel;

namespace {

// Checks palettes by reading them back through GDI and comparing chosen entries with colours
// worked out by hand. Entries turns a palette into a vector of Rgb, whose defaulted equality lets
// one EXPECT compare a whole colour. The tests create their palettes themselves and delete them
// when done. Level ramps are checked as plain bytes, and the copy of a palette's entries as raw
// local memory.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// The first call, with no buffer, only asks for the number of entries, and the second fills a
// vector of that size. The flags byte is dropped.
std::vector<Rgb> Entries(HPALETTE p)
{
    std::vector<PALETTEENTRY> e(GetPaletteEntries(p, 0, 0, nullptr));
    GetPaletteEntries(p, 0, UINT(e.size()), e.data());
    std::vector<Rgb> out;
    for (const PALETTEENTRY& x : e) out.push_back({x.peRed, x.peGreen, x.peBlue});
    return out;
}

}  // namespace

class PaletteFixedTest : public DesktopTest {};

TEST_F(PaletteFixedTest, CubesFollowTheirKinds)
{
    // 3-3-2 fills all 256 entries: red outermost, blue innermost.
    HPALETTE p = PalCreateFixed(1, 256);
    ASSERT_TRUE(p);
    std::vector<Rgb> e = Entries(p);
    ASSERT_EQ(e.size(), 256u);
    // 31 = 4 x 7 + 3 is full green and blue with no red, and 224 = 32 x 7 is full red alone.
    EXPECT_EQ(e[31], (Rgb{0, 255, 255}));
    EXPECT_EQ(e[224], (Rgb{255, 0, 0}));
    // Levels 3 and 5 of 0..7 are 255 x 3 / 7 = 109 and 255 x 5 / 7 = 182; blue level 2 of 0..3 is
    // 170.
    EXPECT_EQ(e[32 * 3 + 4 * 5 + 2], (Rgb{109, 182, 170}));
    DeleteObject(p);

    // 6-7-6: 252 colours, then white; the last real colour is white too.
    p = PalCreateFixed(2, 256);
    e = Entries(p);
    ASSERT_EQ(e.size(), 256u);
    const int green[7] = {0, 43, 85, 128, 170, 213, 255};
    // Green moves in steps of 6 because the six blue levels lie inside it; red moves in steps of 7
    // x 6 = 42.
    for (int g = 0; g < 7; ++g) EXPECT_EQ(e[6 * g], (Rgb{0, green[g], 0})) << g;
    EXPECT_EQ(e[42 * 5 + 6 * 6 + 5], (Rgb{255, 255, 255}));
    EXPECT_EQ(e[42 * 5 + 6 * 6 + 4], (Rgb{255, 255, 204}));
    for (int i = 252; i < 256; ++i) EXPECT_EQ(e[i], (Rgb{255, 255, 255})) << i;
    DeleteObject(p);

    // 6-6-6: 216 colours and 40 white; any other kind is 3-3-2.
    p = PalCreateFixed(3, 256);
    e = Entries(p);
    // Entry 94 has levels 2, 3 and 4, each times 51.
    EXPECT_EQ(e[36 * 2 + 6 * 3 + 4], (Rgb{102, 153, 204}));
    for (int i = 216; i < 256; ++i) EXPECT_EQ(e[i], (Rgb{255, 255, 255})) << i;
    DeleteObject(p);
    p = PalCreateFixed(7, 300);
    // An entry 31 also shows that a count of 300 gives the cube and not the sixteen colours.
    EXPECT_EQ(Entries(p)[31], (Rgb{0, 255, 255}));
    DeleteObject(p);
}

TEST_F(PaletteFixedTest, SmallPalettesByCount)
{
    // n is the count asked for and entries the count received; they differ for 4.
    struct Case {
        WORD n;
        size_t entries;
        int index;
        Rgb colour;
    };
    const Case cases[] = {
        {2, 2, 1, {255, 255, 255}},   {8, 8, 6, {0, 255, 255}}, {16, 16, 8, {192, 192, 192}},
        {16, 16, 7, {128, 128, 128}}, {4, 16, 9, {255, 0, 0}},  // any other count: the sixteen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " entry " << c.index);
        HPALETTE p = PalCreateFixed(1, c.n);
        const std::vector<Rgb> e = Entries(p);
        ASSERT_EQ(e.size(), c.entries);
        EXPECT_EQ(e[c.index], c.colour);
        DeleteObject(p);
    }
    // BIOS order swaps red and blue against the Windows order.
    HPALETTE bios = PalCreateBios16();
    const std::vector<Rgb> e = Entries(bios);
    ASSERT_EQ(e.size(), 16u);
    EXPECT_EQ(e[1], (Rgb{0, 0, 128}));
    EXPECT_EQ(e[4], (Rgb{128, 0, 0}));
    // Grays have equal red and blue, so 7 and 8 match the cases above.
    EXPECT_EQ(e[7], (Rgb{128, 128, 128}));
    EXPECT_EQ(e[8], (Rgb{192, 192, 192}));
    EXPECT_EQ(e[12], (Rgb{255, 0, 0}));
    DeleteObject(bios);
}

TEST_F(PaletteFixedTest, LevelRampsAndGrayPalettes)
{
    struct Case {
        WORD n;
        std::vector<int> values;
    };
    // Level k of n is 255 k / (n - 1), rounded. Seven levels show the halves going up: 42.5 to 43,
    // 127.5 to 128 and 212.5 to 213.
    const Case cases[] = {
        {8, {0, 36, 73, 109, 146, 182, 219, 255}},
        {4, {0, 85, 170, 255}},
        {6, {0, 51, 102, 153, 204, 255}},
        {7, {0, 43, 85, 128, 170, 213, 255}},
        {2, {0, 255}},
        {10, {0, 28, 57, 85, 113, 142, 170, 198, 227, 255}},  // 255 x 4 / 9 = 113.3, half up from 4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " levels");
        BYTE out[256]{};
        LevelRamp(c.n, out);
        EXPECT_EQ(std::vector<int>(out, out + c.n), c.values);
    }
    HPALETTE p = BuildRampPalette(16, 1);
    std::vector<Rgb> e = Entries(p);
    ASSERT_EQ(e.size(), 16u);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(e[k], (Rgb{17 * k, 17 * k, 17 * k})) << k;
    DeleteObject(p);
    p = BuildRampPalette(256, 1);
    e = Entries(p);
    ASSERT_EQ(e.size(), 256u);
    EXPECT_EQ(e[77], (Rgb{77, 77, 77}));
    DeleteObject(p);
}

TEST_F(PaletteFixedTest, EntriesCopyIsFourBytesAnEntry)
{
    HPALETTE p = PalCreateFixed(1, 2);
    WORD count = 0;
    const HLOCAL h = PalGetEntries(p, &count);
    ASSERT_TRUE(h);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(LocalSize(h), 8u);
    const auto* e = static_cast<const BYTE*>(LocalLock(h));
    // Each entry is red, green, blue and a zero flags byte, so two entries take 8 bytes.
    EXPECT_EQ((std::vector<int>(e, e + 8)), (std::vector<int>{0, 0, 0, 0, 255, 255, 255, 0}));
    LocalUnlock(h);
    LocalFree(h);
    DeleteObject(p);
    // A null palette gives a null handle, and the count pointer may be left out.
    EXPECT_FALSE(PalGetEntries(HPALETTE{}));
}
