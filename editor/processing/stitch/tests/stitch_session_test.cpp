// Edit > Stitch on the running editor, driven as a user drives it: the
// automatic stitch through dialog 124 (with its distance refusal); the
// manual mode with zooming, a drag, two Shift-clicked reference points and
// Stitch!; and an abort with Esc after a transparency change and a drop
// beyond the canvas. Results are checked on the screen pixel by pixel, the
// sources and the frame checked to be as they were.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "editor/edit/edit.h"
#include "editor/processing/stitch/stitch.h"
#include "editor/shell/tests/session_fixture.h"
#include "kernel/hardware_input.h"

namespace {

using namespace fotrel;

constexpr int LOWER_W = 64, LOWER_H = 48, UPPER_W = 40, UPPER_H = 30;

COLORREF LowerColour(int x, int y) { return RGB(BYTE(4 * x), BYTE(5 * y), 40); }
COLORREF UpperColour(int x, int y) { return RGB(200, BYTE(6 * x), BYTE(8 * y)); }

class StitchSessionTest : public session::EditorSessionTest {
protected:
    std::vector<BYTE> Picture() override { return session::RgbTiff(LOWER_W, LOWER_H, LowerColour); }
    bool OpenAtStart() const override { return false; }
    void BeforeStart() override
    {
        const std::vector<BYTE> upper = session::RgbTiff(UPPER_W, UPPER_H, UpperColour);
        std::filesystem::create_directories(Root() / "C/TEMP");
        std::ofstream(Root() / "C/TEMP/UP.TIF", std::ios::binary)
            .write(reinterpret_cast<const char*>(upper.data()), std::streamsize(upper.size()));
    }
    void SetUp() override
    {
        StitchSettings() = StitchSettingsRecord{};
        session::EditorSessionTest::SetUp();
        if (HasFatalFailure()) return;
        // The upper picture first: the lower one is the active document.
        Run("keys %fo\ntype C:\\TEMP\\UP.TIF\nkeys {ENTER}\nwait-idle\n");
        upperView_ = Editor()->activeView;
        Run("keys %fo\ntype C:\\TEMP\\PIC.TIF\nkeys {ENTER}\nwait-idle\nadvance 600\nwait-idle\n");
        lowerView_ = Editor()->activeView;
        ASSERT_TRUE(upperView_ && lowerView_ && upperView_ != lowerView_);
    }
    void TearDown() override
    {
        session::EditorSessionTest::TearDown();
        StitchSettings() = StitchSettingsRecord{};
    }

    static BYTE Blend(BYTE upper, BYTE lower, int transparency)
    {
        const int t = transparency * 255 / 100;
        return BYTE((upper * (255 - t) + lower * t) >> 8);
    }
    static COLORREF Blend(COLORREF upper, COLORREF lower, int transparency)
    {
        return RGB(Blend(GetRValue(upper), GetRValue(lower), transparency),
                   Blend(GetGValue(upper), GetGValue(lower), transparency),
                   Blend(GetBValue(upper), GetBValue(lower), transparency));
    }
    // A Shift-click at a canvas point.
    void ShiftClick(int16_t x, int16_t y)
    {
        const POINT p = Screen(x, y);
        const auto push = [](HardwareKind kind, POINT at, BYTE button, bool down, WORD buttons) {
            HardwareEvent e;
            e.kind = kind;
            e.x = int16_t(at.x);
            e.y = int16_t(at.y);
            e.button = button;
            e.down = down;
            e.buttons = buttons;
            HardwareInputPush(e);
        };
        HardwareEvent shift;
        shift.kind = HardwareKind::Key;
        shift.vk = VK_SHIFT;
        shift.down = true;
        HardwareInputPush(shift);
        push(HardwareKind::MouseMove, p, 0, false, MK_SHIFT);
        push(HardwareKind::MouseButton, p, HW_BUTTON_LEFT, true, MK_LBUTTON | MK_SHIFT);
        push(HardwareKind::MouseButton, p, HW_BUTTON_LEFT, false, MK_SHIFT);
        shift.down = false;
        HardwareInputPush(shift);
        Run("wait-idle\nadvance 500\nwait-idle\n");
    }
    void Activate(HWND view)
    {
        SendMessage(Editor()->mdiClient, WM_MDIACTIVATE, WPARAM(WORD(view)), 0);
        Run("wait-idle\nadvance 600\nwait-idle\n");
        ASSERT_EQ(Editor()->activeView, view);
    }
    void ExpectFrameBack()
    {
        EXPECT_FALSE(Editor()->stitchMode);
        EXPECT_NE(GetMenu(Editor()->frameWindow), Editor()->stitchMenu);
        EXPECT_FALSE(Editor()->mouseOverride);
        EXPECT_TRUE(Editor()->toolBarShown);
        EXPECT_TRUE(IsWindowVisible(Editor()->toolWindow));
        EXPECT_EQ(StitchMarker().document, 0);
    }
    // A source that the stitch left unmodified closes without a save prompt.
    void ExpectClosesWithoutPrompt(HWND view)
    {
        PostMessage(view, WM_CLOSE, 0, 0);
        Run("wait-idle\n");
        EXPECT_FALSE(IsWindow(view));
    }

    HWND lowerView_{}, upperView_{};
};

}  // namespace

TEST_F(StitchSessionTest, AutomaticStitchBelowWithAnOverlapMakesANewBlendedPicture)
{
    // Manual off; 50 pixels of overlap to the right is more than the lower
    // image's height and is refused; below, 10 pixels overlap, half transparent.
    MsgBoxScriptPush({"Distance is too great.", "", -1, IDOK});
    Run("keys ^t\nwait-idle\nkeys %m\nkeys %d\ntype -50\nkeys %t\ntype 50\nkeys {ENTER}\nwait-idle\n");
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    ASSERT_EQ(Editor()->modalDepth, 1) << "the dialog stays open";
    Run("keys %l{DOWN}{DOWN}{DOWN}{UP}{UP}\nkeys %d\ntype -10\nkeys {ENTER}\nwait-idle\nadvance 600\nwait-idle\n");
    ASSERT_EQ(Editor()->modalDepth, 0);
    ASSERT_EQ(Editor()->docWindowCount, 3);
    ASSERT_NE(Editor()->activeView, lowerView_);
    char title[64] = {};
    GetWindowText(Editor()->activeView, title, 64);
    EXPECT_EQ(std::string(title).rfind("untitled - 1", 0), 0u) << title;
    EXPECT_EQ(StitchSettings().distance, -10);
    EXPECT_EQ(StitchSettings().location, STITCH_BOTTOM);

    const int top = LOWER_H - 10;   // the upper image's first row
    for (int y : {0, 20, top - 1, top, top + 5, LOWER_H - 1, LOWER_H, LOWER_H + UPPER_H - 11})
        for (int x : {0, 17, UPPER_W - 1, UPPER_W, LOWER_W - 1}) {
            SCOPED_TRACE(testing::Message() << "(" << x << ", " << y << ")");
            const bool inLower = y < LOWER_H, inUpper = y >= top && x < UPPER_W;
            const COLORREF shown = Shown(int16_t(x), int16_t(y));
            if (inLower && inUpper) EXPECT_EQ(shown, Blend(UpperColour(x, y - top), LowerColour(x, y), 50));
            else if (inLower) EXPECT_EQ(shown, LowerColour(x, y));
            else if (inUpper) EXPECT_EQ(shown, UpperColour(x, y - top));
            else EXPECT_EQ(shown, RGB(255, 255, 255)) << "the background colour";
        }
    // The sources are as they were, and not marked changed.
    ExpectClosesWithoutPrompt(lowerView_);
    ExpectClosesWithoutPrompt(upperView_);
}

TEST_F(StitchSessionTest, ManualStitchByDragAndReferencePointsThenStitch)
{
    Run("keys ^t\nwait-idle\nkeys {ENTER}\nwait-idle\nadvance 600\nwait-idle\n");
    ASSERT_TRUE(Editor()->stitchMode);
    const HWND stitch = Editor()->activeView;
    EXPECT_EQ(stitch, StitchState().stitchWindow);
    EXPECT_TRUE(IsZoomed(stitch));
    EXPECT_EQ(GetMenu(Editor()->frameWindow), Editor()->stitchMenu);
    EXPECT_FALSE(IsWindowVisible(Editor()->toolWindow));
    EXPECT_EQ(Editor()->mouseOverride, StitchMouseProc);
    // The canvas holds the lower image; the upper one floats at its right.
    EXPECT_EQ(Shown(70, 5), UpperColour(6, 5));
    EXPECT_EQ(Shown(10, 40), LowerColour(10, 40));
    EXPECT_EQ(Shown(70, 40), RGB(255, 255, 255)) << "the canvas below the upper image";

    // I and O zoom the stitch window a step at a time; the menu's Zoom Out! too.
    const auto title = [&] {
        char text[64] = {};
        GetWindowText(stitch, text, 64);
        return std::string(text);
    };
    EXPECT_NE(title().find("(1x)"), std::string::npos) << title();
    Run("keys I\nwait-idle\n");
    EXPECT_NE(title().find("(2x)"), std::string::npos) << title();
    Run("keys %o\nwait-idle\n");
    EXPECT_NE(title().find("(1x)"), std::string::npos) << title();
    Run("keys O\nwait-idle\n");
    const std::string reduced = title();
    EXPECT_EQ(reduced.find("(1x)"), std::string::npos) << reduced;
    Run("keys I\nwait-idle\nadvance 600\nwait-idle\n");
    EXPECT_NE(title().find("(1x)"), std::string::npos) << title();
    // At 8x Zoom In! is greyed and refuses; Zoom Out! takes it back to 1x.
    const auto greyed = [&](UINT id) {
        return (GetMenuState(Editor()->stitchMenu, id, MF_BYCOMMAND) & MF_GRAYED) != 0;
    };
    Run("keys %i\nwait-idle\nkeys %i\nwait-idle\nkeys %i\nwait-idle\n");
    EXPECT_NE(title().find("(8x)"), std::string::npos) << title();
    EXPECT_TRUE(greyed(502));
    EXPECT_FALSE(greyed(503));
    Run("keys I\nwait-idle\n");
    EXPECT_NE(title().find("(8x)"), std::string::npos) << title();
    Run("keys %o\nwait-idle\nkeys %o\nwait-idle\nkeys %o\nwait-idle\nadvance 600\nwait-idle\n");
    EXPECT_NE(title().find("(1x)"), std::string::npos) << title();
    EXPECT_FALSE(greyed(502));

    // A drag by (-20, +10) from a point on the upper image.
    Drag(80, 10, 60, 20);
    EXPECT_EQ(Shown(LOWER_W - 20 + 3, 10 + 4), UpperColour(3, 4));
    EXPECT_EQ(Shown(LOWER_W - 21, 10), LowerColour(LOWER_W - 21, 10));
    // A reference point on the lower image, then one on the upper image: the
    // upper image's point lands on the lower image's.
    ShiftClick(10, 40);
    EXPECT_EQ(StitchMarker().document, StitchState().stitchDoc);
    EXPECT_TRUE(StitchMarker().timerRunning);
    EXPECT_EQ(StitchState().referenceCount, 1);
    // The marker's right arm blinks black and white on its timer.
    const COLORREF first = Shown(16, 40);
    Run("advance 400\nwait-idle\n");
    const COLORREF second = Shown(16, 40);
    EXPECT_TRUE((first == RGB(0, 0, 0) && second == RGB(255, 255, 255)) ||
                (first == RGB(255, 255, 255) && second == RGB(0, 0, 0)))
        << std::hex << first << " " << second;
    ShiftClick(50, 15);
    EXPECT_EQ(StitchMarker().document, 0) << "the marker goes with the second point";
    EXPECT_FALSE(StitchMarker().timerRunning);
    const int ux = LOWER_W - 20 + 10 - 50, uy = 10 + 40 - 15;
    Run("advance 600\nwait-idle\n");
    EXPECT_EQ(Shown(int16_t(ux + 30), int16_t(uy + 5)), UpperColour(30, 5));

    Run("keys %s\nwait-idle\nadvance 600\nwait-idle\n");
    ExpectFrameBack();
    EXPECT_FALSE(IsZoomed(stitch));
    EXPECT_EQ(Editor()->activeView, stitch) << "the stitch window holds the result";
    ASSERT_EQ(Editor()->docWindowCount, 3);
    const int height = std::max(uy + UPPER_H, int(LOWER_H));
    for (int y : {0, uy - 1, uy, uy + 12, LOWER_H - 1, LOWER_H, height - 1})
        for (int x : {0, ux - 1, ux, ux + 20, ux + UPPER_W - 1, LOWER_W - 1}) {
            SCOPED_TRACE(testing::Message() << "(" << x << ", " << y << ")");
            const bool inUpper = x >= ux && x < ux + UPPER_W && y >= uy && y < uy + UPPER_H;
            const COLORREF shown = Shown(int16_t(x), int16_t(y));
            if (inUpper) EXPECT_EQ(shown, UpperColour(x - ux, y - uy));
            else if (y < LOWER_H) EXPECT_EQ(shown, LowerColour(x, y));
            else EXPECT_EQ(shown, RGB(255, 255, 255));
        }
    ExpectClosesWithoutPrompt(lowerView_);
    ExpectClosesWithoutPrompt(upperView_);
}

TEST_F(StitchSessionTest, EscAbortsAndTheSourcesKeepTheirFloatingSelections)
{
    // The lower picture gets a floating selection: a piece of the upper one
    // pasted.
    Activate(upperView_);
    Drag(10, 10, 30, 25);
    Run("keys ^{INS}\nwait-idle\n");
    Activate(lowerView_);
    Run("keys +{INS}\nadvance 600\nwait-idle\n");
    // It floats at the top-left.
    ASSERT_EQ(Shown(5, 5), UpperColour(15, 15));
    ASSERT_EQ(Shown(25, 5), LowerColour(25, 5));

    Run("keys ^t\nwait-idle\nkeys {ENTER}\nwait-idle\nadvance 600\nwait-idle\n");
    ASSERT_TRUE(Editor()->stitchMode);
    // The canvas shows the lower picture with its floating pixels merged.
    EXPECT_EQ(Shown(5, 5), UpperColour(15, 15));
    // Neither source window closes while they share their pixels with the stitch.
    MsgBoxScriptPush({"Please complete", "", -1, IDOK});
    PostMessage(upperView_, WM_CLOSE, 0, 0);
    Run("wait-idle\n");
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    EXPECT_TRUE(IsWindow(upperView_));

    // Transparency... blends the floating image with the canvas under it.
    MsgBoxScriptPush({"Value must be within range", "", -1, IDOK});
    Run("keys %t\nwait-idle\ntype 101\nkeys {ENTER}\nwait-idle\nkeys ^a\ntype 50\nkeys {ENTER}\nwait-idle\n"
        "advance 600\nwait-idle\n");
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    EXPECT_EQ(StitchSettings().transparency, 50);
    EXPECT_EQ(Shown(80, 15), Blend(UpperColour(80 - LOWER_W, 15), RGB(255, 255, 255), 50));
    EXPECT_EQ(Shown(70, 40), RGB(255, 255, 255));

    // Dropped wholly beyond the canvas's right edge, the upper image comes
    // back with its left edge, drawn as the moving outline, on the last column.
    Drag(80, 10, 80 + 45, 10);
    const int16_t last = int16_t(LOWER_W + UPPER_W - 1);
    const auto columnShows = [&](int16_t x, COLORREF colour) {
        int hits = 0;
        for (int16_t y = 1; y < UPPER_H - 1; ++y) hits += Shown(x, y) == colour;
        return hits;
    };
    EXPECT_GT(columnShows(last, RGB(0, 0, 0)), 0);
    EXPECT_EQ(columnShows(int16_t(last - 1), RGB(255, 255, 255)), UPPER_H - 2);
    Run("keys {ESC}\nwait-idle\nadvance 600\nwait-idle\n");
    ExpectFrameBack();
    EXPECT_EQ(Editor()->docWindowCount, 2) << "the stitch window closed";
    EXPECT_FALSE(IsWindow(StitchState().stitchWindow));
    // The lower picture shows its floating selection again, and discarding
    // it shows the image under it as it was.
    Activate(lowerView_);
    EXPECT_EQ(Shown(5, 5), UpperColour(15, 15));
    EXPECT_EQ(Shown(40, 40), LowerColour(40, 40));
    PostMessage(Editor()->frameWindow, WM_COMMAND, CMD_EDIT_DISCARD_FLOATING, 0);
    Run("wait-idle\nadvance 600\nwait-idle\n");
    EXPECT_EQ(Shown(5, 5), LowerColour(5, 5));
    EXPECT_EQ(Shown(12, 9), LowerColour(12, 9));
    ExpectClosesWithoutPrompt(upperView_);
}
