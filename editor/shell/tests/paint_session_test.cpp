// The running editor driven as a user drives it: strokes of the brush, the
// airbrush and the eraser, a line and a placed text, each checked on the
// screen. A stroke's dabs are redrawn from the stroke's own rows, so after
// each stroke the screen must show what a full repaint of the canvas shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "editor/shell/tests/session_fixture.h"
#include "editor/tools/tools.h"

namespace {

using namespace fotrel;

constexpr int16_t IMAGE_W = 160, IMAGE_H = 120;

// Every pixel tells where it is.
COLORREF ImageColour(int x, int y)
{
    return RGB(BYTE(x), BYTE(2 * y), 128);
}

// The tool bar's slots of the paint tools.
constexpr int16_t SLOT_BRUSH = 8, SLOT_AIRBRUSH = 9, SLOT_LINE = 10, SLOT_ERASER = 11;

class PaintSessionTest : public session::EditorSessionTest {
protected:
    std::vector<BYTE> Picture() override { return session::RgbTiff(IMAGE_W, IMAGE_H, ImageColour); }

    void Tool(int16_t slot)
    {
        const POINT b = ToolButton(slot);
        Run("click " + std::to_string(b.x) + " " + std::to_string(b.y) + "\nwait-idle\n");
    }
    // What the canvas shows over the image, row after row.
    std::vector<COLORREF> Canvas()
    {
        std::vector<COLORREF> shown;
        shown.reserve(size_t(IMAGE_W) * IMAGE_H);
        for (int16_t y = 0; y < IMAGE_H; ++y)
            for (int16_t x = 0; x < IMAGE_W; ++x) shown.push_back(Shown(x, y));
        return shown;
    }
    std::vector<COLORREF> Repainted()
    {
        InvalidateRect(EditorSessionTest::Canvas(), nullptr, TRUE);
        UpdateWindow(EditorSessionTest::Canvas());
        Run("wait-idle\n");
        return Canvas();
    }
    // The canvas points that differ between two captures.
    static int Differences(const std::vector<COLORREF>& a, const std::vector<COLORREF>& b)
    {
        int n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
        return n;
    }
    static int Count(const std::vector<COLORREF>& shown, COLORREF colour)
    {
        int n = 0;
        for (COLORREF c : shown) n += c == colour;
        return n;
    }
    void Shot(const char* name)
    {
        if (const char* dir = std::getenv("SESSION_SHOTS"))
            Run(std::string("screenshot ") + dir + "/" + name + ".png\n");
    }
    void Undo() { Run("keys %eu\nwait-idle\n"); }
};

}  // namespace

TEST_F(PaintSessionTest, StrokesShowWhatAFullRepaintShowsAndUndoTakesThemBack)
{
    const std::vector<COLORREF> image = Canvas();
    ASSERT_EQ(image[size_t(40) * IMAGE_W + 30], ImageColour(30, 40));
    struct Case {
        const char* name;
        int16_t slot;
        COLORREF paint;  // the colour the stroke's full dabs leave
        int minimum;     // canvas points at least showing it
    };
    // The brush paints the foreground (blue), the eraser the background
    // (white); the airbrush's scatter covers about a third of its dabs.
    const Case cases[] = {
        {"brush", SLOT_BRUSH, RGB(0, 0, 255), 400},
        {"airbrush", SLOT_AIRBRUSH, RGB(0, 0, 255), 100},
        {"eraser", SLOT_ERASER, RGB(255, 255, 255), 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tool(c.slot);
        // Dabs near the image's edges are clipped there.
        Drag(4, 20, 150, 100);
        Shot(c.name);
        const std::vector<COLORREF> stroke = Canvas();
        EXPECT_GE(Count(stroke, c.paint), c.minimum);
        EXPECT_EQ(Differences(stroke, Repainted()), 0) << "the fast redraw differs from a full repaint";
        Undo();
        EXPECT_EQ(Differences(Canvas(), image), 0) << "undo restores every painted pixel";
    }
}

TEST_F(PaintSessionTest, ALineIsPaintedAlongItsWholeLengthAndUndone)
{
    const std::vector<COLORREF> image = Canvas();
    Tool(SLOT_LINE);
    Drag(20, 60, 140, 60);
    Shot("line");
    const std::vector<COLORREF> line = Canvas();
    // The brush (circle 12) walks every pixel from 20 to 139 on row 60.
    for (int16_t x = 20; x < 139; x += 7) EXPECT_EQ(line[size_t(60) * IMAGE_W + size_t(x)], RGB(0, 0, 255)) << x;
    EXPECT_EQ(line[size_t(20) * IMAGE_W + 80], ImageColour(80, 20)) << "far from the line";
    EXPECT_EQ(Differences(line, Repainted()), 0);
    Undo();
    EXPECT_EQ(Differences(Canvas(), image), 0);
}

// A window closed while a stroke's button is still down (Ctrl+F4 under the
// mouse; the session ending does the same through every window) ends the
// stroke: the drag is over, and the next image opens and can be painted.
TEST_F(PaintSessionTest, AWindowClosedMidStrokeEndsTheStroke)
{
    Tool(SLOT_BRUSH);
    const HWND canvas = EditorSessionTest::Canvas();
    PostMessage(canvas, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(30, 40));
    PostMessage(canvas, WM_MOUSEMOVE, MK_LBUTTON, MAKELONG(50, 40));
    Run("wait-idle\n");
    ASSERT_TRUE(Editor()->toolDragActive) << "the stroke runs";
    PostMessage(Editor()->activeView, WM_CLOSE, 0, 0);
    Run("answer-box NO\nwait-idle\n");
    ASSERT_FALSE(IsWindow(canvas));
    EXPECT_FALSE(Editor()->toolDragActive) << "the stroke ended with its window";

    // The next image opens in a window of its own and takes a stroke.
    Run(std::string("keys %fo\ntype C:\\TEMP\\") + PictureName() + "\nkeys {ENTER}\nwait-idle\n");
    ASSERT_TRUE(Editor()->activeView) << "a window opens, not queued behind a drag";
    Drag(20, 60, 140, 60);
    EXPECT_GE(Count(Canvas(), RGB(0, 0, 255)), 400) << "a new stroke paints";
}
