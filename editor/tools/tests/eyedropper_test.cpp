// Tests of the eyedropper: canvas points to image points, picks from every
// image type (the floating selection composited), Shift for the other
// colour, and the status bar's readout.
#include <gtest/gtest.h>

#include <vector>

#include "tools_fixture.h"

using namespace fotrel;

namespace {

struct PointCase {
    WORD mode, factor;
    int16_t scroll;
    int16_t client, image;
};

constexpr PointCase POINT_CASES[] = {
    {0, 1, 0, 5, 5},           {0, 1, 100, 5, 105}, {1, 3, 0, 5, 1},  // enlarged: divided
    {1, 3, 0, -1, 0},                                                 // truncated toward zero
    {1, 3, 0, -4, -1},         {2, 4, 0, 10, 40},                     // reduced: multiplied
    {2, 4, 0, 10000, 32760},                                          // and capped
    {0, 1, 0, -32000, -32000},
};

}  // namespace

TEST_F(ToolsTest, ClientPointsBecomeImagePointsByScrollAndZoom)
{
    const HWND w = OpenView(GrayDoc(2000, 1500), 400, 300);
    ASSERT_TRUE(w);
    for (const PointCase& c : POINT_CASES) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << c.mode << " factor " << c.factor << " client " << c.client);
        {
            ViewScope v(w);
            v->zoomMode = c.mode;
            v->zoomFactor = c.factor;
        }
        SetScrollPos(w, SB_HORZ, c.scroll, FALSE);
        POINT image{};
        ASSERT_EQ(ViewClientToImage(w, POINT{c.client, 7}, &image), 1);
        EXPECT_EQ(image.x, c.image);
    }
    // No view: 0, and the point is (0, 0).
    POINT image{3, 3};
    EXPECT_EQ(ViewClientToImage(frame_, POINT{5, 5}, &image), 0);
    EXPECT_EQ(image.x, 0);
    EXPECT_EQ(image.y, 0);
}

TEST_F(ToolsTest, AClickPicksTheForegroundAndShiftTheBackground)
{
    // RGB pixels (x * 10, y * 10, 7).
    std::vector<BYTE> pixels;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) pixels.insert(pixels.end(), {BYTE(x * 10), BYTE(y * 10), 7});
    const HWND w = OpenView(MakeDoc(IMAGE_RGB, 8, 8, pixels), 100, 100);
    view_test::Log().state.activeView = w;
    const HWND canvas = Canvas(w);
    EXPECT_EQ(ToolPickProc(canvas, WM_LBUTTONDOWN, MK_LBUTTON, 0, MAKELONG(3, 5)), 1);
    EXPECT_EQ(PaintColors().foreground, RGB(30, 50, 7));
    EXPECT_EQ(ToolPickProc(canvas, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, 0, MAKELONG(6, 1)), 1);
    EXPECT_EQ(PaintColors().background, RGB(60, 10, 7));
    EXPECT_EQ(PaintColors().foreground, RGB(30, 50, 7));
    EXPECT_EQ(DocGetInfo(Swatch().document, DI_IMAGE), Swatch().rgb);
    // Each pick is read out too, as is a move over the active view.
    ASSERT_EQ(view_test::Log().pixels.size(), 2u);
    EXPECT_EQ(view_test::Log().pixels[1].red, 60);
    EXPECT_EQ(view_test::Log().pixels[1].x, 6);
    ToolPickProc(canvas, WM_MOUSEMOVE, 0, 0, MAKELONG(7, 7));
    ASSERT_EQ(view_test::Log().pixels.size(), 3u);
    EXPECT_EQ(view_test::Log().pixels[2].green, 70);
    // Left of the image: no readout; right of it: the last column.
    ToolPickProc(canvas, WM_MOUSEMOVE, 0, 0, MAKELONG(WORD(-1), 2));
    EXPECT_EQ(view_test::Log().pixels.size(), 3u);
    ToolPickProc(canvas, WM_MOUSEMOVE, 0, 0, MAKELONG(50, 2));
    ASSERT_EQ(view_test::Log().pixels.size(), 4u);
    EXPECT_EQ(view_test::Log().pixels[3].red, 70);
    // A move over another window only clears the position.
    view_test::Log().state.activeView = frame_;
    ToolPickProc(canvas, WM_MOUSEMOVE, 0, 0, MAKELONG(1, 1));
    EXPECT_EQ(view_test::Log().pixels.size(), 4u);
    EXPECT_EQ(view_test::Log().positionsCleared, 1);
}

// With the colour panel's background active a pick goes into the
// background and Shift into the foreground; in the panel's HSB model the
// readout asks for the HSB form.
TEST_F(ToolsTest, PicksFollowThePanelsActiveSwatchAndModel)
{
    std::vector<BYTE> pixels;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) pixels.insert(pixels.end(), {BYTE(x * 10), BYTE(y * 10), 7});
    const HWND w = OpenView(MakeDoc(IMAGE_RGB, 4, 4, pixels), 100, 100);
    view_test::Log().state.activeView = w;
    const HWND canvas = Canvas(w);
    const COLORREF foreground = PaintColors().foreground;
    ColorPanel().activeSwatch = 1;
    ToolPickProc(canvas, WM_LBUTTONDOWN, MK_LBUTTON, 0, MAKELONG(1, 2));
    EXPECT_EQ(PaintColors().background, RGB(10, 20, 7));
    EXPECT_EQ(PaintColors().foreground, foreground);
    ToolPickProc(canvas, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, 0, MAKELONG(3, 3));
    EXPECT_EQ(PaintColors().foreground, RGB(30, 30, 7));
    EXPECT_EQ(PaintColors().background, RGB(10, 20, 7));
    ASSERT_FALSE(view_test::Log().pixels.empty());
    EXPECT_EQ(view_test::Log().pixels.back().colorMode, 8);
    ColorPanel().model = PANEL_MODEL_HSB;
    ToolPickProc(canvas, WM_MOUSEMOVE, 0, 0, MAKELONG(2, 2));
    EXPECT_EQ(view_test::Log().pixels.back().colorMode, 9);
    ColorPanel().activeSwatch = 0;
    ColorPanel().model = PANEL_MODEL_RGB;
}

TEST_F(ToolsTest, GrayAndIndexedPicksAndAnIndexPastThePalette)
{
    const HWND gv = OpenView(MakeDoc(IMAGE_GRAY, 4, 1, std::vector<BYTE>{0, 100, 200, 255}), 50, 50);
    view_test::Log().state.activeView = gv;
    ToolPickProc(Canvas(gv), WM_LBUTTONDOWN, MK_LBUTTON, 0, MAKELONG(1, 0));
    EXPECT_EQ(PaintColors().foreground, RGB(100, 100, 100));

    struct {
        WORD version, count;
        PALETTEENTRY e[2];
    } log{0x300, 2, {{200, 0, 0, 0}, {0, 0, 90, 0}}};
    const int16_t doc = MakeDoc(IMAGE_INDEXED, 3, 1, std::vector<BYTE>{0, 1, 5});
    {
        DocScope d(doc);
        d->palette = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&log));
    }
    const HWND iv = OpenView(doc, 50, 50);
    view_test::Log().state.activeView = iv;
    ToolPickProc(Canvas(iv), WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, 0, MAKELONG(1, 0));
    EXPECT_EQ(PaintColors().background, RGB(0, 0, 90));
    EXPECT_EQ(PaintColors().backgroundIndex, 1);
    // Index 5 of a 2-entry palette: a beep, and the colours stay.
    const size_t beeps = Beeps();
    ToolPickProc(Canvas(iv), WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, 0, MAKELONG(2, 0));
    EXPECT_EQ(PaintColors().background, RGB(0, 0, 90));
    EXPECT_GE(Beeps() - beeps, 1u);
    // The readout of it shows index -1.
    EXPECT_EQ(view_test::Log().pixels.back().value, WORD(-1));
}

// A pixel under the floating selection is picked as composited: the
// floating pixel where the mask selects it, the image where it does not.
TEST_F(ToolsTest, APickUnderTheFloatingSelectionTakesTheCompositedPixel)
{
    const int16_t doc = MakeDoc(IMAGE_RGB, 10, 10, std::vector<BYTE>{200, 0, 0});  // red
    const int16_t floating = MakeBuffer(24, 4, 4, std::vector<BYTE>{0, 180, 0});   // green
    // The mask selects the left half of the floating pixels.
    std::vector<BYTE> mask;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) mask.push_back(x < 2 ? 255 : 0);
    const int16_t maskBuffer = MakeBuffer(8, 4, 4, mask);
    {
        DocScope d(doc);
        d->floating = floating;
        d->mask = maskBuffer;
        d->selX = 3, d->selY = 3, d->selWidth = 4, d->selHeight = 4;
        d->selectionKind = 5;
    }
    const HWND w = OpenView(doc, 50, 50);
    view_test::Log().state.activeView = w;
    struct Pick {
        int16_t x, y;
        COLORREF colour;
    };
    const Pick picks[] = {
        {3, 3, RGB(0, 180, 0)}, {4, 6, RGB(0, 180, 0)}, {5, 3, RGB(200, 0, 0)}, {1, 1, RGB(200, 0, 0)}};
    for (const Pick& p : picks) {
        SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
        ToolPickProc(Canvas(w), WM_LBUTTONDOWN, MK_LBUTTON, 0, MAKELONG(p.x, p.y));
        EXPECT_EQ(PaintColors().foreground, p.colour);
    }
}
