// DIB transfers at every display depth (bottom-up rows checked top-down,
// bands, source offsets, palette indices), GetDIBits, bitmap bits layouts.
#include <cstring>
#include <vector>

#include "gdi_test_support.h"

namespace {

using DibTest = GdiTest;

// A packed DIB: header, colour table and bits in one buffer.
struct PackedDib {
    std::vector<BYTE> bytes;
    BITMAPINFO* info() { return reinterpret_cast<BITMAPINFO*>(bytes.data()); }
    // Points into bytes, so bytes must not be resized once this is set. Moving the struct keeps
    // the pointer good because the vector's buffer moves along; a copy would still point into the
    // original's buffer.
    BYTE* bits = nullptr;
    size_t stride = 0;
};

// Builds a blank DIB whose pixels PutDib then fills in. The table may be shorter than the depth
// allows, or empty at 24 bits.
PackedDib MakeDib(int w, int h, int bitCount, const std::vector<COLORREF>& table)
{
    PackedDib d;
    // Rows are padded to 4 bytes: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3 units, so 12
    // bytes. At 1 bit the same 3 pixels take 4 bytes.
    d.stride = size_t((w * bitCount + 31) / 32 * 4);
    const size_t head = sizeof(BITMAPINFOHEADER) + table.size() * sizeof(RGBQUAD);
    // The zero fill matters: PutDib only sets bits at 1 and 4 bits per pixel and relies on a
    // cleared start.
    d.bytes.assign(head + d.stride * size_t(h), 0);
    BITMAPINFOHEADER& bh = d.info()->bmiHeader;
    bh.biSize = sizeof(BITMAPINFOHEADER);
    bh.biWidth = w;
    bh.biHeight = h;  // bottom-up
    bh.biPlanes = 1;
    bh.biBitCount = WORD(bitCount);
    // Tells the reader how many entries there are, here perhaps 5 where 4 bits would allow 16. The
    // bits follow directly after them.
    bh.biClrUsed = DWORD(table.size());
    for (size_t i = 0; i < table.size(); ++i)
        d.info()->bmiColors[i] = RGBQUAD{GetBValue(table[i]), GetGValue(table[i]), GetRValue(table[i]), 0};
    d.bits = d.bytes.data() + head;
    return d;
}

// Writes a pixel value (an index, or an RGB colour at 24 bits) into row y counted from the top.
void PutDib(PackedDib& d, int x, int yFromTop, DWORD v)
{
    const BITMAPINFOHEADER& bh = d.info()->bmiHeader;
    // The last row is stored first, so in a DIB of 4 rows the top row is at 3 * stride and the
    // bottom one at 0.
    BYTE* row = d.bits + size_t(bh.biHeight - 1 - yFromTop) * d.stride;
    switch (bh.biBitCount) {
        case 1:
            // The leftmost pixel is the highest bit. Bits are only ever set, so a pixel written as
            // 1 cannot be put back to 0.
            if (v) row[x / 8] |= BYTE(0x80 >> (x % 8));
            break;
        case 4:
            // The even pixel takes the high half of the byte. The value is ORed in, so writing a
            // pixel twice would mix both indices.
            row[x / 2] |= BYTE(x % 2 ? v : v << 4);
            break;
        case 8:
            row[x] = BYTE(v);
            break;
        case 24:
            row[3 * x] = GetBValue(v);
            row[3 * x + 1] = GetGValue(v);
            row[3 * x + 2] = GetRValue(v);
            break;
    }
}

constexpr COLORREF RED = RGB(255, 0, 0), GREEN = RGB(0, 255, 0), BLUE = RGB(0, 0, 255),
                   WHITE = RGB(255, 255, 255), BLACK = RGB(0, 0, 0);

// Rows from the top: red, green, blue, white. At 1 bit the rows are black, white, black, white.
PackedDib RowsDib(int bitCount)
{
    const COLORREF rows[4] = {RED, GREEN, BLUE, WHITE};
    if (bitCount == 1) {
        PackedDib d = MakeDib(3, 4, 1, {BLACK, WHITE});
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 3; ++x) PutDib(d, x, y, y % 2);
        return d;
    }
    if (bitCount == 24) {
        PackedDib d = MakeDib(3, 4, 24, {});
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 3; ++x) PutDib(d, x, y, rows[y]);
        return d;
    }
    // Index 0 is black, the screen's own background, so the rows use indices 1 to 4; a row that
    // was not drawn cannot pass for a drawn one.
    PackedDib d = MakeDib(3, 4, bitCount, {BLACK, RED, GREEN, BLUE, WHITE});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x) PutDib(d, x, y, DWORD(y + 1));
    return d;
}

// The expected side of RowsDib; the two must be changed together.
COLORREF RowColour(int bitCount, int y)
{
    const COLORREF rows[4] = {RED, GREEN, BLUE, WHITE};
    return bitCount == 1 ? (y % 2 ? WHITE : BLACK) : rows[y];
}

// What a colour looks like on a display depth: mono shows luminance halves.
COLORREF OnDepth(int depth, COLORREF c)
{
    // The weights add up to 100, so the limit of 12800 is a luminance of 128. Green gives 255 * 59
    // = 15045 and turns white; red (7650) and blue (2805) turn black. On the colour depths these
    // pure colours are expected back exactly.
    if (depth != 1) return c;
    const int lum = GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11;
    return lum >= 12800 ? WHITE : BLACK;
}

TEST_F(DibTest, BottomUpRowsLandTopDownAtEveryDepth)
{
    for (int depth : {1, 4, 8, 16, 24})
        for (int bits : {1, 4, 8, 24}) {
            SCOPED_TRACE(testing::Message() << "display " << depth << ", DIB " << bits);
            OpenDisplay(depth);
            PackedDib d = RowsDib(bits);
            HDC screen = GetDC(HWND{});
            EXPECT_EQ(SetDIBitsToDevice(screen, 5, 7, 3, 4, 0, 0, 0, 4, d.bits, d.info(), DIB_RGB_COLORS), 4);
            ReleaseDC(HWND{}, screen);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 3; ++x)
                    EXPECT_EQ(ScreenPixel(int16_t(5 + x), int16_t(7 + y)), OnDepth(depth, RowColour(bits, y)))
                        << x << "," << y;
            // The DIB is 3 wide and starts at x 5, so x 8 is the first column past it.
            EXPECT_EQ(ScreenPixel(8, 7), BLACK);  // nothing beyond the DIB's width
        }
}

TEST_F(DibTest, BandsDrawOnlyTheRowsTheyHold)
{
    PackedDib d = RowsDib(24);
    HDC screen = GetDC(HWND{});
    // The lower band holds scans 0 and 1 (the bottom two rows: blue and white).
    EXPECT_EQ(SetDIBitsToDevice(screen, 0, 0, 3, 4, 0, 0, 0, 2, d.bits, d.info(), DIB_RGB_COLORS), 2);
    // Both calls name the full 3 x 4 rectangle; the start scan and count decide which rows are
    // drawn. Scan s lands on row 3 - s, so scans 0 and 1 fill rows 3 and 2 and leave row 0
    // untouched.
    EXPECT_EQ(ScreenPixel(0, 0), BLACK);
    EXPECT_EQ(ScreenPixel(0, 2), BLUE);
    EXPECT_EQ(ScreenPixel(0, 3), WHITE);
    // The upper band: scans 2 and 3, whose bits start with scan 2 (green).
    EXPECT_EQ(
        SetDIBitsToDevice(screen, 0, 0, 3, 4, 0, 0, 2, 2, d.bits + 2 * d.stride, d.info(), DIB_RGB_COLORS),
        2);
    EXPECT_EQ(ScreenPixel(0, 0), RED);
    EXPECT_EQ(ScreenPixel(0, 1), GREEN);
    // A source offset counts from the DIB's bottom: ySrc 1, one row high, is the blue row.
    EXPECT_EQ(SetDIBitsToDevice(screen, 10, 0, 2, 1, 1, 1, 0, 4, d.bits, d.info(), DIB_RGB_COLORS), 4);
    // The call answers 4, the number of scans handed over, although only one row is drawn.
    EXPECT_EQ(ScreenPixel(10, 0), BLUE);
    EXPECT_EQ(ScreenPixel(12, 0), BLACK);
    ReleaseDC(HWND{}, screen);
}

TEST_F(DibTest, PaletteIndicesGoThroughTheSelectedPalette)
{
    OpenDisplay(8);
    // An identity palette of 256 reserved-free entries: entry i is (i, 0, 255 - i).
    std::vector<BYTE> lpBytes(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
    // LOGPALETTE already contains one entry, hence only 255 more in the buffer size.
    auto* lp = reinterpret_cast<LOGPALETTE*>(lpBytes.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = 256;
    // PC_NOCOLLAPSE asks for a separate hardware entry for each colour instead of a match with one
    // already present, so the exact colours can be read back from the screen.
    for (int i = 0; i < 256; ++i) lp->palPalEntry[i] = PALETTEENTRY{BYTE(i), 0, BYTE(255 - i), PC_NOCOLLAPSE};
    HPALETTE pal = CreatePalette(lp);
    HDC screen = GetDC(HWND{});
    SelectPalette(screen, pal, FALSE);
    // Selecting alone does not load the colours into the display; they have to be realised before
    // the transfer.
    RealizePalette(screen);
    // A 2 x 1 DIB whose colour table holds palette indices 100 and 300 (past the end: entry 0).
    std::vector<BYTE> bytes(sizeof(BITMAPINFOHEADER) + 2 * sizeof(WORD) + 4);
    auto* info = reinterpret_cast<BITMAPINFO*>(bytes.data());
    // biClrUsed is 2, so the table is two 16-bit indices (4 bytes) after the 40-byte header, and
    // the pixels begin at byte 44.
    info->bmiHeader = BITMAPINFOHEADER{40, 2, 1, 1, 8, BI_RGB, 0, 0, 0, 2, 0};
    const WORD idx[2] = {100, 300};
    std::memcpy(bytes.data() + 40, idx, 4);
    BYTE* bits = bytes.data() + 44;
    // Two lookups follow: pixel 0 goes to table entry 0, then palette entry 100, which is (100, 0,
    // 155). Pixel 1 goes to table entry 1, holding 300, which falls back to palette entry 0, (0,
    // 0, 255).
    bits[0] = 0;
    bits[1] = 1;
    EXPECT_EQ(SetDIBitsToDevice(screen, 0, 0, 2, 1, 0, 0, 0, 1, bits, info, DIB_PAL_COLORS), 1);
    EXPECT_EQ(ScreenPixel(0, 0), RGB(100, 0, 155));
    EXPECT_EQ(ScreenPixel(1, 0), RGB(0, 0, 255));
    // The default palette goes back in first so that pal is no longer selected when it is deleted.
    SelectPalette(screen, HPALETTE(WORD(GetStockObject(DEFAULT_PALETTE))), FALSE);
    ReleaseDC(HWND{}, screen);
    DeleteObject(pal);
}

TEST_F(DibTest, GetDIBitsFillsTheHeaderAndReadsBottomUp)
{
    MemDc m(3, 2, 1, 24);
    SetPixel(m.dc(), 0, 0, RED);
    SetPixel(m.dc(), 0, 1, BLUE);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biBitCount = 24;
    HDC screen = GetDC(HWND{});
    // Without a buffer the call only fills in the header, from a size and bit count set by the
    // caller. The completed header is then reused for the calls that read pixels.
    EXPECT_EQ(GetDIBits(screen, m.bitmap(), 0, 2, nullptr, &info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(info.bmiHeader.biWidth, 3);
    EXPECT_EQ(info.bmiHeader.biHeight, 2);
    EXPECT_EQ(info.bmiHeader.biSizeImage, 24u);  // two rows of 12 bytes
    BYTE bits[24] = {};
    EXPECT_EQ(GetDIBits(screen, m.bitmap(), 0, 2, bits, &info, DIB_RGB_COLORS), 2);
    // Scan 0 is the bottom row (blue), in blue, green, red order.
    EXPECT_EQ(bits[0], 255);
    EXPECT_EQ(bits[2], 0);
    // Scan 1, the top row, starts 12 bytes in, and red is the third byte of a pixel.
    EXPECT_EQ(bits[12 + 2], 255);
    // One scan from the top row alone, as a screen reader asks for it.
    BYTE one[12] = {};
    EXPECT_EQ(GetDIBits(screen, m.bitmap(), 1, 1, one, &info, DIB_RGB_COLORS), 1);
    // The buffer starts with the scan that was asked for, so the top row's red is at byte 2 here
    // and not at 14.
    EXPECT_EQ(one[2], 255);
    ReleaseDC(HWND{}, screen);
}

TEST_F(DibTest, GetDIBitsAtFewerBitsWritesATableAndIndices)
{
    MemDc m(8, 1, 1, 24);
    PatBlt(m.dc(), 0, 0, 8, 1, WHITENESS);
    SetPixel(m.dc(), 1, 0, BLACK);
    // GetDIBits writes the colour table behind the header, so the buffer needs room for both
    // entries of a 1-bit table.
    std::vector<BYTE> buf(sizeof(BITMAPINFOHEADER) + 2 * sizeof(RGBQUAD));
    auto* info = reinterpret_cast<BITMAPINFO*>(buf.data());
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biBitCount = 1;
    BYTE bits[4] = {};
    HDC screen = GetDC(HWND{});
    EXPECT_EQ(GetDIBits(screen, m.bitmap(), 0, 1, bits, info, DIB_RGB_COLORS), 1);
    // Entry 1 is white, which fixes the meaning of the bits: white pixels are 1, and the black
    // pixel 1 clears 0x40 from 0xFF.
    EXPECT_EQ(info->bmiColors[1].rgbRed, 255);
    EXPECT_EQ(bits[0], 0xBF);  // 1 0 1 1 1 1 1 1
    ReleaseDC(HWND{}, screen);
}

TEST_F(DibTest, PlanarBitmapsInterleaveTheirPlanesPerRow)
{
    // 8 x 2 pixels, 4 planes: each row is plane 0, 1, 2, 3 of 2 bytes each.
    BYTE bits[2 * 4 * 2] = {};
    bits[0] = 0x80;      // row 0, plane 0 (red bit): pixel 0
    bits[6] = 0x80;      // row 0, plane 3 (intensity): pixel 0 -> colour 9, bright red
    bits[8 + 2] = 0x40;  // row 1, plane 1 (green): pixel 1 -> colour 2, dark green
    HBITMAP bm = CreateBitmap(8, 2, 4, 1, bits);
    ASSERT_TRUE(bm);
    BITMAP info{};
    EXPECT_EQ(GetObject(bm, sizeof info, &info), int16_t(sizeof info));
    // The width in bytes is that of one plane: 8 pixels fill 1 byte, padded to an even 2. A whole
    // row therefore takes 4 * 2 = 8 bytes.
    EXPECT_EQ(info.bmWidthBytes, 2);
    EXPECT_EQ(info.bmPlanes, 4);
    HDC dc = CreateCompatibleDC(HDC{});
    HGDIOBJ old = SelectObject(dc, bm);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(0, 128, 0));
    // White is colour 15, so the pixel must be set in all four planes. Pixel 7 is the lowest bit
    // of a plane's first byte, and row 1 starts at byte 8, which is where the loop looks.
    SetPixel(dc, 7, 1, RGB(255, 255, 255));
    BYTE out[16] = {};
    EXPECT_EQ(GetBitmapBits(bm, sizeof out, out), 16);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(out[8 + 2 * p] & 1, 1) << "plane " << p;
    // The bitmap has to leave the DC before it can be deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bm);
}

TEST_F(DibTest, PackedFourBitRowsPutTheFirstPixelHigh)
{
    const BYTE bits[2] = {0x9F, 0x00};  // pixel 0 colour 9, pixel 1 colour 15
    HBITMAP bm = CreateBitmap(4, 1, 1, 4, bits);
    HDC dc = CreateCompatibleDC(HDC{});
    HGDIOBJ old = SelectObject(dc, bm);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
    // Index 15, from the low half of the byte. Packed and planar bitmaps share one colour
    // numbering, so 9 is bright red in both.
    EXPECT_EQ(GetPixel(dc, 1, 0), WHITE);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bm);
}

TEST_F(DibTest, CreateDIBitmapOnAFreshMemoryDcIsMonochrome)
{
    PackedDib d = RowsDib(24);
    HDC mem = CreateCompatibleDC(HDC{});
    // The DC, not the 24-bit DIB, decides the new bitmap's format: this one still holds its
    // initial monochrome bitmap. The same call with the screen DC gives 24 bits.
    HBITMAP mono = CreateDIBitmap(mem, &d.info()->bmiHeader, CBM_INIT, d.bits, d.info(), DIB_RGB_COLORS);
    BITMAP b{};
    GetObject(mono, sizeof b, &b);
    EXPECT_EQ(b.bmBitsPixel, 1);
    HDC screen = GetDC(HWND{});
    HBITMAP colour = CreateDIBitmap(screen, &d.info()->bmiHeader, CBM_INIT, d.bits, d.info(), DIB_RGB_COLORS);
    GetObject(colour, sizeof b, &b);
    EXPECT_EQ(b.bmBitsPixel, 24);
    EXPECT_EQ(b.bmHeight, 4);
    HGDIOBJ old = SelectObject(mem, colour);
    // The bitmap counts rows from the top, so the DIB's last stored row, red, has to come out as
    // row 0.
    EXPECT_EQ(GetPixel(mem, 2, 0), RED);
    EXPECT_EQ(GetPixel(mem, 2, 3), WHITE);
    SelectObject(mem, old);
    DeleteDC(mem);
    ReleaseDC(HWND{}, screen);
    DeleteObject(mono);
    DeleteObject(colour);
}

TEST_F(DibTest, StretchDIBitsScalesAndMirrors)
{
    PackedDib d = MakeDib(2, 1, 24, {});
    PutDib(d, 0, 0, RED);
    PutDib(d, 1, 0, BLUE);
    HDC screen = GetDC(HWND{});
    // Each source pixel becomes a 2 x 2 block, red at x 0-1 and blue at x 2-3. The result counts
    // source scans, so it is 1 although two rows are drawn.
    EXPECT_EQ(StretchDIBits(screen, 0, 0, 4, 2, 0, 0, 2, 1, d.bits, d.info(), DIB_RGB_COLORS, SRCCOPY), 1);
    EXPECT_EQ(ScreenPixel(1, 1), RED);
    EXPECT_EQ(ScreenPixel(3, 0), BLUE);
    // A negative width runs leftwards from x 1, covering x 1 and then x 0, so the first source
    // pixel, red, ends up on the right.
    EXPECT_EQ(StretchDIBits(screen, 1, 5, -2, 1, 0, 0, 2, 1, d.bits, d.info(), DIB_RGB_COLORS, SRCCOPY), 1);
    EXPECT_EQ(ScreenPixel(0, 5), BLUE);
    EXPECT_EQ(ScreenPixel(1, 5), RED);
    ReleaseDC(HWND{}, screen);
}

TEST_F(DibTest, DamagedHeadersAreRefused)
{
    struct Bad {
        const char* what;
        BITMAPINFOHEADER h;
    };
    // Each header is a plain 2 x 2 DIB at 8 bits with one field changed, so a refusal can be put
    // down to that field.
    const Bad cases[] = {
        {"header size 20", {20, 2, 2, 1, 8, BI_RGB, 0, 0, 0, 0, 0}},
        {"two planes", {40, 2, 2, 2, 8, BI_RGB, 0, 0, 0, 0, 0}},
        {"3 bits", {40, 2, 2, 1, 3, BI_RGB, 0, 0, 0, 0, 0}},
        {"no width", {40, 0, 2, 1, 8, BI_RGB, 0, 0, 0, 0, 0}},
        {"run-length coded", {40, 2, 2, 1, 8, BI_RLE8, 0, 0, 0, 0, 0}},
    };
    // Large enough for the header, a full table of 256 colours and more than the 8 bytes of pixels
    // that two rows need, so a lack of data is not what makes the calls fail.
    std::vector<BYTE> bytes(40 + 256 * 4 + 64, 0);
    HDC screen = GetDC(HWND{});
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        std::memcpy(bytes.data(), &c.h, sizeof c.h);
        auto* info = reinterpret_cast<BITMAPINFO*>(bytes.data());
        EXPECT_EQ(
            SetDIBitsToDevice(screen, 0, 0, 2, 2, 0, 0, 0, 2, bytes.data() + 40 + 1024, info, DIB_RGB_COLORS),
            0);
        EXPECT_EQ(StretchDIBits(screen, 0, 0, 2, 2, 0, 0, 2, 2, bytes.data() + 40 + 1024, info,
                                DIB_RGB_COLORS, SRCCOPY),
                  0);
    }
    ReleaseDC(HWND{}, screen);
}

}  // namespace
