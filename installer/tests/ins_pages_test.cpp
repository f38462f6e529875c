// Screenshots of pages on the installer's main window: styled text with
// bullets, text around a framed picture, a picture cut to the page, and
// pictures left out with "/t". Each page is also written as a PNG beside
// the tests, to look at.
#include <filesystem>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "installer/page_internal.h"
#include "installer/picture_image.h"
#include "ins_fixture.h"
#include "screen/screen.h"

using namespace nxins;

namespace {

constexpr COLORREF LTGRAY = RGB(192, 192, 192), BLACK = RGB(0, 0, 0), WHITE = RGB(255, 255, 255),
                   GRAY = RGB(128, 128, 128);

void Put16(std::vector<BYTE>& b, size_t at, WORD v)
{
    b[at] = LOBYTE(v);
    b[at + 1] = HIBYTE(v);
}

void Put32(std::vector<BYTE>& b, size_t at, DWORD v)
{
    Put16(b, at, LOWORD(v));
    Put16(b, at + 2, HIWORD(v));
}

// A scrambled 8-bit picture whose pixel (x, y) has the index index(x, y)
// and whose colour i is Colour(i).
COLORREF Colour(int i)
{
    return RGB(i, 255 - i, (i * 7) & 0xFF);
}

template <class Index>
std::vector<BYTE> Picture(int width, int height, Index index)
{
    const size_t stride = (size_t(width) + 3) / 4 * 4, offBits = 14 + 40 + 256 * 4;
    std::vector<BYTE> b(offBits + stride * size_t(height), 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 10, DWORD(offBits));
    Put32(b, 14, 40);
    Put32(b, 18, DWORD(width));
    Put32(b, 22, DWORD(height));
    Put16(b, 26, 1);
    Put16(b, 28, 8);
    for (int i = 0; i < 256; ++i) {
        const COLORREF c = Colour(i);
        b[54 + i * 4] = GetBValue(c);
        b[54 + i * 4 + 1] = GetGValue(c);
        b[54 + i * 4 + 2] = GetRValue(c);
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) b[offBits + size_t(height - 1 - y) * stride + size_t(x)] = BYTE(index(x, y));
    PictureScramble(b, PICTURE_KEY1_DEFAULT, PICTURE_KEY2_DEFAULT);
    return b;
}

}  // namespace

class InsPagesTest : public InsMainTest {
protected:
    void SetUp() override
    {
        InsMainTest::SetUp();
        ASSERT_EQ(_mkdir("C:\\SRC"), 0);
        ASSERT_GE(ScriptSetString("SRCDIR", "C:\\SRC\\"), 0);
        GetWindowRect(Ins().mainWindow, &window_);
        ClientToScreenRect(Ins().pageRect, page_);
    }
    void ClientToScreenRect(const RECT& r, RECT& out) const
    {
        POINT a{r.left, r.top}, b{r.right, r.bottom};
        ClientToScreen(Ins().mainWindow, &a);
        ClientToScreen(Ins().mainWindow, &b);
        out = RECT{a.x, a.y, b.x, b.y};
    }
    // Paints the page now and keeps a picture of the window.
    void Shoot(const char* name)
    {
        PageInvalidate(true);
        ScreenWritePng(std::filesystem::path(SUITE_BINARY_DIR) / name, window_);
    }
    int Count(const RECT& r, COLORREF c) const
    {
        int n = 0;
        for (int16_t y = r.top; y < r.bottom; ++y)
            for (int16_t x = r.left; x < r.right; ++x) n += ScreenPixel(x, y) == c;
        return n;
    }
    // A run's rectangle on the screen.
    RECT RunRect(WORD i) const
    {
        const PageRun* r = InsTableAt<PageRun>(Ins().page.runs, i);
        return RECT{int16_t(page_.left + r->x), int16_t(page_.top + r->y), int16_t(page_.left + r->x + r->width),
                    int16_t(page_.top + r->y + r->height * 5 / 4)};
    }
    RECT window_{}, page_{};
};

TEST_F(InsPagesTest, StyledTextAndBulletsArePaintedWhereTheyWereLaidOut)
{
    for (const char* s : {"SELECT FONT \"Arial\" 26", "SELECT STYLE PARA1", "DISPLAY \"`bThe Title`B`n\"",
                          "SELECT FONT \"Helv\" 15", "SELECT STYLE PARA4 WITH BULLET1",
                          "DISPLAY \"`bSame`B Same and `crred`ck, `iitalic`I, `uunder`U.\"",
                          "SELECT STYLE PARA4 WITH BULLET1", "DISPLAY \"A second item.\""})
        ASSERT_EQ(Run(s), 1) << s;
    Shoot("nxins_page_text.png");
    const PageState& p = Ins().page;
    ASSERT_GE(p.runs.count, 8);
    // Every run shows in its own colour inside its rectangle.
    for (WORD i = 0; i < p.runs.count; ++i) {
        const PageRun* r = InsTableAt<PageRun>(p.runs, i);
        SCOPED_TRACE(PageRunText(*r));
        EXPECT_GT(Count(RunRect(i), r->colour), 0);
    }
    // The title is centred: as much page to its left as to its right.
    const PageRun* title = InsTableAt<PageRun>(p.runs, 0);
    EXPECT_NEAR(title->x, (page_.right - page_.left) - title->x - title->width, 1);
    // "Same" in bold has more ink than the plain " Same" after it.
    const WORD bold = 2;  // after the title and the bullet
    ASSERT_STREQ(PageRunText(*InsTableAt<PageRun>(p.runs, bold)), "Same");
    RECT plain = RunRect(WORD(bold + 1));
    plain.right = int16_t(plain.left + InsTableAt<PageRun>(p.runs, bold + 1)->width * 5 / 12);  // " Same"
    EXPECT_GT(Count(RunRect(bold), BLACK), Count(plain, BLACK));
    // The page around the text is the page's gray, inside its sunken frame.
    const RECT below{int16_t(page_.left + 2), int16_t(page_.bottom - 40), int16_t(page_.right - 2),
                     int16_t(page_.bottom - 2)};
    EXPECT_EQ(Count(below, LTGRAY), (below.right - below.left) * (below.bottom - below.top));
    EXPECT_EQ(ScreenPixel(int16_t(page_.left - 1), int16_t(page_.top + 50)), GRAY);
    EXPECT_EQ(ScreenPixel(int16_t(page_.right), int16_t(page_.top + 50)), WHITE);
}

TEST_F(InsPagesTest, TextFlowsBesideAFramedPicture)
{
    WriteDosFile("C:\\SRC\\STRIPES.BMP", Picture(64, 48, [](int x, int y) { return (x / 8 + y / 8) * 10; }));
    ASSERT_EQ(Run("PUT \"STRIPES.BMP\" AT LEFT_TOP FRAMED"), 1);
    ASSERT_EQ(Run("SELECT STYLE PARA3"), 1);
    std::string text;
    for (int i = 0; i < 30; ++i) text += "words ";
    ASSERT_EQ(Run(("DISPLAY \"" + text + "\"").c_str()), 1);
    Shoot("nxins_page_picture.png");
    const PictureSlot& slot = Ins().slots[SLOT_LEFT_TOP];
    RECT picture{};
    ClientToScreenRect(RECT{slot.x, slot.y, int16_t(slot.x + slot.width), int16_t(slot.y + slot.height)}, picture);
    // Every pixel of the picture in its palette's colour, and no text over it.
    int wrong = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            wrong += ScreenPixel(int16_t(picture.left + x), int16_t(picture.top + y)) != Colour((x / 8 + y / 8) * 10);
    EXPECT_EQ(wrong, 0);
    // The frame: gray above and left, white below and right.
    EXPECT_EQ(ScreenPixel(int16_t(picture.left - 1), int16_t(picture.top + 10)), GRAY);
    EXPECT_EQ(ScreenPixel(int16_t(picture.left - 2), int16_t(picture.top + 10)), GRAY);
    EXPECT_EQ(ScreenPixel(int16_t(picture.right), int16_t(picture.top + 10)), WHITE);
    EXPECT_EQ(ScreenPixel(int16_t(picture.left + 10), int16_t(picture.bottom + 1)), WHITE);
    // The lines beside it start 2u plus its width from the page's edge; text shows there.
    const PageState& p = Ins().page;
    bool beside = false;
    for (WORD i = 0; i < p.runs.count; ++i) {
        const PageRun* r = InsTableAt<PageRun>(p.runs, i);
        if (page_.top + r->y < picture.bottom) {
            EXPECT_EQ(r->x, 2 * Ins().u + 64);
            EXPECT_GT(Count(RunRect(i), BLACK), 3);
            beside = true;
        }
    }
    EXPECT_TRUE(beside);

    // With "/t" the picture is left out; the page's gray shows in its place.
    Ins().optionFlags |= OPT_NO_PICTURES;
    Shoot("nxins_page_no_picture.png");
    EXPECT_EQ(Count(picture, LTGRAY), 64 * 48);
}

TEST_F(InsPagesTest, APictureLargerThanThePageShowsItsMiddle)
{
    const int width = 500, height = 300;
    WriteDosFile("C:\\SRC\\BANNER.BMP", Picture(width, height, [](int x, int y) { return (x + 3 * y) & 0xFF; }));
    ASSERT_EQ(Run("PUT \"BANNER.BMP\" AT CENTER NOW"), 1);
    Shoot("nxins_page_cut_picture.png");
    const PictureSlot& slot = Ins().slots[SLOT_CENTER];
    const int pageWidth = page_.right - page_.left, pageHeight = page_.bottom - page_.top;
    EXPECT_EQ(slot.width, pageWidth);
    EXPECT_EQ(slot.height, pageHeight);
    const int sx = (width - pageWidth) / 2, sy = (height - pageHeight) / 2;
    int wrong = 0;
    for (int y = 0; y < pageHeight; y += 7)
        for (int x = 0; x < pageWidth; x += 5)
            wrong += ScreenPixel(int16_t(page_.left + x), int16_t(page_.top + y)) != Colour((sx + x + 3 * (sy + y)) & 0xFF);
    EXPECT_EQ(wrong, 0);
}
