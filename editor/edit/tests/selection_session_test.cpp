// The running editor driven as a user drives it: a lasso drawn with clicks
// and a double click, the selected pixels dragged away and back with Undo,
// the magic wand on a block of one colour, Crop and its Undo; checked on
// the screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "editor/shell/tests/session_fixture.h"

namespace {

using namespace fotrel;

constexpr int16_t IMAGE_W = 160, IMAGE_H = 120;
// A solid block of one colour for the wand.
constexpr int16_t BLOCK_L = 100, BLOCK_T = 20, BLOCK_R = 139, BLOCK_B = 59;
constexpr COLORREF BLOCK = RGB(200, 30, 40);

// Pixel (x, y) is (x, 2y, 128) outside the block: every pixel tells where it is.
COLORREF ImageColour(int x, int y)
{
    if (x >= BLOCK_L && x <= BLOCK_R && y >= BLOCK_T && y <= BLOCK_B) return BLOCK;
    return RGB(BYTE(x), BYTE(2 * y), 128);
}

class SelectionSessionTest : public session::EditorSessionTest {
protected:
    std::vector<BYTE> Picture() override { return session::RgbTiff(IMAGE_W, IMAGE_H, ImageColour); }
    void BeforeStart() override { WritePrivateProfileString("UI", "PreserveImage", "0", "C:\\FOTREL\\FOTREL.INI"); }
    // The pixels of row y from x0 to x1 that do not show the image: the outline's.
    int OutlinePixels(int16_t y, int16_t x0, int16_t x1)
    {
        int n = 0;
        for (int16_t x = x0; x <= x1; ++x) n += Shown(x, y) != ImageColour(x, y);
        return n;
    }

    void Click(int16_t x, int16_t y)
    {
        const POINT a = Screen(x, y);
        Run("click " + std::to_string(a.x) + " " + std::to_string(a.y) + "\nwait-idle\n");
    }
    void Tool(int16_t slot)
    {
        const POINT b = ToolButton(slot);
        Run("click " + std::to_string(b.x) + " " + std::to_string(b.y) + "\nwait-idle\n");
    }
    // With SESSION_SHOTS naming a folder, a screenshot of the step goes there.
    void Shot(const char* name)
    {
        if (const char* dir = std::getenv("SESSION_SHOTS"))
            Run(std::string("screenshot ") + dir + "/" + name + ".png\n");
    }
};

}  // namespace

TEST_F(SelectionSessionTest, LassoMoveWandCropAndUndo)
{
    ASSERT_EQ(Shown(30, 30), ImageColour(30, 30));
    // The lasso (slot 1): three clicks and a double click on the last point.
    Tool(1);
    Click(20, 20);
    Click(60, 20);
    Click(40, 60);
    Click(40, 60);
    Run("advance 600\nwait-idle\n");
    Shot("1-lasso");
    EXPECT_GT(OutlinePixels(20, 20, 60), 10) << "the triangle's top edge is outlined";
    EXPECT_EQ(OutlinePixels(30, 35, 45), 0) << "its inside shows the image";
    EXPECT_EQ(OutlinePixels(70, 0, 90), 0) << "below it";

    // A drag from inside the selection with the rectangle tool moves its pixels.
    Tool(2);
    Drag(40, 30, 90, 60);
    Shot("2-moved");
    EXPECT_NE(Shown(40, 28), ImageColour(40, 28)) << "the hole takes the background colour";
    EXPECT_EQ(Shown(40, 28), Shown(45, 24));
    EXPECT_EQ(Shown(90, 58), ImageColour(40, 28)) << "the pixels went along";
    Run("keys %eu\nwait-idle\nadvance 600\nwait-idle\n");
    Shot("3-move-undone");
    EXPECT_EQ(Shown(40, 28), ImageColour(40, 28));
    EXPECT_EQ(Shown(90, 58), ImageColour(90, 58));

    // The wand (slot 0) on the block selects the block alone.
    Tool(0);
    Click(120, 40);
    Run("advance 600\nwait-idle\n");
    Shot("4-wand");
    EXPECT_GT(OutlinePixels(BLOCK_T, BLOCK_L, BLOCK_R), 10) << "the block's top edge";
    EXPECT_EQ(OutlinePixels(BLOCK_T - 3, BLOCK_L, BLOCK_R), 0) << "above the block";

    // Edit > Crop leaves the block; Undo gives the whole image back.
    Run("keys %er\nwait-idle\nadvance 600\nwait-idle\n");
    Shot("5-cropped");
    EXPECT_EQ(Shown(5, 5), BLOCK);
    EXPECT_EQ(Shown(BLOCK_R - BLOCK_L, BLOCK_B - BLOCK_T), BLOCK) << "the block's far corner";
    EXPECT_NE(Shown(BLOCK_R - BLOCK_L + 3, 5), ImageColour(BLOCK_R - BLOCK_L + 3, 5))
        << "past the new image's edge";
    Run("keys %eu\nwait-idle\nadvance 600\nwait-idle\n");
    Shot("6-crop-undone");
    EXPECT_EQ(Shown(5, 5), ImageColour(5, 5));
    EXPECT_EQ(Shown(IMAGE_W - 5, IMAGE_H - 5), ImageColour(IMAGE_W - 5, IMAGE_H - 5));
}
