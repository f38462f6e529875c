// Tests of the page's text layout: runs and styles, word wrap with optional
// hyphens, paragraph styles with their alignment and bullets, lines beside
// pictures, fonts, and the errors of the layout statements.
#include <string>
#include <vector>

#include "installer/page_internal.h"
#include "ins_fixture.h"

using namespace nxins;

namespace {

struct RunSeen {
    std::string text;
    int16_t x, y;
    WORD width;
    BYTE face, style;
    DWORD colour;
};

}  // namespace

class PageLayoutTest : public InsTest {
protected:
    void SetUp() override
    {
        InsTest::SetUp();
        // The page of the main window as the shell measures it.
        InstallerState& s = Ins();
        s.pageRect = RECT{16, 12, 382, 244};
        s.u = 20;
        s.lineUnit = 24;
        s.itemHeight = 18;
        s.textHeight = 14;
        s.labelFont = HFONT(GetStockObject(SYSTEM_FONT));
        PageStart();
    }
    void TearDown() override
    {
        // The slots these tests fill by hand hold no real pictures.
        for (BYTE i = 0; i < SLOT_COUNT; ++i) Ins().slots[i] = PictureSlot{};
        InsTest::TearDown();
    }
    std::vector<RunSeen> Runs() const
    {
        std::vector<RunSeen> out;
        const PageState& p = Ins().page;
        for (WORD i = 0; i < p.runs.count; ++i) {
            const PageRun* r = InsTableAt<PageRun>(p.runs, i);
            out.push_back({PageRunText(*r), r->x, r->y, r->width, r->face, r->style, r->colour});
        }
        return out;
    }
    WORD Width(const char* text, BYTE style = 0, BYTE face = PAGE_FACE_DEFAULT) const
    {
        const PageAttributes a{Ins().page.attributes.height, face, style, 0};
        return PageTextWidth(text, WORD(std::strlen(text)), a);
    }
    std::string LastBox() const { return Boxes().empty() ? "<none>" : Boxes().back().text; }
};

TEST_F(PageLayoutTest, AStyleChangeEndsTheRunWithTheOldAttributes)
{
    ASSERT_EQ(Run("DISPLAY \"`bbold`B plain words `crred`ck\""), 1);
    const std::vector<RunSeen> runs = Runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text, "bold");
    EXPECT_EQ(runs[0].style, PSTYLE_BOLD);
    EXPECT_EQ(runs[1].text, " plain words ");
    EXPECT_EQ(runs[1].style, 0);
    EXPECT_EQ(runs[1].x, runs[0].x + runs[0].width);
    EXPECT_EQ(runs[2].text, "red");
    EXPECT_EQ(runs[2].colour, RGB(255, 0, 0));
    EXPECT_EQ(runs[0].face, PAGE_FACE_DEFAULT);
    // PARA3 at the start: the text begins u from the page's left edge, 10 pixels down.
    EXPECT_EQ(runs[0].x, 20);
    EXPECT_EQ(runs[0].y, 10);
    // The literal codes: a double quote and a backquote, in one run.
    ASSERT_EQ(Run("CLEAR TEXT"), 1);
    ASSERT_EQ(Run("DISPLAY \"say `\"hi`\" ``\""), 1);
    ASSERT_EQ(Runs().size(), 1u);
    EXPECT_EQ(Runs()[0].text, "say \"hi\" `");
    EXPECT_TRUE(Boxes().empty()) << LastBox();
}

TEST_F(PageLayoutTest, WordsWrapAtBlanksAndALongWordAtTheLastCharacterThatFits)
{
    ASSERT_EQ(Run("SELECT STYLE PARA3"), 1);
    // Short words: each line ends before the right limit, without its final blank.
    std::string text;
    for (int i = 0; i < 30; ++i) text += "word ";
    ASSERT_EQ(Run(("DISPLAY \"" + text + "\"").c_str()), 1);
    const int16_t limit = Ins().page.rightLimit;
    std::vector<RunSeen> runs = Runs();
    ASSERT_GT(runs.size(), 2u);
    for (size_t i = 0; i + 1 < runs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(runs[i].x + runs[i].width, limit);
        EXPECT_EQ(runs[i].text.front(), 'w');  // a blank at a line's start is dropped
        EXPECT_NE(runs[i].text.back(), ' ');
        EXPECT_GT(runs[i + 1].y, runs[i].y);
        // The next word would not have fitted.
        EXPECT_GE(runs[i].x + runs[i].width + Width(" word"), limit);
    }
    // A word longer than the line breaks at the last character that fits.
    ASSERT_EQ(Run("CLEAR TEXT"), 1);
    ASSERT_EQ(Run(("DISPLAY \"" + std::string(100, 'm') + "\"").c_str()), 1);
    runs = Runs();
    ASSERT_GE(runs.size(), 2u);
    EXPECT_LT(runs[0].x + runs[0].width, limit);
    EXPECT_GE(runs[0].x + runs[0].width + Width("m"), limit);
    size_t total = 0;
    for (const RunSeen& r : runs) total += r.text.size();
    EXPECT_EQ(total, 100u);
}

TEST_F(PageLayoutTest, AnOptionalHyphenBreaksTheWordWithADash)
{
    ASSERT_EQ(Run("SELECT STYLE PARA3"), 1);
    // Fill the line up to where "inter" still fits but "international" does not.
    const int16_t room = int16_t(Ins().page.rightLimit - Ins().page.lineStart);
    std::string filler;
    while (Width((filler + "x inter-").c_str()) < room - 4) filler += "x";
    ASSERT_EQ(Run(("DISPLAY \"" + filler + " inter`-national\"").c_str()), 1);
    const std::vector<RunSeen> runs = Runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, filler + " inter-");
    EXPECT_EQ(runs[1].text, "national");
    EXPECT_GT(runs[1].y, runs[0].y);
    // Unbroken, the hyphen leaves nothing behind.
    ASSERT_EQ(Run("CLEAR TEXT"), 1);
    ASSERT_EQ(Run("DISPLAY \"inter`-national\""), 1);
    ASSERT_EQ(Runs().size(), 1u);
    EXPECT_EQ(Runs()[0].text, "international");
}

TEST_F(PageLayoutTest, ParagraphStylesAlignTheirLines)
{
    const int16_t width = int16_t(Ins().pageRect.right - Ins().pageRect.left), u = Ins().u;
    ASSERT_EQ(Run("SELECT STYLE PARA1"), 1);
    ASSERT_EQ(Run("DISPLAY \"centred`n\""), 1);
    std::vector<RunSeen> runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].x, (width - runs[0].width) / 2);
    ASSERT_EQ(Run("CLEAR TEXT"), 1);
    ASSERT_EQ(Run("SELECT STYLE PARA5"), 1);
    ASSERT_EQ(Run("DISPLAY \"right `bside`B`n\""), 1);
    runs = Runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].x + runs[1].width, width - u);  // ends u from the right edge
    EXPECT_EQ(runs[0].x + runs[0].width, runs[1].x);
    ASSERT_EQ(Run("CLEAR TEXT"), 1);
    ASSERT_EQ(Run("SELECT STYLE PARA6"), 1);
    ASSERT_EQ(Run("DISPLAY \"far`n\""), 1);
    EXPECT_EQ(Runs()[0].x + Runs()[0].width, width - 5 * u / 2);
    // PARA2 indents its first line by u more than the next.
    ASSERT_EQ(Run("CLEAR TEXT"), 1);
    ASSERT_EQ(Run("SELECT STYLE PARA2"), 1);
    ASSERT_EQ(Run("DISPLAY \"first`nsecond\""), 1);
    runs = Runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].x, 2 * u);
    EXPECT_EQ(runs[1].x, u);
    EXPECT_EQ(runs[1].y - runs[0].y, Ins().page.attributes.height * 5 / 4);  // a DISPLAY's line
}

TEST_F(PageLayoutTest, ABulletStandsBeforeTheParagraphInTheSymbolFace)
{
    const int16_t u = Ins().u;
    ASSERT_EQ(Run("SELECT STYLE PARA4 WITH BULLET3"), 1);
    ASSERT_EQ(Run("DISPLAY \"item\""), 1);
    const std::vector<RunSeen> runs = Runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, "+ ");
    EXPECT_EQ(runs[0].face, 0);
    EXPECT_EQ(runs[0].x + runs[0].width, 5 * u / 2);  // it ends at the left indent
    EXPECT_EQ(runs[1].text, "item");
    EXPECT_EQ(runs[1].x, 5 * u / 2);
    // A second DISPLAY goes on in the same paragraph, with no second bullet.
    ASSERT_EQ(Run("DISPLAY \" more\""), 1);
    EXPECT_EQ(Runs().size(), 3u);
}

TEST_F(PageLayoutTest, LinesBesideALeftPictureStartAfterIt)
{
    InstallerState& s = Ins();
    const int16_t u = s.u;
    s.slots[SLOT_LEFT_TOP] =
        PictureSlot{1, 0, 0, 0, 0, int16_t(s.pageRect.left + u), int16_t(s.pageRect.top + u), 100, 60};
    ASSERT_EQ(Run("SELECT STYLE PARA3"), 1);
    std::string text;
    for (int i = 0; i < 40; ++i) text += "word ";
    ASSERT_EQ(Run(("DISPLAY \"" + text + "\"").c_str()), 1);
    bool beside = false, below = false;
    for (const RunSeen& r : Runs()) {
        if (r.y < u + 60) {
            EXPECT_EQ(r.x, 2 * u + 100) << r.y;
            beside = true;
        } else if (r.y > u + 60) {
            EXPECT_EQ(r.x, u) << r.y;  // below the picture, the style's own indent
            below = true;
        }
    }
    EXPECT_TRUE(beside);
    EXPECT_TRUE(below);

    // A picture that excludes text pushes the lines below it.
    ASSERT_EQ(Run("CLEAR TEXT"), 1);
    s.slots[SLOT_LEFT_TOP].flags = PICT_EXCLUDE_TEXT;
    ASSERT_EQ(Run("SELECT STYLE PARA3"), 1);
    ASSERT_EQ(Run("DISPLAY \"after`n\""), 1);
    EXPECT_GE(Runs()[0].y, u + 60);
    EXPECT_EQ(Runs()[0].x, u);
}

TEST_F(PageLayoutTest, ARightPictureNarrowsTheLinesUntilTheNextStyle)
{
    InstallerState& s = Ins();
    const int16_t u = s.u, width = int16_t(s.pageRect.right - s.pageRect.left);
    s.slots[SLOT_RIGHT_TOP] =
        PictureSlot{1, 0, 0, 0, 0, int16_t(s.pageRect.right - u - 80), int16_t(s.pageRect.top + u), 80, 40};
    ASSERT_EQ(Run("SELECT STYLE PARA3"), 1);
    EXPECT_EQ(s.page.rightLimit, width - u / 2 - 80 - u);
    std::string text;
    for (int i = 0; i < 40; ++i) text += "word ";
    ASSERT_EQ(Run(("DISPLAY \"" + text + "\"").c_str()), 1);
    for (const RunSeen& r : Runs()) EXPECT_LE(r.x + r.width, width - u / 2 - 80 - u);
    ASSERT_EQ(Run("SELECT STYLE PARA3"), 1);  // far below the picture now
    EXPECT_EQ(s.page.rightLimit, width - u / 2);
}

TEST_F(PageLayoutTest, FontsScaleTheirSizeUnlessNewFontSizeIsSet)
{
    ASSERT_EQ(Run("SELECT FONT \"Arial\" 20"), 1);
    EXPECT_EQ(Ins().page.attributes.face, 5);
    EXPECT_EQ(Ins().page.attributes.height, 96 * 13 / 72);  // 20 points scaled to 13
    ASSERT_EQ(Run("SET NEWFONTSIZE"), 1);
    ASSERT_EQ(Run("SELECT FONT \"Courier New\" 20"), 1);
    EXPECT_EQ(Ins().page.attributes.face, 7);
    EXPECT_EQ(Ins().page.attributes.height, 96 * 20 / 72);
    ASSERT_EQ(Run("DISPLAY \"mono\""), 1);
    EXPECT_EQ(Runs().back().face, 7);
    EXPECT_TRUE(Boxes().empty()) << LastBox();
}

TEST_F(PageLayoutTest, NumbersVariablesAndWordsInDisplay)
{
    ASSERT_EQ(Run("N# = 0x10 + 5"), 1);
    ASSERT_EQ(Run("NAME = \"Ada\""), 1);
    ASSERT_EQ(Run("DISPLAY \"n=\" N# \" \" NAME UNKNOWNWORD \" \" 42"), 1);
    std::string all;
    for (const RunSeen& r : Runs()) all += r.text;
    EXPECT_EQ(all, "n=21 Ada 42");
    // A blank at the start of the first line after CLEAR TEXT stays.
    ASSERT_EQ(Run("CLEAR TEXT"), 1);
    ASSERT_EQ(Run("DISPLAY \" indented`n second\""), 1);
    ASSERT_EQ(Runs().size(), 2u);
    EXPECT_EQ(Runs()[0].text, " indented");
    EXPECT_EQ(Runs()[1].text, "second");
}

TEST_F(PageLayoutTest, LayoutErrors)
{
    struct Case {
        const char* statement;
        UINT error;
    };
    const Case cases[] = {
        {"SELECT STYLE PARA7", 6032},         {"SELECT STYLE PARA0", 6032},
        {"SELECT STYLE PARA2 WITH BULLET9", 6032}, {"SELECT STYLE PARA2 WITH", 6002},
        {"SELECT STYLE P", 6032},             {"SELECT FONT \"Wingdings\" 12", 6022},
        {"SELECT COLOUR", 6015},              {"DISPLAY \"`x\"", 6021},
        {"DISPLAY \"`cz\"", 6021},            {"CLEAR PAGE", 6015},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        Boxes().clear();
        EXPECT_EQ(Run(c.statement), 0);
        EXPECT_EQ(LastBox(), "Line(-1): " + NoTextMessage(c.error));
    }
}

// On a double-byte system a character of two bytes is never split by a line end.
class PageLayoutDbcsTest : public PageLayoutTest {
protected:
    void Configure(DesktopConfig& config) override { config.dbcs = true; }
};

TEST_F(PageLayoutDbcsTest, DoubleByteCharactersWrapWhole)
{
    std::string text;
    for (int i = 0; i < 60; ++i) text += "\x82\xA0";  // sixty double-byte characters, no blank
    text += " tail";
    ASSERT_EQ(PageLayoutText(text.data(), text.size(), false), 1);
    PageEndRun();
    const std::vector<RunSeen> runs = Runs();
    ASSERT_GE(runs.size(), 2u);
    size_t pairs = 0;
    for (const RunSeen& r : runs) {
        // Each run holds whole characters: it never starts with a trail byte or ends with a lead byte.
        ASSERT_FALSE(r.text.empty());
        EXPECT_NE(BYTE(r.text.front()), 0xA0);
        EXPECT_NE(BYTE(r.text.back()), 0x82);
        for (size_t i = 0; i + 1 < r.text.size(); ++i) pairs += BYTE(r.text[i]) == 0x82 && BYTE(r.text[i + 1]) == 0xA0;
        EXPECT_LT(r.x + r.width, Ins().page.rightLimit);
    }
    EXPECT_EQ(pairs, 60u);
}
