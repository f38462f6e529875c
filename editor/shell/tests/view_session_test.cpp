// The running editor driven as a user drives it: a large image opened from
// the File menu, paged through, zoomed from the View menu and with the zoom
// tool, panned with the hand tool, a colour picked with the eyedropper,
// full screen entered and left; checked on the screen and in the view's
// scroll bars, title and paint colours. Also the spring-loaded tool keys.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "editor/shell/tests/session_fixture.h"
#include "editor/tools/tools.h"
#include "kernel/hardware_input.h"

namespace {

using namespace fotrel;

constexpr int16_t IMAGE_W = 1600, IMAGE_H = 1200;

// Every pixel tells where it is: red and green the low bytes of x and y,
// blue their high bits.
COLORREF BigColour(int x, int y)
{
    return RGB(BYTE(x), BYTE(y), BYTE((x >> 8) * 32 + (y >> 8) * 4));
}

COLORREF PixelAt(int16_t x, int16_t y)
{
    return ScreenPixel(x, y) & 0xFFFFFF;
}

class ViewSessionTest : public session::EditorSessionTest {
protected:
    std::vector<BYTE> Picture() override { return session::RgbTiff(IMAGE_W, IMAGE_H, BigColour); }
    const char* PictureName() const override { return "BIG.TIF"; }
    bool OpenAtStart() const override { return false; }
    const PaintColorRecord& Colours() { return *ModuleInstanceState<PaintColorRecord>(instance_); }

    void OpenBig()
    {
        Run("keys %fo\ntype C:\\TEMP\\BIG.TIF\nkeys {ENTER}\nwait-idle\n");
        ASSERT_TRUE(Doc()) << "no document window";
    }
    HWND Doc() { return Editor()->activeView; }
    static HWND CanvasOf(HWND doc) { return doc ? GetWindow(doc, GW_CHILD) : HWND{}; }
    std::string Title()
    {
        char text[80] = {};
        GetWindowText(Doc(), text, int16_t(sizeof text));
        return text;
    }
    POINT ScreenOfCanvas(int16_t x, int16_t y)
    {
        POINT p{x, y};
        ClientToScreen(CanvasOf(Doc()), &p);
        return p;
    }
    static std::string Click(POINT p)
    {
        return "click " + std::to_string(p.x) + " " + std::to_string(p.y) + "\n";
    }
    // The image pixel a screen point of the canvas shows at actual size.
    COLORREF ImageColourUnder(int16_t cx, int16_t cy)
    {
        const int x = GetScrollPos(Doc(), SB_HORZ) + cx, y = GetScrollPos(Doc(), SB_VERT) + cy;
        return BigColour(x, y);
    }
};

}  // namespace

TEST_F(ViewSessionTest, OpenPageZoomPanAndPickAColour)
{
    OpenBig();
    const HWND doc = Doc(), canvas = CanvasOf(doc);
    EXPECT_NE(Title().find("(1x)"), std::string::npos) << Title();
    RECT cr{};
    GetClientRect(canvas, &cr);
    ASSERT_GT(cr.bottom, 200);
    // The window's own bars scroll the image; the canvas fits inside them.
    RECT client{};
    GetClientRect(doc, &client);
    EXPECT_LE(cr.bottom, client.bottom);
    EXPECT_TRUE(GetWindowLong(doc, GWL_STYLE) & WS_VSCROLL);

    // Page Down: half the canvas and one; the picture follows.
    Run("keys {PGDN}\nwait-idle\n");
    EXPECT_EQ(GetScrollPos(doc, SB_VERT), cr.bottom / 2 + 1);
    const POINT probe = ScreenOfCanvas(10, 20);
    EXPECT_EQ(PixelAt(probe.x, probe.y), ImageColourUnder(10, 20));
    // Ctrl+End: the right edge.
    Run("keys ^{END}\nwait-idle\n");
    EXPECT_EQ(GetScrollPos(doc, SB_HORZ), IMAGE_W - cr.right);

    // View > Zoom In > 2x and Zoom Out > 1/2x, then Actual View.
    Run("keys %vi2\nwait-idle\n");
    EXPECT_NE(Title().find("(2x)"), std::string::npos) << Title();
    Run("keys %vo2\nwait-idle\n");
    EXPECT_NE(Title().find("(1/2x)"), std::string::npos) << Title();
    Run("keys %va\nwait-idle\n");
    EXPECT_NE(Title().find("(1x)"), std::string::npos) << Title();

    // The zoom tool: each click enlarges one zoom step further.
    Run(Click(ToolButton(7)));
    EXPECT_EQ(Editor()->currentTool, TOOL_ZOOM);
    Run(Click(ScreenOfCanvas(100, 100)) + "wait-idle\n");
    EXPECT_NE(Title().find("(2x)"), std::string::npos) << Title();
    // (Later than a double click.)
    Run("advance 1000\n" + Click(ScreenOfCanvas(100, 100)) + "wait-idle\n");
    EXPECT_NE(Title().find("(4x)"), std::string::npos) << Title();
    Run("keys %va\nwait-idle\n");

    // The hand tool drags the picture along with the mouse.
    Run(Click(ToolButton(6)));
    EXPECT_EQ(Editor()->currentTool, TOOL_HAND);
    Run("keys ^{HOME}\nkeys {HOME}\nwait-idle\n");
    ASSERT_EQ(GetScrollPos(doc, SB_HORZ), 0);
    const POINT from = ScreenOfCanvas(300, 250), to = ScreenOfCanvas(200, 150);
    Run("drag " + std::to_string(from.x) + " " + std::to_string(from.y) + " " + std::to_string(to.x) + " " +
        std::to_string(to.y) + "\nwait-idle\n");
    EXPECT_EQ(GetScrollPos(doc, SB_HORZ), 100);
    EXPECT_EQ(GetScrollPos(doc, SB_VERT), 100);
    EXPECT_FALSE(Editor()->toolDragActive);
    const POINT shown = ScreenOfCanvas(50, 60);
    EXPECT_EQ(PixelAt(shown.x, shown.y), ImageColourUnder(50, 60));

    // The eyedropper picks the colour under it into the foreground; the
    // swatch shows it.
    Run(Click(ToolButton(5)));
    EXPECT_EQ(Editor()->currentTool, TOOL_EYEDROPPER);
    Run(Click(ScreenOfCanvas(77, 33)) + "wait-idle\n");
    const COLORREF picked = ImageColourUnder(77, 33);
    EXPECT_EQ(Colours().foreground, picked);
    RECT swatch{};
    GetWindowRect(ModuleInstanceState<ToolState>(instance_)->swatch, &swatch);
    EXPECT_EQ(PixelAt(int16_t(swatch.right - 6), int16_t(swatch.bottom - 6)), picked);
    const std::filesystem::path shot = Root().parent_path() / (Root().filename().string() + "-session.png");
    ASSERT_TRUE(ScreenWritePng(shot.string()));
    std::filesystem::remove(shot);
}

// Full screen keeps the view's centre in and out; a maximised window is
// restored for it and maximised again, showing the same part of the image.
TEST_F(ViewSessionTest, FullScreenInAndOutKeepsTheCentre)
{
    OpenBig();
    const HWND doc = Doc();
    Run("keys {PGDN}\nkeys ^{PGDN}\nwait-idle\n");
    RECT cr{};
    GetClientRect(CanvasOf(doc), &cr);
    const POINT centre{int16_t(GetScrollPos(doc, SB_HORZ) + cr.right / 2),
                       int16_t(GetScrollPos(doc, SB_VERT) + cr.bottom / 2)};

    Run("keys ^v\nwait-idle\n");  // View > Full Screen
    const HWND popup = FindWindow("FR_FScreen", nullptr);
    ASSERT_TRUE(popup);
    EXPECT_TRUE(Editor()->fullScreenActive);
    EXPECT_EQ(Editor()->activeView, popup);
    EXPECT_FALSE(IsWindowVisible(Editor()->statusBar));
    EXPECT_EQ(GetParent(Editor()->toolBox), popup);
    const HWND fullCanvas = GetDlgItem(popup, FULLSCREEN_CANVAS_ID);
    RECT pr{};
    GetClientRect(fullCanvas, &pr);
    EXPECT_EQ(pr.right, 1024 - 17);  // the whole screen less the popup's scroll bars
    EXPECT_EQ(GetScrollPos(popup, SB_HORZ) + pr.right / 2, centre.x);
    EXPECT_EQ(GetScrollPos(popup, SB_VERT) + pr.bottom / 2, centre.y);
    // Page Down scrolls the popup; the centre it leaves is the one kept.
    Run("keys {PGDN}\nwait-idle\n");
    const POINT moved{int16_t(GetScrollPos(popup, SB_HORZ) + pr.right / 2),
                      int16_t(GetScrollPos(popup, SB_VERT) + pr.bottom / 2)};
    EXPECT_GT(moved.y, centre.y);

    Run("keys {ESC}\nwait-idle\n");
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_FALSE(Editor()->fullScreenActive);
    EXPECT_EQ(Editor()->activeView, doc);
    EXPECT_TRUE(IsWindowVisible(Editor()->statusBar));
    EXPECT_TRUE(IsWindowVisible(Editor()->toolWindow));
    EXPECT_EQ(GetParent(Editor()->toolBox), Editor()->frameWindow);
    EXPECT_EQ(GetScrollPos(doc, SB_HORZ) + cr.right / 2, moved.x);
    EXPECT_EQ(GetScrollPos(doc, SB_VERT) + cr.bottom / 2, moved.y);

    // Maximised.
    SendMessage(Editor()->mdiClient, WM_MDIMAXIMIZE, WPARAM(WORD(doc)), 0);
    Run("keys ^{HOME}\nkeys {HOME}\nkeys {PGDN}\nkeys ^{PGDN}\nwait-idle\n");
    const int x = GetScrollPos(doc, SB_HORZ), y = GetScrollPos(doc, SB_VERT);
    Run("keys ^v\nwait-idle\n");
    ASSERT_TRUE(FindWindow("FR_FScreen", nullptr));
    EXPECT_FALSE(IsZoomed(doc));
    Run("keys {ESC}\nwait-idle\n");
    EXPECT_FALSE(FindWindow("FR_FScreen", nullptr));
    EXPECT_TRUE(IsZoomed(doc));
    EXPECT_NEAR(GetScrollPos(doc, SB_HORZ), x, 1);
    EXPECT_NEAR(GetScrollPos(doc, SB_VERT), y, 1);
}

// Esc pressed while a tool drags does not leave full screen, and an Esc
// let go without its press in the popup does nothing.
TEST_F(ViewSessionTest, EscLeavesFullScreenOnlyAfterItsOwnPress)
{
    OpenBig();
    Run("keys ^v\nwait-idle\n");
    const HWND popup = FindWindow("FR_FScreen", nullptr);
    ASSERT_TRUE(popup);
    SendMessage(popup, WM_KEYUP, VK_ESCAPE, 0);
    EXPECT_TRUE(IsWindow(popup));
    Editor()->toolDragActive = true;
    SendMessage(popup, WM_KEYDOWN, VK_ESCAPE, 0);
    Editor()->toolDragActive = false;
    SendMessage(popup, WM_KEYUP, VK_ESCAPE, 0);
    EXPECT_TRUE(IsWindow(popup));
    SendMessage(popup, WM_KEYDOWN, VK_ESCAPE, 0);
    SendMessage(popup, WM_KEYUP, VK_ESCAPE, 0);
    RunUntilIdle();
    EXPECT_FALSE(IsWindow(popup));
}

// Z held switches to the zoom tool and letting it go brings the tool back;
// its auto-repeat does nothing more.
TEST_F(ViewSessionTest, HoldingZSwitchesToTheZoomTool)
{
    OpenBig();
    Run(Click(ToolButton(6)));  // the hand
    ASSERT_EQ(Editor()->currentTool, TOOL_HAND);
    const auto key = [](WORD vk, bool down) {
        HardwareEvent e;
        e.kind = HardwareKind::Key;
        e.vk = vk;
        e.down = down;
        HardwareInputPush(e);
    };
    key('Z', true);
    RunUntilIdle();
    EXPECT_EQ(Editor()->currentTool, TOOL_ZOOM);
    key('Z', true);  // the key repeats
    RunUntilIdle();
    key('C', true);  // another switch key meanwhile: its tool, the remembered one stays
    RunUntilIdle();
    EXPECT_EQ(Editor()->currentTool, TOOL_EYEDROPPER);
    key('C', false);
    RunUntilIdle();
    EXPECT_EQ(Editor()->currentTool, TOOL_EYEDROPPER);
    key('Z', false);
    RunUntilIdle();
    EXPECT_EQ(Editor()->currentTool, TOOL_HAND);
}

// In a dialog F5 picks the colour under the mouse into the foreground and F6
// into the background; over no canvas they do nothing.
TEST_F(ViewSessionTest, F5AndF6InADialogPickTheColourUnderTheMouse)
{
    OpenBig();
    const auto move = [](POINT p) {
        HardwareEvent e;
        e.kind = HardwareKind::MouseMove;
        e.x = p.x;
        e.y = p.y;
        HardwareInputPush(e);
    };
    const auto press = [](WORD vk) {
        for (bool down : {true, false}) {
            HardwareEvent e;
            e.kind = HardwareKind::Key;
            e.vk = vk;
            e.down = down;
            HardwareInputPush(e);
        }
    };
    const COLORREF before = Colours().foreground;
    Run("keys %ff\nwait-idle\n");  // File > Preferences
    ASSERT_EQ(Editor()->modalDepth, 1);
    RECT dialog{};
    GetWindowRect(GetActiveWindow(), &dialog);
    move(POINT{int16_t(dialog.left + 20), int16_t(dialog.top + 40)});  // over the dialog
    press(VK_F5);
    RunUntilIdle();
    EXPECT_EQ(Colours().foreground, before);
    move(ScreenOfCanvas(5, 7));
    press(VK_F5);
    RunUntilIdle();
    EXPECT_EQ(Colours().foreground, ImageColourUnder(5, 7));
    move(ScreenOfCanvas(9, 3));
    press(VK_F6);
    RunUntilIdle();
    EXPECT_EQ(Colours().background, ImageColourUnder(9, 3));
    EXPECT_EQ(Editor()->modalDepth, 1);  // the dialog stays
    Run("keys {ESC}\nwait-idle\n");
    EXPECT_EQ(Editor()->modalDepth, 0);
}

TEST_F(ViewSessionTest, BrushStrokesAndLinesPaintAndUndoOneAtATime)
{
    OpenBig();
    const COLORREF paint = Colours().foreground;
    const auto drag = [](POINT a, POINT b) {
        return "drag " + std::to_string(a.x) + " " + std::to_string(a.y) + " " + std::to_string(b.x) + " " +
               std::to_string(b.y) + "\nwait-idle\n";
    };
    // The brush: a dab where the button went down, the image elsewhere.
    Run(Click(ToolButton(8)));
    ASSERT_EQ(Editor()->currentTool, TOOL_BRUSH);
    Run(drag(ScreenOfCanvas(50, 50), ScreenOfCanvas(150, 60)));
    POINT p = ScreenOfCanvas(50, 50);
    EXPECT_EQ(PixelAt(p.x, p.y), paint);
    p = ScreenOfCanvas(100, 120);
    EXPECT_EQ(PixelAt(p.x, p.y), ImageColourUnder(100, 120));
    // The line: painted along its whole length.
    Run(Click(ToolButton(10)));
    ASSERT_EQ(Editor()->currentTool, TOOL_LINE);
    Run(drag(ScreenOfCanvas(40, 200), ScreenOfCanvas(240, 200)));
    p = ScreenOfCanvas(140, 200);
    EXPECT_EQ(PixelAt(p.x, p.y), paint);
    // Edit > Undo takes back the line only.
    Run("keys %{BACKSPACE}\nwait-idle\n");
    EXPECT_EQ(PixelAt(p.x, p.y), ImageColourUnder(140, 200));
    p = ScreenOfCanvas(50, 50);
    EXPECT_EQ(PixelAt(p.x, p.y), paint);
}
