// Raster operations: the 16 pen modes, all 256 ternary operations, mono and
// colour conversions, pattern brushes with origins, XOR lines, stretching.
#include <functional>

#include "gdi_test_support.h"

namespace {

using RasterTest = GdiTest;

// Expected values are worked out in 32 bits, where a complement also sets the upper 24: ~0xCC is
// 0xFFFFFF33, and only 0x33 belongs to the channel.
BYTE Chan(DWORD v)
{
    return BYTE(v & 0xFF);
}

// One pen mode and the bitwise function it should compute. The functions may leave bits set above
// the low byte, so the caller masks the result.
struct Rop2Case {
    int16_t mode;
    std::function<DWORD(DWORD, DWORD)> f;  // pen, destination
};

TEST_F(RasterTest, EveryPenModeCombinesPenAndDestination)
{
    const std::vector<Rop2Case> cases = {
        {R2_BLACK, [](DWORD, DWORD) { return 0u; }},
        {R2_NOTMERGEPEN, [](DWORD p, DWORD d) { return ~(p | d); }},
        {R2_MASKNOTPEN, [](DWORD p, DWORD d) { return ~p & d; }},
        {R2_NOTCOPYPEN, [](DWORD p, DWORD) { return ~p; }},
        {R2_MASKPENNOT, [](DWORD p, DWORD d) { return p & ~d; }},
        {R2_NOT, [](DWORD, DWORD d) { return ~d; }},
        {R2_XORPEN, [](DWORD p, DWORD d) { return p ^ d; }},
        {R2_NOTMASKPEN, [](DWORD p, DWORD d) { return ~(p & d); }},
        {R2_MASKPEN, [](DWORD p, DWORD d) { return p & d; }},
        {R2_NOTXORPEN, [](DWORD p, DWORD d) { return ~(p ^ d); }},
        {R2_NOP, [](DWORD, DWORD d) { return d; }},
        {R2_MERGENOTPEN, [](DWORD p, DWORD d) { return ~p | d; }},
        {R2_COPYPEN, [](DWORD p, DWORD) { return p; }},
        {R2_MERGEPENNOT, [](DWORD p, DWORD d) { return p | ~d; }},
        {R2_MERGEPEN, [](DWORD p, DWORD d) { return p | d; }},
        {R2_WHITE, [](DWORD, DWORD) { return 0xFFu; }},
    };
    MemDc m(4, 1, 1, 24);
    // Pen 1100 and destination 1010 in every channel meet in all four bit pairs.
    const BYTE pen = 0x0C, dst = 0x0A;
    HPEN hp = CreatePen(PS_SOLID, 1, RGB(pen, pen, pen));
    HGDIOBJ old = SelectObject(m.dc(), hp);
    for (const Rop2Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        // The previous round left its result here, so the destination is set anew. Its mode is
        // still selected too, and SetPixel has to store the colour regardless of it.
        SetPixel(m.dc(), 0, 0, RGB(dst, dst, dst));
        SetROP2(m.dc(), c.mode);
        MoveTo(m.dc(), 0, 0);
        // A line leaves out its end point, so going from (0, 0) to (1, 0) draws just the one
        // pixel.
        LineTo(m.dc(), 1, 0);
        // For R2_XORPEN this is 0x0C ^ 0x0A = 0x06; for R2_NOTCOPYPEN the complement 0xFFFFFFF3 is
        // cut to 0xF3.
        const BYTE want = BYTE(c.f(pen, dst) & 0xFF);
        EXPECT_EQ(GetPixel(m.dc(), 0, 0), RGB(want, want, want));
    }
    SelectObject(m.dc(), old);
    DeleteObject(hp);
}

// Eight pixels carry every combination of pattern, source and destination
// bits (pixel i: pattern bit 2, source bit 1, destination bit 0 of i), so
// each truth table shows whole in one transfer.
TEST_F(RasterTest, EveryTernaryOperationFollowsItsTruthTable)
{
    MemDc dst(8, 1, 1, 1), src(8, 1, 1, 1);
    // The leftmost pixel is the top bit of a byte, so 0x33, binary 0011 0011, sets pixels 2, 3, 6
    // and 7. Rows are padded to 16 bits, hence the second byte.
    const BYTE srcBits[2] = {0x33, 0};  // S = bit 1 of i: pixels 2, 3, 6, 7
    SetBitmapBits(src.bitmap(), 2, srcBits);
    // The pattern's 1 bits (pixels 4-7) show the background colour, white: 1.
    BYTE patBits[16] = {};
    // Pattern rows are padded to two bytes as well, so row r starts at byte 2 * r. All rows are
    // alike, so the vertical alignment of the pattern does not matter.
    for (int r = 0; r < 8; ++r) patBits[2 * r] = 0x0F;
    HBITMAP pat = CreateBitmap(8, 8, 1, 1, patBits);
    HBRUSH brush = CreatePatternBrush(pat);
    SelectObject(dst.dc(), brush);
    for (int t = 0; t < 256; ++t) {
        SCOPED_TRACE(testing::Message() << "table " << t);
        const BYTE dstBits[2] = {0x55, 0};  // D = bit 0 of i: pixels 1, 3, 5, 7
        SetBitmapBits(dst.bitmap(), 2, dstBits);
        // The truth table sits in bits 16 to 23 of the operation code. The low word is left zero,
        // so the transfer has to work from the table alone, even for operations with a well-known
        // full code.
        ASSERT_TRUE(BitBlt(dst.dc(), 0, 0, 8, 1, src.dc(), 0, 0, DWORD(t) << 16));
        BYTE out[2] = {};
        GetBitmapBits(dst.bitmap(), 2, out);
        for (int i = 0; i < 8; ++i) {
            // Bit i of the table is the result for pixel i, since i itself spells out the P, S and
            // D bits. Table 0xCC, a plain source copy, has bits 2, 3, 6 and 7 set, just the pixels
            // where S is 1.
            const int want = (t >> i) & 1;
            EXPECT_EQ((out[0] >> (7 - i)) & 1, want) << "pixel " << i;
        }
    }
    // The brush has to leave the DC before it can be deleted.
    SelectObject(dst.dc(), GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
    DeleteObject(pat);
}

// The full operation code and the function it should compute on each channel, with pattern, source
// and destination in that order. Chan trims the result to a byte.
struct NamedRop {
    DWORD rop;
    std::function<DWORD(DWORD, DWORD, DWORD)> f;  // pattern, source, destination
};

TEST_F(RasterTest, NamedOperationsOnTrueColour)
{
    const std::vector<NamedRop> cases = {
        {SRCCOPY, [](DWORD, DWORD s, DWORD) { return s; }},
        {SRCPAINT, [](DWORD, DWORD s, DWORD d) { return s | d; }},
        {SRCAND, [](DWORD, DWORD s, DWORD d) { return s & d; }},
        {SRCINVERT, [](DWORD, DWORD s, DWORD d) { return s ^ d; }},
        {SRCERASE, [](DWORD, DWORD s, DWORD d) { return s & ~d; }},
        {NOTSRCCOPY, [](DWORD, DWORD s, DWORD) { return ~s; }},
        {NOTSRCERASE, [](DWORD, DWORD s, DWORD d) { return ~(s | d); }},
        {MERGECOPY, [](DWORD p, DWORD s, DWORD) { return p & s; }},
        {MERGEPAINT, [](DWORD, DWORD s, DWORD d) { return ~s | d; }},
        {PATCOPY, [](DWORD p, DWORD, DWORD) { return p; }},
        {PATPAINT, [](DWORD p, DWORD s, DWORD d) { return p | ~s | d; }},
        {PATINVERT, [](DWORD p, DWORD, DWORD d) { return p ^ d; }},
        {DSTINVERT, [](DWORD, DWORD, DWORD d) { return ~d; }},
        {BLACKNESS, [](DWORD, DWORD, DWORD) { return 0u; }},
        {WHITENESS, [](DWORD, DWORD, DWORD) { return 0xFFu; }},
        {0x00990066, [](DWORD, DWORD s, DWORD d) { return ~(s ^ d); }},
        {0x00FC008A, [](DWORD p, DWORD s, DWORD) { return p | s; }},
    };
    MemDc dst(2, 1, 1, 24), src(2, 1, 1, 24);
    // The bits of these three bytes meet in all eight combinations, in the order of the truth
    // table, so each result equals the table byte of its own code: SRCPAINT gives 0xCC | 0xAA =
    // 0xEE, and its code is 0x00EE0086.
    const BYTE p = 0xF0, s = 0xCC, d = 0xAA;
    HBRUSH brush = CreateSolidBrush(RGB(p, p, p));
    SelectObject(dst.dc(), brush);
    SetPixel(src.dc(), 0, 0, RGB(s, s, s));
    for (const NamedRop& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.rop);
        SetPixel(dst.dc(), 0, 0, RGB(d, d, d));
        ASSERT_TRUE(BitBlt(dst.dc(), 0, 0, 1, 1, src.dc(), 0, 0, c.rop));
        const BYTE want = Chan(c.f(p, s, d));
        EXPECT_EQ(GetPixel(dst.dc(), 0, 0), RGB(want, want, want));
    }
    SelectObject(dst.dc(), GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
}

TEST_F(RasterTest, PatBltRefusesOperationsThatNeedASource)
{
    MemDc m(2, 2, 1, 24);
    // PatBlt has no source to read, so an operation whose table depends on the source fails.
    // WHITENESS depends on neither source nor pattern.
    EXPECT_FALSE(PatBlt(m.dc(), 0, 0, 2, 2, SRCCOPY));
    EXPECT_TRUE(PatBlt(m.dc(), 0, 0, 2, 2, WHITENESS));
    EXPECT_EQ(GetPixel(m.dc(), 1, 1), RGB(255, 255, 255));
    // BitBlt follows the same rule when its source DC is null.
    EXPECT_FALSE(BitBlt(m.dc(), 0, 0, 1, 1, HDC{}, 0, 0, SRCCOPY));
}

TEST_F(RasterTest, MonoSourceTakesTextAndBackgroundColours)
{
    MemDc mono(2, 1, 1, 1), colour(2, 1, 1, 24);
    const BYTE bits[2] = {0x40, 0};  // pixel 0 black (0), pixel 1 white (1)
    SetBitmapBits(mono.bitmap(), 2, bits);
    SetTextColor(colour.dc(), RGB(255, 0, 0));
    SetBkColor(colour.dc(), RGB(0, 0, 255));
    // The colours come from the destination DC: 0 bits turn into its text colour and 1 bits into
    // its background colour.
    ASSERT_TRUE(BitBlt(colour.dc(), 0, 0, 2, 1, mono.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(colour.dc(), 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(colour.dc(), 1, 0), RGB(0, 0, 255));
}

TEST_F(RasterTest, ColourToMonoMarksTheSourceBackground)
{
    MemDc colour(3, 1, 1, 24), mono(3, 1, 1, 1);
    SetPixel(colour.dc(), 0, 0, RGB(0, 255, 0));
    SetPixel(colour.dc(), 1, 0, RGB(255, 255, 255));  // white but not the background
    SetPixel(colour.dc(), 2, 0, RGB(0, 255, 0));
    // The background colour that counts here is the one of the source DC. Pixels equal to it
    // become 1 and all others 0, so the white pixel in the middle ends up black.
    SetBkColor(colour.dc(), RGB(0, 255, 0));
    ASSERT_TRUE(BitBlt(mono.dc(), 0, 0, 3, 1, colour.dc(), 0, 0, SRCCOPY));
    BYTE out[2] = {};
    GetBitmapBits(mono.bitmap(), 2, out);
    // Only the top three bits are pixels of this bitmap; the mask drops the padding.
    EXPECT_EQ(out[0] & 0xE0, 0xA0);  // 1 0 1
}

TEST_F(RasterTest, PatternBrushFollowsTheBrushOrigin)
{
    // One white dot at the pattern's (0, 0); the rest black.
    BYTE patBits[16] = {};
    for (int r = 0; r < 8; ++r) patBits[2 * r] = 0x00;
    patBits[0] = 0x80;
    HBITMAP pat = CreateBitmap(8, 8, 1, 1, patBits);
    HBRUSH brush = CreatePatternBrush(pat);
    DeleteObject(pat);  // the brush keeps its own copy
    for (const auto& [ox, oy] : {std::pair{0, 0}, std::pair{3, 2}, std::pair{7, 7}}) {
        SCOPED_TRACE(testing::Message() << "origin " << ox << "," << oy);
        MemDc m(16, 16, 1, 24);
        // A realised brush keeps the origin it was realised with, so it is unrealised before
        // SetBrushOrg for the new origin to take effect at the next fill.
        UnrealizeObject(brush);
        SetBrushOrg(m.dc(), int16_t(ox), int16_t(oy));
        const RECT r{0, 0, 16, 16};
        FillRect(m.dc(), &r, brush);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // The & 7 also wraps negative differences: with origin 3, x = 0 gives -3 & 7 = 5,
                // no dot, while x = 3 and x = 11 give 0. The pattern so repeats to the left of and
                // above the origin too.
                const bool dot = ((x - ox) & 7) == 0 && ((y - oy) & 7) == 0;
                ASSERT_EQ(GetPixel(m.dc(), int16_t(x), int16_t(y)), dot ? RGB(255, 255, 255) : RGB(0, 0, 0))
                    << x << "," << y;
            }
    }
    DeleteObject(brush);
}

TEST_F(RasterTest, HatchBrushLeavesGapsWhenTransparent)
{
    MemDc m(8, 8, 1, 24);
    PatBlt(m.dc(), 0, 0, 8, 8, WHITENESS);
    HBRUSH hatch = CreateHatchBrush(HS_HORIZONTAL, RGB(255, 0, 0));
    // In transparent mode only the hatch lines are painted, here row 4 of the eight; row 3 keeps
    // the white from PatBlt. The opaque fill below paints the same gaps in the background colour.
    SetBkMode(m.dc(), TRANSPARENT);
    const RECT r{0, 0, 8, 8};
    FillRect(m.dc(), &r, hatch);
    EXPECT_EQ(GetPixel(m.dc(), 0, 4), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(m.dc(), 0, 3), RGB(255, 255, 255));
    SetBkMode(m.dc(), OPAQUE);
    SetBkColor(m.dc(), RGB(0, 0, 255));
    FillRect(m.dc(), &r, hatch);
    EXPECT_EQ(GetPixel(m.dc(), 0, 3), RGB(0, 0, 255));
    DeleteObject(hatch);
}

TEST_F(RasterTest, XorLineDrawnTwiceRestoresThePicture)
{
    MemDc m(16, 16, 1, 24);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) SetPixel(m.dc(), int16_t(x), int16_t(y), RGB(x * 16, y * 16, 77));
    // Sixteen pixels of three bytes make 48 bytes a row, already an even number, so there is no
    // padding to compare.
    std::vector<BYTE> before(16 * 48), after(16 * 48);
    GetBitmapBits(m.bitmap(), LONG(before.size()), before.data());
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    SelectObject(m.dc(), pen);
    SetROP2(m.dc(), R2_XORPEN);
    // XOR with white inverts a pixel. Both passes take the same path, so a pixel touched k times
    // in one pass is inverted 2k times in all and comes back, even where the two lines meet.
    for (int pass = 0; pass < 2; ++pass) {
        MoveTo(m.dc(), 1, 1);
        LineTo(m.dc(), 14, 9);
        LineTo(m.dc(), 3, 14);
        if (pass == 0) {
            // The first pass must really have drawn, or the comparison at the end would prove
            // nothing: (16, 16, 77) has to read (239, 239, 178) here.
            EXPECT_EQ(GetPixel(m.dc(), 1, 1), RGB(255 - 16, 255 - 16, 255 - 77));
        }
    }
    GetBitmapBits(m.bitmap(), LONG(after.size()), after.data());
    EXPECT_EQ(before, after);
    SelectObject(m.dc(), GetStockObject(BLACK_PEN));
    DeleteObject(pen);
}

TEST_F(RasterTest, LineLeavesItsLastPointAndDotsFollowTheBackgroundMode)
{
    MemDc m(20, 2, 1, 24);
    PatBlt(m.dc(), 0, 0, 20, 2, WHITENESS);
    MoveTo(m.dc(), 0, 0);
    // Drawn with the DC's default black pen; the line covers x = 0 to 4 and stops short of 5.
    LineTo(m.dc(), 5, 0);
    EXPECT_EQ(GetPixel(m.dc(), 4, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(m.dc(), 5, 0), RGB(255, 255, 255));
    HPEN dot = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
    SelectObject(m.dc(), dot);
    SetBkColor(m.dc(), RGB(255, 0, 0));
    SetBkMode(m.dc(), TRANSPARENT);
    MoveTo(m.dc(), 0, 1);
    LineTo(m.dc(), 12, 1);
    EXPECT_EQ(GetPixel(m.dc(), 0, 1), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(m.dc(), 3, 1), RGB(255, 255, 255));  // a gap
    SetBkMode(m.dc(), OPAQUE);
    // LineTo moved the current position to (12, 1), so it is set back. Starting from the same
    // point also puts the dots and gaps on the same pixels as before.
    MoveTo(m.dc(), 0, 1);
    LineTo(m.dc(), 12, 1);
    EXPECT_EQ(GetPixel(m.dc(), 3, 1), RGB(255, 0, 0));  // the gap in the background colour
    SelectObject(m.dc(), GetStockObject(BLACK_PEN));
    DeleteObject(dot);
}

TEST_F(RasterTest, InversionOnThePaletteDeviceSwapsComplementaryStatics)
{
    // The fixture opened a 24-bit display; indexed inversion needs the palette device, opened
    // before the bitmap is made.
    OpenDisplay(8);
    MemDc m(4, 1, 1, 8);
    PatBlt(m.dc(), 0, 0, 4, 1, BLACKNESS);
    BYTE bits[4];
    GetBitmapBits(m.bitmap(), 4, bits);
    EXPECT_EQ(bits[0], 0);
    const RECT r{0, 0, 4, 1};
    // Inversion flips the bits of the index, not of the colour: 0 becomes 255, which is white only
    // because the static colours are placed in complementary pairs at the two ends.
    InvertRect(m.dc(), &r);
    GetBitmapBits(m.bitmap(), 4, bits);
    EXPECT_EQ(bits[0], 255);
    EXPECT_EQ(GetPixel(m.dc(), 0, 0), RGB(255, 255, 255));
    // Dark red (1) and cyan (254) are a pair as well.
    SetPixel(m.dc(), 1, 0, RGB(128, 0, 0));
    SetROP2(m.dc(), R2_NOT);
    MoveTo(m.dc(), 1, 0);
    LineTo(m.dc(), 2, 0);
    EXPECT_EQ(GetPixel(m.dc(), 1, 0), RGB(0, 255, 255));
}

TEST_F(RasterTest, StretchEnlargesMirrorsAndShrinks)
{
    MemDc src(2, 1, 1, 24), dst(4, 2, 1, 24);
    SetPixel(src.dc(), 0, 0, RGB(255, 0, 0));
    SetPixel(src.dc(), 1, 0, RGB(0, 0, 255));
    // Each source pixel fills two columns: red 0 and 1, blue 2 and 3, on both rows.
    ASSERT_TRUE(StretchBlt(dst.dc(), 0, 0, 4, 2, src.dc(), 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(GetPixel(dst.dc(), 1, 1), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dst.dc(), 2, 0), RGB(0, 0, 255));
    // A negative width runs leftwards from x = 3 to x = 0, so source pixel 0, the red one, lands
    // at the right end.
    ASSERT_TRUE(StretchBlt(dst.dc(), 3, 0, -4, 1, src.dc(), 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(GetPixel(dst.dc(), 0, 0), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dst.dc(), 3, 0), RGB(255, 0, 0));

    // A single black pixel survives a 4:1 shrink in the black-on-white mode only.
    MemDc mono(4, 1, 1, 1), small(1, 1, 1, 1);
    const BYTE bits[2] = {0xD0, 0};  // 1 1 0 1: the third pixel black
    SetBitmapBits(mono.bitmap(), 2, bits);
    // This mode combines the dropped pixels with AND: 1 & 1 & 0 & 1 = 0, black. WHITEONBLACK
    // combines them with OR, so a single white pixel would be enough for white.
    SetStretchBltMode(small.dc(), BLACKONWHITE);
    StretchBlt(small.dc(), 0, 0, 1, 1, mono.dc(), 0, 0, 4, 1, SRCCOPY);
    EXPECT_EQ(GetPixel(small.dc(), 0, 0), RGB(0, 0, 0));
    SetStretchBltMode(small.dc(), WHITEONBLACK);
    StretchBlt(small.dc(), 0, 0, 1, 1, mono.dc(), 0, 0, 4, 1, SRCCOPY);
    EXPECT_EQ(GetPixel(small.dc(), 0, 0), RGB(255, 255, 255));
}

TEST_F(RasterTest, OverlappingCopyWithinOneBitmapReadsTheOldPixels)
{
    MemDc m(4, 1, 1, 24);
    for (int x = 0; x < 4; ++x) SetPixel(m.dc(), int16_t(x), 0, RGB(x * 60, 0, 0));
    // Source and destination share pixels 1 and 2. Copying in place from left to right would
    // spread pixel 0 over the row; read before being overwritten, the reds 0, 60, 120, 180 become
    // 0, 0, 60, 120.
    BitBlt(m.dc(), 1, 0, 3, 1, m.dc(), 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(m.dc(), 1, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(m.dc(), 2, 0), RGB(60, 0, 0));
    EXPECT_EQ(GetPixel(m.dc(), 3, 0), RGB(120, 0, 0));
}

TEST_F(RasterTest, SolidBrushesDitherOnMonoAndStayExactWhenTheyCan)
{
    MemDc m(8, 8, 1, 1);
    HBRUSH gray = CreateSolidBrush(RGB(128, 128, 128));
    const RECT r{0, 0, 8, 8};
    FillRect(m.dc(), &r, gray);
    int white = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) white += GetPixel(m.dc(), int16_t(x), int16_t(y)) == RGB(255, 255, 255);
    // A grey of 128 is about half of full white, so half of the 64 dithered pixels are white. The
    // count is checked, not the arrangement.
    EXPECT_EQ(white, 32);
    FillRect(m.dc(), &r, HBRUSH(WORD(GetStockObject(WHITE_BRUSH))));
    EXPECT_EQ(GetPixel(m.dc(), 5, 5), RGB(255, 255, 255));
    DeleteObject(gray);
}

TEST_F(RasterTest, FiguresKeepWindowsPixelBounds)
{
    MemDc m(8, 8, 1, 24);
    PatBlt(m.dc(), 0, 0, 8, 8, WHITENESS);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(m.dc(), red);
    // Right and bottom are exclusive: the frame spans x = 1 to 4 and y = 1 to 3, which leaves only
    // (2, 2) and (3, 2) for the brush.
    Rectangle(m.dc(), 1, 1, 5, 4);
    EXPECT_EQ(GetPixel(m.dc(), 1, 1), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(m.dc(), 4, 3), RGB(0, 0, 0));  // right - 1, bottom - 1 are the frame
    EXPECT_EQ(GetPixel(m.dc(), 5, 3), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(m.dc(), 2, 2), RGB(255, 0, 0));
    // With the null pen the figure is filled one pixel smaller.
    PatBlt(m.dc(), 0, 0, 8, 8, WHITENESS);
    SelectObject(m.dc(), GetStockObject(NULL_PEN));
    // Without a frame the same call fills x = 1 to 3 and y = 1 to 2, so (4, 3), a frame pixel
    // before, stays white.
    Rectangle(m.dc(), 1, 1, 5, 4);
    EXPECT_EQ(GetPixel(m.dc(), 1, 1), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(m.dc(), 3, 2), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(m.dc(), 4, 3), RGB(255, 255, 255));
    // An ellipse stays inside its rectangle and covers its middle.
    PatBlt(m.dc(), 0, 0, 8, 8, WHITENESS);
    SelectObject(m.dc(), GetStockObject(BLACK_PEN));
    Ellipse(m.dc(), 0, 0, 8, 6);
    EXPECT_EQ(GetPixel(m.dc(), 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(m.dc(), 4, 3), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(m.dc(), 4, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(m.dc(), 4, 6), RGB(255, 255, 255));
    SelectObject(m.dc(), GetStockObject(WHITE_BRUSH));
    DeleteObject(red);
}

TEST_F(RasterTest, FloodFillStopsAtTheBorderColour)
{
    MemDc m(8, 8, 1, 24);
    PatBlt(m.dc(), 0, 0, 8, 8, WHITENESS);
    // With the null brush Rectangle draws only its frame, x and y from 1 to 5, and the inside
    // stays white for the flood to fill.
    SelectObject(m.dc(), GetStockObject(NULL_BRUSH));
    Rectangle(m.dc(), 1, 1, 6, 6);  // black frame
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    SelectObject(m.dc(), blue);
    EXPECT_TRUE(FloodFill(m.dc(), 3, 3, RGB(0, 0, 0)));
    EXPECT_EQ(GetPixel(m.dc(), 2, 2), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(m.dc(), 1, 1), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(m.dc(), 7, 7), RGB(255, 255, 255));
    EXPECT_FALSE(FloodFill(m.dc(), 1, 1, RGB(0, 0, 0)));  // starting on the border
    // FLOODFILLSURFACE turns the meaning of the colour round: the fill spreads while pixels are
    // white rather than until it meets a border. From (7, 7) it runs round the frame to reach (0,
    // 0).
    EXPECT_TRUE(ExtFloodFill(m.dc(), 7, 7, RGB(255, 255, 255), FLOODFILLSURFACE));
    EXPECT_EQ(GetPixel(m.dc(), 0, 0), RGB(0, 0, 255));
    SelectObject(m.dc(), GetStockObject(WHITE_BRUSH));
    DeleteObject(blue);
}

// A display depth and a colour before and after inversion. The first colour must be one the depth
// can show exactly, since the test reads it back unchanged.
struct InvertCase {
    int depth;
    COLORREF before, after;
};

// Inversion acts on device values: on indexed displays the complementary
// colours of the fixed colours, on direct-colour displays each channel.
TEST_F(RasterTest, InversionAtEveryDepth)
{
    // On the 8-bit display light grey is index 7, and its inverse 248 is the static (128, 128,
    // 128), not the arithmetic 63. At 16 bits the red level 16 of 31 reads as 132, and its inverse
    // 15 as 123.
    const InvertCase cases[] = {
        {1, RGB(255, 255, 255), RGB(0, 0, 0)},
        {4, RGB(128, 0, 0), RGB(0, 255, 255)},
        {4, RGB(192, 192, 192), RGB(128, 128, 128)},
        {8, RGB(128, 0, 0), RGB(0, 255, 255)},
        {8, RGB(192, 192, 192), RGB(128, 128, 128)},
        {16, RGB(132, 0, 0), RGB(123, 255, 255)},  // five bits a channel, widened by repeating the top bits
        {24, RGB(128, 0, 0), RGB(127, 255, 255)},
    };
    for (const InvertCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " colour " << std::hex << c.before);
        // A new display is opened each round, so the DC is taken after this and released before
        // the next one.
        OpenDisplay(c.depth);
        HDC dc = GetDC(HWND{});
        SetPixel(dc, 2, 2, c.before);
        EXPECT_EQ(GetPixel(dc, 2, 2), c.before);
        const RECT r{2, 2, 3, 3};
        InvertRect(dc, &r);
        // Read from the screen itself, where the InvertRect above should have changed the single
        // pixel (2, 2).
        EXPECT_EQ(ScreenPixel(2, 2), c.after);
        EXPECT_EQ(GetNearestColor(dc, c.before), c.before);
        ReleaseDC(HWND{}, dc);
    }
}

TEST_F(RasterTest, SixteenColourBrushesMixTheNearestColours)
{
    OpenDisplay(4);
    HDC dc = GetDC(HWND{});
    HBRUSH mid = CreateSolidBrush(RGB(96, 96, 96));
    const RECT r{0, 0, 8, 8};
    FillRect(dc, &r, mid);
    int black = 0, gray = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const COLORREF c = ScreenPixel(int16_t(x), int16_t(y));
            black += c == RGB(0, 0, 0);
            gray += c == RGB(128, 128, 128);
        }
    EXPECT_EQ(black + gray, 64);
    EXPECT_GT(black, 0);
    // 96 lies three quarters of the way from black to the grey 128, so the mix needs more grey
    // than black pixels. The exact share is left open.
    EXPECT_GT(gray, black);
    // Pens take the nearest colour, undithered.
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(96, 96, 96));
    SelectObject(dc, pen);
    // Row 10 is below the filled square. Grey is 32 away from the pen's 96 and black 96 away, so
    // the whole line is grey.
    MoveTo(dc, 0, 10);
    LineTo(dc, 8, 10);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(ScreenPixel(int16_t(x), 10), RGB(128, 128, 128));
    SelectObject(dc, GetStockObject(BLACK_PEN));
    ReleaseDC(HWND{}, dc);
    DeleteObject(pen);
    DeleteObject(mid);
}

// Figures and transfers far larger than the surface cost only what the clip shows.
TEST_F(RasterTest, HugeFiguresAreWorkedOutOnlyWhereTheyShow)
{
    MemDc m(16, 16, 1, 24);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(m.dc(), red);
    // The centre is (0, 0) and the radius 30000, so the whole bitmap lies deep inside the ellipse
    // and must be red.
    EXPECT_TRUE(Ellipse(m.dc(), -30000, -30000, 30000, 30000));
    EXPECT_EQ(GetPixel(m.dc(), 8, 8), RGB(255, 0, 0));
    // The sides are 64000 long, more than a 16-bit coordinate can hold, so differences between
    // points need a wider type.
    const POINT tri[3] = {{-32000, -32000}, {32000, -32000}, {-32000, 32000}};
    EXPECT_TRUE(Polygon(m.dc(), tri, 3));
    EXPECT_TRUE(RoundRect(m.dc(), -32000, -32000, 32000, 32000, 30000, 30000));
    MemDc one(1, 1, 1, 24);
    SetPixel(one.dc(), 0, 0, RGB(0, 0, 255));
    // The target reaches from -32000 to 767 and covers the whole bitmap, so the one blue pixel
    // colours all of it.
    EXPECT_TRUE(StretchBlt(m.dc(), -32000, -32000, 32767, 32767, one.dc(), 0, 0, 1, 1, SRCCOPY));
    EXPECT_EQ(GetPixel(m.dc(), 15, 15), RGB(0, 0, 255));
    // Here the source rectangle is the huge one and lies almost wholly outside its one-pixel
    // bitmap; only success is checked.
    EXPECT_TRUE(StretchBlt(m.dc(), 0, 0, 16, 16, one.dc(), -30000, -30000, 32767, 32767, SRCCOPY));
    SelectObject(m.dc(), GetStockObject(WHITE_BRUSH));
    DeleteObject(red);
}

TEST_F(RasterTest, FramesAndFocusRectangles)
{
    MemDc m(8, 8, 1, 24);
    const RECT r{1, 1, 7, 6};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    EXPECT_EQ(FrameRect(m.dc(), &r, red), 1);
    EXPECT_EQ(GetPixel(m.dc(), 1, 1), RGB(255, 0, 0));
    // Right and bottom are exclusive here too, so (6, 5) is the last corner of the frame and (7,
    // 6) is outside it.
    EXPECT_EQ(GetPixel(m.dc(), 6, 5), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(m.dc(), 3, 3), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(m.dc(), 7, 6), RGB(0, 0, 0));
    // The focus frame inverts every other border pixel; twice restores.
    std::vector<BYTE> before(8 * 24), after(8 * 24);
    GetBitmapBits(m.bitmap(), LONG(before.size()), before.data());
    DrawFocusRect(m.dc(), &r);
    // Red inverts to cyan at the corner, while its neighbour (2, 1) is skipped and stays red.
    EXPECT_EQ(GetPixel(m.dc(), 1, 1), RGB(0, 255, 255));
    EXPECT_EQ(GetPixel(m.dc(), 2, 1), RGB(255, 0, 0));
    DrawFocusRect(m.dc(), &r);
    GetBitmapBits(m.bitmap(), LONG(after.size()), after.data());
    EXPECT_EQ(before, after);
    DeleteObject(red);
}

TEST_F(RasterTest, VisibilityQueriesFollowTheClip)
{
    MemDc m(8, 8, 1, 24);
    IntersectClipRect(m.dc(), 2, 2, 5, 5);
    EXPECT_TRUE(PtVisible(m.dc(), 2, 2));
    EXPECT_FALSE(PtVisible(m.dc(), 5, 5));
    // The clip holds x and y from 2 to 4. The first rectangle shares just the pixel (4, 4) with
    // it, which is enough to be visible; the second starts at x = 5 and shares none.
    const RECT in{4, 4, 9, 9}, out{5, 0, 9, 9};
    EXPECT_TRUE(RectVisible(m.dc(), &in));
    EXPECT_FALSE(RectVisible(m.dc(), &out));
    // The clip moves to x = 5 to 7 with the same rows, still a single rectangle, so (6, 2) comes
    // into view and (2, 2) drops out.
    EXPECT_EQ(OffsetClipRgn(m.dc(), 3, 0), SIMPLEREGION);
    EXPECT_TRUE(PtVisible(m.dc(), 6, 2));
    EXPECT_FALSE(PtVisible(m.dc(), 2, 2));
    // Outside the clip nothing is drawn, and SetPixel reports it with -1, all bits set, which is
    // no RGB colour.
    EXPECT_EQ(SetPixel(m.dc(), 2, 2, RGB(1, 2, 3)), 0xFFFFFFFFu);
}

}  // namespace
