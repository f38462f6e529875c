// DIB transfers under a one-rectangle clip convert whole row pieces; the
// same transfer through a clip of several rectangles maps pixel by pixel.
// Both must leave the same device values on the screen.
#include <cstring>
#include <vector>

#include "dib_rows.h"
#include "gdi_test_support.h"

namespace {

using gdi::DibRowBgr24ToRgb555;
using gdi::DibRowsLevel;
using gdi::DibRowsLimit;

constexpr DibRowsLevel LEVELS[] = {DibRowsLevel::Widest, DibRowsLevel::Avx2, DibRowsLevel::Ssse3, DibRowsLevel::Plain};
const char* LevelName(DibRowsLevel level)
{
    return level == DibRowsLevel::Widest ? "widest"
           : level == DibRowsLevel::Avx2 ? "avx2"
           : level == DibRowsLevel::Ssse3 ? "ssse3"
                                          : "plain";
}

constexpr int SCREEN_W = 160, SCREEN_H = 24;

// A DIB of 8, 16 or 24 bits whose pixels run through every value, with a
// colour table of 256 RGB colours or 256 palette indices.
struct TestDib {
    std::vector<BYTE> bytes;
    int width = 0, height = 0, bits = 0;
    BITMAPINFO* info() { return reinterpret_cast<BITMAPINFO*>(bytes.data()); }
    BYTE* pixels() { return bytes.data() + 40 + tableBytes; }
    size_t tableBytes = 0;
};

TestDib MakeTestDib(int width, int height, int bits, UINT usage)
{
    TestDib d;
    d.width = width, d.height = height, d.bits = bits;
    d.tableBytes = bits == 8 ? (usage == DIB_PAL_COLORS ? 512 : 1024) : 0;
    const size_t stride = size_t((width * bits + 31) / 32 * 4);
    d.bytes.assign(40 + d.tableBytes + stride * size_t(height), 0);
    d.info()->bmiHeader = BITMAPINFOHEADER{40, width, height, 1, WORD(bits), BI_RGB, 0, 0, 0, 0, 0};
    BYTE* table = d.bytes.data() + 40;
    for (int i = 0; i < 256 && bits == 8; ++i) {
        if (usage == DIB_PAL_COLORS) {
            const WORD k = WORD((i * 7) % 300);   // some past the palette's end
            std::memcpy(table + 2 * i, &k, 2);
        } else {
            table[4 * i] = BYTE(i * 3), table[4 * i + 1] = BYTE(255 - i), table[4 * i + 2] = BYTE(i * 11);
        }
    }
    BYTE* p = d.pixels();
    for (size_t k = 0; k < stride * size_t(height); ++k) p[k] = BYTE(k * 13 + k / stride * 5);
    return d;
}

// A 256-entry palette of distinct colours, realised on the screen DC.
HPALETTE MakePalette()
{
    std::vector<BYTE> lpBytes(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(lpBytes.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = 256;
    for (int i = 0; i < 256; ++i)
        lp->palPalEntry[i] = PALETTEENTRY{BYTE(i), BYTE(i * 5), BYTE(255 - i), 0};
    return CreatePalette(lp);
}

std::vector<BYTE> Framebuffer()
{
    const ScreenSurface& fb = ScreenFramebuffer();
    return std::vector<BYTE>(fb.bits, fb.bits + size_t(fb.widthBytes) * fb.planes * fb.height);
}

struct Placement {
    const char* name;
    int16_t x, y, cx, cy, xSrc, ySrc;
    RECT clip;       // the one rectangle
};

// Whole rows, a source offset, a destination partly off the left and top
// edges, a clip narrower than the DIB, and pieces reaching past the DIB's
// right and left edges.
constexpr Placement PLACEMENTS[] = {
    {"whole", 0, 0, 150, 20, 0, 0, {0, 0, SCREEN_W, SCREEN_H}},
    {"source offset", 5, 2, 120, 15, 9, 3, {0, 0, SCREEN_W, SCREEN_H}},
    {"off the edges", -7, -3, 150, 20, 0, 0, {0, 0, SCREEN_W, SCREEN_H}},
    {"narrow clip", 0, 0, 150, 20, 0, 0, {13, 4, 101, 17}},
    {"past the right edge", 30, 1, 140, 10, 20, 0, {0, 0, SCREEN_W, SCREEN_H}},
    {"source left of the DIB", 10, 0, 100, 10, -5, 0, {0, 0, SCREEN_W, SCREEN_H}},
};

struct Format {
    int depth, bits;
    UINT usage;
};

constexpr Format FORMATS[] = {
    {8, 8, DIB_PAL_COLORS}, {8, 8, DIB_RGB_COLORS}, {8, 24, DIB_RGB_COLORS},
    {16, 8, DIB_PAL_COLORS}, {16, 8, DIB_RGB_COLORS}, {16, 16, DIB_RGB_COLORS}, {16, 24, DIB_RGB_COLORS},
    {24, 8, DIB_PAL_COLORS}, {24, 8, DIB_RGB_COLORS}, {24, 24, DIB_RGB_COLORS},
};

// Draws the DIB at a placement through a clip of the rectangle, or of the
// rectangle less its top-left pixel (several rectangles); returns the screen.
std::vector<BYTE> Draw(const Format& f, const Placement& pl, TestDib& dib, bool holed)
{
    OpenDisplay(f.depth, SCREEN_W, SCREEN_H);
    HDC screen = GetDC(HWND{});
    const HPALETTE pal = MakePalette();
    const HPALETTE old = SelectPalette(screen, pal, FALSE);
    RealizePalette(screen);
    HRGN clip = CreateRectRgn(int16_t(pl.clip.left), int16_t(pl.clip.top), int16_t(pl.clip.right),
                              int16_t(pl.clip.bottom));
    if (holed) {
        HRGN hole = CreateRectRgn(int16_t(pl.clip.left), int16_t(pl.clip.top), int16_t(pl.clip.left + 1),
                                  int16_t(pl.clip.top + 1));
        CombineRgn(clip, clip, hole, RGN_DIFF);
        DeleteObject(hole);
    }
    SelectClipRgn(screen, clip);
    DeleteObject(clip);
    EXPECT_EQ(SetDIBitsToDevice(screen, pl.x, pl.y, pl.cx, pl.cy, pl.xSrc, pl.ySrc, 0, UINT(dib.height),
                                dib.pixels(), dib.info(), f.usage),
              dib.height);
    std::vector<BYTE> fb = Framebuffer();
    SelectClipRgn(screen, HRGN{});
    SelectPalette(screen, old, FALSE);
    ReleaseDC(HWND{}, screen);
    DeleteObject(pal);
    return fb;
}

class DibRowsTest : public GdiTest {
protected:
    void TearDown() override
    {
        DibRowsLimit(DibRowsLevel::Widest);
        GdiTest::TearDown();
    }
};

TEST_F(DibRowsTest, WholeRowsMatchPixelByPixelMapping)
{
    for (DibRowsLevel level : LEVELS)
        for (const Format& f : FORMATS)
            for (const Placement& pl : PLACEMENTS) {
                SCOPED_TRACE(testing::Message() << LevelName(level) << ", " << "display " << f.depth
                                                << ", DIB " << f.bits
                                                << (f.usage == DIB_PAL_COLORS ? " pal" : " rgb") << ", "
                                                << pl.name);
                DibRowsLimit(level);
                TestDib dib = MakeTestDib(150, 20, f.bits, f.usage);
                const std::vector<BYTE> rows = Draw(f, pl, dib, false);
                const std::vector<BYTE> pixels = Draw(f, pl, dib, true);
                const ScreenSurface& fb = ScreenFramebuffer();
                const size_t pixelBytes = size_t(fb.bitsPixel / 8);
                const size_t hole = size_t(pl.clip.top) * fb.widthBytes + size_t(pl.clip.left) * pixelBytes;
                size_t differences = 0, drawn = 0;
                for (size_t k = 0; k < rows.size(); ++k) {
                    if (k >= hole && k < hole + pixelBytes) continue;   // drawn only by the one-rectangle clip
                    differences += rows[k] != pixels[k];
                    drawn += rows[k] != 0;
                }
                EXPECT_EQ(differences, 0u);
                EXPECT_GT(drawn, rows.size() / 10);   // the transfer reached the screen
            }
}

// Each row form against its per-pixel meaning, at every level, over row
// pieces of lengths around the 16- and 32-pixel turns that start at odd
// pixels; nothing past the piece is written.
TEST_F(DibRowsTest, RowFormsMatchTheirPerPixelMeaning)
{
    constexpr size_t COUNTS[] = {1, 7, 15, 16, 17, 18, 31, 32, 33, 47, 63, 64, 65, 100, 257, 1024};
    constexpr size_t STARTS[] = {0, 1, 3};
    std::vector<BYTE> source(4 * 1100);
    for (size_t i = 0; i < source.size(); ++i) source[i] = BYTE(i * 89 + i / 7 + (i >> 8) * 3);
    struct Table {
        const char* name;
        BYTE bytes[256];
    };
    // Scrambled; every index to itself (copied); and a realised colour cube's
    // mapping: runs at rising offsets broken by a few fixed entries.
    Table tables[3] = {{"scrambled", {}}, {"identity", {}}, {"runs", {}}};
    for (int k = 0; k < 256; ++k) {
        tables[0].bytes[k] = BYTE(k * 37 + 11);
        tables[1].bytes[k] = BYTE(k);
        tables[2].bytes[k] = BYTE(k % 31 == 5 ? 250 - k % 7 : k < 216 ? k + 10 - k / 31 : 0);
    }
    for (DibRowsLevel level : LEVELS)
        for (size_t n : COUNTS)
            for (size_t start : STARTS) {
                SCOPED_TRACE(testing::Message() << LevelName(level) << ", " << n << " pixels from " << start);
                DibRowsLimit(level);
                const BYTE* src = source.data() + start;
                std::vector<BYTE> want(2 * n + 8, 0xEE), got(want);
                for (size_t i = 0; i < n; ++i) {
                    const BYTE* bgr = src + 3 * i;
                    const WORD w = WORD((bgr[2] >> 3) << 10 | (bgr[1] >> 3) << 5 | bgr[0] >> 3);
                    want[2 * i] = BYTE(w), want[2 * i + 1] = BYTE(w >> 8);
                }
                gdi::DibRowBgr24ToRgb555(got.data(), src, n);
                EXPECT_EQ(got, want) << "24 to 5-5-5";

                for (size_t i = 0; i < n; ++i) want[2 * i] = src[2 * i], want[2 * i + 1] = BYTE(src[2 * i + 1] & 0x7F);
                std::fill(got.begin(), got.end(), 0xEE);
                gdi::DibRowRgb555Copy(got.data(), src, n);
                EXPECT_EQ(got, want) << "5-5-5 copy";

                for (const Table& t : tables) {
                    gdi::DibByteTable prepared;
                    gdi::DibByteTablePrepare(prepared, t.bytes);
                    std::vector<BYTE> wantBytes(n + 8, 0xEE), gotBytes(wantBytes);
                    for (size_t i = 0; i < n; ++i) wantBytes[i] = t.bytes[src[i]];
                    gdi::DibRowIndexToBytes(gotBytes.data(), src, n, prepared);
                    EXPECT_EQ(gotBytes, wantBytes) << t.name << " table";
                }
            }
}

// The 5-5-5 packing keeps the top five bits of each channel, red highest.
TEST_F(DibRowsTest, PackingTakesTheTopFiveBitsOfEachChannel)
{
    for (DibRowsLevel level : LEVELS) {
        DibRowsLimit(level);
        SCOPED_TRACE(LevelName(level));
        std::vector<BYTE> bgr(3 * 60);
        for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = BYTE(i * 37 + 11);
        std::vector<BYTE> out(2 * 60, 0xEE);
        DibRowBgr24ToRgb555(out.data(), bgr.data(), 57);
        for (int i = 0; i < 57; ++i) {
            const WORD w = WORD(out[2 * i] | out[2 * i + 1] << 8);
            EXPECT_EQ(w, (bgr[3 * i + 2] >> 3) << 10 | (bgr[3 * i + 1] >> 3) << 5 | bgr[3 * i] >> 3) << i;
        }
        EXPECT_EQ(out[114], 0xEE);   // nothing past the count
    }
}

}  // namespace
