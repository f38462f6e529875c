// Select Invert and Select Border on masks a test can read: what is left
// selected, where the mask lies, and the undo each records.
#include <gtest/gtest.h>

#include <string>

#include "editor/selection/tests/selection_fixture.h"

using namespace fotrel;

namespace {

class SelCommandTest : public SelFixture {
protected:
    // The mask as rows of '#' (selected) and '.' (not).
    static std::string Picture(int16_t doc)
    {
        const DocRecord d = Record(doc);
        const std::vector<BYTE> m = ReadBuffer(d.mask);
        std::string out;
        for (int16_t y = 0; y < d.selHeight; ++y) {
            if (y) out += "|";
            for (int16_t x = 0; x < d.selWidth; ++x) out += m[size_t(y) * d.selWidth + x] > 126 ? '#' : '.';
        }
        return out;
    }
};

struct BorderCase {
    int16_t width;
    int16_t x, y, w, h;
    const char* picture;
};

}  // namespace

TEST_F(SelCommandTest, BordersAreBandsCentredOnTheEdge)
{
    const BorderCase cases[] = {
        {1, 3, 3, 5, 4, "#####|#...#|#...#|#####"},
        // Width 4 about a 6 x 8 rectangle at (3, 3): 4-pixel squares centred on
        // the edge pixels, from 2 pixels outside the left and top edges.
        {4, 1, 1, 9, 11, "#########|#########|#########|#########|####.####|####.####|####.####|#########|"
                         "#########|#########|#########"},
    };
    for (const BorderCase& c : cases) {
        SCOPED_TRACE(c.width);
        const int16_t doc = Open(20, 20);
        Select(doc, 3, 3, 5, 4, {255}, SELKIND_RECTANGLE);
        if (c.width == 4) {
            DocScope d(doc);
            BufFree(d->mask);
            d->mask = MakeBuffer(8, 6, 8, {255});
            d->selWidth = 6, d->selHeight = 8;
        }
        ASSERT_EQ(SelectBorder(view_, 0, c.width), 1);
        const DocRecord d = Record(doc);
        EXPECT_EQ(d.selectionKind, SELKIND_OTHER);
        EXPECT_EQ(d.selX, c.x);
        EXPECT_EQ(d.selY, c.y);
        EXPECT_EQ(d.selWidth, c.w);
        EXPECT_EQ(d.selHeight, c.h);
        EXPECT_EQ(Picture(doc), c.picture);
    }
}

TEST_F(SelCommandTest, InvertSelectsTheRestOfTheImage)
{
    const int16_t doc = Open(6, 4);
    Select(doc, 0, 0, 6, 4, {255}, SELKIND_RECTANGLE);
    ASSERT_EQ(SelectInvert(view_), 1);
    EXPECT_EQ(Record(doc).selectionKind, 0) << "the whole image inverted is nothing";
    EXPECT_EQ(Record(doc).mask, DOC_NONE);

    // A selection at the left edge: the rest is trimmed to its columns.
    Select(doc, 0, 0, 2, 4, {255}, SELKIND_RECTANGLE);
    ASSERT_EQ(SelectInvert(view_), 1);
    const DocRecord d = Record(doc);
    EXPECT_EQ(d.selectionKind, SELKIND_OTHER);
    EXPECT_EQ(d.selX, 2);
    EXPECT_EQ(d.selWidth, 4);
    EXPECT_EQ(Picture(doc), "####|####|####|####");

    // Partial values invert too: 100 becomes 155, selected.
    Select(doc, 1, 1, 2, 1, {100, 255}, SELKIND_OTHER);
    ASSERT_EQ(SelectInvert(view_), 1);
    EXPECT_EQ(Picture(doc), "######|##.###|######|######");
}

TEST_F(SelCommandTest, SelectNoneWithoutASelectionBeepsAndKeepsTheUndo)
{
    Open(6, 4);
    const WORD state = Undo().state;
    EXPECT_EQ(SelectNone(), 0);
    EXPECT_EQ(Undo().state, state);
}
