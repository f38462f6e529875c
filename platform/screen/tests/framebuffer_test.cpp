// The framebuffer at every depth: its layout, the colours its pixels show
// (system palette, VGA DAC) and PNG screenshots read back through libpng.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "dos/dos.h"
#include "kernel/task_hooks.h"
#include "screen/screen.h"

namespace {

// Checks the framebuffer without a window, at each depth: its layout, the colours its bytes show,
// and the PNG files written from it. The tests call Open, write bytes straight into the surface
// and compare them with what ScreenPixel or a decoded file reports. The settings live in the
// shared Desktop(), so TearDown puts the defaults back for the next test.
class FramebufferTest : public ::testing::Test {
protected:
    // May be called several times in a test, each call replacing the display. The reset hooks run
    // after the settings change and before the screen opens, so both see the new values.
    void Open(int depth, int w = 20, int h = 10)
    {
        Desktop().depth = depth;
        Desktop().width = w;
        Desktop().height = h;
        Desktop().headless = true;
        DesktopRunResetHooks();
        ASSERT_TRUE(ScreenOpen(Desktop()));
    }
    void TearDown() override
    {
        ScreenClose();
        DesktopRunResetHooks();
        Desktop() = DesktopConfig{};
        // With an error code, remove doesn't throw, and a test that wrote no file is no error.
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    // The random seed and the fixture's address make up the name, to keep tests from sharing a
    // file.
    std::filesystem::path path_ =
        std::filesystem::temp_directory_path() /
        ("screen_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
         std::to_string(reinterpret_cast<uintptr_t>(this)) + ".png");
};

// Reads an 8-bit RGB PNG into width, height and rows of RGB triples.
bool ReadPng(const std::filesystem::path& path, int& w, int& h, std::vector<BYTE>& rgb)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so a damaged file ends in false with the reader
    // and the file released.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    w = int(png_get_image_width(png, info));
    h = int(png_get_image_height(png, info));
    // Other formats are refused because the row reads below count on three bytes per pixel.
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB || png_get_bit_depth(png, info) != 8) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    rgb.assign(size_t(w) * h * 3, 0);
    for (int y = 0; y < h; ++y) png_read_row(png, rgb.data() + size_t(y) * w * 3, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

// Fills the framebuffer with a value per pixel that walks the format's range.
void Scribble(const ScreenSurface& s)
{
    // Fills padding bytes and all planes too. Row 0 starts 5, 16, 27 and row 1 starts at 42, so
    // neighbouring bytes and rows differ.
    for (int y = 0; y < s.height; ++y)
        for (int i = 0; i < s.widthBytes * s.planes; ++i)
            s.bits[size_t(y) * s.widthBytes * s.planes + i] = BYTE(y * 37 + i * 11 + 5);
}

struct LayoutCase {
    int depth;
    ScreenFormat format;
    int16_t bitsPixel, planes, widthBytes;  // for a width of 20
};

TEST_F(FramebufferTest, EachDepthHasItsOwnLayout)
{
    // At 1 bit, 20 pixels need 3 bytes, padded to 4; the planar format has that per plane. The
    // deeper formats come out even without padding, such as 20 * 3 = 60.
    const LayoutCase cases[] = {
        {1, SCREEN_MONO, 1, 1, 4},      {4, SCREEN_PLANAR4, 1, 4, 4},  {8, SCREEN_PAL8, 8, 1, 20},
        {16, SCREEN_RGB555, 16, 1, 40}, {24, SCREEN_BGR24, 24, 1, 60},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.depth);
        Open(c.depth);
        const ScreenSurface& s = ScreenFramebuffer();
        EXPECT_EQ(s.format, c.format);
        EXPECT_EQ(s.bitsPixel, c.bitsPixel);
        EXPECT_EQ(s.planes, c.planes);
        EXPECT_EQ(s.widthBytes, c.widthBytes);
        EXPECT_EQ(s.width, 20);
        EXPECT_EQ(s.height, 10);
    }
}

TEST_F(FramebufferTest, PixelsShowTheirColours)
{
    Open(24);
    ScreenSurface* s = &ScreenFramebuffer();
    s->bits[0] = 0x10;  // blue
    s->bits[1] = 0x20;  // green
    s->bits[2] = 0x30;  // red
    EXPECT_EQ(ScreenPixel(0, 0), RGB(0x30, 0x20, 0x10));
    Open(16);
    s = &ScreenFramebuffer();
    // The two bytes form 0x7C1F, low byte first: red 31, green 0, blue 31. The full 5-bit value 31
    // must show as 255.
    s->bits[2] = 0x1F;  // pixel 1: blue 31
    s->bits[3] = 0x7C;  // red 31
    EXPECT_EQ(ScreenPixel(1, 0), RGB(255, 0, 255));
    Open(1);
    s = &ScreenFramebuffer();
    // 0x40 is bit 6, the second pixel from the left, so pixel 0 stays black.
    s->bits[0] = 0x40;
    EXPECT_EQ(ScreenPixel(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(ScreenPixel(1, 0), RGB(255, 255, 255));
    Open(8);
    s = &ScreenFramebuffer();
    EXPECT_EQ(ScreenVisibleColor(249), RGB(255, 0, 0));  // a static colour from the start
    const BYTE teal[1][3] = {{1, 2, 3}};
    // Sets entry 100 alone, which the pixel written below then shows.
    ScreenSetSystemColors(100, 1, teal);
    s->bits[5] = 100;
    EXPECT_EQ(ScreenPixel(5, 0), RGB(1, 2, 3));
    EXPECT_EQ(ScreenPixel(-1, 0), 0u);
    // The width is 20, so 19 is the last column and 20 is already outside.
    EXPECT_EQ(ScreenPixel(20, 0), 0u);
}

TEST_F(FramebufferTest, SixteenColoursComeFromTheDac)
{
    Open(4);
    ScreenSurface& s = ScreenFramebuffer();
    // Device colour 12 (bright blue) at pixel 0: planes 2 and 3.
    s.bits[2 * s.widthBytes] = 0x80;
    // With 4 bytes per row, plane 2 starts at byte 8 and plane 3 at byte 12. Their bits add up to
    // 4 + 8 = 12, and 0x80 is the leftmost pixel.
    s.bits[3 * s.widthBytes] = 0x80;
    EXPECT_EQ(ScreenPixel(0, 0), RGB(0, 0, 255));
    EXPECT_EQ(ScreenPixel(1, 0), RGB(0, 0, 0));
    // Writing the DAC entry that colour 12's attribute selects changes what it shows.
    outp(0x3C8, VgaAttribute(12));
    // After the index, port 0x3C9 takes red, green and blue in turn, 6 bits each, so 63 is full
    // red. The framebuffer isn't touched; only the colour it shows changes.
    outp(0x3C9, 63);
    outp(0x3C9, 0);
    outp(0x3C9, 0);
    EXPECT_EQ(ScreenPixel(0, 0), RGB(255, 0, 0));
}

TEST_F(FramebufferTest, ScreenshotsReadBackPixelForPixel)
{
    for (int depth : {1, 4, 8, 16, 24}) {
        SCOPED_TRACE(depth);
        // An odd width brings in padding and part-used bytes: at 24 bits a row is 39 bytes padded
        // to 40, and at 1 bit the second byte uses 5 of its bits.
        Open(depth, 13, 7);
        const ScreenSurface& s = ScreenFramebuffer();
        Scribble(s);
        ASSERT_TRUE(ScreenWritePng(path_));
        int w = 0, h = 0;
        std::vector<BYTE> rgb;
        ASSERT_TRUE(ReadPng(path_, w, h, rgb));
        ASSERT_EQ(w, 13);
        ASSERT_EQ(h, 7);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const BYTE* p = &rgb[(size_t(y) * w + x) * 3];
                ASSERT_EQ(RGB(p[0], p[1], p[2]), ScreenPixel(int16_t(x), int16_t(y))) << x << "," << y;
            }
    }
}

TEST_F(FramebufferTest, WindowScreenshotsTakeTheirRectangleClippedToTheScreen)
{
    Open(24, 16, 8);
    Scribble(ScreenFramebuffer());
    // The right edge is cut from 30 to 16, which leaves 16 - 10 = 6 columns; rows 2 to 4 make 3,
    // as right and bottom are exclusive.
    ASSERT_TRUE(ScreenWritePng(path_, RECT{10, 2, 30, 5}));
    int w = 0, h = 0;
    std::vector<BYTE> rgb;
    ASSERT_TRUE(ReadPng(path_, w, h, rgb));
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 3);
    // The file's first pixel is the rectangle's corner, not the screen's.
    EXPECT_EQ(RGB(rgb[0], rgb[1], rgb[2]), ScreenPixel(10, 2));
    EXPECT_FALSE(ScreenWritePng(path_, RECT{20, 0, 30, 5}));  // wholly off the screen
    EXPECT_FALSE(ScreenWritePng(path_, RECT{5, 5, 5, 6}));    // empty
    // The folder doesn't exist, so the file can't be created.
    EXPECT_FALSE(ScreenWritePng("/nonexistent-dir/shot.png"));
}

TEST_F(FramebufferTest, ResetFollowsTheNewSettings)
{
    Open(24, 20, 10);
    Desktop().depth = 8;
    Desktop().width = 30;
    // No ScreenOpen follows the change: the hooks alone must make the next ScreenFramebuffer call
    // give a surface with the new depth and width.
    DesktopRunResetHooks();
    // Fetched after the hooks, since the surface from before them had the old format.
    const ScreenSurface& s = ScreenFramebuffer();
    EXPECT_EQ(s.format, SCREEN_PAL8);
    EXPECT_EQ(s.width, 30);
    EXPECT_FALSE(ScreenHasWindow());
}

}  // namespace
