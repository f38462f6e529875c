// Fonts and text: the System font's metrics, face mapping, sizes, extents,
// exact text pixels, alignment, DrawText, GrayString and EnumFonts.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "gdi_test_support.h"

namespace {

using TextTest = GdiTest;

// Creates a font from the few properties these tests vary. A negative height asks for a character
// height and a positive one for a cell height; escapement is in tenths of a degree. The caller
// owns the handle and selects another font into the DC before deleting it.
HFONT Font(const char* face, int16_t height, int16_t weight = FW_NORMAL, BYTE italic = 0, BYTE underline = 0,
           int16_t escapement = 0)
{
    return CreateFont(height, 0, escapement, 0, weight, italic, underline, 0, ANSI_CHARSET,
                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY, DEFAULT_PITCH, face);
}

// Pixels of the memory DC that are not the background colour.
int InkCount(HDC dc, int w, int h, COLORREF bg, std::set<COLORREF>* colours = nullptr)
{
    int n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const COLORREF c = GetPixel(dc, int16_t(x), int16_t(y));
            // The set receives the background colour too, so a caller can compare it with the full
            // list of colours expected in the area.
            if (colours) colours->insert(c);
            n += c != bg;
        }
    return n;
}

TEST_F(TextTest, SystemFontHasTheDialogFeel)
{
    HDC dc = GetDC(HWND{});
    TEXTMETRIC tm{};
    ASSERT_TRUE(GetTextMetrics(dc, &tm));
    EXPECT_EQ(tm.tmHeight, 16);
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, 16);
    EXPECT_EQ(tm.tmWeight, FW_BOLD);
    // The low word is the horizontal unit and the high word the vertical one.
    EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(8, 16));
    // The alphabet's average width rounds to the dialog unit.
    const char* abc = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const int w = LOWORD(GetTextExtent(dc, abc, 52));
    // Adding 26, half of 52, rounds the average to the nearest whole number: total widths from 390
    // to 441 give 8.
    EXPECT_EQ((w + 26) / 52, 8);
    char face[LF_FACESIZE] = {};
    // The returned length leaves out the terminating null, hence 6 for "System". A buffer of 4
    // below holds three letters and the null.
    EXPECT_EQ(GetTextFace(dc, sizeof face, face), 6);
    EXPECT_STREQ(face, "System");
    EXPECT_EQ(GetTextFace(dc, 4, face), 3);  // cut to the buffer
    EXPECT_STREQ(face, "Sys");
    ReleaseDC(HWND{}, dc);
}

// A face name to ask for, the name GetTextFace must then report, and whether its characters all
// have one width.
struct FaceCase {
    const char* asked;
    const char* reported;
    bool fixed;
};

TEST_F(TextTest, WindowsFacesMapToTheirStandIns)
{
    // A known face is reported under the name asked for, not under that of the font that stands in
    // for it. Only the unknown name in the last row falls back to another, Arial.
    const FaceCase cases[] = {
        {"Helv", "Helv", false},
        {"MS Sans Serif", "MS Sans Serif", false},
        {"Arial", "Arial", false},
        {"Tms Rmn", "Tms Rmn", false},
        {"Times New Roman", "Times New Roman", false},
        {"Courier", "Courier", true},
        {"Courier New", "Courier New", true},
        {"Symbol", "Symbol", false},
        {"No Such Face", "Arial", false},
    };
    MemDc m(4, 4, 1, 24);
    for (const FaceCase& c : cases) {
        SCOPED_TRACE(c.asked);
        HFONT f = Font(c.asked, -13);
        HGDIOBJ old = SelectObject(m.dc(), f);
        char face[LF_FACESIZE] = {};
        GetTextFace(m.dc(), sizeof face, face);
        EXPECT_STREQ(face, c.reported);
        TEXTMETRIC tm{};
        ASSERT_TRUE(GetTextMetrics(m.dc(), &tm));
        // TMPF_FIXED_PITCH works against its name: the bit is set for variable pitch fonts and
        // clear for fixed ones.
        EXPECT_EQ((tm.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0, c.fixed);
        int16_t wi = 0, ww = 0;
        // The letters i and W are far apart in width in a proportional face, so equal widths
        // confirm the pitch independently of the metrics flag.
        GetCharWidth(m.dc(), 'i', 'i', &wi);
        GetCharWidth(m.dc(), 'W', 'W', &ww);
        EXPECT_EQ(wi == ww, c.fixed);
        // The former font goes back first, so that f is no longer selected when it is deleted.
        SelectObject(m.dc(), old);
        DeleteObject(f);
    }
}

TEST_F(TextTest, HeightsAreCharacterOrCellHeights)
{
    MemDc m(4, 4, 1, 24);
    for (int16_t h : {int16_t(-12), int16_t(-20), int16_t(-33)}) {
        SCOPED_TRACE(h);
        HFONT f = Font("Arial", h);
        SelectObject(m.dc(), f);
        TEXTMETRIC tm{};
        GetTextMetrics(m.dc(), &tm);
        // A negative height leaves out the internal leading. For -12, the cell height less the
        // leading must be 12.
        EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, -h);
        SelectObject(m.dc(), GetStockObject(SYSTEM_FONT));
        DeleteObject(f);
    }
    for (int16_t h : {int16_t(13), int16_t(24), int16_t(40)}) {
        SCOPED_TRACE(h);
        HFONT f = Font("Times New Roman", h);
        SelectObject(m.dc(), f);
        TEXTMETRIC tm{};
        GetTextMetrics(m.dc(), &tm);
        // A positive height is that of the whole cell, leading included, so it must equal tmHeight
        // directly.
        EXPECT_EQ(tm.tmHeight, h);
        SelectObject(m.dc(), GetStockObject(SYSTEM_FONT));
        DeleteObject(f);
    }
}

TEST_F(TextTest, ExtentIsTheSumOfTheCharacterWidths)
{
    MemDc m(4, 4, 1, 24);
    HFONT f = Font("Arial", -16);
    SelectObject(m.dc(), f);
    const char* text = "Hello, World";
    // One entry for each code from 0 to 255, both ends included, so a character code can serve as
    // the index.
    int16_t widths[256];
    ASSERT_TRUE(GetCharWidth(m.dc(), 0, 255, widths));
    int sum = 0;
    // The cast to BYTE keeps a char above 127 from becoming a negative index where char is signed.
    for (const char* p = text; *p; ++p) sum += widths[BYTE(*p)];
    TEXTMETRIC tm{};
    GetTextMetrics(m.dc(), &tm);
    // The extent packs the width into the low word and the height into the high word.
    const DWORD ext = GetTextExtent(m.dc(), text, int16_t(std::strlen(text)));
    EXPECT_EQ(LOWORD(ext), sum);
    EXPECT_EQ(HIWORD(ext), tm.tmHeight);
    EXPECT_EQ(LOWORD(GetTextExtent(m.dc(), text, 0)), 0);
    SetTextCharacterExtra(m.dc(), 2);
    EXPECT_EQ(LOWORD(GetTextExtent(m.dc(), text, 5)), LOWORD(GetTextExtent(m.dc(), "Hello", 5)));
    // The extra space follows each character, the last one included: two characters add 2 * 2 = 4.
    EXPECT_EQ(LOWORD(GetTextExtent(m.dc(), "ab", 2)), widths['a'] + widths['b'] + 4);
    // Bold is wider.
    HFONT bold = Font("Arial", -16, FW_BOLD);
    SelectObject(m.dc(), bold);
    // The extra spacing belongs to the DC and not to the font. Left at 2 it would add 24 to the
    // twelve characters and hide whether bold itself is wider.
    SetTextCharacterExtra(m.dc(), 0);
    EXPECT_GT(LOWORD(GetTextExtent(m.dc(), text, 12)), sum);
    SelectObject(m.dc(), GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
    DeleteObject(bold);
}

TEST_F(TextTest, TextPixelsAreExactAndTheBackgroundFollowsTheMode)
{
    MemDc m(80, 20, 1, 24);
    PatBlt(m.dc(), 0, 0, 80, 20, WHITENESS);
    SetTextColor(m.dc(), RGB(255, 0, 0));
    SetBkMode(m.dc(), TRANSPARENT);
    TextOut(m.dc(), 1, 1, "Mixed text", 10);
    std::set<COLORREF> colours;
    // The threshold only rules out a blank or nearly blank result; the set of colours is what
    // proves that each pixel is either pure text colour or pure background.
    EXPECT_GT(InkCount(m.dc(), 80, 20, RGB(255, 255, 255), &colours), 20);
    EXPECT_EQ(colours, (std::set<COLORREF>{RGB(255, 255, 255), RGB(255, 0, 0)}));  // no blending
    // Opaque text fills exactly its cell.
    PatBlt(m.dc(), 0, 0, 80, 20, WHITENESS);
    SetBkMode(m.dc(), OPAQUE);
    SetBkColor(m.dc(), RGB(0, 0, 255));
    const DWORD ext = GetTextExtent(m.dc(), "ab", 2);
    TextOut(m.dc(), 2, 1, "ab", 2);
    // The cell holds only red and blue, so a white pixel is one the text did not touch.
    EXPECT_NE(GetPixel(m.dc(), 2, 1), RGB(255, 255, 255));
    // The cell starts at (2,1), so its last pixel is (2 + width - 1, 1 + height - 1). With an
    // extent of 18 by 16 that is (19,16). The next three checks look just past the right, bottom
    // and left sides.
    EXPECT_NE(GetPixel(m.dc(), int16_t(1 + LOWORD(ext)), int16_t(HIWORD(ext))), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(m.dc(), int16_t(2 + LOWORD(ext)), 1), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(m.dc(), 2, int16_t(1 + HIWORD(ext))), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(m.dc(), 1, 1), RGB(255, 255, 255));
}

TEST_F(TextTest, MonochromeTextCanBeDrawnWithXor)
{
    MemDc mono(60, 20, 1, 1), target(60, 20, 1, 24);
    // White sets the mono bits to 1 and the default black text clears them to 0, so the letters
    // are the 0 bits.
    PatBlt(mono.dc(), 0, 0, 60, 20, WHITENESS);
    TextOut(mono.dc(), 0, 0, "XOR", 3);
    PatBlt(target.dc(), 0, 0, 60, 20, WHITENESS);
    // Black text bits invert the target where they are 0 in the inverted source.
    BitBlt(target.dc(), 0, 0, 60, 20, mono.dc(), 0, 0, 0x00990066);  // D xnor S
    // Where the source is white the target keeps its value, and where it is black the white target
    // turns black. The ink in both bitmaps must therefore have the same pixel count.
    const int inked = InkCount(target.dc(), 60, 20, RGB(255, 255, 255));
    EXPECT_EQ(inked, InkCount(mono.dc(), 60, 20, RGB(255, 255, 255)));
    // Inverting the same pixels a second time restores them, which leaves the target white all
    // over.
    BitBlt(target.dc(), 0, 0, 60, 20, mono.dc(), 0, 0, 0x00990066);
    EXPECT_EQ(InkCount(target.dc(), 60, 20, RGB(255, 255, 255)), 0);
}

TEST_F(TextTest, AlignmentMovesTheReferencePoint)
{
    MemDc m(100, 40, 1, 24);
    const DWORD ext = GetTextExtent(m.dc(), "Wg", 2);
    TEXTMETRIC tm{};
    GetTextMetrics(m.dc(), &tm);
    auto inkBox = [&](RECT& box) {
        // The box starts inside out, so the first ink pixel sets all four sides. Right and bottom
        // are stored one past the last ink pixel, as RECT expects.
        box = RECT{100, 40, -1, -1};
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 100; ++x)
                if (GetPixel(m.dc(), int16_t(x), int16_t(y)) != RGB(0, 0, 0)) {
                    box.left = std::min<int16_t>(box.left, int16_t(x));
                    box.top = std::min<int16_t>(box.top, int16_t(y));
                    box.right = std::max<int16_t>(box.right, int16_t(x + 1));
                    box.bottom = std::max<int16_t>(box.bottom, int16_t(y + 1));
                }
    };
    SetTextColor(m.dc(), RGB(255, 255, 255));
    SetBkMode(m.dc(), TRANSPARENT);
    RECT left, right;
    TextOut(m.dc(), 10, 2, "Wg", 2);
    inkBox(left);
    PatBlt(m.dc(), 0, 0, 100, 40, BLACKNESS);
    // The reference point becomes the right end of the baseline. Moving it right by the text width
    // and down by the ascent cancels that change, so the ink must land exactly where it did
    // before.
    SetTextAlign(m.dc(), TA_RIGHT | TA_BASELINE);
    TextOut(m.dc(), int16_t(10 + LOWORD(ext)), int16_t(2 + tm.tmAscent), "Wg", 2);
    inkBox(right);
    EXPECT_TRUE(EqualRect(&left, &right));
    // Updating the current position: two runs end where one run would.
    PatBlt(m.dc(), 0, 0, 100, 40, BLACKNESS);
    // This replaces the earlier flags, so alignment returns to left and top as well. TextOut now
    // ignores its own coordinates and starts at the current position, which is why both calls can
    // pass (0,0).
    SetTextAlign(m.dc(), TA_UPDATECP);
    MoveTo(m.dc(), 10, 2);
    TextOut(m.dc(), 0, 0, "W", 1);
    TextOut(m.dc(), 0, 0, "g", 1);
    // Each run moves the position on by its own width, so it ends at the start plus the width of
    // both letters.
    EXPECT_EQ(LOWORD(GetCurrentPosition(m.dc())), 10 + LOWORD(ext));
    inkBox(right);
    EXPECT_TRUE(EqualRect(&left, &right));
}

TEST_F(TextTest, DrawTextMeasuresCentresAndWraps)
{
    MemDc m(200, 100, 1, 24);
    const DWORD ext = GetTextExtent(m.dc(), "Centre", 6);
    RECT r{10, 10, 10, 10};
    // DT_CALCRECT draws nothing. It keeps the left and top of r, moves right and bottom to fit the
    // text, and returns the height. The length -1 means the string ends at its null.
    EXPECT_EQ(DrawText(m.dc(), "Centre", -1, &r, DT_CALCRECT | DT_SINGLELINE), HIWORD(ext));
    EXPECT_EQ(r.right, 10 + LOWORD(ext));
    EXPECT_EQ(r.bottom, 10 + HIWORD(ext));
    // Word breaks wrap a line that does not fit.
    RECT narrow{0, 0, int16_t(LOWORD(ext) + 4), 100};
    EXPECT_EQ(DrawText(m.dc(), "Centre Centre", -1, &narrow, DT_CALCRECT | DT_WORDBREAK), 2 * HIWORD(ext));
    // Centred text has equal margins, within a pixel.
    SetTextColor(m.dc(), RGB(255, 255, 255));
    SetBkMode(m.dc(), TRANSPARENT);
    RECT box{0, 0, 200, 100};
    DrawText(m.dc(), "Centre", 6, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // Starts inside out, so that the first lit pixel sets every limit.
    int minX = 200, maxX = -1, minY = 100, maxY = -1;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            if (GetPixel(m.dc(), int16_t(x), int16_t(y)) != RGB(0, 0, 0)) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    // The last column is 199, so 199 - maxX is the right margin. Ink from 80 to 119 would give 80
    // on both sides. The tolerance allows for ink that does not fill the measured width evenly.
    EXPECT_NEAR(minX, 199 - maxX, 3);
    // The default font is 16 high, so its centred cell covers rows 42 to 57, well within these
    // limits.
    EXPECT_GT(minY, 30);
    EXPECT_LT(maxY, 70);
    // A prefix is removed from the text and underlines its letter.
    RECT calc{0, 0, 0, 0};
    DrawText(m.dc(), "&File", -1, &calc, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(calc.right, LOWORD(GetTextExtent(m.dc(), "File", 4)));
    // With DT_NOPREFIX the ampersand is an ordinary character again and counts towards the width.
    DrawText(m.dc(), "&File", -1, &calc, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    EXPECT_EQ(calc.right, LOWORD(GetTextExtent(m.dc(), "&File", 5)));
}

TEST_F(TextTest, ExtTextOutClipsToItsRectangle)
{
    MemDc m(60, 20, 1, 24);
    SetTextColor(m.dc(), RGB(255, 255, 255));
    SetBkColor(m.dc(), RGB(0, 0, 255));
    const RECT r{0, 0, 10, 20};
    // Six Ws are much wider than the 10 pixels of r. ETO_OPAQUE fills r with the background colour
    // and ETO_CLIPPED cuts the letters at its edge, so everything to the right must stay black.
    EXPECT_TRUE(ExtTextOut(m.dc(), 0, 0, ETO_OPAQUE | ETO_CLIPPED, &r, "WWWWWW", 6, nullptr));
    for (int y = 0; y < 20; ++y)
        for (int x = 10; x < 60; ++x)
            ASSERT_EQ(GetPixel(m.dc(), int16_t(x), int16_t(y)), RGB(0, 0, 0)) << x << "," << y;
    // Some pixels within r must differ from the blue fill, since the white letters cover part of
    // it.
    EXPECT_NE(InkCount(m.dc(), 10, 20, RGB(0, 0, 255)), 0);
}

TEST_F(TextTest, GrayStringPaintsHalfTheTextPixels)
{
    MemDc plain(60, 20, 1, 24), gray(60, 20, 1, 24);
    SetTextColor(plain.dc(), RGB(255, 255, 255));
    SetBkMode(plain.dc(), TRANSPARENT);
    TextOut(plain.dc(), 0, 0, "Grey", 4);
    const int full = InkCount(plain.dc(), 60, 20, RGB(0, 0, 0));
    // With no output function the data parameter is taken as the address of the string itself. The
    // text starts at (0,0) in both bitmaps, so they can be compared pixel by pixel.
    EXPECT_TRUE(GrayString(gray.dc(), HBRUSH(WORD(GetStockObject(WHITE_BRUSH))), nullptr, PtrToLParam("Grey"),
                           4, 0, 0, 0, 0));
    const int half = InkCount(gray.dc(), 60, 20, RGB(0, 0, 0));
    // The exact share depends on how the strokes fall on the pattern, so a range is checked: for
    // 100 full pixels, 26 to 74 pass.
    EXPECT_GT(half, full / 4);
    EXPECT_LT(half, full * 3 / 4);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x)
            if (GetPixel(gray.dc(), int16_t(x), int16_t(y)) != RGB(0, 0, 0)) {
                // The grey pixels must be a subset of the plain text: the pattern may drop pixels
                // but never add any.
                ASSERT_NE(GetPixel(plain.dc(), int16_t(x), int16_t(y)), RGB(0, 0, 0));
            }
}

// What the callback gathers. Both vectors grow together, so equal indexes describe the same font.
struct EnumTally {
    std::vector<std::string> faces;
    std::vector<int16_t> types;
};

// Called by EnumFonts once per font. The LPARAM carries the address of the caller's EnumTally,
// which must live until the enumeration returns. Being noexcept, it ends the program if a
// push_back throws, rather than unwinding through EnumFonts.
int16_t Tally(const LOGFONT* lf, const TEXTMETRIC*, int16_t type, LPARAM data) noexcept
{
    auto* t = LParamToPtr<EnumTally>(data);
    t->faces.push_back(lf->lfFaceName);
    t->types.push_back(type);
    // A nonzero result asks for the next font; 0 would end the enumeration early.
    return 1;
}

TEST_F(TextTest, EnumFontsListsRasterSizesAndScalableFaces)
{
    HDC dc = GetDC(HWND{});
    EnumTally all;
    EnumFonts(dc, nullptr, Tally, PtrToLParam(&all));
    // With no face name each face is listed once, so putting the names in a set must not lose any.
    EXPECT_EQ(std::set<std::string>(all.faces.begin(), all.faces.end()).size(), all.faces.size());
    EXPECT_GE(all.faces.size(), 8u);
    EnumTally helv;
    EnumFonts(dc, "Helv", Tally, PtrToLParam(&helv));
    // With a face name the callback runs once per available size of a raster face. A scalable face
    // such as Arial below has no list of sizes and appears once.
    EXPECT_EQ(helv.faces.size(), 6u);
    for (int16_t t : helv.types) EXPECT_EQ(t, RASTER_FONTTYPE);
    EnumTally arial;
    EnumFonts(dc, "Arial", Tally, PtrToLParam(&arial));
    // ASSERT and not EXPECT, because the next line reads element 0.
    ASSERT_EQ(arial.faces.size(), 1u);
    EXPECT_EQ(arial.types[0], TRUETYPE_FONTTYPE);
    ReleaseDC(HWND{}, dc);
}

TEST_F(TextTest, EscapementTurnsTheText)
{
    MemDc m(60, 60, 1, 24);
    // 900 tenths of a degree is a quarter turn anticlockwise, so the baseline runs up from the
    // starting point (30,55).
    HFONT up = Font("Arial", -14, FW_NORMAL, 0, 0, 900);
    SelectObject(m.dc(), up);
    SetTextColor(m.dc(), RGB(255, 255, 255));
    SetBkMode(m.dc(), TRANSPARENT);
    SetTextAlign(m.dc(), TA_BASELINE);
    TextOut(m.dc(), 30, 55, "IIIIIIII", 8);
    int minY = 60, maxX = -1, minX = 60;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            if (GetPixel(m.dc(), int16_t(x), int16_t(y)) != RGB(0, 0, 0)) {
                minY = std::min(minY, y);
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
    EXPECT_LT(minY, 40);         // the run goes up
    // The letters lie on their side, so the run is about as wide as the 14 pixel font is high.
    EXPECT_LT(maxX - minX, 16);  // and stays narrow
    SelectObject(m.dc(), GetStockObject(SYSTEM_FONT));
    DeleteObject(up);
}

TEST_F(TextTest, UnderlineAddsARowUnderTheText)
{
    MemDc m(60, 30, 1, 24);
    HFONT plain = Font("Arial", -14), under = Font("Arial", -14, FW_NORMAL, 0, 1);
    SetTextColor(m.dc(), RGB(255, 255, 255));
    SetBkMode(m.dc(), TRANSPARENT);
    SelectObject(m.dc(), plain);
    TextOut(m.dc(), 0, 0, "ooo", 3);
    const int a = InkCount(m.dc(), 60, 30, RGB(0, 0, 0));
    // The first text is wiped so that the second count covers the underlined text alone.
    PatBlt(m.dc(), 0, 0, 60, 30, BLACKNESS);
    SelectObject(m.dc(), under);
    TEXTMETRIC tm{};
    GetTextMetrics(m.dc(), &tm);
    EXPECT_EQ(tm.tmUnderlined, 1);
    TextOut(m.dc(), 0, 0, "ooo", 3);
    const int b = InkCount(m.dc(), 60, 30, RGB(0, 0, 0));
    // The letter o does not reach below the baseline, so the line adds new pixels instead of
    // hiding behind the text. At least half the text width must be gained.
    EXPECT_GE(b - a, LOWORD(GetTextExtent(m.dc(), "ooo", 3)) / 2);
    SelectObject(m.dc(), GetStockObject(SYSTEM_FONT));
    DeleteObject(plain);
    DeleteObject(under);
}

}  // namespace
