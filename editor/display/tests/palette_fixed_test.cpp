// Tests of the fixed default palettes and the palette copy.
#include <gtest/gtest.h>

#include <vector>

#include "desktop_fixture.h"
#include "display.h"

using namespace fotrel;

namespace {

// Compares each fixed palette, entry by entry, with a full list of its colours, and checks that a
// copy is a separate object with the same contents. ExpectEntries reads the palette back through
// Entries and serves both kinds of test. Handles are compared as WORD values, and the tests delete
// the palettes they make.
std::vector<PALETTEENTRY> Entries(HPALETTE p)
{
    std::vector<PALETTEENTRY> e(GetPaletteEntries(p, 0, 0, nullptr));
    GetPaletteEntries(p, 0, UINT(e.size()), e.data());
    return e;
}

// A failed ASSERT leaves only this helper, so the calling test still goes on to its later checks
// and deletes. The size check comes first because the loop indexes both lists by the wanted
// length.
void ExpectEntries(HPALETTE p, const std::vector<FixedRgb>& want)
{
    ASSERT_TRUE(p);
    const std::vector<PALETTEENTRY> got = Entries(p);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "entry " << i);
        EXPECT_EQ(got[i].peRed, want[i].red);
        EXPECT_EQ(got[i].peGreen, want[i].green);
        EXPECT_EQ(got[i].peBlue, want[i].blue);
        // The flags are not part of the wanted list; fixed entries carry none.
        EXPECT_EQ(got[i].peFlags, 0);
    }
}

}  // namespace

class PaletteFixedTest : public DesktopTest {};

TEST_F(PaletteFixedTest, FixedPalettesHoldTheirColours)
{
    HPALETTE bw = PaletteBlackWhite();
    ExpectEntries(bw, {{0, 0, 0}, {255, 255, 255}});
    HPALETTE p8 = PaletteStd8();
    ExpectEntries(p8, {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0},
                       {0, 0, 255}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255}});
    HPALETTE p16 = PaletteStd16();
    ExpectEntries(p16, {{0, 0, 0}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0}, {0, 0, 128}, {128, 0, 128},
                        {0, 128, 128}, {128, 128, 128}, {192, 192, 192}, {255, 0, 0}, {0, 255, 0},
                        {255, 255, 0}, {0, 0, 255}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255}});
    // Each call makes a palette of its own.
    HPALETTE again = PaletteStd16();
    EXPECT_NE(WORD(again), WORD(p16));
    for (HPALETTE p : {bw, p8, p16, again}) EXPECT_TRUE(DeleteObject(p));
}

TEST_F(PaletteFixedTest, CopyIsIndependentOfItsSource)
{
    HPALETTE src = PaletteStd8();
    HPALETTE copy = PaletteCopy(src);
    ASSERT_TRUE(copy);
    EXPECT_NE(WORD(copy), WORD(src));
    ExpectEntries(copy, {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0},
                         {0, 0, 255}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255}});
    // Deleting the source leaves the copy intact.
    EXPECT_TRUE(DeleteObject(src));
    // Reading after the delete would give no entries if the copy shared the source's object.
    EXPECT_EQ(Entries(copy).size(), 8u);
    EXPECT_TRUE(DeleteObject(copy));
}

TEST_F(PaletteFixedTest, CopyRefusesNullAndDeadPalettes)
{
    EXPECT_FALSE(PaletteCopy(HPALETTE{}));
    HPALETTE p = PaletteBlackWhite();
    // After the delete p still has its old value but names no palette, which is a different case
    // from the null handle above.
    ASSERT_TRUE(DeleteObject(p));
    EXPECT_FALSE(PaletteCopy(p));
}
