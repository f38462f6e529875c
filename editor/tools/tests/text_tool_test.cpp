// Tests of the text tool: the line bitmap's geometry for outline and shadow,
// hollow outlined glyphs, the shadow's two mask values, the rasterising
// errors, and the placement as a detached floating selection.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "editor/selection/selection.h"
#include "tools_fixture.h"

using namespace fotrel;

namespace {

// Takes text from its style to a selection in a document. TextLineGeometry is checked on plain
// numbers; TextRasterise turns the shared text, style and font into a mask buffer; TextPlace hangs
// such a mask on a document as its selection. The fixture resets style and font, so a test sets
// only what it varies, and sets the text before rasterising. A mask that is not placed is freed by
// the test.
class TextToolTest : public ToolsTest {
protected:
    void SetUp() override
    {
        ToolsTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before its window is used.
        if (HasFatalFailure()) return;
        UndoInit();
        view_test::Log().state.frameWindow = frame_;
        TextStyle() = TextToolStyle{};
        LOGFONT& f = TextFont();
        f = LOGFONT{};
        std::strcpy(f.lfFaceName, "Arial");
        f.lfHeight = 24;
    }
    // The mask's values counted: [0] zero, [1] 128, [2] 255.
    static std::array<size_t, 3> Count(int16_t mask)
    {
        std::array<size_t, 3> n{};
        // Whatever is neither 0 nor 128 is counted as 255.
        for (BYTE v : ReadBuffer(mask)) ++n[v == 0 ? 0 : v == 128 ? 1 : 2];
        return n;
    }
};

}  // namespace

// For a text of 20 x 10, a shadow enlarges the line by the size of its offsets, and only a
// negative offset moves the glyphs, to make room on the left or above. An outline adds one pixel
// on every side. Both together with (3, -2): the origin is (1, 1 + 2) and the size 20 + 2 + 3 by
// 10 + 2 + 2, that is 25 x 14.
TEST(TextGeometryTest, OutlineAndShadowPlaceTheGlyphsAndSizeTheLine)
{
    struct Case {
        WORD outline;
        int16_t dx, dy;
        long ox, oy, w, h;
    } const cases[] = {
        {0, 0, 0, 0, 0, 20, 10},    {0, 3, -2, 0, 2, 23, 12},  {0, -3, -2, 3, 2, 23, 12},
        {0, -3, 2, 3, 0, 23, 12},   {0, 3, 2, 0, 0, 23, 12},   {1, 0, 0, 1, 1, 22, 12},
        {1, 3, -2, 1, 3, 25, 14},
    };
    for (const Case& c : cases) {
        TextToolStyle s{};
        s.outline = c.outline;
        s.shadowX = c.dx;
        s.shadowY = c.dy;
        POINT o{};
        SIZE z{};
        TextLineGeometry(s, 20, 10, &o, &z);
        EXPECT_EQ(o.x, c.ox) << c.outline << " " << c.dx << "," << c.dy;
        EXPECT_EQ(o.y, c.oy) << c.outline << " " << c.dx << "," << c.dy;
        EXPECT_EQ(z.cx, c.w);
        EXPECT_EQ(z.cy, c.h);
    }
}

TEST_F(TextToolTest, OutlineMakesHollowGlyphsAndAShadowMarksTheBodyApart)
{
    TextToolText() = "Il";
    const int16_t plain = TextRasterise(frame_);
    ASSERT_GT(plain, 0);
    const auto p = Count(plain);
    EXPECT_GT(p[2], 40u);
    EXPECT_EQ(p[1], 0u);
    // The outline's ring without the body: no pixel of the plain glyphs stays marked.
    TextStyle().outline = 1;
    TextToolText() = "Il";
    const int16_t ring = TextRasterise(frame_);
    ASSERT_GT(ring, 0);
    const std::vector<BYTE> a = ReadBuffer(plain), b = ReadBuffer(ring);
    const int16_t wa = BufGetInfo(plain, BI_WIDTH), wb = BufGetInfo(ring, BI_WIDTH);
    const int16_t ha = BufGetInfo(plain, BI_HEIGHT);
    size_t overlap = 0;
    // The outline puts the glyphs one pixel further right and down, so plain pixel (x, y) is
    // compared with ring pixel (x + 1, y + 1).
    for (int16_t y = 0; y < ha; ++y)
        for (int16_t x = 0; x < wa && x + 1 < wb; ++x)
            overlap += a[size_t(y) * wa + x] == 255 && b[size_t(y + 1) * wb + x + 1] == 255;
    EXPECT_EQ(overlap, 0u);
    // The strokes are thin, so the ring around them covers more pixels than they do.
    EXPECT_GT(Count(ring)[2], p[2]);
    // A shadow: the glyph body is 128, the smear 255.
    TextStyle().outline = 0;
    TextStyle().shadowX = 3;
    TextStyle().shadowY = -2;
    TextToolText() = "Il";
    const int16_t shadow = TextRasterise(frame_);
    ASSERT_GT(shadow, 0);
    const auto s = Count(shadow);
    // The same count as the plain glyphs: the smear never overwrites the body.
    EXPECT_EQ(s[1], p[2]);
    EXPECT_GT(s[2], 0u);
    EXPECT_EQ(BufGetInfo(shadow, BI_WIDTH), wa + 3);
    for (int16_t m : {plain, ring, shadow}) BufFree(m);
}

// The hook's lambda captures nothing, so the sub-code leaves it through this variable.
static int16_t g_internalCode = 0;

TEST_F(TextToolTest, TextsThatCannotBeRasterisedGiveTheInternalError)
{
    DisplayPort().setInternalErrorCode = [](int16_t subCode) noexcept { g_internalCode = subCode; };
    // No text at all is sub-code 100; only empty lines, 101.
    const struct {
        const char* text;
        int16_t subCode;
    } cases[] = {{"", 100}, {"\r\n\r\n", 101}, {"\r\n", 101}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subCode);
        // Two rows in a row expect 101, so a code left from the row before must not count.
        g_internalCode = 0;
        TextToolText() = c.text;
        EXPECT_EQ(TextRasterise(frame_), -53);
        EXPECT_EQ(g_internalCode, c.subCode);
        EXPECT_TRUE(TextToolText().empty());  // freed on failure
    }
    DisplayPort().setInternalErrorCode = nullptr;
    // Two lines: the mask is as high as both.
    TextToolText() = "A\r\nB";
    const int16_t one = [&] {
        TextToolText() = "A";
        return TextRasterise(frame_);
    }();
    // The lambda has replaced the text with "A", so both lines are set again.
    TextToolText() = "A\r\nB";
    const int16_t two = TextRasterise(frame_);
    ASSERT_GT(one, 0);
    ASSERT_GT(two, 0);
    EXPECT_EQ(BufGetInfo(two, BI_HEIGHT), 2 * BufGetInfo(one, BI_HEIGHT));
    BufFree(one);
    BufFree(two);
}

TEST_F(TextToolTest, PlacedTextIsADetachedFloatingSelectionKeptOnTheCoordinateRange)
{
    PaintColors().foreground = RGB(10, 20, 30);
    const int16_t doc = MakeDoc(IMAGE_RGB, 60, 40, {1, 1, 1});
    const HWND w = OpenView(doc, 80, 60);
    view_test::Log().state.activeView = w;
    TextToolText() = "Hi";
    const int16_t mask = TextRasterise(frame_);
    ASSERT_GT(mask, 0);
    ASSERT_EQ(TextPlace(w, MAKELONG(5, 6), mask), 1);
    {
        // The block ends this DocScope before TextPlace works on the same document again.
        DocScope d(doc);
        // The document holds the very buffer that was passed in, not a copy, so the test does not
        // free it.
        EXPECT_EQ(d->mask, mask);
        EXPECT_EQ(d->floatingDetached, 1);
        EXPECT_EQ(d->selX, 5);
        EXPECT_EQ(d->selY, 6);
        EXPECT_EQ(d->selectionKind, 5);
        ASSERT_GT(d->floating, 0);
        const std::vector<BYTE> px = ReadBuffer(d->floating);
        // Bytes 0 and 2 are the red and blue of the first pixel: the floating pixels carry the
        // foreground colour, and the mask gives the shape.
        EXPECT_EQ(px[0], 10);
        EXPECT_EQ(px[2], 30);
    }
    EXPECT_EQ(Undo().state, UNDO_AVAILABLE);
    EXPECT_EQ(SelUndo().type, SEL_UNDO_TEXT);
    // Far right: the selection is moved back so that it ends before 32760.
    const int16_t wide = BufCreate(8, 1000, 4, 1, 4, 0);
    ASSERT_GT(wide, 0);
    // Placing over the earlier text succeeds too, and the new mask takes the place of the old one.
    ASSERT_EQ(TextPlace(w, MAKELONG(32000, 0), wide), 1);
    EXPECT_EQ(DocGetInfo(doc, DI_MASK), wide);
    DocScope d(doc);
    // 32760 - 1000 = 31760. Left at 32000, the right edge would be 33000, which does not fit an
    // int16_t.
    EXPECT_EQ(d->selX, 31760);
}
