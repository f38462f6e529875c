// The colour panel on the running editor: clicks on each kind of colour
// area picking its colour (the hue field, the fixed-colour grid, the gray
// ramp and levels, an indexed document's palette), the swatch's squares
// choosing the colour the picks and sliders set, its double click opening
// the Color Selector, the refresh when a helper program finishes, and the
// layout taking the room the frame gives it on an 800 x 600 screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/shell/tests/session_fixture.h"
#include "editor/tools/tools.h"

namespace {

using namespace fotrel;

// 16 x 8 pixels of 4-bit palette indices 0..15 with the palette entry k
// = (16 k, 255 - 16 k, 100).
std::vector<BYTE> Palette16Tiff()
{
    tifftest::Bytes pixels;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) pixels.push_back(BYTE((2 * x) << 4 | (2 * x + 1)));
    std::vector<uint16_t> map;
    for (int channel = 0; channel < 3; ++channel)
        for (int k = 0; k < 16; ++k) {
            const int v = channel == 0 ? 16 * k : channel == 1 ? 255 - 16 * k : 100;
            map.push_back(uint16_t(v * 257));
        }
    tifftest::TiffBuilder b;
    b.Short(256, {16}).Short(257, {8}).Short(258, {4}).Short(262, {3}).Short(277, {1});
    b.Long(278, {8});
    b.Short(320, map);
    b.Strips({pixels});
    return b.Build();
}

std::vector<BYTE> GrayTiff()
{
    tifftest::Bytes pixels(size_t(20) * 10, 128);
    tifftest::TiffBuilder b;
    b.Short(256, {20}).Short(257, {10}).Short(258, {8}).Short(262, {1}).Short(277, {1});
    b.Long(278, {10});
    b.Strips({pixels});
    return b.Build();
}

class ColorPanelSessionTest : public session::EditorSessionTest {
protected:
    std::vector<BYTE> Picture() override
    {
        return session::RgbTiff(40, 30, [](int, int) { return RGB(10, 20, 30); });
    }
    void BeforeStart() override
    {
        for (const auto& [name, bytes] : {std::pair{"GRAY.TIF", GrayTiff()}, std::pair{"PAL16.TIF", Palette16Tiff()}}) {
            std::filesystem::create_directories(Root() / "C/TEMP");
            std::ofstream(Root() / "C/TEMP" / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
    }
    ColorPanelState& Panel() { return *ModuleInstanceState<ColorPanelState>(instance_); }
    PaintColorRecord& Colours() { return *ModuleInstanceState<PaintColorRecord>(instance_); }
    void Open(const char* name)
    {
        Run(std::string("keys %fo\ntype C:\\TEMP\\") + name + "\nkeys {ENTER}\nwait-idle\n");
    }
    // The screen point of a point of a panel window's client area.
    static POINT On(HWND window, int16_t x, int16_t y)
    {
        POINT p{x, y};
        ClientToScreen(window, &p);
        return p;
    }
    void Click(HWND window, int16_t x, int16_t y, bool twice = false)
    {
        const POINT p = On(window, x, y);
        const std::string click = "click " + std::to_string(p.x) + " " + std::to_string(p.y) + "\n";
        Run(click + (twice ? click : "") + "wait-idle\n");
    }
    void ClickStrip()
    {
        const ColorPanelLayout& l = *Panel().layout;
        const POINT p = On(Panel().panel, int16_t(l.areaX + 1 + l.areaWidth / 2),
                           int16_t(l.areaY + l.areaHeight + 2 + l.stripHeight / 2));
        Run("click " + std::to_string(p.x) + " " + std::to_string(p.y) + "\nwait-idle\n");
    }
    COLORREF Current() { return RGB(Panel().red, Panel().green, Panel().blue); }
};

// Each kind of colour area, clicked at a point of its own: the foreground
// becomes the colour the area shows there. Area points are fractions of the
// area image (width w, height h) so that both layouts are checked alike.
TEST_F(ColorPanelSessionTest, ClicksOnEachColourAreaPickItsColour)
{
    ASSERT_TRUE(Panel().state);
    ASSERT_TRUE(IsWindowVisible(Panel().areaPaint));
    struct Case {
        const char* what;
        const char* open;   // the document to open first, or null
        bool toggle;        // click the strip first
        int16_t mode;       // the area's mode then
        int xPart, yPart;   // the point at (w x / 100, h y / 100); -1 the last column or row, -2 the middle one
        COLORREF colour;
    } cases[] = {
        {"hue field, left edge: value 0", nullptr, false, 1, 0, 0, RGB(0, 0, 0)},
        {"hue field, middle of the top row: red", nullptr, false, 1, -2, 0, RGB(255, 0, 0)},
        {"fixed grid, first cell", nullptr, true, 1, 5, 2, RGB(255, 0, 0)},
        {"fixed grid, middle cell of the first band", nullptr, false, 1, 50, 2, RGB(255, 56, 0)},
        {"fixed grid, last band's middle: gray", nullptr, false, 1, 50, 96, RGB(128, 128, 128)},
        {"gray ramp, top row", "GRAY.TIF", false, 2, 50, 0, RGB(0, 0, 0)},
        {"gray ramp, last row", nullptr, false, 2, 50, -1, RGB(255, 255, 255)},
        {"gray levels, second cell of the first row", nullptr, true, 2, 9, 1, RGB(1, 1, 1)},
        {"gray levels, first cell of the second row", nullptr, false, 2, 1, 9, RGB(16, 16, 16)},
        {"gray levels, last cell", nullptr, false, 2, -1, -1, RGB(255, 255, 255)},
        {"palette grid, entry 1 (second column)", "PAL16.TIF", false, 3, 75, 2, RGB(16, 239, 100)},
        {"palette grid, entry 14 (last row)", nullptr, false, 3, 25, -1, RGB(224, 31, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.open) Open(c.open);
        if (c.toggle) ClickStrip();
        ASSERT_EQ(Panel().areaMode, c.mode);
        RECT client{};
        GetClientRect(Panel().areaPaint, &client);
        const int16_t x = int16_t(c.xPart == -2 ? (client.right + 1) / 2
                                 : c.xPart < 0 ? client.right - 1 : client.right * c.xPart / 100);
        const int16_t y = int16_t(c.yPart < 0 ? client.bottom - 1 : client.bottom * c.yPart / 100);
        Colours().foreground = RGB(1, 2, 3);
        Click(Panel().areaPaint, x, y);
        EXPECT_EQ(Colours().foreground, c.colour);
        EXPECT_EQ(Current(), c.colour) << "the sliders show the picked colour";
    }
}

// The upper-left square makes the background active: the sliders show it,
// picks from the area go into it, and the lower-right square gives the
// foreground back. A double click opens the Color Selector for the colour.
TEST_F(ColorPanelSessionTest, TheSwatchSquaresChooseTheColourPicksGoInto)
{
    const ColorPanelLayout& l = *Panel().layout;
    const HWND swatch = Panel().swatchPaint;
    RECT client{};
    GetClientRect(swatch, &client);
    Colours().foreground = RGB(0, 0, 255);
    Colours().background = RGB(255, 255, 255);
    Click(swatch, int16_t(l.squareX + 2), int16_t(l.squareY + 2));
    EXPECT_EQ(Panel().activeSwatch, 1);
    EXPECT_EQ(Current(), RGB(255, 255, 255));
    // The checkered ring now frames the background square: its corner is inverted.
    const POINT corner = On(swatch, l.squareX, l.squareY);
    EXPECT_EQ(ScreenPixel(corner.x, corner.y) & 0xFFFFFF, RGB(0, 0, 0));
    Click(Panel().areaPaint, 0, 0);   // black from the hue field's left edge
    EXPECT_EQ(Colours().background, RGB(0, 0, 0));
    EXPECT_EQ(Colours().foreground, RGB(0, 0, 255));

    Click(swatch, int16_t(client.right - l.squareX - 2), int16_t(client.bottom - l.squareY - 2));
    EXPECT_EQ(Panel().activeSwatch, 0);
    EXPECT_EQ(Current(), RGB(0, 0, 255));
    // A click between the squares changes nothing.
    Click(swatch, int16_t(client.right - 1), 0);
    EXPECT_EQ(Panel().activeSwatch, 0);

    Click(swatch, int16_t(client.right - l.squareX - 2), int16_t(client.bottom - l.squareY - 2), true);
    EXPECT_EQ(Editor()->lastCommandId, 32885);
    const HWND dialog = FindWindow(nullptr, "Select Foreground Color");
    ASSERT_TRUE(dialog) << "the Color Selector is up";
    Run("keys {ESC}\nwait-idle\n");
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(Colours().foreground, RGB(0, 0, 255));
}

// With the background active, the swatch's double click opens the Selector
// for the background: OK sets the background alone, and the panel's sliders
// and swatch show the new colour; Cancel leaves both colours alone.
TEST_F(ColorPanelSessionTest, TheSelectorsOkSetsTheActiveSwatchsColour)
{
    const ColorPanelLayout& l = *Panel().layout;
    const HWND swatch = Panel().swatchPaint;
    Colours().foreground = RGB(0, 0, 255);
    Colours().background = RGB(255, 255, 255);
    Click(swatch, int16_t(l.squareX + 2), int16_t(l.squareY + 2), true);
    ASSERT_EQ(Panel().activeSwatch, 1);
    EXPECT_EQ(Editor()->lastCommandId, 32885);
    ASSERT_TRUE(FindWindow("#32770", "Select Background Color")) << "the caption names the background";
    // Red to the end, green and blue to the start: red.
    Run("keys {TAB}{END}{TAB}{HOME}{TAB}{HOME}\nwait-idle\nkeys {ENTER}\nwait-idle\n");
    EXPECT_FALSE(FindWindow("#32770", "Select Background Color"));
    EXPECT_EQ(Colours().background, RGB(255, 0, 0));
    EXPECT_EQ(Colours().foreground, RGB(0, 0, 255)) << "the foreground is left alone";
    EXPECT_EQ(Current(), RGB(255, 0, 0));
    const POINT middle = On(swatch, int16_t(l.squareX + l.squareSize / 2), int16_t(l.squareY + l.squareSize / 2));
    EXPECT_EQ(ScreenPixel(middle.x, middle.y) & 0xFFFFFF, RGB(255, 0, 0)) << "the swatch shows it";

    Click(swatch, int16_t(l.squareX + 2), int16_t(l.squareY + 2), true);
    Run("keys {TAB}{HOME}\nwait-idle\nkeys {ESC}\nwait-idle\n");
    EXPECT_EQ(Colours().background, RGB(255, 0, 0));
    EXPECT_EQ(Colours().foreground, RGB(0, 0, 255));
    EXPECT_EQ(Current(), RGB(255, 0, 0));

    // With the foreground active the same keys set the foreground.
    RECT client{};
    GetClientRect(swatch, &client);
    Click(swatch, int16_t(client.right - l.squareX - 2), int16_t(client.bottom - l.squareY - 2), true);
    ASSERT_TRUE(FindWindow("#32770", "Select Foreground Color"));
    Run("keys {TAB}{HOME}{TAB}{END}{TAB}{HOME}\nwait-idle\nkeys {ENTER}\nwait-idle\n");
    EXPECT_EQ(Colours().foreground, RGB(0, 255, 0));
    EXPECT_EQ(Colours().background, RGB(255, 0, 0));
    EXPECT_EQ(Current(), RGB(0, 255, 0));
}

// A double click on the eyedropper's button asks for its options: the
// Selector for the panel's active colour, with the progress meter off while
// it is up and the help context of the Selector; the meter comes back after.
TEST_F(ColorPanelSessionTest, TheEyedroppersOptionsOpenTheSelectorWithoutTheMeter)
{
    constexpr int16_t SLOT_EYEDROPPER = 5;
    const ColorPanelLayout& l = *Panel().layout;
    Click(Panel().swatchPaint, int16_t(l.squareX + 2), int16_t(l.squareY + 2));
    ASSERT_EQ(Panel().activeSwatch, 1);
    Colours().background = RGB(255, 255, 255);
    ASSERT_TRUE(Editor()->progressEnabled);
    const POINT b = ToolButton(SLOT_EYEDROPPER);
    const std::string click = "click " + std::to_string(b.x) + " " + std::to_string(b.y) + "\n";
    Run(click + click + "wait-idle\n");
    ASSERT_TRUE(FindWindow("#32770", "Select Background Color"));
    EXPECT_FALSE(Editor()->progressEnabled) << "no meter while the options are asked for";
    EXPECT_EQ(Editor()->lastCommandId, 32885);
    Run("keys {TAB}{HOME}\nwait-idle\nkeys {ENTER}\nwait-idle\n");
    EXPECT_FALSE(FindWindow("#32770", "Select Background Color"));
    EXPECT_TRUE(Editor()->progressEnabled);
    EXPECT_EQ(Colours().background, RGB(0, 255, 255));
    EXPECT_EQ(Current(), RGB(0, 255, 255));
}

// A helper that finished may have set the paint colours: the panel's
// sliders and swatch follow them on request 4350.
TEST_F(ColorPanelSessionTest, AFinishedHelperRefreshesThePanel)
{
    Colours().foreground = RGB(200, 10, 60);
    EXPECT_NE(Current(), RGB(200, 10, 60));
    PostMessage(Editor()->frameWindow, WM_COMMAND, 4350, 0);
    Run("wait-idle\n");
    EXPECT_EQ(Current(), RGB(200, 10, 60));
    const ColorPanelLayout& l = *Panel().layout;
    RECT client{};
    GetClientRect(Panel().swatchPaint, &client);
    const POINT middle = On(Panel().swatchPaint, int16_t(client.right - l.squareX - l.squareSize / 2),
                            int16_t(client.bottom - l.squareY - l.squareSize / 2));
    EXPECT_EQ(ScreenPixel(middle.x, middle.y) & 0xFFFFFF, RGB(200, 10, 60)) << "the swatch shows it";
}

// On an 800 x 600 screen the frame starts at its default size, too low for
// the large panel: the panel takes the small layout, with every slider
// above the status bar, and the large one once the frame is maximised.
class ColorPanelSmallScreenTest : public ColorPanelSessionTest {
protected:
    void Configure(DesktopConfig& config) override
    {
        ColorPanelSessionTest::Configure(config);
        config.width = 800;
        config.height = 600;
    }
    // The panel's lowest drawn row (the channel labels) against the status bar's top, in screen rows.
    void ExpectSlidersShown()
    {
        const ColorPanelLayout& l = *Panel().layout;
        POINT labels{0, int16_t(l.colourTop + l.colourTrack + 8 + 7)};
        ClientToScreen(Panel().panel, &labels);
        RECT bar{};
        GetWindowRect(Editor()->statusBar, &bar);
        EXPECT_LT(labels.y, bar.top);
        RECT panel{};
        GetWindowRect(Panel().panel, &panel);
        EXPECT_EQ(panel.right - panel.left, l.width);
    }
};

TEST_F(ColorPanelSmallScreenTest, ThePanelTakesTheLayoutThatFitsTheFrame)
{
    EXPECT_EQ(Panel().layout, &ColorPanelLayoutFor(false));
    ExpectSlidersShown();
    PostMessage(Editor()->frameWindow, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    Run("wait-idle\n");
    ASSERT_TRUE(IsZoomed(Editor()->frameWindow));
    EXPECT_EQ(Panel().layout, &ColorPanelLayoutFor(true));
    ExpectSlidersShown();
    // The new layout's views work: a pick from the hue field's left edge.
    Colours().foreground = RGB(1, 2, 3);
    Click(Panel().areaPaint, 0, 0);
    EXPECT_EQ(Colours().foreground, RGB(0, 0, 0));
    PostMessage(Editor()->frameWindow, WM_SYSCOMMAND, SC_RESTORE, 0);
    Run("wait-idle\n");
    EXPECT_EQ(Panel().layout, &ColorPanelLayoutFor(false));
    ExpectSlidersShown();
}

}  // namespace
