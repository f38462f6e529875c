// Tests of the row renderers: each row conversion against hand-worked
// pixels, the band frame (clip, zoom, reduce, bands) on the true-colour
// screen, and one small picture through every renderer on every display
// class, compared with reference screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "desktop_fixture.h"
#include "display.h"
#include "dos/dos.h"
#include "editor/document/document.h"
#include "editor/document/tests/view_shell_fixture.h"
#include "screen/screen.h"
#include "user/user.h"

using namespace fotrel;

namespace {

DisplayTables Tables(WORD displayClass)
{
    DisplayTables t{};
    DispInitDither(t, displayClass, GammaIdentity());
    return t;
}

// Bit x of a row of bits, most significant first.
int Bit(const BYTE* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

}  // namespace

// ---------------------------------------------------------------------------
// Row conversions

TEST(RenderRows, MonoDitherFollowsTheBilevelThresholds)
{
    const DisplayTables t = Tables(DISPLAY_MONO);
    // Row 0 thresholds of entries 0, 48, 12, 60, 3, 51, 15, 63: 4, 195, 52, 243, 16, 207, 64, 255.
    struct Case {
        BYTE gray;
        WORD x;
        const char* bits;   // ten pixels from x on
    };
    const Case cases[] = {
        {0, 0, "0000000000"},   {255, 0, "1111111111"}, {128, 0, "1010101010"},
        {52, 0, "1010100010"},  {52, 2, "1010001010"},  {254, 0, "1111111011"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.gray) << " from x " << c.x);
        std::vector<BYTE> gray(10, c.gray);
        BYTE out[2] = {0, 0};
        RenderMonoRow(out, gray.data(), 10, t.bilevel, c.x);
        std::string got;
        for (int i = 0; i < 10; ++i) got += char('0' + Bit(out, i));
        EXPECT_EQ(got, c.bits);
    }
    // 128 is white in exactly half the cells of the whole matrix.
    int white = 0;
    for (int y = 0; y < 8; ++y) {
        BYTE gray[8], out[1] = {0};
        std::fill_n(gray, 8, 128);
        RenderMonoRow(out, gray, 8, t.bilevel + y * 8, 0);
        for (int x = 0; x < 8; ++x) white += Bit(out, x);
    }
    EXPECT_EQ(white, 32);
}

TEST(RenderRows, PlanesSetIntensityWithAnyColour)
{
    const DisplayTables t = Tables(DISPLAY_16);
    // Pixels: white, red 128 (cell threshold 195 at x 1: off), red 128 at x 2 (52: on), blue, black.
    const BYTE rgb[] = {255, 255, 255, 128, 0, 0, 128, 0, 0, 0, 0, 255, 0, 0, 0};
    BYTE out[8];
    RenderPlanesRow(out, 2, rgb, 5, t.bilevel, 0);
    const char* want[4] = {"10100", "10000", "10010", "10110"};
    for (int p = 0; p < 4; ++p) {
        std::string got;
        for (int i = 0; i < 5; ++i) got += char('0' + Bit(out + 2 * p, i));
        EXPECT_EQ(got, want[p]) << "plane " << p;
    }
    // A mid red never lights green or blue: black or bright red only.
    std::vector<BYTE> red(3 * 64);
    for (int i = 0; i < 64; ++i) red[3 * i] = 128;
    for (int y = 0; y < 8; ++y) {
        BYTE planes[32];
        RenderPlanesRow(planes, 8, red.data(), 64, t.bilevel + 8 * y, 0);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(planes[8 + i] | planes[16 + i], 0);
            EXPECT_EQ(planes[i], planes[24 + i]);
        }
    }
}

TEST(RenderRows, VgaRampStepsGoToTheirDeviceColours)
{
    const DisplayTables t = Tables(DISPLAY_16);
    BYTE table[512], th[64];
    DitherLevelTable(17, 0, table, table + 256, TRUE);
    DitherThresholds(17, 64, t.matrix, th);
    struct Case {
        BYTE gray;
        WORD x;
        BYTE colour;    // device colour of the first pixel
    };
    const Case cases[] = {
        {0, 0, 0},                     // step 0: black
        {17, 0, 4},                    // step 1: dark blue
        {255, 0, 15},                  // step 15: white
        {16, 0, 4},                    // remainder 16 reaches threshold 1 at cell 0: step 1
        {16, 7, 0},                    // threshold 17 at cell 7: stays step 0
        {153, 0, 9},                   // step 9: bright red
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.gray) << " at " << c.x);
        BYTE out[8];
        RenderVgaRampRow(out, 2, &c.gray, 1, table, th, c.x);
        int colour = 0;
        for (int p = 0; p < 4; ++p) colour |= Bit(out + 2 * p, 0) << p;
        EXPECT_EQ(colour, c.colour);
    }
}

TEST(RenderRows, CubeIndicesRoundByTheCellThreshold)
{
    const DisplayTables t = Tables(DISPLAY_256);
    // Cell 0 threshold 1, cell 7 threshold 51 (row 0).
    struct Case {
        BYTE r, g, b;
        WORD x;
        BYTE index;
    };
    const Case cases[] = {
        {255, 255, 255, 0, 215}, {0, 0, 0, 0, 0},       {51, 102, 153, 7, 36 + 12 + 3},
        {52, 0, 0, 0, 72},       {52, 0, 0, 7, 36},     {100, 100, 100, 7, 36 + 6 + 1},
        {100, 100, 100, 0, 72 + 12 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b) << " at " << c.x);
        const BYTE rgb[3] = {c.r, c.g, c.b};
        BYTE out = 0;
        RenderCubeRow(t, &out, rgb, 1, t.cubeThresholds, c.x);
        EXPECT_EQ(out, c.index);
        // The same colour as entry 7 of a palette.
        BYTE entries[768]{};
        entries[21] = c.r, entries[22] = c.g, entries[23] = c.b;
        const BYTE seven = 7;
        BYTE viaPalette = 0;
        RenderCubeIndexedRow(t, &viaPalette, &seven, 1, entries, t.cubeThresholds, c.x);
        EXPECT_EQ(viaPalette, c.index);
    }
}

TEST(RenderRows, GammaAndHighColourRows)
{
    GammaTables g{};
    for (int v = 0; v < 256; ++v) g.red[v] = BYTE(v / 2), g.green[v] = BYTE(255 - v), g.blue[v] = BYTE(v | 1);
    const BYTE rgb[6] = {10, 20, 30, 200, 100, 0};
    BYTE out[6];
    RenderGammaRow(out, rgb, 2, false, g.red, g.green, g.blue);
    EXPECT_EQ(std::vector<BYTE>(out, out + 6), (std::vector<BYTE>{31, 235, 5, 1, 155, 100}));
    const BYTE gray[2] = {8, 255};
    RenderGammaRow(out, gray, 2, true, g.red, g.green, g.blue);
    EXPECT_EQ(std::vector<BYTE>(out, out + 6), (std::vector<BYTE>{9, 247, 4, 255, 0, 127}));

    const DisplayTables t = Tables(DISPLAY_HI);   // row 0 thresholds 1, 7, 2, 8
    BYTE row[12] = {0x83, 0x83, 0x83, 0x86, 0x86, 0x86, 0x81, 0x80, 0xF8, 0xF7, 0xF7, 0xF7};
    RenderHiColorDitherRow(row, 4, t.hiThresholds, 0);
    EXPECT_EQ(std::vector<BYTE>(row, row + 12),
              (std::vector<BYTE>{0x88, 0x88, 0x88, 0x80, 0x80, 0x80, 0x80, 0x80, 0xF8, 0xF0, 0xF0, 0xF0}));
    // Through the high-colour tables nothing passes 248, and dithered values are multiples of 8.
    BYTE all[3 * 256];
    for (int v = 0; v < 256; ++v) all[3 * v] = all[3 * v + 1] = all[3 * v + 2] = BYTE(v);
    BYTE hi[3 * 256];
    RenderGammaRow(hi, all, 256, false, t.hiRed, t.hiGreen, t.hiBlue);
    for (int y = 0; y < 4; ++y) {
        BYTE d[3 * 256];
        std::copy(hi, hi + 768, d);
        RenderHiColorDitherRow(d, 256, t.hiThresholds + 4 * y, WORD(y));
        for (int i = 0; i < 768; ++i) {
            ASSERT_LE(hi[i], 248);
            ASSERT_LE(d[i], 248);
            ASSERT_EQ(d[i] % 8, 0);
        }
    }
}

TEST(RendererTable, EveryClassAndType)
{
    struct Case {
        WORD displayClass, type;
        bool vga;
        RendererProc proc;
    };
    const Case cases[] = {
        {0, 1, false, RenderRgbToCube},       {0, 2, false, RenderGrayToMono},
        {0, 3, false, RenderPaletteDib},      {1, 1, false, RenderRgbToPlanes},
        {1, 2, true, RenderGrayToMono},       {1, 3, false, RenderIndexedToPlanes},
        {2, 1, true, RenderRgbToPlanes},      {2, 2, true, RenderGrayVgaRamp},
        {2, 2, false, RenderGrayToMono},      {2, 3, true, RenderIndexedToPlanes},
        {3, 1, false, RenderRgbToCube},       {3, 2, false, RenderPaletteDib},
        {3, 3, false, RenderPaletteDib},      {4, 1, false, RenderTrueColor},
        {4, 2, false, RenderTrueColor},       {4, 3, false, RenderPaletteDib},
        {5, 1, false, RenderHiColor},         {5, 2, false, RenderHiColor},
        {5, 3, false, RenderPaletteDib},      {6, 1, false, nullptr},
        {3, 4, false, nullptr},               {3, 0, false, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RendererFor(c.displayClass, c.type, c.vga), c.proc) << c.displayClass << "/" << c.type;
    EXPECT_EQ(RendererBandBits(0), 1);
    EXPECT_EQ(RendererBandBits(2), 4);
    EXPECT_EQ(RendererBandBits(3), 8);
    EXPECT_EQ(RendererBandBits(5), 24);
}

// ---------------------------------------------------------------------------
// Renderers on the emulated screen

namespace {

constexpr HINSTANCE RENDER_INSTANCE{WORD(0x0200)};

LRESULT RenderTestProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_PAINT) {
        ValidateRect(hwnd, nullptr);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// An 8 x 6 RGB image: red across, green down, blue in a checker.
std::vector<BYTE> RgbPixels()
{
    std::vector<BYTE> p;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            p.push_back(BYTE(x * 255 / 7));
            p.push_back(BYTE(y * 51));
            p.push_back(BYTE((x + y) % 2 ? 200 : 40));
        }
    return p;
}
std::vector<BYTE> GrayPixels()
{
    std::vector<BYTE> p;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) p.push_back(BYTE((x + 8 * y) * 255 / 47));
    return p;
}
std::vector<BYTE> IndexPixels()
{
    std::vector<BYTE> p;
    for (int i = 0; i < 48; ++i) p.push_back(BYTE(i % 16));
    return p;
}

}  // namespace

// A desktop with the store and the document and view tables, at a depth.
class RenderScreenTest : public DesktopTest {
protected:
    // A document of the raw type over a new buffer filled from pixels.
    static int16_t MakeDoc(WORD type, int16_t width, int16_t height, const std::vector<BYTE>& pixels)
    {
        const int16_t bits = type == IMAGE_RGB ? 24 : 8;
        const int16_t b = BufCreate(bits, width, height, 1, 4, 0);
        if (b < 1) return b;
        const size_t rowBytes = size_t(width) * (bits / 8);
        {
            RowScope rows(b, 0, ROW_WRITE);
            for (int16_t y = 0; y < height; ++y) {
                auto row = rows.Next();
                if (row.empty()) return -1;
                std::copy_n(pixels.begin() + ptrdiff_t(y * rowBytes), rowBytes, row.begin());
            }
            if (rows.End() != 1) return -1;
        }
        DocRecord header{};
        header.imageType = type;
        return DocCreate(&header, 0, 0, 0, 0, 0, 0, b);
    }

    void Configure(DesktopConfig& config) override
    {
        config.depth = depth_;
        config.width = 160;
        config.height = 120;
    }
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(DosFirstStart());
        ASSERT_EQ(BufStoreInit(), 1);
        ASSERT_EQ(DocTableInit(), 1);
        ASSERT_EQ(ViewTableInit(), 1);
        ConnectTestViewShell();
        WNDCLASS wc{};
        wc.lpfnWndProc = RenderTestProc;
        wc.hInstance = RENDER_INSTANCE;
        wc.cbWndExtra = 2;
        wc.lpszClassName = "RenderTest";
        ASSERT_TRUE(RegisterClass(&wc));
        const WORD displayClass = depth_ == 1 ? 0 : depth_ == 4 ? 2 : depth_ == 8 ? 3 : depth_ == 16 ? 5 : 4;
        ASSERT_EQ(DisplayOpen(displayClass, true, GammaIdentity()), 1);
    }
    void TearDown() override
    {
        for (HWND w : windows_) {
            ViewFree(w);
            DestroyWindow(w);
        }
        DisplayClose();
        ViewPort() = ViewShellPort{};
        DocTableFree();
        ViewTableFree();
        BufStoreFree();
        DesktopTest::TearDown();
    }
    // A view window at (x, y) on doc; the active view unless told otherwise.
    HWND View(int16_t doc, int16_t x, int16_t y, int16_t w, int16_t h, WORD mode = 1, WORD factor = 1)
    {
        const HWND window = CreateWindow("RenderTest", "", WS_POPUP | WS_VISIBLE, x, y, w, h, HWND{}, HMENU{},
                                         RENDER_INSTANCE, nullptr);
        windows_.push_back(window);
        EXPECT_GE(ViewCreate(window), 1);
        ViewScope v(window);
        v->document = doc;
        v->zoomMode = mode;
        v->zoomFactor = factor;
        return window;
    }
    int16_t Draw(HWND view, int16_t x, int16_t y, int16_t w, int16_t h, int16_t sx, int16_t sy)
    {
        const WORD type = WORD(ViewImageType(view));
        const RendererProc proc = RendererFor(DispState().displayClass, type, DispState().onVga);
        if (!proc) return -99;
        const HDC dc = GetDC(view);
        const int16_t r = proc(dc, x, y, w, h, view, sx, sy);
        ReleaseDC(view, dc);
        return r;
    }
    // The screen's colours in a rectangle, row by row.
    static std::vector<COLORREF> Pixels(int16_t x, int16_t y, int16_t w, int16_t h)
    {
        std::vector<COLORREF> out;
        for (int16_t j = 0; j < h; ++j)
            for (int16_t i = 0; i < w; ++i) out.push_back(ScreenPixel(int16_t(x + i), int16_t(y + j)) & 0xFFFFFF);
        return out;
    }
    static COLORREF Rgb(BYTE r, BYTE g, BYTE b) { return RGB(r, g, b); }

    int depth_ = 24;
    std::vector<HWND> windows_;
};

class TrueColorFrameTest : public RenderScreenTest {};

TEST_F(TrueColorFrameTest, ActualSizeShowsTheImage)
{
    const int16_t doc = MakeDoc(IMAGE_RGB, 8, 6, RgbPixels());
    ASSERT_GE(doc, 1);
    const HWND v = View(doc, 0, 0, 40, 30);
    ASSERT_EQ(Draw(v, 0, 0, 40, 30, 0, 0), 1);
    const std::vector<BYTE> p = RgbPixels();
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const BYTE* s = &p[3 * (8 * y + x)];
            ASSERT_EQ(ScreenPixel(int16_t(x), int16_t(y)) & 0xFFFFFF, Rgb(s[0], s[1], s[2])) << x << "," << y;
        }
}

TEST_F(TrueColorFrameTest, ClipZoomAndReduce)
{
    // A gray image whose value names its pixel: 16 x 48, value x + 16 y... kept below 256.
    std::vector<BYTE> pixels;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 16; ++x) pixels.push_back(BYTE((y * 5 + x) & 0xFF));
    const int16_t doc = MakeDoc(IMAGE_GRAY, 16, 48, pixels);
    ASSERT_GE(doc, 1);
    auto value = [&](int x, int y) { const BYTE g = pixels[size_t(y) * 16 + x]; return Rgb(g, g, g); };

    // Scrolled past the top left: the first image pixel lands at the shifted destination.
    HWND v = View(doc, 0, 0, 100, 100);
    ASSERT_EQ(Draw(v, 10, 20, 8, 8, -3, -2), 1);
    EXPECT_EQ(ScreenPixel(13, 22) & 0xFFFFFF, value(0, 0));
    EXPECT_EQ(ScreenPixel(14, 23) & 0xFFFFFF, value(1, 1));

    // Factor 0 behaves as 1.
    {
        ViewScope s(v);
        s->zoomFactor = 0;
    }
    ASSERT_EQ(Draw(v, 40, 0, 4, 4, 2, 3), 1);
    EXPECT_EQ(ScreenPixel(40, 0) & 0xFFFFFF, value(2, 3));

    // Enlargement 3 from source x 4: the second of the three copies of column 1 first.
    {
        ViewScope s(v);
        s->zoomFactor = 3;
        s->zoomMode = 1;
    }
    ASSERT_EQ(Draw(v, 60, 0, 7, 4, 4, 0), 1);
    const std::vector<COLORREF> row = Pixels(60, 0, 7, 1);
    const std::vector<COLORREF> want = {value(1, 0), value(1, 0), value(2, 0), value(2, 0),
                                        value(2, 0), value(3, 0), value(3, 0)};
    EXPECT_EQ(row, want);
    // Rows enlarge too: output rows 0-2 show image row 0, row 3 image row 1.
    EXPECT_EQ(ScreenPixel(60, 2) & 0xFFFFFF, value(1, 0));
    EXPECT_EQ(ScreenPixel(60, 3) & 0xFFFFFF, value(1, 1));

    // Reduction 4, 10 rows: image rows 0, 4 .. 36, every 4th column.
    {
        ViewScope s(v);
        s->zoomFactor = 4;
        s->zoomMode = ZOOM_REDUCE;
    }
    ASSERT_EQ(Draw(v, 0, 40, 4, 10, 0, 0), 1);
    for (int r = 0; r < 10; ++r)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(ScreenPixel(int16_t(x), int16_t(40 + r)) & 0xFFFFFF, value(4 * x, 4 * r)) << x << "," << r;
    // Past the reduced image (48 / 4 = 12 rows) nothing more is drawn: the result is still 1.
    EXPECT_EQ(Draw(v, 0, 40, 4, 10, 0, 12), 1);
}

TEST_F(TrueColorFrameTest, BandsMatchOneBand)
{
    std::vector<BYTE> pixels = RgbPixels();
    const int16_t doc = MakeDoc(IMAGE_RGB, 8, 6, pixels);
    ASSERT_GE(doc, 1);
    const HWND v = View(doc, 0, 0, 100, 100, 1, 2);
    ASSERT_EQ(Draw(v, 0, 0, 16, 12, 0, 0), 1);
    const std::vector<COLORREF> whole = Pixels(0, 0, 16, 12);
    for (int16_t top = 0; top < 12; top += 5) ASSERT_EQ(Draw(v, 30, top, 16, 5, 0, top), 1);
    EXPECT_EQ(Pixels(30, 0, 16, 12), whole);
}

TEST_F(TrueColorFrameTest, MissingPiecesGiveZero)
{
    const int16_t doc = MakeDoc(IMAGE_RGB, 8, 6, RgbPixels());
    const HWND v = View(DOC_NONE, 0, 0, 20, 20);
    EXPECT_EQ(Draw(v, 0, 0, 8, 6, 0, 0), -99);   // no document: no image type either
    const HDC dc = GetDC(v);
    EXPECT_EQ(RenderTrueColor(dc, 0, 0, 8, 6, v, 0, 0), 0);
    {
        ViewScope s(v);
        s->document = doc;
    }
    EXPECT_EQ(RenderTrueColor(dc, 0, 0, 0, 6, v, 0, 0), 1);     // nothing to draw
    EXPECT_EQ(RenderTrueColor(dc, 0, 0, 8, 6, HWND{}, 0, 0), 0);
    ReleaseDC(v, dc);
}

// A floating selection (with its mask) and the tone preview reach the
// screen through the compositor; the image itself keeps its pixels. Without
// the floating pixels or the mask the band shows the image as it is.
TEST_F(TrueColorFrameTest, FloatingSelectionAndTonePreviewShowOverTheImage)
{
    const std::vector<BYTE> pixels = RgbPixels();
    const int16_t doc = MakeDoc(IMAGE_RGB, 8, 6, pixels);
    ASSERT_GE(doc, 1);
    int16_t image = 0;
    {
        DocScope d(doc);
        image = d->image;
    }
    // A 3 x 2 floating block at (2, 1): opaque but for its right column, which is clear.
    const int16_t floating = BufCreate(24, 3, 2, 1, 4, 0);
    const int16_t mask = BufCreate(8, 3, 2, 1, 4, 0);
    ASSERT_GE(floating, 1);
    ASSERT_GE(mask, 1);
    ASSERT_EQ(BufFill(floating, 9), 1);
    {
        RowScope m(mask, 0, ROW_WRITE);
        for (int r = 0; r < 2; ++r) {
            auto row = m.Next();
            row[0] = row[1] = 255;
            row[2] = 0;
        }
    }
    const HWND v = View(doc, 0, 0, 40, 30);
    auto expected = [&](int x, int y, bool floats, bool preview) {
        const BYTE* s = &pixels[3 * (8 * y + x)];
        BYTE c[3] = {s[0], s[1], s[2]};
        const bool inside = x >= 2 && x < 4 && y >= 1 && y < 3;
        if (floats && inside) c[0] = c[1] = c[2] = 9;
        // Under a floating selection the preview maps the floating pixels alone.
        if (preview && (!floats || inside)) c[0] = BYTE(255 - c[0]);
        return Rgb(c[0], c[1], c[2]);
    };
    auto check = [&](const char* what, bool floats, bool preview) {
        SCOPED_TRACE(what);
        // Two bands, so that the second starts inside the selection.
        ASSERT_EQ(Draw(v, 0, 0, 8, 2, 0, 0), 1);
        ASSERT_EQ(Draw(v, 0, 2, 8, 4, 0, 2), 1);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(ScreenPixel(int16_t(x), int16_t(y)) & 0xFFFFFF, expected(x, y, floats, preview))
                    << x << "," << y;
        RowScope rows(image, 0, ROW_READ);
        for (int y = 0; y < 6; ++y)
            ASSERT_TRUE(std::equal(pixels.begin() + 24 * y, pixels.begin() + 24 * (y + 1), rows.Next().begin()))
                << "image row " << y;
    };
    auto place = [&](int16_t f, int16_t m) {
        DocScope d(doc);
        d->floating = f;
        d->mask = m;
        d->selX = 2, d->selY = 1, d->selWidth = 3, d->selHeight = 2;
    };

    place(floating, mask);
    check("floating selection", true, false);
    place(floating, DOC_NONE);
    check("floating pixels without a mask", false, false);
    place(DOC_NONE, mask);
    check("a mask alone", false, false);

    TonePreview& preview = ComposePreview();
    for (int i = 0; i < 256; ++i) {
        preview.red[i] = BYTE(255 - i);
        preview.green[i] = preview.blue[i] = preview.gray[i] = BYTE(i);
    }
    preview.document = doc;
    check("tone preview", false, true);
    place(floating, mask);
    check("tone preview and floating selection", true, true);
    preview.document = int16_t(doc + 1);
    check("another document's preview", true, false);
    preview = TonePreview{};
}

// One picture of the three image types on each display class.
class RenderClassTest : public RenderScreenTest, public testing::WithParamInterface<int> {
protected:
    void Configure(DesktopConfig& config) override
    {
        depth_ = GetParam();
        RenderScreenTest::Configure(config);
    }
};

TEST_P(RenderClassTest, PictureMatchesTheReference)
{
    const int16_t rgb = MakeDoc(IMAGE_RGB, 8, 6, RgbPixels());
    const int16_t gray = MakeDoc(IMAGE_GRAY, 8, 6, GrayPixels());
    const int16_t indexed = MakeDoc(IMAGE_INDEXED, 8, 6, IndexPixels());
    ASSERT_GE(rgb, 1);
    ASSERT_GE(gray, 1);
    ASSERT_GE(indexed, 1);
    const HPALETTE std16 = PaletteStd16();
    {
        DocScope d(indexed);
        d->palette = std16;
    }
    const DisplayState& ds = DispState();
    const HWND views[3] = {View(rgb, 0, 0, 48, 36, 1, 6), View(gray, 54, 0, 48, 36, 1, 6),
                           View(indexed, 108, 0, 48, 36, 1, 6)};
    ViewSetPalette(views[0], ds.tables.cube);
    ViewSetPalette(views[1], ds.systemPalette ? ds.tables.gray16 : ds.tables.gray128);
    ViewSetPalette(views[2], std16);
    // Each view is photographed as soon as it is drawn: on a VGA the gray
    // ramp page turns every device colour to gray while it is selected.
    auto bytes = [](const std::filesystem::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(f), {});
    };
    const char* kinds[3] = {"rgb", "gray", "indexed"};
    for (int i = 0; i < 3; ++i) {
        const HWND v = views[i];
        SCOPED_TRACE(kinds[i]);
        TestViewShell().activeView = v;
        if (ds.onVga && ViewImageType(v) == IMAGE_GRAY) VgaRampLoad();
        EXPECT_EQ(Draw(v, 0, 0, 48, 36, 0, 0), 1);
        const std::string name = "renderers_" + std::to_string(GetParam()) + "_" + kinds[i] + ".png";
        const std::filesystem::path actual = std::filesystem::path(SUITE_BINARY_DIR) / name;
        const RECT area{int16_t(54 * i), 0, int16_t(54 * i + 48), 36};
        ASSERT_TRUE(ScreenWritePng(actual, area));
        const std::filesystem::path reference = std::filesystem::path(SUITE_TEST_DATA) / name;
        if (std::getenv("SUITE_UPDATE_REFERENCES"))
            std::filesystem::copy_file(actual, reference, std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(std::filesystem::exists(reference)) << reference;
        EXPECT_EQ(bytes(actual), bytes(reference)) << "see " << actual;
        VgaRampRestore();
    }
    TestViewShell().activeView = HWND{};
    DeleteObject(std16);
}

INSTANTIATE_TEST_SUITE_P(Depths, RenderClassTest, testing::Values(1, 4, 8, 16, 24),
                         [](const testing::TestParamInfo<int>& i) { return "depth" + std::to_string(i.param); });

TEST_F(TrueColorFrameTest, MinimisedWindowReplaysItsIconRows)
{
    std::vector<BYTE> pixels = RgbPixels();
    const int16_t doc = MakeDoc(IMAGE_RGB, 8, 6, pixels);
    ASSERT_GE(doc, 1);
    // Enlarged so that the image covers the whole icon.
    const HWND v = View(doc, 0, 0, 8, 6, 1, 16);
    ShowWindow(v, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(v));
    RECT client{};
    GetClientRect(v, &client);
    const int16_t w = int16_t(client.right), h = int16_t(client.bottom);
    ASSERT_GT(w, 0);
    ASSERT_LE(w, 128);
    ASSERT_LE(h, 96);
    const HDC dc = GetDC(v);
    // A part of the icon is drawn but not cached.
    ASSERT_EQ(RenderTrueColor(dc, 0, 0, 4, 3, v, 0, 0), 1);
    EXPECT_EQ(DocScope(doc)->iconCache, 0);
    // The whole icon records.
    ASSERT_EQ(RenderTrueColor(dc, 0, 0, w, h, v, 0, 0), 1);
    const int16_t cache = DocScope(doc)->iconCache;
    ASSERT_GT(cache, 0);
    const COLORREF before = GetPixel(dc, 1, 1);
    // The image changes, the icon does not: it replays without reading the image.
    {
        RowScope rows(DocScope(doc)->image, 0, ROW_WRITE);
        for (int y = 0; y < 6; ++y) std::fill_n(rows.Next().begin(), 24, BYTE(7));
    }
    ASSERT_EQ(RenderTrueColor(dc, 0, 0, w, h, v, 0, 0), 1);
    EXPECT_EQ(GetPixel(dc, 1, 1), before);
    EXPECT_EQ(DocScope(doc)->iconCache, cache);
    ReleaseDC(v, dc);
}

TEST_F(TrueColorFrameTest, DirectStrokeSourceReplacesTheImageRows)
{
    const int16_t doc = MakeDoc(IMAGE_RGB, 8, 6, RgbPixels());
    ASSERT_GE(doc, 1);
    const HWND v = View(doc, 0, 0, 40, 40);
    // A 3 x 2 block at image (2, 1): pixels (10 + x, 20 + y, 30).
    BYTE block[2][12]{};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) block[y][3 * x] = BYTE(10 + x), block[y][3 * x + 1] = BYTE(20 + y), block[y][3 * x + 2] = 30;
    DirectStrokeSource& s = DispState().stroke;
    s = DirectStrokeSource{true, &block[0][0], 12, 2, 3, 1, 2, nullptr, 0};
    // The band is cut to the block and reads it.
    ASSERT_EQ(Draw(v, 0, 0, 8, 6, 2, 1), 1);
    EXPECT_EQ(Pixels(0, 0, 3, 2), (std::vector<COLORREF>{Rgb(10, 20, 30), Rgb(11, 20, 30), Rgb(12, 20, 30),
                                                       Rgb(10, 21, 30), Rgb(11, 21, 30), Rgb(12, 21, 30)}));
    // Another first column reads the image as usual.
    ASSERT_EQ(Draw(v, 20, 0, 8, 6, 3, 1), 1);
    const std::vector<BYTE> p = RgbPixels();
    const BYTE* img = &p[3 * (8 * 1 + 3)];
    EXPECT_EQ(ScreenPixel(20, 0) & 0xFFFFFF, Rgb(img[0], img[1], img[2]));
    s = DirectStrokeSource{};
}

class VgaRampTest : public RenderScreenTest {
protected:
    void Configure(DesktopConfig& config) override
    {
        depth_ = 4;
        RenderScreenTest::Configure(config);
    }
};

TEST_F(VgaRampTest, LoadSelectsTheRampPageAndRestoreTheSavedOne)
{
    ASSERT_TRUE(DispState().onVga);
    VgaSelectColorPage(1);
    EXPECT_EQ(VgaGetColorPage(), 0x0100);         // 4 pages of 64, page 1
    VgaRampLoad();
    EXPECT_EQ(VgaGetColorPage(), 0x0200);         // the ramp page
    VgaRampLoad();                                // already up: nothing changes
    EXPECT_EQ(VgaGetColorPage(), 0x0200);
    VgaRampRestore();
    EXPECT_EQ(VgaGetColorPage(), 0x0100);
    // The page state is saved once: a later switch comes back to the first one.
    VgaSelectColorPage(3);
    VgaRampLoad();
    VgaRampRestore();
    EXPECT_EQ(VgaGetColorPage(), 0x0100);
    VgaRampRestore();                             // not up: nothing happens
    EXPECT_EQ(VgaGetColorPage(), 0x0100);
}

TEST_F(VgaRampTest, GrayOnTheRampShowsSixteenGrays)
{
    std::vector<BYTE> pixels;
    for (int x = 0; x < 16; ++x) pixels.push_back(BYTE(17 * x));
    const int16_t doc = MakeDoc(IMAGE_GRAY, 16, 1, pixels);
    ASSERT_GE(doc, 1);
    const HWND v = View(doc, 0, 0, 16, 1);
    VgaRampLoad();
    ASSERT_EQ(Draw(v, 0, 0, 16, 1, 0, 0), 1);
    // Exact steps need no dither: each pixel shows its own gray (6-bit DAC precision).
    for (int x = 0; x < 16; ++x) {
        const COLORREF c = ScreenPixel(int16_t(x), 0);
        EXPECT_NEAR(GetRValue(c), 17 * x, 4) << x;
        EXPECT_EQ(GetRValue(c), GetGValue(c)) << x;
        EXPECT_EQ(GetRValue(c), GetBValue(c)) << x;
    }
    VgaRampRestore();
}

class PaletteDeviceTest : public RenderScreenTest {
protected:
    void Configure(DesktopConfig& config) override
    {
        depth_ = 8;
        RenderScreenTest::Configure(config);
    }
};

TEST_F(PaletteDeviceTest, GrayGoesThroughTheRampOfTheSystemPaletteSetting)
{
    const int16_t doc = MakeDoc(IMAGE_GRAY, 4, 1, std::vector<BYTE>(4, 200));
    ASSERT_GE(doc, 1);
    const HWND v = View(doc, 0, 0, 4, 1);
    TestViewShell().activeView = v;
    struct Case {
        bool systemPalette;
        BYTE shown;   // index 12 of the 16-step ramp, index 100 of the 128-step one
    };
    for (const Case c : {Case{true, 204}, Case{false, BYTE(100 * 255 / 127)}}) {
        DispState().systemPalette = c.systemPalette;
        ViewSetPalette(v, c.systemPalette ? DispState().tables.gray16 : DispState().tables.gray128);
        ASSERT_EQ(Draw(v, 0, 0, 4, 1, 0, 0), 1);
        EXPECT_EQ(ScreenPixel(0, 0) & 0xFFFFFF, Rgb(c.shown, c.shown, c.shown)) << c.systemPalette;
    }
    DispState().systemPalette = false;
    // A view palette that is no palette draws nothing.
    ViewSetPalette(v, HPALETTE(WORD(0x7777)));
    EXPECT_EQ(Draw(v, 0, 0, 4, 1, 0, 0), 0);
    TestViewShell().activeView = HWND{};
}

TEST_F(PaletteDeviceTest, IndexedUnderTheSystemPaletteKeyDithersToTheCube)
{
    const int16_t doc = MakeDoc(IMAGE_INDEXED, 2, 1, {9, 15});   // bright red, white
    ASSERT_GE(doc, 1);
    const HPALETTE std16 = PaletteStd16();
    {
        DocScope d(doc);
        d->palette = std16;
    }
    const HWND v = View(doc, 0, 0, 2, 1);
    ViewSetPalette(v, DispState().tables.cube);
    TestViewShell().activeView = v;
    DispState().systemPalette = true;
    ASSERT_EQ(Draw(v, 0, 0, 2, 1, 0, 0), 1);
    EXPECT_EQ(ScreenPixel(0, 0) & 0xFFFFFF, Rgb(255, 0, 0));
    EXPECT_EQ(ScreenPixel(1, 0) & 0xFFFFFF, Rgb(255, 255, 255));
    // Without a valid document palette nothing is drawn.
    {
        DocScope d(doc);
        d->palette = HPALETTE{};
    }
    EXPECT_EQ(Draw(v, 0, 0, 2, 1, 0, 0), 0);
    DispState().systemPalette = false;
    TestViewShell().activeView = HWND{};
    DeleteObject(std16);
}
