// The colour panel: its layouts, the slider arithmetic in both models, the
// palette grids, and the panel window's slider drags and shape preview.
#include <algorithm>
#include <vector>

#include "editor/selection/selection.h"
#include "editor/store/store.h"
#include "tools_fixture.h"

using namespace fotrel;

namespace {

// The pointer's y at the top and the bottom of each slider's track gives
// the slider's range, and the marker of a value sits where that value is read.
TEST(ColorPanelSliders, TrackEndsGiveTheRangeAndMarkersReadBack)
{
    struct Case {
        bool large;
        int16_t slider, model, top, bottom;
    } cases[] = {
        {true, PANEL_SLIDER_SIZE, PANEL_MODEL_RGB, 24, 1},  {false, PANEL_SLIDER_SIZE, PANEL_MODEL_RGB, 24, 1},
        {true, 0, PANEL_MODEL_RGB, 255, 0},                 {false, 2, PANEL_MODEL_RGB, 255, 0},
        {true, 0, PANEL_MODEL_HSB, 359, 0},                 {false, 1, PANEL_MODEL_HSB, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "large " << c.large << " slider " << c.slider << " model " << c.model);
        const ColorPanelLayout& l = ColorPanelLayoutFor(c.large);
        const int16_t top = c.slider == PANEL_SLIDER_SIZE ? l.sizeTop : l.colourTop;
        const int16_t track = c.slider == PANEL_SLIDER_SIZE ? l.sizeTrack : l.colourTrack;
        EXPECT_EQ(PanelSliderValueAt(l, c.slider, int16_t(top - 40), c.model), c.top);
        EXPECT_EQ(PanelSliderValueAt(l, c.slider, top, c.model), c.top);
        EXPECT_EQ(PanelSliderValueAt(l, c.slider, int16_t(top + track), c.model), c.bottom);
        EXPECT_EQ(PanelSliderValueAt(l, c.slider, int16_t(top + track + 40), c.model), c.bottom);
        EXPECT_EQ(PanelMarkerY(l, c.slider, c.top, c.model), top);
        if (c.slider != PANEL_SLIDER_SIZE) {
            EXPECT_EQ(PanelMarkerY(l, c.slider, c.bottom, c.model), top + track);
        }
    }
    EXPECT_EQ(ColorPanelLayoutFor(true).width, 83);
    EXPECT_EQ(ColorPanelLayoutFor(false).width, 63);
}

TEST(ColorPanelSliders, HsbValuesAreScaledToPercentAndConvertBack)
{
    int16_t v[3];
    PanelSliderValues(PANEL_MODEL_HSB, 255, 0, 0, v);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], 100);
    EXPECT_EQ(v[2], 100);
    PanelSliderValues(PANEL_MODEL_HSB, 128, 128, 128, v);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], 50);
    PanelSliderValues(PANEL_MODEL_RGB, 1, 2, 3, v);
    EXPECT_EQ(v[2], 3);

    // Brightness of pure red to 0 gives black; hue of red to 120 gives green.
    BYTE r = 255, g = 0, b = 0;
    PanelApplySlider(PANEL_MODEL_HSB, 2, 0, &r, &g, &b);
    EXPECT_EQ(RGB(r, g, b), RGB(0, 0, 0));
    r = 255, g = 0, b = 0;
    PanelApplySlider(PANEL_MODEL_HSB, 0, 120, &r, &g, &b);
    EXPECT_EQ(RGB(r, g, b), RGB(0, 255, 0));
    r = 10, g = 20, b = 30;
    PanelApplySlider(PANEL_MODEL_RGB, 1, 200, &r, &g, &b);
    EXPECT_EQ(RGB(r, g, b), RGB(10, 200, 30));
}

TEST(PaletteGrid, ShapesForCommonAndOddEntryCounts)
{
    struct Case {
        int16_t entries, columns, rows;
    } cases[] = {{256, 7, 37}, {16, 2, 8}, {2, 1, 2}, {10, 3, 4}, {17, 4, 5}, {64, 8, 8}, {65, 8, 9}};
    for (const Case& c : cases) {
        int16_t columns = 0, rows = 0;
        PaletteGridShape(c.entries, &columns, &rows);
        EXPECT_EQ(columns, c.columns) << c.entries;
        EXPECT_EQ(rows, c.rows) << c.entries;
        EXPECT_GE(columns * rows, c.entries) << c.entries;
    }
}

TEST(PaletteGrid, The256GridEndsInThreeCellsOfEntry255)
{
    const int16_t w = 52, h = 262;
    std::vector<BYTE> pixels(size_t(w) * h);
    GridImageBuild(pixels.data(), w, w, h, 7, 37, 256);
    // The last row of cells: 252..255, then three cells limited to 255.
    const BYTE* last = &pixels[size_t(h - 1) * w];
    EXPECT_EQ(last[0], 252);
    EXPECT_EQ(last[w - 1], 255);
    EXPECT_EQ(last[w * 4 / 7 + 1], 255);
    EXPECT_EQ(last[w * 3 / 7 + 1], 255);
    EXPECT_EQ(last[w * 3 / 7 - 1], 254);
    // A 16-entry grid: the first column holds even entries, the second odd ones.
    std::vector<BYTE> small(size_t(10) * 16);
    GridImageBuild(small.data(), 10, 10, 16, 2, 8, 16);
    EXPECT_EQ(small[0], 0);
    EXPECT_EQ(small[9], 1);
    EXPECT_EQ(small[size_t(15) * 10 + 9], 15);
}

// The small layout's swatch, 8 bits: ground 7, background 1, foreground 2.
// The active square carries the checkered ring; the other square is plain.
TEST(PanelSwatchImage, SquaresSitInTheirCornersAndTheRingMarksTheActiveOne)
{
    const int16_t w = 41, h = 27, s = 19;
    std::vector<BYTE> px(size_t(w) * h, 0xEE);
    const BYTE ground = 7, fg = 2, bg = 1;
    SwatchImageFill(px.data(), w, w, h, 1, s, &ground, &fg, &bg, false);
    auto at = [&](int x, int y) { return px[size_t(y) * w + x]; };
    EXPECT_EQ(at(0, 0), 7);
    EXPECT_EQ(at(3, 1), 1);        // the background square's corner
    EXPECT_EQ(at(3 + s - 1, 1), bg);  // the squares overlap: the foreground lies on top
    EXPECT_EQ(at(2, 1), 7);
    EXPECT_EQ(at(w - 4, h - 2), BYTE(~fg));  // the foreground's ring, inverted at its corner
    EXPECT_EQ(at(w - 3, h - 2), 7);
    EXPECT_EQ(at(w - s - 3 + s / 2, h - s - 1 + s / 2), fg);  // the middle stays plain
    EXPECT_EQ(at(w - 1, h - 1), 7);
    // The background active: its ring now, the foreground plain.
    SwatchImageFill(px.data(), w, w, h, 1, s, &ground, &fg, &bg, true);
    EXPECT_EQ(at(3, 1), BYTE(~bg));
    EXPECT_EQ(at(w - 4, h - 2), fg);
    // 24 bits: every byte of a pixel.
    std::vector<BYTE> rgb(size_t(w) * 3 * h);
    const BYTE g3[3] = {204, 204, 204}, f3[3] = {0, 0, 255}, b3[3] = {255, 255, 255};
    SwatchImageFill(rgb.data(), w * 3, w, h, 3, s, g3, f3, b3, false);
    const BYTE* mid = &rgb[size_t(h - s - 1 + s / 2) * w * 3 + size_t(w - s - 3 + s / 2) * 3];
    EXPECT_EQ(mid[0], 0);
    EXPECT_EQ(mid[2], 255);
    EXPECT_EQ(rgb[0], 204);
}

class ColorPanelTest : public ToolsTest {
protected:
    void SetUp() override
    {
        ToolsTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(RegisterTestClass(tools_, WNDPROCCOLORPANNEL, "FR_CPANNEL", 2));
        ASSERT_TRUE(RegisterTestClass(tools_, WNDPROCMDICOLORPANNEL, "FR_MCPANNEL", 4));
        ASSERT_TRUE(RegisterTestClass(tools_, WNDPROCPAINTCOLORPANNEL, "FR_PMCPANNEL", 4));
        ASSERT_EQ(ColorPanelShow(0), 1);
        ASSERT_TRUE(ColorPanel().panel);
        UpdateWindow(ColorPanel().panel);
    }
    void TearDown() override
    {
        if (ColorPanel().panel && IsWindow(ColorPanel().panel)) DestroyWindow(ColorPanel().panel);
        SelectionPort().runDialog = nullptr;
        ToolsTest::TearDown();
    }
    HWND Panel() const { return ColorPanel().panel; }
    void Drag(POINT from, int16_t toY)
    {
        SendMessage(Panel(), WM_LBUTTONDOWN, MK_LBUTTON, LPARAM(MAKELONG(from.x, from.y)));
        SendMessage(Panel(), WM_MOUSEMOVE, MK_LBUTTON, LPARAM(MAKELONG(from.x, toY)));
        SendMessage(Panel(), WM_LBUTTONUP, 0, LPARAM(MAKELONG(from.x, toY)));
    }
    POINT Marker(int16_t slider) const
    {
        const RECT& r = ColorPanel().markers[slider];
        return POINT{int16_t((r.left + r.right) / 2), int16_t((r.top + r.bottom) / 2)};
    }
};

TEST_F(ColorPanelTest, ThePanelDocksAtTheRightEdgeOnceOnly)
{
    RECT panel{}, frame{};
    GetWindowRect(Panel(), &panel);
    GetWindowRect(frame_, &frame);
    EXPECT_EQ(panel.right, frame.right);
    EXPECT_EQ(panel.right - panel.left, ColorPanel().layout->width);
    const HWND first = Panel();
    EXPECT_EQ(ColorPanelShow(0), 1);
    EXPECT_EQ(Panel(), first);
}

TEST_F(ColorPanelTest, DraggingTheBrushSizeToEitherEndGives24And1AndRebuildsTheMask)
{
    const ColorPanelLayout& l = *ColorPanel().layout;
    Drag(Marker(PANEL_SLIDER_SIZE), int16_t(l.sizeTop - 20));
    EXPECT_EQ(BrushShape().size, 24);
    int16_t w = 0, h = 0;
    ASSERT_TRUE(BrushMaskBytes(&w, &h));
    EXPECT_EQ(w, 24);
    Drag(Marker(PANEL_SLIDER_SIZE), int16_t(l.sizeTop + l.sizeTrack + 20));
    EXPECT_EQ(BrushShape().size, 1);
    ASSERT_TRUE(BrushMaskBytes(&w, &h));
    EXPECT_EQ(w, 1);
}

TEST_F(ColorPanelTest, AColourSliderSetsTheActivePaintColour)
{
    const ColorPanelLayout& l = *ColorPanel().layout;
    const COLORREF before = PaintColors().foreground;
    Drag(Marker(1), int16_t(l.colourTop - 10));  // green to 255
    EXPECT_EQ(PaintColors().foreground, RGB(GetRValue(before), 255, GetBValue(before)));
    EXPECT_EQ(ColorPanel().green, 255);
    EXPECT_EQ(ColorPanel().dragging, PANEL_SLIDER_NONE);
}

// In the HSB model a slider sets the colour through HSB and hands the
// status bar the values as set: a gray keeps the hue the user chose.
TEST_F(ColorPanelTest, AnHsbSliderHandsTheStatusBarItsOwnValues)
{
    PaintColorSet(PAINT_FOREGROUND, RGB(128, 128, 128));
    ColorPanel().model = PANEL_MODEL_HSB;
    ColorPanelRefresh(-1);  // the sliders drawn in HSB
    const ColorPanelLayout& l = *ColorPanel().layout;
    Drag(Marker(0), int16_t(l.colourTop - 10));  // hue to 359
    EXPECT_EQ(PaintColors().foreground, RGB(128, 128, 128)) << "no saturation: still gray";
    WORD hue = 0, saturation = 0, brightness = 0;
    ASSERT_TRUE(ColorPanelTakeReadout(&hue, &saturation, &brightness));
    EXPECT_EQ(hue, 359);
    EXPECT_EQ(saturation, 0);
    EXPECT_EQ(brightness, 50);
    EXPECT_FALSE(ColorPanelTakeReadout(&hue, &saturation, &brightness)) << "once";
    ColorPanel().model = PANEL_MODEL_RGB;
}

// A pick elsewhere (the eyedropper, the Color Selector) moves the sliders
// when it changes the active colour, and leaves them for the other one.
TEST_F(ColorPanelTest, TheSlidersFollowTheActivePaintColourOnly)
{
    PaintColorSet(PAINT_FOREGROUND, RGB(10, 20, 30));
    EXPECT_EQ(RGB(ColorPanel().red, ColorPanel().green, ColorPanel().blue), RGB(10, 20, 30));
    PaintColorSet(PAINT_BACKGROUND, RGB(200, 100, 50));
    EXPECT_EQ(RGB(ColorPanel().red, ColorPanel().green, ColorPanel().blue), RGB(10, 20, 30));
    ColorPanel().activeSwatch = 1;
    EXPECT_EQ(ColorPanelRefresh(-1), 1);
    EXPECT_EQ(RGB(ColorPanel().red, ColorPanel().green, ColorPanel().blue), RGB(200, 100, 50));
    EXPECT_EQ(ColorPanelRefresh(1), 0);
    ColorPanel().activeSwatch = 0;
}

TEST_F(ColorPanelTest, AClickOffTheControlsBeepsAndAReleaseOnThePreviewOpensTheShapeDialog)
{
    const size_t beeps = Beeps();
    SendMessage(Panel(), WM_LBUTTONDOWN, MK_LBUTTON, LPARAM(MAKELONG(2, 460)));
    SendMessage(Panel(), WM_LBUTTONUP, 0, LPARAM(MAKELONG(2, 460)));
    EXPECT_EQ(Beeps(), beeps + 1);

    static WORD opened = 0;
    opened = 0;
    SelectionPort().runDialog = [](WORD id, DLGPROC) noexcept -> int16_t {
        opened = id;
        return 1;
    };
    const RECT& p = ColorPanel().layout->preview;
    const LPARAM at = LPARAM(MAKELONG((p.left + p.right) / 2, (p.top + p.bottom) / 2));
    SendMessage(Panel(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    EXPECT_TRUE(ColorPanel().previewInverted);
    SendMessage(Panel(), WM_LBUTTONUP, 0, at);
    EXPECT_EQ(opened, 503);
    EXPECT_FALSE(ColorPanel().previewInverted);
}

// A double click on the swatch runs the Color Selector (dialog 113) for
// the active colour: with the background active, OK sets the background
// and leaves the foreground; Cancel changes nothing.
TEST_F(ColorPanelTest, TheSwatchDoubleClickSetsTheActiveColourThroughTheSelector)
{
    // The dialog runs its own procedure: it opens, takes 9, 8, 7 and ends
    // with OK or Cancel.
    static WORD opened = 0;
    static int16_t answer = 1;
    static HWND owner{};
    opened = 0;
    owner = frame_;
    SelectionPort().runDialog = [](WORD id, DLGPROC proc) noexcept -> int16_t {
        opened = id;
        proc(owner, WM_INITDIALOG, 0, 0);
        ColorSelectorSetRgb(9, 8, 7);
        proc(owner, WM_COMMAND, answer == 1 ? IDOK : IDCANCEL, 0);
        return answer;
    };
    PaintColorSet(PAINT_FOREGROUND, RGB(0, 0, 255));
    PaintColorSet(PAINT_BACKGROUND, RGB(255, 255, 255));
    const HWND swatch = ColorPanel().swatchPaint;
    ASSERT_TRUE(swatch);
    const ColorPanelLayout& l = *ColorPanel().layout;
    const LPARAM upperLeft = LPARAM(MAKELONG(l.squareX + 1, l.squareY + 1));
    SendMessage(swatch, WM_LBUTTONDOWN, MK_LBUTTON, upperLeft);
    EXPECT_EQ(ColorPanel().activeSwatch, 1);
    answer = 0;
    SendMessage(swatch, WM_LBUTTONDBLCLK, MK_LBUTTON, upperLeft);
    EXPECT_EQ(opened, 113);
    EXPECT_EQ(PaintColors().background, RGB(255, 255, 255));
    answer = 1;
    SendMessage(swatch, WM_LBUTTONDBLCLK, MK_LBUTTON, upperLeft);
    EXPECT_EQ(PaintColors().background, RGB(9, 8, 7));
    EXPECT_EQ(PaintColors().foreground, RGB(0, 0, 255));
    EXPECT_EQ(RGB(ColorPanel().red, ColorPanel().green, ColorPanel().blue), RGB(9, 8, 7));
    ASSERT_FALSE(view_test::Log().helpContexts.empty());
    EXPECT_EQ(view_test::Log().helpContexts.back(), 32885);
    ColorPanel().activeSwatch = 0;
}

// The Color Selector opened from the eyedropper (a double click on the
// tool) and left in HSB turns the panel's sliders to hue, saturation and
// brightness, as the swatch's own double click does; Cancel keeps them.
TEST_F(ColorPanelTest, TheSlidersFollowTheModelTheEyedroppersSelectorWasLeftIn)
{
    static WORD model = 32;
    static WORD ending = IDOK;
    static HWND owner{};
    owner = frame_;
    SelectionPort().runDialog = [](WORD, DLGPROC proc) noexcept -> int16_t {
        proc(owner, WM_INITDIALOG, 0, 0);
        proc(owner, WM_COMMAND, model, 0);
        proc(owner, WM_COMMAND, ending, 0);
        return ending == IDOK ? 1 : 0;
    };
    ColorSelector().model = 0;
    ColorPanel().model = PANEL_MODEL_RGB;
    ToolSelect(TOOL_EYEDROPPER);
    struct Case {
        WORD model, ending;
        int16_t panel;
    };
    for (const Case c : {Case{32, IDCANCEL, PANEL_MODEL_RGB}, Case{32, IDOK, PANEL_MODEL_HSB},
                         Case{31, IDCANCEL, PANEL_MODEL_HSB}, Case{31, IDOK, PANEL_MODEL_RGB}}) {
        model = c.model;
        ending = c.ending;
        ToolOptionsGeneral(TOOLOPT_OPTIONS, TOOL_EYEDROPPER);
        EXPECT_EQ(ColorPanel().model, c.panel) << "radio " << c.model << ", ending " << c.ending;
    }
    ColorSelector().model = 0;
    ColorPanel().model = PANEL_MODEL_RGB;
}

// A stroke into the colour area (the area stands in as the active view
// while no document window is open) is undone into the area's own rows and
// repainted in the panel, also when no view is active any more.
TEST_F(ColorPanelTest, UndoOfAStrokeIntoTheColourAreaRepaintsThePanel)
{
    UndoInit();
    const ColorPanelState& p = ColorPanel();
    view_test::Log().state.activeView = p.areaView;
    PaintColors().foreground = RGB(200, 10, 20);
    BrushShape().shape = 0;
    BrushShape().size = 4;
    ToolSelect(TOOL_BRUSH);
    ASSERT_EQ(ToolGetCurrent(), TOOL_BRUSH);
    const int16_t image = DocGetInfo(p.areaDocument, DI_IMAGE);
    const std::vector<BYTE> before = ReadBuffer(image);
    const DWORD at = MAKELONG(10, 10);
    ToolBrushProc(p.areaPaint, WM_LBUTTONDOWN, MK_LBUTTON, LPARAM(at), at);
    ToolBrushProc(p.areaPaint, WM_LBUTTONUP, 0, LPARAM(at), at);
    ASSERT_NE(ReadBuffer(image), before) << "the stroke painted the area";
    ASSERT_EQ(Undo().document, p.areaDocument);

    view_test::Log().state.activeView = HWND{};
    static std::vector<HWND> painted;
    painted.clear();
    const auto saved = DisplayPort().viewPaint;
    DisplayPort().viewPaint = [](HWND w, int16_t) noexcept {
        painted.push_back(w);
        PAINTSTRUCT ps{};
        BeginPaint(w, &ps);
        EndPaint(w, &ps);
    };
    EXPECT_EQ(StrokeUndoProc(UNDO_CALLBACK_SWAP, &Undo(), 0, 0), 1);
    DisplayPort().viewPaint = saved;
    EXPECT_EQ(ReadBuffer(image), before);
    EXPECT_NE(std::find(painted.begin(), painted.end(), p.areaPaint), painted.end()) << "the panel shows the undo";
    UndoReset(UNDO_RESET_DISCARD);
    ToolSelect(TOOL_EYEDROPPER);
}

}  // namespace

namespace {

// The grid image of a 16-colour palette as a store buffer: 2 x 8 cells,
// the last row ending in entry 15; impossible sizes are refused.
TEST_F(ColorPanelTest, APaletteGridImageIsABufferOfTheGrid)
{
    const int16_t buffer = PaletteGridImage(10, 16, 16);
    ASSERT_GT(buffer, 0);
    RowCursor cursor{};
    ASSERT_EQ(RowBegin(buffer, 15, ROW_READ, &cursor), 1);
    const BYTE* row = RowNext(&cursor);
    ASSERT_TRUE(row);
    EXPECT_EQ(row[0], 14);
    EXPECT_EQ(row[9], 15);
    RowEnd(&cursor);
    BufFree(buffer);
    EXPECT_EQ(PaletteGridImage(0, 16, 16), ERR_INVALID_PARAMETER);
    EXPECT_EQ(PaletteGridImage(10, 16, 0), ERR_INVALID_PARAMETER);
    EXPECT_EQ(PaletteGridImage(2000, 16, 16), ERR_INVALID_PARAMETER);
}

}  // namespace
