// The running editor driven as a user drives it: rectangle and ellipse
// selections made with the mouse, the moving outline, Select Invert, None
// and Border, a flip, Duplicate and Undo, all from the Edit menu; checked
// on the screen.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "editor/shell/tests/session_fixture.h"

namespace {

using namespace fotrel;

constexpr int16_t IMAGE_W = 64, IMAGE_H = 48;

// Pixel (x, y) is (4x, 4y, 128): every pixel tells where it is.
COLORREF ImageColour(int x, int y)
{
    return RGB(BYTE(4 * x), BYTE(4 * y), 128);
}

class EditSessionTest : public session::EditorSessionTest {
protected:
    std::vector<BYTE> Picture() override { return session::RgbTiff(IMAGE_W, IMAGE_H, ImageColour); }
    // The pixels of row y from x0 to x1 that do not show the image: the outline's.
    int OutlinePixels(int16_t y, int16_t x0, int16_t x1)
    {
        int n = 0;
        for (int16_t x = x0; x <= x1; ++x) n += Shown(x, y) != ImageColour(x, y);
        return n;
    }
};

}  // namespace

TEST_F(EditSessionTest, SelectFlipAndUndoFromTheEditMenu)
{
    ASSERT_EQ(Shown(20, 17), ImageColour(20, 17));
    // The rectangle tool is current at start: a drag selects (10, 10)-(30, 25).
    Drag(10, 10, 30, 25);
    EXPECT_GT(OutlinePixels(10, 10, 30), 5) << "the top edge is outlined";
    EXPECT_GT(OutlinePixels(25, 10, 30), 5) << "the bottom edge is outlined";
    EXPECT_EQ(OutlinePixels(17, 12, 28), 0) << "the inside shows the image";
    EXPECT_EQ(OutlinePixels(5, 0, 60), 0) << "above the selection";

    // Flip > Horizontal flips the selected pixels within the selection.
    Run("keys %eih\nwait-idle\nadvance 600\nwait-idle\n");
    EXPECT_EQ(Shown(12, 17), ImageColour(28, 17));
    EXPECT_EQ(Shown(27, 20), ImageColour(13, 20));
    EXPECT_EQ(Shown(40, 17), ImageColour(40, 17)) << "outside the selection";
    // Undo puts the pixels back.
    Run("keys %eu\nwait-idle\nadvance 600\nwait-idle\n");
    EXPECT_EQ(Shown(12, 17), ImageColour(12, 17));
    EXPECT_EQ(Shown(27, 20), ImageColour(27, 20));

    // Select > None removes the outline; Undo brings the selection back.
    Run("keys %esn\nwait-idle\nadvance 600\nwait-idle\n");
    EXPECT_EQ(OutlinePixels(10, 10, 30), 0);
    Run("keys %eu\nwait-idle\nadvance 600\nwait-idle\n");
    EXPECT_GT(OutlinePixels(10, 10, 30), 5);

    // Select > Invert outlines the image's edge as well as the old rectangle.
    Run("keys %esi\nwait-idle\nadvance 1200\nwait-idle\n");
    EXPECT_GT(OutlinePixels(0, 0, 63), 20) << "the image's top edge";
    EXPECT_GT(OutlinePixels(9, 10, 30), 5) << "the hole's edge, on the selected row above it";
    EXPECT_EQ(OutlinePixels(17, 12, 28), 0);
}

TEST_F(EditSessionTest, EllipseBorderAndDuplicate)
{
    const POINT ellipse = ToolButton(3);
    Run("click " + std::to_string(ellipse.x) + " " + std::to_string(ellipse.y) + "\nwait-idle\n");
    Drag(8, 8, 48, 40);
    // The outline hugs the ellipse: on its middle row it crosses near the
    // rectangle's sides, on its top row only near the middle.
    EXPECT_GT(OutlinePixels(8, 20, 36), 3);
    EXPECT_EQ(OutlinePixels(8, 8, 14), 0) << "the rectangle's corner is not selected";
    EXPECT_EQ(OutlinePixels(24, 14, 42), 0) << "the middle row's inside";

    // Select > Border... with a width of 4: a band about the edge, whose
    // outline runs 2 pixels outside the ellipse (above its top row).
    Run("keys %esb\nwait-idle\n");
    Run("keys ^a\ntype 4\nkeys {ENTER}\nwait-idle\nadvance 1200\nwait-idle\n");
    EXPECT_GT(OutlinePixels(6, 20, 36), 3) << "the band's outer edge";
    EXPECT_GE(OutlinePixels(24, 4, 13), 2) << "the band's outer and inner edges cross the middle row";
    EXPECT_EQ(OutlinePixels(24, 16, 40), 0) << "the ellipse's inside is no longer selected";

    // Duplicate makes a second window with the same picture.
    const int16_t windows = Editor()->docWindowCount;
    Run("keys %ed\nwait-idle\n");
    EXPECT_EQ(Editor()->docWindowCount, windows + 1);
    EXPECT_EQ(Shown(30, 30), ImageColour(30, 30));
}

TEST_F(EditSessionTest, BorderPreviewCancelsBackAndSelectAreaFixesTheSize)
{
    Drag(10, 10, 30, 25);
    // A preview of a 6-pixel border shows the band 3 pixels outside the
    // rectangle; Cancel gives the rectangle back.
    Run("keys %esb\nwait-idle\nkeys ^a\ntype 6\nkeys %p\nwait-idle\nadvance 600\nwait-idle\n");
    EXPECT_GT(OutlinePixels(7, 10, 30), 5) << "the preview's outer edge";
    Run("keys {ESC}\nwait-idle\nadvance 1200\nwait-idle\n");
    EXPECT_EQ(OutlinePixels(7, 10, 30), 0);
    EXPECT_GT(OutlinePixels(10, 10, 30), 5) << "the rectangle again";

    // A double click on the rectangle tool opens Select Area: a fixed 8 x 6
    // rectangle, placed by a click.
    const POINT tool = ToolButton(2);
    const std::string click = "click " + std::to_string(tool.x) + " " + std::to_string(tool.y) + "\n";
    Run(click + click + "wait-idle\n");
    Run("keys %s\nkeys ^a\ntype 8\nkeys {TAB}\nkeys ^a\ntype 6\nkeys {ENTER}\nwait-idle\n");
    const POINT at = Screen(40, 30);
    Run("click " + std::to_string(at.x) + " " + std::to_string(at.y) + "\nwait-idle\nadvance 600\nwait-idle\n");
    EXPECT_GT(OutlinePixels(30, 40, 47), 3) << "the fixed rectangle's top edge";
    EXPECT_GT(OutlinePixels(35, 40, 47), 3) << "its bottom edge";
    EXPECT_EQ(OutlinePixels(36, 38, 50), 0) << "nothing below it";
    EXPECT_GT(OutlinePixels(32, 47, 47), 0) << "its right edge";
    EXPECT_EQ(OutlinePixels(32, 48, 60), 0) << "nothing right of it";
}

TEST_F(EditSessionTest, CopyFillUndoAndPasteIntoANewPicture)
{
    Drag(10, 10, 30, 25);
    Run("keys ^{INS}\nwait-idle\n");
    // Fill... with the foreground colour fills the selection only; Undo takes it back.
    Run("keys ^f\nwait-idle\nkeys {ENTER}\nadvance 600\nwait-idle\n");
    const COLORREF filled = Shown(15, 15);
    EXPECT_NE(filled, ImageColour(15, 15));
    EXPECT_EQ(Shown(25, 20), filled);
    EXPECT_EQ(Shown(40, 17), ImageColour(40, 17)) << "outside the selection";
    Run("keys %{BS}\nadvance 600\nwait-idle\n");
    EXPECT_EQ(Shown(15, 15), ImageColour(15, 15));

    // A new picture takes the copy as a floating selection at its top-left.
    Run("keys %fn\nwait-idle\nkeys {ENTER}\nwait-idle\nkeys +{INS}\nadvance 600\nwait-idle\n");
    EXPECT_EQ(Shown(5, 5), ImageColour(15, 15));
    EXPECT_EQ(Shown(12, 9), ImageColour(22, 19));
}
