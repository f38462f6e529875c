// The running editor driven as a user drives it: a lasso drawn with clicks
// and a double click, the selected pixels dragged away and back with Undo,
// the magic wand on a block of one colour, Crop and its Undo; checked on
// the screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "dos/dos.h"
#include "editor/formats/tests/tiff_builder.h"
#include "editor/shell/shell.h"
#include "kernel/module.h"
#include "outside/outside.h"
#include "plugins/help/help.h"
#include "screen/screen.h"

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

std::vector<BYTE> Tiff()
{
    tifftest::Bytes pixels;
    for (int y = 0; y < IMAGE_H; ++y)
        for (int x = 0; x < IMAGE_W; ++x) {
            const COLORREF c = ImageColour(x, y);
            pixels.insert(pixels.end(), {GetRValue(c), GetGValue(c), GetBValue(c)});
        }
    tifftest::TiffBuilder b;
    b.Short(256, {IMAGE_W}).Short(257, {IMAGE_H}).Short(258, {8, 8, 8}).Short(262, {2}).Short(277, {3});
    b.Long(278, {IMAGE_H});
    b.Strips({pixels});
    return b.Build();
}

class SelectionSessionTest : public DesktopTest {
protected:
    std::filesystem::path LogPath() const
    {
        return Root().parent_path() / (Root().filename().string() + ".log");
    }
    void Configure(DesktopConfig& config) override
    {
        config.log = LogPath();
        config.width = 1024;
        config.height = 768;
    }
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(DosFirstStart());
        fotrel::RegisterModule();
        frhelp::RegisterModule();
        outside::RegisterAll();
        MsgBoxScriptClear();
        MsgBoxScriptStrict(true);
        WritePrivateProfileString("UI", "ScreenGamma", "0", "C:\\FOTREL\\FOTREL.INI");
        WritePrivateProfileString("UI", "PreserveImage", "0", "C:\\FOTREL\\FOTREL.INI");
        for (const char* key : {"GammaR", "GammaG", "GammaB"})
            WritePrivateProfileString("UI", key, "100", "C:\\FOTREL\\FOTREL.INI");
        const std::vector<BYTE> tiff = Tiff();
        std::filesystem::create_directories(Root() / "C/TEMP");
        std::ofstream(Root() / "C/TEMP/PIC.TIF", std::ios::binary)
            .write(reinterpret_cast<const char*>(tiff.data()), std::streamsize(tiff.size()));
        instance_ = StartModule("FOTREL.EXE", "-L");
        ASSERT_GE(WORD(instance_), 32);
        RunUntilIdle();
        ASSERT_TRUE(Editor() && Editor()->frameWindow);
        Run("keys %fo\ntype C:\\TEMP\\PIC.TIF\nkeys {ENTER}\nwait-idle\n");
        ASSERT_TRUE(Editor()->activeView);
    }
    void TearDown() override
    {
        DesktopTest::TearDown();
        std::error_code ec;
        std::filesystem::remove(LogPath(), ec);
    }
    ShellState* Editor() { return ModuleInstanceState<ShellState>(instance_); }
    void Run(const std::string& script)
    {
        std::vector<AutomationStep> steps;
        std::string error;
        ASSERT_TRUE(AutomationParse(script, "session", steps, error)) << error;
        bool quit = false;
        ASSERT_TRUE(AutomationRun(steps, error, &quit)) << error;
    }
    HWND Canvas() { return GetWindow(Editor()->activeView, GW_CHILD); }
    POINT Screen(int16_t x, int16_t y)
    {
        POINT p{x, y};
        ClientToScreen(Canvas(), &p);
        return p;
    }
    COLORREF Shown(int16_t x, int16_t y)
    {
        const POINT p = Screen(x, y);
        return ScreenPixel(p.x, p.y) & 0xFFFFFF;
    }
    // A drag over the canvas between two image points (actual size).
    void Drag(int16_t x1, int16_t y1, int16_t x2, int16_t y2)
    {
        const POINT a = Screen(x1, y1), b = Screen(x2, y2);
        Run("drag " + std::to_string(a.x) + " " + std::to_string(a.y) + " " + std::to_string(b.x) + " " +
            std::to_string(b.y) + "\nwait-idle\nadvance 600\nwait-idle\n");
    }
    // The pixels of row y from x0 to x1 that do not show the image: the outline's.
    int OutlinePixels(int16_t y, int16_t x0, int16_t x1)
    {
        int n = 0;
        for (int16_t x = x0; x <= x1; ++x) n += Shown(x, y) != ImageColour(x, y);
        return n;
    }
    POINT ToolButton(int16_t slot)
    {
        RECT r{};
        GetWindowRect(Editor()->toolWindow, &r);
        const int16_t s = 32;
        return POINT{int16_t(r.left + 1 + 4 + s / 2), int16_t(r.top + 1 + 4 + slot * (s + 2) + s / 2)};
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

    HINSTANCE instance_{};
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
